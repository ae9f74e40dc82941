// The three decoder layers.
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"

#include <cinttypes>
#include <memory>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_avdecoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_samples.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_packet_buffer.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/iostats/zvmaf_iostats_tracker.h"

namespace zvmaf {
namespace FFMPEG {

namespace mp = ::zvmaf::media::proto;

namespace {

using ULL = unsigned long long;

// One second is 180000 units, so a picture of a 25 Hz stream lasts 7200 and one 90 kHz tick is 2.
// DeCoder2 puts decode time, presentation time and duration into this base before they go down to
// the codec layer.
constexpr TimeBase kDecoderTimeBase{1, 180000};
// A statistics tracker made with the slot's codes set holds its statistics running while it
// lives and shut down after it.
constexpr int32_t kTrackerStartState = iostats::proto::STATE_RUNNING;
constexpr int32_t kTrackerEndState = iostats::proto::STATE_SHUTDOWN;

// The codec configuration bytes a sample carries: the first non-empty FFmpeg-hints entry of
// the codec-configuration pair. They stay the sample's.
std::string_view ExtraDataOf(const media::Sample& sample) {
  const int count = sample.GetMetaDataCount();
  for (int i = 0; i < count; ++i) {
    const media::MetaData::Entry* entry = sample.GetMetaDataEntry(i);
    // An entry with the right type pair but no bytes is passed over, so a later one that has bytes
    // still counts. When none matches, the caller gets an empty view, not an error.
    if (entry != nullptr && entry->metadata_type() == 1300 && entry->metadata_subtype() == 1300 &&
        !entry->metadata().empty()) {
      return entry->metadata();
    }
  }
  return std::string_view();
}

// The demuxed packet a sample's bytes are stored in; null when they are stored otherwise. The
// sample keeps the packet referenced, so it outlives the call.
const AVPacket* PacketOf(const media::Sample& sample) {
  // A media sample keeps its bytes in a buffer sample of its own, which holds the storage.
  media::Sample bytes;
  SharedPointer<Buffer> storage;
  // The sample's own buffer is tried first and the nested buffer sample second. The order of the
  // && matters: `bytes` is filled by its first half before the second half asks it for the
  // storage.
  if (!sample.GetSharedBufferReference(storage) &&
      !(sample.GetSampleBufferReference(bytes) && bytes.GetSharedBufferReference(storage))) {
    return nullptr;
  }
  // The storage may be another kind of Buffer; the dynamic_cast then gives null, and the sample
  // counts as not stored in a packet.
  const auto* holder = dynamic_cast<const AVPacketBuffer*>(storage.Get());
  return holder != nullptr ? holder->GetAVPacket() : nullptr;
}

// The FFmpeg buffer behind a sample's bytes, when its storage is a demuxed packet (whose
// buffer has FFmpeg's zeroed input padding behind the packet's bytes) and the bytes run to the
// packet's end, so that what follows them is that padding; null otherwise, and the bytes are
// then copied into a padded buffer of the decoder.
const AVBufferRef* PaddedStorageOf(const media::Sample& sample) {
  const AVPacket* packet = PacketOf(sample);
  // A packet without `buf` has no reference-counted buffer to hand on, and an empty packet has no
  // bytes to decode in place.
  if (packet == nullptr || packet->buf == nullptr || packet->data == nullptr || packet->size <= 0) return nullptr;
  const uint8_t* end = packet->data + packet->size;
  const AVBufferRef* buffer = packet->buf;
  // The packet's bytes must lie inside the buffer before the room behind them is measured: the
  // cast to size_t would turn a negative distance into a huge one and let it pass. With a padding
  // of 64, a 1000-byte packet at the start of a buffer needs at least 1064 bytes there.
  if (packet->data < buffer->data || end > buffer->data + buffer->size ||
      static_cast<size_t>(buffer->data + buffer->size - end) < AV_INPUT_BUFFER_PADDING_SIZE) {
    return nullptr;
  }
  const auto* data = static_cast<const uint8_t*>(sample.GetSampleBuffer());
  const uint64_t size = sample.GetSampleBufferSize();
  // The sample may begin partway into the packet but has to end where the packet ends. In a
  // 1000-byte packet, 700 bytes from offset 300 pass; 200 bytes from offset 300 do not, since
  // packet data and not zeros would follow them. An empty sample at the packet's end fails on
  // `data >= end`.
  if (data == nullptr || data < packet->data || data >= end || static_cast<uint64_t>(end - data) != size) return nullptr;
  return buffer;
}

// A missing stamp and an invalid one both come out as the one invalid value, without being
// rescaled, so the codec layer has a single case to test for.
int64_t StampIn180KHz(const TimeStamp* stamp) {
  if (stamp == nullptr || !stamp->IsValid()) return TimeStamp::GetInValidValue();
  return stamp->GetValueIn(kDecoderTimeBase);
}

}  // namespace

// Reads the corrupt flag that FFmpeg sets on the packet. For a sample that is not stored in a
// demuxed packet the answer is false, which means that nothing is known about losses, not that
// there were none.
bool LostPacketsWithin(const media::Sample& sample) {
  const AVPacket* packet = PacketOf(sample);
  return packet != nullptr && (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
}

// The tag is compared before it is cleared; in the reverse order the check would fail on each
// destruction. The other classes here with a `magic_` follow the same order.
DeCoder::InitParams::~InitParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
DeCoder2::InitParams::~InitParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
DeCoder3::InitParams::~InitParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// ============================================================================================
// DeCoder3: the codec layer.

class DeCoder3::PIMPL : public DeCoderDebugSampleWriterHelper {
 public:
  // A multi-character literal has a value that the compiler chooses, so it is fit for comparing
  // within one build but not for storing or exchanging. The three PIMPL classes share the same
  // tag, which therefore does not tell them apart.
  static constexpr uint32_t MAGIC = 'DCOD';
  // The codec is released by hand, ahead of the members. Left to the language, members go in
  // reverse order of declaration, and `pictureBuffers_` would be destroyed before the codec.
  ~PIMPL() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    avDeCoder_.reset();
    magic_ = 0;
  }

  Status Init(const InitParams& params);
  Status Restart();
  // `request` may be null, which is how Finalize draws out what the codec still holds, and
  // `response` may be null when the caller has no use for it. `outputs` is emptied first and can
  // hold samples even when the status returned is an error.
  Status DeCode(const Request* request, Response* response, std::list<media::MutableSample>& outputs);

  // Kept after Init because Restart opens the new codec from it, and because the output samples
  // take the program ID and the frame rate from its media description.
  InitParams params_;
  // Null until Init succeeds and again after a Restart that failed, so each use tests it first.
  std::unique_ptr<AVDeCoder> avDeCoder_;
  // These belong to the layer and not to the codec, so they live through a Restart. `callCount`
  // grows by one per DeCode and `decodeCount` by one per attempt, which makes up to two per call.
  // The consecutive-error and no-output counts are runs that go back to zero.
  Counters counters_;
  // The decoded pictures' packed copies, used again once a picture has gone (to the converter
  // and on): a few are alive at a time.
  Frame::PictureBufferPool pictureBuffers_{8};
  uint32_t magic_ = MAGIC;

 private:
  // Asks the open codec, so the answer is false while there is none, even for an audio stream.
  bool IsAudio() const { return avDeCoder_ != nullptr && avDeCoder_->GetCodecMediaType() == AVMEDIA_TYPE_AUDIO; }
  // Goes by the stream's description and so works without a codec. A stream that is neither audio
  // nor picture, such as subtitles, is not restarted for giving no output, since long silence is
  // normal there.
  bool IsPictureStream() const {
    return params_.mediaDesc.IsVideo() || params_.mediaDesc.IsImage();
  }
  void ConvertOutputs(Response* response, std::list<media::MutableSample>& outputs, Status& status);
};

// The new codec becomes `avDeCoder_` only once its own Init has succeeded, so the member is either
// null or ready to decode. The debug writer is opened here and not in Restart, so one trace runs
// on across restarts.
Status DeCoder3::PIMPL::Init(const InitParams& params) {
  params_ = params;
  avDeCoder_.reset();
  std::unique_ptr<AVDeCoder> codec(new AVDeCoder());
  const Status status = codec->Init(params_);
  if (status != STATUS_SUCCESS) return status;
  avDeCoder_ = std::move(codec);
  OpenParams debug;
  debug.name = "ZVDeCoder3";
  debug.filePrefix = "./zvmaf-ffmpeg-debug-zvdecoder3-";
  OpenDebugHelper(debug);
  return STATUS_SUCCESS;
}

// Replaces the codec by a new one with the same parameters; whatever the old one still held is
// lost. `restartCount` counts attempts, including those that fail.
Status DeCoder3::PIMPL::Restart() {
  ++counters_.restartCount;
  const InitParams copy = params_;
  // The old codec goes before the new one is opened, so the two do not exist side by side. The
  // price is that a failed open leaves no decoder at all, and DeCode then reports
  // STATUS_UNINITIALIZED until a later restart works.
  avDeCoder_.reset();
  std::unique_ptr<AVDeCoder> codec(new AVDeCoder());
  const Status status = codec->Init(copy);
  if (status == STATUS_SUCCESS) avDeCoder_ = std::move(codec);
  return status;
}

// Sends one request to the codec, restarts the codec when errors or empty results have gone on for
// too long, and turns the results into samples. A second attempt with the same request is made
// only after a restart for errors has succeeded, so that this input is not lost.
Status DeCoder3::PIMPL::DeCode(const Request* request, Response* response, std::list<media::MutableSample>& outputs) {
  outputs.clear();
  ++counters_.callCount;
  Response local;
  // Callers may pass no response, but the outputs still have to land somewhere for ConvertOutputs
  // to read them.
  Response* result = response != nullptr ? response : &local;
  Status status = STATUS_ERROR;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    ++counters_.decodeCount;
    // Used for the debug trace only: 100 is a plain failure, 200 a failed restart, 300 a restart
    // followed by a retry, 400 a success and 500 a success that ends a run of errors.
    int state = 100;
    bool retry = false;
    status = avDeCoder_ != nullptr ? avDeCoder_->DeCode(request, result) : STATUS_UNINITIALIZED;
    if (status == STATUS_SUCCESS) {
      state = 400;
      // After a restart the run is already zero, so a retry that works ends in state 400 without
      // this message. State 500 means that the same codec recovered by itself.
      if (counters_.consecutiveErrorCount != 0) {
        // News of a recovery, not a failure: whoever shows the last error as the reason
        // nothing plays keeps the error that came before.
        ZVMAF_LOG_INFO(params_.logger, "Decoder Resumes Success.\n");
        counters_.consecutiveErrorCount = 0;
        state = 500;
      }
    } else {
      ++counters_.errorCount;
      ++counters_.consecutiveErrorCount;
      ZVMAF_ERROR_PRINTF("Error '%s' Decoding Stream. Decode=%llu NoOutput=%llu Errors=%llu Consecutive=%llu.\n",
                         StatusToCString(status), ULL(counters_.decodeCount), ULL(counters_.noOutputCount),
                         ULL(counters_.errorCount), ULL(counters_.consecutiveErrorCount));
      Logger::PrintF(params_.logger, Logger::LEVEL_ERROR,
                     "Error '%s' Decoding Stream. Decode=%llu NoOutput=%llu Errors=%llu Consecutive=%llu.\n",
                     StatusToCString(status), ULL(counters_.decodeCount), ULL(counters_.noOutputCount),
                     ULL(counters_.errorCount), ULL(counters_.consecutiveErrorCount));
      // With a limit of N, the restart comes on failure N + 1 in a row. The test on `attempt`
      // allows one such restart per call: if the new codec fails on the same request too, that
      // error goes to the caller and counts as the first of a new run.
      if (attempt == 1 && counters_.consecutiveErrorCount > kConsecutiveErrorLimit) {
        ZVMAF_ERROR_PRINTF(
            "Forcing Decoder Restart. Decode=%llu NoOutput=%llu Errors=%llu Consecutive=%llu Exceeds Error "
            "Threshold.\n",
            ULL(counters_.decodeCount), ULL(counters_.noOutputCount), ULL(counters_.errorCount),
            ULL(counters_.consecutiveErrorCount));
        const Status restarted = Restart();
        if (restarted == STATUS_SUCCESS) {
          counters_.consecutiveErrorCount = 0;
          retry = true;
          state = 300;
        } else {
          // `retry` stays false, so the loop ends with the status of the decode and not that of
          // the restart. The error run is not cleared either, so the next failing call tries a
          // restart again.
          ZVMAF_ERROR_PRINTF("Error '%s' Restarting Decoder.\n", StatusToCString(restarted));
          state = 200;
        }
      }
    }
    if (HasDebugWriter()) {
      DebugPrintf("%sZVDeCoder3[%llu:%llu:%d]: CallDeCoder\n    Status=%s inputBytesConsumed=%llu\n    State=%d "
                  "Retry=%s\n    ErrorCounter=%llu Consecutive=%llu\n",
                  attempt == 1 ? "\n" : "", ULL(counters_.callCount), ULL(counters_.decodeCount), attempt,
                  StatusToCString(status), ULL(result->inputBytesConsumed), state, retry ? "Yes" : "No",
                  ULL(counters_.errorCount), ULL(counters_.consecutiveErrorCount));
      // There are no input bytes to dump when Finalize is draining.
      if (request != nullptr) DebugDump(request->data, request->size);
    }
    if (!retry) break;
  }

