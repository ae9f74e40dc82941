import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// One entry of a popup menu: a row of an optional icon, a text and an optional check mark (or a
// content component of the caller's) that closes the menu with `value` when tapped. A disabled
// entry cannot be chosen or focused. The row takes the colours, font and size its caller gives
// and, without them, the kit's defaults.
T.AbstractButton {
    id: entry

    property var value
    property bool isCurrentChoice: false
    property real minimumHeight: 48
    // Left and right inner padding; 12 with the newer design defaults.
    property real entryPadding: 12
    property Component content: null
    // The default row: a picture left of the text ("assets/images/NAME.svg"), 6 before the
    // text; a green check mark at the right end when `checked`; a tooltip of the text after
    // 400 ms (when `tooltip` is set, or whenever the text is cut with `tooltipWhenCut`).
    // (Not `icon` and `checked`: the button has those of its own.)
    property string entryIcon: ""
    property color entryIconColor: KoviUITheme.secondaryText
    property real entryIconSize: 16
    property var textColor: undefined
    property var textFont: undefined
    property bool checkMark: false
    property real checkSize: 16
    property string tooltip: ""
    property bool tooltipWhenCut: false
    // The row's size; below 0 its natural size.
    property real contentWidth: -1
    property real contentHeight: -1
    // { height, color }: a line along the entry's top edge.
    property var divider: null

    // The entry's default text style and icon opacity, for content that has none of its own.
    readonly property color defaultTextColor: enabled ? KoviUITheme.schemeOnSurface
                                                      : Qt.rgba(KoviUITheme.schemeOnSurface.r, KoviUITheme.schemeOnSurface.g,
                                                                KoviUITheme.schemeOnSurface.b, 0.38)
    readonly property color shownTextColor: textColor !== undefined ? textColor : defaultTextColor
    readonly property real iconOpacity: enabled ? 1 : (KoviUITheme.schemeIsDark ? 0.5 : 0.38)

    signal chosen(var value)

    hoverEnabled: true
    focusPolicy: enabled ? Qt.StrongFocus : Qt.NoFocus
    leftPadding: entryPadding
    rightPadding: entryPadding
    topPadding: 0
    bottomPadding: 0
    font.pixelSize: 14
    font.weight: Font.Medium
    font.letterSpacing: 0.1
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(minimumHeight, implicitContentHeight)
    Accessible.role: Accessible.Button
    Accessible.name: text

    background: Rectangle {
        color: entry.hovered && entry.enabled ? "#ff525362" : entry.isCurrentChoice ? "#12000000" : "transparent"
        Rectangle {
            objectName: "menuEntryDivider"
            visible: entry.divider !== null
            width: parent.width
            height: entry.divider ? entry.divider.height : 0
            color: entry.divider ? entry.divider.color : "transparent"
        }
    }

    contentItem: Loader {
        sourceComponent: entry.content ? entry.content : defaultContent
    }

    Component {
        id: defaultContent
        Item {
            objectName: "menuEntryRow"
            implicitWidth: entry.contentWidth >= 0 ? entry.contentWidth
                                                   : (iconView.visible ? entry.entryIconSize + 6 : 0) + label.implicitWidth
                                                     + (checkView.visible ? 8 + entry.checkSize : 0)
            implicitHeight: entry.contentHeight >= 0 ? entry.contentHeight : Math.max(label.implicitHeight, entry.entryIconSize)
            KOVIUIIcon {
                id: iconView
                objectName: "menuEntryIcon"
                visible: entry.entryIcon.length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: entry.entryIconSize
                height: entry.entryIconSize
                name: entry.entryIcon
                color: entry.entryIconColor
                opacity: entry.iconOpacity
            }
            Text {
                id: label
                objectName: "menuEntryText"
                x: iconView.visible ? entry.entryIconSize + 6 : 0
                width: Math.max(0, parent.width - x - (checkView.visible ? 8 + entry.checkSize : 0))
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                font: entry.textFont !== undefined ? entry.textFont : entry.font
                color: entry.shownTextColor
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                Behavior on color { ColorAnimation { duration: 200 } }
            }
            KOVIUIIcon {
                id: checkView
                objectName: "menuEntryCheck"
                visible: entry.checkMark
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: entry.checkSize
                height: entry.checkSize
                name: "assets/images/AR_checkmark_small_circle.svg"
                color: KoviUITheme.success
            }
            AnimatedTooltip {
                message: entry.tooltip.length > 0 ? entry.tooltip : entry.text
                suppressed: entry.tooltip.length === 0 && !(entry.tooltipWhenCut && label.truncated)
            }
        }
    }

    HoverHandler { cursorShape: entry.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }

    onClicked: chosen(value)
    Keys.onReturnPressed: if (enabled) chosen(value)
    Keys.onEnterPressed: if (enabled) chosen(value)
}
