/*
 * Routes a stream-list file from a channel call or a start-up argument to the import dialog. The
 * shared pendingImportDialog slot decides the way: when it is filled, openFile passes the path to
 * that dialog, otherwise a new dialog is stored there and shown. The slot is emptied when that
 * dialog's future completes.
 */
#include "lumenar_app/presentation/dialog_pages/file_handler.h"

#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "lumenar_app/services/services.h"

namespace lumenar {

namespace {

// The dialog takes its file at the end of the frame that follows its showing.
void ShowImport(const FileHandler::Hooks& hooks, const std::shared_ptr<ImportDialog>& dialog, const QString& path) {
  // ImportDialog ignores a path until its built() has run, so the file waits for the view.
  if (hooks.nextFrame) {
    hooks.nextFrame([dialog, path] { dialog->setFile(path); });
  } else {
    dialog->setFile(path);
  }
  // The captured reference keeps the dialog alive until it closes. The comparison stops a late
  // close from clearing a newer dialog's entry.
  dialog->ShowImportDialog(nullptr, true).Then([dialog](const auto&) {
    if (pendingImportDialog() == dialog) pendingImportDialog().reset();
  });
}

}  // namespace

FileHandler::FileHandler(glint::Messenger* messenger, Hooks hooks)
    : channel_(messenger, kChannel), hooks_(std::move(hooks)) {
  std::weak_ptr<const int> alive = lifetime_;
  channel_.SetMethodCallHandler([this, alive](const glint::MethodCall& call, const glint::MethodResult& result) {
    // The token is tested before the handler touches its object, so a call after destruction gets
    // the empty reply.
    if (alive.expired() || call.method != "openFile") {
      result.NotImplemented();
      return;
    }
    const auto* path = std::get_if<std::string>(&call.arguments);
    if (path == nullptr) {
      result.Error("bad-argument", "openFile takes the path of a stream-list file");
      return;
    }
    openFile(QString::fromStdString(*path));
    result.Success();
  });
}

FileHandler::~FileHandler() { channel_.SetMethodCallHandler(nullptr); }

void FileHandler::openFile(const QString& path) {
  if (std::shared_ptr<ImportDialog>& pending = pendingImportDialog()) {
    pending->setFile(path);
    return;
  }
  if (hooks_.closeDrawer) hooks_.closeDrawer();
  auto dialog = std::make_shared<ImportDialog>(ImportOptions::MergeStreams);
  // Stored before showing, so that the completion finds the entry to clear even when no layer
  // could open.
  pendingImportDialog() = dialog;
  ShowImport(hooks_, dialog, path);
}

void FileHandler::offerStartUpImport(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    if (!argument.endsWith(QLatin1String(".lumenar"))) continue;
    // Pending at once (an "openFile" meanwhile goes to it), shown after the first frame.
    auto dialog = std::make_shared<ImportDialog>(ImportOptions::MergeStreams);
    pendingImportDialog() = dialog;
    Hooks hooks = hooks_;
    auto show = [hooks, dialog, argument] {
      // Shows nothing if the slot was emptied or given another dialog while waiting for the first
      // frame.
      if (pendingImportDialog() == dialog) ShowImport(hooks, dialog, argument);
    };
    if (hooks_.afterFirstFrame) {
      hooks_.afterFirstFrame(show);
    } else {
      show();
    }
    // One file is offered: of "a.lumenar b.lumenar" the second is ignored.
    return;
  }
}

}  // namespace lumenar
