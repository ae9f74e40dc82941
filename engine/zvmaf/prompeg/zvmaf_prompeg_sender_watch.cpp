/*
 * Classifies one datagram per call by comparing its SSRC with the followed sender first and the
 * pending candidate second; a datagram too short or not RTP version 2 leaves both untouched.
 */
#include "zvmaf/prompeg/zvmaf_prompeg_sender_watch.h"

namespace zvmaf {
namespace prompeg {

namespace {

constexpr size_t kRtpHeaderSize = 12;

}  // namespace

SenderWatch::Verdict SenderWatch::Take(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kRtpHeaderSize || (data[0] & 0xC0) != 0x80) return Verdict::kFollowed;
  const uint32_t ssrc = (static_cast<uint32_t>(data[8]) << 24) | (static_cast<uint32_t>(data[9]) << 16) |
                        (static_cast<uint32_t>(data[10]) << 8) | data[11];
  if (!following_ || ssrc == followed_) {
    following_ = true;
    followed_ = ssrc;
    holding_ = false;
    held_.clear();
    return Verdict::kFollowed;
  }
  if (holding_ && ssrc == candidate_) {
    // held_ stays filled here, because the caller still has to fetch the first datagram through
    // Held().
    followed_ = ssrc;
    holding_ = false;
    return Verdict::kNewSender;
  }
  holding_ = true;
  candidate_ = ssrc;
  held_.assign(data, data + size);
  return Verdict::kHeld;
}

}  // namespace prompeg
}  // namespace zvmaf
