/*
 * Guards a packet stream against loss with XOR parity. The encoder turns a payload into a data
 * packet, adds it to the parity of its column and, once rows times columns packets are sent, hands
 * out one parity per column before the next group. The decoder sorts arriving packets by group and
 * member, waits until enough are held, rebuilds a column's single missing packet and queues the
 * data in order. After Encode, the caller repeats NextPacket and PacketSent until NextPacket
 * returns null; on the other side Push feeds, PopReady drains and ReleaseHeld lets go of what
 * still waits.
 */
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_fec.h"

#include <algorithm>
#include <cstring>

#include "zvmaf/common/zvmaf_log.h"

namespace zvmaf {
namespace koviqvtp {

namespace {

// 5 columns of 20 rows make 100 data packets and 5 parities, members 0 to 104; one lost data
// packet per column can be rebuilt.
constexpr uint32_t kDefaultColumns = 5;
constexpr uint32_t kDefaultRows = 20;
// Groups without parity hold this many data packets.
constexpr uint32_t kRowsWithoutParity = 100;
// A group's data and parity members are numbered in one byte.
constexpr uint32_t kMaxGroupMembers = 256;

// The sum of bytes 0 to 7 modulo 256, so those must be written first; the pad at byte 9 is outside
// it. 07 01 00 64 14 05 05 80 adds up to 266 and gives 0x0a.
uint8_t HeaderChecksum(const uint8_t* wire) {
  uint32_t sum = 0;
  for (int i = 0; i < 8; ++i) sum += wire[i];
  return static_cast<uint8_t>(sum);
}

void XorInto(uint8_t* target, const uint8_t* source, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) target[i] ^= source[i];
}

// The place of a packet in the sorted list: its group counted from `base`, then its member.
uint32_t SortKey(const FecPacket& packet, uint8_t base) {
  // The 8-bit difference keeps the order across the wrap from 255 to 0: with base 254, group 255
  // counts as 1 and group 1 as 3.
  return (static_cast<uint32_t>(static_cast<uint8_t>(packet.group - base)) << 8) | packet.member;
}

}  // namespace

// ---- the packet ---------------------------------------------------------------------------

void FecPacket::WriteHeader() {
  wire[0] = kVersion;
  wire[1] = fec;
  wire[2] = group;
  wire[3] = member;
  wire[4] = rows;
  wire[5] = columns;
  wire[6] = static_cast<uint8_t>(length >> 8);
  wire[7] = static_cast<uint8_t>(length);
  wire[8] = HeaderChecksum(wire);
  wire[9] = pad;
  std::memset(wire + 10, 0, 6);
}

bool FecPacket::ParseHeader(uint32_t available) {
  if (available < kHeaderSize) return false;
  const uint8_t version = wire[0];
  if (version <= 5 || wire[1] > 1 || wire[8] != HeaderChecksum(wire)) return false;
  // From here on the fields are filled in even if a later check fails; Push reads them to explain
  // a layout that does not fit.
  fec = wire[1] & 1;
  group = wire[2];
  member = wire[3];
  rows = wire[4];
  columns = wire[5];
  length = (static_cast<uint32_t>(wire[6]) << 8) | wire[7];
  pad = version == 6 ? 0 : wire[9];
  age = 0;
  if (length > kWireCapacity || columns > kMaxColumns) return false;
  if (columns != 0 && member >= static_cast<uint32_t>(columns) * (rows + 1u)) return false;
  if (!LayoutFits()) return false;
  // The length is the sender's word: a packet that claims more than arrived, or less than
  // its header and pad bytes, is not one.
  return length <= available && length >= kHeaderSize + pad;
}

// The added row is the parity: 5 columns of 20 rows take 105 member numbers, while 100 columns of
// 255 rows would take 25600.
bool FecPacket::LayoutFits() const {
  return static_cast<uint32_t>(columns) * (rows + 1u) <= kMaxGroupMembers;
}

// ---- the encoder --------------------------------------------------------------------------

void FecGroupEncoder::Init() {
  group_ = 0;
  sentCount_ = 0;
  columns_ = pendingColumns_ = kDefaultColumns;
  rows_ = pendingRows_ = kDefaultRows;
  longest_ = 0;
  parity_.reset();
  current_.reset();
  state_ = kAccepting;
  parityIndex_ = 0;
}

bool FecGroupEncoder::AllocateBuffers() {
  parity_.reset(new FecPacket[FecPacket::kMaxColumns]());
  current_.reset(new FecPacket());
  return true;
}

void FecGroupEncoder::FreeBuffers() {
  parity_.reset();
  current_.reset();
}

void FecGroupEncoder::Reset() {
  columns_ = pendingColumns_ = kDefaultColumns;
  rows_ = pendingRows_ = kDefaultRows;
  group_ = 0;
  sentCount_ = 0;
  longest_ = 0;
  state_ = kAccepting;
  parityIndex_ = 0;
  if (current_) current_->length = 0;
}

bool FecGroupEncoder::SetLayout(uint32_t rows, uint32_t columns) {
  if (columns >= FecPacket::kMaxColumns || rows == 0) return false;
  // Data and parity members must fit the member byte.
  if (columns * (rows + 1) > 256 || rows > 255) return false;
  // Waits for EndGroup: a group's packets carry its layout and its parities are summed by it, so
  // it must not change midway. The first group after Init thus has 5 columns of 20 rows, whatever
  // is set here.
  pendingRows_ = rows;
  pendingColumns_ = columns;
  return true;
}

bool FecGroupEncoder::SetOverheadPercent(uint32_t percent) {
  if (percent > 100) return false;
  if (percent == 0) {
    pendingColumns_ = 0;
    pendingRows_ = kRowsWithoutParity;
  } else {
    // 5 gives 5 columns of 20 rows, so 5 parities for 100 data packets. The division rounds down:
    // 30 gives 3 rows, so 30 parities for 90. At 100 the group has 200 members, which still fits
    // the member byte.
    pendingColumns_ = percent;
    pendingRows_ = 100 / percent;
  }
  return true;
}

void FecGroupEncoder::GetLayout(uint32_t& rows, uint32_t& columns) const {
  rows = rows_;
  columns = columns_;
}

// Takes one packet's worth at a time and returns true even when it takes nothing, so the caller
// goes by `consumed`. That is 0 while a packet waits to be sent or when there are no buffers; what
// exceeds kMaxDataPayload is left for another call.
bool FecGroupEncoder::Encode(const uint8_t* data, uint64_t size, uint8_t pad, uint32_t& consumed) {
  if (state_ != kAccepting || !current_) {
    consumed = 0;
    return true;
  }
  state_ = kDataReady;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, FecPacket::kMaxDataPayload));
  consumed = n;
  FecPacket& packet = *current_;
  if (n != 0) std::memcpy(packet.Payload(), data, n);
  packet.fec = 0;
  packet.group = static_cast<uint8_t>(group_);
  packet.member = static_cast<uint8_t>(sentCount_);
  packet.rows = static_cast<uint8_t>(rows_);
  packet.columns = static_cast<uint8_t>(columns_);
  packet.length = n + FecPacket::kHeaderSize;
  packet.pad = pad;
  packet.WriteHeader();
  // The sum covers the header too, which lets the decoder recover length and member; hence
  // WriteHeader comes first.
  if (columns_ != 0) {
    const uint32_t column = sentCount_ % columns_;
    FecPacket& parity = parity_[column];
    // A column's first packet replaces the previous group's sum and zeros the rest of the width,
    // so that packets of other lengths can be added as if filled up with zeros.
    if (sentCount_ < columns_) {
      std::memset(parity.Payload(), 0, FecPacket::kMaxParityPayload);
      std::memcpy(parity.Payload(), packet.wire, packet.length);
    } else {
      XorInto(parity.Payload(), packet.wire, packet.length);
    }
  }
  longest_ = std::max(longest_, packet.length);
  ++sentCount_;
  return true;
}

