/*
 * Turns the engine's JSON metadata packets into flat lists of records, one list per PID, which the
 * panel and overlay builders search by tag key. An engine signal leads through updateKLV to
 * processNewKLVData, which parses the text, has FixupRecords rebuild the PID's entries and then
 * calls pulse to tell the views. Security items outlive the packet that brought them, so packets
 * without any still show the last ones. The other two engine signals empty the items, and
 * updateProgramInfo also chooses the selected PID anew while the overlay is shown.
 */
#include "lumenar_app_common/services/klv_state.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include <rapidjson/document.h>

#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/utils/debug_log.h"
#include "ondrel_glint/messages/ondrel_json.h"

namespace lumenar {

namespace {

// updateProgramInfo considers a stream only when its sample type and its data type equal these two
// numbers.
constexpr int kSampleTypeDataCes = 7;
constexpr int kDataTypeKlv = 3;

QString Text(const rapidjson::Value& value) {
  // The length is passed along, so a text holding an escaped NUL character is not cut short.
  return QString::fromUtf8(value.GetString(), static_cast<qsizetype>(value.GetStringLength()));
}

QVariant ToVariant(const rapidjson::Value& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType: return QVariant::fromValue(nullptr);
    case rapidjson::kFalseType: return false;
    case rapidjson::kTrueType: return true;
    case rapidjson::kStringType: return Text(value);
    case rapidjson::kNumberType:
      // The number's kind is kept: 12 becomes a qint64 and 12.0 a double. fixupAngle360 depends on
      // this, as it formats doubles only.
      if (value.IsInt64()) return static_cast<qint64>(value.GetInt64());
      if (value.IsUint64()) return static_cast<quint64>(value.GetUint64());
      return value.GetDouble();
    case rapidjson::kArrayType: {
      QVariantList list;
      for (const auto& element : value.GetArray()) list.append(ToVariant(element));
      return list;
    }
    case rapidjson::kObjectType: {
      QVariantMap map;
      for (const auto& member : value.GetObject()) map.insert(Text(member.name), ToVariant(member.value));
      return map;
    }
  }
  return {};
}

// RapidJSON's FindMember may be called on objects only, hence the test first. The pointer refers
// into the document and must not outlive it.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const auto found = object.FindMember(name);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

bool IsNullOrMissing(const QVariantMap& record, const QString& key) {
  const auto found = record.constFind(key);
  return found == record.constEnd() || found->isNull() || found->typeId() == QMetaType::Nullptr;
}

// Flattens the packet's records into item's entries (see the class comment). A packet that
// fails part-way leaves item as it was: its entries are built apart and taken only whole, with
// their angles set.
void FixupRecords(KLVItem& item, const rapidjson::Value& records) {
  QVariantList entries;
  // Unset means the packet brought no security list and the stored one stays; set but empty means
  // it brought an empty list, which clears the stored one. A later list in the same packet
  // replaces an earlier one.
  std::optional<QVariantList> newSecurity;
  for (const auto& record : records.GetArray()) {
    if (!record.IsObject()) throw std::runtime_error("a record that is not an object");
    const rapidjson::Value* type = Member(record, "type");
    const QString kind = type != nullptr && type->IsString() ? Text(*type) : QString();
    if (kind == QLatin1String("lds")) {
      const rapidjson::Value* items = Member(record, "items");
      if (items == nullptr || items->IsNull()) continue;
      if (!items->IsArray()) throw std::runtime_error("lds items that are not a list");
      QVariantList security;
      for (const auto& entry : items->GetArray()) {
        if (!entry.IsObject()) throw std::runtime_error("a security item that is not an object");
        QVariantMap map = ToVariant(entry).toMap();
        const auto key = map.constFind("key");
        const auto name = map.constFind("name");
        if (key == map.constEnd() || key->typeId() != QMetaType::QString || name == map.constEnd() ||
            name->typeId() != QMetaType::QString) {
          throw std::runtime_error("a security item without a text key or name");
        }
        // The prefix keeps item "1" of the security set apart from tag 1 of the main set: it
        // becomes "48.1", the form the classification builders look up.
        map.insert("key", QStringLiteral("48.") + key->toString());
        if (IsNullOrMissing(map, "displayValue")) map.insert("displayValue", map.value("value"));
        map.insert("name", QStringLiteral("    ") + name->toString());
        security.append(map);
      }
      newSecurity = std::move(security);
    } else if (kind == QLatin1String("item")) {
      QVariantMap entry = ToVariant(record).toMap();
      const rapidjson::Value* value = Member(record, "value");
      if (value != nullptr && value->IsObject() && value->MemberCount() > 0) {
        // The first member is taken from the JSON object because a QVariantMap sorts its names and
        // would lose the packet's order. Its record replaces the outer one but keeps the outer
        // key: key "5" with value {"a":{"value":7}} becomes key "5", value 7, display value 7. An
        // empty object or a null member leaves the record as it was.
        const rapidjson::Value& inner = value->MemberBegin()->value;
        if (!inner.IsNull()) {
          if (!inner.IsObject()) throw std::runtime_error("a map value whose first member is not a record");
          QVariantMap replaced = ToVariant(inner).toMap();
          replaced.insert("key", entry.value("key"));
          if (IsNullOrMissing(replaced, "displayValue")) replaced.insert("displayValue", replaced.value("value"));
          entry = replaced;
        }
      }
      entries.append(entry);
    }
  }
  // This refers to either list without copying, so its items must be appended before newSecurity
  // is moved from below.
  const QVariantList& security = newSecurity ? *newSecurity : item.securityItems;
  if (!security.isEmpty()) {
    entries.append(QVariantMap{{"headerName", QStringLiteral("Security Local Set")}});
    entries.append(security);
  }
  for (const char* key : {"11", "18", "19"}) VideoPlayerKLVDataState::fixupAngle360(entries, key);
  if (newSecurity) item.securityItems = std::move(*newSecurity);
  item.entries = std::move(entries);
}

}  // namespace

