pragma ComponentBehavior: Bound
import QtQuick
import Lumenar.App
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// "Audio Tracks": the audio streams of the selected program, numbered among themselves.
DialogPopup {
    id: popup

    property AudioSelectDialogState dialog

    width: 560
    height: 430

    Connections {
        target: popup.dialog
        function onFinished() { popup.close() }
    }

    // The content is made with the dialog, as its ids need: no deferred making wanted.
    contentItem: FocusScope { // qmllint disable deferred-property-id
        focus: true
        Keys.onEscapePressed: popup.dialog.cancel()
        Keys.onReturnPressed: popup.dialog.apply()

        DialogHeader {
            width: parent.width
            icon: "assets/images/AR_audio_tracks.svg"
            title: "Audio Tracks"
            onCloseClicked: popup.dialog.cancel()
        }

        Rectangle {
            id: strip
            x: 32
            y: 72
            width: parent.width - 64
            height: 32
            color: KoviUITheme.windowBackground
            Text {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "TRACK LIST"
                font: KoviUITheme.font(KoviUITheme.GothamMedium, 12)
                color: KoviUITheme.fieldLabel
                textFormat: Text.PlainText
            }
        }

        KOVIUIScrollbar {
            x: 32
            y: strip.y + strip.height
            width: parent.width - 64
            height: 200
            controller: trackList
            ListView {
                id: trackList
                objectName: "trackList"
                anchors.fill: parent
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: popup.dialog ? popup.dialog.rows : []
                delegate: T.AbstractButton {
                    id: trackRow
                    required property int pid
                    required property int number
                    required property string description
                    required property bool selected
                    objectName: "trackRow" + number
                    width: ListView.view.width
                    height: 40
                    focusPolicy: Qt.NoFocus
                    onClicked: popup.dialog.select(pid)
                    // The content is made with the dialog, as its ids need: no deferred making wanted.
                    contentItem: Item { // qmllint disable deferred-property-id
                        KOVIUIRadio {
                            id: radio
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            value: trackRow.pid
                            currentValue: trackRow.selected ? trackRow.pid : -1
                        }
                        Text {
                            x: radio.x + radio.width + 12
                            width: parent.width - x - 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: trackRow.number + "   " + trackRow.description
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
                            color: "white"
                            textFormat: Text.PlainText
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 1
                            color: KoviUITheme.outlineDisabled
                        }
                    }
                }
                // The chosen track starts as the first visible row, as far as the list scrolls.
                // qmllint: this Qt's checker takes Qt.callLater for a value, not a method.
                Component.onCompleted: Qt.callLater(function() { // qmllint disable type
                    if (popup.dialog && popup.dialog.initialOffset > 0)
                        contentY = Math.min(popup.dialog.initialOffset, Math.max(0, contentHeight - height))
                })
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 32
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 32
            spacing: 16
            KOVIUIButton {
                objectName: "cancelButton"
                type: KOVIUIButtonType.Secondary
                text: "CANCEL"
                pressAction: function() { popup.dialog.cancel() }
            }
            KOVIUIButton {
                objectName: "applyButton"
                type: KOVIUIButtonType.Primary
                text: "APPLY"
                pressAction: function() { popup.dialog.apply() }
            }
        }
    }
}