// Does not advance: until PacketSent is called the same packet comes back. The record stays the
// encoder's and is overwritten by later packets.
FecPacket* FecGroupEncoder::NextPacket() {
  if (state_ == kDataReady) return current_.get();
  if (state_ != kParityReady) return nullptr;
  FecPacket& parity = parity_[parityIndex_];
  parity.fec = 1;
  parity.group = static_cast<uint8_t>(group_);
  parity.member = static_cast<uint8_t>(parityIndex_ + sentCount_);
  parity.rows = static_cast<uint8_t>(rows_);
  parity.columns = static_cast<uint8_t>(columns_);
  parity.length = longest_ + FecPacket::kHeaderSize;
  parity.pad = 0;
  parity.WriteHeader();
  return &parity;
}

// To be called once for each packet from NextPacket. With 5 columns of 20 rows the hundredth data
// packet switches to parity and the fifth parity ends the group; with 0 columns, rows_ data
// packets end it directly.
void FecGroupEncoder::PacketSent() {
  if (state_ == kDataReady) {
    state_ = kAccepting;
    if (columns_ != 0 && sentCount_ >= columns_ * rows_) {
      state_ = kParityReady;
      parityIndex_ = 0;
    } else if (columns_ == 0 && sentCount_ >= rows_) {
      EndGroup();
    }
  } else if (state_ == kParityReady) {
    if (++parityIndex_ >= columns_) EndGroup();
  }
}

