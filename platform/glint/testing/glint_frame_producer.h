// A producer that feeds a pixel-buffer texture the way the player plugin does: one frame handed
// over at a time, a new one only after the runtime took the previous one, a mark per hand-off,
// surplus frames dropped; the runtime keeps what it took until it releases it. Each frame is four solid quadrants whose colours encode the
// frame number, so a grab of the window tells which frame is on screen and that the channels
// and the orientation survived. Used by the texture test and the texture benchmark.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <time.h>
#include <vector>

#include "glint/glint_texture_registrar.h"

namespace glint_testing {

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

// The colour of quadrant q (0 top left, 1 top right, 2 bottom left, 3 bottom right) of frame n.
inline Rgba QuadrantColour(uint32_t n, int q) {
  const uint8_t v = static_cast<uint8_t>(n * 7);
  switch (q) {
    case 0: return {v, 0x20, 0x40, 0xFF};
    case 1: return {0x30, v, 0x50, 0xFF};
    case 2: return {0x60, 0x70, v, 0xFF};
    default: return {static_cast<uint8_t>(255 - v), 0x90, 0xA0, 0xFF};
  }
}

class FrameProducer {
 public:
  FrameProducer(size_t width, size_t height) : width_(width), height_(height) {
    texture_ = std::make_unique<glint::PixelBufferTexture>([this](size_t, size_t) { return Copy(); });
  }
  ~FrameProducer() { Stop(); }

  const glint::PixelBufferTexture* Texture() const { return texture_.get(); }
  void SetTextureId(int64_t id) { id_ = id; }

  // Produces frames at the given rate until Stop.
  void Start(int framesPerSecond) {
    stop_ = false;
    thread_ = std::thread([this, framesPerSecond] {
      const auto period = std::chrono::nanoseconds(1000000000LL / framesPerSecond);
      auto next = std::chrono::steady_clock::now();
      while (!stop_) {
        Produce();
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
  }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // Counters, safe from any thread.
  uint64_t Produced() const { return produced_; }
  uint64_t HandedOver() const { return handedOver_; }
  uint64_t Copies() const { return copies_; }
  // Copies made on the thread that made the producer (the tests' main thread).
  uint64_t CopiesOnMakersThread() const { return copiesOnMakersThread_; }
  uint64_t Releases() const { return releases_; }
  // A copy that found no frame to hand out, or a release of a frame not taken: protocol faults.
  uint64_t Faults() const { return faults_; }
  // The frame the runtime took last (-1: none yet).
  int64_t LastTaken() const { return lastTaken_; }
  // CPU time the producer spent drawing its frames (not the runtime's share).
  int64_t MakeNanos() const { return makeNanos_; }
  // Frames the runtime took and has not released.
  size_t Held() {
    std::lock_guard<std::mutex> lock(frameMutex_);
    return taken_.size();
  }

 private:
  struct Frame {
    FrameProducer* owner;
    uint32_t number;
    std::vector<uint8_t> pixels;
  };

  std::unique_ptr<Frame> Make(uint32_t number) {
    auto frame = std::make_unique<Frame>();
    frame->owner = this;
    frame->number = number;
    frame->pixels.resize(width_ * height_ * 4);
    // One row per half, then copied down: a frame costs a few memcpy calls per row.
    const size_t rowBytes = width_ * 4;
    for (int half = 0; half < 2; ++half) {
      uint8_t* first = frame->pixels.data() + (half == 0 ? 0 : height_ / 2) * rowBytes;
      const Rgba left = QuadrantColour(number, 2 * half);
      const Rgba right = QuadrantColour(number, 2 * half + 1);
      for (size_t x = 0; x < width_; ++x) std::memcpy(first + x * 4, x < width_ / 2 ? &left : &right, 4);
      const size_t rows = half == 0 ? height_ / 2 : height_ - height_ / 2;
      for (size_t y = 1; y < rows; ++y) std::memcpy(first + y * rowBytes, first, rowBytes);
    }
    return frame;
  }

  void Produce() {
    const uint32_t number = static_cast<uint32_t>(produced_++);
    {
      std::lock_guard<std::mutex> lock(frameMutex_);
      if (pending_) return;  // the previous one is not taken yet: drop this one
    }
    timespec begin{};
    timespec end{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begin);
    std::unique_ptr<Frame> frame = Make(number);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    makeNanos_ += (end.tv_sec - begin.tv_sec) * 1000000000LL + (end.tv_nsec - begin.tv_nsec);
    std::lock_guard<std::mutex> lock(frameMutex_);
    pending_ = std::move(frame);
    ++handedOver_;
    glint::TextureRegistrar::GetInstance()->MarkTextureFrameAvailable(id_);
  }

  const glint::PixelBuffer* Copy() {
    ++copies_;
    if (std::this_thread::get_id() == maker_) ++copiesOnMakersThread_;
    std::lock_guard<std::mutex> lock(frameMutex_);
    if (!pending_) {
      ++faults_;
      return nullptr;
    }
    descriptor_.buffer = pending_->pixels.data();
    descriptor_.width = width_;
    descriptor_.height = height_;
    descriptor_.releaseCallback = &FrameProducer::Release;
    descriptor_.releaseContext = pending_.get();
    lastTaken_ = pending_->number;
    taken_.push_back(std::move(pending_));
    return &descriptor_;
  }

  static void Release(void* context) {
    auto* frame = static_cast<Frame*>(context);
    FrameProducer* self = frame->owner;
    ++self->releases_;
    std::lock_guard<std::mutex> lock(self->frameMutex_);
    for (auto it = self->taken_.begin(); it != self->taken_.end(); ++it) {
      if (it->get() == frame) {
        self->taken_.erase(it);
        return;
      }
    }
    ++self->faults_;
  }

  const size_t width_;
  const size_t height_;
  std::unique_ptr<glint::PixelBufferTexture> texture_;
  std::atomic<int64_t> id_{-1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex frameMutex_;
  std::unique_ptr<Frame> pending_;
  std::vector<std::unique_ptr<Frame>> taken_;
  glint::PixelBuffer descriptor_;
  std::atomic<uint64_t> produced_{0};
  std::atomic<uint64_t> handedOver_{0};
  std::atomic<uint64_t> copies_{0};
  std::atomic<uint64_t> copiesOnMakersThread_{0};
  const std::thread::id maker_ = std::this_thread::get_id();
  std::atomic<uint64_t> releases_{0};
  std::atomic<uint64_t> faults_{0};
  std::atomic<int64_t> lastTaken_{-1};
  std::atomic<int64_t> makeNanos_{0};
};

}  // namespace glint_testing
