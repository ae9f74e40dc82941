#include "lumenar_app/utils/import_export/import_export.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cstdio>
#include <memory>
#include <thread>
#include <utility>
#include <stdexcept>

#include "lumenar_app/utils/import_export/stream_list_file.h"
#include "lumenar_app_common/services/encryption_passphrase.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

using ondrel_glint::Future;
using ondrel_glint::Promise;

namespace {

// Failures nobody needs to see go to standard output, as one short report per failure: the
// reason, the path and the head of the file's text on one line (a refused file may hold
// megabytes). The text carries the streams' URLs, so their secrets are blanked before it is
// shown.
void WriteReport(const char* what, const QString& error, const QString& path, const QString& text) {
  constexpr qsizetype kShown = 240;
  QString head = text.left(kShown);
  // A text cut inside a string could show the start of a secret the blanking no longer
  // recognises: the head ends before such a string.
  qsizetype open = -1;
  for (qsizetype i = 0; i < head.size(); ++i) {
    if (head[i] == QLatin1Char('\\') && open >= 0) {
      ++i;
    } else if (head[i] == QLatin1Char('"')) {
      open = open < 0 ? i : -1;
    }
  }
  if (open >= 0 && text.size() > kShown) head.truncate(open);
  head.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  QByteArray report = QByteArray(what) + error.toUtf8() + '\n' + path.toUtf8() + '\n' + maskJsonText(head).toUtf8();
  if (text.size() > head.size()) report += " [" + QByteArray::number(text.size() - head.size()) + " more characters]";
  report += '\n';
  std::fwrite(report.constData(), 1, static_cast<size_t>(report.size()), stdout);
  std::fflush(stdout);
}

// An import the saved list does not take, with the reason for the user.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Future<bool> WriteOwnerOnly(const QString& path, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  QFile file(path);
  // A new file is made 0600; a file replaced keeps no wider access than that either.
  bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly) && file.setPermissions(ownerOnly) &&
                 file.write(bytes) == bytes.size() && file.flush();
  if (!written) {
    return Future<bool>::Failed(std::make_exception_ptr(
        std::runtime_error("Unable to write '" + path.toStdString() + "': " + file.errorString().toStdString())));
  }
  return Future<bool>::Ready(true);
}

Future<bool> Export(const QString& chosenPath, const QList<ItemData>& items, ServiceRegistry& registry,
                    const ReplaceConfirmation& confirm) {
  const QList<ItemData> stored = registry.get<EncryptionPassphrase>().encryptSecretsList(items);
  return saveStringAndPromptUser(exportTargetPath(chosenPath), buildExportText(stored), confirm);
}

// The list in memory follows the file: when the write fails both stay as they were.
void Store(ServiceRegistry& registry, const QList<ItemData>& items) {
  SavedList& saved = registry.get<SavedList>();
  saved.storeDocument(items, saved.documentText(items, registry.get<EncryptionPassphrase>()));
}

// Merges the file's items into the list: the one item to show when the file held exactly one.
// Throws Refused, with the list unchanged, when the merge would take it past its bound.
std::optional<ItemData> MergeInto(QList<ItemData>& merged, const QList<ItemData>& items) {
  // Each saved uuid to its first entry: the lookup of a file's item is then one step, not a
  // walk through the whole list (tens of thousands of steps an item).
  QHash<QString, qsizetype> entries;
  entries.reserve(merged.size());
  for (qsizetype i = merged.size() - 1; i >= 0; --i) entries.insert(merged[i].uuid, i);
  QList<ItemData> added;
  QList<std::pair<qsizetype, const ItemData*>> updates;
  std::optional<ItemData> shown;
  for (const ItemData& item : items) {
    const qsizetype at = entries.value(item.uuid, -1);
    if (at >= 0) {
      updates.append({at, &item});
    } else {
      added.append(item);
    }
  }
  if (!added.isEmpty() && merged.size() + added.size() > kMaxSavedStreams) {
    throw Refused(QStringLiteral("The saved list holds at most %1 streams: this merge would make %2.")
                      .arg(kMaxSavedStreams)
                      .arg(merged.size() + added.size())
                      .toStdString());
  }
  for (const auto& [at, item] : updates) merged[at].copy(*item);
  if (items.size() == 1) shown = updates.isEmpty() ? added.front() : merged[updates.front().first];
  merged.append(added);
  return shown;
}

}  // namespace

