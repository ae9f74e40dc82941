// Congestion control of a connected socket: the controller its engine chooses by name when the
// connection is agreed, "live" (LiveCC: pacing at a fixed maximum bandwidth, message size
// checks) or "file" (FileCC: slow start, then rate control slowed by loss reports and sped up
// by ACKs). A controller sends nothing itself. The engine tells it about protocol events
// through the event slots the controller connected when it was made, and after most events
// reads back the send period and the congestion window, which pace the sending path and bound
// the packets in flight. The engine also asks it a few questions (loss-report intervals,
// retransmission style, ACK pacing, whether an API call suits it).
//
// A controller reads its engine through CongestionEngineView, which CUDT answers for its
// connection (core_cc.cpp); tests give a stand-in with chosen readings. The engine's slots
// call into the controller, so the engine frees them together with it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "srtcore/clock.h"

namespace srt {

class Packet;

enum CcEvent : int {
  CC_EVENT_INIT = 0,
  CC_EVENT_ACK = 1,
  CC_EVENT_ACKACK = 2,
  CC_EVENT_LOSS_REPORT = 3,
  CC_EVENT_TIMER = 4,
  CC_EVENT_SEND = 5,
  CC_EVENT_RECEIVE = 6,
  CC_EVENT_USER = 7,
  CC_EVENT_GROUP_SYNC = 8,
};

// Subtypes of CC_EVENT_INIT: what changed.
enum CcInitSubtype : int32_t {
  CC_INIT_SETUP = 0,      // connection set up, or the maximum bandwidth changed
  CC_INIT_INPUT_BW = 1,   // the input bandwidth or its minimum changed
  CC_INIT_OVERHEAD = 2,   // the overhead percentage changed
};

// Stages of CC_EVENT_TIMER.
enum CcTimerStage : int32_t {
  CC_TIMER_CHECK = 0,
  CC_TIMER_FAST_REXMIT = 1,
  CC_TIMER_REXMIT_TIMEOUT = 2,
};

// What comes with an event, by value.
struct CcEventArg {
  enum Kind : int32_t { NONE = 0, PACKET = 1, ARRAY = 2, NUMBER = 3, STAGE = 4, INIT = 5 };

  Kind kind = NONE;
  union {
    const Packet* packet;
    const uint32_t* array;
    int32_t number;  // a sequence number, or a stage, or an init subtype
  } value{};
  size_t count = 0;  // of the array's words

  static CcEventArg OfPacket(const Packet& packet);
  static CcEventArg OfArray(const uint32_t* words, size_t count);
  static CcEventArg OfNumber(int32_t number);
  static CcEventArg OfStage(int32_t stage);
  static CcEventArg OfInit(int32_t subtype);
};

class EventSlotBase {
 public:
  virtual void emit(int event, CcEventArg arg) = 0;
  virtual ~EventSlotBase() = default;
};

// Calls one of a controller's handlers on the controller.
template <class Controller>
class ObjectEventSlot final : public EventSlotBase {
 public:
  using Handler = void (Controller::*)(int event, CcEventArg arg);
  ObjectEventSlot(Controller* object, Handler handler) : object_(object), handler_(handler) {}
  void emit(int event, CcEventArg arg) override { (object_->*handler_)(event, arg); }

 private:
  Controller* object_;
  Handler handler_;
};

// The engine's readings a controller uses.
class CongestionEngineView {
 public:
  virtual ~CongestionEngineView() = default;

  virtual int32_t flowWindowSize() const = 0;   // packets
  virtual int32_t sndSeqNo() const = 0;         // the last sequence sent
  virtual int32_t SRTT() const = 0;             // smoothed round-trip time, µs
  virtual int32_t deliveryRate() const = 0;     // the peer's, packets/s
  virtual int32_t bandwidth() const = 0;        // the peer's link capacity, packets/s
  virtual int32_t MSS() const = 0;
  virtual int32_t sndLossLength() const = 0;    // packets in the sender's loss list
  virtual int32_t maxPayloadSize() const = 0;   // the negotiated payload size
  virtual int32_t OPT_PayloadSize() const = 0;  // the payload size setting (0: none)
  // Hands the slot to the engine, which owns it from then on.
  virtual void connectEventSlot(int event, EventSlotBase* slot) = 0;
};

// The transmission APIs and directions checkTransArgs is asked about.
enum TransApi : int { TRANS_API_MESSAGE = 1, TRANS_API_BUFFER = 2, TRANS_API_FILE = 3 };
enum TransDirection : int { TRANS_RECEIVE = 0, TRANS_SEND = 1 };

enum RetransmissionStyle : int { REXMIT_LATE = 0, REXMIT_FAST = 1 };

class SrtCongestionControlBase {
 public:
  explicit SrtCongestionControlBase(std::shared_ptr<CongestionEngineView> engine);
  virtual ~SrtCongestionControlBase();
  SrtCongestionControlBase(const SrtCongestionControlBase&) = delete;
  SrtCongestionControlBase& operator=(const SrtCongestionControlBase&) = delete;

