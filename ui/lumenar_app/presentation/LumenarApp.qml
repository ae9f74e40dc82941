import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Lumenar.App
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets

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

    // The left drawer's pages come with the drawer itself; until then its place is empty.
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
    }

    Component.onCompleted: {
        ToastOverlay.navigator = app
        page.drawerOpen = Qt.binding(() => drawer.opened)
    }
}
