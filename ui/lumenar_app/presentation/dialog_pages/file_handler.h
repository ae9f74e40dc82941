// The file-handler channel ("com.varnholt.lumenar.filehandler") and the start-up argument of a
// stream-list export file: both offer the import dialog (merge mode) with the file. A host
// that hands the running program a file calls "openFile" with its path; while an import dialog
// is showing, the file goes to it instead of a second dialog. Every other method is left
// unanswered (the empty reply), and an argument that is not text is an error.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "glint/glint_channels.h"

namespace lumenar {

class FileHandler {
 public:
  static constexpr const char* kChannel = "com.varnholt.lumenar.filehandler";

  struct Hooks {
    // Runs the function after the first frame that shows the views (at once when drawn).
    std::function<void(std::function<void()>)> afterFirstFrame;
    // Runs the function at the end of the next frame.
    std::function<void(std::function<void()>)> nextFrame;
    // Closes the left drawer.
    std::function<void()> closeDrawer;
  };

  // Receives on the channel of `messenger` (the UI end) from now on.
  FileHandler(glint::Messenger* messenger, Hooks hooks);
  ~FileHandler();

  // The first argument ending in ".lumenar" (case-sensitive) is offered after the first frame.
  void offerStartUpImport(const QStringList& arguments);
  void openFile(const QString& path);

 private:
  void Show(const QString& path);

  glint::MethodChannel channel_;
  Hooks hooks_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace lumenar
