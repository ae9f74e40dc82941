// The decoder driver and its three modes: ModeAll decodes every stream it is given;
// ModeDrovak and ModePlayer select one audio and one video stream and decode them through
// ModeAll sub-drivers, ModePlayer with rate-limited error lines.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/iostats/zvmaf_iostats_tracker.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_psi.h"

namespace zvmaf {
namespace FFMPEG {

namespace mp = ::zvmaf::media::proto;

namespace {

constexpr const char* kDecoderDriverTag = "ZVMAF:FFMPEG:DECODER:";
// Repeated error lines of the player mode and of the key-frame wait: at most one per period.
constexpr int64_t kErrorLinePeriodS = 9;
constexpr int64_t kKeyFrameWaitLineS = 5;
// What a video decoder keeps of its stream (while asked to) to learn what it holds at a drain
// in place: the compressed pictures since the last key frame, up to a GOP of 24 s at 25
// pictures a second or 64 MiB. A stream without key frames that near (intra refresh, a GOP of
// minutes) is not drained in place; what its decoder holds comes out with the pictures after
// it.
constexpr size_t kReplayPictures = 600;
constexpr uint64_t kReplayBytes = uint64_t{64} << 20;
// After a drain in place the decoder gives out again the pictures it gave out then: every
// picture at or up to a second before the last one given out.
constexpr int64_t kGivenOutWindow90KHz = 90000;
constexpr int64_t kStampWrap90KHz = int64_t{1} << 33;
// A statistics tracker made with the slot's codes set holds its statistics running while it
// lives and shut down after it.
constexpr int32_t kTrackerStartState = iostats::proto::STATE_RUNNING;
constexpr int32_t kTrackerEndState = iostats::proto::STATE_SHUTDOWN;

// Two descriptions are the same stream when they have the same PID, sample type and media
// type; time stamps, rates and sizes change within a stream and do not part it.
struct DescKey {
  int32_t pid;
  int32_t sampleType;
  int32_t mediaType;
  bool operator<(const DescKey& other) const {
    if (pid != other.pid) return pid < other.pid;
    if (sampleType != other.sampleType) return sampleType < other.sampleType;
    return mediaType < other.mediaType;
  }
  bool operator==(const DescKey& other) const { return !(*this < other) && !(other < *this); }
};

int32_t MediaTypeOf(const media::Sample::Desc& desc) {
  switch (desc.GetSampleType()) {
    case mp::SAMPLE_TYPE_AUDIO_CES: return desc.GetAudioType();
    case mp::SAMPLE_TYPE_VIDEO_CES: return desc.GetVideoType();
    case mp::SAMPLE_TYPE_IMAGE_CES: return desc.GetImageType();
    case mp::SAMPLE_TYPE_SUBTITLE_CES: return desc.GetSubtitleType();
    case mp::SAMPLE_TYPE_DATA_CES: return desc.GetDataType();
    case mp::SAMPLE_TYPE_MUXED_STREAM: return desc.GetStreamType();
    default: return 0;
  }
}

DescKey KeyOf(const media::Sample::Desc& desc) {
  return DescKey{desc.GetPID(), static_cast<int32_t>(desc.GetSampleType()), MediaTypeOf(desc)};
}

bool IsPreferredAudio(int32_t type) {
  switch (type) {
    case mp::AUDIO_TYPE_AC3:
    case mp::AUDIO_TYPE_DTS:
    case mp::AUDIO_TYPE_EAC3:
    case mp::AUDIO_TYPE_MPEG1_LAYER2:
    case mp::AUDIO_TYPE_MPEG1_LAYER3:
    case mp::AUDIO_TYPE_MPEG2_AAC_ADTS:
    case mp::AUDIO_TYPE_MPEG2_AAC_LATM:
    case mp::AUDIO_TYPE_MPEG2_AAC_LOAS:
    case mp::AUDIO_TYPE_MPEG4_AAC_ADTS:
    case mp::AUDIO_TYPE_MPEG4_AAC_LATM:
    case mp::AUDIO_TYPE_MPEG4_AAC_LOAS:
      return true;
    default:
      return false;
  }
}

bool IsPreferredVideo(int32_t type) {
  return type == mp::VIDEO_TYPE_H264 || type == mp::VIDEO_TYPE_HEVC || type == mp::VIDEO_TYPE_MPEG2 ||
         type == mp::VIDEO_TYPE_MPEG4;
}

void PlainLine(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

DeCoder::Driver::InitParams::~InitParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// ---- The implementation base.

class DeCoder::Driver::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'DCOD';
  virtual ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }
  virtual Status Init(const InitParams& params) = 0;
  virtual Status DeCode(const media::Sample& sample, uint64_t* outputCount) = 0;
  virtual Status GetOutput(media::MutableSample& output) = 0;
  virtual bool CreateFilter(const media::Sample::Desc& desc) = 0;
  virtual Status Flush() = 0;
  virtual Status Drain() = 0;
  virtual Status DrainInPlace(const std::function<bool()>& abandon, const media::Sample& provisional) = 0;
  virtual void KeepForDrainInPlace(bool keep) = 0;

