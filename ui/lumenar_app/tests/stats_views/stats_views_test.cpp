// The metadata and statistics views offscreen over the fake plugin: the statistics panel's
// figures, graphs, toggles and reset; the metadata panel's blank page, tabs and tiles; the
// metadata overlay's boxes and compass; the statistics overlay's legends and width.
#include <QLineSeries>
#include <QPointer>

#include "klv_fixture.h"
#include "lumenar_app/presentation/meta_overlay/meta_overlay.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "ondrel_glint/src/messages.g.h"
#include "views_fixture.h"

using namespace lumenar;
using views_testing::AudioStream;
using views_testing::SrtRead;

namespace {

// Show compiles these sources under a URL in qrc:/Lumenar/App, so the relative imports of the two
// overlays resolve from that folder.
const QByteArray kStatisticsPanel = "import QtQuick\nimport Lumenar.Common.Widgets\nStatsPanel {}\n";
const QByteArray kMetadataPanel = "import QtQuick\nimport Lumenar.Common.Widgets\nMetadataPanel {}\n";
const QByteArray kMetaOverlay = "import QtQuick\nimport \"meta_overlay\"\nMetaDataOverlay {}\n";
const QByteArray kStatsOverlay = "import QtQuick\nimport \"stats_overlay\"\nStatisticsOverlay {}\n";

// A line of a graph by its object name ("line0" is drawn first).
QLineSeries* Line(QQuickItem* graph, const char* name) {
  // Takes the result of Find unchecked: a missing graph gives null, as a missing line does.
  if (!graph) return nullptr;
  for (const QVariant& line : graph->property("lines").toList()) {
    // An entry that is no line series casts to null and is passed over.
    auto* series = qobject_cast<QLineSeries*>(line.value<QObject*>());
    if (series && series->objectName() == QLatin1String(name)) return series;
  }
  return nullptr;
}

}  // namespace

// Each test gets its own fixture, whose constructor empties the captured messages and sets the
// fake plugin's render time, memory use and link rate.
class StatsViewsTest : public views_testing::ViewsTest {};

