import QtQuick
import Lumenar.Common.KoviUI

// The compact row of the stream lists: optional leading part, title, optional subtitle and
// trailing part, always dense, `tileHeight` high for one line. The whole row reacts to a tap.
Item {
    id: tile

    property Component leading: null
    property Component title: null
    property Component subtitle: null
    property Component trailing: null
    // Plain titles and subtitles, drawn 13 and 12 px high unless their fonts say otherwise.
    property string titleText
    property string subtitleText
    property font titleFont: Qt.font({ pixelSize: 13 })
    property font subtitleFont: Qt.font({ pixelSize: 12 })
    property color titleColor: KoviUITheme.schemeOnSurface
    property color subtitleColor: KoviUITheme.schemeOnSurfaceVariant
    property real tileHeight: 36
    property bool rightToLeft: false
    // The theme's list-tile settings, then the newer design's defaults.
    property real horizontalPadding: KoviUITheme.listTileHorizontalPadding
    property real gap: KoviUITheme.listTileTitleGap
    property real minVerticalPadding: 8
    property real minLeadingWidth: 24

    signal tapped()

    readonly property bool hasSubtitle: subtitle !== null || subtitleText.length > 0
    readonly property var geometry: KOVIUIListTileLayout.layout({
        width: width - 2 * horizontalPadding, tileHeight: tileHeight, gap: gap,
        minVerticalPadding: minVerticalPadding, minLeadingWidth: minLeadingWidth, rightToLeft: rightToLeft,
        hasLeading: leading !== null, leadingWidth: leadingLoader.item ? leadingLoader.item.width : 0,
        leadingHeight: leadingLoader.item ? leadingLoader.item.height : 0,
        hasTrailing: trailing !== null, trailingWidth: trailingLoader.item ? trailingLoader.item.width : 0,
        trailingHeight: trailingLoader.item ? trailingLoader.item.height : 0,
        titleHeight: titleLoader.item ? titleLoader.item.implicitHeight : 0, titleBaseline: titleLoader.item ? titleLoader.item.baselineOffset : 0,
        hasSubtitle: hasSubtitle, subtitleHeight: subtitleLoader.item ? subtitleLoader.item.implicitHeight : 0,
        subtitleBaseline: subtitleLoader.item ? subtitleLoader.item.baselineOffset : 0 })

    implicitHeight: geometry.height
    height: implicitHeight
    baselineOffset: geometry.baseline

    Rectangle {
        anchors.fill: parent
        radius: KoviUITheme.listTileRadius
        color: "transparent"
        clip: true
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: tap.pressed ? 0.08 : 0
            Behavior on opacity { NumberAnimation { duration: 150 } }
        }
    }

    Item {
        id: content
        x: tile.horizontalPadding
        width: tile.width - 2 * tile.horizontalPadding
        height: tile.height

        // Leading and trailing parts keep their own size; what is taller than 36 is cut.
        Item {
            objectName: "leadingSlot"
            x: tile.geometry.leadingX
            y: tile.geometry.leadingY
            width: leadingLoader.width
            height: tile.geometry.leadingHeight
            clip: leadingLoader.height > height
            Loader {
                id: leadingLoader
                active: tile.leading !== null
                sourceComponent: tile.leading
            }
        }
        Loader {
            id: titleLoader
            objectName: "titleSlot"
            sourceComponent: tile.title ? tile.title : defaultTitle
            x: tile.geometry.titleX
            y: tile.geometry.titleY
            width: tile.geometry.titleWidth
        }
        Loader {
            id: subtitleLoader
            objectName: "subtitleSlot"
            active: tile.hasSubtitle
            sourceComponent: tile.subtitle ? tile.subtitle : defaultSubtitle
            x: tile.geometry.titleX
            y: tile.geometry.subtitleY
            width: tile.geometry.titleWidth
        }
        Item {
            objectName: "trailingSlot"
            x: tile.geometry.trailingX
            y: tile.geometry.trailingY
            width: trailingLoader.width
            height: tile.geometry.trailingHeight
            clip: trailingLoader.height > height
            Loader {
                id: trailingLoader
                active: tile.trailing !== null
                sourceComponent: tile.trailing
            }
        }
    }

    Component {
        id: defaultTitle
        Text {
            text: tile.titleText
            font: tile.titleFont
            color: tile.titleColor
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }
    Component {
        id: defaultSubtitle
        Text {
            text: tile.subtitleText
            font: tile.subtitleFont
            color: tile.subtitleColor
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }

    TapHandler {
        id: tap
        onTapped: tile.tapped()
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
