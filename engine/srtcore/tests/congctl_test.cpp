/*
 * Checks how a congestion controller is chosen by name, fed with events and read back as a send
 * period and a window. A controller reads its engine through CongestionEngineView and connects
 * slots to it; the engine then emits events into those slots. Some tests drive FileCC and LiveCC
 * through a small engine with settable readings, others go through srt::CUDT, where setupCC has to
 * succeed before updateCC can pace anything. The bandwidth rules are checked apart from both, as a
 * function from settings to a step. Where results depend on time, a manual clock stands in for the
 * real one.
 */
#include "srtcore/congctl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "manual_time_source.h"
#include "srtcore/core.h"
#include "srtcore/handshake.h"
#include "srtcore/packet.h"
#include "srtcore/packet_filter.h"

namespace {

using srt::CcEventArg;

// The readings a controller takes from its engine, set by the test, and the engine's slot lists.
class CongestionTestEngine final : public srt::CongestionEngineView {
 public:
  // Plain public fields, so a test can change a reading between two events; the controller sees
  // the new value when it next asks.
  int32_t flowWindow = 8192;
  int32_t lastSent = 1000;
  // In microseconds, so this is 100 ms.
  int32_t rtt = 100000;
  int32_t rate = 1000;
  int32_t capacity = 10000;
  // Together with the payload size of 1456 this leaves 44 header bytes a packet, which the live
  // pacing figures below include.
  int32_t mss = 1500;
  int32_t lossLength = 0;
  int32_t payloadSize = 1456;
  // Zero means that no size is set, and the maximum payload size then applies.
  int32_t payloadSetting = 0;
  // One list for each event from 0 to 8. The index is not checked here, so this engine must not be
  // given event 9, which srt::CUDT does accept and ignore.
  std::vector<std::unique_ptr<srt::EventSlotBase>> slots[9];

  int32_t flowWindowSize() const override { return flowWindow; }
  int32_t sndSeqNo() const override { return lastSent; }
  int32_t SRTT() const override { return rtt; }
  int32_t deliveryRate() const override { return rate; }
  int32_t bandwidth() const override { return capacity; }
  int32_t MSS() const override { return mss; }
  int32_t sndLossLength() const override { return lossLength; }
  int32_t maxPayloadSize() const override { return payloadSize; }
  int32_t OPT_PayloadSize() const override { return payloadSetting; }
  // Takes ownership of the slot, which lives until the engine is destroyed.
  void connectEventSlot(int event, srt::EventSlotBase* slot) override {
    slots[event].emplace_back(slot);
  }
  void emit(int event, CcEventArg arg) {
    for (const auto& slot : slots[event]) slot->emit(event, arg);
  }
};

TEST(CongestionControl, IsChosenByItsExactName) {
  struct Case {
    const char* name;
    int index;
    int style;
  };
  // Case, spaces and the empty name all count: nothing is trimmed or defaulted, and an unknown
  // name has index -1.
  const Case cases[] = {{"live", 0, srt::REXMIT_FAST}, {"file", 1, srt::REXMIT_LATE},
                        {"File", -1, 0},  {"", -1, 0},  {"vod", -1, 0}, {"live ", -1, 0}};
  for (const Case& each : cases) {
    // The quotes make the trailing space of "live " visible in a failure message.
    SCOPED_TRACE(std::string("\"") + each.name + "\"");
    auto engine = std::make_shared<CongestionTestEngine>();
    EXPECT_EQ(srt::congestionControlIndex(each.name), each.index);
    const auto controller = srt::createCongestionControl(each.name, engine);
    // Stops the test on a mismatch, so that a null controller is not used below.
    ASSERT_EQ(controller != nullptr, each.index >= 0);
    if (controller == nullptr) continue;
    EXPECT_EQ(controller->retransmissionStyle(), each.style);
    EXPECT_EQ(dynamic_cast<srt::LiveCC*>(controller.get()) != nullptr, each.index == 0);
  }
}

// Notes each event it is given, and its own end.
class RecordingEventSlot final : public srt::EventSlotBase {
 public:
  // Keeps a reference to the list, which must outlive the slot because the destructor still writes
  // to it.
  RecordingEventSlot(std::vector<std::string>& calls, std::string name)
      : calls_(calls), name_(std::move(name)) {}
  ~RecordingEventSlot() override { calls_.push_back(name_ + " freed"); }
  void emit(int event, CcEventArg arg) override {
    // A timer stage is read as a number as well, so OfStage(2) is noted as 2.
    calls_.push_back(name_ + " " + std::to_string(event) + ":" + std::to_string(arg.value.number));
  }

