import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI

// The right tray beside the video area: the statistics or the metadata view, chosen with a
// two-way toggle, or the application log while it is switched on. Its outer edge drags the
// panel, and the window with it, wider.
Item {
    id: tray

    // The page's width, of which the tray takes what the fixed video area leaves while moving.
    property real pageWidth: 0
    readonly property alias trayState: trayModel

    width: trayModel.moving ? Math.max(0, pageWidth - trayModel.centerWidth) : trayModel.panelWidth
    clip: true

    // Closed, the tray is no wider than nothing: its statistics and metadata views are made when
    // it first shows and kept from then on.
    readonly property url statisticsUrl: "qrc:/Lumenar/Common/Widgets/StatsPanel.qml"
    readonly property url metadataUrl: "qrc:/Lumenar/Common/Widgets/MetadataPanel.qml"
    property bool viewsMade: tray.width > 0
    onWidthChanged: if (tray.width > 0) tray.viewsMade = true

    AnimatedContainerRightPanelState { id: trayModel }

    Rectangle {
        objectName: "right_panel_drag_button"
        width: trayModel.panelWidth
        height: tray.height
        color: KoviUITheme.surface

        Loader {
            anchors.fill: parent
            anchors.rightMargin: 16
            active: trayModel.loggerShowing
            visible: active
            sourceComponent: LoggerPanel {}
        }

        Item {
            objectName: "trayViews"
            anchors.fill: parent
            anchors.rightMargin: 16
            visible: !trayModel.loggerShowing

            Row {
                x: 16
                y: 16
                height: 26
                spacing: 8
                KOVIUIIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    name: trayModel.metadataChosen ? "assets/images/AR_metadata.svg" : "assets/images/AR_stats_2.svg"
                    color: "white"
                }
                Text {
                    objectName: "trayTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: trayModel.metadataChosen ? "Metadata" : "Statistics"
                    font: KoviUITheme.font(KoviUITheme.GothamMedium, 16)
                    color: "white"
                }
            }
            KOVIUIToggleGroup3 {
                objectName: "right_panel_stats_toggle"
                anchors.right: parent.right
                anchors.rightMargin: 8
                y: 16
                labels: trayModel.viewLabels
                selected: trayModel.viewSelection
                onPressed: index => trayModel.chooseView(index)
            }
            Item {
                anchors.fill: parent
                anchors.topMargin: 58
                // In line with the title.
                anchors.leftMargin: 16
                Loader {
                    objectName: "statisticsView"
                    anchors.fill: parent
                    active: tray.viewsMade && !trayModel.metadataChosen
                    source: tray.statisticsUrl
                }
                Loader {
                    objectName: "metadataView"
                    anchors.fill: parent
                    active: tray.viewsMade && trayModel.metadataChosen
                    source: tray.metadataUrl
                }
            }
        }

        // The drag handle on the outer edge.
        Item {
            objectName: "trayDragHandle"
            anchors.right: parent.right
            width: 16
            height: parent.height
            KOVIUIIcon {
                anchors.centerIn: parent
                width: 16
                height: 16
                name: "assets/images/AR_drag_horizontal.svg"
                color: KoviUITheme.secondaryText
            }
            HoverHandler { cursorShape: Qt.OpenHandCursor }
            DragHandler {
                id: drag
                target: null
                yAxis.enabled: false
                property real lastX: 0
                onActiveChanged: {
                    if (active) {
                        lastX = centroid.scenePosition.x
                        trayModel.dragStart()
                    } else {
                        trayModel.dragEnd()
                    }
                }
                onCentroidChanged: {
                    if (!active)
                        return
                    const x = centroid.scenePosition.x
                    const dx = x - lastX
                    lastX = x
                    if (dx !== 0)
                        trayModel.dragUpdate(dx)
                }
            }
        }
    }
}
