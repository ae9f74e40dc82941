import QtQuick
import QtQuick.Dialogs
import Lumenar.App
import Lumenar.Common.KoviUI

// The settings: staying on top, the latency preset and audio off, and what a snapshot stores
// and where. Every control shows the stored value and writes back its changes.
Item {
    id: page

    readonly property alias settingState: settingsModel

    LeftSettingPanelState { id: settingsModel }

    function chooseFolder() {
        settingsModel.selectLocationOpening()
        folderDialog.currentFolder = settingsModel.selectLocationFolder()
        folderDialog.open()
        // A dialog that could not open reports no end: the page must not stay barred.
        if (!folderDialog.visible) settingsModel.selectLocationClosed("")
    }

    FolderDialog {
        id: folderDialog
        title: "Select Location"
        // The panel is put in its window after it is made: the dialog would find none by itself.
        parentWindow: page.Window.window
        onAccepted: settingsModel.selectLocationClosed(selectedFolder)
        onRejected: settingsModel.selectLocationClosed("")
    }

    Row {
        id: header
        x: 20
        height: 32
        spacing: 10
        KOVIUIIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            name: "assets/images/AR_settings.svg"
            color: "#FF3FC1C9"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Settings"
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 18)
            color: "white"
        }
    }

    component SectionTitle: Text {
        font: KoviUITheme.font(KoviUITheme.GothamMedium, 12)
        color: "#FF9595A1"
    }
    component SectionBox: Rectangle {
        default property alias content: inner.data
        width: parent.width
        height: inner.implicitHeight + 32
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: KoviUITheme.track
        Column {
            id: inner
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12
        }
    }
    component Note: Text {
        width: parent.width
        wrapMode: Text.WordWrap
        font: KoviUITheme.font(KoviUITheme.GothamBook, 12)
        color: "#FF9595A1"
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.topMargin: 44
        clip: true
        contentHeight: sections.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: sections
            x: 20
            width: flick.width - 40
            spacing: 12

            SectionTitle { text: "GENERAL" }
            SectionBox {
                KOVIUISwitchLabel {
                    objectName: "stayOnTop"
                    width: parent.width
                    text: "Stay on Top"
                    value: settingsModel.alwaysOnTop
                    onChanged: value => settingsModel.setAlwaysOnTop(value)
                }
            }

            SectionTitle { text: "LATENCY" }
            SectionBox {
                Text { text: "Latency Setting"; font: KoviUITheme.font(KoviUITheme.GothamBook, 14); color: "white" }
                KOVIUIPopupMenuButton {
                    id: latencyMenu
                    objectName: "latencyMenu"
                    width: 240
                    height: 44
                    position: KOVIUIPopupMenuPosition.Under
                    menuItemsBuilder: function() {
                        return settingsModel.latencyEntries().map(e => ({ value: e.value, enabled: true, height: 40,
                                                                  isCurrentChoice: e.marked, text: e.text,
                                                                  content: latencyEntry }))
                    }
                    onItemChosen: value => settingsModel.chooseLatency(value)
                    Rectangle {
                        width: 240
                        height: 44
                        radius: 4
                        color: "transparent"
                        border.width: 1
                        border.color: KoviUITheme.track
                        Text {
                            objectName: "latencyText"
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: settingsModel.latencyText
                            font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
                            color: "white"
                        }
                        KOVIUIIcon {
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            width: 18
                            height: 18
                            name: "assets/images/AR_chevron_up_down.svg"
                            color: "white"
                        }
                    }
                }
                KOVIUISwitchLabel {
                    objectName: "disableAudio"
                    width: parent.width
                    text: "Disable Audio"
                    value: settingsModel.noAudioMode
                    onChanged: value => settingsModel.setNoAudioMode(value)
                }
                Note { text: "Disabling audio may allow for lower latency." }
            }

            SectionTitle { text: "SNAPSHOT" }
            SectionBox {
                Text { text: "Data Options"; font: KoviUITheme.font(KoviUITheme.GothamBook, 14); color: "white" }
                KOVIUISwitchLabel {
                    objectName: "saveMetadata"
                    width: parent.width
                    text: "Save Metadata"
                    value: settingsModel.saveMetadata
                    onChanged: value => settingsModel.setSaveMetadata(value)
                }
                KOVIUISwitchLabel {
                    objectName: "saveStatistics"
                    width: parent.width
                    text: "Save Statistics"
                    value: settingsModel.saveStats
                    onChanged: value => settingsModel.setSaveStats(value)
                }
                KOVIUISwitchLabel {
                    objectName: "includeOverlay"
                    width: parent.width
                    text: "Include Overlay"
                    value: settingsModel.includeOverlay
                    onChanged: value => settingsModel.setIncludeOverlay(value)
                }
                Note { text: "This will include the active metadata overlay in the image." }
                Text { text: "Save Location"; font: KoviUITheme.font(KoviUITheme.GothamBook, 14); color: "white" }
                Item {
                    width: parent.width
                    height: Math.max(folderText.implicitHeight, 24)
                    Text {
                        id: folderText
                        objectName: "folderText"
                        width: parent.width - 32
                        text: settingsModel.snapshotDirectory
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font: KoviUITheme.font(KoviUITheme.GothamBook, 13)
                        color: "white"
                        textFormat: Text.PlainText
                    }
                    KOVIUIIcon {
                        objectName: "openFolder"
                        anchors.right: parent.right
                        width: 20
                        height: 20
                        name: "assets/images/AR_go_to.svg"
                        color: "white"
                        TapHandler { onTapped: settingsModel.openFolder() }
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                    }
                }
                KOVIUIButton {
                    objectName: "selectLocation"
                    type: KOVIUIButtonType.Secondary
                    size: KOVIUIButtonSize.Small
                    text: "SELECT LOCATION"
                    pressAction: function() { page.chooseFolder() }
                }
            }
        }
    }

    // A latency entry: its name and, for the preset in force, the green check mark.
    Component {
        id: latencyEntry
        Item {
            id: latencyRow
            readonly property var entry: parent && parent.parent ? parent.parent : null
            implicitWidth: 220
            implicitHeight: 40
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: parent.entry ? parent.entry.text : ""
                font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
                color: "white"
            }
            Item {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                KOVIUIIcon {
                    anchors.fill: parent
                    visible: latencyRow.entry ? latencyRow.entry.isCurrentChoice : false
                    name: "assets/images/AR_checkmark_small_circle.svg"
                    color: "#FF5EDF7D"
                }
            }
        }
    }
}