  class ModeAll;
  class ModeSelect;

 protected:
  void InitBase(const InitParams& params) {
    if (&params != &params_) params_ = params;
    int slot = -1;
    switch (params_.mode) {
      case MODE_DROVAK: slot = 0; break;
      case MODE_PLAYER: slot = 1; break;
      case MODE_ALL: slot = 2; break;
      default: ZVMAF_ERROR_PRINTF("InValid|UnSupported Mode.\n"); return;
    }
    tracker_ = MakeTracker(params_.statsSlots[slot]);
  }

  // A tracker on the slot's statistics, or none when the slot has none.
  static IOStats::Tracker::Handle MakeTracker(const StatsSlot& slot) {
    if (!slot.ioStats.HasObject()) return IOStats::Tracker::Handle();
    return IOStats::Tracker::Create(slot.ioStats, slot.trackerCodes ? kTrackerStartState : 0,
                                    slot.trackerCodes ? kTrackerEndState : 0);
  }

  using Filtered = IOStats::Tracker::NTTFilterSampleRAII;

  InitParams params_;
  IOStats::Tracker::Handle tracker_;
  uint32_t magic_ = MAGIC;
};

// ---- ModeAll.

class DeCoder::Driver::PIMPL::ModeAll : public DeCoder::Driver::PIMPL {
 public:
  struct DeCoderInstance {
    DeCoder::InitParams initParams;
    SharedPointer<DeCoder> deCoder_;
    bool keyFrameSeen = false;
    int64_t keyFrameWaitStart = 0;
    bool keyFrameWaitLogged = false;
    // A video decoder's compressed pictures since the last key frame, while they are all there
    // (replayable) and within the bounds above; the pictures it took and has not given out yet.
    std::vector<media::Sample> sinceKeyFrame;
    uint64_t sinceKeyFrameBytes = 0;
    bool replayable = false;
    int64_t held = 0;
    // The stamp (90 kHz) of the last picture given out, how far the one before it lay (the
    // step of the pictures' times), and, after a drain in place until a later picture comes,
    // whether the pictures up to it are dropped as given out already.
    int64_t lastOut90KHz = TimeStamp::GetInValidValue();
    int64_t outStep90KHz = 0;
    bool givenOutDropped = false;
    // A drain in place found what it held since the last picture it took.
    bool drainedInPlace = false;
    uint32_t magic_ = 'DCOD';
  };

  Status Init(const InitParams& params) override {
    InitBase(params);
    decodedTracker_ = MakeTracker(params_.statsSlots[3]);
    Timer::Create(timer_, Clock::OrSteady(params_.clock));
    return STATUS_SUCCESS;
  }

  Status DeCode(const media::Sample& sample, uint64_t* outputCount) override {
    if (outputCount != nullptr) *outputCount = 0;
    Filtered filtered(tracker_, sample, IOStats::IOOP_PROCESS, IOStats::IOOP_FILTER_PASSTHRU);
    const media::Sample::Desc* desc = sample.GetSampleDesc();
    const int32_t type = desc != nullptr ? static_cast<int32_t>(desc->GetSampleType()) : 0;
    switch (type) {
      case mp::SAMPLE_TYPE_DATA_CES:
      case mp::SAMPLE_TYPE_PICTURE:
        PassThrough(sample, outputCount);
        return STATUS_SUCCESS;
      case mp::SAMPLE_TYPE_AUDIO_CES:
      case mp::SAMPLE_TYPE_VIDEO_CES:
      case mp::SAMPLE_TYPE_IMAGE_CES:
      case mp::SAMPLE_TYPE_SUBTITLE_CES:
        return DeCodeMedia(sample, *desc, outputCount);
      case 0:
        if (sample.IsPATorPMT()) {
          PassThrough(sample, outputCount);
        } else {
          filtered.SetOperation(IOStats::IOOP_FILTER_DROP);
        }
        return STATUS_SUCCESS;
      default: {
        filtered.SetOperation(IOStats::IOOP_FILTER_DROP);
        const char* name = mp::SampleType_IsValid(type) ? media::ToString(static_cast<mp::SampleType>(type)) : nullptr;
        ZVMAF_ERROR_PRINTF("FIXME: UnSupported SampleType '%s'.\n", name != nullptr ? name : "UNKNOWN");
        return STATUS_UNSUPPORTED_MEDIA_TYPE;
      }
    }
  }

