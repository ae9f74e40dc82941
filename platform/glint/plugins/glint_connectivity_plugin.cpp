/*
 * Answers connectivity queries from Qt's network information and tells listeners when the answer
 * changes. Changes of reachability and of transport medium both lead to Notify, which asks
 * CheckConnectivity again and compares the result with the last one reported. If no backend loads,
 * no signal is connected and listeners hear nothing.
 */
#include <QNetworkInformation>

#include <cstdio>
#include <map>

#include "glint/plugins/glint_desktop_plugins.h"
#include "glint/plugins/glint_plugin_support.h"

namespace glint {

Connectivity::~Connectivity() = default;

namespace {

class ConnectivityPlugin : public PublishedPlugin<Connectivity> {
 public:
  explicit ConnectivityPlugin(PluginRegistrar* registrar) : PublishedPlugin(registrar) {
    if (QNetworkInformation::instance() == nullptr && !QNetworkInformation::loadDefaultBackend()) {
      std::fprintf(stderr, "glint: no network information backend; connectivity reads as \"other\"\n");
      return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, &context_, [this] { Notify(); });
    QObject::connect(info, &QNetworkInformation::transportMediumChanged, &context_, [this] { Notify(); });
  }

  std::vector<ConnectivityKind> CheckConnectivity() override {
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (info == nullptr) return {ConnectivityKind::kOther};
    // Tested before the medium, so a disconnected machine reads as kNone whatever medium is
    // reported. Unknown or merely local reachability goes on to the medium.
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected) return {ConnectivityKind::kNone};
    switch (info->transportMedium()) {
      case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectivityKind::kEthernet};
      case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectivityKind::kWifi};
      case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectivityKind::kMobile};
      case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectivityKind::kBluetooth};
      default:
        return {ConnectivityKind::kOther};
    }
  }

  int AddListener(Listener listener) override {
    listeners_[nextId_] = std::move(listener);
    return nextId_++;
  }

  void RemoveListener(int id) override { listeners_.erase(id); }

 private:
  void Notify() {
    const std::vector<ConnectivityKind> kinds = CheckConnectivity();
    // One switch from WiFi to Ethernet may raise both signals; if the first already reported
    // {kEthernet}, the second stops here. last_ starts empty while an answer holds one kind, so
    // the first notification always gets through.
    if (kinds == last_) return;
    last_ = kinds;
    auto listeners = listeners_;  // a listener may remove itself
    for (auto& [id, listener] : listeners) listener(kinds);
  }

  // Receiver of the signal connections, as the plugin is no QObject itself: destroying it
  // disconnects them, so the lambdas cannot run with a dead plugin.
  QObject context_;
  std::map<int, Listener> listeners_;
  int nextId_ = 1;
  std::vector<ConnectivityKind> last_;
};

}  // namespace

}  // namespace glint

void GlintConnectivityPluginRegisterWithRegistrar(GlintPluginRegistrarRef registrar) {
  glint::RegisterPublishedPlugin<glint::ConnectivityPlugin>(registrar, "connectivity");
}