TEST_F(StatsViewsTest, StatisticsPanelFiguresPlaceholderAndReset) {
  Show(kStatisticsPanel, QSize(366, 1400));  // tall enough to show the reset button unscrolled
  EXPECT_TRUE(Shown("placeholder"));  // before the first poll: no end point
  EXPECT_EQ(TextOf("placeholderTitle"), "No Statistics\nAvailable");

  host.ioStatsJson[ondrel_glint::kNodeInputReader] =
      R"({"runtime_seconds":"3725","input_stats":{"endpoints":[{"add_counter":{"bytes":"1234567"}}]}})";
  PlayReady("udp://127.0.0.1:5000");
  Poll();
  EXPECT_TRUE(Shown("statsText"));
  EXPECT_FALSE(Shown("placeholder"));
  // 3725 seconds are 3600 + 2 * 60 + 5.
  EXPECT_EQ(TextOf("value:Uptime"), "1h, 2min, 5s");
  // The fixture's render time of 40000 gives 1,000,000 / 40,000 = 25 frames a second.
  EXPECT_EQ(TextOf("value:Display Rate"), "25.00");
  EXPECT_EQ(TextOf("value:Bytes Received"), "1,234,567");
  // The fixture's 300,000,000 bytes divided by 1,048,576 are 286.1, shown without the fraction.
  EXPECT_EQ(TextOf("value:Memory"), "286mb");

  // An SRT end point whose connection statistics have not come yet.
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = SrtRead("12", false);
  Poll();
  // The SRT block needs only the end point's srt_stats, the graphs also need the stats array
  // inside it. Until that comes the figures show placeholders.
  EXPECT_TRUE(Shown("srtStats"));
  EXPECT_FALSE(Shown("graphs"));
  EXPECT_EQ(TextOf("value:RTT"), "N/A");
  EXPECT_EQ(TextOf("value:Latency"), "0");
  EXPECT_EQ(TextOf("value:Packets Received"), "0");

  host.ioStatsJson[ondrel_glint::kNodeInputReader] = SrtRead();
  Poll();
  EXPECT_TRUE(Shown("graphs"));
  // SrtRead reports an rtt of 0, which is shown as a bound and not as zero or N/A.
  EXPECT_EQ(TextOf("value:RTT"), "< 1 ms");
  QQuickItem* delay = Find("delayGraph");
  ASSERT_NE(Line(delay, "line2"), nullptr);
  EXPECT_EQ(Line(delay, "line2")->count(), ChartDataState::maxSampleCount);
  EXPECT_EQ(Line(delay, "line2")->at(299).y(), 118);  // "Lat"

  // Forgets the calls made by playing and polling, so the list compared below holds only what the
  // click caused.
  host.ClearCalls();
  Click(Find("resetStatistics"));
  const auto reads = host.CallsOf("resetIOStats");
  ASSERT_EQ(reads.size(), 3u);
  // Compares the whole list, so the order counts and an extra call to the plugin fails the test
  // too.
  EXPECT_EQ(host.Methods(), (std::vector<std::string>{"resetIOStats", "resetIOStats", "resetIOStats",
                                                       "resetPipeLineIOStats", "resetSRTStats"}));
  for (const char* series : {"line0", "line1", "line2"}) {
    QLineSeries* line = Line(delay, series);
    ASSERT_EQ(line->count(), ChartDataState::maxSampleCount) << series;
    // A reset flattens a series and does not empty it: each point keeps its index as x and drops
    // to y 0, so the count stays at maxSampleCount.
    for (int i = 0; i < line->count(); ++i) ASSERT_EQ(line->at(i), QPointF(i, 0)) << series << " " << i;
  }
  // The fixture captures messages above debug and info level, so a QML warning, such as a binding
  // to an undefined value, fails the test even when the figures are right.
  EXPECT_TRUE(views_testing::captured.isEmpty()) << views_testing::captured.join("\n").toStdString();
}

TEST_F(StatsViewsTest, StatisticsPanelTogglesChangeOnlyTheirGraph) {
  host.ioStatsJson[ondrel_glint::kNodeInputReader] = SrtRead();
  PlayReady("srt://:9000?mode=listener");
  Show(kStatisticsPanel, QSize(366, 900));
  Poll();
  QQuickItem* delay = Find("delayGraph");
  QQuickItem* bandwidth = Find("bandwidthGraph");
  ASSERT_TRUE(delay && bandwidth);
  // Looked up inside the delay toggles, so a toggle of the same name elsewhere in the panel cannot
  // be clicked by mistake.
  QQuickItem* rcvBuf = FindIn(Find("delayToggles"), "toggle0");
  Click(rcvBuf);
  // The line hides with the click itself; no poll is needed for that, unlike for the axis below.
  EXPECT_FALSE(Line(delay, "line0")->isVisible());
  EXPECT_TRUE(Line(delay, "line1")->isVisible());
  for (const char* series : {"line0", "line1", "line2"}) EXPECT_TRUE(Line(bandwidth, series)->isVisible()) << series;

  // With all three delay series off the axis runs from 0 to 0 after the next poll.
  Click(FindIn(Find("delayToggles"), "toggle1"));
  Click(FindIn(Find("delayToggles"), "toggle2"));
  Poll();
  QStringList labels;
  for (QQuickItem* label : FindAll(delay, "axisLabel")) labels << label->property("text").toString();
  // An axis from 0 to 0 must give one label, not a column of equal ones.
  EXPECT_EQ(labels, QStringList{"0"});
  EXPECT_EQ(Texts("value:SRT Mode"), QStringList{"Listener"});
}

