import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// The kit's push button: a flat text button drawn with one of the eight styles. Without a press
// action, or in any state but idle, it is disabled and shows its disabled colours.
T.Button {
    id: control

    property var pressAction: null
    property int type: KOVIUIButtonType.Primary
    property int size: KOVIUIButtonSize.Normal
    property int buttonState: KOVIUIButtonState.Idle
    readonly property var look: KOVIUIButtonStyles.resolve(type, size, buttonState, !enabled,
                                                                      hovered, pressed)
    // The label's colour; a few owners fix it whatever the state.
    property color labelColor: look.label

    enabled: KOVIUIButtonStyles.isPressable(typeof pressAction === "function", buttonState)
    flat: true
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    clip: false
    font: look.labelFont
    leftPadding: look.horizontalPadding
    rightPadding: look.horizontalPadding
    topPadding: 0
    bottomPadding: 0
    implicitWidth: Math.max(look.minimumWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(look.minimumHeight, implicitContentHeight)
    Accessible.role: Accessible.Button
    Accessible.name: text

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.labelColor
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: control.look.minimumWidth
        implicitHeight: control.look.minimumHeight
        radius: 4
        color: control.look.background
        border.width: control.look.hasOutline ? 1 : 0
        border.color: control.look.outline
    }

    onClicked: {
        if (typeof pressAction === "function")
            pressAction()
    }
}
