/*
 * Keeps the muxers' stream states in a map keyed by text made from a stream's description, so that
 * samples and PMT entries of one stream meet at one state. MuxerStreamFor and AddPMTStreams fill
 * the map, ListedStreamAwaited and MuxerPreloadEnds help decide when output may start, and
 * ForEachPMTStream prepares the parameters that AddMuxerStream passes to FFmpeg. Before streams go
 * to a new muxer, ForgetMuxerHandles has to clear their old handles, because AddMuxerStream
 * asserts that there is none. The functions here take no lock themselves.
 */
#include "zvmaf/zviorouter/zvmaf_zviorouter_muxer_common.h"

#include <memory>

#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_wrap_counter.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"

namespace zvmaf {
namespace zviorouter {

std::string MuxerStreamKey(const media::Sample& sample) {
  return media::Sample::DescToString(sample, media::Sample::PRINT_MODE_PMST);
}

// Must use the same print mode as the overload for samples; otherwise a PMT entry would not find
// the state its samples made.
std::string MuxerStreamKey(const media::Sample::Desc& desc) {
  return media::Sample::DescToString(desc, media::Sample::PRINT_MODE_PMST);
}

// A missing audio or video description counts as lacking parameters, and so does a partial one:
// 48000 Hz with 0 channels gives false.
bool MuxerStreamHasParameters(const media::Sample::Desc& desc) {
  if (desc.IsAudio()) {
    const media::AudioSampleDesc* audio = desc.GetAudioSampleDesc();
    return audio != nullptr && audio->GetSampleRate() > 0 && audio->GetChannels() > 0;
  }
  if (desc.IsVideo()) {
    const media::VideoSampleDesc* video = desc.GetVideoSampleDesc();
    return video != nullptr && video->GetResolution().GetWidth() > 0 && video->GetResolution().GetHeight() > 0;
  }
  return true;
}

// The description is replaced at most once, from incomplete to complete. If the tables gave no
// size and a 1920x1080 sample comes, its description is taken; a later 1280x720 sample changes
// lastSample but not desc.
void MuxerStreamState::Update(const media::Sample& sample) {
  video = sample.IsVideo();
  seen = true;
  lastSample = sample;
  lastTimeStampMS = sample.GetTimeStampMS();
  const media::Sample::Desc* sampleDesc = sample.GetSampleDesc();
  if (sampleDesc != nullptr && !MuxerStreamHasParameters(desc) && MuxerStreamHasParameters(*sampleDesc)) {
    desc = *sampleDesc;
  }
}

// Compares the first and last timed entries in list order, not the smallest and largest stamps.
// Stamps 1000, invalid, 1400 give 400, and a single timed entry gives 0, which stays distinct from
// the -1 for none.
int64_t MuxerListSpanMS(const MuxerEntryList& entries) {
  const MuxerBufferEntry* first = nullptr;
  const MuxerBufferEntry* last = nullptr;
  for (const MuxerBufferEntry& entry : entries) {
    if (!TimeStamp::IsValidValue(entry.timeStampMS)) continue;
    if (first == nullptr) first = &entry;
    last = &entry;
  }
  if (first == nullptr) return -1;
  const int64_t span = last->timeStampMS - first->timeStampMS;
  return span < 0 ? -span : span;
}

bool ListedStreamAwaited(const media::PMT* pmt, const MuxerStreamMap& streams, bool withParameters) {
  if (pmt == nullptr) return false;
  for (int32_t index = 0; index < pmt->GetNumStreams(); ++index) {
    media::Sample::Desc desc;
    if (!pmt->GetMediaDesc(desc, index, media::PMT::KEY_MODE_INDEX) || !(desc.IsAudio() || desc.IsVideo())) continue;
    const auto found = streams.find(MuxerStreamKey(desc));
    // A state alone is not enough: AddPMTStreams makes states for streams that have had no sample,
    // and their seen is still false.
    if (found == streams.end() || !found->second.HasObject() || !found->second->seen) return true;
    if (withParameters && !MuxerStreamHasParameters(found->second->desc)) return true;
  }
  return false;
}

// With a delay of 500 and nothing awaited, a span of 400 keeps holding and 500 ends the preload.
// With a listed stream awaited, the same buffer holds until the span reaches 3000. With neither a
// delay nor an awaited stream it ends at once, even at span -1.
bool MuxerPreloadEnds(const MuxerPreload& preload, int32_t startDelayMS, uint64_t maxEntries,
                      const SharedPointer<Logger>& logger, const char* tag) {
  const bool delayed = startDelayMS > 0;
  const bool awaited = preload.awaited && preload.spanMS < kListedStreamsWaitMS;
  const bool early = (delayed && preload.spanMS < startDelayMS) || awaited;
  const bool full = preload.entries >= maxEntries;
  // The entry limit overrides both waits, so a buffer whose time stamps do not advance cannot hold
  // back the output for good.
  if (early && !full) return false;
  if (early) {
    ZVMAF_LOG_NOTICE(logger, "%s: Preload Buffer Reached Max Size=%llu.\n", tag,
                     static_cast<unsigned long long>(maxEntries));
  } else if (delayed) {
    ZVMAF_LOG_NOTICE(logger, "%s: Preload Complete MuxerStartDelay=%d.\n", tag, startDelayMS);
  }
  return true;
}

// The returned reference points into the map. It survives later insertions, but not the erasing of
// its entry.
SharedPointer<MuxerStreamState>& MuxerStreamFor(MuxerStreamMap& streams, const media::Sample& sample, bool& created) {
  const std::string key = MuxerStreamKey(sample);
  SharedPointer<MuxerStreamState>& stream = streams[key];
  created = !stream.HasObject();
  // The description is dereferenced here, so a sample that starts a new stream must carry one.
  if (created) stream.reset(new MuxerStreamState(key, *sample.GetSampleDesc()));
  stream->Update(sample);
  return stream;
}

void AddPMTStreams(const media::PMT& pmt, MuxerStreamMap& streams) {
  for (int32_t index = 0; index < pmt.GetNumStreams(); ++index) {
    media::Sample::Desc desc;
    if (!pmt.GetMediaDesc(desc, index, media::PMT::KEY_MODE_INDEX)) continue;
    const std::string key = MuxerStreamKey(desc);
    SharedPointer<MuxerStreamState>& stream = streams[key];
    // An existing state is left alone, which keeps the parameters it has already learned from
    // samples.
    if (!stream.HasObject()) stream.reset(new MuxerStreamState(key, desc));
  }
}

// desc, seen and addStreamParams are kept, so a remade muxer can reuse what is known of each
// stream, including the output PID stored there.
void ForgetMuxerHandles(MuxerStreamMap& streams) {
  for (auto it = streams.begin(); it != streams.end();) {
    if (!it->second.HasObject()) {
      it = streams.erase(it);
      continue;
    }
    it->second->muxerStreamHandle_ = nullptr;
    it->second->tsStreamDescriptor.Clear();
    ++it;
  }
}

void ForEachPMTStream(const media::PMT& pmt, MuxerStreamMap& streams, const SharedPointer<Logger>& logger,
                      const char* tag,
                      const std::function<void(MuxerStreamState&, media::Muxer::AddStreamParams&)>& visit) {
  const std::string& programDescriptor = pmt.GetTSProgramDescriptor();
  for (int32_t index = 0; index < pmt.GetNumStreams(); ++index) {
    media::Sample::Desc desc;
    if (!pmt.GetMediaDesc(desc, index, media::PMT::KEY_MODE_INDEX)) continue;
    const std::string key = MuxerStreamKey(desc);
    const auto found = streams.find(key);
    if (found == streams.end() || !found->second.HasObject()) {
      ZVMAF_LOG_NOTICE(logger, "%s: Unable to Find ES in PMT for '%s'.\n", tag, key.c_str());
      continue;
    }
    MuxerStreamState& stream = *found->second;
    media::Muxer::AddStreamParams add;
    // Uses the state's description rather than the PMT's, as the state may have taken parameters
    // from a sample.
    add.mediaDesc = stream.desc;
    const media::proto::PMTStream* pmtStream = pmt.GetStream(index, media::PMT::KEY_MODE_INDEX);
    if (pmtStream != nullptr && pmtStream->has_ts_stream_descriptor() &&
        pmtStream->ts_stream_descriptor().has_stream_descriptor()) {
      const media::proto::TSStreamDescriptor& descriptor = pmtStream->ts_stream_descriptor();
      stream.tsStreamDescriptor.set_stream_descriptor(descriptor.stream_descriptor());
      // For audio and video the PMT's stream type is not copied; just the descriptor bytes are.
      if (descriptor.stream_type() > 0 && !stream.desc.IsVideo() && !stream.desc.IsAudio()) {
        stream.tsStreamDescriptor.set_stream_type(descriptor.stream_type());
      }
      add.tsStreamDescriptor = stream.tsStreamDescriptor;
    }
    if (!programDescriptor.empty()) add.tsProgramDescriptor = programDescriptor;
    visit(stream, add);
  }
}

bool AddMuxerStream(FFMPEG::Muxer& muxer, MuxerStreamState& stream, const media::Muxer::AddStreamParams& add,
                    const SharedPointer<Logger>& logger, const char* tag) {
  ZVMAF_ASSERT_TEXT(stream.muxerStreamHandle_ == nullptr, "stream->muxerStreamHandle_ == NULL");
  const Status status = muxer.AddStream(&stream.muxerStreamHandle_, add);
  if (status == STATUS_SUCCESS) {
    // Stored on success alone, so after a failed attempt the parameters of the last successful add
    // remain.
    stream.addStreamParams = add;
    return true;
  }
  stream.muxerStreamHandle_ = nullptr;
  ZVMAF_LOG_ERROR_IN(logger, "AddStream", "%s: Error '%s' Adding Muxer Stream.\n", tag, StatusName(status));
  return false;
}

// The flush is skipped for a muxer that wrote nothing. Clearing written lets the next muxer start
// with a fresh flag.
void CloseMuxer(SharedPointer<FFMPEG::Muxer>& muxer, bool& written) {
  if (!muxer.HasObject()) return;
  if (written) muxer->Flush();
  written = false;
  muxer->Close();
  muxer.reset();
}

SharedPointer<FFMPEG::Muxer> MakeMuxer(const media::Muxer::OpenParams& open, const SharedPointer<Logger>& logger,
                                       const char* tag) {
  SharedPointer<media::Muxer> muxer;
  const Status status = FFMPEG::Muxer::Create(muxer, open);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger, "OpenMuxer", "%s: Error '%s' Opening TS Muxer.\n", tag, StatusName(status));
    return SharedPointer<FFMPEG::Muxer>();
  }
  // Create returns the general muxer type; the cast relies on the object being an FFMPEG::Muxer.
  return SharedPointer<FFMPEG::Muxer>(std::static_pointer_cast<FFMPEG::Muxer>(muxer));
}

