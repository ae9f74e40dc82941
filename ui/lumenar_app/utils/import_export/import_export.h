// Exporting saved streams to a stream-list file and importing one into the saved list. The
// exports encrypt the SRT passphrases as every stored list does (with the installation's
// passphrase key, whose default all installations share: the files are portable, the
// passphrases only obfuscated), create their files readable by the owner alone and ask before
// they replace one. An import reads and checks every item before the saved list changes, so a
// bad file leaves the list as it was; its failures are reported on standard output, and
// the import hands its caller a text for the user.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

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

// True when importFile would take the file's items.
bool validateImportFile(const QString& path);
// True when the saved list took the file's items; an empty toast shows none. On a failure,
// *failure (when given) gets the text to show the user.
bool importFile(const QString& path, ImportOptions option, ServiceRegistry& registry,
                const ImportToast& toast, QString* failure = nullptr);
// The two forms over items already read and decrypted. They throw what storing the list
// throws; the merge also throws std::runtime_error, with the reason for the user and the list
// unchanged, when it would add streams past kMaxSavedStreams.
void importMergeSteams(ServiceRegistry& registry, const QList<ItemData>& items, const ImportToast& toast);
void importReplaceSteams(ServiceRegistry& registry, const QList<ItemData>& items, const ImportToast& toast);

}  // namespace lumenar
