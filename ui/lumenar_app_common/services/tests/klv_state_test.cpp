// The KLV metadata state: packets flattened into entries, PIDs in text order, the throttled
// change signal, the security set that outlives its packet, angles and the overlay's PID
// chosen from new program information.
#include <QtMessageHandler>

#include "lumenar_app_common/services/klv_state.h"
#include "services_fixture.h"
#include "testing/qt_log_capture.h"

using namespace lumenar;
using services_testing::Pat;
using services_testing::Pmt;
using services_testing::ProgramChanged;
using services_testing::ServicesTest;
using services_testing::VideoStream;

namespace {


std::string KlvStream(int pid) {
  return R"({"stream_desc":{"program_id":{"program_id":)" + std::to_string(pid) +
         R"(},"sample_type":"SAMPLE_TYPE_DATA_CES","data_desc":{"data_type":"DATA_TYPE_KLV"}}})";
}

// A packet as the engine writes it: one top member whose "items" are the records.
QString Packet(const QString& records) { return R"({"UAS Datalink LS":{"items":[)" + records + "]}}"; }

const QString kPlatform = R"({"type":"item","key":"2","name":"Precision Time Stamp","value":1,"displayValue":"t"})";

}  // namespace

class KlvStateTest : public ServicesTest {
 protected:
  KlvStateTest() {
    registry.registerLazySingleton<VideoPlayerKLVDataState>(
        [this] { return std::make_unique<VideoPlayerKLVDataState>(registry, scheduler); });
  }
  VideoPlayerKLVDataState& klv() { return registry.get<VideoPlayerKLVDataState>(); }

  // Counts klvChanged pulses.
  int pulses = 0;
  void Count() { QObject::connect(&klv(), &VideoPlayerKLVDataState::klvChangedChanged, [this] { ++pulses; }); }
};

TEST_F(KlvStateTest, PidsSortAsTextAndTheFirstOpensWhenASecondArrives) {
  klv().processNewKLVData("481", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_SYNC, Packet(kPlatform));
  EXPECT_FALSE(klv().klvItems().at("481").basicExpanded);
  klv().processNewKLVData("1000", VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_ASYNC, Packet(kPlatform));
  EXPECT_EQ(klv().pids(), (QStringList{"1000", "481"}));
  EXPECT_EQ(klv().pidCount(), 2);
  EXPECT_TRUE(klv().klvItems().at("1000").basicExpanded);
  EXPECT_TRUE(klv().klvItems().at("1000").extendedExpanded);
  EXPECT_FALSE(klv().klvItems().at("481").basicExpanded);
  // The subtype is the first event's.
  klv().processNewKLVData("481", VideoPlayerKLVDataState::DATA_SUBTYPE_TEST100, Packet(kPlatform));
  EXPECT_EQ(klv().subTypeOf("481"), VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_SYNC);
  EXPECT_EQ(klv().klvItems().at("481").jsonText, Packet(kPlatform));
}

TEST_F(KlvStateTest, NotifiesEvery250msAndOnEveryNewPid) {
  Count();
  scheduler.advance(300);
  klv().processNewKLVData("100", 1, Packet(kPlatform));  // a new PID: notified
  EXPECT_EQ(pulses, 1);
  scheduler.advance(100);
  klv().processNewKLVData("100", 1, Packet(kPlatform));  // 100 ms later: stored only
  EXPECT_EQ(pulses, 1);
  klv().processNewKLVData("200", 1, Packet(kPlatform));  // a new PID, whatever the time
  EXPECT_EQ(pulses, 2);
  scheduler.advance(250);
  klv().processNewKLVData("100", 1, Packet(kPlatform));  // exactly 250 ms: not more than 250
  EXPECT_EQ(pulses, 2);
  scheduler.advance(1);
  klv().processNewKLVData("100", 1, Packet(kPlatform));
  EXPECT_EQ(pulses, 3);
}

