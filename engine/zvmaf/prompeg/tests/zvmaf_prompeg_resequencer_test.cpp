// The order in which the reader hands its three streams to the FEC receive library, on bytes
// alone: FEC behind the media that came before it, and every stream put back in order, so
// that datagrams that come a few places late cost the library nothing.
#include "zvmaf/prompeg/zvmaf_prompeg_resequencer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zvmaf/prompeg/pmfecrxlib.h"
#include "zvmaf_prompeg_fec_stream.h"

namespace {

using zvmaf::prompeg::ReorderWindow;
using zvmaf::prompeg::Resequencer;
using zvmaf_prompeg_test::Datagram;
using zvmaf_prompeg_test::FecStream;
using zvmaf_prompeg_test::kPortColumn;
using zvmaf_prompeg_test::kPortMedia;
using zvmaf_prompeg_test::kPortRow;
using zvmaf_prompeg_test::SnOf;

// What left the resequencer, as "M12" (media SN 12), "C3" or "R3".
std::string Label(int32_t port, const uint8_t* data) {
  const char kind = port == kPortMedia ? 'M' : (port == kPortColumn ? 'C' : 'R');
  return kind + std::to_string((data[2] << 8) | data[3]);
}

std::vector<std::string> Resequenced(const std::vector<std::pair<int, uint16_t>>& arrivals) {
  std::vector<std::string> out;
  Resequencer resequencer([&out](int32_t port, const uint8_t* data, size_t) { out.push_back(Label(port, data)); });
  for (const auto& a : arrivals) {
    // The windows read no more than the RTP header: a media packet stands in for FEC too.
    const auto bytes = FecStream::MakeMedia(a.second, 188);
    resequencer.Push(a.first, bytes.data(), bytes.size(), 0);
  }
  resequencer.ReleaseAll();
  return out;
}

TEST(PromPegResequencer, KeepsFecBehindTheMediaThatCameBeforeIt) {
  const struct {
    const char* name;
    std::vector<std::pair<int, uint16_t>> arrivals;
    std::vector<std::string> expected;
  } cases[] = {
      {"FEC after a media packet that waits for a late one",
       {{kPortMedia, 0}, {kPortMedia, 2}, {kPortColumn, 7}, {kPortMedia, 1}, {kPortRow, 9}, {kPortMedia, 3}},
       {"M0", "M1", "M2", "C7", "R9", "M3"}},
      {"FEC before the media that waits",
       {{kPortMedia, 0}, {kPortColumn, 7}, {kPortMedia, 2}, {kPortRow, 9}, {kPortMedia, 1}},
       {"M0", "C7", "M1", "M2", "R9"}},
      {"FEC late among its own",
       {{kPortColumn, 7}, {kPortColumn, 9}, {kPortMedia, 0}, {kPortColumn, 8}, {kPortRow, 20}, {kPortRow, 22},
        {kPortRow, 21}},
       {"C7", "M0", "C8", "C9", "R20", "R21", "R22"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, Resequenced(c.arrivals));
  }
  // More FEC than can wait: the media gap is given up to let the oldest go.
  std::vector<std::pair<int, uint16_t>> flood = {{kPortMedia, 0}, {kPortMedia, 2}};
  for (uint16_t sn = 100; sn < 100 + Resequencer::kFecCapacity + 1; ++sn) flood.push_back({kPortColumn, sn});
  const auto out = Resequenced(flood);
  ASSERT_EQ(flood.size(), out.size());
  EXPECT_EQ("M2", out[1]);
  EXPECT_EQ("C100", out[2]);
}

// Datagrams of every stream moved one to three places later among their own, nothing lost,
// through the resequencer into the library: every packet comes out once, in order, byte for
// byte, and the library's figures count nothing lost, dropped or rebuilt. Without FEC the
// library only passes the media on.
TEST(PromPegResequencer, HandsTheLibraryEverySentPacketWhenDatagramsComeLate) {
  const struct {
    int columns;
    int rows;
    bool rowFec;
    bool fec;
    uint32_t seed;
  } cases[] = {
      {5, 5, true, true, 1}, {5, 5, true, true, 2}, {5, 5, false, true, 3}, {10, 10, true, true, 4},
      {4, 6, false, true, 5}, {5, 5, false, false, 6}, {5, 5, false, false, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + (c.rowFec ? " rows" : "") +
                 (c.fec ? "" : " media only") + " seed " + std::to_string(c.seed));
    const int m = c.columns * c.rows;
    const int matrices = 2000 / m;
    const FecStream stream(c.columns, c.rows, c.rowFec, 65000, matrices);
    std::vector<Datagram> sent;
    for (const Datagram& d : stream.Order()) {
      if (c.fec || d.port == kPortMedia) sent.push_back(d);
    }
    const std::vector<Datagram> arrived = zvmaf_prompeg_test::MovedLater(sent, 0.05, 3, c.seed);
    ASSERT_NE(sent.size(), 0u);

    pmfecrxlib::FecLibInit();
    pmfecrxlib::FecHandle* handle = nullptr;
    const pmfecrxlib::FecConfig config{12, 1500, 1};
    ASSERT_EQ(1, pmfecrxlib::CreateFecHandle(&config, &handle));
    std::vector<std::vector<uint8_t>> out;
    bool aligned = false;
    Resequencer resequencer([&](int32_t port, const uint8_t* data, size_t size) {
      pmfecrxlib::FecDataExchange x{};
      x.size = pmfecrxlib::kDataExchangeSize;
      x.count = 1;
      x.vectors[0] = {data, static_cast<int64_t>(size)};
      x.portKind = port;
      if (pmfecrxlib::ProcessData(handle, &x) == 0) return;
      aligned = aligned || x.aligned;
      for (int32_t i = 0; i < x.count; ++i) {
        if (x.vectors[i].length > 0) out.emplace_back(x.vectors[i].data, x.vectors[i].data + x.vectors[i].length);
      }
    });
    for (const Datagram& d : arrived) resequencer.Push(d.port, d.bytes.data(), d.bytes.size(), 0);
    resequencer.ReleaseAll();
    pmfecrxlib::FecRxStats stats{};
    pmfecrxlib::GetFecStats(handle, &stats, 0);
    pmfecrxlib::DestroyFecHandle(&handle);
    pmfecrxlib::FecLibShutdown();

    EXPECT_EQ(c.fec, aligned);
    // The library keeps the last matrices until later packets close them.
    const size_t due = c.fec ? stream.Media().size() - static_cast<size_t>(3 * m) : stream.Media().size();
    ASSERT_GE(out.size(), due);
    ASSERT_LE(out.size(), stream.Media().size());
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(SnOf(stream.Media()[i]), SnOf(out[i])) << "packet " << i;
      ASSERT_TRUE(stream.Media()[i] == out[i]) << "bytes of packet " << i;
    }
    EXPECT_EQ(static_cast<int32_t>(stream.Media().size()), stats.mediaPkts);
    EXPECT_EQ(0, stats.droppedPkts);
    EXPECT_EQ(0, stats.recoveredPkts);
    EXPECT_EQ(0, stats.lostPkts);
    EXPECT_EQ(0, stats.droppedColFecPkts);
    EXPECT_EQ(0, stats.droppedRowFecPkts);
  }
}

}  // namespace
