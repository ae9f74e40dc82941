// Any bytes read as a router session configuration go through every decision the router takes
// from its configuration alone, never a crash: the input method, the input URL and its socket
// keys, each output's kind and block size, the shown endpoints, the SRT parameters and URLs and
// the muxer settings. Nothing is opened.
#include <cstdint>
#include <string>

#include "common/zvmaf_uri.pb.h"
#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/media/zvmaf_media_muxer.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_config.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_destinations.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_utils.h"

namespace zr = zvmaf::zviorouter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zr::proto::SessionConfig config;
  if (!config.ParseFromArray(data, static_cast<int>(size))) return 0;
  const zr::InputMethodChoice choice = zr::ChooseInputMethod(config, (size & 1) != 0, (size & 2) != 0);
  (void)choice;
  zvmaf::proto::ParsedURI input;
  std::string url = config.input().url().url();
  zvmaf::URI::Parse(&input, url);
  zr::AddInputSocketKeys(url, input, config.input().socket_config());
  zvmaf::URI::Parse(&input, url);
  (void)zr::ResolveDefaultInputMethod(input, (size & 4) != 0);
  (void)zr::IsZVMFURL(input);
  (void)zr::IsFileLikeURL(input);
  (void)zr::EndPointText(config.input());
  (void)zr::PacingMethodName(config.input_pacing_method());
  {
    zvmaf::kovisrt::io::BaseOpenParams srt;
    zr::SRTOpenConverionStatus status;
    (void)zr::ConvertSRTInput(srt, config.input(), status);
  }
  for (const zr::proto::IOEndPoint& output : config.output()) {
    zvmaf::proto::ParsedURI parsed;
    bool parseFailed = false;
    const zr::OutputKind kind = zr::ClassifyOutput(output, parsed, parseFailed);
    if (kind == zr::OUTPUT_KIND_TRANSPORT_STREAM) {
      (void)zr::OutputBlockSize(parsed.scheme(), output.socket_config().mtu(), parsed,
                                zvmaf::SharedPointer<zvmaf::Logger>());
    }
    (void)zr::IsStreamingOutputScheme(parsed.scheme());
    (void)zr::EndPointText(output);
    {
      zvmaf::kovisrt::io::BaseOpenParams srt;
      zr::SRTOpenConverionStatus status;
      (void)zr::ConvertSRTOutput(srt, output, status);
    }
    zvmaf::media::Muxer::HLSConfig hls;
    zvmaf::media::Muxer::DASHConfig dash;
    zvmaf::media::Muxer::MP4Config mp4;
    zr::Convert(hls, output.hlsoutput_config());
    zr::Convert(dash, output.dashoutput_config());
    zr::Convert(mp4, output.mp4output_config());
  }
  return 0;
}
