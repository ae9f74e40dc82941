/*
 * Protects a packet stream with XOR parity, so that a receiver can restore a lost packet without a
 * retransmission. The sequence is cut into rows of consecutive packets and, with more than one
 * row, into columns taking one packet per row. On the sending side feedSource adds data packets to
 * the running XORs, and produceControlPacket emits a control packet once a group is full. On the
 * receiving side, receive marks arrivals in a list of cells and adds them to their groups. A group
 * with its control packet and one member missing yields that member, which then goes into the
 * crossing group and may complete that one too. Old groups are closed together with their cells,
 * so that rows, columns and cells keep starting at the same sequence number.
 */
#include "srtcore/fec_filter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "srtcore/logging.h"

namespace srt {

namespace {

// Takes the place of the column number in the first payload byte of a control packet and marks it
// as a row's, so column numbers have to stay below it.
constexpr uint8_t kRowIndex = 0xFF;
// A column lookup further than this from the front column is an attack or a fault.
constexpr int32_t kCrazyColumnOffset = 0x1FFFFFFF;

// `a` moved by `n` either way, in 31-bit sequence arithmetic.
int32_t SeqShift(int32_t a, int64_t n) {
  constexpr int64_t kModulus = int64_t{SeqNo::MAX} + 1;
  int64_t v = (static_cast<int64_t>(a) + n) % kModulus;
  // The % of C++ keeps the sign of the dividend, so a move back past zero comes out negative and
  // is lifted into range. For a = 3 and n = -5 the remainder -2 becomes MAX - 1; for a = MAX and n
  // = 1 the result is 0.
  if (v < 0) v += kModulus;
  return static_cast<int32_t>(v);
}

// dst ^= src over n bytes, eight at a time: the accumulators take every byte of every packet.
void XorBytes(char* dst, const char* src, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a, b;
    // Copied through memcpy because the buffers need not be aligned for 64-bit access.
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    a ^= b;
    std::memcpy(dst + i, &a, 8);
  }
  // The tail shorter than eight bytes: for n = 12, one word above and four single bytes here.
  for (; i < n; ++i) dst[i] ^= src[i];
}

// Null means that the key is absent, which callers tell apart from an empty value. The pointer
// leads into the config's own map, so it lasts no longer than that entry.
const std::string* Parameter(const FilterConfig& config, const char* key) {
  const auto found = config.parameters.find(key);
  return found == config.parameters.end() ? nullptr : &found->second;
}

}  // namespace

// Skips leading white space, takes one optional sign and stops at the first character that is not
// a digit: " -5x" gives -5. Text with no digits, the empty one included, gives 0, which the range
// checks on 'cols' and 'rows' then refuse.
int64_t FECFilterBuiltin::ReadNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Held to the range instead of wrapping, so that a huge count is refused as huge.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const int digit = text[i] - '0';
    // The division tests the step before it is made, since an overflow of value * 10 + digit would
    // be undefined. Once the limit is reached, further digits leave it there.
    value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
  }
  return negative ? -value : value;
}

// Looks at each parameter by itself. An absent one passes, even 'cols', which the constructor
// demands separately; the product of the two sizes is left to ValidateLimits.
bool FECFilterBuiltin::ValidateConfig(const FilterConfig& config, std::string& error) {
  if (const std::string* layout = Parameter(config, "layout")) {
    if (!layout->empty() && *layout != "even" && *layout != "staircase") {
      error = "value for 'layout' must be 'even' or 'staircase'";
      return false;
    }
  }
  if (const std::string* cols = Parameter(config, "cols")) {
    const int64_t n = ReadNumber(*cols);
    if (n < 2) {
      error = "at least 'cols' must be specified and > 1";
      return false;
    }
    if (n > static_cast<int64_t>(MAX_COLUMNS)) {
      error = "'cols' must not exceed " + std::to_string(MAX_COLUMNS);
      return false;
    }
  }
  if (const std::string* rows = Parameter(config, "rows")) {
    const int64_t n = ReadNumber(*rows);
    // A negative count means that many rows with their row control packets suppressed. -1 would be
    // a single row, which has no columns, with its row packets suppressed as well: no control
    // packet would ever be sent.
    if (n == 0 || n == -1) {
      error = "'rows' must be >=1 or negative < -1";
      return false;
    }
    // The bound is symmetric, so that the magnitude of a negative count fits in 32 bits too.
    if (n > std::numeric_limits<int32_t>::max() || n < -std::numeric_limits<int32_t>::max()) {
      error = "'rows' out of range";
      return false;
    }
  }
  if (const std::string* arq = Parameter(config, "arq")) {
    if (!arq->empty() && *arq != "never" && *arq != "onreq" && *arq != "always") {
      error = "'arq' value '" + *arq + "' invalid. Allowed: never, onreq, always";
      return false;
    }
  }
  // The keys of the default text double as the list of permitted names; 'cols' is let through by
  // name, whether or not that text holds it.
  FilterConfig defaults;
  ParseConfigText(DefaultConfigText(), defaults);
  for (const auto& parameter : config.parameters) {
    if (parameter.first != "cols" && defaults.parameters.count(parameter.first) == 0) {
      error = "Extra parameters. Allowed only: cols, rows, layout, arq";
      return false;
    }
  }
  return true;
}

// Requires a whole matrix to fit into the receive buffer: 10 columns and -5 rows count as 50
// packets. Without 'cols' there is nothing to measure and the check passes; without 'rows' one row
// is assumed.
bool FECFilterBuiltin::ValidateLimits(const FilterConfig& config, size_t receiveBufferPackets, std::string& error) {
  const std::string* cols = Parameter(config, "cols");
  if (cols == nullptr) return true;
  const std::string* rows = Parameter(config, "rows");
  const int64_t c = ReadNumber(*cols);
  const int64_t r = rows != nullptr ? ReadNumber(*rows) : 1;
  const int64_t rAbs = r < 0 ? -r : r;  // ReadNumber stops at -INT64_MAX
  // Within these bounds (those of ValidateConfig) the product cannot overflow.
  if (c < 0 || c > static_cast<int64_t>(MAX_COLUMNS) || rAbs > std::numeric_limits<int32_t>::max()) {
    error = "'cols' or 'rows' out of range";
    return false;
  }
  const uint64_t packets = static_cast<uint64_t>(c) * static_cast<uint64_t>(rAbs);
  if (packets > receiveBufferPackets) {
    error = "'cols' x 'rows' = " + std::to_string(packets) + " packets exceeds the receive buffer of " +
            std::to_string(receiveBufferPackets) + " packets";
    return false;
  }
  return true;
}

