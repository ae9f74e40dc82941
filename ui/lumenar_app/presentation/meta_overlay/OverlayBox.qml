pragma ComponentBehavior: Bound
import QtQuick
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets

// One box of the metadata overlay: its lines (prefix, value, suffix) on a dark rounded
// background with 10 of inner space, aligned left, centred or right, from the top or
// gathered at the bottom. In the two-colour style prefix and suffix are light grey.
Rectangle {
    id: box

    property var lines: []
    property bool twoColour: true
    property int align: Qt.AlignLeft
    property bool bottomUp: false

    readonly property font lineFont: KoviUITheme.font(KoviUITheme.RobotoCondensed, 14)
    readonly property real innerWidth: width - 20

    color: Qt.rgba(0x25 / 255, 0x26 / 255, 0x2C / 255, 204 / 255)
    radius: 4

    ColumnBuilder {
        objectName: "lines"
        x: 10
        y: box.bottomUp ? box.height - 10 - height : 10
        width: box.innerWidth
        itemCount: box.lines.length
        itemBuilder: Item {
            id: line
            required property int index
            readonly property var piece: box.lines[index] || ({ pre: "", value: "", post: "" })
            objectName: "line" + index
            readonly property string fullText: piece.pre + piece.value + piece.post
            width: box.innerWidth
            height: 20

            Row {
                x: box.align === Qt.AlignLeft ? 0
                   : box.align === Qt.AlignRight ? line.width - width : (line.width - width) / 2
                height: parent.height
                Text {
                    id: pre
                    anchors.verticalCenter: parent.verticalCenter
                    text: line.piece.pre
                    textFormat: Text.PlainText
                    font: box.lineFont
                    color: box.twoColour ? "#FFB9BACB" : "white"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Math.max(0, line.width - pre.implicitWidth - post.implicitWidth))
                    text: line.piece.value
                    textFormat: Text.PlainText
                    font: box.lineFont
                    color: "white"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: post
                    anchors.verticalCenter: parent.verticalCenter
                    text: line.piece.post
                    textFormat: Text.PlainText
                    font: box.lineFont
                    color: box.twoColour ? "#FFB9BACB" : "white"
                }
            }
        }
    }
}
