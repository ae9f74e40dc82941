import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// A rounded label with a small delete button; the label is cut with an ellipsis when the space
// given is short, the button always stays.
Rectangle {
    id: root

    property string label
    property bool hovered: hover.hovered
    readonly property color contentColor: hovered ? KoviUITheme.hoverText : KoviUITheme.bodyText

    signal deleteClicked()

    implicitWidth: 6 + text.implicitWidth + 6 + 8 + 6
    implicitHeight: 22
    height: 22
    radius: 11
    color: KoviUITheme.track
    border.width: 1
    border.color: KoviUITheme.track

    HoverHandler { id: hover }

    Text {
        id: text
        objectName: "tagLabel"
        x: 6
        width: Math.max(0, Math.min(implicitWidth, root.width - 6 - 6 - 8 - 6))
        anchors.verticalCenter: parent.verticalCenter
        text: root.label
        font: KoviUITheme.font(KoviUITheme.GothamMedium, 12)
        color: root.contentColor
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
    }

    T.AbstractButton {
        id: deleteButton
        objectName: "tagDelete"
        x: text.x + text.width + 6
        anchors.verticalCenter: parent.verticalCenter
        width: 8
        height: 8
        padding: 0
        focusPolicy: Qt.NoFocus
        onClicked: root.deleteClicked()
        contentItem: KOVIUIIcon {
            width: 8
            height: 8
            name: "assets/images/AR_close_small.svg"
            color: root.contentColor
        }
        background: Rectangle {
            anchors.centerIn: parent
            width: 32
            height: 32
            radius: 16
            color: "#4CAF50"
            opacity: deleteButton.pressed ? 0.3 : 0
            Behavior on opacity { NumberAnimation { duration: 150 } }
        }
    }
}
