import QtQuick
import QtTest
import Lumenar.Common.KoviUI

TestCase {
    id: tc
    name: "PopupMenu"
    width: 800
    height: 600
    visible: true
    when: windowShown

    readonly property rect noPadding: Qt.rect(0, 0, 0, 0)

    function anchorOf(x, y, w, h, position, iconForm, maxWidth, dx, dy) {
        return KOVIUIPopupMenuLayout.anchorFor(Qt.rect(x, y, w, h), Qt.size(800, 600), Qt.point(dx || 0, dy || 0),
                                               position, iconForm, maxWidth)
    }

    function place(anchor, w, h) {
        return KOVIUIPopupMenuLayout.place(anchor, Qt.size(w, h), Qt.size(800, 600), noPadding, false)
    }

    // A 100 × 40 button at each edge of an 800 × 600 page; a 150 × 96 panel.
    function test_placement_data() {
        const rows = []
        const spots = {
            "top left": { x: 10, y: 10 }, "top right": { x: 690, y: 10 },
            "bottom left": { x: 10, y: 550 }, "bottom right": { x: 690, y: 550 },
        }
        for (const name in spots) {
            const s = spots[name]
            const right = s.x > 400
            for (const pos of [KOVIUIPopupMenuPosition.Over, KOVIUIPopupMenuPosition.Under, KOVIUIPopupMenuPosition.OverLeft, KOVIUIPopupMenuPosition.UnderLeft, KOVIUIPopupMenuPosition.OverCenter, KOVIUIPopupMenuPosition.UnderCenter, KOVIUIPopupMenuPosition.OverRight, KOVIUIPopupMenuPosition.UnderRight]) {
                const under = pos === KOVIUIPopupMenuPosition.Under || pos === KOVIUIPopupMenuPosition.UnderLeft || pos === KOVIUIPopupMenuPosition.UnderCenter || pos === KOVIUIPopupMenuPosition.UnderRight
                for (const constrained of [false, true]) {
                    const fixed = constrained && pos !== KOVIUIPopupMenuPosition.Over && pos !== KOVIUIPopupMenuPosition.Under
                    const centred = constrained && (pos === KOVIUIPopupMenuPosition.OverCenter || pos === KOVIUIPopupMenuPosition.UnderCenter || pos === KOVIUIPopupMenuPosition.OverRight || pos === KOVIUIPopupMenuPosition.UnderRight)
                    let x = fixed ? (centred ? s.x + 50 - 100 : s.x) : (right ? s.x + 100 - 150 : s.x)
                    x = Math.min(Math.max(x, 0), 800 - 150)
                    let y = under ? s.y + 40 : s.y
                    y = Math.min(y, 600 - 96)
                    rows.push({ tag: name + " position " + pos + (constrained ? " constrained" : ""),
                                bx: s.x, by: s.y, pos: pos, maxWidth: constrained ? 200 : -1, x: x, y: y })
                }
            }
        }
        return rows
    }

    function test_placement(data) {
        const a = anchorOf(data.bx, data.by, 100, 40, data.pos, false, data.maxWidth)
        const p = place(a, 150, 96)
        compare(p.x, data.x)
        compare(p.y, data.y)
    }

    function test_under_center_before_fitting() {
        const a = anchorOf(400, 100, 100, 40, KOVIUIPopupMenuPosition.UnderCenter, false, 200)
        compare(a.left, 350)
        verify(a.fixedLeft)
        compare(a.top, 140)
        compare(a.right, 300)
        compare(a.bottom, 420)
    }

    function test_offset_and_icon_form() {
        const child = anchorOf(690, 100, 40, 40, KOVIUIPopupMenuPosition.Under, false, -1, -4, 6)
        const icon = anchorOf(690, 100, 40, 40, KOVIUIPopupMenuPosition.Under, true, -1, -4, 6)
        compare(child.top, 146)
        compare(icon.top, child.top - 8)
        // Near the right edge the menu's right edge is the button's plus the offset.
        const p = place(child, 150, 96)
        compare(p.x + 150, 690 + 40 - 4)
        // Over positions ignore the button's height and the icon form's padding.
        compare(anchorOf(690, 100, 40, 40, KOVIUIPopupMenuPosition.Over, true, -1).top, 100)
    }

    function test_more_entries_than_fit() {
        // Taller than the space below: moved up to the bottom inset; wider than the screen: held
        // at the left inset.
        const pad = Qt.rect(5, 7, 11, 13)
        const a = anchorOf(300, 400, 100, 40, KOVIUIPopupMenuPosition.Under, false, -1)
        let p = KOVIUIPopupMenuLayout.place(a, Qt.size(150, 400), Qt.size(800, 600), pad, false)
        compare(p.y, 600 - 13 - 400)
        p = KOVIUIPopupMenuLayout.place(a, Qt.size(900, 100), Qt.size(800, 600), pad, false)
        compare(p.x, 5)
    }

    function test_equal_distances_follow_the_text_direction() {
        const a = anchorOf(350, 100, 100, 40, KOVIUIPopupMenuPosition.Under, false, -1)
        compare(a.left, a.right)
        compare(KOVIUIPopupMenuLayout.place(a, Qt.size(150, 96), Qt.size(800, 600), noPadding, false).x, 350)
        compare(KOVIUIPopupMenuLayout.place(a, Qt.size(150, 96), Qt.size(800, 600), noPadding, true).x, 300)
    }

    function test_hinge_picks_the_nearer_half() {
        const a = anchorOf(700, 100, 40, 40, KOVIUIPopupMenuPosition.Under, false, -1)
        const p = KOVIUIPopupMenuLayout.place(a, Qt.size(300, 96), Qt.size(800, 600), noPadding, false, [Qt.rect(395, 0, 10, 600)])
        compare(p.x, 440)
        // Wanted at 160 (the button is nearer the right edge), held inside the right half.
        const b = anchorOf(420, 100, 40, 40, KOVIUIPopupMenuPosition.Under, false, -1)
        compare(KOVIUIPopupMenuLayout.place(b, Qt.size(300, 96), Qt.size(800, 600), noPadding, false, [Qt.rect(395, 0, 10, 600)]).x, 405)
    }

    function test_stagger() {
        fuzzyCompare(KOVIUIPopupMenuLayout.unit(3), 1 / 4.5, 1e-12)
        fuzzyCompare(KOVIUIPopupMenuLayout.entryBegin(0, 3), 0.2222, 1e-4)
        fuzzyCompare(KOVIUIPopupMenuLayout.entryEnd(0, 3), 0.5556, 1e-4)
        fuzzyCompare(KOVIUIPopupMenuLayout.entryBegin(2, 3), 0.6667, 1e-4)
        compare(KOVIUIPopupMenuLayout.entryEnd(2, 3), 1)
        compare(KOVIUIPopupMenuLayout.closingValue(0.8), 1)
        fuzzyCompare(KOVIUIPopupMenuLayout.closingValue(1 / 3), 0.5, 1e-12)
        compare(KOVIUIPopupMenuLayout.interval(0.5, 0.6, 0.9), 0)
    }

    Component {
        id: buttonComponent
        KOVIUIPopupMenuButton {
            id: b
            width: 40
            height: 40
            property int opened: 0
            property int dismissed: 0
            property var chosenValues: []
            property var items: [ { value: 1, text: "Program 1", isCurrentChoice: true },
                                  { value: 2, text: "Program 2", enabled: false },
                                  { value: 3, text: "Program 3" } ]
            menuItemsBuilder: () => items
            onMenuOpened: opened++
            onMenuDismissed: dismissed++
            onItemChosen: value => chosenValues = chosenValues.concat([value])
            Rectangle { width: 40; height: 40; color: "gray" }
        }
    }

    function openMenu(b) {
        mouseClick(b)
        verify(b.menu)
        tryCompare(b.menu, "opened", true)
        return b.menu
    }

    function closeMenu(b) {
        b.menu.close()
        tryVerify(() => b.menu === null)
    }

    function entries(menu) {
        const list = findChild(menu.contentItem, "menuList")
        const out = []
        const column = list.contentItem.children[0]
        for (let i = 0; i < column.children.length; ++i)
            if (column.children[i].isMenuEntry)
                out.push(column.children[i])
        return out
    }

    function test_button_near_each_edge_data() {
        return [ { tag: "right edge grows leftwards", x: 740, right: true }, { tag: "left edge", x: 20, right: false } ]
    }

    function test_button_near_each_edge(data) {
        const b = createTemporaryObject(buttonComponent, tc, { x: data.x, y: 100, offset: Qt.point(data.right ? -3 : 3, 0) })
        const menu = openMenu(b)
        compare(b.opened, 1)
        if (data.right)
            compare(menu.x + menu.width, data.x + 40 - 3)
        else
            compare(menu.x, data.x + 3)
        compare(menu.y, 140)
        compare(menu.width, KOVIUIPopupMenuLayout.minimumWidth)
        compare(entries(menu).length, 3)
        closeMenu(b)
    }

    function test_choosing_and_dismissing() {
        const b = createTemporaryObject(buttonComponent, tc, { x: 300, y: 100 })
        let menu = openMenu(b)
        const e = entries(menu)
        verify(e[0].isCurrentChoice)
        verify(Qt.colorEqual(e[0].background.color, "#12000000"))
        // A disabled entry ignores the tap and the menu stays open.
        compare(e[1].enabled, false)
        compare(e[1].focusPolicy, Qt.NoFocus)
        mouseClick(e[1])
        verify(menu.opened)
        compare(b.chosenValues.length, 0)
        mouseClick(e[2])
        tryVerify(() => b.menu === null)
        compare(b.chosenValues, [3])
        compare(b.dismissed, 0)
        // A tap outside dismisses.
        menu = openMenu(b)
        mouseClick(tc, 700, 550)
        tryCompare(b, "dismissed", 1)
        compare(b.chosenValues, [3])
        compare(b.opened, 2)
        tryVerify(() => b.menu === null)
    }

    function test_empty_entries_open_nothing() {
        const b = createTemporaryObject(buttonComponent, tc, { x: 300, y: 100, items: [] })
        mouseClick(b)
        compare(b.menu, null)
        compare(b.opened, 0)
        compare(b.dismissed, 0)
    }

    function test_disabled_button_opens_nothing() {
        const b = createTemporaryObject(buttonComponent, tc, { x: 300, y: 100, enabled: false })
        mouseClick(b)
        compare(b.opened, 0)
    }

    function test_animation_duration_data() {
        return [ { tag: "default", style: null, duration: 200 }, { tag: "style of 400", style: { duration: 400 }, duration: 400 },
                 { tag: "no animation", style: { none: true }, duration: 0 } ]
    }

    function test_animation_duration(data) {
        const b = createTemporaryObject(buttonComponent, tc, { x: 300, y: 100, popUpAnimationStyle: data.style })
        mouseClick(b)
        const menu = b.menu
        compare(menu.duration, data.duration)
        tryCompare(menu, "progress", 1)
        const panel = findChild(menu.contentItem, "menuPanel")
        compare(panel.width, menu.width)
        compare(panel.height, menu.height)
        closeMenu(b)
    }

    function test_more_entries_than_fit_scroll() {
        const many = []
        for (let i = 0; i < 30; ++i)
            many.push({ value: i, text: "Entry " + i })
        const b = createTemporaryObject(buttonComponent, tc, { x: 300, y: 100, items: many })
        const menu = openMenu(b)
        compare(menu.height, 600)
        compare(menu.y, 0)
        const list = findChild(menu.contentItem, "menuList")
        compare(list.contentHeight, 30 * 48)
        verify(list.interactive)
        closeMenu(b)
    }
}
