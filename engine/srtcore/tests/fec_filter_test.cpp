// The row/column FEC filter on its own: its configuration and bounds, the geometry of rows and
// columns, the control packets a sender makes, and a receiver rebuilding what a lossy path
// took, fed from a sender of its own so that every rebuilt byte is checked against the packet
// that was sent.
#include "srtcore/fec_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "srtcore/common.h"
#include "srtcore/packet_filter.h"

namespace srt_test {

struct FecFilterProbe {
  static srt::FECFilterBuiltin::LookupResult column(srt::FECFilterBuiltin& f, int32_t sequence, size_t& index) {
    return f.RcvGetColumnGroupIndex(sequence, index);
  }
  static srt::FECFilterBuiltin::LookupResult row(srt::FECFilterBuiltin& f, int32_t sequence, size_t& index) {
    return f.RcvLocateRowGroup(sequence, index);
  }
};

}  // namespace srt_test

namespace {

using srt::FECFilterBuiltin;
using srt::SeqNo;

constexpr size_t kFecPayload = 1316;

srt::FilterInitParams FecInit(int32_t firstSequence, size_t receiveBuffer = 8192, size_t payload = kFecPayload) {
  srt::FilterInitParams init;
  init.socketId = 0x1234;
  init.sendSeqBefore = SeqNo::previous(firstSequence);
  init.recvSeqBefore = SeqNo::previous(firstSequence);
  init.protectedPayloadSize = payload;
  init.receiveBufferPackets = receiveBuffer;
  return init;
}

// One packet as it went on the wire.
struct FecWirePacket {
  bool control = false;
  int32_t sequence = 0;
  uint32_t messageWord = 0;
  uint32_t timestamp = 0;
  std::vector<char> payload;

  // The packet as the receive path hands it over.
  void Load(srt::Packet& packet) const {
    packet.SetPayload(const_cast<char*>(payload.data()), payload.size());
    packet.header()[0] = static_cast<uint32_t>(sequence);
    packet.header()[1] = messageWord;
    packet.header()[2] = timestamp;
    packet.header()[3] = 0x1234;
  }
  uint8_t index() const { return payload.empty() ? 0 : static_cast<uint8_t>(payload[0]); }
};

// A sender and a receiver filter of one configuration, and the wire between them.
class FecLink {
 public:
  explicit FecLink(const std::string& config, int32_t first = 100, size_t receiveBuffer = 8192,
                   size_t payload = kFecPayload)
      : sender_(FecInit(first, receiveBuffer, payload), senderRebuilt_, config),
        receiver_(FecInit(first, receiveBuffer, payload), rebuilt, config),
        random_(static_cast<uint32_t>(first) ^ 0x5EED) {}

  // Sends data packet `sequence` of `length` random bytes (key flags `keys`), then the control
  // packets that are due after it, as the sending path asks for them.
  void Send(int32_t sequence, size_t length, int keys = 0) {
    FecWirePacket data;
    data.sequence = sequence;
    data.messageWord = 0xC0000000u | (static_cast<uint32_t>(keys & 3) << 27) | static_cast<uint32_t>(++message_);
    data.timestamp = static_cast<uint32_t>(random_());
    data.payload.resize(length);
    for (char& c : data.payload) c = static_cast<char>(random_());
    srt::Packet packet;
    data.Load(packet);
    sender_.feedSource(packet);
    wire.push_back(data);
    srt::FilterControlPacket control;
    for (int i = 0; i < 3 && sender_.produceControlPacket(control, sequence); ++i) {
      FecWirePacket c;
      c.control = true;
      c.sequence = static_cast<int32_t>(control.header[0]);
      c.messageWord = 0xC0000000u;
      c.timestamp = control.header[2];
      c.payload.assign(control.payload.begin(), control.payload.begin() + static_cast<std::ptrdiff_t>(control.length));
      wire.push_back(c);
    }
  }
  void SendRun(int32_t first, int count, size_t length = 0) {
    for (int i = 0; i < count; ++i) {
      Send(SeqNo::add(first, i), length != 0 ? length : 1 + random_() % kFecPayload);
    }
  }

  // Hands a packet to the receiver: true when it passes it on.
  bool Deliver(const FecWirePacket& p, srt::FilterLossRanges* losses = nullptr) {
    srt::Packet packet;
    p.Load(packet);
    srt::FilterLossRanges ignored;
    return receiver_.receive(packet, losses != nullptr ? *losses : ignored);
  }
  const FecWirePacket* Data(int32_t sequence) const {
    for (const FecWirePacket& p : wire) {
      if (!p.control && p.sequence == sequence) return &p;
    }
    return nullptr;
  }

  FECFilterBuiltin& sender() { return sender_; }
  FECFilterBuiltin& receiver() { return receiver_; }

  std::vector<FecWirePacket> wire;
  srt::RebuiltPacketList rebuilt;

