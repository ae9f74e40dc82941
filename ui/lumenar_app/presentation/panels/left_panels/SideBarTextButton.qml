import QtQuick
import Lumenar.Common.KoviUI
import Lumenar.Common.Widgets

// A quick link of the main menu: one line of a stream's title; a title that does not fit shows
// in full in a tooltip.
Item {
    id: button

    property string title
    property var action: null
    readonly property font titleFont: KoviUITheme.font(KoviUITheme.GothamBook, 13)

    implicitWidth: 240
    height: 26

    TextOverflowBuilder {
        id: overflow
        width: parent.width - 30
        x: 30
        anchors.verticalCenter: parent.verticalCenter
        text: button.title
        font: button.titleFont
        Text {
            objectName: "title"
            width: parent.width
            text: button.title
            font: button.titleFont
            color: "#FF9595A1"
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            AnimatedTooltip { message: button.title; suppressed: !overflow.overflowing }
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: if (typeof button.action === "function") button.action.call(button) }
}
