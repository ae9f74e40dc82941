import QtQuick

// The page the dialogs' view tests open their dialogs over.
Rectangle {
    width: 1073
    height: 720
    color: "#33333C"
}
