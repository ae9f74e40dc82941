// The host-API client against a fake of the plugin's native end, and against bare handlers
// where the bytes on the channel matter.
#include <gtest/gtest.h>

#include "glint/glint_channels.h"
#include "glint/glint_message_codec.h"
#include "ondrel_glint/ondrel_glint_messor.h"
#include "ondrel_glint/ondrel_messenger.h"
#include "ondrel_glint/ondrel_messor_codec.h"
#include "ondrel_glint/src/messages.g.h"
#include "ondrel_glint/testing/ondrel_fake_host.h"
#include "testing/ui_test_support.h"

using namespace ondrel_glint;

namespace {

// Waits for a future and hands it back settled.
template <typename T>
Future<T> Await(Future<T> future) {
  // A time-out is a non-fatal failure, so the future can come back unsettled and the test goes on.
  EXPECT_TRUE(ui_testing::WaitUntil([&] { return future.IsSettled(); }));
  return future;
}

template <typename T>
PlatformException ErrorOf(Future<T> future) {
  // The result is dropped because copies of a Future share one state: once the copy has settled,
  // so has this one.
  Await(future);
  try {
    future.Get();
  } catch (const PlatformException& error) {
    return error;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "not a platform exception: " << error.what();
  }
  ADD_FAILURE() << "no error";
  // Reached after a recorded failure. The made-up code gives the caller something to compare, so
  // its own checks fail too instead of ending the test.
  return PlatformException("none");
}

// The client talks to the UI end and the handlers sit on the native end of the same hub. Each test
// gets a fresh hub, so no handler is carried over from another test.
class HostApiTest : public ::testing::Test {
 protected:
  glint::MessageHub hub;
  OndrelVideoPlayerApi api{hub.UiEnd()};
};

// Answers every request of one channel with a fixed reply and keeps the request's bytes.
struct CannedHandler {
  // The handler captures this to store the request, so the object has to stay where it was built.
  // The stored request is the decoded value of the latest message.
  CannedHandler(glint::MessageHub& hub, const std::string& method, glint::Value reply)
      : channel(hub.NativeEnd(), kHostApiChannelPrefix + method) {
    channel.SetMessageHandler([this, reply](const glint::Value& message, const glint::MessageReply& answer) {
      request = message;
      answer(reply);
    });
  }
  glint::BasicMessageChannel channel;
  glint::Value request;
};

}  // namespace

TEST_F(HostApiTest, CallsReachTheFakeHostAndComeBackAsValues) {
  fakes::FakeOndrelHost host(hub.NativeEnd());
  EXPECT_EQ(Await(api.initialize()).Get(), 0);
  // The fake hands out ids from nextPlayerId, which starts at 1. The -1 also checks that a
  // negative integer gets through.
  const int64_t id = Await(api.open("udp://:5000", "", -1)).Get();
  EXPECT_EQ(id, 1);
  EXPECT_EQ(Await(api.setNoAudio(id, true)).Get(), 0);
  // The text comes back exactly as stored. The fake finds it by the node code in the second
  // argument, so this also shows that the node was sent in the right place.
  host.ioStatsJson[kNodeVideoDecoder] = "{\"id\":\"DECV\"}";
  EXPECT_EQ(Await(api.getIOStats(id, kNodeVideoDecoder)).Get(), "{\"id\":\"DECV\"}");
  EXPECT_EQ(Await(api.getCPUUsage()).Get(), host.cpuUsage);
  Await(api.shutdownApp()).Get();

  ASSERT_EQ(host.CallsOf("open").size(), 1u);
  EXPECT_EQ(host.CallsOf("open")[0].request, glint::Value(glint::ValueList{"udp://:5000", "", int64_t{-1}}));
  // setNoAudio carries a boolean, which the plugin insists on.
  EXPECT_EQ(host.CallsOf("setNoAudio")[0].request, glint::Value(glint::ValueList{id, true}));
  // A method without arguments sends a null value, not an empty list.
  EXPECT_TRUE(host.CallsOf("getCPUUsage")[0].request.IsNull());
}

