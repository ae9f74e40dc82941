// PictureRenderService: the thread that hands the paced picture, with the data samples that
// came along with it, to the host's sample callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

class PictureRenderService : public ServiceThread {
 public:
  PictureRenderService(const NodeStats& render, const SharedPointer<::zvmaf::Clock>& timeSource);
  ~PictureRenderService();

  // With cond_ held.
  int Open(const Engine::OpenParams& params);
  using ServiceThread::CloseActual;
  // Hands over a picture with the data samples moved along with it, in one step under cond_,
  // so the render thread never finds the data without the picture they came with.
  void RenderPicture(const media::Sample& picture, const std::vector<media::Sample>& data,
                     const NodeStats& dataOutputQueue);
  bool HasPendingPicture();
  // With cond_ held.
  void DropPendingPicture();
  // Called whenever the pending picture goes, taken by the render thread (before it reaches
  // the host) or dropped, so that a picture waiting for the slot is handed over at once. It is
  // called without cond_ held when the thread takes the picture and with cond_ held when it is
  // dropped. Set before the service opens.
  void SetReleaseListener(std::function<void()> listener) { releaseListener_ = std::move(listener); }
  uint64_t GetOverrunCount() const { return overrunCounter_.load(); }

 private:
  int ThreadFunction() override;
  // Under cond_ the thread is either before its look at the flag or asleep on handedOver_.
  void WakeToStop() override { WakeHandOver(); }
  void ResetOnClose() override;
  // Takes the picture and its data under cond_: whether the thread is to be woken.
  bool HandOver(const media::Sample& picture, const std::vector<media::Sample>& data,
                const NodeStats& dataOutputQueue);
  // With cond_ held: sleeps until a picture is handed over or a stop.
  void AwaitHandOver();
  void WakeHandOver();
  // The caller holds cond_.
  void AddDataSample(const media::Sample& sample, const NodeStats& dataOutputQueue);

  Engine::OpenParams openParams_;
  media::Sample pending_;
  std::function<void()> releaseListener_;
  Timer handOverTimer_;
  Timer overrunTimer_;
  std::atomic<uint64_t> overrunCounter_{0};
  SharedPointer<media::SampleList> dataQueue_;
  // What the render thread sleeps on between pictures, with cond_ given up: its wakers notify
  // it after giving cond_ up, so that it does not wake only to wait again for that lock (two
  // switches a picture instead of one). Taken after cond_.
  std::mutex handOverMutex_;
  std::condition_variable handedOver_;
  NodeStats renderStats_;
};

}  // namespace player
}  // namespace zvmaf