  Status GetOutput(media::MutableSample& output) override {
    output.reset();
    if (outputs_.empty()) return STATUS_NO_OUTPUT;
    output = outputs_.front();
    outputs_.pop_front();
    return STATUS_SUCCESS;
  }

  bool CreateFilter(const media::Sample::Desc&) override { return false; }

  Status Flush() override {
    if (current_ == deCoders_.end() || !current_->second.deCoder_.HasObject()) return STATUS_UNINITIALIZED;
    return current_->second.deCoder_->Flush();
  }

  // The decoder in use, as Flush: one that a stream of another type replaced holds only what
  // came before that stream's pictures.
  Status Drain() override {
    if (current_ == deCoders_.end() || !current_->second.deCoder_.HasObject()) return STATUS_UNINITIALIZED;
    DeCoderInstance& instance = current_->second;
    const Status status = instance.deCoder_->Finalize();
    TakeOutputs(instance, nullptr);
    instance.held = 0;
    return status;
  }

  // The video decoder in use is left as it is: a second one decodes the pictures since the last
  // key frame again and is drained, and of what it gives that the first has not given out, the
  // pictures up to the first gap in their times go out. A picture after such a gap is one that
  // pictures still to come are shown before (B-frames sent after the picture they are shown
  // before); given out now, those would come after it and be dropped. The first decoder gives
  // out what it holds again once the stream goes on, and drops the pictures given out now.
  Status DrainInPlace(const std::function<bool()>& abandon, const media::Sample& provisional) override {
    if (current_ == deCoders_.end() || !current_->second.deCoder_.HasObject()) return STATUS_UNINITIALIZED;
    DeCoderInstance& instance = current_->second;
    if (!instance.initParams.mediaDesc.IsVideo() || !instance.replayable ||
        (!provisional.HasObject() && (instance.held <= 0 || instance.drainedInPlace))) {
      return STATUS_NOTHING_TO_DO;
    }
    DeCoder::InitParams params = instance.initParams;
    // Its work is counted once, by the decoder that gives its pictures out.
    params.ioStats.reset();
    SharedPointer<DeCoder> again;
    if (DeCoder::Create(again, params) != STATUS_SUCCESS || !again.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
    std::vector<media::MutableSample> held;
    for (const media::Sample& picture : instance.sinceKeyFrame) {
      if (abandon && abandon()) return STATUS_INTERRUPTED;
      again->DeCode(picture, nullptr);
      TakeNotGivenOut(*again, instance, held);
    }
    // The picture whose rest had not come yet, decoded as far as it came (a sender that stopped
    // in it never sends the rest); a concealed one is left to the pacing's rule for a late
    // picture.
    if (provisional.HasObject()) {
      if (abandon && abandon()) return STATUS_INTERRUPTED;
      again->DeCode(provisional, nullptr);
      TakeNotGivenOut(*again, instance, held);
    }
    if (abandon && abandon()) return STATUS_INTERRUPTED;
    const Status status = again->Finalize();
    TakeNotGivenOut(*again, instance, held);
    instance.drainedInPlace = true;
    const int64_t frame = FrameTicks(instance);
    size_t given = 0;
    for (media::MutableSample& picture : held) {
      const int64_t out = OutputTicks(picture);
      if (frame > 0 && TimeStamp::IsValidValue(out) && TimeStamp::IsValidValue(instance.lastOut90KHz) &&
          Ahead(instance.lastOut90KHz, out) > frame + frame / 2) {
        break;
      }
      NoteOutput(instance, out);
      outputs_.push_back(picture);
      ++given;
    }
    if (given == 0) return STATUS_NOTHING_TO_DO;
    instance.givenOutDropped = TimeStamp::IsValidValue(instance.lastOut90KHz);
    return status;
  }

  void KeepForDrainInPlace(bool keep) override {
    keep_ = keep;
    if (keep) return;
    for (auto& entry : deCoders_) {
      entry.second.sinceKeyFrame.clear();
      entry.second.sinceKeyFrame.shrink_to_fit();
      entry.second.sinceKeyFrameBytes = 0;
      entry.second.replayable = false;
    }
  }

 private:
  void PassThrough(const media::Sample& sample, uint64_t* outputCount) {
    Filtered filtered(decodedTracker_, sample, IOStats::IOOP_PROCESS, IOStats::IOOP_FILTER_PASSTHRU);
    media::MutableSample copy;
    if (copy.NewFrom(sample)) {
      outputs_.push_back(copy);
      if (outputCount != nullptr) *outputCount = 1;
    }
  }

  Status FindOrCreateDeCoder(const media::Sample& sample, const media::Sample::Desc& desc) {
    const DescKey key = KeyOf(desc);
    auto found = deCoders_.find(key);
    if (found != deCoders_.end()) {
      current_ = found;
      return STATUS_SUCCESS;
    }
    auto [entry, inserted] = deCoders_.emplace(key, DeCoderInstance());
    if (!inserted) {
      ZVMAF_ERROR_PRINTF("Creating DeCoder Instance.\n");
      return STATUS_INSUFFICIENT_MEMORY;
    }
    DeCoder::InitParams& init = entry->second.initParams;
    init.deCoderName = params_.deCoderName;
    init.deviceID = params_.deviceID;
    init.convertAudio = params_.convertAudio;
    init.interleaveAudio = params_.interleaveAudio;
    init.convertVideo = params_.convertVideo;
    init.sharePictures = params_.sharePictures;
    init.withoutParser = 1;
    init.mediaDesc = desc;
    init.threads = -1;
    init.logger = params_.logger;
    init.ioStats = params_.statsSlots[3].ioStats;
    init.trackerCodes = false;
    const int count = sample.GetMetaDataCount();
    for (int i = 0; i < count; ++i) {
      const media::MetaData::Entry* meta = sample.GetMetaDataEntry(i);
      if (meta != nullptr && meta->metadata_type() == 1300 && meta->metadata_subtype() == 1300 &&
          !meta->metadata().empty()) {
        init.extraData = meta->metadata();
        break;
      }
    }
    Status status = DeCoder::Create(entry->second.deCoder_);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Allocating DeCoder.\n");
      deCoders_.erase(entry);
      current_ = deCoders_.end();
      return STATUS_INSUFFICIENT_MEMORY;
    }
    status = entry->second.deCoder_->Init(init);
    if (status != STATUS_SUCCESS) {
      deCoders_.erase(entry);
      current_ = deCoders_.end();
      return STATUS_UNSUPPORTED_MEDIA_TYPE;
    }
    current_ = entry;
    return STATUS_SUCCESS;
  }

