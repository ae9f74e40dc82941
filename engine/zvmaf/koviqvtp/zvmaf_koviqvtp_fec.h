// The packet-group codec of the secure FEC transport. Every UDP datagram carries one packet:
// a 16-byte header (version 7, FEC flag, group, member, rows, columns, big-endian length,
// checksum of bytes 0..7, pad count, 6 reserved bytes) and its payload. Data packets are
// numbered in groups of columns x rows; after each group the sender adds one parity packet
// per column, the XOR of the whole wire form of that column's data packets.
//
// FecGroupEncoder builds the writer's packets; FecGroupDecoder puts the reader's packets back
// in order, rebuilds a single lost packet per column from its parity, counts losses and
// hands the data packets out in order. Neither locks: the owner serialises every call. The
// decoder's loss, repair and order lines go to the engine's log, each statement within its
// budget: a sender, or a stranger, decides how often they would come.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_log_limit.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace koviqvtp {

// One packet, on either side; records are allocated once and reused.
struct FecPacket {
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr uint32_t kWireCapacity = 1440;
  static constexpr uint32_t kMaxDataPayload = 1408;
  static constexpr uint32_t kMaxParityPayload = kWireCapacity - kHeaderSize;
  static constexpr uint32_t kMaxColumns = 100;
  static constexpr uint8_t kVersion = 7;

  uint8_t* Payload() { return wire + kHeaderSize; }
  const uint8_t* Payload() const { return wire + kHeaderSize; }

  // The header bytes from the fields, with version 7 and the checksum.
  void WriteHeader();
  // Takes the header of a packet of which `available` bytes are in `wire`. False for no
  // packet of ours: a short datagram, version 5 or lower, a FEC flag above 1, a checksum
  // that does not match, a length beyond `available` or 1440 or below 16 plus the pad count,
  // more than 100 columns, a member outside the layout, or a layout whose members do not fit
  // the member byte.
  bool ParseHeader(uint32_t available);
  // Whether the header's layout (columns x (rows + 1) members) can be numbered in one byte;
  // every layout a sender can send can.
  bool LayoutFits() const;

  uint8_t wire[kWireCapacity] = {};
  uint8_t fec = 0;
  uint8_t group = 0;
  uint8_t member = 0;
  uint8_t rows = 0;
  uint8_t columns = 0;
  uint32_t length = 0;
  uint8_t pad = 0;
  uint32_t capacity = kWireCapacity;
  // Insertions that have passed this packet in the sorted list.
  uint32_t age = 0;
  bool inSorted = false;
  bool inReady = false;
  bool inFree = false;
  bool released = false;
  FecPacket* freeNext = nullptr;
  FecPacket* sortedPrev = nullptr;
  FecPacket* sortedNext = nullptr;
  FecPacket* readyNext = nullptr;
  FecPacket* columnNext = nullptr;
};

class FecGroupEncoder {
 public:
  void Init();
  bool AllocateBuffers();
  void FreeBuffers();
  // Back to group 0 with the default layout.
  void Reset();

  // The layout of the next group; refused for 100 columns or more, for no rows, and for a
  // layout whose members do not fit the header's member byte.
  bool SetLayout(uint32_t rows, uint32_t columns);
  // Parity as a share of the data: 0 gives groups of 100 data packets without parity.
  bool SetOverheadPercent(uint32_t percent);
  void GetLayout(uint32_t& rows, uint32_t& columns) const;

  // Builds the next data packet of at most 1408 bytes; `consumed` is 0 while a packet is
  // still waiting to be sent.
  bool Encode(const uint8_t* data, uint64_t size, uint8_t pad, uint32_t& consumed);
  // The packet to send now, or null.
  FecPacket* NextPacket();
  // The packet NextPacket gave is gone.
  void PacketSent();

 private:
  enum State { kAccepting = 0, kDataReady = 1, kParityReady = 2 };
  void EndGroup();

