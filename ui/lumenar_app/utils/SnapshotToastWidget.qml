import QtQuick
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets
import Lumenar.App

// The notice that a snapshot was saved, with a link that opens the picture.
Item {
    id: toast

    property string path
    readonly property font messageFont: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
    readonly property real centerWidth: (ToastOverlay.centerArea ? ToastOverlay.centerArea.width : 0,
                                         ToastOverlay.centerAreaWidth(parent))
    readonly property bool fullScreen: Services.playerControlState.fullScreenState

    objectName: "snapshotToast"
    width: 280
    height: 50
    x: centerWidth / 2 - 140
    y: parent ? parent.height - (fullScreen ? 118 : 88) - height : 0
    opacity: ToastOverlay.opacity
    Behavior on opacity { NumberAnimation { duration: ToastOverlay.fadeDuration } }

    Rectangle {
        anchors.fill: parent
        color: KoviUITheme.surface
        radius: 4
        clip: true
        Rectangle { width: 3; height: 48; anchors.verticalCenter: parent.verticalCenter; color: KoviUITheme.success }
        KOVIUIIcon {
            x: 22; width: 20; height: 20
            anchors.verticalCenter: parent.verticalCenter
            name: "assets/images/AR_status_ok.svg"
            color: KoviUITheme.success
        }
        Text {
            objectName: "message"
            x: 54
            anchors.verticalCenter: parent.verticalCenter
            text: "Snapshot saved."
            font: toast.messageFont
            color: KoviUITheme.bodyText
        }
        Text {
            objectName: "viewLink"
            x: 180
            anchors.verticalCenter: parent.verticalCenter
            text: "View"
            font: toast.messageFont
            color: "#FF5A9BFF"
            TapHandler { onTapped: if (Snapshot.view(toast.path)) ToastOverlay.instance.closeToastOverlay() }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
        Rectangle { x: parent.width - 58; width: 1; height: parent.height; color: KoviUITheme.disabled }
        KOVIUIIcon {
            x: parent.width - 10 - width; width: 16; height: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "assets/images/AR_close.svg"
            color: KoviUITheme.secondaryText
            TapHandler { onTapped: ToastOverlay.instance.closeToastOverlay() }
        }
    }
}
