// GlintTexture: a Qt Quick item that draws a registered pixel-buffer texture, stretched over
// the item; "smooth" (the item's own property, off here by default) asks for bilinear
// filtering, else the nearest pixel is taken. Each new frame is made once into a picture of the
// item's own pixel size (by the registrar's picture thread) and drawn unscaled, so neither the
// paint engine nor the UI thread handles the whole frame at every repaint.
// QML:
//
//   import Glint 1.0
//   GlintTexture { textureId: player.id; smooth: true; anchors.fill: parent }
//
// Registered with QML by RegisterGlintQmlTypes (the engine does it when it starts).
#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>

#include "glint/glint_export.h"

namespace glint {

namespace detail {
struct ItemPicture;
class PictureMaker;
}

class GLINT_EXPORT TextureItem : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(qint64 textureId READ textureId WRITE setTextureId NOTIFY textureIdChanged)

 public:
  explicit TextureItem(QQuickItem* parent = nullptr);
  ~TextureItem() override;

  qint64 textureId() const { return textureId_; }
  void setTextureId(qint64 id);

 signals:
  void textureIdChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

 private:
  qint64 textureId_ = -1;
  uint64_t shownPicture_ = 0;  // the picture this item's node holds (0: none)
  std::shared_ptr<detail::ItemPicture> picture_;  // made at this item's size, kept with the entry
  std::unique_ptr<detail::PictureMaker> maker_;   // for pictures made here, at a new size
};

// Registers "GlintTexture" in the QML module "Glint" 1.0 (once per process).
GLINT_EXPORT void RegisterGlintQmlTypes();

}  // namespace glint