void FecGroupEncoder::EndGroup() {
  sentCount_ = 0;
  longest_ = 0;
  state_ = kAccepting;
  parityIndex_ = 0;
  group_ = (group_ + 1) % 256;
  columns_ = pendingColumns_;
  rows_ = pendingRows_;
}

// ---- the decoder --------------------------------------------------------------------------

void FecGroupDecoder::SetLog(const SharedPointer<Logger>& logger, const SharedPointer<Clock>& clock) {
  logger_ = logger;
  clock_ = Clock::OrSteady(clock);
}

void FecGroupDecoder::Init() {
  Destroy();
  baseGroup_ = 0;
  columns_ = rows_ = 0;
  sortedCount_ = readyCount_ = 0;
  threshold_ = kInitialThreshold;
  outOfOrderCount_ = correctionCount_ = lostCount_ = dataPacketCount_ = 0;
  // The stream may have been joined midway through a group, so gaps in the first one are not
  // counted as losses.
  firstGroup_ = true;
}

void FecGroupDecoder::Destroy() {
  records_.clear();
  free_ = sortedHead_ = sortedTail_ = readyHead_ = readyTail_ = nullptr;
  sortedCount_ = readyCount_ = 0;
}

FecPacket* FecGroupDecoder::GetFreePacket() {
  FecPacket* packet = free_;
  if (packet != nullptr) {
    free_ = packet->freeNext;
  } else {
    records_.push_back(std::make_unique<FecPacket>());
    packet = records_.back().get();
  }
  // Cleared because Push reads fec even when ParseHeader gives up before setting it.
  packet->fec = 0;
  packet->inSorted = packet->inReady = packet->inFree = packet->released = false;
  packet->age = 0;
  packet->group = packet->member = 0;
  packet->freeNext = packet->sortedPrev = packet->sortedNext = packet->readyNext = packet->columnNext =
      nullptr;
  packet->length = packet->capacity = FecPacket::kWireCapacity;
  return packet;
}

void FecGroupDecoder::RecyclePacket(FecPacket* packet) {
  // Twice on the free list would hand one record out twice.
  if (packet == nullptr || packet->inFree) return;
  packet->inFree = true;
  packet->freeNext = free_;
  free_ = packet;
}

void FecGroupDecoder::RecycleIfUnlisted(FecPacket* packet) {
  if (packet != nullptr && !packet->inSorted && !packet->inReady) RecyclePacket(packet);
}