 private:
  std::vector<std::string>& calls_;
  std::string name_;
};

TEST(CongestionControl, EngineRunsItsSlotsInTheOrderConnectedAndFreesThemWithTheController) {
  // Declared before the engine, and so destroyed after it: slots freed by the engine can still
  // write here.
  std::vector<std::string> calls;
  srt::CUDT engine(nullptr);
  EXPECT_THROW(
      {
        try {
          engine.requireController();
        } catch (const srt::CUDTException& error) {
          // Major 2 and minor 2, the connection that does not exist. The exception is thrown on so
          // that EXPECT_THROW sees it too.
          EXPECT_EQ(error.GetErrorCode(), 2002);
          throw;
        }
      },
      srt::CUDTException);
  // The engine owns the slot from here on, so the test never deletes it.
  engine.connectEventSlot(srt::CC_EVENT_ACK, new RecordingEventSlot(calls, "a"));
  engine.connectEventSlot(srt::CC_EVENT_TIMER, new RecordingEventSlot(calls, "t"));
  // Event 9 is out of range. The slot is freed at once, which is why its end is the first entry in
  // the list.
  engine.connectEventSlot(9, new RecordingEventSlot(calls, "ignored"));
  engine.connectEventSlot(srt::CC_EVENT_ACK, new RecordingEventSlot(calls, "b"));
  engine.emitEvent(srt::CC_EVENT_ACK, CcEventArg::OfNumber(7));
  engine.emitEvent(srt::CC_EVENT_TIMER, CcEventArg::OfStage(2));
  engine.emitEvent(9, CcEventArg::OfNumber(1));
  // An event without slots is allowed and does nothing.
  engine.emitEvent(srt::CC_EVENT_SEND, CcEventArg::OfNumber(1));
  // Slots are freed by event number and then in the order connected: a and b of event 1 go before
  // t of event 4, although t was connected before b.
  engine.releaseCongestionControl();
  // After the release this reaches no slot, so the list gains no entry with 8.
  engine.emitEvent(srt::CC_EVENT_ACK, CcEventArg::OfNumber(8));
  EXPECT_EQ(calls, (std::vector<std::string>{"ignored freed", "a 1:7", "b 1:7", "t 4:2",
                                             "a freed", "b freed", "t freed"}));
}

TEST(CongestionControl, EngineSetUpRefusesAnUnknownNameOrABadFilterAndNeedsItsSendBuffer) {
  struct Case {
    const char* name;
    const char* filter;
    int result;
    bool live;
  };
  // The results show the order of the checks: first the name, then the filter, then the buffers.
  // No row has buffers, yet a bad filter gives REJ_FILTER and not REJ_IPE.
  const Case cases[] = {
      {"live", "", srt::REJ_IPE, true},       // chosen, but nothing to pace yet
      {"file", "", srt::REJ_IPE, false},
      {"File", "", srt::REJ_CONGESTION, false}, {"", "", srt::REJ_CONGESTION, false},
      {"live", "fec,rows:2", srt::REJ_FILTER, true},  // no cols: the filter cannot be made
      {"live", "fec,cols:10", srt::REJ_IPE, true},
  };
  // Has to come before setupCC, which looks the fec filter up by name.
  srt::PacketFilter::RegisterBuiltinFilters();
  for (const Case& each : cases) {
    SCOPED_TRACE(std::string(each.name) + "/" + each.filter);
    srt::CUDT engine(nullptr);
    engine.config().congestionType.set(each.name);
    engine.config().packetFilterConfig.set(each.filter);
    srt_test::SrtLogCapture log;
    EXPECT_EQ(engine.setupCC(), each.result);
    // A refused name leaves no controller behind, so the checks below do not apply. After the
    // other refusals the controller exists and can be fetched.
    if (each.result == srt::REJ_CONGESTION) {
      EXPECT_THROW(engine.requireController(), srt::CUDTException);
      continue;
    }
    EXPECT_EQ(dynamic_cast<srt::LiveCC*>(&engine.requireController()) != nullptr, each.live);
    if (each.result == srt::REJ_IPE) {
      EXPECT_TRUE(log.Has("updateCC: CAN'T DO UPDATE - congctl ready; sending buffer NOT CREATED"));
      EXPECT_TRUE(log.Has("setupCC: IPE: resrouces not yet initialized!"));
    }
  }
}

TEST(CongestionControl, EngineTakesThePeriodInWholeMicrosecondsAfterTheEventsThatChangeIt) {
  struct Case {
    const char* name;
    int64_t maxBandwidth;
    int64_t inputBandwidth;
    int64_t periodUs;       // after setup
    int64_t periodAfterUs;  // after a 100-byte packet and an ACK
    int window;
  };
  // An opened engine not yet connected: payload 1488, so a live packet has 12 header bytes;
  // payload setting 1316.
  const Case cases[] = {
      {"file", 0, 0, 1, 1, 16},
      {"live", -1, 0, 10, 10, -1},          // 1 Gbit/s: 10.624 µs
      {"live", 1000000, 0, 1328, 1318, -1},  // exactly 1328
      {"live", 3000000, 0, 442, 439, -1},    // 442.67, then 439.33
      {"live", 0, 1000000, 1062, 1054, -1},  // 1250000 bytes/s with the overhead: 1062.4
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::string(each.name) + " " + std::to_string(each.maxBandwidth) + "/" +
                 std::to_string(each.inputBandwidth));
    // The clock stands still during the case, so for "file" the ACK below falls within the first
    // 10 ms and changes nothing.
    srt_test::ScopedManualTime time;
    srt::CUDT engine(nullptr);
    engine.config().congestionType.set(each.name);
    engine.config().maxBandwidth = each.maxBandwidth;
    engine.config().inputBandwidth = each.inputBandwidth;
    engine.open();
    // Must come after open() and before setupCC, which returns REJ_IPE while there is no send
    // buffer.
    ASSERT_TRUE(engine.allocateBuffers(nullptr));
    ASSERT_EQ(engine.setupCC(), 0);
    EXPECT_EQ(engine.sendPeriod(), srt::Clock::FromMicroseconds(each.periodUs));
    // The live controller opens its window to the flow window once it has a bandwidth.
    EXPECT_EQ(engine.congestionWindow(), each.window >= 0 ? each.window : engine.flowWindowSize());

    srt::Packet packet;
    packet.AllocatePayload(100);
    // The 100-byte packet lowers the average payload from 1316 to (1316 * 127 + 100) / 128 = 1306,
    // but the period does not move yet.
    EXPECT_TRUE(engine.updateCC(srt::CC_EVENT_SEND, CcEventArg::OfPacket(packet)));
    EXPECT_EQ(engine.sendPeriod(), srt::Clock::FromMicroseconds(each.periodUs));
    EXPECT_TRUE(engine.updateCC(srt::CC_EVENT_ACK, CcEventArg::OfNumber(engine.currentSendSequence())));
    // The ACK applies the new average: 1306 + 12 = 1318 bytes, so 1318 µs at 1000000 bytes a
    // second. Fractions are cut off, as in 439.33 to 439.
    EXPECT_EQ(engine.sendPeriod(), srt::Clock::FromMicroseconds(each.periodAfterUs));
  }
}

