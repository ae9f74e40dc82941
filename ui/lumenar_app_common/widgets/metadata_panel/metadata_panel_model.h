// MetadataPanelModel: what the tray's metadata panel shows of the KLV metadata state. At
// every klvChanged it takes the state's PIDs and builds each PID's Basic rows (the fixed
// ST 0601 selection in named groups); the Extended rows are every decoded entry of a PID as
// the state holds them when asked. With no player, or no metadata yet, the panel is blank.
// The expansion of each PID's tiles lives in the state's KLVItem, so it outlives the panel.
// A view shows a PID's rows through its list models, which take each update in by rows.
//
// Display rows are maps: {"kind": "header"|"filler"|"row", "label", "value"}, plain texts.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <map>
#include <tuple>

#include "lumenar_app_common/utils/row_list_model.h"
#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

// A display row of the panel.
struct MetadataRow {
  QString kind;
  QString label;
  QString value;
  static constexpr std::array kRoles{"kind", "label", "value"};
  auto fields() const { return std::tie(kind, label, value); }
  QString key() const { return kind + QChar(0x1f) + label; }
};

using MetadataRowsModel = RowListModel<MetadataRow>;

class MetadataPanelModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool blank READ blank NOTIFY pidsChanged)
  // Told only when the PIDs themselves change, so that lists built on them keep their place.
  Q_PROPERTY(QStringList pids READ pids NOTIFY pidsChanged)
  // Counts the updates.
  Q_PROPERTY(int revision READ revision NOTIFY changed)

 public:
  explicit MetadataPanelModel(QObject* parent = nullptr);
  explicit MetadataPanelModel(ServiceRegistry& registry, QObject* parent = nullptr);

  void classBegin() override {}
  // Subscribes to klvChanged and takes the first lists.
  void componentComplete() override;

  bool blank() const { return pids_.isEmpty(); }
  QStringList pids() const { return pids_; }
  int revision() const { return revision_; }

  // A PID's Basic and Extended rows as the view shows them: models kept by this object and
  // updated by rows at every update.
  Q_INVOKABLE QAbstractListModel* basicModel(const QString& pid);
  Q_INVOKABLE QAbstractListModel* extendedModel(const QString& pid);
  QVariantList basicRows(const QString& pid) const;
  QVariantList extendedRows(const QString& pid) const;
  // "PID 481 SYNC"; "ASYNC" only for the asynchronous KLV subtype.
  Q_INVOKABLE QString trailingText(const QString& pid) const;
  Q_INVOKABLE bool basicExpanded(const QString& pid) const;
  Q_INVOKABLE bool extendedExpanded(const QString& pid) const;
  Q_INVOKABLE void setBasicExpanded(const QString& pid, bool expanded);
  Q_INVOKABLE void setExtendedExpanded(const QString& pid, bool expanded);

  // The Basic rows of one PID's item (createBasicMetaDataList); empty for a PID the state
  // does not hold.
  QVariantList createBasicMetaDataList(const QString& pid) const;
  // A record as a display row: a group header, a spacer, or a label (headerName, else name)
  // with a value (displayValue, else value).
  static QVariantMap displayRow(const QVariantMap& record);

  void updateKLVLists();

 signals:
  void changed();
  void pidsChanged();

 private:
  ServiceRegistry& registry_;
  void update();
  QAbstractListModel* modelOf(std::map<QString, MetadataRowsModel*>& models, const QString& pid,
                              bool basic);
  static QList<MetadataRow> toRows(const QVariantList& rows);

  QStringList pids_;
  int revision_ = 0;
  std::map<QString, QVariantList> basicLists_;
  std::map<QString, MetadataRowsModel*> basicModels_;
  std::map<QString, MetadataRowsModel*> extendedModels_;
};

}  // namespace lumenar
