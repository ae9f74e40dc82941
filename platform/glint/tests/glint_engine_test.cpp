// The desktop embedding: a project folder with a real "app.so", the view controller, plugin
// registrars, window-procedure delegates and top-level window messages.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <thread>

#include "glint/glint_channels.h"
#include "glint/glint_engine.h"
#include "glint/glint_texture_item.h"
#include "glint/glint_window_messages.h"
#include "glint_stderr_capture.h"

using namespace glint;

namespace {

constexpr int kWaitMs = 5000;

// Tells the test that the plugin was destroyed: the destructor sets a bool of the caller's, which
// has to outlive the controller.
struct FlagPlugin : Plugin {
  explicit FlagPlugin(bool* destroyed) : destroyed_(destroyed) {}
  ~FlagPlugin() override { *destroyed_ = true; }
  bool* destroyed_;
};

// Find<T>() looks an interface up under T::kInterfaceName, so a plain struct with that constant is
// enough.
struct Thing {
  static constexpr const char* kInterfaceName = "test.thing";
  int value = 3;
};

Project TestProject() {
  Project project("glint_test_data");  // beside the test program
  // The list holds an empty argument and one with non-ASCII bytes, two kinds that are easily lost
  // on the way; the application must get it unchanged.
  project.arguments = {"--input-url", "srt://:5000", "", "Gr\xC3\xBC\xC3\x9F" "e"};
  return project;
}

}  // namespace

class GlintEngineTest : public QObject {
  Q_OBJECT

 private slots:
  void missingApplicationFailsTheController() {
    StderrCapture err;
    Project project("/nonexistent/data");
    // Construction does not throw on this failure: the controller exists with a null engine and
    // view, so the caller has to test for that. The capture must be in place before, since the
    // messages are written during construction.
    ViewController controller(1280, 720, project);
    QVERIFY(controller.GetEngine() == nullptr);
    QVERIFY(controller.GetView() == nullptr);
    const std::string text = err.Text();
    QVERIFY2(text.find("/nonexistent/data/app.so") != std::string::npos, text.c_str());
    QVERIFY2(text.find("Failed to create view controller.\n") != std::string::npos, text.c_str());
  }