  virtual double sendPeriodUs() const { return sendPeriodUs_; }
  virtual double congestionWindow() const { return congestionWindow_; }
  virtual double maxCongestionWindow() const { return maxCongestionWindow_; }
  // 0: none of its own.
  virtual int64_t maxSendBandwidth() const { return 0; }
  // 0: the engine's own formula.
  virtual int64_t expiryTimeoutUs() const { return 0; }
  // 0: no ACK after a count of packets.
  virtual int ackPacketInterval() const { return 0; }
  // 0: the engine's ACK interval.
  virtual int64_t ackPeriodUs() const { return 0; }
  virtual void setBandwidth(int64_t maximum, int64_t input);
  virtual bool wantsImmediateAck(const Packet& packet) const;
  virtual bool checkTransArgs(int api, int direction, const char* buffer, size_t size, int ttl,
                              bool inorder);
  virtual int retransmissionStyle() const = 0;
  virtual int64_t adjustLossReportInterval(int64_t baseUs, int64_t receiveSpeed,
                                           int64_t lossLength) const;
  // 0: the engine keeps its own minimum.
  virtual int64_t minLossReportIntervalUs() const { return 0; }

 protected:
  template <class Controller>
  void connect(int event, void (Controller::*handler)(int, CcEventArg)) {
    engine_->connectEventSlot(
        event, new ObjectEventSlot<Controller>(static_cast<Controller*>(this), handler));
  }

  std::shared_ptr<CongestionEngineView> engine_;
  // Written by the receive worker's events and by option changes on an application thread
  // (through setBandwidth), read by whichever thread refreshes the engine's copies.
  std::atomic<double> sendPeriodUs_{1.0};
  std::atomic<double> congestionWindow_{1000.0};
  double maxCongestionWindow_;
};

class LiveCC final : public SrtCongestionControlBase {
 public:
  static constexpr int64_t DEFAULT_MAX_BANDWIDTH = 125000000;  // bytes/s, 1 Gbit/s

  explicit LiveCC(std::shared_ptr<CongestionEngineView> engine);

  int64_t maxSendBandwidth() const override { return maxBandwidth_; }
  void setBandwidth(int64_t maximum, int64_t input) override;
  bool checkTransArgs(int api, int direction, const char* buffer, size_t size, int ttl,
                      bool inorder) override;
  int retransmissionStyle() const override { return REXMIT_FAST; }
  int64_t adjustLossReportInterval(int64_t baseUs, int64_t receiveSpeed,
                                   int64_t lossLength) const override;
  int64_t minLossReportIntervalUs() const override { return minLossReportIntervalUs_; }

  uint64_t averagePayloadSize() const { return averagePayloadSize_.load(); }

 private:
  void onPacketSent(int event, CcEventArg arg);
  void onTimer(int event, CcEventArg arg);
  void onAck(int event, CcEventArg arg);
  void refreshSendPeriod();

  std::atomic<int64_t> maxBandwidth_{DEFAULT_MAX_BANDWIDTH};
  std::atomic<uint64_t> averagePayloadSize_;
  uint64_t maxPayloadSize_;
  int64_t headerSize_;
  int32_t minLossReportIntervalUs_ = 20000;
  int32_t lossReportAcceleration_ = 2;
};

class FileCC final : public SrtCongestionControlBase {
 public:
  static constexpr int32_t RATE_CONTROL_INTERVAL_US = 10000;

  explicit FileCC(std::shared_ptr<CongestionEngineView> engine);

  void setBandwidth(int64_t maximum, int64_t input) override;
  bool wantsImmediateAck(const Packet& packet) const override;
  int retransmissionStyle() const override { return REXMIT_LATE; }

  bool inSlowStart() const { return slowStart_; }

 private:
  void onAck(int event, CcEventArg arg);
  void onLossReport(int event, CcEventArg arg);
  void onCheckTimer(int event, CcEventArg arg);
  // The period the first slow-down starts from: from the peer's delivery rate when it has
  // one, else from the window over a round trip.
  double periodLeavingSlowStart() const;
  void increaseRate();
  void capAtMaxSendingRate();

  int32_t rateControlIntervalUs_ = RATE_CONTROL_INTERVAL_US;
  TimePoint lastRateControlTime_;
  bool slowStart_ = true;
  int32_t lastAck_;
  bool loss_ = false;
  int32_t lastDecreaseSeq_;
  double lastDecreasePeriod_ = 1.0;
  int32_t lossReportCount_ = 0;
  int32_t decreaseRandom_ = 1;
  int32_t averageLossReportCount_ = 0;
  int32_t decreaseCount_ = 0;
  std::atomic<int64_t> maxSendingRate_{0};
};

// The bandwidth settings of a socket as the engine hands them to its controller.
struct CongestionBandwidthSettings {
  int64_t maxBandwidth = 0;       // bytes/s; 0: follow the input rate
  int64_t inputBandwidth = 0;     // bytes/s; 0: measure it
  int64_t minInputBandwidth = 0;  // bytes/s
  int32_t overheadPercent = 25;
};

// What the engine does about bandwidth when an event comes, before the controller sees it.
struct CongestionBandwidthStep {
  bool setBandwidth = false;  // call setBandwidth(maximum, input)
  int64_t maximum = 0;
  int64_t input = 0;
  bool setSampling = false;  // set the send buffer's input-rate sampling period (0: off)
  uint64_t samplingPeriodUs = 0;
  bool refresh = true;  // take the period and window back after the event
};

// `number`: the init subtype for CC_EVENT_INIT. `measuredInputRate`: the send buffer's input
// rate, bytes/s (negative: none yet).
CongestionBandwidthStep congestionBandwidthStep(int event, int32_t number,
                                                const CongestionBandwidthSettings& settings,
                                                int64_t measuredInputRate);

// The built-in controllers, searched in this order: "live", "file".
// The type index of a controller name (0 "live", 1 "file"), -1 for none.
int congestionControlIndex(const std::string& name);
// A controller of that name for the engine, or null for an unknown name.
std::unique_ptr<SrtCongestionControlBase> createCongestionControl(
    const std::string& name, std::shared_ptr<CongestionEngineView> engine);

}  // namespace srt
