// The dialogs the shell and its screens open: the stream input, save, audio selection,
// program information, import, release highlights and licence dialogs, and the stream-list
// exports. Each completes when its dialog closes (the release highlights at once).
#pragma once

#include <QString>

#include "lumenar_app/presentation/dialog_pages/import_dialog.h"
#include "lumenar_app/presentation/dialog_pages/program_dialogs.h"
#include "lumenar_app/presentation/dialog_pages/save_stream_dialog.h"
#include "lumenar_app/presentation/dialog_pages/stream_input_dialog.h"
#include "lumenar_app/presentation/dialog_pages/whats_new_dialog.h"
#include "lumenar_app/utils/import_export/import_export.h"
#include "lumenar_app_common/data/item_data.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

// Stream-list export files (".lumenar") of the saved streams, asking "Replace file?" over the
// application's window before replacing one: true after a write, false when the user kept the
// existing file, the error when writing failed.
ondrel_glint::Future<bool> exportStreamListItem(const QString& path, const ItemData& item);
ondrel_glint::Future<bool> exportStreamListAll(const QString& path);

// The "Replace file?" question over the context's window (the navigator's without one).
ReplaceConfirmation replaceFileConfirmation(QQuickItem* context = nullptr);

}  // namespace lumenar
