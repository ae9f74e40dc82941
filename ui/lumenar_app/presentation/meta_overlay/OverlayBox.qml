pragma ComponentBehavior: Bound
import QtQuick
import Lumenar.Common.KoviUI

// One box of the metadata overlay: its lines (prefix, value, suffix) on a dark rounded
// background with 10 of inner space, aligned left, centred or right, from the top or
// gathered at the bottom. In the two-colour style prefix and suffix are light grey.
Rectangle {
    id: box

    // The lines: a list model of rows {pre, value, post}.
    property alias lines: lineRepeater.model
    readonly property alias lineCount: lineRepeater.count
    property bool twoColour: true
    property int align: Qt.AlignLeft
    property bool bottomUp: false

    readonly property font lineFont: KoviUITheme.font(KoviUITheme.RobotoCondensed, 14)
    readonly property real innerWidth: width - 20

    color: Qt.rgba(0x25 / 255, 0x26 / 255, 0x2C / 255, 204 / 255)
    radius: 4

    Column {
        objectName: "lines"
        x: 10
        y: box.bottomUp ? box.height - 10 - height : 10
        width: box.innerWidth
        Repeater {
            id: lineRepeater
            model: 0
            delegate: Item {
                id: line
                required property int index
                required property string pre
                required property string value
                required property string post
                objectName: "line" + index
                readonly property string fullText: line.pre + line.value + line.post
                width: box.innerWidth
                height: 20

                Row {
                    x: box.align === Qt.AlignLeft ? 0
                       : box.align === Qt.AlignRight ? line.width - width : (line.width - width) / 2
                    height: parent.height
                    Text {
                        id: preText
                        anchors.verticalCenter: parent.verticalCenter
                        text: line.pre
                        textFormat: Text.PlainText
                        font: box.lineFont
                        color: box.twoColour ? "#FFB9BACB" : "white"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, Math.max(0, line.width - preText.implicitWidth - postText.implicitWidth))
                        text: line.value
                        textFormat: Text.PlainText
                        font: box.lineFont
                        color: "white"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        id: postText
                        anchors.verticalCenter: parent.verticalCenter
                        text: line.post
                        textFormat: Text.PlainText
                        font: box.lineFont
                        color: box.twoColour ? "#FFB9BACB" : "white"
                    }
                }
            }
        }
    }
}
