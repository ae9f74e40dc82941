#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"

namespace lumenar {

using ondrel_glint::Future;

Future<std::optional<ItemData>> StreamInputDialog::ShowStreamInputDialog(QQuickItem*, std::optional<ItemData>) {
  return Future<std::optional<ItemData>>::Ready(std::nullopt);
}

Future<bool> SaveStreamDialog::ShowSaveStreamDialog(QQuickItem*, std::shared_ptr<ItemData>) {
  return Future<bool>::Ready(false);
}

Future<std::optional<int64_t>> AudioSelectDialog::ShowAudioSelectDialog(QQuickItem*,
                                                                        std::shared_ptr<const VideoPlayerProgramInfoState>) {
  return Future<std::optional<int64_t>>::Ready(std::nullopt);
}

Future<void> ProgramInfoDialog::ShowProgramInfoDialog(QQuickItem*, const VideoPlayerProgramMapInfo&) {
  return Future<void>::Ready();
}

Future<void> ImportDialog::ShowImportDialog(QQuickItem*, bool) { return Future<void>::Ready(); }

Future<void> WhatsNewDialog::ShowWhatsNewDialog(QQuickItem*) { return Future<void>::Ready(); }

Future<void> showLumenarEulaDialog(QQuickItem*) { return Future<void>::Ready(); }

Future<bool> exportStreamListItem(const QString&, const ItemData&) { return Future<bool>::Ready(false); }

Future<bool> exportStreamListAll(const QString&) { return Future<bool>::Ready(false); }

}  // namespace lumenar
