import QtQuick
import Qt.labs.lottieqt

// A vector animation of the assets ("assets/animations/NAME.json"), made only while it shows
// and running only while `running` holds.
//
// Qt Lottie's frame renderer draws two frames ahead of the one shown. A jump to a frame (a
// start, a play, a pause) moves its place back but keeps the frames it drew: it then draws them
// again, stays two frames behind, and once the animation wants the frame after them it waits
// for it for ever. A start right after a load meets this whenever the renderer, already running
// for another animation, drew first; a pause and a play always do. So an animation is never
// started, played or given another file in place: it is made afresh for every file and every
// run, and begins two frames in, past anything the renderer drew before it was told where.
Item {
    id: holder

    property string path
    property bool running: true

    // Two frames is the renderer's reach ahead of the frame shown.
    readonly property int firstFrame: 2

    function renew() {
        player.active = false;
        player.active = holder.visible && holder.path.length > 0;
    }
    onPathChanged: renew()
    onVisibleChanged: renew()
    onRunningChanged: {
        const animation = player.item as LottieAnimation;
        if (running)
            renew();
        else if (animation)
            animation.pause();  // it stays as it stands; a run makes a new one
    }
    Component.onCompleted: renew()

    Loader {
        id: player
        objectName: "vectorAnimationPlayer"
        anchors.fill: parent
        active: false
        // The animation reaches the holder by its id (unqualified to the checker): this Loader
        // makes it, which this Qt refuses to do for a component bound to its file.
        // qmllint disable unqualified
        sourceComponent: LottieAnimation {
            id: animation
            loops: LottieAnimation.Infinite
            autoPlay: false
            // Not bound: a new file makes a new animation.
            Component.onCompleted: source = "qrc:/" + holder.path
            onStatusChanged: {
                if (status !== LottieAnimation.Ready) return;
                const frame = Math.min(holder.firstFrame, animation.endFrame);
                if (holder.running)
                    animation.gotoAndPlay(frame);
                else
                    animation.gotoAndStop(frame);
            }
        }
        // qmllint enable unqualified
    }
}
