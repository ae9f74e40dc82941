import QtQuick
import Lumenar.Common.KoviUI

// One of the kit's SVG pictures drawn in a single tint that replaces its own colours. Its natural
// size is 24 × 24 whatever picture it shows, so laying it out never waits for the picture.
Item {
    id: icon

    // "assets/images/NAME.svg"
    property string name
    property color color: "white"
    readonly property alias status: image.status

    function argb(c) {
        function hex(v) { return ("0" + Math.round(v * 255).toString(16)).slice(-2) }
        return hex(c.a) + hex(c.r) + hex(c.g) + hex(c.b)
    }

    implicitWidth: 24
    implicitHeight: 24

    Image {
        id: image
        anchors.fill: parent
        sourceSize.width: Math.ceil(icon.width * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(icon.height * Screen.devicePixelRatio)
        fillMode: Image.PreserveAspectFit
        // Naming the theme makes sure its engine has the icon provider before the first request.
        source: icon.name.length > 0 && icon.width > 0 && icon.height > 0
                ? "image://" + KoviUITheme.iconProvider + "/" + icon.name + "?" + icon.argb(icon.color) : ""
        smooth: true
    }
}
