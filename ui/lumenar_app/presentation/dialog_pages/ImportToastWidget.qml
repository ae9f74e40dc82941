import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets
import Lumenar.App

// "Import Successful.": Play for the one stream imported, View for several.
Item {
    id: toast
    objectName: "importToast"

    property ImportToastState actions
    property bool hasItem: false
    property var item

    readonly property real centerWidth: (ToastOverlay.centerArea ? ToastOverlay.centerArea.width : 0,
                                         ToastOverlay.centerAreaWidth(parent))
    readonly property bool fullScreen: Services.playerControlState.fullScreenState
    x: Math.round(centerWidth / 2 - 140)
    y: parent ? parent.height - height - (fullScreen ? 118 : 88) : 0
    width: 295
    height: 50
    opacity: ToastOverlay.opacity
    Behavior on opacity { NumberAnimation { duration: ToastOverlay.fadeDuration } }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "#1E1F26"
        Rectangle { width: 4; height: parent.height; radius: 2; color: KoviUITheme.success }
    }

    KOVIUIIcon {
        id: okIcon
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 20
        height: 20
        name: "assets/images/AR_status_ok.svg"
        color: KoviUITheme.success
    }

    Text {
        id: message
        anchors.left: okIcon.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: "Import Successful."
        font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
        color: "white"
        textFormat: Text.PlainText
    }

    T.AbstractButton {
        id: link
        objectName: "importToastLink"
                    implicitWidth: contentItem.implicitWidth
                    implicitHeight: contentItem.implicitHeight
        anchors.left: message.right
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        text: toast.hasItem ? "Play" : "View"
        onClicked: {
            if (toast.hasItem)
                toast.actions.play(toast.item)
            else
                toast.actions.view(toast)
            ToastOverlay.closeToastOverlay()
        }
        contentItem: Text {
            text: link.text
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
            color: KoviUITheme.accentBlue
            textFormat: Text.PlainText
        }
    }

    Rectangle {
        anchors.right: closeButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 1
        height: 24
        color: KoviUITheme.outlineDisabled
    }

    T.AbstractButton {
        id: closeButton
        objectName: "importToastClose"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        focusPolicy: Qt.NoFocus
        onClicked: ToastOverlay.closeToastOverlay()
        contentItem: Item {
            KOVIUIIcon { anchors.centerIn: parent; width: 14; height: 14; name: "assets/images/AR_close_small.svg"; color: KoviUITheme.bodyText }
        }
    }
}
