import QtQuick
import Lumenar.App
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// The licence text as formatted text in one scrolling column, acknowledged with OKAY.
DialogPopup {
    id: popup

    property EulaDialogState dialog

    width: 600
    height: 650

    Connections {
        target: popup.dialog
        function onFinished() { popup.close() }
    }

    contentItem: Item { /* made with the dialog, not deferred: the dialog reaches its ids */ // qmllint disable deferred-property-id
        Rectangle {
            x: 24
            y: 24
            width: parent.width - 48
            height: parent.height - 48 - 44 - 24
            radius: 8
            color: KoviUITheme.windowBackground

            KOVIUIScrollbar {
                anchors.fill: parent
                anchors.margins: 16
                controller: licence
                Flickable {
                    id: licence
                    objectName: "licenceText"
                    anchors.fill: parent
                    clip: true
                    contentWidth: width
                    contentHeight: licenceText.height
                    boundsBehavior: Flickable.StopAtBounds
                    Text {
                        id: licenceText
                        width: licence.width - 12
                        text: popup.dialog ? popup.dialog.html : ""
                        // The one rich text of the dialogs: our own licence asset.
                        textFormat: Text.RichText
                        wrapMode: Text.WordWrap
                        font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
                        color: KoviUITheme.bodyText
                        linkColor: KoviUITheme.accentBlue
                    }
                }
            }
        }

        KOVIUIButton {
            objectName: "okayButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            width: 168
            height: 44
            type: KOVIUIButtonType.Primary
            text: "OKAY"
            pressAction: function() { popup.dialog.okay() }
        }
    }
}
