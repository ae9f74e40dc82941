import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// A segmented control: one highlight slides to the pressed segment, and the owner hears of the
// press 100 ms later. The segments are sized once, when the control is first shown.
Item {
    id: root

    property var labels: []
    property var selected: []

    signal pressed(int index)

    property real segmentWidth: 0
    property real totalWidth: 0
    property var segmentWidths: []
    property var segmentLefts: []
    property int highlightedIndex: 0

    readonly property font selectedFont: KoviUITheme.font(KoviUITheme.GothamMedium, 12)
    readonly property font unselectedFont: KoviUITheme.font(KoviUITheme.GothamBook, 12)

    // Every segment is as wide as the widest label (in Gotham-Medium 12) + 32.
    function measure(list) {
        let widest = 0
        for (const label of list)
            widest = Math.max(widest, KoviUITheme.textWidth(label, selectedFont))
        const w = widest + 32
        const widths = [], lefts = []
        for (let i = 0; i < list.length; ++i) {
            widths.push(w)
            lefts.push(3 + i * w)
        }
        return { segmentWidth: w, segmentWidths: widths, segmentLefts: lefts, totalWidth: list.length * w + 6 }
    }

    function separatorShown(i) {
        return i >= 1 && selected[i] !== true && selected[i - 1] !== true
    }

    Component.onCompleted: {
        const m = measure(labels)
        segmentWidth = m.segmentWidth
        segmentWidths = m.segmentWidths
        segmentLefts = m.segmentLefts
        totalWidth = m.totalWidth
    }

    implicitWidth: totalWidth
    implicitHeight: 26

    Component {
        id: delayedPress
        Timer {
            property int index
            interval: 100
            running: true
            onTriggered: {
                root.pressed(index)
                destroy()
            }
        }
    }

    Rectangle {
        width: root.totalWidth
        height: 26
        radius: 13
        color: KoviUITheme.track
    }

    Rectangle {
        objectName: "highlight"
        x: root.segmentLefts.length > root.highlightedIndex ? root.segmentLefts[root.highlightedIndex] : 3
        y: 3
        width: root.segmentWidth
        height: 20
        radius: 10
        color: KoviUITheme.disabled
        Behavior on x { NumberAnimation { duration: 200 } }
    }

    Repeater {
        model: root.segmentLefts.length
        delegate: T.AbstractButton {
            id: segment
            required property int index
            readonly property bool isSelected: root.selected[index] === true
            objectName: "segment" + index
            x: root.segmentLefts[index]
            y: 3
            width: root.segmentWidth
            height: 20
            padding: 0
            bottomPadding: 1.5
            focusPolicy: Qt.NoFocus
            background: Rectangle {
                radius: 10
                color: "white"
                opacity: segment.pressed ? 0.06 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
            contentItem: Text {
                text: root.labels[segment.index] !== undefined ? root.labels[segment.index] : ""
                font: segment.isSelected ? root.selectedFont : root.unselectedFont
                color: segment.isSelected ? "white" : KoviUITheme.secondaryText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                root.highlightedIndex = index
                delayedPress.createObject(root, { index: index })
            }
        }
    }

    Repeater {
        model: root.segmentLefts.length
        delegate: Rectangle {
            required property int index
            objectName: "separator" + index
            visible: root.separatorShown(index)
            x: root.segmentLefts[index] + 1
            y: 6
            width: 1
            height: 14
            color: KoviUITheme.disabled
        }
    }
}
