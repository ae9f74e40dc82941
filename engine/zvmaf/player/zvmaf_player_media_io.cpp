#include "zvmaf/player/zvmaf_player_media_io.h"

#include "common/zvmaf_uri.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_fileio.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_frame.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_log.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_ts_scan.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_vpp.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer2.h"

namespace zvmaf {
namespace player {

namespace {

class FFmpegDecoderDriver : public DecoderDriver {
 public:
  explicit FFmpegDecoderDriver(const SharedPointer<FFMPEG::DeCoder::Driver>& driver) : driver_(driver) {}
  int Process(const media::Sample& sample) override { return driver_->DeCode(sample); }
  int GetOutput(media::Sample& out) override {
    media::MutableSample output;
    const int status = driver_->GetOutput(output);
    out = status == STATUS_SUCCESS ? media::Sample(output) : media::Sample();
    return status;
  }
  int CreateFilter(const media::Sample::Desc& desc) override { return driver_->CreateFilter(desc); }
  // The decoders go; the next samples build them anew from their descriptions.
  void Reset() override { driver_->Flush(); }
  int Drain() override { return driver_->Drain(); }
  int DrainInPlace(const std::function<bool()>& abandon, const media::Sample& provisional) override {
    return driver_->DrainInPlace(abandon, provisional);
  }
  void KeepForDrainInPlace(bool keep) override { driver_->KeepForDrainInPlace(keep); }

 private:
  SharedPointer<FFMPEG::DeCoder::Driver> driver_;
};

// Pictures through the FFmpeg filter graph: in as frames that reference the sample, out as
// packed samples (sharing the graph's buffer where it is packed already) with the input's
// program id, in 90 kHz.
class FFmpegPictureConverter : public PictureConverter {
 public:
  explicit FFmpegPictureConverter(const SharedPointer<FFMPEG::VPP::AVFRAME>& stage) : stage_(stage) {}

  int Process(const media::Sample& picture) override {
    const media::Sample::Desc* desc = picture.GetSampleDesc();
    if (desc != nullptr) programID_ = desc->GetProgramID();
    const media::PictureSampleDesc* input = picture.GetPictureSampleDesc();
    if (input != nullptr) frameRate_ = input->GetFrameRate();
    AVFrame* frame = FFMPEG::Frame::AVFrameAlloc();
    if (frame == nullptr) {
      return STATUS_INSUFFICIENT_MEMORY;
    }
    int status = FFMPEG::Frame::CreateReferencedFrame(frame, picture, Quotient(1, 90000), false);
    if (status == STATUS_SUCCESS) {
      status = stage_->Process(frame);
    }
    FFMPEG::Frame::AVFrameFreeP(&frame);
    return status;
  }

  int Drain() override { return stage_->Drain(); }

  int GetOutput(media::Sample& out) override {
    out = media::Sample();
    SharedPointer<AVFrame> frame;
    int status = stage_->GetOutput(frame);
    if (status != STATUS_SUCCESS) {
      return status;
    }
    TimeBase timeBase(1, 90000);
    stage_->GetTimeBase(timeBase);
    FFMPEG::Frame::AVFrameParams params;
    params.frame = frame.get();
    params.sampleType = media::proto::SAMPLE_TYPE_PICTURE;
    params.frameTimeBase = timeBase;
    params.outputTimeBase = TimeBase(1, 90000);
    params.programID = programID_;
    // The graph's output frame is ours alone once taken, so its buffer can become the
    // picture's without a copy.
    params.shareFrameBuffer = true;
    media::MutableSample sample;
    status = FFMPEG::Frame::CreateMediaSample(sample, params);
    if (status == STATUS_SUCCESS) {
      // The graph's frames carry no rate: the pictures keep the one they came in with.
      media::PictureSampleDesc* converted = sample.GetPictureSampleDesc();
      if (converted != nullptr && !converted->GetFrameRate().IsValid() && frameRate_.IsValid()) {
        converted->SetFrameRate(frameRate_);
      }
      out = media::Sample(sample);
    }
    return status;
  }

