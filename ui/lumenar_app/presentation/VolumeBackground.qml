import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI

// The pill behind the volume slider, with the volume as a whole number at its top.
Rectangle {
    id: pill
    objectName: "volumeBackground"

    readonly property var volume: Services.volumeState
    readonly property bool shown: Services.volumeShowingState.showing

    width: 50
    height: shown ? 300 : 0
    opacity: shown ? 0.9 : 0
    radius: 120
    color: "#FF1E1F21"
    clip: true
    Behavior on height { NumberAnimation { duration: 200 } }
    Behavior on opacity { NumberAnimation { duration: 160 } }

    Text {
        objectName: "volumeNumber"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 15
        text: String(Math.floor(Math.max(0, Math.min(100, pill.volume.volume))))
        color: "white"
        font: KoviUITheme.font(KoviUITheme.GothamBook, 16)
    }
}