// Throws CUDTException (5, 3) for a configuration that cannot be resolved, fails a check or has no
// 'cols'. After the sizes are set, the order matters: the groups take their strides from the row
// and column counts, and the columns take their bases from the first row.
FECFilterBuiltin::FECFilterBuiltin(const FilterInitParams& init, RebuiltPacketList& rebuilt, const std::string& text)
    : init_(init), socketId_(init.socketId), rebuilt_(rebuilt) {
  if (!PacketFilter::ResolveConfig(text, config_)) throw CUDTException(5, 3, 0);
  std::string error;
  if (!ValidateConfig(config_, error) || !ValidateLimits(config_, init_.receiveBufferPackets, error)) {
    SRT_LOG(logs::pf.error) << "IPE: Filter config failed: " << error;
    throw CUDTException(5, 3, 0);
  }
  const std::string* layout = Parameter(config_, "layout");
  // The staircase is the choice for a missing or empty value; "even" has to be asked for.
  staircaseLayout_ = layout == nullptr || *layout != "even";

  const std::string* cols = Parameter(config_, "cols");
  if (cols == nullptr) {
    SRT_LOG(logs::pf.error) << "FEC filter config: parameter 'cols' is mandatory";
    throw CUDTException(5, 3, 0);
  }
  colCount_ = static_cast<size_t>(ReadNumber(*cols));
  if (const std::string* rows = Parameter(config_, "rows")) {
    const int64_t r = ReadNumber(*rows);
    rowPacketsSuppressed_ = r < 0;
    rowCount_ = static_cast<size_t>(r < 0 ? -r : r);
  }
  const std::string* arq = Parameter(config_, "arq");
  if (arq != nullptr && !arq->empty()) {
    static const char* const kLevels[] = {"never", "onreq", "always"};
    // The position in the table becomes the level's number, so the table has to follow the order
    // of the level constants. An absent or empty value leaves the member as it was initialised.
    for (unsigned level = 0; level < 3; ++level) {
      if (*arq == kLevels[level]) retransmissionLevel_ = level;
    }
  }

  cells_.assign(matrixSize(), false);
  // Each direction starts at the number after its own "before" value; the sending and receiving
  // groups share no sequence position.
  InitGroup(sendRow_, SeqNo::next(init_.sendSeqBefore), 1, colCount_);
  rcvRows_.push_back(NewRow(SeqNo::next(init_.recvSeqBefore)));
  if (rowCount_ > 1) {
    sendColumns_.resize(colCount_);
    for (size_t j = 0; j < colCount_; ++j) {
      InitGroup(sendColumns_[j], ColumnBase(sendRow_.baseSeq, j), colCount_, matrixSize());
    }
    AddColumnSeries(rcvRows_.front().baseSeq);
  }
  // Cells, rows and columns begin at one number. The lookups and the closing of old groups rely on
  // this staying true.
  cellBase_ = rcvRows_.front().baseSeq;
}

// ---- Groups and geometry.

void FECFilterBuiltin::InitGroup(FecGroup& group, int32_t base, size_t stride, size_t advance) const {
  group.baseSeq = base;
  group.stride = stride;
  group.advance = advance;
  group.count = 0;
  group.lengthXor = 0;
  group.flagsXor = 0;
  group.timestampXor = 0;
  group.payloadXor.assign(init_.protectedPayloadSize, 0);
}

// Moves the group on to its next place in the sequence and empties it, keeping the payload buffer.
// With 10 columns and 5 rows, a row based at 100 goes to 110 and a column based at 27 goes to 77.
void FECFilterBuiltin::RestartGroup(FecGroup& group) {
  group.baseSeq = SeqShift(group.baseSeq, static_cast<int64_t>(group.advance));
  group.count = 0;
  group.lengthXor = 0;
  group.flagsXor = 0;
  group.timestampXor = 0;
  std::fill(group.payloadXor.begin(), group.payloadXor.end(), 0);
}

FecRcvGroup FECFilterBuiltin::NewRow(int32_t base) const {
  FecRcvGroup row;
  InitGroup(row, base, 1, colCount_);
  return row;
}

// An even layout starts column j at packet j of the matrix. The staircase also moves it down by j
// % rowCount_ rows, so that columns fill at different times and their control packets are spread
// out. With 10 columns and 5 rows, column 7 starts at 7 + 2 * 10 = 27 and holds 27, 37, 47, 57 and
// 67.
int32_t FECFilterBuiltin::ColumnBase(int32_t base, size_t j) const {
  const size_t step = staircaseLayout_ ? j + (j % rowCount_) * colCount_ : j;
  return SeqShift(base, static_cast<int64_t>(step));
}

// Appends one column for each position in a row. Columns are added and removed by whole series, so
// that index % colCount_ is the position and index / colCount_ the series.
void FECFilterBuiltin::AddColumnSeries(int32_t base) {
  for (size_t j = 0; j < colCount_; ++j) {
    FecRcvGroup column;
    InitGroup(column, ColumnBase(base, j), colCount_, matrixSize());
    rcvColumns_.push_back(std::move(column));
  }
}

