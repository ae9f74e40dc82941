/*
 * Keeps lists of streams in memory and stores each as a document with encrypted secrets, merging
 * in what another window wrote to the same file meanwhile. items_ is the working list, base_ the
 * items as last read or written, and baseText_ the file's text at that point. initialize() sets
 * all three, so it belongs before the first change. A change edits items_ and calls saveList(),
 * which goes through storeDocument() and Update() to AppData.
 */
#include "lumenar_app_common/services/stream_lists.h"

#include "lumenar_app_common/services/app_data.h"
#include "lumenar_app_common/services/encryption_passphrase.h"
#include "lumenar_app_common/services/notice_presenter.h"
#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

StreamList::StreamList(ServiceRegistry& registry, const char* fileName, const char* key, const char* title)
    : registry_(registry), fileName_(fileName), key_(key), title_(title) {}

ondrel_glint::Future<void> StreamList::initialize() {
  AppData& data = registry_.get<AppData>();
  const QString text = data.read(fileName_);
  items_.clear();
  // Taken before the text is parsed, so it holds even for an unreadable file. The next save then
  // finds the file as this list left it and writes over it without a merge, which is why the
  // unreadable text is handed to keepUnreadable() below.
  baseText_ = text;
  if (!text.isEmpty()) {
    std::string error;
    if (auto items = readStreamList(key_, text.toStdString(), &error)) {
      items_ = registry_.get<EncryptionPassphrase>().decryptSecretsList(*items);
    } else {
      debugLog(QString("StreamList: %1 is not readable, the list starts empty: %2")
                   .arg(QString::fromLatin1(fileName_), QString::fromStdString(error)));
      data.keepUnreadable(fileName_);
    }
  }
  base_ = items_;
  return ondrel_glint::Future<void>::Ready();
}

// The uuid pass runs through the whole list before addresses are tried, so a uuid match further
// down beats an address match near the top. The result is -1 when neither is found.
qsizetype StreamList::indexOfMatch(const ItemData& item) const {
  for (qsizetype i = 0; i < items_.size(); ++i) {
    if (items_[i].uuid == item.uuid) return i;
  }
  for (qsizetype i = 0; i < items_.size(); ++i) {
    if (items_[i].url == item.url) return i;
  }
  return -1;
}

void StreamList::setItem(qsizetype index, const ItemData& item) {
  if (index >= 0 && index < items_.size()) items_[index] = item;
}

void StreamList::saveList() { storeDocument(items_, documentText(items_, registry_.get<EncryptionPassphrase>())); }

QString StreamList::documentText(const QList<ItemData>& items, const EncryptionPassphrase& crypt) const {
  return QString::fromStdString(writeStreamList(key_, crypt.encryptSecretsList(items)));
}

void StreamList::saveIfUnsaved() {
  if (!unsaved_) return;
  try {
    // The exception ends here, since storeDocument() has already shown the warning. unsaved_ stays
    // set after a failure, so a later call tries again.
    saveList();
  } catch (const std::exception&) {
    // Named by the save.
  }
}

void StreamList::NameFailure(const std::exception& error) const {
  const QString message = QString::fromLatin1(title_) + " not saved: " + AppData::shortReason(error) +
                          ". They are saved with the next change.";
  debugLog(QString::fromLatin1(fileName_) + ": " + QString::fromUtf8(error.what()));
  if (NoticePresenter* presenter = noticePresenter()) presenter->showWarning(message);
}

void StreamList::storeDocument(const QList<ItemData>& items, const QString& text) {
  // Both copies start as the plain, unmerged result, and Update() replaces them only when it
  // merges. Working on copies leaves items_, base_ and baseText_ untouched if the write throws.
  QList<ItemData> stored = items;
  QString written = text;
  try {
    Update(stored, written, items, text);
  } catch (const std::exception& error) {
    // The list in memory keeps what it holds, and its last written state: the next save
    // applies every change since then.
    // An import's store is named by the import; a save of the list by the list.
    if (&items == &items_) {
      unsaved_ = true;
      NameFailure(error);
    }
    throw;
  }
  unsaved_ = false;
  items_ = stored;
  base_ = stored;
  baseText_ = written;
  // The flag carries no meaning of its own; flipping it makes each successful store a visible
  // change.
  listChanged_ = !listChanged_;
  emit listChangedChanged();
}