 private:
  srt::RebuiltPacketList senderRebuilt_;
  FECFilterBuiltin sender_;
  FECFilterBuiltin receiver_;
  std::mt19937 random_;
  int message_ = 0;
};

// The rebuilt packet is the one that was sent: sequence, timestamp, key flags, length and
// bytes; message number 1, retransmitted, for the receiver's own socket.
void ExpectRebuiltAs(const FecWirePacket& sent, const srt::RebuiltPacket& rebuilt) {
  EXPECT_EQ(static_cast<uint32_t>(sent.sequence), rebuilt.header[0]);
  EXPECT_EQ(0xC4000001u | (sent.messageWord & 0x18000000u), rebuilt.header[1] & ~0x20000000u) << sent.sequence;
  EXPECT_EQ(sent.timestamp, rebuilt.header[2]) << sent.sequence;
  EXPECT_EQ(0x1234u, rebuilt.header[3]);
  ASSERT_EQ(sent.payload.size(), rebuilt.length) << sent.sequence;
  EXPECT_EQ(0, std::memcmp(sent.payload.data(), rebuilt.payload, rebuilt.length)) << sent.sequence;
}

// The filter finds its own type in the registry, which the library start fills: each test
// fills it as a fresh process must.
class FecFilterTest : public testing::Test {
 protected:
  void SetUp() override { srt::PacketFilter::RegisterBuiltinFilters(); }
};
class FecFilterConfig : public FecFilterTest {};
class FecFilterLayout : public FecFilterTest {};
class FecFilterSender : public FecFilterTest {};
class FecFilterReceiver : public FecFilterTest {};
class FecFilterHousekeeping : public FecFilterTest {};

// ---- Configuration.

TEST_F(FecFilterConfig, ValidatesEachParameterAndTheBoundsOfCountsAndBuffers) {
  struct Case {
    const char* text;
    const char* error;  // empty: valid
  };
  const Case cases[] = {
      {"fec,cols:2", ""},
      {"fec,cols:1", "at least 'cols' must be specified and > 1"},
      {"fec,cols:x", "at least 'cols' must be specified and > 1"},  // letters read as 0
      {"fec,cols: 10abc", ""},                                        // the digits count
      {"fec", ""},                                                    // creation fails later
      {"fec,cols:255,rows:32", ""},
      {"fec,cols:256", "'cols' must not exceed 255"},  // a column's index must not read as a row's
      {"fec,cols:10,rows:0", "'rows' must be >=1 or negative < -1"},
      {"fec,cols:10,rows:-1", "'rows' must be >=1 or negative < -1"},
      {"fec,cols:10,rows:1", ""},
      {"fec,cols:10,rows:-2", ""},
      {"fec,cols:10,rows:-2147483648", "'rows' out of range"},  // cannot be negated
      {"fec,cols:10,rows:99999999999999999999999", "'rows' out of range"},
      {"fec,cols:10,arq:ONREQ", "'arq' value 'ONREQ' invalid. Allowed: never, onreq, always"},
      {"fec,cols:10,arq:never", ""},
      {"fec,cols:10,layout:Even", "value for 'layout' must be 'even' or 'staircase'"},
      {"fec,cols:10,layout:even", ""},
      {"fec,Cols:10", "Extra parameters. Allowed only: cols, rows, layout, arq"},
  };
  for (const Case& c : cases) {
    srt::FilterConfig config;
    ASSERT_TRUE(srt::ParseConfigText(c.text, config)) << c.text;
    std::string error;
    EXPECT_EQ(*c.error == '\0', FECFilterBuiltin::ValidateConfig(config, error)) << c.text;
    EXPECT_EQ(c.error, error) << c.text;
  }

  // cols × rows against the receive buffer, in 64 bits.
  struct Limit {
    const char* text;
    size_t buffer;
    bool fits;
  };
  const Limit limits[] = {
      {"fec,cols:255,rows:32", 8192, true},     // 8160
      {"fec,cols:255,rows:33", 8192, false},    // 8415
      {"fec,cols:10,rows:-819", 8192, true},    // 8190, row packets suppressed
      {"fec,cols:255,rows:2147483647", 8192, false},
      {"fec,cols:4", 3, false},
  };
  for (const Limit& l : limits) {
    srt::FilterConfig config;
    ASSERT_TRUE(srt::ParseConfigText(l.text, config));
    std::string error;
    EXPECT_EQ(l.fits, FECFilterBuiltin::ValidateLimits(config, l.buffer, error)) << l.text << ": " << error;
  }
}

TEST_F(FecFilterConfig, TheSocketOptionRefusesWhatTheFilterCannotUse) {
  srt_test::SrtLogCapture log;
  struct Case {
    const char* text;
    int32_t receiveBuffer;
    bool accepted;
    const char* line;
  };
  const Case cases[] = {
      {"fec,cols:10,rows:5", 8192, true, "Due to filter-required extra 4 bytes, SRTO_PAYLOADSIZE fixed to 1452 bytes"},
      {"fec,cols:1000000", 8192, false, "SRTO_PACKETFILTER: Incorrect config: 'cols' must not exceed 255"},
      {"fec,cols:100,rows:100", 8192, false,
       "SRTO_PACKETFILTER: Incorrect config: 'cols' x 'rows' = 10000 packets exceeds the receive buffer of 8192"},
      {"fec,cols:10,rows:5", 32, false, "exceeds the receive buffer of 32 packets"},
      {"xfec,cols:10", 8192, false, "FILTERTYPE (xfec) must be installed (or builtin)"},
  };
  for (const Case& c : cases) {
    srt::SocketOptions options;
    options.payloadSize = 1456;
    options.recvBufferPackets = c.receiveBuffer;
    bool accepted = true;
    try {
      options.set(srt::SRTO_PACKETFILTER, c.text, static_cast<int>(std::strlen(c.text)));
    } catch (const srt::CUDTException& e) {
      accepted = false;
      EXPECT_EQ(5003, e.GetErrorCode()) << c.text;
    }
    EXPECT_EQ(c.accepted, accepted) << c.text;
    EXPECT_TRUE(log.Has(c.line)) << c.text;
    EXPECT_EQ(c.accepted ? 1452u : 1456u, options.payloadSize) << c.text;
    EXPECT_EQ(c.accepted, !options.packetFilterConfig.empty()) << c.text;
  }
}

TEST_F(FecFilterConfig, ConstructionTakesCountsLayoutAndLevelOrRefusesBeforeMakingAnything) {
  struct Case {
    const char* text;
    size_t cols, rows;
    bool suppressed, staircase;
    unsigned arq;
  };
  const Case cases[] = {
      {"fec,cols:4", 4, 1, false, true, srt::ARQ_ONREQ},
      {"fec,cols:4,rows:-2,layout:even,arq:always", 4, 2, true, false, srt::ARQ_ALWAYS},
      {"fec,cols:10,rows:5,arq:never", 10, 5, false, true, srt::ARQ_NEVER},
  };
  for (const Case& c : cases) {
    srt::RebuiltPacketList rebuilt;
    FECFilterBuiltin filter(FecInit(100), rebuilt, c.text);
    EXPECT_EQ(c.cols, filter.colCount()) << c.text;
    EXPECT_EQ(c.rows, filter.rowCount()) << c.text;
    EXPECT_EQ(c.suppressed, filter.rowPacketsSuppressed()) << c.text;
    EXPECT_EQ(c.staircase, filter.staircaseLayout()) << c.text;
    EXPECT_EQ(c.arq, filter.retransmissionLevel()) << c.text;
    EXPECT_EQ(c.cols * c.rows, filter.cells().size()) << c.text;
    EXPECT_EQ(c.rows > 1 ? c.cols : 0u, filter.rcvColumns().size()) << c.text;
    EXPECT_EQ(c.rows > 1 ? c.cols : 0u, filter.sendColumns().size()) << c.text;
    EXPECT_EQ(100, filter.cellBase()) << c.text;
    EXPECT_EQ(kFecPayload, filter.sendRow().payloadXor.size()) << c.text;
  }
  // The sending sequence at its last value: the first row starts at 0.
  srt::RebuiltPacketList rebuilt;
  FECFilterBuiltin wrapped(FecInit(0), rebuilt, "fec,cols:4");
  EXPECT_EQ(0, wrapped.sendRow().baseSeq);
  EXPECT_EQ(0, wrapped.rcvRows().front().baseSeq);

  srt_test::SrtLogCapture log;
  for (const char* refused : {"fec,rows:2", "fec,cols:1", "fec,cols:100,rows:100", "nofec,cols:4", "fec,cols"}) {
    EXPECT_THROW(FECFilterBuiltin(FecInit(100), rebuilt, refused), srt::CUDTException) << refused;
  }
  EXPECT_TRUE(log.Has("FEC filter config: parameter 'cols' is mandatory"));
  EXPECT_TRUE(log.Has("IPE: Filter config failed: at least 'cols' must be specified and > 1"));
  EXPECT_TRUE(log.Has("IPE: Filter config failed: 'cols' x 'rows' = 10000 packets exceeds"));
}

// ---- Geometry and the sending side.

TEST_F(FecFilterLayout, ColumnsOfTheMatrixEvenOrStaircase) {
  // cols 4, rows 2, base 100.
  const std::vector<std::vector<int32_t>> even = {{100, 104}, {101, 105}, {102, 106}, {103, 107}};
  const std::vector<std::vector<int32_t>> staircase = {{100, 104}, {105, 109}, {102, 106}, {107, 111}};
  for (bool isEven : {true, false}) {
    srt::RebuiltPacketList rebuilt;
    FECFilterBuiltin filter(FecInit(100), rebuilt, isEven ? "fec,cols:4,rows:2,layout:even" : "fec,cols:4,rows:2");
    const std::vector<std::vector<int32_t>>& expected = isEven ? even : staircase;
    for (size_t j = 0; j < 4; ++j) {
      for (const std::deque<srt::FecRcvGroup>* columns : {&filter.rcvColumns()}) {
        const srt::FecGroup& column = (*columns)[j];
        EXPECT_EQ(expected[j][0], column.baseSeq) << (isEven ? "even " : "staircase ") << j;
        EXPECT_EQ(expected[j][1], SeqNo::add(column.baseSeq, static_cast<int32_t>(column.stride)));
        EXPECT_EQ(8u, column.advance);
      }
      EXPECT_EQ(expected[j][0], filter.sendColumns()[j].baseSeq);
    }
    EXPECT_EQ(1u, filter.rcvRows().front().stride);
    EXPECT_EQ(4u, filter.rcvRows().front().advance);
  }
}

TEST_F(FecFilterSender, ControlPacketsFollowTheirGroupsLastMemberColumnBeforeRow) {
  struct Case {
    const char* config;
    int count;
    std::vector<std::pair<int32_t, int>> expected;  // (sequence, index byte)
  };
  const Case cases[] = {
      {"fec,cols:4", 8, {{103, 0xFF}, {107, 0xFF}}},
      {"fec,cols:4,rows:2,layout:even", 8,
       {{103, 0xFF}, {104, 0}, {105, 1}, {106, 2}, {107, 3}, {107, 0xFF}}},
      // Packets 101 and 103 are in no column; column 1 is {105, 109}.
      {"fec,cols:4,rows:2", 12,
       {{103, 0xFF}, {104, 0}, {106, 2}, {107, 0xFF}, {109, 1}, {111, 3}, {111, 0xFF}}},
      // Rows still restart every 4 packets, but send nothing.
      {"fec,cols:4,rows:-2,layout:even", 16, {{104, 0}, {105, 1}, {106, 2}, {107, 3}, {112, 0}, {113, 1}, {114, 2}, {115, 3}}},
  };
  for (const Case& c : cases) {
    FecLink link(c.config);
    link.SendRun(100, c.count, 100);
    std::vector<std::pair<int32_t, int>> controls;
    for (const FecWirePacket& p : link.wire) {
      if (!p.control) continue;
      controls.emplace_back(p.sequence, p.index());
      EXPECT_EQ(kFecPayload + 4, p.payload.size()) << c.config;
    }
    EXPECT_EQ(c.expected, controls) << c.config;
  }
  FecLink rowsOnly("fec,cols:4");
  rowsOnly.SendRun(100, 4, 100);
  EXPECT_EQ(104, rowsOnly.sender().sendRow().baseSeq);
  EXPECT_EQ(0u, rowsOnly.sender().sendRow().count);
}

TEST_F(FecFilterSender, TheRowPacketCarriesTheXorOfItsMembers) {
  FecLink link("fec,cols:3");
  link.Send(100, 5, 1);
  link.Send(101, 1, 1);
  link.Send(102, 3, 1);
  ASSERT_EQ(4u, link.wire.size());
  const FecWirePacket& row = link.wire[3];
  ASSERT_TRUE(row.control);
  EXPECT_EQ(102, row.sequence);
  EXPECT_EQ(link.wire[0].timestamp ^ link.wire[1].timestamp ^ link.wire[2].timestamp, row.timestamp);
  EXPECT_EQ(0xFF, static_cast<uint8_t>(row.payload[0]));
  EXPECT_EQ(1 ^ 1 ^ 1, row.payload[1]);                                                   // key flags
  EXPECT_EQ(5 ^ 1 ^ 3, (static_cast<uint8_t>(row.payload[2]) << 8) | static_cast<uint8_t>(row.payload[3]));
  for (size_t i = 0; i < kFecPayload; ++i) {
    char x = 0;
    for (int m = 0; m < 3; ++m) x ^= i < link.wire[m].payload.size() ? link.wire[m].payload[i] : 0;
    ASSERT_EQ(x, row.payload[4 + i]) << i;
  }
}

// ---- Receiving and rebuilding.

TEST_F(FecFilterReceiver, RebuildsTheOneMissingMemberOfARow) {
  for (int32_t lost : {102, 103}) {
    FecLink link("fec,cols:4");
    link.SendRun(100, 4);
    ASSERT_EQ(5u, link.wire.size());
    srt::FilterLossRanges losses;
    for (const FecWirePacket& p : link.wire) {
      if (!p.control && p.sequence == lost) continue;
      EXPECT_EQ(!p.control, link.Deliver(p, &losses)) << p.sequence;
      // The last member lost: its control packet names a sequence not yet seen.
      EXPECT_EQ(p.control ? 1u : 0u, link.rebuilt.size()) << "lost " << lost << " at " << p.sequence;
    }
    ASSERT_EQ(1u, link.rebuilt.size());
    ExpectRebuiltAs(*link.Data(lost), link.rebuilt.front());
    EXPECT_TRUE(losses.empty());
    // The packet itself, arriving late, and a duplicate change nothing.
    const size_t count = link.receiver().rcvRows().front().count;
    EXPECT_TRUE(link.Deliver(*link.Data(lost)));
    EXPECT_TRUE(link.Deliver(*link.Data(100)));
    EXPECT_EQ(count, link.receiver().rcvRows().front().count);
    EXPECT_EQ(1u, link.rebuilt.size());
  }
}

TEST_F(FecFilterReceiver, ARebuiltPacketCompletesTheCrossingGroupInTheSameCall) {
  // cols 2, rows 2, even: rows {100, 101}, {102, 103}; columns {100, 102}, {101, 103}.
  FecLink link("fec,cols:2,rows:2,layout:even");
  link.SendRun(100, 4);
  // D100 D101 R(101) D102 C0(102) D103 C1(103) R(103)
  ASSERT_EQ(8u, link.wire.size());
  const FecWirePacket& rowPacket = link.wire[2];
  const FecWirePacket& columnPacket = link.wire[4];
  ASSERT_TRUE(rowPacket.control);
  ASSERT_EQ(0xFF, rowPacket.index());
  ASSERT_TRUE(columnPacket.control);
  ASSERT_EQ(0, columnPacket.index());
  EXPECT_FALSE(link.Deliver(rowPacket));
  EXPECT_TRUE(link.Deliver(link.wire[3]));
  EXPECT_TRUE(link.rebuilt.empty());
  EXPECT_FALSE(link.Deliver(columnPacket));
  ASSERT_EQ(2u, link.rebuilt.size());
  ExpectRebuiltAs(*link.Data(100), link.rebuilt[0]);
  ExpectRebuiltAs(*link.Data(101), link.rebuilt[1]);
}

// Every dropped packet comes back as it was sent, whatever the layout, across the sequence
// wrap, from rows, from columns (a whole row lost) and from both in turn.
TEST_F(FecFilterReceiver, RebuildsEveryDropAcrossLayoutsAndTheSequenceWrap) {
  struct Case {
    const char* config;
    size_t cols, rows;
    bool wholeRow;      // matrix 2 loses a whole row, matrices 0 and 4 one packet a row
    bool columnsOnly;   // row packets suppressed: one packet a column instead
  };
  const Case cases[] = {
      {"fec,cols:6", 6, 1, false, false},
      {"fec,cols:5,rows:4,layout:even", 5, 4, true, false},
      {"fec,cols:5,rows:4", 5, 4, true, false},
      {"fec,cols:10,rows:5", 10, 5, true, false},
      {"fec,cols:4,rows:-3,layout:even", 4, 3, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    const int32_t first = SeqNo::MAX - 7;
    const size_t n = c.cols * c.rows;
    const int matrices = 6;
    FecLink link(c.config, first);
    link.SendRun(first, static_cast<int>(n) * matrices);
    std::set<int32_t> dropped;
    for (int m = 0; m < matrices; ++m) {
      for (size_t r = 0; r < c.rows; ++r) {
        const int64_t rowStart = static_cast<int64_t>(m) * static_cast<int64_t>(n) + static_cast<int64_t>(r * c.cols);
        if (c.columnsOnly) {
          for (size_t j = 0; j < c.cols; ++j) {
            if (j % c.rows == r) dropped.insert(SeqNo::add(first, static_cast<int32_t>(rowStart + j)));
          }
        } else if (c.wholeRow && m == 2 && r == 1) {
          for (size_t j = 0; j < c.cols; ++j) dropped.insert(SeqNo::add(first, static_cast<int32_t>(rowStart + j)));
        } else if (!c.wholeRow || m == 0 || m == 4) {
          dropped.insert(SeqNo::add(first, static_cast<int32_t>(rowStart + (r * 7 + m) % c.cols)));
        }
      }
    }
    std::vector<std::pair<int32_t, int32_t>> reported;
    for (const FecWirePacket& p : link.wire) {
      if (!p.control && dropped.count(p.sequence) != 0) continue;
      srt::FilterLossRanges losses;
      link.Deliver(p, &losses);
      reported.insert(reported.end(), losses.begin(), losses.end());
    }
    std::map<int32_t, const srt::RebuiltPacket*> bySequence;
    for (const srt::RebuiltPacket& r : link.rebuilt) {
      EXPECT_TRUE(bySequence.emplace(static_cast<int32_t>(r.header[0]), &r).second) << "twice: " << r.header[0];
    }
    EXPECT_EQ(dropped.size(), link.rebuilt.size());
    for (int32_t sequence : dropped) {
      ASSERT_EQ(1u, bySequence.count(sequence)) << "not rebuilt: " << sequence;
      ExpectRebuiltAs(*link.Data(sequence), *bySequence[sequence]);
    }
    // A column closes as soon as the stream passes its last member, so a loss the row behind
    // will repair may be asked for too; never a packet that arrived.
    for (const auto& range : reported) {
      for (int32_t s = range.first;; s = SeqNo::next(s)) {
        EXPECT_EQ(1u, dropped.count(s)) << "reported lost but received: " << s;
        if (s == range.second) break;
      }
    }
    if (c.rows == 1) {
      EXPECT_TRUE(reported.empty());
    }
  }
}

TEST_F(FecFilterReceiver, PacketsBeforeTheirGroupsAreStoredWithoutBeingAccumulated) {
  srt_test::SrtLogCapture log;
  // Staircase: packet 101 (column position 1 of the first matrix) is in no column.
  FecLink link("fec,cols:4,rows:2");
  link.SendRun(100, 4);
  EXPECT_TRUE(link.Deliver(*link.Data(101)));
  EXPECT_TRUE(log.Has("FEC/V: rebuilding/hanging FAILED."));
  EXPECT_EQ(0u, link.receiver().rcvColumns()[1].count);
  EXPECT_EQ(1u, link.receiver().rcvRows().front().count);

  // A row packet for a row the receiver has left behind.
  FecLink late("fec,cols:4");
  late.SendRun(100, 4);
  late.SendRun(200, 1);  // moves the receiver's rows well past 100
  EXPECT_TRUE(late.Deliver(late.wire.back()));
  log.Clear();
  EXPECT_FALSE(late.Deliver(late.wire[4]));  // the row packet of 100-103
  EXPECT_TRUE(log.Has("FEC/H: rebuilding/hanging FAILED."));
  EXPECT_TRUE(late.rebuilt.empty());

  // A data packet before the cells, or one already marked, is passed on at once.
  EXPECT_TRUE(late.Deliver(*late.Data(101)));
  EXPECT_TRUE(late.Deliver(late.wire.back()));
}

TEST_F(FecFilterReceiver, AbsurdColumnOffsetsAreRefused) {
  srt_test::SrtLogCapture log;
  FecLink link("fec,cols:4,rows:2");
  size_t index = 99;
  EXPECT_EQ(FECFilterBuiltin::Absurd, srt_test::FecFilterProbe::column(link.receiver(), SeqNo::add(100, 0x20000000), index));
  EXPECT_TRUE(log.Has("FEC/V: IPE/ATTACK: pkt %" + std::to_string(SeqNo::add(100, 0x20000000)) +
                      " has CRAZY OFFSET towards the base %100"));
  // Eleven matrices ahead: past ten matrices' worth of columns.
  EXPECT_EQ(FECFilterBuiltin::Absurd, srt_test::FecFilterProbe::column(link.receiver(), 100 + 8 * 11 * 8, index));
  EXPECT_TRUE(log.Has("is too crazy, ABORTING lookup"));
  EXPECT_EQ(FECFilterBuiltin::TooOld, srt_test::FecFilterProbe::column(link.receiver(), 99, index));
  EXPECT_EQ(FECFilterBuiltin::TooOld, srt_test::FecFilterProbe::row(link.receiver(), 99, index));
  EXPECT_EQ(8u, link.receiver().cells().size());
  EXPECT_EQ(4u, link.receiver().rcvColumns().size());

  // Through receive, a packet that far ahead resets the groups at it instead.
  log.Clear();
  FecWirePacket far;
  far.sequence = SeqNo::add(100, 0x20000000);
  far.messageWord = 0xC0000001u;
  far.payload.assign(10, 'x');
  EXPECT_TRUE(link.Deliver(far));
  EXPECT_TRUE(log.Has("FEC: LARGE DROP detected! Resetting all groups."));
  EXPECT_LE(link.receiver().cells().size(), 16u);
}

TEST_F(FecFilterReceiver, ControlPacketsThatCannotBeUsedRebuildNothing) {
  srt_test::SrtLogCapture log;
  struct Case {
    const char* name;
    std::vector<char> payload;  // of the forged row packet; empty: the real one
    bool rebuilt;
  };
  std::vector<char> longLength(4 + kFecPayload, 0);
  longLength[0] = static_cast<char>(0xFF);
  const Case cases[] = {
      {"too short for its prefix", {static_cast<char>(0xFF), 0}, false},
      {"empty", {}, false},
      {"length beyond the payload size", longLength, false},
  };
  for (const Case& c : cases) {
    FecLink link("fec,cols:4");
    link.SendRun(100, 4);
    for (int32_t s : {100, 101, 103}) link.Deliver(*link.Data(s));
    FecWirePacket forged = link.wire[4];
    forged.payload = c.payload;
    if (c.payload.size() == longLength.size()) {
      // A length that XORs with the members' to 1317.
      uint16_t members = 0;
      for (int32_t s : {100, 101, 103}) members ^= static_cast<uint16_t>(link.Data(s)->payload.size());
      const uint16_t field = static_cast<uint16_t>(members ^ (kFecPayload + 1));
      forged.payload[2] = static_cast<char>(field >> 8);
      forged.payload[3] = static_cast<char>(field & 0xFF);
    }
    EXPECT_FALSE(link.Deliver(forged)) << c.name;
    EXPECT_EQ(c.rebuilt, !link.rebuilt.empty()) << c.name;
    if (c.payload.size() < 4) {
      // Not taken as the row's control packet: the real one still rebuilds 102.
      EXPECT_FALSE(link.Deliver(link.wire[4])) << c.name;
      ASSERT_EQ(1u, link.rebuilt.size()) << c.name;
      ExpectRebuiltAs(*link.Data(102), link.rebuilt.front());
    }
  }
  EXPECT_TRUE(log.Has("FEC: DECLIPPED length '1317' exceeds payload size. NOT REBUILDING."));
}

// With the tag of AES-GCM the protected size passes the payload area of a rebuilt packet: what
// is rebuilt stays within that area, and a length past it is not rebuilt at all.
TEST_F(FecFilterReceiver, RebuiltPacketsStayWithinTheirBufferWhateverTheProtectedSize) {
  srt_test::SrtLogCapture log;
  for (size_t length : {size_t{1456}, size_t{1460}}) {
    FecLink link("fec,cols:2", 100, 8192, 1472);
    link.Send(100, length);
    link.Send(101, 7);
    link.Deliver(link.wire[1]);
    link.Deliver(link.wire[2]);
    if (length <= srt::SRT_MAX_PAYLOAD_PER_MTU) {
      ASSERT_EQ(1u, link.rebuilt.size());
      ExpectRebuiltAs(link.wire[0], link.rebuilt.front());
    } else {
      EXPECT_TRUE(link.rebuilt.empty());
      EXPECT_TRUE(log.Has("FEC: DECLIPPED length '1460' exceeds payload size. NOT REBUILDING."));
    }
  }
}

TEST_F(FecFilterReceiver, ArqLevelsOtherThanOnRequestReportNothing) {
  for (const char* arq : {"never", "always", "onreq"}) {
    FecLink link(std::string("fec,cols:4,arq:") + arq);
    link.SendRun(100, 20);
    std::vector<std::pair<int32_t, int32_t>> reported;
    for (const FecWirePacket& p : link.wire) {
      if (!p.control && (p.sequence == 101 || p.sequence == 102)) continue;  // beyond a row's repair
      srt::FilterLossRanges losses = {{7, 7}};
      link.Deliver(p, &losses);
      if (std::string(arq) != "onreq") {
        EXPECT_EQ((srt::FilterLossRanges{{7, 7}}), losses) << arq;
      } else {
        reported.insert(reported.end(), losses.begin(), losses.end());
      }
    }
    if (std::string(arq) == "onreq") {
      EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{101, 102}}), reported);
    }
  }
}

