/*
 * Computes the geometry of one row from part sizes the caller has already measured, keeping no
 * state between calls. `layout` unpacks a QML map into the input struct and hands it to `Layout`.
 * That shares out the width first, then settles the title and subtitle and with them the row's
 * height, and only then places the side parts, whose vertical position depends on that height.
 */
#include "kovi_ui_list_tile.h"

#include <algorithm>

KOVIUIListTileGeometry KOVIUIListTileLayout::Layout(const KOVIUIListTileInput& in) {
  KOVIUIListTileGeometry g;
  const qreal W = in.width, H = in.tileHeight, p = in.minVerticalPadding;
  // The trimmed sizes, not the input's, feed every later step and the returned heights.
  const QSizeF leading = in.hasLeading ? QSizeF(std::min(in.leading.width(), W), std::min(in.leading.height(), kMaxSideHeight))
                                       : QSizeF();
  const QSizeF trailing = in.hasTrailing ? QSizeF(std::min(in.trailing.width(), W), std::min(in.trailing.height(), kMaxSideHeight))
                                         : QSizeF();
  // With the defaults, a leading part 20 wide is widened to 24 and the title starts at 40; one 30
  // wide moves it to 46.
  const qreal titleStart = in.hasLeading ? std::max(in.minLeadingWidth, leading.width()) + in.gap : 0;
  // A trailing part 10 wide with a gap of 16 needs 26 but still reserves 32.
  const qreal reserve = in.hasTrailing ? std::max(trailing.width() + in.gap, qreal(32)) : 0;
  g.titleWidth = std::max<qreal>(0, W - titleStart - reserve);

  qreal tileHeight = H;
  qreal titleY, subtitleY = 0;
  if (!in.hasSubtitle) {
    titleY = (H - in.titleHeight) / 2;
  } else {
    // The baselines aim at 28 and 42 from the top, so each y is that target less the text's own
    // baseline offset.
    titleY = 28 - in.titleBaseline;
    subtitleY = 48 - in.subtitleBaseline - 6;
    // Any overlap is split evenly. A title 20 high with baseline 15 and a subtitle 16 high with
    // baseline 12 start at 13 and 30, overlap by 3, and move to 11.5 and 31.5.
    const qreal overlap = titleY + in.titleHeight - subtitleY;
    if (overlap > 0) {
      subtitleY += overlap / 2;
      titleY -= overlap / 2;
    }
    // Too tight for the two baselines: title and subtitle stack with the padding around them.
    if (titleY < p || subtitleY + in.subtitleHeight + p > tileHeight) {
      // Those same texts with H 48 and padding 8 would need 55.5, so they go to 8 and 28 and the
      // row grows to 52.
      titleY = p;
      subtitleY = in.titleHeight + p;
      tileHeight = in.titleHeight + in.subtitleHeight + 2 * p;
    }
  }

  qreal leadingY, trailingY;
  if (in.centred) {
    leadingY = (tileHeight - leading.height()) / 2;
    trailingY = (tileHeight - trailing.height()) / 2;
  } else if (tileHeight > 72) {
    leadingY = trailingY = 16;
  } else {
    // The leading part is centred but starts no lower than 16: one 20 high in a row of 60 sits at
    // 16, not 20.
    leadingY = std::min((tileHeight - leading.height()) / 2, qreal(16));
    trailingY = (tileHeight - trailing.height()) / 2;
  }

  if (!in.rightToLeft) {
    g.leadingX = 0;
    g.titleX = titleStart;
    g.trailingX = W - trailing.width();
  } else {
    // Mirrored, the trailing reserve lies on the left and the title starts after it; `titleWidth`
    // is the same in both directions.
    g.leadingX = W - leading.width();
    g.titleX = reserve;
    g.trailingX = 0;
  }
  g.height = tileHeight;
  g.leadingY = leadingY;
  g.leadingHeight = leading.height();
  g.titleY = titleY;
  g.subtitleY = subtitleY;
  g.trailingY = trailingY;
  g.trailingHeight = trailing.height();
  g.baseline = titleY + in.titleBaseline;
  return g;
}

qreal KOVIUIListTileLayout::IntrinsicWidth(bool hasLeading, qreal leading, qreal title, qreal subtitle, qreal trailing,
                                           qreal gap, qreal minLeadingWidth) {
  const qreal start = hasLeading ? std::max(minLeadingWidth, leading) + gap : 0;
  return start + std::max(title, subtitle) + trailing;
}

KOVIUIListTileGeometry KOVIUIListTileLayout::layout(const QVariantMap& m) {
  KOVIUIListTileInput in;
  // A missing key takes the fallback, which for the gap, padding and minimum leading width is the
  // struct's own default. A key that is present but does not convert to a number gives 0.
  auto real = [&](const char* key, qreal fallback) { return m.contains(key) ? m.value(key).toReal() : fallback; };
  auto flag = [&](const char* key, bool fallback) { return m.contains(key) ? m.value(key).toBool() : fallback; };
  in.width = real("width", 0);
  in.tileHeight = real("tileHeight", 0);
  in.gap = real("gap", in.gap);
  in.minVerticalPadding = real("minVerticalPadding", in.minVerticalPadding);
  in.minLeadingWidth = real("minLeadingWidth", in.minLeadingWidth);
  in.centred = flag("centred", true);
  in.rightToLeft = flag("rightToLeft", false);
  in.hasLeading = flag("hasLeading", false);
  in.leading = QSizeF(real("leadingWidth", 0), real("leadingHeight", 0));
  in.hasTrailing = flag("hasTrailing", false);
  in.trailing = QSizeF(real("trailingWidth", 0), real("trailingHeight", 0));
  in.titleHeight = real("titleHeight", 0);
  in.titleBaseline = real("titleBaseline", 0);
  in.hasSubtitle = flag("hasSubtitle", false);
  in.subtitleHeight = real("subtitleHeight", 0);
  in.subtitleBaseline = real("subtitleBaseline", 0);
  return Layout(in);
}

qreal KOVIUIListTileLayout::intrinsicWidth(bool hasLeading, qreal leading, qreal title, qreal subtitle, qreal trailing,
                                           qreal gap, qreal minLeadingWidth) {
  return IntrinsicWidth(hasLeading, leading, title, subtitle, trailing, gap, minLeadingWidth);
}
