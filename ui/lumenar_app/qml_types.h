// The application's QML types: module Lumenar.App (the screens' state helpers, the service
// lookup and the quit path, declared in their headers, and the small shared controls), and the
// tray panels' models under "Lumenar.Common.Views"; the views themselves live in the resources
// at qrc:/lumenar_app/.
#pragma once

#include <QString>

class QQmlEngine;

namespace lumenar {

void registerAppQmlTypes();
// Lets engine find the kit's modules (the build's QML folder).
void addAppImportPaths(QQmlEngine& engine);
constexpr const char* kAppRootView = "qrc:/lumenar_app/LumenarApp.qml";

}  // namespace lumenar