// ---- Housekeeping.

TEST_F(FecFilterHousekeeping, OldRowsCloseWithTheirLossesAndTheFrontMovesOn) {
  FecLink link("fec,cols:4");
  link.SendRun(100, 16);
  std::map<int32_t, srt::FilterLossRanges> reportedAt;
  for (const FecWirePacket& p : link.wire) {
    if (p.control || p.sequence == 101 || p.sequence == 103) continue;
    srt::FilterLossRanges losses;
    link.Deliver(p, &losses);
    if (!losses.empty()) reportedAt[p.sequence] = losses;
    if (p.sequence == 108) {
      // Three rows open and the packet past a third of the second: the oldest closes.
      EXPECT_EQ(104, link.receiver().rcvRows().front().baseSeq);
      EXPECT_EQ(104, link.receiver().cellBase());
    }
  }
  ASSERT_EQ(1u, reportedAt.size());
  EXPECT_EQ(108, reportedAt.begin()->first);
  EXPECT_EQ((srt::FilterLossRanges{{101, 101}, {103, 103}}), reportedAt.begin()->second);
}

TEST_F(FecFilterHousekeeping, ALargeJumpResetsTheRowsAtThePacketsRow) {
  srt_test::SrtLogCapture log;
  for (int32_t ahead : {20, 21}) {
    FecLink link("fec,cols:4");
    link.SendRun(100, 1);
    FecWirePacket p = link.wire[0];
    p.sequence = 100 + ahead;
    link.Deliver(p);
    const bool reset = ahead > 20;
    // Twenty ahead, the rows grow to the packet's and the old ones close; past that they start
    // again at its row.
    EXPECT_EQ(reset ? 1u : 3u, link.receiver().rcvRows().size()) << ahead;
    EXPECT_EQ(reset ? 120 : 112, link.receiver().rcvRows().front().baseSeq) << ahead;
    EXPECT_EQ(120, link.receiver().rcvRows().back().baseSeq) << ahead;
    EXPECT_EQ(link.receiver().rcvRows().front().baseSeq, link.receiver().cellBase()) << ahead;
    EXPECT_EQ(reset, log.Has("FEC: LARGE DROP detected! Resetting row groups. Base: %100 -> %120(shift by 20)"));
  }
}

