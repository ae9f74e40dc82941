/*
 * A timer drives a synchronous refresh that asks the source for devices and connection kinds,
 * filters them into two lists and replaces the stored ones only when something differs. The
 * address list holds IPv4, then IPv6 entries without the loopback; the interface list holds
 * "Auto", then IPv4 entries with the loopback last. Readers get copies through futures or look an
 * address up by interface name.
 */
#include "lumenar_app_common/services/network_interface_state.h"

#include <QNetworkInterface>

#include <algorithm>

#include "lumenar_app_common/utils/ui_platform.h"

namespace lumenar {

NetworkInterfaceSource::~NetworkInterfaceSource() = default;

namespace {

class SystemSource : public NetworkInterfaceSource {
 public:
  QList<Interface> interfaces(QAbstractSocket::NetworkLayerProtocol family) override {
    QList<Interface> out;
    for (const QNetworkInterface& device : QNetworkInterface::allInterfaces()) {
      const auto flags = device.flags();
      if (!flags.testFlag(QNetworkInterface::IsUp)) continue;
      Interface entry{device.humanReadableName(), {}, flags.testFlag(QNetworkInterface::IsLoopBack)};
      for (const QNetworkAddressEntry& address : device.addressEntries()) {
        const QHostAddress ip = address.ip();
        if (ip.protocol() == family && !ip.isLinkLocal()) entry.addresses.append(ip);
      }
      // A device with no address of this family is still listed, with an empty address list;
      // Entries drops it.
      out.append(entry);
    }
    return out;
  }
  std::vector<glint::ConnectivityKind> connectivity() override {
    glint::Connectivity* facility = uiPlatform().connectivity;
    return facility != nullptr ? facility->CheckConnectivity()
                               : std::vector<glint::ConnectivityKind>{glint::ConnectivityKind::kOther};
  }
};

bool Has(const std::vector<glint::ConnectivityKind>& kinds, glint::ConnectivityKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

NetworkInterfaceSource& NetworkInterfaceSource::system() {
  static SystemSource source;
  return source;
}

NetworkInterfaceState::NetworkInterfaceState(UiScheduler& scheduler, NetworkInterfaceSource& source)
    : scheduler_(scheduler), source_(source) {}

void NetworkInterfaceState::initialize() {
  // The refresh below never suspends, so both lists are filled when initialize returns.
  timer_ = scheduler_.startTimer(kRefreshMs, true, [this] { updateLocalIPList(); });
  updateLocalIPList();
}

QList<InterfaceEntry> NetworkInterfaceState::Entries(QAbstractSocket::NetworkLayerProtocol family,
                                                     const std::vector<glint::ConnectivityKind>& kinds,
                                                     bool loopback) {
  QList<InterfaceEntry> out;
  const QString familyName = family == QAbstractSocket::IPv4Protocol ? "IPv4" : "IPv6";
  for (const auto& device : source_.interfaces(family)) {
    if (device.addresses.isEmpty() || device.loopback != loopback) continue;
    if (device.name == "Wi-Fi" && !Has(kinds, glint::ConnectivityKind::kWifi)) continue;
    if (device.name == "Ethernet" && !Has(kinds, glint::ConnectivityKind::kEthernet)) continue;
    out.append({familyName, device.name, device.addresses.first().toString()});
  }
  return out;
}

ondrel_glint::Future<void> NetworkInterfaceState::updateLocalIPList() {
  updating_ = true;
  const std::vector<glint::ConnectivityKind> kinds = source_.connectivity();
  QList<InterfaceEntry> ips = Entries(QAbstractSocket::IPv4Protocol, kinds, false);
  ips += Entries(QAbstractSocket::IPv6Protocol, kinds, false);
  // "Auto" has no address, so looking it up by name gives the same empty string as an unknown
  // name.
  QList<InterfaceEntry> interfaces{{"IPv4", "Auto", QString()}};
  interfaces += Entries(QAbstractSocket::IPv4Protocol, kinds, false);
  interfaces += Entries(QAbstractSocket::IPv4Protocol, kinds, true);
  // Without this comparison the views would be notified at every tick. It depends on order, so the
  // same devices listed in another order count as a change.
  if (ips != localIPList_ || interfaces != localInterfaceList_) {
    localIPList_ = ips;
    localInterfaceList_ = interfaces;
    interfacesChanged_ = !interfacesChanged_;
    emit interfacesChangedChanged();
  }
  updating_ = false;
  return ondrel_glint::Future<void>::Ready();
}

ondrel_glint::Future<QList<InterfaceEntry>> NetworkInterfaceState::AfterUpdate(const QList<InterfaceEntry>* list) {
  // The flag is set only inside updateLocalIPList, so this wait is met by a call made from there,
  // such as a slot of its signal. The list is passed as a pointer and copied after the wait,
  // giving its content at that moment; the lifetime token guards against this object going
  // meanwhile.
  if (updating_) co_await delay(scheduler_, kBusyWaitMs).Guarded(lifetime_);
  co_return *list;
}

ondrel_glint::Future<QList<InterfaceEntry>> NetworkInterfaceState::getLocalIPList() { return AfterUpdate(&localIPList_); }

ondrel_glint::Future<QList<InterfaceEntry>> NetworkInterfaceState::getLocalInterfaceList() {
  return AfterUpdate(&localInterfaceList_);
}

QString NetworkInterfaceState::getLocalAddressForNetworkInterface(const QString& name) const {
  // This list has no IPv6 entries, so the answer is an IPv4 address or empty; among equal names
  // the first wins.
  for (const InterfaceEntry& entry : localInterfaceList_) {
    if (entry.name == name) return entry.address;
  }
  return QString();
}

}  // namespace lumenar