TEST_F(StatsViewsTest, MetadataPanelTabsAndTiles) {
  Show(kMetadataPanel, QSize(366, 800));
  EXPECT_TRUE(Shown("blankPage"));
  EXPECT_EQ(TextOf("blankTitle"), "No Metadata\nAvailable");

  PlayReady("udp://127.0.0.1:5000");
  // Hands the data straight to the KLV state, without an event from the plugin.
  klv().processNewKLVData("481", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_SYNC, klv_fixture::Pid481Json());
  EXPECT_TRUE(Shown("tabs"));
  EXPECT_TRUE(Shown("basicTab"));
  // Texts leaves out invisible items, so the values of a closed tab or tile do not appear in the
  // list.
  const QStringList basic = Texts("metaValue");
  EXPECT_TRUE(basic.contains("ALPHA-7")) << basic.join("|").toStdString();
  // The list is searched for a whole text, not a part of one: a value reading "SECRET//USA" would
  // not match.
  EXPECT_TRUE(basic.contains("SECRET//"));

  // New data for the only PID shows in its tab (once the notices' interval is over).
  scheduler.advance(VideoPlayerKLVDataState::kNotifyIntervalMs + 1);
  klv().processNewKLVData("481", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_SYNC,
                          klv_fixture::Pid481Json().replace("ALPHA-7", "ALPHA-8"));
  EXPECT_TRUE(Texts("metaValue").contains("ALPHA-8")) << Texts("metaValue").join("|").toStdString();

  Click(Find("tabExtended"));
  EXPECT_TRUE(Shown("extendedTab"));
  EXPECT_FALSE(Shown("basicTab"));
  EXPECT_TRUE(Texts("metaValue").contains("REL TO USA"));

  // A second PID: one tile per PID, the first in order open.
  klv().processNewKLVData("1000", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_ASYNC, klv_fixture::Pid1000Json());
  // 1000 stands before 481: this is the order of the texts, '1' before '4', and neither that of
  // the numbers nor that of arrival.
  EXPECT_EQ(Texts("tileTrailing"), (QStringList{"PID 1000 ASYNC", "PID 481 SYNC"}));
  EXPECT_TRUE(Texts("metaValue").contains("BRAVO-2"));
  EXPECT_FALSE(Texts("metaValue").contains("ALPHA-8"));  // PID 481's tile is closed
  // New data for an open tile's PID shows in the tile.
  scheduler.advance(VideoPlayerKLVDataState::kNotifyIntervalMs + 1);
  klv().processNewKLVData("1000", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_ASYNC,
                          klv_fixture::Pid1000Json().replace("BRAVO-2", "BRAVO-3"));
  EXPECT_TRUE(Texts("metaValue").contains("BRAVO-3")) << Texts("metaValue").join("|").toStdString();
  EXPECT_TRUE(views_testing::captured.isEmpty()) << views_testing::captured.join("\n").toStdString();
}

