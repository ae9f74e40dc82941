pragma ComponentBehavior: Bound
import QtQuick
import Lumenar.App
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// "What's New!": the release highlights page by page, with the list of pages on the right.
DialogPopup {
    id: popup

    property WhatsNewDialogState dialog

    width: 658
    height: 438

    Connections {
        target: popup.dialog
        function onFinished() { popup.close() }
        function onChanged() { sidePanel.keepCurrentInView() }
    }

    contentItem: FocusScope { /* made with the dialog, not deferred: the dialog reaches its ids */ // qmllint disable deferred-property-id
        focus: true
        Keys.onEscapePressed: popup.dialog.closeWithoutRecording()

        Item {
            id: left
            width: 448
            height: parent.height

            Image {
                width: parent.width
                height: 65
                source: "qrc:/assets/images/WhatsNew-Header-Background.png"
                fillMode: Image.Stretch
                Column {
                    x: 24
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: "What's New!"
                        font: KoviUITheme.font(KoviUITheme.GothamMedium, 18)
                        color: "white"
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "releaseName"
                        text: (popup.dialog ? popup.dialog.product.toUpperCase() : "") + " " + (popup.dialog ? popup.dialog.version : "")
                        font: KoviUITheme.font(KoviUITheme.GothamBook, 11)
                        color: KoviUITheme.bodyText
                        textFormat: Text.PlainText
                    }
                }
                T.AbstractButton {
                    objectName: "closeIcon"
                    x: parent.width - width - 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    focusPolicy: Qt.NoFocus
                    onClicked: popup.dialog.closeWithoutRecording()
                    contentItem: Item {
                        KOVIUIIcon { anchors.centerIn: parent; width: 18; height: 18; name: "assets/images/AR_close.svg" }
                    }
                }
            }

            Text {
                objectName: "pageCounter"
                x: 24
                y: 81
                text: popup.dialog ? popup.dialog.counter : ""
                font: KoviUITheme.font(KoviUITheme.GothamMedium, 11)
                color: KoviUITheme.accentBlue
                textFormat: Text.PlainText
            }

            KOVIUIScrollbar {
                id: strip
                x: 24
                y: 101
                width: parent.width - 48
                height: 127
                orientation: Qt.Horizontal
                controller: imageStrip
                ListView {
                    id: imageStrip
                    objectName: "imageStrip"
                    anchors.fill: parent
                    orientation: ListView.Horizontal
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: popup.dialog ? popup.dialog.images : []
                    delegate: Item {
                        id: stripEntry
                        required property string modelData
                        width: picture.width + 16
                        height: 115
                        Image {
                            id: picture
                            height: 115
                            fillMode: Image.PreserveAspectFit
                            source: stripEntry.modelData
                            layer.enabled: true
                        }
                    }
                }
            }

            Text {
                objectName: "pageTitle"
                x: 24
                y: strip.y + strip.height + 8
                width: parent.width - 48
                text: popup.dialog ? popup.dialog.title : ""
                font: KoviUITheme.font(KoviUITheme.GothamMedium, 16)
                color: "white"
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Text {
                id: description
                x: 24
                y: strip.y + strip.height + 34
                width: parent.width - 48
                height: 64
                text: popup.dialog ? popup.dialog.description : ""
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                font: KoviUITheme.font(KoviUITheme.GothamBook, 13)
                color: KoviUITheme.bodyText
                textFormat: Text.PlainText
            }
            T.AbstractButton {
                objectName: "pageLink"
                    implicitWidth: contentItem.implicitWidth
                    implicitHeight: contentItem.implicitHeight
                visible: popup.dialog && popup.dialog.linkUrl.length > 0
                x: 24
                y: description.y + description.height + 2
                focusPolicy: Qt.NoFocus
                onClicked: popup.dialog.openLink()
                contentItem: Text {
                    text: popup.dialog ? popup.dialog.linkText : ""
                    font: KoviUITheme.font(KoviUITheme.GothamMedium, 12)
                    color: KoviUITheme.accentBlue
                    textFormat: Text.PlainText
                }
            }

            Row {
                x: 24
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 20
                spacing: 12
                KOVIUIButton {
                    objectName: "dismissButton"
                    size: KOVIUIButtonSize.Small
                    type: KOVIUIButtonType.Ghost
                    text: "DISMISS"
                    pressAction: function() { popup.dialog.dismiss() }
                }
                Item { width: 96; height: 1 }
                KOVIUIButton {
                    objectName: "backButton"
                    size: KOVIUIButtonSize.Small
                    type: KOVIUIButtonType.Secondary
                    text: "BACK"
                    pressAction: popup.dialog && popup.dialog.index > 0 ? function() { popup.dialog.goBack() } : null
                }
                KOVIUIButton {
                    objectName: "nextButton"
                    size: KOVIUIButtonSize.Small
                    type: KOVIUIButtonType.Primary
                    text: popup.dialog && popup.dialog.lastPage ? "DONE" : "NEXT"
                    pressAction: function() { popup.dialog.goForward() }
                }
            }
        }

        Rectangle {
            x: left.width
            width: 210
            height: parent.height
            color: KoviUITheme.windowBackground
            radius: 8

            Text {
                x: 16
                y: 24
                text: "IN THIS RELEASE"
                font: KoviUITheme.font(KoviUITheme.GothamMedium, 12)
                color: KoviUITheme.fieldLabel
                textFormat: Text.PlainText
            }
            Rectangle { y: 56; width: parent.width; height: 1; color: KoviUITheme.outlineDisabled }

            ListView {
                id: sidePanel
                objectName: "sidePanel"
                y: 57
                width: 210
                height: 5 * 72
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: popup.dialog ? popup.dialog.sideTitles : []
                function keepCurrentInView() {
                    const target = popup.dialog.sidePanelTarget(contentY)
                    if (target >= 0)
                        Qt.callLater(function() { sidePanel.contentY = Math.min(target, Math.max(0, sidePanel.contentHeight - sidePanel.height)) })
                }
                delegate: T.AbstractButton {
                    id: sideRow
                    required property string modelData
                    required property int index
                    readonly property bool current: popup.dialog && popup.dialog.index === index
                    objectName: "sideRow" + index
                    width: 210
                    height: 72
                    focusPolicy: Qt.NoFocus
                    onClicked: popup.dialog.selectPage(index)
                    background: Rectangle {
                        color: sideRow.current ? "#2A2C36" : "transparent"
                        Rectangle {
                            visible: sideRow.current
                            anchors.right: parent.right
                            width: 4
                            height: parent.height
                            color: KoviUITheme.accentBlue
                        }
                    }
                    contentItem: Text {
                        leftPadding: 16
                        rightPadding: 16
                        verticalAlignment: Text.AlignVCenter
                        text: sideRow.modelData
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font: KoviUITheme.font(KoviUITheme.GothamBook, 13)
                        color: sideRow.current ? "white" : KoviUITheme.secondaryText
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }
}
