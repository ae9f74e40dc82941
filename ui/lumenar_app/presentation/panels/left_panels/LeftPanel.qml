import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets
// This file's components are made by Loaders and by other files' code, which this Qt refuses
// for components bound to their file ("pragma ComponentBehavior: Bound"); unbound, they reach
// the file's ids, which the checker reports as unqualified access.
// qmllint disable unqualified

// The left drawer's content: the main menu, or the page LeftPanelState holds (recent, saved,
// help center, settings), under a close button and, on a page, "BACK".
Item {
    id: panel

    signal closeDrawer()
    readonly property alias panelState: menuModel

    LeftSidePanelState {
        id: menuModel
        onCloseDrawer: panel.closeDrawer()
    }

    Image {
        anchors.fill: parent
        source: "qrc:/assets/images/Mission-background.png"
        fillMode: Image.Tile
        horizontalAlignment: Image.AlignLeft
        verticalAlignment: Image.AlignTop
    }
    // The shadow along the right edge.
    Rectangle {
        anchors.right: parent.right
        width: 8
        height: parent.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "#66000000" }
        }
    }

    KOVIUIIcon {
        objectName: "drawerClose"
        x: 20
        y: 20
        width: 20
        height: 20
        name: "assets/images/AR_menu.svg"
        color: "#FF9595A1"
        TapHandler { onTapped: panel.closeDrawer() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
    Row {
        objectName: "backButton"
        visible: menuModel.page !== LeftSidePanelState.MainMenu
        anchors.right: parent.right
        anchors.rightMargin: 20
        y: 20
        height: 20
        spacing: 4
        KOVIUIIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            name: "assets/images/AR_menu_back.svg"
            color: "#FF5A9BFF"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "BACK"
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 13)
            color: "#FF5A9BFF"
        }
        TapHandler { onTapped: menuModel.page = LeftSidePanelState.MainMenu }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    Loader {
        objectName: "leftPanelPage"
        anchors.fill: parent
        anchors.topMargin: 56
        anchors.leftMargin: menuModel.page === LeftSidePanelState.Settings ? 0 : 20
        anchors.rightMargin: menuModel.page === LeftSidePanelState.Settings ? 0 : 20
        sourceComponent: menuModel.page === LeftSidePanelState.Recent ? recentPage
                         : menuModel.page === LeftSidePanelState.Saved ? savedPage
                         : menuModel.page === LeftSidePanelState.HelpCenter ? helpPage
                         : menuModel.page === LeftSidePanelState.Settings ? settingsPage : mainMenu
    }

    Component { id: recentPage; LeftRecentPanel { onCloseDrawer: panel.closeDrawer() } }
    Component { id: savedPage; LeftSavedPanel { onCloseDrawer: panel.closeDrawer() } }
    Component { id: helpPage; LeftHelpCenterPanel { onCloseDrawer: panel.closeDrawer() } }
    Component { id: settingsPage; LeftSettingPanel {} }

    Component {
        id: mainMenu
        Item {
            objectName: "mainMenu"
            Column {
                id: top
                x: 20
                width: parent.width - 40
                spacing: 16
                KOVIUIIcon {
                    width: 200
                    height: 200 * 80 / 460
                    name: "assets/images/Lumenar-Viewer-Logo-No-Mark.svg"
                    color: "white"
                }
                SideBarButton {
                    objectName: "playStreamButton"
                    width: parent.width
                    action: function() { menuModel.showNewStreamDialog(panel) }
                    icon: "assets/images/AR_custom_streams_add_03.svg"
                    label: "Play Stream"
                }
                SideBarButton {
                    objectName: "openMediaButton"
                    width: parent.width
                    icon: "assets/images/AR_open_video_file.svg"
                    label: "Open Media"
                    AnimatedTooltip { message: "Open Media coming soon!" }
                }
                Rectangle { width: parent.width; height: 1; color: KoviUITheme.track }
                Column {
                    width: parent.width
                    spacing: 4
                    SideBarButton {
                        objectName: "recentButton"
                        width: parent.width
                        action: function() { menuModel.page = LeftSidePanelState.Recent }
                        icon: "assets/images/AR_clock.svg"
                        label: "Recent"
                    }
                    Repeater {
                        objectName: "recentLinks"
                        model: menuModel.recentLinks
                        delegate: SideBarTextButton {
                            required property string modelData
                            required property int index
                            width: parent.width
                            title: modelData
                            action: function() { menuModel.playRecent(index) }
                        }
                    }
                    Item { width: 1; height: 16 }
                    SideBarButton {
                        objectName: "savedButton"
                        width: parent.width
                        action: function() { menuModel.page = LeftSidePanelState.Saved }
                        icon: "assets/images/AR_bookmark.svg"
                        label: "Saved"
                    }
                    Repeater {
                        objectName: "savedLinks"
                        model: menuModel.savedLinks
                        delegate: SideBarTextButton {
                            required property string modelData
                            required property int index
                            width: parent.width
                            title: modelData
                            action: function() { menuModel.playSaved(index) }
                        }
                    }
                }
            }
            Column {
                x: 20
                width: parent.width - 40
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 24
                spacing: 12
                SideBarButton {
                    objectName: "helpCenterButton"
                    width: parent.width
                    action: function() { menuModel.page = LeftSidePanelState.HelpCenter }
                    icon: "assets/images/AR_help.svg"
                    label: "Help Center"
                }
                SideBarButton {
                    objectName: "settingsButton"
                    width: parent.width
                    action: function() { menuModel.page = LeftSidePanelState.Settings }
                    icon: "assets/images/AR_settings.svg"
                    label: "Settings"
                }
            }
        }
    }
}
