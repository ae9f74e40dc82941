import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// The radio circle: a thin ring when off, a disc with a white dot when on, animated over 200 ms.
// A tap on an unchosen radio reports its value; on the chosen one it does nothing.
T.AbstractButton {
    id: radio

    property var value
    property var currentValue
    // function(states) -> colour or null; states: { disabled, hovered, focused, pressed, selected }
    property var circleColor: null
    readonly property bool selected: value === currentValue

    signal chosen(var value)

    // Selection animation: 0 off .. 1 on.
    property real t: selected ? 1 : 0
    Behavior on t {
        NumberAnimation { duration: 200; easing.type: radio.selected ? Easing.InQuad : Easing.OutQuad }
    }

    function resolve(withSelected) {
        const states = { disabled: !enabled, hovered: hovered, focused: activeFocus, pressed: pressed, selected: withSelected }
        if (typeof circleColor === "function") {
            const c = circleColor(states)
            if (c !== null && c !== undefined)
                return c
        }
        // The theme's radio fill.
        return states.disabled ? KoviUITheme.radioFillDisabled : withSelected ? KoviUITheme.radioFillSelected : KoviUITheme.radioFill
    }
    readonly property color onColor: resolve(true)
    readonly property color offColor: resolve(false)
    readonly property color paintColor: Qt.rgba(offColor.r + (onColor.r - offColor.r) * t, offColor.g + (onColor.g - offColor.g) * t,
                                                offColor.b + (onColor.b - offColor.b) * t, offColor.a + (onColor.a - offColor.a) * t)

    implicitWidth: 40
    implicitHeight: 40
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected

    onClicked: if (!selected) chosen(value)
    Keys.onReturnPressed: if (!selected) chosen(value)
    Keys.onEnterPressed: if (!selected) chosen(value)

    HoverHandler { cursorShape: radio.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }

    background: null
    contentItem: Item {
        Rectangle {
            objectName: "ring"
            readonly property real r: 7 + radio.t
            anchors.centerIn: parent
            width: 2 * r
            height: 2 * r
            radius: r
            color: radio.t > 0 ? radio.paintColor : "transparent"
            border.width: radio.t > 0 ? 0 : 2
            border.color: radio.paintColor
        }
        Rectangle {
            objectName: "dot"
            readonly property real r: 3 * radio.t
            visible: radio.t > 0
            anchors.centerIn: parent
            width: 2 * r
            height: 2 * r
            radius: r
            color: "white"
        }
    }
}
