#include "kovi_ui_overlay.h"

#include <QQuickWindow>

QQuickItem* KoviUIOverlay::overlayFor(QQuickItem* context) {
  if (!context || !context->window()) return nullptr;
  QQuickItem* root = context->window()->contentItem();
  while (root->parentItem()) root = root->parentItem();
  // The controls' overlay is a direct child of the root item; its class is private to Qt.
  const auto children = root->childItems();
  for (QQuickItem* child : children) {
    if (qstrcmp(child->metaObject()->className(), "QQuickOverlay") == 0) return child;
  }
  return root;
}

QSizeF KoviUIOverlay::windowSize(QQuickItem* context) {
  if (!context || !context->window()) return {};
  return context->window()->size();
}

QRectF KoviUIOverlay::paintBounds(QQuickItem* item) {
  if (!item || !item->window()) return {};
  return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}
