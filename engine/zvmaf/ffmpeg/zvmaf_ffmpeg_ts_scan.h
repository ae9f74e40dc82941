// What the bytes of an input show of a transport stream, told from the bytes alone: whether
// they are transport packets at all (sync bytes at the spacing of 188-byte packets, or of the
// 192- and 204-byte kinds), whether program tables begin in them, and whether media (PES)
// packets do. The demuxer's open feeds it what passes through its read callback, so that its
// bound on probing can tell an input that will give a stream, whatever FFmpeg has made of it
// so far, from one that never will: zeros, noise, a text, or program tables and nothing else.
// FFmpeg makes a transport stream's streams from its media packets only in its stream guess,
// after the header read, so a stream whose tables come late or never has none until then.
//
// Bytes in any chunking; it holds at most a few packets back and never reads outside what it
// is given. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvmaf {
namespace FFMPEG {

class TransportScan {
 public:
  void Feed(const uint8_t* data, size_t size);
  // Forgets everything, counts too.
  void Reset();

  uint64_t GetBytes() const { return bytes_; }
  // Whole packets read in sync.
  uint64_t GetPackets() const { return packets_; }
  // Packets that begin a section on a table PID.
  uint64_t GetTableStarts() const { return tableStarts_; }
  // Packets that begin a PES packet of an audio, video or private data stream.
  uint64_t GetMediaStarts() const { return mediaStarts_; }
  // Bytes fed since the packet of the last media start; every byte fed when none came.
  uint64_t GetBytesSinceMediaStart() const { return bytes_ - lastMediaStartEnd_; }
  // 188, 192 or 204 while in sync, 0 while looking for it.
  size_t GetPacketSize() const { return packetSize_; }
  // Bytes fed since the last packet read in sync; every byte fed when none was.
  uint64_t GetBytesSinceSync() const { return bytes_ - lastPacketEnd_; }

 private:
  // Consumes what it can of held_ from `at`; answers where it stopped.
  size_t Scan(size_t at);
  // The spacing of sync bytes from `at` on, 0 when none holds, -1 when more bytes must come
  // to tell.
  int SyncSpacingAt(size_t at) const;
  void TakePacket(const uint8_t* bytes, uint64_t endOffset);

  // Sync bytes in a row at one spacing before the scan takes itself to be in sync: random
  // bytes meet three at one spacing by chance once in sixteen million positions.
  static constexpr int kSyncRun = 4;
  static constexpr size_t kHeld = 1024 + kSyncRun * 204;

  uint8_t held_[kHeld] = {};
  size_t heldSize_ = 0;
  // Bytes of a packet's tail (the check bytes of a 204-byte packet) still to come and skip.
  size_t skip_ = 0;
  // Stream offset of held_[0].
  uint64_t heldOffset_ = 0;
  size_t packetSize_ = 0;
  uint64_t bytes_ = 0;
  uint64_t packets_ = 0;
  uint64_t tableStarts_ = 0;
  uint64_t mediaStarts_ = 0;
  uint64_t lastMediaStartEnd_ = 0;
  uint64_t lastPacketEnd_ = 0;
};

}  // namespace FFMPEG
}  // namespace zvmaf
