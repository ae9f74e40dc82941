// The FEC receive library on synthetic streams: what it hands out, what it rebuilds, what it
// counts, and what it refuses.
#include "zvmaf/prompeg/pmfecrxlib.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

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

TEST(PmFecRxLib, PassesMediaThroughUntouchedBeforeAnyColumnFec) {
  Receiver rx;
  const FecStream stream(5, 5, false, 100, 1);
  const auto& media = stream.Media();
  EXPECT_EQ(1, rx.Feed(kPortMedia, media[0]));
  EXPECT_TRUE(rx.lastVectorIsInput);
  EXPECT_EQ(1, rx.Feed(kPortMedia, media[1]));
  EXPECT_EQ(1, rx.Feed(kPortMedia, media[4]));  // two missing
  const FecRxStats s = rx.Stats();
  EXPECT_EQ(3, s.mediaPkts);
  EXPECT_EQ(2, s.lostPkts);
  EXPECT_EQ(0, s.droppedPkts);
  EXPECT_EQ((std::vector<uint16_t>{100, 101, 104}), Sns(rx.out));
}

struct DropCase {
  const char* name;
  int columns;
  int rows;
  bool rowFec;
  std::set<int> dropped;  // indices into the media, from matrix 2 on
  bool allRecovered;
};

class PmFecRxLibDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(PmFecRxLibDrops, HandsOutEveryPacketInOrderAndRebuildsWhatFecAllows) {
  const DropCase& c = GetParam();
  const int m = c.columns * c.rows;
  const int matrices = 12;
  const FecStream stream(c.columns, c.rows, c.rowFec, 1000, matrices);
  // The same stream without losses: what the receiver counts as lost while it aligns.
  Receiver clean;
  clean.FeedAll(stream.Order());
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
  const int32_t lostHere = s.lostPkts - clean.Stats().lostPkts;
  if (c.allRecovered) {
    EXPECT_EQ(static_cast<int32_t>(c.dropped.size()), s.recoveredPkts);
    EXPECT_EQ(0, lostHere);
  } else {
    EXPECT_GE(lostHere, static_cast<int32_t>(c.dropped.size()));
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
                      DropCase{"Square", 5, 5, true, {126, 127, 131, 132}, false}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace
