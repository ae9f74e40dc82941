pragma ComponentBehavior: Bound
import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI

// The application log: the engine's lines, newest at the bottom, with COPY for all of them.
Item {
    id: panel

    readonly property alias loggerState: logModel

    LoggerPanelState { id: logModel }

    Row {
        id: header
        x: 16
        y: 16
        height: 26
        spacing: 8
        KOVIUIIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            name: "assets/images/AR_index.svg"
            color: "white"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Application Log"
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 16)
            color: "white"
        }
    }
    KOVIUIIcon {
        objectName: "loggerClose"
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: 19
        width: 20
        height: 20
        name: "assets/images/AR_clear.svg"
        color: KoviUITheme.secondaryText
        TapHandler { onTapped: logModel.hide() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    Rectangle {
        objectName: "logBox"
        x: 16
        y: 58
        width: parent.width - 24
        height: copyButton.y - 16 - y
        radius: 6
        color: "#FF151618"
        // The lines stay put under the pointer.
        HoverHandler { id: logPointer }
        Binding { target: logModel; property: "held"; value: logPointer.hovered }
        KOVIUIScrollbar {
            anchors.fill: parent
            anchors.margins: 6
            controller: list
            ListView {
                id: list
                objectName: "logList"
                anchors.fill: parent
                anchors.rightMargin: 10
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                verticalLayoutDirection: ListView.BottomToTop
                model: logModel.lines
                // A line is cut to the box's width; a click opens it whole (wrapped) and a
                // second click, or a click on another, cuts it again. The engine's tags come
                // first, and the words that matter are at the end.
                currentIndex: -1
                delegate: Text {
                    id: logLine
                    required property string line
                    required property int index
                    readonly property bool whole: ListView.isCurrentItem
                    width: ListView.view.width
                    text: line.trim()
                    font: KoviUITheme.font(KoviUITheme.RobotoCondensed, 12)
                    color: "white"
                    elide: whole ? Text.ElideNone : Text.ElideRight
                    wrapMode: whole ? Text.WrapAnywhere : Text.NoWrap
                    maximumLineCount: whole ? 100 : 1
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    TapHandler {
                        onTapped: list.currentIndex = logLine.whole ? -1 : logLine.index
                    }
                }
            }
        }
    }

    KOVIUIButton {
        id: copyButton
        objectName: "logCopyButton"
        x: 16
        y: parent.height - height - 16
        width: 100
        height: 30
        type: KOVIUIButtonType.Secondary
        text: logModel.copied ? "COPIED" : "COPY"
        pressAction: function() { logModel.copy() }
        contentItem: Item {
            Row {
                anchors.centerIn: parent
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: copyButton.text
                    font: copyButton.font
                    color: copyButton.labelColor
                    textFormat: Text.PlainText
                }
                KOVIUIIcon {
                    visible: logModel.copied
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    name: "assets/images/AR_checkmark.svg"
                    color: "#FF69E388"
                }
            }
        }
    }
}
