// The chart data: one point per series at each statistics poll of an SRT input (the engine's
// statistics JSON through the fake plugin), the five-minute window refilled with zeros, the
// registered views' axis tops and intervals, and the size texts.
#include "lumenar_app_common/services/chart_state.h"
#include "ondrel_glint/src/messages.g.h"
#include "services_fixture.h"

using namespace lumenar;
using services_testing::Pat;
using services_testing::Pmt;
using services_testing::ProgramChanged;
using services_testing::ServicesTest;
using services_testing::VideoStream;

namespace {

// The input reader's statistics as the engine prints them: an SRT caller end point with one
// set of connection statistics.
std::string SrtRead(int msecRecvBuf, int rtt, int msecRecvDelay, double mbpsRecvRate, int pktRetransRecv) {
  return R"({"runtime_seconds":"12","input_stats":{"endpoints":[{"add_counter":{"bytes":"1000","bitrate_str":"1.2 Mbps"},)"
         R"("srt_stats":{"mode":"CONNECTION_MODE_CALLER","state":"CONNECTION_STATE_CONNECTED","stats":[{"pkt_recv":"10",)"
         R"("msec_recv_buf":)" +
         std::to_string(msecRecvBuf) + R"(,"rtt":)" + std::to_string(rtt) + R"(,"msec_recv_delay":)" +
         std::to_string(msecRecvDelay) + R"(,"mbps_recv_rate":)" + std::to_string(mbpsRecvRate) +
         R"(,"pkt_retrans_recv":)" + std::to_string(pktRetransRecv) + "}]}}]}}";
}

}  // namespace

class ChartStateTest : public ServicesTest {
 protected:
  ChartStateTest() {
    registry.registerLazySingleton<ChartDataState>([this] { return std::make_unique<ChartDataState>(registry, scheduler); });
    host.linkRate = 125000;  // 1000 kbit/s
  }
  ChartDataState& chart() { return registry.get<ChartDataState>(); }

  // Plays an SRT stream and makes it ready (the series refill at that moment); the first
  // poll comes a second later.
  void PlayReady() {
    chart();
    EXPECT_TRUE(Run(engine().playVideo(ItemData("", "srt://127.0.0.1:9000"))).Get());
    scheduler.advance(0);
    Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256)})}, {256}, {-1}, 1));
  }
  void Poll() { scheduler.advance(VideoPlayerEngine::kStatsIntervalMs); }
};

TEST_F(ChartStateTest, EachPollAddsOnePointPerSeriesToTheFullWindow) {
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = SrtRead(120, 4, 118, 5.0, 10);
  PlayReady();
  // The player front polls once as soon as the stream is ready, right after the refill.
  ASSERT_EQ(chart().points(ChartDataState::BytesRcv).size(), ChartDataState::maxSampleCount);
  EXPECT_EQ(chart().points(ChartDataState::Link).at(298), QPointF(299, 0));
  EXPECT_EQ(chart().points(ChartDataState::Link).at(299), QPointF(300, 1000));
  // The first retransmission point counts every retransmission since the service began.
  EXPECT_DOUBLE_EQ(chart().retransRatePoints().last().y(), 10 * 1456 * 8 / 1000.0);

  chart().resetChartData();
  EXPECT_EQ(chart().points(ChartDataState::Link).at(299), QPointF(299, 0));
  const bool before = chart().chartUpdated();
  Poll();
  EXPECT_NE(chart().chartUpdated(), before);

  for (int s = 0; s < ChartDataState::SeriesCount; ++s) {
    const auto& points = chart().points(static_cast<ChartDataState::Series>(s));
    ASSERT_EQ(points.size(), ChartDataState::maxSampleCount) << s;
    EXPECT_EQ(points.first().x(), 1.0) << s;
    EXPECT_EQ(points.at(298).x(), 299.0) << s;
    EXPECT_EQ(points.last().x(), 301.0) << s;
  }
  EXPECT_EQ(chart().bytesRcvPoints().last().y(), 120);
  EXPECT_EQ(chart().rttPoints().last().y(), 4);
  EXPECT_EQ(chart().latencyPoints().last().y(), 118);
  EXPECT_EQ(chart().bandwidthPoints().last().y(), 5000);
  EXPECT_EQ(chart().retransRatePoints().last().y(), 0);  // none since the last sample
  EXPECT_EQ(chart().linkPoints().last().y(), 1000);

  // Then the difference from the previous sample; a lower count gives a negative point.
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = SrtRead(120, 4, 118, 5.0, 13);
  Poll();
  EXPECT_EQ(chart().retransRatePoints().last().x(), 302.0);
  EXPECT_DOUBLE_EQ(chart().retransRatePoints().last().y(), 3 * 1456 * 8 / 1000.0);
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = SrtRead(120, 4, 118, 5.0, 12);
  Poll();
  EXPECT_DOUBLE_EQ(chart().retransRatePoints().last().y(), -1 * 1456 * 8 / 1000.0);

  // A reset refills the window but keeps the last retransmission count.
  chart().resetChartData();
  EXPECT_EQ(chart().retransRatePoints().last(), QPointF(299, 0));
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = SrtRead(120, 4, 118, 5.0, 14);
  Poll();
  EXPECT_DOUBLE_EQ(chart().retransRatePoints().last().y(), 2 * 1456 * 8 / 1000.0);
  EXPECT_EQ(chart().retransRatePoints().last().x(), 301.0);
}