// One whole group and a fifth of its data packets: 5 * 21 + 20 = 125 for 5 columns of 20 rows, and
// 0 + 20 = 20 for 0 columns and 100 rows. The surplus gives late packets time to arrive.
uint32_t FecGroupDecoder::FullGroupThreshold() const {
  return columns_ * (rows_ + 1) + std::max<uint32_t>(columns_, 1) * rows_ * 20 / 100;
}

// Takes the packet over: it may be recycled on return, so the caller must not use it again. True
// means a data packet with a valid header, even a duplicate that Insert turns away.
bool FecGroupDecoder::Push(FecPacket* packet, uint32_t received) {
  bool accepted = false;
  if (!packet->ParseHeader(std::min(received, packet->capacity))) {
    // The layout sizes the queue, so a claim that no sender could number (up to 100 columns
    // of 255 rows would hold tens of thousands of packets back) is said once per packet.
    if (packet->fec && !packet->LayoutFits()) {
      ZVMAF_LOG_BUDGETED(
          budgets_, clock_->NowMS(), logger_, Logger::LEVEL_INFO,
          "FEC packet dropped: a layout of %d columns and %d rows does not fit a group of %u members\n",
          packet->columns, packet->rows, kMaxGroupMembers);
    }
    RecycleIfUnlisted(packet);
  } else {
    if (packet->fec) {
      columns_ = packet->columns;
      rows_ = packet->rows;
      // Parity alone must not hold a group back for ever: at most two whole groups wait.
      const uint32_t wanted = columns_ + sortedCount_ + std::max<uint32_t>(columns_, 1) * rows_ * 20 / 100;
      threshold_ = std::min(wanted, 2 * FullGroupThreshold());
      // Keys count from the oldest group held, so the order survives the wrap of the group number.
      if (sortedHead_ != nullptr) baseGroup_ = sortedHead_->group;
    } else {
      ++dataPacketCount_;
      accepted = true;
    }
    if (!Insert(baseGroup_, packet, false)) RecycleIfUnlisted(packet);
  }
  ProcessDueGroup();
  return accepted;
}

bool FecGroupDecoder::ProcessDueGroup() {
  if (sortedCount_ < threshold_ || sortedHead_ == nullptr) return false;
  const uint8_t group = sortedHead_->group;
  ProcessGroup(group);
  ReleaseGroup(group);
  threshold_ = FullGroupThreshold();
  return true;
}

// Goes through the held groups without regard to the threshold; their data then waits in the ready
// queue for PopReady.
void FecGroupDecoder::ReleaseHeld() {
  while (sortedHead_ != nullptr) {
    const uint8_t group = sortedHead_->group;
    ProcessGroup(group);
    ReleaseGroup(group);
  }
}

// The packet returned is on no list, so it stays out of use until the caller recycles it or
// Destroy frees it.
FecPacket* FecGroupDecoder::PopReady() {
  ProcessDueGroup();
  FecPacket* packet = readyHead_;
  if (packet == nullptr) return nullptr;
  readyHead_ = packet->readyNext;
  if (readyHead_ == nullptr) readyTail_ = nullptr;
  packet->readyNext = nullptr;
  packet->inReady = false;
  --readyCount_;
  return packet;
}

void FecGroupDecoder::Unlink(FecPacket* packet) {
  if (packet->sortedPrev != nullptr) {
    packet->sortedPrev->sortedNext = packet->sortedNext;
  } else {
    sortedHead_ = packet->sortedNext;
  }
  if (packet->sortedNext != nullptr) {
    packet->sortedNext->sortedPrev = packet->sortedPrev;
  } else {
    sortedTail_ = packet->sortedPrev;
  }
  packet->sortedPrev = packet->sortedNext = nullptr;
  packet->inSorted = false;
  --sortedCount_;
}

void FecGroupDecoder::Drop(FecPacket* packet) {
  if (packet->inSorted) Unlink(packet);
  RecycleIfUnlisted(packet);
}

