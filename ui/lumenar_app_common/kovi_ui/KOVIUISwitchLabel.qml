import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// A label with a switch at the far end; a click anywhere on the row inverts the value and
// reports it. The owner's `value` wins again whenever it changes.
T.AbstractButton {
    id: root

    property bool value: false
    property font labelFont: KoviUITheme.font(KoviUITheme.GothamBook, 14)
    property color labelColor: "white"
    readonly property bool current: _current

    property bool _current: value
    onValueChanged: _current = value

    signal changed(bool value)

    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    padding: 0
    implicitWidth: label.implicitWidth + 16 + toggle.implicitWidth
    implicitHeight: Math.max(label.implicitHeight, toggle.implicitHeight)

    onClicked: {
        _current = !_current
        changed(_current)
    }

    background: Rectangle {
        color: "white"
        opacity: root.pressed ? 0.08 : root.hovered ? 0.03 : 0
        radius: 4
    }

    contentItem: Item {
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - toggle.width - 8)
            text: root.text
            font: root.labelFont
            color: root.labelColor
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        KOVIUISwitch {
            id: toggle
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            value: root._current
        }
    }
}