// The statistics views are mostly first opened while a stream plays, and the service is made
// then: its window is full from the start, so the graphs draw the polls that follow.
TEST_F(ChartStateTest, AServiceMadeWhileAStreamPlaysDrawsThePollsThatFollow) {
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = SrtRead(120, 4, 118, 5.0, 10);
  EXPECT_TRUE(Run(engine().playVideo(ItemData("", "srt://127.0.0.1:9000"))).Get());
  scheduler.advance(0);
  Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256)})}, {256}, {-1}, 1));
  Poll();
  chart();
  for (int poll = 0; poll < 3; ++poll) Poll();
  for (int s = 0; s < ChartDataState::SeriesCount; ++s) {
    const auto& points = chart().points(static_cast<ChartDataState::Series>(s));
    ASSERT_EQ(points.size(), ChartDataState::maxSampleCount) << s;
    EXPECT_EQ(points.at(296).y(), 0) << s;
  }
  const auto& buffer = chart().bytesRcvPoints();
  EXPECT_EQ(buffer.at(297), QPointF(301, 120));
  EXPECT_EQ(buffer.at(298), QPointF(302, 120));
  EXPECT_EQ(buffer.at(299), QPointF(303, 120));
}

TEST_F(ChartStateTest, PollsWithoutAnSrtConnectionAddNothingButStillTellTheViews) {
  const char* reads[] = {
      R"({})",
      R"({"input_stats":{"endpoints":[{"add_counter":{"bytes":"5"}}]}})",  // UDP: mode unset
      R"({"input_stats":{"endpoints":[{"srt_stats":{"mode":"CONNECTION_MODE_LISTENER"}}]}})",  // no statistics yet
      R"({"input_stats":{"endpoints":[{"srt_stats":{"stats":[{"rtt":3}]}}]}})",  // statistics, mode unset
  };
  PlayReady();
  ChartDataEntry entry;
  chart().registerChartEntry(&entry);
  for (const char* read : reads) {
    SCOPED_TRACE(read);
    host.ioStatsJson[ondrel_glint::kNodeInputReader] = read;
    const bool before = chart().chartUpdated();
    Poll();
    EXPECT_NE(chart().chartUpdated(), before);
    EXPECT_EQ(chart().rttPoints().last(), QPointF(299, 0));
    EXPECT_EQ(entry.delayInterval, 500);  // not recomputed
  }
}

