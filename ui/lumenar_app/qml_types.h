// The application's QML modules: Lumenar.App (the views in the resources at qrc:/Lumenar/App/,
// the screens' state helpers, the service lookup and the quit path, declared in their headers)
// and the tray panels' models under "Lumenar.Common.Views". Both are described by the build
// (their qmldir files in the build's QML folder) and registered by the engine on first import.
#pragma once

#include <QString>

class QQmlEngine;

namespace lumenar {

// Links the modules' registrations and registers the picture item of the platform layer.
void registerAppQmlTypes();
// Lets engine find the modules (the build's QML folder).
void addAppImportPaths(QQmlEngine& engine);
constexpr const char* kAppRootView = "qrc:/Lumenar/App/LumenarApp.qml";

}  // namespace lumenar
