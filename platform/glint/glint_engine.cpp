#include "glint/glint_engine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <set>

#include "glint/glint_main_thread.h"
#include "glint/glint_power.h"
#include "glint/glint_texture_item.h"
#include "glint/glint_window_messages.h"

struct GlintPluginRegistrar {
  glint::Engine* engine;
  std::string name;
  std::unique_ptr<glint::PluginRegistrar> registrar;  // made on the first request for it
};

namespace glint {

namespace {

using AppMain = int (*)(Engine*);

// Every registrar handle of every engine alive, so a stale or foreign handle finds nothing.
std::set<const GlintPluginRegistrar*>& LiveHandles() {
  static auto* handles = new std::set<const GlintPluginRegistrar*>();
  return *handles;
}

std::string Resolve(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  const std::string dir = ExecutableDirectory();
  return dir.empty() ? path : dir + "/" + path;
}

}  // namespace

Project::Project(std::string folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return std::string();
  std::string exe(path, static_cast<size_t>(length));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, std::max<size_t>(slash, 1));
}

Plugin::~Plugin() = default;

struct Engine::Private {
  struct Delegate {
    int id;
    PluginRegistrar* owner;
    std::shared_ptr<WindowProcDelegate> function;
  };

  std::vector<std::unique_ptr<GlintPluginRegistrar>> registrars;
  std::vector<Delegate> delegates;
  int nextDelegateId = 1;
  std::map<std::string, void*> interfaces;
  std::unique_ptr<QQmlEngine> qml;
  QPointer<QQuickItem> root;
  std::unique_ptr<PowerWatcher> power;
  std::unique_ptr<QObject> context;  // owns the engine's connections
  std::vector<std::function<void()>> nextFrame;
  std::vector<std::function<void()>> afterFirstFrame;
  bool firstFrameDrawn = false;
  // Counted where the scene graph runs (its render thread, or the main thread): the scenes
  // synchronised so far, and that count as it was when the latest frame was swapped. A frame
  // shows the root item when it was synchronised after the root was set (`rootSync`): the
  // main thread cannot set the root while a scene is being synchronised.
  struct FrameCounts {
    std::atomic<uint64_t> syncs{0};
    std::atomic<uint64_t> swappedSync{0};
  };
  std::shared_ptr<FrameCounts> counts = std::make_shared<FrameCounts>();
  uint64_t rootSync = 0;
  std::vector<QMetaObject::Connection> renderConnections;

  void RunNextFrameCallbacks() {
    // A callback may ask for the next frame again: that one waits for the frame after.
    std::vector<std::function<void()>> callbacks = std::move(nextFrame);
    nextFrame.clear();
    for (auto& callback : callbacks) {
      if (callback) callback();
    }
  }
  void RunAfterFirstFrameCallbacks() {
    std::vector<std::function<void()>> callbacks = std::move(afterFirstFrame);
    afterFirstFrame.clear();
    for (auto& callback : callbacks) {
      if (callback) callback();
    }
  }
  void FrameSwapped() {
    if (!firstFrameDrawn && root && counts->swappedSync.load() > rootSync) {
      firstFrameDrawn = true;
      RunAfterFirstFrameCallbacks();
    }
    RunNextFrameCallbacks();
  }
};

PluginRegistrar::PluginRegistrar(Engine* engine, std::string name) : engine_(engine), name_(std::move(name)) {}

PluginRegistrar::~PluginRegistrar() {
  // Last made, first gone: a plugin may lean on one registered before it.
  while (!plugins_.empty()) plugins_.pop_back();
  auto& delegates = engine_->d_->delegates;
  delegates.erase(std::remove_if(delegates.begin(), delegates.end(),
                                 [this](const Engine::Private::Delegate& d) { return d.owner == this; }),
                  delegates.end());
}

Messenger* PluginRegistrar::GetMessenger() const { return engine_->GetMessenger(); }
TextureRegistrar* PluginRegistrar::GetTextureRegistrar() const { return engine_->GetTextureRegistrar(); }
View* PluginRegistrar::GetView() const { return engine_->GetView(); }

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) {
  if (plugin) plugins_.push_back(std::move(plugin));
}

int PluginRegistrar::RegisterTopLevelWindowProcDelegate(WindowProcDelegate delegate) {
  auto& d = *engine_->d_;
  const int id = d.nextDelegateId++;
  d.delegates.push_back({id, this, std::make_shared<WindowProcDelegate>(std::move(delegate))});
  return id;
}

void PluginRegistrar::UnregisterTopLevelWindowProcDelegate(int id) {
  auto& delegates = engine_->d_->delegates;
  delegates.erase(std::remove_if(delegates.begin(), delegates.end(),
                                 [id](const Engine::Private::Delegate& d) { return d.id == id; }),
                  delegates.end());
}

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  static PluginRegistrarManager instance;
  return &instance;
}

