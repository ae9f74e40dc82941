import QtQuick
import Lumenar.Common.KoviUI

// A collapsible section: a header of `title`, a gap of 7 and `icon` (which turns half a turn as
// the section opens), with `trailing` at its end; the content stays alive while collapsed.
Column {
    id: root

    property Component title: null
    property Component trailing: null
    property string icon
    property color iconColor: "white"
    property real iconSize: 16
    property bool initiallyExpanded: false
    readonly property bool expanded: _expanded
    // 0 collapsed .. 0.5 turn expanded, over 200 ms.
    property real iconTurns: initiallyExpanded ? 0.5 : 0
    default property alias content: body.data

    property bool _expanded: initiallyExpanded

    signal expansionChanged(bool expanded)

    Behavior on iconTurns { NumberAnimation { duration: 200 } }

    function toggle() {
        _expanded = !_expanded
        iconTurns = _expanded ? 0.5 : 0
        expansionChanged(_expanded)
    }

    Item {
        id: header
        objectName: "header"
        width: root.width
        height: Math.max(headerRow.implicitHeight, trailingLoader.implicitHeight, 24)

        Row {
            id: headerRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 7
            Loader { sourceComponent: root.title; anchors.verticalCenter: parent.verticalCenter }
            KOVIUIIcon {
                objectName: "expansionIcon"
                visible: root.icon.length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: root.iconSize
                height: root.iconSize
                name: root.icon
                color: root.iconColor
                rotation: root.iconTurns * 360
            }
        }
        Loader {
            id: trailingLoader
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: root.trailing
        }
        TapHandler { onTapped: root.toggle() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    Column {
        id: body
        objectName: "body"
        width: root.width
        visible: root._expanded
    }
}
