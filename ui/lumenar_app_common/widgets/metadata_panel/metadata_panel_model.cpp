/*
 * Turns the records that the KLV state holds for each PID into kind/label/value maps and keeps the
 * list models of the views filled with them. Once componentComplete has connected to the state,
 * each change runs update, which rebuilds pids_ and basicLists_, refills the models already handed
 * out and then emits the signals. Basic rows come from the lists cached at that update, Extended
 * rows from the state's entries at the moment of the call. The expansion flags bypass these caches
 * and are read and written in the state's item.
 */
#include "metadata_panel_model.h"

#include <QQmlEngine>

#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/services/ondrel_player_state.h"

namespace lumenar {

namespace {

// A key that is there but holds an invalid variant, a null or a JSON null counts as absent, which
// lets displayRow fall back from one key to the next. An empty text that is not null counts as
// present.
bool Present(const QVariantMap& record, const char* key) {
  const auto found = record.constFind(QString::fromLatin1(key));
  return found != record.constEnd() && found->isValid() && !found->isNull() && found->typeId() != QMetaType::Nullptr;
}

// A value as a row shows it: text and numbers as they are, a list or a map as empty text.
QString Text(const QVariant& value) { return value.toString(); }

}  // namespace

MetadataPanelModel::MetadataPanelModel(QObject* parent) : MetadataPanelModel(ServiceRegistry::instance(), parent) {}

// Only a reference is kept, so the registry must outlive this object.
MetadataPanelModel::MetadataPanelModel(ServiceRegistry& registry, QObject* parent) : QObject(parent), registry_(registry) {}

void MetadataPanelModel::componentComplete() {
  // Call this once per object: a second call would connect again and run update twice for each
  // change. The direct update below shows what the state already holds without waiting for its
  // next change.
  connect(&registry_.get<VideoPlayerKLVDataState>(), &VideoPlayerKLVDataState::klvChangedChanged, this,
          &MetadataPanelModel::update);
  update();
}

void MetadataPanelModel::update() {
  const QStringList before = pids_;
  // Has to come before the models are refilled, because basicRows reads basicLists_ and
  // extendedRows checks pids_.
  updateKLVLists();
  ++revision_;
  // A PID that has gone finds no list, so its model is set to no rows but stays valid for a view
  // still bound to it.
  for (auto& [pid, model] : basicModels_) model->setRows(toRows(basicRows(pid)));
  for (auto& [pid, model] : extendedModels_) model->setRows(toRows(extendedRows(pid)));
  // The comparison includes the order of the PIDs. Both signals come after the refill, so their
  // handlers already read the new rows and revision.
  if (pids_ != before) emit pidsChanged();
  emit changed();
}

QList<MetadataRow> MetadataPanelModel::toRows(const QVariantList& rows) {
  QList<MetadataRow> out;
  out.reserve(rows.size());
  for (const QVariant& row : rows) {
    const QVariantMap map = row.toMap();
    out.append({map.value("kind").toString(), map.value("label").toString(), map.value("value").toString()});
  }
  return out;
}

QAbstractListModel* MetadataPanelModel::modelOf(std::map<QString, MetadataRowsModel*>& models,
                                                const QString& pid, bool basic) {
  // For a new PID the map inserts a null pointer, and the reference lets the model created below
  // be stored in that entry.
  MetadataRowsModel*& model = models[pid];
  if (model == nullptr) {
    // Kept for the panel's life (a PID that goes keeps an empty model), whichever view asked.
    model = new MetadataRowsModel(this);
    // Keeps the QML garbage collector from deleting a model that the map, and through it update,
    // still points to.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    model->setRows(toRows(basic ? basicRows(pid) : extendedRows(pid)));
  }
  return model;
}

QAbstractListModel* MetadataPanelModel::basicModel(const QString& pid) { return modelOf(basicModels_, pid, true); }

QAbstractListModel* MetadataPanelModel::extendedModel(const QString& pid) { return modelOf(extendedModels_, pid, false); }

// Refreshes only the PIDs and the Basic lists; the models and the signals are left to update.
// Clearing first means that an unset engine state leaves both empty.
void MetadataPanelModel::updateKLVLists() {
  pids_.clear();
  basicLists_.clear();
  if (registry_.get<VideoPlayerEngine>().engineState() == VideoPlayerEngine::ENGINE_STATE_UNSET) return;
  pids_ = registry_.get<VideoPlayerKLVDataState>().pids();
  for (const QString& pid : pids_) basicLists_[pid] = createBasicMetaDataList(pid);
}

QVariantList MetadataPanelModel::createBasicMetaDataList(const QString& pid) const {
  const auto& items = registry_.get<VideoPlayerKLVDataState>().klvItems();
  const auto found = items.find(pid);
  if (found == items.end()) return {};
  const KLVItem& item = found->second;
  const QVariantMap filler{{"filler", QString()}};
  QVariantList rows;
  // Streaming a list appends its records one by one, so rows stays a flat list, while the filler
  // map goes in as a single record.
  rows << VideoPlayerKLVDataState::createPlatformData(item.entries) << filler;
  rows << VideoPlayerKLVDataState::createSensorData(item.entries) << filler;
  const QVariantList classification = VideoPlayerKLVDataState::createClassificationData(item.securityItems);
  // Without classification records its filler is left out too, or two spacers would follow each
  // other.
  if (!classification.isEmpty()) rows << classification << filler;
  rows << VideoPlayerKLVDataState::createLaserData(item.entries) << filler;
  rows << VideoPlayerKLVDataState::createDateTimeData(item.entries) << filler;
  rows << VideoPlayerKLVDataState::createTargetData(item.entries) << filler;
  return rows;
}

QVariantMap MetadataPanelModel::displayRow(const QVariantMap& record) {
  // Here the key alone decides, whatever its value, since a filler record carries an empty text.
  // The label and value below need a present value: name "B" with a null displayValue and value
  // "v" gives "B" and "v".
  if (record.contains("header")) return {{"kind", "header"}, {"label", Text(record.value("header"))}, {"value", QString()}};
  if (record.contains("filler")) return {{"kind", "filler"}, {"label", QString()}, {"value", QString()}};
  const QString label = Present(record, "headerName") ? Text(record.value("headerName"))
                        : Present(record, "name")     ? Text(record.value("name"))
                                                      : QString();
  const QString value = Present(record, "displayValue") ? Text(record.value("displayValue"))
                        : Present(record, "value")      ? Text(record.value("value"))
                                                        : QString();
  return {{"kind", "row"}, {"label", label}, {"value", value}};
}

QVariantList MetadataPanelModel::basicRows(const QString& pid) const {
  QVariantList rows;
  const auto found = basicLists_.find(pid);
  if (found == basicLists_.end()) return rows;
  for (const QVariant& record : found->second) rows << displayRow(record.toMap());
  return rows;
}

// The panel's Extended rows read the item's entries as they are now, with rows made by
// buildRow only (a "Security Local Set" record is a row with an empty value).
QVariantList MetadataPanelModel::extendedRows(const QString& pid) const {
  QVariantList rows;
  const auto& items = registry_.get<VideoPlayerKLVDataState>().klvItems();
  const auto found = items.find(pid);
  // The state may still hold an item while the engine is unset; checking pids_ keeps the Extended
  // rows blank together with the Basic ones.
  if (found == items.end() || !pids_.contains(pid)) return rows;
  for (const QVariant& record : found->second.entries) {
    QVariantMap row = displayRow(record.toMap());
    // Overrides the kind from displayRow, so a record with a "header" key becomes a plain row with
    // that label and an empty value.
    row.insert("kind", "row");
    rows << row;
  }
  return rows;
}

QString MetadataPanelModel::trailingText(const QString& pid) const {
  const int subType = registry_.get<VideoPlayerKLVDataState>().subTypeOf(pid);
  // Any subtype other than the asynchronous one reads as SYNC.
  return QStringLiteral("PID ") + pid +
         (subType == VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_ASYNC ? QStringLiteral(" ASYNC") : QStringLiteral(" SYNC"));
}

bool MetadataPanelModel::basicExpanded(const QString& pid) const {
  const KLVItem* item = registry_.get<VideoPlayerKLVDataState>().item(pid);
  return item != nullptr && item->basicExpanded;
}

bool MetadataPanelModel::extendedExpanded(const QString& pid) const {
  const KLVItem* item = registry_.get<VideoPlayerKLVDataState>().item(pid);
  return item != nullptr && item->extendedExpanded;
}

// Writes through the pointer into the state's item and emits no signal here; an unknown PID is
// ignored.
void MetadataPanelModel::setBasicExpanded(const QString& pid, bool expanded) {
  if (KLVItem* item = registry_.get<VideoPlayerKLVDataState>().item(pid)) item->basicExpanded = expanded;
}

void MetadataPanelModel::setExtendedExpanded(const QString& pid, bool expanded) {
  if (KLVItem* item = registry_.get<VideoPlayerKLVDataState>().item(pid)) item->extendedExpanded = expanded;
}

}  // namespace lumenar