PluginRegistrar* PluginRegistrarManager::GetRegistrar(GlintPluginRegistrarRef handle) const {
  if (handle == nullptr || LiveHandles().count(handle) == 0) return nullptr;
  if (!handle->registrar) handle->registrar = std::make_unique<PluginRegistrar>(handle->engine, handle->name);
  return handle->registrar.get();
}

struct View::Tracker {
  QPointer<QQuickWindow> window;
  std::atomic<bool> open{true};
};

View::View(QQuickWindow* window) : window_(window), tracker_(std::make_shared<Tracker>()) {
  tracker_->window = window;
  PrepareMainThreadQueue();
}

View::~View() { tracker_->open = false; }

QWindow* View::GetTopLevelWindow() const { return RootAncestor(window_); }

bool View::PostTopLevelMessage(uint32_t message, uint64_t wparam, int64_t lparam) const {
  if (!tracker_->open) return false;
  // The top-level window is found at delivery, on the main thread, where Qt's window tree may
  // be read; one queue keeps every poster's order.
  return PostToMainThread([tracker = tracker_, message, wparam, lparam] {
    if (!tracker->open || !tracker->window) return;
    SendWindowMessage(RootAncestor(tracker->window), message, wparam, lparam);
  });
}

int64_t View::SendTopLevelMessage(uint32_t message, uint64_t wparam, int64_t lparam) const {
  return SendWindowMessage(GetTopLevelWindow(), message, wparam, lparam);
}

Engine::Engine(const Project& project, View* view) : project_(project), view_(view), d_(std::make_unique<Private>()) {
  PrepareMainThreadQueue();
  RegisterGlintQmlTypes();
  d_->context = std::make_unique<QObject>();
  d_->qml = std::make_unique<QQmlEngine>();
  if (view_ != nullptr) {
    QQuickWindow* window = view_->GetNativeWindow();
    d_->qml->setIncubationController(window->incubationController());
    d_->power = std::make_unique<PowerWatcher>(view_);
    // Both come from the thread that draws; only the counts are touched there.
    std::shared_ptr<Private::FrameCounts> counts = d_->counts;
    d_->renderConnections.push_back(QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window, [counts] { counts->syncs.fetch_add(1); },
        Qt::DirectConnection));
    d_->renderConnections.push_back(QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [counts] { counts->swappedSync.store(counts->syncs.load()); },
        Qt::DirectConnection));
    // Connected after the count, so the main thread reads the count of this frame or a later one.
    QObject::connect(window, &QQuickWindow::frameSwapped, d_->context.get(), [d = d_.get()] { d->FrameSwapped(); },
                     Qt::QueuedConnection);
  }
}

Engine::~Engine() {
  // Plugins go first, while everything they use is still there; the last registered first.
  while (!d_->registrars.empty()) {
    LiveHandles().erase(d_->registrars.back().get());
    d_->registrars.pop_back();
  }
  d_->power.reset();
  for (auto& connection : d_->renderConnections) QObject::disconnect(connection);
  d_->context.reset();
  delete d_->root.data();
  d_->qml.reset();
}

QQmlEngine* Engine::GetQmlEngine() const { return d_->qml.get(); }

void Engine::SetRootItem(QQuickItem* item) {
  if (d_->root) delete d_->root.data();
  d_->root = item;
  if (item == nullptr) return;
  if (view_ == nullptr) {
    if (!d_->firstFrameDrawn) {
      d_->firstFrameDrawn = true;
      QMetaObject::invokeMethod(d_->context.get(), [d = d_.get()] { d->RunAfterFirstFrameCallbacks(); },
                                Qt::QueuedConnection);
    }
    return;
  }
  d_->rootSync = d_->counts->syncs.load();
  QQuickWindow* window = view_->GetNativeWindow();
  item->setParentItem(window->contentItem());
  item->setSize(window->size());
  // The window's own size: its content item follows only once the window is shown.
  auto follow = [item = QPointer<QQuickItem>(item), window] {
    if (item) item->setSize(window->size());
  };
  QObject::connect(window, &QWindow::widthChanged, d_->context.get(), follow);
  QObject::connect(window, &QWindow::heightChanged, d_->context.get(), follow);
}

GlintPluginRegistrarRef Engine::GetRegistrarForPlugin(const std::string& pluginName) {
  for (auto& handle : d_->registrars) {
    if (handle->name == pluginName) return handle.get();
  }
  d_->registrars.push_back(std::unique_ptr<GlintPluginRegistrar>(new GlintPluginRegistrar{this, pluginName, nullptr}));
  LiveHandles().insert(d_->registrars.back().get());
  return d_->registrars.back().get();
}

void Engine::SetNextFrameCallback(std::function<void()> callback) {
  if (!callback) return;
  d_->nextFrame.push_back(std::move(callback));
  if (view_ == nullptr) {
    QMetaObject::invokeMethod(d_->context.get(), [d = d_.get()] { d->RunNextFrameCallbacks(); }, Qt::QueuedConnection);
    return;
  }
  QQuickWindow* window = view_->GetNativeWindow();
  if (!window->isExposed()) {
    // Queued behind the UI application's start, which was queued when the engine was made.
    QMetaObject::invokeMethod(
        d_->context.get(),
        [d = d_.get(), window] {
          if (!window->isExposed()) d->RunNextFrameCallbacks();
        },
        Qt::QueuedConnection);
  }
  window->update();
}

