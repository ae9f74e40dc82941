/*
 * Passes plain text to and from the application's clipboard; without one, writing does nothing and
 * reading gives an empty string.
 */
#include "lumenar_app/utils/copy_icon_button.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lumenar {

void Clipboard::setText(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

QString Clipboard::text() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard != nullptr ? clipboard->text() : QString();
}

}  // namespace lumenar