  void KeyFrameWait(DeCoderInstance& instance, const media::Sample& sample) {
    const int64_t now = Clock::OrSteady(params_.clock)->NowNS() / 1000000000;
    if (instance.keyFrameWaitStart == 0 && params_.quietKeyFrameWait) instance.keyFrameWaitStart = now;
    if (now - instance.keyFrameWaitStart > kKeyFrameWaitLineS && !instance.keyFrameWaitLogged) {
      PlainLine("Waiting on a keyframe to start the decoder.\n");
      Logger::PrintF(params_.logger, Logger::LEVEL_INFO, "Waiting on a keyframe to start the decoder.\n");
      if (params_.quietKeyFrameWait) {
        instance.keyFrameWaitLogged = true;
      } else {
        instance.keyFrameWaitStart = now;
      }
    }
    { Filtered waiting(decodedTracker_, sample, IOStats::IOOP_PROCESS_PROBE, IOStats::IOOP_UNSET); }
    if (lastLoggedError_ != STATUS_NO_KEYFRAME || timer_->GetElapsedTimeS() > kErrorLinePeriodS) {
      ZVMAF_ERROR_PRINTF("DROV-1225 Workaround Waiting on a Keyframe to Start the Decoder.\n");
      lastLoggedError_ = STATUS_NO_KEYFRAME;
      timer_->Reset();
    }
  }