  uint32_t group_ = 0;
  uint32_t sentCount_ = 0;
  uint32_t columns_ = 5;
  uint32_t rows_ = 20;
  uint32_t pendingColumns_ = 5;
  uint32_t pendingRows_ = 20;
  // The longest data packet of the group: what the parity packets cover.
  uint32_t longest_ = 0;
  std::unique_ptr<FecPacket[]> parity_;
  std::unique_ptr<FecPacket> current_;
  State state_ = kAccepting;
  uint32_t parityIndex_ = 0;
};

class FecGroupDecoder {
 public:
  FecGroupDecoder() { Init(); }
  ~FecGroupDecoder() { Destroy(); }
  FecGroupDecoder(const FecGroupDecoder&) = delete;
  FecGroupDecoder& operator=(const FecGroupDecoder&) = delete;

  void Init();
  // Where the decoder's lines go and the clock of their budgets; by default only to the
  // console, on the steady clock.
  void SetLog(const SharedPointer<Logger>& logger, const SharedPointer<Clock>& clock);
  // Frees every record, also one a caller still holds.
  void Destroy();

  FecPacket* GetFreePacket();
  void RecyclePacket(FecPacket* packet);
  void RecycleIfUnlisted(FecPacket* packet);

  // Takes a record holding `received` bytes of one datagram; true for an accepted data
  // packet. The record belongs to the decoder from here on.
  bool Push(FecPacket* packet, uint32_t received);
  // The next data packet in order, or null; the caller gives it back with RecycleIfUnlisted.
  FecPacket* PopReady();
  // Processes the oldest group when enough packets wait behind it.
  bool ProcessDueGroup();
  // Repairs what it can of every group still held back and releases their data packets in
  // order: for a sender gone silent, whose missing packets and parity are not coming.
  void ReleaseHeld();

  uint32_t GetLostCount() const { return lostCount_; }
  uint32_t GetCorrectionCount() const { return correctionCount_; }
  uint32_t GetOutOfOrderCount() const { return outOfOrderCount_; }
  uint32_t GetDataPacketCount() const { return dataPacketCount_; }
  uint32_t GetRows() const { return rows_; }
  uint32_t GetColumns() const { return columns_; }
  uint32_t GetReadyCount() const { return readyCount_; }
  uint32_t GetSortedCount() const { return sortedCount_; }

 private:
  static constexpr uint32_t kInitialThreshold = 200;
  static constexpr uint32_t kMaxAge = 120;

  bool Insert(uint8_t base, FecPacket* packet, bool quiet);
  void Unlink(FecPacket* packet);
  void ProcessGroup(uint8_t group);
  FecPacket* CorrectColumn(uint8_t group, FecPacket* list, FecPacket* parity);
  void ReleaseGroup(uint8_t group);
  void Drop(FecPacket* packet);
  // The threshold once a whole group and a fifth of its data packets are queued.
  uint32_t FullGroupThreshold() const;

  std::vector<std::unique_ptr<FecPacket>> records_;
  uint8_t baseGroup_ = 0;
  uint32_t columns_ = 0;
  uint32_t rows_ = 0;
  uint32_t sortedCount_ = 0;
  uint32_t readyCount_ = 0;
  uint32_t threshold_ = kInitialThreshold;
  FecPacket* free_ = nullptr;
  FecPacket* sortedHead_ = nullptr;
  FecPacket* sortedTail_ = nullptr;
  FecPacket* readyHead_ = nullptr;
  FecPacket* readyTail_ = nullptr;
  uint32_t outOfOrderCount_ = 0;
  uint32_t correctionCount_ = 0;
  uint32_t lostCount_ = 0;
  uint32_t dataPacketCount_ = 0;
  bool firstGroup_ = true;
  SharedPointer<Logger> logger_;
  SharedPointer<Clock> clock_ = Clock::Steady();
  LogBudgets budgets_;
};

}  // namespace koviqvtp
}  // namespace zvmaf