bool FecGroupDecoder::Insert(uint8_t base, FecPacket* packet, bool quiet) {
  const uint32_t key = SortKey(*packet, base);
  FecPacket* cursor = sortedTail_;
  while (cursor != nullptr && key < SortKey(*cursor, base)) {
    FecPacket* before = cursor->sortedPrev;
    // A packet ages when an arrival is sorted in before it; past kMaxAge it leaves the list.
    // `before` is saved first because Unlink clears the links.
    if (++cursor->age > kMaxAge) {
      Unlink(cursor);
      if (!cursor->inReady) RecyclePacket(cursor);
    }
    cursor = before;
  }
  // Same group and member: a duplicate, which the caller recycles.
  if (cursor != nullptr && SortKey(*cursor, base) == key) return false;
  packet->sortedPrev = cursor;
  packet->sortedNext = cursor != nullptr ? cursor->sortedNext : sortedHead_;
  if (packet->sortedNext != nullptr) {
    packet->sortedNext->sortedPrev = packet;
  } else {
    sortedTail_ = packet;
  }
  if (cursor != nullptr) {
    cursor->sortedNext = packet;
  } else {
    sortedHead_ = packet;
  }
  packet->inSorted = true;
  ++sortedCount_;
  if (!quiet && packet->sortedNext != nullptr) {
    ZVMAF_LOG_BUDGETED(budgets_, clock_->NowMS(), logger_, Logger::LEVEL_INFO,
                       "packet out of order, just received %d-%d, already had %d-%d\n", packet->group,
                       packet->member, packet->sortedNext->group, packet->sortedNext->member);
    ++outOfOrderCount_;
  }
  return true;
}

void FecGroupDecoder::ProcessGroup(uint8_t group) {
  FecPacket* head = sortedHead_;
  if (head->columns == 0) {
    columns_ = 0;
    rows_ = head->rows;
    firstGroup_ = false;
    return;
  }
  FecPacket* lists[FecPacket::kMaxColumns] = {};
  FecPacket* parity[FecPacket::kMaxColumns] = {};
  uint32_t counts[FecPacket::kMaxColumns] = {};
  uint32_t rows = 0;
  for (FecPacket* packet = head; packet != nullptr && packet->group == group;) {
    FecPacket* next = packet->sortedNext;
    if (packet->columns == 0) {
      // It names no column of a group that has them: no place to put it.
      Drop(packet);
    } else {
      // Data members 2, 7 and so on up to 97 and parity 102 all give column 2 of 5, since the
      // parities start at a multiple of the column count.
      const uint32_t column = packet->member % packet->columns;
      rows = packet->rows;
      if (packet->fec) {
        parity[column] = packet;
      } else {
        packet->columnNext = lists[column];
        lists[column] = packet;
        ++counts[column];
      }
    }
    packet = next;
  }
  // Rebuilt packets join the list only after every column is done: an insertion ages the
  // packets it passes and may drop one that a later column still needs.
  FecPacket* rebuilt[FecPacket::kMaxColumns] = {};
  uint32_t rebuiltCount = 0;
  const int r = static_cast<int>(rows);
  // One missing packet can be solved with a parity; beyond that, gaps after the first group count
  // as lost: 18 of 20 adds 2 to lostCount_.
  for (uint32_t c = 0; c < columns_ && c < FecPacket::kMaxColumns; ++c) {
    const int n = static_cast<int>(counts[c]);
    if (n == r - 1 && parity[c] != nullptr) {
      FecPacket* packet = CorrectColumn(group, lists[c], parity[c]);
      if (packet != nullptr) rebuilt[rebuiltCount++] = packet;
      ++correctionCount_;
    } else if (n == r - 1) {
      if (!firstGroup_) {
        ++lostCount_;
        ZVMAF_LOG_BUDGETED(
            budgets_, clock_->NowMS(), logger_, Logger::LEVEL_INFO,
            "FEC packet lost, lost correction packet also. Group %d lost %d (%d/%d) packets %f%% loss\n",
            group, 1, r, r - 1, (1.0 - static_cast<double>(r - 1) / r) * 100.0);
      }
    } else if (n < r) {
      if (!firstGroup_) {
        lostCount_ += static_cast<uint32_t>(r - n);
        ZVMAF_LOG_BUDGETED(budgets_, clock_->NowMS(), logger_, Logger::LEVEL_INFO,
                           "Group %d member %d lost %d (%d/%d) packets %f%% loss\n", group, static_cast<int>(c),
                           r - n, r, n, (1.0 - static_cast<double>(n) / r) * 100.0);
      }
    }
  }
  for (uint32_t i = 0; i < rebuiltCount; ++i) {
    if (!Insert(baseGroup_, rebuilt[i], true)) RecycleIfUnlisted(rebuilt[i]);
  }
  firstGroup_ = false;
}

