// The kit's QML plugin: registers the types and, for each engine that imports the kit, the
// tinted-icon provider and the font substitutions.
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>

#include "kovi_ui_icon_provider.h"
#include "kovi_ui_theme.h"

extern void qml_register_types_Lumenar_Common_KoviUI();

class KoviUIPlugin : public QQmlEngineExtensionPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QQmlEngineExtensionInterface_iid)

 public:
  explicit KoviUIPlugin(QObject* parent = nullptr) : QQmlEngineExtensionPlugin(parent) {
    volatile auto registration = &qml_register_types_Lumenar_Common_KoviUI;
    Q_UNUSED(registration);
  }

  void initializeEngine(QQmlEngine* engine, const char*) override {
    KoviUITheme::InstallFontSubstitutions();
    if (!engine->imageProvider(QLatin1String(KoviUIIconProvider::kProviderId)))
      engine->addImageProvider(QLatin1String(KoviUIIconProvider::kProviderId), new KoviUIIconProvider);
  }
};

#include "kovi_ui_plugin.moc"