  Status DeCodeMedia(const media::Sample& sample, const media::Sample::Desc& desc, uint64_t* outputCount) {
    Status status = FindOrCreateDeCoder(sample, desc);
    if (status != STATUS_SUCCESS) {
      { Filtered failed(decodedTracker_, sample, IOStats::IOOP_PROCESS_ERROR, IOStats::IOOP_UNSET); }
      ZVMAF_ERROR_PRINTF("Obtaining DeCoder.\n");
      return status;
    }
    DeCoderInstance& instance = current_->second;
    if (desc.IsVideo() && !instance.keyFrameSeen) {
      const media::VideoSampleDesc* video = desc.GetVideoSampleDesc();
      if (video == nullptr || !video->IsKeyFrame()) {
        KeyFrameWait(instance, sample);
        return STATUS_NO_KEYFRAME;
      }
      instance.keyFrameSeen = true;
      instance.keyFrameWaitStart = 0;
      if (instance.keyFrameWaitLogged || !params_.quietKeyFrameWait) {
        PlainLine("Decoder received a key frame\n");
        Logger::PrintF(params_.logger, Logger::LEVEL_INFO, "Decoder received a key frame\n");
      }
      instance.keyFrameWaitLogged = false;
    }
    if (desc.IsVideo() && keep_) KeepForReplay(instance, sample, desc);
    instance.drainedInPlace = false;
    status = instance.deCoder_->DeCode(sample, nullptr);
    if (status != STATUS_SUCCESS) ZVMAF_ERROR_PRINTF("Calling DeCoder.\n");
    if (status == STATUS_SUCCESS && desc.IsVideo()) ++instance.held;
    uint64_t count = 0;
    TakeOutputs(instance, &count);
    if (outputCount != nullptr) *outputCount = count;
    return status;
  }

  static void KeepForReplay(DeCoderInstance& instance, const media::Sample& sample, const media::Sample::Desc& desc) {
    const media::VideoSampleDesc* video = desc.GetVideoSampleDesc();
    if (video != nullptr && video->IsKeyFrame()) {
      instance.sinceKeyFrame.clear();
      instance.sinceKeyFrameBytes = 0;
      instance.replayable = true;
    }
    if (!instance.replayable) return;
    const uint64_t bytes = sample.GetSampleBufferSize();
    if (instance.sinceKeyFrame.size() >= kReplayPictures || instance.sinceKeyFrameBytes + bytes > kReplayBytes) {
      instance.sinceKeyFrame.clear();
      instance.sinceKeyFrameBytes = 0;
      instance.replayable = false;
      return;
    }
    instance.sinceKeyFrame.push_back(sample);
    instance.sinceKeyFrameBytes += bytes;
  }

  // Moves what the decoder gives out to the output list, counted in `count` when given; after a
  // drain in place, the pictures given out then stay out.
  void TakeOutputs(DeCoderInstance& instance, uint64_t* count) {
    const bool video = instance.initParams.mediaDesc.IsVideo();
    for (;;) {
      media::MutableSample output;
      if (instance.deCoder_->GetOutput(output) != STATUS_SUCCESS) break;
      if (video) {
        instance.held = std::max<int64_t>(instance.held - 1, 0);
        const int64_t out = OutputTicks(output);
        if (instance.givenOutDropped && TimeStamp::IsValidValue(out)) {
          if (GivenOut(instance, out)) continue;
          instance.givenOutDropped = false;
        }
        NoteOutput(instance, out);
      }
      outputs_.push_back(output);
      if (count != nullptr) ++*count;
    }
  }

  // What a second decoder of the stream gives that the first has not given out: the pictures
  // after the last one given out (it decodes again from the key frame, seconds back).
  static void TakeNotGivenOut(DeCoder& decoder, const DeCoderInstance& instance,
                              std::vector<media::MutableSample>& held) {
    for (;;) {
      media::MutableSample output;
      if (decoder.GetOutput(output) != STATUS_SUCCESS) break;
      const int64_t out = OutputTicks(output);
      if (TimeStamp::IsValidValue(out) && TimeStamp::IsValidValue(instance.lastOut90KHz)) {
        const int64_t after = Ahead(instance.lastOut90KHz, out);
        if (after == 0 || after >= kStampWrap90KHz / 2) continue;
      }
      held.push_back(output);
    }
  }

  static int64_t OutputTicks(const media::MutableSample& output) {
    const media::Sample::Desc* desc = output.GetSampleDesc();
    const TimeStamp* stamp = desc != nullptr ? desc->GetPTSorDTSorOther() : nullptr;
    return stamp != nullptr && stamp->IsValid() ? stamp->Get90KHz() : TimeStamp::GetInValidValue();
  }

  // How far `out` lies after `before`, round the 33-bit wrap.
  static int64_t Ahead(int64_t before, int64_t out) {
    return ((out - before) % kStampWrap90KHz + kStampWrap90KHz) % kStampWrap90KHz;
  }

