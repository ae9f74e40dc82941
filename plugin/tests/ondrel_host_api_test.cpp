// The host API as the UI sees it: requests over the runtime's channels to the plugin, over the
// engine stand-in.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <stdexcept>
#include <variant>

#include "ondrel_host_api.h"
#include "ondrel_test_support.h"

namespace ondrel_test {
namespace {

using glint::Value;
using glint::ValueList;
using ondrel_glint::OndrelVideoPlayerApi;

// The standard library's own texts for the two malformed-request exceptions.
std::string BadVariantText() {
  // Asking for a bool where an int64 is held throws, and the text is taken from that exception
  // because the standard leaves the wording of what() to the library. The empty return below is
  // reached only if nothing was thrown.
  try {
    (void)std::get<bool>(Value(int64_t{1}));
  } catch (const std::bad_variant_access& e) {
    return e.what();
  }
  return "";
}

// The index must not be below the size, or at() succeeds and the result is empty. The text may
// contain both numbers, so callers pass the ones the plugin would meet: a request of one element
// read at index 1 is OutOfRangeText(1, 1).
std::string OutOfRangeText(size_t index, size_t size) {
  try {
    (void)ValueList(size).at(index);
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "";
}

// An error reply is a list of three: code, message and a null for the details. A successful reply
// is a list of one, so the two differ in length alone. For malformed requests the explaining text
// stands in the code's place and the message is just "Error".
Value ErrorReply(const std::string& code, const Value& message) { return ValueList{Value(code), message, Value()}; }

class PluginHostApiTest : public testing::Test {
 protected:
  void SetUp() override {
    FakeEngine::Get().Reset();
    ASSERT_TRUE(host.Ready());
  }
  void TearDown() override {
    // Walks a copy of the map, since closing a player changes the plugin's own one and would upset
    // the iteration.
    for (const auto& entry : std::map<int64_t, ondrel_glint::PlayerEngineObject*>(host.Plugin().Players())) {
      host.Plugin().close(entry.first);
    }
  }

  // Opens through the channel, as the UI does, and returns the player's id. An error reply has a
  // string in its first element, so std::get throws and the test fails here instead of going on
  // with a bad id.
  int64_t Open() {
    const Value reply = host.Call("open", ValueList{Value("udp://127.0.0.1:5000"), Value(""), Value(int64_t{0})});
    const auto& list = std::get<ValueList>(reply);
    return std::get<int64_t>(list.at(0));
  }

  PluginHarness host;
};

TEST_F(PluginHostApiTest, MalformedAndUnknownRequestsGetTheirErrorReplies) {
  const std::string badVariant = BadVariantText();
  // The arguments are decoded before the player is looked up: id 1 does not exist, yet setVolume
  // with "loud" gets the type error, not the missing player's. They are checked from left to
  // right, so setVideoStreamID with two nulls names only the program number. An integer is not
  // accepted for a bool, as setNoAudio with 1 shows.
  struct Case {
    const char* method;
    Value request;
    Value reply;
  } cases[] = {
      {"close", ValueList{Value()}, ErrorReply("p_i_d_arg unexpectedly null.", "Error")},
      {"close", ValueList{Value(int64_t{12345})}, ErrorReply("close_error", "Close failed. No matching engine ID")},
      {"close", Value("not a list"), ErrorReply(badVariant, "Error")},
      {"getStats", ValueList{Value(int64_t{1})}, ErrorReply("getstats_error", "GetStats failed.")},
      {"resetStats", ValueList{Value(int64_t{1})}, ErrorReply("resetstats_error", "ResetStats failed.")},
      {"setNoAudio", ValueList{Value(int64_t{1}), Value(int64_t{1})}, ErrorReply(badVariant, "Error")},
      {"setVolume", ValueList{Value(int64_t{1})}, ErrorReply(OutOfRangeText(1, 1), "Error")},
      {"setVolume", ValueList{Value(int64_t{1}), Value("loud")}, ErrorReply(badVariant, "Error")},
      {"setVideoStreamID", ValueList{Value(int64_t{1}), Value(), Value()},
       ErrorReply("program_num_arg unexpectedly null.", "Error")},
      {"open", ValueList{Value("udp://x"), Value(), Value(int64_t{0})},
       ErrorReply("decoder_name_arg unexpectedly null.", "Error")},
      {"open", ValueList{Value(int64_t{7}), Value(""), Value(int64_t{0})}, ErrorReply(badVariant, "Error")},
      {"unPause", ValueList{Value(int64_t{9})}, ErrorReply("unpause_error", "UnPause failed. No matching engine ID")},
      {"setVideoStreamID", ValueList{Value(int64_t{9}), Value(int64_t{1}), Value(int64_t{2})},
       ErrorReply("setvideostreamid_error", "SetVideoStreamID failed. No matching engine ID")},
      {"getIOStats", ValueList{Value(int64_t{9}), Value(int64_t{0x52454144})},
       ErrorReply("getiostats_error", "GetIOStats failed. No matching engine ID")},
      {"getAvgRenderTime", ValueList{Value(int64_t{9})},
       ErrorReply("getavgrendertime_error", "GetAvgRenderTime failed. No matching engine ID")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(host.Call(c.method, c.request), c.reply);
  }
  // None of them reached the engine.
  EXPECT_EQ(FakeEngine::Get().Calls("OpenPlayer"), 0);
  EXPECT_EQ(FakeEngine::Get().Calls("ClosePlayer"), 0);
}

TEST_F(PluginHostApiTest, NullArgumentTextsFollowTheArgumentNames) {
  // Each capital becomes an underscore and its small letter, so neighbouring capitals are split:
  // "deviceID" gives "device_i_d" and then "_arg".
  const std::pair<const char*, const char*> cases[] = {
      {"url", "url_arg unexpectedly null."},
      {"decoderName", "decoder_name_arg unexpectedly null."},
      {"deviceID", "device_i_d_arg unexpectedly null."},
      {"pID", "p_i_d_arg unexpectedly null."},
      {"sNum", "s_num_arg unexpectedly null."},
      {"programNum", "program_num_arg unexpectedly null."},
      {"sID", "s_i_d_arg unexpectedly null."},
      {"audio", "audio_arg unexpectedly null."},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(ondrel_glint::NullArgumentText(name), text);
  EXPECT_EQ(ondrel_glint::HostApiChannelName("open"), "dev.glint.messor.ondrel_glint.OndrelVideoPlayerApi.open");
  EXPECT_EQ(ondrel_glint::HostApiChannelName("open", "S"), "dev.glint.messor.ondrel_glint.OndrelVideoPlayerApi.open.S");
}

TEST_F(PluginHostApiTest, AnInt32TaggedIntegerIsTakenLikeAnInt64) {
  const int64_t id = Open();
  // The standard codec sends an int32 value with tag 3, an int64 one with tag 4.
  const Value narrow = host.Call("setVolume", ValueList{Value(static_cast<int32_t>(id)), Value(int32_t{42})});
  // The recorded arguments leave out the player, so only the volume is listed. This is checked
  // before the second call, which records its own.
  EXPECT_EQ(FakeEngine::Get().lastArguments, (std::vector<int64_t>{42}));
  const Value wide = host.Call("setVolume", ValueList{Value(id), Value(int64_t{42})});
  EXPECT_EQ(narrow, wide);
  EXPECT_EQ(narrow, (Value(ValueList{Value(int64_t{0})})));
  EXPECT_EQ(FakeEngine::Get().Calls("SetPlayerVolume"), 2);
}

TEST_F(PluginHostApiTest, RepliesCarryTheirKinds) {
  const int64_t id = Open();
  FakeEngine::Get().mute = true;
  EXPECT_EQ(host.Call("getMute", ValueList{Value(id)}), (Value(ValueList{Value(true)})));
  FakeEngine::Get().mute = false;
  EXPECT_EQ(host.Call("getMute", ValueList{Value(id)}), (Value(ValueList{Value(false)})));
  EXPECT_EQ(host.Call("shutdownApp"), (Value(ValueList{Value()})));
  // A negative engine status is a value, not an error; without arguments the message is not
  // looked at.
  FakeEngine::Get().status = -1001;
  EXPECT_EQ(host.Call("start", ValueList{Value(id)}), (Value(ValueList{Value(int64_t{-1001})})));
  // The figure depends on the machine, so only the reply's shape and kind are checked.
  const Value cpu = host.Call("getCPUUsage", ValueList{Value("anything"), Value()});
  ASSERT_TRUE(std::holds_alternative<ValueList>(cpu));
  ASSERT_EQ(std::get<ValueList>(cpu).size(), 1u);
  EXPECT_TRUE(std::holds_alternative<int64_t>(std::get<ValueList>(cpu)[0]));
}

TEST_F(PluginHostApiTest, ArgumentsReachTheEngineAsItsCTypes) {
  FakeEngine& engine = FakeEngine::Get();
  // The device id is wider than the engine's 32-bit field: of 0x100000005 only the low 32 bits
  // arrive, which is 5. The program number 0x100000002 below becomes 2 in the same way.
  const Value reply = host.Call(
      "open", ValueList{Value("srt://127.0.0.1:9000"), Value("h264_cuvid"), Value(int64_t{0x100000005})});
  const int64_t id = std::get<int64_t>(std::get<ValueList>(reply).at(0));
  ASSERT_EQ(engine.players.size(), 1u);
  const FakePlayer& player = *engine.players[0];
  EXPECT_EQ(player.url, "srt://127.0.0.1:9000");
  EXPECT_EQ(player.decoderName, "h264_cuvid");
  EXPECT_EQ(player.params.probeSizeBytes, 2500000);
  EXPECT_EQ(player.params.maxAnalyzeDuration, 20u);
  EXPECT_EQ(player.params.scanAllPmts, -1);
  EXPECT_EQ(player.params.deviceId, 5);
  EXPECT_EQ(player.params.pixelFormat, 30);  // 4:2:0 YUV, converted only at the size shown
  EXPECT_NE(player.params.userData, nullptr);

  struct Case {
    const char* method;
    ValueList arguments;
    const char* function;
    std::vector<int64_t> passed;
  } cases[] = {
      {"setNoAudio", {Value(true)}, "SetPlayerNoAudio", {1}},
      {"setNoAudio", {Value(false)}, "SetPlayerNoAudio", {0}},
      {"setLatency", {Value(int64_t{160})}, "SetPlayerLatency", {160}},
      {"setAudioStreamID", {Value(int64_t{2}), Value(int64_t{0x101})}, "SetPlayerAudioStream", {2, 0x101}},
      {"setProgramNumber", {Value(int64_t{0x100000002})}, "SetPlayerProgramNumber", {2}},
      {"resetIOStats", {Value(int64_t{0x44454356})}, "ResetPlayerIOStats", {0x44454356}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    ValueList request{Value(id)};
    request.insert(request.end(), c.arguments.begin(), c.arguments.end());
    // Counted relative to the calls so far, because setNoAudio appears twice. The count shows
    // which function was called, since lastArguments is shared by all of them.
    const int before = engine.Calls(c.function);
    host.Call(c.method, request);
    EXPECT_EQ(engine.Calls(c.function), before + 1);
    EXPECT_EQ(engine.lastArguments, c.passed);
  }
}

TEST_F(PluginHostApiTest, StatisticsTextsArriveWholeAndAreFreed) {
  FakeEngine& engine = FakeEngine::Get();
  const int64_t id = Open();
  // The length is given because the text has a zero byte inside: five characters, the zero, then
  // four more make 10. A reply built as a C string would end after the first five.
  engine.statsText = std::string("{\"a\":\0\"b\"}", 10);
  const Value reply = host.Call("getIOStats", ValueList{Value(id), Value(int64_t{0x52454144})});
  EXPECT_EQ(reply, (Value(ValueList{Value(*engine.statsText)})));
  EXPECT_EQ(engine.lastArguments, (std::vector<int64_t>{0x52454144}));
  EXPECT_EQ(host.Call("getInputStats", ValueList{Value(id)}), (Value(ValueList{Value(*engine.statsText)})));
  EXPECT_EQ(host.Call("getPipeLineIOStats", ValueList{Value(id)}), (Value(ValueList{Value(*engine.statsText)})));
  EXPECT_EQ(engine.LiveStatsTexts(), 0);
  EXPECT_EQ(engine.Calls("DeletePlayerIOStats") + engine.Calls("DeletePlayerInputStats") +
                engine.Calls("DeletePlayerPipeLineIOStats"),
            3);
  // No text from the engine: the same error as for a player that is not there.
  engine.statsText.reset();
  EXPECT_EQ(host.Call("getInputStats", ValueList{Value(id)}),
            ErrorReply("getinputstats_error", "GetInputStats failed. No matching engine ID"));
}

TEST(PluginLibrary, RegistersThroughItsOneExport) {
  FakeEngine::Get().Reset();
  // RTLD_NOW resolves every function at loading, so a missing one fails here and not at a later
  // call.
  void* library = ::dlopen(ONDREL_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using Entry = void (*)(GlintPluginRegistrarRef);
  auto entry = reinterpret_cast<Entry>(::dlsym(library, "OndrelGlintPluginCApiRegisterWithRegistrar"));
  ASSERT_NE(entry, nullptr);
  // Only the entry is exported: the plugin's classes stay inside.
  EXPECT_EQ(::dlsym(library, "_ZN12ondrel_glint17OndrelGlintPluginD0Ev"), nullptr);
  entry(nullptr);  // an unknown registrar is refused with a line on standard error
  {
    // The inner block destroys the controller before dlclose, while the plugin's code is still
    // mapped for its teardown.
    glint::ViewController controller(64, 64, glint::Project(ONDREL_TEST_PROJECT_DIR));
    ASSERT_NE(controller.GetEngine(), nullptr);
    entry(controller.GetEngine()->GetRegistrarForPlugin("OndrelGlintPluginCApi"));
    glint::BasicMessageChannel channel(controller.GetEngine()->GetUiMessenger(),
                                       ondrel_glint::HostApiChannelName("close"));
    // Starts as null, which the wait below reads as not yet answered; the expected reply is a
    // list, so it ends the wait.
    Value reply;
    channel.Send(ValueList{Value(int64_t{12345})}, [&](const Value& value) { reply = value; });
    ASSERT_TRUE(WaitUntil([&] { return !reply.IsNull(); }));
    EXPECT_EQ(reply, ErrorReply("close_error", "Close failed. No matching engine ID"));
  }
  ::dlclose(library);
}

}  // namespace
}  // namespace ondrel_test
