import QtQuick
import QtQuick.Templates as T
import QtQuick.Shapes
import Lumenar.Common.KoviUI

// The purple hover tooltip of the element it is placed in (it covers its parent). It opens after
// the pointer has rested on the element for `showDelay`, above the element when there is room
// and below it otherwise, and closes on leaving or on any press anywhere.
Item {
    id: root

    property string message
    property font messageFont: KoviUITheme.font(KoviUITheme.GothamBook, 14)
    property color messageColor: "white"
    property bool suppressed: false
    property int showDelay: 400
    readonly property Item child: parent
    readonly property bool shown: _shown
    readonly property var placement: _placement

    property bool _shown: false
    property var _placement: KOVIUITooltipLayout.place(Qt.size(0, 0), Qt.rect(0, 0, 0, 0))

    anchors.fill: parent

    function toggle() {
        openTimer.stop()
        if (_shown) {
            _shown = false
            return
        }
        if (suppressed || !child || !layer.parent)
            return
        const origin = child.mapToItem(null, 0, 0)
        _placement = KOVIUITooltipLayout.place(Qt.size(layer.parent.width, layer.parent.height),
                                               Qt.rect(origin.x, origin.y, child.width, child.height))
        _shown = true
    }

    onSuppressedChanged: {
        if (suppressed && _shown)
            Qt.callLater(() => { if (root._shown) root.toggle() })
    }

    HoverHandler {
        id: hover
        onHoveredChanged: {
            if (hovered) {
                if (!root._shown && !KoviUIPointerListener.pointerDown)
                    openTimer.restart()
            } else {
                openTimer.stop()
                if (root._shown)
                    root.toggle()
            }
        }
    }

    Timer {
        id: openTimer
        objectName: "openTimer"
        interval: root.showDelay
        onTriggered: root.toggle()
    }

    Connections {
        target: KoviUIPointerListener
        function onPressed() {
            openTimer.stop()
            if (root._shown)
                root.toggle()
        }
    }

    // The layer: a band as wide as the window, in the window's overlay, shown and hidden at once.
    Item {
        id: layer
        objectName: "tooltipLayer"
        parent: root.T.Overlay.overlay
        visible: root._shown
        z: 1000
        width: parent ? parent.width : 0
        height: body.height + KOVIUITooltipLayout.arrowSize
        y: !parent ? 0 : root._placement.hasTop ? root._placement.top
                                                 : parent.height - root._placement.bottom - height

        Rectangle {
            id: body
            objectName: "tooltipBody"
            color: KoviUITheme.tooltip
            radius: 6
            width: label.implicitWidth + 16
            height: label.implicitHeight + 16
            x: KOVIUITooltipLayout.alignedLeft(root._placement.tooltipAlignment, layer.width, width)
            y: root._placement.inverted ? KOVIUITooltipLayout.arrowSize : 0

            Text {
                id: label
                x: 8
                y: 8
                text: root.message
                font: root.messageFont
                color: root.messageColor
                textFormat: Text.PlainText
            }
        }

        TooltipArrow {
            objectName: "tooltipArrow"
            inverted: root._placement.inverted
            x: KOVIUITooltipLayout.alignedLeft(root._placement.arrowAlignment, layer.width, width) - width / 2
            y: root._placement.inverted ? 0 : body.height
        }
    }
}
