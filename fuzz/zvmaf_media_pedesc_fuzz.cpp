// A descriptor loop from the network splits without reading past its end, a loop that splits
// writes back byte for byte, and the program-table report that dumps it stays in bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zvmaf/media/zvmaf_media_mpeg_pedesc.h"
#include "zvmaf/media/zvmaf_media_psi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  auto* loop = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(loop, data, size);
  zvmaf::media::MPEGPEDesc::List descs;
  const bool parsed = zvmaf::media::MPEGPEDesc::Parse(descs, loop, size);
  std::string written;
  const bool encoded = zvmaf::media::MPEGPEDesc::EnCodeExclude(written, descs);
  if (parsed && (!encoded || written != std::string(reinterpret_cast<const char*>(data), size))) {
    std::abort();
  }
  const uint8_t kept[] = {0x05, 0x0A, 0x52};
  zvmaf::media::MPEGPEDesc::EnCodeInclude(written, descs, kept, sizeof(kept));

  zvmaf::media::PMT pmt;
  pmt.AddStream(zvmaf::media::Sample::Desc());
  pmt.SetTSStreamInfoLast(size > 0 ? data[0] : -1, loop, size);
  pmt.SetTSProgramDescriptor(loop, size);
  zvmaf::media::PMT::StreamPEInfo info;
  pmt.GetStreamPEInfo(info, 0, zvmaf::media::PMT::KEY_MODE_INDEX);
  (void)pmt.ToString();
  std::free(loop);
  return 0;
}
