import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// One entry of a popup menu: a text (or a content component of the caller's) that closes the
// menu with `value` when tapped. A disabled entry cannot be chosen or focused.
T.AbstractButton {
    id: entry

    property var value
    property bool isCurrentChoice: false
    property real minimumHeight: 48
    // Left and right inner padding; 12 with the newer design defaults.
    property real entryPadding: 12
    property Component content: null

    // The entry's default text style and icon opacity, for content that has none of its own.
    readonly property color textColor: enabled ? KoviUITheme.schemeOnSurface
                                               : Qt.rgba(KoviUITheme.schemeOnSurface.r, KoviUITheme.schemeOnSurface.g,
                                                         KoviUITheme.schemeOnSurface.b, 0.38)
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
    }

    contentItem: Loader {
        sourceComponent: entry.content ? entry.content : defaultContent
    }

    Component {
        id: defaultContent
        Text {
            text: entry.text
            font: entry.font
            color: entry.textColor
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
            Behavior on color { ColorAnimation { duration: 200 } }
        }
    }

    HoverHandler { cursorShape: entry.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }

    onClicked: chosen(value)
    Keys.onReturnPressed: if (enabled) chosen(value)
    Keys.onEnterPressed: if (enabled) chosen(value)
}
