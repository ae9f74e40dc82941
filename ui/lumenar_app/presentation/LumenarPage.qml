import QtQuick
import QtQuick.Dialogs
import QtQuick.Controls
import Lumenar.App
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets
import "panels/right_panels"

// The main page: the video area beside the right tray, the keyboard shortcuts, the modal
// barrier while the file dialog is open, and the start-up flow.
FocusScope {
    id: page
    objectName: "lumenarPage"

    readonly property var barrier: Services.modalBarrierState
    readonly property var engine: Services.videoPlayerEngine
    readonly property var volumeShowing: Services.volumeShowingState
    readonly property alias pageState: state
    property bool drawerOpen: false
    readonly property bool shortcutsOn: !barrier.showing
    // The views of the page that the first frame does not show.
    readonly property var deferredUrls: [tray.statisticsUrl, tray.metadataUrl, ...middle.deferredUrls]

    signal openDrawer()

    focus: true

    LumenarPageState {
        id: state
        onShowToast: message => {
            ToastOverlay.closeToastOverlay()
            ToastOverlay.showToastOverlay(null, moveToast, { message: message })
        }
        onShowWarningToast: message => {
            ToastOverlay.closeToastOverlay()
            ToastOverlay.showToastOverlay(page, warningToast, { message: message })
        }
        onCloseWarningToast: ToastOverlay.closeToastOverlay()
    }

    Component { id: moveToast; MoveToNextItemToastWidget {} }
    Component { id: warningToast; ProgramNotFoundToastWidget {} }

    Row {
        anchors.fill: parent
        MiddleArea {
            id: middle
            objectName: "middleArea"
            width: page.width - tray.width
            height: page.height
            onOpenDrawer: page.openDrawer()
        }
        AnimatedContainerRightPanel {
            id: tray
            objectName: "rightTray"
            pageWidth: page.width
            height: page.height
        }
    }

    // While the file dialog is open nothing on the page takes a pointer.
    MouseArea {
        objectName: "modalBarrier"
        anchors.fill: parent
        visible: page.barrier.showing
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    FileDialog {
        id: fileDialog
        objectName: "openFileDialog"
        // The page is put in its window after it is made: the dialog would find none by itself.
        parentWindow: page.Window.window
        fileMode: FileDialog.OpenFile
        onAccepted: state.openFileDialogClosed(selectedFile)
        onRejected: state.openFileDialogClosed("")
    }

    function showOpenFileDialog() {
        state.openFileDialogOpening()
        fileDialog.currentFolder = state.openFileFolder()
        fileDialog.open()
    }

    function showHWPopupMenu() {
        const names = state.hwDecoderNames()
        const current = state.currentDecoderName()
        const entries = names.map(name => ({
            value: name, enabled: true, height: 48, isCurrentChoice: name === current, checked: name === current,
            text: name, textColor: "#FFB9BACB", font: KoviUITheme.font(KoviUITheme.GothamBook, 14), contentWidth: 216
        }))
        const estimate = Math.min(48 + 40 * entries.length, page.height / 2)
        const anchor = KOVIUIPopupMenuLayout.anchorFor(Qt.rect(page.width / 2, page.height / 2 - estimate / 2, 0, 0),
                                                       Qt.size(page.width, page.height), Qt.point(0, 0),
                                                       KOVIUIPopupMenuPosition.Under, false, -1)
        return KOVIUIShowMenu.show(page, entries, anchor,
                            { color: "#FF3C3D48", surfaceTintColor: "#FF3C3D48",
                              constraints: { maxHeight: page.height / 2 } },
                            value => { if (value !== undefined) state.chooseDecoder(value) })
    }

    Shortcut { sequence: "Escape"; autoRepeat: false; enabled: page.shortcutsOn; onActivated: state.exitFullScreen() }
    Shortcut { sequence: "Space"; autoRepeat: false; enabled: page.shortcutsOn; onActivated: state.onPressPlayPause() }
    Shortcut { sequence: "Ctrl+O"; autoRepeat: false; enabled: page.shortcutsOn; onActivated: state.showNewStreamDialog() }
    Shortcut { sequence: "Ctrl+T"; autoRepeat: false; enabled: page.shortcutsOn; onActivated: state.toggleDebugTimeText() }
    Shortcut { sequence: "Ctrl+L"; autoRepeat: false; enabled: page.shortcutsOn; onActivated: state.showHideLogger() }
    Shortcut { sequence: "Ctrl+Up"; autoRepeat: true; enabled: page.shortcutsOn; onActivated: state.volumeUp() }
    Shortcut { sequence: "Ctrl+Down"; autoRepeat: true; enabled: page.shortcutsOn; onActivated: state.volumeDown() }
    Shortcut { sequence: "Ctrl+Shift+O"; autoRepeat: false; enabled: page.shortcutsOn; onActivated: page.showOpenFileDialog() }
    Shortcut { sequence: "F"; autoRepeat: false; enabled: page.shortcutsOn; onActivated: state.toggleFullScreen() }
    Shortcut { sequence: "Ctrl+Shift+H"; autoRepeat: false; enabled: page.shortcutsOn; onActivated: page.showHWPopupMenu() }
    Shortcut { sequence: "A"; autoRepeat: false; enabled: page.shortcutsOn; onActivated: state.moveToNextAudioStream() }
    Shortcut { sequence: "P"; autoRepeat: false; enabled: page.shortcutsOn; onActivated: state.moveToNextProgramNumber() }
    Shortcut { sequence: "Alt+F4"; autoRepeat: true; enabled: page.shortcutsOn; onActivated: state.shutDownApplication() }
    // The quit key the help lists.
    Shortcut { sequence: "Ctrl+Q"; autoRepeat: false; enabled: page.shortcutsOn; onActivated: state.shutDownApplication() }

    Component.onCompleted: {
        ToastOverlay.centerArea = middle
        state.startUp()
    }
}
