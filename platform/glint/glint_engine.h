// The runtime's desktop embedding: a UI project folder, the view controller that the runner
// puts in its window, the engine that runs the UI application, and the plugin registrars.
//
//   glint::Project project("data");                  // resolved against the executable's folder
//   project.arguments = {...};                        // the command line, UTF-8
//   glint::ViewController controller(1280, 720, project);
//   if (!controller.GetEngine() || !controller.GetView()) return 1;  // it said why on stderr
//   SomePluginRegisterWithRegistrar(controller.GetEngine()->GetRegistrarForPlugin("SomePlugin"));
//
// The UI application is the shared library "app.so" of the project folder. It exports one C
// entry, GlintAppMain (or the project's entry-point name), which the engine calls from the
// event loop once the runner's set-up is done (so plugins registered right after the
// controller was made are there):
//
//   extern "C" int GlintAppMain(glint::Engine* engine);   // 0: started
//
// Everything here is for the main thread unless a method says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "glint/glint_export.h"
#include "glint/glint_messenger.h"
#include "glint/glint_texture_registrar.h"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QWindow;

// The C handle of a plugin registrar, as plugins' C registration functions take it.
typedef struct GlintPluginRegistrar* GlintPluginRegistrarRef;

namespace glint {

class Engine;
class View;

// The UI project: a folder holding "glint_assets", "icudtl.dat" and "app.so". A relative folder
// is taken relative to the folder of the running executable (/proc/self/exe).
class GLINT_EXPORT Project {
 public:
  explicit Project(std::string folder);

  const std::string& Folder() const { return folder_; }
  std::string AssetsPath() const { return folder_ + "/glint_assets"; }
  // Part of the project description for compatibility; this runtime reads no ICU data file
  // (Qt brings its own Unicode tables).
  std::string IcuDataPath() const { return folder_ + "/icudtl.dat"; }
  std::string AppLibraryPath() const { return folder_ + "/app.so"; }

  // The C entry of the UI application; empty means "GlintAppMain".
  std::string entryPoint;
  // The entry's arguments: the program's command line without the program, UTF-8.
  std::vector<std::string> arguments;

 private:
  std::string folder_;
};

// The folder of the running executable, from /proc/self/exe ("" if that cannot be read).
GLINT_EXPORT std::string ExecutableDirectory();

// Base of every plugin a registrar owns.
class GLINT_EXPORT Plugin {
 public:
  virtual ~Plugin();
};

// Sees a top-level window message before the window's own handling; an answer ends it.
using WindowProcDelegate =
    std::function<std::optional<int64_t>(QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam)>;

// What a plugin registered under one name gets from the engine.
class GLINT_EXPORT PluginRegistrar {
 public:
  PluginRegistrar(Engine* engine, std::string name);
  ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  const std::string& Name() const { return name_; }
  Engine* GetEngine() const { return engine_; }
  // The native end of the engine's messenger.
  Messenger* GetMessenger() const;
  TextureRegistrar* GetTextureRegistrar() const;
  // Null when the engine has no view (no window).
  View* GetView() const;

  // The registrar owns the plugin from now on and destroys it with the engine.
  void AddPlugin(std::unique_ptr<Plugin> plugin);

  // Delegates of all registrars see each message in the order they were registered. Ids are
  // positive.
  int RegisterTopLevelWindowProcDelegate(WindowProcDelegate delegate);
  void UnregisterTopLevelWindowProcDelegate(int id);

 private:
  Engine* engine_;
  std::string name_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

// Turns the C handles that plugins are registered with into their registrars.
class GLINT_EXPORT PluginRegistrarManager {
 public:
  static PluginRegistrarManager* GetInstance();
  // Null for a null or unknown handle.
  PluginRegistrar* GetRegistrar(GlintPluginRegistrarRef handle) const;
};

// The view: the Qt Quick window the UI draws in.
class GLINT_EXPORT View {
 public:
  explicit View(QQuickWindow* window);
  ~View();

  QQuickWindow* GetNativeWindow() const { return window_; }
  // The view's window or the window it was put in (the root ancestor).
  QWindow* GetTopLevelWindow() const;