  // Counted once per call, after the retry, and without regard to the status: a call that fails
  // and one that succeeds but gives nothing both add to the run.
  if (!result->outputs.empty()) {
    counters_.noOutputCount = 0;
  } else {
    // Audio is judged by the count before this call and pictures by the count after it. If both
    // limits were 10, audio would restart on the 11th empty call in a row and pictures on the
    // 10th.
    const uint64_t before = counters_.noOutputCount++;
    const bool restart = (IsAudio() && before >= kAudioNoOutputLimit) ||
                         (!IsAudio() && IsPictureStream() && counters_.noOutputCount >= kVideoNoOutputLimit);
    if (restart) {
      ZVMAF_ERROR_PRINTF(
          "Decode=%llu NoOutput=%llu Errors=%llu Consecutive=%llu Exceeds NoOutput Threshold. Forcing Decoder "
          "Restart.\n",
          ULL(counters_.decodeCount), ULL(counters_.noOutputCount), ULL(counters_.errorCount),
          ULL(counters_.consecutiveErrorCount));
      const Status restarted = Restart();
      DebugPrintf("ZVDeCoder3[%llu:%llu]: DeCoder Reset\n    Status=%s inputBytesConsumed=%llu\n    ErrorCounter=%llu "
                  "Consecutive=%llu\n",
                  ULL(counters_.callCount), ULL(counters_.decodeCount), StatusToCString(restarted),
                  ULL(result->inputBytesConsumed), ULL(counters_.errorCount), ULL(counters_.consecutiveErrorCount));
      // Both runs start again from zero, so that the new codec has the full allowance to take in
      // data before its first output.
      if (restarted == STATUS_SUCCESS) {
        counters_.consecutiveErrorCount = 0;
        counters_.noOutputCount = 0;
      } else {
        ZVMAF_ERROR_PRINTF("Error '%s' Restarting Decoder.\n", StatusToCString(restarted));
        // The call fails even if the decode itself went well, because no codec is left. A picture
        // stream tries again on its next empty call, as its count stays over the limit. Audio is
        // no longer recognised as such without a codec and comes back through the
        // consecutive-error limit instead.
        status = STATUS_ERROR;
      }
    }
  }
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("DeCoder Error '%s'.\n", StatusToCString(status));
    Logger::PrintF(params_.logger, Logger::LEVEL_ERROR, "DeCoder Error '%s'.\n", StatusToCString(status));
  }
  // Runs after a failed decode as well, so frames that came out before the error still reach the
  // caller. It may turn a success into an error, which the message above then does not show.
  ConvertOutputs(result, outputs, status);
  DebugPrintf("ZVDeCoder3[%llu:%llu]: Finish\n    Status=%s inputBytesConsumed=%llu\n", ULL(counters_.callCount),
              ULL(counters_.decodeCount), StatusToCString(status), ULL(result->inputBytesConsumed));
  return status;
}

