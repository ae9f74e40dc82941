import QtQuick
import Lumenar.Common.KoviUI

// One figure of a statistics view: its label on the left in a muted colour, its value on the
// right, both plain text on one line.
Item {
    id: root

    property string label
    property string value
    property font font: KoviUITheme.font(KoviUITheme.RobotoCondensed, 13)
    property color labelColor: "#FF9595A1"
    property color valueColor: "white"

    implicitHeight: 22

    Text {
        id: labelText
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, parent.width / 2)
        text: root.label
        textFormat: Text.PlainText
        font: root.font
        color: root.labelColor
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Text {
        objectName: "value:" + root.label
        anchors.right: parent.right
        anchors.left: labelText.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.value
        textFormat: Text.PlainText
        font: root.font
        color: root.valueColor
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
