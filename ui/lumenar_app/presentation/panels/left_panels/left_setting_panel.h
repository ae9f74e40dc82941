// LeftSettingPanelState: the settings page behind its view. Every value is read from the
// preferences when asked and written back as the user changes it: staying on top reaches the
// window at once, latency and audio-off reach a running player, and the snapshot settings are
// read by the next snapshot. A stored latency that is none of the four presets is shown as
// its number, with no preset marked.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

class LeftSettingPanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop NOTIFY changed)
  Q_PROPERTY(bool noAudioMode READ noAudioMode NOTIFY changed)
  Q_PROPERTY(bool saveMetadata READ saveMetadata NOTIFY changed)
  Q_PROPERTY(bool saveStats READ saveStats NOTIFY changed)
  Q_PROPERTY(bool includeOverlay READ includeOverlay NOTIFY changed)
  Q_PROPERTY(QString snapshotDirectory READ snapshotDirectory NOTIFY changed)
  Q_PROPERTY(bool isPreset READ isPreset NOTIFY changed)
  Q_PROPERTY(QString latencyText READ latencyText NOTIFY changed)

 public:
  explicit LeftSettingPanelState(QObject* parent = nullptr);
  explicit LeftSettingPanelState(ServiceRegistry& registry, QObject* parent = nullptr);

  bool alwaysOnTop() const;
  bool noAudioMode() const;
  bool saveMetadata() const;
  bool saveStats() const;
  bool includeOverlay() const;
  // Where the next snapshot goes: the chosen folder, or the default one while none is chosen.
  QString snapshotDirectory() const;
  // The stored latency is exactly one of the presets' 0, 60, 160, 260.
  bool isPreset() const;
  // The preset's name, or the stored number ("100").
  QString latencyText() const;
  // The menu: { value, text, marked } per preset, in preset order.
  Q_INVOKABLE QVariantList latencyEntries() const;

  Q_INVOKABLE void setAlwaysOnTop(bool on);
  Q_INVOKABLE void setNoAudioMode(bool on);
  Q_INVOKABLE void setSaveMetadata(bool on);
  Q_INVOKABLE void setSaveStats(bool on);
  Q_INVOKABLE void setIncludeOverlay(bool on);
  // value: a LatencyStates::Value.
  Q_INVOKABLE void chooseLatency(int value);

  // The folder button: shows the snapshots' folder with the desktop's file manager when it
  // exists.
  Q_INVOKABLE bool openFolder() const;
  // "SELECT LOCATION": where the folder dialog starts, and the barrier around it. A chosen
  // folder is used at once and stored with the next save of the preferences.
  Q_INVOKABLE QUrl selectLocationFolder() const;
  Q_INVOKABLE void selectLocationOpening();
  Q_INVOKABLE void selectLocationClosed(const QUrl& folder);

 signals:
  void changed();

 private:
  void Save();

  ServiceRegistry& registry_;
};

}  // namespace lumenar
