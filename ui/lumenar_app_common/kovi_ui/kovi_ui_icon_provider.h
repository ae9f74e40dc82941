// Draws the kit's SVG pictures in one tint: "image://koviui/assets/images/NAME.svg?AARRGGBB".
// Every painted pixel takes the tint, keeping the picture's own alpha.
#pragma once

#include <QColor>
#include <QQuickImageProvider>

class KoviUIIconProvider : public QQuickImageProvider {
 public:
  static constexpr const char* kProviderId = "koviui";

  KoviUIIconProvider();

  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  // The picture at `path` (a resource path below ":/", e.g. "assets/images/AR_close.svg") at the
  // size given, tinted; a null image when the path is not one of the kit's pictures.
  static QImage RenderTinted(const QString& path, const QSize& size, const QColor& tint);
};
