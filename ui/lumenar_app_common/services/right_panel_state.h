// RightPanelState: the right panel's open, close and drag state with the window geometry its
// view needs. The window grows to the right to make room for the 390-pixel panel where the
// primary display allows (moving left as far as it would pass the display's right edge);
// otherwise the panel takes its width from the video area. The geometry comes from the
// window manager and the screens of the UI platform.
#pragma once

#include <QObject>
#include <QRectF>

namespace lumenar {

class RightPanelState : public QObject {
  Q_OBJECT
  Q_PROPERTY(SidePanelState panelState READ panelState NOTIFY panelStateChanged)
  Q_PROPERTY(bool animationTrigger READ animationTrigger NOTIFY animationTriggerChanged)
  Q_PROPERTY(bool closeImmediately MEMBER closeImmediately)
  Q_PROPERTY(double panelWidth MEMBER panelWidth)
  Q_PROPERTY(double closingFromWidth MEMBER closingFromWidth)
  Q_PROPERTY(double centerWidth MEMBER centerWidth)
  Q_PROPERTY(QRectF windowBounds MEMBER windowBounds)
  Q_PROPERTY(double barWidth MEMBER barWidth)
  Q_PROPERTY(QRectF dragStartBounds MEMBER dragStartBounds)
  Q_PROPERTY(bool openedForLog MEMBER openedForLog)

 public:
  enum class SidePanelState { closed, opening, open, closing, dragging };
  Q_ENUM(SidePanelState)

  static constexpr double kPanelWidth = 390;

  SidePanelState panelState() const { return panelState_; }
  bool animationTrigger() const { return animationTrigger_; }

  Q_INVOKABLE void open();
  Q_INVOKABLE void close();
  Q_INVOKABLE void startDragging();
  Q_INVOKABLE void opened() { setPanelState(SidePanelState::open); }
  Q_INVOKABLE void closed() {
    setPanelState(SidePanelState::closed);
    openedForLog = false;
  }

  Q_INVOKABLE bool isOpen() const { return panelState_ == SidePanelState::open; }
  Q_INVOKABLE bool isOpening() const { return panelState_ == SidePanelState::opening; }
  Q_INVOKABLE bool isClosed() const { return panelState_ == SidePanelState::closed; }
  Q_INVOKABLE bool isClosing() const { return panelState_ == SidePanelState::closing; }
  Q_INVOKABLE bool isDragging() const { return panelState_ == SidePanelState::dragging; }
  Q_INVOKABLE bool isAnimating() const { return isOpening() || isClosing(); }

  bool closeImmediately = false;
  double panelWidth = 0;
  double closingFromWidth = 0;
  double centerWidth = 0;
  QRectF windowBounds{1, 2, 3, 4};
  double barWidth = 0;
  QRectF dragStartBounds{1, 2, 3, 4};
  bool openedForLog = false;

 signals:
  void panelStateChanged();
  void animationTriggerChanged();

 private:
  void setPanelState(SidePanelState state);
  void pulse();

  SidePanelState panelState_ = SidePanelState::closed;
  bool animationTrigger_ = false;
};

}  // namespace lumenar
