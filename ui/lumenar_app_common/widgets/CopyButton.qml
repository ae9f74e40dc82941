import QtQuick
import Lumenar.Common.KoviUI

// "COPY", which confirms with "COPIED" and a check mark for 5 s; it cannot be pressed meanwhile.
KOVIUIButton {
    id: button

    // What a press does, once per confirmation; "onCopy" is its older name.
    property var copyAction: null
    property alias onCopy: button.copyAction
    property bool copied: false

    type: KOVIUIButtonType.Status
    buttonState: copied ? KOVIUIButtonState.Success : KOVIUIButtonState.Idle
    text: copied ? "COPIED" : "COPY"
    pressAction: function() {
        if (button.copied)
            return
        button.copied = true
        resetTimer.restart()
        if (typeof button.copyAction === "function")
            button.copyAction()
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font: button.font
                color: button.labelColor
                textFormat: Text.PlainText
            }
            KOVIUIIcon {
                visible: button.copied
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: "assets/images/AR_checkmark_small_circle.svg"
                color: KoviUITheme.success
            }
        }
    }

    Timer {
        id: resetTimer
        objectName: "resetTimer"
        interval: 5000
        onTriggered: button.copied = false
    }
}
