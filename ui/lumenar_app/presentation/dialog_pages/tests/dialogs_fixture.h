// What the dialogs' tests share: the UI's services on a manual clock in the application's
// registry (the dialogs fetch them there), fake network interfaces, a temporary documents
// folder, and a frame clock the test turns by hand.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include "glint/glint_messenger.h"
#include "lumenar_app_common/services/app_data.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/encryption_passphrase.h"
#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/services/network_interface_state.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "ondrel_glint/ondrel_messenger.h"
#include "ondrel_glint/testing/ondrel_fake_host.h"
#include "testing/manual_scheduler.h"
#include "testing/ui_test_support.h"

namespace dialogs_testing {

class FakeInterfaces : public lumenar::NetworkInterfaceSource {
 public:
  QList<Interface> interfaces(QAbstractSocket::NetworkLayerProtocol family) override {
    return family == QAbstractSocket::IPv4Protocol ? v4 : QList<Interface>();
  }
  std::vector<glint::ConnectivityKind> connectivity() override { return {glint::ConnectivityKind::kEthernet}; }
  QList<Interface> v4;
};

class DialogsTest : public ::testing::Test {
 protected:
  DialogsTest() {
    using namespace lumenar;
    ondrel_glint::SetDefaultMessenger(hub.UiEnd());
    host.now = [this] { return scheduler.nowMs(); };
    interfaces.v4 = {{"eth0", {QHostAddress("192.168.1.10")}}, {"eth1", {QHostAddress("10.1.0.7")}}};
    ServiceRegistry& r = registry();
    r.registerLazySingleton<AppData>();
    r.registerLazySingleton<AppPrefs>([&r] { return std::make_unique<AppPrefs>(r); });
    r.registerLazySingleton<EncryptionPassphrase>(
        [this] { return std::make_unique<EncryptionPassphrase>(AppSettings(folder.filePath("settings.ini"))); });
    r.registerLazySingleton<RecentList>([&r] { return std::make_unique<RecentList>(r); });
    r.registerLazySingleton<SavedList>([&r] { return std::make_unique<SavedList>(r); });
    r.registerLazySingleton<NetworkInterfaceState>(
        [this] { return std::make_unique<NetworkInterfaceState>(scheduler, interfaces); });
    r.registerLazySingleton<LeftPanelState>();
    r.registerLazySingleton<ModalBarrierState>();
    r.registerLazySingleton<VolumeState>([&r] { return std::make_unique<VolumeState>(r); });
    r.registerLazySingleton<LatencyState>();
    r.registerLazySingleton<RightPanelState>();
    r.registerLazySingleton<LoggerState>([&r] { return std::make_unique<LoggerState>(r); });
    r.registerLazySingleton<StatsOverlayState>([&r] { return std::make_unique<StatsOverlayState>(r); });
    r.registerLazySingleton<VideoPlayerEngine>([this, &r] {
      return std::make_unique<VideoPlayerEngine>(r, scheduler, ondrelPlatform(), hub.UiEnd());
    });
    // The toasts place themselves by the window's full-screen state.
    r.registerLazySingleton<PlayerControlState>([this, &r] { return std::make_unique<PlayerControlState>(r, scheduler); });
    r.get<AppData>().setPath(folder.filePath("data"));
    r.get<NetworkInterfaceState>().updateLocalIPList();
    scheduler.advance(0);
  }
  ~DialogsTest() override {
    registry().reset();
    ondrel_glint::SetDefaultMessenger(nullptr);
  }

  static lumenar::ServiceRegistry& registry() { return lumenar::ServiceRegistry::instance(); }
  lumenar::RecentList& recent() { return registry().get<lumenar::RecentList>(); }
  lumenar::SavedList& saved() { return registry().get<lumenar::SavedList>(); }
  QString dataFile(const QString& name) { return folder.filePath("data/" + name); }
  QByteArray ReadData(const QString& name) {
    QFile file(dataFile(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // The frame clock: what waits for the next frame runs when the test says a frame was drawn.
  std::function<void(std::function<void()>)> afterFrame() {
    return [this](std::function<void()> fn) { frameQueue.push_back(std::move(fn)); };
  }
  void Frame() {
    std::vector<std::function<void()>> due;
    due.swap(frameQueue);
    for (auto& fn : due) fn();
  }

  template <typename T>
  ondrel_glint::Future<T> Run(ondrel_glint::Future<T> future, int limitMs = 2000) {
    for (int waited = 0; !future.IsSettled() && waited <= limitMs; ++waited) scheduler.advance(1);
    EXPECT_TRUE(future.IsSettled());
    return future;
  }

  glint::MessageHub hub;
  ui_testing::ManualScheduler scheduler;
  ondrel_glint::fakes::FakeOndrelHost host{hub.NativeEnd()};
  QTemporaryDir folder;
  FakeInterfaces interfaces;
  std::vector<std::function<void()>> frameQueue;
};

}  // namespace dialogs_testing