// XOR over a group leaves the missing member once the control packet is added. Members of length
// 5, 6 and 7 give 4 at the sender; a receiver that lacks the 6 computes 5 ^ 7 ^ 4 = 6. Flags,
// timestamp and payload work alike, a short payload counting as padded with zeros.
void FECFilterBuiltin::XorDataPacket(FecGroup& group, const Packet& packet) {
  const uint32_t length = packet.GetLength();
  group.lengthXor ^= static_cast<uint16_t>(length);
  group.flagsXor ^= static_cast<uint8_t>(packet.GetEncryptionKeyFlags());
  group.timestampXor ^= packet.GetTimestamp();
  XorBytes(group.payloadXor.data(), packet.GetPayload(), std::min<size_t>(length, group.payloadXor.size()));
}

// Reverses WriteControlPayload: byte 1 holds the flags, bytes 2 and 3 the length with the high
// byte first, and the parity follows the prefix. The timestamp parity travels in the packet's own
// timestamp field. A packet shorter than the prefix changes nothing.
void FECFilterBuiltin::XorControlPacket(FecGroup& group, const Packet& packet) const {
  const uint32_t length = packet.GetLength();
  if (length < EXTRA_SIZE) return;
  const uint8_t* payload = reinterpret_cast<const uint8_t*>(packet.GetPayload());
  group.flagsXor ^= payload[1];
  group.lengthXor ^= static_cast<uint16_t>(payload[2] << 8 | payload[3]);
  group.timestampXor ^= packet.GetTimestamp();
  XorBytes(group.payloadXor.data(), packet.GetPayload() + EXTRA_SIZE,
           std::min<size_t>(length - EXTRA_SIZE, group.payloadXor.size()));
}

// Does what XorDataPacket does for a packet that arrived, but reads the values from the header
// words laid out by RcvRebuild, so the two have to agree on the position of the key flags.
void FECFilterBuiltin::XorRebuiltPacket(FecGroup& group, const RebuiltPacket& packet) {
  group.lengthXor ^= static_cast<uint16_t>(packet.length);
  group.timestampXor ^= packet.header[2];
  group.flagsXor ^= static_cast<uint8_t>((packet.header[1] >> 27) & 3);
  XorBytes(group.payloadXor.data(), packet.payload,
           std::min({packet.length, group.payloadXor.size(), sizeof(packet.payload)}));
}

// Builds a control packet of the full protected size, however short the members were. Its sequence
// number is what the receiver uses to find the group, so it has to be that of a packet inside the
// group.
void FECFilterBuiltin::WriteControlPayload(const FecGroup& group, uint8_t index, int32_t sequence,
                                           FilterControlPacket& out) const {
  const size_t size = init_.protectedPayloadSize;
  out.payload.resize(size + EXTRA_SIZE);
  out.header[0] = static_cast<uint32_t>(sequence);
  out.header[2] = group.timestampXor;
  out.payload[0] = static_cast<char>(index);
  out.payload[1] = static_cast<char>(group.flagsXor);
  out.payload[2] = static_cast<char>(group.lengthXor >> 8);
  out.payload[3] = static_cast<char>(group.lengthXor & 0xFF);
  // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
  if (size > 0) std::memcpy(out.payload.data() + EXTRA_SIZE, group.payloadXor.data(), size);
  out.length = size + EXTRA_SIZE;
}

// ---- Sending side.

void FECFilterBuiltin::feedSource(const Packet& packet) {
  const int32_t sequence = packet.GetSequenceNumber();
  // A packet before the base counts as far past it.
  const uint32_t d = static_cast<uint32_t>(SeqNo::offset(sendRow_.baseSeq, sequence));
  const int32_t rowBase = sendRow_.baseSeq;
  if (d >= colCount_) RestartGroup(sendRow_);
  XorDataPacket(sendRow_, packet);
  ++sendRow_.count;
  if (rowCount_ <= 1) return;

  // Taken from the distance to the old row base. A restart moves the base by exactly colCount_, so
  // the remainder is the same for either base.
  const size_t j = d % colCount_;
  FecGroup& column = sendColumns_[j];
  const int32_t m = SeqNo::offset(column.baseSeq, sequence);
  if (m < 0) return;  // in the staircase, the first rows of the first matrix belong to no column
  // A member lies a whole number of rows from the column's base. For base 27 with 10 columns and 5
  // rows, packet 67 has m = 40 and is the last member; packet 77 has m = 50, row 5, and opens the
  // next column group.
  if (static_cast<size_t>(m) % colCount_ == 0) {
    if (static_cast<size_t>(m) / colCount_ >= rowCount_) RestartGroup(column);
    XorDataPacket(column, packet);
    ++column.count;
    return;
  }
  SRT_LOG(logs::pf.fatal) << "FEC:feedSource: IPE: VGroup #" << j << " base=%" << column.baseSeq
                          << " WRONG with horiz base=%" << rowBase << "coloff(" << m << ") % sizeRow(" << colCount_
                          << ") = " << (static_cast<size_t>(m) % colCount_);
}

// Gives at most one control packet per call, so a caller has to repeat the call with the same
// sequence until it returns false. `sequence` is expected to be that of the packet last fed, as it
// selects the column.
bool FECFilterBuiltin::produceControlPacket(FilterControlPacket& packet, int32_t sequence) {
  // The column comes before the row because closing the row moves the base the column is found
  // from. With 10 columns and base 100, packet 109 leads to column 9; after a restart to 110 it
  // would lie before the base and that column's packet would not be sent.
  if (rowCount_ > 1 && SeqNo::compare(sequence, sendRow_.baseSeq) >= 0) {
    const size_t j = static_cast<size_t>(SeqNo::offset(sendRow_.baseSeq, sequence)) % colCount_;
    FecGroup& column = sendColumns_[j];
    if (column.count >= rowCount_) {
      WriteControlPayload(column, static_cast<uint8_t>(j), sequence, packet);
      RestartGroup(column);
      return true;
    }
  }
  if (sendRow_.count < colCount_) return false;
  if (!rowPacketsSuppressed_) WriteControlPayload(sendRow_, kRowIndex, sequence, packet);
  // A suppressed row is restarted as well, or it would stay full and mix the next row into its
  // sums.
  RestartGroup(sendRow_);
  return !rowPacketsSuppressed_;
}

// ---- Receiving side.

