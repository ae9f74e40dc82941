import QtQuick
import QtQuick.Window
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets

// Every control of the kit on one page, for a look in a real window.
Window {
    id: window
    width: 1280
    height: 860
    visible: true
    color: KoviUITheme.windowBackground
    title: "Lumenar Viewer controls"

    property alias menuButton: menuButton
    property alias tooltip: tip
    property alias centerArea: centerArea
    property alias toast: programToast

    function noop() {}

    Component { id: programToast; ProgramNotFoundToastWidget { } }

    Item {
        id: centerArea
        anchors.fill: parent
    }

    Column {
        x: 24
        y: 20
        spacing: 14

        Text { text: "Buttons"; font: KoviUITheme.font(KoviUITheme.GothamMedium, 20); color: "white" }
        Row {
            spacing: 12
            KOVIUIButton { text: "PLAY"; type: KOVIUIButtonType.Primary; pressAction: window.noop }
            KOVIUIButton { text: "CANCEL"; type: KOVIUIButtonType.Secondary; pressAction: window.noop }
            KOVIUIButton { text: "DISMISS"; type: KOVIUIButtonType.Ghost; pressAction: window.noop }
            KOVIUIButton { text: "DELETE"; type: KOVIUIButtonType.Danger; pressAction: window.noop }
            KOVIUIButton { text: "PENDING"; type: KOVIUIButtonType.Status; buttonState: KOVIUIButtonState.Pending; pressAction: window.noop }
            KOVIUIButton { text: "FAILED"; type: KOVIUIButtonType.Status; buttonState: KOVIUIButtonState.Error; pressAction: window.noop }
            KOVIUIButton { text: "BACK"; type: KOVIUIButtonType.Secondary; size: KOVIUIButtonSize.Small; pressAction: window.noop }
            KOVIUIButton { text: "DISABLED"; type: KOVIUIButtonType.Primary }
            CopyButton { width: 130; height: 40 }
            CopyButton { width: 130; height: 40; copied: true }
        }

        Text { text: "Form controls"; font: KoviUITheme.font(KoviUITheme.GothamMedium, 20); color: "white" }
        Row {
            spacing: 24
            KOVIUIToggleGroup2 {
                width: 320
                labels: ["Video", "Audio", "Network"]
                dotColors: ["#FF9940", "#69E388", "#5A9BFF"]
                selected: [true, false, true]
            }
            KOVIUIToggleGroup3 { labels: ["Statistics", "Metadata", "Log"]; selected: [true, false, false] }
            KOVIUIToggleGroup3 { labels: ["Quick", "Advanced"]; selected: [false, false] }
            KOVIUISwitchLabel { width: 200; height: 24; text: "Stay on Top"; value: true }
            KOVIUISwitchLabel { width: 200; height: 24; text: "Disable Audio"; value: false }
        }
        Row {
            spacing: 24
            KOVIUITextField { width: 232; label: "Stream Name"; required: true; initialText: "Camera 3"; placeholder: "Name" }
            KOVIUITextField { width: 232; label: "Port"; required: true; initialText: ""; validator: t => t.length ? null : "Must enter a port." }
            KOVIUITextField { width: 232; label: "Passphrase"; keyboardType: KOVIUITextField.VisiblePassword; initialText: "secretpass" }
            KOVIUITextField { width: 232; label: "Latency"; enabled: false; initialText: "120" }
            KOVIUIDisabledText { y: 12; width: 232; height: 66; label: "Local Address"; text: "ANY" }
        }
        Row {
            spacing: 24
            KOVIUITag { label: "saved_streams.lumenar" }
            KOVIUITag { width: 130; label: "a_very_long_export_file_name.lumenar" }
            KOVIUIRadioButton { text: "SRT"; value: "srt"; currentValue: "srt" }
            KOVIUIRadioButton { text: "UDP"; value: "udp"; currentValue: "srt" }
            KOVIUIRadioButton { text: "Rendezvous"; value: "r"; currentValue: "srt"; enabled: false }
        }

        Text { text: "Lists and menus"; font: KoviUITheme.font(KoviUITheme.GothamMedium, 20); color: "white" }
        Row {
            spacing: 24
            Rectangle {
                width: 320
                height: 170
                color: KoviUITheme.surface
                radius: 6
                KOVIUIScrollbar {
                    anchors.fill: parent
                    anchors.margins: 6
                    controller: list
                    inset: 2
                    ListView {
                        id: list
                        anchors.fill: parent
                        clip: true
                        model: 12
                        delegate: KOVIUIListTile {
                            required property int index
                            width: ListView.view.width - 12
                            tileHeight: 36
                            titleText: "srt://10.0.0." + (index + 5) + ":5000"
                            titleColor: "white"
                            trailing: Component { KOVIUIIcon { width: 16; height: 16; name: "assets/images/AR_more_vertical.svg"; color: KoviUITheme.secondaryText } }
                        }
                    }
                }
            }
            Column {
                spacing: 8
                KOVIUIListTile {
                    width: 320
                    tileHeight: 32
                    titleText: "Camera 3 (two lines)"
                    titleColor: "white"
                    subtitleText: "2024-05-01, 10:15 am"
                    subtitleColor: KoviUITheme.secondaryText
                    leading: Component { Rectangle { width: 16; height: 16; radius: 3; color: KoviUITheme.fieldLabel } }
                }
                KOVIUIExpansionTile {
                    width: 320
                    initiallyExpanded: true
                    icon: "assets/images/AR_more_vertical.svg"
                    title: Component { Text { text: "PID 481  (KLV)"; color: "white"; font: KoviUITheme.font(KoviUITheme.GothamMedium, 14) } }
                    trailing: Component { Text { text: "12 tags"; color: KoviUITheme.secondaryText; font: KoviUITheme.font(KoviUITheme.RobotoCondensed, 12, 0) } }
                    Text { text: "Platform Heading Angle   271.3"; color: KoviUITheme.bodyText; font: KoviUITheme.font(KoviUITheme.RobotoCondensed, 14, -0.35) }
                    Text { text: "Sensor Latitude   48.1374"; color: KoviUITheme.bodyText; font: KoviUITheme.font(KoviUITheme.RobotoCondensed, 14, -0.35) }
                }
                Text { text: "160"; color: "#FF9940"; font: KoviUITheme.font(KoviUITheme.RobotoMono, 72, 0) }
            }
            Column {
                spacing: 8
                Rectangle {
                    width: 44
                    height: 44
                    radius: 6
                    color: KoviUITheme.track
                    KOVIUIIcon { anchors.centerIn: parent; width: 20; height: 20; name: "assets/images/AR_status_ok.svg"; color: KoviUITheme.success }
                    AnimatedTooltip { id: tip; message: "Take a snapshot" }
                }
                KOVIUIPopupMenuButton {
                    id: menuButton
                    width: 180
                    height: 36
                    position: KOVIUIPopupMenuPosition.Under
                    color: KoviUITheme.track
                    surfaceTintColor: KoviUITheme.track
                    menuItemsBuilder: () => [
                        { value: 0, text: "Ultra Low Latency" },
                        { value: 1, text: "Low Latency" },
                        { value: 2, text: "Balanced", isCurrentChoice: true },
                        { value: 3, text: "High Quality", enabled: false },
                    ]
                    Rectangle {
                        width: 180
                        height: 36
                        radius: 4
                        color: KoviUITheme.track
                        Text { anchors.centerIn: parent; text: "Latency: Balanced"; color: "white"; font: KoviUITheme.font(KoviUITheme.GothamBook, 14) }
                    }
                }
            }
        }
    }
}