TEST_F(StatsViewsTest, MetadataOverlayWithoutDataAndWithABearing) {
  Show(kMetaOverlay, QSize(1073, 600));
  // Reads line0, line1 and so on up to the first number missing. A box that is not found gives an
  // empty list, so the comparison fails with a message instead of a crash.
  const auto lines = [this](const char* box) {
    QStringList out;
    QQuickItem* found = Find(box);
    if (!found) return out;
    for (int i = 0;; ++i) {
      QQuickItem* line = FindIn(found, QStringLiteral("line%1").arg(i).toLatin1().constData());
      if (!line) break;
      out << line->property("fullText").toString();
    }
    return out;
  };
  EXPECT_EQ(lines("topLeft"), (QStringList{"n/a", "REL AZ  n/a", "REL EL  n/a"}));
  EXPECT_EQ(lines("topCenter"), QStringList{"UNKNOWN CLASSIFICATION"});
  EXPECT_EQ(lines("topRight"), (QStringList{"n/a", "n/a  LAT", "n/a  LON", "n/a  ALT"}));
  EXPECT_EQ(lines("bottomRight"), (QStringList{"n/a  SR", "n/a  TW", "n/a  HFOV", "n/a  VFOV"}));
  EXPECT_EQ(lines("bottomLeft"), (QStringList{"Laser Rangefinder", "Laser OFF", "Laser Sensor PRF Code  n/a"}));
  EXPECT_EQ(lines("bottomCenter"), (QStringList{"FT  n/a", "n/a"}));
  // The heights checked here fit 22 plus 20 a line: one line gives 42, the four lines at the
  // bottom right 102, and the two classification lines further down 62.
  EXPECT_EQ(Find("topCenter")->height(), 42);
  EXPECT_EQ(Find("bottomRight")->height(), 102);
  EXPECT_EQ(TextOf("compassNorth"), "N/A");
  EXPECT_EQ(Find("compassDial")->rotation(), 0);
  EXPECT_EQ(Find("topLeft")->x(), 25);

  PlayReady("udp://127.0.0.1:5000");
  klv().setSelectedPID("481");
  klv().processNewKLVData("481", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_SYNC, klv_fixture::Pid481Json());
  EXPECT_EQ(TextOf("compassNorth"), "N");
  // The sum 370 wraps to 10, and the dial turns the other way: 360 - 10 = 350.
  EXPECT_NEAR(Find("compassDial")->rotation(), 350, 0.01);  // heading 350 + azimuth 20
  EXPECT_NEAR(Find("compassArrow")->rotation(), 350, 0.01);
  EXPECT_EQ(lines("bottomCenter").last(), "MT  2023-11-14T22:13:20.12Z");
  // The space at the end of the second line is part of the expected text.
  EXPECT_EQ(lines("topCenter"), (QStringList{"SECRET//USA", "SI REL TO USA FVEY "}));
  EXPECT_EQ(Find("topCenter")->height(), 62);
  EXPECT_EQ(Find("bottomRight")->height(), 162);  // with the frame centre

  registry().get<PlayerControlState>().setFullScreen(true);
  // Emitted after the value is set, so whatever reacts to the signal reads the new state.
  emit registry().get<PlayerControlState>().fullScreenStateChanged();
  EXPECT_EQ(Find("topLeft")->x(), 120);
  EXPECT_EQ(Find("compass")->x(), 120);
  // The margin of 120 holds at the bottom as at the left, which puts the top of the box at 420.
  EXPECT_EQ(Find("bottomCenter")->y(), 600 - 120 - 60);
  EXPECT_TRUE(views_testing::captured.isEmpty()) << views_testing::captured.join("\n").toStdString();
}

