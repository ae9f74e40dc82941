// Two singletons of Lumenar.App that stand for no class of their own: Services, the services
// the views read, each through its own typed property (`Services.volumeState`), and Quit, the
// one quit path. The QML engine makes one of each and owns it.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

#include "lumenar_app/services/services.h"
#include "lumenar_app/utils/util.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/small_states.h"

namespace lumenar {

class QuitPath : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Quit)
  QML_SINGLETON

 public:
  Q_INVOKABLE void shutDownApplication() { lumenar::shutDownApplication(ServiceRegistry::instance(), appScheduler()); }
};

// All made by the one typed accessor below: a name that is not a service does not compile on
// this side, and in QML it is no property at all (undefined, a warning the view tests fail
// on), never a silent null from a misspelt key. The services stay the registry's: a QObject
// that a property hands to QML without a parent would otherwise be the JavaScript engine's,
// which would collect (delete) a service the registry still owns.
class ServicesLookup : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Services)
  QML_SINGLETON
  Q_PROPERTY(lumenar::ModalBarrierState* modalBarrierState READ modalBarrierState CONSTANT)
  Q_PROPERTY(lumenar::VideoPlayerEngine* videoPlayerEngine READ videoPlayerEngine CONSTANT)
  Q_PROPERTY(lumenar::VolumeState* volumeState READ volumeState CONSTANT)
  Q_PROPERTY(lumenar::VolumeShowingState* volumeShowingState READ volumeShowingState CONSTANT)
  Q_PROPERTY(lumenar::PlayerControlState* playerControlState READ playerControlState CONSTANT)

 public:
  ModalBarrierState* modalBarrierState() { return Service<ModalBarrierState>(); }
  VideoPlayerEngine* videoPlayerEngine() { return Service<VideoPlayerEngine>(); }
  VolumeState* volumeState() { return Service<VolumeState>(); }
  VolumeShowingState* volumeShowingState() { return Service<VolumeShowingState>(); }
  PlayerControlState* playerControlState() { return Service<PlayerControlState>(); }

 private:
  // Null (a loud TypeError at its use) for a service the registry lacks: nothing may be
  // thrown through a property read.
  template <typename T>
  static T* Service() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<T>()) return nullptr;
    T& service = registry.get<T>();
    QQmlEngine::setObjectOwnership(&service, QQmlEngine::CppOwnership);
    return &service;
  }
};

}  // namespace lumenar
