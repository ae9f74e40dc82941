import QtQuick
import QtTest
import Lumenar.Common.KoviUI

TestCase {
    id: tc
    name: "Buttons"
    width: 400
    height: 200
    visible: true
    when: windowShown

    Component {
        id: buttonComponent
        KOVIUIButton { text: "OK" }
    }

    function noop() {}

    // Colours as the style tables give them, 0xAARRGGBB.
    function same(c, argb) {
        return Math.round(c.a * 255) === ((argb >>> 24) & 0xff) && Math.round(c.r * 255) === ((argb >>> 16) & 0xff)
                && Math.round(c.g * 255) === ((argb >>> 8) & 0xff) && Math.round(c.b * 255) === (argb & 0xff)
    }

    function test_resolution_data() {
        const T = KOVIUIButtonType, S = KOVIUIButtonState
        // disabled, hovered, pressed; background, label, outline (0 = none)
        return [
            { tag: "primary normal", type: T.Primary, st: S.Idle, d: false, h: false, p: false, bg: 0xFF1E6FF1, label: 0xFFFFFFFF, outline: 0xFF1E6FF1 },
            { tag: "primary hovered wins over pressed", type: T.Primary, st: S.Idle, d: false, h: true, p: true, bg: 0xFF1E83FF, label: 0xFFFFFFFF, outline: 0xFF1E83FF },
            { tag: "primary pressed", type: T.Primary, st: S.Idle, d: false, h: false, p: true, bg: 0xFF336ECC, label: 0xFFFFFFFF, outline: 0xFF336ECC },
            { tag: "primary disabled wins over all", type: T.Primary, st: S.Idle, d: true, h: true, p: true, bg: 0x0DFFFFFF, label: 0xFF6D6F81, outline: 0xFF868692 },
            { tag: "secondary normal", type: T.Secondary, st: S.Idle, d: false, h: false, p: false, bg: 0x00000000, label: 0xFF5A9BFF, outline: 0xFF3D84F3 },
            { tag: "secondary disabled", type: T.Secondary, st: S.Idle, d: true, h: false, p: false, bg: 0x0DFFFFFF, label: 0xFF6D6F81, outline: 0xFF525362 },
            { tag: "secondary hovered", type: T.Secondary, st: S.Idle, d: false, h: true, p: false, bg: 0xFF304360, label: 0xFF98BBF3, outline: 0xFF1E83FF },
            { tag: "ghost normal has no outline", type: T.Ghost, st: S.Idle, d: false, h: false, p: false, bg: 0x00000000, label: 0xFF5A9BFF, outline: 0 },
            { tag: "ghost hovered outlined blue", type: T.Ghost, st: S.Idle, d: false, h: true, p: false, bg: 0xFF304360, label: 0xFF98BBF3, outline: 0xFF1E83FF },
            { tag: "ghost pressed", type: T.Ghost, st: S.Idle, d: false, h: false, p: true, bg: 0xFF22324B, label: 0xFF98BBF3, outline: 0xFF336ECC },
            { tag: "danger hovered keeps red outline", type: T.Danger, st: S.Idle, d: false, h: true, p: false, bg: 0xFFF94E4E, label: 0xFFFFFFFF, outline: 0xFFEA4645 },
            { tag: "danger pressed", type: T.Danger, st: S.Idle, d: false, h: false, p: true, bg: 0xFFC73636, label: 0xFFFFFFFF, outline: 0xFFEA4645 },
            { tag: "status idle as secondary", type: T.Status, st: S.Idle, d: false, h: false, p: false, bg: 0x00000000, label: 0xFF5A9BFF, outline: 0xFF3D84F3 },
            { tag: "status pending disabled as secondary", type: T.Status, st: S.Pending, d: true, h: false, p: false, bg: 0x0DFFFFFF, label: 0xFF6D6F81, outline: 0xFF525362 },
            { tag: "status success disabled stays green", type: T.Status, st: S.Success, d: true, h: false, p: false, bg: 0x2669E388, label: 0xFF69E388, outline: 0xFF69E388 },
            { tag: "status error disabled red tint", type: T.Status, st: S.Error, d: true, h: false, p: false, bg: 0x26EA4645, label: 0xFFEA4645, outline: 0xFFEA4645 },
            { tag: "status error normal", type: T.Status, st: S.Error, d: false, h: false, p: false, bg: 0x00000000, label: 0xFFEA4645, outline: 0xFFEA4645 },
        ]
    }

    function test_resolution(data) {
        const look = KOVIUIButtonStyles.resolve(data.type, KOVIUIButtonSize.Normal, data.st, data.d, data.h, data.p)
        verify(same(look.background, data.bg), "background " + look.background)
        verify(same(look.label, data.label), "label " + look.label)
        compare(look.hasOutline, data.outline !== 0)
        if (data.outline !== 0)
            verify(same(look.outline, data.outline), "outline " + look.outline)
        compare(look.labelFont.pixelSize, 12)
        compare(look.labelFont.weight, Font.Medium)
    }

    function test_enabled_data() {
        const T = KOVIUIButtonType, S = KOVIUIButtonState
        const rows = []
        for (const type of [T.Primary, T.Secondary, T.Ghost, T.Danger, T.Status]) {
            rows.push({ tag: type + " idle with action", type: type, st: S.Idle, action: true, enabled: true })
            rows.push({ tag: type + " idle without action", type: type, st: S.Idle, action: false, enabled: false })
            for (const st of [S.Pending, S.Success, S.Error])
                rows.push({ tag: type + " state " + st, type: type, st: st, action: true, enabled: false })
        }
        return rows
    }

    function test_enabled(data) {
        let pressed = 0
        const b = createTemporaryObject(buttonComponent, tc, {
            type: data.type, buttonState: data.st, pressAction: data.action ? function() { pressed++ } : null })
        compare(b.enabled, data.enabled)
        mouseClick(b)
        compare(pressed, data.enabled ? 1 : 0)
        if (!data.enabled)
            verify(Qt.colorEqual(b.background.color, KOVIUIButtonStyles.resolve(data.type, 0, data.st, true, false, false).background))
    }

    function test_sizes_data() {
        return [ { tag: "normal", size: KOVIUIButtonSize.Normal, px: 12 }, { tag: "small", size: KOVIUIButtonSize.Small, px: 10 } ]
    }

    function test_sizes(data) {
        const b = createTemporaryObject(buttonComponent, tc, { size: data.size, pressAction: noop, text: "X" })
        compare(b.width, 88)
        compare(b.height, 36)
        compare(b.contentItem.font.pixelSize, data.px)
        compare(b.focusPolicy, Qt.NoFocus)
        const wide = createTemporaryObject(buttonComponent, tc, { size: data.size, text: "A MUCH LONGER LABEL THAN EIGHTY EIGHT" })
        verify(wide.width > 88)
        compare(wide.width, wide.contentItem.implicitWidth + 32)
    }

    function test_hover_paints_the_hovered_style() {
        const b = createTemporaryObject(buttonComponent, tc, { type: KOVIUIButtonType.Ghost, pressAction: noop })
        compare(b.background.border.width, 0)
        mouseMove(b, 10, 10)
        tryCompare(b, "hovered", true)
        compare(b.background.border.width, 1)
        verify(same(b.background.border.color, 0xFF1E83FF))
    }
}
