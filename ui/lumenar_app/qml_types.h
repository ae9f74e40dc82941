// The application's QML types: the screens' state helpers, the service registry and the
// quit path, under "Lumenar.App"; the views themselves live in the resources at
// qrc:/lumenar_app/.
#pragma once

#include <QString>

class QQmlEngine;

namespace lumenar {

void registerAppQmlTypes();
// Lets engine find the kit's modules (the build's QML folder).
void addAppImportPaths(QQmlEngine& engine);
constexpr const char* kAppRootView = "qrc:/lumenar_app/LumenarApp.qml";

}  // namespace lumenar
