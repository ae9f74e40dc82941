#include "zvmaf/ffmpeg/zvmaf_ffmpeg_ts_scan.h"

#include <algorithm>
#include <cstring>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_ts_packet.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

constexpr size_t kSpacings[] = {188, 192, 204};

// PES stream ids of what a decoder takes: private stream 1 (AC-3, subtitles, data), MPEG audio
// and video, and the metadata and extended ids. Padding, the program stream map, private
// stream 2, conditional access and the directory carry no stream to play.
bool IsMediaStreamID(uint8_t id) { return id == 0xBD || (id >= 0xC0 && id <= 0xEF) || (id >= 0xFA && id <= 0xFD); }

}  // namespace

void TransportScan::Reset() { *this = TransportScan(); }

void TransportScan::Feed(const uint8_t* data, size_t size) {
  if (data == nullptr) return;
  bytes_ += size;
  while (size > 0) {
    if (skip_ > 0) {
      const size_t skipped = std::min(skip_, size);
      skip_ -= skipped;
      heldOffset_ += skipped;
      data += skipped;
      size -= skipped;
      continue;
    }
    const size_t taken = std::min(kHeld - heldSize_, size);
    std::memcpy(held_ + heldSize_, data, taken);
    heldSize_ += taken;
    data += taken;
    size -= taken;
    const size_t at = Scan(0);
    if (at >= heldSize_) {
      skip_ = at - heldSize_;
      heldOffset_ += heldSize_;
      heldSize_ = 0;
    } else {
      std::memmove(held_, held_ + at, heldSize_ - at);
      heldSize_ -= at;
      heldOffset_ += at;
    }
  }
}

size_t TransportScan::Scan(size_t at) {
  for (;;) {
    if (packetSize_ == 0) {
      while (at < heldSize_ && held_[at] != kTSSyncByte) ++at;
      if (at >= heldSize_) return at;
      const int spacing = SyncSpacingAt(at);
      if (spacing < 0) return at;
      if (spacing == 0) {
        ++at;
        continue;
      }
      packetSize_ = static_cast<size_t>(spacing);
    }
    if (heldSize_ - at < kTSPacketSize) return at;
    if (held_[at] != kTSSyncByte) {
      packetSize_ = 0;
      continue;
    }
    TakePacket(held_ + at, heldOffset_ + at + kTSPacketSize);
    // The prefix of a 192-byte packet, or the check bytes after a 204-byte one, may lie past
    // what is held: the caller skips them as they come.
    at += packetSize_;
    if (at > heldSize_) return at;
  }
}

int TransportScan::SyncSpacingAt(size_t at) const {
  bool undecided = false;
  for (const size_t spacing : kSpacings) {
    bool synced = true;
    for (int k = 1; k < kSyncRun && synced; ++k) {
      const size_t next = at + static_cast<size_t>(k) * spacing;
      if (next >= heldSize_) {
        undecided = true;
        synced = false;
      } else {
        synced = held_[next] == kTSSyncByte;
      }
    }
    if (synced) return static_cast<int>(spacing);
  }
  return undecided ? -1 : 0;
}

void TransportScan::TakePacket(const uint8_t* bytes, uint64_t endOffset) {
  ++packets_;
  lastPacketEnd_ = endOffset;
  TSPacket packet;
  // A packet the receiver marked damaged says nothing reliable.
  if (!ReadTSPacket(bytes, packet) || packet.transportError) return;
  if (!packet.unitStart || packet.pid == kTSNullPID || !packet.HasPayload()) return;
  const uint8_t* payload = packet.payload;
  const size_t size = packet.payloadSize;
  if (size >= 4 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1) {
    if (IsMediaStreamID(payload[3])) {
      ++mediaStarts_;
      lastMediaStartEnd_ = endOffset;
    }
    return;
  }
  // A section begins after the pointer field; 0xFF there is stuffing.
  const size_t pointer = payload[0];
  if (1 + pointer < size && payload[1 + pointer] != 0xFF) ++tableStarts_;
}

}  // namespace FFMPEG
}  // namespace zvmaf
