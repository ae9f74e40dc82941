// Until the reader factory, the FFmpeg demultiplexer and decoder, and the video processor are
// part of the engine, these answer that nothing serves the request: the engine thread then
// logs its demuxer failure and retries every 10 s, and the decoder services pass nothing on.
#include "zvmaf/player/zvmaf_player_media_io.h"

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer2.h"

namespace zvmaf {
namespace player {

namespace {

class NoDecoderDriver : public DecoderDriver {
 public:
  int Process(const media::Sample&) override { return STATUS_OPERATION_FAILED; }
  int GetOutput(media::Sample& out) override {
    out = media::Sample();
    return STATUS_NO_OUTPUT;
  }
  int CreateFilter(const media::Sample::Desc&) override { return STATUS_SUCCESS; }
  void Reset() override {}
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

int CreateFFmpegDeMuxer(const InputParams&, SharedPointer<media::DeMuxer>& out) {
  out.reset();
  return STATUS_NOT_FOUND;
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

int CreateDecoderDriver(const DecoderDriver::InitParams&, SharedPointer<DecoderDriver>& out) {
  out.reset(new NoDecoderDriver());
  return STATUS_SUCCESS;
}

int CreatePictureConverter(const PictureConverter::Params&, SharedPointer<PictureConverter>& out) {
  out.reset();
  return STATUS_UNSUPPORTED_MODE;
}

}  // namespace player
}  // namespace zvmaf
