import QtQuick
import QtTest
import Lumenar.Common.KoviUI

TestCase {
    id: tc
    name: "Controls"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component { id: group2; KOVIUIToggleGroup2 { width: 400 } }
    Component { id: group3; KOVIUIToggleGroup3 { } }
    Component { id: switchLabel; KOVIUISwitchLabel { width: 300; height: 24; text: "Stay on Top" } }
    Component { id: switchComponent; KOVIUISwitch { } }
    Component { id: textField; KOVIUITextField { width: 232; label: "Port" } }
    Component { id: tag; KOVIUITag { } }
    Component { id: disabledText; KOVIUIDisabledText { width: 232; label: "Local Address"; text: "ANY" } }
    Component {
        id: expansion
        KOVIUIExpansionTile {
            width: 300
            icon: "assets/images/AR_more_vertical.svg"
            title: Component { Text { text: "PID 256" } }
            Rectangle { objectName: "row"; width: 10; height: 30 }
        }
    }

    Component { id: spyComponent; SignalSpy { } }

    function spyOn(target, signalName) {
        return createTemporaryObject(spyComponent, tc, { target: target, signalName: signalName })
    }

    function test_toggle_group2_reports_and_waits_for_its_owner() {
        const g = createTemporaryObject(group2, tc, { labels: ["Video", "Audio"], dotColors: ["red", "lime"], selected: [true, true] })
        const b0 = findChild(g, "toggle0"), b1 = findChild(g, "toggle1")
        verify(Qt.colorEqual(b0.background.color, "#40000000"))
        verify(Qt.colorEqual(findChild(b1, "dot").color, "lime"))
        const medium = KoviUITheme.font(KoviUITheme.GothamMedium, 12)
        compare(b0.width, KoviUITheme.textWidth("Video", medium) + 46)
        // Equal free space before, between and after.
        const free = b0.x
        fuzzyCompare(b1.x - (b0.x + b0.width), free, 1e-6)
        fuzzyCompare(g.width - (b1.x + b1.width), free, 1e-6)
        const spy = spyOn(g, "pressed")
        mouseClick(b1)
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], 1)
        verify(Qt.colorEqual(b1.background.color, "#40000000"))
        g.selected = [true, false]
        verify(Qt.colorEqual(b1.background.color, KoviUITheme.disabled))
    }

    function test_toggle_group3_sizing_data() {
        return [ { tag: "two", labels: ["Quick", "Advanced"] }, { tag: "three", labels: ["Statistics", "Metadata", "Log"] } ]
    }

    function test_toggle_group3_sizing(data) {
        const g = createTemporaryObject(group3, tc, { labels: data.labels, selected: data.labels.map(() => false) })
        const medium = KoviUITheme.font(KoviUITheme.GothamMedium, 12)
        const w = Math.max(...data.labels.map(l => KoviUITheme.textWidth(l, medium))) + 32
        compare(g.segmentWidth, w)
        compare(g.totalWidth, data.labels.length * w + 6)
        compare(g.width, g.totalWidth)
        for (let i = 0; i < data.labels.length; ++i) {
            compare(g.segmentLefts[i], 3 + i * w)
            compare(findChild(g, "segment" + i).width, w)
        }
        // Sized once: later labels keep the first sizes.
        g.labels = data.labels.concat(["A much longer label than all others"])
        compare(g.segmentWidth, w)
    }

    function test_toggle_group3_separators() {
        const g = createTemporaryObject(group3, tc, { labels: ["A", "B", "C", "D"], selected: [false, false, true, false] })
        compare(findChild(g, "separator1").visible, true)
        compare(findChild(g, "separator2").visible, false)
        compare(findChild(g, "separator3").visible, false)
        compare(findChild(g, "separator1").x, g.segmentLefts[1] + 1)
    }

    function test_toggle_group3_press_is_reported_100_ms_later() {
        const g = createTemporaryObject(group3, tc, { labels: ["Quick", "Advanced"], selected: [true, false] })
        const spy = spyOn(g, "pressed")
        mouseClick(findChild(g, "segment1"))
        compare(g.highlightedIndex, 1)
        compare(spy.count, 0)
        spy.wait(1000)
        compare(spy.signalArguments[0][0], 1)
        tryCompare(findChild(g, "highlight"), "x", g.segmentLefts[1])
        // The highlighted segment again: still reported.
        mouseClick(findChild(g, "segment1"))
        spy.wait(1000)
        compare(spy.count, 2)
    }

    function test_switch_at_rest_data() {
        return [ { tag: "on", value: true, color: "#3D84F3", thumbX: 12 }, { tag: "off", value: false, color: "#9595A1", thumbX: 0 } ]
    }

    function test_switch_at_rest(data) {
        const s = createTemporaryObject(switchComponent, tc, { value: !data.value })
        s.value = data.value
        tryCompare(findChild(s, "thumb"), "x", data.thumbX)
        verify(Qt.colorEqual(findChild(s, "track").color, data.color))
        compare(s.width, 28)
        compare(s.height, 16)
    }

    function test_switch_label_toggles_from_its_label() {
        const s = createTemporaryObject(switchLabel, tc, { value: false })
        const spy = spyOn(s, "changed")
        mouseClick(s, 10, 12)  // on the label text
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], true)
        compare(s.current, true)
        mouseClick(s, 290, 12)  // on the switch
        compare(spy.signalArguments[1][0], false)
        // The owner's value wins when it changes.
        s.value = true
        compare(s.current, true)
    }

    function test_text_field_kinds_data() {
        return [ { tag: "visible password", kind: KOVIUITextField.VisiblePassword, shown: "\u2022\u2022\u2022\u2022" },
                 { tag: "number", kind: KOVIUITextField.Number, shown: "5000" } ]
    }

    function test_text_field_kinds(data) {
        const f = createTemporaryObject(textField, tc, { keyboardType: data.kind, initialText: "5000" })
        compare(f.field.displayText, data.shown)
        compare(f.text, "5000")
        compare(f.height, f.implicitHeight)
    }

    function test_text_field_notes_data() {
        return [
            { tag: "neither note nor placeholder", focusedNote: null, placeholder: null, focused: " ", unfocused: " " },
            { tag: "focused note", focusedNote: "0 - 65535", placeholder: "Port", focused: "0 - 65535", unfocused: " " },
            { tag: "placeholder as note", focusedNote: null, placeholder: "Port", focused: "Port", unfocused: " " },
        ]
    }

    function test_text_field_notes(data) {
        const f = createTemporaryObject(textField, tc, { focusedNote: data.focusedNote, placeholder: data.placeholder })
        const spy = spyOn(f, "fieldFocusChanged")
        compare(f.note, data.unfocused)
        f.field.forceActiveFocus()
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], true)
        compare(f.note, data.focused)
        compare(f.field.placeholderText, "")
        f.field.focus = false
        compare(f.note, data.unfocused)
        compare(f.field.placeholderText, data.placeholder ? data.placeholder : "")
    }

    function test_text_field_validator_and_formatters() {
        const f = createTemporaryObject(textField, tc, {
            validator: t => t.length === 0 ? "Must enter a port." : null,
            inputFormatters: [t => t.replace(/[^0-9]/g, "")] })
        const outline = findChild(f, "outline")
        const note = findChild(f, "noteLine")
        compare(f.errorText, "Must enter a port.")
        verify(Qt.colorEqual(outline.border.color, KoviUITheme.danger))
        f.field.forceActiveFocus()
        verify(Qt.colorEqual(outline.border.color, KoviUITheme.danger))  // red wins over the focus
        compare(note.text, "Must enter a port.")
        keyClick(Qt.Key_5)
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_0)
        compare(f.text, "50")
        compare(f.errorText, null)
        verify(Qt.colorEqual(outline.border.color, "white"))
        const spy = spyOn(f, "submitted")
        keyClick(Qt.Key_Return)
        compare(spy.count, 1)
        verify(f.field.activeFocus)
        f.field.focus = false
        verify(Qt.colorEqual(outline.border.color, KoviUITheme.labelDisabled))
    }

    function test_tag_cuts_its_label_and_keeps_delete() {
        const t = createTemporaryObject(tag, tc, { label: "a_very_long_export_file_name_for_the_saved_streams.lumenar", width: 120 })
        const label = findChild(t, "tagLabel"), del = findChild(t, "tagDelete")
        verify(label.truncated)
        verify(del.x + del.width <= t.width)
        const spy = spyOn(t, "deleteClicked")
        mouseClick(del)
        compare(spy.count, 1)
        mouseMove(t, 10, 10)
        tryVerify(() => Qt.colorEqual(label.color, KoviUITheme.hoverText))
        mouseMove(tc, 700, 500)
        tryVerify(() => Qt.colorEqual(label.color, KoviUITheme.bodyText))
    }

    Component {
        id: scrollComponent
        KOVIUIScrollbar {
            width: 200
            height: 300
            inset: 4
            controller: list
            ListView { id: list; anchors.fill: parent; model: 100; delegate: Rectangle { width: 10; height: 30 } }
        }
    }

    function test_scrollbar_follows_its_view() {
        const s = createTemporaryObject(scrollComponent, tc)
        const bar = s.bar
        compare(bar.width, 6)
        compare(bar.x, 200 - 6 - 4)
        compare(bar.height, 300 - 8)
        verify(bar.visible)
        fuzzyCompare(bar.size, 0.1, 0.01)
        // Thumb no shorter than 100.
        verify(bar.contentItem.height >= 100 - 0.5)
        s.controller.contentY = 1500
        fuzzyCompare(bar.position, 0.5, 0.01)
    }

    function test_disabled_text_box() {
        const d = createTemporaryObject(disabledText, tc, { height: 66 })
        compare(findChild(d, "box").height, 46)
        compare(findChild(d, "value").selectByMouse, false)
    }

    function test_expansion_tile() {
        const e = createTemporaryObject(expansion, tc, { initiallyExpanded: true })
        compare(e.iconTurns, 0.5)
        compare(findChild(e, "expansionIcon").rotation, 180)
        verify(findChild(e, "body").visible)
        const spy = spyOn(e, "expansionChanged")
        mouseClick(findChild(e, "header"))
        compare(spy.signalArguments[0][0], false)
        verify(!findChild(e, "body").visible)
        verify(findChild(e, "row"))  // kept alive
        tryCompare(e, "iconTurns", 0)
    }
}