TEST(MetaDataOverlayModelTest, BearingAndTopLeftWidth) {
  const auto entries = [](QVariant heading, QVariant azimuth) {
    QVariantList list;
    // An invalid QVariant leaves the entry out, while one holding nullptr is valid and makes an
    // entry with a null value. The cases below can so tell a missing key from an empty one.
    if (heading.isValid()) list << QVariantMap{{"key", "5"}, {"value", heading}};
    if (azimuth.isValid()) list << QVariantMap{{"key", "18"}, {"value", azimuth}};
    return list;
  };
  // The bearing is 360 less the wrapped sum of heading and azimuth: 10 + 5 gives 345, and -30
  // wraps to 330 and gives 30. A sum of 0 gives 360, not 0. If either value is missing or no
  // number, the result is 0 and not valid.
  const struct {
    QVariantList entries;
    double bearing;
    bool valid;
  } cases[] = {
      {entries(350.0, 20.0), 350, true},
      {entries(0.0, 0.0), 360, true},
      {entries(10, 5), 345, true},
      {entries(-30.0, 0.0), 30, true},
      {entries(350.0, QVariant()), 0, false},
      {entries("Out of Range", 20.0), 0, false},
      {entries(QVariant::fromValue(nullptr), 20.0), 0, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected flag, so a call that leaves it untouched fails.
    bool valid = !c.valid;
    EXPECT_DOUBLE_EQ(MetaDataOverlayModel::getBearing(c.entries, valid), c.bearing);
    EXPECT_EQ(valid, c.valid);
  }
  // The header goes before the overlay's display value when an entry has both.
  EXPECT_EQ(MetaDataOverlayModel::getValue({{"header", "H"}, {"overlayDisplayValue", "D"}}), "H");
  EXPECT_EQ(MetaDataOverlayModel::getValue({{"value", 3}}), "3");
  EXPECT_EQ(MetaDataOverlayModel::getValue({}), "n/a");
  EXPECT_EQ(MetaDataOverlayModel::calculateKLVItemWidth({}), 0);
}

TEST_F(StatsViewsTest, StatisticsOverlayLegendsAndWidth) {
  Show(kStatsOverlay, QSize(1200, 134));
  EXPECT_TRUE(Shown("statsText"));  // no placeholder
  EXPECT_EQ(Find("statisticsFrame")->width(), 710);
  EXPECT_EQ(TextOf("value:Status"), "Unset");
  // No poll has run yet, so this is the state's initial figure and not the 25.00 that the
  // fixture's render time would give.
  EXPECT_EQ(TextOf("value:Display Rate"), "62.50");
  EXPECT_EQ(TextOf("value:Aspect Ratio"), "177777/100000");
  EXPECT_EQ(TextOf("value:Memory"), "0");

  host.ioStatsJson[ondrel_glint::kNodeInputReader] = SrtRead("12", false);
  PlayReady("srt://127.0.0.1:9000");
  Poll();
  EXPECT_TRUE(Shown("srtStats"));
  EXPECT_FALSE(Shown("delayColumn"));
  EXPECT_EQ(Texts("value:Packets Received"), QStringList{"0"});

  host.ioStatsJson[ondrel_glint::kNodeInputReader] = SrtRead();
  Poll();
  // The frame grows from 710 to 900 once connection statistics bring the graphs.
  EXPECT_EQ(Find("statisticsFrame")->width(), 900);
  // The legends shorten what SrtRead and the fixture supply: 5.0 Mbps becomes 5k, 2048 bytes 2k,
  // and the link rate 125000 * 8 / 1000 = 1000.
  EXPECT_EQ(Texts("legend"), (QStringList{"RCV BUF 120.0", "RTT <1", "LAT 118", "RCV RATE 5k", "RETRANS 2k", "LINK 1000"}));
  EXPECT_EQ(Texts("value:Packets Received"), QStringList{"45,678"});
  item->setWidth(640);
  // An item narrower than the frame's 900 caps it, at once and without a poll.
  EXPECT_EQ(Find("statisticsFrame")->width(), 640);
  EXPECT_TRUE(views_testing::captured.isEmpty()) << views_testing::captured.join("\n").toStdString();
}

// A poll that keeps the number of figures updates them where they stand: the row items of
// the panel, of the overlay's columns and of its SRT figures live on with their new values.
TEST_F(StatsViewsTest, APollUpdatesTheFiguresInPlace) {
  const struct {
    const QByteArray& qml;
    QSize size;
    const char* url;
    // A plain function pointer, so the lambdas in the rows can capture nothing and get the runtime
    // as their argument.
    std::string (*read)(const std::string& runtime);
    const char* figure;
    const char* before;
    const char* after;
  } rows[] = {
      {kStatisticsPanel, QSize(366, 1400), "udp://127.0.0.1:5000",
       [](const std::string& runtime) {
         return R"({"runtime_seconds":")" + runtime + R"(","input_stats":{"endpoints":[{"add_counter":{"bytes":"1"}}]}})";
       },
       "value:Uptime", "12s", "13s"},
      {kStatsOverlay, QSize(1200, 134), "udp://127.0.0.1:5000",
       [](const std::string& runtime) {
         return R"({"runtime_seconds":")" + runtime + R"(","input_stats":{"endpoints":[{"add_counter":{"bytes":"1"}}]}})";
       },
       "value:Uptime", "12s", "13s"},
      {kStatsOverlay, QSize(1200, 134), "srt://127.0.0.1:9000",
       [](const std::string& runtime) {
         std::string read = SrtRead(runtime);
         // Depends on SrtRead containing "45678": if that text were gone, find would return npos
         // and replace would throw out_of_range.
         if (runtime == "13") read.replace(read.find("45678"), 5, "45679");
         return read;
       },
       "value:Packets Received", "45,678", "45,679"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.figure);
    host.ioStatsJson[ondrel_glint::kNodeInputReader] = row.read("12");
    PlayReady(row.url);
    // Showing a row's view destroys the one before it, but the services and the fake plugin carry
    // on from row to row.
    Show(row.qml, row.size);
    Poll();
    // Becomes null when the item is destroyed, so a row made anew is noticed and no dangling
    // pointer is read.
    const QPointer<QQuickItem> figure = Find(row.figure);
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->property("text").toString(), row.before);
    const int figures = FindAll(item.get(), row.figure).size();
    host.ioStatsJson[ondrel_glint::kNodeInputReader] = row.read("13");
    Poll();
    // Processing events in Poll does not run deferred deletions. Without this step a replaced row
    // could still be alive, and the null check would pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(figure.isNull()) << "the row was made anew";
    // Also catches an old row that lives on while another has taken its place.
    EXPECT_EQ(Find(row.figure), figure.data());
    EXPECT_EQ(figure->property("text").toString(), row.after);
    EXPECT_EQ(FindAll(item.get(), row.figure).size(), figures);
  }
  EXPECT_TRUE(views_testing::captured.isEmpty()) << views_testing::captured.join("\n").toStdString();
}