// Sums the column's other packets into the parity's own payload, which leaves the missing packet's
// bytes there. That uses the parity up, so each path drops it.
FecPacket* FecGroupDecoder::CorrectColumn(uint8_t group, FecPacket* list, FecPacket* parity) {
  const uint32_t rows = parity->rows;
  const uint32_t covered = parity->length - FecPacket::kHeaderSize;
  uint8_t* sum = parity->Payload();
  uint32_t taken = 0;
  for (FecPacket* packet = list; packet != nullptr && taken + 1 < rows;
       packet = packet->columnNext, ++taken) {
    XorInto(sum, packet->wire, std::min(packet->length, covered));
  }
  if (taken + 1 < rows) {
    Drop(parity);
    return nullptr;
  }
  const uint32_t length = (static_cast<uint32_t>(sum[6]) << 8) | sum[7];
  // Bytes beyond the parity's own length are not covered by it: such a packet is not rebuilt.
  if (length > FecPacket::kMaxParityPayload || length > covered) {
    if (!firstGroup_) {
      ZVMAF_LOG_BUDGETED(budgets_, clock_->NowMS(), logger_, Logger::LEVEL_INFO,
                         "Corrected single packet error for group %d failed. Packet size was to large.\n", group);
      ++lostCount_;
    }
    Drop(parity);
    return nullptr;
  }
  FecPacket* packet = GetFreePacket();
  std::memcpy(packet->wire, sum, length);
  // Dropped after the copy: sum points into the parity, and a recycled record could be handed out
  // again.
  Drop(parity);
  // The checksum and the other header checks tell whether the sum is a plausible packet; one of
  // another group is refused too.
  if (packet->ParseHeader(length) && packet->group == group) {
    ZVMAF_LOG_BUDGETED(budgets_, clock_->NowMS(), logger_, Logger::LEVEL_INFO,
                       "Corrected single packet error for group %d member %d\n", group, packet->member);
    return packet;
  }
  if (!firstGroup_) {
    ZVMAF_LOG_BUDGETED(budgets_, clock_->NowMS(), logger_, Logger::LEVEL_INFO,
                       "Corrected single packet error for group %d member %d failed. Packet did not verify.\n",
                       group, packet->member);
    ++lostCount_;
  }
  RecyclePacket(packet);
  return nullptr;
}

void FecGroupDecoder::ReleaseGroup(uint8_t group) {
  while (sortedHead_ != nullptr && sortedHead_->group == group) {
    FecPacket* packet = sortedHead_;
    Unlink(packet);
    // Sorted order becomes delivery order; parities have done their work and go back to the free
    // list.
    if (!packet->fec && !packet->released) {
      packet->inReady = packet->released = true;
      packet->readyNext = nullptr;
      if (readyTail_ != nullptr) {
        readyTail_->readyNext = packet;
      } else {
        readyHead_ = packet;
      }
      readyTail_ = packet;
      ++readyCount_;
    } else if (!packet->inReady) {
      RecyclePacket(packet);
    }
  }
}

}  // namespace koviqvtp
}  // namespace zvmaf
