// Transport-stream bytes through a pull demuxer's read callback, as a stream reader would
// hand them over: malformed or truncated input ends in statuses and log lines, never an
// abort, a hang or a read outside the bytes. Most inputs are read as a live input that falls
// silent now and then (on packet boundaries or inside a packet, by the input's size), so that
// FFmpeg hands out what it holds and reads on again many times over. Of the rest, some have
// the stream guess of the router's live inputs, which ends once the streams the tables list
// are known.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer.h"
#include "zvmaf/media/zvmaf_media.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t position = 0;
  zvmaf::FFMPEG::DeMuxer::OpenParams params;
  params.streamType = zvmaf::media::proto::STREAM_TYPE_MPEG2TS;
  params.probeSize = 32768;
  params.analyzeDuration = 1;
  params.readCB = [&](uint8_t* buffer, int64_t capacity) -> int64_t {
    const size_t n = std::min(static_cast<size_t>(capacity), size - position);
    if (n > 0) std::memcpy(buffer, data + position, n);
    position += n;
    return static_cast<int64_t>(n);
  };
  params.seekCB = [&](int64_t offset, int32_t whence) -> int64_t {
    const int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(position) : whence == SEEK_END ? static_cast<int64_t>(size) : 0;
    if (whence > SEEK_END || base + offset < 0 || base + offset > static_cast<int64_t>(size)) return -1;
    position = static_cast<size_t>(base + offset);
    return base + offset;
  };
  // The pauses' state outlives the set-up: the demuxer's thread reads through the callback.
  const size_t every = 188 * (1 + size % 13) + (size % 5 == 0 ? 100 : 0);
  size_t nextPause = every;
  int silentWaits = 0;
  if (size % 3 == 0) {
    params.endProbeOnceStreamsAreKnown = size % 2 == 0;
  } else {
    params.idleFlushMS = 1;
    params.timedReadCB = [&](uint8_t* buffer, int64_t capacity, int64_t) -> int64_t {
      if (position >= size) return -1;
      if (position >= nextPause) {
        // Two waits without data: the first ends FFmpeg's read, the second is waited out.
        if (silentWaits++ < 2) return 0;
        silentWaits = 0;
        nextPause = position + every;
      }
      const size_t n = std::min({static_cast<size_t>(capacity), size - position, nextPause - position});
      std::memcpy(buffer, data + position, n);
      position += n;
      return static_cast<int64_t>(n);
    };
  }
  zvmaf::SharedPointer<zvmaf::FFMPEG::DeMuxer> deMuxer;
  if (zvmaf::FFMPEG::DeMuxer::Create(deMuxer, params) != zvmaf::STATUS_SUCCESS) return 0;
  if (deMuxer->Start() == zvmaf::STATUS_SUCCESS) {
    zvmaf::media::Sample sample;
    for (int i = 0; i < 100000 && deMuxer->GetBitStream(sample, 2000) == zvmaf::STATUS_SUCCESS; ++i) {
    }
  }
  deMuxer->Close();
  return 0;
}
