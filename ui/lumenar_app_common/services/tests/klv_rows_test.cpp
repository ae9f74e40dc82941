// The row and line builders over what the KLV state makes of the engine's decoder output:
// the panel's groups, the overlay's boxes with the frame centre or target location, the
// security markings (with codes outside their tables) and the metadata time line.
#include <QtMessageHandler>

#include "klv_fixture.h"
#include "lumenar_app_common/services/klv_state.h"
#include "services_fixture.h"

using namespace lumenar;
using services_testing::ServicesTest;
using KLV = VideoPlayerKLVDataState;

namespace {

// "label: value" per row, a group header as "[name]".
QStringList Rows(const QVariantList& rows) {
  QStringList out;
  for (const QVariant& row : rows) {
    const QVariantMap map = row.toMap();
    if (map.contains("header")) {
      out << "[" + map.value("header").toString() + "]";
    } else {
      const QVariant value = map.contains("displayValue") ? map.value("displayValue") : map.value("value");
      out << map.value("headerName").toString() + ": " + value.toString();
    }
  }
  return out;
}

// An overlay line as it reads: prefix, value (or a header's text) and suffix.
QStringList Lines(const QVariantList& lines) {
  QStringList out;
  for (const QVariant& line : lines) {
    const QVariantMap map = line.toMap();
    const QString value = map.contains("header") ? map.value("header").toString() : map.value("overlayDisplayValue").toString();
    out << map.value("overlayPreDisplayValue").toString() + value + map.value("overlayPostDisplayValue").toString();
  }
  return out;
}

QVariantMap Security(const QString& key, const QVariant& value) {
  return {{"key", "48." + key}, {"name", "    x"}, {"value", value}, {"displayValue", value}};
}

}  // namespace

class KlvRowsTest : public ServicesTest {
 protected:
  KlvRowsTest() {
    registry.registerLazySingleton<KLV>([this] { return std::make_unique<KLV>(registry, scheduler); });
  }
  const KLVItem& Feed(const QString& pid, const QString& json) {
    registry.get<KLV>().processNewKLVData(pid, KLV::DATA_SUBTYPE_KLV_SYNC, json);
    return registry.get<KLV>().klvItems().at(pid);
  }
};

TEST_F(KlvRowsTest, PanelGroupsFromTheDecodersText) {
  const KLVItem& item = Feed("481", klv_fixture::Pid481Json());
  EXPECT_EQ(Rows(KLV::createPlatformData(item.entries)),
            (QStringList{"[Platform]", "Platform Name: ALPHA-7", "Platform Latitude: 048°07'24\" N",
                         "Platform Longitude: 011°34'04\" E", "Platform Altitude: 1200.07 m"}));
  EXPECT_EQ(Rows(KLV::createSensorData(item.entries)),
            (QStringList{"[Sensor]", "Main Sensor Name: EO Nose", "Main Sensor Relative Azimuth Angle: 20.00°",
                         "Main Sensor Relative Elevation Angle: 349.50°"}));
  // The laser's name and the frame's own time have no tag.
  EXPECT_EQ(Rows(KLV::createLaserData(item.entries)),
            (QStringList{"[Laser]", "Laser Sensor Name: n/a", "Laser Sensor Status: on", "Laser Sensor PRF Code: 1111"}));
  EXPECT_EQ(Rows(KLV::createDateTimeData(item.entries)),
            (QStringList{"[Date/Time]", "Motion Imagery Frame Date/Time: n/a",
                         "Metadata Date/Time: " + item.entries.first().toMap().value("displayValue").toString()}));
  const QStringList target = Rows(KLV::createTargetData(item.entries));
  ASSERT_EQ(target.size(), 11);
  EXPECT_EQ(target.mid(0, 2), (QStringList{"[Target]", "Slant Range: 2500.00 m"}));
  EXPECT_EQ(target.mid(8), (QStringList{"Target Latitude: n/a", "Target Longitude: n/a", "Target Elevation: n/a"}));
  EXPECT_EQ(Rows(KLV::createClassificationData(item.securityItems)),
            (QStringList{"[Classification]", "Security Classification: SECRET//",
                         "Classifying Country and Releasing Instructions Coding Method: ISO-3166 Two Letter",
                         "Classifying Country: USA", "Object Country Coding Method: GENC AdminSub",
                         "Object Country Codes: USA"}));

  // No record is changed by a builder.
  const QVariantList before = item.entries;
  KLV::createOverlayTargetData(item.entries);
  KLV::createOverlayDateTimeData(item.entries);
  EXPECT_EQ(item.entries, before);
}

