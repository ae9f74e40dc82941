// The small state services the main screen and its panels observe: the statistics overlay
// switch, the volume with its push to the player, the volume slider's and the modal
// barrier's visibility, the left drawer's page and the latency preset. The notifiers among
// them (the overlay, the volume, the slider, the barrier) tell their listeners on every set,
// changed or not; the others only on a change.
#pragma once

#include <QObject>

#include "lumenar_app_common/data/latency_states.h"
#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

class VideoPlayerEngine;

// A flag that tells its listeners on every set.
// Its subclasses name it with its namespace: the QML type information of the app resolves
// base classes by the name written here.
class ShowingNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY showingChanged)

 public:
  bool showing() const { return showing_; }
  void setShowing(bool showing) {
    showing_ = showing;
    emit showingChanged();
  }

 signals:
  void showingChanged();

 private:
  bool showing_ = false;
};

// Whether the statistics overlay covers the video; off whenever the player stops being ready.
class StatsOverlayState : public lumenar::ShowingNotifier {
  Q_OBJECT

 public:
  explicit StatsOverlayState(ServiceRegistry& registry = ServiceRegistry::instance());
};

// The volume, 0..100; a set also goes to an open player as trunc(volume x 2.55).
class VolumeState : public QObject {
  Q_OBJECT
  Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)

 public:
  explicit VolumeState(ServiceRegistry& registry = ServiceRegistry::instance());
  double volume() const { return volume_; }
  // Clamped to 0..100; a value that is not a number is ignored.
  void setVolume(double volume);

 signals:
  void volumeChanged();

 private:
  ServiceRegistry& registry_;
  double volume_ = 100;
};

// Whether the volume slider is shown.
class VolumeShowingState : public lumenar::ShowingNotifier {
  Q_OBJECT
};

// Whether a modal barrier covers the page (a dialog or file picker is up).
class ModalBarrierState : public lumenar::ShowingNotifier {
  Q_OBJECT
};

class LeftPanelState : public QObject {
  Q_OBJECT
  Q_PROPERTY(LeftPanelStates leftPanelState READ leftPanelState WRITE setLeftPanelState NOTIFY leftPanelStateChanged)

 public:
  enum LeftPanelStates { nothingShowing, recentShowing, savedShowing, settingsShowing, helpCenterShowing };
  Q_ENUM(LeftPanelStates)

  LeftPanelStates leftPanelState() const { return state_; }
  void setLeftPanelState(LeftPanelStates state) {
    if (state == state_) return;
    state_ = state;
    emit leftPanelStateChanged();
  }

 signals:
  void leftPanelStateChanged();

 private:
  LeftPanelStates state_ = nothingShowing;
};

// The latency preset the settings panel shows; the player's latency is the preference.
class LatencyState : public QObject {
  Q_OBJECT
  Q_PROPERTY(LatencyStates::Value latencyState READ latencyState WRITE setLatencyState NOTIFY latencyStateChanged)

 public:
  LatencyStates::Value latencyState() const { return state_; }
  void setLatencyState(LatencyStates::Value state) {
    if (state == state_) return;
    state_ = state;
    emit latencyStateChanged();
  }
  Q_INVOKABLE void setLatencyFromValue(qint64 milliseconds) { setLatencyState(LatencyStates::fromMilliseconds(milliseconds)); }

 signals:
  void latencyStateChanged();

 private:
  LatencyStates::Value state_ = LatencyStates::BalancedLatency;
};

}  // namespace lumenar
