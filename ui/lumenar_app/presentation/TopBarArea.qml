// The toasts' components are made in the context they were declared in and the window buttons
// by a Repeater, both of which this Qt allows for components bound to their file.
pragma ComponentBehavior: Bound
import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets

// The top bar: side bar button and logo, the stream's program menu, and the window buttons;
// in full screen a shaded band with the logo and the menu that fades with the controls.
Item {
    id: bar

    // Inside the toasts' items "state" is the item's own state text.
    readonly property TopBarState barState: state

    signal openDrawer()

    height: state.fullScreen ? (Window.window ? Window.window.height / 4 : 180) : 48

    // The program menu's width: `least`, or as much more as its title wants of the bar's free
    // middle, which is kept clear of both sides by a gap (the menu stays centred, so the wider
    // side sets the room on either). leftReach and rightReach: how far each side reaches in
    // from its edge.
    function menuWidth(least, wanted, leftReach, rightReach) {
        const free = bar.width - 2 * (Math.max(leftReach, rightReach) + 20)
        return Math.max(least, Math.min(wanted, free))
    }

    TopBarState {
        id: state
        onOpenDrawer: bar.openDrawer()
        onShowCopyToast: {
            ToastOverlay.closeToastOverlay()
            ToastOverlay.showToastOverlay(null, copyToast, {})
        }
        onShowEditToast: uuid => {
            ToastOverlay.closeToastOverlay()
            ToastOverlay.showToastOverlay(null, editToast, { uuid: uuid })
        }
    }
    Component { id: copyToast; CopyToastWidget {} }
    Component { id: editToast; EditToastWidget { onEdit: bar.barState.editSaved(uuid) } }

    // Windowed bar.
    DragToMoveAreaAndDoubleClick {
        anchors.fill: parent
        visible: !state.fullScreen
        topBarState: state
        Rectangle { anchors.fill: parent; color: KoviUITheme.surface }

        Row {
            id: leftArea
            anchors.verticalCenter: parent.verticalCenter
            x: 25
            spacing: 10
            KOVIUIIcon {
                objectName: "sidebar_open"
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                name: "assets/images/AR_menu.svg"
                color: "#FF9595A1"
                TapHandler { onTapped: state.openSidebar() }
                AnimatedTooltip { message: "Sidebar" }
            }
            KOVIUIIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 66
                height: 14
                name: "assets/images/Varnholt-Logo.svg"
                color: "#FF9595A1"
            }
        }

        // Centred, at least 300 wide and as wide as its title needs within what the two sides
        // leave free: a long address is cut only where the bar has no room for it.
        ProgramMenu {
            id: windowedMenu
            anchors.centerIn: parent
            width: bar.menuWidth(300, windowedMenu.wantedWidth, leftArea.x + leftArea.width,
                                 parent.width - rightArea.x)
            height: 48
            topBarState: state
            large: false
        }

        Row {
            id: rightArea
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 20
            Repeater {
                model: ["assets/images/AR_minus.svg", "assets/images/AR_stop_outlined.svg", "assets/images/AR_close.svg"]
                delegate: KOVIUIIcon {
                    id: windowButton
                    required property string modelData
                    required property int index
                    objectName: "windowButton" + index
                    width: 14
                    height: 14
                    name: windowButton.modelData
                    color: "white"
                    TapHandler {
                        onTapped: {
                            if (windowButton.index === 0) bar.barState.minimize()
                            else if (windowButton.index === 1) bar.barState.toggleMaximize()
                            else Quit.shutDownApplication()
                        }
                    }
                }
            }
        }
    }

    // Full-screen band.
    Item {
        objectName: "fullScreenBand"
        anchors.fill: parent
        visible: state.fullScreen
        opacity: state.controlsVisible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: "black" }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        HoverHandler {
            cursorShape: state.controlsVisible ? Qt.ArrowCursor : Qt.BlankCursor
            onPointChanged: state.pointerMoved(point.scenePosition)
        }
        KOVIUIIcon {
            id: bandLogo
            x: 64
            y: 64
            width: 94
            height: 20
            name: "assets/images/Varnholt-Logo.svg"
            color: "#FF6D6F81"
        }
        ProgramMenu {
            id: bandMenu
            anchors.horizontalCenter: parent.horizontalCenter
            y: 55
            width: bar.menuWidth(500, bandMenu.wantedWidth, bandLogo.x + bandLogo.width, 0)
            height: 48
            topBarState: state
            large: true
        }
    }
}
