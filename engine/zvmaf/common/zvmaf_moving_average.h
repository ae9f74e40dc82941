// zvmaf::MovingAverage: the average of the most recent signed 64-bit samples over a fixed
// window, for latencies, frame intervals and similar timing figures of the trackers, the
// pacer, the stream fixer and the player. Samples live in a ring with a running sum, so
// adding and the plain averages are constant time; the average without the extremes scans
// the ring. Averages come out in fixed point (whole part and thousandths), rounded, or as
// text. The sum is not checked for overflow: sample magnitudes times the window times 1000
// must fit 64 bits.
//
// MovingAverage::ThreadSafe wraps one behind a reader/writer lock for sharing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

class MovingAverage : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'MAVG';

  // sum * 1000 / count, truncated, split at the decimal point. `negative` keeps the sign of
  // averages between -1 and 0, whose whole part is 0.
  struct Average {
    int64_t whole = 0;
    int32_t thousandths = 0;
    bool negative = false;

    // "%lld.%03d"; into a buffer it returns the formatter's result.
    int ToString(char* buffer, size_t size) const;
    void ToString(std::string& out) const;
    std::string ToString() const;
  };

  class ThreadSafe;

  // Uninitialised: AddSample reports and ignores samples until Init.
  MovingAverage();
  // A window below 1 leaves the object uninitialised.
  explicit MovingAverage(int32_t windowSize);
  virtual ~MovingAverage();

  void ConstructorInit(int32_t windowSize);
  // (Re)sizes the window, emptying it; a size below 1 gives a window of 1.
  bool Init(int32_t windowSize);
  void UnInit();
  // Empties the window, keeping its size.
  void Reset();
  int32_t GetWindowSize() const;

  void AddSample(int64_t sample);

  void GetAverage(Average* average) const;
  // Rounded half away from zero at thousandths precision: -0.7 gives -1, 2.5 gives 3.
  int64_t GetAverageRounded() const;
  // From 3 samples on, without one smallest and one largest sample.
  void GetAverageDiscardHighLow(Average* average) const;
  int64_t GetAverageDiscardHighLowRounded() const;

  // Ring slots of the newest and oldest sample, -1 when empty; the samples, 0 when empty.
  int32_t GetNewestIndex() const;
  int32_t GetOldestIndex() const;
  int64_t GetNewestSample() const;
  int64_t GetOldestSample() const;

  int ToString(char* buffer, size_t size) const;
  void ToString(std::string& out) const;
  std::string ToString() const;
  int DiscardHighLowToString(char* buffer, size_t size) const;
  void DiscardHighLowToString(std::string& out) const;
  std::string DiscardHighLowToString() const;

  // Feeds a fixed series through a window of 12 and prints the results when asked.
  static bool RunTests(bool print);

 private:
  void CheckMagic() const;
  void Clear();
  int64_t ScaledAverage() const;
  int64_t ScaledAverageDiscardHighLow() const;

  int64_t sum_;
  int32_t windowSize_;
  int32_t sampleCount_;
  int32_t nextIndex_;
  std::unique_ptr<int64_t[]> samples_;
  uint32_t magic_;
};

class MovingAverage::ThreadSafe : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'MAVG';

  static SharedPointer<ThreadSafe> Create(int32_t windowSize);
  virtual ~ThreadSafe();

  void ConstructorInit();

  bool Init(int32_t windowSize);
  void UnInit();
  void Reset();
  void AddSample(int64_t sample);

  int32_t GetWindowSize() const;
  void GetAverage(Average* average) const;
  int64_t GetAverageRounded() const;
  void GetAverageDiscardHighLow(Average* average) const;
  int64_t GetAverageDiscardHighLowRounded() const;
  int64_t GetNewestSample() const;
  int64_t GetOldestSample() const;
  int ToString(char* buffer, size_t size) const;
  void ToString(std::string& out) const;
  std::string ToString() const;
  int DiscardHighLowToString(char* buffer, size_t size) const;
  void DiscardHighLowToString(std::string& out) const;
  std::string DiscardHighLowToString() const;

 private:
  explicit ThreadSafe(int32_t windowSize);

  // The reader/writer lock, kept out of this header for its weight.
  struct Lock;

  std::unique_ptr<Lock> lock_;
  MovingAverage average_;
  uint32_t magic_;
};

}  // namespace zvmaf
