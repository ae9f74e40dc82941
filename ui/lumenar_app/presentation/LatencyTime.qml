import QtQuick
import Lumenar.Common.KoviUI

// The wall clock to the millisecond over the picture, redrawn every 16 ms while it shows.
Text {
    id: clock
    objectName: "latencyTime"

    property var screenState: null

    text: screenState ? screenState.latencyText() : ""
    font.family: KoviUITheme.font(KoviUITheme.RobotoMono, 72).family
    font.pixelSize: 72
    font.weight: Font.Medium
    color: "#FFFF9940"
    horizontalAlignment: Text.AlignLeft

    Timer {
        interval: 16
        repeat: true
        running: clock.visible
        onTriggered: clock.text = clock.screenState ? clock.screenState.latencyText() : ""
    }
}
