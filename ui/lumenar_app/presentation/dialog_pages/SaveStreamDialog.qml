import QtQuick
import Lumenar.App
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// "Save Stream": a name for the stream, taken when the field loses the focus.
DialogPopup {
    id: popup

    property SaveStreamDialogState dialog

    width: 548
    height: 364

    Connections {
        target: popup.dialog
        function onFinished() { popup.close() }
        function onUnfocusName() { focusSink.forceActiveFocus() }
        function onNameRequired() { nameField.field.forceActiveFocus() }
    }

    contentItem: FocusScope { /* made with the dialog, not deferred: the dialog reaches its ids */ // qmllint disable deferred-property-id
        id: keys
        focus: true
        Keys.onEscapePressed: popup.dialog.handleCancel()
        Keys.onReturnPressed: popup.dialog.handleEnterKeyPress()

        // Takes the focus from the text fields, so that they commit what they hold.
        Item { id: focusSink; objectName: "focusSink" }

        DialogHeader {
            width: parent.width
            icon: "assets/images/AR_bookmark_add.svg"
            title: "Save Stream"
            onCloseClicked: popup.dialog.closeWithoutValue()
        }

        Text {
            x: 48
            y: 80
            width: parent.width - 96
            text: "Quickly access regularly used streams from the sidebar by saving them as a Saved Stream."
            wrapMode: Text.WordWrap
            font: KoviUITheme.font(KoviUITheme.GothamBook, 14, -0.35)
            color: KoviUITheme.bodyText
            textFormat: Text.PlainText
        }

        KOVIUITextField {
            id: nameField
            objectName: "nameField"
            x: 48
            y: 140
            width: 450
            label: "Name"
            required: true
            initialText: popup.dialog ? popup.dialog.initialName : ""
            autofocus: true
            validator: function(text) { return popup.dialog ? (popup.dialog.namePristine, popup.dialog.nameMessage(text)) : null }
            onFieldFocusChanged: function(hasFocus, text) { if (!hasFocus && popup.dialog) popup.dialog.nameFocusLost(text) }
            Keys.onReturnPressed: popup.dialog.handleEnterKeyPress()
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 48
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 40
            spacing: 16
            KOVIUIButton {
                objectName: "cancelButton"
                type: KOVIUIButtonType.Secondary
                text: "CANCEL"
                pressAction: function() { popup.dialog.handleCancel() }
            }
            KOVIUIButton {
                objectName: "saveButton"
                type: KOVIUIButtonType.Primary
                text: "SAVE"
                pressAction: function() { focusSink.forceActiveFocus(); popup.dialog.handleSave() }
            }
        }
    }

    onOpened: nameField.field.forceActiveFocus()
}
