import QtQuick
import Lumenar.Common.KoviUI

// A main-menu button: icon, label and, while the pointer is over an enabled button, an arrow at
// its right end. Without an action it is drawn disabled and does nothing.
Item {
    id: button

    property var action: null
    property string icon
    property string label
    property string arrowIcon: "assets/images/AR_arrow_right_thin.svg"
    property bool isHovering: false
    property bool isEnabled: true
    readonly property color tint: !isEnabled ? "#FF525362" : isHovering ? "white" : "#FF9595A1"

    Component.onCompleted: if (typeof action !== "function") isEnabled = false

    implicitWidth: 240
    implicitHeight: 26
    height: 26

    KOVIUIIcon {
        id: iconItem
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        name: button.icon
        color: button.tint
    }
    Text {
        objectName: "label"
        x: iconItem.width + 10
        width: parent.width - x - 24
        anchors.verticalCenter: parent.verticalCenter
        text: button.label
        font: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
        color: button.tint
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
    }
    KOVIUIIcon {
        objectName: "arrow"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        visible: button.isEnabled && button.isHovering
        name: "assets/images/AR_arrow_right_thin.svg"
        color: "white"
    }
    HoverHandler {
        onHoveredChanged: button.isHovering = hovered
        cursorShape: button.isEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    TapHandler { onTapped: if (button.isEnabled) button.action.call(button) }
}
