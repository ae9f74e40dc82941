import QtQuick
import Lumenar.App

// The video area: the top bar, the main screen and the bottom bar; in full screen both bars
// lie over the picture.
Item {
    id: area

    readonly property var controls: Services.playerControlState
    readonly property bool fullScreen: controls.fullScreenState

    signal openDrawer()

    readonly property var deferredUrls: [screen.statisticsOverlayUrl, screen.metadataOverlayUrl]

    KoviMainScreen {
        id: screen
        objectName: "mainScreen"
        x: 0
        y: area.fullScreen ? 0 : 48
        width: area.width
        height: area.fullScreen ? area.height : Math.max(0, area.height - 48 - 68)
        onOpenDrawer: area.openDrawer()
    }

    TopBarArea {
        objectName: "topBar"
        width: area.width
        onOpenDrawer: area.openDrawer()
    }

    KoviBottomBar {
        objectName: "bottomBar"
        width: area.width
        anchors.bottom: parent.bottom
    }

    MiddleAreaWindowEvents {}
}