bool FECFilterBuiltin::receive(const Packet& packet, FilterLossRanges& losses) {
  const int32_t sequence = packet.GetSequenceNumber();
  // Comes before any lookup, since it may replace the groups and the cell base that the steps
  // below count from.
  CheckLargeDrop(sequence);
  FilterLossRanges rowLoss;
  FilterLossRanges columnLoss;
  // Message number 0 is what tells a control packet from data.
  const bool control = packet.GetMessageNumber(true) == 0;
  auto intoRow = [&] {
    if (ProcessRowPacket(packet, control, rowLoss) > Found) {
      SRT_LOG(logs::pf.warn) << "FEC/H: rebuilding/hanging FAILED.";
    }
  };
  auto intoColumn = [&] {
    const LookupResult c = ProcessColumnPacket(packet, control, columnLoss);
    if (c > Found) SRT_LOG(logs::pf.warn) << "FEC/V: rebuilding/hanging FAILED.";
    // A packet the column lookup rejects as absurd has its cell cleared again.
    if (c == Absurd) MarkCell(sequence, Forget);
  };
  if (!control) {
    const int32_t o = SeqNo::offset(cellBase_, sequence);
    // A packet already seen, already rebuilt or older than the cells is passed on but kept out of
    // the groups: a second XOR would cancel the first and the count would be wrong.
    if (o < 0 || (static_cast<size_t>(o) < cells_.size() && cells_[static_cast<size_t>(o)])) return true;
    // Marked before the groups are worked on, because the search for a missing member goes by the
    // cells and would otherwise pick the packet just received.
    MarkCell(sequence, Received);
    // The order flag is not part of the parity, so a rebuilt packet borrows that of the latest new
    // data packet.
    lastOrderFlag_ = packet.GetInOrder();
    intoRow();
    if (rowCount_ > 1) intoColumn();
  } else {
    // Makes room for the position without marking it received: the control packet bears the number
    // of a data packet that may itself be lost.
    MarkCell(sequence, ControlSeen);
    // An empty packet is sent down the row path, where Accumulate ignores it for want of a prefix.
    // For a column the index only selects the path; the group is found by sequence number.
    const uint8_t index = packet.GetLength() > 0 ? static_cast<uint8_t>(packet.GetPayload()[0]) : kRowIndex;
    if (index == kRowIndex) {
      intoRow();
    } else if (rowCount_ > 1) {
      intoColumn();
    }
  }
  // With columns, a packet its row could not restore may still come from its column, so the
  // columns have the last word on what is lost.
  if (retransmissionLevel_ == ARQ_ONREQ) losses = rowCount_ == 1 ? rowLoss : columnLoss;
  // The filter's own packets stay with it.
  return !control;
}

// ---- Cells.

bool FECFilterBuiltin::ExtendCells(int64_t o) {
  // The resets keep every packet looked at within a dozen matrices of the cell base; a cell
  // beyond that would only ever come from a fault, and is not worth the memory.
  const int64_t bound = 16 * static_cast<int64_t>(matrixSize()) + 16 * static_cast<int64_t>(colCount_);
  // With 10 columns and 5 rows the bound is 16 * 50 + 16 * 10 = 960 cells.
  if (o >= bound) {
    SRT_LOG(logs::pf.error) << "FEC: IPE: cell offset " << o << " past the bound " << bound << ", not kept";
    return false;
  }
  while (static_cast<int64_t>(cells_.size()) <= o) cells_.push_back(false);
  return true;
}

// Received sets a cell and Forget clears it, while ControlSeen leaves an existing one alone. Past
// the end, Received and ControlSeen lengthen the list with unset cells first; Forget does not, as
// a cell that is absent already counts as not received. Positions before the base are ignored.
void FECFilterBuiltin::MarkCell(int32_t sequence, CellUpdate kind) {
  const int32_t o = SeqNo::offset(cellBase_, sequence);
  if (o < 0) return;
  if (static_cast<size_t>(o) < cells_.size()) {
    if (kind != ControlSeen) cells_[static_cast<size_t>(o)] = kind == Received;
    return;
  }
  if (kind == Forget || !ExtendCells(o)) return;
  if (kind == Received) cells_[static_cast<size_t>(o)] = true;
}

// The answers outside the cells are chosen for the loss report: a position before the base counts
// as received and is not reported, one past the end counts as lost.
bool FECFilterBuiltin::IsReceived(int32_t sequence) const {
  const int32_t o = SeqNo::offset(cellBase_, sequence);
  if (o < 0) {
    SRT_LOG(logs::pf.error) << "FEC: IsReceived: IPE: %" << sequence << " is earlier than the cell base %"
                            << cellBase_;
    return true;
  }
  if (static_cast<size_t>(o) >= cells_.size()) {
    SRT_LOG(logs::pf.error) << "FEC: IsReceived: IPE: %" << sequence << " is past the cells %" << cellBase_ << " + "
                            << cells_.size();
    return false;
  }
  return cells_[static_cast<size_t>(o)];
}

// ---- Finding a packet's group.

bool FECFilterBuiltin::FindRowGroup(int32_t sequence, size_t& index) const {
  const int32_t o = SeqNo::offset(rcvRows_.front().baseSeq, sequence);
  if (o < 0) return false;
  index = static_cast<size_t>(o) / colCount_;
  return index < rcvRows_.size();
}

// Finds the row of a packet and adds the rows up to it where needed. With 10 columns and rows at
// 100 and 110, packet 135 gives index 3, and rows 120 and 130 are appended unless a shrink comes
// first. Indexes and references obtained earlier may be stale after the call.
FECFilterBuiltin::LookupResult FECFilterBuiltin::RcvLocateRowGroup(int32_t sequence, size_t& index) {
  for (bool shrunk = false;;) {
    const int32_t o = SeqNo::offset(rcvRows_.front().baseSeq, sequence);
    if (o < 0) return TooOld;
    index = static_cast<size_t>(o) / colCount_;
    if (index < rcvRows_.size()) return Found;
    // A shrink moves the front: the index is found again from the new one before anything
    // is accumulated, so that no packet goes into a row it does not belong to.
    if (!shrunk && CheckEmergencyShrink(index / rowCount_, index * colCount_)) {
      shrunk = true;
      continue;
    }
    const int32_t front = rcvRows_.front().baseSeq;
    for (size_t k = rcvRows_.size(); k <= index; ++k) {
      rcvRows_.push_back(NewRow(SeqShift(front, static_cast<int64_t>(k * colCount_))));
    }
    return Found;
  }
}

