#include "kovi_ui_theme.h"

#include "kovi_ui_icon_provider.h"

#include <QFontMetricsF>
#include <QTextLayout>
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

KoviUITheme::KoviUITheme() { InstallFontSubstitutions(); }

KoviUITheme* KoviUITheme::instance() {
  static KoviUITheme* theme = new KoviUITheme();
  return theme;
}

KoviUITheme* KoviUITheme::create(QQmlEngine* engine, QJSEngine*) {
  KoviUITheme* theme = instance();
  // The theme is made once per engine, before any icon is asked for.
  if (engine && !engine->imageProvider(theme->iconProvider()))
    engine->addImageProvider(theme->iconProvider(), new KoviUIIconProvider);
  QQmlEngine::setObjectOwnership(theme, QQmlEngine::CppOwnership);
  return theme;
}

QString KoviUITheme::iconProvider() const { return QString::fromLatin1(KoviUIIconProvider::kProviderId); }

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

namespace {

// Lays the text out in lines no wider than maxWidth, line feeds starting new paragraphs.
template <typename LineFn>
void LayOut(const QString& text, const QFont& font, qreal maxWidth, LineFn onLine) {
  const QStringList paragraphs = text.split(QLatin1Char('\n'));
  for (const QString& paragraph : paragraphs) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(maxWidth);
      onLine(line);
    }
    layout.endLayout();
  }
}

}  // namespace

bool KoviUITheme::textExceeds(const QString& text, const QFont& font, qreal maxWidth, int maxLines) {
  if (maxLines <= 1) return text.contains(QLatin1Char('\n')) || textWidth(text, font) > maxWidth;
  int lines = 0;
  LayOut(text, font, maxWidth, [&](const QTextLine&) { ++lines; });
  return lines > maxLines;
}

QSizeF KoviUITheme::wrappedTextSize(const QString& text, const QFont& font, qreal maxWidth) {
  qreal width = 0, height = 0;
  LayOut(text, font, maxWidth, [&](const QTextLine& line) {
    width = qMax(width, qMin(maxWidth, line.naturalTextWidth()));
    height += line.height();
  });
  return {width, height};
}