// Turns the codec's outputs into media samples, in their order. An output that cannot be converted
// is skipped and the ones after it still go through, so an error in `status` does not mean that
// `outputs` is empty.
void DeCoder3::PIMPL::ConvertOutputs(Response* response, std::list<media::MutableSample>& outputs, Status& status) {
  for (Output& output : response->outputs) {
    if (!output.frame.HasObject() && !output.subtitle.HasObject()) {
      ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
      // Replaces whatever status was there, unlike a failed conversion below, which leaves an
      // earlier error in place.
      status = STATUS_NULL_POINTER_DEREFERENCE;
      continue;
    }
    media::MutableSample sample;
    const Status made = DecodedOutputToSample(sample, output, params_.mediaDesc.GetProgramID(), &pictureBuffers_,
                                              params_.sharePictures);
    if (made != STATUS_SUCCESS || !sample.HasObject()) {
      ZVMAF_ERROR_PRINTF("Error '%s' Creating Media Sample From AVFrame.\n", StatusToCString(made));
      // The decode error, or the first conversion error, is the one reported. A conversion that
      // claims success but gives no sample counts as STATUS_ERROR.
      if (status == STATUS_SUCCESS) status = made != STATUS_SUCCESS ? made : STATUS_ERROR;
      continue;
    }
    // A decoded frame knows nothing of its frame rate: a picture takes its stream's, so that
    // pacing and the host see the rate the stream runs at.
    media::PictureSampleDesc* picture = sample.GetPictureSampleDesc();
    const media::VideoSampleDesc* stream = params_.mediaDesc.GetVideoSampleDesc();
    // A rate that the picture already has wins over the stream's. Audio and subtitle samples have
    // no picture description and are left alone.
    if (picture != nullptr && stream != nullptr && !picture->GetFrameRate().IsValid() &&
        stream->GetFrameRate().IsValid()) {
      picture->SetFrameRate(stream->GetFrameRate());
    }
    if (HasDebugWriter()) {
      DebugPrintf("ZVDeCoder3[%llu:%llu]: Output\n", ULL(counters_.callCount), ULL(counters_.decodeCount));
      DebugWrite(sample);
    }
    outputs.push_back(sample);
  }
}

