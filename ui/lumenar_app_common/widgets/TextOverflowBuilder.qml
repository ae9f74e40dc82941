import QtQuick
import Lumenar.Common.KoviUI

// Tells its content whether `text` fits on one line at its width. Owners put a cut text inside
// and give it a tooltip with the full text that is suppressed while the text fits.
Item {
    id: root

    property string text
    property font font: KoviUITheme.defaultFont
    property int maxLines: 1
    // True when the text needs more than `maxLines` lines at this width; a text exactly as wide
    // as its place fits.
    readonly property bool overflowing: KoviUITheme.textExceeds(text, font, width, maxLines)
    default property alias content: root.data

    implicitHeight: childrenRect.height
}
