import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI

// The stream's face in the top bar (protocol, title, program badge) and its program menu.
Item {
    id: menu
    objectName: "programMenu"

    readonly property color bodyText: "#FFB9BACB"
    readonly property color iconGrey: "#FF9595A1"
    readonly property color disabled: "#FF525362"

    property var topBarState: null
    property bool large: false
    readonly property var s: topBarState
    // What the face holds beside the title (protocol icon, badge, arrow and their gaps); the
    // title has the rest of the menu's width.
    readonly property int faceRoom: 120
    // The width that shows the whole title: the bar gives the menu up to this much of its room.
    readonly property real wantedWidth: titleText.implicitWidth + faceRoom

    visible: s && s.hasItem

    // The rows of the menu as it was opened.
    property var rows: []
    property bool noAudio: false
    function rowFor(number) {
        for (const row of rows) if (row.number === number) return row
        return null
    }

    // A program row: its number with the check mark of the selected one, and its video and
    // audio summary under it. It reaches the menu by its id (unqualified to the checker): the
    // menu's items make it with a Loader, which this Qt refuses to do for a component bound to
    // its file.
    // qmllint disable unqualified
    Component {
        id: programRow
        Item {
            id: programEntry
            readonly property var entry: parent ? parent.parent : null
            readonly property var row: programEntry.entry ? menu.rowFor(programEntry.entry.value) : null
            implicitWidth: 242
            implicitHeight: 40
            Row {
                x: 4
                y: 5
                spacing: 11
                Text {
                    objectName: "menuEntryText"
                    text: programEntry.row ? "Program " + programEntry.row.number : ""
                    font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
                    color: "#FFB9BACB"
                }
                KOVIUIIcon {
                    objectName: "menuEntryCheck"
                    visible: programEntry.row && programEntry.row.selected
                    width: 12
                    height: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "assets/images/AR_checkmark_small_circle.svg"
                    color: "#FF69E388"
                }
            }
            // Shown while the pointer is over the row; a press here does not choose the programEntry.row.
            KOVIUIIcon {
                objectName: "audioTracksRowButton"
                x: parent.width - 36 - width
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                visible: programEntry.entry && programEntry.entry.hovered && programEntry.row && programEntry.row.audioStreams > 1 && !menu.noAudio
                name: "assets/images/AR_audio_tracks.svg"
                color: audioHover.hovered ? "white" : "#FF6D6F81"
                HoverHandler { id: audioHover }
                TapHandler { gesturePolicy: TapHandler.WithinBounds; onTapped: menu.s.openAudioSelect() }
            }
            KOVIUIIcon {
                objectName: "programInfoRowButton"
                x: parent.width - width
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                visible: programEntry.entry && programEntry.entry.hovered
                name: "assets/images/AR_information.svg"
                color: infoHover.hovered ? "white" : "#FF6D6F81"
                HoverHandler { id: infoHover }
                TapHandler { gesturePolicy: TapHandler.WithinBounds; onTapped: if (programEntry.row) menu.s.openProgramInfo(programEntry.row.number) }
            }
            Text {
                x: 4
                width: parent.width - 40
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                text: programEntry.row ? programEntry.row.header : ""
                elide: Text.ElideRight
                font: KoviUITheme.font(KoviUITheme.GothamMedium, 10)
                color: "#FF868692"
            }
        }
    }
    // qmllint enable unqualified

    KOVIUIPopupMenuButton {
        objectName: "programMenuButton"
        anchors.fill: parent
        enabled: menu.s && menu.s.programCount > 0
        position: KOVIUIPopupMenuPosition.UnderCenter
        offset: Qt.point(0, -9)
        color: "#FF3C3D48"
        constraints: ({ minWidth: 266, maxWidth: 266, maxHeight: 397.6 })
        onMenuOpened: menu.s.menuOpened()
        onMenuDismissed: menu.s.menuDismissed()
        onItemChosen: value => menu.s.chooseMenuValue(value)
        surfaceTintColor: "#FF3C3D48"
        menuItemsBuilder: function() {
            const header = KoviUITheme.font(KoviUITheme.GothamMedium, 10)
            const action = KoviUITheme.font(KoviUITheme.GothamBook, 14)
            const entries = [{ value: -1, enabled: false, height: 28, text: "PROGRAM", font: header,
                               textColor: menu.bodyText }]
            menu.rows = menu.s.programRows()
            menu.noAudio = menu.s.noAudioMode()
            for (const row of menu.rows) {
                entries.push({ value: row.number, enabled: true, height: 48, isCurrentChoice: row.selected,
                               text: "Program " + row.number, content: programRow })
            }
            entries.push({ value: -1, enabled: false, height: 28, text: "ACTIONS", font: header, textColor: menu.bodyText,
                           divider: { height: 2, color: "#FF33333C" } })
            const save = menu.s.onSavedList
            entries.push({ value: 65537, enabled: save, height: 48, text: "Save", font: action,
                           icon: "assets/images/AR_bookmark.svg", iconColor: save ? menu.iconGrey : menu.disabled,
                           textColor: save ? menu.bodyText : menu.disabled })
            entries.push({ value: 65538, enabled: true, height: 48, text: "Save As", font: action,
                           icon: "assets/images/AR_bookmark_add.svg", iconColor: menu.iconGrey, textColor: menu.bodyText })
            entries.push({ value: 65539, enabled: true, height: 48, text: "Copy URL", font: action,
                           icon: "assets/images/AR_copy.svg", iconColor: menu.iconGrey, textColor: menu.bodyText })
            return entries
        }

        Row {
            // Placed from the menu's own size: the button takes its size from its content.
            x: (menu.width - width) / 2
            y: (menu.height - height) / 2
            spacing: menu.large ? 22 : 14
            KOVIUIIcon {
                visible: menu.s && menu.s.recognizedScheme
                anchors.verticalCenter: parent.verticalCenter
                width: menu.large ? 64 : 32
                height: menu.large ? 32 : 16
                name: menu.s ? menu.s.protocolIcon : ""
                color: "#FF868692"
                AnimatedTooltip { message: "Stream Protocol" }
            }
            Text {
                id: titleText
                objectName: "streamTitle"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, menu.width - menu.faceRoom)
                text: menu.s ? menu.s.title : ""
                elide: Text.ElideRight
                font: KoviUITheme.font(KoviUITheme.GothamBook, menu.large ? 24 : 16)
                color: "#FFB9BACB"
                AnimatedTooltip { message: "Stream Address" }
            }
            Rectangle {
                visible: menu.s && menu.s.programCount >= 2
                anchors.verticalCenter: parent.verticalCenter
                width: badge.implicitWidth + (menu.large ? 12 : 10)
                height: menu.large ? 19 : 13
                radius: 2
                color: "transparent"
                border.width: 1
                border.color: "#FF6D6F81"
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: menu.s ? String(menu.s.selectedProgram) : ""
                    font: KoviUITheme.font(KoviUITheme.GothamMedium, menu.large ? 12 : 10, -0.2)
                    color: "#FF6D6F81"
                }
            }
            KOVIUIIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: menu.large ? 18 : 12
                height: menu.large ? 18 : 12
                name: "assets/images/AR_arrow_down_thin.svg"
                color: "#FF6D6F81"
            }
        }
    }
}