TEST_F(FecFilterHousekeeping, TheFirstColumnSeriesClosesOneMatrixOnOrTwoInTheStaircase) {
  srt_test::SrtLogCapture log;
  for (bool even : {true, false}) {
    FecLink link(even ? "fec,cols:4,rows:2,layout:even" : "fec,cols:4,rows:2");
    link.SendRun(100, 24);
    const int32_t closesAt = even ? 108 : 116;
    for (const FecWirePacket& p : link.wire) {
      if (p.control) continue;
      if (p.sequence == closesAt) {
        EXPECT_EQ(100, link.receiver().rcvColumns().front().baseSeq);
      }
      link.Deliver(p);
      if (p.sequence == closesAt) break;
    }
    const int32_t next = 108;  // the second series' first column, in either layout
    EXPECT_EQ(next, link.receiver().rcvColumns().front().baseSeq) << even;
    EXPECT_EQ(next, link.receiver().rcvRows().front().baseSeq) << even;
    EXPECT_EQ(next, link.receiver().cellBase()) << even;
  }
  EXPECT_FALSE(log.Has("DISCREPANCY"));
}

TEST_F(FecFilterHousekeeping, ColumnLossesComeAsAscendingRunsAcrossTheWrap) {
  // cols 2, rows 2, even, from 2147483645: columns {..45, ..47} and {..46, 0}.
  FecLink link("fec,cols:2,rows:2,layout:even", SeqNo::MAX - 2);
  link.SendRun(SeqNo::MAX - 2, 6);
  srt::FilterLossRanges losses;
  link.Deliver(*link.Data(SeqNo::MAX - 2));
  link.Deliver(*link.Data(SeqNo::MAX - 1));
  link.Deliver(*link.Data(1), &losses);
  EXPECT_EQ((srt::FilterLossRanges{{0, 0}, {SeqNo::MAX, SeqNo::MAX}}), losses);
  EXPECT_EQ(1, link.receiver().cellBase());
  EXPECT_EQ(1, link.receiver().rcvRows().front().baseSeq);
}

