#include "lumenar_app/qml_types.h"

#include <QDir>
#include <QQmlEngine>

#include "glint/glint_texture_item.h"

// Generated with the QML modules.
void qml_register_types_Lumenar_App();
void qml_register_types_Lumenar_Common_Views();

#ifndef LUMENAR_QML_IMPORT_DIR
#define LUMENAR_QML_IMPORT_DIR ""
#endif

namespace lumenar {

void registerAppQmlTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  glint::RegisterGlintQmlTypes();
  // The C++ types of Lumenar.App, declared in their headers. Registered here, before any engine
  // imports the module: an import the engine serves without a qmldir does not call the
  // module's registration for it.
  qml_register_types_Lumenar_App();
  // The models of the tray's metadata and statistics panels and of the statistics overlay.
  qml_register_types_Lumenar_Common_Views();
  // The small controls the screens and the dialogs share.
  qmlRegisterType(QUrl(QStringLiteral("qrc:/lumenar_app/utils/CopyIconButton.qml")), "Lumenar.App", 1, 0, "CopyIconButton");
  qmlRegisterType(QUrl(QStringLiteral("qrc:/lumenar_app/utils/AnimatedCollapse.qml")), "Lumenar.App", 1, 0,
                  "AnimatedCollapse");
  qmlRegisterType(QUrl(QStringLiteral("qrc:/lumenar_app/utils/SnapshotToastWidget.qml")), "Lumenar.App", 1, 0,
                  "SnapshotToastWidget");
}

void addAppImportPaths(QQmlEngine& engine) {
  const QString built = QStringLiteral(LUMENAR_QML_IMPORT_DIR);
  if (!built.isEmpty() && QDir(built).exists()) engine.addImportPath(built);
}

}  // namespace lumenar

