// The statistics views' model without a view: which view a snapshot of the engine's
// statistics JSON (the engine's own print where it matters) gives, the figures of the panel and of the overlay in their order, the
// legends, the series toggles, the entry's registration and the reset.
#include <QLineSeries>

#include "engine_stats_fixture.h"
#include "lumenar_app_common/services/chart_state.h"
#include "ondrel_glint/src/messages.g.h"
#include "lumenar_app_common/services/tests/services_fixture.h"
#include "stats_view_model.h"

using namespace lumenar;
using services_testing::AudioStream;
using services_testing::Pat;
using services_testing::Pmt;
using services_testing::ProgramChanged;
using services_testing::ServicesTest;
using services_testing::VideoStream;

namespace {

// The engine's own print of an SRT listener's statistics (engine_stats_fixture.h).
const std::string kSrtRead = engine_stats::SrtListenerRead();
constexpr const char* kVideoDecoder =
    R"({"input_stats":{"esstats":[{"format":"h264","add_framerate":{"fps_str":"25.00"}}]}})";
constexpr const char* kAudioDecoder =
    R"({"input_stats":{"esstats":[{"format":"aac","audio":{"samplerate":48000,"channels":2}}]}})";

// Joins each row as "label=value", so one list comparison checks labels, values and order
// together.
QStringList Texts(const FigureRowsModel* rows) {
  QStringList out;
  for (const QVariant& row : rowMaps(*rows)) out << row.toMap().value("label").toString() + "=" + row.toMap().value("value").toString();
  return out;
}

}  // namespace

class StatsViewModelTest : public ServicesTest {
 protected:
  StatsViewModelTest() {
    // The chart state gets the test's scheduler, so polls happen when a test advances time and not
    // by the clock.
    registry.registerLazySingleton<ChartDataState>([this] { return std::make_unique<ChartDataState>(registry, scheduler); });
    // These values give the expected texts: a render interval of 40000 reads "25.00", 300000000
    // bytes read "286mb", and a link rate of 125000 reads "LINK 1000".
    host.avgRenderTime = 40000;
    host.memoryUsage = 300000000;
    host.linkRate = 125000;
  }

  void PlayReady(const char* url, const std::vector<std::string>& streams = {VideoStream(256), AudioStream(257, "eng")}) {
    // The singleton is lazy, so this creates it before playback starts and it is there when the
    // player becomes ready.
    registry.get<ChartDataState>();
    EXPECT_TRUE(Run(engine().playVideo(ItemData("", url))).Get());
    scheduler.advance(0);
    // IDs 256 and 257 are passed whatever the streams are, so an audio-only programme has to be
    // recognised by its stream counts.
    Event(ProgramChanged(Pat({1}), {Pmt(1, streams)}, {256}, {257}, 1));
  }
  void Poll() { scheduler.advance(VideoPlayerEngine::kStatsIntervalMs); }

  std::unique_ptr<StatisticsViewModel> Shown(bool overlay) {
    auto model = std::make_unique<StatisticsViewModel>(registry);
    // The overlay flag is set before completion, as QML would do it, so the first snapshot and
    // rows are already made for the right view.
    model->setOverlay(overlay);
    model->classBegin();
    model->componentComplete();
    return model;
  }
};

TEST_F(StatsViewModelTest, PanelFiguresOfAnSrtStream) {
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = kSrtRead;
  host.ioStatsJson[ondrel_glint::kNodeVideoDecoder] = kVideoDecoder;
  host.ioStatsJson[ondrel_glint::kNodeAudioDecoder] = kAudioDecoder;
  auto panel = Shown(false);
  EXPECT_EQ(panel->view(), StatisticsViewModel::Placeholder);  // before the first poll
  PlayReady("srt://:9000?mode=listener");
  int rebuilt = 0;
  // Connected after PlayReady, so updates during start-up are not counted and one poll must give
  // exactly one changed signal.
  QObject::connect(panel.get(), &StatisticsViewModel::changed, [&rebuilt] { ++rebuilt; });
  Poll();
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(panel->view(), StatisticsViewModel::Srt);
  // The list pins the whole order: five status rows, the SRT and load figures, then the stream
  // rows. No videoRectChanged event was sent, so the size is still 1x1 and the ratio 1.77777,
  // which differs from the fallback and is therefore printed.
  EXPECT_EQ(Texts(panel->rows()),
            (QStringList{"Status=Playing", "Uptime=1h, 2min, 5s", "Resolution=1x1", "Display Rate=25.00",
                         "Aspect Ratio=177777/100000", "SRT State=Connected", "SRT Mode=Listener",
                         "Packets Received=45,678", "Dropped Packets=1", "Lost Packets=3", "RTT=< 1 ms", "Latency=118",
                         "Bitrate=4.1 Mbps", "CPU=12%", "Memory=286mb", "Video ID=256", "Video Codec=h264",
                         "Frame Rate=25.00", "Audio ID=257", "Audio Codec=aac", "Audio Channel(s)=2",
                         "Audio Sample Rate=48000"}));

  // No audio rows in no-audio mode (from the next poll on).
  registry.get<AppPrefs>().prefs().noAudioMode = true;
  // The preference is read when the rows are rebuilt, so a poll is needed before the audio rows
  // go.
  Poll();
  EXPECT_FALSE(Texts(panel->rows()).join(",").contains("Audio"));
}