// With a limit of 0 any non-empty list overflows, silently. Otherwise format must take the tag and
// then an unsigned long long, in that order.
bool HeldListOverflows(const MuxerEntryList& list, uint64_t limit, Timer& timer, const SharedPointer<Logger>& logger,
                       const char* format, const char* tag) {
  if (list.size() <= limit) return false;
  if (limit != 0 && timer.GetElapsedTimeS() > 4) {
    ZVMAF_LOG_WARN_IN(logger, "MuxInterleave", format, tag, static_cast<unsigned long long>(list.size()));
    timer.Start();
  }
  return true;
}

void CountWriteError(Status status, uint64_t& counter, Timer& timer, const SharedPointer<Logger>& logger,
                     const char* function, const char* tag) {
  IncrementWrap(counter, 1);
  // Failures that are not logged are still counted, so the next line shows the full number. The
  // timer restarts when a line is logged, not at each failure.
  if (counter != 1 && timer.GetElapsedTimeS() < 10) return;
  ZVMAF_LOG_ERROR_IN(logger, function, "%s: Error '%s' Writing to Muxer ErrorCounter=%llu.\n", tag,
                     StatusName(status), static_cast<unsigned long long>(counter));
  timer.Start();
}

}  // namespace zviorouter
}  // namespace zvmaf
