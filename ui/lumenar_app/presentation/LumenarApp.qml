import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lumenar.App
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets
import "panels/left_panels"

// The root view: the page with its left drawer (opened only from code) over the theme's
// dark background. Text sizes are pixel sizes, so the desktop's text scale has no effect.
Item {
    id: app
    objectName: "lumenarApp"

    Material.theme: Material.Dark
    Material.accent: KoviUITheme.primaryBlue

    function openDrawer() { drawer.open() }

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
        interactive: false
        dim: false
        Material.elevation: 10
        background: Rectangle { color: KoviUITheme.surface }
        LeftPanel {
            objectName: "leftPanel"
            anchors.fill: parent
            onCloseDrawer: drawer.close()
        }
    }

    Component.onCompleted: {
        ToastOverlay.navigator = app
        page.drawerOpen = Qt.binding(() => drawer.opened)
    }
}
