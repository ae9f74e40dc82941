// Pictures of the metadata and statistics panels and overlays in a real window on a private
// X server, filled from the fake plugin with the engine's statistics JSON and the engine
// decoder's KLV text: each view is drawn, grabbed and kept as a PNG in LUMENAR_SHOTS_DIR (the
// working folder when unset) for a look.
#include <QApplication>
#include <QDir>
#include <QImage>

#include <clocale>
#include <cmath>

#include "glint_xvfb.h"
#include "klv_fixture.h"
#include "ondrel_glint/src/messages.g.h"
#include "testing/picture_checks.h"
#include "views_fixture.h"

using namespace lumenar;
using views_testing::ViewsTest;

namespace {

QString ShotsDir() {
  const QString dir = qEnvironmentVariable("LUMENAR_SHOTS_DIR", QDir::currentPath());
  QDir().mkpath(dir);
  return dir;
}

// A minute of a live SRT link: a receive buffer and latency near 120 ms, a round trip of a
// few milliseconds, about 5 Mbit/s with a burst of retransmissions.
std::string Sample(int second) {
  const int buffer = 110 + static_cast<int>(12 * std::sin(second / 5.0));
  const int rtt = 3 + second % 4;
  const double rate = 4.6 + 0.8 * std::sin(second / 7.0);
  const int retrans = second < 30 ? second / 3 : 10 + (second - 30) * 4;
  return R"({"runtime_seconds":")" + std::to_string(3600 + second) +
         R"(","input_stats":{"endpoints":[{"add_counter":{"bytes":")" + std::to_string(1234567 + second * 600000) +
         R"(","bitrate_str":"4.8 Mbps"},"srt_stats":{"mode":"CONNECTION_MODE_LISTENER","state":"CONNECTION_STATE_CONNECTED",)"
         R"("stats":[{"pkt_recv":")" + std::to_string(45678 + second * 430) +
         R"(","pkt_lost_recv":3,"pkt_drop_recv":1,"rtt":)" + std::to_string(rtt) +
         R"(,"msec_recv_buf":)" + std::to_string(buffer) + R"(,"msec_recv_delay":)" + std::to_string(buffer - 2) +
         R"(,"mbps_recv_rate":)" + std::to_string(rate) + R"(,"byte_retrans":"2048","pkt_retrans_recv":)" +
         std::to_string(retrans) + "}]}}]}}";
}

using picture_checks::Look;
const QColor kShotsPanel(0x25, 0x26, 0x2C);
// The panels on their background, with their texts.
const Look kPanelText{"panel", QRect(12, 12, 366, 876), kShotsPanel, true};
// Over the picture, the overlays' boxes (their dark shade over the gradient) hold readable
// text, and the picture shows around them.
const Look kTopLeftBox{"top-left box", QRect(25, 25, 180, 80), QColor(0x2A, 0x30, 0x3A), true};
const Look kStatisticsBox{"statistics box", QRect(90, 152, 895, 128), QColor(0x27, 0x2E, 0x27), true};
const Look kPictureAbove{"picture", QRect(0, 0, 1073, 2), QColor(0x3A, 0x5A, 0x78)};

}  // namespace

class ShotsTest : public ViewsTest {
 protected:
  ShotsTest() {
    host.ioStatsJson[ondrel_glint::kNodeVideoDecoder] =
        R"({"input_stats":{"esstats":[{"format":"h264","add_framerate":{"fps_str":"25.00"}}]}})";
    host.ioStatsJson[ondrel_glint::kNodeAudioDecoder] =
        R"({"input_stats":{"esstats":[{"format":"aac","audio":{"samplerate":48000,"channels":2}}]}})";
  }
  void Live(int seconds) {
    for (int s = 0; s < seconds; ++s) {
      host.ioStatsJson[ondrel_glint::kNodeInputReader] = Sample(s);
      Poll();
    }
  }
  // Keeps the picture and checks that it looks as it should.
  void Save(const char* name, std::initializer_list<picture_checks::Look> looks = {}) {
    using namespace picture_checks;
    SCOPED_TRACE(name);
    QTest::qWait(450);  // the charts' 150 ms move has run
    picture = view.grabWindow().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    const QString path = ShotsDir() + "/" + name + ".png";
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
    for (const Look& look : looks) {
      SCOPED_TRACE(look.what);
      const QColor fill = Dominant(picture, look.area);
      EXPECT_TRUE(Near(fill, look.fill, 3)) << fill.name().toStdString() << ", not " << look.fill.name().toStdString();
      if (look.text) {
        EXPECT_GE(TextContrast(picture, look.area, fill), 4.5) << "no readable text";
      }
    }
  }
  // Lines of the charts: strongly coloured pixels in the area.
  void ExpectLines(const QRect& area) {
    EXPECT_GT(picture_checks::ShareColourful(picture, area), 0.002) << "no chart lines";
  }