  void projectResolvesBesideTheExecutableAndStartsTheApplication() {
    ViewController controller(640, 360, TestProject());
    QVERIFY(controller.GetEngine() != nullptr);
    QVERIFY(controller.GetView() != nullptr);
    QQuickWindow* window = controller.GetView()->GetNativeWindow();
    QCOMPARE(window->size(), QSize(640, 360));
    QVERIFY(!window->isVisible());
    QCOMPARE(controller.GetEngine()->GetProject().Folder(), ExecutableDirectory() + "/glint_test_data");

    // The application starts from the event loop, after the runner's set-up.
    QCOMPARE(window->contentItem()->childItems().size(), 0);
    std::vector<Value> replies;
    BasicMessageChannel probe(controller.GetEngine()->GetMessenger(), "test.app.started");
    // Sent before the event loop has turned, so before the application starts; the answer arrives
    // while the wait below runs events, and just one may come.
    probe.Send(Value(), [&](const Value& reply) { replies.push_back(reply); });
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), size_t{1}, kWaitMs);
    const ValueMap& started = std::get<ValueMap>(replies[0]);
    QCOMPARE(started.at("arguments"),
             Value(ValueList{"--input-url", "srt://:5000", "", "Gr\xC3\xBC\xC3\x9F" "e"}));
    QCOMPARE(std::get<std::string>(started.at("assets")), ExecutableDirectory() + "/glint_test_data/glint_assets");

    QQuickItem* root = window->contentItem()->childItems().value(0);
    QVERIFY(root != nullptr);
    QCOMPARE(root->size(), QSizeF(640, 360));
    QVERIFY(root->findChild<TextureItem*>("video") != nullptr);
    window->resize(800, 450);
    QTRY_COMPARE_WITH_TIMEOUT(root->size(), QSizeF(800, 450), kWaitMs);
  }

  void namedEntryPoint() {
    StderrCapture err;
    Project project = TestProject();
    project.entryPoint = "OtherEntry";
    ViewController controller(100, 100, project);
    QVERIFY(controller.GetEngine() != nullptr);
    // An entry point that fails is noticed later than one that does not exist. This one is found,
    // so the controller is valid, and its result of 5 is reported once the event loop has started
    // it; NoSuchEntry already fails the construction.
    QTRY_VERIFY_WITH_TIMEOUT(err.Text().find("ended its start with 5") != std::string::npos, kWaitMs);
    project.entryPoint = "NoSuchEntry";
    ViewController missing(100, 100, project);
    QVERIFY(missing.GetEngine() == nullptr);
    QVERIFY(err.Text().find("Failed to create view controller.") != std::string::npos);
  }

  void registrarsPerNameOwnTheirPlugins() {
    bool destroyed = false;
    {
      ViewController controller(100, 100, TestProject());
      Engine* engine = controller.GetEngine();
      // One name has one handle, and one handle has one registrar, however often they are asked
      // for; a plugin can therefore look its registrar up again instead of passing it round.
      GlintPluginRegistrarRef handle = engine->GetRegistrarForPlugin("OndrelGlintPluginCApi");
      QCOMPARE(engine->GetRegistrarForPlugin("OndrelGlintPluginCApi"), handle);
      QVERIFY(engine->GetRegistrarForPlugin("Other") != handle);
      PluginRegistrar* registrar = PluginRegistrarManager::GetInstance()->GetRegistrar(handle);
      QVERIFY(registrar != nullptr);
      QCOMPARE(PluginRegistrarManager::GetInstance()->GetRegistrar(handle), registrar);
      QCOMPARE(registrar->GetMessenger(), engine->GetMessenger());
      QCOMPARE(registrar->GetView(), controller.GetView());
      QCOMPARE(registrar->GetTextureRegistrar(), TextureRegistrar::GetInstance());
      // The registrar takes ownership. The flag is declared outside the block, so it can be read
      // after the controller, and with it the plugin, is gone.
      registrar->AddPlugin(std::make_unique<FlagPlugin>(&destroyed));
      QVERIFY(PluginRegistrarManager::GetInstance()->GetRegistrar(nullptr) == nullptr);
    }
    QVERIFY(destroyed);
  }

  void delegatesSeeTopLevelMessagesInOrderAndMayAnswer() {
    ViewController controller(100, 100, TestProject());
    Engine* engine = controller.GetEngine();
    PluginRegistrar* first = PluginRegistrarManager::GetInstance()->GetRegistrar(engine->GetRegistrarForPlugin("a"));
    PluginRegistrar* second = PluginRegistrarManager::GetInstance()->GetRegistrar(engine->GetRegistrarForPlugin("b"));
    std::vector<std::string> seen;
    // Delegates are asked in order of registration, across registrars. Returning nullopt passes
    // the message on; a returned value becomes the answer to the sender, here 21 * 2 = 42.
    const int a = first->RegisterTopLevelWindowProcDelegate(
        [&](QWindow*, uint32_t message, uint64_t, int64_t) -> std::optional<int64_t> {
          seen.push_back("a" + std::to_string(message));
          return std::nullopt;
        });
    second->RegisterTopLevelWindowProcDelegate(
        [&](QWindow*, uint32_t message, uint64_t wparam, int64_t) -> std::optional<int64_t> {
          seen.push_back("b" + std::to_string(message));
          if (message == kWindowMessageApp + 0x100) return static_cast<int64_t>(wparam) * 2;
          return std::nullopt;
        });
    View* view = controller.GetView();
    // Standing alone, the view is its own top-level window and its procedure asks the delegates.
    QCOMPARE(view->GetTopLevelWindow(), static_cast<QWindow*>(view->GetNativeWindow()));
    QCOMPARE(view->SendTopLevelMessage(kWindowMessageApp + 0x100, 21, 0), int64_t{42});
    QCOMPARE(seen, (std::vector<std::string>{"a33024", "b33024"}));
    first->UnregisterTopLevelWindowProcDelegate(a);
    // With no delegate answering, the result is empty rather than 0, so a window procedure can
    // tell that it should apply its own default.
    QCOMPARE(controller.HandleTopLevelWindowProc(view->GetNativeWindow(), 1, 0, 0), std::optional<int64_t>());
    QCOMPARE(seen.back(), std::string("b1"));
  }

  void postedMessagesKeepEachPostersOrderAndFailWithoutProcedure() {
    QWindow outer;  // the runner's window, made first so that it outlives the view in it
    ViewController controller(100, 100, TestProject());
    Engine* engine = controller.GetEngine();
    PluginRegistrar* registrar = PluginRegistrarManager::GetInstance()->GetRegistrar(engine->GetRegistrarForPlugin("p"));
    std::vector<std::pair<uint64_t, int64_t>> seen;
    bool onMain = true;
    registrar->RegisterTopLevelWindowProcDelegate([&](QWindow*, uint32_t message, uint64_t wparam,
                                                      int64_t lparam) -> std::optional<int64_t> {
      // Other window messages may come through the same delegate, and counting them would break
      // the total of 300.
      if (message != kWindowMessageApp + 0x100) return std::nullopt;
      if (QThread::currentThread() != qApp->thread()) onMain = false;
      seen.emplace_back(wparam, lparam);
      return std::nullopt;
    });
    View* view = controller.GetView();
    std::vector<std::thread> posters;
    std::atomic<int> failures{0};
    for (uint64_t t = 0; t < 3; ++t) {
      // `t` is captured by value because the loop changes it while the threads run; `failures` is
      // shared and therefore atomic.
      posters.emplace_back([&, t] {
        for (int64_t i = 0; i < 100; ++i) {
          if (!view->PostTopLevelMessage(kWindowMessageApp + 0x100, t, i)) ++failures;
        }
      });
    }
    for (auto& poster : posters) poster.join();
    QCOMPARE(failures.load(), 0);
    // The main thread was blocked in join(), so the 300 posts have queued up and are delivered
    // while this waits.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), size_t{300}, kWaitMs);
    QVERIFY(onMain);
    int64_t next[3] = {0, 0, 0};
    // Posts of different threads may interleave, but each thread's own must stay in order. (0,0),
    // (1,0), (0,1) passes; (0,1) before (0,0) fails, as next[0] is still 0.
    for (auto [t, i] : seen) QCOMPARE(i, next[t]++);

    // Put in a window of the runner's, the view's messages go to that window's procedure.
    std::vector<uint32_t> outerSeen;
    // The outer window offers each message to the delegates through the controller and falls back
    // to 7. The delegate here answers nothing, so the send below returns 7.
    SetWindowProcedure(&outer, [&](QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam) {
      outerSeen.push_back(message);
      return controller.HandleTopLevelWindowProc(window, message, wparam, lparam).value_or(7);
    });
    view->GetNativeWindow()->setParent(&outer);
    QCOMPARE(view->GetTopLevelWindow(), &outer);
    QVERIFY(view->PostTopLevelMessage(kWindowMessageApp + 0x100, 9, 9));
    QTRY_COMPARE_WITH_TIMEOUT(outerSeen.size(), size_t{1}, kWaitMs);
    QCOMPARE(seen.back(), (std::pair<uint64_t, int64_t>(9, 9)));
    QCOMPARE(view->SendTopLevelMessage(kWindowMessageDestroy, 0, 0), int64_t{7});

    // A window without a procedure takes no posts (the poster keeps what they carry), and
    // what reaches it anyway is dropped.
    QVERIFY(PostWindowMessage(&outer, kWindowMessageApp, 1, 1));
    SetWindowProcedure(&outer, nullptr);
    QVERIFY(!PostWindowMessage(&outer, kWindowMessageApp, 2, 2));
    QVERIFY(view->PostTopLevelMessage(kWindowMessageApp + 0x100, 3, 3));
    QCOMPARE(view->SendTopLevelMessage(kWindowMessageApp, 0, 0), int64_t{0});
    // Gives the posts still queued time to arrive; without it the counts below would hold simply
    // because nothing had been delivered yet.
    QTest::qWait(20);
    QCOMPARE(outerSeen.size(), size_t{2});  // the post and the send before
    QCOMPARE(seen.back(), (std::pair<uint64_t, int64_t>(9, 9)));
  }

  void nextFrameCallbackRunsOnceHiddenOrShown() {
    ViewController controller(200, 100, TestProject());
    Engine* engine = controller.GetEngine();
    int runs = 0;
    bool hadRoot = false;
    QQuickWindow* window = controller.GetView()->GetNativeWindow();
    // The callback runs though the window is hidden, and showing the window from inside it is
    // allowed: the UI is then already in place when the window appears.
    engine->SetNextFrameCallback([&] {
      ++runs;
      hadRoot = !window->contentItem()->childItems().isEmpty();
      window->show();
    });
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1, kWaitMs);
    QVERIFY(hadRoot);  // the UI had its turn before
    QVERIFY(QTest::qWaitForWindowExposed(window));
    int shownRuns = 0;
    engine->SetNextFrameCallback([&] { ++shownRuns; });
    // A window that stands still may draw no frame, so one is forced. The second call below checks
    // that the callback is used up after one run.
    controller.ForceRedraw();
    QTRY_COMPARE_WITH_TIMEOUT(shownRuns, 1, kWaitMs);
    controller.ForceRedraw();
    QTest::qWait(50);
    QCOMPARE(shownRuns, 1);
    QCOMPARE(runs, 1);
    engine->ReloadSystemFonts();
  }

  // Callbacks asked for together all run, in order; one set after the root's first frame
  // has been drawn runs at once, though the window stands still and draws no other frame.
  void callbacksAddUpAndTheFirstFrameIsRemembered() {
    ViewController controller(200, 100, TestProject());
    Engine* engine = controller.GetEngine();
    QQuickWindow* window = controller.GetView()->GetNativeWindow();
    std::vector<std::string> order;
    bool rootShown = false;
    // Registered first but run last: it waits for a frame with the window on screen, and the
    // window is shown by "next a".
    engine->RunAfterFirstFrame([&] {
      order.push_back("first frame");
      rootShown = window->isExposed() && !window->contentItem()->childItems().isEmpty();
    });
    engine->SetNextFrameCallback([&] {
      order.push_back("next a");
      window->show();
    });
    engine->SetNextFrameCallback([&] { order.push_back("next b"); });
    QTRY_VERIFY_WITH_TIMEOUT(engine->FirstFrameDrawn(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), size_t{3}, kWaitMs);
    QCOMPARE(order, (std::vector<std::string>{"next a", "next b", "first frame"}));
    QVERIFY(rootShown);

    // Still: no more frames come unless something changes.
    QTest::qWait(100);
    int late = 0;
    engine->RunAfterFirstFrame([&] { ++late; });
    engine->RunAfterFirstFrame([&] { ++late; });
    QCOMPARE(late, 0);  // from the event loop, not inside the call
    QTRY_COMPARE_WITH_TIMEOUT(late, 2, kWaitMs);
  }

  void interfacesArePublishedByName() {
    ViewController controller(100, 100, TestProject());
    Thing thing;
    Engine* engine = controller.GetEngine();
    QVERIFY(engine->Find<Thing>() == nullptr);
    // The engine gets a bare pointer and does not own it: `thing` is a local. Publishing nullptr
    // under the same name withdraws it, so a later Find cannot return a dead object.
    engine->PublishInterface(Thing::kInterfaceName, &thing);
    QCOMPARE(engine->Find<Thing>()->value, 3);
    engine->PublishInterface(Thing::kInterfaceName, nullptr);
    QVERIFY(engine->Find<Thing>() == nullptr);
  }
};

QTEST_MAIN(GlintEngineTest)
#include "glint_engine_test.moc"
