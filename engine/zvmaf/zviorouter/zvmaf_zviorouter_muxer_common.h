// What the router's two muxers (the TS muxer and the FFmpeg muxer output) share: the key that
// tells a sample's stream apart, the buffer entry of a held sample, the span of a list of held
// entries, and the output PID allocator.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace zviorouter {

// The sample's kind, the elementary PID of its program id and its sample type.
std::string MuxerStreamKey(const media::Sample& sample);
std::string MuxerStreamKey(const media::Sample::Desc& desc);

template <typename StreamState>
struct MuxerBufferEntry {
  SharedPointer<StreamState> stream;
  // The sample's primary time stamp in milliseconds, or the invalid value.
  int64_t timeStampMS = TimeStamp::kInValidValue;
  media::Sample sample;
};

// |last - first| of the first and the last entry with a valid time stamp; -1 without one.
template <typename Entry>
int64_t MuxerListSpanMS(const std::list<Entry>& entries) {
  const Entry* first = nullptr;
  const Entry* last = nullptr;
  for (const Entry& entry : entries) {
    if (!TimeStamp::IsValidValue(entry.timeStampMS)) continue;
    if (first == nullptr) first = &entry;
    last = &entry;
  }
  if (first == nullptr) return -1;
  const int64_t span = last->timeStampMS - first->timeStampMS;
  return span < 0 ? -span : span;
}

// Output PIDs from 50: each allocation follows the previous one, and 8190 wraps back to 50.
class MuxerPIDAllocator {
 public:
  static constexpr int32_t kFirstAllocated = 50;
  static constexpr int32_t kLowestKept = 20;
  static constexpr int32_t kHighest = 8190;
  int32_t Next() {
    next_ = next_ >= kFirstAllocated - 1 && next_ < kHighest ? next_ + 1 : kFirstAllocated;
    return next_;
  }
  // A source PID the output may keep.
  static bool Keepable(int32_t pid) { return pid >= kLowestKept && pid <= kHighest; }

 private:
  int32_t next_ = -1;
};

}  // namespace zviorouter
}  // namespace zvmaf