  // At or up to a second before the last picture given out.
  static bool GivenOut(const DeCoderInstance& instance, int64_t out) {
    return Ahead(out, instance.lastOut90KHz) <= kGivenOutWindow90KHz;
  }

  static void NoteOutput(DeCoderInstance& instance, int64_t out) {
    if (!TimeStamp::IsValidValue(out)) return;
    if (TimeStamp::IsValidValue(instance.lastOut90KHz)) {
      const int64_t step = Ahead(instance.lastOut90KHz, out);
      if (step > 0 && step <= kGivenOutWindow90KHz) instance.outStep90KHz = step;
    }
    instance.lastOut90KHz = out;
  }

  // One picture's time: the stream's frame rate, else the step of the last pictures given out;
  // 0 when neither is known.
  static int64_t FrameTicks(const DeCoderInstance& instance) {
    const media::VideoSampleDesc* video = instance.initParams.mediaDesc.GetVideoSampleDesc();
    if (video != nullptr) {
      const auto& rate = video->GetFrameRate();
      if (rate.GetNumerator() > 0 && rate.GetDenominator() > 0) {
        return int64_t{90000} * rate.GetDenominator() / rate.GetNumerator();
      }
    }
    return instance.outStep90KHz;
  }

  SharedPointer<Timer> timer_;
  Status lastLoggedError_ = STATUS_SUCCESS;
  // What the decoders of the streams take in, apart from the mode's own filtering.
  IOStats::Tracker::Handle decodedTracker_;
  std::map<DescKey, DeCoderInstance> deCoders_;
  std::map<DescKey, DeCoderInstance>::iterator current_ = deCoders_.end();
  std::deque<media::MutableSample> outputs_;
  bool keep_ = false;
};

// ---- ModeDrovak and ModePlayer.

class DeCoder::Driver::PIMPL::ModeSelect : public DeCoder::Driver::PIMPL {
 public:
  explicit ModeSelect(bool player) : player_(player) {}

  Status Init(const InitParams& params) override {
    InitBase(params);
    Timer::Create(timer_, Clock::OrSteady(params_.clock));
    return STATUS_SUCCESS;
  }

  Status DeCode(const media::Sample& sample, uint64_t* outputCount) override {
    if (outputCount != nullptr) *outputCount = 0;
    Filtered filtered(tracker_, sample, IOStats::IOOP_PROCESS, IOStats::IOOP_FILTER_PASSTHRU);
    if (sample.IsPAT()) {
      lastPAT_ = sample;
      return DeCodeActual(other_, sample, outputCount);
    }
    if (sample.IsPMT()) {
      SelectStreams(sample);
      return DeCodeActual(other_, sample, outputCount);
    }
    const media::Sample::Desc* desc = sample.GetSampleDesc();
    if (desc != nullptr && desc->IsAudio()) {
      if (!lastPMT_.HasObject() && !audioFilter_.HasObject() && IsPreferredAudio(desc->GetAudioType())) {
        CreateFilter(*desc);
      }
      if (CheckFilter(sample)) return DeCodeActual(audio_, sample, outputCount);
      filtered.SetOperation(IOStats::IOOP_FILTER_DROP);
      return STATUS_SUCCESS;
    }
    if (desc != nullptr && desc->IsVideo()) {
      if (!lastPMT_.HasObject() && !videoFilter_.HasObject() && IsPreferredVideo(desc->GetVideoType())) {
        CreateFilter(*desc);
      }
      if (CheckFilter(sample)) return DeCodeActual(video_, sample, outputCount);
      filtered.SetOperation(IOStats::IOOP_FILTER_DROP);
      return STATUS_SUCCESS;
    }
    if (desc != nullptr && desc->IsData()) return DeCodeActual(other_, sample, outputCount);
    filtered.SetOperation(IOStats::IOOP_FILTER_DROP);
    return STATUS_SUCCESS;
  }

  Status GetOutput(media::MutableSample& output) override {
    output.reset();
    if (outputs_.empty()) return STATUS_NO_OUTPUT;
    output = outputs_.front();
    outputs_.pop_front();
    return STATUS_SUCCESS;
  }

