// Cheap looks at a grabbed picture, for the screenshot programs: the colour that fills a region,
// how much of a region is near a colour, and the contrast of text against what lies behind it
// (the WCAG ratio of relative luminances, 1 to 21; readable text needs 4.5).
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace picture_checks {

inline double Luminance(QColor colour) {
  auto linear = [](double channel) {
    channel /= 255.0;
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

inline double Contrast(QColor a, QColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline bool Near(QColor a, QColor b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour most pixels of `area` have.
inline QColor Dominant(const QImage& image, const QRect& area) {
  QHash<QRgb, int> counts;
  const QRect inside = area & image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  }
  QRgb best = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  }
  return QColor::fromRgb(best);
}

// The share (0..1) of the pixels of `area` near `colour`.
inline double ShareNear(const QImage& image, const QRect& area, QColor colour, int tolerance = 6) {
  const QRect inside = area & image.rect();
  if (inside.isEmpty()) return 0;
  int near = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) near += Near(image.pixelColor(x, y), colour, tolerance);
  }
  return double(near) / (inside.width() * inside.height());
}

// The contrast of the text in `area` against `background`: that of its strongest pixel, which
// for anti-aliased glyphs is the text's own colour where a stem covers a whole pixel.
inline double TextContrast(const QImage& image, const QRect& area, QColor background) {
  const QRect inside = area & image.rect();
  double best = 1;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) best = std::max(best, Contrast(image.pixelColor(x, y), background));
  }
  return best;
}

// The pixel of `area` that differs most from `background`.
inline QColor Strongest(const QImage& image, const QRect& area, QColor background) {
  const QRect inside = area & image.rect();
  QColor best = background;
  int most = -1;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue());
      if (d > most) {
        most = d;
        best = c;
      }
    }
  }
  return best;
}

// The share (0..1) of the pixels of `area` with a strong colour (chart lines, badges).
inline double ShareColourful(const QImage& image, const QRect& area) {
  const QRect inside = area & image.rect();
  if (inside.isEmpty()) return 0;
  int colourful = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) colourful += image.pixelColor(x, y).hsvSaturation() > 120;
  }
  return double(colourful) / (inside.width() * inside.height());
}

// What a region of a picture must look like: filled with `fill` (the colour most of its pixels
// have) and, with `text`, holding text readable on it (4.5:1).
struct Look {
  const char* what;
  QRect area;
  QColor fill;
  bool text = false;
};

}  // namespace picture_checks
