// Player objects over the engine stand-in: their life from open to the texture's
// unregistration, the picture hand-off to the texture, and the events the UI receives.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "glint/glint_window_messages.h"
#include "ondrel_test_support.h"

namespace ondrel_test {
namespace {

using glint::Value;
using glint::ValueList;
using glint::ValueMap;
using ondrel_glint::OndrelGlintPlugin;
using ondrel_glint::PlayerEngineObject;

class PlayerTest : public testing::Test {
 protected:
  void SetUp() override { FakeEngine::Get().Reset(); }

  static int64_t Open(OndrelGlintPlugin& plugin) {
    const auto result = plugin.open("udp://127.0.0.1:5000", "", 0);
    EXPECT_FALSE(result.has_error());
    return result.has_error() ? -1 : result.value();
  }

  static void CloseAll(OndrelGlintPlugin& plugin) {
    for (const auto& entry : std::map<int64_t, PlayerEngineObject*>(plugin.Players())) plugin.close(entry.first);
  }

  // The engine stand-in's record of a player the plugin opened.
  static FakePlayer& Engine(size_t index) { return *FakeEngine::Get().players.at(index); }
};

TEST_F(PlayerTest, PlayersLiveFromOpenToCloseEachWithItsOwnTextureChannelAndWorker) {
  PluginHarness host;
  ASSERT_TRUE(host.Ready());
  OndrelGlintPlugin& plugin = host.Plugin();
  const int64_t first = Open(plugin);
  const int64_t second = Open(plugin);
  ASSERT_NE(first, second);
  ASSERT_EQ(plugin.Players().size(), 2u);
  EXPECT_EQ(plugin.FindPlayer(first)->TextureId(), first);

  EventRecorder secondEvents(host.UiEnd(), second);
  ASSERT_TRUE(secondEvents.Listen());
  EXPECT_FALSE(plugin.close(first).has_error());
  EXPECT_TRUE(Engine(0).closed);
  EXPECT_FALSE(Engine(1).closed);
  // The closed player's id is gone for every operation; its channel no longer answers.
  EXPECT_EQ(plugin.close(first).error().message, "Close failed. No matching engine ID");
  EXPECT_EQ(plugin.getVolume(first).error().code, "getvolume_error");
  EventRecorder firstEvents(host.UiEnd(), first);
  EXPECT_FALSE(firstEvents.Listen());
  // The other one still works and still hears its engine.
  EXPECT_FALSE(plugin.getState(second).has_error());
  Engine(1).Log(ZVMAFLogInfo{'INFO', "still here\n", 0, ""});
  EXPECT_TRUE(WaitUntil([&] { return secondEvents.events.size() == 1; }));
  CloseAll(plugin);
}

TEST_F(PlayerTest, AFailedOpenLeavesNothingBehind) {
  struct Case {
    const char* what;
    bool engineFails, textureFails, workerFails;
  } cases[] = {
      {"engine refuses", true, false, false},
      {"texture refused", false, true, false},
      {"no worker thread", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeEngine::Get().Reset();
    FakeEngine::Get().openFails = c.engineFails;
    struct FailingPlugin : OndrelGlintPlugin {
      FailingPlugin(glint::PluginRegistrar* registrar, const Case& c)
          : OndrelGlintPlugin(registrar, FakeEngine::Api()), c_(c) {}
      int64_t RegisterPlayerTexture(PlayerEngineObject& player) override {
        return c_.textureFails ? -1 : OndrelGlintPlugin::RegisterPlayerTexture(player);
      }
      bool StartPlayerWorker(PlayerEngineObject& player) override {
        return c_.workerFails ? false : OndrelGlintPlugin::StartPlayerWorker(player);
      }
      const Case& c_;
    };
    PluginHarness host(FakeEngine::Api(), [&](glint::PluginRegistrar* registrar) {
      return std::make_unique<FailingPlugin>(registrar, c);
    });
    ASSERT_TRUE(host.Ready());
    // An engine that logs while opening: nobody listens yet, so nothing is posted.
    FakeEngine::Get().duringOpen = [](FakePlayer& player) { player.Log(ZVMAFLogInfo{'EROR', "no\n", 5, "x"}); };
    const Value reply = host.Call("open", ValueList{Value("udp://127.0.0.1:1"), Value(""), Value(int64_t{0})});
    EXPECT_EQ(reply, (Value(ValueList{Value("open_error"), Value("Open failed."), Value()})));
    EXPECT_TRUE(host.Plugin().Players().empty());
    EXPECT_EQ(FakeEngine::Get().Calls("ClosePlayer"), c.engineFails ? 0 : 1);
  }
}

TEST_F(PlayerTest, FirstPictureSendsItsEventsInOrderAndLaterOnesOnlyWhatChanged) {
  PluginHarness host;
  ASSERT_TRUE(host.Ready());
  OndrelGlintPlugin& plugin = host.Plugin();
  const int64_t id = Open(plugin);
  EventRecorder events(host.UiEnd(), id);
  ASSERT_TRUE(events.Listen());

  Engine(0).Sample(FakeEngine::Get().NewPicture(640, 360, 16, 9));
  ASSERT_TRUE(WaitUntil([&] { return events.events.size() == 4; }));
  EXPECT_EQ(events.events[0], (ValueMap{{"event", Value("readyToPlay")}, {"duration", Value(int32_t{0})}}));
  EXPECT_EQ(events.events[1], (ValueMap{{"event", Value("firstFrame")}}));
  EXPECT_EQ(events.events[2], (ValueMap{{"event", Value("videoRectChanged")},
                                        {"width", Value(int64_t{640})},
                                        {"height", Value(int64_t{360})},
                                        {"aspectWidth", Value(int32_t{16})},
                                        {"aspectHeight", Value(int32_t{9})}}));
  EXPECT_EQ(events.events[3], (ValueMap{{"event", Value("aspectRatioChanged")},
                                        {"width", Value(int64_t{16})},
                                        {"height", Value(int64_t{9})}}));

  // Same size and aspect: nothing. After stop and start: only firstFrame. A size change is
  // reported whether or not its picture is dropped for one still waiting.
  Engine(0).Sample(FakeEngine::Get().NewPicture(640, 360, 16, 9));
  Spin(50);
  EXPECT_EQ(events.events.size(), 4u);
  plugin.stop(id);
  plugin.start(id);
  Engine(0).Sample(FakeEngine::Get().NewPicture(640, 360, 16, 9));
  Engine(0).Sample(FakeEngine::Get().NewPicture(320, 180, 16, 9));
  ASSERT_TRUE(WaitUntil([&] { return events.events.size() == 6; }));
  EXPECT_EQ(events.Names()[4], "firstFrame");
  EXPECT_EQ(events.Names()[5], "videoRectChanged");
  EXPECT_EQ(std::get<int64_t>(events.events[5].at("width")), 320);
  // Asked by the UI (a sender back): the next picture alone is a first one again.
  EXPECT_EQ(host.Call("rearmFirstFrame", ValueList{Value(id)}), Value(ValueList{Value(int64_t{0})}));
  Engine(0).Sample(FakeEngine::Get().NewPicture(320, 180, 16, 9));
  Engine(0).Sample(FakeEngine::Get().NewPicture(320, 180, 16, 9));
  ASSERT_TRUE(WaitUntil([&] { return events.events.size() == 7; }));
  Spin(50);
  EXPECT_EQ(events.events.size(), 7u);
  EXPECT_EQ(events.Names()[6], "firstFrame");
  CloseAll(plugin);
  ASSERT_TRUE(WaitUntil([] { return FakeEngine::Get().LiveSamples() == 0; }));
}

TEST_F(PlayerTest, EventsWaitForAListenerButSizeChangesAreNotReplayed) {
  PluginHarness host;
  ASSERT_TRUE(host.Ready());
  OndrelGlintPlugin& plugin = host.Plugin();
  const int64_t id = Open(plugin);
  Engine(0).Sample(FakeEngine::Get().NewPicture(64, 32, 1, 1));
  Engine(0).Log(ZVMAFLogInfo{'INFO', "unheard\n", 0, ""});
  EventRecorder events(host.UiEnd(), id);
  ASSERT_TRUE(events.Listen());
  Engine(0).Sample(FakeEngine::Get().NewPicture(64, 32, 1, 1));
  ASSERT_TRUE(WaitUntil([&] { return events.events.size() == 2; }));
  EXPECT_EQ(events.Names(), (std::vector<std::string>{"readyToPlay", "firstFrame"}));
  CloseAll(plugin);
}

// A player object with no texture registered, so that this test plays the runtime's part:
// it takes the picture handed over (the engine's own pixels, no copy) and releases each when
// the next one has replaced it.
TEST_F(PlayerTest, ThePictureHandedOverIsTakenWithoutACopyAndFreedWhenReleased) {
  PluginHarness host;
  ASSERT_TRUE(host.Ready());
  FakeEngine& engine = FakeEngine::Get();
  auto player = std::make_unique<PlayerEngineObject>(host.Registrar(), host.Registrar()->GetMessenger(),
                                                     glint::TextureRegistrar::GetInstance(), FakeEngine::Api(),
                                                     &host.Plugin());
  ASSERT_TRUE(player->StartWorker());
  auto deliver = [&](ZVMAFSample* sample) { PlayerEngineObject::OnSample(sample, player.get()); };
  auto release = [](const glint::PixelBuffer& taken) { taken.releaseCallback(taken.releaseContext); };

  // Before the first hand-off: the placeholder, with nothing to release.
  const glint::PixelBuffer* placeholder = player->TakeFrame();
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->buffer, ondrel_glint::PlaceholderPixels());
  EXPECT_EQ(placeholder->width, 32u);
  EXPECT_EQ(placeholder->height, 32u);
  EXPECT_EQ(placeholder->releaseCallback, nullptr);
  for (size_t i = 0; i < 32 * 32 * 4; ++i) ASSERT_EQ(placeholder->buffer[i], 0);

  ZVMAFSample* first = engine.NewPicture(8, 4, 1, 1);
  deliver(first);
  const glint::PixelBuffer shown = *player->TakeFrame();
  EXPECT_EQ(shown.buffer, first->pixels);
  EXPECT_EQ(shown.width, 8u);
  EXPECT_EQ(shown.height, 4u);
  EXPECT_EQ(shown.format, glint::PixelFormat::kI420);
  EXPECT_EQ(player->TakeFrame(), nullptr) << "nothing new";
  // Taken and marked: the next picture waits beside the one shown; one more is freed at once.
  ASSERT_TRUE(WaitUntil([&] { return player->AverageRenderInterval() > 0; }));
  ZVMAFSample* second = engine.NewPicture(6, 2, 1, 1, ondrel_glint::kPixelFormatRgba);
  deliver(second);
  deliver(engine.NewPicture(8, 4, 1, 1));
  EXPECT_EQ(engine.LiveSamples(), 2);
  // Pictures of another format, a short buffer and a KLV record never reach the texture.
  ZVMAFSample* cut = engine.NewPicture(8, 4, 1, 1);
  cut->dataLength -= 1;
  deliver(cut);
  deliver(engine.NewPicture(8, 4, 1, 1, 0));
  deliver(engine.NewKlv("{}", 0x1f1));
  EXPECT_EQ(engine.LiveSamples(), 2);

  const glint::PixelBuffer next = *player->TakeFrame();
  EXPECT_EQ(next.buffer, second->pixels);
  EXPECT_EQ(next.format, glint::PixelFormat::kRgba);
  release(shown);
  EXPECT_EQ(engine.LiveSamples(), 1);
  release(next);
  EXPECT_EQ(engine.LiveSamples(), 0);
  EXPECT_EQ(engine.Calls("DeleteSample"), 6);

  // The planes go to the runtime where the record puts them, padded rows and all.
  ZVMAFSample* padded = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    padded = engine.NewPicture(7, 3, 1, 1, ondrel_glint::kPixelFormatYuv420, 9);
    deliver(padded);
    return engine.LiveSamples() == 1;
  }));
  const glint::PixelBuffer lying = *player->TakeFrame();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lying.planes[i], padded->planes[i]) << i;
    EXPECT_EQ(lying.strides[i], static_cast<size_t>(padded->strides[i])) << i;
  }
  EXPECT_EQ(lying.strides[1], 4u + 9u);
  release(lying);
  EXPECT_EQ(engine.LiveSamples(), 0);

  // One handed over and never taken goes with the object.
  ASSERT_TRUE(WaitUntil([&] {
    deliver(engine.NewPicture(8, 4, 1, 1));
    return engine.LiveSamples() == 1;
  }));
  player.reset();
  EXPECT_EQ(engine.LiveSamples(), 0);
}

