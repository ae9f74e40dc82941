/*
 * Measures an alert's message as wrapped text and adds a fixed allowance to get the dialog's
 * height, so a message 40 high gives 332. It also maps a style number to the icon map that QML
 * reads.
 */
#include "kovi_ui_alert.h"

#include "kovi_ui_theme.h"

QSizeF KOVIUIAlert::calculateTextSize(const QString& text, qreal maxWidth) {
  return KoviUITheme::wrappedTextSize(text, KoviUITheme::font(KoviUITheme::GothamBook, 14, -0.35), maxWidth);
}

qreal KOVIUIAlert::alertHeight(const QString& message) {
  return calculateTextSize(message, kMessageWidth).height() + kFixedHeight;
}

QVariantMap KOVIUIAlert::getAlertStyleIcon(int style) {
  // Blank and numbers outside the enum keep both defaults.
  const char* name = "assets/images/Blank.svg";
  QRgb tint = 0xFFF5BE32;
  switch (style) {
    case AlertStyle::Warning: name = "assets/images/AR_status_warning.svg"; break;
    case AlertStyle::Error: name = "assets/images/AR_status_error.svg"; tint = 0xFFEA4645; break;
    case AlertStyle::Ok: name = "assets/images/AR_status_ok.svg"; tint = 0xFF69E388; break;
    case AlertStyle::Unassigned: name = "assets/images/AR_status_unassigned.svg"; break;
    default: break;
  }
  return {{"name", QString::fromLatin1(name)}, {"color", QColor::fromRgba(tint)}, {"size", 48}};
}
