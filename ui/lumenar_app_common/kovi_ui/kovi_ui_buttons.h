// The kit's button styles: per-state colours of the eight styles and the choice of a style from a
// button's type, size and state. KOVIUIButton.qml draws with what `resolve` returns.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace KOVIUIButtonType {
Q_NAMESPACE
QML_ELEMENT
enum Value { Primary, Secondary, Ghost, Danger, Status };
Q_ENUM_NS(Value)
}  // namespace KOVIUIButtonType

namespace KOVIUIButtonSize {
Q_NAMESPACE
QML_ELEMENT
enum Value { Normal, Small };
Q_ENUM_NS(Value)
}  // namespace KOVIUIButtonSize

namespace KOVIUIButtonState {
Q_NAMESPACE
QML_ELEMENT
enum Value { Idle, Pending, Success, Error };
Q_ENUM_NS(Value)
}  // namespace KOVIUIButtonState

// What a button shows in one interaction state.
struct KOVIUIButtonLook {
  Q_GADGET
  QML_VALUE_TYPE(kovibuttonlook)
  Q_PROPERTY(QColor background MEMBER background)
  Q_PROPERTY(QColor label MEMBER label)
  Q_PROPERTY(bool hasOutline MEMBER hasOutline)
  Q_PROPERTY(QColor outline MEMBER outline)
  Q_PROPERTY(QFont labelFont MEMBER labelFont)
  Q_PROPERTY(qreal minimumWidth MEMBER minimumWidth)
  Q_PROPERTY(qreal minimumHeight MEMBER minimumHeight)
  Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding)

 public:
  QColor background;
  QColor label;
  bool hasOutline = false;
  QColor outline;
  QFont labelFont;
  qreal minimumWidth = 88;
  qreal minimumHeight = 36;
  qreal horizontalPadding = 16;
  bool operator==(const KOVIUIButtonLook&) const = default;
};

// A style: the values of the four interaction states, tested in the order disabled, hovered,
// pressed, normal; the first state the button is in decides.
struct KOVIUIButtonStyle {
  struct Colors {
    QColor background;
    QColor label;
    std::optional<QColor> outline;
  };
  Colors disabled;
  Colors hovered;
  Colors pressed;
  Colors normal;
  QFont labelFont;

  KOVIUIButtonLook Resolve(bool isDisabled, bool isHovered, bool isPressed) const;
};

const KOVIUIButtonStyle& primaryButtonStyle();
const KOVIUIButtonStyle& secondaryButtonStyle();
const KOVIUIButtonStyle& ghostButtonStyle();
const KOVIUIButtonStyle& dangerButtonStyle();
const KOVIUIButtonStyle& statusButtonIdleStyle();
const KOVIUIButtonStyle& statusButtonPendingStyle();
const KOVIUIButtonStyle& statusButtonSuccessStyle();
const KOVIUIButtonStyle& statusButtonErrorStyle();

class KOVIUIButtonStyles : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The style of a button; a small button's label is Gotham-Medium 10, all else unchanged.
  static KOVIUIButtonStyle styleFromType(int type, int size, int state);

  Q_INVOKABLE static KOVIUIButtonLook resolve(int type, int size, int state, bool disabled, bool hovered,
                                              bool pressed);
  // A button is pressable only with a press action and in the idle state.
  Q_INVOKABLE static bool isPressable(bool hasAction, int state);
};