// An option change on an application thread reaches the controller while the receive worker
// feeds it ACKs and timer stages and the send worker its packets.
TEST(CongestionControl, ControllerTakesLiveBandwidthChangesBesideTheWorkersEvents) {
  for (const char* name : {"live", "file"}) {
    SCOPED_TRACE(name);
    srt::CUDT engine(nullptr);
    engine.config().congestionType.set(name);
    engine.config().maxBandwidth = 0;
    engine.config().inputBandwidth = 1000000;
    engine.open();
    ASSERT_TRUE(engine.allocateBuffers(nullptr));
    ASSERT_EQ(engine.setupCC(), 0);
    std::thread options([&engine] {
      // Runs through the three INIT numbers: 0 for setup, 1 for a changed input bandwidth and 2
      // for a changed overhead.
      for (int i = 0; i < 500; ++i) engine.updateCC(srt::CC_EVENT_INIT, CcEventArg::OfInit(i % 3));
    });
    std::thread sender([&engine] {
      // The packet belongs to this thread alone, so the engine and its controller are all that the
      // threads share.
      srt::Packet packet;
      packet.AllocatePayload(1316);
      for (int i = 0; i < 500; ++i) engine.updateCC(srt::CC_EVENT_SEND, CcEventArg::OfPacket(packet));
    });
    for (int i = 0; i < 500; ++i) {
      engine.updateCC(srt::CC_EVENT_ACK, CcEventArg::OfNumber(engine.currentSendSequence()));
      engine.updateCC(srt::CC_EVENT_TIMER, CcEventArg::OfStage(srt::CC_TIMER_REXMIT_TIMEOUT));
    }
    // Both threads must have ended before the last ACK, so that nothing changes the period between
    // that ACK and the check.
    options.join();
    sender.join();
    engine.updateCC(srt::CC_EVENT_ACK, CcEventArg::OfNumber(engine.currentSendSequence()));
    // "file" has no fixed result here, because its period depends on the real time that passed
    // between the ACKs.
    if (std::string(name) == "live") {
      // 1316-byte packets and 12 header bytes at 1250000 bytes/s: 1062.4 µs.
      EXPECT_EQ(engine.sendPeriod(), srt::Clock::FromMicroseconds(1062));
    }
  }
}

