import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// A labelled single-line input, 66 high with its note line: the note shows while it has the focus,
// the validator's message (checked on every change) shows in red in its place.
Item {
    id: root

    enum Kind { PlainText, Number, Url, VisiblePassword, Email, Phone }

    property int keyboardType: KOVIUITextField.PlainText
    property string label
    property string initialText
    property var focusedNote: null
    property var placeholder: null
    property bool required: false
    property bool autofocus: false
    // Functions from the typed or pasted text to the text to keep.
    property var inputFormatters: []
    // Function from the current text to an error text, or null / undefined / "" for none.
    property var validator: null
    property alias field: input
    property alias text: input.text

    readonly property var errorText: {
        const message = typeof validator === "function" ? validator(input.text) : null
        return message ? message : null
    }
    readonly property string note: _note
    readonly property bool textHidden: _hidden
    property string _note: " "
    property var _placeholder: placeholder
    property bool _hidden: false

    signal changed(string text)
    signal submitted(string text)
    signal fieldFocusChanged(bool hasFocus, string text)

    implicitWidth: 232
    implicitHeight: caption.height + 4 + 66

    Component.onCompleted: {
        _hidden = keyboardType === KOVIUITextField.VisiblePassword
        input.text = initialText
        _placeholder = placeholder
        if (autofocus)
            input.forceActiveFocus()
    }

    Item {
        id: caption
        width: parent.width
        height: captionText.implicitHeight
        Text {
            id: captionText
            text: root.label
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
            color: KoviUITheme.fieldLabel
            textFormat: Text.PlainText
        }
        // The dot sits raised beside the caption: centred with its 7 below.
        Rectangle {
            objectName: "requiredDot"
            visible: root.required
            x: captionText.implicitWidth + 3
            y: (captionText.implicitHeight - (4 + 7)) / 2
            width: 4
            height: 4
            radius: 2
            color: KoviUITheme.outlinedLabel
        }
    }

    T.TextField {
        id: input
        objectName: "input"
        y: caption.height + 4
        width: root.width
        height: 46
        enabled: root.enabled
        font: KoviUITheme.font(KoviUITheme.GothamBook, 16, -0.4)
        color: root.enabled ? "white" : KoviUITheme.fieldLabel
        selectionColor: KoviUITheme.selectionColor
        selectedTextColor: "white"
        selectByMouse: true
        leftPadding: 8
        rightPadding: 8
        topPadding: 0
        bottomPadding: 5
        verticalAlignment: TextInput.AlignVCenter
        echoMode: root._hidden ? TextInput.Password : TextInput.Normal
        passwordCharacter: "\u2022"
        inputMethodHints: root.keyboardType === KOVIUITextField.Number ? Qt.ImhDigitsOnly
                        : root.keyboardType === KOVIUITextField.Url ? Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                        : root.keyboardType === KOVIUITextField.Email ? Qt.ImhEmailCharactersOnly
                        : root.keyboardType === KOVIUITextField.Phone ? Qt.ImhDialableCharactersOnly
                        : root._hidden ? Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                        : Qt.ImhNone
        placeholderText: root._placeholder ? root._placeholder : ""
        placeholderTextColor: KoviUITheme.secondaryText

        cursorDelegate: Rectangle {
            width: 1
            color: KoviUITheme.cursorColor
            visible: input.activeFocus && input.cursorVisible
        }

        background: Rectangle {
            objectName: "outline"
            color: "transparent"
            radius: 4
            border.width: 1
            border.color: root.errorText !== null ? KoviUITheme.danger : input.activeFocus ? "white" : KoviUITheme.labelDisabled
        }

        // The placeholder is drawn in the note's style.
        Text {
            x: input.leftPadding
            height: input.height - input.bottomPadding
            verticalAlignment: Text.AlignVCenter
            visible: input.length === 0 && input.preeditText.length === 0 && !!root._placeholder
            text: root._placeholder ? root._placeholder : ""
            font: KoviUITheme.font(KoviUITheme.GothamBookItalic, 12, 0)
            color: KoviUITheme.secondaryText
            textFormat: Text.PlainText
        }

        property bool formatting: false
        onTextEdited: {
            if (formatting)
                return
            let t = text
            for (const f of root.inputFormatters)
                if (typeof f === "function")
                    t = f(t)
            if (t !== text) {
                formatting = true
                const cursor = Math.min(cursorPosition, t.length)
                text = t
                cursorPosition = cursor
                formatting = false
            }
        }
        onTextChanged: root.changed(text)
        onAccepted: root.submitted(text)
        onActiveFocusChanged: {
            root.fieldFocusChanged(activeFocus, text)
            if (activeFocus) {
                root._note = root.focusedNote ? root.focusedNote : root.placeholder ? root.placeholder : " "
                root._placeholder = null
            } else {
                root._note = " "
                root._placeholder = root.placeholder
            }
        }

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: editMenu.popup()
        }

        Menu {
            id: editMenu
            MenuItem { text: "Cut"; enabled: input.selectedText.length > 0 && !root._hidden && !input.readOnly; onTriggered: input.cut() }
            MenuItem { text: "Copy"; enabled: input.selectedText.length > 0 && !root._hidden; onTriggered: input.copy() }
            MenuItem { text: "Paste"; enabled: input.canPaste; onTriggered: input.paste() }
            MenuItem { text: "Select All"; enabled: input.length > 0; onTriggered: input.selectAll() }
        }
    }

    Text {
        objectName: "noteLine"
        y: input.y + input.height + 4
        width: root.width
        text: root.errorText !== null ? root.errorText : root._note
        font: root.errorText !== null ? KoviUITheme.font(KoviUITheme.GothamBook, 12, -0.3)
                                      : KoviUITheme.font(KoviUITheme.GothamBookItalic, 12, 0)
        color: root.errorText !== null ? KoviUITheme.danger : KoviUITheme.secondaryText
        maximumLineCount: 1
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
}
