import QtQuick
import QtTest
import Lumenar.Common.KoviUI

TestCase {
    id: tc
    name: "Tooltip"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: targetComponent
        Rectangle {
            property alias tooltip: tip
            width: 100
            height: 20
            color: "gray"
            AnimatedTooltip { id: tip; message: "Copy the stream URL" }
        }
    }

    function test_placement_data() {
        return [
            { tag: "100 from the top opens below", W: 800, H: 600, x: 0, y: 100, w: 100, h: 20,
              hasTop: true, top: 120, inverted: true, tip: -1, arrow: 50 / 790 * 2 - 1 },
            { tag: "300 from the top opens above", W: 800, H: 600, x: 700, y: 300, w: 100, h: 20,
              hasTop: false, bottom: 300, inverted: false, tip: 1, arrow: 750 / 790 * 2 - 1 },
            { tag: "exactly 140 above fits above", W: 800, H: 600, x: 350, y: 140, w: 100, h: 20,
              hasTop: false, bottom: 460, inverted: false, tip: 0, arrow: 400 / 790 * 2 - 1 },
            { tag: "no room on either side stands above", W: 800, H: 200, x: 0, y: 60, w: 100, h: 20,
              hasTop: false, bottom: 140, inverted: false, tip: -1, arrow: 50 / 790 * 2 - 1 },
            { tag: "as wide as the window is centred", W: 800, H: 600, x: 0, y: 300, w: 800, h: 20,
              hasTop: false, bottom: 300, inverted: false, tip: 0, arrow: 400 / 790 * 2 - 1 },
        ]
    }

    function test_placement(data) {
        const p = KOVIUITooltipLayout.place(Qt.size(data.W, data.H), Qt.rect(data.x, data.y, data.w, data.h))
        compare(p.hasTop, data.hasTop)
        compare(p.hasBottom, !data.hasTop)
        if (data.hasTop)
            compare(p.top, data.top)
        else
            compare(p.bottom, data.bottom)
        compare(p.inverted, data.inverted)
        compare(p.verticalAlignment, data.inverted ? 1 : -1)
        fuzzyCompare(p.tooltipAlignment, data.tip, 1e-9)
        fuzzyCompare(p.arrowAlignment, data.arrow, 1e-9)
        verify(isFinite(p.tooltipAlignment))
    }

    function test_aligned_left() {
        compare(KOVIUITooltipLayout.alignedLeft(-1, 800, 100), 0)
        compare(KOVIUITooltipLayout.alignedLeft(1, 800, 100), 700)
        compare(KOVIUITooltipLayout.alignedLeft(0, 800, 100), 350)
    }

    function open(target) {
        const timer = findChild(target.tooltip, "openTimer")
        mouseMove(target, 10, 10)
        tryCompare(timer, "running", true)
        compare(target.tooltip.shown, false)
        compare(timer.interval, 400)
        timer.triggered()
        compare(target.tooltip.shown, true)
    }

    function test_opens_above_with_arrow_under_the_middle() {
        const target = createTemporaryObject(targetComponent, tc, { x: 200, y: 300 })
        open(target)
        const layer = findChild(target.tooltip, "tooltipLayer")
        const body = findChild(target.tooltip, "tooltipBody")
        const arrow = findChild(target.tooltip, "tooltipArrow")
        verify(layer.visible)
        compare(layer.y + layer.height, 300)
        compare(body.y, 0)
        compare(arrow.y, body.height)
        compare(arrow.inverted, false)
        compare(arrow.x + arrow.width / 2, 250)
        compare(body.x, KOVIUITooltipLayout.alignedLeft(200 / 700 * 2 - 1, 800, body.width))
        mouseMove(tc, 700, 10)
        tryCompare(target.tooltip, "shown", false)
    }

    function test_opens_below_near_the_top() {
        const target = createTemporaryObject(targetComponent, tc, { x: 0, y: 100 })
        open(target)
        const layer = findChild(target.tooltip, "tooltipLayer")
        const arrow = findChild(target.tooltip, "tooltipArrow")
        compare(layer.y, 120)
        compare(arrow.y, 0)
        compare(arrow.inverted, true)
        mousePress(tc, 700, 500)
        compare(target.tooltip.shown, false)
        mouseRelease(tc, 700, 500)
    }

    function test_press_cancels_a_pending_tooltip() {
        const target = createTemporaryObject(targetComponent, tc, { x: 300, y: 300 })
        const timer = findChild(target.tooltip, "openTimer")
        mouseMove(target, 10, 10)
        tryCompare(timer, "running", true)
        mousePress(target, 10, 10)
        compare(timer.running, false)
        verify(KoviUIPointerListener.pointerDown)
        // Leaving and coming back with the button held starts nothing.
        mouseMove(tc, 700, 10, -1, Qt.LeftButton)
        mouseMove(target, 12, 12, -1, Qt.LeftButton)
        compare(timer.running, false)
        mouseRelease(target, 12, 12)
        verify(!KoviUIPointerListener.pointerDown)
        compare(target.tooltip.shown, false)
    }

    function test_suppressed_closes_a_shown_tooltip() {
        const target = createTemporaryObject(targetComponent, tc, { x: 300, y: 300 })
        open(target)
        target.tooltip.suppressed = true
        tryCompare(target.tooltip, "shown", false)
        // While suppressed it does not open.
        findChild(target.tooltip, "openTimer").triggered()
        compare(target.tooltip.shown, false)
    }
}
