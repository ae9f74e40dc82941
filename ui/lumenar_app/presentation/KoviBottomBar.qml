pragma ComponentBehavior: Bound
import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI

// The player controls along the bottom of the video area.
Item {
    id: bar

    readonly property alias barState: state
    // Re-read whenever the window or the tray changes.
    readonly property bool wide: (state.trayOpen, state.trayMoving, state.isWide(Window.window ? Window.window.width : width))
    readonly property color normal: "#FF9595A1"
    readonly property color off: "#FF525362"
    readonly property color text: "#FFB9BACB"
    readonly property color menuColor: "#FF3C3D48"

    // A menu entry of the bar, 48 high, its text in the book face.
    function menuEntry(fields) {
        const entry = { height: 48, font: KoviUITheme.font(KoviUITheme.GothamBook, 14) }
        for (const key in fields)
            entry[key] = fields[key]
        return entry
    }

    height: state.fullScreen ? (Window.window ? Window.window.height / 4 : 180) : 68
    opacity: state.controlsVisible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200 } }

    BottomBarState { id: state }

    Rectangle {
        anchors.fill: parent
        visible: !state.fullScreen
        color: KoviUITheme.surface
    }
    Rectangle {
        anchors.fill: parent
        visible: state.fullScreen
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "black" }
        }
    }
    // In full screen the bottom 136 pixels hold the controls up while the pointer is there.
    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 136
        HoverHandler {
            enabled: state.fullScreen
            onHoveredChanged: state.pointerOnControls(hovered)
        }
    }

    component BarIcon: KOVIUIIcon {
        id: icon
        property bool active: true
        property bool pressable: active
        property string tip: ""
        // The tip stays hidden while this holds: by default while the controls are hidden. (Inside
        // this component "state" is the item's own state text, so the bar's state is reached
        // through the bar.)
        property bool tipSuppressed: !bar.barState.controlsVisible
        property var action: null
        width: 24
        height: 24
        color: active ? bar.normal : bar.off
        TapHandler { enabled: icon.pressable; onTapped: if (typeof icon.action === "function") icon.action.call(icon) }
        AnimatedTooltip { message: icon.tip; visible: icon.tip.length > 0; suppressed: icon.tipSuppressed }
    }

    Item {
        id: controls
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: state.fullScreen ? 30 : 0
        height: 68

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
            BarIcon { name: "assets/images/AR_player_clip_start.svg"; active: false }
            BarIcon { name: "assets/images/AR_player_fast_rewind.svg"; active: false }
            BarIcon {
                objectName: "player_play_pause_button"
                name: state.playing ? "assets/images/AR_player_stop.svg" : "assets/images/AR_player_play.svg"
                active: state.active
                pressable: state.engineSet
                action: function() { state.playPause() }
            }
            BarIcon { name: "assets/images/AR_player_fast_forward.svg"; active: false }
            BarIcon { name: "assets/images/AR_player_clip_end.svg"; active: false }
        }

        Text {
            objectName: "elapsedTime"
            anchors.centerIn: parent
            text: state.elapsedText
            color: state.active ? "white" : bar.off
            font: KoviUITheme.font(KoviUITheme.GothamBook, 16)
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
            BarIcon {
                objectName: "snapshotButton"
                visible: bar.wide
                name: "assets/images/AR_camera_still.svg"
                tip: "Snapshot"
                active: state.active && !state.audioOnly
                action: function() { Snapshot.onPressSnapShot(bar) }
            }
            BarIcon {
                id: audioTracksButton
                objectName: "audioTracksButton"
                visible: bar.wide
                name: "assets/images/AR_audio_tracks.svg"
                tip: "Audio Tracks"
                active: state.audioSelectable
                action: function() { bar.openAudioTracks(audioTracksButton) }
            }
            KOVIUIPopupMenuButton {
                id: moreOptions
                objectName: "moreOptionsButton"
                visible: !bar.wide
                width: 24
                height: 24
                icon: "assets/images/AR_more_options.svg"
                iconColor: bar.normal
                position: KOVIUIPopupMenuPosition.Over
                offset: Qt.point(0, -100)
                onMenuOpened: state.lockControls(true)
                onMenuDismissed: state.lockControls(false)
                onItemChosen: value => {
                    state.lockControls(false)
                    if (value === 0 && state.active && !state.audioOnly) Snapshot.onPressSnapShot(bar)
                    if (value === 1 && state.audioSelectable) bar.openAudioTracks(moreOptions)
                }
                color: bar.menuColor
                surfaceTintColor: bar.menuColor
                menuItemsBuilder: function() {
                    const snapshot = state.active && !state.audioOnly
                    return [bar.menuEntry({ value: 0, enabled: true, text: "Snapshot", tooltip: "Snapshot",
                                            icon: "assets/images/AR_camera_still.svg",
                                            iconColor: state.active ? bar.normal : bar.off,
                                            textColor: snapshot ? bar.text : bar.off }),
                            bar.menuEntry({ value: 1, enabled: state.audioSelectable, text: "Audio Tracks",
                                            tooltip: "Audio Tracks", icon: "assets/images/AR_audio_tracks.svg",
                                            iconColor: state.audioSelectable ? bar.normal : bar.off,
                                            textColor: state.audioSelectable ? bar.text : bar.off })]
                }
            }
            Rectangle { width: 1; height: 24; color: KoviUITheme.track }
            Item {
                width: 24
                height: 24
                VolumeBackground { anchors.horizontalCenter: parent.horizontalCenter; anchors.bottom: parent.top; anchors.bottomMargin: -37 }
                BarIcon {
                    objectName: "volumeButton"
                    name: state.volumeIcon
                    tip: state.volumeTooltip
                    active: state.volumeEnabled
                    action: function() { state.toggleVolume() }
                }
                VolumeControl { anchors.horizontalCenter: parent.horizontalCenter; anchors.bottom: parent.top; anchors.bottomMargin: 12 }
            }
            BarIcon {
                objectName: "fullScreenButton"
                name: state.fullScreen ? "assets/images/AR_collapse_screen.svg" : "assets/images/AR_expand_screen.svg"
                tip: state.fullScreen ? "Exit Fullscreen" : "Enter Fullscreen"
                active: state.active
                pressable: state.engineSet
                action: function() { state.toggleFullScreen() }
            }
            Rectangle { width: 1; height: 24; color: KoviUITheme.track }
            Item {
                width: 24
                height: 24
                    KOVIUIPopupMenuButton {
                    objectName: "overlaysButton"
                    anchors.fill: parent
                    enabled: state.active
                    icon: "assets/images/AR_overlays.svg"
                    iconColor: state.active ? bar.normal : bar.off
                    position: KOVIUIPopupMenuPosition.Over
                    offset: Qt.point(0, -state.overlayMenuOffset())
                    constraints: ({ maxHeight: (Window.window ? Window.window.height : 720) * 0.7 })
                    onMenuOpened: state.lockControls(true)
                    onMenuDismissed: state.lockControls(false)
                    onItemChosen: value => state.chooseOverlay(value)
                    color: bar.menuColor
                    surfaceTintColor: bar.menuColor
                    menuItemsBuilder: function() {
                        return state.overlayMenuEntries().map(e => bar.menuEntry({
                            value: e.value, enabled: e.enabled, isCurrentChoice: e.marked, checked: e.marked,
                            text: e.text, icon: e.icon, iconColor: e.enabled ? bar.normal : bar.off,
                            textColor: e.enabled ? bar.text : bar.off
                        }))
                    }
                }
                AnimatedTooltip { message: "Overlays"; suppressed: !state.controlsVisible }
            }
            BarIcon {
                objectName: "bottom_bar_tray_toggle"
                visible: !state.fullScreen
                name: state.trayOpen ? "assets/images/AR_tray_right.svg" : "assets/images/AR_tray_left.svg"
                tip: state.trayOpen ? "Close Tray" : "Open Tray"
                // Not over a tray that is on its way in or out.
                tipSuppressed: state.trayMoving
                action: function() { state.toggleTray(bar.width) }
            }
        }
    }

    function openAudioTracks(anchorItem) {
        const overlay = KoviUIOverlay.overlayFor(anchorItem)
        if (!overlay || !anchorItem.visible)
            return
        const origin = anchorItem.mapToItem(overlay, 0, 0)
        const entries = state.audioTrackEntries().map(e => bar.menuEntry({
            value: e.value, enabled: true, isCurrentChoice: e.marked, checked: e.marked, text: e.text,
            textColor: bar.text, contentWidth: 200, contentHeight: 40
        }))
        const height = Math.min(48 + 40 * entries.length, overlay.height * 0.7)
        state.lockControls(true)
        const anchor = KOVIUIPopupMenuLayout.anchorFor(Qt.rect(origin.x, origin.y - height, 0, 0),
                                                       Qt.size(overlay.width, overlay.height), Qt.point(0, 0),
                                                       KOVIUIPopupMenuPosition.Under, false, -1)
        KOVIUIShowMenu.show(anchorItem, entries, anchor,
                            { color: bar.menuColor, surfaceTintColor: bar.menuColor, constraints: { maxHeight: height } },
                            value => {
            state.lockControls(false)
            if (value !== undefined)
                state.chooseAudioTrack(value)
        })
    }
}