// The object made here has no codec yet: until Init succeeds, its other calls give
// STATUS_UNINITIALIZED.
Status DeCoder3::Create(SharedPointer<DeCoder3>& out) {
  out.reset(new DeCoder3());
  return out.HasObject() ? STATUS_SUCCESS : STATUS_INSUFFICIENT_MEMORY;
}

DeCoder3::DeCoder3() { mutex_.ConstructorInit(); }

DeCoder3::~DeCoder3() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

// The previous state is dropped before the new one is built, so a failed Init leaves the object
// uninitialized and does not fall back to the old codec.
Status DeCoder3::Init(const InitParams& params) {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  SharedPointer<PIMPL> pimpl(new PIMPL());
  if (!pimpl.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  const Status status = pimpl->Init(params);
  if (status == STATUS_SUCCESS) pimpl_ = pimpl;
  return status;
}

// The mutex is held for the whole decode, restarts included, so a Flush or GetCounters from
// another thread waits until the call is over.
Status DeCoder3::DeCode(const Request* request, Response* response, std::list<media::MutableSample>& outputs) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  return pimpl_->DeCode(request, response, outputs);
}

// Passes the flush to the codec and leaves the counters alone, so a run of errors or empty calls
// carries on across it.
Status DeCoder3::Flush() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  return pimpl_->avDeCoder_ != nullptr ? pimpl_->avDeCoder_->Flush() : STATUS_UNINITIALIZED;
}

