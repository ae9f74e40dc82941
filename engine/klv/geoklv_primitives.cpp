/*
 * Turns raw item bytes into numbers, slices and packs, and writes BER fields back. ReadBer is the
 * base of all length handling: the element and slice readers add bounds checks and error texts to
 * it, and the overloads with a slot turn their throws into a false return. IMAPB items and packs
 * check their size first, because the component reads behind that check have no bounds of their
 * own. Whether a problem is thrown or recorded decides if the walker counts the tag as decoded, so
 * changing one into the other changes the present tags.
 */
#include "klv/geoklv_primitives.h"

#include <cmath>
#include <limits>

#include "klv/geoklv_chunk_list.h"

namespace geoklv {

namespace {

// `relation` brings the opening parenthesis and this function closes it, giving for example "X
// CHECK FAILED: size=5 (expected size <= 4)".
std::string SizeCheckText(std::string_view name, uint64_t size, const char* relation, uint64_t n) {
  return Name(name, " CHECK FAILED: size=") + std::to_string(size) + relation + std::to_string(n) + ")";
}

bool CheckSize(bool fits, std::string_view name, uint64_t n, zvu::BufferView view, const char* relation,
               ParseError* slot) {
  if (fits) return true;
  ParseError error(view.data(), SizeCheckText(name, view.size(), relation, n));
  // Callers that pass no slot can ignore the returned bool, since a misfit never gets back to
  // them.
  if (slot == nullptr) throw error;
  *slot = std::move(error);
  return false;
}

// One location or velocity component, decoded straight into the record; anything but a
// plain value is recorded and decoding goes on.
void DecodeComponent(Parser& parser, std::string_view name, const Imapb& imapb, const uint8_t* data,
                     double& member) {
  const ImapbResult result = imapb.Decode(data, imapb.length);
  member = result.value;
  if (result.status != ImapbStatus::Ok) {
    parser.errors.emplace_back(data, Name(name, ": invalid IMAPB"));
  }
}

void DecodeImapbResult(Parser& parser, std::string_view name, zvu::BufferView view, const ImapbResult& result,
                       double& member) {
  if (result.status == ImapbStatus::Ok) {
    member = result.value;
    return;
  }
  ParseError error(view.data(), Name(name, ": IMAPB problem"));
  // LongInput still yields a usable value, so it is recorded and the function returns normally,
  // which makes the tag count as decoded. Any other status throws with `fallbackUsed` false, and
  // the tag does not count.
  if (result.status != ImapbStatus::LongInput) throw error;
  member = result.value;
  parser.errors.push_back(std::move(error));
}

void CheckPackSize(std::string_view name, zvu::BufferView view, std::initializer_list<uint64_t> sizes) {
  for (uint64_t size : sizes) {
    if (view.size() == size) return;
  }
  // Takes the last size as the largest, so callers must list the sizes in ascending order. With 8,
  // 10, 16 and 22 allowed, 23 bytes are reported as too big and 9 as not enough data.
  const uint64_t largest = *(sizes.end() - 1);
  throw ParseError(view.data(), Name(name, view.size() > largest ? ": value bigger than maximum allowed"
                                                                 : ": not enough data"));
}

}  // namespace

std::string Name(std::string_view name, std::string_view suffix) {
  std::string text;
  text.reserve(name.size() + suffix.size());
  text.append(name);
  text.append(suffix);
  return text;
}

std::optional<BerField> ReadBer(BerMode mode, const uint8_t* data, uint64_t size, bool allowZero) {
  if (size == 0) return std::nullopt;
  // Each byte adds seven bits and a clear top bit ends the number: 0x81 0x01 gives (1 << 7) | 1 =
  // 129. The six-byte limit caps the value at 42 bits. `allowZero` has no effect in this mode.
  if (mode == BerMode::Oid) {
    uint64_t value = 0;
    for (uint64_t i = 0; i < size && i < 6; ++i) {
      value = (value << 7) | (data[i] & 0x7F);
      if ((data[i] & 0x80) == 0) return BerField{data + i + 1, value};
    }
    return std::nullopt;
  }
  const uint8_t first = data[0];
  if (first < 0x80) {
    if (mode == BerMode::Long || (first == 0 && !allowZero)) return std::nullopt;
    return BerField{data + 1, first};
  }
  // The low bits of the first byte count the length bytes that follow, one to four. 0x80, which
  // would announce none, is refused.
  if (mode == BerMode::Short || first < 0x81 || first > 0x84) return std::nullopt;
  const uint64_t n = first & 0x7F;
  if (size < n + 1) return std::nullopt;
  uint64_t value = 0;
  // Example: 0x82 0x01 0x00 has n = 2 and gives 256.
  for (uint64_t i = 1; i <= n; ++i) value = (value << 8) | data[i];
  return BerField{data + n + 1, value};
}

BerElement ReadBerElement(std::string_view name, zvu::BufferView view, bool allowZero) {
  const auto field = ReadBer(BerMode::Auto, view.data(), view.size(), allowZero);
  // The missing-field test must come first: an empty view yields no field, and size() - 1 would
  // wrap around for it.
  if (!field || field->value > view.size() - 1) {
    throw ParseError(view.data(), Name(name, ": size decoding error"));
  }
  const auto behind = static_cast<uint64_t>(view.end() - field->next);
  // In a view of five bytes, 0x81 0x04 passes the test above because 4 <= 4, but just three bytes
  // follow the field, so it is an overrun. 0x81 0x05 in the same view throws.
  if (field->value > behind) return {zvu::BufferView(view.end(), 0), field->value, true};
  return {zvu::BufferView(field->next, field->value), field->value, false};
}

zvu::BufferView ReadBerValue(std::string_view name, zvu::BufferView view, bool allowZero) {
  return ReadBerElement(name, view, allowZero).value;
}

bool ReadBerValue(std::string_view name, zvu::BufferView view, bool allowZero, zvu::BufferView& value,
                  ParseError& slot) {
  try {
    value = ReadBerValue(name, view, allowZero);
    return true;
  } catch (ParseError& error) {
    slot = std::move(error);
    // Cleared so that the caller does not go on with a value from an earlier call.
    value = zvu::BufferView();
    return false;
  }
}

BerNumber ReadBerOid(std::string_view name, zvu::BufferView view) {
  return ReadBerOid(name, view, BerMode::Oid);
}

BerNumber ReadBerOid(std::string_view name, zvu::BufferView view, BerMode mode) {
  // Zero is a legal number here, unlike a length that must announce data.
  const auto field = ReadBer(mode, view.data(), view.size(), true);
  if (!field) {
    throw ParseError(view.data(), Name(name, ": invalid BER[AUTO/OID] id (last byte & 0x80!)"));
  }
  return {field->value, view.From(field->next)};
}

KlvSlice ReadKlvSlice(std::string_view name, zvu::BufferView view, bool allowZero) {
  KlvSlice slice;
  // From three bytes on, the length goes through ReadBerElement and `allowZero` applies. The
  // two-byte form below accepts an empty value whatever `allowZero` says.
  if (view.size() > 2) {
    slice.tag = view[0];
    const BerElement element = ReadBerElement(name, view.Sub(1), allowZero);
    slice.value = element.value;
    slice.overrun = element.overrun;
    return slice;
  }
  if (view.size() == 2 && view[1] == 0) {
    slice.tag = view[0];
    slice.value = zvu::BufferView(view.data() + 2, 0);
    return slice;
  }
  // The second byte is printed when there is one; for a shorter view the text shows 0.
  const unsigned second = view.size() == 2 ? view[1] : 0;
  throw ParseError(view.data(),
                   Name(name, ": KLV slice less than 3 byte with b[1]=") + std::to_string(second));
}

bool ReadKlvSlice(std::string_view name, zvu::BufferView view, KlvSlice& slice, ParseError& slot) {
  return ReadKlvSlice(name, view, false, slice, slot);
}

bool ReadKlvSlice(std::string_view name, zvu::BufferView view, bool allowZero, KlvSlice& slice,
                  ParseError& slot) {
  try {
    slice = ReadKlvSlice(name, view, allowZero);
    return true;
  } catch (ParseError& error) {
    slot = std::move(error);
    slice = KlvSlice();
    return false;
  }
}

bool WriteBer(uint64_t value, BerMode mode, KlvChunkList& list) {
  uint8_t bytes[10];
  size_t count = 0;
  if (mode == BerMode::Oid) {
    uint8_t groups[10];
    size_t n = 0;
    // Collects seven-bit groups from the lowest up; the do loop makes 0 come out as one byte. Ten
    // groups are enough for 64 bits.
    do {
      groups[n++] = static_cast<uint8_t>(value & 0x7F);
      value >>= 7;
    } while (value != 0);
    for (size_t i = 0; i < n; ++i) {
      // Reverses the groups and sets the top bit on all but the last: 129 becomes 0x81 0x01, the
      // form ReadBer takes apart.
      bytes[count++] = static_cast<uint8_t>(groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
    }
  } else if (value < 128 && mode != BerMode::Long) {
    bytes[count++] = static_cast<uint8_t>(value);
  } else if (mode == BerMode::Short) {
    return false;
  } else {
    // Picks the smallest byte count for the long form: 300 needs two bytes and is written as 0x82
    // 0x01 0x2C.
    const size_t n = value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
    bytes[count++] = static_cast<uint8_t>(0x80 | n);
    for (size_t i = n; i > 0; --i) bytes[count++] = static_cast<uint8_t>(value >> (8 * (i - 1)));
  }
  list.AppendBytes(bytes, count);
  return true;
}

bool CheckSizeAtMost(std::string_view name, uint64_t n, zvu::BufferView view, ParseError* slot) {
  return CheckSize(view.size() <= n, name, n, view, " (expected size <= ", slot);
}

bool CheckSizeExact(std::string_view name, uint64_t n, zvu::BufferView view, ParseError* slot) {
  return CheckSize(view.size() == n, name, n, view, " (expected size = ", slot);
}

uint64_t BigEndian(zvu::BufferView view) {
  // An empty view gives 0; the bytes 01 02 give 258.
  uint64_t v = 0;
  for (uint8_t b : view) v = (v << 8) | b;
  return v;
}

void DecodeImapbItem(Parser& parser, std::string_view name, const ImapbSpec& spec, zvu::BufferView view,
                     double& member) {
  CheckSizeAtMost(name, spec.length, view);
  // The mapping is built for the bytes actually present, so an item shorter than the spec's length
  // is decoded at its own precision.
  const Imapb imapb(spec, view.size());
  DecodeImapbResult(parser, name, view, imapb.Decode(view.data(), view.size()), member);
}

void DecodeImapbExact(Parser& parser, std::string_view name, const Imapb& imapb, zvu::BufferView view,
                      double& member) {
  CheckSizeExact(name, imapb.length, view);
  DecodeImapbResult(parser, name, view, imapb.Decode(view.data(), view.size()), member);
}

void DecodeImapbPair(Parser& parser, std::string_view name, const ImapbSpec& startSpec, zvu::BufferView view,
                     ImapbPair& pair) {
  // Zero is even, so an empty item passes this test and is handled next.
  if (view.size() % 2 != 0) {
    throw ParseError(view.data(), Name(name, ": size must be even as per a pair of two IMAPB"));
  }
  if (view.empty()) {
    pair.start = std::numeric_limits<double>::quiet_NaN();
    pair.range = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const uint64_t half = view.size() / 2;
  // The start is stored before the range is decoded; if the second call throws, the pair keeps its
  // new start and its old range.
  DecodeImapbItem(parser, Name(name, ".start"), startSpec, view.Sub(0, half), pair.start);
  DecodeImapbItem(parser, Name(name, ".range"), kSpecAngle360, view.Sub(half), pair.range);
}

namespace {

// The standard deviations at `offset` when the pack holds them, and the correlations behind
// them when it holds those too.
void DecodeDeviations(Parser& parser, std::string_view name, zvu::BufferView view, uint64_t offset,
                      Vec3Pack& pack) {
  const uint8_t* p = view.data();
  if (view.size() >= offset + 6) {
    for (int i = 0; i < 3; ++i) DecodeComponent(parser, name, kImapbSigma, p + offset + 2 * i, pack.sigma[i]);
    pack.hasSigma = true;
  }
  if (view.size() == offset + 12) {
    for (int i = 0; i < 3; ++i) DecodeComponent(parser, name, kImapbRho, p + offset + 6 + 2 * i, pack.rho[i]);
    pack.hasRho = true;
  }
}

}  // namespace

void DecodeLocationPack(Parser& parser, std::string_view name, zvu::BufferView view, Vec3Pack& pack) {
  // Must come before any component is decoded, as it is the sole guard of the fixed offsets below.
  CheckPackSize(name, view, {8, 10, 16, 22});
  const uint8_t* p = view.data();
  DecodeComponent(parser, name, kImapbLatitude, p, pack.value[0]);
  DecodeComponent(parser, name, kImapbLongitude, p + 4, pack.value[1]);
  // An 8-byte pack carries no height and gets 0; from 10 bytes on, the two bytes at offset 8
  // replace it.
  pack.value[2] = 0;
  if (view.size() >= 10) DecodeComponent(parser, name, kImapbHeight, p + 8, pack.value[2]);
  DecodeDeviations(parser, name, view, 10, pack);
}

void DecodeVelocityPack(Parser& parser, std::string_view name, zvu::BufferView view, Vec3Pack& pack) {
  CheckPackSize(name, view, {6, 12, 18});
  for (int i = 0; i < 3; ++i)
    DecodeComponent(parser, name, kImapbVelocity, view.data() + 2 * i, pack.value[i]);
  // Three components of two bytes each put the deviations at offset 6.
  DecodeDeviations(parser, name, view, 6, pack);
}

void DecodeVecItems(Parser& parser, std::string_view name, zvu::BufferView view,
                    std::vector<Vec3Pack>& list) {
  // An element of a size that is not allowed throws out of the walk; packs added before it stay in
  // the list.
  WalkElements(name, view, [&](zvu::BufferView element) {
    Vec3Pack pack;
    DecodeLocationPack(parser, name, element, pack);
    list.push_back(pack);
  });
}

// Dereferences `position`, which must point at the tag byte itself. The other overload takes the
// tag's value from the caller and uses `position` for the error alone.
void ReportUnknownTag(Parser& parser, std::string_view name, const uint8_t* position, uint64_t size) {
  ReportUnknownTag(parser, name, position, *position, size);
}

void ReportUnknownTag(Parser& parser, std::string_view name, const uint8_t* position, uint8_t tag,
                      uint64_t size) {
  parser.errors.emplace_back(position, Name(name, ".*: unknown tag value: ") + std::to_string(tag) +
                                           " size=" + std::to_string(size));
}

bool ReportCantExtract(Parser& parser, std::string_view name, zvu::BufferView view, uint64_t size) {
  parser.errors.emplace_back(view.data(), Name(name, ": can't extract data of size=") + std::to_string(size) +
                                              " from buffer size=" + std::to_string(view.size()));
  // The constant false lets a bool decoder report and fail in one return statement.
  return false;
}

}  // namespace geoklv