// Before the player has rendered a picture, the engine reports no interval and the shape is
// the fallback: the two figures say they are not known yet, then follow the picture.
TEST_F(StatsViewModelTest, PictureFiguresReadNotAvailableUntilAPictureIsRendered) {
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = kSrtRead;
  // An interval of 0 fails the "> 0" test in statusRows, which gives N/A instead of "Infinity".
  host.avgRenderTime = 0;
  auto panel = Shown(false);
  PlayReady("srt://:9000?mode=listener");
  // A picture rectangle of zeros makes the engine use its fallback ratio, the one value that
  // statusRows shows as N/A.
  Event({{"event", "videoRectChanged"}, {"width", int64_t{0}}, {"height", int64_t{0}},
         {"aspectWidth", int64_t{0}}, {"aspectHeight", int64_t{0}}});
  Poll();
  const QStringList before = Texts(panel->rows());
  EXPECT_TRUE(before.contains("Display Rate=N/A")) << before.join(", ").toStdString();
  EXPECT_TRUE(before.contains("Aspect Ratio=N/A")) << before.join(", ").toStdString();

  host.avgRenderTime = 40000;
  // 1920 by 1080 with a 1:1 aspect gives the 16/9 expected below.
  Event({{"event", "videoRectChanged"}, {"width", int64_t{1920}}, {"height", int64_t{1080}},
         {"aspectWidth", int64_t{1}}, {"aspectHeight", int64_t{1}}});
  Poll();
  const QStringList after = Texts(panel->rows());
  EXPECT_TRUE(after.contains("Display Rate=25.00")) << after.join(", ").toStdString();
  EXPECT_TRUE(after.contains("Aspect Ratio=16/9")) << after.join(", ").toStdString();
}

TEST_F(StatsViewModelTest, OverlayFiguresAndLegends) {
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = kSrtRead;
  auto overlay = Shown(true);
  EXPECT_EQ(overlay->view(), StatisticsViewModel::Text);  // the overlay has no placeholder
  // Nothing has been played, so the host's figures are not in use yet: 62.50 is the rate for an
  // interval of 16000, not for the 40000 set in the fixture.
  EXPECT_EQ(Texts(overlay->columns()[0]),
            (QStringList{"Status=Unset", "Uptime=N/A", "Resolution=1x1", "Display Rate=62.50"}));
  EXPECT_EQ(Texts(overlay->columns()[1]), (QStringList{"Aspect Ratio=177777/100000", "Bytes Received=0", "Bitrate=0"}));
  EXPECT_EQ(Texts(overlay->columns()[2]), (QStringList{"CPU=0%", "Memory=0"}));

  PlayReady("srt://127.0.0.1:9000");
  Poll();
  EXPECT_EQ(overlay->view(), StatisticsViewModel::Srt);
  EXPECT_EQ(Texts(overlay->rows()),
            (QStringList{"Packets Received=45,678", "Dropped Packets=1", "Lost Packets=3", "Bitrate=4.1 Mbps"}));
  EXPECT_EQ(overlay->delayLegend(), (QStringList{"RCV BUF 120.0", "RTT <1", "LAT 118"}));
  // The received rate is 5.0 * 1000 = 5000, shown as "5k", and the 2048 retransmitted bytes show
  // as "2k". The link's 1000 is still too small for a suffix.
  EXPECT_EQ(overlay->bandwidthLegend(), (QStringList{"RCV RATE 5k", "RETRANS 2k", "LINK 1000"}));
  EXPECT_EQ(overlay->entry().verticalLines, 2);
  // The buffer's 120 is the highest delay, and the overlay's two grid intervals split it into
  // steps of 60.
  EXPECT_EQ(overlay->axisValues(StatisticsViewModel::Delay), (QList<double>{0.0, 60.0, 120.0}));
}