// The lookup of RcvGetColumnGroupIndex without its side effects: it neither adds nor drops groups
// and answers false where the other would.
bool FECFilterBuiltin::FindColumnGroup(int32_t sequence, size_t& index) const {
  if (rcvColumns_.size() < colCount_) return false;
  const int32_t e = SeqNo::offset(rcvColumns_.front().baseSeq, sequence);
  if (e < 0 || e > kCrazyColumnOffset) return false;
  const size_t j = static_cast<size_t>(e) % colCount_;
  const int32_t l = SeqNo::offset(rcvColumns_[j].baseSeq, sequence);
  if (l < 0) return false;
  // Columns at the same position are one matrix apart, so the distance from the first one gives
  // the series. With 10 columns and 5 rows in a staircase from 0, packet 87 is at position 7; from
  // base 27 it is 60 on, 60 / 50 = 1, hence index 17, the column based at 77.
  index = j + colCount_ * (static_cast<size_t>(l) / matrixSize());
  return index < rcvColumns_.size();
}

// Finds the column of a packet, adding whole series where needed. TooOld also covers the first
// rows of a staircase, which lie before the start of their column; Absurd is for distances no
// plausible stream would give. As with rows, adding or shrinking makes earlier indexes stale.
FECFilterBuiltin::LookupResult FECFilterBuiltin::RcvGetColumnGroupIndex(int32_t sequence, size_t& index) {
  for (bool shrunk = false;;) {
    if (rcvColumns_.size() < colCount_) {
      SRT_LOG(logs::pf.error) << "FEC/V: IPE: " << rcvColumns_.size() << " columns, less than a series";
      return Absurd;
    }
    const int32_t front = rcvColumns_.front().baseSeq;
    const int32_t e = SeqNo::offset(front, sequence);
    if (e < 0) return TooOld;
    // Checked before the division, so that a wild sequence number cannot lead to a huge number of
    // new groups.
    if (e > kCrazyColumnOffset) {
      SRT_LOG(logs::pf.error) << "FEC/V: IPE/ATTACK: pkt %" << sequence << " has CRAZY OFFSET towards the base %"
                              << front;
      return Absurd;
    }
    const size_t j = static_cast<size_t>(e) % colCount_;
    const int32_t l = SeqNo::offset(rcvColumns_[j].baseSeq, sequence);
    if (l < 0) return TooOld;
    index = j + colCount_ * (static_cast<size_t>(l) / matrixSize());
    if (index > 10 * matrixSize()) {
      SRT_LOG(logs::pf.error) << "FEC/V: IPE or ATTACK: offset " << index << " is too crazy, ABORTING lookup";
      return Absurd;
    }
    if (index < rcvColumns_.size()) return Found;
    if (!shrunk && CheckEmergencyShrink(index / colCount_, index * rowCount_)) {
      shrunk = true;
      continue;
    }
    const int32_t base = rcvColumns_.front().baseSeq;
    for (size_t k = rcvColumns_.size() / colCount_; k <= index / colCount_; ++k) {
      AddColumnSeries(SeqShift(base, static_cast<int64_t>(k * matrixSize())));
    }
    return Found;
  }
}

// ---- Accumulating and rebuilding.

void FECFilterBuiltin::Accumulate(FecRcvGroup& group, const Packet& packet, bool control) const {
  if (!control) {
    XorDataPacket(group, packet);
    ++group.count;
    return;
  }
  // A control packet too short to carry its prefix contributes nothing, so it must not count
  // as received either: a rebuild without it would hand on garbage. A repeated one is ignored.
  if (!group.controlReceived && packet.GetLength() >= EXTRA_SIZE) {
    XorControlPacket(group, packet);
    group.controlReceived = true;
  }
}

// Adds the packet to its row and rebuilds the missing member if this completed the row. The packet
// may be data or the control packet itself, so the parity may arrive before, between or after the
// members.
FECFilterBuiltin::LookupResult FECFilterBuiltin::ProcessRowPacket(const Packet& packet, bool control,
                                                                  FilterLossRanges& rowLoss) {
  const int32_t sequence = packet.GetSequenceNumber();
  size_t index = 0;
  const LookupResult r = RcvLocateRowGroup(sequence, index);
  if (r != Found) return r;
  FecRcvGroup& row = rcvRows_[index];
  Accumulate(row, packet, control);
  // Until its control packet is in, a row cannot rebuild anything.
  int32_t missing = 0;
  // One short of full is the sole case that can be solved: with two missing, the XOR is a mixture
  // of both, and with none there is nothing to restore.
  if (row.controlReceived && row.count + 1 == colCount_ && RcvGetLossSeqHoriz(row, missing)) {
    // A single-row setup has no columns to carry the rebuilt packet into.
    RcvRebuild(row, missing, rowCount_ == 1 ? Continue::RowOnly : Continue::IntoColumn);
  }
  RowHousekeeping(sequence, rowLoss);
  return Found;
}

// The counterpart for columns, where a rebuilt packet continues into its row. The column group is
// not touched after the rebuild; its index is looked up afresh for the closing step.
FECFilterBuiltin::LookupResult FECFilterBuiltin::ProcessColumnPacket(const Packet& packet, bool control,
                                                                     FilterLossRanges& columnLoss) {
  const int32_t sequence = packet.GetSequenceNumber();
  size_t index = 0;
  const LookupResult r = RcvGetColumnGroupIndex(sequence, index);
  if (r != Found) return r;
  FecRcvGroup& column = rcvColumns_[index];
  Accumulate(column, packet, control);
  int32_t missing = 0;
  if (column.controlReceived && column.count + 1 == rowCount_ && RcvGetLossSeqVert(column, missing)) {
    RcvRebuild(column, missing, Continue::IntoRow);
    // Following the rebuilt packet into its row may have moved the groups.
    if (!FindColumnGroup(sequence, index)) return Found;
  }
  RcvCheckDismissColumn(sequence, index, columnLoss);
  return Found;
}

