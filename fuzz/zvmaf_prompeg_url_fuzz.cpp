// Any text given as an rtp:// URL leaves the Pro-MPEG reader's parameters valid (or at
// their defaults when refused), never a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zvmaf/prompeg/zvmaf_prompeg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zvmaf::prompeg::Reader::OpenParams params;
  for (const std::string& url : {text, "rtp://" + text, "rtp://127.0.0.1:5000?" + text}) {
    if (params.ParseURL(url)) {
      if (params.port < 1 || params.port > 65535 || params.address.empty()) std::abort();
    } else if (!params.address.empty() || params.port != -1 || params.fec || params.delayMS != 500) {
      std::abort();
    }
  }
  return 0;
}
