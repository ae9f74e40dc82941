import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// A radio circle with its label, the whole row tappable: choosing reports `value` unless it is
// the current choice already.
T.AbstractButton {
    id: row

    property var value
    property var currentValue
    readonly property bool selected: value === currentValue
    readonly property alias radio: circle

    signal chosen(var value)

    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    implicitWidth: circle.implicitWidth + label.implicitWidth
    implicitHeight: Math.max(circle.implicitHeight, label.implicitHeight)
    onClicked: if (!selected) chosen(value)

    background: Rectangle {
        color: "white"
        radius: 4
        opacity: row.pressed ? 0.06 : 0
    }

    contentItem: Item {
        KOVIUIRadio {
            id: circle
            objectName: "circle"
            anchors.verticalCenter: parent.verticalCenter
            value: row.value
            currentValue: row.currentValue
            enabled: row.enabled
            circleColor: states => states.disabled ? KoviUITheme.fieldLabel
                                  : states.hovered ? KoviUITheme.outlinedLabelActive
                                  : states.selected ? KoviUITheme.primaryBlue
                                  : KoviUITheme.secondaryText
            onChosen: value => row.chosen(value)
        }
        Text {
            id: label
            objectName: "label"
            x: circle.width
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            font: KoviUITheme.font(KoviUITheme.GothamBook, 14, -0.35)
            color: "white"
            textFormat: Text.PlainText
        }
    }
}