// Takes the same path as a normal decode with a null request, so error counting, restarts and
// conversion apply here too, and a round that gives nothing adds to the no-output run. One call
// may not empty the codec; DeCoder::Finalize repeats it until nothing comes.
Status DeCoder3::Finalize(std::list<media::MutableSample>& outputs) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  return pimpl_->DeCode(nullptr, nullptr, outputs);
}

Status DeCoder3::GetTimeBase(Quotient& timeBase) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject() || pimpl_->avDeCoder_ == nullptr) return STATUS_UNINITIALIZED;
  timeBase = pimpl_->avDeCoder_->GetCodecTimeBase();
  return STATUS_SUCCESS;
}

Status DeCoder3::GetCounters(Counters& counters) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  // A copy taken under the lock, so the values belong together and do not change afterwards.
  counters = pimpl_->counters_;
  return STATUS_SUCCESS;
}

Status DeCoder3::UnInitActual() {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

// ============================================================================================
// DeCoder2: the request layer.

class DeCoder2::PIMPL : public DeCoderDebugSampleWriterHelper {
 public:
  static constexpr uint32_t MAGIC = 'DCOD';
  ~PIMPL() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    deCoder_.reset();
    magic_ = 0;
  }

  InitParams params_;
  SharedPointer<DeCoder3> deCoder_;
  // Empty when the decoder was given no statistics.
  IOStats::Tracker::Handle tracker_;
  uint64_t callCount_ = 0;
  // Set by the first sample that has a description, whether or not it decodes. Flush does not
  // clear it; a new Init does, by making a new PIMPL.
  bool describedSampleSeen_ = false;
  uint32_t magic_ = MAGIC;
};

Status DeCoder2::Create(SharedPointer<DeCoder2>& out) {
  out.reset(new DeCoder2());
  return out.HasObject() ? STATUS_SUCCESS : STATUS_INSUFFICIENT_MEMORY;
}

// On failure `out` is emptied, so the caller does not end up with an object that exists but cannot
// decode.
Status DeCoder2::Create(SharedPointer<DeCoder2>& out, const InitParams& params) {
  Status status = Create(out);
  if (status == STATUS_SUCCESS) status = out->Init(params);
  if (status != STATUS_SUCCESS) out.reset();
  return status;
}

DeCoder2::DeCoder2() { mutex_.ConstructorInit(); }

DeCoder2::~DeCoder2() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

Status DeCoder2::Init(const InitParams& params) {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  SharedPointer<PIMPL> pimpl(new PIMPL());
  if (!pimpl.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  pimpl->params_ = params;
  if (params.ioStats.HasObject()) {
    pimpl->tracker_ =
        IOStats::Tracker::Create(params.ioStats, params.trackerCodes ? kTrackerStartState : 0,
                                 params.trackerCodes ? kTrackerEndState : 0);
  }
  // The parameters are copied field by field, here and again in DeCoder::Init. A new one has to be
  // added in both places, or the lower layer silently runs with its default. The statistics object
  // stays in this layer; just the codes setting goes further down.
  DeCoder3::InitParams lower;
  lower.deCoderName = params.deCoderName;
  lower.deviceID = params.deviceID;
  lower.withoutParser = params.withoutParser;
  lower.mediaDesc = params.mediaDesc;
  lower.threads = params.threads;
  lower.convertAudio = params.convertAudio;
  lower.interleaveAudio = params.interleaveAudio;
  lower.convertVideo = params.convertVideo;
  lower.sharePictures = params.sharePictures;
  lower.extraData = params.extraData;
  lower.logger = params.logger;
  lower.trackerCodes = params.trackerCodes;
  Status status = DeCoder3::Create(pimpl->deCoder_);
  if (status == STATUS_SUCCESS) status = pimpl->deCoder_->Init(lower);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("ERROR '%s' Initializing Decoder.\n", StatusToCString(status));
    // `pimpl_` is still empty here, and the local object goes away on return, taking the tracker
    // and the half-built lower decoder with it.
    return status;
  }
  DeCoderDebugSampleWriterHelper::OpenParams debug;
  debug.name = "ZVDeCoder2";
  debug.filePrefix = "./zvmaf-ffmpeg-debug-zvdecoder2-";
  pimpl->OpenDebugHelper(debug);
  pimpl_ = pimpl;
  return STATUS_SUCCESS;
}

