// The router object: its states and their callback, the generated pipeline name, the input
// loop's restarts, back-off and run-time limit on a manual clock, pushed samples, a session
// without statistics, and the waits of the router's thread, each ended by its event.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_udp_peer.h"

namespace {

namespace zr = zvmaf::zviorouter;
using zr::ZVIORouter;

// The states a router reports, in order.
class StateLog {
 public:
  // The callback holds a pointer to this log, so the log must outlive the session that reports to
  // it. The lock is needed because the test reads the list while the session may still add to it.
  ZVIORouter::StateCallback Callback() {
    return [this](uint32_t state) {
      std::lock_guard<std::mutex> lock(mutex_);
      states_.push_back(state);
    };
  }
  // Returns a copy made under the lock, so the caller can compare it while further states come in.
  std::vector<uint32_t> States() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }
  // The log once the callback has reported `state`: the router sets a state, then reports it.
  std::vector<uint32_t> StatesUpTo(uint32_t state) {
    // The outcome of the wait is not checked: if the state never comes, the caller gets the log as
    // it stands and its own comparison shows what is missing.
    zvmaf_test::AwaitTrue([&] {
      const std::vector<uint32_t> states = States();
      return !states.empty() && states.back() == state;
    });
    return States();
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> states_;
};

// This sees only the state at the moment it looks, so a short-lived state can be missed. The tests
// use it for states in which the session stays, such as RUNNING with an input held open, or
// FINISHED.
bool AwaitState(const zvmaf::SharedPointer<ZVIORouter>& router, uint32_t state) {
  return zvmaf_test::AwaitTrue([&] { return router->GetState() == state; });
}

TEST(RouterStates, NamesAndStatisticsValues) {
  // Several states share a statistics value, such as 100 for INIT_START and both setup states, so
  // the value cannot be turned back into a state. STATE_RESTART has no name of its own but does
  // have its own value, 123, whereas an unknown code gives "UNKNOWN" and 55.
  const struct {
    uint32_t code;
    const char* name;
    int32_t value;
  } rows[] = {{0, "UNSET", 0},
              {ZVIORouter::STATE_INIT_START, "INIT_START", 100},
              {ZVIORouter::STATE_INIT_ERROR, "INIT_ERROR", 52},
              {ZVIORouter::STATE_INIT_COMPLETE, "INIT_COMPLETE", 102},
              {ZVIORouter::STATE_SETUP_INPUTS, "SETUP_INPUTS", 100},
              {ZVIORouter::STATE_SETUP_OUTPUTS, "SETUP_OUTPUTS", 100},
              {ZVIORouter::STATE_RUNNING, "RUNNING", 102},
              {ZVIORouter::STATE_RESTART, "UNKNOWN", 123},
              {ZVIORouter::STATE_INTERRUPTED, "INTERRUPTED", 121},
              {ZVIORouter::STATE_FINISHED, "FINISHED", 109},
              {ZVIORouter::STATE_FATAL_ERROR, "FATAL_ERROR", 50},
              {ZVMAF_MAGIC('XXXX'), "UNKNOWN", 55}};
  for (const auto& row : rows) {
    EXPECT_STREQ(ZVIORouter::StateToCString(row.code), row.name) << row.name;
    EXPECT_EQ(ZVIORouter::StateToIOStatsState(row.code), row.value) << row.name;
  }
}

TEST(RouterLifecycle, AFreshRouterRunsASessionAndReportsEachStateOnce) {
  // Built directly and not through Create, so that the state before any Open can be seen: 0, with
  // no pipeline.
  zvmaf::SharedPointer<ZVIORouter> router(new ZVIORouter());
  EXPECT_EQ(router->GetState(), 0u);
  EXPECT_FALSE(router->GetIOStatsPipeLine().HasObject());
  StateLog log;
  ZVIORouter::OpenParams params;
  params.stateCallback = log.Callback();
  // No input method is named; setting the callback is enough to make it the input. It reports the
  // end on its first call, and as no loop is set, that ends the whole session.
  params.inputAPICallback = [](zvmaf::media::Sample&) { return static_cast<int32_t>(zvmaf::STATUS_EOS); };
  ASSERT_EQ(router->Open(params), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(AwaitState(router, ZVIORouter::STATE_FINISHED));
  const std::vector<uint32_t> states = log.StatesUpTo(ZVIORouter::STATE_FINISHED);
  // The outputs are set up before the inputs, so they are there when the first data comes.
  const std::vector<uint32_t> expected = {ZVIORouter::STATE_INIT_START, ZVIORouter::STATE_INIT_COMPLETE,
                                          ZVIORouter::STATE_SETUP_OUTPUTS, ZVIORouter::STATE_SETUP_INPUTS,
                                          ZVIORouter::STATE_RUNNING, ZVIORouter::STATE_FINISHED};
  EXPECT_EQ(states, expected);

  // The generated name: process id, seconds and a random number.
  const auto pipeline = router->GetIOStatsPipeLine();
  ASSERT_TRUE(pipeline.HasObject());
  std::smatch match;
  // The match refers to positions inside this string, so the name has to be kept in a variable
  // that lives as long as the match is read.
  const std::string name = pipeline->GetName();
  ASSERT_TRUE(std::regex_match(name, match, std::regex(R"(ZVIORouter:PipeLine\[(\d+):(\d+):(\d+)\])"))) << name;
  EXPECT_EQ(std::stoll(match[1]), zvmaf::Thread::GetProcessID());
  // The third number lies in 0 to 65535. The second, the seconds, is only checked to be digits.
  EXPECT_LE(std::stoll(match[3]), 65535);

  // A second Open ends the first session before the next starts; with a name it is kept.
  params.config.set_name("Named Session");
  ASSERT_EQ(router->Open(params), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(router->GetIOStatsPipeLine()->GetName(), "Named Session");
  // Close brings back what a fresh router shows: state 0 and no pipeline.
  EXPECT_EQ(router->Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(router->GetState(), 0u);
  EXPECT_FALSE(router->GetIOStatsPipeLine().HasObject());
}

TEST(RouterLifecycle, ANamedAPIMethodWithoutItsCallbackEndsTheSession) {
  StateLog log;
  ZVIORouter::OpenParams params;
  // The method is named but inputAPICallback stays unset. Create still succeeds, so the error
  // shows up only in the states of the running session.
  params.config.set_input_method("apic");
  params.stateCallback = log.Callback();
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(AwaitState(router, ZVIORouter::STATE_FINISHED));
  const std::vector<uint32_t> states = log.StatesUpTo(ZVIORouter::STATE_FINISHED);
  // Without this check, subtracting 2 from a shorter unsigned size would wrap and index far
  // outside the log.
  ASSERT_GE(states.size(), 2u);
  // The fatal error comes just before the end: a session that fails still goes on to FINISHED.
  EXPECT_EQ(states[states.size() - 2], ZVIORouter::STATE_FATAL_ERROR);
}

// An API-callback input that ends at once, called on a manual clock.
class EndingInput {
 public:
  explicit EndingInput(const zvmaf::SharedPointer<zvmaf_test::ManualClock>& clock) : clock_(clock) {}
  ZVIORouter::InputAPICallback Callback() {
    return [this](zvmaf::media::Sample&) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The time is taken from the clock the router also runs on, so the gaps between runs are
      // exact and do not depend on the speed of the machine.
      runsMS_.push_back(clock_->NowMS());
      return static_cast<int32_t>(zvmaf::STATUS_EOS);
    };
  }
  std::vector<int64_t> RunsMS() {
    std::lock_guard<std::mutex> lock(mutex_);
    return runsMS_;
  }
  size_t Runs() { return RunsMS().size(); }

 private:
  zvmaf::SharedPointer<zvmaf_test::ManualClock> clock_;
  std::mutex mutex_;
  std::vector<int64_t> runsMS_;
};

TEST(RouterInputLoop, TwoLoopsRunTheInputThreeTimesTenSecondsApart) {
  const auto clock = zvmaf_test::ManualClock::Create();
  EndingInput input(clock);
  ZVIORouter::OpenParams params;
  // The loop count is the number of restarts after the first run, so 2 gives three runs.
  params.config.set_input_loop(2);
  params.inputAPICallback = input.Callback();
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params, clock), zvmaf::STATUS_SUCCESS);
  // Each pass covers one back-off: the input has run, the thread sleeps, and the clock moves 9900
  // ms and then 100 ms, 10000 in all. The check between the two steps shows that the restart does
  // not come early.
  for (size_t run = 1; run <= 2; ++run) {
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return input.Runs() == run; }));
    // The clock may move only once the thread sleeps. Moved earlier, it would put the start of the
    // back-off later, and the gap would no longer be 10000.
    ASSERT_TRUE(clock->AwaitSleeping());
    ASSERT_TRUE(clock->RunFor(9900));
    EXPECT_EQ(input.Runs(), run);
    clock->AdvanceMS(100);
  }
  ASSERT_TRUE(AwaitState(router, ZVIORouter::STATE_FINISHED));
  const std::vector<int64_t> runs = input.RunsMS();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1] - runs[0], 10000);
  EXPECT_EQ(runs[2] - runs[1], 10000);
  // Twice the back-off goes by without a fourth run.
  clock->AdvanceMS(20000);
  EXPECT_EQ(input.Runs(), 3u);
}

