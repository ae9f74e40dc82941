// The two stream-list documents, "RecentListData.json" ({"recentList": [...]}) and
// "SavedListData.json" ({"savedList": [...]}): one key holding the items in list order. A
// null list reads as an empty one; anything else that is not an array of good items makes
// the whole document unreadable.
#pragma once

#include <QList>

#include <optional>
#include <string>
#include <string_view>

#include "lumenar_app_common/data/item_data.h"

namespace lumenar {

constexpr const char* kRecentListKey = "recentList";
constexpr const char* kSavedListKey = "savedList";

std::string writeStreamList(const char* key, const QList<ItemData>& items);
// None when the text is not such a document; then *error, when given, says why.
std::optional<QList<ItemData>> readStreamList(const char* key, std::string_view text,
                                              std::string* error = nullptr);

}  // namespace lumenar
