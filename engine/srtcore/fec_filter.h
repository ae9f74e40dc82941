// FECFilterBuiltin, the built-in packet filter "fec": XOR parity over rows of `cols`
// consecutive data packets and, with `rows` above 1, over columns of `rows` packets spaced
// `cols` apart ("even" columns within one matrix, "staircase" columns each starting a row
// lower). The sender follows each completed row or column with a control packet carrying the
// XOR of its members; the receiver rebuilds a packet when a group with its control packet
// lacks exactly that one member, follows the rebuilt packet into the crossing group, and with
// "arq:onreq" reports the losses it cannot rebuild once their groups are closed.
//
// Control packet, a data-channel packet with message number 0: sequence = the group's last
// member; timestamp = XOR of the members' timestamps; payload byte 0 = 0xFF for a row or the
// column's position, byte 1 = XOR of the key flags, bytes 2-3 = XOR of the big-endian payload
// lengths, then the XOR of the payloads, each zero-padded to the protected payload size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "srtcore/packet_filter.h"

namespace srt_test {
struct FecFilterProbe;
}  // namespace srt_test

namespace srt {

// One row or column being accumulated.
struct FecGroup {
  int32_t baseSeq = 0;
  size_t stride = 1;   // sequence distance between members
  size_t advance = 0;  // how far the base moves when the group restarts
  size_t count = 0;    // packets accumulated
  uint16_t lengthXor = 0;
  uint8_t flagsXor = 0;
  uint32_t timestampXor = 0;
  std::vector<char> payloadXor;
};

struct FecRcvGroup : FecGroup {
  bool controlReceived = false;
  bool dismissed = false;  // closed, its losses collected
};

class FECFilterBuiltin : public SrtPacketFilterBase {
 public:
  static constexpr size_t EXTRA_SIZE = 4;
  // A column's control packet names its position in one byte, 0xFF being a row's.
  static constexpr size_t MAX_COLUMNS = 255;

  enum CellUpdate { Received = 0, ControlSeen = 1, Forget = 2 };
  enum LookupResult { Found = 1, TooOld = 2, Absurd = 3 };

  static std::string DefaultConfigText() { return "fec,rows:1,layout:staircase,arq:onreq"; }
  static bool ValidateConfig(const FilterConfig& config, std::string& error);
  // cols × rows within the receive buffer.
  static bool ValidateLimits(const FilterConfig& config, size_t receiveBufferPackets, std::string& error);
  // A parameter's number: leading white space, a sign, the digits up to the first other
  // character (none: 0), held to the int64 range.
  static int64_t ReadNumber(const std::string& text);

  // Throws CUDTException (5, 3) for a configuration it cannot use, before it allocates.
  FECFilterBuiltin(const FilterInitParams& init, RebuiltPacketList& rebuilt, const std::string& config);

  bool produceControlPacket(FilterControlPacket& packet, int32_t sequence) override;
  void feedSource(const Packet& packet) override;
  bool receive(const Packet& packet, FilterLossRanges& losses) override;
  unsigned retransmissionLevel() const override { return retransmissionLevel_; }

  // What tests look at.
  size_t colCount() const { return colCount_; }
  size_t rowCount() const { return rowCount_; }
  bool staircaseLayout() const { return staircaseLayout_; }
  bool rowPacketsSuppressed() const { return rowPacketsSuppressed_; }
  const FecGroup& sendRow() const { return sendRow_; }
  const std::vector<FecGroup>& sendColumns() const { return sendColumns_; }
  const std::deque<FecRcvGroup>& rcvRows() const { return rcvRows_; }
  const std::deque<FecRcvGroup>& rcvColumns() const { return rcvColumns_; }
  const std::deque<bool>& cells() const { return cells_; }
  int32_t cellBase() const { return cellBase_; }
  // The column geometry: the base of position `j` of a series starting at `base`.
  int32_t ColumnBase(int32_t base, size_t j) const;
  bool CheckEmergencyShrink(size_t seriesCount, size_t sizeInPackets);

 private:
  // Tests reach the group lookups that the resets keep packets away from.
  friend struct ::srt_test::FecFilterProbe;
  enum class Continue { RowOnly, IntoRow, IntoColumn };

  size_t matrixSize() const { return colCount_ * rowCount_; }
  void InitGroup(FecGroup& group, int32_t base, size_t stride, size_t advance) const;
  static void RestartGroup(FecGroup& group);
  static void XorDataPacket(FecGroup& group, const Packet& packet);
  void XorControlPacket(FecGroup& group, const Packet& packet) const;
  static void XorRebuiltPacket(FecGroup& group, const RebuiltPacket& packet);
  void Accumulate(FecRcvGroup& group, const Packet& packet, bool control) const;
  void WriteControlPayload(const FecGroup& group, uint8_t index, int32_t sequence, FilterControlPacket& out) const;
  FecRcvGroup NewRow(int32_t base) const;
  void AddColumnSeries(int32_t base);

  // Cells.
  void MarkCell(int32_t sequence, CellUpdate kind);
  // Whether the cell of `sequence` holds a packet; one before the cells counts as received
  // (too old to ask for), one past them as not.
  bool IsReceived(int32_t sequence) const;
  // Appends absent cells up to offset `o`; false (nothing appended) past the bound.
  bool ExtendCells(int64_t o);

  // Groups.
  LookupResult RcvLocateRowGroup(int32_t sequence, size_t& index);
  LookupResult RcvGetColumnGroupIndex(int32_t sequence, size_t& index);
  // The same lookups without growing or shrinking anything: false when the group is not there.
  bool FindRowGroup(int32_t sequence, size_t& index) const;
  bool FindColumnGroup(int32_t sequence, size_t& index) const;
  LookupResult ProcessRowPacket(const Packet& packet, bool control, FilterLossRanges& rowLoss);
  LookupResult ProcessColumnPacket(const Packet& packet, bool control, FilterLossRanges& columnLoss);
  bool RcvGetLossSeqHoriz(const FecRcvGroup& row, int32_t& sequence);
  bool RcvGetLossSeqVert(const FecRcvGroup& column, int32_t& sequence);
  // The first of `members` members `stride` apart that is not in.
  bool RcvGetLossSeq(const FecRcvGroup& group, size_t members, int32_t& sequence, const char* direction);
  void RcvRebuild(FecRcvGroup& group, int32_t sequence, Continue direction);

  // Housekeeping.
  void RowHousekeeping(int32_t sequence, FilterLossRanges& rowLoss);
  void CollectIrrecoverRow(FecRcvGroup& row, FilterLossRanges& losses);
  void RcvCheckDismissColumn(int32_t sequence, size_t index, FilterLossRanges& columnLoss);
  void CheckLargeDrop(int32_t sequence);
  static void LossSetToRanges(const std::set<int32_t>& lost, FilterLossRanges& ranges);

  FilterInitParams init_;
  FilterConfig config_;
  size_t colCount_ = 0;
  size_t rowCount_ = 1;
  unsigned retransmissionLevel_ = ARQ_ONREQ;
  bool rowPacketsSuppressed_ = false;
  bool staircaseLayout_ = true;

  // Sending side.
  FecGroup sendRow_;
  std::vector<FecGroup> sendColumns_;

  // Receiving side.
  int32_t socketId_ = 0;
  bool lastOrderFlag_ = false;
  std::deque<FecRcvGroup> rcvRows_;
  std::deque<FecRcvGroup> rcvColumns_;
  int32_t cellBase_ = 0;
  std::deque<bool> cells_;
  RebuiltPacketList& rebuilt_;
};

}  // namespace srt
