import QtQuick

// A view of another module made by its type name, filling this item; an empty place while
// that module has no such type.
Item {
    id: place

    property string module: "Lumenar.Common.Widgets"
    property var typeNames: []
    property Item view: null

    Component.onCompleted: {
        for (const name of typeNames) {
            try {
                view = Qt.createQmlObject("import " + module + "; " + name + " { anchors.fill: parent }", place,
                                          "qrc:/lumenar_app/panels/right_panels/" + name + "Place.qml")
                return
            } catch (error) {
            }
        }
    }
}
