#include "lumenar_app_common/data/stream_list_document.h"

#include "lumenar_app_common/utils/json_text.h"
#include "ondrel_glint/messages/ondrel_json.h"

namespace lumenar {

std::string writeStreamList(const char* key, const QList<ItemData>& items) {
  rapidjson::Document document(rapidjson::kObjectType);
  auto& allocator = document.GetAllocator();
  rapidjson::Value list(rapidjson::kArrayType);
  for (const ItemData& item : items) list.PushBack(item.toJson(allocator), allocator);
  document.AddMember(rapidjson::StringRef(key), list, allocator);
  return writeJson(document);
}

std::optional<QList<ItemData>> readStreamList(const char* key, std::string_view text) {
  try {
    rapidjson::Document document;
    ondrel_glint::ParseJson(text, document);
    const rapidjson::Value& root = document;
    if (!root.IsObject()) return std::nullopt;
    auto found = root.FindMember(key);
    if (found == root.MemberEnd()) return std::nullopt;
    QList<ItemData> items;
    if (found->value.IsNull()) return items;
    if (!found->value.IsArray()) return std::nullopt;
    for (const auto& element : found->value.GetArray()) items.append(ItemData::fromJson(element));
    return items;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace lumenar