bool FECFilterBuiltin::RcvGetLossSeqHoriz(const FecRcvGroup& row, int32_t& sequence) {
  return RcvGetLossSeq(row, colCount_, sequence, "FEC/H");
}

bool FECFilterBuiltin::RcvGetLossSeqVert(const FecRcvGroup& column, int32_t& sequence) {
  return RcvGetLossSeq(column, rowCount_, sequence, "FEC/V");
}

// Returns the first member whose cell is unset, so the caller has to make sure that exactly one is
// missing. With cells from 0 and a column based at 27 with stride 10, set cells at 27, 37 and 57
// lead to 47.
bool FECFilterBuiltin::RcvGetLossSeq(const FecRcvGroup& group, size_t members, int32_t& sequence,
                                     const char* direction) {
  const int32_t o = SeqNo::offset(cellBase_, group.baseSeq);
  if (o < 0) {
    SRT_LOG(logs::pf.error) << "FEC: IPE: negative cell offset, cell_base=%" << cellBase_ << " Group's base: %"
                            << group.baseSeq << " - NOT ATTEMPTING TO REBUILD";
    return false;
  }
  for (size_t k = 0; k < members; ++k) {
    const size_t position = static_cast<size_t>(o) + k * group.stride;
    // A member past the cells has not been seen: that is the missing one.
    if (position >= cells_.size()) {
      if (!ExtendCells(static_cast<int64_t>(position))) return false;
    } else if (cells_[position]) {
      continue;
    }
    sequence = SeqShift(cellBase_, static_cast<int64_t>(position));
    return true;
  }
  SRT_LOG(logs::pf.fatal) << direction << ": IPE: rebuilding attempt, but no lost packet found";
  return false;
}

// Restores a packet, carries it into the crossing group and goes on while that group in turn lacks
// one member, alternating between rows and columns. It is a loop instead of a recursion, and it
// ends because each pass fills a cell that was unset. `sequence` names the packet to rebuild in
// the current pass.
void FECFilterBuiltin::RcvRebuild(FecRcvGroup& start, int32_t sequence, Continue direction) {
  FecRcvGroup* group = &start;
  for (;;) {
    // With the other members and the control packet summed in, the XORs now hold the missing
    // packet's own length, flags, timestamp and payload.
    const size_t length = group->lengthXor;
    // What the packet's buffer holds bounds the copy, whatever the payload size says.
    const size_t room = std::min(init_.protectedPayloadSize, sizeof(RebuiltPacket::payload));
    if (length > room) {
      SRT_LOG(logs::pf.warn) << "FEC: DECLIPPED length '" << length << "' exceeds payload size. NOT REBUILDING.";
      return;
    }
    RebuiltPacket& rebuilt = rebuilt_.emplace_back();
    rebuilt.header[0] = static_cast<uint32_t>(sequence);
    // The key flags go into bits 27 and 28, which the constant leaves clear and from which
    // XorRebuiltPacket reads them back.
    rebuilt.header[1] = 0xC4000001u | (static_cast<uint32_t>(group->flagsXor & 3) << 27) |
                        (lastOrderFlag_ ? MSGNO_PACKET_INORDER : 0u);
    rebuilt.header[2] = group->timestampXor;
    rebuilt.header[3] = static_cast<uint32_t>(socketId_);
    std::memcpy(rebuilt.payload, group->payloadXor.data(), std::min(group->payloadXor.size(), room));
    rebuilt.length = length;
    // Marked before the crossing group is searched, which would otherwise find this packet missing
    // again. The mark also makes receive keep the original out of the groups should it still
    // arrive.
    MarkCell(sequence, Received);
    // The group's lookups below may move the queues: `group` is not used again until it is
    // set to the crossing group.
    group = nullptr;
    size_t index = 0;
    if (direction == Continue::RowOnly) return;
    if (direction == Continue::IntoRow) {
      if (RcvLocateRowGroup(sequence, index) != Found) return;
      FecRcvGroup& row = rcvRows_[index];
      // A full group has no place for another member.
      if (row.count >= colCount_) return;
      XorRebuiltPacket(row, rebuilt);
      ++row.count;
      // On success `sequence` is now the missing member of this row, which the next pass rebuilds.
      if (!row.controlReceived || row.count + 1 != colCount_ || !RcvGetLossSeqHoriz(row, sequence)) return;
      group = &row;
      direction = Continue::IntoColumn;
    } else {
      if (RcvGetColumnGroupIndex(sequence, index) != Found) return;
      FecRcvGroup& column = rcvColumns_[index];
      if (column.count >= rowCount_) return;
      XorRebuiltPacket(column, rebuilt);
      ++column.count;
      if (!column.controlReceived || column.count + 1 != rowCount_ || !RcvGetLossSeqVert(column, sequence)) return;
      group = &column;
      direction = Continue::IntoRow;
    }
  }
}

// ---- Housekeeping.

void FECFilterBuiltin::RowHousekeeping(int32_t sequence, FilterLossRanges& rowLoss) {
  const size_t n = rcvRows_.size();
  if (n <= 1) return;
  // With columns, the columns close the rows; only "onreq" collects the rows' losses.
  if (rowCount_ > 1 && retransmissionLevel_ != ARQ_ONREQ) return;
  size_t toClose = 0;
  if (n >= 4) {
    toClose = n - 3;
  } else if (n == 3 && SeqNo::offset(rcvRows_[1].baseSeq, sequence) > static_cast<int32_t>(colCount_ / 3)) {
    toClose = 1;
  }
  for (size_t i = 0; i < toClose; ++i) CollectIrrecoverRow(rcvRows_[i], rowLoss);
  // With columns the rows stay in the queue, since rows, columns and cells are then removed
  // together by RcvCheckDismissColumn.
  if (rowCount_ != 1 || toClose == 0) return;
  rcvRows_.erase(rcvRows_.begin(), rcvRows_.begin() + static_cast<std::ptrdiff_t>(toClose));
  // The cells may end before the rows do, so no more are erased than there are.
  const size_t cells = std::min(toClose * colCount_, cells_.size());
  cells_.erase(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(cells));
  cellBase_ = rcvRows_.front().baseSeq;
}

