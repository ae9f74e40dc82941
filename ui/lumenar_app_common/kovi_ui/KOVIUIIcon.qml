import QtQuick

// One of the kit's SVG pictures drawn in a single tint that replaces its own colours.
Image {
    id: icon

    // "assets/images/NAME.svg"
    property string name
    property color color: "white"

    function argb(c) {
        function hex(v) { return ("0" + Math.round(v * 255).toString(16)).slice(-2) }
        return hex(c.a) + hex(c.r) + hex(c.g) + hex(c.b)
    }

    width: 24
    height: 24
    sourceSize.width: Math.ceil(width * Screen.devicePixelRatio)
    sourceSize.height: Math.ceil(height * Screen.devicePixelRatio)
    fillMode: Image.PreserveAspectFit
    source: name.length > 0 ? "image://koviui/" + name + "?" + argb(color) : ""
    cache: true
    smooth: true
}
