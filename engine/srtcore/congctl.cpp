/*
 * Turns protocol events into two numbers that pace a sender: a send period in microseconds and a
 * congestion window in packets. A controller is made by name from a fixed table, and its
 * constructor connects its handlers to the engine's events. The live handlers derive the period
 * from a bandwidth and a running average payload size, while the file handlers work from delivery
 * rate, link capacity and losses. A separate stateless function decides from the bandwidth
 * settings what the engine passes to setBandwidth when an event comes. Periods and rates are
 * atomic because settings may change on another thread.
 */
#include "srtcore/congctl.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "srtcore/logging.h"
#include "srtcore/packet.h"
#include "srtcore/random.h"

namespace srt {

// Keeps the packet's address, not a copy, so the packet must outlive the handling of the event.
CcEventArg CcEventArg::OfPacket(const Packet& packet) {
  CcEventArg arg;
  arg.kind = PACKET;
  arg.value.packet = &packet;
  return arg;
}

// The words are borrowed as well, and `count` is in 32-bit words, not bytes.
CcEventArg CcEventArg::OfArray(const uint32_t* words, size_t count) {
  CcEventArg arg;
  arg.kind = ARRAY;
  arg.value.array = words;
  arg.count = count;
  return arg;
}

CcEventArg CcEventArg::OfNumber(int32_t number) {
  CcEventArg arg;
  arg.kind = NUMBER;
  arg.value.number = number;
  return arg;
}

CcEventArg CcEventArg::OfStage(int32_t stage) {
  // The stage travels in value.number, which is where the timer handlers read it; the kind alone
  // tells it from a sequence number.
  CcEventArg arg = OfNumber(stage);
  arg.kind = STAGE;
  return arg;
}

CcEventArg CcEventArg::OfInit(int32_t subtype) {
  CcEventArg arg = OfNumber(subtype);
  arg.kind = INIT;
  return arg;
}

// The window is read through engine_, since the parameter is already moved from; this relies on
// engine_ being declared before maxCongestionWindow_. It is read once, so a later change of the
// flow window is not picked up here.
SrtCongestionControlBase::SrtCongestionControlBase(std::shared_ptr<CongestionEngineView> engine)
    : engine_(std::move(engine)), maxCongestionWindow_(engine_->flowWindowSize()) {}

SrtCongestionControlBase::~SrtCongestionControlBase() = default;

void SrtCongestionControlBase::setBandwidth(int64_t, int64_t) {}

bool SrtCongestionControlBase::wantsImmediateAck(const Packet&) const { return false; }

bool SrtCongestionControlBase::checkTransArgs(int, int, const char*, size_t, int, bool) {
  return true;
}

int64_t SrtCongestionControlBase::adjustLossReportInterval(int64_t baseUs, int64_t receiveSpeed,
                                                           int64_t lossLength) const {
  // Adds the time the receiver needs to take in the lost packets: 50 lost at 1000 packets/s turn a
  // base of 20000 µs into 70000 µs. Without a measured speed the base stands, which also avoids
  // dividing by zero.
  if (receiveSpeed > 0) return baseUs + lossLength * 1000000 / receiveSpeed;
  return baseUs;
}

// --- LiveCC

LiveCC::LiveCC(std::shared_ptr<CongestionEngineView> engine)
    : SrtCongestionControlBase(std::move(engine)) {
  const int32_t setting = engine_->OPT_PayloadSize();
  maxPayloadSize_ =
      static_cast<uint64_t>(setting != 0 ? setting : engine_->maxPayloadSize());
  // The average starts at the largest payload, so the first periods assume full packets. It has no
  // initializer of its own and must be set before refreshSendPeriod reads it.
  averagePayloadSize_.store(maxPayloadSize_);
  // What the MSS leaves beside the negotiated payload, not beside the payload setting: 1500 - 1456
  // gives 44 bytes.
  headerSize_ = static_cast<int64_t>(engine_->MSS()) - engine_->maxPayloadSize();
  congestionWindow_ = 1000.0;
  refreshSendPeriod();
  connect(CC_EVENT_SEND, &LiveCC::onPacketSent);
  connect(CC_EVENT_TIMER, &LiveCC::onTimer);
  connect(CC_EVENT_ACK, &LiveCC::onAck);
}

// Time one average packet takes at the maximum bandwidth: 1500 bytes at 125000000 bytes/s give 12
// µs. setBandwidth never stores zero or less, so the division holds.
void LiveCC::refreshSendPeriod() {
  const double packetBytes =
      static_cast<double>(headerSize_ + static_cast<int64_t>(averagePayloadSize_.load()));
  sendPeriodUs_ = packetBytes / static_cast<double>(maxBandwidth_.load()) * 1000000;
}

void LiveCC::onPacketSent(int, CcEventArg arg) {
  if (arg.kind != CcEventArg::PACKET || arg.value.packet == nullptr) return;
  const uint64_t length = arg.value.packet->GetLength();
  // Only this thread writes it; the exchange publishes the new average to the readers.
  const uint64_t average = averagePayloadSize_.load();
  // A moving average in which a new packet weighs 1/128: from 1316, a packet of 188 bytes gives
  // 167320 / 128 = 1307. The period does not follow until an ACK, a retransmission timer or
  // setBandwidth refreshes it.
  averagePayloadSize_.exchange((average * 127 + length) / 128);
}

void LiveCC::onTimer(int, CcEventArg arg) {
  if (arg.value.number == CC_TIMER_FAST_REXMIT || arg.value.number == CC_TIMER_REXMIT_TIMEOUT) {
    refreshSendPeriod();
  }
}

void LiveCC::onAck(int, CcEventArg) { refreshSendPeriod(); }

// A nonzero maximum wins over the input rate, and a negative choice means the default: (-1,
// 500000) gives 125000000 bytes/s. Two zeros mean that nothing is known yet and leave the rate and
// window as they are.
void LiveCC::setBandwidth(int64_t maximum, int64_t input) {
  if (maximum == 0 && input == 0) return;
  int64_t chosen = maximum != 0 ? maximum : input;
  if (chosen <= 0) chosen = DEFAULT_MAX_BANDWIDTH;
  maxBandwidth_ = chosen;
  // Must follow the store above, because the period is computed from maxBandwidth_.
  refreshSendPeriod();
  congestionWindow_ = maxCongestionWindow_;
}

bool LiveCC::checkTransArgs(int api, int direction, const char*, size_t size, int, bool) {
  if (api != TRANS_API_MESSAGE) {
    SRT_LOG(logs::cc.error) << "LiveCC: invalid API use. Only sendmsg/recvmsg allowed.";
    return false;
  }
  // The limits run in opposite directions: a sent message may not exceed the maximum payload,
  // while a receive buffer may not be smaller than it, as the next message could be that long.
  if (direction == TRANS_SEND && size > maxPayloadSize_) {
    SRT_LOG(logs::cc.error) << "LiveCC: payload size: " << size << " exceeds maximum allowed "
                            << maxPayloadSize_;
    return false;
  }
  if (direction == TRANS_RECEIVE && size < maxPayloadSize_) {
    SRT_LOG(logs::cc.error) << "LiveCC: buffer size: " << size
                            << " is too small for the maximum possible " << maxPayloadSize_;
    return false;
  }
  return true;
}

// Halves the base, so 20000 µs become 10000, whatever the receive speed and the loss length.
int64_t LiveCC::adjustLossReportInterval(int64_t baseUs, int64_t, int64_t) const {
  return baseUs / lossReportAcceleration_;
}

// --- FileCC

FileCC::FileCC(std::shared_ptr<CongestionEngineView> engine)
    : SrtCongestionControlBase(std::move(engine)),
      lastRateControlTime_(Clock::Now()),
      lastAck_(engine_->sndSeqNo()),
      lastDecreaseSeq_(SeqNo::previous(engine_->sndSeqNo())) {
  // Slow start hardly paces at all with a period of 1 µs; the window of 16 packets is what holds
  // the sender back. lastDecreaseSeq_ starts one before the current sequence, so a loss at that
  // very sequence already counts as new.
  sendPeriodUs_ = 1.0;
  congestionWindow_ = 16.0;
  connect(CC_EVENT_ACK, &FileCC::onAck);
  connect(CC_EVENT_LOSS_REPORT, &FileCC::onLossReport);
  connect(CC_EVENT_TIMER, &FileCC::onCheckTimer);
}

void FileCC::setBandwidth(int64_t maximum, int64_t) {
  // Zero keeps the earlier limit, and a negative value switches the limit off in
  // capAtMaxSendingRate. A new limit shows in the period when an ACK next passes the rate-control
  // interval.
  if (maximum != 0) maxSendingRate_ = maximum;
}

bool FileCC::wantsImmediateAck(const Packet& packet) const {
  // A payload shorter than the negotiated size is acknowledged at once: 1000 bytes of 1456 are, a
  // full 1456 are not.
  return static_cast<int64_t>(packet.GetLength()) < engine_->maxPayloadSize();
}

double FileCC::periodLeavingSlowStart() const {
  const int32_t deliveryRate = engine_->deliveryRate();
  // One packet per delivered packet: a peer rate of 5000 packets/s gives a period of 200 µs.
  if (deliveryRate > 0) return 1000000.0 / deliveryRate;
  return congestionWindow_ / (engine_->SRTT() + rateControlIntervalUs_);
}

void FileCC::onAck(int, CcEventArg arg) {
  const TimePoint now = Clock::Now();
  // Rate control runs at most once per interval of 10 ms. ACKs skipped here are not lost to slow
  // start, because lastAck_ stays put and the next span covers them too.
  if (now - lastRateControlTime_ < Clock::FromMicroseconds(rateControlIntervalUs_)) return;
  lastRateControlTime_ = now;

  const int32_t ack = arg.value.number;
  if (slowStart_) {
    congestionWindow_ += SeqNo::span(lastAck_, ack);
    lastAck_ = ack;
    if (congestionWindow_ <= maxCongestionWindow_) {
      capAtMaxSendingRate();
      return;
    }
    // Growing past the flow window ends slow start. This round keeps the window it reached and
    // goes on to the loss check below.
    slowStart_ = false;
    sendPeriodUs_ = periodLeavingSlowStart();
  } else {
    // Packets the peer takes in over a round trip plus one interval, with 16 to spare: 5000
    // packets/s and an SRTT of 90000 µs give 500 + 16 = 516. The cast comes before the product,
    // which could overflow an int.
    congestionWindow_ =
        static_cast<double>(engine_->SRTT() + rateControlIntervalUs_) * engine_->deliveryRate() /
            1000000.0 +
        16;
  }
  // A loss report since the last round, even a tolerated one, costs one round of speeding up.
  if (loss_) {
    loss_ = false;
  } else {
    increaseRate();
  }
  capAtMaxSendingRate();
}

// Shortens the period by adding a small step, in packets, to what is sent per interval. The step
// grows with the room between the current rate and the bandwidth aimed at, which is the link
// capacity or twice the rate before the last decrease, whichever is lower.
void FileCC::increaseRate() {
  const int64_t mss = engine_->MSS();
  const double period = sendPeriodUs_;
  const int64_t capacity = engine_->bandwidth();
  // Taken in floating point first: a tiny last decrease period would not fit an int.
  const double recovered = 2 * 1000000 / lastDecreasePeriod_;
  const int64_t bandwidth =
      recovered < static_cast<double>(capacity) ? static_cast<int64_t>(static_cast<int>(recovered))
                                                : capacity;
  // Only its sign matters once it is below 1; a huge negative one must not be converted.
  const double room = static_cast<double>(bandwidth) - 1000000 / period;
  int64_t increase = room > 0 ? static_cast<int64_t>(room) : 0;
  // While still slower than before the last decrease, the room is held to a ninth of the
  // bandwidth, so recovery is gradual.
  if (period > lastDecreasePeriod_) increase = std::min(increase, bandwidth / 9);

  const double minimum = 1.0 / mss;
  double step = minimum;
  if (increase > 0) {
    // Rounds the room in bits/s up to a power of ten: 1000 packets/s at an MSS of 1500 are
    // 12000000 bits/s, raised to 100000000, which gives a step of 0.1 packet.
    const double scaled = std::pow(10.0, std::ceil(std::log10(static_cast<double>(increase) *
                                                              mss * 8))) *
                          0.0000015 / mss;
    step = std::max(scaled, minimum);
  }
  // Same as interval / (interval / period + step): a period of 100 µs sends 100 packets in 10 ms,
  // and a step of 0.1 makes it about 99.9 µs.
  sendPeriodUs_ = period * rateControlIntervalUs_ / (period * step + rateControlIntervalUs_);
}

void FileCC::capAtMaxSendingRate() {
  // Read once, so that the check and the divisions use the same value even if setBandwidth changes
  // it meanwhile.
  const int64_t rate = maxSendingRate_;
  if (rate <= 0) return;
  const int64_t mss = engine_->MSS();
  const int64_t packetsPerSecond = rate / mss;
  // Below one whole packet a second the integer rate would be 0: keep the rate instead of
  // dividing by it.
  const double floor = packetsPerSecond > 0
                           ? 1000000.0 / packetsPerSecond
                           : 1000000.0 * mss / static_cast<double>(rate);
  // The limit can only lengthen the period: 1500000 bytes/s at an MSS of 1500 are 1000 packets/s,
  // so at least 1000 µs.
  sendPeriodUs_ = std::max(sendPeriodUs_.load(), floor);
}

void FileCC::onLossReport(int, CcEventArg arg) {
  if (arg.kind != CcEventArg::ARRAY || arg.count == 0 || arg.value.array == nullptr) {
    SRT_LOG(logs::cc.error) << "IPE: FileCC: empty loss list!";
    return;
  }
  if (slowStart_) {
    slowStart_ = false;
    sendPeriodUs_ = periodLeavingSlowStart();
  }
  loss_ = true;

  // Packets sent in a round trip, clamped before the conversion because a value beyond int would
  // be undefined.
  const double perRoundTrip = engine_->SRTT() / sendPeriodUs_.load();
  const int inFlight = perRoundTrip < std::numeric_limits<int>::max()
                           ? static_cast<int>(perRoundTrip)
                           : std::numeric_limits<int>::max();
  const int64_t perMille =
      inFlight > 0 ? static_cast<int64_t>(engine_->sndLossLength()) * 1000 / inFlight : 0;
  // Losses under 2% do not slow the sender: of 1000 packets in a round trip, 19 lost are tolerated
  // and 20 are not. The current period is still noted as the base for later increases.
  if (inFlight <= 0 || perMille <= 19) {
    lastDecreasePeriod_ = sendPeriodUs_;
    return;
  }

  // The top bit of a loss-list word marks the start of a range and is no part of the sequence
  // number.
  const int32_t firstLost = static_cast<int32_t>(arg.value.array[0] & 0x7FFFFFFF);
  // A loss beyond the last decrease opens a new congestion period: the old period is saved, then
  // raised by 3% and rounded up, 100 to 103 or 10 to 11. The sequence noted here keeps older
  // losses from counting as new.
  if (SeqNo::compare(firstLost, lastDecreaseSeq_) > 0) {
    lastDecreasePeriod_ = sendPeriodUs_;
    sendPeriodUs_ = std::ceil(sendPeriodUs_ * 1.03);
    averageLossReportCount_ =
        static_cast<int32_t>(std::ceil(averageLossReportCount_ * 0.97 + lossReportCount_ * 0.03));
    lossReportCount_ = 1;
    decreaseCount_ = 1;
    lastDecreaseSeq_ = engine_->sndSeqNo();
    decreaseRandom_ =
        averageLossReportCount_ > 1 ? GenerateRandomInt(1, averageLossReportCount_) : 1;
    return;
  }
  // Within the same congestion period four more reports are considered, as the count starts at 1.
  // Of those, the ones that bring the report count to a multiple of the random number slow the
  // sender again.
  if (decreaseCount_++ > 4) return;
  if (++lossReportCount_ % decreaseRandom_ == 0) {
    sendPeriodUs_ = std::ceil(sendPeriodUs_ * 1.03);
    lastDecreaseSeq_ = engine_->sndSeqNo();
  }
}

void FileCC::onCheckTimer(int, CcEventArg arg) {
  const int32_t stage = arg.value.number;
  // A retransmission timer is taken as a sign of congestion and ends slow start; a plain check
  // does not.
  if ((stage == CC_TIMER_FAST_REXMIT || stage == CC_TIMER_REXMIT_TIMEOUT) && slowStart_) {
    slowStart_ = false;
    sendPeriodUs_ = periodLeavingSlowStart();
  }
}

// --- Bandwidth settings

namespace {

constexpr uint64_t kInputRateSamplingUs = 500000;

// `bytesPerSecond` with the overhead added, in integers as the settings are; a setting too
// large for the sum saturates instead of wrapping into a negative rate.
int64_t WithOverhead(int64_t bytesPerSecond, int32_t overheadPercent) {
  // The product is formed in 128 bits, so it cannot overflow before the division: 1000000 with 25%
  // overhead gives 1250000.
  const __int128 total = static_cast<__int128>(bytesPerSecond) * (100 + overheadPercent) / 100;
  if (total > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(total);
}

}  // namespace

CongestionBandwidthStep congestionBandwidthStep(int event, int32_t number,
                                                const CongestionBandwidthSettings& settings,
                                                int64_t measuredInputRate) {
  CongestionBandwidthStep step;
  switch (event) {
    case CC_EVENT_INIT:
      // With a fixed maximum, a change of input rate or overhead has no effect; setup alone passes
      // the maximum on and turns sampling off.
      if (settings.maxBandwidth != 0) {
        if (number == CC_INIT_SETUP) {
          step.setBandwidth = true;
          step.maximum = step.input = settings.maxBandwidth;
          step.setSampling = true;
          step.samplingPeriodUs = 0;
        }
        break;
      }
      step.setBandwidth = true;
      // An input of 0 means it must be measured. LiveCC ignores two zeros, so it keeps its rate
      // until a measurement arrives.
      step.input = settings.inputBandwidth != 0
                       ? WithOverhead(settings.inputBandwidth, settings.overheadPercent)
                       : 0;
      // A changed overhead does not alter whether the input is measured, so sampling is left
      // alone.
      if (number != CC_INIT_OVERHEAD) {
        step.setSampling = true;
        step.samplingPeriodUs = step.input != 0 ? 0 : kInputRateSamplingUs;
      }
      break;
    case CC_EVENT_ACK:
    case CC_EVENT_LOSS_REPORT:
    case CC_EVENT_TIMER:
    case CC_EVENT_GROUP_SYNC:
      // Only when neither rate is set does the measured one count, raised to the minimum first:
      // 400000 measured with a minimum of 1000000 and 25% overhead gives 1250000.
      if (settings.maxBandwidth == 0 && settings.inputBandwidth == 0 && measuredInputRate >= 0) {
        step.setBandwidth = true;
        step.input = WithOverhead(std::max(measuredInputRate, settings.minInputBandwidth),
                                  settings.overheadPercent);
      }
      break;
    case CC_EVENT_ACKACK:
    case CC_EVENT_SEND:
    case CC_EVENT_RECEIVE:
      // These come as often as packets do, and no handler here changes the period or window on
      // them, so there is nothing to take back.
      step.refresh = false;
      break;
    default:
      break;
  }
  return step;
}

// --- The built-in table

namespace {

using CongestionControlCreator =
    std::unique_ptr<SrtCongestionControlBase> (*)(std::shared_ptr<CongestionEngineView>);

template <class Controller>
std::unique_ptr<SrtCongestionControlBase> CreateCongestionController(
    std::shared_ptr<CongestionEngineView> engine) {
  return std::make_unique<Controller>(std::move(engine));
}

struct CongestionControlEntry {
  const char* name;
  CongestionControlCreator create;
};

// The position is the type index that congestionControlIndex returns, so reordering the entries
// changes the indexes.
const CongestionControlEntry kCongestionControlTable[] = {
    {"live", &CreateCongestionController<LiveCC>},
    {"file", &CreateCongestionController<FileCC>},
};

}  // namespace

int congestionControlIndex(const std::string& name) {
  for (size_t i = 0; i < std::size(kCongestionControlTable); ++i) {
    // The match is exact and case-sensitive: "Live" gives -1.
    if (name == kCongestionControlTable[i].name) return static_cast<int>(i);
  }
  return -1;
}

std::unique_ptr<SrtCongestionControlBase> createCongestionControl(
    const std::string& name, std::shared_ptr<CongestionEngineView> engine) {
  const int index = congestionControlIndex(name);
  if (index < 0) return nullptr;
  return kCongestionControlTable[index].create(std::move(engine));
}

}  // namespace srt