  QImage picture;
};

TEST_F(ShotsTest, StatisticsPanel) {
  Show("import QtQuick\nimport Lumenar.Common.Widgets\nRectangle { color: \"#FF25262C\"; StatsPanel { x: 12; y: 12; width: parent.width - 12; height: parent.height - 24 } }\n",
       QSize(390, 900));
  Save("stats_panel_placeholder", {kPanelText});
  PlayReady("srt://:9000?mode=listener");
  Live(90);
  Save("stats_panel_srt", {kPanelText});
  ExpectLines(QRect(40, 50, 330, 110));  // the delay chart
  ExpectLines(QRect(40, 255, 330, 110));  // the bandwidth chart
  host.ioStatsJson[ondrel_glint::kNodeInputReader] =
      R"({"runtime_seconds":"3725","input_stats":{"endpoints":[{"add_counter":{"bytes":"1234567","bitrate_str":"3.2 Mbps"}}]}})";
  Poll();
  Save("stats_panel_text", {kPanelText});
}

TEST_F(ShotsTest, MetadataPanel) {
  Show("import QtQuick\nimport Lumenar.Common.Widgets\nRectangle { color: \"#FF25262C\"; MetadataPanel { x: 12; y: 12; width: parent.width - 12; height: parent.height - 24 } }\n",
       QSize(390, 900));
  Save("metadata_panel_blank", {kPanelText});
  PlayReady("udp://127.0.0.1:5000");
  klv().processNewKLVData("481", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_SYNC, klv_fixture::Pid481Json());
  Save("metadata_panel_basic", {kPanelText});
  Click(Find("tabExtended"));
  Save("metadata_panel_extended", {kPanelText});
  klv().processNewKLVData("1000", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_ASYNC, klv_fixture::Pid1000Json());
  Click(Find("tabBasic"));
  Save("metadata_panel_two_pids", {kPanelText});
}

TEST_F(ShotsTest, MetadataOverlay) {
  Show("import QtQuick\nimport \"meta_overlay\"\nRectangle { gradient: Gradient { GradientStop { position: 0; color: \"#FF3A5A78\" } GradientStop { position: 1; color: \"#FF4F6B3A\" } } MetaDataOverlay { anchors.fill: parent } }\n",
       QSize(1073, 604));
  Save("metadata_overlay_no_data", {kTopLeftBox});
  PlayReady("udp://127.0.0.1:5000");
  klv().setSelectedPID("481");
  klv().processNewKLVData("481", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_SYNC, klv_fixture::Pid481Json());
  Save("metadata_overlay", {kTopLeftBox, {"bottom-right box", QRect(883, 417, 165, 160), QColor(0x2D, 0x33, 0x31), true}});
}

TEST_F(ShotsTest, StatisticsOverlay) {
  Show("import QtQuick\nimport \"stats_overlay\"\nRectangle { gradient: Gradient { GradientStop { position: 0; color: \"#FF3A5A78\" } GradientStop { position: 1; color: \"#FF4F6B3A\" } } StatisticsOverlay { x: 16; width: parent.width - 32; y: parent.height - 16 - 134; height: 134 } }\n",
       QSize(1073, 300));
  Save("statistics_overlay_before_poll", {kStatisticsBox, kPictureAbove});
  PlayReady("srt://:9000?mode=listener");
  Live(90);
  Save("statistics_overlay_srt", {kStatisticsBox, kPictureAbove});
  ExpectLines(QRect(145, 180, 225, 30));  // the delay chart
}

int main(int argc, char** argv) {
  glint_testing::Xvfb xvfb("1600x1000x24");
  if (!xvfb.Running()) return 1;
  qputenv("QT_QPA_PLATFORM", "xcb");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
