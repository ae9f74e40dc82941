// DataDecoderService: the thread that decodes the KLV packets of the selected program into
// JSON text on the decoded media queue's data list.
#pragma once

#include <rapidjson/document.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/player/zvmaf_player_clock.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf/player/zvmaf_player_media_io.h"
#include "zvmaf/player/zvmaf_player_service_thread.h"
#include "zvmaf/player/zvmaf_player_state.h"

namespace zvmaf {
namespace player {

class DataDecoderService : public ServiceThread {
 public:
  DataDecoderService(const NodeStats& inputQueue, const NodeStats& decoder, const NodeStats& outputQueue,
                     const SharedPointer<Logger>& logger);
  ~DataDecoderService();

  int Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
           const SharedPointer<State>& state);
  using ServiceThread::Start;
  using ServiceThread::Stop;
  using ServiceThread::StopActual;
  using ServiceThread::CloseActual;
  int Spool(const media::Sample& sample);
  void SetSelectedProgramNumber(int32_t programNumber) { selectedProgramNumber_.store(programNumber); }
  int32_t GetSelectedProgramNumber() const { return selectedProgramNumber_.load(); }

  // Decodes one KLV sample and queues its JSON text; for the thread and for tests.
  void DecodeSample(const media::Sample& sample);

 private:
  int ThreadFunction() override;
  int PrepareStart() override;
  void ResetAfterStop() override;
  void ResetOnClose() override;

  NodeStats inputQueueStats_;
  NodeStats decoderStats_;
  NodeStats outputQueueStats_;
  Engine::OpenParams openParams_;
  SharedPointer<media::SampleList> workQueue_;
  SharedPointer<DecodedMediaQueue> mediaQ_;
  MovingAverage dbgDecodeAvg_;
  SharedPointer<State> state_;
  rapidjson::Document dictionary_;
  // No program until the engine selects one, so nothing is decoded before.
  std::atomic<int32_t> selectedProgramNumber_{-1};
};

}  // namespace player
}  // namespace zvmaf
