import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// An open popup menu: a modal page with a transparent barrier that closes it when tapped, and a
// panel at the anchor that fits inside the screen. It grows from its top end corner while its
// entries fade in one after another. `finished` tells the chosen value, or that none was chosen.
T.Popup {
    id: menu

    // Entry records: { value, enabled, isCurrentChoice, height, padding, text, content }, and for
    // the default row { icon, iconColor, iconSize, textColor, font, checked, checkSize, tooltip,
    // tooltipWhenCut, contentWidth, contentHeight }; `divider` { height, color } draws a line
    // along the entry's top.
    property var entries: []
    property var anchor: KOVIUIPopupMenuLayout.anchorFor(Qt.rect(0, 0, 0, 0), Qt.size(0, 0), Qt.point(0, 0), 0, false, -1)
    property color color: KoviUITheme.track
    property color surfaceTintColor: "transparent"
    property real elevation: 3
    // { minWidth, maxWidth, minHeight, maxHeight }, each optional; null for none.
    property var constraints: null
    property bool clipContent: false
    // { duration, easingType } or { none: true }; null for the default 200 ms, linear.
    property var animationStyle: null
    property rect viewPadding: Qt.rect(0, 0, 0, 0)
    property bool rightToLeft: false

    property real progress: 0
    property bool closing: false
    property var result: undefined
    property bool wasChosen: false

    signal finished(var value, bool chosen)

    readonly property int count: entries ? entries.length : 0
    readonly property real t: closing ? KOVIUIPopupMenuLayout.closingValue(progress) : progress
    readonly property real u: KOVIUIPopupMenuLayout.unit(count)
    readonly property int duration: animationStyle && animationStyle.none ? 0
                                    : animationStyle && animationStyle.duration !== undefined ? animationStyle.duration
                                    : KOVIUIPopupMenuLayout.defaultDuration
    readonly property int easingType: animationStyle && animationStyle.easingType !== undefined ? animationStyle.easingType
                                                                                                : Easing.Linear
    readonly property real pageWidth: parent ? parent.width : 0
    readonly property real pageHeight: parent ? parent.height : 0

    function limit(key, fallback) {
        return constraints && constraints[key] !== undefined ? constraints[key] : fallback
    }

    readonly property real panelWidth: Math.min(Math.max(column.widest, limit("minWidth", KOVIUIPopupMenuLayout.minimumWidth)),
                                                limit("maxWidth", KOVIUIPopupMenuLayout.maximumWidth),
                                                pageWidth - viewPadding.x - viewPadding.width)
    readonly property real panelHeight: Math.max(0, Math.min(Math.max(column.implicitHeight, limit("minHeight", 0)),
                                                             limit("maxHeight", Infinity),
                                                             pageHeight - viewPadding.y - viewPadding.height))
    readonly property point spot: KOVIUIPopupMenuLayout.place(anchor, Qt.size(panelWidth, panelHeight),
                                                              Qt.size(pageWidth, pageHeight), viewPadding, rightToLeft)

    x: spot.x
    y: spot.y
    width: panelWidth
    height: panelHeight
    padding: 0
    modal: true
    dim: false
    focus: true
    closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape

    enter: Transition {
        NumberAnimation { property: "progress"; from: 0; to: 1; duration: menu.duration; easing.type: menu.easingType }
    }
    exit: Transition {
        NumberAnimation { property: "progress"; from: 1; to: 0; duration: menu.duration; easing.type: menu.easingType }
    }

    onAboutToShow: closing = false
    onAboutToHide: closing = true
    onClosed: finished(result, wasChosen)

    function choose(value) {
        result = value
        wasChosen = true
        close()
    }

    function moveFocus(step) {
        const n = column.entryItems.length
        if (n === 0)
            return
        let i = column.entryItems.findIndex(e => e.activeFocus)
        for (let k = 0; k < n; ++k) {
            i = (i + step + n) % n
            if (column.entryItems[i].enabled) {
                column.entryItems[i].forceActiveFocus()
                return
            }
        }
    }

    background: null

    contentItem: Item {
        objectName: "menuPage"
        Accessible.role: Accessible.PopupMenu
        Accessible.name: "Popup menu"
        Keys.onDownPressed: menu.moveFocus(1)
        Keys.onUpPressed: menu.moveFocus(-1)
        Keys.onTabPressed: menu.moveFocus(1)
        Keys.onBacktabPressed: menu.moveFocus(-1)

        // The panel grows from its top end corner: its width over [0, u], its height over [0, u·n].
        Item {
            id: panel
            objectName: "menuPanel"
            width: menu.width * KOVIUIPopupMenuLayout.interval(menu.t, 0, menu.u)
            height: menu.height * KOVIUIPopupMenuLayout.interval(menu.t, 0, menu.u * menu.count)
            x: menu.rightToLeft ? 0 : menu.width - width
            opacity: KOVIUIPopupMenuLayout.interval(menu.t, 0, 1 / 3)

            Rectangle {
                anchors.fill: parent
                anchors.topMargin: menu.elevation / 3
                anchors.bottomMargin: -menu.elevation / 1.5
                radius: 5
                color: Qt.rgba(0, 0, 0, menu.elevation > 0 ? 0.18 : 0)
            }

            Rectangle {
                anchors.fill: parent
                radius: 4
                clip: true
                // The newer design tints a raised surface with its tint colour by elevation.
                color: Qt.tint(menu.color, Qt.rgba(menu.surfaceTintColor.r, menu.surfaceTintColor.g, menu.surfaceTintColor.b,
                                                   menu.surfaceTintColor.a * (menu.elevation >= 3 ? 0.08 : menu.elevation > 0 ? 0.05 : 0)))

                Flickable {
                    id: flick
                    objectName: "menuList"
                    x: panel.width - menu.width
                    width: menu.width
                    height: menu.height
                    contentWidth: width
                    contentHeight: column.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    interactive: contentHeight > height

                    Column {
                        id: column
                        width: menu.width
                        property var entryItems: []
                        property real widest: 0

                        function measure() {
                            const items = []
                            let w = 0
                            for (let i = 0; i < children.length; ++i) {
                                const c = children[i]
                                if (c.isMenuEntry) {
                                    items.push(c)
                                    w = Math.max(w, c.implicitWidth)
                                }
                            }
                            entryItems = items
                            widest = w
                        }

                        Repeater {
                            model: menu.entries
                            delegate: KOVIUIPopupMenuItem {
                                objectName: "menuEntry"
                                required property var modelData
                                required property int index
                                readonly property bool isMenuEntry: true
                                width: column.width
                                value: modelData.value
                                enabled: modelData.enabled !== false
                                isCurrentChoice: modelData.isCurrentChoice === true
                                minimumHeight: modelData.height !== undefined ? modelData.height : 48
                                entryPadding: modelData.padding !== undefined ? modelData.padding : 12
                                text: modelData.text !== undefined ? modelData.text : ""
                                content: modelData.content !== undefined ? modelData.content : null
                                entryIcon: modelData.icon !== undefined ? modelData.icon : ""
                                entryIconColor: modelData.iconColor !== undefined ? modelData.iconColor : KoviUITheme.secondaryText
                                entryIconSize: modelData.iconSize !== undefined ? modelData.iconSize : 16
                                textColor: modelData.textColor
                                textFont: modelData.font
                                checkMark: modelData.checked === true
                                checkSize: modelData.checkSize !== undefined ? modelData.checkSize : 16
                                tooltip: modelData.tooltip !== undefined ? modelData.tooltip : ""
                                tooltipWhenCut: modelData.tooltipWhenCut === true
                                contentWidth: modelData.contentWidth !== undefined ? modelData.contentWidth : -1
                                contentHeight: modelData.contentHeight !== undefined ? modelData.contentHeight : -1
                                divider: modelData.divider !== undefined ? modelData.divider : null
                                opacity: KOVIUIPopupMenuLayout.interval(menu.t, KOVIUIPopupMenuLayout.entryBegin(index, menu.count),
                                                                        KOVIUIPopupMenuLayout.entryEnd(index, menu.count))
                                onChosen: value => menu.choose(value)
                                onImplicitWidthChanged: column.measure()
                                Component.onCompleted: column.measure()
                            }
                        }
                    }
                }
            }
        }
    }
}
