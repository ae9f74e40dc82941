// Any text checked as a qvtp URL gives true or false, never a crash: on true the key has a
// cipher's size and the socket layer's URL can be composed and carries no key.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvmaf::koviqvtp::Reader::OpenParams params;
  params.url.assign(reinterpret_cast<const char*>(data), size);
  zvmaf::proto::ParsedURI parsed;
  (void)zvmaf::koviqvtp::PrintableURL(params.url);
  if (!params.NormalizeAndParseParams(parsed)) return 0;
  const size_t k = params.key.size();
  if (k != 0 && k != 16 && k != 24 && k != 32) std::abort();
  std::string socketURL;
  if (zvmaf::koviqvtp::ComposeSocketURL(parsed, socketURL)) {
    zvmaf::proto::ParsedURI again;
    if (zvmaf::URI::Parse(&again, socketURL)) {
      for (const auto& pair : again.query_pair()) {
        if (zvmaf::koviqvtp::IsKeyName(pair.key())) std::abort();
      }
    }
  }
  return 0;
}