// What the texture is given of a record: its planes where it puts them, each checked to lie
// whole within the record's bytes; a record without planes is read packed from its pixels.
TEST(PlayerPictures, APicturesPlanesAreTakenOnlyWhenTheyLieWithinItsBytes) {
  FakeEngine& engine = FakeEngine::Get();
  struct Case {
    const char* name;
    int32_t format;
    int32_t padding;
    std::function<void(ZVMAFSample&)> change;
    bool taken;
  } cases[] = {
      {"packed 4:2:0", ondrel_glint::kPixelFormatYuv420, 0, nullptr, true},
      {"padded 4:2:0", ondrel_glint::kPixelFormatYuv420, 9, nullptr, true},
      {"padded rgba", ondrel_glint::kPixelFormatRgba, 5, nullptr, true},
      {"no planes: packed from the pixels", ondrel_glint::kPixelFormatYuv420, 0,
       [](ZVMAFSample& s) {
         for (int i = 0; i < 4; ++i) s.planes[i] = nullptr, s.strides[i] = 0;
       },
       true},
      {"no planes, bytes short of packed", ondrel_glint::kPixelFormatYuv420, 0,
       [](ZVMAFSample& s) {
         for (int i = 0; i < 4; ++i) s.planes[i] = nullptr, s.strides[i] = 0;
         s.dataLength -= 1;
       },
       false},
      // The padding after the last row is 9 bytes: one byte short of that row's end.
      {"last row past the bytes", ondrel_glint::kPixelFormatYuv420, 9, [](ZVMAFSample& s) { s.dataLength -= 10; },
       false},
      {"last row ends at the bytes' end", ondrel_glint::kPixelFormatYuv420, 9, [](ZVMAFSample& s) { s.dataLength -= 9; },
       true},
      {"rows narrower than the picture's", ondrel_glint::kPixelFormatYuv420, 9, [](ZVMAFSample& s) { s.strides[2] = 3; },
       false},
      {"a plane before the pixels", ondrel_glint::kPixelFormatYuv420, 9, [](ZVMAFSample& s) { s.planes[1] = s.pixels - 1; },
       false},
      {"a plane missing", ondrel_glint::kPixelFormatYuv420, 9, [](ZVMAFSample& s) { s.planes[2] = nullptr; }, false},
      {"another format", 0, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZVMAFSample* sample = engine.NewPicture(7, 3, 1, 1, c.format == 0 ? ondrel_glint::kPixelFormatYuv420 : c.format,
                                            c.padding);
    if (c.format == 0) sample->pixelFormat = 0;
    if (c.change) c.change(*sample);
    glint::PixelBuffer planes;
    EXPECT_EQ(ondrel_glint::ShownPlanes(*sample, planes), c.taken);
    if (c.taken) {
      EXPECT_EQ(planes.buffer, sample->pixels);
      EXPECT_EQ(planes.width, 7u);
      EXPECT_EQ(planes.planes[0], sample->pixels);
      if (sample->planes[0] == nullptr) {
        EXPECT_EQ(planes.planes[1], sample->pixels + 21);
        EXPECT_EQ(planes.strides[1], 4u);
      } else {
        EXPECT_EQ(planes.planes[1], sample->planes[1]);
        EXPECT_EQ(planes.strides[0], static_cast<size_t>(sample->strides[0]));
      }
    }
    engine.Api().DeleteSample(sample);
  }
}

// Whether the runtime has taken the picture (it releases it as the texture is unregistered)
// or it still waits (the object frees it once the runtime has confirmed), it is freed once.
TEST_F(PlayerTest, APictureShownOrWaitingIsFreedOnceAfterClose) {
  PluginHarness host;
  ASSERT_TRUE(host.Ready());
  OndrelGlintPlugin& plugin = host.Plugin();
  const int64_t id = Open(plugin);
  Engine(0).Sample(FakeEngine::Get().NewPicture(8, 4, 1, 1));
  EXPECT_EQ(plugin.close(id).value(), 0);
  EXPECT_TRUE(WaitUntil([] { return FakeEngine::Get().LiveSamples() == 0; }));
  Spin(50);
  EXPECT_EQ(FakeEngine::Get().Calls("DeleteSample"), 1);
}

TEST_F(PlayerTest, PostedEventsReachOnlyTheSinkTheyWereMadeFor) {
  PluginHarness host;
  ASSERT_TRUE(host.Ready());
  OndrelGlintPlugin& plugin = host.Plugin();
  const int64_t kept = Open(plugin);
  const int64_t closed = Open(plugin);
  EventRecorder keptEvents(host.UiEnd(), kept);
  EventRecorder closedEvents(host.UiEnd(), closed);
  ASSERT_TRUE(keptEvents.Listen());
  ASSERT_TRUE(closedEvents.Listen());

  // Posted from engine threads, then the player closes (or the UI listens anew) before the
  // main thread delivers: the events are dropped and freed.
  keptEvents.Relisten();
  std::thread engineThread([&] {
    Engine(1).Log(ZVMAFLogInfo{'INFO', "for a closed player\n", 0, ""});
    Engine(0).Log(ZVMAFLogInfo{'INFO', "for the old sink\n", 0, ""});
  });
  engineThread.join();
  plugin.close(closed);
  Spin(50);
  EXPECT_TRUE(keptEvents.events.empty());
  Engine(0).Log(ZVMAFLogInfo{'WARN', nullptr, 3, nullptr});
  ASSERT_TRUE(WaitUntil([&] { return !keptEvents.events.empty(); }));
  Spin(50);
  ASSERT_EQ(keptEvents.events.size(), 1u);
  EXPECT_EQ(keptEvents.events[0], (ValueMap{{"event", Value("playerLogger")},
                                            {"level", Value(int32_t{'WARN'})},
                                            {"msg", Value("")},
                                            {"pErrorNO", Value(int32_t{3})},
                                            {"pErrorMsg", Value("")}}));
  EXPECT_TRUE(closedEvents.events.empty());
  CloseAll(plugin);
}

TEST_F(PlayerTest, ProgramInformationAndKlvBecomeTheirEventMaps) {
  PluginHarness host;
  ASSERT_TRUE(host.Ready());
  OndrelGlintPlugin& plugin = host.Plugin();
  const int64_t id = Open(plugin);
  EventRecorder events(host.UiEnd(), id);
  ASSERT_TRUE(events.Listen());
  FakeEngine& engine = FakeEngine::Get();

  // A program-information callback on the main thread, as inside a selection call.
  Engine(0).ProgramInfo(engine.NewProgramInfo("{\"pat\":1}", {"{\"p\":1}", "{\"p\":2}"}, {0x100, 0x200},
                                              {0x101, -1}, 2));
  EXPECT_EQ(engine.LiveProgramInfos(), 0);  // copied and freed at once
  EXPECT_TRUE(events.events.empty());       // delivered later, never inside the call
  ZVMAFProgramInfo* empty = engine.NewProgramInfo(nullptr, {}, {}, {}, -1);
  Engine(0).ProgramInfo(empty);
  Engine(0).Sample(engine.NewKlv(std::string("{\"k\":1}\0tail", 12), 0x1f1));
  ASSERT_TRUE(WaitUntil([&] { return events.events.size() == 3; }));
  EXPECT_EQ(events.events[0], (ValueMap{{"event", Value("programChanged")},
                                        {"pat", Value("{\"pat\":1}")},
                                        {"pmtArray", Value(ValueList{Value("{\"p\":1}"), Value("{\"p\":2}")})},
                                        {"selectedProgramNumber", Value(int32_t{2})},
                                        {"selectedVideoStreamIDArray", Value(std::vector<int32_t>{0x100, 0x200})},
                                        {"selectedAudioStreamIDArray", Value(std::vector<int32_t>{0x101, -1})}}));
  EXPECT_EQ(events.events[1].at("pat"), Value(""));
  EXPECT_EQ(events.events[1].at("pmtArray"), Value(ValueList{}));
  EXPECT_EQ(events.events[1].at("selectedVideoStreamIDArray"), Value(std::vector<int32_t>{}));
  EXPECT_EQ(events.events[2], (ValueMap{{"event", Value("KLVJSONMetadata")},
                                        {"data", Value("{\"k\":1}")},
                                        {"pid", Value(int32_t{0x1f1})},
                                        {"type", Value(int32_t{3})},
                                        {"subType", Value(int32_t{1})}}));
  EXPECT_EQ(engine.LiveSamples(), 0);
  CloseAll(plugin);
}

TEST_F(PlayerTest, SleepAndWakeReachListeningPlayersInAscendingIdOrder) {
  PluginHarness host;
  ASSERT_TRUE(host.Ready());
  OndrelGlintPlugin& plugin = host.Plugin();
  const int64_t ids[3] = {Open(plugin), Open(plugin), Open(plugin)};
  // Arrival order across channels: every event lands in one list with its player.
  std::vector<std::pair<int64_t, std::string>> arrivals;
  std::vector<std::unique_ptr<glint::EventSubscription>> subscriptions;
  for (int64_t id : {ids[2], ids[0]}) {  // the middle one does not listen
    auto subscription =
        std::make_unique<glint::EventSubscription>(host.UiEnd(), ondrel_glint::PlayerEventChannelName(id));
    glint::EventSubscription::Listener listener;
    listener.onEvent = [&arrivals, id](const Value& event) {
      arrivals.emplace_back(id, Text(std::get<ValueMap>(event).at("event")));
    };
    bool answered = false;
    subscription->Listen(std::move(listener), Value(), [&](const glint::Envelope*) { answered = true; });
    ASSERT_TRUE(WaitUntil([&] { return answered; }));
    subscriptions.push_back(std::move(subscription));
  }
  glint::View* view = host.Controller().GetView();
  view->SendTopLevelMessage(glint::kWindowMessagePowerBroadcast, glint::kPowerBroadcastSuspend, 0);
  view->SendTopLevelMessage(glint::kWindowMessagePowerBroadcast, 10, 0);
  view->SendTopLevelMessage(glint::kWindowMessagePowerBroadcast, glint::kPowerBroadcastResumeSuspend, 0);
  ASSERT_TRUE(WaitUntil([&] { return arrivals.size() == 4; }));
  const std::vector<std::pair<int64_t, std::string>> expected = {
      {ids[0], "willSleep"}, {ids[2], "willSleep"}, {ids[0], "didWake"}, {ids[2], "didWake"}};
  EXPECT_EQ(arrivals, expected);
  CloseAll(plugin);
}

TEST_F(PlayerTest, AnotherSendersMessageOfTheSameIdIsNotTakenForAnEvent) {
  PluginHarness host;
  ASSERT_TRUE(host.Ready());
  OndrelGlintPlugin& plugin = host.Plugin();
  const int64_t id = Open(plugin);
  EventRecorder events(host.UiEnd(), id);
  ASSERT_TRUE(events.Listen());
  glint::View* view = host.Controller().GetView();
  int value = 0;
  for (uint64_t wparam : {uint64_t{0}, uint64_t{42}, reinterpret_cast<uint64_t>(&value)}) {
    EXPECT_TRUE(view->PostTopLevelMessage(ondrel_glint::kPlayerEventMessage, wparam, 0));
  }
  Engine(0).Log(ZVMAFLogInfo{'INFO', "ours\n", 0, ""});
  ASSERT_TRUE(WaitUntil([&] { return events.events.size() == 1; }));
  EXPECT_EQ(events.events[0].at("msg"), Value("ours\n"));
  CloseAll(plugin);
}

TEST_F(PlayerTest, ShutdownSendsTheDestroyMessageToTheTopLevelWindow) {
  PluginHarness host;
  ASSERT_TRUE(host.Ready());
  glint::PluginRegistrar* registrar = glint::PluginRegistrarManager::GetInstance()->GetRegistrar(
      host.Controller().GetEngine()->GetRegistrarForPlugin("observer"));
  int destroys = 0;
  registrar->RegisterTopLevelWindowProcDelegate([&](QWindow*, uint32_t message, uint64_t, int64_t) {
    if (message == glint::kWindowMessageDestroy) ++destroys;
    return std::optional<int64_t>();
  });
  EXPECT_FALSE(host.Plugin().shutdownApp().has_value());
  EXPECT_EQ(destroys, 1);
}

TEST_F(PlayerTest, TwoPlayersPlayingConcurrently) {
  PluginHarness host;
  ASSERT_TRUE(host.Ready());
  OndrelGlintPlugin& plugin = host.Plugin();
  const int64_t ids[2] = {Open(plugin), Open(plugin)};
  EventRecorder events[2] = {{host.UiEnd(), ids[0]}, {host.UiEnd(), ids[1]}};
  for (EventRecorder& e : events) ASSERT_TRUE(e.Listen());
  // Per player: the engine's render thread delivering pictures, which the runtime's picture
  // thread takes and releases, while the main thread delivers events and reads the figures.
  std::vector<std::thread> threads;
  for (size_t i = 0; i < 2; ++i) {
    threads.emplace_back([i] {
      for (int n = 0; n < 200; ++n) {
        Engine(i).Sample(FakeEngine::Get().NewPicture(16 + (n % 2) * 16, 16, 1, 1));
        Engine(i).Sample(FakeEngine::Get().NewKlv("{}", 1));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  WaitUntil([&] { return events[0].events.size() > 100 && events[1].events.size() > 100; }, 10000);
  for (std::thread& thread : threads) thread.join();
  for (int64_t id : ids) EXPECT_GE(plugin.getAvgRenderTime(id).value(), 0);
  CloseAll(plugin);
  EXPECT_TRUE(WaitUntil([] { return FakeEngine::Get().LiveSamples() == 0; }));
}

}  // namespace
}  // namespace ondrel_test
