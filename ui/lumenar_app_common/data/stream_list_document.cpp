#include "lumenar_app_common/data/stream_list_document.h"

#include <stdexcept>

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
    for (const auto& element : found->value.GetArray()) items.append(ItemData::fromJson(element));
    return items;
  } catch (const std::exception& failure) {
    if (error != nullptr) *error = failure.what();
    return std::nullopt;
  }
}

}  // namespace lumenar
