/*
 * Hands web, mail and existing local file addresses to the desktop's own handler, after the same
 * check that tells callers whether an address can be launched.
 */
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "glint/plugins/glint_desktop_plugins.h"
#include "glint/plugins/glint_plugin_support.h"

namespace glint {

UrlLauncher::~UrlLauncher() = default;

namespace {

class UrlLauncherPlugin : public PublishedPlugin<UrlLauncher> {
 public:
  using PublishedPlugin::PublishedPlugin;

  bool CanLaunch(const std::string& text) override {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    // A web address needs a host, so "https:page" is refused.
    if (scheme == "http" || scheme == "https") return !url.host().isEmpty();
    if (scheme == "mailto") return !url.path().isEmpty();
    if (scheme == "file") return url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
    return false;
  }

  bool Launch(const std::string& text) override {
    // Checked again because a caller may not have asked CanLaunch first; without this, other
    // schemes such as ftp would reach the desktop.
    if (!CanLaunch(text)) return false;
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(text), QUrl::StrictMode));
  }
};

}  // namespace

}  // namespace glint

void GlintUrlLauncherPluginRegisterWithRegistrar(GlintPluginRegistrarRef registrar) {
  glint::RegisterPublishedPlugin<glint::UrlLauncherPlugin>(registrar, "URL launcher");
}
