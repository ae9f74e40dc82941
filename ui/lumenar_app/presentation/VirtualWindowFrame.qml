pragma ComponentBehavior: Bound
import QtQuick
import Lumenar.App

// The frame of the window without a system title bar: a thin border, and edges and corners
// that resize the window with the pointer (the window manager holds its minimum size). Neither
// is there while the window is maximised or full screen.
Item {
    id: frame
    objectName: "windowFrame"

    readonly property int edge: 5
    readonly property int corner: 12
    readonly property color borderColor: "#FF525362"

    WindowFrame { id: frameState }

    Rectangle {
        objectName: "windowBorder"
        anchors.fill: parent
        visible: frameState.framed
        color: "transparent"
        border.width: 1
        border.color: frame.borderColor
    }

    component Grip: MouseArea {
        property int edges: 0
        visible: frameState.framed
        acceptedButtons: Qt.LeftButton
        hoverEnabled: true
        onPressed: mouse => { mouse.accepted = frameState.startResizing(edges) }
    }

    Grip { objectName: "resizeTop"; edges: Qt.TopEdge; cursorShape: Qt.SizeVerCursor
           x: frame.corner; width: frame.width - 2 * frame.corner; height: frame.edge }
    Grip { objectName: "resizeBottom"; edges: Qt.BottomEdge; cursorShape: Qt.SizeVerCursor
           x: frame.corner; y: frame.height - height; width: frame.width - 2 * frame.corner; height: frame.edge }
    Grip { objectName: "resizeLeft"; edges: Qt.LeftEdge; cursorShape: Qt.SizeHorCursor
           y: frame.corner; width: frame.edge; height: frame.height - 2 * frame.corner }
    Grip { objectName: "resizeRight"; edges: Qt.RightEdge; cursorShape: Qt.SizeHorCursor
           x: frame.width - width; y: frame.corner; width: frame.edge; height: frame.height - 2 * frame.corner }
    Grip { objectName: "resizeTopLeft"; edges: Qt.TopEdge | Qt.LeftEdge; cursorShape: Qt.SizeFDiagCursor
           width: frame.edge; height: frame.corner }
    Grip { edges: Qt.TopEdge | Qt.LeftEdge; cursorShape: Qt.SizeFDiagCursor; width: frame.corner; height: frame.edge }
    Grip { objectName: "resizeTopRight"; edges: Qt.TopEdge | Qt.RightEdge; cursorShape: Qt.SizeBDiagCursor
           x: frame.width - width; width: frame.edge; height: frame.corner }
    Grip { edges: Qt.TopEdge | Qt.RightEdge; cursorShape: Qt.SizeBDiagCursor
           x: frame.width - width; width: frame.corner; height: frame.edge }
    Grip { objectName: "resizeBottomLeft"; edges: Qt.BottomEdge | Qt.LeftEdge; cursorShape: Qt.SizeBDiagCursor
           y: frame.height - height; width: frame.edge; height: frame.corner }
    Grip { edges: Qt.BottomEdge | Qt.LeftEdge; cursorShape: Qt.SizeBDiagCursor
           y: frame.height - height; width: frame.corner; height: frame.edge }
    Grip { objectName: "resizeBottomRight"; edges: Qt.BottomEdge | Qt.RightEdge; cursorShape: Qt.SizeFDiagCursor
           x: frame.width - width; y: frame.height - height; width: frame.edge; height: frame.corner }
    Grip { edges: Qt.BottomEdge | Qt.RightEdge; cursorShape: Qt.SizeFDiagCursor
           x: frame.width - width; y: frame.height - height; width: frame.corner; height: frame.edge }
}
