// Writes the parser's records back as packets: a UAS Datalink packet (with the security and
// VMTI sets nested in it) and a VMTI packet. Only members whose tags are present are written,
// in the forms the decoders read back.
#include <cmath>

#include "klv/geoklv_chunk_list.h"
#include "klv/geoklv_parser.h"
#include "klv/geoklv_primitives.h"
#include "klv/geoklv_target_report_writer.h"

namespace geoklv {

namespace {

// Tag 1, length 2 and two value bytes. FramePacket appends them as the last item of the packet,
// and WriteChecksum then runs over the finished bytes.
constexpr uint8_t kChecksumItem[4] = {0x01, 0x02, 0xEE, 0xEE};

// Key, length, items and the checksum item, flattened; the checksum covers just this packet,
// whatever `out` held before.
void FramePacket(const UniversalKey& key, KlvChunkList& items, std::vector<uint8_t>& out) {
  // This has to come before ByteCount is read, because the packet length includes the checksum
  // item: 10 bytes of items are announced as 14. The append also changes the caller's list, so
  // `items` cannot be framed a second time.
  items.AppendBytes(kChecksumItem, sizeof(kChecksumItem));
  KlvChunkList packet;
  packet.AppendBytes(key.data(), key.size());
  WriteBer(items.ByteCount(), BerMode::Auto, packet);
  packet.MoveFrom(items);
  // A fresh vector keeps earlier packets in `out` away from WriteChecksum. `out` is touched only
  // by the last statement, once the packet is complete.
  std::vector<uint8_t> bytes;
  AppendChunksTo(packet, bytes);
  WriteChecksum(bytes);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Adds no tag. Callers use it directly for texts inside a pack, where position gives the meaning,
// and AppendTextItem puts a tag in front where one is needed.
void AppendText(const std::string& text, KlvChunkList& list) {
  AppendBytesItem(reinterpret_cast<const uint8_t*>(text.data()), text.size(), list);
}

// BER-OID carries seven bits per byte, with the top bit set on every byte but the last, so 300
// becomes 0x82 0x2C. The value marks its own end, which is why packs can place several of these
// side by side with no lengths between them.
void AppendOid(uint64_t value, KlvChunkList& list) { WriteBer(value, BerMode::Oid, list); }

// Tag, then the inner list behind its length.
void AppendNestedItem(uint8_t tag, KlvChunkList& inner, KlvChunkList& list) {
  // There is no presence test and no test for an empty `inner`, so an empty list still yields an
  // item of length zero. Callers that want no item in that case check first.
  AppendByte(list, tag);
  AppendNestedList(inner, list);
}

// `width` big-endian bytes of `value`, as one chunk.
void AppendBigEndian(uint64_t value, unsigned width, KlvChunkList& list) {
  // The buffer limits `width` to 8; a larger value would write past its end.
  uint8_t bytes[8];
  // The most significant byte goes first: 0x1234 with width 2 gives 0x12 (shift 8), then 0x34
  // (shift 0). Bits above `width` bytes are dropped silently.
  for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  list.AppendBytes(bytes, width);
}

// Tag, length and `width` big-endian bytes.
void AppendFixed(uint8_t tag, uint64_t value, unsigned width, KlvChunkList& list) {
  // The item is written unconditionally, so the caller decides beforehand whether the member is
  // present.
  AppendByte(list, tag);
  WriteBer(width, BerMode::Auto, list);
  AppendBigEndian(value, width, list);
}

void AppendTextItem(uint8_t tag, const std::string& text, KlvChunkList& list) {
  // An empty text leaves out tag and length together. Sets nested in a series have no present tags
  // of their own here, so emptiness is what marks a text as absent.
  if (text.empty()) return;
  AppendByte(list, tag);
  AppendText(text, list);
}

void AppendLocationPacks(const std::vector<Vec3Pack>& packs, KlvChunkList& list) {
  // The packs follow one another with no tag or count. Callers collect them in a separate list and
  // wrap that with AppendNestedItem.
  for (const Vec3Pack& pack : packs) AppendLocationPack(pack, list);
}

void AppendMinimalNumbers(const std::vector<uint64_t>& numbers, KlvChunkList& list) {
  for (uint64_t number : numbers) AppendMinimalUInt(number, list, 8);
}

// The three angle pairs are told apart by position, not by tag: azimuth, elevation, roll. A NaN
// start marks elevation or roll as absent, while azimuth is written without such a test.
void WriteViewDomain(const ViewDomain& domain, KlvChunkList& list) {
  const auto pair = [&](const ImapbPair& p, const ImapbSpec& start) {
    // The encoded size is known only after AppendImapbPair has run, yet the length must precede
    // the bytes, so the pair is built in a list of its own and moved in behind its length.
    KlvChunkList bytes;
    const uint64_t length = AppendImapbPair(p.start, start, p.range, bytes);
    WriteBer(length, BerMode::Auto, list);
    list.MoveFrom(bytes);
  };
  pair(domain.azimuth, kSpecAngle360);
  const bool elevation = !std::isnan(domain.elevation.start);
  const bool roll = !std::isnan(domain.roll.start);
  if (elevation) {
    pair(domain.elevation, kSpecAngle180);
  } else if (roll) {
    // A zero length holds the place of the elevation. With azimuth and roll but no elevation the
    // result is azimuth, 0, roll; without the 0 a reader would take the roll for the elevation.
    // When roll is absent too, nothing follows the azimuth.
    WriteBer(0, BerMode::Auto, list);
  }
  if (roll) pair(domain.roll, kSpecAngle360);
}

// The MIIS Core Identifier as MISB ST 1204 lays it out; false for a version that is not a
// one-byte BER-OID.
bool ComposeMIISCoreID(const MIISCoreID& id, ByteList& bytes) {
  // Tested before anything is pushed, so a refused identifier leaves `bytes` as it was and
  // WriteUASTag does not keep a half-built value in Raw.
  if (id.Version >= 128) return false;
  bytes.push_back(id.Version);
  // The usage byte holds the sensor type in bits 5 and 6, the platform type in bits 3 and 4, the
  // window flag in bit 2 and the minor flag in bit 1. Sensor type 2, platform type 1 and a window
  // id without a minor id give 0x40 + 0x08 + 0x04 = 0x4C.
  bytes.push_back(static_cast<uint8_t>(((id.SensorIdType & 3) << 5) | ((id.PlatformIdType & 3) << 3) |
                                       (id.HasWindowId ? 0x04 : 0) | (id.HasMinorId ? 0x02 : 0)));
  // The order of this table is the order of the identifiers in the output. They carry no tags, so
  // a reader finds them only through the usage byte, and each condition here has to agree with the
  // bits set above.
  const std::pair<bool, const Identifier16*> parts[] = {{id.SensorIdType != 0, &id.SensorId},
                                                        {id.PlatformIdType != 0, &id.PlatformId},
                                                        {id.HasWindowId, &id.WindowId},
                                                        {id.HasMinorId, &id.MinorId}};
  for (const auto& [present, identifier] : parts) {
    if (present) bytes.insert(bytes.end(), identifier->begin(), identifier->end());
  }
  return true;
}

// Writes the UAS item of `tag`; false stops the whole packet.
bool WriteUASTag(Parser& parser, KlvItemWriter& w, uint8_t tag) {
  // The record is taken by non-const reference because tag 94 stores its composed bytes back into
  // it.
  UASRecord& u = parser.UAS;
  KlvChunkList& list = w.list;
  // Cases that assemble an item by hand ask w.Has themselves; the others pass `w` and the tag to a
  // helper. Leaving the switch with nothing written still counts as success, so an absent member
  // does not stop the packet.
  switch (tag) {
    case 2:
      WriteU64Item(w, tag, u.PTS);
      break;
    case 3:
      WriteTextItem(w, tag, u.Mission_ID);
      break;
    case 4:
      WriteTextItem(w, tag, u.PlatformTailNo);
      break;
    case 5:
      WriteU16Item(w, tag, u.PlatformHeadingAngle);
      break;
    case 6:
      // The cast keeps the bit pattern of a signed angle, so -1 goes out as 0xFFFF. The other
      // signed members are cast for the same reason.
      WriteU16Item(w, tag, static_cast<uint16_t>(u.PlatformPitchAngle));
      break;
    case 7:
      WriteU16Item(w, tag, static_cast<uint16_t>(u.PlatformRollAngle));
      break;
    case 8:
      WriteU8Item(w, tag, u.PlatformTrueAirspeed);
      break;
    case 9:
      WriteU8Item(w, tag, u.PlatformIndicatedAirspeed);
      break;
    case 10:
      WriteTextItem(w, tag, u.PlatformDesignation);
      break;
    case 11:
      WriteTextItem(w, tag, u.ImageSourceSensor);
      break;
    case 12:
      WriteTextItem(w, tag, u.ImageCoordinateSystem);
      break;
    case 13:
      // Latitude and longitude are written by one call under two tags, so tag 14 has no case of
      // its own. The other WriteU32Pair and WriteU16Pair cases work the same way.
      WriteU32Pair(w, 13, 14, static_cast<uint32_t>(u.SensorLat), static_cast<uint32_t>(u.SensorLon));
      break;
    case 15:
      WriteU16Item(w, tag, u.SensorTrueAlt);
      break;
    case 16:
      WriteU16Item(w, tag, u.SensorHFOV);
      break;
    case 17:
      WriteU16Item(w, tag, u.SensorVFOV);
      break;
    case 18:
      WriteU32Item(w, tag, u.SensorRelAzimuthAngle);
      break;
    case 19:
      WriteU32Item(w, tag, static_cast<uint32_t>(u.SensorRelElevAngle));
      break;
    case 20:
      WriteU32Item(w, tag, u.SensorRelRollAngle);
      break;
    case 21:
      WriteU32Item(w, tag, u.SlantRange);
      break;
    case 22:
      WriteU16Item(w, tag, u.TargetWidth);
      break;
    case 23:
      WriteU32Pair(w, 23, 24, static_cast<uint32_t>(u.FrameCenterLat),
                   static_cast<uint32_t>(u.FrameCenterLon));
      break;
    case 25:
      WriteU16Item(w, tag, u.FrameCenterElev);
      break;
    case 26:
      WriteU16Pair(w, 26, 27, static_cast<uint16_t>(u.OffsetCornerLatP1),
                   static_cast<uint16_t>(u.OffsetCornerLonP1));
      break;
    case 28:
      WriteU16Pair(w, 28, 29, static_cast<uint16_t>(u.OffsetCornerLatP2),
                   static_cast<uint16_t>(u.OffsetCornerLonP2));
      break;
    case 30:
      WriteU16Pair(w, 30, 31, static_cast<uint16_t>(u.OffsetCornerLatP3),
                   static_cast<uint16_t>(u.OffsetCornerLonP3));
      break;
    case 32:
      WriteU16Pair(w, 32, 33, static_cast<uint16_t>(u.OffsetCornerLatP4),
                   static_cast<uint16_t>(u.OffsetCornerLonP4));
      break;
    case 34:
      WriteU8Item(w, tag, u.IcingDetected);
      break;
    case 35:
      WriteU16Item(w, tag, u.WindDirection);
      break;
    case 36:
      WriteU8Item(w, tag, u.WindSpeed);
      break;
    case 37:
      WriteU16Item(w, tag, u.StaticPressure);
      break;
    case 38:
      WriteU16Item(w, tag, u.DensityAlt);
      break;
    case 39:
      WriteU8Item(w, tag, static_cast<uint8_t>(u.OutsideAirTemp));
      break;
    case 40:
      WriteU32Pair(w, 40, 41, static_cast<uint32_t>(u.TargetLocLat), static_cast<uint32_t>(u.TargetLocLon));
      break;
    case 42:
      WriteU16Item(w, tag, u.TargetLocElev);
      break;
    case 43:
      WriteU8Item(w, tag, static_cast<uint32_t>(u.TargetTrackGateW));
      break;
    case 44:
      WriteU8Item(w, tag, static_cast<uint32_t>(u.TargetTrackGateH));
      break;
    case 45:
      WriteU16Item(w, tag, u.TargetErrorEstCE90);
      break;
    case 46:
      WriteU16Item(w, tag, u.TargetErrorEstLE90);
      break;
    case 47:
      WriteU8Item(w, tag, u.GenericFlagData01);
      break;
    case 48: {
      KlvChunkList sm;
      // Tag 48 in the UAS tags only permits the set; its contents depend on the security record's
      // own present tags. If none of those yields an item, the body is empty and the whole item is
      // left out rather than sent with length zero.
      if (w.Has(tag) && parser.WriteSMBody(sm) && sm.ByteCount() > 0) AppendNestedItem(tag, sm, list);
      break;
    }
    case 49:
      WriteU16Item(w, tag, u.DifferentialPressure);
      break;
    case 50:
      WriteU16Item(w, tag, static_cast<uint16_t>(u.PlatformAttackAngle));
      break;
    case 51:
      WriteU16Item(w, tag, static_cast<uint16_t>(u.PlatformVerticalSpeed));
      break;
    case 52:
      WriteU16Item(w, tag, static_cast<uint16_t>(u.PlatformSideslipAngle));
      break;
    case 53:
      WriteU16Item(w, tag, u.AirfieldBarometricPressure);
      break;
    case 54:
      WriteU16Item(w, tag, u.AirfieldElevation);
      break;
    case 55:
      WriteU8Item(w, tag, u.RelativeHumidity);
      break;
    case 56:
      WriteU8Item(w, tag, u.PlatformGroundSpeed);
      break;
    case 57:
      WriteU32Item(w, tag, u.GroundRange);
      break;
    case 58:
      WriteU16Item(w, tag, u.PlatformFuelRemaining);
      break;
    case 59:
      WriteTextItem(w, tag, u.PlatformCallSign);
      break;
    case 60:
      if (w.Has(tag)) {
        const WeaponLoad& l = u.WeaponLoad;
        // Four nibbles in two bytes, station highest: station 1, substation 2, type 3 and variant
        // 4 give 0x1234. A value above 15 keeps only its low four bits, so it cannot spill into
        // its neighbour.
        AppendFixed(tag,
                    ((l.station & 0xF) << 12) | ((l.substation & 0xF) << 8) | ((l.weaponType & 0xF) << 4) |
                        (l.variant & 0xF),
                    2, list);
      }
      break;
    case 61:
      // Two nibbles in one byte: high 2 and low 5 give 0x25.
      if (w.Has(tag))
        AppendFixed(tag, ((u.WeaponFired.high & 0xF) << 4) | (u.WeaponFired.low & 0xF), 1, list);
      break;
    case 62:
      WriteU16Item(w, tag, u.LaserPRFCode);
      break;
    case 63:
      WriteU8Item(w, tag, u.SensorFOVName);
      break;
    case 64:
      WriteU16Item(w, tag, u.PlatformMagneticHeading);
      break;
    case 65:
      WriteU8Item(w, tag, u.UAS_LSVersionNumber);
      break;
    case 67:
      WriteU32Pair(w, 67, 68, static_cast<uint32_t>(u.AlternatePlatformLat),
                   static_cast<uint32_t>(u.AlternatePlatformLon));
      break;
    case 69:
      WriteU16Item(w, tag, u.AlternatePlatformAlt);
      break;
    case 70:
      WriteTextItem(w, tag, u.AlternatePlatformName);
      break;
    case 71:
      WriteU16Item(w, tag, u.AlternatePlatformHeading);
      break;
    case 72:
      WriteU64Item(w, tag, u.EventStartTime);
      break;
    case 74: {
      // A VMTI record that breaks its rules simply has no nested set.
      KlvChunkList vmti;
      if (w.Has(tag) && parser.WriteVMTIBody(vmti) && vmti.ByteCount() > 0) AppendNestedItem(tag, vmti, list);
      break;
    }
    case 75:
      WriteU16Item(w, tag, u.SensorEllipsoidHeight);
      break;
    case 76:
      WriteU16Item(w, tag, u.AlternateEllipsoidHeight);
      break;
    case 77:
      WriteU8Item(w, tag, u.OperationalMode);
      break;
    case 78:
      WriteU16Item(w, tag, u.FrameCenterHeightAboveEllipsoid);
      break;
    case 79:
      WriteU16Item(w, tag, static_cast<uint16_t>(u.SensorVelocityNorth));
      break;
    case 80:
      WriteU16Item(w, tag, static_cast<uint16_t>(u.SensorVelocityEast));
      break;
    case 81:
      if (w.Has(tag)) {
        const ImageHorizonPixelPack& h = u.ImageHorizonPixelPack;
        KlvChunkList pack;
        for (uint8_t b : {h.x0, h.y0, h.x1, h.y1}) AppendByte(pack, b);
        // The coordinates are an optional tail: the pack is 4 bytes without them and 4 + 4 * 4 =
        // 20 with them, so its length tells a reader which form it has.
        if (h.hasLatLon) {
          for (int32_t c : {h.lat0, h.lon0, h.lat1, h.lon1})
            AppendBigEndian(static_cast<uint32_t>(c), 4, pack);
        }
        AppendNestedItem(tag, pack, list);
      }
      break;
    case 82:
      WriteU32Pair(w, 82, 83, static_cast<uint32_t>(u.CornerLat1), static_cast<uint32_t>(u.CornerLon1));
      break;
    case 84:
      WriteU32Pair(w, 84, 85, static_cast<uint32_t>(u.CornerLat2), static_cast<uint32_t>(u.CornerLon2));
      break;
    case 86:
      WriteU32Pair(w, 86, 87, static_cast<uint32_t>(u.CornerLat3), static_cast<uint32_t>(u.CornerLon3));
      break;
    case 88:
      WriteU32Pair(w, 88, 89, static_cast<uint32_t>(u.CornerLat4), static_cast<uint32_t>(u.CornerLon4));
      break;
    case 90:
      WriteU32Item(w, tag, static_cast<uint32_t>(u.PlatformFullPitchAngle));
      break;
    case 91:
      WriteU32Item(w, tag, static_cast<uint32_t>(u.PlatformFullRollAngle));
      break;
    case 92:
      WriteU32Item(w, tag, static_cast<uint32_t>(u.PlatformFullAttackAngle));
      break;
    case 93:
      WriteU32Item(w, tag, static_cast<uint32_t>(u.PlatformFullSideslipAngle));
      break;
    case 94:
      if (w.Has(tag)) {
        // Composed bytes are kept, so a later write sends the same ones.
        if (u.MIISCoreID.Raw.empty() && !ComposeMIISCoreID(u.MIISCoreID, u.MIISCoreID.Raw)) return false;
        // Raw is filled by now, either beforehand or by ComposeMIISCoreID; a failed composition
        // has already returned false. While Raw is not empty it takes precedence, so changes to
        // the separate id fields do not reach the packet until Raw is cleared.
        AppendByte(list, tag);
        AppendBytesItem(u.MIISCoreID.Raw.data(), u.MIISCoreID.Raw.size(), list);
      }
      break;
    case 95:
      WriteByteListItem(w, tag, u.SARMotionImageryData);
      break;
    case 96:
      AppendImapbItemIfPresent(w, tag, u.TargetWidthExt, kSpecExtendedWidth);
      break;
    case 97:
      WriteByteListItem(w, tag, u.RangeImageLS);
      break;
    case 98:
      WriteByteListItem(w, tag, u.GeoRegistrationLS);
      break;
    case 99:
      WriteByteListItem(w, tag, u.CompositeImagingLS);
      break;
    case 100:
      WriteByteListItem(w, tag, u.SegmentLS);
      break;
    case 102:
      WriteByteListItem(w, tag, u.SDCCFLP);
      break;
    case 103:
      AppendImapbItemIfPresent(w, tag, u.DensityAltExt, kSpecExtendedHeight);
      break;
    case 104:
      AppendImapbItemIfPresent(w, tag, u.SensorEllipsoidHeightExt, kSpecExtendedHeight);
      break;
    case 105:
      AppendImapbItemIfPresent(w, tag, u.AlternatePlatformEllipsoidHeightExt, kSpecExtendedHeight);
      break;
    case 106:
      WriteTextItem(w, tag, u.StreamDesignator);
      break;
    case 107:
      WriteTextItem(w, tag, u.OperationalBase);
      break;
    case 108:
      WriteTextItem(w, tag, u.BroadcastSource);
      break;
    case 109:
      AppendImapbItemIfPresent(w, tag, u.RangeToRecoveryLocation, kSpecRange);
      break;
    case 110:
      WriteUIntItem(w, tag, u.TimeAirborne);
      break;
    case 111:
      WriteUIntItem(w, tag, u.PropulsionUnitSpeed);
      break;
    case 112:
      AppendImapbItemIfPresent(w, tag, u.PlatformCourseAngle, kSpecAngle360);
      break;
    case 113:
      AppendImapbItemIfPresent(w, tag, u.AltitudeAGL, kSpecAltitude);
      break;
    case 114:
      AppendImapbItemIfPresent(w, tag, u.RadarAltimeter, kSpecAltitude);
      break;
    case 115:
      if (w.Has(tag)) {
        // Tag 115 is repeated, one item per command, instead of one item holding a series. An
        // empty list therefore writes nothing even when the tag is present.
        for (const ControlCommand& command : u.ControlCommand) {
          KlvChunkList entry;
          AppendOid(command.id, entry);
          AppendText(command.command, entry);
          // Zero stands for no time, and the eight bytes are then left out. They can be optional
          // because they come last in the entry, whose length shows whether they are there.
          if (command.time != 0) AppendBigEndian(command.time, 8, entry);
          AppendNestedItem(tag, entry, list);
        }
      }
      break;
    case 116:
    case 121:
      if (w.Has(tag)) {
        KlvChunkList ids;
        // Both tags use the same layout, a plain run of BER-OID ids, and differ only in the list
        // they read. The item length marks the end of the run, so no count is written.
        for (uint64_t id : tag == 116 ? u.ControlCommandVerificationList : u.ActiveWavelengthList)
          AppendOid(id, ids);
        AppendNestedItem(tag, ids, list);
      }
      break;
    case 117:
      AppendImapbItemIfPresent(w, tag, u.SensorAzimuthRate, kSpecRate);
      break;
    case 118:
      AppendImapbItemIfPresent(w, tag, u.SensorElevationRate, kSpecRate);
      break;
    case 119:
      AppendImapbItemIfPresent(w, tag, u.SensorRollRate, kSpecRate);
      break;
    case 120:
      AppendImapbItemIfPresent(w, tag, u.OnBoardMIStoragePercentFull, kSpecPercent3);
      break;
    case 122:
      if (w.Has(tag)) {
        const CountryCodes& c = u.CountryCodes;
        KlvChunkList codes;
        AppendMinimalUInt(c.coding_method, codes, 8);
        AppendText(c.overflight_country, codes);
        // The codes are positional, so an empty operator text must still be written when a country
        // of manufacture follows it. With only the latter known, the pack holds method, overflight
        // country, an empty text and the manufacture country; with neither, it ends after the
        // overflight country.
        if (!c.operator_country.empty() || !c.country_of_manufacture.empty())
          AppendText(c.operator_country, codes);
        if (!c.country_of_manufacture.empty()) AppendText(c.country_of_manufacture, codes);
        AppendNestedItem(tag, codes, list);
      }
      break;
    case 123:
      WriteU8Item(w, tag, u.NumberNavSatInView);
      break;
    case 124:
      WriteU8Item(w, tag, u.PositioningMethodSource);
      break;
    case 125:
      WriteU8Item(w, tag, u.PlatformStatus);
      break;
    case 126:
      WriteU8Item(w, tag, u.SensorControlMode);
      break;
    case 127:
      if (w.Has(tag)) {
        KlvChunkList rate;
        // Numerator first. For 30000/1001 the pack is 0x81 0xEA 0x30 followed by 0x87 0x69, five
        // bytes in all.
        AppendOid(u.SensorFrameRatePack.numerator, rate);
        AppendOid(u.SensorFrameRatePack.denominator, rate);
        AppendNestedItem(tag, rate, list);
      }
      break;
    case 128:
      if (w.Has(tag)) {
        KlvChunkList all;
        for (const Wavelength& wavelength : u.WavelengthsList) {
          KlvChunkList one;
          AppendOid(wavelength.id, one);
          AppendImapbValue(wavelength.min, kImapbWavelength, one);
          AppendImapbValue(wavelength.max, kImapbWavelength, one);
          // The name goes in without a length of its own: it is the last part of the entry, so it
          // fills whatever the entry length leaves after the id and the two bounds. Any field
          // added to the entry has to go before it.
          one.AppendBytes(reinterpret_cast<const uint8_t*>(wavelength.name.data()), wavelength.name.size());
          AppendNestedList(one, all);
        }
        AppendNestedItem(tag, all, list);
      }
      break;
    case 129:
      WriteTextItem(w, tag, u.TargetID);
      break;
    case 130:
      if (w.Has(tag)) {
        const AirbaseLocations& a = u.AirbaseLocations;
        // This leaves the switch, not the function: with none of the three flags set, the item is
        // skipped and the packet goes on.
        if (!a.takeOffSet && !a.recoverySet && !a.recoverySameAsTakeOff) break;
        KlvChunkList locations;
        KlvChunkList takeOff;
        AppendLocation(a.takeOff, takeOff);
        AppendNestedList(takeOff, locations);
        // The recovery base has three outcomes. Same as take-off: nothing follows the take-off
        // entry. Known and different: its location follows. Neither: a zero length follows, which
        // keeps an unknown base distinct from one that equals the take-off base.
        if (!a.recoverySameAsTakeOff) {
          if (a.recoverySet) {
            KlvChunkList recovery;
            AppendLocation(a.recovery, recovery);
            AppendNestedList(recovery, locations);
          } else {
            WriteBer(0, BerMode::Auto, locations);
          }
        }
        AppendNestedItem(tag, locations, list);
      }
      break;
    case 131:
      WriteU64Item(w, tag, u.TakeOffTime);
      break;
    case 132:
      AppendImapbItemIfPresent(w, tag, u.TransmissionFrequency, kSpecFrequency);
      break;
    case 133:
      WriteUIntItem(w, tag, u.OnBoardMIStorageCapacity);
      break;
    case 134:
      AppendImapbItemIfPresent(w, tag, u.ZoomPercentage, kSpecZoom);
      break;
    case 135:
      WriteTextItem(w, tag, u.CommunicationsMethod);
      break;
    case 136:
      // The value is widened as a signed number before it becomes unsigned, so a negative count
      // keeps its sign through all 64 bits: -1 becomes eight bytes of 0xFF, not
      // 0x00000000FFFFFFFF.
      WriteUIntItem(w, tag, static_cast<uint64_t>(static_cast<int64_t>(u.LeapSeconds)));
      break;
    case 137:
      WriteUIntItem(w, tag, static_cast<uint64_t>(u.CorrectionOffset));
      break;
    case 138:
      if (w.Has(tag)) {
        KlvChunkList payloads;
        // The number of payloads comes before the entries. It is taken from the same vector as the
        // loop below, so the two cannot disagree.
        AppendOid(u.PayloadList.size(), payloads);
        for (const Payload& payload : u.PayloadList) {
          KlvChunkList one;
          AppendOid(payload.id, one);
          AppendOid(payload.type, one);
          AppendText(payload.name, one);
          AppendNestedList(one, payloads);
        }
        AppendNestedItem(tag, payloads, list);
      }
      break;
    case 140:
      if (w.Has(tag)) {
        KlvChunkList stores;
        for (const WeaponStore& store : u.WeaponStores) {
          KlvChunkList one;
          for (uint64_t id : {store.station_id, store.hardpoint_id, store.carriage_id, store.store_id})
            AppendOid(id, one);
          // One number carries both status parts, with the low byte of `status` below
          // `status_high`. A high part of 3 and a status of 5 give 0x305, or 773, which BER-OID
          // writes as 0x86 0x05.
          AppendOid(
              (static_cast<uint64_t>(store.status_high) << 8) | (static_cast<uint32_t>(store.status) & 0xFF),
              one);
          AppendText(store.type, one);
          AppendNestedList(one, stores);
        }
        AppendNestedItem(tag, stores, list);
      }
      break;
    case 141:
      if (w.Has(tag)) {
        KlvChunkList waypoints;
        for (const Waypoint& waypoint : u.WaypointList) {
          KlvChunkList one;
          AppendOid(waypoint.waypointId, one);
          // The order is a fixed two-byte field between two BER-OID numbers; its cast keeps the
          // bits of a negative value.
          AppendBigEndian(static_cast<uint16_t>(waypoint.prosecutionOrder), 2, one);
          // `mode` is bit 0 and `source` is bit 1, so both set give 3 and neither gives 0. The
          // number is written even when it is 0, since the location after it is found by position.
          AppendOid((waypoint.mode ? 1 : 0) | (waypoint.source ? 2 : 0), one);
          AppendLocation(waypoint.location, one);
          AppendNestedList(one, waypoints);
        }
        AppendNestedItem(tag, waypoints, list);
      }
      break;
    case 142:
      if (w.Has(tag)) {
        KlvChunkList domain;
        WriteViewDomain(u.ViewDomain, domain);
        AppendNestedItem(tag, domain, list);
      }
      break;
    case 143:
      if (w.Has(tag)) {
        KlvChunkList pack;
        AppendOid(u.MetadataSubstreamIDPack.local_id, pack);
        // Exactly 16 bytes are read, without a length. They can follow the local id directly
        // because a BER-OID number marks its own end.
        pack.AppendBytes(u.MetadataSubstreamIDPack.universal_id.data(), 16);
        AppendNestedItem(tag, pack, list);
      }
      break;
    default:
      // Tag 1 is the checksum item; 66, 73, 101 and 139 are not written from the record; the
      // second tag of each pair was written with the first.
      break;
  }
  return true;
}

void WriteOntologySeries(const std::vector<Ontology_LS>& ontologies, KlvChunkList& list) {
  KlvChunkList series;
  for (const Ontology_LS& o : ontologies) {
    KlvChunkList one;
    // Both ids are written for every entry, zero included, because an entry has no present tags to
    // consult. The four texts below are left out when empty.
    AppendByte(one, 1);
    AppendMinimalUInt(o.OntologyID, one, 8);
    AppendByte(one, 2);
    AppendMinimalUInt(o.ParentID, one, 8);
    const std::pair<uint8_t, const std::string*> texts[] = {
        {3, &o.Ontology}, {4, &o.OntologyClass}, {5, &o.Text5}, {6, &o.Text6}};
    for (const auto& [tag, text] : texts) AppendTextItem(tag, *text, one);
    AppendNestedList(one, series);
  }
  AppendNestedItem(103, series, list);
}

}  // namespace

bool Parser::WriteUASPacket(std::vector<uint8_t>& out) {
  const PresentTags& present = UAS.presentTags;
  const auto both = [&](uint8_t a, uint8_t b) { return present.count(a) == present.count(b); };
  // The packet needs its time stamp, and each of these three pairs must be complete or wholly
  // absent. Tags 16, 17, 43 and 44 have separate cases in WriteUASTag, so this is where a lone
  // half is caught. A refusal here leaves `out` unchanged.
  if (present.count(2) == 0 || !both(16, 17) || !both(23, 24) || !both(43, 44)) return false;

  KlvItemWriter writer(*this, present);
  // Tags go out in ascending order from 2; tag 1 is added by FramePacket, since the checksum item
  // has to come last. A false from any tag drops all that was collected, as `out` is not written
  // until the loop is done.
  for (unsigned tag = 2; tag <= 143; ++tag) {
    if (!WriteUASTag(*this, writer, static_cast<uint8_t>(tag))) return false;
  }
  FramePacket(kUASKey, writer.list, out);
  return true;
}

bool Parser::WriteVMTIBody(KlvChunkList& list) {
  const PresentTags& present = VMTI.presentTags;
  // The counts must match the series whether or not tags 5 and 6 are present. Three targets with
  // ReportedTargets 3 and TotalTargets 10 pass; TotalTargets 2 fails. Frame width and height must
  // come together. The test precedes any output, so `list` is untouched on failure.
  if (VMTI.VTargetSeries.size() != VMTI.ReportedTargets || VMTI.TotalTargets < VMTI.ReportedTargets ||
      present.count(8) != present.count(9)) {
    return false;
  }
  KlvItemWriter w(*this, present);
  WriteU64Item(w, 2, VMTI.PTS);
  WriteTextItem(w, 3, VMTI.SystemName);
  WriteUIntItem(w, 4, VMTI.VersionNumber);
  WriteUIntItem(w, 5, VMTI.TotalTargets);
  WriteUIntItem(w, 6, VMTI.ReportedTargets);
  WriteUIntItem(w, 7, VMTI.MIFrameNumber);
  WriteUIntItem(w, 8, static_cast<uint32_t>(VMTI.FrameWidth));
  WriteUIntItem(w, 9, static_cast<uint32_t>(VMTI.FrameHeight));
  WriteTextItem(w, 10, VMTI.SourceSensor);
  // The two fields of view are written only as a pair. Unlike a lone width or height, a lone field
  // of view does not refuse the body; it is just left out.
  if (w.Has(11) && w.Has(12)) {
    AppendImapbItem(w, 11, VMTI.SourceSensorHFOV, kImapbFieldOfView);
    AppendImapbItem(w, 12, VMTI.SourceSensorVFOV, kImapbFieldOfView);
  }
  WriteByteListItem(w, 13, VMTI.MIID);

  KlvChunkList targets;
  for (const VTargetPack& target : VMTI.VTargetSeries) {
    KlvChunkList pack;
    // Every target is filtered by its own present tags, not by those of the VMTI record.
    WriteVTargetPack(target, target.presentTags, pack);
    AppendNestedList(pack, targets);
  }
  // No presence test here: the series is written even for zero targets, as an item of length zero.
  // A successful body is therefore not empty.
  AppendNestedItem(101, targets, w.list);
  if (w.Has(102)) WriteAlgorithmSeries(VMTI.AlgorithmSeries, w.list);
  // WriteOntologySeries writes tag 103 itself, so an empty series has to be stopped here or it
  // would leave an item of length zero.
  if (w.Has(103) && !VMTI.OntologySeries.empty()) WriteOntologySeries(VMTI.OntologySeries, w.list);
  list.MoveFrom(w.list);
  return true;
}

bool Parser::WriteVMTIPacket(std::vector<uint8_t>& out) {
  // A body that breaks its rules gives no packet at all rather than a bare checksum item.
  KlvChunkList body;
  // On failure `out` keeps exactly what it held. The same body nested under tag 74 gets no key and
  // no checksum item; those are added only by FramePacket.
  if (!WriteVMTIBody(body)) return false;
  FramePacket(kVMTIKey, body, out);
  return true;
}

bool Parser::WriteSMBody(KlvChunkList& list) {
  KlvItemWriter w(*this, SM.presentTags);
  WriteU8Item(w, 1, SM.SecurityClassification);
  WriteU8Item(w, 2, SM.CRICountryCodingMethod);
  // The position in this array sets the tag: entry 0 is tag 3 and entry 8 is tag 11. Reordering
  // the entries would send texts under the wrong tags.
  const std::string* texts[] = {&SM.ClassifyingCountry,
                                &SM.SecuritySCI_SHI_Information,
                                &SM.Caveats,
                                &SM.ReleasingInstructions,
                                &SM.ClassifiedBy,
                                &SM.DerivedFrom,
                                &SM.ClassificationReason,
                                &SM.DeclassificationDate,
                                &SM.ClassificationAndMarkingSystem};
  // Tag 6, for example, takes texts[3], the releasing instructions. The upper bound has to stay in
  // step with the nine entries of the array.
  for (uint8_t tag = 3; tag <= 11; ++tag) WriteTextItem(w, tag, *texts[tag - 3]);
  WriteU8Item(w, 12, SM.ObjectCountryCodingMethod);
  if (w.Has(13) && !SM.ObjectCountryCodes.empty()) {
    KlvChunkList codes;
    // Each 16-bit unit goes out high byte first, so 'U' becomes 0x00 0x55 and the item is twice as
    // many bytes long as the text has units.
    for (char16_t unit : SM.ObjectCountryCodes) AppendBigEndian(unit, 2, codes);
    AppendNestedItem(13, codes, w.list);
  }
  WriteTextItem(w, 14, SM.ClassificationComments);
  WriteU16Item(w, 22, SM.Version);
  WriteTextItem(w, 23, SM.CRICountryCMVersionDate);
  WriteTextItem(w, 24, SM.ObjectCountryCMVersionDate);
  list.MoveFrom(w.list);
  // This function has no failing case. A record without any present member gives an empty list,
  // which WriteUASTag detects by its byte count.
  return true;
}

bool Parser::WriteVTargetPack(const VTargetPack& t, const PresentTags& present, KlvChunkList& list) {
  KlvItemWriter w(*this, present);
  KlvChunkList& items = w.list;
  // The target id opens the pack without a tag and whatever `present` holds, so it must stay ahead
  // of every tagged item. `present` is a separate argument, so a caller may write fewer items than
  // the target's own tags name.
  AppendOid(t.id, items);
  WriteUIntItem(w, 1, t.Centroid_PN);
  WriteUIntItem(w, 2, t.BBox_TopLeft_PN);
  WriteUIntItem(w, 3, t.BBox_BottomRight_PN);
  WriteUIntItem(w, 4, t.TargetPriority);
  WriteUIntItem(w, 5, t.TargetConfidence);
  WriteUIntItem(w, 6, t.History);
  WriteUIntItem(w, 7, t.TargetPixels_PC);
  // Three bytes are sent, so only the low 24 bits count: 0x12345678 goes out as 0x34 0x56 0x78.
  if (w.Has(8)) AppendFixed(8, t.TargetColor & 0xFFFFFF, 3, items);
  if (w.Has(9)) AppendFixed(9, t.TargetIntensity & 0xFFFFFF, 3, items);
  if (w.Has(17)) {
    AppendByte(items, 17);
    AppendLocationPack(t.TargetLocation, items);
  }
  if (w.Has(18)) {
    KlvChunkList boundary;
    AppendLocationPacks(t.TargetBoundary, boundary);
    AppendNestedItem(18, boundary, items);
  }
  // Column and row are useful only together, so one without the other is silently left out.
  if (w.Has(20) && w.Has(19)) {
    WriteUIntItem(w, 20, static_cast<uint32_t>(t.Centroid_PixelCol));
    WriteUIntItem(w, 19, static_cast<uint32_t>(t.Centroid_PixelRow));
  }
  if (w.Has(22)) AppendFixed(22, t.AlgorithmID & 0xFFFFFF, 3, items);
  WriteU8Item(w, 23, t.DetectionStatus);

  if (w.Has(101)) {
    KlvChunkList mask;
    const std::pair<uint8_t, const std::vector<uint64_t>*> parts[] = {{1, &t.VMask_LS.Polygon},
                                                                      {2, &t.VMask_LS.Bitmask}};
    for (const auto& [tag, numbers] : parts) {
      // The mask parts have no present tags, so an empty vector means an absent part. If both are
      // empty, the check after the loop drops tag 101 as well.
      if (numbers->empty()) continue;
      KlvChunkList part;
      AppendMinimalNumbers(*numbers, part);
      AppendNestedItem(tag, part, mask);
    }
    if (!mask.Empty()) AppendNestedItem(101, mask, items);
  }
  if (w.Has(107)) {
    KlvChunkList objects;
    // Every object gets an entry, even one whose two texts are empty, so the number of entries
    // equals the size of the vector.
    for (const VObject& object : t.VObject_LS) {
      KlvChunkList one;
      AppendTextItem(1, object.Ontology, one);
      AppendTextItem(2, object.OntologyClass, one);
      AppendNestedList(one, objects);
    }
    AppendNestedItem(107, objects, items);
  }
  if (w.Has(106)) {
    KlvChunkList chips;
    for (const VChip& chip : t.VChip_LS) {
      KlvChunkList one;
      AppendTextItem(1, chip.ImageType, one);
      AppendTextItem(2, chip.ImageURI, one);
      if (!chip.EmbeddedImage.empty()) {
        AppendByte(one, 3);
        AppendBytesItem(chip.EmbeddedImage.data(), chip.EmbeddedImage.size(), one);
      }
      AppendNestedList(one, chips);
    }
    AppendNestedItem(106, chips, items);
  }
  if (w.Has(104)) {
    const VTrackerSet& tracker = t.VTracker_LS;
    KlvChunkList set;
    // Track id, both time stamps, velocity and acceleration are written unconditionally once tag
    // 104 is present. The remaining members are left out when empty or, for the confidence, unset.
    AppendByte(set, 1);
    AppendBytesItem(tracker.Track_ID.data(), tracker.Track_ID.size(), set);
    AppendByte(set, 3);
    AppendMinimalUInt(tracker.Start_Timestamp, set, 8);
    AppendByte(set, 4);
    AppendMinimalUInt(tracker.End_Timestamp, set, 8);
    if (!tracker.BoundingBox.empty()) {
      KlvChunkList box;
      AppendLocationPacks(tracker.BoundingBox, box);
      AppendNestedItem(5, box, set);
    }
    AppendTextItem(6, tracker.Algorithm, set);
    // 255 marks a confidence that was not set, so that value does not appear in the output.
    if (tracker.TrackerConfidence != 255) AppendFixed(7, tracker.TrackerConfidence, 1, set);
    // Tags 8 and 9 go together: the number of locus points, then the points. Both come from the
    // same vector, and both are missing when it is empty.
    if (!tracker.Locus.empty()) {
      AppendByte(set, 8);
      AppendMinimalUInt(tracker.Locus.size(), set, 8);
      KlvChunkList locus;
      AppendLocationPacks(tracker.Locus, locus);
      AppendNestedItem(9, locus, set);
    }
    AppendByte(set, 10);
    AppendVelocityPack(tracker.Velocity, set);
    AppendByte(set, 11);
    AppendVelocityPack(tracker.Acceleration, set);
    AppendNestedItem(104, set, items);
  }

  if (w.Has(10) && w.Has(11)) {
    AppendImapbItem(w, 10, t.LocLatOff, kImapbOffset);
    AppendImapbItem(w, 11, t.LocLonOff, kImapbOffset);
  }
  if (w.Has(12)) AppendImapbItem(w, 12, t.Height, kImapbHeight);
  // A bounding box needs all four corner offsets; if even one tag is missing, none of the four is
  // written.
  if (w.Has(13) && w.Has(14) && w.Has(15) && w.Has(16)) {
    AppendImapbItem(w, 13, t.BBox_TopLeft_LatOff, kImapbOffset);
    AppendImapbItem(w, 14, t.BBox_TopLeft_LonOff, kImapbOffset);
    AppendImapbItem(w, 15, t.BBox_BottomRight_LatOff, kImapbOffset);
    AppendImapbItem(w, 16, t.BBox_BottomRight_LonOff, kImapbOffset);
  }
  list.MoveFrom(items);
  return true;
}

void Parser::WriteVMTIPacketFromChunks(KlvChunkList& items, KlvChunkList& targets, KlvChunkList& algorithms,
                                       std::vector<uint8_t>& out) {
  // `items` must already hold the finished items that precede the target series. Nothing here
  // compares the counts in them with `targets`, as WriteVMTIBody does, so the caller has to keep
  // them in agreement. The list is extended in place and then framed, so it cannot be used for
  // another packet.
  AppendNestedItem(101, targets, items);
  // An empty algorithm list adds no item, whereas an empty target list still gives tag 101 with
  // length zero.
  if (!algorithms.Empty()) AppendNestedItem(102, algorithms, items);
  FramePacket(kVMTIKey, items, out);
}

void Parser::WriteVMTIPacketFromChunks(KlvChunkList& items, KlvChunkList& targets,
                                       std::vector<uint8_t>& out) {
  // The empty list makes the longer overload leave out tag 102.
  KlvChunkList none;
  WriteVMTIPacketFromChunks(items, targets, none, out);
}

}  // namespace geoklv
