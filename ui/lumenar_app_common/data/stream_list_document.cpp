/*
 * Turns stream lists into JSON text and back, and combines two windows' versions of one list. The
 * merge first settles this window's entries against base and disk, then collects the runs of
 * entries found only on disk, and last weaves those runs in and applies the bound. Reading turns a
 * thrown exception into an empty result, so callers get either a whole list or none.
 */
#include "lumenar_app_common/data/stream_list_document.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <stdexcept>

#include "lumenar_app_common/data/srt_url_keys.h"
#include "lumenar_app_common/utils/json_text.h"
#include "ondrel_glint/messages/ondrel_json.h"

namespace lumenar {

QList<ItemData> mergeStreamLists(const QList<ItemData>& base, const QList<ItemData>& mine, const QList<ItemData>& disk,
                                 const StreamListMergeRule& rule) {
  // These maps point into the caller's lists, which must stay unchanged during the merge.
  QHash<QString, const ItemData*> known, now;
  for (const ItemData& item : base) known.insert(item.uuid, &item);
  for (const ItemData& item : disk) now.insert(item.uuid, &item);
  QList<ItemData> kept;
  QSet<QString> keptIds, addedIds, addresses;
  const auto address = [](const ItemData& item) { return item.url + QLatin1Char('\n') + item.name; };
  for (const ItemData& item : mine) {
    const ItemData* before = known.value(item.uuid);
    if (before != nullptr) {
      const ItemData* there = now.value(item.uuid);
      // Removed by another window; an entry this one did not touch it may have edited.
      if (there == nullptr) continue;
      kept.append(item == *before ? *there : item);
    } else {
      kept.append(item);
    }
    keptIds.insert(item.uuid);
    // Taken from kept.last(), not item, since the disk version may carry another address or name.
    addresses.insert(address(kept.last()));
  }
  // What another window added goes before the entry that follows it there, or last.
  QHash<QString, QList<const ItemData*>> addedBefore;
  QList<const ItemData*> added;
  for (const ItemData& item : disk) {
    if (keptIds.contains(item.uuid)) {
      if (!added.isEmpty()) addedBefore.insert(item.uuid, added);
      added.clear();
    } else if (!known.contains(item.uuid) && !addedIds.contains(item.uuid) &&
               (!rule.onePerAddressAndName || !addresses.contains(address(item)))) {
      added.append(&item);
      addedIds.insert(item.uuid);
      addresses.insert(address(item));
    }
  }
  QList<ItemData> merged;
  merged.reserve(kept.size() + disk.size());
  for (const ItemData& item : kept) {
    for (const ItemData* other : addedBefore.value(item.uuid)) merged.append(*other);
    // Removing the run keeps a repeated uuid in kept from inserting it twice.
    addedBefore.remove(item.uuid);
    merged.append(item);
  }
  for (const ItemData* other : added) merged.append(*other);
  if (rule.limit >= 0) {
    // With limit 3, five entries in mine and six merged, the bound is 5 and the last entry falls
    // off.
    const qsizetype bound = std::max(rule.limit, mine.size());
    if (merged.size() > bound) merged.resize(bound);
  }
  return merged;
}

std::string writeStreamList(const char* key, const QList<ItemData>& items) {
  rapidjson::Document document(rapidjson::kObjectType);
  auto& allocator = document.GetAllocator();
  rapidjson::Value list(rapidjson::kArrayType);
  for (const ItemData& item : items) list.PushBack(item.toJson(allocator), allocator);
  // StringRef does not copy, so key must outlive the document.
  document.AddMember(rapidjson::StringRef(key), list, allocator);
  return writeJson(document);
}

std::optional<QList<ItemData>> readStreamList(const char* key, std::string_view text, std::string* error) {
  try {
    rapidjson::Document document;
    ondrel_glint::ParseJson(text, document);
    const rapidjson::Value& root = document;
    if (!root.IsObject()) throw std::invalid_argument("the top level is not an object");
    auto found = root.FindMember(key);
    if (found == root.MemberEnd()) throw std::invalid_argument(std::string("\"") + key + "\" is missing");
    QList<ItemData> items;
    if (found->value.IsNull()) return items;
    if (!found->value.IsArray()) throw std::invalid_argument(std::string("\"") + key + "\" is not a list");
    for (const auto& element : found->value.GetArray()) {
      ItemData item = ItemData::fromJson(element);
      // One element that throws discards the items already read.
      item.url = srtWithoutProgramNumber(item.url);
      items.append(item);
    }
    return items;
  } catch (const std::exception& failure) {
    // On success *error is left untouched.
    if (error != nullptr) *error = failure.what();
    return std::nullopt;
  }
}

}  // namespace lumenar
