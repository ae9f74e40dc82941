import QtQuick
import Lumenar.App
import Lumenar.Common.KoviUI

// The KLV metadata of the chosen PID over the video: six boxes at the corners and at the top
// and bottom centre, and a compass at the left edge whose dial turns with the look direction
// so that its arrow points north.
Item {
    id: overlay

    readonly property alias overlayModel: state

    MetaDataOverlayModel { id: state }

    readonly property real margin: state.margin

    OverlayBox {
        objectName: "topLeft"
        x: overlay.margin
        y: overlay.margin
        width: state.topLeftWidth
        height: 82
        lines: state.topLeft
    }
    OverlayBox {
        objectName: "bottomLeft"
        x: overlay.margin
        y: overlay.height - overlay.margin - height
        width: 180
        height: 82
        lines: state.bottomLeft
        twoColour: false
    }
    OverlayBox {
        objectName: "topRight"
        x: overlay.width - overlay.margin - width
        y: overlay.margin
        width: 165
        height: 100
        lines: state.topRight
        align: Qt.AlignRight
        bottomUp: true
    }
    OverlayBox {
        objectName: "bottomRight"
        x: overlay.width - overlay.margin - width
        y: overlay.height - overlay.margin - height
        width: 165
        height: 20 * lineCount + 22
        lines: state.bottomRight
        align: Qt.AlignRight
        bottomUp: true
    }
    OverlayBox {
        objectName: "topCenter"
        x: (overlay.width - width) / 2
        y: overlay.margin
        width: 200
        height: 20 * lineCount + 22
        lines: state.topCenter
        align: Qt.AlignHCenter
    }
    OverlayBox {
        objectName: "bottomCenter"
        x: (overlay.width - width) / 2
        y: overlay.height - overlay.margin - height
        width: 200
        height: 60
        lines: state.bottomCenter
        twoColour: false
    }

    // The compass: the dial turned by the bearing under a fixed white mark, the "N" (or "N/A"
    // without a bearing), and the arrow on a circle of 50 around the dial's centre.
    Item {
        id: compass
        objectName: "compass"
        x: overlay.margin
        y: (overlay.height - height) / 2
        width: 120
        height: 120

        Image {
            objectName: "compassDial"
            anchors.fill: parent
            source: "qrc:/assets/images/compass-degrees.svg"
            sourceSize.width: 240
            sourceSize.height: 240
            rotation: state.bearing
            smooth: true
        }
        Rectangle {
            x: 60
            y: 2
            width: 2
            height: 12
            color: "white"
        }
        Text {
            objectName: "compassNorth"
            y: 43
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: state.bearingValid ? "N" : "N/A"
            textFormat: Text.PlainText
            font: KoviUITheme.font(KoviUITheme.GothamMedium, 24)
            color: "white"
            maximumLineCount: 1
        }
    }
    Item {
        objectName: "compassArrow"
        x: overlay.margin + 46
        y: (overlay.height - height) / 2
        width: 28
        height: 28
        rotation: state.bearing
        Image {
            y: -50
            width: 28
            height: 28
            source: "qrc:/assets/images/compass-arrow-2.svg"
            sourceSize.width: 56
            sourceSize.height: 56
            smooth: true
        }
    }
}