// Reports the unset cells of a row as inclusive ranges: 103, 104 and 107 missing give (103, 104)
// and (107, 107). The row is then marked so that its losses are not reported twice; when its cells
// are not all there, it is left unmarked.
void FECFilterBuiltin::CollectIrrecoverRow(FecRcvGroup& row, FilterLossRanges& losses) {
  if (row.dismissed) return;
  const int32_t o = SeqNo::offset(cellBase_, row.baseSeq);
  if (o < 0) {
    SRT_LOG(logs::pf.error) << "FEC: IPE: row base %" << row.baseSeq << " is PAST to cell base %" << cellBase_;
    return;
  }
  const size_t first = static_cast<size_t>(o);
  if (cells_.size() < first + colCount_) {
    SRT_LOG(logs::pf.error) << "FEC: IPE: Collecting loss from row %" << row.baseSeq << "+" << colCount_
                            << " while cells <= %" << SeqShift(cellBase_, static_cast<int64_t>(cells_.size()) - 1);
    return;
  }
  for (size_t i = first; i < first + colCount_;) {
    if (cells_[i]) {
      ++i;
      continue;
    }
    const size_t runStart = i;
    while (i < first + colCount_ && !cells_[i]) ++i;
    losses.emplace_back(SeqShift(cellBase_, static_cast<int64_t>(runStart)),
                        SeqShift(cellBase_, static_cast<int64_t>(i - 1)));
  }
  row.dismissed = true;
}

