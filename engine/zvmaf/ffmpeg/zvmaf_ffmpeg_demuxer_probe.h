// How far the demuxer's open reads an input read on demand (a file, a pipe, the bytes a host
// hands in through its read callback) for its streams, judged on what the bytes read so far
// have shown. FFmpeg's own bound counts only the bytes of the packets it has found, and the
// program tables and null packets of a transport stream are none: an input without a stream
// was read to its end at every open. This bound counts every byte the probe read.
//
// The probe size is the bound, and a transport stream that may yet give a stream is read on:
// - while media (PES) packets pass and FFmpeg has made no stream of them yet (it makes the
//   streams of a capture whose tables come late or never only in its stream guess), as long as
//   one began within the last probe size of bytes;
// - before its first media packet, while it stays in sync and its tables name streams, up to
//   kMediaWaitFactor probe sizes: a constant-rate multiplex started before its encoder's first
//   picture sends nothing but its tables and null packets until then, for seconds.
// Zeros, noise, a text, null packets alone, tables that name no stream, and tables alone past
// that wait are given up at their bound. A live input is not bounded here: it is read as it
// comes, and its first picture may come whenever its encoder starts.
//
// Values in, an answer out; the read callback asks at every read while the open probes.
#pragma once

#include <cstdint>

namespace zvmaf {
namespace FFMPEG {

struct ProbeReadings {
  // Bytes the probe has read, a byte read again after a seek back counted again.
  int64_t probedBytes = 0;
  // FFmpeg has taken the input for a transport stream.
  bool transportStream = false;
  // FFmpeg has made a stream.
  bool streamFound = false;
  // What our scan of the bytes showed (zvmaf_ffmpeg_ts_scan.h).
  uint64_t mediaStarts = 0;
  uint64_t bytesSinceMediaStart = 0;
  uint64_t bytesSinceSync = 0;
  // A PMT read names at least one elementary stream.
  bool tablesNameStreams = false;
};

class ProbeBound {
 public:
  // 3 s of a 20 Mbit/s multiplex at the player's probe size of 2.5 MB.
  static constexpr int64_t kMediaWaitFactor = 3;
  // A stream in sync loses it for a damaged packet and finds it again a few packets on; out of
  // sync for as long as FFmpeg's own resync looks (64 KiB), it is no transport stream now.
  static constexpr uint64_t kSyncLossBytes = 65536;

  // `probeSize` as the demuxer was opened with; at least one I/O buffer.
  explicit ProbeBound(int64_t probeSize);

  // Whether the probe reads on after what `readings` show.
  bool ReadsOn(const ProbeReadings& readings) const;
  int64_t GetBound() const { return bound_; }

 private:
  int64_t bound_;
};

}  // namespace FFMPEG
}  // namespace zvmaf
