import QtQuick
import Lumenar.App
import QtQuick.Templates as T
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets

// "Program Info": one program's map table as text, with a copy button.
DialogPopup {
    id: popup

    property ProgramInfoDialogState dialog

    width: 560
    height: 515

    // The content is made with the dialog, as its ids need: no deferred making wanted.
    contentItem: FocusScope { // qmllint disable deferred-property-id
        focus: true
        Keys.onEscapePressed: popup.close()

        DialogHeader {
            width: parent.width
            icon: "assets/images/AR_information.svg"
            title: "Program Info"
            onCloseClicked: popup.close()
        }

        Text {
            objectName: "programHeadline"
            x: 32
            y: 72
            text: popup.dialog ? popup.dialog.headline : ""
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
            color: "white"
            maximumLineCount: 1
            textFormat: Text.PlainText
        }

        Rectangle {
            x: 32
            y: 104
            width: parent.width - 64
            height: 311
            radius: 6
            color: KoviUITheme.windowBackground

            KOVIUIScrollbar {
                anchors.fill: parent
                anchors.margins: 8
                controller: infoList
                Flickable {
                    id: infoList
                    objectName: "infoList"
                    anchors.fill: parent
                    clip: true
                    contentWidth: width
                    contentHeight: infoText.height
                    boundsBehavior: Flickable.StopAtBounds
                    Text {
                        id: infoText
                        objectName: "infoText"
                        width: infoList.width - 12
                        text: popup.dialog ? popup.dialog.infoText : ""
                        wrapMode: Text.WrapAnywhere
                        font: KoviUITheme.font(KoviUITheme.RobotoCondensed, 12)
                        color: KoviUITheme.bodyText
                        textFormat: Text.PlainText
                    }
                }
            }
        }

        CopyButton {
            objectName: "copyButton"
            x: 32
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 32
            copyAction: function() { popup.dialog.copyText() }
        }

        KOVIUIButton {
            objectName: "doneButton"
            anchors.right: parent.right
            anchors.rightMargin: 32
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 32
            type: KOVIUIButtonType.Primary
            text: "DONE"
            pressAction: function() { popup.close() }
        }
    }
}
