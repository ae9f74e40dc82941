import QtQuick
import Lumenar.App
import QtQuick.Dialogs
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// "Import Streams": a stream-list file dropped or browsed, merged into the saved streams or
// replacing them.
DialogPopup {
    id: popup

    property ImportDialogState dialog

    width: 560
    height: 511

    Connections {
        target: popup.dialog
        function onFinished() { popup.close() }
    }
    Component.onCompleted: if (dialog) dialog.built()

    FileDialog {
        id: browser
        objectName: "importFileDialog"
        title: "Import File"
        // The dialog's view is put in its window after it is made: the file dialog would find
        // none by itself, and would then never show nor report its end.
        parentWindow: content.Window.window
        nameFilters: ["Stream lists (*.lumenar)"]
        fileMode: FileDialog.OpenFile
        onAccepted: popup.dialog.setFileUrl(selectedFile)
        // However it ends (a choice, Cancel, Escape, this dialog closing under it), the page
        // takes input again.
        onVisibleChanged: if (!visible) popup.dialog.setModalBarrier(false)
    }
    function browse() {
        popup.dialog.setModalBarrier(true)
        browser.currentFolder = popup.dialog.browseFolder()
        browser.open()
        if (!browser.visible) popup.dialog.setModalBarrier(false)
    }

    component OptionEntry: Item {
        id: optionEntry
        property string title
        property string line
        property bool chosen
        implicitWidth: 420
        implicitHeight: 40
        Column {
            anchors.verticalCenter: parent.verticalCenter
            Text { text: optionEntry.title; font: KoviUITheme.font(KoviUITheme.GothamMedium, 14); color: "white"; textFormat: Text.PlainText }
            Text { text: optionEntry.line; font: KoviUITheme.font(KoviUITheme.GothamBook, 12); color: KoviUITheme.bodyText; textFormat: Text.PlainText }
        }
        KOVIUIIcon {
            visible: optionEntry.chosen
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            name: "assets/images/AR_checkmark.svg"
            color: KoviUITheme.success
        }
    }
    // The two choices of the options menu. They reach the dialog by its id (unqualified to the
    // checker): the menu's items make them with a Loader, which this Qt refuses to do for
    // components bound to their file.
    // qmllint disable unqualified
    Component {
        id: mergeEntry
        OptionEntry {
            title: "Merge Streams"
            line: "Add new imported streams and update existing streams."
            chosen: popup.dialog && popup.dialog.importOption === 0
        }
    }
    Component {
        id: replaceEntry
        OptionEntry {
            title: "Replace Streams"
            line: "Replace your Saved streams with the imported streams."
            chosen: popup.dialog && popup.dialog.importOption === 1
        }
    }
    // qmllint enable unqualified

    contentItem: FocusScope { /* made with the dialog, not deferred: the dialog reaches its ids */ // qmllint disable deferred-property-id
        id: content
        focus: true
        Keys.onEscapePressed: popup.dialog.handleCancel()

        DialogHeader {
            width: parent.width
            icon: "assets/images/AR_import.svg"
            title: "Import Streams"
            onCloseClicked: popup.dialog.handleCancel()
        }

        Text {
            x: 46
            y: 76
            text: "Import saved streams exported from Lumenar Viewer."
            font: KoviUITheme.font(KoviUITheme.GothamBook, 14, -0.35)
            color: KoviUITheme.bodyText
            textFormat: Text.PlainText
        }

        Rectangle {
            id: dropArea
            objectName: "dropArea"
            x: 46
            y: 108
            width: 468
            height: 90
            radius: 6
            color: popup.dialog && popup.dialog.dragHovering ? Qt.rgba(KoviUITheme.accentBlue.r, KoviUITheme.accentBlue.g, KoviUITheme.accentBlue.b, 0.2) : "transparent"

            // The dashed rounded frame.
            Canvas {
                anchors.fill: parent
                readonly property color stroke: popup.dialog && popup.dialog.dragHovering ? KoviUITheme.accentBlue : KoviUITheme.labelDisabled
                onStrokeChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.strokeStyle = stroke
                    ctx.lineWidth = 1
                    ctx.setLineDash([4, 4])
                    ctx.beginPath()
                    ctx.roundedRect(0.5, 0.5, width - 1, height - 1, 6, 6)
                    ctx.stroke()
                }
            }

            KOVIUITag {
                objectName: "fileTag"
                visible: popup.dialog && popup.dialog.chosenFile.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                y: 20
                label: popup.dialog ? popup.dialog.chosenFileName : ""
                onDeleteClicked: popup.dialog.clearFile()
            }
            Text {
                objectName: "dropError"
                visible: popup.dialog && popup.dialog.chosenFile.length === 0 && popup.dialog.errorText.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                y: 22
                // Two lines at most above the area's own line: a refused merge says why.
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: popup.dialog ? popup.dialog.errorText : ""
                font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
                color: KoviUITheme.danger
                textFormat: Text.PlainText
            }
            KOVIUIIcon {
                objectName: "uploadIcon"
                visible: popup.dialog && popup.dialog.chosenFile.length === 0 && popup.dialog.errorText.length === 0
                anchors.horizontalCenter: parent.horizontalCenter
                y: 18
                width: 28
                height: 28
                name: "assets/images/AR_upload.svg"
                color: KoviUITheme.bodyText
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                Text {
                    text: "Drag and drop to add a file or "
                    font: KoviUITheme.font(KoviUITheme.GothamBook, 13)
                    color: KoviUITheme.bodyText
                    textFormat: Text.PlainText
                }
                T.AbstractButton {
                    objectName: "browseLink"
                    implicitWidth: contentItem.implicitWidth
                    implicitHeight: contentItem.implicitHeight
                    focusPolicy: Qt.NoFocus
                    onClicked: popup.browse()
                    contentItem: Text {
                        text: "Browse"
                        font: KoviUITheme.font(KoviUITheme.GothamMedium, 13)
                        color: KoviUITheme.accentBlue
                        textFormat: Text.PlainText
                    }
                }
            }

            DropArea {
                anchors.fill: parent
                onEntered: function(drag) { popup.dialog.dragHovering = true }
                onExited: popup.dialog.dragHovering = false
                onDropped: function(drop) {
                    popup.dialog.dragHovering = false
                    if (drop.hasUrls)
                        popup.dialog.dropUrls(drop.urls)
                }
            }
        }

        // The file's streams the import leaves out, each named with why.
        Text {
            objectName: "dropSkipped"
            visible: popup.dialog && popup.dialog.chosenFile.length > 0 && popup.dialog.skippedText.length > 0
            x: 46
            y: 200
            width: 468
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: popup.dialog ? popup.dialog.skippedText : ""
            font: KoviUITheme.font(KoviUITheme.GothamBook, 11)
            color: KoviUITheme.danger
            textFormat: Text.PlainText
        }

        Text {
            x: 46
            y: 226
            text: "Import Options"
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
            color: KoviUITheme.fieldLabel
            textFormat: Text.PlainText
        }

        KOVIUIPopupMenuButton {
            id: optionsButton
            objectName: "importOptions"
            x: 46
            y: 250
            width: 240
            height: 44
            menuItemsBuilder: function() {
                const current = popup.dialog.importOption
                return [
                    { value: 0, enabled: true, isCurrentChoice: current === 0, height: 48, content: mergeEntry },
                    { value: 1, enabled: true, isCurrentChoice: current === 1, height: 48, content: replaceEntry }
                ]
            }
            onItemChosen: function(value) { popup.dialog.setImportOption(value) }
            Rectangle {
                width: 240
                height: 44
                radius: 4
                color: "transparent"
                border.color: KoviUITheme.labelDisabled
                Text {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: popup.dialog ? popup.dialog.importOptionLabel : ""
                    font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
                    color: "white"
                    textFormat: Text.PlainText
                }
                KOVIUIIcon {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    name: "assets/images/AR_chevron.svg"
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 46
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 40
            spacing: 16
            KOVIUIButton {
                objectName: "cancelButton"
                type: KOVIUIButtonType.Secondary
                text: "CANCEL"
                pressAction: function() { popup.dialog.handleCancel() }
            }
            KOVIUIButton {
                objectName: "importButton"
                type: KOVIUIButtonType.Primary
                text: "IMPORT"
                pressAction: popup.dialog && popup.dialog.fileValid && !popup.dialog.importing ? function() { popup.dialog.doImport() } : null
            }
        }
    }
}
