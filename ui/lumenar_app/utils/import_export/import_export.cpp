#include "lumenar_app/utils/import_export/import_export.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cstdio>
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
void Store(SavedList& saved, const QList<ItemData>& items) {
  const QList<ItemData> previous = saved.savedList();
  saved.setItems(items);
  try {
    saved.saveList();
  } catch (...) {
    saved.setItems(previous);
    throw;
  }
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

bool validateImportFile(const QString& path) {
  const ImportFileText file = readImportFileText(path);
  ImportValidation validation;
  if (file.error.isEmpty()) {
    validation = validateImportText(file.text.toStdString());
  } else {
    validation.error = file.error;
  }
  if (!validation.error.isEmpty()) WriteReport("validateImportFile error: ", validation.error, path, file.text);
  return validation.valid;
}

bool importFile(const QString& path, ImportOptions option, ServiceRegistry& registry,
                const ImportToast& toast, QString* failure) {
  const ImportFileText file = readImportFileText(path);
  ImportItems read;
  if (file.error.isEmpty()) read = readImportItems(file.text.toStdString());
  const QString unreadable = file.error.isEmpty() ? read.error : file.error;
  if (!unreadable.isEmpty()) {
    WriteReport("importFile error: ", unreadable, path, file.text);
    if (failure != nullptr) *failure = QStringLiteral("Not a valid import file.");
    return false;
  }
  const EncryptionPassphrase& crypt = registry.get<EncryptionPassphrase>();
  for (ItemData& item : read.items) item = crypt.decryptSecretsItem(item);
  try {
    if (option == ImportOptions::MergeStreams) {
      importMergeSteams(registry, read.items, toast);
    } else {
      importReplaceSteams(registry, read.items, toast);
    }
  } catch (const Refused& refusal) {
    WriteReport("importFile error: ", QString::fromUtf8(refusal.what()), path, file.text);
    if (failure != nullptr) *failure = QString::fromUtf8(refusal.what());
    return false;
  } catch (const std::exception& error) {
    WriteReport("importFile error: ", QString::fromUtf8(error.what()), path, file.text);
    if (failure != nullptr) *failure = QStringLiteral("The saved streams could not be stored.");
    return false;
  }
  return true;
}

void importMergeSteams(ServiceRegistry& registry, const QList<ItemData>& items, const ImportToast& toast) {
  SavedList& saved = registry.get<SavedList>();
  QList<ItemData> merged = saved.savedList();
  // Each saved uuid to its first entry: the lookup of a file's item is then one step, not a
  // walk through the whole list (tens of thousands of steps an item on the UI thread).
  QHash<QString, qsizetype> entries;
  entries.reserve(merged.size());
  for (qsizetype i = merged.size() - 1; i >= 0; --i) entries.insert(merged[i].uuid, i);
  QList<ItemData> added;
  std::optional<ItemData> shown;
  for (const ItemData& item : items) {
    const qsizetype at = entries.value(item.uuid, -1);
    if (at >= 0) {
      merged[at].copy(item);
    } else {
      added.append(item);
    }
    shown = at >= 0 ? merged[at] : item;
  }
  if (!added.isEmpty() && merged.size() + added.size() > kMaxSavedStreams) {
    throw Refused(QStringLiteral("The saved list holds at most %1 streams: this merge would make %2.")
                      .arg(kMaxSavedStreams)
                      .arg(merged.size() + added.size())
                      .toStdString());
  }
  merged.append(added);
  Store(saved, merged);
  if (toast) toast(items.size() == 1 ? shown : std::nullopt);
}

void importReplaceSteams(ServiceRegistry& registry, const QList<ItemData>& items, const ImportToast& toast) {
  // One write of the new list: a failure leaves the old file, never an emptied one.
  Store(registry.get<SavedList>(), items);
  if (toast) toast(items.size() == 1 ? std::optional<ItemData>(items.front()) : std::nullopt);
}

}  // namespace lumenar
