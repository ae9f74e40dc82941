/*
 * Holds the colour tables of the button styles and picks what a button draws. `resolve` goes
 * through `styleFromType`, which selects a table by type, and for status buttons by state too,
 * then `Resolve` flattens one of its four colour sets into a look. The tables are function-local
 * statics, built on first use and constant afterwards.
 */
#include "kovi_ui_buttons.h"

#include "kovi_ui_theme.h"

namespace {

// The alpha inside `rgb` is replaced, not multiplied: 0xFF69E388 with 0.15 keeps its green and
// ends 15% opaque.
QColor WithOpacity(QRgb rgb, qreal opacity) {
  QColor c = QColor::fromRgba(rgb);
  c.setAlphaF(float(opacity));
  return c;
}

const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);
const QColor kTransparent = QColor::fromRgba(0x00000000);
QColor C(QRgb rgb) { return QColor::fromRgba(rgb); }

QFont LabelFont() { return KoviUITheme::font(KoviUITheme::GothamMedium, 12, -0.3); }

KOVIUIButtonStyle MakeSecondary() {
  // Rows follow the struct's member order: disabled, hovered, pressed, normal, each holding
  // background, label, outline. Swapped rows would still compile and give the wrong state's
  // colours.
  return {{WithOpacity(0xFFFFFFFF, 0.05), C(0xFF6D6F81), C(0xFF525362)},
          {C(0xFF304360), C(0xFF98BBF3), C(0xFF1E83FF)},
          {C(0xFF22324B), C(0xFF98BBF3), C(0xFF336ECC)},
          {kTransparent, C(0xFF5A9BFF), C(0xFF3D84F3)},
          LabelFont()};
}

}  // namespace

KOVIUIButtonLook KOVIUIButtonStyle::Resolve(bool isDisabled, bool isHovered, bool isPressed) const {
  // A button that is hovered and pressed at once shows the hovered colours; the pressed set
  // appears only when `isHovered` is false, as it can be with touch.
  const Colors& c = isDisabled ? disabled : isHovered ? hovered : isPressed ? pressed : normal;
  KOVIUIButtonLook look;
  look.background = c.background;
  look.label = c.label;
  // A style without an outline yields false here and a transparent colour, so a reader must test
  // `hasOutline` rather than the colour. The look's sizes keep their member defaults.
  look.hasOutline = c.outline.has_value();
  look.outline = c.outline.value_or(kTransparent);
  look.labelFont = labelFont;
  return look;
}

const KOVIUIButtonStyle& primaryButtonStyle() {
  static const KOVIUIButtonStyle style{{WithOpacity(0xFFFFFFFF, 0.05), C(0xFF6D6F81), C(0xFF868692)},
                                       {C(0xFF1E83FF), kWhite, C(0xFF1E83FF)},
                                       {C(0xFF336ECC), kWhite, C(0xFF336ECC)},
                                       {C(0xFF1E6FF1), kWhite, C(0xFF1E6FF1)},
                                       LabelFont()};
  return style;
}

const KOVIUIButtonStyle& secondaryButtonStyle() {
  static const KOVIUIButtonStyle style = MakeSecondary();
  return style;
}

const KOVIUIButtonStyle& ghostButtonStyle() {
  // The normal row has no outline, so a border appears only when the button is disabled, hovered
  // or pressed.
  static const KOVIUIButtonStyle style{{WithOpacity(0xFFFFFFFF, 0.05), C(0xFF6D6F81), C(0xFF868692)},
                                       {C(0xFF304360), C(0xFF98BBF3), C(0xFF1E83FF)},
                                       {C(0xFF22324B), C(0xFF98BBF3), C(0xFF336ECC)},
                                       {kTransparent, C(0xFF5A9BFF), std::nullopt},
                                       LabelFont()};
  return style;
}

const KOVIUIButtonStyle& dangerButtonStyle() {
  static const KOVIUIButtonStyle style{{WithOpacity(0xFFFFFFFF, 0.05), C(0xFF6D6F81), C(0xFF868692)},
                                       {C(0xFFF94E4E), kWhite, C(0xFFEA4645)},
                                       {C(0xFFC73636), kWhite, C(0xFFEA4645)},
                                       {C(0xFFEA4645), kWhite, C(0xFFEA4645)},
                                       LabelFont()};
  return style;
}

const KOVIUIButtonStyle& statusButtonIdleStyle() {
  static const KOVIUIButtonStyle style = MakeSecondary();
  return style;
}

const KOVIUIButtonStyle& statusButtonPendingStyle() {
  // Idle and pending hold the same colours as the secondary style, but in separate objects, so one
  // can be changed without the others.
  static const KOVIUIButtonStyle style = MakeSecondary();
  return style;
}

const KOVIUIButtonStyle& statusButtonSuccessStyle() {
  // One set serves all four states, so the colours do not react to hovering, pressing or
  // disabling.
  static const KOVIUIButtonStyle::Colors green{WithOpacity(0xFF69E388, 0.15), C(0xFF69E388), C(0xFF69E388)};
  static const KOVIUIButtonStyle style{green, green, green, green, LabelFont()};
  return style;
}

const KOVIUIButtonStyle& statusButtonErrorStyle() {
  static const KOVIUIButtonStyle::Colors red{WithOpacity(0xFFEA4645, 0.15), C(0xFFEA4645), C(0xFFEA4645)};
  static const KOVIUIButtonStyle style{red, red, red, {kTransparent, C(0xFFEA4645), C(0xFFEA4645)}, LabelFont()};
  return style;
}

KOVIUIButtonStyle KOVIUIButtonStyles::styleFromType(int type, int size, int state) {
  // Primary and unknown types stay on this default; an unknown state of a status button falls back
  // to idle in the same way.
  const KOVIUIButtonStyle* style = &primaryButtonStyle();
  switch (type) {
    case KOVIUIButtonType::Secondary: style = &secondaryButtonStyle(); break;
    case KOVIUIButtonType::Ghost: style = &ghostButtonStyle(); break;
    case KOVIUIButtonType::Danger: style = &dangerButtonStyle(); break;
    case KOVIUIButtonType::Status:
      switch (state) {
        case KOVIUIButtonState::Pending: style = &statusButtonPendingStyle(); break;
        case KOVIUIButtonState::Success: style = &statusButtonSuccessStyle(); break;
        case KOVIUIButtonState::Error: style = &statusButtonErrorStyle(); break;
        default: style = &statusButtonIdleStyle(); break;
      }
      break;
    default: break;
  }
  // The table is shared by every button of the style, so the small font goes into a copy.
  KOVIUIButtonStyle result = *style;
  if (size == KOVIUIButtonSize::Small) result.labelFont = KoviUITheme::font(KoviUITheme::GothamMedium, 10, -0.25);
  return result;
}

KOVIUIButtonLook KOVIUIButtonStyles::resolve(int type, int size, int state, bool disabled, bool hovered,
                                             bool pressed) {
  return styleFromType(type, size, state).Resolve(disabled, hovered, pressed);
}

bool KOVIUIButtonStyles::isPressable(bool hasAction, int state) {
  // The state counts for every type here, although `styleFromType` reads it only for status
  // buttons: a primary button in the pending state keeps its colours but cannot be pressed.
  return hasAction && state == KOVIUIButtonState::Idle;
}
