// The recent and the saved stream lists, each over its document in the AppData folder,
// saved after every change. RecentList keeps the streams played lately, newest first, at
// most 20 after an insertion; SavedList the streams the user saved, most recently added
// first. The lists hold plain passphrases; documents hold encrypted ones.
//
// Windows of one profile share the documents: a list keeps what it last read or wrote, and
// a save applies the list's changes since then onto the document as it is now (another
// window's adds, edits and removes stay; this one's go in), under the document's lock.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/data/stream_list_document.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

class EncryptionPassphrase;

// What the two lists share: the items, the document and its change pulse.
class StreamList : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool listChanged READ listChanged NOTIFY listChangedChanged)

 public:
  const QList<ItemData>& items() const { return items_; }
  bool listChanged() const { return listChanged_; }

  // Writes the document; throws std::runtime_error when that fails (no pulse then). A failure
  // is also named where the user looks (the notice presenter), and the list's changes since its
  // last write stay for the next save, which writes them with its own.
  void saveList();
  // Whether a save of this list failed and none has written its changes since.
  bool hasUnsavedChanges() const { return unsaved_; }
  // Writes the list when a save of it failed; a failure again is named and kept.
  void saveIfUnsaved();
  // The document's text for these items. It reads nothing but its arguments and this list's
  // key, so a worker thread may make it, with the passphrase service looked up beforehand.
  QString documentText(const QList<ItemData>& items, const EncryptionPassphrase& crypt) const;
  // Writes that text, then takes the items and pulses; when the write throws, the list and
  // its file stay as they were. Where another window wrote the document since this list last
  // read or wrote it, what is written and taken is the merge of the two instead.
  void storeDocument(const QList<ItemData>& items, const QString& text);
  void removeUUIDFromList(const QString& uuid);
  void clearList();
  // The entry with the item's uuid, else the first with its URL; -1 for none.
  qsizetype indexOfMatch(const ItemData& item) const;
  // Replaces the entry at index in memory (the caller saves); nothing for a bad index.
  void setItem(qsizetype index, const ItemData& item);
  // Replaces all entries in memory (the caller saves).
  void setItems(const QList<ItemData>& items) { items_ = items; }

 signals:
  void listChangedChanged();

 protected:
  // `title`: the list as the user names it ("Recent streams").
  StreamList(ServiceRegistry& registry, const char* fileName, const char* key, const char* title);
  // Reads the document: the empty list for a missing or unreadable one.
  ondrel_glint::Future<void> initialize();

  ServiceRegistry& registry_;
  QList<ItemData> items_;
  StreamListMergeRule mergeRule_;

 private:
  // The document's update: `stored` and `written` become what it holds after it.
  void Update(QList<ItemData>& stored, QString& written, const QList<ItemData>& items, const QString& text);
  // Names a failed save of this list.
  void NameFailure(const std::exception& error) const;

  const char* fileName_;
  const char* key_;
  const char* title_;
  bool listChanged_ = false;
  bool unsaved_ = false;
  // The items and the document's text as this list last read or wrote them.
  QList<ItemData> base_;
  QString baseText_;
};

class RecentList : public StreamList {
  Q_OBJECT

 public:
  static constexpr const char* kFileName = "RecentListData.json";
  static constexpr int kLimit = 20;

  explicit RecentList(ServiceRegistry& registry = ServiceRegistry::instance());

  const QList<ItemData>& recentList() const { return items_; }
  ondrel_glint::Future<void> initializeRecentList() { return initialize(); }
  ItemData addUrlToList(const QString& url);
  ItemData addItemToList(const ItemData& item);
  void moveToTop(qsizetype index);

 private:
  void InsertNew(const ItemData& item);
};

class SavedList : public StreamList {
  Q_OBJECT

 public:
  static constexpr const char* kFileName = "SavedListData.json";

  explicit SavedList(ServiceRegistry& registry = ServiceRegistry::instance());

  const QList<ItemData>& savedList() const { return items_; }
  ondrel_glint::Future<void> initializeSavedList() { return initialize(); }
  ItemData addToList(const QString& name, const QString& url);
  void addItemToList(const ItemData& item);
  bool RecentItemOnSavedList(const ItemData& item) const;
};

}  // namespace lumenar
