import QtQuick
import QtQuick.Dialogs
import Lumenar.App
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets
// This file's components are made by Loaders and by other files' code, which this Qt refuses
// for components bound to their file ("pragma ComponentBehavior: Bound"); unbound, they reach
// the file's ids, which the checker reports as unqualified access.
// qmllint disable unqualified

// The saved streams in the user's order: play, edit, duplicate, export or delete one; add,
// import, export or delete them all; in edit mode, drag rows into a new order or delete them.
Item {
    id: page

    signal closeDrawer()
    readonly property alias savedState: savedModel
    property bool menuHasEntries: false
    // The entry the save-file dialog exports (empty: the whole list).
    property string exportUuid: ""

    LeftSavedPanelState {
        id: savedModel
        onCloseDrawer: page.closeDrawer()
        onExportFailed: message => KOVIUIAlerts.showOkayAlert(page, "Error Exporting", message)
    }

    // Both deletes ask first; the uuid is taken when the button is pressed, so the answer acts
    // on the entry the user chose whatever happens to the list meanwhile.
    function confirmDelete(uuid, everywhere) {
        return KOVIUIAlerts.showYesNoAlert(page, "Delete this Saved Stream?",
                                           "This will delete your saved stream, and cannot be undone.", "DELETE",
                                           answer => {
                                               if (answer !== true) return
                                               if (everywhere) savedModel.deleteEverywhere(uuid)
                                               else savedModel.deleteSaved(uuid)
                                           })
    }
    function confirmDeleteAll() {
        return KOVIUIAlerts.showYesNoAlert(page, "Delete All Saved Streams?",
                                           "This will delete all your saved streams, and cannot be undone.",
                                           "DELETE ALL", answer => { if (answer === true) savedModel.deleteAll() })
    }
    function startExport(index) {
        exportUuid = index < 0 ? "" : savedModel.uuidAt(index)
        savedModel.exportDialogOpening()
        exportDialog.currentFolder = savedModel.exportFolder()
        exportDialog.selectedFile = savedModel.exportSuggestion(index)
        exportDialog.open()
        if (!exportDialog.visible) savedModel.exportDialogClosed("", page.exportUuid)
    }
    function chooseMain(value) {
        if (value === "AddToSaved") savedModel.addToSaved(page)
        else if (value === "Import") savedModel.importStreams(page)
        else if (value === "ExportAll" && menuHasEntries) startExport(-1)
        else if (value === "DeleteAll" && menuHasEntries) confirmDeleteAll()
    }
    function chooseItem(value, index) {
        if (value === "Edit") savedModel.edit(page, index)
        else if (value === "Duplicate") savedModel.duplicate(index)
        else if (value === "Export") startExport(index)
        else if (value === "Delete") confirmDelete(savedModel.uuidAt(index), true)
    }
    function menuEntry(value, icon, text, dark) {
        return { value: value, enabled: true, height: 40, content: menuRow, icon: icon, label: text, dark: dark }
    }

    FileDialog {
        id: exportDialog
        objectName: "exportFileDialog"
        title: "Export File"
        // The panel is put in its window after it is made: the dialog would find none by itself.
        parentWindow: page.Window.window
        acceptLabel: "Save"
        fileMode: FileDialog.SaveFile
        nameFilters: ["*.lumenar"]
        onAccepted: savedModel.exportDialogClosed(String(selectedFile), page.exportUuid, currentFolder)
        onRejected: savedModel.exportDialogClosed("", page.exportUuid)
    }

    // A menu row: icon and text, dark grey when the entry has nothing to act on.
    Component {
        id: menuRow
        Row {
            readonly property var entry: parent && parent.parent ? parent.parent : null
            readonly property var chosenValue: entry ? entry.value : undefined
            readonly property var record: page.menuRecords[String(chosenValue)]
            readonly property color tint: record && record.dark ? "#FF525362" : "white"
            spacing: 10
            KOVIUIIcon { anchors.verticalCenter: parent.verticalCenter; width: 18; height: 18; name: parent.record ? parent.record.icon : ""; color: parent.tint }
            Text { anchors.verticalCenter: parent.verticalCenter; text: parent.record ? parent.record.label : ""; font: KoviUITheme.font(KoviUITheme.GothamBook, 14); color: parent.tint }
        }
    }
    property var menuRecords: ({})
    function buildMenu(entries) {
        const records = {}
        for (const e of entries) records[String(e.value)] = e
        menuRecords = records
        return entries
    }

    Row {
        id: header
        height: 32
        spacing: 10
        KOVIUIIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            name: "assets/images/AR_bookmark.svg"
            color: "#FF3FC1C9"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Saved"
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 18)
            color: "white"
        }
    }
    Row {
        anchors.right: parent.right
        anchors.verticalCenter: header.verticalCenter
        spacing: 4
        KOVIUIIcon {
            objectName: "editButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: savedModel.hasEntries && !savedModel.editMode
            width: 20
            height: 20
            name: "assets/images/AR_edit_no_line.svg"
            color: "white"
            TapHandler { onTapped: savedModel.editMode = true }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
        KOVIUIButton {
            objectName: "doneButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: savedModel.hasEntries && savedModel.editMode
            type: KOVIUIButtonType.Secondary
            size: KOVIUIButtonSize.Small
            text: "DONE"
            pressAction: function() { savedModel.editMode = false }
        }
        KOVIUIPopupMenuButton {
            id: mainMenu
            objectName: "savedMenu"
            anchors.verticalCenter: parent.verticalCenter
            visible: !(savedModel.hasEntries && savedModel.editMode)
            icon: "assets/images/AR_more_options.svg"
            position: KOVIUIPopupMenuPosition.Under
            menuItemsBuilder: function() {
                page.menuHasEntries = savedModel.hasEntries
                const dark = !page.menuHasEntries
                return page.buildMenu([page.menuEntry("AddToSaved", "assets/images/AR_bookmark_add.svg", "Add Saved Stream", false),
                                       page.menuEntry("Import", "assets/images/AR_import.svg", "Import", false),
                                       page.menuEntry("ExportAll", "assets/images/AR_export.svg", "Export All", dark),
                                       page.menuEntry("DeleteAll", "assets/images/AR_trashcan.svg", "Delete All", dark)])
            }
            onItemChosen: value => page.chooseMain(value)
        }
    }

    Column {
        objectName: "savedEmpty"
        visible: !savedModel.hasEntries
        anchors.centerIn: parent
        spacing: 12
        KOVIUIIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            name: "assets/images/AR_bookmark.svg"
            color: "#FF525362"
        }
        Text {
            text: "No Saved Streams"
            font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
            color: "#FF6D6F81"
        }
    }

    ListView {
        id: list
        objectName: "savedList"
        visible: savedModel.hasEntries
        anchors.fill: parent
        anchors.topMargin: 44
        clip: true
        spacing: 4
        boundsBehavior: Flickable.StopAtBounds
        interactive: !dragging
        property bool dragging: false
        model: savedModel.entries
        delegate: Item {
            id: slot
            required property int index
            required property string name
            required property string subtitle
            objectName: String(index)
            width: ListView.view.width
            height: tile.height
            property bool dragActive: false
            property real dragY: 0
            z: dragActive ? 10 : 0

            KOVIUIListTile {
                id: tile
                width: parent.width
                horizontalPadding: 0
                y: slot.dragActive ? slot.dragY : 0
                scale: slot.dragActive ? 1.08 : 1
                Behavior on scale { NumberAnimation { duration: 150 } }
                onTapped: savedModel.play(slot.index)
                leading: savedModel.editMode ? dragHandle : null
                title: Component {
                    TextOverflowBuilder {
                        id: overflow
                        text: slot.name
                        font: KoviUITheme.font(KoviUITheme.GothamBook, 13)
                        Text {
                            width: parent.width
                            text: slot.name
                            font: overflow.font
                            color: "#FFDADAE6"
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            textFormat: Text.PlainText
                            AnimatedTooltip { message: slot.name; suppressed: !overflow.overflowing }
                        }
                    }
                }
                subtitleText: slot.subtitle
                subtitleColor: "#FF9595A1"
                trailing: savedModel.editMode ? trash : rowMenu
            }

            Component {
                id: dragHandle
                KOVIUIIcon {
                    objectName: "dragHandle"
                    width: 20
                    height: 20
                    name: "assets/images/AR_drag.svg"
                    color: "#FF9595A1"
                    DragHandler {
                        target: null
                        xAxis.enabled: false
                        onTranslationChanged: slot.dragY = translation.y
                        onActiveChanged: {
                            list.dragging = active
                            slot.dragActive = active
                            if (active)
                                return
                            // The slot the row's centre came to, counted in the list as it was.
                            const pitch = slot.height + list.spacing
                            const centre = slot.y + translation.y + slot.height / 2
                            const slotIndex = Math.max(0, Math.min(list.count, Math.floor(centre / pitch + 0.5)))
                            savedModel.reorder(slot.index, slotIndex)
                        }
                    }
                }
            }
            Component {
                id: trash
                Item {
                    objectName: "trashButton"
                    width: 32
                    height: 32
                    KOVIUIIcon { anchors.centerIn: parent; width: 20; height: 20; name: "assets/images/AR_trashcan.svg"; color: "#FF9595A1" }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.confirmDelete(savedModel.uuidAt(slot.index), false)
                    }
                }
            }
            Component {
                id: rowMenu
                Item {
                    width: 32
                    height: 32
                    KOVIUIPopupMenuButton {
                        id: itemMenu
                        objectName: "rowMenu"
                        anchors.fill: parent
                        icon: "assets/images/AR_more_options.svg"
                        position: KOVIUIPopupMenuPosition.Under
                        enabled: savedModel.hasEntries
                        menuItemsBuilder: function() {
                            return page.buildMenu([page.menuEntry("Edit", "assets/images/AR_edit.svg", "Edit", false),
                                                   page.menuEntry("Duplicate", "assets/images/AR_duplicate.svg", "Duplicate", false),
                                                   page.menuEntry("Export", "assets/images/AR_export.svg", "Export", false),
                                                   page.menuEntry("Delete", "assets/images/AR_trashcan.svg", "Delete", false)])
                        }
                        onItemChosen: value => page.chooseItem(value, slot.index)
                    }
                    // Takes the press, so the row beneath does not play the stream too.
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: itemMenu.showButtonMenu()
                    }
                }
            }
        }
    }
}
