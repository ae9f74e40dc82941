import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI

// An icon button that puts `text` on the clipboard and then shows a green check mark in place
// of its copy icon until the owner calls clearCopiedState (when the text it copies changed).
Item {
    id: button

    property string text
    property color color: "white"
    property bool copied: false

    function press() {
        copied = true
        Clipboard.setText(text)
    }
    function clearCopiedState() { copied = false }

    implicitWidth: 40
    implicitHeight: 40

    // The green press splash.
    Rectangle {
        anchors.centerIn: parent
        width: 40
        height: 40
        radius: 120
        color: "#FF69E388"
        opacity: tap.pressed ? 0.2 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    KOVIUIIcon {
        objectName: "copyIcon"
        anchors.centerIn: parent
        width: 24
        height: 24
        name: button.copied ? "assets/images/AR_checkmark.svg" : "assets/images/AR_copy.svg"
        color: button.copied ? "#FF69E388" : button.color
    }

    TapHandler {
        id: tap
        onTapped: button.press()
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
