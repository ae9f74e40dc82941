import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// A row of pill buttons with a coloured dot, each switched on and off by its owner: a press only
// reports the index; the look changes when the owner changes `selected`.
Item {
    id: root

    property var labels: []
    property var dotColors: []
    property var selected: []

    signal pressed(int index)

    readonly property font selectedFont: KoviUITheme.font(KoviUITheme.GothamMedium, 12)
    readonly property font unselectedFont: KoviUITheme.font(KoviUITheme.GothamBook, 12)

    function buttonWidth(i) {
        return KoviUITheme.textWidth(labels[i], selected[i] ? selectedFont : unselectedFont) + 46
    }
    // Equal free space before, between and after the buttons.
    function buttonLeft(i) {
        let used = 0
        for (let k = 0; k < labels.length; ++k)
            used += buttonWidth(k)
        const free = (width - used) / (labels.length + 1)
        let x = free
        for (let k = 0; k < i; ++k)
            x += buttonWidth(k) + free
        return x
    }

    implicitHeight: 24

    Repeater {
        model: root.labels.length
        delegate: T.AbstractButton {
            id: pill
            required property int index
            readonly property bool isSelected: root.selected[index] === true
            objectName: "toggle" + index
            x: root.buttonLeft(index)
            width: root.buttonWidth(index)
            height: 24
            padding: 0
            focusPolicy: Qt.NoFocus
            onClicked: root.pressed(index)

            background: Rectangle {
                radius: 15
                color: pill.isSelected ? "#40000000" : KoviUITheme.disabled
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: "white"
                    opacity: pill.pressed ? 0.08 : 0
                    Behavior on opacity { NumberAnimation { duration: 250 } }
                }
            }

            contentItem: Item {
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        objectName: "dot"
                        width: 6
                        height: 6
                        radius: 3
                        anchors.verticalCenter: parent.verticalCenter
                        color: pill.isSelected ? root.dotColors[pill.index] : KoviUITheme.fieldLabel
                        Behavior on color {
                            ColorAnimation { duration: 250; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.4, 0.0, 0.2, 1.0, 1, 1] }
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: -0.75
                        text: root.labels[pill.index]
                        font: pill.isSelected ? root.selectedFont : root.unselectedFont
                        color: pill.isSelected ? "white" : KoviUITheme.secondaryText
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }
}
