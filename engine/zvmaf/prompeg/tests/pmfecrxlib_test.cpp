// The FEC receive library on synthetic streams: what it hands out, what it rebuilds, what it
// counts, and what it refuses.
#include "zvmaf/prompeg/pmfecrxlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_log_limit.h"
#include "zvmaf_prompeg_fec_stream.h"

namespace {

using namespace pmfecrxlib;
using zvmaf_prompeg_test::Datagram;
using zvmaf_prompeg_test::FecStream;
using zvmaf_prompeg_test::SnOf;

// One handle fed datagram by datagram; keeps a copy of everything the library hands out.
class Receiver {
 public:
  explicit Receiver(int32_t rowFecEnabled = 1) {
    FecLibInit();
    const FecConfig config{12, 1500, rowFecEnabled};
    EXPECT_EQ(1, CreateFecHandle(&config, &handle_));
  }
  ~Receiver() {
    DestroyFecHandle(&handle_);
    FecLibShutdown();
  }

  // The result of ProcessData; what it says to forward is appended to out.
  int32_t Feed(int port, const std::vector<uint8_t>& bytes) {
    FecDataExchange x{};
    x.size = kDataExchangeSize;
    x.count = 1;
    x.vectors[0] = {bytes.data(), static_cast<int64_t>(bytes.size())};
    x.portKind = port;
    const int32_t result = ProcessData(handle_, &x);
    if (x.aligned) aligned = true;
    if (result == 0) return 0;
    for (int32_t i = 0; i < x.count; ++i) {
      if (x.vectors[i].data == nullptr || x.vectors[i].length == 0) continue;
      out.emplace_back(x.vectors[i].data, x.vectors[i].data + x.vectors[i].length);
    }
    lastCount = x.count;
    lastVectorIsInput = x.count == 1 && x.vectors[0].data == bytes.data();
    return result;
  }
  void FeedAll(const std::vector<Datagram>& datagrams) {
    for (const Datagram& d : datagrams) Feed(d.port, d.bytes);
  }
  FecRxStats Stats(int32_t reset = 0) {
    FecRxStats s{};
    EXPECT_EQ(1, GetFecStats(handle_, &s, reset));
    return s;
  }