TEST_F(HostApiTest, EveryIntegerLeavesWithTheSixtyFourBitTag) {
  std::vector<uint8_t> bytes;
  // A bare handler gets the bytes before any decoding. The values compared elsewhere would not
  // show which integer tag was used.
  hub.NativeEnd()->SetMessageHandler(std::string(kHostApiChannelPrefix) + "setAudioStreamID",
                                     [&](const std::vector<uint8_t>& message, const glint::Reply& reply) {
                                       bytes = message;
                                       reply.Send(glint::StandardMessageCodec::GetInstance().Encode(glint::ValueList{int64_t{0}}));
                                     });
  // The three values cover zero, a sign that has to fill all eight bytes, and byte order: 256 is
  // 0x100, so its second byte is the 1.
  Await(api.setAudioStreamID(0, -1, 256)).Get();
  // A list of three, each a tag 4 and eight little-endian bytes.
  const std::vector<uint8_t> expected = {12, 3,
                                         4,  0, 0, 0, 0, 0, 0, 0, 0,
                                         4,  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                         4,  0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  // Nested and 32-bit values go through the same rule.
  EXPECT_EQ(MessorCodec().Encode(glint::ValueList{glint::ValueList{int32_t{7}}}),
            (std::vector<uint8_t>{12, 1, 12, 1, 4, 7, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(HostApiTest, RepliesBecomeErrorsByTheirShape) {
  // The expected message is optional so that a null message can be told from an empty text.
  struct Case {
    const char* name;
    glint::Value reply;
    const char* code;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"error list", glint::ValueList{"open_error", "Open failed.", glint::Value()}, "open_error", "Open failed."},
      {"null message", glint::ValueList{"code", glint::Value(), glint::Value()}, "code", std::nullopt},
      {"null value", glint::ValueList{glint::Value()}, "null-error",
       "Host platform returned null value for non-null return value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedHandler handler(hub, "getState", c.reply);
    // All cases use getState, which returns a value. That is why [null] is an error here and a
    // success for shutdownApp below.
    PlatformException error = ErrorOf(api.getState(1));
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.message(), c.message);
  }
  // Details arrive unchanged.
  CannedHandler detailed(hub, "stop", glint::ValueList{"x", "y", glint::ValueList{int64_t{5}}});
  EXPECT_EQ(ErrorOf(api.stop(1)).details(), glint::Value(glint::ValueList{int64_t{5}}));
  // shutdownApp has no value: [null] is its success.
  CannedHandler shutdown(hub, "shutdownApp", glint::ValueList{glint::Value()});
  EXPECT_FALSE(Await(api.shutdownApp()).HasError());
  // A reply that is not a list is an error, though not one of the plugin's.
  CannedHandler odd(hub, "close", int64_t{3});
  // Only HasError is checked, since ErrorOf would report a failure for an exception that is not a
  // PlatformException.
  EXPECT_TRUE(Await(api.close(1)).HasError());
}

TEST_F(HostApiTest, NoHandlerIsAChannelErrorNamingTheChannel) {
  // Nothing is registered on the hub yet, so the request gets an empty reply.
  PlatformException error = ErrorOf(api.open("srt://a:1", "", -1));
  EXPECT_EQ(error.code(), "channel-error");
  EXPECT_EQ(error.message(),
            "Unable to establish connection on channel: \"dev.glint.messor.ondrel_glint.OndrelVideoPlayerApi.open\".");

  // The plugin's own argument check, as the fake answers it.
  fakes::FakeOndrelHost host(hub.NativeEnd());
  // Player 99 was never opened. The channel now has a handler, so the error comes from the host
  // and carries the method's own code.
  EXPECT_EQ(ErrorOf(api.close(99)).code(), "close_error");
  host.Unregister();
  EXPECT_EQ(ErrorOf(api.getLinkRate()).code(), "channel-error");
}

TEST_F(HostApiTest, SuffixIsAppendedAfterADot) {
  OndrelVideoPlayerApi suffixed(hub.UiEnd(), "second");
  // The two channels answer with different numbers, 1 and 2, so a client that used the wrong
  // channel would show up in the values.
  CannedHandler plain(hub, "getCPUUsage", glint::ValueList{int64_t{1}});
  glint::BasicMessageChannel other(hub.NativeEnd(), std::string(kHostApiChannelPrefix) + "getCPUUsage.second");
  other.SetMessageHandler([](const glint::Value&, const glint::MessageReply& reply) { reply(glint::ValueList{int64_t{2}}); });
  EXPECT_EQ(Await(suffixed.getCPUUsage()).Get(), 2);
  EXPECT_EQ(Await(api.getCPUUsage()).Get(), 1);
}

TEST(OndrelPlatform, OneMessorForTheProcessOnTheDefaultMessenger) {
  OndrelGlintPlatform& first = OndrelGlintPlatform::instance();
  EXPECT_EQ(&first, &OndrelGlintPlatform::instance());
  auto* messor = dynamic_cast<OndrelGlintMessor*>(&first);
  ASSERT_NE(messor, nullptr);
  // The api object is compared too: both lookups have to lead to the same client, not just to the
  // same platform.
  EXPECT_EQ(&messor->api(), &dynamic_cast<OndrelGlintMessor&>(OndrelGlintPlatform::instance()).api());

  glint::MessageHub hub;
  // The platform object already exists at this point. The call below reaches this hub because the
  // default messenger is looked up at each call and not kept at construction.
  SetDefaultMessenger(hub.UiEnd());
  fakes::FakeOndrelHost host(hub.NativeEnd());
  // A negative status is still a value: it arrives through Get and does not become an exception.
  host.initializeStatus = -1005;
  EXPECT_EQ(Await(first.initialize()).Get(), -1005);
  // The default outlives this test while the hub does not, so it is reset before the hub goes out
  // of scope. The next call then finds no messenger and fails as an unanswered channel.
  SetDefaultMessenger(nullptr);
  EXPECT_EQ(ErrorOf(first.initialize()).code(), "channel-error");
}
