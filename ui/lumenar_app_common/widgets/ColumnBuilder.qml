import QtQuick

// A column of `itemCount` items, each made by `itemBuilder` (its `index` tells which); all of
// them are made at once, none lazily.
Column {
    property alias itemBuilder: repeater.delegate
    property alias itemCount: repeater.model

    Repeater { id: repeater; model: 0 }
}