void Engine::RunAfterFirstFrame(std::function<void()> callback) {
  if (!callback) return;
  if (d_->firstFrameDrawn) {
    QMetaObject::invokeMethod(d_->context.get(), std::move(callback), Qt::QueuedConnection);
    return;
  }
  d_->afterFirstFrame.push_back(std::move(callback));
  if (view_ != nullptr) view_->GetNativeWindow()->update();
}

bool Engine::FirstFrameDrawn() const { return d_->firstFrameDrawn; }

void Engine::ReloadSystemFonts() {
  if (view_ == nullptr) return;
  QQuickWindow* window = view_->GetNativeWindow();
  QEvent change(QEvent::ApplicationFontChange);
  QCoreApplication::sendEvent(window, &change);
  window->update();
}

void Engine::PublishInterface(const std::string& name, void* object) {
  if (object == nullptr) {
    d_->interfaces.erase(name);
  } else {
    d_->interfaces[name] = object;
  }
}

void* Engine::FindInterface(const std::string& name) const {
  auto found = d_->interfaces.find(name);
  return found == d_->interfaces.end() ? nullptr : found->second;
}

std::optional<int64_t> Engine::HandleTopLevelWindowMessage(QWindow* window, uint32_t message, uint64_t wparam,
                                                           int64_t lparam) {
  // A copy: a delegate may register or unregister delegates while it runs.
  std::vector<std::shared_ptr<WindowProcDelegate>> delegates;
  for (const auto& d : d_->delegates) delegates.push_back(d.function);
  for (const auto& delegate : delegates) {
    if (std::optional<int64_t> answer = (*delegate)(window, message, wparam, lparam)) return answer;
  }
  return std::nullopt;
}

ViewController::ViewController(int width, int height, const Project& project) {
  Project resolved(Resolve(project.Folder()));
  resolved.entryPoint = project.entryPoint;
  resolved.arguments = project.arguments;

  const std::string library = resolved.AppLibraryPath();
  const std::string entryName = project.entryPoint.empty() ? "GlintAppMain" : project.entryPoint;
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  AppMain entry = handle != nullptr ? reinterpret_cast<AppMain>(::dlsym(handle, entryName.c_str())) : nullptr;
  if (entry == nullptr) {
    std::fprintf(stderr, "glint: cannot start the UI application '%s' (%s): %s\n", library.c_str(),
                 entryName.c_str(), ::dlerror());
    std::fprintf(stderr, "Failed to create view controller.\n");
    if (handle != nullptr) ::dlclose(handle);
    return;
  }
  // The application stays loaded for the life of the process: its code may still be on the
  // stack of Qt's own clean-up.

  window_ = std::make_unique<QQuickWindow>();
  window_->resize(width, height);
  // The raster painter spreads every large fill over Qt's global thread pool and waits for
  // it. Drawn in software, each video frame is such a fill: waking the pool's threads sixty
  // times a second costs more CPU than the spread saves, so one worker takes the pieces.
  QObject::connect(
      window_.get(), &QQuickWindow::sceneGraphInitialized, window_.get(),
      [window = window_.get()] {
        if (window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
          QThreadPool::globalInstance()->setMaxThreadCount(1);
        }
      },
      Qt::DirectConnection);
  view_ = std::make_unique<View>(window_.get());
  engine_ = std::make_unique<Engine>(resolved, view_.get());
  // Standing alone, the view's window is its own top-level window; a runner that puts it in a
  // window of its own gives that one a procedure which calls HandleTopLevelWindowProc.
  SetWindowProcedure(window_.get(), [this](QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    return HandleTopLevelWindowProc(window, message, wparam, lparam).value_or(0);
  });
  Engine* engine = engine_.get();
  QMetaObject::invokeMethod(
      window_.get(),
      [engine, entry, library] {
        const int status = entry(engine);
        if (status != 0) {
          std::fprintf(stderr, "glint: the UI application '%s' ended its start with %d\n", library.c_str(), status);
        }
      },
      Qt::QueuedConnection);
}

ViewController::~ViewController() {
  if (window_) SetWindowProcedure(window_.get(), nullptr);
  engine_.reset();
  view_.reset();
  window_.reset();
}

void ViewController::ForceRedraw() {
  if (window_) window_->update();
}

std::optional<int64_t> ViewController::HandleTopLevelWindowProc(QWindow* window, uint32_t message, uint64_t wparam,
                                                                int64_t lparam) {
  if (!engine_) return std::nullopt;
  return engine_->HandleTopLevelWindowMessage(window, message, wparam, lparam);
}

}  // namespace glint
