import QtQuick
import QtCharts
import Lumenar.Common.KoviUI
import Lumenar.Common.Views

// One statistics line chart (delay or bandwidth) of a statistics view: the visible series of
// the chart data in their colours, 2 pixels wide, from 0 to the view's axis top with a grid
// line every interval, and a strip of 35 for the left axis's labels. Each rebuild moves the
// lines to their new points in 150 ms.
Item {
    id: root

    property StatisticsViewModel model: null
    property int graph: StatisticsViewModel.Delay

    readonly property bool delay: graph === StatisticsViewModel.Delay
    readonly property real axisTop: !model ? 0 : delay ? model.delayMaxY : model.bandwidthMaxY
    readonly property real interval: !model ? 1 : delay ? model.delayInterval : model.bandwidthInterval
    readonly property var shown: !model ? [true, true, true] : delay ? model.showDelayLines : model.showBandwidthLines
    // Drawing order within the graph (the last is on top) and the chart data's series.
    readonly property var order: delay ? [0, 1, 2] : [2, 1, 0]
    readonly property int firstSeries: delay ? 0 : 3
    readonly property var colors: delay ? ["#FF9570E3", "#FF5A9BFF", "#FFFC6F6F"]
                                        : ["#FFFB5AC0", "#FF30CBD1", "#FFFFED55"]
    readonly property real labelStrip: 35
    readonly property color gridColor: "#FF33333C"
    // The three lines in drawing order.
    readonly property var lines: [line0, line1, line2]
    readonly property rect plot: Qt.rect(labelStrip + chart.plotArea.x, chart.plotArea.y,
                                         chart.plotArea.width, chart.plotArea.height)

    function fill() {
        if (!model)
            return
        const range = model.xRange(graph)
        axisX.min = range.min
        axisX.max = range.max
        const lines = [line0, line1, line2]
        for (let i = 0; i < 3; ++i)
            model.fillSeries(lines[i], firstSeries + order[i])
    }

    Component.onCompleted: fill()
    Connections {
        target: root.model
        function onSeriesChanged() { root.fill() }
        function onLinesChanged() { root.fill() }
    }

    ChartView {
        id: chart
        objectName: "chart"
        x: root.labelStrip
        width: root.width - root.labelStrip
        height: root.height
        legend.visible: false
        backgroundColor: "transparent"
        plotAreaColor: "transparent"
        backgroundRoundness: 0
        dropShadowEnabled: false
        antialiasing: true
        margins { left: 0; right: 0; top: 0; bottom: 0 }
        animationOptions: ChartView.SeriesAnimations
        animationDuration: 150
        animationEasingCurve.type: Easing.Linear

        ValueAxis {
            id: axisX
            visible: false
            gridVisible: false
            lineVisible: false
            labelsVisible: false
        }
        ValueAxis {
            id: axisY
            min: 0
            max: root.axisTop > 0 ? root.axisTop : 1
            tickType: ValueAxis.TicksDynamic
            tickAnchor: 0
            tickInterval: root.interval
            gridVisible: root.axisTop > 0
            gridLineColor: root.gridColor
            lineVisible: false
            labelsVisible: false
            visible: true
            color: "transparent"
            shadesVisible: false
            minorGridVisible: false
        }
        LineSeries {
            id: line0
            objectName: "line0"
            axisX: axisX
            axisY: axisY
            width: 2
            color: root.colors[root.order[0]]
            visible: root.shown[root.order[0]] === true
            pointsVisible: false
        }
        LineSeries {
            id: line1
            objectName: "line1"
            axisX: axisX
            axisY: axisY
            width: 2
            color: root.colors[root.order[1]]
            visible: root.shown[root.order[1]] === true
            pointsVisible: false
        }
        LineSeries {
            id: line2
            objectName: "line2"
            axisX: axisX
            axisY: axisY
            width: 2
            color: root.colors[root.order[2]]
            visible: root.shown[root.order[2]] === true
            pointsVisible: false
        }
    }

    // The lines at 0 and at the axis top, over the series.
    Rectangle {
        x: root.plot.x
        y: root.plot.y + root.plot.height - 1
        width: root.plot.width
        height: 1
        color: root.gridColor
    }
    Rectangle {
        x: root.plot.x
        y: root.plot.y
        width: root.plot.width
        height: 1
        color: root.gridColor
        visible: root.axisTop > 0
    }

    // The left axis: a label at 0 and at every interval up to the top.
    Repeater {
        model: root.model ? (root.model.delayMaxY, root.model.bandwidthMaxY, root.model.axisValues(root.graph)) : [0]
        delegate: Text {
            required property real modelData
            objectName: "axisLabel"
            x: 0
            width: root.labelStrip - 2
            height: 12
            y: root.plot.y + (root.axisTop > 0 ? root.plot.height * (1 - modelData / root.axisTop) : root.plot.height) - height / 2
            text: root.model ? root.model.axisLabel(modelData) : "0"
            textFormat: Text.PlainText
            font: KoviUITheme.font(KoviUITheme.RobotoCondensed, 10)
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 6
            color: "#FF868692"
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 1
        }
    }
}
