import QtQuick
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets

// The amber notice over the video, shown through the toast slot: a requested program that is
// not in the stream, a stream list that could not be saved.
Item {
    id: toast

    property string message
    readonly property font messageFont: KoviUITheme.font(KoviUITheme.GothamMedium, 14, -0.35)
    // The comma keeps the binding on the centre area's width, which the painted bounds follow.
    readonly property real centerWidth: (ToastOverlay.centerArea ? ToastOverlay.centerArea.width : 0,
                                         ToastOverlay.centerAreaWidth(parent))

    width: KoviUITheme.textWidth(message, messageFont) + 130
    height: 50
    x: (centerWidth - width) / 2
    y: parent ? parent.height - 90 - height : 0
    opacity: ToastOverlay.opacity
    Behavior on opacity { NumberAnimation { duration: ToastOverlay.fadeDuration } }

    Rectangle {
        anchors.fill: parent
        color: KoviUITheme.surface
        radius: 4
        clip: true

        Rectangle { x: 0; width: 3; height: 48; anchors.verticalCenter: parent.verticalCenter; color: KoviUITheme.warning }

        KOVIUIIcon {
            x: 22
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            name: "assets/images/AR_status_warning.svg"
            color: KoviUITheme.warning
        }

        Text {
            objectName: "message"
            x: 54
            anchors.verticalCenter: parent.verticalCenter
            text: toast.message
            font: toast.messageFont
            color: KoviUITheme.bodyText
            textFormat: Text.PlainText
        }

        Rectangle { x: parent.width - 58 - width; width: 1; height: parent.height; color: KoviUITheme.disabled }

        KOVIUIIcon {
            id: closeIcon
            objectName: "closeButton"
            x: parent.width - 10 - width
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "assets/images/AR_close.svg"
            color: KoviUITheme.secondaryText
            TapHandler { onTapped: ToastOverlay.instance.closeToastOverlay() }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }
}