TEST(RouterInputLoop, TheRunTimeLimitEndsTheSessionDuringTheBackOff) {
  const auto clock = zvmaf_test::ManualClock::Create();
  EndingInput input(clock);
  ZVIORouter::OpenParams params;
  params.config.set_input_loop(2);
  // The limit is in seconds: 5 ends the session at 5000 ms, halfway through the 10000 ms back-off.
  // After 4900 ms it is still open, and the next 100 ms end it with the second run never started.
  params.config.set_runtime(5);
  params.inputAPICallback = input.Callback();
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params, clock), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return input.Runs() == 1; }));
  ASSERT_TRUE(clock->AwaitSleeping());
  ASSERT_TRUE(clock->RunFor(4900));
  EXPECT_NE(router->GetState(), static_cast<uint32_t>(ZVIORouter::STATE_FINISHED));
  clock->AdvanceMS(100);
  ASSERT_TRUE(AwaitState(router, ZVIORouter::STATE_FINISHED));
  EXPECT_EQ(input.Runs(), 1u);
}

zvmaf::media::Sample VideoSample(int64_t ms) {
  zvmaf::media::MutableSample sample;
  zvmaf::media::Sample::Desc desc(zvmaf::media::ProgramID(1, 256, 4096), zvmaf::media::proto::SAMPLE_TYPE_VIDEO_CES);
  EXPECT_TRUE(sample.NewMediaSample(desc));
  // With a time base of 1/1000 the stamp counts milliseconds directly, so VideoSample(120) stands
  // at 0.12 s.
  zvmaf::TimeStamp stamp(ms, zvmaf::TimeBase(1, 1000));
  sample.GetSampleDesc()->SetTimeStamp(stamp);
  return zvmaf::media::Sample(sample);
}