  FecHandle* handle_ = nullptr;
  std::vector<std::vector<uint8_t>> out;
  int32_t lastCount = -1;
  bool lastVectorIsInput = false;
  bool aligned = false;
};

std::vector<uint16_t> Sns(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<uint16_t> sns;
  for (const auto& p : packets) sns.push_back(SnOf(p));
  return sns;
}

// The packets that must come out: all but the lost ones, in order.
std::vector<std::vector<uint8_t>> Expected(const FecStream& stream, const std::set<int>& lost, size_t upTo) {
  std::vector<std::vector<uint8_t>> expected;
  for (size_t i = 0; i < upTo; ++i) {
    if (lost.count(static_cast<int>(i)) == 0) expected.push_back(stream.Media()[i]);
  }
  return expected;
}

// Compares the hand-out with the packets sent: the library holds back the last matrices
// until later packets close them, so only a prefix of the stream is due.
void ExpectPrefix(const std::vector<std::vector<uint8_t>>& expected, const std::vector<std::vector<uint8_t>>& out,
                  size_t atLeast) {
  ASSERT_GE(out.size(), atLeast);
  ASSERT_LE(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(SnOf(expected[i]), SnOf(out[i])) << "packet " << i;
    ASSERT_TRUE(expected[i] == out[i]) << "bytes of packet " << i << " (SN " << SnOf(out[i]) << ")";
  }
}

// Before any column FEC packet media pass straight through, but only forwards: a copy, or a
// packet that comes after the ones behind it went out, would put its bytes in the stream a
// second time or out of their place.
TEST(PmFecRxLib, PassesMediaThroughUntouchedBeforeAnyColumnFec) {
  Receiver rx;
  const FecStream stream(5, 5, false, 100, 1);
  const auto& media = stream.Media();
  EXPECT_EQ(1, rx.Feed(kPortMedia, media[0]));
  EXPECT_TRUE(rx.lastVectorIsInput);
  EXPECT_EQ(1, rx.Feed(kPortMedia, media[1]));
  EXPECT_EQ(1, rx.Feed(kPortMedia, media[4]));  // two missing
  for (const int late : {4, 3, 1}) {
    SCOPED_TRACE(late);
    EXPECT_EQ(1, rx.Feed(kPortMedia, media[late]));
    EXPECT_EQ(0, rx.lastCount);
  }
  EXPECT_EQ(1, rx.Feed(kPortMedia, media[5]));
  EXPECT_TRUE(rx.lastVectorIsInput);
  const FecRxStats s = rx.Stats();
  EXPECT_EQ(4, s.mediaPkts);
  EXPECT_EQ(2, s.lostPkts);
  EXPECT_EQ(0, s.droppedPkts);
  EXPECT_EQ((std::vector<uint16_t>{100, 101, 104, 105}), Sns(rx.out));
}

// A packet that comes after its column's FEC packet has rebuilt it, while its matrix still
// waits to go out, takes the place of the rebuilt copy: the sender's own bytes go out (the FEC
// packet here is spoilt, so its copy would differ), and nothing counts as lost or rebuilt.
TEST(PmFecRxLib, ALatePacketTakesThePlaceOfItsRebuiltCopy) {
  const FecStream stream(5, 5, false, 4000, 10);
  std::vector<Datagram> order = stream.Order();
  // Matrix 4, column 1, row 1, and its column's FEC packet, which follows the column's last
  // member (row 4).
  const int late = 4 * 25 + 5 + 1;
  const auto isMedia = [&](int index) {
    return [&stream, index](const Datagram& d) {
      return d.port == kPortMedia && d.bytes == stream.Media()[static_cast<size_t>(index)];
    };
  };
  const auto moved = std::find_if(order.begin(), order.end(), isMedia(late));
  ASSERT_NE(moved, order.end());
  order.erase(moved);
  auto fec = std::find_if(order.begin(), order.end(), isMedia(4 * 25 + 20 + 1)) + 1;
  ASSERT_EQ(kPortColumnFec, fec->port);
  fec->bytes[40] ^= 0x5a;
  order.insert(fec + 1, Datagram{kPortMedia, stream.Media()[late]});

  Receiver rx;
  rx.FeedAll(order);
  ASSERT_TRUE(rx.aligned);
  ExpectPrefix(Expected(stream, {}, stream.Media().size()), rx.out, 8 * 25);
  const FecRxStats s = rx.Stats();
  EXPECT_EQ(static_cast<int32_t>(stream.Media().size()), s.mediaPkts);
  EXPECT_EQ(0, s.recoveredPkts);
  EXPECT_EQ(0, s.droppedPkts);
  EXPECT_EQ(0, s.lostPkts);
}

// A column's FEC packet that comes before the column's last members cannot rebuild its loss
// yet; once those members have come, the loss is rebuilt and goes out in its place.
TEST(PmFecRxLib, RebuildsFromAColumnFecThatCameBeforeItsColumnsLastMembers) {
  struct Case {
    int lostRow;
    int fecBeforeRow;  // the column's FEC packet comes just before this row's member
  };
  constexpr int kColumns = 5;
  constexpr int kRows = 5;
  constexpr int kBase = 4 * kColumns * kRows;  // matrix 4
  constexpr int kColumn = 2;
  for (const Case c : {Case{1, 4}, Case{1, 3}, Case{0, 4}, Case{3, 4}, Case{3, 2}}) {
    SCOPED_TRACE("lost row " + std::to_string(c.lostRow) + ", FEC before row " + std::to_string(c.fecBeforeRow));
    const FecStream stream(kColumns, kRows, false, 4000, 10);
    const auto isMedia = [&stream](int index) {
      return [&stream, index](const Datagram& d) {
        return d.port == kPortMedia && d.bytes == stream.Media()[static_cast<size_t>(index)];
      };
    };
    const int lost = kBase + c.lostRow * kColumns + kColumn;
    std::vector<Datagram> order = stream.OrderWithout({lost});
    const auto fec = std::find_if(order.begin(), order.end(), isMedia(kBase + (kRows - 1) * kColumns + kColumn)) + 1;
    ASSERT_EQ(kPortColumnFec, fec->port);
    const Datagram early = *fec;
    order.erase(fec);
    order.insert(std::find_if(order.begin(), order.end(), isMedia(kBase + c.fecBeforeRow * kColumns + kColumn)), early);

    Receiver rx;
    rx.FeedAll(order);
    ExpectPrefix(Expected(stream, {}, stream.Media().size()), rx.out, 8 * kColumns * kRows);
    const FecRxStats s = rx.Stats();
    EXPECT_EQ(1, s.recoveredPkts);
    EXPECT_EQ(0, s.lostPkts);
  }
}

// A sender that spreads each matrix's column FEC over the next matrix, as ffmpeg's does,
// joined at a matrix's first packet: the column FEC packets of the matrix before come first,
// while that matrix passes straight through, and they protect nothing the library holds. The
// first matrix it holds waits for its own: two packets lost in one of its rows, each the only
// loss of its column, are rebuilt. Counted for that matrix, the others let it go before the
// last columns' FEC came, and those two were lost.
TEST(PmFecRxLib, HoldsTheFirstMatrixItHoldsForItsOwnColumnFec) {
  constexpr int kM = 25;
  FecStream::Options ffmpegs;
  ffmpegs.columnFecInNextMatrix = true;
  const FecStream stream(5, 5, true, 1000, 6, ffmpegs);
  // Row 3 of matrix 1, its last two columns.
  const std::set<int> lost = {kM + 3 * 5 + 3, kM + 3 * 5 + 4};
  std::vector<Datagram> order;
  bool joined = false;
  for (const Datagram& d : stream.OrderWithout(lost)) {
    joined = joined || (d.port == kPortMedia && SnOf(d.bytes) == 1000 + kM);
    if (joined) order.push_back(d);
  }
  Receiver rx;
  rx.FeedAll(order);
  EXPECT_TRUE(rx.aligned);
  std::vector<std::vector<uint8_t>> expected(stream.Media().begin() + kM, stream.Media().end());
  ExpectPrefix(expected, rx.out, 4 * kM);
  const FecRxStats s = rx.Stats();
  EXPECT_EQ(2, s.recoveredPkts);
  EXPECT_EQ(0, s.lostPkts);
}

struct DropCase {
  const char* name;
  int columns;
  int rows;
  bool rowFec;
  std::set<int> dropped;  // indices into the media, from matrix 2 on
  bool allRecovered;
  uint16_t firstSn = 1000;
};

class PmFecRxLibDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(PmFecRxLibDrops, HandsOutEveryPacketInOrderAndRebuildsWhatFecAllows) {
  const DropCase& c = GetParam();
  const int m = c.columns * c.rows;
  const int matrices = 12;
  const FecStream stream(c.columns, c.rows, c.rowFec, c.firstSn, matrices);
  Receiver rx;
  rx.FeedAll(stream.OrderWithout(c.dropped));
  EXPECT_TRUE(rx.aligned);
  const FecRxStats s = rx.Stats();
  std::set<int> lost = c.allRecovered ? std::set<int>{} : c.dropped;
  // The first matrices may pass before the receiver aligns and the last wait for later
  // packets; all in between must come out.
  const auto expected = Expected(stream, lost, stream.Media().size());
  ExpectPrefix(expected, rx.out, static_cast<size_t>((matrices - 2) * m) - lost.size());
  EXPECT_EQ(c.columns, s.numColumns);
  EXPECT_EQ(c.rows, s.numRows);
  EXPECT_EQ(c.rowFec ? 1 : 0, s.rowFec);
  EXPECT_EQ(1, s.blockAligned);
  if (c.allRecovered) {
    EXPECT_EQ(static_cast<int32_t>(c.dropped.size()), s.recoveredPkts);
    EXPECT_EQ(0, s.lostPkts);
  } else {
    EXPECT_EQ(static_cast<int32_t>(c.dropped.size()), s.lostPkts);
  }
}

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

// Media indices start at 0; matrix k holds [k*M, (k+1)*M).
INSTANTIATE_TEST_SUITE_P(
    Table, PmFecRxLibDrops,
    ::testing::Values(DropCase{"none", 5, 5, true, {}, true},
                      DropCase{"OnePerColumn", 5, 5, true, {75, 81, 87, 93, 99}, true},
                      DropCase{"OnePerColumnWithoutRows", 4, 6, false, {72, 77, 82, 83}, true},
                      DropCase{"FirstAndLastOfMatrices", 5, 5, true, {100, 124, 150, 174, 199}, true},
                      DropCase{"TwoInAColumn", 5, 5, true, {101, 106}, true},
                      DropCase{"Square", 5, 5, true, {126, 127, 131, 132}, false},
                      // 65536 - 410: the SN wraps inside matrix 4, where the grid shifts by 64.
                      DropCase{"AcrossTheWrap", 10, 10, true, {405, 411, 422, 509, 598}, true, 65126},
                      DropCase{"AcrossTheWrapWithoutRows", 10, 10, false, {405, 416, 509}, true, 65126}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// Wherever the SN wrap falls in the matrix grid, in the matrix the receiver aligns on or in a
// later one, every packet of a clean stream comes out once and in order, and none is counted
// lost: the last matrix before the wrap ends where its sender ended it, and the grid moves on
// past the wrap.
TEST(PmFecRxLib, HandsOutAStreamAcrossTheSnWrapWhereverItFallsInTheGrid) {
  constexpr int kMatrices = 12;
  for (const int l : {4, 5, 7, 10}) {
    const int m = l * l;
    for (const bool rowFec : {false, true}) {
      for (const int matrix : {1, 4}) {
        for (const int into : {0, 1, m / 3, m / 2, m - 1}) {
          const uint16_t first = static_cast<uint16_t>(65536 - (matrix * m + into));
          SCOPED_TRACE(std::to_string(l) + "x" + std::to_string(l) + (rowFec ? " rows" : "") + " from " +
                       std::to_string(first));
          const FecStream stream(l, l, rowFec, first, kMatrices);
          Receiver rx;
          rx.FeedAll(stream.Order());
          ExpectPrefix(Expected(stream, {}, stream.Media().size()), rx.out, static_cast<size_t>((kMatrices - 2) * m));
          const FecRxStats s = rx.Stats();
          EXPECT_EQ(0, s.lostPkts);
          EXPECT_EQ(0, s.droppedPkts);
        }
      }
    }
  }
}

TEST(PmFecRxLib, RebuildsAPacketLongerThanTheRestOfItsColumn) {
  // Column 0 of matrix 55, once every record of the pool has held a packet: index 1375 is a
  // full packet, the other four carry one TS packet each.
  FecStream::Options options;
  options.shortPackets = {1380, 1385, 1390, 1395};
  const FecStream stream(5, 5, false, 3000, 58, options);
  Receiver rx;
  rx.FeedAll(stream.OrderWithout({1375}));
  const auto expected = Expected(stream, {}, stream.Media().size());
  ExpectPrefix(expected, rx.out, 56 * 25);
  EXPECT_EQ(1, rx.Stats().recoveredPkts);
}

TEST(PmFecRxLib, HandsOutEachPacketOnceWhenRowFecStops) {
  FecStream stream(5, 5, true, 7000, 4);
  FecStream::Options later;
  later.colSn = 40020;
  stream.Append(FecStream(5, 5, false, 7100, 8, later));
  Receiver rx;
  rx.FeedAll(stream.Order());
  EXPECT_EQ(0, rx.Stats().rowFec);
  const auto sns = Sns(rx.out);
  ASSERT_GT(sns.size(), 200u);
  for (size_t i = 1; i < sns.size(); ++i) ASSERT_EQ(static_cast<uint16_t>(sns[i - 1] + 1), sns[i]) << "at " << i;
}

uint16_t SnBaseOf(const Datagram& d) { return static_cast<uint16_t>((d.bytes[12] << 8) | d.bytes[13]); }

// Packets that went out before FEC began, or before a late copy came, are not handed out
// again: a row whose first member passed through comes in once the receiver is aligned, and
// a network copy of a packet comes after its matrix left.
TEST(PmFecRxLib, HandsOutNoPacketTwiceWhenFecProtectsWhatAlreadyLeft) {
  const FecStream stream(5, 5, true, 1000, 8);
  std::vector<Datagram> order = stream.Order();
  // The row 1020..1024 straddles the end of pass-through (the first column FEC packet follows
  // 1020); it arrives after the packet that aligns the receiver (the first of matrix 1's
  // column FEC packets).
  const auto row = std::find_if(order.begin(), order.end(), [](const Datagram& d) {
    return d.port == zvmaf_prompeg_test::kPortRow && SnBaseOf(d) == 1020;
  });
  ASSERT_NE(row, order.end());
  const Datagram late = *row;
  order.erase(row);
  const auto aligning = std::find_if(order.begin(), order.end(), [](const Datagram& d) {
    return d.port == zvmaf_prompeg_test::kPortColumn && SnBaseOf(d) == 1025;
  });
  ASSERT_NE(aligning, order.end());
  order.insert(aligning + 1, late);
  // A copy of 1030 once matrix 1 has left, before matrix 2's first column FEC packet.
  const auto matrix2 = std::find_if(order.begin(), order.end(), [](const Datagram& d) {
    return d.port == zvmaf_prompeg_test::kPortColumn && SnBaseOf(d) == 1050;
  });
  ASSERT_NE(matrix2, order.end());
  order.insert(matrix2, Datagram{kPortMedia, stream.Media()[30]});
  Receiver rx;
  rx.FeedAll(order);
  const auto sns = Sns(rx.out);
  ASSERT_GT(sns.size(), 150u);
  for (size_t i = 0; i < sns.size(); ++i) ASSERT_EQ(static_cast<uint16_t>(1000 + i), sns[i]) << "at " << i;
}

// A jump of 3000 or more is dropped; the packet after it confirms that the sender began a new
// sequence and goes out as its first packet, whether the receiver was passing media through
// or buffering FEC matrices.
TEST(PmFecRxLib, DropsAJumpAheadAndRestartsWithThePacketThatConfirmsIt) {
  {
    SCOPED_TRACE("passing through");
    Receiver rx;
    const auto media = FecStream(5, 5, false, 100, 1).Media();
    for (int i = 0; i < 3; ++i) rx.Feed(kPortMedia, media[i]);
    EXPECT_EQ(0, rx.Feed(kPortMedia, FecStream::MakeMedia(100 + 3 + 5000, 1316)));
    const auto confirm = FecStream::MakeMedia(100 + 3 + 5001, 1316);
    EXPECT_EQ(1, rx.Feed(kPortMedia, confirm));
    EXPECT_TRUE(rx.lastVectorIsInput);
    EXPECT_EQ(1, rx.Feed(kPortMedia, FecStream::MakeMedia(100 + 3 + 5002, 1316)));
    // Late by up to 99 is no jump, though its place has gone: the sequence goes on.
    EXPECT_EQ(1, rx.Feed(kPortMedia, FecStream::MakeMedia(100 + 3 + 5002 - 99, 1316)));
    EXPECT_EQ(1, rx.Feed(kPortMedia, FecStream::MakeMedia(100 + 3 + 5003, 1316)));
    EXPECT_EQ((std::vector<uint16_t>{100, 101, 102, 5104, 5105, 5106}), Sns(rx.out));
  }
  {
    SCOPED_TRACE("buffering");
    const FecStream before(5, 5, true, 1000, 6);
    FecStream::Options options;
    options.colSn = 41000;
    options.rowSn = 51000;
    const FecStream after(5, 5, true, 9000, 6, options);
    Receiver rx;
    rx.FeedAll(before.Order());
    ASSERT_TRUE(rx.aligned);
    const size_t handedOut = rx.out.size();
    ASSERT_GT(handedOut, 0u);
    // The new sequence: its first packet is the jump, its second the confirmation.
    EXPECT_EQ(0, rx.Feed(kPortMedia, after.Media()[0]));
    rx.FeedAll(std::vector<Datagram>(after.Order().begin() + 1, after.Order().end()));
    ASSERT_GT(rx.out.size(), handedOut);
    EXPECT_EQ(9001, SnOf(rx.out[handedOut]));
    for (size_t i = handedOut + 1; i < rx.out.size(); ++i) {
      ASSERT_EQ(static_cast<uint16_t>(SnOf(rx.out[i - 1]) + 1), SnOf(rx.out[i])) << "at " << i;
    }
  }
}

// The library's figures against a count made from what it handed out, for seeded patterns of
// lost media, column FEC and row FEC packets: every rebuilt packet is counted as recovered,
// every packet that never came out as lost, and each only once. A clean stream loses none,
// though the rows buffered before the receiver aligns protect packets that went out before.
TEST(PmFecRxLib, FiguresMatchACountOfWhatCameOutForSeededLossPatterns) {
  constexpr int kMatrices = 40;
  constexpr int kM = 25;
  const FecStream stream(5, 5, true, 2000, kMatrices);
  for (const uint32_t seed : {0u, 1u, 7u, 61u, 2024u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // No loss in the first two matrices (the receiver aligns there) nor the last four (they
    // wait for packets that never come).
    std::vector<Datagram> fed;
    std::set<uint16_t> droppedMedia;
    std::vector<uint16_t> columnSns, rowSns;
    int media = 0;
    for (const Datagram& d : stream.Order()) {
      const int index = d.port == kPortMedia ? media++ : media;
      const bool lossy = seed != 0 && index >= 2 * kM && index < (kMatrices - 4) * kM;
      const uint32_t percent = rng() % 100;
      // Seed 1: an outage longer than a matrix as well.
      const bool outage = seed == 1 && d.port == kPortMedia && index >= 300 && index < 340;
      if (outage || (lossy && percent < (d.port == kPortMedia ? 4u : 3u))) {
        if (d.port == kPortMedia) droppedMedia.insert(SnOf(d.bytes));
        continue;
      }
      fed.push_back(d);
      if (d.port == kPortColumnFec) columnSns.push_back(SnOf(d.bytes));
      if (d.port == kPortRowFec) rowSns.push_back(SnOf(d.bytes));
    }
    Receiver rx;
    rx.FeedAll(fed);
    ASSERT_TRUE(rx.aligned);
    ASSERT_GT(rx.out.size(), static_cast<size_t>((kMatrices - 6) * kM));
    const auto sns = Sns(rx.out);
    int32_t recovered = 0;
    int32_t lost = 0;
    for (size_t i = 0; i < sns.size(); ++i) {
      if (i > 0) {
        const int step = static_cast<uint16_t>(sns[i] - sns[i - 1]);
        ASSERT_TRUE(step >= 1 && step < 1000) << "SN " << sns[i] << " after " << sns[i - 1];
        for (int k = 1; k < step; ++k) {
          ASSERT_EQ(1u, droppedMedia.count(static_cast<uint16_t>(sns[i - 1] + k))) << "not dropped, not out";
          lost++;
        }
      }
      if (droppedMedia.count(sns[i]) != 0) recovered++;
      ASSERT_TRUE(rx.out[i] == stream.Media()[static_cast<uint16_t>(sns[i] - 2000)]) << "bytes of SN " << sns[i];
    }
    const auto gaps = [](const std::vector<uint16_t>& received) {
      int32_t count = 0;
      for (size_t i = 1; i < received.size(); ++i) count += static_cast<uint16_t>(received[i] - received[i - 1]) > 1;
      return count;
    };
    const FecRxStats s = rx.Stats();
    EXPECT_EQ(static_cast<int32_t>(stream.Media().size() - droppedMedia.size()), s.mediaPkts);
    EXPECT_EQ(static_cast<int32_t>(columnSns.size()), s.colFecPkts);
    EXPECT_EQ(static_cast<int32_t>(rowSns.size()), s.rowFecPkts);
    EXPECT_EQ(recovered, s.recoveredPkts);
    EXPECT_EQ(lost, s.lostPkts);
    EXPECT_EQ(recovered + lost, s.droppedPkts);
    EXPECT_EQ(gaps(columnSns), s.droppedColFecPkts);
    EXPECT_EQ(gaps(rowSns), s.droppedRowFecPkts);
    if (seed == 0) {
      EXPECT_EQ(0, s.lostPkts + s.droppedPkts);
    }
  }
}

// One datagram at a time on a fresh handle; nothing may come out or change the scheme.
struct RefusedCase {
  const char* name;
  int port;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> ColumnFec(int offset, int na, uint8_t byte24 = 0x00) {
  std::vector<uint8_t> f(28 + 1316, 0);
  f[0] = 0x80;
  f[1] = 96;
  f[3] = 1;
  f[24] = byte24;
  f[25] = static_cast<uint8_t>(offset);
  f[26] = static_cast<uint8_t>(na);
  return f;
}

std::vector<uint8_t> WithByte(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

TEST(PmFecRxLib, RefusesDatagramsThatAreNotItsOwnOrWouldBreakTheScheme) {
  const auto media = FecStream::MakeMedia(10, 1316);
  const std::vector<RefusedCase> cases = {
      {"FecShapedOnTheMediaPort", kPortMedia, ColumnFec(5, 5)},
      {"MediaOnTheColumnPort", kPortColumnFec, media},
      {"MediaOnTheRowPort", kPortRowFec, media},
      {"RtpVersionOne", kPortMedia, WithByte(media, 0, 0x40)},
      {"MediaPayloadType34", kPortMedia, WithByte(media, 1, 34)},
      {"ShorterThanAnRtpHeader", kPortMedia, std::vector<uint8_t>(media.begin(), media.begin() + 11)},
      {"Empty", kPortMedia, {}},
      {"LongerThanARecord", kPortMedia, std::vector<uint8_t>(1345, 0x80)},
      {"ColumnWithZeroRows", kPortColumnFec, ColumnFec(5, 0)},
      {"ColumnZeroByZero", kPortColumnFec, ColumnFec(0, 0)},
      {"ColumnOffset21", kPortColumnFec, ColumnFec(21, 4)},
      {"ColumnMatrixOf110", kPortColumnFec, ColumnFec(11, 10)},
      {"RowWithZeroMembers", kPortRowFec, ColumnFec(1, 0, 0x40)},
      {"RowWithStepZero", kPortRowFec, ColumnFec(0, 5, 0x40)},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Receiver rx;
    EXPECT_EQ(0, rx.Feed(c.port, c.bytes));
    const FecRxStats s = rx.Stats();
    EXPECT_EQ(0, s.numColumns);
    EXPECT_EQ(0, s.numRows);
    EXPECT_EQ(0, s.rowFec);
    EXPECT_EQ(0, s.mediaPkts + s.colFecPkts + s.rowFecPkts);
  }
  Receiver rx;
  EXPECT_EQ(1, rx.Feed(kPortColumnFec, ColumnFec(10, 10)));
  EXPECT_EQ(10, rx.Stats().numColumns);
  EXPECT_EQ(10, rx.Stats().numRows);
}

// A sender can send datagrams the library refuses at any rate: each of its messages goes out
// a few times a minute at most (other tests of this program may have used some of the
// minute's), and the refusals go on all the same.
TEST(PmFecRxLib, ASenderRepeatingARefusedDatagramCannotFillTheConsole) {
  Receiver rx;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 200; ++i) EXPECT_EQ(0, rx.Feed(kPortColumnFec, ColumnFec(21, 4)));
  const std::string printed = testing::internal::GetCapturedStdout();
  size_t lines = 0;
  for (size_t at = printed.find("Bad FEC scheme dimensions"); at != std::string::npos;
       at = printed.find("Bad FEC scheme dimensions", at + 1)) {
    ++lines;
  }
  EXPECT_LE(lines, static_cast<size_t>(zvmaf::LogLimit::LINES_PER_MINUTE)) << printed;
  EXPECT_EQ(0, rx.Stats().numColumns);
}

TEST(PmFecRxLib, StatisticsResetKeepsTheSchemeAndZeroesTheCounters) {
  const FecStream stream(4, 5, true, 500, 6);
  Receiver rx;
  rx.FeedAll(stream.OrderWithout({45}));
  const FecRxStats before = rx.Stats(1);
  EXPECT_EQ(4, before.numColumns);
  EXPECT_GT(before.mediaPkts, 0);
  EXPECT_EQ(1, before.recoveredPkts);
  const FecRxStats after = rx.Stats();
  EXPECT_EQ(before.numColumns, after.numColumns);
  EXPECT_EQ(before.numRows, after.numRows);
  EXPECT_EQ(before.rowFec, after.rowFec);
  EXPECT_EQ(before.blockAligned, after.blockAligned);
  EXPECT_EQ(0, after.mediaPkts + after.colFecPkts + after.rowFecPkts + after.droppedPkts + after.recoveredPkts +
                   after.lostPkts + after.droppedRowFecPkts + after.droppedColFecPkts);
}

}  // namespace