TEST_F(StatsViewModelTest, ViewsFollowTheEndPoint) {
  struct Case {
    const char* read;
    StatisticsViewModel::View panel;
    bool connectionStats;
    QStringList srtRows;  // RTT, Latency and the counters when in the SRT view
  };
  // The cases go from no end point, to one without SRT, to SRT without connection statistics, to
  // SRT with an empty set. The last two differ in their figures: 0 and N/A when the set is absent,
  // -1 when it is there but its fields are unset.
  const Case cases[] = {
      {R"({"input_stats":{}})", StatisticsViewModel::Placeholder, false, {}},
      {R"({"input_stats":{"endpoints":[{"add_counter":{"bytes":"5"}}]}})", StatisticsViewModel::Text, false, {}},
      {R"({"input_stats":{"endpoints":[{"srt_stats":{"mode":"CONNECTION_MODE_CALLER","state":"CONNECTION_STATE_CONNECTING"}}]}})",
       StatisticsViewModel::Srt, false,
       {"Packets Received=0", "Dropped Packets=0", "Lost Packets=0", "RTT=N/A", "Latency=0"}},
      {R"({"input_stats":{"endpoints":[{"srt_stats":{"mode":"CONNECTION_MODE_CALLER","stats":[{}]}}]}})",
       StatisticsViewModel::Srt, true,
       {"Packets Received=-1", "Dropped Packets=-1", "Lost Packets=-1", "RTT=-1 ms", "Latency=-1"}},
  };
  PlayReady("srt://127.0.0.1:9000");
  // One panel goes through all the cases, so each poll must also clear what the previous case
  // left.
  auto panel = Shown(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    host.ioStatsJson[ondrel_glint::kNodeInputReader] = c.read;
    Poll();
    EXPECT_EQ(panel->view(), c.panel);
    EXPECT_EQ(panel->hasConnectionStats(), c.connectionStats);
    if (c.panel == StatisticsViewModel::Srt) {
      // Seven rows come first, five of status plus SRT State and SRT Mode; the next five are the
      // three counters, RTT and Latency.
      EXPECT_EQ(Texts(panel->rows()).mid(7, 5), c.srtRows);
    }
    if (c.panel == StatisticsViewModel::Text) {
      // Index 5 is the first row after the five status rows.
      EXPECT_EQ(Texts(panel->rows()).at(5), "Bytes Received=5");
    }
  }
}

TEST_F(StatsViewModelTest, AudioOnlyProgramsLeaveOutThePictureFigures) {
  // An empty counter still makes an end point, so the panel shows its text figures with 0 bytes
  // instead of the placeholder.
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = R"({"input_stats":{"endpoints":[{"add_counter":{}}]}})";
  PlayReady("udp://127.0.0.1:5000", {AudioStream(257, "eng")});
  auto panel = Shown(false);
  auto overlay = Shown(true);
  Poll();
  EXPECT_EQ(Texts(panel->rows()).mid(0, 3), (QStringList{"Status=Playing", "Uptime=N/A", "Bytes Received=0"}));
  // Status and uptime are all that remain, so the second column has no aspect ratio to begin with.
  EXPECT_EQ(overlay->columns()[0]->size(), 2);
  EXPECT_EQ(Texts(overlay->columns()[1]), (QStringList{"Bytes Received=0", "Bitrate=0"}));
}

TEST_F(StatsViewModelTest, TogglesRegistrationAndReset) {
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = kSrtRead;
  PlayReady("srt://127.0.0.1:9000");
  ChartDataState& chart = registry.get<ChartDataState>();
  {
    auto panel = Shown(false);
    auto overlay = Shown(true);
    EXPECT_EQ(chart.chartEntries().size(), 2u);
    panel->toggleDelayLine(0);
    panel->toggleDelayLine(2);
    EXPECT_EQ(panel->showDelayLines(), (QList<bool>{false, true, false}));
    EXPECT_EQ(overlay->showDelayLines(), (QList<bool>{true, true, true}));  // each view its own
    Poll();
    EXPECT_EQ(panel->delayMaxY(), 0);  // the round trip alone reads 0
    EXPECT_EQ(panel->delayInterval(), 1);
    EXPECT_EQ(overlay->delayMaxY(), 120);

    QLineSeries line;
    panel->fillSeries(&line, ChartDataState::Latency);
    ASSERT_EQ(line.count(), ChartDataState::maxSampleCount);
    EXPECT_EQ(line.at(299), QPointF(301, 118));  // the poll at ready, then this one
    // Each poll moves the 300-point window on by one: x began as 0 to 299, and two polls make it 2
    // to 301.
    EXPECT_EQ(panel->xRange(StatisticsViewModel::Delay), (QVariantMap{{"min", 2.0}, {"max", 301.0}}));
    EXPECT_EQ(panel->axisValues(StatisticsViewModel::Delay), QList<double>{0.0});

    // Forgets the calls made during playback, so the list checked below holds those of the reset
    // alone.
    host.ClearCalls();
    panel->resetStatistics();
    EXPECT_EQ(chart.latencyPoints().size(), ChartDataState::maxSampleCount);
    EXPECT_EQ(chart.latencyPoints().last(), QPointF(299, 0));
    // The reset was asked of the panel, yet the overlay's axis drops as well because both draw on
    // the same chart data.
    EXPECT_EQ(overlay->delayMaxY(), 0);
    // The player's reset calls reach the host through the scheduler, so they must be run before
    // the host's call list is read.
    scheduler.advance(0);
    EXPECT_EQ(host.Methods(), (std::vector<std::string>{"resetIOStats", "resetIOStats", "resetIOStats",
                                                         "resetPipeLineIOStats", "resetSRTStats"}));
  }
  EXPECT_TRUE(chart.chartEntries().empty());  // the views took their entries with them
}