// Pushed samples reach the sample callback; the push entry's statuses end the input.
void PushThrough(bool enableIOStats) {
  // Atomic because the sample callback may count on another thread than the one that reads the
  // total.
  std::atomic<int> delivered{0};
  StateLog log;
  ZVIORouter::OpenParams params;
  params.config.set_input_method("push");
  params.enableIOStats = enableIOStats;
  params.stateCallback = log.Callback();
  params.sampleOutputCallback = [&delivered](const zvmaf::media::Sample& sample, int32_t) {
    if (sample.IsMediaSample()) ++delivered;
  };
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params), zvmaf::STATUS_SUCCESS);
  // Without statistics there is no pipeline, and the router gives an empty pointer.
  EXPECT_EQ(router->GetIOStatsPipeLine().HasObject(), enableIOStats);
  // Wait for the session to run before pushing: a router with no session answers
  // STATUS_INVALID_STATE.
  ASSERT_TRUE(AwaitState(router, ZVIORouter::STATE_RUNNING));
  // Ten samples, 40 ms apart, with stamps from 0 to 360.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(router->PushSample(VideoSample(40 * i)), zvmaf::STATUS_SUCCESS);
  const zvmaf::media::Sample last = VideoSample(400);
  // This form returns the status it is given. STATUS_NOT_LOCKED is not an end, so the session
  // stays in RUNNING; STATUS_EOS below does end it.
  EXPECT_EQ(router->PushSample(&last, zvmaf::STATUS_NOT_LOCKED), zvmaf::STATUS_NOT_LOCKED);
  EXPECT_EQ(router->GetState(), static_cast<uint32_t>(ZVIORouter::STATE_RUNNING));
  EXPECT_EQ(router->PushSample(&last, zvmaf::STATUS_EOS), zvmaf::STATUS_EOS);
  ASSERT_TRUE(AwaitState(router, ZVIORouter::STATE_FINISHED));
  // Only the ten plain pushes count: the sample passed along with the two statuses is not
  // delivered.
  EXPECT_EQ(delivered, 10);
}

TEST(RouterPushInput, PushedSamplesAreRoutedUntilTheEnd) { PushThrough(true); }

TEST(RouterPushInput, ASessionWithoutStatisticsRoutesAllTheSame) { PushThrough(false); }