TEST_F(FecFilterHousekeeping, AnEmergencyShrinkMovesEveryFrontTogether) {
  srt_test::SrtLogCapture log;
  FecLink link("fec,cols:4,rows:2,layout:even", 100, 64);
  EXPECT_FALSE(link.receiver().CheckEmergencyShrink(2, 1000));  // two series: never
  EXPECT_FALSE(link.receiver().CheckEmergencyShrink(3, 10));    // small and few
  EXPECT_TRUE(link.receiver().CheckEmergencyShrink(3, 64));
  EXPECT_EQ(116, link.receiver().rcvRows().front().baseSeq);
  EXPECT_EQ(116, link.receiver().rcvColumns().front().baseSeq);
  EXPECT_EQ(4u, link.receiver().rcvColumns().size());
  EXPECT_EQ(116, link.receiver().cellBase());
  EXPECT_EQ(1u, link.receiver().cells().size());

  // Packets three matrices past a small buffer's front shrink it through the lookups, and the
  // matrix they belong to is still repaired.
  FecLink ahead("fec,cols:2,rows:2,layout:even", 100, 8);
  ahead.SendRun(100, 20);
  std::set<int32_t> dropped = {113, 114};  // one per row of the matrix at 112
  for (const FecWirePacket& p : ahead.wire) {
    if (!p.control && (SeqNo::compare(p.sequence, 112) < 0 || dropped.count(p.sequence) != 0)) continue;
    if (p.control && SeqNo::compare(p.sequence, 112) < 0) continue;
    ahead.Deliver(p);
  }
  std::set<int32_t> rebuilt;
  for (const srt::RebuiltPacket& r : ahead.rebuilt) {
    rebuilt.insert(static_cast<int32_t>(r.header[0]));
    ExpectRebuiltAs(*ahead.Data(static_cast<int32_t>(r.header[0])), r);
  }
  EXPECT_EQ(dropped, rebuilt);
}

