import QtQuick
import Lumenar.App

// Shows its one child and, while `collapsed`, shrinks it to nothing along `axis` with an
// animation; growing back when expanded. The child's size along the axis is its natural size
// times the curved animation value, what lies outside is cut; across the axis it keeps its
// natural size. The curve and the duration given when the control is first shown stay in force.
Item {
    id: root

    property bool collapsed: false
    property int axis: Qt.Vertical
    // -1 start, 0 centre, 1 end: where the child stays put while it shrinks.
    property real axisAlignment: 0
    property int curve: Easing.Linear
    property int duration: 250
    default property alias content: holder.data

    // 0 collapsed .. 1 expanded, linear in time; `value` is it through the curve.
    property real controller: 0
    readonly property real value: AnimatedCollapseCurve.valueAt(_curve, controller)
    property int _curve: Easing.Linear
    property int _duration: 250
    property bool _started: false

    readonly property Item child: holder.children.length > 0 ? holder.children[0] : null
    readonly property real naturalWidth: child ? child.implicitWidth : 0
    readonly property real naturalHeight: child ? child.implicitHeight : 0

    implicitWidth: axis === Qt.Horizontal ? naturalWidth * value : naturalWidth
    implicitHeight: axis === Qt.Vertical ? naturalHeight * value : naturalHeight
    clip: true

    function run(to) {
        animation.stop()
        animation.to = to
        animation.duration = Math.round(_duration * Math.abs(to - controller))
        animation.start()
    }

    onCollapsedChanged: if (_started) run(collapsed ? 0 : 1)

    Component.onCompleted: {
        _curve = curve
        _duration = duration
        _started = true
        if (!collapsed) run(1)
    }

    NumberAnimation {
        id: animation
        target: root
        property: "controller"
        easing.type: Easing.Linear
    }

    Item {
        id: holder
        readonly property real spareWidth: root.axis === Qt.Horizontal ? root.naturalWidth - root.width : 0
        readonly property real spareHeight: root.axis === Qt.Vertical ? root.naturalHeight - root.height : 0
        x: -spareWidth * (root.axisAlignment + 1) / 2
        y: -spareHeight * (root.axisAlignment + 1) / 2
        width: root.naturalWidth
        height: root.naturalHeight
    }
}
