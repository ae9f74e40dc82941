import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// A modal alert on fixed coordinates: icon, title, message and one ("OK") or two ("CANCEL" and a
// red action) buttons; its height follows the measured message. A click on the dimmed backdrop
// closes it with no value.
T.Popup {
    id: alert

    property int style: AlertStyle.Error
    property string title
    property string message
    // Empty for the message alert ("OK" only); the confirming verb for the confirmation alert.
    property string actionLabel
    readonly property bool confirmation: actionLabel.length > 0
    readonly property real messageHeight: KOVIUIAlert.calculateTextSize(message, KOVIUIAlert.messageWidth).height
    readonly property var icon: KOVIUIAlert.getAlertStyleIcon(style)
    property var result: undefined

    signal finished(var value)

    function answer(value) {
        result = value
        close()
    }

    width: KOVIUIAlert.dialogWidth
    height: messageHeight + 292
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    // The confirmation may reach the window's edges; the message alert keeps a dialog's margins.
    leftMargin: confirmation ? 0 : 40
    rightMargin: confirmation ? 0 : 40
    topMargin: confirmation ? 0 : 24
    bottomMargin: confirmation ? 0 : 24
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnPressOutside | T.Popup.CloseOnEscape

    onClosed: finished(result)

    T.Overlay.modal: Rectangle { color: "#73000000" }

    background: Rectangle {
        color: KoviUITheme.surface
        radius: 6
    }

    contentItem: Item {
        KOVIUIIcon {
            objectName: "alertIcon"
            y: 48
            x: (parent.width - width) / 2
            width: 48
            height: 48
            name: alert.icon.name
            color: alert.icon.color
        }

        Text {
            objectName: "alertTitle"
            x: 48
            y: 116
            width: parent.width - 96
            text: alert.title
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 20)
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
        }

        Text {
            objectName: "alertMessage"
            x: 48
            y: 162
            width: parent.width - 96
            height: alert.messageHeight + 20
            text: alert.message
            font: KoviUITheme.font(KoviUITheme.GothamBook, 14, -0.35)
            color: KoviUITheme.bodyText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            textFormat: Text.PlainText
        }

        KOVIUIButton {
            objectName: "okButton"
            visible: !alert.confirmation
            x: 245
            y: parent.height - 48 - height
            width: 130
            height: 40
            type: KOVIUIButtonType.Primary
            text: "OK"
            labelColor: "white"
            pressAction: () => alert.answer(true)
        }

        KOVIUIButton {
            objectName: "cancelButton"
            visible: alert.confirmation
            x: 168
            y: parent.height - 48 - height
            width: 130
            height: 40
            type: KOVIUIButtonType.Secondary
            text: "CANCEL"
            labelColor: KoviUITheme.accentBlue
            pressAction: () => alert.answer(false)
        }

        KOVIUIButton {
            objectName: "actionButton"
            visible: alert.confirmation
            x: parent.width - 168 - width
            y: parent.height - 48 - height
            width: 130
            height: 40
            type: KOVIUIButtonType.Danger
            text: alert.actionLabel
            labelColor: "white"
            pressAction: () => alert.answer(true)
        }
    }
}
