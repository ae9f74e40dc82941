// GlintTexture: a Qt Quick item that draws a registered pixel-buffer texture, stretched over
// the item; "smooth" (the item's own property, off here by default) asks for bilinear
// filtering, else the nearest pixel is taken. On the GPU scene graphs each new frame is made
// once into a picture of the item's own pixel size (by the registrar's picture thread) and drawn
// unscaled. On the software scene graph the item's node converts the latest frame at paint time
// straight into the window's own image, at the item's pixel size, so the frame is read once and
// the window's pixels written once, with no picture between them to copy. A new frame for the
// shape the item already shows goes onto its node while the scene graph synchronises, without
// marking the item dirty: a dirty item makes Qt send the resting pointer through every
// hover-enabled item again at each frame, a walk of the whole tree sixty times a second.
// QML:
//
//   import Glint 1.0
//   GlintTexture { textureId: player.id; smooth: true; anchors.fill: parent }
//
// Registered with QML by RegisterGlintQmlTypes (the engine does it when it starts).
#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <memory>

class QSGImageNode;
class QSGNode;

#include "glint/glint_export.h"

namespace glint {

namespace detail {
struct ItemPicture;
class PictureMaker;
class FrameNode;
struct TextureEntry;
}

class GLINT_EXPORT TextureItem : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(qint64 textureId READ textureId WRITE setTextureId NOTIFY textureIdChanged)

 public:
  explicit TextureItem(QQuickItem* parent = nullptr);
  ~TextureItem() override;

  qint64 textureId() const { return textureId_; }
  void setTextureId(qint64 id);

  // Main thread: a new picture of the texture is ready.
  void ShowNewPicture();

 signals:
  void textureIdChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void releaseResources() override;

 private:
  // The scene graph's thread, while the main thread waits for it: puts the latest picture on
  // the node when it has the node's shape; else asks for the item's own update.
  void TakeNewPicture();
  // Where the node draws `image`, one to one on device pixels when the item allows it.
  QRectF PictureRect(const QSize& pixels, const QSize& image) const;
  // updatePaintNode on the software scene graph: the node that paints the entry's frame itself.
  QSGNode* UpdateFrameNode(QSGNode* oldNode, const std::shared_ptr<detail::TextureEntry>& entry, const QSize& pixels);
  void WatchWindow(QQuickWindow* window);
  void ForgetNode();
  // Deletes `node`, forgets it and gives null: the item draws nothing.
  QSGNode* DropNode(QSGNode* node);

  qint64 textureId_ = -1;
  // The scene graph's thread (the main thread waits while it runs there): the node drawn (an
  // image node on the GPU scene graphs, a frame node on the software one) and the picture it
  // holds (the frame's serial on a frame node; 0: none).
  QSGImageNode* node_ = nullptr;
  detail::FrameNode* frameNode_ = nullptr;
  uint64_t shownPicture_ = 0;
  QSize nodePixels_;
  std::atomic<bool> hasNode_{false};
  QMetaObject::Connection synchronizing_;
  QMetaObject::Connection invalidated_;
  std::shared_ptr<detail::ItemPicture> picture_;  // made at this item's size, kept with the entry
  std::unique_ptr<detail::PictureMaker> maker_;   // for pictures made here, at a new size
};

// Registers "GlintTexture" in the QML module "Glint" 1.0 (once per process).
GLINT_EXPORT void RegisterGlintQmlTypes();

}  // namespace glint