TEST(RouterPushInput, OnlyThePushInputTakesSamplesButAnyInputTakesTheEnd) {
  ZVIORouter::OpenParams params;
  std::atomic<bool> end{false};
  // The callback does not return until the flag is set, which holds the session in RUNNING while
  // the test pushes.
  params.inputAPICallback = [&end](zvmaf::media::Sample&) {
    while (!end) zvmaf::Thread::SleepMS(1);
    return static_cast<int32_t>(zvmaf::STATUS_EOS);
  };
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(AwaitState(router, ZVIORouter::STATE_RUNNING));
  // The input here is the API callback, so a plain sample is refused, while the form with an
  // ending status below is taken.
  EXPECT_EQ(router->PushSample(VideoSample(0)), zvmaf::STATUS_INVALID_STATE);
  const zvmaf::media::Sample sample = VideoSample(0);
  EXPECT_EQ(router->PushSample(&sample, zvmaf::STATUS_INTERRUPTED), zvmaf::STATUS_INTERRUPTED);
  // The state can be checked without a wait, since the input callback is still blocked and the
  // session cannot go on to FINISHED.
  EXPECT_EQ(router->GetState(), static_cast<uint32_t>(ZVIORouter::STATE_INTERRUPTED));
  // Must come before the wait below: the session finishes only after the input callback has
  // returned.
  end = true;
  ASSERT_TRUE(AwaitState(router, ZVIORouter::STATE_FINISHED));
  zvmaf::SharedPointer<ZVIORouter> closed(new ZVIORouter());
  EXPECT_EQ(closed->PushSample(VideoSample(0)), zvmaf::STATUS_INVALID_STATE);
}

std::string Packets(char fill, size_t count) {
  std::string bytes;
  // A packet is the sync byte 0x47 and 187 fill bytes, 188 in all; seven of them make a datagram
  // of 1316 bytes.
  for (size_t i = 0; i < count; ++i) bytes += '\x47' + std::string(187, fill);
  return bytes;
}

// A bare reader's input: the bytes the TS callback was given.
class ReaderInput {
 public:
  explicit ReaderInput(const zvmaf::SharedPointer<zvmaf_test::ManualClock>& clock)
      : port_(zvmaf_test::FreePort(SOCK_DGRAM)) {
    ZVIORouter::OpenParams params;
    params.config.mutable_input()->mutable_url()->set_url("udp://127.0.0.1:" + std::to_string(port_));
    // Only the TS callback is set, so the bytes are handed on as they were read. Returning the
    // full size tells the router that all of them were taken.
    params.tsOutputCallback = [this](const uint8_t* data, uint64_t size) {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(reinterpret_cast<const char*>(data), size);
      return static_cast<int64_t>(size);
    };
    // Created last, in the body, because the session may call back at once and the callback uses
    // the mutex and the byte string. A constructor cannot use gtest's fatal assertions, so the
    // test checks the pointer itself.
    EXPECT_EQ(ZVIORouter::Create(router_, params, clock), zvmaf::STATUS_SUCCESS);
  }
  const zvmaf::SharedPointer<ZVIORouter>& router() { return router_; }
  size_t Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size();
  }
  // Sends `datagram` until the input takes one (its socket opens on the session's threads).
  bool SendUntilTaken(const std::string& datagram) {
    // A datagram sent before the socket is open is lost, hence the repeats: at most 20, each given
    // 500 ms, about ten seconds in all. Any growth since the last send counts as taken.
    for (int attempt = 0; attempt < 20; ++attempt) {
      const size_t before = Received();
      if (!peer_.SendTo(port_, datagram.data(), datagram.size())) return false;
      if (zvmaf_test::AwaitTrue([&] { return Received() > before; }, std::chrono::milliseconds(500))) return true;
    }
    return false;
  }
  zvmaf_test::UdpPeer& peer() { return peer_; }
  uint16_t port() const { return port_; }

 private:
  const uint16_t port_;
  zvmaf_test::UdpPeer peer_;
  zvmaf::SharedPointer<ZVIORouter> router_;
  std::mutex mutex_;
  std::string bytes_;
};

