import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// A dialog's header: its icon and title on the left, the close icon at the top right.
Item {
    id: header

    property string icon
    property string title
    signal closeClicked()

    height: 64

    KOVIUIIcon {
        id: titleIcon
        x: 32
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        name: header.icon
        color: KoviUITheme.accentBlue
    }

    Text {
        objectName: "dialogTitle"
        anchors.left: titleIcon.right
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        font: KoviUITheme.font(KoviUITheme.GothamMedium, 20)
        color: "white"
        textFormat: Text.PlainText
    }

    T.AbstractButton {
        id: closeIcon
        objectName: "closeIcon"
        x: parent.width - width - 20
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        onClicked: header.closeClicked()
        contentItem: Item {
            KOVIUIIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                name: "assets/images/AR_close.svg"
                color: closeIcon.hovered ? "white" : KoviUITheme.bodyText
            }
        }
    }
}