TEST_F(ChartStateTest, MissingFieldsAreDrawnAsMinusOneAndIgnoredByTheAxis) {
  host.ioStatsJson[ondrel_glint::kNodeInputReader] =
      R"({"input_stats":{"endpoints":[{"srt_stats":{"mode":"CONNECTION_MODE_RENDEZVOUS","stats":[{}]}}]}})";
  PlayReady();
  ChartDataEntry entry;
  chart().registerChartEntry(&entry);
  Poll();
  EXPECT_EQ(chart().rttPoints().last().y(), -1);
  EXPECT_EQ(chart().bytesRcvPoints().last().y(), -1);
  EXPECT_EQ(entry.delayMaxY, 0);
  EXPECT_EQ(entry.delayInterval, 1);
}

TEST_F(ChartStateTest, RegisteredEntriesFollowTheirFlagsAndAreClearedByARefill) {
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = SrtRead(1234, 101, 57, 2.5, 0);
  PlayReady();
  ChartDataEntry panel;
  ChartDataEntry overlay(2);
  ChartDataEntry gone;
  chart().registerChartEntry(&panel);
  chart().registerChartEntry(&overlay);
  chart().registerChartEntry(&gone);
  chart().unregisterChartEntry(&gone);
  EXPECT_EQ(chart().chartEntries(), (std::vector<ChartDataEntry*>{&panel, &overlay}));

  panel.showDelayLines = {false, true, true};  // without "Rcv Buf", the round trip leads
  panel.showBandwidthLines = {false, false, true};
  Poll();
  EXPECT_EQ(panel.delayMaxY, 110);
  EXPECT_NEAR(panel.delayInterval, 110 / 3.0, 1e-9);
  EXPECT_EQ(panel.bandwidthMaxY, 1000);  // the link alone
  EXPECT_EQ(overlay.delayMaxY, 1300);
  EXPECT_EQ(overlay.delayInterval, 650);
  EXPECT_EQ(overlay.bandwidthMaxY, 2500);
  EXPECT_EQ(gone.delayMaxY, 0);

  panel.showDelayLines = {false, false, false};
  Poll();
  EXPECT_EQ(panel.delayMaxY, 0);
  EXPECT_EQ(panel.delayInterval, 1);

  // Closing the player is a change of the ready flag: a refill, and both tops back to 0.
  Run(engine().closeVideo());
  EXPECT_EQ(overlay.delayMaxY, 0);
  EXPECT_EQ(overlay.bandwidthMaxY, 0);
  EXPECT_EQ(overlay.delayInterval, 650);
  EXPECT_EQ(chart().rttPoints().last(), QPointF(299, 0));
}

TEST(ChartDataStateFormats, AxisTopKeepsTwoSignificantDigitsOfTheWholePart) {
  const std::pair<double, double> cases[] = {{1234.5, 1300}, {1200, 1200}, {101, 110}, {57.9, 57}, {9.6, 9},
                                             {7, 7},         {0, 0},       {99, 99},    {100, 100},  {100001, 110000}};
  for (const auto& [largest, top] : cases) EXPECT_EQ(ChartDataState::axisTop(largest), top) << largest;
}

TEST(ChartDataStateFormats, SizesInBase1024) {
  struct Case {
    int64_t size;
    const char* plain;
    const char* bytes;
  };
  const Case cases[] = {
      {-5, "0", "0b"},           {0, "0", "0b"},
      {1, "1", "1b"},            {1000, "1000", "1000b"},
      {1023, "1023", "1023b"},   {1024, "1k", "1kb"},
      {1536, "2k", "2kb"},       {1535, "1k", "1kb"},
      {5000, "5k", "5kb"},       {1048576, "1m", "1mb"},
      {300000000, "286m", "286mb"}, {1099511627776LL, "1t", "1tb"},
      {1125899906842624LL, "1024t", "1024tb"},  // beyond the units: still terabytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChartDataState::getSizeString(c.size), c.plain) << c.size;
    EXPECT_EQ(ChartDataState::getByteSizeString(c.size), c.bytes) << c.size;
  }
}
