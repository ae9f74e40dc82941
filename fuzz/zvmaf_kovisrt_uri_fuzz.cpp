// Any text given as an srt:// address is read into the end-point record or refused, never a
// crash; a record that was read prints back as a URL that reads to the same record.
#include <cstdint>
#include <string>

#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Most inputs are meant as srt addresses.
  if (text.rfind("srt://", 0) != 0 && size > 0 && (data[0] & 1) != 0) text = "srt://" + text;
  zvmaf::kovisrt::io::BaseOpenParams params;
  if (!params.SetUri(text)) return 0;
  (void)params.Dump();
  zvmaf::kovisrt::io::BaseOpenParams::ConstructURIParams options;
  options.AlwaysIncludeMode = (size & 1) != 0;
  std::string url;
  if (!params.ToURI(url, options)) __builtin_trap();
  zvmaf::kovisrt::io::BaseOpenParams again;
  if (!again.SetUri(url)) __builtin_trap();
  if (again.Dump() != params.Dump()) {
    // Values that the URL cannot carry (a maxclients of 0, unset fields) may differ; what the
    // record prints as a URL may not.
    std::string second;
    if (!again.ToURI(second, options) || second != url) __builtin_trap();
  }
  return 0;
}