// Wraps the sample in a request for DeCoder3 and records input and outputs in the statistics. It
// makes one pass and may leave part of the sample unconsumed; going on with the rest is up to
// DeCoder. With a null response the decoded samples are counted and then dropped.
Status DeCoder2::DeCode(const media::Sample& sample, Response* response) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  PIMPL& p = *pimpl_;
  ZVMAF_ASSERT(p.deCoder_.HasObject());
  // Declared after the lock, so its destructor runs while the mutex is still held.
  IOStats::Tracker::ProcessingRAII processing(p.tracker_);
  ++p.callCount_;
  if (p.HasDebugWriter()) {
    p.DebugPrintf("\nZVDeCoder2:[%lld]\n", static_cast<long long>(p.callCount_));
    p.DebugWrite(sample);
  }
  Response local;
  Response* result = response != nullptr ? response : &local;
  // A response that is used again must not bring along samples from the last call. The consumed
  // count stays 0 when the decode fails, though `samples` may still have been filled.
  result->inputBytesConsumed = 0;
  result->samples.clear();

  DeCoder3::Request request;
  // The request only points at the sample's bytes and owns nothing, so the sample has to stay
  // unchanged until the lower call returns.
  request.data = static_cast<const uint8_t*>(sample.GetSampleBuffer());
  request.size = sample.GetSampleBufferSize();
  request.zeroCopy = false;
  request.storage = PaddedStorageOf(sample);
  if (const media::Sample::Desc* desc = sample.GetSampleDesc()) {
    request.dts = StampIn180KHz(desc->GetDecodeTimeStamp());
    request.pts = StampIn180KHz(desc->GetPresentationTimeStamp());
    request.duration = StampIn180KHz(desc->GetDuration());
  }
  // Worked out before the decode but reported after it, so that the tracker sees this sample as
  // processed first and the reset operation second.
  const bool firstDescribed = !p.describedSampleSeen_ && sample.GetSampleDesc() != nullptr;
  if (firstDescribed) p.describedSampleSeen_ = true;
  request.keyFrame = false;
  request.extraData = ExtraDataOf(sample);

  DeCoder3::Response lowerResponse;
  const Status status = p.deCoder_->DeCode(&request, &lowerResponse, result->samples);
  if (status == STATUS_SUCCESS) {
    result->inputBytesConsumed = lowerResponse.inputBytesConsumed;
  } else {
    ZVMAF_ERROR_PRINTF("Error '%s' Decoding Stream.\n", StatusToCString(status));
    Logger::PrintF(p.params_.logger, Logger::LEVEL_ERROR, "Error '%s' Decoding Stream.\n", StatusToCString(status));
  }
  processing.UpdateProcessedSample(sample, status == STATUS_SUCCESS, 1);
  if (firstDescribed && p.tracker_.HasObject()) {
    p.tracker_->UpdateInputIOOperation(IOStats::IOOP_PROCESS_RESET2);
  }
  // Does not look at the status: samples that came out of a failed call are counted as well.
  for (const media::MutableSample& output : result->samples) {
    if (output.HasObject()) processing.UpdateOutputSample(media::Sample(output), IOStats::IOOP_PROCESS, 1);
  }
  if (p.HasDebugWriter()) {
    for (const media::MutableSample& output : result->samples) {
      if (output.HasObject()) {
        p.DebugWrite(media::Sample(output));
      } else {
        p.DebugPrintf("    InValid Output Sample.\n");
      }
    }
    p.DebugPrintf("DECODER STATUS=%s\n    inputBytesConsumed=%llu\n", StatusToCString(status),
                  ULL(result->inputBytesConsumed));
  }
  return status;
}

Status DeCoder2::Flush() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  ZVMAF_ASSERT(pimpl_->deCoder_.HasObject());
  return pimpl_->deCoder_->Flush();
}

// Hands the drained samples straight to the caller; they pass neither the tracker nor this layer's
// debug writer.
Status DeCoder2::Finalize(std::list<media::MutableSample>& outputs) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  ZVMAF_ASSERT(pimpl_->deCoder_.HasObject());
  return pimpl_->deCoder_->Finalize(outputs);
}

Status DeCoder2::UnInitActual() {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

// ============================================================================================
// DeCoder: the sample layer.

class DeCoder::PIMPL : public DeCoderDebugSampleWriterHelper {
 public:
  static constexpr uint32_t MAGIC = 'DCOD';
  ~PIMPL() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    deCoder_.reset();
    magic_ = 0;
  }

  void ProcessOutputs(std::list<media::MutableSample>& outputs);

  InitParams params_;
  SharedPointer<DeCoder2> deCoder_;
  // Stands for the unread rest of a sample that was taken in part. It is made once in Init and
  // borrows its bytes during DeCode only.
  media::MutableSample decoderInput_;
  // Exists only when no output callback was given; the outputs then wait here for GetOutput.
  SharedPointer<media::SampleList> decoderOutputList_;
  uint64_t callCount_ = 0;
  uint64_t loopCount_ = 0;
  uint64_t outputCount_ = 0;
  uint32_t magic_ = MAGIC;
};

