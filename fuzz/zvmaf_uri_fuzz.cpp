// Any text handed to the URI parser gives a status, never a crash: parse it with and
// without path parameters, rebuild what parsed, and mask it. The same text as an rtp or srtp
// address: what FFmpeg is handed then carries no query, where the SRTP key lives.
#include <cstdint>
#include <string>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_rtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zvmaf::URI::ParsedURI parsed;
  if (zvmaf::URI::Parse(&parsed, text.c_str())) {
    std::string rebuilt;
    zvmaf::URI::ToString(&rebuilt, parsed);
  }
  zvmaf::URI::ParseParams options;
  options.parsePathParameters_ = false;
  zvmaf::URI::Parse(&parsed, text, options);
  (void)zvmaf::URI::MaskSecrets(text);
  (void)zvmaf::URI::PacingMethodFromURI(text);
  std::string escaped;
  std::string back;
  zvmaf::URI::Escape(escaped, text);
  zvmaf::URI::Unescape(back, escaped);
  zvmaf::FFMPEG::Private::RTPURIDesc rtp;
  if (zvmaf::FFMPEG::Private::ParseRTPURI(rtp, text)) {
    zvmaf::URI::ParsedURI handed;
    if (zvmaf::URI::Parse(&handed, rtp.url) && handed.query_pair_size() != 0) __builtin_trap();
  }
  // Escaping writes every line break as CR LF, so only texts without them come back unchanged.
  const std::string plain(text.c_str());
  if (plain.find_first_of("\r\n") == std::string::npos && back != plain) __builtin_trap();
  return 0;
}
