// zvmaf::prompeg::SenderWatch: which RTP sender the Pro-MPEG reader follows, told apart by the
// SSRC of its media datagrams. A media datagram of another SSRC is held back; when the next
// one also carries it, the sender is taken to have been replaced (an encoder that restarted
// begins a new SSRC and a new sequence) and the reader starts over with it, the held datagram
// first. A datagram of the followed SSRC in between drops the held one: two senders at once
// on one port are not mixed, and a lone stray changes nothing. No clock; one thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvmaf {
namespace prompeg {

class SenderWatch {
 public:
  enum class Verdict {
    kFollowed,   // the followed sender's, or not RTP: goes on as it came
    kHeld,       // another sender's: kept back until the next datagram says what it is
    kNewSender,  // the second of another sender's in a row: it is followed from here, and
                 // Held() is its first datagram, which goes before this one
  };

  Verdict Take(const uint8_t* data, size_t size);
  const std::vector<uint8_t>& Held() const { return held_; }

 private:
  bool following_ = false;
  uint32_t followed_ = 0;
  bool holding_ = false;
  uint32_t candidate_ = 0;
  std::vector<uint8_t> held_;
};

}  // namespace prompeg
}  // namespace zvmaf
