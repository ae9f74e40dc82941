// The engine's side of congestion control: choosing and creating the controller, its events
// and the send period and window the engine takes from it.
#include "srtcore/congctl.h"
#include "srtcore/core.h"
#include "srtcore/logging.h"

namespace srt {

static_assert(CC_EVENT_COUNT == CC_EVENT_GROUP_SYNC + 1, "one slot list per event");

namespace {

// The engine's readings as its controller sees them.
class EngineCongestionView final : public CongestionEngineView {
 public:
  explicit EngineCongestionView(CUDT& engine) : engine_(engine) {}

  int32_t flowWindowSize() const override { return engine_.flowWindowSize(); }
  int32_t sndSeqNo() const override { return engine_.currentSendSequence(); }
  int32_t SRTT() const override { return engine_.rttUs(); }
  int32_t deliveryRate() const override { return engine_.deliveryRate(); }
  int32_t bandwidth() const override { return engine_.peerBandwidth(); }
  int32_t MSS() const override { return engine_.mss(); }
  int32_t sndLossLength() const override { return engine_.sndLossLength(); }
  int32_t maxPayloadSize() const override { return engine_.maxPayloadSize(); }
  int32_t OPT_PayloadSize() const override {
    return static_cast<int32_t>(engine_.config().payloadSize);
  }
  void connectEventSlot(int event, EventSlotBase* slot) override {
    engine_.connectEventSlot(event, slot);
  }

 private:
  CUDT& engine_;
};

}  // namespace

int CUDT::setupCC() {
  const std::string name = config_.congestionType.str();
  const int index = congestionControlIndex(name);
  if (index < 0) return REJ_CONGESTION;
  releaseCongestionControl();
  congestionType_ = index;
  congestion_ = createCongestionControl(name, std::make_shared<EngineCongestionView>(*this)).release();
  if (congestion_ == nullptr) return REJ_CONGESTION;

  // With AES-GCM every packet carries its tag: the payload must leave room for it within a
  // receive unit and the MTU. The option's own check saw the cipher only when it was set
  // before connecting; a listener learns it from the caller's key material.
  if (authTagSize() > 0 && config_.payloadSize > static_cast<uint64_t>(SRT_MAX_PAYLOAD_PER_MTU - authTagSize())) {
    SRT_LOG(logs::cc.error) << "setupCC: SRTO_PAYLOADSIZE " << config_.payloadSize << " exceeds "
                            << SRT_MAX_PAYLOAD_PER_MTU << " bytes decreased by " << authTagSize()
                            << " required for AES-GCM - rejecting";
    return REJ_ROGUE;
  }
  // After the tag check: the filter protects the payload with its tag, within a packet's room.
  const int filter = setupPacketFilter();
  if (filter != 0) return filter;

  const int64_t minLossReportUs = congestion_->minLossReportIntervalUs();
  if (minLossReportUs != 0) minLossReportInterval_ = Clock::FromMicroseconds(minLossReportUs);
  // The interval starts at the minimum: at the controller's, when it has its own. A live
  // connection holding on to the engine's opening 300 ms would not ask again for a loss whose
  // retransmission was lost until its first periodic report, some 300 ms in: past the latency.
  lossReportInterval_ = minLossReportInterval_;

  const TimePoint now = Clock::Now();
  lastResponseTime_ = now.Ticks();
  nextAckTime_ = now + ackInterval_;
  nextLossReportTime_ = now + lossReportInterval_;
  lastAckResponseTime_ = now;
  lastSendTime_ = now.Ticks();

  if (!updateCC(CC_EVENT_INIT, CcEventArg::OfInit(CC_INIT_SETUP))) {
    SRT_LOG(logs::cc.error) << "setupCC: IPE: resrouces not yet initialized!";
    return REJ_IPE;
  }
  return 0;
}

CongestionBandwidthSettings CUDT::bandwidthSettings() const {
  MutexGuard guard(liveOptionLock_);
  CongestionBandwidthSettings settings;
  settings.maxBandwidth = config_.maxBandwidth;
  settings.inputBandwidth = config_.inputBandwidth;
  settings.minInputBandwidth = config_.minInputRate;
  settings.overheadPercent = config_.overheadPercent;
  return settings;
}

int CUDT::maxReorderTolerance() const {
  MutexGuard guard(liveOptionLock_);
  return config_.maxReorderTolerance;
}

bool CUDT::updateCC(int event, const CcEventArg& argument) {
  if (congestion_ == nullptr || sendBuffer_ == nullptr) {
    SRT_LOG(logs::cc.error) << "updateCC: CAN'T DO UPDATE - congctl "
                            << (congestion_ != nullptr ? "ready" : "NOT READY")
                            << "; sending buffer "
                            << (sendBuffer_ != nullptr ? "created" : "NOT CREATED");
    return false;
  }
  const CongestionBandwidthSettings settings = bandwidthSettings();
  const bool measured = event == CC_EVENT_ACK || event == CC_EVENT_LOSS_REPORT ||
                        event == CC_EVENT_TIMER || event == CC_EVENT_GROUP_SYNC;
  const CongestionBandwidthStep step = congestionBandwidthStep(
      event, argument.value.number, settings, measured ? sendBuffer_->getInputRate() : -1);
  if (step.setBandwidth) congestion_->setBandwidth(step.maximum, step.input);
  if (step.setSampling) sendBuffer_->setInputRateSamplingPeriod(step.samplingPeriodUs);
  emitEvent(event, argument);
  if (!step.refresh) return true;

  // Whole microseconds: a live period of 10.88 µs paces at 10.
  sendPeriod_ =
      Clock::FromMicroseconds(static_cast<int64_t>(congestion_->sendPeriodUs())).Ticks();
  congestionWindow_ = static_cast<int>(congestion_->congestionWindow());
  return true;
}

void CUDT::connectEventSlot(int event, EventSlotBase* slot) {
  if (event < 0 || event >= CC_EVENT_COUNT) {
    delete slot;
    return;
  }
  eventSlots_[event].push_back(slot);
}

void CUDT::emitEvent(int event, const CcEventArg& argument) {
  if (event < 0 || event >= CC_EVENT_COUNT) return;
  for (EventSlotBase* slot : eventSlots_[event]) {
    if (slot != nullptr) slot->emit(event, argument);
  }
}

SrtCongestionControlBase& CUDT::requireController() {
  if (congestion_ == nullptr) throw CUDTException(2, 2, 0);
  return *congestion_;
}

void CUDT::releaseCongestionControl() {
  for (std::vector<EventSlotBase*>& list : eventSlots_) {
    for (EventSlotBase* slot : list) delete slot;
    list.clear();
  }
  delete congestion_;
  congestion_ = nullptr;
  congestionType_ = 2;
}

}  // namespace srt
