// The two stream-list documents, "RecentListData.json" ({"recentList": [...]}) and
// "SavedListData.json" ({"savedList": [...]}): one key holding the items in list order. A
// null list reads as an empty one; anything else that is not an array of good items makes
// the whole document unreadable. Two windows of one profile each save their lists; a save
// merges what the other wrote meanwhile (mergeStreamLists).
#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "lumenar_app_common/data/item_data.h"

namespace lumenar {

constexpr const char* kRecentListKey = "recentList";
constexpr const char* kSavedListKey = "savedList";

// What a list keeps to when a save merges: the recent list one entry per address and name,
// and no more entries than its bound (or than it held itself, when it held more).
struct StreamListMergeRule {
  // -1: no bound.
  qsizetype limit = -1;
  bool onePerAddressAndName = false;
};

// The list a save writes when another window of the profile wrote the document since this one
// last read or wrote it: this window's changes since then, from `base` to `mine` (its adds,
// edits, removes and order), applied onto what the document holds now, `disk`. An entry
// another window removed stays removed, one it added or edited comes in where it stood; an
// entry edited in both keeps this window's edit. Entries are told apart by their uuids.
QList<ItemData> mergeStreamLists(const QList<ItemData>& base, const QList<ItemData>& mine, const QList<ItemData>& disk,
                                 const StreamListMergeRule& rule = {});

std::string writeStreamList(const char* key, const QList<ItemData>& items);
// None when the text is not such a document; then *error, when given, says why.
std::optional<QList<ItemData>> readStreamList(const char* key, std::string_view text,
                                              std::string* error = nullptr);

}  // namespace lumenar
