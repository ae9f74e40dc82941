import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets
// This file's components are made by Loaders and by other files' code, which this Qt refuses
// for components bound to their file ("pragma ComponentBehavior: Bound"); unbound, they reach
// the file's ids, which the checker reports as unqualified access.
// qmllint disable unqualified

// The content of the video area: the start face, the connecting face, the audio-only face
// or the picture with its overlays, the latency clock and the waiting cover.
Item {
    id: screen

    readonly property alias screenState: state
    readonly property int face: state.face
    // The overlays over the picture are made only while they show, from their files (whose types
    // the program loads after the first frame).
    readonly property url statisticsOverlayUrl: Qt.resolvedUrl("stats_overlay/StatisticsOverlay.qml")
    readonly property url metadataOverlayUrl: Qt.resolvedUrl("meta_overlay/MetaDataOverlay.qml")

    signal openDrawer()

    MainScreenState {
        id: state
        onOpenDrawer: screen.openDrawer()
    }

    // Every face but the picture lies on the tiled background.
    Image {
        anchors.fill: parent
        visible: state.face !== MainScreenState.VideoFace
        source: "qrc:/assets/images/Mission-background.png"
        fillMode: Image.Tile
        // The tiles lie texel on pixel: filtering them changes nothing on the screen, yet it is
        // the dearest part of each frame the software rasteriser draws (the loader's frames).
        smooth: false
        horizontalAlignment: Image.AlignLeft
        verticalAlignment: Image.AlignTop
    }

    // Start face.
    Item {
        id: startFace
        objectName: "startFace"
        anchors.fill: parent
        visible: state.face === MainScreenState.StartFace

        Image {
            objectName: "logo"
            width: Math.min(parent.width * 0.5, 560)
            height: width * 80 / 540
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: -parent.height * 0.08
            source: "image://" + KoviUITheme.iconProvider + "/assets/images/Lumenar-Viewer-Logo.svg?ffffffff"
            sourceSize.width: width
            sourceSize.height: height
            fillMode: Image.PreserveAspectFit
        }

        // An address refused before any player opened it.
        FailureText {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: startEntries.top
            anchors.bottomMargin: 24
            width: Math.min(parent.width - 32, 600)
        }

        Row {
            id: startEntries
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 50
            spacing: 90
            Repeater {
                model: [
                    { icon: "assets/images/AR_custom_streams_add_03.svg", text: "PLAY STREAM", w: 36, h: 30 },
                    { icon: "assets/images/AR_open_video_file.svg", text: "OPEN MEDIA", w: 36, h: 30 },
                    { icon: "assets/images/AR_clock.svg", text: "RECENT STREAMS", w: 32, h: 32 }
                ]
                delegate: Column {
                    id: startEntry
                    required property var modelData
                    required property int index
                    spacing: 12
                    KOVIUIIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: startEntry.modelData.w
                        height: startEntry.modelData.h
                        name: startEntry.modelData.icon
                        color: "#FF9595A1"
                    }
                    KOVIUIButton {
                        objectName: "startButton" + startEntry.index
                        width: 168
                        height: 44
                        type: KOVIUIButtonType.Secondary
                        text: startEntry.modelData.text
                        // Inside the delegate "state" is the entry's own state text, not the
                        // screen's state object.
                        pressAction: startEntry.index === 0 ? function() { screen.screenState.playStream() }
                                   : startEntry.index === 2 ? function() { screen.screenState.showRecentStreams() } : null
                        AnimatedTooltip { message: "Open Media coming soon!"; visible: startEntry.index === 1 }
                    }
                }
            }
        }

        Text {
            objectName: "versionText"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            text: state.versionText
            font: KoviUITheme.font(KoviUITheme.GothamBook, 16)
            color: "#FF525362"
        }
    }

    // Connecting face.
    Column {
        id: connectingFace
        objectName: "connectingFace"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 600)
        visible: state.face === MainScreenState.ConnectingFace
        spacing: 0

        VectorAnimation {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 160
            height: 160
            path: state.loaderAnimation
            running: !screen.screenState.gaveUp
            opacity: screen.screenState.gaveUp ? 0.3 : 1
        }
        Item { width: 1; height: 32 }
        Text {
            width: parent.width
            visible: state.title.length > 0
            text: state.title
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 18)
            color: "white"
        }
        Text {
            objectName: "urlName"
            width: parent.width
            text: state.urlName
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font: KoviUITheme.font(KoviUITheme.GothamBook, 24)
            color: "#FFB9BACB"
        }
        FailureText { width: parent.width }
        UnusedText { width: parent.width }
        Item { width: 1; height: 32; visible: state.listening }
        Row {
            objectName: "localAddressRow"
            visible: state.listening
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Item {
                objectName: "addressPicker"
                y: -11
                width: 256
                height: 60
                KOVIUIDisabledText {
                    anchors.fill: parent
                    visible: state.addressChoices.length < 2
                    label: "Copy Local Address"
                    text: state.selectedAddressIndex < state.addressChoices.length ? state.selectedAddress : "No Network"
                    fillColor: "#FF3C3D48"
                    borderColor: "#FF3C3D48"
                    textColor: "white"
                }
                Column {
                    visible: state.addressChoices.length >= 2
                    spacing: 4
                    Text {
                        text: "Copy Local Address"
                        font: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
                        color: "#FF868692"
                    }
                    Rectangle {
                        width: 256
                        height: 40
                        radius: 4
                        color: "transparent"
                        border.width: 1
                        border.color: "#FF6D6F81"
                        KOVIUIPopupMenuButton {
                            id: addressMenu
                            objectName: "addressMenuButton"
                            anchors.fill: parent
                            position: KOVIUIPopupMenuPosition.UnderLeft
                            offset: Qt.point(-10, 18)
                            color: "#FF33333C"
                            surfaceTintColor: "#FF33333C"
                            constraints: ({ minWidth: 400, maxWidth: 400 })
                            menuItemsBuilder: function() {
                                return state.addressChoices.map((choice, index) => ({
                                    value: index, enabled: true, height: 48,
                                    isCurrentChoice: index === state.selectedAddressIndex,
                                    checked: index === state.selectedAddressIndex,
                                    text: choice, tooltipWhenCut: true,
                                    font: KoviUITheme.font(KoviUITheme.GothamBook, 14), textColor: "#FFB9BACB",
                                    contentWidth: 376, contentHeight: 40
                                }))
                            }
                            onItemChosen: value => state.selectedAddressIndex = value
                            Item {
                                width: 256
                                height: 40
                                Text {
                                    x: 12
                                    width: parent.width - 44
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: state.selectedAddress
                                    elide: Text.ElideRight
                                    font: KoviUITheme.font(KoviUITheme.GothamBook, 16)
                                    color: "white"
                                    AnimatedTooltip { message: state.selectedAddress; suppressed: !parent.truncated }
                                }
                                KOVIUIIcon {
                                    x: parent.width - 26
                                    width: 14
                                    height: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "assets/images/AR_chevron.svg"
                                    color: "white"
                                }
                            }
                        }
                    }
                }
                Connections {
                    target: state
                    // A stale list must not be chosen from.
                    function onCloseAddressMenu() { if (addressMenu.menu) addressMenu.menu.close() }
                }
            }
            CopyButton { objectName: "addressCopyButton"; width: 130; height: 40; copyAction: function() { state.copySelectedAddress() } }
        }
        Item { width: 1; height: 32 }
        KOVIUIButton {
            objectName: "cancelButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 130
            height: 40
            type: KOVIUIButtonType.Secondary
            text: "CANCEL"
            pressAction: function() { state.cancel() }
        }
    }

    // Audio-only face.
    Column {
        id: audioFace
        objectName: "audioOnlyFace"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 600)
        visible: state.face === MainScreenState.AudioOnlyFace
        spacing: 5
        VectorAnimation {
            objectName: "audioAnimation"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            height: 200
            path: state.waiting ? state.loaderAnimation : "assets/animations/audio-only.json"
            running: state.playing
        }
        Text {
            width: parent.width
            visible: state.title.length > 0
            text: state.title
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 18)
            color: "white"
        }
        Text {
            width: parent.width
            text: state.urlName
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font: KoviUITheme.font(KoviUITheme.GothamBook, 24)
            color: "#FFB9BACB"
        }
        Item { width: 1; height: 15; visible: audioStatistics.active }
        Loader {
            id: audioStatistics
            objectName: "audioStatisticsOverlay"
            width: parent.width
            height: active ? 134 : 0
            active: audioFace.visible && state.showStatistics
            source: screen.statisticsOverlayUrl
        }
    }

    // Video face.
    Item {
        id: videoFace
        objectName: "videoFace"
        anchors.fill: parent
        visible: state.face === MainScreenState.VideoFace

        HoverHandler {
            enabled: state.fullScreen
            cursorShape: state.controlsVisible ? Qt.ArrowCursor : Qt.BlankCursor
            onPointChanged: if (state.fullScreen) state.pointerMoved(point.scenePosition)
        }
        TapHandler { onTapped: state.hideVolume() }

        GlintTexture {
            id: picture
            objectName: "picture"
            readonly property real ratio: state.aspectRatio > 0 ? state.aspectRatio : 1.7777
            readonly property bool wideArea: parent.width / Math.max(1, parent.height) > ratio
            width: wideArea ? parent.height * ratio : parent.width
            height: wideArea ? parent.height : parent.width / ratio
            anchors.centerIn: parent
            // The texture draws the latest frame it holds, which may come before its size and
            // aspect (and the first-frame notice that lifts the cover) reach this thread: the
            // picture is drawn once they have.
            // qmllint: this Qt's checker knows no 64-bit integer property type.
            textureId: videoFace.visible && state.pictureShaped ? state.textureId : -1 // qmllint disable type
            smooth: true
        }

        UnusedText {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 32, 600)
        }

        // The statistics overlay, or else the metadata overlay; never both.
        Loader {
            objectName: "statisticsOverlay"
            x: 16
            width: parent.width - 32
            height: 134
            anchors.bottom: parent.bottom
            anchors.bottomMargin: state.fullScreen ? 152 : 16
            active: videoFace.visible && state.showStatistics
            source: screen.statisticsOverlayUrl
        }
        Loader {
            objectName: "metadataOverlay"
            anchors.fill: parent
            active: videoFace.visible && state.showMetadata
            source: screen.metadataOverlayUrl
        }

        LatencyTime {
            y: 60
            width: parent.width
            visible: state.showLatencyClock
            screenState: state.showLatencyClock ? state : null
        }

        // The snapshot flash: up in 40 ms, held, down in 40 ms; a new snapshot starts it again.
        Image {
            id: flash
            objectName: "snapshotFlash"
            anchors.fill: parent
            visible: flashAnimation.running
            opacity: 0
            source: "qrc:/assets/images/snapshotoverlay.svg"
            SequentialAnimation {
                id: flashAnimation
                NumberAnimation { target: flash; property: "opacity"; from: 0; to: 1; duration: 40 }
                PauseAnimation { duration: 186 }
                NumberAnimation { target: flash; property: "opacity"; from: 1; to: 0; duration: 40 }
            }
            Connections {
                target: Snapshot
                function onTriggeredChanged() { flashAnimation.restart() }
            }
        }

        Rectangle {
            objectName: "waitingCover"
            anchors.fill: parent
            visible: state.waiting
            color: Qt.rgba(0x1E / 255, 0x1F / 255, 0x21 / 255, 204 / 255)
            VectorAnimation {
                id: coverAnimation
                anchors.centerIn: parent
                width: 160
                height: 160
                path: state.loaderAnimation
            }
            FailureText {
                anchors.top: coverAnimation.bottom
                anchors.topMargin: 16
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width - 32, 600)
            }
        }
    }

    // The address's settings that set nothing here (another tool's keys), named as not used.
    component UnusedText: Text {
        objectName: "unusedSettings"
        visible: text.length > 0
        topPadding: 4
        bottomPadding: 4
        // Dark behind the words, so that they read over any picture.
        Rectangle {
            z: -1
            anchors.centerIn: parent
            width: parent.contentWidth + 16
            height: parent.contentHeight + 8
            radius: 4
            color: "#B31E1F21"
        }
        text: screen.screenState.unusedSettings
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
        color: "#FFB9BACB"
    }

    // What the engine last gave as the reason no stream shows, whole (it wraps). Inside the
    // text, "state" would be the text's own state: the screen's is reached by the screen.
    component FailureText: Text {
        objectName: "failureReason"
        visible: text.length > 0
        topPadding: 16
        text: screen.screenState.failureReason
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        font: KoviUITheme.font(KoviUITheme.GothamBook, 16)
        color: "#FFFC6F6F"
    }
}
