/*
 * Checks the writing side, from the checksum and single items up to whole UAS and VMTI packets.
 * Small cases compare exact bytes, while the larger ones fill records, write them, parse the
 * packet with a fresh Parser and compare the records. A record's `presentTags` decides what is
 * written, so each Fill function sets both the values and the matching tags. The checksum item is
 * added by the packet writer and shows up only in the record that was read back, which is why the
 * comparisons add tag 1 and copy the checksum first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geoklv_test_support.h"
#include "klv/geoklv_chunk_list.h"
#include "klv/geoklv_parser.h"
#include "klv/geoklv_primitives.h"
#include "klv/geoklv_target_report_writer.h"

namespace {

using geoklv::KlvChunkList;
using geoklv::Parser;
using namespace geoklv_test;

Bytes FlattenChunks(const KlvChunkList& list) {
  Bytes out;
  geoklv::AppendChunksTo(list, out);
  return out;
}

TEST(GeoklvChecksum, CoversEverythingButThePlaceholder) {
  struct Case {
    Bytes packet;
    uint16_t sum;
  };
  // The sum runs over big-endian 16-bit words and leaves out the last two bytes, where it is
  // stored. If a single byte remains before them, it counts as the high half of a word.
  Bytes odd(21, 0x01);   // N - 3 = 18: nine words of 0x0101 and byte 18 as a high half.
  Bytes even(20, 0x01);  // N - 3 = 17: nine words and nothing more.
  // In the second case 0xFFFF + 0x0002 is 0x10001, and the carry out of 16 bits is dropped,
  // leaving 0x0001.
  const Case cases[] = {
      {{0x01, 0x02, 0xEE, 0xEE}, 0x0102},
      {{0xFF, 0xFF, 0x00, 0x02, 0xEE, 0xEE}, 0x0001},
      {odd, static_cast<uint16_t>(9 * 0x0101 + 0x0100)},
      {even, static_cast<uint16_t>(9 * 0x0101)},
  };
  for (const Case& c : cases) {
    Bytes packet = c.packet;
    geoklv::WriteChecksum(packet);
    EXPECT_EQ(packet[packet.size() - 2] << 8 | packet.back(), c.sum) << c.packet.size();
  }
  Bytes traced = {0x01, 0x02, 0xEE, 0xEE, 0x05};
  // The switch is global, so it is turned off again below; otherwise later checksums would print
  // their traces too.
  geoklv::traceEnabled = true;
  testing::internal::CaptureStderr();
  geoklv::WriteChecksum(traced);
  const std::string trace = testing::internal::GetCapturedStderr();
  geoklv::traceEnabled = false;
  // Five bytes leave three to sum: the word 0x0102, then 0xEE as the high half 0xEE00, which gives
  // 0xEF02.
  EXPECT_EQ(trace,
            "-- WriteChecksum: buffer of 5 bytes:\n"
            " --: [0] 102 --> 102\n"
            " --: [2] ee00 --> ef02 (last odd byte)\n");

  // No room for a checksum item: nothing is written.
  Bytes tiny = {0x01, 0x02, 0xEE};
  geoklv::WriteChecksum(tiny);
  EXPECT_EQ(tiny, (Bytes{0x01, 0x02, 0xEE}));
  Bytes none;
  geoklv::WriteChecksum(none);
  EXPECT_TRUE(none.empty());
}

TEST(GeoklvChunks, AppendOperations) {
  struct Case {
    const char* what;
    void (*write)(KlvChunkList&);
    Bytes bytes;
  };
  // The last argument of AppendMinimalUInt is the largest width allowed. 4660 is 0x1234 and takes
  // two bytes; 2^24 needs four where three are allowed, so only a zero length is written. Zero
  // itself still takes one byte.
  const Case cases[] = {
      {"minimal 0", [](KlvChunkList& l) { geoklv::AppendMinimalUInt(0, l, 6); }, {0x01, 0x00}},
      {"minimal 4660", [](KlvChunkList& l) { geoklv::AppendMinimalUInt(4660, l, 8); }, {0x02, 0x12, 0x34}},
      {"minimal too wide", [](KlvChunkList& l) { geoklv::AppendMinimalUInt(16777216, l, 3); }, {0x00}},
      {"minimal 2^56",
       [](KlvChunkList& l) { geoklv::AppendMinimalUInt(uint64_t{1} << 56, l, 8); },
       {0x08, 0x01, 0, 0, 0, 0, 0, 0, 0}},
      {"nested empty",
       [](KlvChunkList& l) {
         KlvChunkList inner;
         geoklv::AppendNestedList(inner, l);
       },
       {0x00}},
      {"bytes item, none", [](KlvChunkList& l) { geoklv::AppendBytesItem(nullptr, 0, l); }, {0x00}},
  };
  // The list starts empty for each case, so the bytes compared are those of one call.
  for (const Case& c : cases) {
    KlvChunkList list;
    c.write(list);
    EXPECT_EQ(FlattenChunks(list), c.bytes) << c.what;
  }

  KlvChunkList list;
  geoklv::AppendBytesItem(nullptr, 0, list);
  EXPECT_EQ(list.Count(), 2u);  // The length and an empty chunk.

  geoklv::Vec3Pack location;
  // A NaN height means that there is none: latitude and longitude alone make two chunks of four
  // bytes. The height set further down adds a third chunk of three bytes.
  location.value = {12.5, -45.25, std::numeric_limits<double>::quiet_NaN()};
  KlvChunkList flat;
  geoklv::AppendLocation(location, flat);
  EXPECT_EQ(flat.Count(), 2u);
  EXPECT_EQ(flat.ByteCount(), 8u);
  location.value[2] = 100;
  KlvChunkList withHeight;
  geoklv::AppendLocation(location, withHeight);
  EXPECT_EQ(withHeight.Count(), 3u);
  EXPECT_EQ(withHeight.ByteCount(), 11u);

  KlvChunkList outer;
  KlvChunkList inner;
  // The temporary vector is gone after this statement, yet its bytes are still expected below, so
  // AppendBytes has to copy them.
  inner.AppendBytes(Bytes{1, 2}.data(), 2);
  inner.AppendBytes(Bytes{3}.data(), 1);
  outer.AppendBytes(Bytes{9}.data(), 1);
  // Nesting writes the length 3 and then moves the inner chunks over, which leaves `inner` empty:
  // one chunk of its own, the length and the two moved ones make four.
  geoklv::AppendNestedList(inner, outer);
  EXPECT_TRUE(inner.Empty());
  EXPECT_EQ(outer.Count(), 4u);
  EXPECT_EQ(FlattenChunks(outer), (Bytes{9, 3, 1, 2, 3}));
}

TEST(GeoklvChunks, ItemWritersWriteOnlyPresentTags) {
  Parser parser;
  const geoklv::PresentTags present = {5, 7, 9};
  const Bytes twoHundred(200, 'x');
  struct Case {
    const char* what;
    // A lambda converts to a plain function pointer only if it captures nothing, so the 200 bytes
    // are passed as an argument.
    void (*write)(geoklv::KlvItemWriter&, const Bytes&);
    Bytes bytes;
  };
  // A pair is written whole or not at all: with 5 present and 6 absent, neither appears. U16, U32
  // and U64 items have a fixed width while WriteUIntItem uses the fewest bytes. An empty text is
  // still an item, with length 0, because presence is decided by the tag and not by the value.
  const Case cases[] = {
      {"absent", [](geoklv::KlvItemWriter& w, const Bytes&) { geoklv::WriteU8Item(w, 6, 1); }, {}},
      {"pair, one absent",
       [](geoklv::KlvItemWriter& w, const Bytes&) { geoklv::WriteU16Pair(w, 5, 6, 1, 2); },
       {}},
      {"pair",
       [](geoklv::KlvItemWriter& w, const Bytes&) { geoklv::WriteU32Pair(w, 5, 7, 1, 2); },
       {5, 4, 0, 0, 0, 1, 7, 4, 0, 0, 0, 2}},
      {"u16 of -2",
       [](geoklv::KlvItemWriter& w, const Bytes&) { geoklv::WriteU16Item(w, 5, static_cast<uint16_t>(-2)); },
       {5, 2, 0xFF, 0xFE}},
      {"u64",
       [](geoklv::KlvItemWriter& w, const Bytes&) { geoklv::WriteU64Item(w, 5, 258); },
       {5, 8, 0, 0, 0, 0, 0, 0, 1, 2}},
      {"uint 0", [](geoklv::KlvItemWriter& w, const Bytes&) { geoklv::WriteUIntItem(w, 5, 0); }, {5, 1, 0}},
      {"uint 0x1234",
       [](geoklv::KlvItemWriter& w, const Bytes&) { geoklv::WriteUIntItem(w, 5, 0x1234); },
       {5, 2, 0x12, 0x34}},
      {"empty text", [](geoklv::KlvItemWriter& w, const Bytes&) { geoklv::WriteTextItem(w, 9, ""); }, {9, 0}},
      {"200 bytes", [](geoklv::KlvItemWriter& w, const Bytes& b) { geoklv::WriteByteListItem(w, 9, b); },
       Concat({{9, 0x81, 0xC8}, Bytes(200, 'x')})},
      {"imapb absent",
       [](geoklv::KlvItemWriter& w, const Bytes&) {
         // Tag 6 is not among the present tags, so the value is never written.
         geoklv::AppendImapbItemIfPresent(w, 6, 1.0, geoklv::kSpecZoom);
       },
       {}},
      {"imapb marker",
       [](geoklv::KlvItemWriter& w, const Bytes&) {
         // Infinity has no number in the mapping and shrinks to its one-byte marker, so the item
         // length is 1.
         geoklv::AppendImapbItemIfPresent(w, 7, std::numeric_limits<double>::infinity(), geoklv::kSpecZoom);
       },
       {7, 1, 0xC8}},
  };
  for (const Case& c : cases) {
    geoklv::KlvItemWriter writer(parser, present);
    c.write(writer, twoHundred);
    EXPECT_EQ(FlattenChunks(writer.list), c.bytes) << c.what;
  }
}

TEST(GeoklvUASWriter, TimeOnlyGivesTheMinimalPacket) {
  Parser parser;
  parser.UAS.PTS = 1231798102000000;
  parser.UAS.presentTags = {2};
  Bytes out;
  ASSERT_TRUE(parser.WriteUASPacket(out));
  // Sixteen key bytes, the length 0x0E = 14, ten bytes for the time item and four for the checksum
  // item. The checksum covers the packet up to and including its own tag and length: 29 bytes, the
  // last of which, 0x02, counts as 0x0200.
  EXPECT_EQ(out, (Bytes{0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01, 0x0E, 0x01, 0x03,
                        0x01, 0x01, 0x00, 0x00, 0x00, 0x0E, 0x02, 0x08, 0x00, 0x04, 0x60,
                        0x50, 0x58, 0x4E, 0x01, 0x80, 0x01, 0x02, 0x81, 0x0C}));
}

TEST(GeoklvUASWriter, RulesRefuseBeforeAnythingIsWritten) {
  struct Case {
    geoklv::PresentTags present;
    bool written;
  };
  // Tag 2 is present in every set that is written. 16 is refused without 17 and accepted with it,
  // and 43 is accepted together with 44.
  const Case cases[] = {
      {{3}, false}, {{2, 16}, false}, {{2, 23, 24, 43}, false}, {{2, 16, 17}, true}, {{2, 43, 44}, true},
  };
  for (const Case& c : cases) {
    Parser parser;
    parser.UAS.presentTags = c.present;
    Bytes out;
    EXPECT_EQ(parser.WriteUASPacket(out), c.written);
    // A refusal must leave the output empty, so a caller never sees part of a packet.
    EXPECT_EQ(out.empty(), !c.written);
  }
  // A MIIS version that is not a one-byte BER-OID stops the write after the items were built.
  Parser parser;
  parser.UAS.presentTags = {2, 94};
  // One BER-OID byte holds seven bits, so 127 is the largest version that fits and 128 would need
  // 0x81 0x00.
  parser.UAS.MIISCoreID.Version = 128;
  Bytes out;
  EXPECT_FALSE(parser.WriteUASPacket(out));
  EXPECT_TRUE(out.empty());
}

TEST(GeoklvVMTIWriter, BodyRules) {
  Parser parser;
  parser.UAS.presentTags = {2, 74};
  // Three targets are reported but the series holds two, which breaks the rules of the body.
  parser.VMTI.TotalTargets = 3;
  parser.VMTI.ReportedTargets = 3;
  parser.VMTI.VTargetSeries.resize(2);
  Bytes uas;
  // The outer packet is still written; tag 74 is simply left out, so the size is that of a packet
  // with only the time.
  ASSERT_TRUE(parser.WriteUASPacket(uas));
  EXPECT_EQ(uas.size(), 16u + 1u + 10u + 4u);  // No nested VMTI set.

  // A body that breaks its rules makes no VMTI packet at all.
  Bytes vmti;
  EXPECT_FALSE(parser.WriteVMTIPacket(vmti));
  EXPECT_TRUE(vmti.empty());

  Parser empty;
  // A default record does make a valid packet: an empty target series, tag 0x65 = 101 with length
  // 0, followed by the checksum item.
  ASSERT_TRUE(empty.WriteVMTIPacket(vmti));
  EXPECT_EQ(vmti, Packet(geoklv::kVMTIKey, {0x65, 0x00, 0x01, 0x02, 0x53, 0xB8}));

  parser.VMTI.presentTags = {8};
  // Now the count matches the two targets in the series, so only the frame width, tag 8 without
  // tag 9, is left to cause the refusal.
  parser.VMTI.ReportedTargets = 2;
  KlvChunkList body;
  EXPECT_FALSE(parser.WriteVMTIBody(body));  // Width without height.
  EXPECT_TRUE(body.Empty());
}

TEST(GeoklvUASWriter, ViewDomainParts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    geoklv::ViewDomain domain;
    size_t size;
    Bytes lengths;  // The part lengths in order.
  };
  // Each part is a length byte and, if present, 16 bytes. A missing part before a present one
  // keeps its place with length 0, giving 17 + 1 + 17 = 35; missing parts at the end are dropped.
  const Case cases[] = {
      {{{10, 20}, {nan, nan}, {nan, nan}}, 17, {16}},
      {{{10, 20}, {nan, nan}, {5, 6}}, 35, {16, 0, 16}},
      {{{10, 20}, {-30, 40}, {nan, nan}}, 34, {16, 16}},
  };
  for (const Case& c : cases) {
    Parser parser;
    parser.UAS.presentTags = {2, 142};
    parser.UAS.ViewDomain = c.domain;
    Bytes out;
    ASSERT_TRUE(parser.WriteUASPacket(out));
    // Skips the key, the packet length and the time item. The length takes one byte because these
    // packets stay below 128 bytes.
    const Bytes::const_iterator item = out.begin() + 16 + 1 + 10;
    ASSERT_EQ(item[0], 142);
    ASSERT_EQ(item[1], c.size);
    Bytes lengths;
    // Steps from one length byte to the next, so a part of length 0 advances by one.
    for (size_t i = 2; i < 2 + c.size; i += 1 + item[i]) lengths.push_back(item[i]);
    EXPECT_EQ(lengths, c.lengths);

    Parser back;
    ParseAll(back, out);
    EXPECT_TRUE(back.errors.empty());
    // Some of the pairs hold NaN, which is unequal to itself as a double, so the comparison of
    // records has to treat two NaNs as equal.
    EXPECT_EQ(back.UAS.ViewDomain, c.domain);
  }
}

geoklv::Vec3Pack Pack(double a, double b, double c) {
  geoklv::Vec3Pack pack;
  pack.value = {a, b, c};
  return pack;
}

geoklv::Identifier16 Id16(uint8_t b) {
  geoklv::Identifier16 id;
  id.fill(b);
  return id;
}

// A value of the offset mapping that the mapping itself produced.
double Offset(uint32_t raw) {
  const uint8_t bytes[3] = {static_cast<uint8_t>(raw >> 16), static_cast<uint8_t>(raw >> 8),
                            static_cast<uint8_t>(raw)};
  return geoklv::kImapbOffset.Decode(bytes, 3).value;
}

// Fills a VMTI record with two targets, one nearly full and one small. A value whose tag is
// missing from `presentTags` is not written and so cannot come back, which means a new field needs
// its tag here as well.
void FillVMTI(geoklv::VMTIRecord& vmti) {
  vmti.PTS = 1700000000000000;
  vmti.SystemName = "sys";
  vmti.VersionNumber = 5;
  vmti.TotalTargets = 2;
  // Must equal the number of targets pushed below, or the body is refused.
  vmti.ReportedTargets = 2;
  vmti.MIFrameNumber = 77;
  vmti.FrameWidth = 1280;
  vmti.FrameHeight = 720;
  vmti.SourceSensor = "EO";
  vmti.SourceSensorHFOV = 45.5;
  vmti.SourceSensorVFOV = 30.25;
  vmti.MIID = {1, 2, 3};
  vmti.presentTags = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 101, 102, 103};

  geoklv::VTargetPack t;
  t.id = 1;
  t.Centroid_PN = 1000;
  t.BBox_TopLeft_PN = 900;
  t.BBox_BottomRight_PN = 1100;
  t.TargetPriority = 3;
  t.TargetConfidence = 80;
  t.History = 12;
  t.TargetPixels_PC = 9;
  t.TargetColor = 0x112233;
  t.TargetIntensity = 0x445566;
  t.LocLatOff = Offset(0x123456);
  t.LocLonOff = Offset(0x4CCCCC);
  t.Height = 100;
  t.BBox_TopLeft_LatOff = Offset(1);
  t.BBox_TopLeft_LonOff = Offset(0x300000);
  t.BBox_BottomRight_LatOff = Offset(0x400000);
  t.BBox_BottomRight_LonOff = Offset(0x0ABCDE);
  t.TargetLocation = Pack(12.5, -45.25, 100);
  t.TargetBoundary = {Pack(1.5, 2.5, 0), Pack(3.5, 4.5, 10)};
  t.Centroid_PixelRow = 10;
  t.Centroid_PixelCol = 20;
  t.AlgorithmID = 7;
  t.DetectionStatus = 1;
  t.VMask_LS.Polygon = {5, 256};
  t.VMask_LS.Bitmask = {1};
  t.VObject_LS = {{"car", "vehicle", 0, 0, {}}};
  t.VChip_LS = {{"png", "u", {1, 2}}};
  t.VTracker_LS.Track_ID = Id16(0x0F);
  t.VTracker_LS.Start_Timestamp = 100;
  t.VTracker_LS.End_Timestamp = 200;
  t.VTracker_LS.BoundingBox = {Pack(5, 6, 7)};
  t.VTracker_LS.Algorithm = "kcf";
  t.VTracker_LS.TrackerConfidence = 90;
  t.VTracker_LS.Locus = {Pack(-1, -2, 3), Pack(-4, -5, 6)};
  t.VTracker_LS.Velocity = Pack(1.5, -2, 3);
  t.VTracker_LS.Acceleration = Pack(0.25, 0.5, -0.75);
  t.VTracker_LS.Acceleration.sigma = {1, 2, 3};
  // The flag and not the numbers says that sigmas are there, so both have to be set.
  t.VTracker_LS.Acceleration.hasSigma = true;
  t.presentTags = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,
                   14, 15, 16, 17, 18, 19, 20, 22, 23, 101, 104, 106, 107};
  // The series stores a copy, so `t` has to be complete, tags included, before this line.
  vmti.VTargetSeries.push_back(t);

  geoklv::VTargetPack small;
  // An id above 255, so it cannot pass through a single byte.
  small.id = 300;
  small.Centroid_PN = 5;
  small.TargetConfidence = 50;
  small.presentTags = {1, 5};
  vmti.VTargetSeries.push_back(small);

  vmti.AlgorithmSeries = {{7, "det", "1.0", "cls", 10, {1, 2, 3, 4, 5}}};
  // The two empty strings go with the tags left out of the set, 4 and 6. Text given there would be
  // lost in the round trip.
  vmti.OntologySeries = {{3, 1, "ont", "", "t5", "", {1, 2, 3, 5}}};
}

// Fills the security record. It has no packet of its own here: it travels inside the UAS packet
// and is compared after that is parsed.
void FillSM(geoklv::SMRecord& sm) {
  sm.SecurityClassification = 1;
  sm.CRICountryCodingMethod = 2;
  sm.ClassifyingCountry = "//US";
  sm.SecuritySCI_SHI_Information = "sci";
  sm.Caveats = "cav";
  sm.ReleasingInstructions = "rel";
  sm.ClassifiedBy = "by";
  sm.DerivedFrom = "from";
  sm.ClassificationReason = "why";
  sm.DeclassificationDate = "20301231";
  sm.ClassificationAndMarkingSystem = "sys";
  sm.ObjectCountryCodingMethod = 3;
  sm.ObjectCountryCodes = u"US";
  sm.ClassificationComments = "c";
  sm.Version = 9;
  sm.CRICountryCMVersionDate = "2020";
  sm.ObjectCountryCMVersionDate = "2021";
  sm.presentTags = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22, 23, 24};
}

// Fills a UAS record for the round trip. Neighbouring fields get different numbers, with negative
// ones among the signed fields, so a swapped pair or a lost sign would show up in the comparison.
void FillUAS(geoklv::UASRecord& u) {
  u.PTS = 1231798102000000;
  u.Mission_ID = "MISSION01";
  u.PlatformTailNo = "T1";
  u.PlatformHeadingAngle = 0x71C2;
  u.PlatformPitchAngle = -5;
  u.PlatformRollAngle = 7;
  u.PlatformTrueAirspeed = 150;
  u.PlatformIndicatedAirspeed = 140;
  u.PlatformDesignation = "D";
  u.ImageSourceSensor = "EO";
  u.ImageCoordinateSystem = "WGS-84";
  u.SensorLat = 0x5595B66D;
  u.SensorLon = -123456;
  u.SensorTrueAlt = 1000;
  u.SensorHFOV = 2000;
  u.SensorVFOV = 1500;
  u.SensorRelAzimuthAngle = 123456789;
  u.SensorRelElevAngle = -1000;
  u.SensorRelRollAngle = 99;
  u.SlantRange = 5555;
  u.TargetWidth = 11;
  u.FrameCenterLat = 1000000;
  u.FrameCenterLon = -2000000;
  u.FrameCenterElev = 321;
  u.OffsetCornerLatP1 = -1;
  u.OffsetCornerLonP1 = 2;
  u.OffsetCornerLatP2 = -3;
  u.OffsetCornerLonP2 = 4;
  u.OffsetCornerLatP3 = -5;
  u.OffsetCornerLonP3 = 6;
  u.OffsetCornerLatP4 = -7;
  u.OffsetCornerLonP4 = 8;
  u.IcingDetected = 2;
  u.WindDirection = 90;
  u.WindSpeed = 12;
  u.StaticPressure = 1013;
  u.DensityAlt = 555;
  u.OutsideAirTemp = -10;
  u.TargetLocLat = 111;
  u.TargetLocLon = -222;
  u.TargetLocElev = 333;
  u.TargetTrackGateW = 20;
  u.TargetTrackGateH = 30;
  u.TargetErrorEstCE90 = 44;
  u.TargetErrorEstLE90 = 55;
  u.GenericFlagData01 = 0x31;
  u.DifferentialPressure = 66;
  u.PlatformAttackAngle = -77;
  u.PlatformVerticalSpeed = 88;
  u.PlatformSideslipAngle = -99;
  u.AirfieldBarometricPressure = 1000;
  u.AirfieldElevation = 1100;
  u.RelativeHumidity = 50;
  u.PlatformGroundSpeed = 60;
  u.GroundRange = 7000;
  u.PlatformFuelRemaining = 800;
  u.PlatformCallSign = "CALL";
  u.WeaponLoad = {1, 2, 3, 4};
  u.WeaponFired = {10, 11};
  u.LaserPRFCode = 1111;
  u.SensorFOVName = 2;
  u.PlatformMagneticHeading = 999;
  u.UAS_LSVersionNumber = 11;
  u.AlternatePlatformLat = 1;
  u.AlternatePlatformLon = -1;
  u.AlternatePlatformAlt = 10;
  u.AlternatePlatformName = "ALT";
  u.AlternatePlatformHeading = 20;
  u.EventStartTime = 1231798000000000;
  u.SensorEllipsoidHeight = 30;
  u.AlternateEllipsoidHeight = 40;
  u.OperationalMode = 1;
  u.FrameCenterHeightAboveEllipsoid = 50;
  u.SensorVelocityNorth = -60;
  u.SensorVelocityEast = 70;
  u.ImageHorizonPixelPack = {1, 2, 3, 4, true, -5, 6, 7, -8};
  u.CornerLat1 = 81;
  u.CornerLon1 = -82;
  u.CornerLat2 = 83;
  u.CornerLon2 = -84;
  u.CornerLat3 = 85;
  u.CornerLon3 = -86;
  u.CornerLat4 = 87;
  u.CornerLon4 = -88;
  u.PlatformFullPitchAngle = -90;
  u.PlatformFullRollAngle = 91;
  u.PlatformFullAttackAngle = -92;
  u.PlatformFullSideslipAngle = 93;
  // The parts are set and `Raw` is left alone: the writer composes it. The version must stay below
  // 128 to fit one BER-OID byte.
  u.MIISCoreID.Version = 1;
  u.MIISCoreID.SensorIdType = 1;
  u.MIISCoreID.PlatformIdType = 2;
  u.MIISCoreID.SensorId = Id16(0x51);
  u.MIISCoreID.PlatformId = Id16(0x52);
  u.MIISCoreID.HasWindowId = true;
  u.MIISCoreID.WindowId = Id16(0x53);
  u.SARMotionImageryData = {1};
  // The fractions used for mapped values, here and below, are halves, quarters and the like, which
  // fall on the binary steps of a mapping. One such as 0.1 would return rounded to a step and fail
  // the exact comparison.
  u.TargetWidthExt = 1234.5;
  u.RangeImageLS = {2};
  u.GeoRegistrationLS = {3};
  u.CompositeImagingLS = {4};
  u.SegmentLS = {5};
  u.SDCCFLP = {6, 7};
  u.DensityAltExt = 100.25;
  u.SensorEllipsoidHeightExt = -50.5;
  u.AlternatePlatformEllipsoidHeightExt = 3000;
  u.StreamDesignator = "S";
  u.OperationalBase = "B";
  u.BroadcastSource = "BS";
  u.RangeToRecoveryLocation = 500.5;
  u.TimeAirborne = 3600;
  u.PropulsionUnitSpeed = 2400;
  u.PlatformCourseAngle = 123.25;
  u.AltitudeAGL = 250.5;
  u.RadarAltimeter = 251.5;
  u.ControlCommand = {{1, "up", 0}, {2, "down", 123456}};
  u.ControlCommandVerificationList = {1, 2, 200};
  u.SensorAzimuthRate = -12.5;
  u.SensorElevationRate = 1.5;
  u.SensorRollRate = 0;
  u.OnBoardMIStoragePercentFull = 42.5;
  u.ActiveWavelengthList = {1, 3};
  u.CountryCodes = {2, "US", "GB", "FR"};
  u.NumberNavSatInView = 12;
  u.PositioningMethodSource = 3;
  u.PlatformStatus = 4;
  u.SensorControlMode = 5;
  u.SensorFrameRatePack = {30000, 1001};
  u.WavelengthsList = {{1, 400.5, 700, "VIS"}};
  u.TargetID = "TGT";
  u.AirbaseLocations.takeOff = {12.5, -45.25, 120.5};
  // The NaN height stands for an unknown one and has to come back as NaN.
  u.AirbaseLocations.recovery = {1.5, 2.5, std::numeric_limits<double>::quiet_NaN()};
  u.AirbaseLocations.takeOffSet = true;
  u.AirbaseLocations.recoverySet = true;
  u.TakeOffTime = 1231790000000000;
  u.TransmissionFrequency = 1234.5;
  u.OnBoardMIStorageCapacity = 64;
  u.ZoomPercentage = 50;
  u.CommunicationsMethod = "radio";
  u.LeapSeconds = 37;
  u.CorrectionOffset = -5;
  u.PayloadList = {{0, 1, "EO"}, {1, 2, "IR"}};
  u.WeaponStores = {{1, 2, 3, 4, 0x10, 0x20, "AGM"}};
  u.WaypointList = {{7, -3, 1, true, false, {12.5, -45.25, 120.5}}};
  u.ViewDomain = {{10.5, 20.25}, {-30.5, 40}, {5, 6}};
  u.MetadataSubstreamIDPack = {5, Id16(0x99)};
  // Sets every tag from 2 to 143 except four, 138 in all. That includes both members of the pairs
  // that the writer insists on. Tag 1 is absent because the writer adds the checksum itself.
  for (unsigned tag = 2; tag <= 143; ++tag) {
    if (tag != 66 && tag != 73 && tag != 101 && tag != 139) u.presentTags.insert(static_cast<uint8_t>(tag));
  }
}

TEST(GeoklvWriter, RecordsWriteAndParseBackToThemselves) {
  Parser written;
  FillUAS(written.UAS);
  FillSM(written.SM);
  FillVMTI(written.VMTI);
  Bytes uas;
  ASSERT_TRUE(written.WriteUASPacket(uas));
  // Writing changes the record, so the copy used for the comparison is taken only after it.
  EXPECT_FALSE(written.UAS.MIISCoreID.Raw.empty());  // The composed identifier is kept.

  Parser read;
  // 0 is the result for the one packet, and 1 is what Parse returns once the input is used up.
  ASSERT_EQ(ParseAll(read, uas), (std::vector<int32_t>{0, 1}));
  for (const auto& error : read.errors) ADD_FAILURE() << error.message;
  geoklv::UASRecord expected = written.UAS;
  // The written record holds neither tag 1 nor the checksum, so both are added to the copy before
  // comparing.
  expected.presentTags.insert(1);
  expected.Checksum = read.UAS.Checksum;
  EXPECT_EQ(read.UAS, expected);
  EXPECT_EQ(read.SM, written.SM);
  // The nested VMTI set needs no such correction, since it carries no checksum item of its own.
  // The separate VMTI packet below does have one.
  EXPECT_EQ(read.VMTI, written.VMTI);

  // Written again, the same bytes.
  Bytes again;
  // The record read back has tag 1 among its tags; equal bytes show that this does not produce a
  // second checksum item.
  ASSERT_TRUE(read.WriteUASPacket(again));
  EXPECT_EQ(again, uas);

  Bytes vmti;
  ASSERT_TRUE(written.WriteVMTIPacket(vmti));
  Parser readVMTI;
  ASSERT_EQ(ParseAll(readVMTI, vmti).front(), 0);
  EXPECT_TRUE(readVMTI.errors.empty());
  geoklv::VMTIRecord expectedVMTI = written.VMTI;
  expectedVMTI.presentTags.insert(1);
  expectedVMTI.Checksum = readVMTI.VMTI.Checksum;
  EXPECT_EQ(readVMTI.VMTI, expectedVMTI);
  EXPECT_TRUE(readVMTI.complete);
}

TEST(GeoklvTargetReportWriter, TargetsHeaderAndAlgorithms) {
  geoklv::TargetReport report;
  // The box edges are rows and columns counted from 1, and the 1280 passed below is the frame
  // width that turns them into pixel numbers.
  report.id = 1;
  report.left = 10;
  report.top = 20;
  report.right = 30;
  report.bottom = 40;
  report.location = Pack(12.5, -45.25, 100);
  report.confidence = 250;
  report.history = 3;
  report.algorithmId = 9;
  KlvChunkList targets;
  geoklv::WriteTargetPack(1280, report, targets);

  geoklv::TargetReport outside = report;
  // The second target has no usable rows, no latitude, no history and no algorithm. Each of these
  // must either give pixel number 0 or leave its item out.
  outside.id = 2;
  outside.top = 0;
  outside.bottom = 0;
  outside.location.value[0] = std::numeric_limits<double>::quiet_NaN();
  outside.history = 0;
  outside.algorithmId = 0;
  // Appends to the same list, so the packs stand one after the other as the series needs them.
  geoklv::WriteTargetPack(1280, outside, targets);

  KlvChunkList header;
  // The first argument is the number of targets and has to match the two packs written above.
  geoklv::WriteVmtiHeaderFor(2, 1280, 720, 1700000000000000, header);
  KlvChunkList algorithms;
  geoklv::WriteAlgorithm({4, "det", "", "", 1, {}}, algorithms);
  Parser parser;
  Bytes packet;
  parser.WriteVMTIPacketFromChunks(header, targets, algorithms, packet);

  Parser read;
  ASSERT_EQ(ParseAll(read, packet).front(), 0);
  EXPECT_TRUE(read.errors.empty());
  const geoklv::VMTIRecord& v = read.VMTI;
  EXPECT_EQ(v.PTS, 1700000000000000u);
  EXPECT_EQ(v.ReportedTargets, 2u);
  EXPECT_EQ(v.FrameHeight, 720);
  ASSERT_EQ(v.VTargetSeries.size(), 2u);
  const geoklv::VTargetPack& t = v.VTargetSeries[0];
  // Integer division gives row 30 and column 20, and pixel numbers start at 1 in row 1, so this is
  // 1280 x 29 + 20 = 37140.
  EXPECT_EQ(t.Centroid_PN, 1280u * (30 - 1) + 20);  // Row (20 + 40 + 1) / 2, column (10 + 30 + 1) / 2.
  EXPECT_EQ(t.BBox_TopLeft_PN, 1280u * 19 + 10);
  EXPECT_EQ(t.BBox_BottomRight_PN, 1280u * 39 + 30);
  EXPECT_EQ(t.TargetConfidence, 100);  // Capped.
  EXPECT_EQ(t.History, 3);
  EXPECT_EQ(t.AlgorithmID, 9u);
  EXPECT_EQ(t.TargetLocation, Pack(12.5, -45.25, 100));
  EXPECT_EQ(t.presentTags, (geoklv::PresentTags{1, 2, 3, 5, 6, 17, 22}));
  const geoklv::VTargetPack& o = v.VTargetSeries[1];
  EXPECT_EQ(o.Centroid_PN, 0u);
  EXPECT_EQ(o.BBox_TopLeft_PN, 0u);
  // The confidence, tag 5, remains, and so do the three pixel numbers, although they are 0.
  EXPECT_EQ(o.presentTags, (geoklv::PresentTags{1, 2, 3, 5}));  // No location, history or id.
  ASSERT_EQ(v.AlgorithmSeries.size(), 1u);
  // The two empty strings produce no items, which is why tags 3 and 4 are missing.
  EXPECT_EQ(v.AlgorithmSeries[0].presentTags, (geoklv::PresentTags{1, 2, 5}));
  EXPECT_TRUE(read.complete);

  KlvChunkList none;
  // An empty algorithm series writes nothing, not even a tag with length 0, unlike the empty
  // target series of the default VMTI packet.
  geoklv::WriteAlgorithmSeries({}, none);
  EXPECT_TRUE(none.Empty());

  struct Size {
    geoklv::Vec3Pack pack;
    bool velocity;
    uint64_t bytes;
  };
  geoklv::Vec3Pack withRho = Pack(1, 2, 3);
  // Only the rhos are flagged, yet the sizes below include the sigmas. The layout goes by
  // position, so the six sigma bytes have to stand before the rhos: 10 + 6 + 6 = 22, and 6 + 6 + 6
  // = 18 for a velocity.
  withRho.hasRho = true;
  const Size sizes[] = {
      {Pack(1, 2, 3), false, 10}, {withRho, false, 22}, {Pack(1, 2, 3), true, 6}, {withRho, true, 18}};
  for (const Size& s : sizes) {
    KlvChunkList list;
    s.velocity ? geoklv::AppendVelocityPack(s.pack, list) : geoklv::AppendLocationPack(s.pack, list);
    // Each pack is preceded by its length, which takes one byte at these sizes; that byte is the
    // extra one in the count below.
    EXPECT_EQ(FlattenChunks(list).front(), s.bytes);
    EXPECT_EQ(list.ByteCount(), s.bytes + 1);
  }
}

}  // namespace
