import QtQuick
import Lumenar.Common.KoviUI

// The time labels under a statistics graph: "5m" to "Now", spread evenly from the end of the
// graph's label strip to its right edge.
Item {
    id: root

    readonly property var labels: ["5m", "4m", "3m", "2m", "1m", "Now"]
    readonly property font labelFont: KoviUITheme.font(KoviUITheme.GothamBook, 10)
    readonly property real labelsWidth: KoviUITheme.textWidth(labels.join(""), labelFont)

    implicitHeight: 14

    Row {
        x: 35
        spacing: Math.max(0, (root.width - 35 - root.labelsWidth) / (root.labels.length - 1))
        Repeater {
            model: root.labels
            delegate: Text {
                required property string modelData
                text: modelData
                textFormat: Text.PlainText
                font: root.labelFont
                color: "#FF868692"
            }
        }
    }
}
