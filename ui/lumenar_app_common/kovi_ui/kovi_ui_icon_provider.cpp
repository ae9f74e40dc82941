#include "kovi_ui_icon_provider.h"

#include <QPainter>
#include <QSvgRenderer>

KoviUIIconProvider::KoviUIIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage KoviUIIconProvider::RenderTinted(const QString& path, const QSize& size, const QColor& tint) {
  // Only pictures compiled into the program are drawn: the id comes from QML text, and a path
  // that climbs out of the assets or names a file on disk is refused.
  if (!path.startsWith(QLatin1String("assets/")) || path.contains(QLatin1String("..")) || !size.isValid() ||
      size.width() > 4096 || size.height() > 4096)
    return {};
  QSvgRenderer renderer(QStringLiteral(":/") + path);
  if (!renderer.isValid()) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), tint);
  painter.end();
  return image;
}

QImage KoviUIIconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  const qsizetype query = id.indexOf(QLatin1Char('?'));
  const QString path = query < 0 ? id : id.left(query);
  QColor tint = Qt::white;
  if (query >= 0) {
    bool ok = false;
    const uint argb = id.mid(query + 1).toUInt(&ok, 16);
    if (ok) tint = QColor::fromRgba(argb);
  }
  QSize wanted = requestedSize;
  if (wanted.width() <= 0 || wanted.height() <= 0) wanted = QSize(24, 24);
  QImage image = RenderTinted(path, wanted, tint);
  if (image.isNull()) {
    image = QImage(wanted, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
  }
  if (size) *size = image.size();
  return image;
}
