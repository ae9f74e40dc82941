import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets
// This file's components are made by Loaders and by other files' code, which this Qt refuses
// for components bound to their file ("pragma ComponentBehavior: Bound"); unbound, they reach
// the file's ids, which the checker reports as unqualified access.
// qmllint disable unqualified

// The recent streams, newest first: a click plays one, the bookmark saves it, and the header
// menu clears the list.
Item {
    id: page

    signal closeDrawer()
    readonly property alias recentState: recentModel

    LeftRecentPanelState {
        id: recentModel
        onCloseDrawer: page.closeDrawer()
    }

    // "Clear Recent", asked first; only a confirmation clears. Returns the alert.
    function confirmClear() {
        return KOVIUIAlerts.showYesNoAlert(page, "Clear All Recent Streams?",
                                           "This will clear all your recent streams, and cannot be undone.",
                                           "CLEAR ALL", answer => { if (answer === true) recentModel.clearList() })
    }

    Row {
        id: header
        height: 32
        spacing: 10
        KOVIUIIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            name: "assets/images/AR_clock.svg"
            color: "#FF3FC1C9"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Recent"
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 18)
            color: "white"
        }
    }
    KOVIUIPopupMenuButton {
        id: menu
        objectName: "recentMenu"
        anchors.right: parent.right
        anchors.verticalCenter: header.verticalCenter
        icon: "assets/images/AR_more_options.svg"
        position: KOVIUIPopupMenuPosition.Under
        enabled: !recentModel.empty
        menuItemsBuilder: function() { return [{ value: "ClearRecent", enabled: true, height: 40, content: clearItem }] }
        onItemChosen: value => { if (value === "ClearRecent") page.confirmClear() }
    }
    Component {
        id: clearItem
        Row {
            spacing: 10
            KOVIUIIcon { anchors.verticalCenter: parent.verticalCenter; width: 18; height: 18; name: "assets/images/AR_clean_up.svg"; color: "white" }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Clear Recent"; font: KoviUITheme.font(KoviUITheme.GothamBook, 14); color: "white" }
        }
    }

    Column {
        objectName: "recentEmpty"
        visible: recentModel.empty
        anchors.centerIn: parent
        spacing: 12
        KOVIUIIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            name: "assets/images/AR_clock.svg"
            color: "#FF525362"
        }
        Text {
            text: "No Recent Streams"
            font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
            color: "#FF6D6F81"
        }
    }

    ListView {
        id: list
        objectName: "recentList"
        visible: !recentModel.empty
        anchors.fill: parent
        anchors.topMargin: 44
        clip: true
        spacing: 4
        boundsBehavior: Flickable.StopAtBounds
        model: recentModel.entries
        delegate: KOVIUIListTile {
            id: row
            required property int index
            required property string streamTitle
            required property string date
            required property bool saved
            required property bool hovered
            objectName: String(index)
            width: ListView.view.width
            horizontalPadding: 0
            onTapped: recentModel.play(index)
            title: Component {
                TextOverflowBuilder {
                    id: overflow
                    text: row.streamTitle
                    font: KoviUITheme.font(KoviUITheme.GothamBook, 13)
                    Text {
                        width: parent.width
                        text: row.streamTitle
                        font: overflow.font
                        color: "#FFDADAE6"
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                        AnimatedTooltip { message: row.streamTitle; suppressed: !overflow.overflowing }
                    }
                }
            }
            subtitleText: row.date
            subtitleColor: "#FF9595A1"
            trailing: Component {
                Item {
                    objectName: "bookmark"
                    width: 32
                    height: 32
                    KOVIUIIcon {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        name: row.saved ? "assets/images/AR_bookmark_saved.svg" : "assets/images/AR_bookmark_add.svg"
                        color: row.saved ? "#FF525362" : row.hovered ? "white" : "#FF6D6F81"
                    }
                    AnimatedTooltip { message: row.saved ? "Saved" : "Add Saved Stream" }
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: row.saved ? Qt.ArrowCursor : Qt.PointingHandCursor
                        onEntered: recentModel.setHover(row.index, true)
                        onExited: recentModel.setHover(row.index, false)
                        onClicked: if (!row.saved) recentModel.showNewStreamDialog(page, row.index)
                    }
                }
            }
        }
    }
}
