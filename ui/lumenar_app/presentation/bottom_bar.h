// BottomBarState: the decisions of the bottom bar, taken afresh at every change: which
// controls are active, the elapsed time, the volume button's face, the overlay menu with its
// KLV entries and the audio-track menu. Choices go to the player front and the overlay
// states; opening a menu locks the full-screen controls visible until it closes.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

class BottomBarState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool engineSet READ engineSet NOTIFY changed)
  Q_PROPERTY(bool playing READ playing NOTIFY changed)
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(bool audioOnly READ audioOnly NOTIFY changed)
  Q_PROPERTY(bool audioSelectable READ audioSelectable NOTIFY changed)
  Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY changed)
  Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
  Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)
  Q_PROPERTY(bool volumeEnabled READ volumeEnabled NOTIFY changed)
  Q_PROPERTY(QString volumeIcon READ volumeIcon NOTIFY changed)
  Q_PROPERTY(QString volumeTooltip READ volumeTooltip NOTIFY changed)
  Q_PROPERTY(bool trayOpen READ trayOpen NOTIFY changed)
  Q_PROPERTY(bool trayMoving READ trayMoving NOTIFY changed)

 public:
  static constexpr double kWideWidth = 825;

  explicit BottomBarState(QObject* parent = nullptr);
  explicit BottomBarState(ServiceRegistry& registry, QObject* parent = nullptr);

  bool engineSet() const;
  bool playing() const;
  bool active() const;
  bool audioOnly() const;
  bool audioSelectable() const;
  bool fullScreen() const;
  bool controlsVisible() const;
  QString elapsedText() const;
  bool volumeEnabled() const;
  QString volumeIcon() const;
  QString volumeTooltip() const;
  bool trayOpen() const;
  bool trayMoving() const;

  // "01:02:03"; hours take the digits they need ("123:00:00").
  static QString formatElapsed(qint64 milliseconds);
  // Whether more than 825 pixels are left for the video area in a window this wide.
  Q_INVOKABLE bool isWide(double windowWidth) const;
  // The overlay menu: { value, text, icon, enabled, marked } records in menu order.
  Q_INVOKABLE QVariantList overlayMenuEntries() const;
  // How far the overlay menu opens above its button.
  Q_INVOKABLE double overlayMenuOffset() const;
  Q_INVOKABLE void chooseOverlay(const QVariant& value);
  // The audio-track menu: { value, text, marked } records.
  Q_INVOKABLE QVariantList audioTrackEntries() const;
  Q_INVOKABLE void chooseAudioTrack(qint64 streamId);
  Q_INVOKABLE void lockControls(bool lock);
  Q_INVOKABLE void playPause();
  Q_INVOKABLE void toggleFullScreen();
  Q_INVOKABLE void toggleVolume();
  Q_INVOKABLE void toggleTray(double windowWidth);
  Q_INVOKABLE void pointerOnControls(bool on);

 signals:
  void changed();

 private:
  void update();
  void updateEngineState();

  ServiceRegistry& registry_;
};

}  // namespace lumenar
