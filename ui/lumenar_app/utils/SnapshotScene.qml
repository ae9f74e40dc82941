import QtQuick
import Lumenar.App
import "../meta_overlay"

// What a snapshot renders, at the video's pixel size: the player's texture fitted to the display
// aspect ratio and centred, on no ground at all (the bands stay transparent), with the metadata
// overlay over the whole scene when asked.
Item {
    id: scene

    property int textureId: -1
    property real aspectRatio: 1.7777
    property bool includeOverlay: false

    GlintTexture {
        objectName: "snapshotPicture"
        readonly property real ratio: scene.aspectRatio > 0 ? scene.aspectRatio : 1.7777
        readonly property bool wideScene: scene.width / Math.max(1, scene.height) > ratio
        width: wideScene ? scene.height * ratio : scene.width
        height: wideScene ? scene.height : scene.width / ratio
        anchors.centerIn: parent
        textureId: scene.textureId /* a 64-bit integer, a property type this Qt's checker does not know */ // qmllint disable type
        smooth: true
    }

    Loader {
        objectName: "snapshotOverlay"
        anchors.fill: parent
        active: scene.includeOverlay
        sourceComponent: MetaDataOverlay {}
    }
}
