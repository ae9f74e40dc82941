import QtQuick
import Lumenar.Common.KoviUI
import Lumenar.Common.Views

// The statistics view of the right tray: for an SRT stream the delay and bandwidth graphs with
// a toggle per series, then the figures; for other inputs the figures alone; without an input
// end point a placeholder. Every statistics poll updates it.
Item {
    id: panel

    readonly property alias viewModel: stats

    StatisticsViewModel {
        id: stats
        overlay: false
    }

    readonly property font headingFont: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
    readonly property font titleFont: KoviUITheme.font(KoviUITheme.GothamMedium, 12)

    component Heading: Text {
        text: "Statistics"
        textFormat: Text.PlainText
        font: panel.headingFont
        color: "white"
        height: 32
        verticalAlignment: Text.AlignVCenter
    }

    // A poll updates the figures whose values changed, in place.
    component Figures: Column {
        Repeater {
            model: stats.rows
            delegate: StatsFigureRow {
                required label
                required value
                width: parent.width
            }
        }
    }

    component ResetButton: Item {
        width: parent.width
        height: 30 + 44
        KOVIUIButton {
            objectName: "resetStatistics"
            y: 30
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            height: 44
            type: KOVIUIButtonType.Secondary
            text: "RESET STATISTICS"
            pressAction: function() { stats.resetStatistics() }
        }
    }

    component GraphHeader: Item {
        property string title
        property string unit
        height: 28
        Text {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: parent.title
            textFormat: Text.PlainText
            font: panel.titleFont
            color: "white"
        }
        Text {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: parent.unit
            textFormat: Text.PlainText
            font: panel.titleFont
            color: "#FF9595A1"
        }
    }

    // No input end point.
    Column {
        objectName: "placeholder"
        visible: stats.view === StatisticsViewModel.Placeholder
        anchors.centerIn: parent
        width: parent.width
        spacing: 12
        KOVIUIIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            name: "assets/images/AR_stats_2_xl.svg"
            color: "#FF30CBD1"
        }
        Text {
            objectName: "placeholderTitle"
            width: parent.width
            text: "No Statistics\nAvailable"
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 18)
            color: "white"
        }
        Text {
            width: parent.width
            text: "Statistics are available\nduring live stream playback."
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
            color: "#FF9595A1"
        }
    }

    // The figures of an input without SRT information, in one column that does not scroll.
    Column {
        objectName: "statsText"
        visible: stats.view === StatisticsViewModel.Text
        width: parent.width - 24
        Heading {}
        Figures { width: parent.width }
        ResetButton {}
    }

    // Graphs and toggles, then the SRT figures, in a scrolling list.
    KOVIUIScrollbar {
        objectName: "srtStats"
        anchors.fill: parent
        visible: stats.view === StatisticsViewModel.Srt
        controller: srtList

        Flickable {
            id: srtList
            anchors.fill: parent
            anchors.rightMargin: 24
            contentHeight: srtColumn.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: srtColumn
                width: srtList.width

                Item {
                    objectName: "noGraphs"
                    visible: !stats.hasConnectionStats
                    width: 1
                    height: 1
                }
                // The charts exist only while they are shown.
                Loader {
                    objectName: "graphs"
                    active: stats.view === StatisticsViewModel.Srt && stats.hasConnectionStats
                    visible: active
                    width: parent.width
                    sourceComponent: Column {
                        width: srtColumn.width
                        spacing: 6
                        GraphHeader { width: parent.width; title: "Delay"; unit: "ms" }
                        StatsGraph {
                            objectName: "delayGraph"
                            width: parent.width
                            height: 115
                            model: stats
                            graph: StatisticsViewModel.Delay
                        }
                        GraphBottomText { width: parent.width }
                        KOVIUIToggleGroup2 {
                            objectName: "delayToggles"
                            width: parent.width
                            labels: ["Rcv Buf", "Round Trip", "Lat"]
                            dotColors: ["#FF9570E3", "#FF5A9BFF", "#FFFC6F6F"]
                            selected: stats.showDelayLines
                            onPressed: index => stats.toggleDelayLine(index)
                        }
                        GraphHeader { width: parent.width; title: "Bandwidth"; unit: "kbps" }
                        StatsGraph {
                            objectName: "bandwidthGraph"
                            width: parent.width
                            height: 115
                            model: stats
                            graph: StatisticsViewModel.Bandwidth
                        }
                        GraphBottomText { width: parent.width }
                        KOVIUIToggleGroup2 {
                            objectName: "bandwidthToggles"
                            width: parent.width
                            labels: ["Rcv Rate", "Retrans Rate", "Link"]
                            dotColors: ["#FFFB5AC0", "#FF30CBD1", "#FFFFED55"]
                            selected: stats.showBandwidthLines
                            onPressed: index => stats.toggleBandwidthLine(index)
                        }
                    }
                }
                Heading {}
                Figures { width: parent.width }
                ResetButton {}
            }
        }
    }
}
