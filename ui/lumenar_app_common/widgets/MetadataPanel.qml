import QtQuick
import Lumenar.Common.KoviUI
import Lumenar.Common.Views

// The metadata view of the right tray: the KLV metadata of every PID in two tabs, "Basic"
// (the fixed ST 0601 selection in named groups) and "Extended" (every decoded item), one
// collapsible tile per PID when there are several; a blank page without a player or metadata.
Item {
    id: panel

    readonly property alias viewModel: meta
    // The tab shown; kept while the panel lives.
    property int currentTab: 0

    MetadataPanelModel { id: meta }

    readonly property font rowFont: KoviUITheme.font(KoviUITheme.RobotoCondensed, 12)

    // One labelled value: label at the left in grey, value at the right in white.
    component MetaRow: Item {
        property string label
        property string value
        height: 20
        Text {
            id: rowLabel
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width * 0.6)
            text: parent.label
            textFormat: Text.PlainText
            font: panel.rowFont
            color: "#FF9595A1"
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "metaValue"
            anchors.left: rowLabel.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: parent.value
            textFormat: Text.PlainText
            font: panel.rowFont
            color: "white"
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    // A Basic row: a group header, a gap, or a labelled value.
    component BasicRow: Item {
        id: basicRow
        required property string kind
        required property string label
        required property string value
        height: kind === "filler" ? 15 : 20
        Text {
            visible: basicRow.kind === "header"
            anchors.verticalCenter: parent.verticalCenter
            text: basicRow.kind === "header" ? basicRow.label : ""
            textFormat: Text.PlainText
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 12)
            color: "white"
        }
        MetaRow {
            visible: basicRow.kind === "row"
            width: parent.width
            label: basicRow.label
            value: basicRow.value
        }
    }

    component PidTile: KOVIUIExpansionTile {
        id: tile
        property string pid
        property bool basic: true
        width: parent.width
        icon: "assets/images/AR_arrow_down_thin.svg"
        iconSize: 16
        iconColor: expanded ? "#FFB9BACB" : "#FF6D6F81"
        initiallyExpanded: basic ? meta.basicExpanded(pid) : meta.extendedExpanded(pid)
        onExpansionChanged: open => basic ? meta.setBasicExpanded(pid, open) : meta.setExtendedExpanded(pid, open)
        title: Component {
            Text {
                text: "ST 0601"
                textFormat: Text.PlainText
                font: KoviUITheme.font(KoviUITheme.GothamMedium, 12)
                color: tile.expanded ? "white" : "#FF9595A1"
            }
        }
        trailing: Component {
            Text {
                objectName: "tileTrailing"
                text: meta.trailingText(tile.pid)
                textFormat: Text.PlainText
                font: panel.rowFont
                color: "#FF9595A1"
                horizontalAlignment: Text.AlignRight
            }
        }
        Repeater {
            model: tile.basic ? meta.basicModel(tile.pid) : meta.extendedModel(tile.pid)
            delegate: BasicRow {
                width: tile.width
            }
        }
    }

    // One tab's list: the rows of the only PID, or a tile per PID.
    component TabList: KOVIUIScrollbar {
        id: tab
        property bool basic: true
        controller: flick
        Flickable {
            id: flick
            anchors.fill: parent
            anchors.rightMargin: 24
            contentHeight: column.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: column
                width: flick.width
                Repeater {
                    model: meta.pids.length !== 1 ? 0 : tab.basic ? meta.basicModel(meta.pids[0]) : meta.extendedModel(meta.pids[0])
                    delegate: BasicRow {
                        width: column.width
                    }
                }
                Repeater {
                    model: meta.pids.length > 1 ? meta.pids : []
                    delegate: PidTile {
                        required property string modelData
                        pid: modelData
                        basic: tab.basic
                    }
                }
            }
        }
    }

    // Without a player or without metadata.
    Item {
        objectName: "blankPage"
        visible: meta.blank
        anchors.fill: parent
        anchors.bottomMargin: 85
        Column {
            anchors.centerIn: parent
            width: parent.width
            KOVIUIIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 72
                height: 72
                name: "assets/images/AR_metadata_xl.svg"
                color: KoviUITheme.accentBlue
            }
            Item { width: 1; height: 18 }
            Text {
                objectName: "blankTitle"
                width: parent.width
                text: "No Metadata\nAvailable"
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font: KoviUITheme.font(KoviUITheme.GothamMedium, 18)
                color: "white"
            }
            Item { width: 1; height: 10 }
            Text {
                width: parent.width
                text: "When metadata is\npresent on the stream, it\nwill appear here."
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                font: KoviUITheme.font(KoviUITheme.GothamBook, 14)
                color: "#FF9595A1"
            }
        }
    }

    Item {
        objectName: "tabs"
        visible: !meta.blank
        anchors.fill: parent

        // The thin line under the whole row; the chosen tab's underline lies over it.
        Rectangle {
            y: tabBar.height - 1
            width: parent.width
            height: 1
            color: "#FF525362"
        }
        Row {
            id: tabBar
            width: parent.width
            height: 32
            Repeater {
                model: ["Basic", "Extended"]
                delegate: Item {
                    required property string modelData
                    required property int index
                    objectName: "tab" + modelData
                    width: tabLabel.implicitWidth + 24
                    height: tabBar.height
                    Text {
                        id: tabLabel
                        anchors.centerIn: parent
                        text: parent.modelData
                        textFormat: Text.PlainText
                        font: KoviUITheme.font(KoviUITheme.GothamMedium, 14)
                        color: panel.currentTab === parent.index ? "white" : "#FF868692"
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2
                        color: "white"
                        visible: panel.currentTab === parent.index
                    }
                    TapHandler { onTapped: panel.currentTab = parent.index }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }
        }

        TabList {
            objectName: "basicTab"
            basic: true
            visible: panel.currentTab === 0
            y: tabBar.height + 12
            width: parent.width
            height: parent.height - y
        }
        TabList {
            objectName: "extendedTab"
            basic: false
            visible: panel.currentTab === 1
            y: tabBar.height + 12
            width: parent.width
            height: parent.height - y
        }
    }
}
