// Exporting saved streams to a stream-list file and importing one into the saved list. The
// exports encrypt the SRT passphrases as every stored list does (with the installation's
// passphrase key, whose default all installations share: the files are portable, the
// passphrases only obfuscated), create their files readable by the owner alone and ask before
// they replace one. An import reads and checks every item before the saved list changes, so a
// bad file leaves the list as it was; its failures are reported on standard output, and
// the import hands its caller a text for the user.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "lumenar_app/utils/import_export/stream_list_file.h"
#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

class EncryptionPassphrase;
class SavedList;

enum class ImportOptions { MergeStreams, ReplaceStreams };

// The label the closed options box shows.
QString importOptionLabel(ImportOptions option);

// Asks whether the file of this name (the path's last component) may be replaced; true only
// for a confirming answer.
using ReplaceConfirmation = std::function<ondrel_glint::Future<bool>(const QString& fileName)>;
// Shows the import toast, with the one imported item or, for several, without.
using ImportToast = std::function<void(const std::optional<ItemData>& item)>;

// True once the text is written; false when the user declined to replace the file; the error
// when creating or writing fails.
ondrel_glint::Future<bool> saveStringAndPromptUser(const QString& path, const QString& text,
                                                   const ReplaceConfirmation& confirm);
ondrel_glint::Future<bool> exportStreamListItem(const QString& path, const ItemData& item, ServiceRegistry& registry,
                                                const ReplaceConfirmation& confirm);
ondrel_glint::Future<bool> exportStreamListAll(const QString& path, ServiceRegistry& registry,
                                               const ReplaceConfirmation& confirm);

// True when importFile would take the file's items. Where a stream of the file is refused by
// the address rules, `refusal` (when given) says which and why, for the user.
bool validateImportFile(const QString& path, QString* refusal = nullptr);
// The check of validateImportFile whole: the reason a file is refused, and the streams of a
// valid one that the import leaves out.
ImportValidation checkImportFile(const QString& path);
// True when the saved list took the file's items; an empty toast shows none. On a failure,
// *failure (when given) gets the text to show the user.
bool importFile(const QString& path, ImportOptions option, ServiceRegistry& registry,
                const ImportToast& toast, QString* failure = nullptr);
// An import made ready: the saved list it makes and that list's document, or what stopped it
// (failure: the text for the user).
struct PreparedImport {
  bool ok = false;
  QString failure;
  QList<ItemData> items;
  QString document;
  std::optional<ItemData> shown;
  // The saved list it was made from, the path and the file's text (for the report of a failed
  // store).
  QList<ItemData> base;
  QString path;
  QString fileText;
};
// Reads, checks and decrypts the file, merges it into base or replaces base by it, and makes
// the document; the two services are only read, so it may run on any thread. Its failures are
// reported on standard output.
PreparedImport prepareImport(const QString& path, ImportOptions option, const QList<ItemData>& base,
                             const SavedList& saved, const EncryptionPassphrase& crypt);
// True while the saved list is still the one the import was made from.
bool importIsCurrent(ServiceRegistry& registry, const PreparedImport& prepared);
// Stores the prepared list in one step and shows the toast; as importFile for the results.
bool applyImport(ServiceRegistry& registry, const PreparedImport& prepared, const ImportToast& toast,
                 QString* failure = nullptr);

// importFile with the reading, merging and encoding on a worker thread, so that a large file
// leaves the window answering; the result is stored on the thread this object lives on. One
// import at a time.
class BackgroundImport : public QObject {
  Q_OBJECT

 public:
  explicit BackgroundImport(ServiceRegistry& registry = ServiceRegistry::instance(), QObject* parent = nullptr);
  // Waits for the worker and drops its result: the saved list stays as it was.
  ~BackgroundImport() override;

  // False, doing nothing, while an import runs; else done follows, on this object's thread,
  // with importFile's result and failure text (unless this object is gone first).
  bool start(const QString& path, ImportOptions option, const ImportToast& toast,
             std::function<void(bool ok, const QString& failure)> done);
  bool running() const { return running_; }

 private:
  void Run();
  Q_INVOKABLE void Finish();

  ServiceRegistry& registry_;
  std::thread worker_;
  std::shared_ptr<PreparedImport> result_;
  bool running_ = false;
  QString path_;
  ImportOptions option_ = ImportOptions::MergeStreams;
  ImportToast toast_;
  std::function<void(bool, const QString&)> done_;
};

// The two forms over items already read and decrypted. They throw what storing the list
// throws; the merge also throws std::runtime_error, with the reason for the user and the list
// unchanged, when it would add streams past kMaxSavedStreams.
void importMergeSteams(ServiceRegistry& registry, const QList<ItemData>& items, const ImportToast& toast);
void importReplaceSteams(ServiceRegistry& registry, const QList<ItemData>& items, const ImportToast& toast);

}  // namespace lumenar
