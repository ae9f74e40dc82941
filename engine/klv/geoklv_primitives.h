// The primitives every geoklv item decoder is built from: BER lengths and BER-OID numbers,
// one local-set element (tag, length, value), item size checks, integer items, IMAPB items
// and pairs, ST 0903 location and velocity packs, and the recorders of non-fatal errors.
//
// A primitive reports a problem in one of three ways, as its comment says: it throws a
// Parser::ParseError (the local-set walker records it and goes on with the next item), it
// fills an error slot the caller passes, or it records the error in the parser's `errors`
// and goes on. Item names ("UAS.ZoomPercentage") only open the error texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "klv/geoklv_imapb.h"
#include "klv/geoklv_parser.h"

namespace geoklv {

class KlvChunkList;
using ParseError = Parser::ParseError;

// The error texts start with the item name.
std::string Name(std::string_view name, std::string_view suffix);

enum class BerMode : int { Short = 0, Long = 1, Oid = 2, Auto = 3 };

struct BerField {
  const uint8_t* next;  // The byte after the field.
  uint64_t value;
};

// One BER length (short form, long form 0x81 to 0x84) or BER-OID number (at most six bytes);
// none when the bytes do not hold one. A short-form 0 needs `allowZero`.
std::optional<BerField> ReadBer(BerMode mode, const uint8_t* data, uint64_t size, bool allowZero);

// The value behind a BER length at the start of `view`. A length beyond the view's size less
// one is name + ": size decoding error"; a long-form length that passes that test yet runs past
// the view gives an empty value placed at the view's end, so a walker always moves on.
zvu::BufferView ReadBerValue(std::string_view name, zvu::BufferView view, bool allowZero);
// The same, telling a value that runs past the view (`overrun`, an empty value at the view's
// end) from one that is empty by its length.
struct BerElement {
  zvu::BufferView value;
  uint64_t declared = 0;
  bool overrun = false;
};
BerElement ReadBerElement(std::string_view name, zvu::BufferView view, bool allowZero);
bool ReadBerValue(std::string_view name, zvu::BufferView view, bool allowZero, zvu::BufferView& value,
                  ParseError& slot);

struct BerNumber {
  uint64_t value;
  zvu::BufferView rest;
};
// One BER-OID number; throws name + ": invalid BER[AUTO/OID] id (last byte & 0x80!)".
BerNumber ReadBerOid(std::string_view name, zvu::BufferView view);
BerNumber ReadBerOid(std::string_view name, zvu::BufferView view, BerMode mode);

struct KlvSlice {
  uint8_t tag = 0;
  zvu::BufferView value;
  bool overrun = false;  // The declared length runs past the view: `value` is empty.
};
// One local-set element: a one-byte tag, a BER length and the value. Two bytes of which the
// second is 0 are a tag with an empty value.
KlvSlice ReadKlvSlice(std::string_view name, zvu::BufferView view, bool allowZero);
bool ReadKlvSlice(std::string_view name, zvu::BufferView view, KlvSlice& slice, ParseError& slot);
bool ReadKlvSlice(std::string_view name, zvu::BufferView view, bool allowZero, KlvSlice& slice,
                  ParseError& slot);

// Appends the field as one chunk; false (nothing appended) when the value does not fit.
bool WriteBer(uint64_t value, BerMode mode, KlvChunkList& list);

// Without a slot the size error is thrown.
bool CheckSizeAtMost(std::string_view name, uint64_t n, zvu::BufferView view, ParseError* slot = nullptr);
bool CheckSizeExact(std::string_view name, uint64_t n, zvu::BufferView view, ParseError* slot = nullptr);

// The big-endian unsigned number of all the bytes; bytes beyond the eighth push the first out.
uint64_t BigEndian(zvu::BufferView view);

enum class SizeRule { AtMost, Exact };
// The short names the item tables use.
inline constexpr SizeRule AtMost = SizeRule::AtMost;
inline constexpr SizeRule Exact = SizeRule::Exact;

// An integer item. On a size that fits, the big-endian value of all bytes (never
// sign-extended from a shorter value). On one that does not, the value over all bytes is still
// stored where it fits the member (8-, 16- and 64-bit members take its low bytes, 32-bit
// members only a value in range), `fallbackUsed` says whether, and the size error is thrown.
template <SizeRule rule, uint64_t n, typename T>
void DecodeIntItem(std::string_view name, zvu::BufferView view, T& member) {
  static_assert(std::is_integral_v<T>);
  ParseError error;
  const bool fits = rule == SizeRule::AtMost ? CheckSizeAtMost(name, n, view, &error)
                                             : CheckSizeExact(name, n, view, &error);
  const uint64_t v = BigEndian(view);
  if (fits) {
    member = static_cast<T>(v);
    return;
  }
  if constexpr (sizeof(T) == 4 && std::is_signed_v<T>) {
    const auto s = static_cast<int64_t>(v);
    error.fallbackUsed = s >= INT32_MIN && s <= INT32_MAX;
  } else if constexpr (sizeof(T) == 4) {
    error.fallbackUsed = v <= UINT32_MAX;
  } else {
    error.fallbackUsed = true;
  }
  if (error.fallbackUsed) member = static_cast<T>(v);
  throw error;
}

// IMAPB items. Ok stores the value; LongInput stores it and records name + ": IMAPB problem";
// the other results throw that text and leave the member as it was.
void DecodeImapbItem(Parser& parser, std::string_view name, const ImapbSpec& spec, zvu::BufferView view,
                     double& member);
void DecodeImapbExact(Parser& parser, std::string_view name, const Imapb& imapb, zvu::BufferView view,
                      double& member);
// Two halves: the start under `startSpec`, the range under 0 to 360. Empty gives two NaN.
void DecodeImapbPair(Parser& parser, std::string_view name, const ImapbSpec& startSpec, zvu::BufferView view,
                     ImapbPair& pair);

// ST 0903 packs: 8, 10, 16 or 22 bytes for a location, 6, 12 or 18 for a velocity. A size
// that is not allowed is thrown; a component that is not a plain value is recorded.
void DecodeLocationPack(Parser& parser, std::string_view name, zvu::BufferView view, Vec3Pack& pack);
void DecodeVelocityPack(Parser& parser, std::string_view name, zvu::BufferView view, Vec3Pack& pack);
// A series of BER-length-prefixed location packs; an empty element ends it.
void DecodeVecItems(Parser& parser, std::string_view name, zvu::BufferView view, std::vector<Vec3Pack>& list);

// Walks a series of BER-length-prefixed elements (an empty length refused); an empty element,
// or one that runs past the series, ends it.
template <typename DecodeElement>
void WalkElements(std::string_view name, zvu::BufferView series, DecodeElement decodeElement) {
  while (!series.empty()) {
    const BerElement element = ReadBerElement(name, series, false);
    if (element.value.empty()) return;
    decodeElement(element.value);
    series = series.From(element.value.end());
  }
}

// Walks a nested local set element by element (tag, BER length, value), handing each element
// and the position of its tag byte to `decodeElement`. A thrown error ends the walk and leaves
// the caller; so does an element whose value runs past the set.
template <typename DecodeElement>
void WalkNestedSet(std::string_view setName, zvu::BufferView value, bool allowZero,
                   DecodeElement decodeElement) {
  const std::string sliceName = Name(setName, ".*");
  while (!value.empty()) {
    const KlvSlice slice = ReadKlvSlice(sliceName, value, allowZero);
    if (slice.overrun) return;
    decodeElement(slice, value.data());
    value = value.From(slice.value.end());
  }
}

// Runs an item decoder of a series element: a thrown error is recorded, and the item counts
// as decoded only when the error says a fallback value was stored.
template <typename Decode>
bool CatchItemError(Parser& parser, Decode decode) {
  try {
    decode();
    return true;
  } catch (const ParseError& error) {
    parser.errors.push_back(error);
    return error.fallbackUsed;
  }
}

// Record, never throw. The first form prints the tag byte found at `position`.
void ReportUnknownTag(Parser& parser, std::string_view name, const uint8_t* position, uint64_t size);
void ReportUnknownTag(Parser& parser, std::string_view name, const uint8_t* position, uint8_t tag,
                      uint64_t size);
bool ReportCantExtract(Parser& parser, std::string_view name, zvu::BufferView view, uint64_t size);

inline void AssignBytes(ByteList& list, zvu::BufferView view) { list.assign(view.begin(), view.end()); }
inline void AssignText(std::string& text, zvu::BufferView view) {
  text.assign(reinterpret_cast<const char*>(view.data()), static_cast<size_t>(view.size()));
}
// The same in the item decoders' order: the value, then the member it fills.
inline void DecodeText(zvu::BufferView value, std::string& member) { AssignText(member, value); }

}  // namespace geoklv
