import QtQuick
import QtQuick.Controls
import Lumenar.App

// The volume slider above the volume button: 0 at the bottom, 100 at the top.
Item {
    id: control
    objectName: "volumeControl"

    readonly property var volume: Services.volumeState
    readonly property var showingState: Services.volumeShowingState
    readonly property var controls: Services.playerControlState
    property color activeColor: "#FF3D84F3"
    property color inactiveColor: "#FFDADAE6"
    property color thumbColor: "white"
    readonly property bool shown: showingState.showing

    width: 30
    height: shown ? 240 : 0
    opacity: shown ? 1 : 0
    clip: true
    Behavior on height { NumberAnimation { duration: 200 } }
    Behavior on opacity { NumberAnimation { duration: 160 } }

    Slider {
        id: slider
        objectName: "volumeSlider"
        anchors.fill: parent
        orientation: Qt.Vertical
        from: 0
        to: 100
        stepSize: 0
        live: true
        // The pill behind shows the number in the top 24 pixels of this slider: the track
        // starts below it, so that the thumb at 100 never covers the number.
        topPadding: 28
        // While dragged the thumb follows only the pointer.
        value: pressed ? value : Math.max(0, Math.min(100, control.volume.volume))
        onPressedChanged: {
            control.controls.lockOutHidingControls = pressed
            if (!pressed) control.volume.volume = value
        }
        onMoved: control.volume.volume = value
        background: Item {
            x: slider.leftPadding + slider.availableWidth / 2 - 1
            y: slider.topPadding
            width: 2
            height: slider.availableHeight
            Rectangle { anchors.fill: parent; color: control.inactiveColor }
            Rectangle {
                width: 2
                anchors.bottom: parent.bottom
                height: (1 - slider.visualPosition) * parent.height
                color: control.activeColor
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.availableWidth / 2 - 9
            y: slider.topPadding + slider.visualPosition * (slider.availableHeight - 18)
            width: 18
            height: 18
            radius: 9
            color: control.thumbColor
        }
    }
}
