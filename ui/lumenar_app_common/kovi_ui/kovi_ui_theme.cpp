#include "kovi_ui_theme.h"

#include <QFontMetricsF>
#include <QQmlEngine>
#include <cmath>

namespace {

struct FamilyFace {
  const char* name;
  QFont::Weight weight;
  bool italic;
};

// The asset names stay the families the kit asks for; the substitutions decide what draws them.
constexpr FamilyFace kFaces[] = {
    {"Gotham-Light", QFont::Light, false},
    {"Gotham-Book", QFont::Normal, false},
    {"Gotham-BookItalic", QFont::Normal, true},
    {"Gotham-Medium", QFont::Medium, false},
    {"RobotoCondensed-Regular", QFont::Normal, false},
    {"RobotoMono-Regular", QFont::Medium, false},
};

}  // namespace

KoviUITheme::KoviUITheme(QObject* parent) : QObject(parent) { InstallFontSubstitutions(); }

KoviUITheme* KoviUITheme::instance() {
  static KoviUITheme* theme = new KoviUITheme();
  return theme;
}

KoviUITheme* KoviUITheme::create(QQmlEngine*, QJSEngine*) {
  KoviUITheme* theme = instance();
  QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
  return theme;
}

void KoviUITheme::InstallFontSubstitutions() {
  // Inter has the Gotham faces' proportions at every weight we use; Roboto's figures are
  // tabular by default and DejaVu Sans Mono is monospaced, so figures line up in columns.
  for (const char* gotham : {"Gotham-Light", "Gotham-Book", "Gotham-BookItalic", "Gotham-Medium"}) {
    if (QFont::substitutes(gotham).isEmpty()) QFont::insertSubstitution(gotham, "Inter");
  }
  if (QFont::substitutes("RobotoCondensed-Regular").isEmpty())
    QFont::insertSubstitution("RobotoCondensed-Regular", "Roboto Condensed");
  if (QFont::substitutes("RobotoMono-Regular").isEmpty())
    QFont::insertSubstitution("RobotoMono-Regular", "DejaVu Sans Mono");
}

QFont KoviUITheme::font(Family family, qreal pixelSize, qreal letterSpacing) {
  const FamilyFace& face = kFaces[family];
  QFont f(QString::fromLatin1(face.name));
  f.setPixelSize(qMax(1, int(std::lround(pixelSize))));
  f.setWeight(face.weight);
  f.setItalic(face.italic);
  f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

QFont KoviUITheme::font(Family family, qreal pixelSize) {
  return font(family, pixelSize, -0.025 * pixelSize);
}

qreal KoviUITheme::textWidth(const QString& text, const QFont& font) {
  return QFontMetricsF(font).horizontalAdvance(text);
}