VideoPlayerKLVDataState::VideoPlayerKLVDataState(ServiceRegistry& registry, UiScheduler& scheduler)
    : registry_(registry), scheduler_(scheduler), lastNotifyTime_(scheduler.nowMs()) {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  connect(&engine, &VideoPlayerEngine::klvUpdatedChanged, this, &VideoPlayerKLVDataState::updateKLV);
  connect(&engine, &VideoPlayerEngine::playerReadyChanged, this, &VideoPlayerKLVDataState::clearKLVData);
  connect(&engine, &VideoPlayerEngine::programInfoChanged, this, &VideoPlayerKLVDataState::updateProgramInfo);
}

void VideoPlayerKLVDataState::setShowKLVOverlay(bool show) {
  if (show == showKLVOverlay_) return;
  showKLVOverlay_ = show;
  emit showKLVOverlayChanged();
}

QStringList VideoPlayerKLVDataState::pids() const {
  QStringList out;
  for (const auto& [pid, item] : klvItems_) out.append(pid);
  return out;
}

int VideoPlayerKLVDataState::subTypeOf(const QString& pid) const {
  const auto found = klvItems_.find(pid);
  return found == klvItems_.end() ? DATA_SUBTYPE_UNSET : found->second.subType;
}

QVariantList VideoPlayerKLVDataState::entriesOf(const QString& pid) const {
  const auto found = klvItems_.find(pid);
  return found == klvItems_.end() ? QVariantList() : found->second.entries;
}

void VideoPlayerKLVDataState::updateKLV() {
  const VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  processNewKLVData(engine.klvPid(), engine.klvDataSubType(), engine.klvData());
}

// The name of the top object's first member does not matter; its value is the packet. subType is
// used only when the PID is new. The raw text is stored before the records are checked, so after a
// failure it can be newer than the entries.
void VideoPlayerKLVDataState::processNewKLVData(const QString& pid, int subType, const QString& jsonText) {
  try {
    const QByteArray utf8 = jsonText.toUtf8();
    rapidjson::Document document;
    ondrel_glint::ParseJson(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), document);
    if (!document.IsObject() || document.MemberCount() == 0) throw std::runtime_error("a top object without members");
    const rapidjson::Value& packet = document.MemberBegin()->value;
    const rapidjson::Value* items = Member(packet, "items");

    auto found = klvItems_.find(pid);
    if (found == klvItems_.end()) found = klvItems_.emplace(pid, KLVItem(subType)).first;
    KLVItem& item = found->second;
    item.jsonText = jsonText;
    if (items == nullptr) throw std::runtime_error("a packet without items");
    fixupKLV(item, *items);

    // The map is kept in ascending order of the PID texts ("1000" before "481").
    const int oldCount = pidCount_;
    pidCount_ = static_cast<int>(klvItems_.size());
    if (oldCount == 1 && pidCount_ > 1) {
      KLVItem& first = klvItems_.begin()->second;
      first.basicExpanded = true;
      first.extendedExpanded = true;
    }
    const int64_t now = scheduler_.nowMs();
    // Packets within the interval still update the entries; only the signal waits for a later
    // packet. A changed PID count is announced at once, since the list of PIDs changes with it.
    if (now - lastNotifyTime_ > kNotifyIntervalMs || oldCount != pidCount_) {
      lastNotifyTime_ = now;
      pulse();
    }
  } catch (const std::exception& error) {
    debugLog(QStringLiteral("KLV Error: ") + QString::fromUtf8(error.what()));
  }
}