  // Any thread: queues a message for the top-level window (glint_window_messages.h), which is
  // found when the message is delivered. False once the view is going away: whatever the
  // message carries stays the caller's. A top-level window without a procedure drops it.
  bool PostTopLevelMessage(uint32_t message, uint64_t wparam, int64_t lparam) const;
  // Main thread: handles it now; 0 when the top-level window has no procedure.
  int64_t SendTopLevelMessage(uint32_t message, uint64_t wparam, int64_t lparam) const;

  struct Tracker;

 private:
  QQuickWindow* window_;
  std::shared_ptr<Tracker> tracker_;
};

class GLINT_EXPORT Engine {
 public:
  Engine(const Project& project, View* view);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const Project& GetProject() const { return project_; }
  const std::vector<std::string>& GetArguments() const { return project_.arguments; }
  // The native end (plugins) and the UI end (the UI application's default messenger).
  Messenger* GetMessenger() { return hub_.NativeEnd(); }
  Messenger* GetUiMessenger() { return hub_.UiEnd(); }
  TextureRegistrar* GetTextureRegistrar() const { return TextureRegistrar::GetInstance(); }
  View* GetView() const { return view_; }
  // The QML engine the UI application loads its views with ("import Glint 1.0" is there).
  QQmlEngine* GetQmlEngine() const;
  // The UI's root item: put in the view and kept as large as it.
  void SetRootItem(QQuickItem* item);

  // The registrar for a plugin name, made on first request.
  GlintPluginRegistrarRef GetRegistrarForPlugin(const std::string& pluginName);

  // Runs once, on the main thread, after the view has drawn its next frame. While the view
  // cannot draw (its window is hidden) it runs as soon as the UI has had its turn at the event
  // loop, so that a window shown from it has its content at once. Callbacks add up: one set
  // while another waits runs after the same frame, the earlier first.
  void SetNextFrameCallback(std::function<void()> callback);
  // Runs once, on the main thread, after the first frame that shows the root item has been
  // drawn: from the event loop at once when that frame is already on screen, else when it
  // comes. A window that has drawn its root and then stands still draws no other frame, so
  // waiting for "the next frame" there would wait for ever. Without a view it runs from the
  // event loop once the root item is set.
  void RunAfterFirstFrame(std::function<void()> callback);
  bool FirstFrameDrawn() const;
  // Lays text out again with the fonts now present and redraws.
  void ReloadSystemFonts();

  // Interfaces that plugins publish for the UI application (the desktop plugins do), found by
  // name; the object stays its plugin's.
  void PublishInterface(const std::string& name, void* object);
  void* FindInterface(const std::string& name) const;
  template <typename T>
  T* Find() const {
    return static_cast<T*>(FindInterface(T::kInterfaceName));
  }

  // Hands a top-level window message to the window-procedure delegates, in order.
  std::optional<int64_t> HandleTopLevelWindowMessage(QWindow* window, uint32_t message, uint64_t wparam,
                                                     int64_t lparam);

  struct Private;

 private:
  friend class PluginRegistrar;

  Project project_;
  View* view_;
  MessageHub hub_;
  std::unique_ptr<Private> d_;
};

// Made from a size and a project: the view (a QQuickWindow of that size, hidden) and the
// engine running the UI application. When the application cannot be loaded it writes
// "Failed to create view controller." on standard error and has neither.
class GLINT_EXPORT ViewController {
 public:
  ViewController(int width, int height, const Project& project);
  ~ViewController();  // shuts the engine down (its plugins first), then the view
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine* GetEngine() const { return engine_.get(); }
  View* GetView() const { return view_.get(); }

  void ForceRedraw();
  // The controller's look at a top-level window message: the delegates' answer, if any.
  std::optional<int64_t> HandleTopLevelWindowProc(QWindow* window, uint32_t message, uint64_t wparam,
                                                  int64_t lparam);

 private:
  std::unique_ptr<QQuickWindow> window_;
  std::unique_ptr<View> view_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace glint
