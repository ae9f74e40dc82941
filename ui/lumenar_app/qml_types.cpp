#include "lumenar_app/qml_types.h"

#include <QDir>
#include <QQmlEngine>

#include "glint/glint_texture_item.h"
#include "lumenar_app/presentation/bottom_bar.h"
#include "lumenar_app/presentation/main_page.h"
#include "lumenar_app/presentation/main_screen.h"
#include "lumenar_app/presentation/meta_overlay/meta_overlay.h"
#include "lumenar_app/presentation/middle_area.h"
#include "lumenar_app/presentation/top_bar.h"
#include "lumenar_app/presentation/window_frame.h"
#include "lumenar_app/presentation/panels/left_panels/left_help_center_panel.h"
#include "lumenar_app/presentation/panels/left_panels/left_recent_panel.h"
#include "lumenar_app/presentation/panels/left_panels/left_saved_panel.h"
#include "lumenar_app/presentation/panels/left_panels/left_setting_panel.h"
#include "lumenar_app/presentation/panels/left_panels/left_side_panel.h"
#include "lumenar_app/presentation/panels/right_panels/logger_panel.h"
#include "lumenar_app/presentation/panels/right_panels/right_side_panel.h"
#include "lumenar_app/utils/animated_collapse.h"
#include "lumenar_app/utils/copy_icon_button.h"
#include "lumenar_app/utils/snapshot.h"
#include "lumenar_app/services/services.h"
#include "lumenar_app/utils/util.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "metadata_panel_model.h"
#include "stats_view_model.h"

#ifndef LUMENAR_QML_IMPORT_DIR
#define LUMENAR_QML_IMPORT_DIR ""
#endif

namespace lumenar {

namespace {

class QuitPath : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE void shutDownApplication() { lumenar::shutDownApplication(ServiceRegistry::instance(), appScheduler()); }
};

// The services the views read, each through its own typed property (`Services.volumeState`),
// all made by the one typed accessor below: a name that is not a service does not compile on
// this side, and in QML it is no property at all (undefined, a warning the view tests fail
// on), never a silent null from a misspelt key. The services stay the registry's: a QObject
// that a property hands to QML without a parent would otherwise be the JavaScript engine's,
// which would collect (delete) a service the registry still owns.
class ServicesLookup : public QObject {
  Q_OBJECT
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

}  // namespace

void registerAppQmlTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  glint::RegisterGlintQmlTypes();
  qmlRegisterType<MainScreenState>("Lumenar.App", 1, 0, "MainScreenState");
  qmlRegisterType<BottomBarState>("Lumenar.App", 1, 0, "BottomBarState");
  qmlRegisterType<TopBarState>("Lumenar.App", 1, 0, "TopBarState");
  qmlRegisterType<LumenarPageState>("Lumenar.App", 1, 0, "LumenarPageState");
  qmlRegisterType<MiddleAreaWindowEvents>("Lumenar.App", 1, 0, "MiddleAreaWindowEvents");
  qmlRegisterType<WindowFrame>("Lumenar.App", 1, 0, "WindowFrame");
  qmlRegisterType<MetaDataOverlayModel>("Lumenar.App", 1, 0, "MetaDataOverlayModel");
  // The models of the tray's metadata and statistics panels and of the statistics overlay.
  qmlRegisterType<MetadataPanelModel>("Lumenar.Common.Views", 1, 0, "MetadataPanelModel");
  qmlRegisterType<StatisticsViewModel>("Lumenar.Common.Views", 1, 0, "StatisticsViewModel");
  qmlRegisterType<AnimatedContainerRightPanelState>("Lumenar.App", 1, 0, "AnimatedContainerRightPanelState");
  qmlRegisterType<LoggerPanelState>("Lumenar.App", 1, 0, "LoggerPanelState");
  qmlRegisterType<LeftSidePanelState>("Lumenar.App", 1, 0, "LeftSidePanelState");
  qmlRegisterType<LeftRecentPanelState>("Lumenar.App", 1, 0, "LeftRecentPanelState");
  qmlRegisterType<LeftSavedPanelState>("Lumenar.App", 1, 0, "LeftSavedPanelState");
  qmlRegisterType<LeftSettingPanelState>("Lumenar.App", 1, 0, "LeftSettingPanelState");
  qmlRegisterType<LeftHelpCenterPanelState>("Lumenar.App", 1, 0, "LeftHelpCenterPanelState");
  // The small controls the screens and the dialogs share.
  qmlRegisterType(QUrl(QStringLiteral("qrc:/lumenar_app/utils/CopyIconButton.qml")), "Lumenar.App", 1, 0, "CopyIconButton");
  qmlRegisterType(QUrl(QStringLiteral("qrc:/lumenar_app/utils/AnimatedCollapse.qml")), "Lumenar.App", 1, 0,
                  "AnimatedCollapse");
  qmlRegisterType(QUrl(QStringLiteral("qrc:/lumenar_app/utils/SnapshotToastWidget.qml")), "Lumenar.App", 1, 0,
                  "SnapshotToastWidget");
  qmlRegisterSingletonType<Clipboard>("Lumenar.App", 1, 0, "Clipboard",
                                      [](QQmlEngine*, QJSEngine*) -> QObject* { return new Clipboard; });
  qmlRegisterSingletonType<AnimatedCollapseCurve>("Lumenar.App", 1, 0, "AnimatedCollapseCurve",
                                                  [](QQmlEngine*, QJSEngine*) -> QObject* { return new AnimatedCollapseCurve; });
  qmlRegisterSingletonType<SnapshotAction>("Lumenar.App", 1, 0, "Snapshot",
                                           [](QQmlEngine*, QJSEngine*) -> QObject* { return new SnapshotAction; });
  // One of each per engine, owned by it.
  qmlRegisterSingletonType<ServicesLookup>("Lumenar.App", 1, 0, "Services",
                                           [](QQmlEngine*, QJSEngine*) -> QObject* { return new ServicesLookup; });
  qmlRegisterSingletonType<QuitPath>("Lumenar.App", 1, 0, "Quit",
                                     [](QQmlEngine*, QJSEngine*) -> QObject* { return new QuitPath; });
  qmlRegisterSingletonType<DoubleClickWindow>("Lumenar.App", 1, 0, "DoubleClickWindow",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new DoubleClickWindow; });
}

void addAppImportPaths(QQmlEngine& engine) {
  const QString built = QStringLiteral(LUMENAR_QML_IMPORT_DIR);
  if (!built.isEmpty() && QDir(built).exists()) engine.addImportPath(built);
}

}  // namespace lumenar

#include "qml_types.moc"
