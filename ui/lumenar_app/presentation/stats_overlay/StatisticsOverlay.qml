import QtQuick
import Lumenar.Common.KoviUI
import Lumenar.Common.Views
import Lumenar.Common.Widgets
// This file's components are made by Loaders and by other files' code, which this Qt refuses
// for components bound to their file ("pragma ComponentBehavior: Bound"); unbound, they reach
// the file's ids, which the checker reports as unqualified access.
// qmllint disable unqualified

// The statistics strip over the video: for an SRT stream the compact delay and bandwidth
// graphs with legends of the current values and the packet counters, otherwise the figures
// in three columns. Every statistics poll updates it.
Item {
    id: overlay

    readonly property alias viewModel: stats

    StatisticsViewModel {
        id: stats
        overlay: true
    }

    readonly property bool srt: stats.view === StatisticsViewModel.Srt
    readonly property font labelFont: KoviUITheme.font(KoviUITheme.RobotoCondensed, 13)
    readonly property font titleFont: KoviUITheme.font(KoviUITheme.GothamMedium, 12)
    readonly property color background: "#CC1E1F21"

    implicitHeight: 134

    component Figure: StatsFigureRow {
        font: overlay.labelFont
        labelColor: "#FFB9BACB"
        valueColor: "#FFE8E9F1"
        implicitHeight: 18
    }

    // A column of the figures text; a poll updates the figures whose values changed, in place.
    component FigureColumn: Column {
        property alias rows: figures.model
        width: (frame.width - 40 - 2 * 41) / 3
        Repeater {
            id: figures
            delegate: Figure {
                required label
                required value
                width: parent.width
            }
        }
    }

    component Divider: Rectangle {
        width: 1
        height: 72
        color: "#FF525362"
    }

    // A legend of current values: a dot in the series colour before each text, the whole row
    // scaled down to fit its column.
    component Legend: Item {
        id: legend
        property var texts: []
        property var colors: []
        height: 16
        Row {
            id: legendRow
            spacing: 14
            scale: Math.min(1, legend.width / Math.max(1, implicitWidth))
            transformOrigin: Item.Left
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: legend.texts.length
                delegate: Row {
                    id: legendEntry
                    required property int index
                    spacing: 5
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: legend.colors[legendEntry.index]
                    }
                    Text {
                        objectName: "legend"
                        text: legend.texts[legendEntry.index]
                        textFormat: Text.PlainText
                        font: KoviUITheme.font(KoviUITheme.RobotoCondensed, 11)
                        color: "#FFE8E9F1"
                    }
                }
            }
        }
    }

    component GraphColumn: Column {
        id: column
        property string title
        property int graph
        property var legendTexts: []
        property var legendColors: []
        spacing: 2
        Text {
            text: column.title
            textFormat: Text.PlainText
            font: overlay.titleFont
            color: "white"
            height: 16
        }
        StatsGraph {
            width: column.width
            height: 40
            model: stats
            graph: column.graph
        }
        GraphBottomText { width: column.width }
        Item { width: 1; height: 10 }
        Legend {
            width: column.width
            texts: column.legendTexts
            colors: column.legendColors
        }
    }

    Rectangle {
        id: frame
        objectName: "statisticsFrame"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(overlay.width, overlay.srt ? 900 : 710)
        height: 134
        radius: 6
        color: "transparent"
        clip: true

        // Figures in three columns.
        Rectangle {
            objectName: "statsText"
            anchors.fill: parent
            visible: !overlay.srt
            radius: 6
            color: overlay.background
            Text {
                x: 20
                y: 20
                text: "Statistics"
                textFormat: Text.PlainText
                font: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
                color: "white"
            }
            Row {
                x: 20
                y: 40
                width: parent.width - 40
                spacing: 20
                FigureColumn { rows: stats.statusColumn }
                Divider {}
                FigureColumn { rows: stats.transferColumn }
                Divider {}
                FigureColumn { rows: stats.loadColumn }
            }
        }

        // Graphs with legends, and the SRT figures.
        Item {
            objectName: "srtStats"
            anchors.fill: parent
            visible: overlay.srt
            Rectangle {
                width: parent.width
                height: parent.height - 30
                color: overlay.background
            }
            Rectangle {
                y: 104
                width: parent.width
                height: parent.height - y
                color: "#D8121212"
            }
            Row {
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 24
                readonly property real share: (width - 2 * spacing) / 3

                Item {
                    width: parent.share
                    height: 120
                    Item { visible: !stats.hasConnectionStats; width: 1; height: 1 }
                    Loader {
                        objectName: "delayColumn"
                        active: overlay.srt && stats.hasConnectionStats
                        visible: active
                        width: parent.width
                        sourceComponent: GraphColumn {
                            title: "Delay (msec)"
                            graph: StatisticsViewModel.Delay
                            legendTexts: stats.delayLegend
                            legendColors: ["#FF9570E3", "#FF5A9BFF", "#FFFC6F6F"]
                        }
                    }
                }
                Item {
                    width: parent.share
                    height: 120
                    Item { visible: !stats.hasConnectionStats; width: 1; height: 1 }
                    Loader {
                        objectName: "bandwidthColumn"
                        active: overlay.srt && stats.hasConnectionStats
                        visible: active
                        width: parent.width
                        sourceComponent: GraphColumn {
                            title: "Bandwidth (kbps)"
                            graph: StatisticsViewModel.Bandwidth
                            legendTexts: stats.bandwidthLegend
                            legendColors: ["#FFFB5AC0", "#FF30CBD1", "#FFFFED55"]
                        }
                    }
                }
                Column {
                    width: parent.share
                    Text {
                        text: "Statistics"
                        textFormat: Text.PlainText
                        font: overlay.titleFont
                        color: "white"
                        height: 16
                    }
                    // A poll updates the figures whose values changed, in place.
                    Repeater {
                        model: stats.rows
                        delegate: Figure {
                            required label
                            required value
                            width: parent.width
                        }
                    }
                }
            }
        }
    }
}
