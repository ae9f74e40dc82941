// Until the reader factory is part of the engine, no URL has a reader: the FFmpeg
// demultiplexer opens every URL it serves itself, and the schemes only readers serve fail
// to open (the engine thread then logs and retries every 10 s).
#include "zvmaf/player/zvmaf_player_media_io.h"

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer2.h"

namespace zvmaf {
namespace player {

namespace {

class FFmpegDecoderDriver : public DecoderDriver {
 public:
  explicit FFmpegDecoderDriver(const SharedPointer<FFMPEG::DeCoder::Driver>& driver)
      : driver_(driver) {}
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

 private:
  SharedPointer<FFMPEG::DeCoder::Driver> driver_;
};

}  // namespace

int CreateInputReader(const std::string&, const SharedPointer<IOStats>&,
                      const Reader::InterruptCallback&, SharedPointer<Reader>& out) {
  out.reset();
  return STATUS_NOT_FOUND;
}

int64_t ReadInput(Reader&, uint8_t*, int64_t) { return -1; }
int64_t SeekInput(Reader&, int64_t, int32_t) { return -1; }
int32_t GetReaderType(Reader&) { return -1; }
bool IsReaderOpen(Reader&) { return false; }
void CloseReader(Reader&) {}

int CreateFFmpegDeMuxer(const InputParams& params, SharedPointer<media::DeMuxer>& out) {
  out.reset();
  // These schemes are ours alone: FFmpeg's own SRT or RIST input is never let near them.
  if (!params.readCB) {
    URI::ParsedURI parsed;
    URI::Parse(&parsed, params.url);
    for (const char* scheme : {"srt", "rist", "qvtp"}) {
      if (String::CaseIsEqual(parsed.scheme(), scheme)) {
        return STATUS_NOT_FOUND;
      }
    }
  }
  FFMPEG::DeMuxer::OpenParams openParams;
  openParams.url = params.url;
  openParams.streamType = params.containerFormat;
  openParams.probeSize = params.probeSize;
  openParams.analyzeDuration = params.analyzeDurationS;
  openParams.scanAllPMTs = params.scanAllPMTs;
  openParams.interruptCB = params.interruptCB;
  openParams.readCB = params.readCB;
  openParams.seekCB = params.seekCB;
  openParams.ioStats = params.ioStats;
  openParams.logger = params.logger;
  out.reset();
  return FFMPEG::DeMuxer::Create(out, openParams);
}

int CreateRecordingDeMuxer(const std::string& path, const InputParams& params,
                           SharedPointer<media::DeMuxer>& out) {
  media::DeMuxer::OpenParams openParams;
  openParams.url = path;
  openParams.interruptCB = params.interruptCB;
  openParams.ioStats = params.ioStats;
  openParams.logger = params.logger;
  return zvmf::DeMuxer2::Create(out, openParams);
}

int CreateDecoderDriver(const DecoderDriver::InitParams& params, SharedPointer<DecoderDriver>& out) {
  FFMPEG::DeCoder::Driver::InitParams init;
  init.mode = FFMPEG::DeCoder::Driver::MODE_PLAYER;
  init.deCoderName = params.decoderName;
  init.deviceID = params.deviceID;
  init.convertAudio = true;
  init.interleaveAudio = true;
  init.convertVideo = false;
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

// The FFmpeg video processor is not part of the engine yet: pictures that need converting
// are queued as decoded, after "Error '%s' Creating Video Filter.".
int CreatePictureConverter(const PictureConverter::Params&, SharedPointer<PictureConverter>& out) {
  out.reset();
  return STATUS_UNSUPPORTED_MODE;
}

}  // namespace player
}  // namespace zvmaf
