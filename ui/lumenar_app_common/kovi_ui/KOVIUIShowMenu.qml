pragma Singleton
import QtQuick
import Lumenar.Common.KoviUI

// Opens a popup menu at an anchor over the context's window; `onResult` gets the chosen value,
// or undefined when the menu was dismissed. Returns the open menu.
QtObject {
    // Made on first use: the menu's file imports this module, which holds this singleton.
    property Component menuComponent: null

    // options: { color, surfaceTintColor, elevation, constraints, clip, animationStyle }
    function show(context, entries, anchor, options, onResult) {
        const overlay = KoviUIOverlay.overlayFor(context)
        if (!overlay || !entries || entries.length === 0)
            return null
        if (!menuComponent)
            menuComponent = Qt.createComponent("KOVIUIPopupMenu.qml")
        if (menuComponent.status !== Component.Ready) {
            console.warn("KOVIUIShowMenu: " + menuComponent.errorString())
            return null
        }
        const o = options || {}
        const props = { entries: entries, anchor: anchor }
        if (o.color !== undefined) props.color = o.color
        if (o.surfaceTintColor !== undefined) props.surfaceTintColor = o.surfaceTintColor
        if (o.elevation !== undefined) props.elevation = o.elevation
        if (o.constraints !== undefined) props.constraints = o.constraints
        if (o.clip !== undefined) props.clipContent = o.clip
        if (o.animationStyle !== undefined) props.animationStyle = o.animationStyle
        const menu = menuComponent.createObject(overlay, props)
        menu.finished.connect((value, chosen) => {
            menu.destroy()
            if (typeof onResult === "function")
                onResult(chosen ? value : undefined)
        })
        menu.open()
        return menu
    }
}
