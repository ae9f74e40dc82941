// Snapshots: the picture the player shows, stored as a PNG at the video's pixel size, with,
// as the preferences ask, a text of the latest KLV packet of every PID (".klv.json") and one of
// the pipeline statistics (".stats.json", both made by snapshot_texts.h), all under one base
// name "<stamp>-<title>" in the snapshot folder. SnapshotAction is the bottom bar's action
// around it: the toast that offers to view the picture, and the alert when a file cannot be
// written.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "lumenar_app/utils/snapshot_texts.h"
#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "lumenar_app_common/utils/ui_scheduler.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

struct SnapshotResponse {
  QString path;  // the picture file
};

// Flipped once at the end of every completed snapshot; only the change matters.
class SnapshotTriggered : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool value READ value NOTIFY valueChanged)

 public:
  bool value() const { return value_; }
  void flip() {
    value_ = !value_;
    emit valueChanged();
  }

 signals:
  void valueChanged();

 private:
  bool value_ = false;
};

SnapshotTriggered& snapshotTriggered();

// The title part of the file names for the stream item (none: empty).
QString createSnapshotTitle(const std::optional<ItemData>& item);
// "20250307-090502"
QString snapshotStamp(const QDateTime& time);
// "20250307:090502.047": the milliseconds always with three digits, so the stamps sort.
QString klvTimestamp(const QDateTime& time);

// The folder snapshots go to: the one chosen in the settings, else the user's downloads
// folder (home when there is none), which the settings then show, so that a snapshot is
// always where the window says.
QString snapshotFolder(const QString& chosen);

struct SnapshotPaths {
  QString picture;
  QString stats;
  QString klv;
};
// folder (empty: the working folder) + stamp + "-" + title, with the title cut so that every
// file name stays within 255 bytes, the limit of the usual file systems.
SnapshotPaths snapshotPaths(const QString& folder, const QString& stamp, const QString& title);

// The snapshot's clock (local time); tests put their own, null restores the real one.
void setSnapshotClock(std::function<QDateTime()> clock);

// Renders the player's picture in context's window and writes the files. None when the
// rendering gave no picture; a failed write fails the future and writes nothing after it.
ondrel_glint::Future<std::optional<SnapshotResponse>> createSnapShot(QQuickItem* context,
                                                                     ServiceRegistry& registry = ServiceRegistry::instance(),
                                                                     UiScheduler& scheduler = UiScheduler::qt());

// The QML face of it (singleton "Snapshot" of Lumenar.App).
class SnapshotAction : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Snapshot)
  QML_SINGLETON
  Q_PROPERTY(bool triggered READ triggered NOTIFY triggeredChanged)

 public:
  static constexpr int kToastDelayMs = 300;

  explicit SnapshotAction(QObject* parent = nullptr);

  bool triggered() const { return snapshotTriggered().value(); }

  // Closes the toast showing, takes the snapshot, then shows its toast 300 ms later, or the
  // alert "Error saving Snapshot" when a file could not be written.
  Q_INVOKABLE void onPressSnapShot(QQuickItem* context);
  // The toast's "View": opens the picture with the desktop's viewer; false when it cannot.
  Q_INVOKABLE bool view(const QString& path);

 signals:
  void triggeredChanged();
};

}  // namespace lumenar