TEST_F(StatsViewsTest, TheMainScreenShowsOneOverlayOverThePicture) {
  // The root view is loaded by the window itself and takes its size. The fixture's item stays null
  // here, so lookups go through FindIn with the root.
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(1073, 720);
  view.setSource(QUrl(QString::fromLatin1(kAppRootView)));
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QQuickItem* root = view.rootObject();
  ASSERT_NE(root, nullptr);
  const auto active = [root](const char* name) {
    QQuickItem* loader = FindIn(root, name);
    // An active loader can still have no item, for instance when its source fails to load, so both
    // are required.
    return loader != nullptr && loader->property("active").toBool() && loader->property("item").value<QObject*>() != nullptr;
  };

  PlayReady("srt://127.0.0.1:9000");
  Event({{"event", "firstFrame"}});
  ASSERT_TRUE(FindIn(root, "videoFace")->isVisible());
  EXPECT_FALSE(active("statisticsOverlay"));
  EXPECT_FALSE(active("metadataOverlay"));

  klv().setShowKLVOverlay(true);
  EXPECT_TRUE(active("metadataOverlay"));
  registry().get<StatsOverlayState>().setShowing(true);  // the statistics overlay wins
  EXPECT_TRUE(active("statisticsOverlay"));
  EXPECT_FALSE(active("metadataOverlay"));
  QQuickItem* statistics = FindIn(root, "statisticsOverlay");
  EXPECT_EQ(statistics->height(), 134);
  EXPECT_EQ(statistics->width(), FindIn(root, "videoFace")->width() - 32);

  registry().get<StatsOverlayState>().setShowing(false);
  // The metadata setting was never switched off, so that overlay returns by itself.
  EXPECT_TRUE(active("metadataOverlay"));
  // Unloads the scene before the last check, so warnings raised while it is torn down count as
  // well.
  view.setSource(QUrl());
  EXPECT_TRUE(views_testing::captured.isEmpty()) << views_testing::captured.join("\n").toStdString();
}
