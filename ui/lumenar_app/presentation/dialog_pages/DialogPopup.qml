import QtQuick
import QtQuick.Templates as T
import Lumenar.Common.KoviUI

// What every dialog of the pages shares: a fixed panel with rounded corners, centred over the
// page dimmed with black at 54 %, modal, reporting once through `finished` when it has closed.
T.Popup {
    id: popup

    property var result: undefined
    // Whether a click on the dimmed page closes the dialog.
    property bool barrierDismissible: true
    signal finished(var value)

    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: 0
    modal: true
    dim: true
    focus: true
    closePolicy: barrierDismissible ? T.Popup.CloseOnPressOutside : T.Popup.NoAutoClose

    function closeWith(value) {
        result = value
        close()
    }

    onClosed: finished(result)

    T.Overlay.modal: Rectangle { objectName: "dialogBarrier"; color: "#8A000000" }

    background: Rectangle {
        color: KoviUITheme.surface
        radius: 8
    }
}