 private:
  SharedPointer<FFMPEG::VPP::AVFRAME> stage_;
  media::ProgramID programID_;
  media::FrameRate frameRate_;
};

}  // namespace

namespace {

// Why the file of a file URL does not open, in the system's words or the file object's;
// empty when it opens now. `kind` receives what the path names.
std::string FileOpenErrorText(const std::string& url, FileIO::Kind* kind) {
  *kind = FileIO::Kind::kMissing;
  URI::ParsedURI parsed;
  URI::Parse(&parsed, url);
  if (!(parsed.scheme().empty() || String::CaseIsEqual(parsed.scheme(), "file")) || parsed.path().empty()) {
    return std::string();
  }
  return FileIO::WhyNotReadable(parsed.path(), kind);
}

}  // namespace

int CreateInputReader(const std::string& url, const SharedPointer<IOStats>& ioStats,
                      const Reader::InterruptCallback& interruptCB, const SharedPointer<Logger>& logger,
                      SharedPointer<Reader>& out, std::string* failure, bool* lastWord) {
  out.reset();
  if (failure != nullptr) failure->clear();
  if (lastWord != nullptr) *lastWord = false;
  Reader::OpenParams params;
  params.url = url;
  params.ioStats = ioStats;
  params.interruptCB = interruptCB;
  params.interruptWakes = true;
  params.logger = logger;
  Reader::Factory::OpenResult result;
  const int status = Reader::Factory::Create(result, params);
  if (status == STATUS_SUCCESS) {
    out = result.newReader;
    return status;
  }
  // A scheme no reader serves, or one whose reader is not built yet, is no failure of an
  // input: the demultiplexer is asked next. A reader that exists and could not open says why,
  // and so does the factory when an address only our own readers serve found none.
  const bool noReader = status == STATUS_NOT_FOUND || status == STATUS_UNIMPLEMENTED;
  if (failure != nullptr && (!noReader || IsEngineOnlyInput(url))) {
    *failure = result.details;
    FileIO::Kind kind = FileIO::Kind::kMissing;
    const std::string system = FileOpenErrorText(url, &kind);
    if (!system.empty()) *failure += " (" + system + ")";
    // FFmpeg's own open of the path would meet the same directory or socket, and say less.
    if (lastWord != nullptr) *lastWord = kind == FileIO::Kind::kOther;
  }
  return status;
}

std::string RecordingRefusal(const std::string& path) {
  FileIO::Kind kind = FileIO::Kind::kMissing;
  const std::string why = FileIO::WhyNotReadable(path, &kind);
  // The recording's reader waits in its open of a pipe, and seeks: only a file is one. What
  // does not open at all it says itself.
  if (kind == FileIO::Kind::kStream) return "Is not a regular file";
  return kind == FileIO::Kind::kOther ? why : std::string();
}

bool IsEngineOnlyInput(const std::string& url) { return FFMPEG::DeMuxer::IsEngineOnlyURL(url); }

int64_t ReadInput(Reader& reader, uint8_t* buffer, int64_t size) {
  if (buffer == nullptr || size <= 0) return -1;
  return reader.Read(buffer, static_cast<size_t>(size));
}

int64_t ReadInputWithin(Reader& reader, uint8_t* buffer, int64_t size, int64_t waitMS) {
  if (buffer == nullptr || size <= 0) return -1;
  const int64_t result = reader.ReadWithin(buffer, static_cast<size_t>(size), waitMS);
  // A reader that reads as Read does may answer 0 for an end: only a time-out is no end.
  if (result == 0 && reader.GetStatus() != STATUS_TIMEDOUT) return -1;
  return result;
}

int64_t SeekInput(Reader& reader, int64_t offset, int32_t whence) { return reader.Seek(offset, whence); }
uint32_t TakeInputBreak(Reader& reader) { return reader.TakeReadBreak(); }
int32_t GetReaderType(Reader& reader) { return reader.GetType(); }
bool IsReaderOpen(Reader& reader) { return reader.GetStatus() != STATUS_UNOPENED; }
void CloseReader(Reader& reader) { reader.Close(); }
void WakeReader(Reader& reader) { reader.WakeForInterrupt(); }

class TransportCounts::Scan : public FFMPEG::TransportScan {};

TransportCounts::TransportCounts() : scan_(new Scan()) {}
TransportCounts::~TransportCounts() = default;
void TransportCounts::Feed(const uint8_t* data, size_t size) { scan_->Feed(data, size); }
uint64_t TransportCounts::TableStarts() const { return scan_->GetTableStarts(); }
uint64_t TransportCounts::MediaStarts() const { return scan_->GetMediaStarts(); }

void AddFFmpegLogger(const SharedPointer<Logger>& logger) { FFMPEG::AddLibraryLogger(logger); }
void RemoveFFmpegLogger(const SharedPointer<Logger>& logger) { FFMPEG::RemoveLibraryLogger(logger); }

int CreateFFmpegDeMuxer(const InputParams& params, SharedPointer<media::DeMuxer>& out) {
  FFMPEG::DeMuxer::OpenParams openParams;
  openParams.url = params.url;
  openParams.streamType = params.containerFormat;
  openParams.probeSize = params.probeSize;
  openParams.analyzeDuration = params.analyzeDurationS;
  openParams.scanAllPMTs = params.scanAllPMTs;
  openParams.interruptCB = params.interruptCB;
  openParams.readCB = params.readCB;
  openParams.timedReadCB = params.timedReadCB;
  openParams.idleFlushMS = params.idleFlushMS;
  openParams.readBreakCB = params.readBreakCB;
  openParams.readAheadSamples = params.readAheadSamples;
  openParams.seekCB = params.seekCB;
  openParams.ioStats = params.ioStats;
  openParams.logger = params.logger;
  out.reset();
  return FFMPEG::DeMuxer::Create(out, openParams);
}

int CreateRecordingDeMuxer(const std::string& path, const InputParams&, SharedPointer<media::DeMuxer>& out) {
  // A local file reads without waiting: the recording needs no interrupt callback.
  zvmf::DeMuxer::OpenParams openParams;
  openParams.filename = path;
  openParams.loadMetaData = true;
  openParams.stripFFmpegExtraData = false;
  return zvmf::DeMuxer2::Create(out, openParams);
}

void LoadFilterLibrary() {
  // Its entries are bound into the table the start-up opens, and only once: not before it.
  if (FFMPEG::SymbolsAreLoaded()) (void)FFMPEG::LoadFilterSymbols();
}

int CreateDecoderDriver(const DecoderDriver::InitParams& params, SharedPointer<DecoderDriver>& out) {
  FFMPEG::DeCoder::Driver::InitParams init;
  init.mode = FFMPEG::DeCoder::Driver::MODE_PLAYER;
  init.deCoderName = params.decoderName;
  init.deviceID = params.deviceID;
  init.convertAudio = true;
  init.interleaveAudio = true;
  init.convertVideo = false;
  // The pictures stay in the decoder's buffers until shown: no packed copy of each.
  init.sharePictures = true;
  init.logger = params.logger;
  init.statsSlots[3].trackerCodes = true;
  init.statsSlots[3].ioStats = params.decoderStats;
  SharedPointer<FFMPEG::DeCoder::Driver> driver;
  const int status = FFMPEG::DeCoder::Driver::Create(driver, init);
  out.reset();
  if (status == STATUS_SUCCESS && driver.HasObject()) {
    out.reset(new FFmpegDecoderDriver(driver));
  }
  return status;
}

bool LostPacketsWithin(const media::Sample& sample) { return FFMPEG::LostPacketsWithin(sample); }

int CreatePictureConverter(const PictureConverter::Params& params, SharedPointer<PictureConverter>& out) {
  FFMPEG::VPP::InputParams input;
  input.pixelFormat = params.inputPixelFormat;
  input.resolution = media::Dimensions(params.width, params.height);
  input.pixelAspectRatio = media::Dimensions(params.aspectWidth, params.aspectHeight);
  FFMPEG::VPP::OutputParams output;
  output.timeBase = TimeBase(1, 90000);
  if (params.outputPixelFormat != 0) {
    output.pixelFormats.push_back(params.outputPixelFormat);
  }
  output.deInterlaceMode = params.deinterlace ? 2 : 4;
  output.logger = params.logger;
  output.deInterlaceType = 1;
  SharedPointer<FFMPEG::VPP::AVFRAME> stage;
  const int status = FFMPEG::VPP::AVFRAME::Create(stage, input, output);
  out.reset();
  if (status == STATUS_SUCCESS && stage.HasObject()) {
    out.reset(new FFmpegPictureConverter(stage));
  }
  return status;
}

}  // namespace player
}  // namespace zvmaf
