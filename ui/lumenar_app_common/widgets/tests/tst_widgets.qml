import QtQuick
import QtTest
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets

TestCase {
    id: tc
    name: "Widgets"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Item { id: centerArea; x: 100; width: 600; height: 400 }

    Component {
        id: programNotFound
        ProgramNotFoundToastWidget { }
    }

    Component { id: copyComponent; CopyButton { } }

    Component {
        id: columnComponent
        ColumnBuilder { itemBuilder: Rectangle { width: 10; height: 5 + index } }
    }

    Component {
        id: fitComponent
        TextOverflowBuilder { font: KoviUITheme.font(KoviUITheme.GothamBook, 14) }
    }

    function cleanup() {
        ToastOverlay.deleteToastOverlay()
        ToastOverlay.centerArea = null
    }

    function test_program_not_found_toast() {
        ToastOverlay.centerArea = centerArea
        let inserted = false
        const message = "Program 7 not found.  Playing default program."
        ToastOverlay.showToastOverlay(tc, programNotFound, { message: message }, () => { inserted = true })
        tryVerify(() => inserted)
        const toast = ToastOverlay.toast
        verify(toast)
        const font = KoviUITheme.font(KoviUITheme.GothamMedium, 14, -0.35)
        compare(toast.width, KoviUITheme.textWidth(message, font) + 130)
        compare(toast.height, 50)
        compare(toast.x, (600 - toast.width) / 2)
        compare(toast.y + toast.height, toast.parent.height - 90)
        tryCompare(ToastOverlay, "opacity", 1)
        mouseClick(findChild(toast, "closeButton"))
        compare(ToastOverlay.opacity, 0)
        tryVerify(() => ToastOverlay.toast === null)
    }

    function test_copy_button_copies_once_until_reset() {
        let copies = 0
        const b = createTemporaryObject(copyComponent, tc, { onCopy: () => copies++ })
        compare(b.text, "COPY")
        mouseClick(b)
        mouseClick(b)
        compare(copies, 1)
        compare(b.text, "COPIED")
        compare(b.buttonState, KOVIUIButtonState.Success)
        compare(b.enabled, false)
        const timer = findChild(b, "resetTimer")
        compare(timer.interval, 5000)
        verify(timer.running)
        timer.triggered()
        compare(b.text, "COPY")
        verify(b.enabled)
        mouseClick(b)
        compare(copies, 2)
    }

    function test_column_builder_data() {
        return [ { tag: "empty", count: 0, height: 0 }, { tag: "three", count: 3, height: 5 + 6 + 7 } ]
    }

    function test_column_builder(data) {
        const c = createTemporaryObject(columnComponent, tc, { itemCount: data.count })
        compare(c.children.length - 1, data.count)  // the repeater is a child too
        compare(c.height, data.height)
    }

    function test_text_overflow_data() {
        const font = KoviUITheme.font(KoviUITheme.GothamBook, 14)
        const w = KoviUITheme.textWidth("rtp://239.1.1.1:5000", font)
        return [
            { tag: "exactly as wide fits", width: w, text: "rtp://239.1.1.1:5000", overflow: false },
            { tag: "one pixel short is cut", width: w - 1, text: "rtp://239.1.1.1:5000", overflow: true },
            { tag: "a line feed needs two lines", width: 1000, text: "a\nb", overflow: true },
        ]
    }

    function test_text_overflow(data) {
        const f = createTemporaryObject(fitComponent, tc, { width: data.width, text: data.text })
        compare(f.overflowing, data.overflow)
    }
}