  bool CreateFilter(const media::Sample::Desc& desc) override {
    media::MutableSample filter;
    if (!filter.NewMediaSample(desc)) return false;
    if (desc.IsAudio()) {
      if (audio_.HasObject() && !SameStream(audioFilter_, desc)) {
        std::printf("%s Resetting Audio DeCoder.\n", kDecoderDriverTag);
        std::fflush(stdout);
        audio_.reset();
      }
      audioFilter_ = filter;
      return true;
    }
    if (desc.IsVideo()) {
      if (video_.HasObject() && !SameStream(videoFilter_, desc)) {
        std::printf("%s Resetting Video DeCoder.\n", kDecoderDriverTag);
        std::fflush(stdout);
        video_.reset();
      }
      videoFilter_ = filter;
      return true;
    }
    ZVMAF_ERROR_PRINTF("FIXME! Invalid State?\n");
    return false;
  }

  Status Flush() override {
    if (player_) {
      video_.reset();
    } else if (video_.HasObject()) {
      video_->Flush();
    }
    if (audio_.HasObject()) audio_->Flush();
    return STATUS_SUCCESS;
  }

  Status Drain() override {
    Status result = STATUS_SUCCESS;
    for (SharedPointer<PIMPL>* subDriver : {&video_, &audio_}) {
      if (!subDriver->HasObject()) continue;
      const Status status = (*subDriver)->Drain();
      if (status != STATUS_SUCCESS && status != STATUS_UNINITIALIZED) result = status;
      media::MutableSample output;
      while ((*subDriver)->GetOutput(output) == STATUS_SUCCESS) {
        outputs_.push_back(output);
        output.reset();
      }
    }
    // What follows is decoded afresh, from its next key frame in the player.
    Flush();
    return result;
  }

  Status DrainInPlace(const std::function<bool()>& abandon, const media::Sample& provisional) override {
    if (!video_.HasObject()) return STATUS_NOTHING_TO_DO;
    const Status status = video_->DrainInPlace(abandon, provisional);
    media::MutableSample output;
    while (video_->GetOutput(output) == STATUS_SUCCESS) {
      outputs_.push_back(output);
      output.reset();
    }
    return status;
  }

  void KeepForDrainInPlace(bool keep) override {
    keep_ = keep;
    if (video_.HasObject()) video_->KeepForDrainInPlace(keep);
  }

 private:
  static bool SameStream(const media::MutableSample& filter, const media::Sample::Desc& desc) {
    const media::Sample::Desc* selected = filter.HasObject() ? filter.GetSampleDesc() : nullptr;
    return selected != nullptr && KeyOf(*selected) == KeyOf(desc);
  }

  bool CheckFilter(const media::Sample& sample) {
    const media::Sample::Desc* desc = sample.GetSampleDesc();
    if (desc == nullptr) {
      ZVMAF_ERROR_PRINTF("Failure to Obtain Sample Description.\n");
      return false;
    }
    if (desc->IsAudio()) return SameStream(audioFilter_, *desc);
    if (desc->IsVideo()) return SameStream(videoFilter_, *desc);
    ZVMAF_ERROR_PRINTF("FIXME! Invalid State?\n");
    return false;
  }

  void SelectStreams(const media::Sample& sample) {
    const media::PMT* pmt = sample.GetPMT();
    if (pmt == nullptr) return;
    if (lastPAT_.HasObject()) {
      const media::PAT* pat = lastPAT_.GetPAT();
      if (pat != nullptr && (pat->GetNumPrograms() < 1 || pmt->GetProgramNumber() != pat->GetProgramNumber(0) ||
                             pmt->GetPMTProgramID() != pat->GetPMTProgramID(0))) {
        return;
      }
    } else if (lastPMT_.HasObject()) {
      return;
    }
    lastPMT_ = sample;
    audioFilter_.reset();
    videoFilter_.reset();
    const int32_t streams = pmt->GetNumStreams();
    for (int pass = 1; pass <= 2; ++pass) {
      for (int32_t index = 0; index < streams; ++index) {
        if (audioFilter_.HasObject() && videoFilter_.HasObject()) return;
        media::Sample::Desc desc;
        if (!pmt->GetMediaDesc(desc, index, media::PMT::KEY_MODE_INDEX)) continue;
        bool wanted = false;
        if (desc.IsAudio() && !audioFilter_.HasObject()) {
          wanted = pass == 1 ? IsPreferredAudio(desc.GetAudioType()) : desc.GetAudioType() != mp::AUDIO_TYPE_UNSET;
        } else if (desc.IsVideo() && !videoFilter_.HasObject()) {
          wanted = pass == 1 ? IsPreferredVideo(desc.GetVideoType()) : desc.GetVideoType() != mp::VIDEO_TYPE_UNSET;
        }
        if (wanted && !CreateFilter(desc)) ZVMAF_ERROR_PRINTF("Creating Media Sample Filter.\n");
      }
    }
  }

