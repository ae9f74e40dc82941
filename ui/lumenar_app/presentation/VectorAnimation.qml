import QtQuick
import Qt.labs.lottieqt

// A vector animation of the assets ("assets/animations/NAME.json"), made only while it shows
// and running only while `running` holds.
Item {
    id: holder

    property string path
    property bool running: true

    Loader {
        anchors.fill: parent
        active: holder.visible && holder.path.length > 0
        // The animation reaches the holder by its id (unqualified to the checker): this Loader
        // makes it, which this Qt refuses to do for a component bound to its file.
        // qmllint disable unqualified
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
        // qmllint enable unqualified
    }
}
