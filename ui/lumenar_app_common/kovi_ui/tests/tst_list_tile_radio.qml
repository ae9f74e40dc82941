import QtQuick
import QtTest
import Lumenar.Common.KoviUI

TestCase {
    id: tc
    name: "ListTileAndRadio"
    width: 600
    height: 400
    visible: true
    when: windowShown

    function test_layout_data() {
        return [
            { tag: "one line, title taller than the tile", in: { width: 300, tileHeight: 36, titleHeight: 50, titleBaseline: 40 },
              height: 36, titleY: -7, titleX: 0, titleWidth: 300 },
            { tag: "two lines compact", in: { width: 300, tileHeight: 32, titleHeight: 16, titleBaseline: 12, hasSubtitle: true,
                                              subtitleHeight: 14, subtitleBaseline: 11 },
              height: 46, titleY: 8, subtitleY: 24 },
            { tag: "two lines on their baselines", in: { width: 300, tileHeight: 64, titleHeight: 16, titleBaseline: 12, hasSubtitle: true,
                                                          subtitleHeight: 14, subtitleBaseline: 11 },
              height: 64, titleY: 15.5, subtitleY: 31.5 },
            { tag: "leading 20 starts the title at 30", in: { width: 300, tileHeight: 32, gap: 6, hasLeading: true, leadingWidth: 20, leadingHeight: 20, titleHeight: 16 },
              titleX: 30, leadingX: 0, leadingY: 6 },
            { tag: "trailing 20 reserves 32", in: { width: 300, tileHeight: 32, gap: 6, hasTrailing: true, trailingWidth: 20, trailingHeight: 20, titleHeight: 16 },
              titleWidth: 268, trailingX: 280 },
            { tag: "trailing 40 reserves 46", in: { width: 300, tileHeight: 32, gap: 6, hasTrailing: true, trailingWidth: 40, trailingHeight: 20, titleHeight: 16 },
              titleWidth: 254 },
            { tag: "leading taller than 36 held to 36", in: { width: 300, tileHeight: 36, hasLeading: true, leadingWidth: 20, leadingHeight: 50, titleHeight: 16 },
              leadingHeight: 36, leadingY: 0 },
            { tag: "right to left", in: { width: 300, tileHeight: 32, gap: 6, rightToLeft: true, hasLeading: true, leadingWidth: 20, leadingHeight: 20,
                                          hasTrailing: true, trailingWidth: 40, trailingHeight: 20, titleHeight: 16 },
              leadingX: 280, trailingX: 0, titleX: 46 },
        ]
    }

    function test_layout(data) {
        const g = KOVIUIListTileLayout.layout(data.in)
        for (const key of ["height", "titleY", "subtitleY", "titleX", "titleWidth", "leadingX", "leadingY", "leadingHeight", "trailingX"])
            if (data[key] !== undefined)
                compare(g[key], data[key], key)
    }

    function test_intrinsic_width() {
        compare(KOVIUIListTileLayout.intrinsicWidth(true, 20, 100, 80, 30, 6, 24), 24 + 6 + 100 + 30)
        compare(KOVIUIListTileLayout.intrinsicWidth(false, 0, 100, 120, 0, 6, 24), 120)
    }

    Component {
        id: tileComponent
        KOVIUIListTile { width: 300; titleText: "srt://10.0.0.5:5000" }
    }

    function test_tile_default_sizes() {
        let taps = 0
        const t = createTemporaryObject(tileComponent, tc, { tileHeight: 36 })
        t.tapped.connect(() => taps++)
        compare(t.height, 36)
        const title = findChild(t, "titleSlot")
        compare(title.item.font.pixelSize, 13)
        compare(title.x, 0)
        compare(title.y, (36 - title.height) / 2)
        mouseClick(t)
        compare(taps, 1)
        const own = createTemporaryObject(tileComponent, tc, { tileHeight: 32, titleFont: Qt.font({ pixelSize: 14 }), subtitleText: "2024-05-01, 10:15 am" })
        compare(findChild(own, "titleSlot").item.font.pixelSize, 14)
        compare(findChild(own, "subtitleSlot").item.font.pixelSize, 12)
    }

    Component {
        id: radioComponent
        KOVIUIRadioButton { text: "Caller" }
    }

    function test_radio_taps_data() {
        return [ { tag: "unchosen label", current: "listener", onLabel: true, calls: 1 },
                 { tag: "unchosen circle", current: "listener", onLabel: false, calls: 1 },
                 { tag: "chosen label", current: "caller", onLabel: true, calls: 0 },
                 { tag: "chosen circle", current: "caller", onLabel: false, calls: 0 } ]
    }

    function test_radio_taps(data) {
        const chosen = []
        const r = createTemporaryObject(radioComponent, tc, { value: "caller", currentValue: data.current })
        r.chosen.connect(v => chosen.push(v))
        const label = findChild(r, "label")
        if (data.onLabel)
            mouseClick(label)
        else
            mouseClick(r.radio)
        compare(chosen.length, data.calls)
        if (data.calls)
            compare(chosen[0], "caller")
    }

    function test_radio_look() {
        const on = createTemporaryObject(radioComponent, tc, { value: 1, currentValue: 1 })
        const off = createTemporaryObject(radioComponent, tc, { y: 60, value: 2, currentValue: 1 })
        tryCompare(on.radio, "t", 1)
        compare(off.radio.t, 0)
        const ring = findChild(on.radio, "ring"), dot = findChild(on.radio, "dot")
        compare(ring.r, 8)
        compare(dot.r, 3)
        verify(Qt.colorEqual(ring.color, "#1E6FF1"))
        const offRing = findChild(off.radio, "ring")
        compare(offRing.r, 7)
        compare(offRing.border.width, 2)
        verify(Qt.colorEqual(offRing.border.color, "#9595A1"))
        verify(!findChild(off.radio, "dot").visible)
        // Hovering the circle turns it light blue, chosen or not.
        mouseMove(off.radio, 20, 20)
        tryVerify(() => Qt.colorEqual(offRing.border.color, "#98BBF3"))
        mouseMove(on.radio, 20, 20)
        tryVerify(() => Qt.colorEqual(ring.color, "#98BBF3"))
        // A group with a current value equal to neither: both off.
        on.currentValue = 3
        tryCompare(on.radio, "t", 0)
    }
}
