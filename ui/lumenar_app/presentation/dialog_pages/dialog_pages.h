// The dialogs the shell and its screens open: the stream input, save, audio selection,
// program information, import, release highlights and licence dialogs, and the stream-list
// exports. Each completes when its dialog closes; until the dialogs themselves exist every
// one completes at once with no result (none, false), so callers go on as after a cancel.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/services/program_info_state.h"
#include "ondrel_glint/ondrel_future.h"

class QQuickItem;

namespace lumenar {

class StreamInputDialog {
 public:
  // Empty without an item, else filled from it (edited in place and returned).
  static ondrel_glint::Future<std::optional<ItemData>> ShowStreamInputDialog(QQuickItem* context,
                                                                             std::optional<ItemData> item);
};

class SaveStreamDialog {
 public:
  // True once the item was saved under the name given.
  ondrel_glint::Future<bool> ShowSaveStreamDialog(QQuickItem* context, std::shared_ptr<ItemData> item);
};

class AudioSelectDialog {
 public:
  // The audio stream id chosen; none when cancelled.
  static ondrel_glint::Future<std::optional<int64_t>> ShowAudioSelectDialog(
      QQuickItem* context, std::shared_ptr<const VideoPlayerProgramInfoState> programInfo);
};

class ProgramInfoDialog {
 public:
  static ondrel_glint::Future<void> ShowProgramInfoDialog(QQuickItem* context, const VideoPlayerProgramMapInfo& mapInfo);
};

enum class ImportOptions { MergeStreams, ReplaceStreams };

class ImportDialog {
 public:
  explicit ImportDialog(ImportOptions options = ImportOptions::MergeStreams) : options_(options) {}
  // Checks the file and shows it as the one to import.
  void setFile(const QString& path) { file_ = path; }
  const QString& file() const { return file_; }
  ImportOptions options() const { return options_; }
  // showToast: whether a successful import announces itself.
  ondrel_glint::Future<void> ShowImportDialog(QQuickItem* context, bool showToast);

 private:
  ImportOptions options_;
  QString file_;
};

class WhatsNewDialog {
 public:
  // Returns at once; the dialog records the version shown itself.
  static ondrel_glint::Future<void> ShowWhatsNewDialog(QQuickItem* context);
};

ondrel_glint::Future<void> showLumenarEulaDialog(QQuickItem* context);

// Stream-list export files (".lumenar"): true after a write.
ondrel_glint::Future<bool> exportStreamListItem(const QString& path, const ItemData& item);
ondrel_glint::Future<bool> exportStreamListAll(const QString& path);

}  // namespace lumenar