TEST(CongestionControl, BandwidthSettingsReachTheControllerByTheirRules) {
  // A value that no row expects as a real result, so it can mean that the step must leave the
  // setting alone.
  constexpr int64_t kNone = INT64_MIN;  // no setBandwidth / no sampling change
  struct Case {
    const char* name;
    int event;
    int32_t number;
    srt::CongestionBandwidthSettings settings;  // maximum, input, minimum input, overhead
    int64_t measured;
    int64_t maximum, input, sampling;
    bool refresh;
  };
  // The overhead is a percentage added to the input and cut to whole bytes: 999 with 5 gives 999 *
  // 105 / 100 = 1048. A minimum input replaces a lower measured rate first: 2000000 instead of
  // 800000, then 25 percent more makes 2500000. A measured rate of -1 means none yet, while 0
  // counts as a rate.
  const Case cases[] = {
      {"fixed maximum at setup", srt::CC_EVENT_INIT, 0, {5000000, 0, 0, 25}, -1,
       5000000, 5000000, 0, true},
      {"default maximum (-1) at setup", srt::CC_EVENT_INIT, 0, {-1, 0, 0, 25}, -1, -1, -1, 0,
       true},
      {"fixed maximum, input changed", srt::CC_EVENT_INIT, 1, {5000000, 1000, 0, 25}, -1, kNone,
       kNone, kNone, true},
      {"input with overhead", srt::CC_EVENT_INIT, 0, {0, 1000000, 0, 25}, -1, 0, 1250000, 0,
       true},
      {"input 999 with overhead 5", srt::CC_EVENT_INIT, 1, {0, 999, 0, 5}, -1, 0, 1048, 0, true},
      {"nothing set: measure", srt::CC_EVENT_INIT, 0, {0, 0, 0, 25}, -1, 0, 0, 500000, true},
      {"overhead changed: sampling kept", srt::CC_EVENT_INIT, 2, {0, 0, 0, 25}, -1, 0, 0, kNone,
       true},
      {"huge input saturates", srt::CC_EVENT_INIT, 0, {0, INT64_MAX, 0, 25}, -1, 0, INT64_MAX, 0,
       true},
      {"measured rate on an ACK", srt::CC_EVENT_ACK, 5, {0, 0, 0, 25}, 800000, 0, 1000000, kNone,
       true},
      {"minimum input above the measured", srt::CC_EVENT_LOSS_REPORT, 0, {0, 0, 2000000, 25},
       800000, 0, 2500000, kNone, true},
      {"timer", srt::CC_EVENT_TIMER, 0, {0, 0, 0, 0}, 0, 0, 0, kNone, true},
      {"group sync", srt::CC_EVENT_GROUP_SYNC, 0, {0, 0, 0, 100}, 10, 0, 20, kNone, true},
      {"no measurement yet", srt::CC_EVENT_ACK, 5, {0, 0, 0, 25}, -1, kNone, kNone, kNone, true},
      {"input set: no measurement", srt::CC_EVENT_ACK, 5, {0, 1000, 0, 25}, 800000, kNone, kNone,
       kNone, true},
      {"maximum set: no measurement", srt::CC_EVENT_ACK, 5, {-1, 0, 0, 25}, 800000, kNone, kNone,
       kNone, true},
      {"ACKACK", srt::CC_EVENT_ACKACK, 5, {0, 0, 0, 25}, 800000, kNone, kNone, kNone, false},
      {"send", srt::CC_EVENT_SEND, 0, {0, 0, 0, 25}, 800000, kNone, kNone, kNone, false},
      {"receive", srt::CC_EVENT_RECEIVE, 0, {0, 0, 0, 25}, 800000, kNone, kNone, kNone, false},
      {"user", srt::CC_EVENT_USER, 0, {0, 0, 0, 25}, 800000, kNone, kNone, kNone, true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const srt::CongestionBandwidthStep step =
        srt::congestionBandwidthStep(each.event, each.number, each.settings, each.measured);
    // The bandwidth values have a meaning only when this flag is set, so they are compared only
    // then.
    EXPECT_EQ(step.setBandwidth, each.maximum != kNone);
    if (step.setBandwidth) {
      EXPECT_EQ(step.maximum, each.maximum);
      EXPECT_EQ(step.input, each.input);
    }
    // Sampling changes only at INIT. It is 500000 µs when neither a maximum nor an input is set,
    // and 0, which turns it off, when one is.
    EXPECT_EQ(step.setSampling, each.sampling != kNone);
    if (step.setSampling) {
      EXPECT_EQ(step.samplingPeriodUs, static_cast<uint64_t>(each.sampling));
    }
    EXPECT_EQ(step.refresh, each.refresh);
  }
}

// One step of a FileCC case: move the clock, deliver an event (or, for kSetBandwidth, set the
// maximum bandwidth to `number`), then the controller's state.
constexpr int kSetBandwidth = -1;
struct FileCcStep {
  // Time since the previous step, passed before the event is delivered.
  int64_t advanceUs;
  int event;
  int32_t number;
  // Used for loss reports only; the other events take `number`.
  std::vector<uint32_t> words;
  int32_t lossLength;  // packets in the sender's loss list meanwhile
  double period;
  double window;
  bool slowStart;
};

struct FileCcCase {
  const char* name;
  int32_t flowWindow;
  // The last sent sequence while the controller is built, from which its first ACK is counted.
  int32_t lastSent;
  int32_t rate;
  std::vector<FileCcStep> steps;
};

TEST(CongestionControl, FileCcFollowsEachSequenceOfEventsToTheExactPeriodAndWindow) {
  // In a loss report the top bit marks the start of a range, and the next word is its end:
  // 0x80000000 | 1020 followed by 1030 means 1020 to 1030. A word without the bit is a single
  // packet.
  constexpr uint32_t kRangeStart = 0x80000000;
  constexpr int kAck = srt::CC_EVENT_ACK;
  constexpr int kLoss = srt::CC_EVENT_LOSS_REPORT;
  constexpr int kTimer = srt::CC_EVENT_TIMER;
  // Round trip 100 ms, link capacity 10000 packets/s, MSS 1500 throughout.
  const FileCcCase cases[] = {
      {"slow start across the sequence wrap, then rate control", 100, 0x7FFFFFFA, 1000,
       {
           {5000, kAck, 4, {}, 0, 1.0, 16, true},  // within 10 ms of the start: nothing
           {5000, kAck, 4, {}, 0, 1.0, 27, true},  // 0x7FFFFFFA..4 is 11 packets
           {9999, kAck, 1100, {}, 0, 1.0, 27, true},
           {1, kAck, 1100, {}, 0, 990.09900990099015, 1124, false},
           {10000, kAck, 1200, {}, 0, 980.3921568627452, 126, false},
       }},
      {"loss reports: a light one, then one period of at most five slow-downs", 8192, 1000,
       1000,
       {
           {0, kLoss, 0, {1001}, 1, 1000, 16, false},  // 10 per mille: only noted
           {0, kLoss, 0, {1005}, 5, 1030, 16, false},  // after the last decrease: a new period
           {0, kLoss, 0, {kRangeStart | 1020, 1030}, 5, 1061, 16, false},
           {0, kLoss, 0, {1040}, 5, 1093, 16, false},
           {0, kLoss, 0, {1045}, 5, 1126, 16, false},
           {0, kLoss, 0, {1049}, 5, 1160, 16, false},
           {0, kLoss, 0, {1050}, 5, 1160, 16, false},
           // The first ACK after a loss only clears it; the next speeds up.
           {10000, kAck, 1100, {}, 5, 1160, 126, false},
           {10000, kAck, 1200, {}, 5, 1158.6559590874585, 126, false},
       }},
      {"an empty loss report changes nothing", 8192, 1000, 1000,
       {{0, kLoss, 0, {}, 5, 1.0, 16, true}}},
      {"a retransmission stage of the timer ends slow start", 8192, 1000, 1000,
       {
           {0, kTimer, srt::CC_TIMER_CHECK, {}, 0, 1.0, 16, true},
           {0, kTimer, srt::CC_TIMER_FAST_REXMIT, {}, 0, 1000, 16, false},
           {0, kTimer, srt::CC_TIMER_REXMIT_TIMEOUT, {}, 0, 1000, 16, false},
       }},
      {"without a delivery rate the window over a round trip sets the period", 8192, 1000, 0,
       {{0, kTimer, srt::CC_TIMER_REXMIT_TIMEOUT, {}, 0, 16.0 / 110000, 16, false}}},
      {"a maximum sending rate bounds the period", 8192, 1000, 1000,
       {
           {0, kSetBandwidth, 1500000, {}, 0, 1.0, 16, true},
           {10000, kAck, 1010, {}, 0, 1000, 27, true},
           {0, kSetBandwidth, 0, {}, 0, 1000, 27, true},
           // Less than one packet a second: the period follows the rate, not a zero divisor.
           {0, kSetBandwidth, 1000, {}, 0, 1000, 27, true},
           {10000, kAck, 1010, {}, 0, 1500000, 28, true},
       }},
  };
  for (const FileCcCase& each : cases) {
    SCOPED_TRACE(each.name);
    // Must exist before the controller, whose first 10 ms count from its construction.
    srt_test::ScopedManualTime time;
    srt_test::QuietSrtLog quiet;
    auto engine = std::make_shared<CongestionTestEngine>();
    // These readings are set before the controller is built, because it takes its first sequence
    // and its largest window from them then.
    engine->flowWindow = each.flowWindow;
    engine->lastSent = each.lastSent;
    engine->rate = each.rate;
    srt::FileCC controller(engine);
    EXPECT_EQ(controller.maxCongestionWindow(), each.flowWindow);
    // Every slow-down is taken at the same last sent sequence.
    engine->lastSent = 1050;
    for (size_t i = 0; i < each.steps.size(); ++i) {
      const FileCcStep& step = each.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      time->AdvanceUS(step.advanceUs);
      // Set before the event, since the controller asks the engine for it while handling the
      // event.
      engine->lossLength = step.lossLength;
      // Not an event but a direct call. The table shows that it leaves the period alone until the
      // next ACK: 1500000 bytes a second at 1500 a packet then gives 1000 µs.
      if (step.event == kSetBandwidth) {
        controller.setBandwidth(step.number, 0);
      } else if (step.event == srt::CC_EVENT_LOSS_REPORT) {
        // An empty list is passed with a count of 0, which must end neither slow start nor the
        // period.
        engine->emit(step.event, CcEventArg::OfArray(step.words.data(), step.words.size()));
      } else {
        engine->emit(step.event, step.event == srt::CC_EVENT_TIMER
                                           ? CcEventArg::OfStage(step.number)
                                           : CcEventArg::OfNumber(step.number));
      }
      // Slow-downs lengthen the period by 3 percent, rounded up: 1000, 1030, 1061, 1093, 1126,
      // 1160. Speed-ups add packets a second: 990.099 µs is 1010 a second and 980.392 is 1020, one
      // ACK later.
      EXPECT_DOUBLE_EQ(controller.sendPeriodUs(), step.period);
      // In slow start the window grows by the packets acknowledged, 16 + 11 = 27. Afterwards it
      // follows the delivery rate over the round trip plus 10 ms: 1000 * 0.11 + 16 = 126.
      EXPECT_DOUBLE_EQ(controller.congestionWindow(), step.window);
      EXPECT_EQ(controller.inSlowStart(), step.slowStart);
    }
  }
}

TEST(CongestionControl, FileCcAsksForAnImmediateAckForShortPacketsOnly) {
  auto engine = std::make_shared<CongestionTestEngine>();
  srt_test::ScopedManualTime time;
  srt::FileCC controller(engine);
  srt::Packet packet;
  for (const auto& [length, immediate] :
       std::vector<std::pair<size_t, bool>>{{0, true}, {1455, true}, {1456, false}}) {
    // The limit is the engine's maximum payload of 1456: a full packet waits for the regular ACK,
    // while one byte less, or none, asks at once.
    packet.AllocatePayload(length);
    EXPECT_EQ(controller.wantsImmediateAck(packet), immediate) << length;
  }
  EXPECT_EQ(controller.minLossReportIntervalUs(), 0);
  EXPECT_EQ(controller.maxSendBandwidth(), 0);
  // Adds the time that 10 lost packets take at 1000 packets a second, 10000 µs. With a rate of 0
  // the interval is kept, as there is nothing to divide by.
  EXPECT_EQ(controller.adjustLossReportInterval(300000, 1000, 10), 310000);
  EXPECT_EQ(controller.adjustLossReportInterval(300000, 0, 10), 300000);
}

TEST(CongestionControl, LiveCcPacesItsAveragePacketAtItsBandwidth) {
  auto engine = std::make_shared<CongestionTestEngine>();
  engine->payloadSetting = 1316;  // header 1500 - 1456 = 44 bytes
  engine->flowWindow = 4096;
  srt::LiveCC controller(engine);
  // 1316 + 44 = 1360 bytes at 125000000 bytes a second.
  EXPECT_DOUBLE_EQ(controller.sendPeriodUs(), 10.88);
  // A starting value that holds until a bandwidth is set; then the window becomes the flow window.
  EXPECT_EQ(controller.congestionWindow(), 1000.0);
  EXPECT_EQ(controller.maxSendBandwidth(), 125000000);

  // A short packet moves the average by 1/128 at once, the period only at the next ACK or
  // retransmission stage of the timer.
  srt::Packet packet;
  packet.AllocatePayload(100);
  engine->emit(srt::CC_EVENT_SEND, CcEventArg::OfPacket(packet));
  // Whole-number division: 167232 / 128 = 1306.5 becomes 1306.
  EXPECT_EQ(controller.averagePayloadSize(), (1316u * 127 + 100) / 128);
  EXPECT_DOUBLE_EQ(controller.sendPeriodUs(), 10.88);
  engine->emit(srt::CC_EVENT_TIMER, CcEventArg::OfStage(srt::CC_TIMER_CHECK));
  EXPECT_DOUBLE_EQ(controller.sendPeriodUs(), 10.88);
  engine->emit(srt::CC_EVENT_TIMER, CcEventArg::OfStage(srt::CC_TIMER_REXMIT_TIMEOUT));
  // 1350 bytes now take 10.8 µs. The CHECK stage above left the period as it was, so the stage
  // matters and not just the timer event.
  EXPECT_DOUBLE_EQ(controller.sendPeriodUs(), (44.0 + 1306) / 125000000 * 1000000);

  struct Case {
    int64_t maximum, input, bandwidth;
  };
  // A positive maximum wins over the input, and the input counts when the maximum is 0. A negative
  // value in either brings back the default of 125000000.
  const Case cases[] = {
      {0, 0, 125000000},         // nothing to set: kept
      {1250000, 0, 1250000},     {0, 2500000, 2500000}, {5000000, 2500000, 5000000},
      {-1, 0, 125000000},        {0, -3, 125000000},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::to_string(each.maximum) + "/" + std::to_string(each.input));
    // A new controller for each case: its average is still 1316, not the 1306 reached above, which
    // gives the 1360 bytes expected below.
    srt::LiveCC fresh(engine);
    fresh.setBandwidth(each.maximum, each.input);
    EXPECT_EQ(fresh.maxSendBandwidth(), each.bandwidth);
    // No event is emitted here, so setBandwidth alone has to recompute the period, unlike in
    // FileCC.
    EXPECT_DOUBLE_EQ(fresh.sendPeriodUs(), 1360.0 / each.bandwidth * 1000000);
    EXPECT_EQ(fresh.congestionWindow(), each.maximum == 0 && each.input == 0 ? 1000.0 : 4096.0);
  }
  // Half the interval, without the packet rate or the loss count that FileCC adds to it.
  EXPECT_EQ(controller.adjustLossReportInterval(300000, 1000, 10), 150000);
  EXPECT_EQ(controller.minLossReportIntervalUs(), 20000);
}

