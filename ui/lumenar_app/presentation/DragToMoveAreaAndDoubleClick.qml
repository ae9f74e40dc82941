import QtQuick
import Lumenar.App

// The area by which the window is moved; a second press within 499 ms toggles maximise.
Item {
    id: area

    property TopBarState topBarState: null
    default property alias content: holder.data

    Item { id: holder; anchors.fill: parent }

    DragHandler {
        target: null
        onActiveChanged: if (active && area.topBarState) area.topBarState.startDragging()
    }
    TapHandler {
        gesturePolicy: TapHandler.DragThreshold
        onPressedChanged: {
            if (!pressed || !area.topBarState)
                return
            if (DoubleClickWindow.press(Date.now()))
                area.topBarState.toggleMaximize()
        }
    }
}
