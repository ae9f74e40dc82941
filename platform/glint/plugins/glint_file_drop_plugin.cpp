/*
 * Watches the view's window through an event filter and reports drags that carry local files.
 * Enter, move and drop events are read for their paths and position and passed to the listeners.
 * inside_ remembers that such a drag is over the window, because a leave event carries no paths to
 * judge it by.
 */
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>

#include <map>

#include "glint/plugins/glint_desktop_plugins.h"
#include "glint/plugins/glint_plugin_support.h"

namespace glint {

FileDrop::~FileDrop() = default;

namespace {

std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr) return paths;
  for (const QUrl& url : data->urls()) {
    // Other URLs are left out: a drag of one web address and two files yields two paths, and one
    // of plain text yields none, which the filter ignores.
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

class FileDropPlugin : public PublishedPlugin<FileDrop>, public QObject {
 public:
  explicit FileDropPlugin(PluginRegistrar* registrar) : PublishedPlugin(registrar) {
    // Without a view window_ stays null: listeners can still be added, but no events arrive for
    // them.
    if (View* view = registrar->GetView()) {
      window_ = view->GetNativeWindow();
      window_->installEventFilter(this);
    }
  }
  ~FileDropPlugin() override {
    // The QPointer turns null if the window was destroyed first, and then there is no filter to
    // remove.
    if (window_) window_->removeEventFilter(this);
  }

  int AddListener(FileDropListener listener) override {
    listeners_[nextId_] = std::move(listener);
    return nextId_++;
  }
  void RemoveListener(int id) override { listeners_.erase(id); }

 protected:
  // Watches the view's drag events without taking them, so drop areas in the UI work as well.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop: {
        // Qt's enter and move events derive from QDropEvent, so one cast serves all three.
        auto* drop = static_cast<QDropEvent*>(event);
        const std::vector<std::string> paths = LocalFiles(drop->mimeData());
        if (paths.empty()) break;
        const QPointF at = drop->position();
        // Iterates over a copy, so a listener may add or remove listeners without invalidating the
        // loop.
        auto listeners = listeners_;
        for (auto& [id, listener] : listeners) {
          if (event->type() == QEvent::DragEnter && listener.onEnter) listener.onEnter(at.x(), at.y());
          if (event->type() == QEvent::DragMove && listener.onMove) listener.onMove(at.x(), at.y());
          if (event->type() == QEvent::Drop && listener.onDrop) listener.onDrop(paths, at.x(), at.y());
        }
        // Enter and move set the flag and a drop clears it: enter, move, leave ends in onExit,
        // while a leave after a drop is not reported.
        inside_ = event->type() != QEvent::Drop;
        break;
      }
      case QEvent::DragLeave: {
        if (!inside_) break;
        inside_ = false;
        auto listeners = listeners_;
        for (auto& [id, listener] : listeners) {
          if (listener.onExit) listener.onExit();
        }
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  QPointer<QQuickWindow> window_;
  std::map<int, FileDropListener> listeners_;
  int nextId_ = 1;
  bool inside_ = false;
};

}  // namespace

}  // namespace glint

void GlintFileDropPluginRegisterWithRegistrar(GlintPluginRegistrarRef registrar) {
  glint::RegisterPublishedPlugin<glint::FileDropPlugin>(registrar, "file drop");
}