QString importOptionLabel(ImportOptions option) {
  return option == ImportOptions::MergeStreams ? QStringLiteral("Merge Streams") : QStringLiteral("Replace Streams");
}

Future<bool> saveStringAndPromptUser(const QString& path, const QString& text, const ReplaceConfirmation& confirm) {
  if (!QFileInfo::exists(path)) return WriteOwnerOnly(path, text);
  if (!confirm) return Future<bool>::Ready(false);
  Promise<bool> promise;
  confirm(QFileInfo(path).fileName()).Then([promise, path, text](const Future<bool>& answer) {
    if (answer.HasError() || !answer.Get()) {
      promise.Set(false);
      return;
    }
    WriteOwnerOnly(path, text).Then([promise](const Future<bool>& written) {
      if (written.HasError()) {
        promise.SetError(written.Error());
      } else {
        promise.Set(true);
      }
    });
  });
  return promise.GetFuture();
}

Future<bool> exportStreamListItem(const QString& path, const ItemData& item, ServiceRegistry& registry,
                                  const ReplaceConfirmation& confirm) {
  return Export(path, {item}, registry, confirm);
}

Future<bool> exportStreamListAll(const QString& path, ServiceRegistry& registry, const ReplaceConfirmation& confirm) {
  return Export(path, registry.get<SavedList>().savedList(), registry, confirm);
}

ImportValidation checkImportFile(const QString& path) {
  const ImportFileText file = readImportFileText(path);
  ImportValidation validation;
  if (file.error.isEmpty()) {
    validation = validateImportText(file.text.toStdString());
  } else {
    validation.error = file.error;
  }
  if (!validation.error.isEmpty()) WriteReport("validateImportFile error: ", validation.error, path, file.text);
  return validation;
}

bool validateImportFile(const QString& path, QString* refusal) {
  const ImportValidation validation = checkImportFile(path);
  if (refusal != nullptr) *refusal = validation.refusal;
  return validation.valid;
}

PreparedImport prepareImport(const QString& path, ImportOptions option, const QList<ItemData>& base,
                             const SavedList& saved, const EncryptionPassphrase& crypt) {
  PreparedImport prepared;
  prepared.path = path;
  prepared.base = base;
  const ImportFileText file = readImportFileText(path);
  prepared.fileText = file.text;
  ImportItems read;
  if (file.error.isEmpty()) read = readImportItems(file.text.toStdString());
  const QString unreadable = file.error.isEmpty() ? read.error : file.error;
  if (!unreadable.isEmpty()) {
    WriteReport("importFile error: ", unreadable, path, file.text);
    prepared.failure = read.refusal.isEmpty() ? QStringLiteral("Not a valid import file.\n") + unreadable : read.refusal;
    return prepared;
  }
  if (!read.refused.isEmpty()) WriteReport("importFile left out: ", read.refused.join(QStringLiteral("; ")), path, file.text);
  for (ItemData& item : read.items) item = crypt.decryptSecretsItem(item);
  try {
    if (option == ImportOptions::MergeStreams) {
      prepared.items = base;
      prepared.shown = MergeInto(prepared.items, read.items);
    } else {
      prepared.items = read.items;
      if (read.items.size() == 1) prepared.shown = read.items.front();
    }
  } catch (const Refused& refusal) {
    WriteReport("importFile error: ", QString::fromUtf8(refusal.what()), path, file.text);
    prepared.failure = QString::fromUtf8(refusal.what());
    return prepared;
  }
  prepared.document = saved.documentText(prepared.items, crypt);
  prepared.ok = true;
  return prepared;
}

