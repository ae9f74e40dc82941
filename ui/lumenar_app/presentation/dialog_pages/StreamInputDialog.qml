pragma ComponentBehavior: Bound
import QtQuick
import Lumenar.App
import QtQuick.Controls
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// The stream input dialog: a stream URL typed whole (Quick) or set field by field (Advanced,
// SRT and UDP). Every edit goes to the dialog object, whose rules give each field its message
// and the primary button its state.
DialogPopup {
    id: popup

    property StreamInputDialogState dialog
    readonly property bool advanced: dialog ? !dialog.quickView : false
    readonly property bool srt: dialog ? dialog.schemeType === 0 : false
    readonly property bool udp: dialog ? dialog.schemeType === 1 : false
    readonly property bool caller: dialog ? dialog.srtMode === 0 : false
    readonly property bool listener: dialog ? dialog.srtMode === 1 : false
    readonly property bool multicast: dialog ? dialog.udpMode === 1 : false
    readonly property bool playMode: dialog ? dialog.dialogMode === 0 : true
    property bool syncing: false

    width: 644
    height: 650
    barrierDismissible: false

    Component.onCompleted: if (dialog) dialog.built()
    onOpened: if (playMode) urlField.field.forceActiveFocus(); else nameField.field.forceActiveFocus()

    Connections {
        target: popup.dialog
        function onFinished() { popup.close() }
        function onUnfocusFields() { focusSink.forceActiveFocus() }
        function onCopiedStateCleared() { copyIcon.copied = false }
        function onControllersChanged() {
            popup.syncing = true
            for (const field of [urlField, udpAddress, udpPort, remoteAddress, srtPort, localPort, latency,
                                 srtProgram, udpProgram, passphrase, streamId, nameField, savedName])
                if (field.text !== popup.dialog.fieldText(field.fieldIndex))
                    field.text = popup.dialog.fieldText(field.fieldIndex)
            popup.syncing = false
        }
        function onChanged() {
            if (!popup.dialog.interfaceMenuOpen) {
                for (const selector of [srtInterfaceA, srtInterfaceB, udpInterfaceA, udpInterfaceB])
                    selector.closeMenu()
            }
        }
    }

    component FormField: KOVIUITextField {
        id: formField
        property int fieldIndex: 0
        property bool digits: false
        width: 232
        initialText: popup.dialog ? popup.dialog.fieldText(fieldIndex) : ""
        keyboardType: digits ? KOVIUITextField.Number : KOVIUITextField.PlainText
        inputFormatters: digits ? [function(t) { return t.replace(/[^0-9]/g, "") }] : []
        // A hidden field is not built: its rule does not run and its flag stays as it was.
        validator: function(text) {
            if (!formField.visible || !popup.dialog)
                return null
            popup.dialog.revision
            const message = popup.dialog.ruleMessage(fieldIndex, text)
            return message.length > 0 ? message : null
        }
        onChanged: function(text) { if (!popup.syncing && popup.dialog) popup.dialog.fieldEdited(fieldIndex, text) }
        onFieldFocusChanged: function(hasFocus, text) { if (!hasFocus && !popup.syncing && popup.dialog) popup.dialog.fieldFocusLost(fieldIndex, text) }
    }

    component InterfaceSelector: Item {
        id: selector
        objectName: "settings_net_int_udp"
        width: 232
        height: 70
        readonly property int entryCount: popup.dialog ? popup.dialog.interfaceLabels.length : 0
        readonly property string chosenName: popup.dialog ? popup.dialog.selectedInterfaceName : ""
        readonly property int chosen: popup.dialog ? popup.dialog.selectedInterfaceIndex : 0
        function closeMenu() { if (menuButton.menu) menuButton.menu.close() }

        KOVIUIDisabledText {
            visible: selector.entryCount <= 1
            y: 12
            width: 232
            height: 58
            label: "Network Interface"
            text: selector.chosenName
        }
        Column {
            visible: selector.entryCount > 1
            spacing: 4
            Text {
                text: "Network Interface"
                font: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
                color: KoviUITheme.fieldLabel
                textFormat: Text.PlainText
            }
            KOVIUIPopupMenuButton {
                id: menuButton
                objectName: "interfaceButton"
                width: 232
                height: 46
                color: "#FF3C3D48"
                surfaceTintColor: "#FF3C3D48"
                menuItemsBuilder: function() {
                    const items = []
                    const labels = popup.dialog ? popup.dialog.interfaceLabels : []
                    for (let i = 0; i < labels.length; ++i)
                        items.push({ value: i, enabled: true, isCurrentChoice: i === selector.chosen, height: 40,
                                     checked: i === selector.chosen, text: labels[i],
                                     font: KoviUITheme.font(KoviUITheme.GothamBook, 14), textColor: KoviUITheme.bodyText,
                                     contentWidth: 208 })
                    return items
                }
                onMenuOpened: popup.dialog.openInterfaceMenu()
                onItemChosen: function(value) { popup.dialog.chooseInterface(value) }
                onMenuDismissed: popup.dialog.cancelInterfaceMenu()
                Rectangle {
                    width: 232
                    height: 46
                    radius: 4
                    color: "transparent"
                    border.color: KoviUITheme.labelDisabled
                    Text {
                        x: 8
                        width: parent.width - 40
                        anchors.verticalCenter: parent.verticalCenter
                        text: selector.chosenName
                        elide: Text.ElideRight
                        font: KoviUITheme.font(KoviUITheme.GothamBook, 16, -0.4)
                        color: "white"
                        textFormat: Text.PlainText
                    }
                    KOVIUIIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        name: "assets/images/AR_chevron.svg"
                    }
                }
            }
        }
    }

    component SectionLabel: Text {
        font: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
        color: KoviUITheme.fieldLabel
        textFormat: Text.PlainText
    }

    // The content is made with the dialog, as its ids need: no deferred making wanted.
    contentItem: FocusScope { // qmllint disable deferred-property-id
        id: keys
        focus: true
        Keys.onEscapePressed: popup.dialog.handleCancel()
        Keys.onReturnPressed: popup.dialog.handleEnterKeyPress()

        // Takes the focus from the text fields, so that they commit what they hold.
        Item { id: focusSink; objectName: "focusSink" }

        DialogHeader {
            id: header
            width: parent.width
            icon: popup.dialog ? popup.dialog.titleIcon : ""
            title: popup.dialog ? popup.dialog.title : ""
            onCloseClicked: popup.dialog.handleCancel()
        }

        KOVIUIToggleGroup3 {
            id: viewToggle
            objectName: "viewToggle"
            x: 32
            y: header.height + 4
            width: 240
            labels: ["Quick", "Advanced"]
            selected: popup.dialog ? [popup.dialog.quickView, !popup.dialog.quickView] : [true, false]
            onPressed: function(index) {
                focusSink.forceActiveFocus()
                popup.dialog.selectView(index)
            }
        }

        KOVIUIScrollbar {
            id: formArea
            x: 0
            y: viewToggle.y + 44
            width: parent.width
            height: parent.height - y - 96
            controller: form
            Flickable {
                id: form
                objectName: "streamForm"
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: column.implicitHeight + 16
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: column
                    x: 48
                    width: 525
                    spacing: 8

                    FormField {
                        id: nameField
                        objectName: "stream_name_field"
                        visible: !popup.playMode
                        fieldIndex: 10
                        width: 525
                        label: "Name"
                        required: true
                    }

                    FormField {
                        id: urlField
                        objectName: "play_stream_url"
                        visible: !popup.advanced
                        fieldIndex: 0
                        width: 525
                        label: "Stream URL"
                        required: true
                        keyboardType: KOVIUITextField.Url
                        // A control character is part of no address (a URL escapes it): one
                        // pasted with an address wrapped in a mail is taken out, so that the
                        // field shows the very text that is read.
                        inputFormatters: [function(t) { return t.replace(/[\u0000-\u001f\u007f]/g, "") }]
                        placeholder: "srt://stream.example.com:5000"
                        onSubmitted: function(text) { popup.dialog.submitUrl(text) }
                    }

                    // Advanced: the type, the section of the type and the URL it makes.
                    Column {
                        visible: popup.advanced
                        spacing: 8
                        Row {
                            spacing: 24
                            height: 32
                            SectionLabel { text: "Type"; anchors.verticalCenter: parent.verticalCenter; width: 80 }
                            KOVIUIRadioButton { objectName: "typeSrt"; text: "SRT"; value: 0; currentValue: popup.dialog ? popup.dialog.schemeType : -1; anchors.verticalCenter: parent.verticalCenter; onChosen: popup.dialog.selectType(0) }
                            KOVIUIRadioButton { objectName: "typeUdp"; text: "UDP"; value: 1; currentValue: popup.dialog ? popup.dialog.schemeType : -1; anchors.verticalCenter: parent.verticalCenter; onChosen: popup.dialog.selectType(1) }
                        }

                        Column {
                            id: srtSection
                            visible: popup.srt
                            spacing: 8
                            Row {
                                spacing: 24
                                height: 32
                                SectionLabel { text: "Mode"; anchors.verticalCenter: parent.verticalCenter; width: 80 }
                                KOVIUIRadioButton { objectName: "modeCaller"; text: "Caller"; value: 0; currentValue: popup.dialog ? popup.dialog.srtMode : -1; anchors.verticalCenter: parent.verticalCenter; onChosen: popup.dialog.selectSrtMode(0) }
                                KOVIUIRadioButton { objectName: "modeListener"; text: "Listener"; value: 1; currentValue: popup.dialog ? popup.dialog.srtMode : -1; anchors.verticalCenter: parent.verticalCenter; onChosen: popup.dialog.selectSrtMode(1) }
                                KOVIUIRadioButton { objectName: "modeRendezvous"; text: "Rendezvous"; value: 2; currentValue: popup.dialog ? popup.dialog.srtMode : -1; anchors.verticalCenter: parent.verticalCenter; onChosen: popup.dialog.selectSrtMode(2) }
                            }
                            Row {
                                visible: !popup.listener
                                spacing: 61
                                FormField {
                                    id: remoteAddress
                                    objectName: "settings_remote_addr_srt"
                                    fieldIndex: 3
                                    label: "Remote Address"
                                    required: !popup.listener
                                    enabled: !popup.listener
                                    keyboardType: KOVIUITextField.Url
                                }
                                InterfaceSelector { id: srtInterfaceA; visible: !popup.listener }
                            }
                            Row {
                                visible: popup.listener
                                spacing: 61
                                InterfaceSelector { id: srtInterfaceB; visible: popup.listener }
                                FormField {
                                    id: srtPort
                                    objectName: "settings_loc_port"
                                    fieldIndex: 4
                                    digits: true
                                    label: "Port"
                                    required: true
                                    focusedNote: "1 - 65535"
                                }
                            }
                            Row {
                                id: callerPorts
                                visible: !popup.listener
                                spacing: 61
                                // The SRT port sits here for caller and rendezvous.
                                Item { id: portSlot; width: 232; height: srtPort.height }
                                FormField {
                                    id: localPort
                                    fieldIndex: 5
                                    digits: true
                                    label: "Local Port"
                                    focusedNote: "0 - 65535"
                                }
                            }
                            Row {
                                spacing: 61
                                FormField {
                                    id: latency
                                    fieldIndex: 6
                                    digits: true
                                    label: "Latency"
                                    required: true
                                    focusedNote: "20 - 8000"
                                }
                                FormField {
                                    id: srtProgram
                                    objectName: "srtProgramNumber"
                                    fieldIndex: 7
                                    digits: true
                                    label: "Program Number"
                                    focusedNote: "0 - 65535"
                                }
                            }
                            Row {
                                spacing: 61
                                Column {
                                    width: 232
                                    spacing: 8
                                    SectionLabel { text: "Security" }
                                    KOVIUISwitchLabel {
                                        objectName: "settings_encr_switch"
                                        width: 180
                                        text: "Encryption"
                                        value: popup.dialog ? popup.dialog.encryptionOn : false
                                        onChanged: function(on) { popup.dialog.setEncryption(on) }
                                    }
                                }
                                FormField {
                                    id: passphrase
                                    objectName: "settings_passphrase"
                                    visible: popup.dialog ? popup.dialog.encryptionOn : false
                                    enabled: visible
                                    fieldIndex: 8
                                    label: "Passphrase"
                                    required: true
                                    keyboardType: KOVIUITextField.VisiblePassword
                                }
                            }
                            Item {
                                width: 232
                                height: popup.caller ? streamId.implicitHeight : 0
                                clip: true
                                Behavior on height { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                                FormField {
                                    id: streamId
                                    visible: popup.caller
                                    fieldIndex: 9
                                    label: "Stream ID"
                                }
                            }
                        }

                        Column {
                            id: udpSection
                            visible: popup.udp
                            spacing: 8
                            Row {
                                spacing: 24
                                height: 32
                                SectionLabel { text: "Mode"; anchors.verticalCenter: parent.verticalCenter; width: 80 }
                                KOVIUIRadioButton { objectName: "modeUnicast"; text: "Unicast"; value: 0; currentValue: popup.dialog ? popup.dialog.udpMode : -1; anchors.verticalCenter: parent.verticalCenter; onChosen: popup.dialog.selectUdpMode(0) }
                                KOVIUIRadioButton { objectName: "modeMulticast"; text: "Multicast"; value: 1; currentValue: popup.dialog ? popup.dialog.udpMode : -1; anchors.verticalCenter: parent.verticalCenter; onChosen: popup.dialog.selectUdpMode(1) }
                            }
                            Row {
                                spacing: 61
                                InterfaceSelector { id: udpInterfaceA; visible: !popup.multicast }
                                FormField {
                                    id: udpAddress
                                    visible: popup.multicast
                                    fieldIndex: 1
                                    label: "Address"
                                    required: true
                                    keyboardType: KOVIUITextField.Url
                                }
                                FormField {
                                    id: udpPort
                                    objectName: "settings_port_udp"
                                    fieldIndex: 2
                                    digits: true
                                    label: "Port"
                                    required: true
                                    focusedNote: "1 - 65535"
                                }
                            }
                            InterfaceSelector { id: udpInterfaceB; visible: popup.multicast }
                            FormField {
                                id: udpProgram
                                objectName: "udpProgramNumber"
                                fieldIndex: 7
                                digits: true
                                label: "Program Number"
                                focusedNote: "0 - 65535"
                            }
                        }

                        // The URL the form stands for, its secrets masked; copying takes it whole.
                        Column {
                            spacing: 4
                            SectionLabel { text: "Stream URL" }
                            Row {
                                spacing: 8
                                Text {
                                    id: urlCopyText
                                    objectName: "urlCopyText"
                                    width: 525 - 40
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: popup.dialog ? popup.dialog.maskedUrlText : ""
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font: KoviUITheme.font(KoviUITheme.GothamBookItalic, 14)
                                    color: KoviUITheme.bodyText
                                    textFormat: Text.PlainText
                                    HoverHandler { id: urlHover }
                                    ToolTip {
                                        objectName: "urlTooltip"
                                        visible: urlHover.hovered && urlCopyText.truncated
                                        delay: 0
                                        text: urlCopyText.text
                                        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 400 } }
                                    }
                                }
                                T.AbstractButton {
                                    id: copyIcon
                                    objectName: "urlCopyButton"
                                    property bool copied: false
                                    width: 32
                                    height: 32
                                    focusPolicy: Qt.NoFocus
                                    onClicked: { popup.dialog.copyUrl(); copied = true }
                                    contentItem: KOVIUIIcon {
                                        name: copyIcon.copied ? "assets/images/AR_checkmark.svg" : "assets/images/AR_copy.svg"
                                        color: copyIcon.copied ? KoviUITheme.success : "white"
                                    }
                                }
                            }
                        }
                    }

                    // Play mode: keep the stream among the saved ones too, under a name.
                    Rectangle {
                        visible: popup.playMode
                        width: 525
                        height: popup.dialog && popup.dialog.addToSaved ? 154 : 44
                        radius: 6
                        color: KoviUITheme.windowBackground
                        clip: true
                        Behavior on height { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                        KOVIUISwitchLabel {
                            objectName: "addToSavedSwitch"
                            x: 12
                            y: 6
                            width: 501
                            height: 32
                            text: "Add to Saved Streams"
                            value: popup.dialog ? popup.dialog.addToSaved : false
                            onChanged: function(on) { popup.dialog.setAddToSaved(on) }
                        }
                        FormField {
                            id: savedName
                            objectName: "saved_stream_name_field"
                            visible: popup.dialog ? popup.dialog.addToSaved : false
                            x: 12
                            y: 52
                            width: 501
                            fieldIndex: 10
                            label: "Name"
                            required: true
                        }
                    }
                }
            }
        }

        // The SRT port moves between the listener row and the caller row.
        states: State {
            when: !popup.listener
            // qmllint: this Qt's checker does not take numbers for ParentChange's x and y.
            ParentChange { target: srtPort; parent: portSlot; x: 0; y: 0 } // qmllint disable type
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 48
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 32
            spacing: 16
            KOVIUIButton {
                objectName: "cancelButton"
                type: KOVIUIButtonType.Secondary
                text: "CANCEL"
                pressAction: function() { popup.dialog.handleCancel() }
            }
            KOVIUIButton {
                objectName: "primaryButton"
                type: KOVIUIButtonType.Primary
                text: popup.dialog ? popup.dialog.actionLabel : "PLAY"
                pressAction: popup.dialog && popup.dialog.actionEnabled ? function() {
                    focusSink.forceActiveFocus()
                    popup.dialog.handleOpenPress()
                } : null
            }
        }
    }
}