// Each output goes to the callback or to the list, not to both. The callback runs inside DeCode or
// Finalize with the decoder's mutex held, so a slow one holds up calls from other threads.
void DeCoder::PIMPL::ProcessOutputs(std::list<media::MutableSample>& outputs) {
  for (media::MutableSample& output : outputs) {
    ++outputCount_;
    if (HasDebugWriter()) {
      DebugPrintf("ZVDeCoder1[%llu:%llu]:\n   OutputCounter=%llu Size=%llu\n", ULL(callCount_), ULL(loopCount_),
                  ULL(outputCount_), ULL(output.GetSampleBufferSize()));
      DebugWrite(media::Sample(output));
    }
    if (params_.outputCallback) {
      params_.outputCallback(output);
    } else {
      const int32_t queued = decoderOutputList_->PushBack(media::Sample(output), -1);
      ZVMAF_ASSERT(queued == STATUS_SUCCESS);
    }
  }
}

Status DeCoder::Create(SharedPointer<DeCoder>& out) {
  out.reset(new DeCoder());
  return out.HasObject() ? STATUS_SUCCESS : STATUS_INSUFFICIENT_MEMORY;
}

Status DeCoder::Create(SharedPointer<DeCoder>& out, const InitParams& params) {
  Status status = Create(out);
  if (status == STATUS_SUCCESS) status = out->Init(params);
  if (status != STATUS_SUCCESS) out.reset();
  return status;
}

DeCoder::DeCoder() { mutex_.ConstructorInit(); }

DeCoder::~DeCoder() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

Status DeCoder::Init(const InitParams& params) {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  SharedPointer<PIMPL> pimpl(new PIMPL());
  if (!pimpl.HasObject()) {
    ZVMAF_ERROR_PRINTF("Allocating Decoder.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  pimpl->params_ = params;
  pimpl->decoderInput_.NewMediaSample(params.mediaDesc);

  DeCoder2::InitParams lower;
  lower.deCoderName = params.deCoderName;
  lower.deviceID = params.deviceID;
  lower.withoutParser = params.withoutParser;
  lower.mediaDesc = params.mediaDesc;
  lower.threads = params.threads;
  lower.convertAudio = params.convertAudio;
  lower.interleaveAudio = params.interleaveAudio;
  lower.convertVideo = params.convertVideo;
  lower.sharePictures = params.sharePictures;
  lower.extraData = params.extraData;
  lower.logger = params.logger;
  lower.trackerCodes = params.trackerCodes;
  lower.ioStats = params.ioStats;
  Status status = DeCoder2::Create(pimpl->deCoder_, lower);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Error '%s' Initializing FFMPEG DeCoder.\n", StatusToCString(status));
    Logger::PrintF(params.logger, Logger::LEVEL_ERROR, "Error '%s' Initializing FFMPEG DeCoder.\n",
                   StatusToCString(status));
    return status;
  }
  // With a callback there is no list, and GetOutput then answers STATUS_BUFFER_QUEUE_EMPTY each
  // time.
  if (!params.outputCallback) {
    status = static_cast<Status>(media::SampleList::Create(pimpl->decoderOutputList_, -1));
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Creating Decoder Output List.\n");
      return status;
    }
  }
  DeCoderDebugSampleWriterHelper::OpenParams debug;
  debug.name = "ZVDeCoder1";
  debug.filePrefix = "./zvmaf-ffmpeg-debug-zvdecoder1-";
  pimpl->OpenDebugHelper(debug);
  pimpl_ = pimpl;
  return STATUS_SUCCESS;
}