  Status DeCodeActual(SharedPointer<PIMPL>& subDriver, const media::Sample& sample, uint64_t* outputCount) {
    if (!subDriver.HasObject()) {
      subDriver.reset(new ModeAll());
      if (!subDriver.HasObject()) {
        ZVMAF_ERROR_PRINTF("Allocating DeCoder.\n");
        return STATUS_INSUFFICIENT_MEMORY;
      }
      InitParams params = params_;
      params.mode = MODE_ALL;
      const Status status = subDriver->Init(params);
      if (status != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Initializing DeCoder.\n");
        Logger::PrintF(params_.logger, Logger::LEVEL_ERROR, "Initializing DeCoder.\n");
        subDriver.reset();
        return status;
      }
      if (&subDriver == &video_) subDriver->KeepForDrainInPlace(keep_);
    }
    const Status status = subDriver->DeCode(sample, outputCount);
    if (status != STATUS_SUCCESS) {
      if (!player_ || status != lastLoggedError_ || timer_->GetElapsedTimeS() > kErrorLinePeriodS) {
        ZVMAF_ERROR_PRINTF("DeCoder Error '%s'.\n", StatusToCString(status));
        lastLoggedError_ = status;
        timer_->Reset();
      }
    }
    for (;;) {
      media::MutableSample output;
      if (subDriver->GetOutput(output) != STATUS_SUCCESS) break;
      outputs_.push_back(output);
    }
    return status;
  }

  bool player_;
  bool keep_ = false;
  SharedPointer<Timer> timer_;
  Status lastLoggedError_ = STATUS_SUCCESS;
  media::Sample lastPAT_;
  media::Sample lastPMT_;
  media::MutableSample audioFilter_;
  media::MutableSample videoFilter_;
  SharedPointer<PIMPL> audio_;
  SharedPointer<PIMPL> video_;
  SharedPointer<PIMPL> other_;
  std::deque<media::MutableSample> outputs_;
};

// ---- The driver.

Status DeCoder::Driver::Create(SharedPointer<Driver>& out, const InitParams& params) {
  out.reset(new Driver());
  const Status status = out->Init(params);
  if (status != STATUS_SUCCESS) out.reset();
  return status;
}

DeCoder::Driver::Driver() { mutex_.ConstructorInit(); }

DeCoder::Driver::~Driver() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

Status DeCoder::Driver::Init(const InitParams& params) {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  SharedPointer<PIMPL> pimpl;
  switch (params.mode) {
    case MODE_ALL: pimpl.reset(new PIMPL::ModeAll()); break;
    case MODE_DROVAK: pimpl.reset(new PIMPL::ModeSelect(false)); break;
    case MODE_PLAYER: pimpl.reset(new PIMPL::ModeSelect(true)); break;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: UnSupported Mode.\n");
      return STATUS_UNSUPPORTED_MODE;
  }
  if (!pimpl.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  const Status status = pimpl->Init(params);
  if (status == STATUS_SUCCESS) pimpl_ = pimpl;
  return status;
}

Status DeCoder::Driver::DeCode(const media::Sample& sample) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->DeCode(sample, nullptr) : STATUS_UNINITIALIZED;
}

Status DeCoder::Driver::GetOutput(media::MutableSample& output) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) {
    output.reset();
    return STATUS_UNINITIALIZED;
  }
  return pimpl_->GetOutput(output);
}

Status DeCoder::Driver::CreateFilter(const media::Sample::Desc& desc) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  return pimpl_->CreateFilter(desc) ? STATUS_SUCCESS : STATUS_ERROR;
}

Status DeCoder::Driver::Flush() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Flush() : STATUS_UNINITIALIZED;
}

Status DeCoder::Driver::Drain() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Drain() : STATUS_UNINITIALIZED;
}

Status DeCoder::Driver::DrainInPlace(const std::function<bool()>& abandon, const media::Sample& provisional) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->DrainInPlace(abandon, provisional) : STATUS_UNINITIALIZED;
}

Status DeCoder::Driver::KeepForDrainInPlace(bool keep) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  pimpl_->KeepForDrainInPlace(keep);
  return STATUS_SUCCESS;
}

Status DeCoder::Driver::UnInitActual() {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

}  // namespace FFMPEG
}  // namespace zvmaf