// Gives up columns of the front series that the stream has passed and reports their missing
// members, then drops that series once nothing in it can be pending. Nothing happens while the
// packet's column still lies in the front series.
void FECFilterBuiltin::RcvCheckDismissColumn(int32_t sequence, size_t index, FilterLossRanges& columnLoss) {
  if (index < colCount_ || rcvColumns_.size() < colCount_) return;
  std::set<int32_t> lost;
  // The distance from a column's base to its last member. With 10 columns and 5 rows it is 40, so
  // the column based at 27 is judged once packet 67 or a later one comes in.
  const int64_t span = static_cast<int64_t>(rowCount_ - 1) * static_cast<int64_t>(colCount_);
  for (size_t j = 0; j < colCount_; ++j) {
    FecRcvGroup& column = rcvColumns_[j];
    if (column.dismissed || SeqNo::offset(column.baseSeq, sequence) < span) continue;
    column.dismissed = true;
    for (size_t k = 0; k < rowCount_; ++k) {
      const int32_t member = SeqShift(column.baseSeq, static_cast<int64_t>(k * colCount_));
      if (!IsReceived(member)) lost.insert(member);
    }
  }

  // In a staircase the later columns reach into the next matrix: with 10 columns and 5 rows column
  // 9 runs from 49 to 89, so the series is kept for 100 packets. An even layout ends at 49, and 50
  // are enough.
  const int64_t closeAfter = static_cast<int64_t>(staircaseLayout_ ? 2 : 1) * static_cast<int64_t>(matrixSize());
  if (SeqNo::offset(rcvColumns_.front().baseSeq, sequence) >= closeAfter && rcvColumns_.size() > colCount_) {
    const int32_t newBase = rcvColumns_[colCount_].baseSeq;
    const bool haveRowSeries = rcvRows_.size() > rowCount_;
    // The row that begins the next matrix should start where the next column series does. If it is
    // absent or starts elsewhere, the rows are begun anew at the columns' base.
    const int32_t rowBase = haveRowSeries ? rcvRows_[rowCount_].baseSeq : newBase;
    const bool disagree = !haveRowSeries || rowBase != newBase;
    rcvColumns_.erase(rcvColumns_.begin(), rcvColumns_.begin() + static_cast<std::ptrdiff_t>(colCount_));
    if (disagree) {
      if (haveRowSeries) {
        SRT_LOG(logs::pf.fatal) << "FEC/V: IPE: DISCREPANCY in new base0 col=%" << newBase << " row=%" << rowBase
                                << " - DELETING ALL ROWS";
      }
      rcvRows_.clear();
      rcvRows_.push_back(NewRow(newBase));
    } else {
      rcvRows_.erase(rcvRows_.begin(), rcvRows_.begin() + static_cast<std::ptrdiff_t>(rowCount_));
    }
    const int32_t expected = SeqShift(cellBase_, static_cast<int64_t>(matrixSize()));
    if (expected == newBase) {
      const size_t n = std::min(matrixSize(), cells_.size());
      cells_.erase(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
      SRT_LOG(logs::pf.fatal) << "FEC/V: IPE: DISCREPANCY in new base0 col=%" << newBase << " cell_base=%"
                              << expected << " - DELETING ALL CELLS";
      // The columns' base is taken as the right one. Cells from there on are kept if the base
      // falls within them; otherwise their contents cannot be matched to it and are discarded.
      const int32_t o = SeqNo::offset(cellBase_, newBase);
      if (o >= 0 && static_cast<size_t>(o) <= cells_.size()) {
        cells_.erase(cells_.begin(), cells_.begin() + o);
      } else {
        cells_.clear();
      }
    }
    cellBase_ = newBase;
  }
  if (!lost.empty()) LossSetToRanges(lost, columnLoss);
}

// Joins neighbours into inclusive ranges: 27, 28 and 37 become (27, 28) and (37, 37). The sorted
// set is needed because the losses are gathered column by column, so that neighbours in the
// sequence come from different columns.
void FECFilterBuiltin::LossSetToRanges(const std::set<int32_t>& lost, FilterLossRanges& ranges) {
  auto it = lost.begin();
  while (it != lost.end()) {
    const int32_t first = *it;
    int32_t last = first;
    for (++it; it != lost.end() && *it == SeqNo::next(last); ++it) last = *it;
    ranges.emplace_back(first, last);
  }
}

// Starts the groups afresh when the stream has jumped far ahead, instead of filling the gap with
// groups that could never be completed. What the old groups held is dropped without an entry in
// the loss ranges.
void FECFilterBuiltin::CheckLargeDrop(int32_t sequence) {
  const int32_t base = rcvRows_.front().baseSeq;
  const int32_t d = SeqNo::offset(base, sequence);
  if (d < 0) return;
  if (rowCount_ == 1) {
    if (static_cast<size_t>(d) <= 5 * colCount_) return;
    // Rounded down to a row boundary, since the groups have to match those of the sender. With 10
    // columns and base 100, packet 163 is 63 ahead, more than 50, and the new base is 160.
    const int32_t newBase = SeqShift(base, static_cast<int64_t>(static_cast<size_t>(d) / colCount_ * colCount_));
    SRT_LOG(logs::pf.warn) << "FEC: LARGE DROP detected! Resetting row groups. Base: %" << base << " -> %" << newBase
                           << "(shift by " << SeqNo::offset(base, newBase) << ")";
    rcvRows_.clear();
    rcvRows_.push_back(NewRow(newBase));
    cells_.clear();
    cellBase_ = newBase;
    return;
  }
  if (rcvColumns_.size() < colCount_) return;
  const size_t h = static_cast<size_t>(d) % colCount_;
  const int32_t l = SeqNo::offset(rcvColumns_[h].baseSeq, sequence);
  if (l < 0) return;
  const int64_t k = l / static_cast<int64_t>(matrixSize());
  const int32_t front = rcvColumns_.front().baseSeq;
  const bool reset = init_.receiveBufferPackets / 2 < rowCount_ * h || k > 10 || front != base;
  if (!reset) return;
  // Moved by whole matrices to stay in step with the sender, and to one matrix before the packet's
  // own, as columns begun there may still be open. From front 0 with matrices of 50 and k = 12 the
  // new base is 550.
  const int32_t newBase = SeqShift(front, (k - 1) * static_cast<int64_t>(matrixSize()));
  SRT_LOG(logs::pf.warn) << "FEC: LARGE DROP detected! Resetting all groups. Base: %" << front << " -> %" << newBase
                         << "(shift by " << SeqNo::offset(front, newBase) << ")";
  rcvRows_.clear();
  rcvColumns_.clear();
  cells_.clear();
  rcvRows_.push_back(NewRow(newBase));
  AddColumnSeries(newBase);
  cellBase_ = newBase;
}

// Limits growth when a lookup lands far past the existing groups. `seriesCount` is how many
// matrices ahead the packet lies and `sizeInPackets` the same distance in packets. True means that
// the bases have moved and an index computed before is void, so the caller has to look again.
bool FECFilterBuiltin::CheckEmergencyShrink(size_t seriesCount, size_t sizeInPackets) {
  if (seriesCount <= (staircaseLayout_ ? 4u : 2u)) return false;
  // Past the first threshold, a shrink still needs a distance as large as the receive buffer or at
  // least ten series.
  if (sizeInPackets < init_.receiveBufferPackets && seriesCount < 10) return false;
  // The series before the packet's own is kept: with matrices of 50 and a count of 10, nine are
  // skipped and the base moves on by 450.
  const size_t skipped = seriesCount - 1;
  const int32_t front = rcvColumns_.empty() ? rcvRows_.front().baseSeq : rcvColumns_.front().baseSeq;
  const int32_t newBase = SeqShift(front, static_cast<int64_t>(skipped * matrixSize()));

  const size_t rowsSkipped = skipped * rowCount_;
  if (rcvRows_.size() >= rowsSkipped && rcvRows_.size() > rowCount_ && rcvRows_[rowCount_].baseSeq == newBase) {
    rcvRows_.erase(rcvRows_.begin(), rcvRows_.begin() + static_cast<std::ptrdiff_t>(rowsSkipped));
  } else {
    if (rcvRows_.size() >= rowsSkipped && rcvRows_.size() > rowCount_) {
      SRT_LOG(logs::pf.error) << "FEC: IPE: row start at %" << rcvRows_.front().baseSeq << " next series %"
                              << rcvRows_[rowCount_].baseSeq << " (expected %" << newBase << "). RESETTING ROWS.";
    }
    rcvRows_.clear();
    rcvRows_.push_back(NewRow(newBase));
  }

  if (rowCount_ > 1) {
    const size_t columnsSkipped = skipped * colCount_;
    if (rcvColumns_.size() >= columnsSkipped && rcvColumns_.size() > colCount_ &&
        rcvColumns_[colCount_].baseSeq == newBase) {
      // The skipped series go too, so that the front column starts where the rows and cells do.
      rcvColumns_.erase(rcvColumns_.begin(), rcvColumns_.begin() + static_cast<std::ptrdiff_t>(columnsSkipped));
      if (rcvColumns_.size() < colCount_) AddColumnSeries(newBase);
    } else {
      if (rcvColumns_.size() >= columnsSkipped && rcvColumns_.size() > colCount_) {
        SRT_LOG(logs::pf.error) << "FEC: IPE: col start at %" << rcvColumns_.front().baseSeq << " next series %"
                                << rcvColumns_[colCount_].baseSeq << " (expected %" << newBase
                                << "). RESETTING ROWS.";
      }
      rcvColumns_.clear();
      AddColumnSeries(newBase);
    }
  }

  // The cells follow by the same distance, so that the cell at index 0 again stands for the new
  // base. If none reach that far, the list restarts with one unset cell.
  const size_t cellsSkipped = skipped * matrixSize();
  if (cellsSkipped < cells_.size()) {
    cells_.erase(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(cellsSkipped));
  } else {
    cells_.clear();
    cells_.push_back(false);
  }
  cellBase_ = newBase;
  return true;
}

}  // namespace srt
