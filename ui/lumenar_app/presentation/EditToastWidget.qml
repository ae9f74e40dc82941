import QtQuick
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets
import Lumenar.App

// The notice that the saved stream took the current selection, with a link to edit it.
Item {
    id: toast
    objectName: "editToast"

    property string message: "Saved Stream Updated."
    // The saved entry that "Edit" opens.
    property string uuid
    signal edit()
    readonly property font messageFont: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
    readonly property real centerWidth: (ToastOverlay.centerArea ? ToastOverlay.centerArea.width : 0,
                                         ToastOverlay.centerAreaWidth(parent))
    readonly property bool fullScreen: Services.playerControlState.fullScreenState

    width: 322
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
            text: toast.message
            font: toast.messageFont
            color: KoviUITheme.bodyText
        }
        Text {
            objectName: "editLink"
            x: 220
            anchors.verticalCenter: parent.verticalCenter
            text: "Edit"
            font: toast.messageFont
            color: "#FF5A9BFF"
            TapHandler { onTapped: { ToastOverlay.instance.closeToastOverlay(); toast.edit() } }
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
