// Bytes through the transport scan of the demuxer's probe, whole and in chunks: any input is
// scanned without a read outside it, and the chunking changes nothing the scan tells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_ts_scan.h"

namespace {

bool Same(const zvmaf::FFMPEG::TransportScan& a, const zvmaf::FFMPEG::TransportScan& b) {
  return a.GetBytes() == b.GetBytes() && a.GetPackets() == b.GetPackets() &&
         a.GetTableStarts() == b.GetTableStarts() && a.GetMediaStarts() == b.GetMediaStarts() &&
         a.GetBytesSinceMediaStart() == b.GetBytesSinceMediaStart() && a.GetPacketSize() == b.GetPacketSize() &&
         a.GetBytesSinceSync() == b.GetBytesSinceSync();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvmaf::FFMPEG::TransportScan whole;
  whole.Feed(data, size);
  // Chunks whose sizes the first byte picks, from 1 to 256.
  zvmaf::FFMPEG::TransportScan chunked;
  const size_t step = size > 0 ? static_cast<size_t>(data[0]) + 1 : 1;
  for (size_t at = 0; at < size; at += step) chunked.Feed(data + at, size - at < step ? size - at : step);
  if (!Same(whole, chunked) || whole.GetBytesSinceMediaStart() > size || whole.GetBytesSinceSync() > size ||
      whole.GetPackets() * 188 > size) {
    std::abort();
  }
  return 0;
}
