import QtQuick
import Qt.labs.lottieqt
// This file's components are made by Loaders and by other files' code, which this Qt refuses
// for components bound to their file ("pragma ComponentBehavior: Bound"); unbound, they reach
// the file's ids, which the checker reports as unqualified access.
// qmllint disable unqualified

// A vector animation of the assets ("assets/animations/NAME.json"), made only while it shows
// and running only while `running` holds.
Item {
    id: holder

    property string path
    property bool running: true

    Loader {
        anchors.fill: parent
        active: holder.visible && holder.path.length > 0
        sourceComponent: LottieAnimation {
            id: animation
            source: "qrc:/" + holder.path
            loops: LottieAnimation.Infinite
            autoPlay: holder.running
            onStatusChanged: if (status === LottieAnimation.Ready && !holder.running) animation.pause()
            Connections {
                target: holder
                function onRunningChanged() { holder.running ? animation.play() : animation.pause() }
            }
        }
    }
}
