import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lumenar.App
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets

// The root view: the page with its left drawer (opened only from code) over the theme's
// dark background, in the frame of a window without a system title bar. Text sizes are pixel sizes, so the desktop's text scale has no effect.
Item {
    id: app
    objectName: "lumenarApp"

    Material.theme: Material.Dark
    Material.accent: KoviUITheme.primaryBlue

    function openDrawer() { drawer.open() }

    // What the first frame does not show (the drawer's pages, the tray's views, the overlays over
    // the picture) is made when it first shows. The program has its types loaded in the
    // background after the first frame, so that this is quick too; they are kept here, so that
    // they stay loaded.
    readonly property url leftPanelUrl: Qt.resolvedUrl("panels/left_panels/LeftPanel.qml")
    property list<Component> deferredTypes
    function loadDeferredTypes() {
        if (app.deferredTypes.length > 0)
            return
        for (const url of [app.leftPanelUrl, ...page.deferredUrls])
            app.deferredTypes.push(Qt.createComponent(url, Component.Asynchronous))
    }

    // The scaffold's own background: it shows wherever the page draws nothing, such as the
    // bands beside a picture of another shape than the video area.
    Rectangle {
        objectName: "scaffoldBackground"
        anchors.fill: parent
        color: KoviUITheme.scaffoldBackground
    }

    LumenarPage {
        id: page
        anchors.fill: parent
        onOpenDrawer: app.openDrawer()
    }

    Drawer {
        id: drawer
        objectName: "leftDrawer"
        width: 320
        height: app.height
        edge: Qt.LeftEdge
        // It never opens by a drag from the window's edge (no drag margin), but a press
        // outside it closes it, which a non-interactive drawer would ignore.
        dragMargin: 0
        dim: false
        Material.elevation: 10
        background: Rectangle { color: KoviUITheme.surface }
        // Only code opens the drawer: its pages are made when it first opens and kept from then on.
        property bool panelMade: false
        onAboutToShow: drawer.panelMade = true
        Loader {
            id: leftPanel
            anchors.fill: parent
            active: drawer.panelMade
            source: app.leftPanelUrl
            onLoaded: leftPanel.item.objectName = "leftPanel"
        }
        Connections {
            target: leftPanel.item
            function onCloseDrawer() { drawer.close() }
        }
    }

    VirtualWindowFrame {
        anchors.fill: parent
    }

    // Where the pointer rests anywhere in the window, so that the full-screen band or the
    // picture appearing under it later is no movement. The parts that report movements lie
    // inside this item, and a hover reaches them before it reaches this handler.
    HoverHandler {
        onPointChanged: Services.playerControlState.pointerSeenAt(point.scenePosition)
    }

    Component.onCompleted: {
        ToastOverlay.navigator = app
        page.drawerOpen = Qt.binding(() => drawer.opened)
    }
}
