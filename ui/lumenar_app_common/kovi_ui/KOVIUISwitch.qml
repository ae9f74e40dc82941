import QtQuick
import Lumenar.Common.KoviUI

// An on/off switch that shows `value`; it takes no clicks itself (KOVIUISwitchLabel does).
Item {
    id: root

    property bool value: false
    // 0 at the right end (on), 1 at the left end (off), moving there over 200 ms.
    property real position: value ? 0 : 1
    Behavior on position { NumberAnimation { duration: 200 } }

    readonly property color onColor: KoviUITheme.accentBlue
    readonly property color offColor: KoviUITheme.secondaryText

    implicitWidth: 28
    implicitHeight: 16

    Rectangle {
        objectName: "track"
        anchors.centerIn: parent
        width: 28
        height: 8
        radius: 4
        color: root.position === 1 ? root.offColor : root.onColor
    }

    Rectangle {
        objectName: "thumb"
        width: 16
        height: 16
        radius: 8
        color: "white"
        x: (1 - root.position) * (root.width - width)
        anchors.verticalCenter: parent.verticalCenter
    }
}
