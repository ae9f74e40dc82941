import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// The kit's always-visible scrollbar beside the scrolling view it holds; it follows `controller`
// only, not views nested deeper.
Item {
    id: root

    property Flickable controller: null
    property real inset: 0
    property int orientation: Qt.Vertical
    default property alias content: holder.data
    readonly property alias bar: scrollBar

    Item {
        id: holder
        anchors.fill: parent
    }

    T.ScrollBar {
        id: scrollBar
        objectName: "scrollBar"
        readonly property bool isVertical: root.orientation === Qt.Vertical
        orientation: root.orientation
        policy: T.ScrollBar.AlwaysOn
        interactive: true
        padding: 0
        x: isVertical ? root.width - width - root.inset : root.inset
        y: isVertical ? root.inset : root.height - height - root.inset
        width: isVertical ? 6 : root.width - 2 * root.inset
        height: isVertical ? root.height - 2 * root.inset : 6
        size: !root.controller ? 1 : isVertical ? root.controller.visibleArea.heightRatio : root.controller.visibleArea.widthRatio
        minimumSize: (isVertical ? height : width) > 0 ? Math.min(1, 100 / (isVertical ? height : width)) : 0
        visible: size < 1

        // Follow the view, and move it while the thumb is dragged.
        Binding on position {
            when: !scrollBar.pressed && !!root.controller
            value: !root.controller ? 0 : scrollBar.isVertical ? root.controller.visibleArea.yPosition : root.controller.visibleArea.xPosition
        }
        onPositionChanged: {
            if (!pressed || !root.controller)
                return
            if (isVertical)
                root.controller.contentY = position * root.controller.contentHeight
            else
                root.controller.contentX = position * root.controller.contentWidth
        }

        contentItem: Rectangle {
            implicitWidth: 6
            implicitHeight: 6
            radius: 3
            color: KoviUITheme.scrollbarThumb
        }
        background: Rectangle {
            radius: 3
            color: KoviUITheme.scrollbarTrack
        }
    }
}
