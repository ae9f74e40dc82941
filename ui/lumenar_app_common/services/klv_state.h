// VideoPlayerKLVDataState: the KLV metadata of the stream being played, as the overlay, the
// metadata panel, the overlay menu and snapshots read it. It takes every KLV event of the
// player front, keeps the latest packet of each PID flattened into entry records (the
// security local set's items renamed "48.N" and kept for later packets that lack it), and
// tells its views through klvChanged at most every 250 ms, plus once for every change of the
// number of PIDs. It also holds the overlay's switch and the PID it shows, chosen again from
// each new program information.
//
// Entry records are maps of JSON values (QVariantMap); the engine's text is read with an
// order-keeping parser, since a packet and a map value are read by their first member.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <map>

#include <rapidjson/document.h>

#include "lumenar_app_common/utils/service_registry.h"
#include "lumenar_app_common/utils/ui_scheduler.h"

namespace lumenar {

class KLVItem {
 public:
  explicit KLVItem(int subType = 0) : subType(subType) {}

  QVariantList entries;
  QVariantList securityItems;
  QString jsonText;
  int subType = 0;  // the DataSubType of the PID's first event
  bool basicExpanded = false;
  bool extendedExpanded = false;
};

class VideoPlayerKLVDataState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool showKLVOverlay READ showKLVOverlay WRITE setShowKLVOverlay NOTIFY showKLVOverlayChanged)
  Q_PROPERTY(QString selectedPID READ selectedPID WRITE setSelectedPID NOTIFY klvChangedChanged)
  Q_PROPERTY(bool klvChanged READ klvChanged NOTIFY klvChangedChanged)
  Q_PROPERTY(int pidCount READ pidCount NOTIFY klvChangedChanged)

 public:
  enum DataSubType { DATA_SUBTYPE_UNSET = 0, DATA_SUBTYPE_KLV_SYNC = 1, DATA_SUBTYPE_KLV_ASYNC = 2, DATA_SUBTYPE_TEST100 = 100 };
  Q_ENUM(DataSubType)

  static constexpr int kNotifyIntervalMs = 250;

  // Subscribes to the player front of registry (made now when it is not yet).
  explicit VideoPlayerKLVDataState(ServiceRegistry& registry = ServiceRegistry::instance(),
                                   UiScheduler& scheduler = UiScheduler::qt());

  bool showKLVOverlay() const { return showKLVOverlay_; }
  void setShowKLVOverlay(bool show);
  QString selectedPID() const { return selectedPID_; }
  void setSelectedPID(const QString& pid) { selectedPID_ = pid; }
  bool klvChanged() const { return klvChanged_; }
  int pidCount() const { return pidCount_; }
  const std::map<QString, KLVItem>& klvItems() const { return klvItems_; }
  // One PID's item, for the views that keep their tiles' expansion in it; null when absent.
  KLVItem* item(const QString& pid) {
    const auto found = klvItems_.find(pid);
    return found == klvItems_.end() ? nullptr : &found->second;
  }

  // For the views: the PIDs in map order, and one PID's subtype and entries.
  Q_INVOKABLE QStringList pids() const;
  Q_INVOKABLE int subTypeOf(const QString& pid) const;
  Q_INVOKABLE QVariantList entriesOf(const QString& pid) const;

  void updateKLV();
  void processNewKLVData(const QString& pid, int subType, const QString& jsonText);
  void clearKLVData();
  void updateProgramInfo();

  // Throws std::runtime_error for records of another shape.
  static void fixupKLV(KLVItem& item, const rapidjson::Value& records);
  static void fixupAngle360(QVariantList& entries, const QString& key);
  // The first record whose "key" is key; null when there is none.
  static QVariantMap* findEntryForKey(QVariantList& entries, const QString& key);
  static const QVariantMap* findEntryForKey(const QVariantList& entries, const QString& key);

  // Row and line builders (klv_rows.cpp): one PID's entries (the classification builders
  // take its securityItems) become new lists of display records; no entry is changed.
  // Panel rows: {"header": group}, then labelled values ("headerName" and the record's
  // "displayValue" or "value"; "n/a" for a tag the packet lacks).
  static QVariantList createPlatformData(const QVariantList& entries);
  static QVariantList createSensorData(const QVariantList& entries);
  static QVariantList createClassificationData(const QVariantList& securityItems);
  static QVariantList createLaserData(const QVariantList& entries);
  static QVariantList createDateTimeData(const QVariantList& entries);
  static QVariantList createTargetData(const QVariantList& entries);
  // Overlay lines: "overlayPreDisplayValue", "overlayDisplayValue" and
  // "overlayPostDisplayValue", or a "header" line.
  static QVariantList createOverlaySensorData(const QVariantList& entries);
  static QVariantList createOverlayPlatformData(const QVariantList& entries);
  static QVariantList createOverlayTargetData(const QVariantList& entries);
  static QVariantList createOverlayLaserData(const QVariantList& entries);
  static QVariantList createOverlayDateTimeData(const QVariantList& entries);
  static QVariantList createOverlayClassificationData(const QVariantList& securityItems);

  static void addEntryDataFromKey(const QVariantList& entries, QVariantList& out, const QString& key,
                                  const QString& label);
  static void addEntryDataFromKeyForOverlay(const QVariantList& entries, QVariantList& out, const QString& key,
                                            const QString& label, const QString& prefix = QString(),
                                            const QString& suffix = QString());

  // The security local set's code tables: the classification (48.1), the classifying
  // country's coding method (48.2) and the object country coding method (48.12).
  static const QStringList& securityClassifications();
  static const QStringList& countryCodingMethods();
  static const std::map<int, QString>& objectCountryCodingMethods();

 signals:
  void showKLVOverlayChanged();
  void klvChangedChanged();

 private:
  void pulse();

  ServiceRegistry& registry_;
  UiScheduler& scheduler_;
  bool showKLVOverlay_ = false;
  QString selectedPID_;
  std::map<QString, KLVItem> klvItems_;
  int pidCount_ = 0;
  int64_t lastNotifyTime_ = 0;
  bool klvChanged_ = false;
};

}  // namespace lumenar
