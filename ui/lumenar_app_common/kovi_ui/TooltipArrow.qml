import QtQuick
import QtQuick.Shapes
import Lumenar.Common.KoviUI

// The tooltip's triangle: pointing down under the body, or up above it when inverted.
Shape {
    id: arrow

    property bool inverted: false
    property color color: KoviUITheme.tooltip

    width: KOVIUITooltipLayout.arrowSize
    height: KOVIUITooltipLayout.arrowSize

    ShapePath {
        strokeWidth: -1
        fillColor: arrow.color
        startX: 0
        startY: arrow.inverted ? arrow.height : 0
        PathLine { x: arrow.width / 2; y: arrow.inverted ? 0 : arrow.height }
        PathLine { x: arrow.width; y: arrow.inverted ? arrow.height : 0 }
        PathLine { x: 0; y: arrow.inverted ? arrow.height : 0 }
    }
}
