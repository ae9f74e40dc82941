// The UAS Datalink dispatch map and the compound UAS and security items: MIIS Core Identifier
// (MISB ST 1204), metadata substream identifier, payloads, weapon stores, country codes, view
// domain, sensor frame rate, the BER-OID lists and the security set's object country codes.
#include <algorithm>

#include "klv/geoklv_decoders.h"
#include "klv/geoklv_primitives.h"

namespace geoklv {

namespace {

// Copies the first 16 bytes and ignores the rest, so callers can pass the whole remaining view.
// There is no size check here: both callers make sure that at least 16 bytes are left before they
// call.
void CopyIdentifier(zvu::BufferView value, Identifier16& identifier) {
  std::copy(value.begin(), value.begin() + 16, identifier.begin());
}

// One byte, checked first: a wrong size leaves the member as it was.
void DecodeByte(std::string_view name, zvu::BufferView value, uint8_t& member) {
  CheckSizeExact(name, 1, value);
  member = value[0];
}

// Splits two bytes into four 4-bit numbers, high half first. The bytes 12 34 (hex) give station 1,
// substation 2, weaponType 3 and variant 4. Each number is therefore in the range 0 to 15.
void DecodeWeaponLoad(zvu::BufferView value, WeaponLoad& load) {
  CheckSizeExact("UAS.WeaponLoad", 2, value);
  load.station = value[0] >> 4;
  load.substation = value[0] & 0x0F;
  load.weaponType = value[1] >> 4;
  load.variant = value[1] & 0x0F;
}

// Both halves of the single byte are kept as plain numbers from 0 to 15: the byte 21 (hex) gives
// high 2 and low 1.
void DecodeWeaponFired(zvu::BufferView value, WeaponFired& fired) {
  CheckSizeExact("UAS.WeaponFired", 1, value);
  fired.high = value[0] >> 4;
  fired.low = value[0] & 0x0F;
}

// Turns a bit field into the list of the bit numbers that are set. Bits count from the lowest bit
// of the first byte, so the bytes 05 01 give 0, 2 and 8. Numbers come out in ascending order and
// are appended to what the list already holds; an empty value adds nothing.
void DecodeActivePayloads(zvu::BufferView value, std::vector<uint64_t>& list) {
  for (uint64_t i = 0; i < value.size(); ++i) {
    for (unsigned j = 0; j < 8; ++j) {
      if ((value[i] >> j) & 1) list.push_back(8 * i + j);
    }
  }
}

// Goes through a local double because the member is a float, while the item is decoded into a
// double.
void DecodeZoom(Parser& parser, zvu::BufferView value) {
  // Starting from the stored value means that a decode which returns without setting the local
  // writes the same number back. With a zero start, such a return would overwrite the earlier
  // zoom.
  double zoom = parser.UAS.ZoomPercentage;
  DecodeImapbItem(parser, "UAS.ZoomPercentage", kSpecZoom, value, zoom);
  parser.UAS.ZoomPercentage = static_cast<float>(zoom);
}

}  // namespace

// Returns the two transmitted bytes as one big-endian number, so 12 34 becomes 0x1234. Nothing is
// compared here; the number is only handed back for storing. It sits outside the unnamed namespace
// because the VMTI and VTrack maps call it as well.
uint16_t ReadChecksumItem(std::string_view name, zvu::BufferView value) {
  CheckSizeExact(name, 2, value);
  return static_cast<uint16_t>(BigEndian(value));
}

// Reads a version byte, a usage byte and then up to four 16-byte identifiers. The usage byte alone
// tells which identifiers follow; they carry no tag or length of their own. Bytes left after the
// last announced identifier stay in Raw but are not otherwise used.
void DecodeMIISCoreID(Parser& parser, zvu::BufferView value) {
  MIISCoreID& id = parser.UAS.MIISCoreID;
  // Stored before the checks, so the received bytes are kept even when one of the checks below
  // throws. They go behind whatever Raw already holds.
  id.Raw.insert(id.Raw.end(), value.begin(), value.end());
  // 18 is the two header bytes plus one identifier of 16 bytes. The check also covers the reads of
  // value[0] and value[1] below.
  if (value.size() < 18) throw ParseError(value.data(), "MIIS Core ID: at least 18 bytes expected");
  // In BER-OID a set top bit means that the number goes on in the next byte. Only versions 0 to
  // 127 pass, which is what fixes the usage byte at offset 1.
  if (value[0] & 0x80) {
    throw ParseError(value.data(), "MIIS Core ID: version should be 1 byte BER-OID (0x80 clear)");
  }
  // Raw is moved out first because the reset on the next line would wipe it. The reset itself is
  // needed so that an identifier sent in an earlier item, but absent from this one, does not
  // linger beside the new flags.
  ByteList raw = std::move(id.Raw);
  id = MIISCoreID();
  id.Raw = std::move(raw);
  id.Version = value[0];
  // Bits 6-5 hold the sensor type, bits 4-3 the platform type, bit 2 the window flag and bit 1 the
  // minor flag. For 0x2A that means sensor type 1, platform type 1, no window and a minor
  // identifier, so three identifiers or 48 bytes must follow.
  const uint8_t usage = value[1];
  id.SensorIdType = (usage >> 5) & 3;
  id.PlatformIdType = (usage >> 3) & 3;
  id.HasWindowId = (usage & 0x04) != 0;
  id.HasMinorId = (usage & 0x02) != 0;
  struct Part {
    bool present;
    Identifier16* identifier;
  };
  // The order of this table is the order on the wire. Swapping two rows would put the bytes of one
  // identifier into the member of another without any error. A type of 0 means that the identifier
  // is absent.
  const Part parts[] = {{id.SensorIdType != 0, &id.SensorId},
                        {id.PlatformIdType != 0, &id.PlatformId},
                        {id.HasWindowId, &id.WindowId},
                        {id.HasMinorId, &id.MinorId}};
  zvu::BufferView rest = value.Sub(2);
  for (const Part& part : parts) {
    if (!part.present) continue;
    // Can fail on a later identifier although the first size check passed: with the usage byte
    // 0x2A and 18 bytes in all, the sensor part is filled and the platform part throws. The flags
    // and the parts already copied then remain in place.
    if (rest.size() < 16) throw ParseError(rest.data(), "MIIS: invalid structure");
    CopyIdentifier(rest, *part.identifier);
    rest = rest.Sub(16);
  }
}

// The item is a BER-OID local id followed by a 16-byte UUID. The UUID is taken from the end and
// the local id from the front, and the two views must meet exactly.
void DecodeMetadataSubstreamIDPack(Parser& parser, zvu::BufferView value) {
  MetadataSubstreamIDPack& pack = parser.UAS.MetadataSubstreamIDPack;
  // Cleared first, so an item that is too short does not leave the UUID of an earlier one behind.
  // The local id is not reset here.
  pack.universal_id = {};
  // One byte is the shortest local id, hence 17. The check must come before the subtraction below,
  // which relies on the size being above 16.
  if (value.size() < 17) {
    throw ParseError(value.data(),
                     "UAS.MetadataSubstreamIDPack: expected BER-OID and 16-byte UUID, buffer too small");
  }
  // Copied before the local id has been read, so universal_id already holds the last 16 bytes when
  // the layout check below throws.
  CopyIdentifier(value.Sub(value.size() - 16), pack.universal_id);
  const BerNumber local = ReadBerOid("UAS.MetadataSubstreamIDPack.local_id", value);
  pack.local_id = local.value;
  // Makes sure that the local id ends just where the UUID starts. With 81 05 before the UUID, the
  // local id is 133 and 16 bytes remain. With 05 06 before it, the local id is 5 and 17 bytes
  // remain, so the item is refused after both members have been set.
  if (local.rest.size() != 16) {
    throw ParseError(local.rest.data(),
                     "UAS.MetadataSubstreamIDPack.universal_id: local_id as "
                     "BER-OID exceeds following 16-byte UUID");
  }
}

// Reads a BER-OID count and then that many elements, each behind its own length. Inside an element
// come the id, the type and a name with its length. Payloads are appended one by one, so those
// before a faulty element stay in the list, and bytes after the last counted element are not
// looked at.
void DecodePayloadList(Parser& parser, zvu::BufferView value) {
  const auto count = ReadBer(BerMode::Oid, value.data(), value.size(), true);
  if (!count) throw ParseError(value.data(), "UAS.PayloadList: wrong BER-OID list size");
  zvu::BufferView rest = value.From(count->next);
  // Every payload takes at least three bytes, so a large count ends with the data.
  for (uint64_t i = 0; i < count->value; ++i) {
    // The element view bounds the reads of the three fields, so a bad id or type cannot run on
    // into the next payload.
    const zvu::BufferView element = ReadBerValue("UAS.PayloadList", rest, false);
    // One byte each for the id, the type and the length of the name is the least an element can
    // hold; an empty name is therefore possible.
    if (element.size() < 3) throw ParseError(rest.data(), "UAS.PayloadList: too little data for an item");
    // The next element starts where this one ends, however many bytes the fields below use.
    rest = rest.From(element.end());

    Payload payload;
    const auto id = ReadBer(BerMode::Oid, element.data(), element.size(), true);
    if (!id) throw ParseError(element.data(), "UAS.PayloadList.id: invalid BER-OID");
    const zvu::BufferView afterId = element.From(id->next);
    const auto type = ReadBer(BerMode::Oid, afterId.data(), afterId.size(), true);
    if (!type) throw ParseError(afterId.data(), "UAS.PayloadList.type: invalid BER-OID");
    // Tested on the full 64-bit number, before the cast to one byte below. After the cast, a type
    // of 257 would pass as 1.
    if (type->value > 4) throw ParseError(type->next, "UAS.PayloadList.type: invalid value");
    const zvu::BufferView afterType = element.From(type->next);
    // This length has to be readable, since it marks where the name begins. The element 01 02 03
    // 41 42 43 gives id 1, type 2 and the name "ABC".
    const auto length = ReadBer(BerMode::Auto, afterType.data(), afterType.size(), true);
    if (!length) throw ParseError(afterType.data(), "UAS.PayloadList.type: invalid BER length");
    payload.id = id->value;
    payload.type = static_cast<uint8_t>(type->value);
    // The name is the rest of the element; its declared length is not applied.
    AssignText(payload.name, element.From(length->next));
    // Added only once every field has been read, so the list does not receive a half-filled
    // payload.
    parser.UAS.PayloadList.push_back(std::move(payload));
  }
}

// There is no count here, unlike in the payload list: elements follow one another until the value
// is used up. Each holds four BER-OID identifiers, a BER-OID status and a text with its own
// length.
void DecodeWeaponStores(Parser& parser, zvu::BufferView value) {
  zvu::BufferView rest = value;
  while (!rest.empty()) {
    const BerElement element = ReadBerElement("UAS.WeaponStores.i", rest, false);
    // An overrun is only reported here. Unlike in DecodeCountryCodes, the view the element carries
    // is still decoded as a store.
    if (element.overrun) ReportCantExtract(parser, "UAS.WeaponStores.i", rest, 0);
    rest = rest.From(element.value.end());

    WeaponStore store;
    zvu::BufferView fields = element.value;
    // Runs parallel to the names below and in wire order, so a change to one array needs the same
    // change in the other. The pointers lead into this round's store and are of no use after it
    // has been moved into the list.
    uint64_t* ids[] = {&store.station_id, &store.hardpoint_id, &store.carriage_id, &store.store_id};
    const char* names[] = {"UAS.WeaponStores.station_id", "UAS.WeaponStores.hardpoint_id",
                           "UAS.WeaponStores.carriage_id", "UAS.WeaponStores.store_id"};
    for (int i = 0; i < 4; ++i) {
      const BerNumber number = ReadBerOid(names[i], fields);
      *ids[i] = number.value;
      // Each number begins where the one before it ended, as BER-OID numbers mark their own end.
      fields = number.rest;
    }
    const BerNumber status = ReadBerOid("UAS.WeaponStores.status", fields);
    // The limit is on the value, not on the number of encoded bytes: 65535 itself takes three
    // bytes in BER-OID. It has to be tested before the split below, which would otherwise drop the
    // higher bits unnoticed.
    if (status.value > 65535) {
      throw ParseError(fields.data(), "UAS.WeaponStores.status: invalid format (expected BER-OID 2 bytes)");
    }
    // The low byte is the status and the high byte is kept apart. The bytes 84 03 decode to 515,
    // or 0x0203, which gives status 3 and status_high 2.
    store.status = static_cast<int32_t>(status.value & 0xFF);
    store.status_high = static_cast<uint8_t>(status.value >> 8);
    // The text starts right after the status and has its own length. Bytes that follow it inside
    // the element are skipped, since the loop has already moved on to the end of the element.
    AssignText(store.type, ReadBerValue("UAS.WeaponStores.type", status.rest, false));
    parser.UAS.WeaponStores.push_back(std::move(store));
  }
}

// Reads a length and a coding method, then three texts in a fixed order, each behind its own
// length. The position alone tells which country a text belongs to.
void DecodeCountryCodes(Parser& parser, zvu::BufferView value) {
  CountryCodes& codes = parser.UAS.CountryCodes;
  const auto length = ReadBer(BerMode::Auto, value.data(), value.size(), false);
  // This view runs to the end of the whole value, so it holds the texts as well as the coding
  // method. It is empty when the length could not be read, and the test below asks for the length
  // first, before using its value.
  const zvu::BufferView method = length ? value.From(length->next) : zvu::BufferView();
  if (!length || method.size() < length->value) {
    throw ParseError(value.data(), "UAS.CountryCodes: invalid coding method coding");
  }
  const uint64_t number = BigEndian(method.Sub(0, length->value));
  // Accepts 1 to 64, which also makes the cast to one byte below lossless. The length is limited
  // to 8 because a longer field does not fit whole into the 64-bit number. The bytes 01 03 mean
  // length 1 and coding method 3.
  if (number < 1 || number > 64 || length->value > 8) {
    throw ParseError(method.data(), "UAS.CountryCodes: invalid coding method");
  }
  codes.coding_method = static_cast<uint8_t>(number);

  zvu::BufferView rest = method.Sub(length->value);
  struct Text {
    const char* name;
    std::string* member;
  };
  // The rows are in wire order. A new text belongs at the place where it is transmitted, not
  // simply at the end.
  const Text texts[] = {{"UAS.CountryCodes.overflight_country", &codes.overflight_country},
                        {"UAS.CountryCodes.operator_country", &codes.operator_country},
                        {"UAS.CountryCodes.country_of_manufacture", &codes.country_of_manufacture}};
  for (const Text& text : texts) {
    const BerElement element = ReadBerElement(text.name, rest, true);
    if (element.overrun) {
      // The next text is read from the same place.
      ReportCantExtract(parser, "UAS.CountryCodes", rest, 0);
      continue;
    }
    // A text of length zero leaves the member as it was, but the position still moves past its
    // length byte. After the coding method, 00 02 41 42 leaves overflight_country alone and sets
    // operator_country to "AB".
    if (!element.value.empty()) AssignText(*text.member, element.value);
    rest = rest.From(element.value.end());
  }
}

// Works in two passes: the value is first cut into up to three parts by their lengths, then each
// part is decoded as a pair. The three arrays share one index, so their order has to stay the
// same.
void DecodeViewDomain(Parser& parser, zvu::BufferView value) {
  const char* names[] = {"UAS.ViewDomain.azimuth", "UAS.ViewDomain.elevation", "UAS.ViewDomain.roll"};
  // Only the elevation starts with a different mapping; azimuth and roll share one.
  const ImapbSpec* starts[] = {&kSpecAngle360, &kSpecAngle180, &kSpecAngle360};
  ImapbPair* pairs[] = {&parser.UAS.ViewDomain.azimuth, &parser.UAS.ViewDomain.elevation,
                        &parser.UAS.ViewDomain.roll};
  // The parts start as empty views, and a part that is missing or overruns its data stays that
  // way.
  zvu::BufferView parts[3];
  zvu::BufferView rest = value;
  for (int i = 0; i < 3; ++i) {
    // The value may end after the first or the second part. The first is read even from an empty
    // value, so that case is left to ReadBerElement.
    if (i > 0 && rest.empty()) break;
    const BerElement element = ReadBerElement(names[i], rest, true);
    if (element.overrun) {
      ReportCantExtract(parser, names[i], rest, 0);
      // The position is not moved, so the next part is tried on the same bytes.
      continue;
    }
    parts[i] = element.value;
    rest = rest.From(element.value.end());
  }
  // Runs for all three parts, empty ones included, so DecodeImapbPair decides what becomes of a
  // pair that was not sent.
  for (int i = 0; i < 3; ++i) DecodeImapbPair(parser, names[i], *starts[i], parts[i], *pairs[i]);
}

// Expects exactly two BER-OID numbers. The bytes 81 EA 30 87 69 give 30000 and 1001. Both members
// are written after the count has been checked, so a refused item leaves the earlier rate as it
// was.
void DecodeSensorFrameRatePack(Parser& parser, zvu::BufferView value) {
  uint64_t numbers[2] = {};
  uint64_t count = 0;
  for (zvu::BufferView rest = value; !rest.empty();) {
    const BerNumber number = ReadBerOid("UAS.SensorFrameRatePack", rest);
    // Further numbers are counted but not stored. This keeps the index inside the array, while the
    // count still shows that the item had too many.
    if (count < 2) numbers[count] = number.value;
    ++count;
    rest = number.rest;
  }
  if (count != 2) throw ParseError(value.data(), "UAS.SensorFrameRatePack: invalid format");
  parser.UAS.SensorFrameRatePack.numerator = numbers[0];
  parser.UAS.SensorFrameRatePack.denominator = numbers[1];
}

// Reads BER-OID numbers back to back until the value is used up: 05 81 00 gives 5 and 128. They
// are appended, so earlier entries stay, as do those read before a number that fails. An empty
// value changes nothing.
void DecodeOidList(std::string_view name, zvu::BufferView value, std::vector<uint64_t>& list) {
  for (zvu::BufferView rest = value; !rest.empty();) {
    const BerNumber number = ReadBerOid(name, rest);
    list.push_back(number.value);
    rest = number.rest;
  }
}

// Reads big-endian UTF-16, so the bytes 00 55 become the letter U. The text is built in a local
// and then replaces the member as a whole; an empty value therefore clears it.
void DecodeObjectCountryCodes(Parser& parser, zvu::BufferView value) {
  // The loop below reads the bytes in pairs, and an odd length would make it read one byte past
  // the end.
  if (value.size() % 2 != 0) {
    throw ParseError(value.data(), "SM.ObjectCountryCodes: UTF-16 expected, but the length is odd");
  }
  std::u16string codes;
  codes.reserve(static_cast<size_t>(value.size() / 2));
  for (uint64_t i = 0; i < value.size(); i += 2) {
    // The high byte is widened to int before the shift, so no bits are lost. A character outside
    // the basic plane stays as its two surrogate units, which are not checked against each other.
    codes.push_back(static_cast<char16_t>((value[i] << 8) | value[i + 1]));
  }
  parser.SM.ObjectCountryCodes = std::move(codes);
}

// Ties each tag to the handler for its value. The handlers capture nothing and get the parser with
// each call, so the map holds no state of a particular parser. Tags 48 and 74 hand their bytes on
// to ParseTable as sets of their own, with the same parser.
DispatchMap BuildUASDispatchMap() {
  using V = zvu::BufferView;
  return {
      {1, [](Parser* p, V v) { p->UAS.Checksum = ReadChecksumItem("UAS.Checksum", v); }},
      {2, [](Parser* p, V v) { ReadPts(*p, "UAS", v, p->UAS.PTS); }},
      {3, [](Parser* p, V v) { DecodeText(v, p->UAS.Mission_ID); }},
      {4, [](Parser* p, V v) { DecodeText(v, p->UAS.PlatformTailNo); }},
      {5, [](Parser* p,
             V v) { DecodeIntItem<Exact, 2>("UAS.PlatformHeadingAngle", v, p->UAS.PlatformHeadingAngle); }},
      {6, [](Parser* p,
             V v) { DecodeIntItem<Exact, 2>("UAS.PlatformPitchAngle", v, p->UAS.PlatformPitchAngle); }},
      {7,
       [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.PlatformRollAngle", v, p->UAS.PlatformRollAngle); }},
      {8, [](Parser* p,
             V v) { DecodeIntItem<Exact, 1>("UAS.PlatformTrueAirspeed", v, p->UAS.PlatformTrueAirspeed); }},
      {9,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 1>("UAS.PlatformIndicatedAirspeed", v, p->UAS.PlatformIndicatedAirspeed);
       }},
      {10, [](Parser* p, V v) { DecodeText(v, p->UAS.PlatformDesignation); }},
      {11, [](Parser* p, V v) { DecodeText(v, p->UAS.ImageSourceSensor); }},
      {12, [](Parser* p, V v) { DecodeText(v, p->UAS.ImageCoordinateSystem); }},
      {13, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.SensorLat", v, p->UAS.SensorLat); }},
      {14, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.SensorLon", v, p->UAS.SensorLon); }},
      {15, [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.SensorTrueAlt", v, p->UAS.SensorTrueAlt); }},
      {16, [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.SensorHFOV", v, p->UAS.SensorHFOV); }},
      {17, [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.SensorVFOV", v, p->UAS.SensorVFOV); }},
      {18,
       [](Parser* p, V v) {
         // The sensor angles of tags 18 to 20 take four bytes, unlike the two bytes of the
         // platform angles in tags 5 to 7.
         DecodeIntItem<Exact, 4>("UAS.SensorRelAzimuthAngle", v, p->UAS.SensorRelAzimuthAngle);
       }},
      {19, [](Parser* p,
              V v) { DecodeIntItem<Exact, 4>("UAS.SensorRelElevAngle", v, p->UAS.SensorRelElevAngle); }},
      {20, [](Parser* p,
              V v) { DecodeIntItem<Exact, 4>("UAS.SensorRelRollAngle", v, p->UAS.SensorRelRollAngle); }},
      {21, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.SlantRange", v, p->UAS.SlantRange); }},
      {22, [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.TargetWidth", v, p->UAS.TargetWidth); }},
      {23, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.FrameCenterLat", v, p->UAS.FrameCenterLat); }},
      {24, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.FrameCenterLon", v, p->UAS.FrameCenterLon); }},
      {25, [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.FrameCenterElev", v, p->UAS.FrameCenterElev); }},
      {26,
       [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.OffsetCornerLatP1", v, p->UAS.OffsetCornerLatP1); }},
      {27,
       [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.OffsetCornerLonP1", v, p->UAS.OffsetCornerLonP1); }},
      {28,
       [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.OffsetCornerLatP2", v, p->UAS.OffsetCornerLatP2); }},
      {29,
       [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.OffsetCornerLonP2", v, p->UAS.OffsetCornerLonP2); }},
      {30,
       [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.OffsetCornerLatP3", v, p->UAS.OffsetCornerLatP3); }},
      {31,
       [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.OffsetCornerLonP3", v, p->UAS.OffsetCornerLonP3); }},
      {32,
       [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.OffsetCornerLatP4", v, p->UAS.OffsetCornerLatP4); }},
      {33,
       [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.OffsetCornerLonP4", v, p->UAS.OffsetCornerLonP4); }},
      // The transmitted byte, so that the writer sends back what came in.
      {34, [](Parser* p, V v) { p->UAS.IcingDetected = v.empty() ? 0 : v[0]; }},
      {35, [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.WindDirection", v, p->UAS.WindDirection); }},
      {36, [](Parser* p, V v) { DecodeIntItem<Exact, 1>("UAS.WindSpeed", v, p->UAS.WindSpeed); }},
      {37, [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.StaticPressure", v, p->UAS.StaticPressure); }},
      {38, [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.DensityAlt", v, p->UAS.DensityAlt); }},
      {39, [](Parser* p, V v) { DecodeIntItem<Exact, 1>("UAS.OutsideAirTemp", v, p->UAS.OutsideAirTemp); }},
      {40, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.TargetLocLat", v, p->UAS.TargetLocLat); }},
      {41, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.TargetLocLon", v, p->UAS.TargetLocLon); }},
      {42, [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.TargetLocElev", v, p->UAS.TargetLocElev); }},
      {43,
       [](Parser* p, V v) { DecodeIntItem<AtMost, 1>("UAS.TargetTrackGateW", v, p->UAS.TargetTrackGateW); }},
      {44,
       [](Parser* p, V v) { DecodeIntItem<AtMost, 1>("UAS.TargetTrackGateH", v, p->UAS.TargetTrackGateH); }},
      {45, [](Parser* p,
              V v) { DecodeIntItem<Exact, 2>("UAS.TargetErrorEstCE90", v, p->UAS.TargetErrorEstCE90); }},
      {46, [](Parser* p,
              V v) { DecodeIntItem<Exact, 2>("UAS.TargetErrorEstLE90", v, p->UAS.TargetErrorEstLE90); }},
      {47, [](Parser* p, V v) { DecodeByte("UAS.GenericFlagData01", v, p->UAS.GenericFlagData01); }},
      {48, [](Parser* p, V v) { ParseTable(*p, v, KlvSetType::SM, "UAS.SM", {}); }},
      {49, [](Parser* p,
              V v) { DecodeIntItem<Exact, 2>("UAS.DifferentialPressure", v, p->UAS.DifferentialPressure); }},
      {50, [](Parser* p,
              V v) { DecodeIntItem<Exact, 2>("UAS.PlatformAttackAngle", v, p->UAS.PlatformAttackAngle); }},
      {51,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 2>("UAS.PlatformVerticalSpeed", v, p->UAS.PlatformVerticalSpeed);
       }},
      {52,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 2>("UAS.PlatformSideslipAngle", v, p->UAS.PlatformSideslipAngle);
       }},
      {53,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 2>("UAS.AirfieldBarometricPressure", v, p->UAS.AirfieldBarometricPressure);
       }},
      {54,
       [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.AirfieldElevation", v, p->UAS.AirfieldElevation); }},
      {55,
       [](Parser* p, V v) { DecodeIntItem<Exact, 1>("UAS.RelativeHumidity", v, p->UAS.RelativeHumidity); }},
      {56, [](Parser* p,
              V v) { DecodeIntItem<Exact, 1>("UAS.PlatformGroundSpeed", v, p->UAS.PlatformGroundSpeed); }},
      {57, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.GroundRange", v, p->UAS.GroundRange); }},
      {58,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 2>("UAS.PlatformFuelRemaining", v, p->UAS.PlatformFuelRemaining);
       }},
      {59, [](Parser* p, V v) { DecodeText(v, p->UAS.PlatformCallSign); }},
      {60, [](Parser* p, V v) { DecodeWeaponLoad(v, p->UAS.WeaponLoad); }},
      {61, [](Parser* p, V v) { DecodeWeaponFired(v, p->UAS.WeaponFired); }},
      {62, [](Parser* p, V v) { DecodeIntItem<Exact, 2>("UAS.LaserPRFCode", v, p->UAS.LaserPRFCode); }},
      {63, [](Parser* p, V v) { DecodeByte("UAS.SensorFOVName", v, p->UAS.SensorFOVName); }},
      {64,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 2>("UAS.PlatformMagneticHeading", v, p->UAS.PlatformMagneticHeading);
       }},
      {65, [](Parser* p,
              V v) { DecodeIntItem<Exact, 1>("UAS.UAS_LSVersionNumber", v, p->UAS.UAS_LSVersionNumber); }},
      {66, [](Parser*, V) {}},  // TargetLocCovMatrix: accepted, not stored.
      {67, [](Parser* p,
              V v) { DecodeIntItem<Exact, 4>("UAS.AlternatePlatformLat", v, p->UAS.AlternatePlatformLat); }},
      {68, [](Parser* p,
              V v) { DecodeIntItem<Exact, 4>("UAS.AlternatePlatformLon", v, p->UAS.AlternatePlatformLon); }},
      {69, [](Parser* p,
              V v) { DecodeIntItem<Exact, 2>("UAS.AlternatePlatformAlt", v, p->UAS.AlternatePlatformAlt); }},
      {70, [](Parser* p, V v) { DecodeText(v, p->UAS.AlternatePlatformName); }},
      {71,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 2>("UAS.AlternatePlatformHeading", v, p->UAS.AlternatePlatformHeading);
       }},
      {72, [](Parser* p, V v) { DecodeIntItem<Exact, 8>("UAS.EventStartTime", v, p->UAS.EventStartTime); }},
      {73, [](Parser*, V) {}},  // RVTLocalSet: accepted, not stored.
      {74, [](Parser* p, V v) { ParseTable(*p, v, KlvSetType::VMTI, "UAS.VMTI", {}); }},
      {75,
       [](Parser* p, V v) {
         // Tag 104 carries this height in IMAPB form and has a member of its own, so neither item
         // overwrites the other.
         DecodeIntItem<Exact, 2>("UAS.SensorEllipsoidHeight", v, p->UAS.SensorEllipsoidHeight);
       }},
      {76,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 2>("UAS.AlternateEllipsoidHeight", v, p->UAS.AlternateEllipsoidHeight);
       }},
      {77, [](Parser* p, V v) { DecodeByte("UAS.OperationalMode", v, p->UAS.OperationalMode); }},
      {78,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 2>("UAS.FrameCenterHeightAboveEllipsoid", v,
                                 p->UAS.FrameCenterHeightAboveEllipsoid);
       }},
      {79, [](Parser* p,
              V v) { DecodeIntItem<Exact, 2>("UAS.SensorVelocityNorth", v, p->UAS.SensorVelocityNorth); }},
      {80, [](Parser* p,
              V v) { DecodeIntItem<Exact, 2>("UAS.SensorVelocityEast", v, p->UAS.SensorVelocityEast); }},
      {81, [](Parser* p, V v) { DecodeImageHorizonPixelPack(*p, v); }},
      {82, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.CornerLatP1", v, p->UAS.CornerLat1); }},
      {83, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.CornerLonP1", v, p->UAS.CornerLon1); }},
      {84, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.CornerLatP2", v, p->UAS.CornerLat2); }},
      {85, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.CornerLonP2", v, p->UAS.CornerLon2); }},
      {86, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.CornerLatP3", v, p->UAS.CornerLat3); }},
      {87, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.CornerLonP3", v, p->UAS.CornerLon3); }},
      {88, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.CornerLatP4", v, p->UAS.CornerLat4); }},
      {89, [](Parser* p, V v) { DecodeIntItem<Exact, 4>("UAS.CornerLonP4", v, p->UAS.CornerLon4); }},
      {90,
       [](Parser* p, V v) {
         // Tags 90 to 93 are the four-byte forms of tags 6, 7, 50 and 52. They are stored apart,
         // so a packet may carry both forms.
         DecodeIntItem<Exact, 4>("UAS.PlatformFullPitchAngle", v, p->UAS.PlatformFullPitchAngle);
       }},
      {91,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 4>("UAS.PlatformFullRollAngle", v, p->UAS.PlatformFullRollAngle);
       }},
      {92,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 4>("UAS.PlatformFullAttackAngle", v, p->UAS.PlatformFullAttackAngle);
       }},
      {93,
       [](Parser* p, V v) {
         DecodeIntItem<Exact, 4>("UAS.PlatformFullSideslipAngle", v, p->UAS.PlatformFullSideslipAngle);
       }},
      {94, [](Parser* p, V v) { DecodeMIISCoreID(*p, v); }},
      {95, [](Parser* p, V v) { AssignBytes(p->UAS.SARMotionImageryData, v); }},
      {96,
       [](Parser* p, V v) {
         // IMAPB form of the width that tag 22 sends as a two-byte integer, again with a separate
         // member.
         DecodeImapbItem(*p, "UAS.TargetWidthExt", kSpecExtendedWidth, v, p->UAS.TargetWidthExt);
       }},
      {97, [](Parser* p, V v) { AssignBytes(p->UAS.RangeImageLS, v); }},
      {98, [](Parser* p, V v) { AssignBytes(p->UAS.GeoRegistrationLS, v); }},
      {99, [](Parser* p, V v) { AssignBytes(p->UAS.CompositeImagingLS, v); }},
      {100, [](Parser* p, V v) { AssignBytes(p->UAS.SegmentLS, v); }},
      {101, [](Parser* p, V v) { AssignBytes(p->UAS.AmendLS, v); }},
      {102, [](Parser* p, V v) { AssignBytes(p->UAS.SDCCFLP, v); }},
      {103,
       [](Parser* p, V v) {
         // Tags 103 to 105 share this mapping, so changing it alters all three heights.
         DecodeImapbItem(*p, "UAS.DensityAltExt", kSpecExtendedHeight, v, p->UAS.DensityAltExt);
       }},
      {104,
       [](Parser* p, V v) {
         DecodeImapbItem(*p, "UAS.SensorEllipsoidHeightExt", kSpecExtendedHeight, v,
                         p->UAS.SensorEllipsoidHeightExt);
       }},
      {105,
       [](Parser* p, V v) {
         DecodeImapbItem(*p, "UAS.AlternatePlatformEllipsoidHeightExt", kSpecExtendedHeight, v,
                         p->UAS.AlternatePlatformEllipsoidHeightExt);
       }},
      {106, [](Parser* p, V v) { DecodeText(v, p->UAS.StreamDesignator); }},
      {107, [](Parser* p, V v) { DecodeText(v, p->UAS.OperationalBase); }},
      {108, [](Parser* p, V v) { DecodeText(v, p->UAS.BroadcastSource); }},
      {109,
       [](Parser* p, V v) {
         DecodeImapbItem(*p, "UAS.RangeToRecoveryLocation", kSpecRange, v, p->UAS.RangeToRecoveryLocation);
       }},
      {110, [](Parser* p, V v) { DecodeIntItem<AtMost, 4>("UAS.TimeAirborne", v, p->UAS.TimeAirborne); }},
      {111, [](Parser* p,
               V v) { DecodeIntItem<AtMost, 4>("UAS.PropulsionUnitSpeed", v, p->UAS.PropulsionUnitSpeed); }},
      {112,
       [](Parser* p, V v) {
         // DecodeViewDomain uses the same mapping for azimuth and roll, so a change here reaches
         // tag 142 too.
         DecodeImapbItem(*p, "UAS.PlatformCourseAngle", kSpecAngle360, v, p->UAS.PlatformCourseAngle);
       }},
      {113,
       [](Parser* p, V v) { DecodeImapbItem(*p, "UAS.AltitudeAGL", kSpecAltitude, v, p->UAS.AltitudeAGL); }},
      {114, [](Parser* p,
               V v) { DecodeImapbItem(*p, "UAS.RadarAltimeter", kSpecAltitude, v, p->UAS.RadarAltimeter); }},
      {115, [](Parser* p, V v) { DecodeControlCommand(*p, v); }},
      {116,
       [](Parser* p, V v) {
         // Repeated items add up, as DecodeOidList appends; the same holds for tag 121.
         DecodeOidList("UAS.ControlCommandVerificationList", v, p->UAS.ControlCommandVerificationList);
       }},
      {117,
       [](Parser* p, V v) {
         // One mapping serves the three rates of tags 117 to 119.
         DecodeImapbItem(*p, "UAS.SensorAzimuthRate", kSpecRate, v, p->UAS.SensorAzimuthRate);
       }},
      {118,
       [](Parser* p, V v) {
         DecodeImapbItem(*p, "UAS.SensorElevationRate", kSpecRate, v, p->UAS.SensorElevationRate);
       }},
      {119, [](Parser* p,
               V v) { DecodeImapbItem(*p, "UAS.SensorRollRate", kSpecRate, v, p->UAS.SensorRollRate); }},
      {120,
       [](Parser* p, V v) {
         // The confidence values of VMTI objects and features are read with this same mapping.
         DecodeImapbItem(*p, "UAS.OnBoardMIStoragePercentFull", kSpecPercent3, v,
                         p->UAS.OnBoardMIStoragePercentFull);
       }},
      {121,
       [](Parser* p, V v) { DecodeOidList("UAS.ActiveWavelengthList", v, p->UAS.ActiveWavelengthList); }},
      {122, [](Parser* p, V v) { DecodeCountryCodes(*p, v); }},
      {123, [](Parser* p,
               V v) { DecodeIntItem<AtMost, 1>("UAS.NumberNavSatInView", v, p->UAS.NumberNavSatInView); }},
      {124,
       [](Parser* p, V v) { DecodeByte("UAS.PositioningMethodSource", v, p->UAS.PositioningMethodSource); }},
      {125, [](Parser* p, V v) { DecodeByte("UAS.PlatformStatus", v, p->UAS.PlatformStatus); }},
      {126, [](Parser* p, V v) { DecodeByte("UAS.SensorControlMode", v, p->UAS.SensorControlMode); }},
      {127, [](Parser* p, V v) { DecodeSensorFrameRatePack(*p, v); }},
      {128, [](Parser* p, V v) { DecodeWavelengthsList(*p, v); }},
      {129, [](Parser* p, V v) { DecodeText(v, p->UAS.TargetID); }},
      {130, [](Parser* p, V v) { DecodeAirbaseLocations(*p, v); }},
      {131, [](Parser* p, V v) { DecodeIntItem<AtMost, 8>("UAS.TakeOffTime", v, p->UAS.TakeOffTime); }},
      {132,
       [](Parser* p, V v) {
         DecodeImapbItem(*p, "UAS.TransmissionFrequency", kSpecFrequency, v, p->UAS.TransmissionFrequency);
       }},
      {133,
       [](Parser* p, V v) {
         DecodeIntItem<AtMost, 4>("UAS.OnBoardMIStorageCapacity", v, p->UAS.OnBoardMIStorageCapacity);
       }},
      {134, [](Parser* p, V v) { DecodeZoom(*p, v); }},
      {135, [](Parser* p, V v) { DecodeText(v, p->UAS.CommunicationsMethod); }},
      {136, [](Parser* p, V v) { DecodeIntItem<AtMost, 4>("UAS.LeapSeconds", v, p->UAS.LeapSeconds); }},
      {137,
       [](Parser* p, V v) { DecodeIntItem<AtMost, 8>("UAS.CorrectionOffset", v, p->UAS.CorrectionOffset); }},
      {138, [](Parser* p, V v) { DecodePayloadList(*p, v); }},
      {139, [](Parser* p, V v) { DecodeActivePayloads(v, p->UAS.ActivePayloads); }},
      {140, [](Parser* p, V v) { DecodeWeaponStores(*p, v); }},
      {141, [](Parser* p, V v) { DecodeWaypointList(*p, v); }},
      {142, [](Parser* p, V v) { DecodeViewDomain(*p, v); }},
      {143, [](Parser* p, V v) { DecodeMetadataSubstreamIDPack(*p, v); }},
  };
}

}  // namespace geoklv
