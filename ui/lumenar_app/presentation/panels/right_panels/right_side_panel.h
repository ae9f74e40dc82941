// AnimatedContainerRightPanelState: what the right tray does behind its view. The tray does
// not slide over the video: opening it widens the window by the panel's 390 pixels, closing
// narrows it again, and dragging its outer edge widens both; only a window that cannot grow
// gives the panel its room from the video area. It carries out the window requests that the
// states of RightPanelState ask for, keeps the minimum window size at 803 × 568 plus the panel,
// and remembers which of its two views (statistics, metadata) is chosen.
#pragma once

#include <QObject>
#include <QStringList>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include "glint/plugins/glint_desktop_plugins.h"
#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

class AnimatedContainerRightPanelState : public QObject, public glint::WindowListener {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double panelWidth READ panelWidth NOTIFY changed)
  Q_PROPERTY(double centerWidth READ centerWidth NOTIFY changed)
  // Opening, closing or being dragged: the video area keeps centerWidth and the tray takes the rest.
  Q_PROPERTY(bool moving READ moving NOTIFY changed)
  Q_PROPERTY(bool loggerShowing READ loggerShowing NOTIFY changed)
  Q_PROPERTY(QList<bool> viewSelection READ viewSelection NOTIFY changed)
  Q_PROPERTY(QStringList viewLabels READ viewLabels CONSTANT)
  Q_PROPERTY(bool metadataChosen READ metadataChosen NOTIFY changed)

 public:
  static constexpr double kMinimumWidth = 803;
  static constexpr double kMinimumHeight = 568;

  explicit AnimatedContainerRightPanelState(QObject* parent = nullptr);
  explicit AnimatedContainerRightPanelState(ServiceRegistry& registry, QObject* parent = nullptr);
  ~AnimatedContainerRightPanelState() override;

  double panelWidth() const;
  double centerWidth() const;
  bool moving() const;
  bool loggerShowing() const;
  QList<bool> viewSelection() const { return {selection_[0], selection_[1]}; }
  QStringList viewLabels() const { return {QStringLiteral("Statistics"), QStringLiteral("Metadata")}; }
  bool metadataChosen() const { return selection_[1]; }

  // The step run on every flip of the panel's animation trigger.
  void animationTriggered();
  void OnWindowResize() override { onWindowResize(); }
  void onWindowResize();

  // A toggle segment: that view alone is chosen.
  Q_INVOKABLE void chooseView(int index);
  // The drag handle, horizontally: movement since the last update.
  Q_INVOKABLE void dragStart();
  Q_INVOKABLE void dragUpdate(double dx);
  Q_INVOKABLE void dragEnd();

 signals:
  void changed();

 private:
  void SetMinimumSize();
  void SetWindowWidth(const QRectF& origin, double width);

  ServiceRegistry& registry_;
  glint::WindowManager* windows_ = nullptr;
  bool selection_[2] = {true, false};
  double dragOffset_ = 0;
};

}  // namespace lumenar