TEST_F(KlvRowsTest, OverlayBoxesWithFrameCentreOrTargetLocation) {
  const KLVItem& first = Feed("481", klv_fixture::Pid481Json());
  EXPECT_EQ(Lines(KLV::createOverlaySensorData(first.entries)),
            (QStringList{"EO Nose", "REL AZ  20.00°", "REL EL  349.50°"}));
  EXPECT_EQ(Lines(KLV::createOverlayPlatformData(first.entries)),
            (QStringList{"ALPHA-7", "048°07'24\" N  LAT", "011°34'04\" E  LON", "1200.07 m  ALT"}));
  const QStringList centre = Lines(KLV::createOverlayTargetData(first.entries));
  ASSERT_EQ(centre.size(), 7);
  EXPECT_TRUE(centre[4].endsWith("  FC LAT") && centre[5].endsWith("  FC LON") && centre[6].endsWith("  FC EL")) << centre.join("|").toStdString();
  EXPECT_EQ(Lines(KLV::createOverlayLaserData(first.entries)),
            (QStringList{"Laser Rangefinder", "Laser on", "Laser Sensor PRF Code  1111"}));
  EXPECT_EQ(Lines(KLV::createOverlayDateTimeData(first.entries)), (QStringList{"FT  n/a", "MT  2023-11-14T22:13:20.12Z"}));
  EXPECT_EQ(Lines(KLV::createOverlayClassificationData(first.securityItems)), (QStringList{"SECRET//USA", "SI REL TO USA FVEY "}));

  const KLVItem& second = Feed("1000", klv_fixture::Pid1000Json());
  const QStringList location = Lines(KLV::createOverlayTargetData(second.entries));
  ASSERT_EQ(location.size(), 7);
  EXPECT_EQ(location.mid(0, 4), (QStringList{"n/a  SR", "n/a  TW", "n/a  HFOV", "n/a  VFOV"}));
  EXPECT_TRUE(location[4].endsWith("  TL LAT") && location[6].endsWith("  TL EL")) << location.join("|").toStdString();
  EXPECT_EQ(Lines(KLV::createOverlayClassificationData(second.securityItems)), QStringList{"UNKNOWN CLASSIFICATION"});
  EXPECT_EQ(Lines(KLV::createOverlayLaserData(second.entries)),
            (QStringList{"Laser Rangefinder", "Laser OFF", "Laser Sensor PRF Code  n/a"}));
  EXPECT_TRUE(KLV::createClassificationData(second.securityItems).isEmpty());
}

TEST_F(KlvRowsTest, EmptyEntriesReadNotAvailableEverywhere) {
  const QVariantList none;
  EXPECT_EQ(Lines(KLV::createOverlaySensorData(none)), (QStringList{"n/a", "REL AZ  n/a", "REL EL  n/a"}));
  EXPECT_EQ(Lines(KLV::createOverlayPlatformData(none)), (QStringList{"n/a", "n/a  LAT", "n/a  LON", "n/a  ALT"}));
  EXPECT_EQ(Lines(KLV::createOverlayTargetData(none)), (QStringList{"n/a  SR", "n/a  TW", "n/a  HFOV", "n/a  VFOV"}));
  EXPECT_EQ(Lines(KLV::createOverlayDateTimeData(none)), (QStringList{"FT  n/a", "n/a"}));
  EXPECT_EQ(Rows(KLV::createPlatformData(none)),
            (QStringList{"[Platform]", "Platform Name: n/a", "Platform Latitude: n/a", "Platform Longitude: n/a",
                         "Platform Altitude: n/a"}));
}

TEST_F(KlvRowsTest, SecurityCodesAndTheirTables) {
  struct Case {
    const char* what;
    QVariantList items;
    QStringList panel;
    QStringList overlay;
  };
  const QString method = "Classifying Country and Releasing Instructions Coding Method: ";
  const Case cases[] = {
      {"confidential", {Security("1", 3)}, {"[Classification]", "Security Classification: CONFIDENTIAL//"}, {"CONFIDENTIAL//"}},
      {"unclassified 0 and 1", {Security("1", 0)}, {"[Classification]", "Security Classification: UNCLASSIFIED//"}, {"UNCLASSIFIED//"}},
      {"classification past the table", {Security("1", 6)}, {"[Classification]", "Security Classification: n/a"}, {"n/a"}},
      {"negative classification", {Security("1", -1)}, {"[Classification]", "Security Classification: n/a"}, {"n/a"}},
      {"classification as text", {Security("1", "4")}, {"[Classification]", "Security Classification: n/a"}, {"n/a"}},
      {"null classification", {Security("1", QVariant::fromValue(nullptr)), Security("3", "USA")}, {"[Classification]", "Classifying Country: USA"}, {"USA"}},
      {"coding method 16", {Security("2", 16)}, {"[Classification]", method + "GENC Mixed"}, {"UNKNOWN CLASSIFICATION"}},
      {"coding method 17 has no row", {Security("2", 17)}, {"[Classification]"}, {"UNKNOWN CLASSIFICATION"}},
      {"negative coding method", {Security("2", -3)}, {"[Classification]", method + "n/a"}, {"UNKNOWN CLASSIFICATION"}},
      {"object coding 9", {Security("12", 9)}, {"[Classification]", "Object Country Coding Method: Omitted Value"}, {"UNKNOWN CLASSIFICATION"}},
      {"object coding without text", {Security("12", 16)}, {"[Classification]"}, {"UNKNOWN CLASSIFICATION"}},
      {"caveats only", {Security("5", "REL TO USA")}, {}, {"UNKNOWN CLASSIFICATION", "REL TO USA "}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rows(KLV::createClassificationData(c.items)), c.panel) << c.what;
    EXPECT_EQ(Lines(KLV::createOverlayClassificationData(c.items)), c.overlay) << c.what;
  }
}

TEST_F(KlvRowsTest, MetadataTimeLine) {
  struct Case {
    QVariant value;
    const char* line;
  };
  const Case cases[] = {
      {"1700000000123456", "MT  2023-11-14T22:13:20.12Z"},
      {"1700000000005000", "MT  2023-11-14T22:13:20.00Z"},  // 5 ms
      {"1700000000050000", "MT  2023-11-14T22:13:20.05Z"},  // 50 ms
      {"0", "MT  1970-01-01T00:00:00.00Z"},
      {"Out of Range", "n/a"},
      {"", "n/a"},
      {"99999999999999999999", "n/a"},  // past 64 bits
      {"9000000000000000000", "n/a"},   // past the calendar
      {1700000000123456LL, "n/a"},      // a number, not the engine's text
  };
  for (const Case& c : cases) {
    const QVariantList entries{QVariantMap{{"key", "2"}, {"value", c.value}}};
    EXPECT_EQ(Lines(KLV::createOverlayDateTimeData(entries)).last(), c.line) << c.value.toString().toStdString();
  }
}
