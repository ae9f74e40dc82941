#include "lumenar_app/qml_types.h"

#include <QDir>
#include <QQmlEngine>

#include "glint/glint_texture_item.h"

// Generated with the QML modules: each one's registration, which the engine runs when a view
// first imports the module (its qmldir names no plugin).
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
  // Named, not called: the libraries are static, and the object that holds a module's
  // registration (and enrolls it with the engine) is linked only when something names it.
  volatile auto app = &qml_register_types_Lumenar_App;
  volatile auto views = &qml_register_types_Lumenar_Common_Views;
  Q_UNUSED(app);
  Q_UNUSED(views);
}

void addAppImportPaths(QQmlEngine& engine) {
  const QString built = QStringLiteral(LUMENAR_QML_IMPORT_DIR);
  if (!built.isEmpty() && QDir(built).exists()) engine.addImportPath(built);
}

}  // namespace lumenar