// Whatever a peer sends, the receiver's groups and cells stay within their bounds and keep
// their fronts together.
TEST_F(FecFilterReceiver, HostilePacketsKeepGroupsAndCellsBounded) {
  srt_test::QuietSrtLog quiet;
  struct Case {
    const char* config;
    size_t cols, rows;
  };
  const Case cases[] = {{"fec,cols:4", 4, 1}, {"fec,cols:5,rows:3", 5, 3}, {"fec,cols:3,rows:4,layout:even", 3, 4}};
  for (const Case& c : cases) {
    srt::RebuiltPacketList rebuilt;
    FECFilterBuiltin filter(FecInit(1000, 64), rebuilt, c.config);
    std::mt19937 random(7);
    const size_t n = c.cols * c.rows;
    int32_t around = 1000;
    for (int i = 0; i < 20000; ++i) {
      FecWirePacket p;
      const uint32_t kind = random() % 8;
      const int32_t jump = kind == 0 ? static_cast<int32_t>(random() & 0x3FFFFFFF) : static_cast<int32_t>(random() % (4 * n)) - static_cast<int32_t>(n);
      p.sequence = SeqNo::add(around, jump & 0x7FFFFFFF);
      if (kind < 6) around = p.sequence;
      p.control = random() % 3 == 0;
      p.messageWord = p.control ? 0xC0000000u : 0xC0000001u;
      p.payload.resize(random() % 1500);
      for (char& b : p.payload) b = static_cast<char>(random());
      if (p.control && !p.payload.empty() && random() % 2 == 0) p.payload[0] = static_cast<char>(0xFF);
      srt::Packet packet;
      p.Load(packet);
      srt::FilterLossRanges losses;
      filter.receive(packet, losses);
      rebuilt.clear();
      ASSERT_FALSE(filter.rcvRows().empty());
      ASSERT_LE(filter.cells().size(), 16 * n + 16 * c.cols) << i;
      ASSERT_LE(filter.rcvRows().size(), 16 * c.rows + 8) << i;
      if (c.rows > 1) {
        ASSERT_GE(filter.rcvColumns().size(), c.cols) << i;
        ASSERT_EQ(0u, filter.rcvColumns().size() % c.cols) << i;
        ASSERT_LE(filter.rcvColumns().size(), 16 * c.cols) << i;
      }
      for (const auto& range : losses) ASSERT_GE(SeqNo::compare(range.second, range.first), 0) << i;
    }
  }
}

}  // namespace