bool importIsCurrent(ServiceRegistry& registry, const PreparedImport& prepared) {
  // Every change of the list in memory replaces or detaches what it shares with the copy
  // the import was made from.
  return registry.get<SavedList>().savedList().isSharedWith(prepared.base) ||
         (prepared.base.isEmpty() && registry.get<SavedList>().savedList().isEmpty());
}

bool applyImport(ServiceRegistry& registry, const PreparedImport& prepared, const ImportToast& toast,
                 QString* failure) {
  if (!prepared.ok) {
    if (failure != nullptr) *failure = prepared.failure;
    return false;
  }
  try {
    registry.get<SavedList>().storeDocument(prepared.items, prepared.document);
  } catch (const std::exception& error) {
    WriteReport("importFile error: ", QString::fromUtf8(error.what()), prepared.path, prepared.fileText);
    if (failure != nullptr) *failure = QStringLiteral("The saved streams could not be stored.");
    return false;
  }
  if (toast) toast(prepared.shown);
  return true;
}

bool importFile(const QString& path, ImportOptions option, ServiceRegistry& registry,
                const ImportToast& toast, QString* failure) {
  SavedList& saved = registry.get<SavedList>();
  const PreparedImport prepared =
      prepareImport(path, option, saved.savedList(), saved, registry.get<EncryptionPassphrase>());
  return applyImport(registry, prepared, toast, failure);
}

BackgroundImport::BackgroundImport(ServiceRegistry& registry, QObject* parent) : QObject(parent), registry_(registry) {}

BackgroundImport::~BackgroundImport() {
  // The worker reads the services: it ends before they can go. Its result is dropped, so the
  // saved list and its file stay as they were.
  if (worker_.joinable()) worker_.join();
}

bool BackgroundImport::start(const QString& path, ImportOptions option, const ImportToast& toast,
                             std::function<void(bool, const QString&)> done) {
  if (running_) return false;
  path_ = path;
  option_ = option;
  toast_ = toast;
  done_ = std::move(done);
  Run();
  return true;
}

void BackgroundImport::Run() {
  running_ = true;
  SavedList& saved = registry_.get<SavedList>();
  const EncryptionPassphrase& crypt = registry_.get<EncryptionPassphrase>();
  result_ = std::make_shared<PreparedImport>();
  worker_ = std::thread([this, result = result_, path = path_, option = option_, base = saved.savedList(), &saved,
                         &crypt] {
    *result = prepareImport(path, option, base, saved, crypt);
    // Queued to this object's thread, where the saved list lives; the destructor's join keeps
    // this object alive until the call is posted, and its end drops the call. The call is made
    // by name: Qt then carries it without a functor of ours made here and read there.
    QMetaObject::invokeMethod(this, "Finish", Qt::QueuedConnection);
  });
}

void BackgroundImport::Finish() {
  // The join orders the worker's writes before what follows.
  worker_.join();
  const PreparedImport result = std::move(*result_);
  result_.reset();
  // The saved list changed while the worker read it: the import starts again from it, so
  // nothing of that change is lost.
  if (result.ok && !importIsCurrent(registry_, result)) {
    Run();
    return;
  }
  running_ = false;
  QString failure;
  const bool ok = applyImport(registry_, result, toast_, &failure);
  std::function<void(bool, const QString&)> done = std::move(done_);
  done_ = nullptr;
  if (done) done(ok, failure);
}

void importMergeSteams(ServiceRegistry& registry, const QList<ItemData>& items, const ImportToast& toast) {
  SavedList& saved = registry.get<SavedList>();
  QList<ItemData> merged = saved.savedList();
  const std::optional<ItemData> shown = MergeInto(merged, items);
  Store(registry, merged);
  if (toast) toast(shown);
}

void importReplaceSteams(ServiceRegistry& registry, const QList<ItemData>& items, const ImportToast& toast) {
  // One write of the new list: a failure leaves the old file, never an emptied one.
  Store(registry, items);
  if (toast) toast(items.size() == 1 ? std::optional<ItemData>(items.front()) : std::nullopt);
}

}  // namespace lumenar