TEST(CongestionControl, LiveCcTakesMessagesUpToItsPayloadSizeOnly) {
  struct Case {
    int32_t setting;
    int api;
    int direction;
    size_t size;
    const char* refusal;  // null: accepted
  };
  // The size is an upper limit for sending and a lower limit for receiving, where the buffer must
  // hold the largest possible message. The last two rows have a fitting size and are still
  // refused, because of the API alone.
  const Case cases[] = {
      {0, srt::TRANS_API_MESSAGE, srt::TRANS_SEND, 1456, nullptr},
      {0, srt::TRANS_API_MESSAGE, srt::TRANS_SEND, 1457,
       "LiveCC: payload size: 1457 exceeds maximum allowed 1456"},
      {1316, srt::TRANS_API_MESSAGE, srt::TRANS_SEND, 1316, nullptr},
      {1316, srt::TRANS_API_MESSAGE, srt::TRANS_SEND, 1317,
       "LiveCC: payload size: 1317 exceeds maximum allowed 1316"},
      {1316, srt::TRANS_API_MESSAGE, srt::TRANS_RECEIVE, 1316, nullptr},
      {1316, srt::TRANS_API_MESSAGE, srt::TRANS_RECEIVE, 1315,
       "LiveCC: buffer size: 1315 is too small for the maximum possible 1316"},
      {1316, srt::TRANS_API_BUFFER, srt::TRANS_SEND, 10,
       "LiveCC: invalid API use. Only sendmsg/recvmsg allowed."},
      {1316, srt::TRANS_API_FILE, srt::TRANS_RECEIVE, 2000,
       "LiveCC: invalid API use. Only sendmsg/recvmsg allowed."},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::to_string(each.setting) + " " + std::to_string(each.size));
    auto engine = std::make_shared<CongestionTestEngine>();
    engine->payloadSetting = each.setting;
    srt::LiveCC controller(engine);
    // Created after the controller, so that the count below covers only what checkTransArgs logs.
    srt_test::SrtLogCapture log;
    // The data pointer is null even in the accepted cases: the decision rests on the API, the
    // direction and the size.
    EXPECT_EQ(controller.checkTransArgs(each.api, each.direction, nullptr, each.size, -1, false),
              each.refusal == nullptr);
    const auto lines = log.lines();
    if (each.refusal == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      // Exactly one line for each refusal; the assertion also guards the access to lines[0] below.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].text.find(each.refusal), std::string::npos) << lines[0].text;
    }
  }
}

}  // namespace
