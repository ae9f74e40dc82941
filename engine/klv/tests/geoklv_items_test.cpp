/*
 * Feeds hand-built packets to the parser and compares the decoded records, along with the exact
 * error messages in the order they were recorded. Item wraps a tag and its value, Element wraps
 * one entry of a series and Concat joins the pieces; the helpers UAS and VMTI then make a packet,
 * parse it and hand back the messages. Tests mix well-formed and malformed items in one packet,
 * which also shows that a refused item leaves its neighbours readable. The packet bytes are kept
 * alive beside the Parser, because its recorded errors refer to them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geoklv_test_support.h"
#include "klv/geoklv_parser.h"

namespace {

using geoklv::Parser;
using namespace geoklv_test;

// Lives in the test rather than in the helper, so the packet bytes still exist after the helper
// returns and parser.errors can still be examined.
struct Parsed {
  Bytes storage;  // Error positions point into it.
  std::vector<std::string> errors;
};

// One UAS packet of `items` into `parser`; the errors it recorded.
std::vector<std::string> UAS(Parser& parser, const Bytes& items, Parsed& parsed) {
  // Replaces the list with what ParseUAS returns, whereas VMTI below adds to the list it is given.
  parsed.errors = ParseUAS(parser, items, parsed.storage);
  return parsed.errors;
}

// The same service for a VMTI packet. The results that ParseAll returns are not looked at here; a
// test judges the packet by its messages and records.
std::vector<std::string> VMTI(Parser& parser, const Bytes& items, Parsed& parsed) {
  parsed.storage = Packet(geoklv::kVMTIKey, items);
  ParseAll(parser, parsed.storage);
  // Appends without emptying the list first, so the result describes one packet when `parsed` is
  // new, as it is in the tests here.
  for (const auto& e : parser.errors) parsed.errors.push_back(e.message);
  return parsed.errors;
}

using Errors = std::vector<std::string>;

// Tags 3 and 139 are repeated on purpose: a repeated text item overwrites, while a repeated
// payload item adds to its list.
TEST(GeoklvUASItems, SimpleItems) {
  Parser parser;
  Parsed p;
  EXPECT_EQ(UAS(parser,
                Concat({Item(3, {'A', 0x00, 'B'}), Item(3, {'C', 0x00, 'D', 0xFF}), Item(60, {0x12, 0x34}),
                        Item(61, {0xAB}), Item(139, {0x05, 0x80}), Item(139, {0x00, 0x00}), Item(139, {0x01}),
                        Item(34, {0x02}), Item(81, {1, 2, 3, 4})}),
                p),
            Errors{});
  // Text keeps every byte as it came, and a second item replaces the first.
  EXPECT_EQ(parser.UAS.Mission_ID, std::string("C\0D\xFF", 4));
  // Each byte splits into two half-bytes, high half first: 0x12 0x34 gives 1, 2, 3, 4, and the
  // 0xAB of tag 61 gives 10, 11.
  EXPECT_EQ(parser.UAS.WeaponLoad, (geoklv::WeaponLoad{1, 2, 3, 4}));
  EXPECT_EQ(parser.UAS.WeaponFired, (geoklv::WeaponFired{10, 11}));
  // The values are the numbers of the set bits, counted from the lowest bit of the first byte.
  // 0x05 gives 0 and 2, 0x80 in the second byte gives 8 + 7 = 15, the all-zero item adds nothing,
  // and the last item adds another 0 without removing duplicates.
  EXPECT_EQ(parser.UAS.ActivePayloads, (std::vector<uint64_t>{0, 2, 15, 0}));
  EXPECT_EQ(parser.UAS.IcingDetected, 2);
  // A four-byte pack ends with y1 and carries no coordinates, which hasLatLon reports. The next
  // test covers the 20-byte form.
  EXPECT_FALSE(parser.UAS.ImageHorizonPixelPack.hasLatLon);
  EXPECT_EQ(parser.UAS.ImageHorizonPixelPack.y1, 4);

  Parser other;
  Parsed q;
  // Three wrong sizes: 21 bytes is one more than the pack with coordinates, and tags 60 and 9 are
  // one byte short and one byte long.
  EXPECT_EQ(UAS(other, Concat({Item(81, Bytes(21, 0)), Item(60, {0x12}), Item(9, {1, 2})}), q),
            (Errors{"UAS.ImageHorizonPixelPack size=21 check failed",
                    "UAS.WeaponLoad CHECK FAILED: size=1 (expected size = 2)",
                    "UAS.PlatformIndicatedAirspeed CHECK FAILED: size=2 (expected size = 1)"}));
  EXPECT_EQ(other.UAS.PlatformIndicatedAirspeed, 2);  // The fallback keeps the last byte.
  // A tag counts as present here if a value was stored, even by the fallback. Tag 9 is therefore
  // listed, while 60 and 81, which were refused outright, are not.
  EXPECT_EQ(other.UAS.presentTags, (geoklv::PresentTags{9}));
}

TEST(GeoklvUASItems, HorizonWithCoordinatesAndControlCommands) {
  Parser parser;
  Parsed p;
  // Four single bytes, then four big-endian signed 32-bit values in the order lat0, lon0, lat1,
  // lon1. They are chosen at the limits: the minimum, 1, -1 and the maximum.
  const Bytes horizon = {1, 2, 3,    4,    0x80, 0,    0,    0,    0,    0,
                         0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF};
  // A command is an id, a length, the text and optionally eight bytes of time. 127 characters is
  // the longest text accepted and still fits a one-byte length; 128 needs the long form 0x81 0x80
  // and is refused.
  const Bytes command127 = Concat({{0x05, 0x7F}, Bytes(127, 'c')});
  const Bytes command128 = Concat({{0x05, 0x81, 0x80}, Bytes(128, 'c')});
  // The id takes two bytes of seven bits each: 0x81 0x01 is 1 * 128 + 1 = 129. The eight bytes
  // after "go" are the time.
  const Bytes withTime = Concat({{0x81, 0x01, 0x02, 'g', 'o'}, Bytes(8, 0x01)});
  // Three bytes remain after the text, which is neither nothing nor a full eight-byte time.
  const Bytes threeAfter = {0x07, 0x01, 'x', 1, 2, 3};
  // Declares five characters but holds one.
  const Bytes cutShort = {0x07, 0x05, 'x'};
  // The lone 0x80 in the last item announces another id byte that never comes. The four messages
  // follow packet order, and the two accepted commands add none.
  EXPECT_EQ(
      UAS(parser,
          Concat({Item(81, horizon), Item(115, command127), Item(115, command128), Item(115, withTime),
                  Item(115, threeAfter), Item(115, cutShort), Item(115, {0x80})}),
          p),
      (Errors{"UAS.ControlCommand length exceeds 127",
              "UAS.ControlCommand: data following cmd string should be empty or 8 bytes",
              "UAS.ControlCommand: not enough data for size=5", "UAS.ControlCommand invalid BER-OID id"}));
  const geoklv::ImageHorizonPixelPack& h = parser.UAS.ImageHorizonPixelPack;
  EXPECT_TRUE(h.hasLatLon);
  EXPECT_EQ(h.lat0, INT32_MIN);
  EXPECT_EQ(h.lon0, 1);
  EXPECT_EQ(h.lat1, -1);
  EXPECT_EQ(h.lon1, INT32_MAX);
  // Refused commands leave no entry behind. ASSERT stops the test here on a wrong count, because
  // the lines below index the list.
  ASSERT_EQ(parser.UAS.ControlCommand.size(), 2u);
  EXPECT_EQ(parser.UAS.ControlCommand[0].command.size(), 127u);
  // Without the trailing eight bytes the time reads as 0.
  EXPECT_EQ(parser.UAS.ControlCommand[0].time, 0u);
  EXPECT_EQ(parser.UAS.ControlCommand[1].id, 129u);
  EXPECT_EQ(parser.UAS.ControlCommand[1].command, "go");
  EXPECT_EQ(parser.UAS.ControlCommand[1].time, 0x0101010101010101u);
}

TEST(GeoklvUASItems, IdentifiersAndLists) {
  // The second byte says which identifiers follow. In 0x60 the two bits above bit 4 hold 3, the
  // sensor identifier type; with its 16 bytes the item has exactly the 18 bytes the parser
  // demands.
  Bytes sensorOnly = Concat({{0x01, 0x60}, Bytes(16, 0xAB)});
  // 0x68 sets one more bit than 0x60 and so announces a platform identifier as well, but the data
  // ends after the sensor's 16 bytes.
  Bytes sensorAndPlatform = Concat({{0x01, 0x68}, Bytes(16, 0xCD)});
  Parser parser;
  Parsed p;
  EXPECT_EQ(UAS(parser, Concat({Item(94, sensorOnly)}), p), Errors{});
  EXPECT_EQ(parser.UAS.MIISCoreID.SensorIdType, 3);
  geoklv::Identifier16 sensor;
  sensor.fill(0xAB);
  EXPECT_EQ(parser.UAS.MIISCoreID.SensorId, sensor);
  Parser second;
  Parsed q;
  // A one-byte local id followed by exactly 16 bytes is the form accepted without an error.
  const Bytes substream17 = Concat({{0x05}, Bytes(16, 0x11)});
  // Here 17 bytes follow the one-byte id 5. The error is recorded, yet the identifier is still
  // filled from the last 16 bytes, so it begins with 0x22 and not with 0x06.
  const Bytes substream18 = Concat({{0x05, 0x06}, Bytes(16, 0x22)});
  const Bytes payloads = {0x02, 0x06, 0x01, 0x02, 0x02, 'E', 'O', 'X'};  // Two counted, one there.
  EXPECT_EQ(UAS(second,
                Concat({Item(13, {}), Item(94, sensorAndPlatform), Item(94, Bytes(5, 0)),
                        Item(143, substream17), Item(143, substream18), Item(138, payloads),
                        Item(138, {0x01, 0x06, 0x01, 0x05, 0x03, 'E', 'O', 'X'}), Item(127, {0x1E, 0x01}),
                        Item(127, {0x1E}), Item(116, {0x01, 0x81, 0x00}), Item(121, {0x05, 0x81})}),
                q),
            (Errors{"UAS.SensorLat CHECK FAILED: size=0 (expected size = 4)", "MIIS: invalid structure",
                    "MIIS Core ID: at least 18 bytes expected",
                    "UAS.MetadataSubstreamIDPack.universal_id: local_id as BER-OID exceeds "
                    "following 16-byte UUID",
                    "UAS.PayloadList: size decoding error", "UAS.PayloadList.type: invalid value",
                    "UAS.SensorFrameRatePack: invalid format",
                    "UAS.ActiveWavelengthList: invalid BER[AUTO/OID] id (last byte & 0x80!)"}));
  const geoklv::MIISCoreID& miis = second.UAS.MIISCoreID;
  EXPECT_EQ(miis.SensorId[0], 0xCD);  // Set before the platform identifier ran out.
  // Raw gathers the bytes of both tag 94 items, including the five-byte one that was refused as
  // too short.
  EXPECT_EQ(miis.Raw.size(), 18u + 5u);
  EXPECT_EQ(second.UAS.MetadataSubstreamIDPack.local_id, 5u);
  EXPECT_EQ(second.UAS.MetadataSubstreamIDPack.universal_id[0], 0x22);
  // The first record of the cut list is kept although the second is missing. The later item, whose
  // type is 5, is refused and neither adds to the list nor clears it.
  ASSERT_EQ(second.UAS.PayloadList.size(), 1u);
  EXPECT_EQ(second.UAS.PayloadList[0].type, 2);
  // The name is all three characters up to the end of the record, although the byte just before
  // them is 2.
  EXPECT_EQ(second.UAS.PayloadList[0].name, "EOX");
  EXPECT_EQ(second.UAS.SensorFrameRatePack, (geoklv::SensorFrameRatePack{30, 1}));
  // 0x01 stands alone, while 0x81 0x00 is one two-byte number: 1 * 128 + 0 = 128.
  EXPECT_EQ(second.UAS.ControlCommandVerificationList, (std::vector<uint64_t>{1, 128}));
  // The 5 before the unfinished 0x81 stays in the list.
  EXPECT_EQ(second.UAS.ActiveWavelengthList, (std::vector<uint64_t>{5}));
}

TEST(GeoklvUASItems, CountryCodesViewDomainAndStores) {
  Parser parser;
  Parsed p;
  // The status is a three-byte number in groups of seven bits: 0x83 0xFF 0x7F is 3 * 16384 + 127 *
  // 128 + 127 = 65535, the largest that fits two bytes. The next store has 4 * 16384 = 65536, one
  // too many, and is refused.
  const Bytes store65535 = Element({0x01, 0x02, 0x03, 0x04, 0x83, 0xFF, 0x7F, 0x02, 'A', 'B'});
  const Bytes store65536 = Element({0x01, 0x02, 0x03, 0x04, 0x84, 0x80, 0x00, 0x02, 'A', 'B'});
  EXPECT_EQ(UAS(parser,
                Concat({Item(122, {0x01, 0x02, 0x02, 'U', 'S', 0x00, 0x00}), Item(122, {0x01, 0x41}),
                        Item(122, {0x01, 0x02, 0x01, 'X'}), Item(142, {0x04, 0x2D, 0x00, 0x16, 0x80}),
                        Item(140, store65535), Item(140, store65536)}),
                p),
            (Errors{"UAS.CountryCodes: invalid coding method",
                    "UAS.CountryCodes.operator_country: size decoding error",
                    "UAS.WeaponStores.status: invalid format (expected BER-OID 2 bytes)"}));
  const geoklv::CountryCodes& codes = parser.UAS.CountryCodes;
  EXPECT_EQ(codes.coding_method, 2);
  EXPECT_EQ(codes.overflight_country, "X");  // The third item's text; the second was refused.
  // Each country field is preceded by its length. The first item gives this field length 0 and the
  // third ends before it, so it stays empty either way.
  EXPECT_TRUE(codes.operator_country.empty());
  const geoklv::ViewDomain& domain = parser.UAS.ViewDomain;
  // Angles come in steps of 1/64 degree: 0x2D00 is 11520 / 64 = 180 and 0x1680 is 5760 / 64 = 90.
  EXPECT_EQ(domain.azimuth.start, 180);
  EXPECT_EQ(domain.azimuth.range, 90);
  // Only the azimuth pair was sent. Angles that are absent read as NaN, which cannot be mistaken
  // for a real 0.
  EXPECT_TRUE(std::isnan(domain.elevation.start));
  EXPECT_TRUE(std::isnan(domain.roll.range));
  ASSERT_EQ(parser.UAS.WeaponStores.size(), 1u);
  // The 65535 is stored as two bytes, 0xFF in the low part and 0xFF in the high part.
  EXPECT_EQ(parser.UAS.WeaponStores[0].status, 255);
  EXPECT_EQ(parser.UAS.WeaponStores[0].status_high, 255);
  EXPECT_EQ(parser.UAS.WeaponStores[0].type, "AB");
}

TEST(GeoklvUASItems, LocationsWavelengthsAndWaypoints) {
  // Equal bytes give different angles because each range has its own start and step: 0x40000000 is
  // -90 + 128 for a latitude and -180 + 256 for a longitude.
  const Bytes lat0 = {0x40, 0x00, 0x00, 0x00};  // 38 degrees.
  const Bytes lon0 = {0x40, 0x00, 0x00, 0x00};  // 76 degrees.
  const Bytes hae = {0x00, 0x70, 0x80};         // -900 + 0x7080 / 2^9.
  // Waypoint id 1, a two-byte order 0x0005, and a byte of flags whose two low bits set both mode
  // and source. The location follows, with height last.
  const Bytes waypoint = Concat({{0x01, 0x00, 0x05, 0x03}, lat0, lon0, hae});
  Parser parser;
  Parsed p;
  EXPECT_EQ(UAS(parser,
                Concat({Item(130, Element(Concat({lat0, lon0}))),
                        Item(128, Concat({Element(Concat({{0x01}, {0, 0, 0, 2}, {0, 0, 0, 4}, Text("IR")})),
                                          Element(Concat({{0x02}, {0, 0, 0, 6}, {0, 0, 0, 8}}))})),
                        Item(141, Concat({Element(waypoint), Element(waypoint),
                                          Element(Concat({{0x01, 0x00, 0x05, 0x03}, lat0}))}))}),
                p),
            Errors{"UAS.WaypointList[3].location.lon CHECK FAILED: size=0 (expected size = 4)"});
  const geoklv::AirbaseLocations& airbase = parser.UAS.AirbaseLocations;
  EXPECT_EQ(airbase.takeOff.lat, 38);
  EXPECT_EQ(airbase.takeOff.lon, 76);
  // Eight bytes end the location after the longitude. A missing height is accepted without an
  // error and reads as NaN.
  EXPECT_TRUE(std::isnan(airbase.takeOff.hae));
  // Just one location was sent, so the recovery place is taken to be the take-off place and still
  // counts as set.
  EXPECT_TRUE(airbase.recoverySameAsTakeOff);
  EXPECT_TRUE(airbase.recoverySet);
  // takeOff.hae is NaN, which is unequal even to itself, so this passes only if the location
  // type's comparison allows for NaN.
  EXPECT_EQ(airbase.recovery, airbase.takeOff);
  ASSERT_EQ(parser.UAS.WavelengthsList.size(), 2u);
  EXPECT_EQ(parser.UAS.WavelengthsList[0].min, 1);  // 0..1e9 in four bytes: steps of 1/2.
  EXPECT_EQ(parser.UAS.WavelengthsList[0].max, 2);
  EXPECT_EQ(parser.UAS.WavelengthsList[0].name, "IR");
  EXPECT_EQ(parser.UAS.WavelengthsList[1].id, 2u);
  // The third waypoint stops after its latitude and is dropped. Its message calls it [3], so
  // messages count entries from 1 while the vector counts from 0.
  ASSERT_EQ(parser.UAS.WaypointList.size(), 2u);
  const geoklv::Waypoint& w = parser.UAS.WaypointList[1];
  EXPECT_EQ(w.waypointId, 1u);
  EXPECT_EQ(w.prosecutionOrder, 5);
  EXPECT_TRUE(w.mode);
  EXPECT_TRUE(w.source);
  EXPECT_EQ(w.location.hae, -900 + 0x7080 / 512.0);

  // A location that ends in the wrong place, with the one message it must give.
  struct Case {
    Bytes location;
    std::string error;
  };
  // Once eight bytes are used, the height must be wholly absent or three bytes long; a single byte
  // is an error. The second case ends within the longitude, and its message gives the size as 0.
  const Case cases[] = {
      {Concat({lat0, lon0, {0x00}}),
       "UAS.AirbaseLocations.TakeOff.hae CHECK FAILED: size=1 (expected size = 3)"},
      {Concat({lat0, {0x01}}), "UAS.AirbaseLocations.TakeOff.lon CHECK FAILED: size=0 (expected size = 4)"},
  };
  for (const Case& c : cases) {
    // A new Parser for each case, since records and errors of an earlier case would otherwise
    // still be in it.
    Parser other;
    Parsed q;
    EXPECT_EQ(UAS(other, Item(130, Element(c.location)), q), Errors{c.error});
  }
}

TEST(GeoklvSecurityItems, FirstBytesAndCountryCodeUnits) {
  Parser parser;
  Parsed p;
  // Tag 1 is empty and reads as 0 without an error, tag 2 uses the first of its three bytes, and
  // tag 13 holds "US" as big-endian UTF-16.
  const Bytes security = Concat({Item(1, {}), Item(2, {0x02, 0x05, 0x07}), Item(13, {0x00, 0x55, 0x00, 0x53}),
                                 Item(22, {0x00, 0x05}), Item(25, {0x01})});
  EXPECT_EQ(UAS(parser, Concat({Item(48, security), Item(48, Item(13, {1, 2, 3}))}), p),
            (Errors{"UAS.SM.*: unknown tag value: 25 size=1",
                    "SM.ObjectCountryCodes: UTF-16 expected, but the length is odd"}));
  EXPECT_EQ(parser.SM.SecurityClassification, 0);
  EXPECT_EQ(parser.SM.CRICountryCodingMethod, 2);
  // The second security item has an odd length and is refused, so the text from the first one
  // survives.
  EXPECT_EQ(parser.SM.ObjectCountryCodes, u"US");
  EXPECT_EQ(parser.SM.Version, 5);
  // Unknown tag 25 is reported but not counted, while the empty tag 1 is.
  EXPECT_EQ(parser.SM.presentTags, (geoklv::PresentTags{1, 2, 13, 22}));
  // The nested tags are listed in parser.SM; the outer set lists just the tag 48 that carried
  // them.
  EXPECT_EQ(parser.UAS.presentTags, (geoklv::PresentTags{48}));
}

// A VMTI packet whose tag 101 holds the given target elements.
Bytes Targets(std::initializer_list<Bytes> targets) {
  Bytes series;
  // Each target is wrapped separately before joining, so that the parser can tell where one ends
  // and the next begins.
  for (const Bytes& target : targets) series = Concat({series, Element(target)});
  return Item(101, series);
}

TEST(GeoklvVMTIItems, TargetSeries) {
  Parser parser;
  Parsed p;
  // Each polygon point has its own length: one byte 0x05, then two bytes 0x01 0x00, giving 5 and
  // 256.
  const Bytes polygon = Item(1, {0x01, 0x05, 0x02, 0x01, 0x00});
  // Tag 102 carries a single object and tag 107 a series of them. Both add to VObject_LS, which
  // makes three entries.
  const Bytes object = Item(102, Concat({Item(1, {}), Item(2, Text("car"))}));
  const Bytes objects = Item(107, Concat({Element(Item(1, Text("a"))), Element(Item(1, Text("b")))}));
  const Bytes target1 = Concat({{0x81, 0x00},
                                Item(4, {0x07}),
                                Item(50, {1, 2, 3}),
                                Item(101, polygon),
                                object,
                                objects,
                                Item(19, {0x01, 0x02}),
                                Item(20, {0x03}),
                                Item(8, {0x01, 0x02, 0x03, 0x04}),
                                Item(21, {0x04, 0x05}),
                                Item(23, {})});  // An empty value is allowed only at the end.
  const Bytes target2 = Concat({{0x02}, Item(5, {0x10}), {0x09}});  // Ends with a stray byte.
  EXPECT_EQ(
      VMTI(parser, Concat({Item(5, {0x02}), Targets({target1, target2}), Item(101, Element({0x85}))}), p),
      (Errors{"VTargetPack.*.*: unknown tag value: 50 size=3",
              "VTargetPack.TargetColor CHECK FAILED: size=4 (expected size = 3)",
              "VTargetPack.DetectionStatus CHECK FAILED: size=0 (expected size = 1)",
              "VTargetPack.*: KLV slice less than 3 byte with b[1]=0",
              "VTargetPack.id problem decoding BER OID"}));
  // The stray byte in the second target costs a message but not the target. The third, whose id
  // 0x85 is unfinished, adds no entry.
  ASSERT_EQ(parser.VMTI.VTargetSeries.size(), 2u);
  const geoklv::VTargetPack& t = parser.VMTI.VTargetSeries[0];
  EXPECT_EQ(t.id, 128u);
  EXPECT_EQ(t.TargetPriority, 7);
  EXPECT_EQ(t.VMask_LS.Polygon, (std::vector<uint64_t>{5, 256}));
  ASSERT_EQ(t.VObject_LS.size(), 3u);
  EXPECT_EQ(t.VObject_LS[0].Ontology, "");
  EXPECT_EQ(t.VObject_LS[0].OntologyClass, "car");
  EXPECT_EQ(t.VObject_LS[2].Ontology, "b");
  EXPECT_EQ(t.Centroid_PixelRow, 0x0102);
  EXPECT_EQ(t.Centroid_PixelCol, 3);
  EXPECT_EQ(t.TargetColor, 0x01020304u);  // Stored by the fallback, the size error recorded.
  EXPECT_EQ(t.FPA_Index, (geoklv::FpaIndex{4, 5}));
  // Inside a target even the unknown tag 50 is counted as present, unlike in the security set. Tag
  // 23, empty and refused, is not.
  EXPECT_EQ(t.presentTags, (geoklv::PresentTags{4, 8, 19, 20, 21, 50, 101, 102, 107}));
  EXPECT_EQ(parser.VMTI.VTargetSeries[1].TargetConfidence, 16);
  EXPECT_EQ(parser.VMTI.presentTags, (geoklv::PresentTags{5, 101}));
}

TEST(GeoklvVMTIItems, TrackerChipsFeaturesAndSeries) {
  Parser parser;
  Parsed p;
  const Bytes velocity = Bytes(6, 0x00);
  // The tracker mixes values that are stored in VTracker_LS with two that land in the target
  // itself: tag 2 becomes its DetectionStatus and tag 12 its AlgorithmID.
  const Bytes tracker = Concat({Item(1, Bytes(16, 0x0F)), Item(2, {0x03}), Item(3, {0x01, 0x00}),
                                Item(7, {0x09}), Item(8, {0x02}), Item(10, velocity), Item(12, {0x22}),
                                Item(30, {0x00}), Item(11, Bytes(7, 0))});
  const Bytes chips = Item(
      106, Concat({Element(Concat({Item(1, Text("png")), Item(3, {1, 2})})), Element(Item(2, Text("u")))}));
  const Bytes feature = Item(103, Concat({Item(1, Text("s")), Item(2, Text("f"))}));
  // An empty item with another behind it stops a chip's walk with an error, although the object in
  // the test above accepts the same arrangement.
  const Bytes emptyChipText = Item(105, Concat({Item(2, {}), Item(1, Text("x"))}));
  const Bytes target = Concat({{0x01}, Item(104, tracker), chips, feature, emptyChipText});
  const Bytes algorithms = Item(
      102,
      Element(Concat({Item(1, {0x05}), Item(2, Text("det")), Item(9, {1, 2, 3}), Item(5, Bytes(9, 0))})));
  // A tag number depends on its level: 103 here is the ontology series of the packet, while inside
  // the target it is a feature.
  const Bytes ontologies =
      Item(103, Concat({Element(Concat({Item(1, {0x07}), Item(6, Text("six"))})), Element({0x02, 0x00})}));
  EXPECT_EQ(VMTI(parser, Concat({Targets({target}), algorithms, ontologies, Item(8, {1, 2, 3, 4})}), p),
            (Errors{"VTargetPack.VTracker_LS.*: unknown tag value: 30 size=1",
                    "VTargetPack.VTracker_LS.Acceleration: not enough data",
                    "VTargetPack.VChip_LS.*: size decoding error",
                    "VMTI.AlgorithmSeries[n].*.*: unknown tag value: 9 size=3",
                    "VMTI.AlgorithmSeries[n].nFrames CHECK FAILED: size=9 (expected size <= 8)",
                    "VMTI.FrameWidth CHECK FAILED: size=4 (expected size <= 3)"}));
  const geoklv::VTargetPack& t = parser.VMTI.VTargetSeries.at(0);
  EXPECT_EQ(t.VTracker_LS.Track_ID[15], 0x0F);
  EXPECT_EQ(t.DetectionStatus, 3);
  EXPECT_EQ(t.VTracker_LS.Start_Timestamp, 256u);
  EXPECT_EQ(t.VTracker_LS.TrackerConfidence, 9);
  EXPECT_EQ(t.AlgorithmID, 0x22u);
  // The range starts at -900, so zero bytes decode to -900 and not to 0.
  EXPECT_EQ(t.VTracker_LS.Velocity.value[0], -900);
  // Both chips come from tag 106; the broken one in tag 105 is not added.
  ASSERT_EQ(t.VChip_LS.size(), 2u);
  EXPECT_EQ(t.VChip_LS[0].ImageType, "png");
  EXPECT_EQ(t.VChip_LS[0].EmbeddedImage, (Bytes{1, 2}));
  EXPECT_EQ(t.VChip_LS[1].ImageURI, "u");
  EXPECT_EQ(t.VFeature_LS.Schema, "s");
  EXPECT_EQ(t.VFeature_LS.SchemaFeature, "f");
  // Tags 104 and 105 recorded errors inside and are missing here, even though the tracker values
  // read before the error were kept.
  EXPECT_EQ(t.presentTags, (geoklv::PresentTags{103, 106}));
  ASSERT_EQ(parser.VMTI.AlgorithmSeries.size(), 1u);
  const geoklv::Algorithm_LS& a = parser.VMTI.AlgorithmSeries[0];
  EXPECT_EQ(a.AlgorithmID, 5u);
  EXPECT_EQ(a.Name, "det");
  EXPECT_EQ(a.presentTags, (geoklv::PresentTags{1, 2, 5, 9}));  // 5 by its fallback.
  ASSERT_EQ(parser.VMTI.OntologySeries.size(), 2u);
  EXPECT_EQ(parser.VMTI.OntologySeries[0].Text6, "six");
  // An empty last item is accepted and counted.
  EXPECT_EQ(parser.VMTI.OntologySeries[1].presentTags, (geoklv::PresentTags{2}));
  // Four bytes exceed the limit of three, so the error is recorded and the fallback stores the
  // whole number.
  EXPECT_EQ(parser.VMTI.FrameWidth, 0x01020304);
}

TEST(GeoklvVTrackItems, PointsAndTrackItems) {
  Parser parser;
  // One good point with an unknown tag 50 and an oversized tag 7 among its items.
  const Bytes point1 = Concat({{0x01},
                               Item(3, {0x10}),
                               Item(4, {0x20}),
                               Item(50, {0x01}),
                               Item(7, {0x05, 0x06}),
                               Item(22, {0x40, 0x00}),
                               Item(15, Bytes(6, 0))});
  const Bytes point2 = {0x80};  // No id.
  // The corners have ten and eight bytes. The two extra bytes are what fill value[2]; without them
  // it stays 0.
  const Bytes box = Concat({Element(Bytes(10, 0x20)), Element(Bytes(8, 0x20))});
  const Bytes data = Packet(geoklv::kVTrackKey,
                            Concat({Item(9, {0x05, 0x06}), Item(4, {}), Item(7, box), Item(13, {0x01}),
                                    Item(101, Concat({Element(point1), Element(point2), Element({0x03})})),
                                    Item(2, Bytes(8, 1)), Item(1, {0, 1})}));
  // The packet itself succeeds with 0: faults inside items are recorded in parser.errors and do
  // not change the result.
  ASSERT_EQ(ParseAll(parser, data).front(), 0);
  std::vector<std::string> messages;
  for (const auto& e : parser.errors) messages.push_back(e.message);
  EXPECT_EQ(messages, (Errors{"VTrack.Confidence CHECK FAILED: size=2 (expected size = 1)",
                              "VTrack.Detection_Status CHECK FAILED: size=0 (expected size = 1)",
                              "VTrackItem.*: unknown tag value: 50 size=1",
                              "VTrackItem.Priority CHECK FAILED: size=2 (expected size = 1)",
                              "VTrackItem.id problem decoding BER OID"}));
  // The first byte is the one kept, in contrast to the airspeed fallback above, which keeps the
  // last.
  EXPECT_EQ(parser.VTrack.Confidence, 5);  // Kept although its size was wrong.
  EXPECT_EQ(parser.VTrack.Detection_Status, 0);
  ASSERT_EQ(parser.VTrack.BoundingBox.size(), 2u);
  EXPECT_NE(parser.VTrack.BoundingBox[0].value[2], 0);
  EXPECT_EQ(parser.VTrack.BoundingBox[1].value[2], 0);
  // Neither the element without an id nor the one after it, which holds just an id, adds an entry.
  ASSERT_EQ(parser.VTrack.VTrackItemSeries.size(), 1u);
  const geoklv::VTrackItem& item = parser.VTrack.VTrackItemSeries[0];
  EXPECT_EQ(item.Centroid_PixelRow, 0x10);
  EXPECT_EQ(item.Centroid_PixelCol, 0x20);
  EXPECT_EQ(item.TargetPriority, 5);
  // Steps of 1/128 from 0: 0x4000 is 16384 / 128 = 128.
  EXPECT_EQ(item.SourceSensorHFOV, 128);
  EXPECT_EQ(item.SourceSensorVFOV, -1.0);
  // Tag 7 is left out although its first byte was stored, and so is the unknown 50, which a VMTI
  // target would have counted.
  EXPECT_EQ(item.presentTags, (geoklv::PresentTags{3, 4, 15, 22}));
  // Tags 2 and 1 come after the series with the bad point, so their presence shows that the outer
  // walk went on past it.
  EXPECT_EQ(parser.VTrack.presentTags, (geoklv::PresentTags{1, 2, 7, 13, 101}));
  EXPECT_TRUE(parser.complete);
}

}  // namespace
