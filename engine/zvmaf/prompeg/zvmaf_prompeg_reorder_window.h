// zvmaf::prompeg::ReorderWindow: puts the datagrams of one RTP stream back in the order of
// their sequence numbers, for the Pro-MPEG reader's thread. Paths with link aggregation or
// Wi-Fi now and then deliver a datagram a few places late; handed on as it came, it corrupts
// the transport stream. A datagram in order goes on at once, without a copy. One that follows
// a gap waits in the window until the gap is filled, or until the gap is given up as lost:
// when a datagram comes that the window cannot hold beside it (the window is full), or when
// the datagram that has waited longest has waited the hold time. A datagram whose place has
// already gone (late, or a copy) and one that is not RTP go on at once as they came: the FEC
// receive library after the window knows whether a place is still open for them. A jump of
// the sequence numbers (a sender that starts again) is followed once a second datagram near
// the first confirms it; a lone stray is dropped. Time is what the caller passes in; one
// thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zvmaf {
namespace prompeg {

class ReorderWindow {
 public:
  // A datagram leaving the window, with the arrival number the caller gave it.
  using Output = std::function<void(const uint8_t* data, size_t size, uint64_t arrival)>;

  // Sequence numbers the window spans from the one it waits for (a power of two).
  static constexpr size_t kCapacity = 32;
  // Senders that send a picture at a time fall silent for up to a fifth of a second between
  // bursts, so a datagram moved a few places may come a whole burst later; at higher rates
  // the window fills long before this.
  static constexpr int64_t kHoldMS = 250;
  // The largest datagram held; a longer one goes on at once.
  static constexpr size_t kDatagramSize = 1500;
  // How far behind a datagram is late rather than a new sequence, and how far ahead a gap is
  // a loss rather than a jump: the receive library's own limits.
  static constexpr int32_t kMisorderLimit = 100;
  static constexpr int32_t kDropoutLimit = 3000;

  // What became of a datagram given to Push.
  enum class Taken {
    kReleased,   // it went on, in order, with whatever waited behind it
    kHeld,       // it waits behind a gap
    kLate,       // its place had gone: it went on as it came
    kDuplicate,  // one of the same number waits already: dropped
    kCandidate,  // far from the sequence: kept until a second one confirms a jump
    kJumped,     // it confirmed a jump: what waited went on, and the window starts again
    kPassed,     // not RTP, or too long to hold: it went on as it came
  };

  explicit ReorderWindow(Output output);

  Taken Push(const uint8_t* data, size_t size, int64_t nowMS, uint64_t arrival = 0);
  // Gives up every gap before a datagram that has waited the hold time.
  void ReleaseDue(int64_t nowMS);
  // Hands on everything that waits, in order, gaps given up: the end of the stream.
  void ReleaseAll();
  // Milliseconds until a gap is given up (0 when one is due), -1 when nothing waits.
  int64_t MSUntilNextDue(int64_t nowMS) const;
  // The smallest arrival number of the datagrams waiting, or the largest number when none.
  uint64_t OldestArrival() const;
  // Gives up the first gap: what waits behind it up to the next gap goes on. False when
  // nothing waits.
  bool GiveUpGap();

  size_t Held() const { return held_; }
  // Sequence numbers given up as lost, since the window was made.
  uint64_t Lost() const { return lost_; }

 private:
  struct Slot {
    bool used = false;
    uint16_t sn = 0;
    size_t size = 0;
    int64_t arrivedMS = 0;
    uint64_t arrival = 0;
  };

  Taken Far(const uint8_t* data, size_t size, uint16_t sn, int64_t nowMS, uint64_t arrival);
  void Store(Slot& slot, uint8_t* bytes, const uint8_t* data, size_t size, uint16_t sn, int64_t nowMS,
             uint64_t arrival);
  // Hands on what waits before `sn`, in order, and moves the expected number there.
  void AdvanceTo(uint16_t sn);
  void ReleaseConsecutive();
  void HandOut(Slot& slot, const uint8_t* bytes);
  int64_t OldestArrivedMS() const;
  size_t IndexOf(uint16_t sn) const { return sn & (kCapacity - 1); }
  uint8_t* BytesOf(size_t index) { return &bytes_[index * kDatagramSize]; }

  Output output_;
  std::vector<Slot> slots_;
  std::vector<uint8_t> bytes_;
  size_t held_ = 0;
  bool started_ = false;
  uint16_t next_ = 0;
  bool haveCandidate_ = false;
  Slot candidate_;
  std::vector<uint8_t> candidateBytes_;
  uint64_t lost_ = 0;
};

}  // namespace prompeg
}  // namespace zvmaf