void StreamList::Update(QList<ItemData>& stored, QString& written, const QList<ItemData>& items, const QString& text) {
  registry_.get<AppData>().update(fileName_, [&](const QString& current) {
    // As this list left it, or nothing another window's save could have held: written as it is.
    if (current == baseText_ || current.isEmpty()) return text;
    const std::optional<QList<ItemData>> now = readStreamList(key_, current.toStdString());
    if (!now) {
      registry_.get<AppData>().keepUnreadable(fileName_);
      return text;
    }
    const EncryptionPassphrase& crypt = registry_.get<EncryptionPassphrase>();
    // The merge gets the last common state, this list's items and the file's present ones. The
    // file's secrets are decrypted first because the other two are held decrypted, and the merged
    // list is encrypted again for writing.
    stored = mergeStreamLists(base_, items, crypt.decryptSecretsList(*now), mergeRule_);
    written = documentText(stored, crypt);
    return written;
  });
}

void StreamList::removeUUIDFromList(const QString& uuid) {
  // The removal stays in memory even if the save below throws, and the next successful save
  // carries it to the file.
  items_.removeIf([&](const ItemData& item) { return item.uuid == uuid; });
  saveList();
}

void StreamList::clearList() {
  items_.clear();
  saveList();
}

RecentList::RecentList(ServiceRegistry& registry) : StreamList(registry, kFileName, kRecentListKey, "Recent streams") {
  // The merge gets the same limit that InsertNew() keeps.
  mergeRule_.limit = kLimit;
  mergeRule_.onePerAddressAndName = true;
}

void RecentList::InsertNew(const ItemData& item) {
  // The last entry makes room before the new one goes to the front, so an insertion into a full
  // list leaves it at kLimit.
  if (items_.size() >= kLimit) items_.removeLast();
  items_.prepend(item);
}

ItemData RecentList::addUrlToList(const QString& url) {
  for (qsizetype i = 0; i < items_.size(); ++i) {
    // Only the address is compared, so an entry that has a name is reused with it. addItemToList()
    // also compares the name, and there one address can appear under several names.
    if (items_[i].url == url) {
      items_.move(i, 0);
      saveList();
      return items_.first();
    }
  }
  InsertNew(ItemData(QString(), url));
  saveList();
  return items_.first();
}

ItemData RecentList::addItemToList(const ItemData& item) {
  for (qsizetype i = 0; i < items_.size(); ++i) {
    if (items_[i].url == item.url && items_[i].name == item.name) {
      items_.move(i, 0);
      saveList();
      return items_.first();
    }
  }
  // Builds a fresh item from name and address alone; nothing else of the given item is taken over.
  // SavedList::addItemToList() prepends the item as it is.
  InsertNew(ItemData(item.name, item.url));
  saveList();
  return items_.first();
}

void RecentList::moveToTop(qsizetype index) {
  // An item already at the top needs no move, so index 0 returns without a save, as an index out
  // of range does.
  if (index <= 0 || index >= items_.size()) return;
  items_.move(index, 0);
  saveList();
}

SavedList::SavedList(ServiceRegistry& registry) : StreamList(registry, kFileName, kSavedListKey, "Saved streams") {}

ItemData SavedList::addToList(const QString& name, const QString& url) {
  items_.prepend(ItemData(name, url));
  saveList();
  return items_.first();
}

void SavedList::addItemToList(const ItemData& item) {
  items_.prepend(item);
  saveList();
}

bool SavedList::RecentItemOnSavedList(const ItemData& item) const {
  // An item without a name counts as not saved, even if its address is on the list; with a name,
  // the address alone decides.
  if (item.name.isEmpty()) return false;
  for (const ItemData& saved : items_) {
    if (saved.url == item.url) return true;
  }
  return false;
}

}  // namespace lumenar
