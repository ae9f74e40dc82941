import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI

// The help center: the release highlights, the documentation and release notes, the version,
// the terms, feedback and the maker's contacts.
Item {
    id: page

    signal closeDrawer()
    readonly property alias helpState: helpModel

    LeftHelpCenterPanelState {
        id: helpModel
        onCloseDrawer: page.closeDrawer()
    }

    component Card: Rectangle {
        id: card
        property string icon
        property string label
        property var action: null
        width: parent.width
        height: 128
        radius: 6
        color: hover.hovered ? "#FF33343C" : "#FF2A2B31"
        Column {
            anchors.centerIn: parent
            spacing: 10
            KOVIUIIcon { anchors.horizontalCenter: parent.horizontalCenter; width: 48; height: 48; name: card.icon; color: "white" }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: card.label; font: KoviUITheme.font(KoviUITheme.GothamMedium, 14); color: "white" }
        }
        HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: card.action.call(card) }
    }
    component Heading: Column {
        property string text
        width: parent.width
        spacing: 6
        Text { text: parent.text; font: KoviUITheme.font(KoviUITheme.GothamMedium, 16); color: "white" }
        Rectangle { width: parent.width; height: 1; color: KoviUITheme.track }
    }
    component Label: Text {
        font: KoviUITheme.font(KoviUITheme.GothamMedium, 13)
        color: "white"
    }
    component Small: Text {
        width: parent.width
        wrapMode: Text.WordWrap
        font: KoviUITheme.font(KoviUITheme.GothamBook, 13)
        color: "#FF9595A1"
    }
    component Link: Text {
        id: link
        property var action: null
        font: KoviUITheme.font(KoviUITheme.GothamBook, 13)
        color: "#FF5A9BFF"
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        TapHandler { onTapped: link.action.call(link) }
    }

    Row {
        id: header
        height: 32
        spacing: 10
        KOVIUIIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            name: "assets/images/AR_help.svg"
            color: "#FF3FC1C9"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Help Center"
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 18)
            color: "white"
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.topMargin: 44
        clip: true
        contentHeight: items.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: items
            width: flick.width
            spacing: 16

            Column {
                width: parent.width
                spacing: 8
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Get the Support\nYou Need"
                    font: KoviUITheme.font(KoviUITheme.GothamMedium, 24)
                    color: "white"
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Welcome to your go-to\nresource for all things Lumenar Viewer."
                    font: KoviUITheme.font(KoviUITheme.GothamBook, 12)
                    color: "#FF9595A1"
                }
            }
            Card {
                objectName: "whatsNewCard"
                icon: "assets/images/AR_whats_new_xl.svg"
                label: "What's New?"
                action: function() { helpModel.showWhatsNew(page) }
            }
            Card {
                objectName: "documentationCard"
                icon: "assets/images/AR_documentation_xl.svg"
                label: "Documentation"
                action: function() { helpModel.openDocumentation() }
            }
            Card {
                objectName: "releaseNotesCard"
                icon: "assets/images/AR_index_xl.svg"
                label: "Release Notes"
                action: function() { helpModel.openReleaseNotes() }
            }

            Heading { text: "About Lumenar Viewer" }
            Label { text: "Release Version" }
            Small { objectName: "versionText"; text: helpModel.versionText }
            Label { text: "Legal Information" }
            Link { objectName: "termsLink"; text: "Terms and Conditions"; action: function() { helpModel.openTerms() } }

            Heading { text: "Feedback" }
            Label { text: "Your opinion matters!" }
            Small { text: "Send us your feedback and help us improve Lumenar Viewer." }
            KOVIUIButton {
                objectName: "sendFeedback"
                type: KOVIUIButtonType.Secondary
                size: KOVIUIButtonSize.Small
                text: "SEND FEEDBACK"
                pressAction: function() { helpModel.sendFeedback() }
            }

            Heading { text: "Contact Us" }
            Label { text: "General Inquiries" }
            Link { objectName: "contactLink"; text: "Contact Us"; action: function() { helpModel.openContact() } }
            Label { text: "Product Information" }
            Row {
                width: parent.width
                height: 40
                TextEdit {
                    objectName: "inquiriesAddress"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - copy.width
                    text: helpModel.inquiriesAddress
                    readOnly: true
                    selectByMouse: true
                    persistentSelection: false
                    wrapMode: TextEdit.NoWrap
                    clip: true
                    font: KoviUITheme.font(KoviUITheme.GothamBook, 13)
                    color: "#FF5A9BFF"
                    selectionColor: KoviUITheme.fieldLabel
                    textFormat: TextEdit.PlainText
                }
                CopyIconButton {
                    id: copy
                    objectName: "inquiriesCopy"
                    text: helpModel.inquiriesAddress
                    color: "white"
                }
            }
        }
    }
}
