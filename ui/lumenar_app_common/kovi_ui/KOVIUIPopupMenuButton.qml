import QtQuick
import Lumenar.Common.KoviUI

// A button that opens a popup menu of the entries `menuItemsBuilder` returns at the moment of
// opening, placed by `position`. With content of its own the button is that content, made
// tappable; without, it is an icon button (three dots unless `icon` names another picture).
Item {
    id: button

    // function() returning entry records { value, enabled, isCurrentChoice, height, padding, text, content }
    property var menuItemsBuilder: null
    property string icon: "assets/images/AR_more_vertical.svg"
    property color iconColor: "white"
    property point offset: Qt.point(0, 0)
    property var color: undefined
    property var surfaceTintColor: undefined
    property var constraints: null
    property int position: KOVIUIPopupMenuPosition.Under
    property var popUpAnimationStyle: null
    default property alias content: holder.data
    readonly property bool iconForm: holder.children.length === 0
    readonly property var menu: _menu

    property var _menu: null
    property var _alive: ({ value: true })

    signal menuOpened()
    signal itemChosen(var value)
    signal menuDismissed()

    implicitWidth: iconForm ? 40 : holder.childrenRect.width
    implicitHeight: iconForm ? 40 : holder.childrenRect.height
    activeFocusOnTab: enabled

    // A menu whose button goes away closes with it, telling nobody.
    Component.onDestruction: {
        _alive.value = false
        if (_menu)
            _menu.close()
    }

    function showButtonMenu() {
        const overlay = KoviUIOverlay.overlayFor(button)
        if (!overlay)
            return
        const topLeft = button.mapToItem(overlay, 0, 0)
        const maxWidth = constraints && constraints.maxWidth !== undefined ? constraints.maxWidth : -1
        const anchor = KOVIUIPopupMenuLayout.anchorFor(Qt.rect(topLeft.x, topLeft.y, width, height),
                                                       Qt.size(overlay.width, overlay.height), offset, position,
                                                       iconForm, maxWidth)
        const entries = typeof menuItemsBuilder === "function" ? menuItemsBuilder() : []
        if (!entries || entries.length === 0)
            return
        menuOpened()
        const alive = _alive
        const options = { constraints: constraints, clip: true, animationStyle: popUpAnimationStyle }
        if (color !== undefined) options.color = color
        if (surfaceTintColor !== undefined) options.surfaceTintColor = surfaceTintColor
        _menu = KOVIUIShowMenu.show(button, entries, anchor, options, value => {
            if (!alive.value)
                return
            button._menu = null
            if (value === undefined)
                button.menuDismissed()
            else
                button.itemChosen(value)
        })
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    KOVIUIIcon {
        visible: button.iconForm
        anchors.centerIn: parent
        width: 24
        height: 24
        name: button.icon
        color: button.iconColor
    }

    TapHandler {
        enabled: button.enabled
        onTapped: button.showButtonMenu()
    }
    HoverHandler { cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
    Keys.onReturnPressed: showButtonMenu()
    Keys.onSpacePressed: showButtonMenu()
}