void VideoPlayerKLVDataState::fixupKLV(KLVItem& item, const rapidjson::Value& records) {
  if (!records.IsArray()) throw std::runtime_error("items that are not a list");
  FixupRecords(item, records);
}

void VideoPlayerKLVDataState::fixupAngle360(QVariantList& entries, const QString& key) {
  QVariantMap* record = findEntryForKey(entries, key);
  if (record == nullptr) return;
  const QVariant value = record->value("value");
  if (value.typeId() != QMetaType::Double) return;
  // The inner fmod keeps the sign, so 360 is added and the result wrapped again: -10.5 becomes
  // 349.5 and shows "349.50°", and 725.0 shows "5.00°". The raw value is left alone.
  const double wrapped = std::fmod(std::fmod(value.toDouble(), 360.0) + 360.0, 360.0);
  record->insert("displayValue", QString::number(wrapped, 'f', 2) + QStringLiteral("°"));
}

QVariantMap* VideoPlayerKLVDataState::findEntryForKey(QVariantList& entries, const QString& key) {
  for (QVariant& entry : entries) {
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    // data() detaches the variant, so writing through the returned pointer changes this list and
    // no copy sharing its data. The type test above makes the cast valid, and the pointer holds
    // only until the list changes.
    auto* map = reinterpret_cast<QVariantMap*>(entry.data());
    const auto found = map->constFind("key");
    if (found != map->constEnd() && found->toString() == key) return map;
  }
  return nullptr;
}

const QVariantMap* VideoPlayerKLVDataState::findEntryForKey(const QVariantList& entries, const QString& key) {
  for (const QVariant& entry : entries) {
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const auto* map = reinterpret_cast<const QVariantMap*>(entry.constData());
    const auto found = map->constFind("key");
    // A record without a key is skipped rather than read as empty text, so the "Security Local
    // Set" heading does not match the builders' lookups of the empty key.
    if (found != map->constEnd() && found->toString() == key) return map;
  }
  return nullptr;
}

void VideoPlayerKLVDataState::clearKLVData() {
  klvItems_.clear();
  setShowKLVOverlay(false);
  selectedPID_.clear();
  pidCount_ = 0;
  // Comes last, so that its listeners find the items, the selection and the count already reset.
  pulse();
}

void VideoPlayerKLVDataState::updateProgramInfo() {
  if (!showKLVOverlay_) {
    clearKLVData();
    return;
  }
  klvItems_.clear();
  pidCount_ = 0;
  const auto& info = registry_.get<VideoPlayerEngine>().programInfo();
  QString chosen;
  const VideoPlayerProgramMapInfo* map = info ? info->getProgramMapInfoFromProgramNumber(info->selectedProgramNumber) : nullptr;
  if (map != nullptr) {
    for (const auto& stream : map->pmt.pmtStream()) {
      const auto& desc = stream.streamDesc();
      if (desc.sampleType().number() != kSampleTypeDataCes || desc.dataDesc().dataType().number() != kDataTypeKlv) continue;
      const QString pid = QString::number(desc.programId().programId());
      // The PID selected before wins if the new program still has it, else the first matching
      // stream: with streams 481 and 500, a selection of 500 stays, while 700 gives way to 481.
      if (pid == selectedPID_) {
        chosen = pid;
        break;
      }
      if (chosen.isEmpty()) chosen = pid;
    }
  }
  if (chosen.isEmpty()) {
    setShowKLVOverlay(false);
    selectedPID_.clear();
  } else {
    selectedPID_ = chosen;
  }
  pulse();
}

void VideoPlayerKLVDataState::pulse() {
  // The flag's value means nothing by itself; flipping it makes each pulse a real change of value
  // for whatever is bound to it.
  klvChanged_ = !klvChanged_;
  emit klvChangedChanged();
}

}  // namespace lumenar
