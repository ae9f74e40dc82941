// What the router's two muxers (the TS muxer and the FFmpeg muxer output) share: the key and
// the state of a stream, the buffer entry of a held sample, the span of a list of held
// entries, the wait for the streams the tables list, the output PID allocator, and the steps
// that make and feed their FFmpeg muxer.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <new>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_muxer.h"
#include "zvmaf/media/zvmaf_media_muxer.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace zviorouter {

// The sample's kind, the elementary PID of its program id and its sample type.
std::string MuxerStreamKey(const media::Sample& sample);
std::string MuxerStreamKey(const media::Sample::Desc& desc);

// Whether a stream has what a muxer's header takes of it: a sound its rate and channels, a
// picture its size. Other streams need nothing of their frames.
bool MuxerStreamHasParameters(const media::Sample::Desc& desc);

// One elementary stream of a muxer.
struct MuxerStreamState {
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('MUXR');
  MuxerStreamState(const std::string& keyIn, const media::Sample::Desc& descIn) : key(keyIn), desc(descIn) {}
  ~MuxerStreamState() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
  // The stream's last sample, and whether it is video. A description without the stream's
  // parameters (one the tables gave before the stream's frames came) takes the sample's when
  // that has them.
  void Update(const media::Sample& sample);

  std::string key;
  bool video = false;
  // A sample of the stream has come.
  bool seen = false;
  media::Sample::Desc desc;
  // Those last used to add the stream; the TS muxer keeps the stream's output PID here.
  media::Muxer::AddStreamParams addStreamParams;
  media::Muxer::Stream* muxerStreamHandle_ = nullptr;
  media::proto::TSStreamDescriptor tsStreamDescriptor;
  std::string extraData;
  media::Sample lastSample;
  int64_t lastTimeStampMS = TimeStamp::kInValidValue;
  uint32_t magic_ = MAGIC;
};
using MuxerStreamMap = std::map<std::string, SharedPointer<MuxerStreamState>>;

struct MuxerBufferEntry {
  SharedPointer<MuxerStreamState> stream;
  // The sample's primary time stamp in milliseconds, or the invalid value.
  int64_t timeStampMS = TimeStamp::kInValidValue;
  media::Sample sample;
};
using MuxerEntryList = std::list<MuxerBufferEntry>;

// |last - first| of the first and the last entry with a valid time stamp; -1 without one.
int64_t MuxerListSpanMS(const MuxerEntryList& entries);

// A muxer makes its FFmpeg muxer for the streams it knows then, and a stream that comes after
// that makes it anew: an MP4 file starts again empty, and FFmpeg's RTP muxer loses what it
// held. So before their first output the muxers wait for every sound and picture stream the
// tables list to come (with its parameters, for a header that needs them), as long as the
// samples they hold span less than this. An encoder's sound that starts after its first
// pictures comes well within it; a listed stream that never comes costs the output's start
// this much, and the output goes on without it.
constexpr int64_t kListedStreamsWaitMS = 3000;

// Whether a sound or picture stream that `pmt` (if any) lists has not come yet: no sample of
// it, or, with `withParameters`, none that gave its parameters.
bool ListedStreamAwaited(const media::PMT* pmt, const MuxerStreamMap& streams, bool withParameters);

// What a muxer holds before its first output.
struct MuxerPreload {
  int64_t spanMS = -1;
  uint64_t entries = 0;
  // A listed stream has not come (ListedStreamAwaited).
  bool awaited = false;
};
// Whether the preload ends: once it spans `startDelayMS` (none at 0 or less) and no listed
// stream is awaited, or spans kListedStreamsWaitMS with some, or holds `maxEntries`. Its end
// is logged (tag first) as the muxers log it.
bool MuxerPreloadEnds(const MuxerPreload& preload, int32_t startDelayMS, uint64_t maxEntries,
                      const SharedPointer<Logger>& logger, const char* tag);

// The stream state of a media sample (made, and `created` set, when it is new), updated with
// the sample.
SharedPointer<MuxerStreamState>& MuxerStreamFor(MuxerStreamMap& streams, const media::Sample& sample, bool& created);
// Every stream of `pmt` whose description can be read and that has no state gets one.
void AddPMTStreams(const media::PMT& pmt, MuxerStreamMap& streams);
// Before a muxer is made again: no stream keeps its handle or its PMT descriptor, and
// entries without a state go.
void ForgetMuxerHandles(MuxerStreamMap& streams);
// Each stream of `pmt` that has a state, in PMT order, with its index and the add-stream
// parameters made of its description and the PMT's descriptors (the stream's descriptor bytes,
// the stream type of a stream that is neither audio nor video, the program descriptor); a
// PMT stream without a state is logged.
void ForEachPMTStream(const media::PMT& pmt, MuxerStreamMap& streams, const SharedPointer<Logger>& logger,
                      const char* tag,
                      const std::function<void(MuxerStreamState&, media::Muxer::AddStreamParams&)>& visit);
// Adds the stream; an error is logged and leaves it without a handle.
bool AddMuxerStream(FFMPEG::Muxer& muxer, MuxerStreamState& stream, const media::Muxer::AddStreamParams& add,
                    const SharedPointer<Logger>& logger, const char* tag);
// Flushes a muxer that wrote something, closes and drops it.
void CloseMuxer(SharedPointer<FFMPEG::Muxer>& muxer, bool& written);
// The FFmpeg muxer made from `open`, or empty (with its error logged as the TS muxer's).
SharedPointer<FFMPEG::Muxer> MakeMuxer(const media::Muxer::OpenParams& open, const SharedPointer<Logger>& logger,
                                       const char* tag);
// A held list longer than `limit` drains anyway; the warning `format` (tag, list size) comes
// at most once in 5 seconds of `timer`, and never for a limit of 0.
bool HeldListOverflows(const MuxerEntryList& list, uint64_t limit, Timer& timer, const SharedPointer<Logger>& logger,
                       const char* format, const char* tag);
// Counts a failed write (wrapping to 1) and logs it the first time and then at most every 10
// seconds of `timer`.
void CountWriteError(Status status, uint64_t& counter, Timer& timer, const SharedPointer<Logger>& logger,
                     const char* function, const char* tag);

// Both muxers' Open: a new muxer in `out` whose implementation opens with `params` under the
// muxer's lock; on failure `out` is left empty.
template <typename MuxerT, typename ParamsT>
Status OpenMuxerObject(SharedPointer<MuxerT>& out, const ParamsT& params, const SharedPointer<Clock>& clock) {
  out.reset(new (std::nothrow) MuxerT());
  if (!out.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  Mutex::LockGuard lock(out->mutex_);
  out->pimpl_.reset(new (std::nothrow) typename MuxerT::PIMPL(clock));
  if (!out->pimpl_.HasObject()) {
    ZVMAF_ERROR_PRINTF("Creating Muxer.\n");
    lock.UnLock();
    out.reset();
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = out->pimpl_->Open(params);
  if (status != STATUS_SUCCESS) {
    out->CloseActual();
    lock.UnLock();
    out.reset();
  }
  return status;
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
