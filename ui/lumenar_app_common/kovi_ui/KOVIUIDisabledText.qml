import QtQuick
import Lumenar.Common.KoviUI

// A labelled read-only field standing where a choice would be when there is nothing to choose.
Item {
    id: root

    property string label
    property string text
    property color borderColor: KoviUITheme.labelDisabled
    property color fillColor: "transparent"
    property color labelColor: KoviUITheme.fieldLabel
    property color textColor: KoviUITheme.fieldLabel
    property bool selectable: false

    implicitWidth: 232
    implicitHeight: 66

    // Drawn 12 higher than its place.
    Column {
        y: -12
        spacing: 4
        Text {
            text: root.label
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
            color: root.labelColor
            textFormat: Text.PlainText
        }
        Rectangle {
            objectName: "box"
            width: root.width
            height: root.height - 20
            color: root.fillColor
            border.width: 1
            border.color: root.borderColor
            radius: 4
            clip: true

            TextEdit {
                objectName: "value"
                x: 8
                y: 8
                width: parent.width - 16
                text: root.text
                font: KoviUITheme.font(KoviUITheme.GothamBook, 16, -0.4)
                color: root.textColor
                readOnly: true
                selectByMouse: root.selectable
                selectionColor: "white"
                activeFocusOnPress: root.selectable
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.NoWrap
            }
        }
    }
}