TEST_F(KlvStateTest, FlattensMapValuesSecurityItemsAndAngles) {
  const QString security =
      R"({"type":"lds","key":"48","items":[{"key":"1","name":"Security Classification","value":"UNCLASSIFIED"},)"
      R"({"key":"2","name":"Classifying Country Coding","value":1,"displayValue":"ISO-3166 Two Letter"}]})";
  const QString laser = R"({"type":"item","key":"47","name":"Generic Flag","value":{"Laser Range":{"value":1,"displayValue":"on"}}})";
  const QString elevation = R"({"type":"item","key":"19","name":"Sensor Relative Elevation","value":-10.5,"displayValue":"x"})";
  const QString azimuth = R"({"type":"item","key":"18","name":"Sensor Relative Azimuth","value":725,"displayValue":"725 deg"})";
  const QString other = R"({"type":"other","key":"99"})";
  klv().processNewKLVData("500", 1, Packet(kPlatform + "," + laser + "," + security + "," + elevation + "," + azimuth + "," + other));

  const QVariantList entries = klv().entriesOf("500");
  ASSERT_EQ(entries.size(), 7);
  EXPECT_EQ(entries[0].toMap().value("key"), "2");
  EXPECT_EQ(entries[1].toMap(), (QVariantMap{{"value", qint64{1}}, {"displayValue", "on"}, {"key", "47"}}));
  EXPECT_EQ(entries[2].toMap().value("displayValue"), "349.50°");
  EXPECT_EQ(entries[2].toMap().value("value").toDouble(), -10.5);  // the value itself stays
  EXPECT_EQ(entries[3].toMap().value("displayValue"), "725 deg");  // an integer keeps the engine's text
  EXPECT_EQ(entries[4].toMap(), (QVariantMap{{"headerName", "Security Local Set"}}));
  EXPECT_EQ(entries[5].toMap().value("key"), "48.1");
  EXPECT_EQ(entries[5].toMap().value("name"), "    Security Classification");
  EXPECT_EQ(entries[5].toMap().value("displayValue"), "UNCLASSIFIED");
  EXPECT_EQ(entries[6].toMap().value("key"), "48.2");
  EXPECT_EQ(entries[6].toMap().value("displayValue"), "ISO-3166 Two Letter");

  // A later packet without the set still ends with it.
  klv().processNewKLVData("500", 1, Packet(kPlatform));
  const QVariantList later = klv().entriesOf("500");
  ASSERT_EQ(later.size(), 4);
  EXPECT_EQ(later[1].toMap().value("headerName"), "Security Local Set");
  EXPECT_EQ(later[3].toMap().value("key"), "48.2");
}

TEST_F(KlvStateTest, AnglesWrapIntoOneTurnWithTwoDecimals) {
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {{"-10.5", "349.50°"}, {"725.0", "5.00°"}, {"359.999", "360.00°"}, {"0.0", "0.00°"}, {"-360.0", "0.00°"}};
  for (const auto& c : cases) {
    klv().processNewKLVData("1", 1, Packet(QString(R"({"type":"item","key":"18","name":"a","value":%1})").arg(c.value)));
    EXPECT_EQ(klv().entriesOf("1")[0].toMap().value("displayValue"), c.shown) << c.value;
  }
}

TEST_F(KlvStateTest, MalformedPacketsAreLoggedAndNotified) {
  Count();
  klv().processNewKLVData("7", 1, Packet(kPlatform));
  const QVariantList before = klv().entriesOf("7");
  pulses = 0;
  ui_testing::QtLogCapture capture;
  // The last two fail part-way, after records that read: the entries stay those of the
  // packet before, not the records read up to the failure.
  for (const char* text :
       {"not json", "{}", R"({"a":{"items":5}})", R"({"a":{"items":[{"type":"lds","items":[{"key":1,"name":"n"}]}]}})",
        R"({"a":{"items":[{"type":"item","key":"19","name":"e","value":-10.5},5]}})"}) {
    klv().processNewKLVData("7", 1, text);
    EXPECT_EQ(klv().entriesOf("7"), before) << text;
  }
  capture.Stop();
  const QStringList logged = capture.lines();
  ASSERT_EQ(logged.size(), 5);
  for (const QString& line : logged) EXPECT_TRUE(line.startsWith("KLV Error: ")) << line.toStdString();
  EXPECT_EQ(pulses, 0);
  EXPECT_EQ(klv().pidCount(), 1);
}

TEST_F(KlvStateTest, ProgramInformationChoosesTheOverlayPid) {
  registry.get<AppData>();
  klv();  // subscribed before the stream opens
  ASSERT_TRUE(Run(engine().openVideoPlayer("udp://:5000")).Get());
  scheduler.advance(0);
  Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256)})}, {256}, {-1}, 1));  // ready: a drop of its own
  const struct {
    std::vector<int> klvPids;
    bool shown;
    const char* selected;
    const char* expected;
  } cases[] = {
      {{480, 500}, true, "500", "500"}, {{480}, true, "500", "480"}, {{}, true, "500", ""}, {{480}, false, "", ""}};
  int program = 1;
  for (const auto& c : cases) {
    klv().processNewKLVData("999", 1, Packet(kPlatform));
    klv().setShowKLVOverlay(c.shown);
    klv().setSelectedPID(c.selected);
    std::vector<std::string> streams{VideoStream(256)};
    for (int pid : c.klvPids) streams.push_back(KlvStream(pid));
    ++program;  // a new program each time, so the information is new
    Event(ProgramChanged(Pat({program}), {Pmt(program, streams)}, {256}, {-1}, program));
    EXPECT_EQ(klv().selectedPID(), c.expected);
    EXPECT_EQ(klv().showKLVOverlay(), QString(c.expected) != "");
    EXPECT_TRUE(klv().klvItems().empty());
    EXPECT_EQ(klv().pidCount(), 0);
  }
}