// Calls the lower layer until the whole sample is consumed. If the first pass takes 600 of 1000
// bytes, the second is given the 400 bytes from offset 600. An empty sample still gets one pass.
Status DeCoder::DeCode(const media::Sample& sample, Response* response) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  PIMPL& p = *pimpl_;
  ZVMAF_ASSERT(p.deCoder_.HasObject());
  Response local;
  Response* result = response != nullptr ? response : &local;
  result->inputBytesConsumed = 0;
  result->outputCount = 0;
  ++p.callCount_;
  const uint64_t inputSize = sample.GetSampleBufferSize();
  if (p.HasDebugWriter()) {
    p.DebugPrintf("\nZVDeCoder1[%llu:%llu]: Start\n", ULL(p.callCount_), ULL(p.loopCount_));
    p.DebugWrite(sample);
  }
  Status status = STATUS_SUCCESS;
  int idleIterations = 0;
  for (bool first = true;; first = false) {
    ++p.loopCount_;
    DeCoder2::Response lower;
    // The first pass hands on the caller's sample itself, with its own stamps and metadata; later
    // passes use `decoderInput_`, set to the bytes that are left.
    if (first) {
      status = p.deCoder_->DeCode(sample, &lower);
    } else {
      const uint8_t* rest = static_cast<const uint8_t*>(sample.GetSampleBuffer()) + result->inputBytesConsumed;
      p.decoderInput_.SetSampleBuffer(rest, inputSize - result->inputBytesConsumed, sample);
      status = p.deCoder_->DeCode(media::Sample(p.decoderInput_), &lower);
    }
    if (p.HasDebugWriter()) {
      p.DebugPrintf("ZVDeCoder1[%llu:%llu]: CallDeCoderA\n    Status=%s inputBytesConsumed=%llu\n    ",
                    ULL(p.callCount_), ULL(p.loopCount_), StatusToCString(status), ULL(lower.inputBytesConsumed));
    }
    // Counted and delivered before the status is looked at, because a failed call may still have
    // given outputs.
    result->outputCount += lower.samples.size();
    p.ProcessOutputs(lower.samples);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Error '%s' Calling Decoder.\n", StatusToCString(status));
      Logger::PrintF(p.params_.logger, Logger::LEVEL_ERROR, "Error '%s' Calling Decoder.\n", StatusToCString(status));
      break;
    }
    // Capped at the sample's size, since the next pass subtracts this value from it and an
    // unsigned result would wrap. At 600 of 1000 bytes, a report of 500 more gives 1000 and not
    // 1100.
    result->inputBytesConsumed = std::min<uint64_t>(result->inputBytesConsumed + lower.inputBytesConsumed, inputSize);
    if (result->inputBytesConsumed >= inputSize) break;
    if (lower.inputBytesConsumed == 0) {
      // One pass that takes nothing is allowed, two in a row end the loop. Consumption of 0, 400,
      // 0, 600 finishes a 1000-byte sample because progress resets the count. When the loop gives
      // up, the status is still a success, and `inputBytesConsumed` below the sample's size is
      // what tells the caller.
      if (++idleIterations >= 2) {
        ZVMAF_ERROR_PRINTF("DeCoder Not Consuming Input. Breaking Out.\n");
        Logger::PrintF(p.params_.logger, Logger::LEVEL_ERROR, "DeCoder Not Consuming Input. Breaking Out.\n");
        break;
      }
    } else {
      idleIterations = 0;
    }
  }
  // The exits from the loop are all breaks, so this runs after errors too, and the caller's bytes
  // are not held beyond the call.
  p.decoderInput_.ReleaseSampleBuffer();
  if (p.HasDebugWriter()) {
    p.DebugPrintf("ZVDeCoder1[%llu:%llu]: Finish\n   Status=%s InputSize=%llu Consumed=%llu\n   OutputCount=%lld "
                  "Total=%llu\n",
                  ULL(p.callCount_), ULL(p.loopCount_), StatusToCString(status), ULL(inputSize),
                  ULL(result->inputBytesConsumed), static_cast<long long>(result->outputCount), ULL(p.outputCount_));
  }
  return status;
}

Status DeCoder::GetOutput(media::MutableSample& output) {
  Mutex::LockGuard lock(mutex_);
  output.reset();
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  if (!pimpl_->decoderOutputList_.HasObject()) return STATUS_BUFFER_QUEUE_EMPTY;
  media::Sample sample;
  const int32_t status = pimpl_->decoderOutputList_->PopFront(sample);
  // A failed pop and an entry without an object are both reported as an empty queue; `output` was
  // reset above and stays empty.
  if (status != STATUS_SUCCESS || !sample.HasObject()) return STATUS_BUFFER_QUEUE_EMPTY;
  output.NewFrom(sample);
  return STATUS_SUCCESS;
}

// Outputs already waiting in the list are not dropped: GetOutput still returns them after a flush.
Status DeCoder::Flush() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  ZVMAF_ASSERT(pimpl_->deCoder_.HasObject());
  return pimpl_->deCoder_->Flush();
}

Status DeCoder::Finalize() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  ZVMAF_ASSERT(pimpl_->deCoder_.HasObject());
  Status status = STATUS_SUCCESS;
  // Repeats until a round fails or gives nothing. If the codec gave up three held pictures one at
  // a time, this would take four rounds, the last of them empty. What a failing round did return
  // is delivered before the loop ends.
  for (;;) {
    std::list<media::MutableSample> outputs;
    status = pimpl_->deCoder_->Finalize(outputs);
    const bool any = !outputs.empty();
    pimpl_->ProcessOutputs(outputs);
    if (status != STATUS_SUCCESS || !any) break;
  }
  return status;
}

Status DeCoder::UnInitActual() {
  Mutex::LockGuard lock(mutex_);
  // Outputs that were not fetched from the list go with it. The object can be used again after
  // another Init.
  pimpl_.reset();
  return STATUS_SUCCESS;
}

}  // namespace FFMPEG
}  // namespace zvmaf
