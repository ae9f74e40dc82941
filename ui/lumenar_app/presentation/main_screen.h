// MainScreenState: what the main screen shows, derived afresh from the player front at each
// change: its face (start, connecting, audio-only, video), the waiting cover, the stream's
// title and loader animation, the overlays and the latency clock, and on the connecting face
// of a stream that waits for its sender the local addresses to give to it.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "lumenar_app_common/services/network_interface_state.h"
#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

class MainScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(Face face READ face NOTIFY changed)
  Q_PROPERTY(bool audioOnly READ audioOnly NOTIFY changed)
  Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
  Q_PROPERTY(bool listening READ listening NOTIFY changed)
  Q_PROPERTY(bool playing READ playing NOTIFY changed)
  Q_PROPERTY(qint64 textureId READ textureId NOTIFY changed)
  Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY changed)
  // Whether the picture may be drawn: its first frame's shape has been taken in.
  Q_PROPERTY(bool pictureShaped READ pictureShaped NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString urlName READ urlName NOTIFY changed)
  Q_PROPERTY(QString loaderAnimation READ loaderAnimation NOTIFY changed)
  // Why no stream shows, in the engine's words, or the stream dialog's for an address refused
  // before any player opened it (empty while nothing failed), and whether the engine has given
  // the input up: then nothing is waited for any more.
  Q_PROPERTY(QString failureReason READ failureReason NOTIFY changed)
  Q_PROPERTY(bool gaveUp READ gaveUp NOTIFY changed)
  // The address's settings that set nothing here, named while the stream is opened and played.
  Q_PROPERTY(QString unusedSettings READ unusedSettings NOTIFY changed)
  Q_PROPERTY(bool showStatistics READ showStatistics NOTIFY changed)
  Q_PROPERTY(bool showMetadata READ showMetadata NOTIFY changed)
  Q_PROPERTY(bool showLatencyClock READ showLatencyClock NOTIFY changed)
  Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY changed)
  Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
  Q_PROPERTY(QString versionText READ versionText CONSTANT)
  // The local addresses the picker offers: "name - address" each.
  Q_PROPERTY(QStringList addressChoices READ addressChoices NOTIFY changed)
  Q_PROPERTY(int selectedAddressIndex READ selectedAddressIndex WRITE setSelectedAddressIndex NOTIFY changed)
  Q_PROPERTY(QString selectedAddress READ selectedAddress NOTIFY changed)

 public:
  enum Face { StartFace, ConnectingFace, AudioOnlyFace, VideoFace };
  Q_ENUM(Face)

  explicit MainScreenState(QObject* parent = nullptr);
  explicit MainScreenState(ServiceRegistry& registry, QObject* parent = nullptr);

  Face face() const;
  bool audioOnly() const;
  bool waiting() const;
  bool listening() const;
  bool playing() const;
  qint64 textureId() const;
  double aspectRatio() const;
  bool pictureShaped() const;
  QString title() const;
  QString urlName() const;
  QString loaderAnimation() const;
  QString failureReason() const;
  QString unusedSettings() const;
  bool gaveUp() const;
  bool showStatistics() const;
  bool showMetadata() const;
  bool showLatencyClock() const;
  bool fullScreen() const;
  bool controlsVisible() const;
  QString versionText() const;
  QStringList addressChoices() const;
  int selectedAddressIndex() const { return selectedAddressIndex_; }
  void setSelectedAddressIndex(int index);
  QString selectedAddress() const;

  // The latency clock's text: the frame's own time line (empty), a line break and the local
  // time to the millisecond ("2025-03-07 09:05:02.047").
  static QString clockText(const QDateTime& time);
  Q_INVOKABLE QString latencyText() const;

  // The stream dialog, holding the address last given up on its failure (a wrong passphrase,
  // say), so that it is mended rather than typed again; empty otherwise.
  Q_INVOKABLE void playStream();
  Q_INVOKABLE void showRecentStreams();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void hideVolume();
  // A hover of the pointer at this place of the scene (PlayerControlState::pointerMovedTo).
  Q_INVOKABLE void pointerMoved(QPointF scenePosition);
  Q_INVOKABLE void copySelectedAddress();

 signals:
  void changed();
  // The address menu must close (its list went stale).
  void closeAddressMenu();
  // The left drawer must open on the page LeftPanelState holds.
  void openDrawer();

 private:
  void readAddresses(bool network);
  QList<InterfaceEntry> Shown() const;

  ServiceRegistry& registry_;
  QList<InterfaceEntry> localAddresses_;
  int selectedAddressIndex_ = 0;
  // The address of the stream cancelled while its failure was named.
  QString failedAddress_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace lumenar
