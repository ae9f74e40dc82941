// NetworkInterfaceState: the machine's usable network interfaces and their first addresses,
// refreshed every 5 seconds, for the stream dialogs (the interface of a UDP stream, the
// local address of an SRT stream). The loopback is an interface a stream may be bound to, not
// an address to give a sender: it is offered in the interface list alone. Interfaces named "Wi-Fi" or "Ethernet" are left out while
// the connection of that kind is down (a rule for systems that name them so).
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "glint/plugins/glint_desktop_plugins.h"
#include "lumenar_app_common/utils/ui_scheduler.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

struct InterfaceEntry {
  Q_GADGET
  Q_PROPERTY(QString family MEMBER family)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString address MEMBER address)

 public:
  QString family;  // "IPv4" or "IPv6"
  QString name;    // the interface's name, or "Auto"
  QString address;

  bool operator==(const InterfaceEntry&) const = default;
};

// Where the interfaces come from: the system (QNetworkInterface, the runtime's connectivity
// facility) or a test.
class NetworkInterfaceSource {
 public:
  struct Interface {
    QString name;
    QList<QHostAddress> addresses;
    bool loopback = false;
  };
  virtual ~NetworkInterfaceSource();
  // The interfaces that are up, with their addresses of one family (link-local ones left out).
  virtual QList<Interface> interfaces(QAbstractSocket::NetworkLayerProtocol family) = 0;
  virtual std::vector<glint::ConnectivityKind> connectivity() = 0;

  static NetworkInterfaceSource& system();
};

class NetworkInterfaceState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool interfacesChanged READ interfacesChanged NOTIFY interfacesChangedChanged)

 public:
  static constexpr int kRefreshMs = 5000;
  static constexpr int kBusyWaitMs = 300;

  explicit NetworkInterfaceState(UiScheduler& scheduler = UiScheduler::qt(),
                                 NetworkInterfaceSource& source = NetworkInterfaceSource::system());

  // Starts the 5-second refresh and refreshes once now.
  void initialize();
  ondrel_glint::Future<void> updateLocalIPList();
  ondrel_glint::Future<QList<InterfaceEntry>> getLocalIPList();
  ondrel_glint::Future<QList<InterfaceEntry>> getLocalInterfaceList();
  Q_INVOKABLE QString getLocalAddressForNetworkInterface(const QString& name) const;

  const QList<InterfaceEntry>& localIPList() const { return localIPList_; }
  const QList<InterfaceEntry>& localInterfaceList() const { return localInterfaceList_; }
  bool interfacesChanged() const { return interfacesChanged_; }
  bool updating() const { return updating_; }

 signals:
  void interfacesChangedChanged();

 private:
  QList<InterfaceEntry> Entries(QAbstractSocket::NetworkLayerProtocol family,
                                const std::vector<glint::ConnectivityKind>& kinds, bool loopback);
  ondrel_glint::Future<QList<InterfaceEntry>> AfterUpdate(const QList<InterfaceEntry>* list);

  UiScheduler& scheduler_;
  NetworkInterfaceSource& source_;
  std::unique_ptr<UiTimer> timer_;
  QList<InterfaceEntry> localIPList_;
  QList<InterfaceEntry> localInterfaceList_;
  bool interfacesChanged_ = false;
  bool updating_ = false;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace lumenar