// The reader waits for its input's data: a datagram that comes while it waits is handed on
// at once, on a clock that never moves.
TEST(RouterWaits, DataWakesTheBareReaderInput) {
  // As this clock stands still, no timed wait on it can run out; only arriving data can move the
  // reader on.
  const auto clock = zvmaf_test::ManualClock::Create();
  ReaderInput input(clock);
  ASSERT_TRUE(input.router().HasObject());
  ASSERT_TRUE(AwaitState(input.router(), ZVIORouter::STATE_RUNNING));
  ASSERT_TRUE(input.SendUntilTaken(Packets('a', 7)));
  for (char fill : {'b', 'c', 'd'}) {
    const size_t before = input.Received();
    const std::string datagram = Packets(fill, 7);
    ASSERT_TRUE(input.peer().SendTo(input.port(), datagram.data(), datagram.size()));
    // The count has to grow by exactly one datagram, 1316 bytes. The five seconds are real time
    // and only bound a failing test.
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return input.Received() == before + datagram.size(); },
                                      std::chrono::seconds(5)))
        << fill;
  }
}

// Close ends the session in each wait of the router's thread, none of which the clock, never
// moved here, could end: the stop wakes it, and the thread's end wakes Close.
TEST(RouterWaits, CloseEndsEachWaitOfTheSession) {
  const struct {
    const char* name;
    // Opens a session on `clock` and returns once its thread waits.
    std::function<zvmaf::SharedPointer<ZVIORouter>(const zvmaf::SharedPointer<zvmaf_test::ManualClock>&)> open;
  } cases[] = {
      {"the push input waiting for its end",
       [](const zvmaf::SharedPointer<zvmaf_test::ManualClock>& clock) {
         ZVIORouter::OpenParams params;
         // Nothing is pushed, so the session has only the end of its input to wait for.
         params.config.set_input_method("push");
         zvmaf::SharedPointer<ZVIORouter> router;
         EXPECT_EQ(ZVIORouter::Create(router, params, clock), zvmaf::STATUS_SUCCESS);
         EXPECT_TRUE(AwaitState(router, ZVIORouter::STATE_RUNNING));
         return router;
       }},
      {"the back-off before a restart",
       [](const zvmaf::SharedPointer<zvmaf_test::ManualClock>& clock) {
         // Shared, because the router keeps the callback after this function has returned; the
         // copy captured below keeps the input and its mutex alive until then.
         auto input = std::make_shared<EndingInput>(clock);
         ZVIORouter::OpenParams params;
         params.config.set_input_loop(2);
         params.inputAPICallback = [input](zvmaf::media::Sample& sample) { return input->Callback()(sample); };
         zvmaf::SharedPointer<ZVIORouter> router;
         EXPECT_EQ(ZVIORouter::Create(router, params, clock), zvmaf::STATUS_SUCCESS);
         EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return input->Runs() == 1; }));
         // The input has run once and the thread now sleeps in its ten-second back-off, which
         // cannot run out because the clock does not move.
         EXPECT_TRUE(clock->AwaitSleeping());
         return router;
       }},
      {"the bare reader waiting for data",
       [](const zvmaf::SharedPointer<zvmaf_test::ManualClock>& clock) {
         auto input = std::make_shared<ReaderInput>(clock);
         EXPECT_TRUE(AwaitState(input->router(), ZVIORouter::STATE_RUNNING));
         EXPECT_TRUE(input->SendUntilTaken(Packets('a', 7)));
         return input->router();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a clock of its own, so a sleeper left from the case before cannot be taken
    // for this one.
    const auto clock = zvmaf_test::ManualClock::Create();
    zvmaf::SharedPointer<ZVIORouter> router = c.open(clock);
    ASSERT_TRUE(router.HasObject());
    const int64_t before = clock->NowMS();
    // The lambda holds its own reference, so the router lives as long as the Close call does, even
    // if the time limit passes first.
    EXPECT_TRUE(zvmaf_test::EndsWithin([router] { router->Close(); }));
    // The clock still shows the same time, so it was the stop that ended the wait and not a
    // deadline.
    EXPECT_EQ(clock->NowMS(), before);
  }
}

// The pushed end wakes the session's wait for its input: the session finishes on a clock
// that never moves.
TEST(RouterWaits, ThePushedEndWakesTheWaitForTheInput) {
  const auto clock = zvmaf_test::ManualClock::Create();
  ZVIORouter::OpenParams params;
  params.config.set_input_method("push");
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params, clock), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(AwaitState(router, ZVIORouter::STATE_RUNNING));
  // The end is pushed only once the thread is really waiting; pushed sooner, it could be found
  // before the wait began, and the wake-up would not be tested.
  ASSERT_TRUE(clock->AwaitSleeping());
  const zvmaf::media::Sample last = VideoSample(0);
  EXPECT_EQ(router->PushSample(&last, zvmaf::STATUS_EOS), zvmaf::STATUS_EOS);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return router->GetState() == ZVIORouter::STATE_FINISHED; },
                                    std::chrono::seconds(5)));
}

}  // namespace
