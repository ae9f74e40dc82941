/*
 * Finds the next key prefix in the parser's input, frames one packet from its 16-byte key and BER
 * length, then walks the tags of the value and hands each item to its dispatcher. Parse works on a
 * copy of the input view and moves the real one once framing and walk have succeeded. ParsePacket
 * publishes the packet's bounds before the walk, because item decoders receive the parser itself.
 * ParseTable catches ParseError per item, so one bad item costs that item, while a broken length
 * ends the set. Other exceptions reach ParsePacket and fail the packet.
 */
#include "klv/geoklv_parser.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "klv/geoklv_dispatchers.h"
#include "klv/geoklv_primitives.h"

namespace geoklv {

std::atomic<bool> traceEnabled{false};

namespace {

constexpr uint8_t kKeyPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};

// Reads as many bytes from `key` as the universal key holds, so the caller must have checked the
// size first; ParsePacket does so with its 18-byte minimum.
bool KeyEquals(const uint8_t* key, const UniversalKey& universal) {
  return std::equal(universal.begin(), universal.end(), key);
}

// The trace of one local-set walk; offsets count from the set's first byte.
class TableTrace {
 public:
  TableTrace(const char* name, zvu::BufferView value, const uint64_t& remaining)
      : on_(traceEnabled), name_(name), start_(value.data()), remaining_(remaining) {
    // The flag is sampled once into `on_`, so switching tracing during a walk cannot leave a start
    // line without its end line.
    if (on_) std::fprintf(stderr, ": PARSING TABLE : %s size=%" PRIu64 "\n", name_, value.size());
  }
  ~TableTrace() {
    if (on_) std::fprintf(stderr, ": END TABLE : %s remaining size=%" PRIu64 "\n", name_, remaining_);
  }
  TableTrace(const TableTrace&) = delete;
  TableTrace& operator=(const TableTrace&) = delete;

  bool on() const { return on_; }
  long long Offset(const uint8_t* p) const { return static_cast<long long>(p - start_); }
  const char* name() const { return name_; }

 private:
  const bool on_;
  const char* name_;
  const uint8_t* start_;
  // A reference to the walker's own counter: the destructor prints what was left at the moment the
  // walk ended. The counter must therefore be declared before the trace, so that it outlives it.
  const uint64_t& remaining_;
};

}  // namespace

// ParseTable indexes this array with the numeric value of KlvSetType, so the order here must
// follow that enum. The entries point into this very object; a copied array would still refer to
// the source parser.
Parser::Parser()
    : presentTagSets{&VMTI.presentTags, &VTrack.presentTags, &UAS.presentTags, &SM.presentTags} {}

int32_t Parser::Parse(ParseError& error, KlvSetType& type, KlvSetType wanted, zvu::BufferView wantedTags) {
  if (input.empty()) return 1;
  // Four bytes are enough to find a candidate; the whole key is compared later in ParsePacket.
  // When nothing is found, `error` and `type` keep their former contents.
  const uint8_t* prefix = std::search(input.begin(), input.end(), kKeyPrefix, kKeyPrefix + 4);
  if (prefix == input.end()) return 1;

  zvu::BufferView filter;
  // For any other wanted type the filter stays empty, which ParsePacket takes as no restriction.
  if (wanted == KlvSetType::UAS) filter = zvu::BufferView(kUASKey.data(), kUASKey.size());
  if (wanted == KlvSetType::VMTI) filter = zvu::BufferView(kVMTIKey.data(), kVMTIKey.size());
  if (wanted == KlvSetType::VTrack) filter = zvu::BufferView(kVTrackKey.data(), kVTrackKey.size());

  // Bytes before the prefix go with the packet; on a failure `input` stays as it was.
  zvu::BufferView rest = input.From(prefix);
  const PacketResult result = ParsePacket(rest, type, filter, wantedTags);
  if (result.code == 0) {
    input = rest;
    return 0;
  }
  error = ParseError(result.position, result.message);
  return result.code;
}

Parser::PacketResult Parser::ParsePacket(zvu::BufferView& rest, KlvSetType& type, zvu::BufferView keyFilter,
                                         zvu::BufferView wantedTags) {
  type = KlvSetType::Unknown;
  // 18 bytes is the smallest packet: 16 for the key, one for the length and one of value.
  if (rest.size() <= 17) return {"Buffer too small to extract KLV", rest.data(), 2};
  const uint8_t* lengthField = rest.data() + 16;
  const auto length = ReadBer(BerMode::Auto, lengthField, rest.size() - 16, false);
  if (!length) return {"Can't extract BER encoded total KLV length", lengthField, 3};
  const auto behind = static_cast<uint64_t>(rest.end() - length->next);
  // The zero test is needed although ReadBer was told to refuse zero: it does that for the short
  // form, while a long-form 0x81 0x00 still comes back as 0.
  if (length->value == 0 || length->value > behind) {
    return {"Buffer too small to contain data of declared length", rest.data(), 2};
  }

  const uint8_t* key = rest.data();
  const zvu::BufferView value(length->next, length->value);
  // From here on the packet counts as consumed, whatever its key. With a 16-byte key, the length
  // byte 0x05 and five bytes of value, `rest` moves by 22, which is also packetSize.
  rest = rest.From(value.end());
  packetStart = key;
  packetSize = static_cast<uint64_t>(value.end() - key);
  lastTag = 0;

  // A packet with another key is skipped as a success: code 0 with `type` Unknown. The records,
  // `parsed` and `complete` are not touched, so a caller must look at `type` as well as at the
  // code.
  if (!keyFilter.empty() && (keyFilter.size() != 16 || std::memcmp(key, keyFilter.data(), 16) != 0)) {
    return {};
  }
  KlvSetType found = KlvSetType::Unknown;
  const char* name = nullptr;
  if (KeyEquals(key, kVMTIKey)) {
    found = KlvSetType::VMTI;
    name = "VMTI";
  } else if (KeyEquals(key, kVTrackKey)) {
    found = KlvSetType::VTrack;
    name = "VTrack";
  } else if (KeyEquals(key, kUASKey)) {
    found = KlvSetType::UAS;
    name = "UAS";
  } else {
    return {};
  }

  try {
    lastTag = ParseTable(*this, value, found, name, wantedTags);
  } catch (const ParseError& error) {
    // ParseError derives from std::exception, so its handler must come first or the error's
    // position would be lost. Items decoded before the throw stay in the records.
    parsed = false;
    return {error.message, error.position, 3};
  } catch (const std::exception& error) {
    parsed = false;
    return {error.what(), rest.data(), 3};
  } catch (...) {
    parsed = false;
    return {"NONSTANDARD EXCEPTION", rest.data(), 3};
  }
  parsed = true;
  type = found;
  // Set here but not cleared by a later incomplete packet. As records accumulate, the fields that
  // complete one may come from several packets.
  if (IsComplete(found)) complete = true;
  return {};
}

// Zero stands for "not received" in the checksum, time and count fields, so a decoded value of 0
// also leaves the record incomplete.
bool Parser::IsComplete(KlvSetType type) const {
  switch (type) {
    case KlvSetType::UAS:
      return UAS.Checksum != 0 && UAS.PTS != 0;
    case KlvSetType::VTrack:
      return !VTrack.VTrackItemSeries.empty() && VTrack.Checksum != 0 && VTrack.PTS != 0;
    case KlvSetType::VMTI: {
      // The empty test on the target series matters because all_of over no elements would return
      // true.
      if (VMTI.TotalTargets == 0 || VMTI.VTargetSeries.empty() || VMTI.Checksum == 0 || VMTI.PTS == 0 ||
          VMTI.FrameWidth <= 0 || VMTI.FrameHeight <= 0) {
        return false;
      }
      return std::all_of(VMTI.VTargetSeries.begin(), VMTI.VTargetSeries.end(), [](const VTargetPack& t) {
        // A target is located either by its pixel number or by row and column together; one of the
        // latter two alone does not count.
        const bool centroid =
            t.Centroid_PN != kUnsetPixelNumber || (t.Centroid_PixelRow != -1 && t.Centroid_PixelCol != -1);
        return centroid && t.TargetConfidence != 0;
      });
    }
    default:
      return false;
  }
}

uint8_t ParseTable(Parser& parser, zvu::BufferView value, KlvSetType table, const char* name,
                   zvu::BufferView wantedTags) {
  const PresentTags wanted(wantedTags.begin(), wantedTags.end());
  PresentTags met;
  const DispatchMap& map = GetDispatchers().Map(table);
  PresentTags& present = *parser.presentTagSets[static_cast<size_t>(table)];
  const uint8_t* p = value.data();
  uint64_t remaining = value.size();
  uint8_t result = 0;
  TableTrace trace(name, value, remaining);

  for (;;) {
    // An item needs a tag, a length and at least one value byte to be read normally. Both endings
    // handled here record an error and leave the tag out of the present set. For a tail such as 05
    // 00 the error points behind both bytes and nothing remains; otherwise it points at the
    // leftover.
    if (remaining < 3) {
      // A tag with a zero length byte at the very end is an empty item, not a fault of its own.
      const bool trailingEmpty = remaining == 2 && p[1] == 0;
      const uint8_t* position = trailingEmpty ? p + 2 : p;
      if (trailingEmpty) remaining = 0;
      parser.errors.emplace_back(position, Name(name, ": data less than 3 bytes"));
      if (trace.on()) {
        std::fprintf(stderr, "#%lld: KLV no 3-byte length, skipping %" PRIu64 " bytes\n",
                     trace.Offset(position), remaining);
      }
      break;
    }
    const uint8_t* tagByte = p;
    const uint8_t tag = *p;
    std::string tagName(TagName(tag, table, 0));
    if (tagName.empty()) tagName = "UNKNOWN(" + std::to_string(tag) + ")";

    // Zero lengths are accepted, so a decoder can be handed an empty item.
    const auto length = ReadBer(BerMode::Auto, p + 1, remaining - 1, true);
    if (!length) {
      parser.errors.emplace_back(p + 1, Name(name, ".") + tagName + ": data BER lenght extraction failed");
      if (trace.on()) {
        std::fprintf(stderr, "#%lld: %s.%s[%u]: BER length=0 invalid -- skipping %" PRIu64 "\n",
                     trace.Offset(p + 1), name, tagName.c_str(), tag, remaining);
      }
      // Without a valid length the start of the next tag is unknown, so the walk stops; earlier
      // items are kept.
      break;
    }
    // Takes off the tag and length bytes. With 10 bytes remaining and a one-byte length of 4, 8
    // are left after the length and 4 after the item.
    const auto afterLength = remaining - static_cast<uint64_t>(length->next - p);
    if (length->value > afterLength) {
      parser.errors.emplace_back(length->next,
                                 Name(name, ": BER-encoded declared length is greater than buffer size"));
      if (trace.on()) {
        std::fprintf(stderr,
                     "#%lld: %s.%s[%u]: BER length=%" PRIu64 " invalid -- skipping rem. %" PRIu64 "\n",
                     trace.Offset(length->next) + 1, name, tagName.c_str(), tag, length->value, afterLength);
      }
      break;
    }
    const zvu::BufferView item(length->next, length->value);
    // Moved on before decoding, so a decoder that throws cannot stall the loop.
    p = item.end();
    remaining = afterLength - length->value;

    const auto entry = map.find(tag);
    if (entry != map.end()) {
      try {
        entry->second(&parser, item);
        present.insert(tag);
        result = tag;
        if (trace.on()) {
          std::fprintf(stderr, "#%lld: %s.%s[%u]: parsing ok, size=%" PRIu64 "\n", trace.Offset(p) + 1, name,
                       tagName.c_str(), tag, item.size());
        }
      } catch (const ParseError& error) {
        parser.errors.push_back(error);
        // A stored fallback makes the tag present and the last decoded one, though its error is
        // recorded too. Without a fallback the tag stays absent and `result` keeps the previous
        // tag.
        if (error.fallbackUsed) {
          present.insert(tag);
          result = tag;
        }
        if (trace.on()) {
          std::fprintf(stderr, "#%lld: %s.%s[%u]: parse error [%s] ", trace.Offset(p) + 1, name,
                       tagName.c_str(), tag, error.message.c_str());
          if (error.fallbackUsed) {
            std::fprintf(stderr, "-- fallback parsing used\n");
          } else {
            std::fprintf(stderr, "-- skipping up to %" PRIu64 "\n", item.size());
          }
        }
      }
    } else {
      ReportUnknownTag(parser, name, tagByte, item.size());
      if (trace.on()) {
        std::fprintf(stderr, "#%lld: %s.?[%u]: unknown tag -- skipping up to %" PRIu64 "\n",
                     trace.Offset(p) + 1, name, tag, item.size());
      }
    }

    if (!wanted.empty()) {
      // Unknown and failed tags are counted as met too, and the sets must be equal. With 2 and 3
      // wanted, the order 2, 3 stops the walk, but 2, 5, 3 never matches and the walk runs to the
      // end of the set.
      met.insert(tag);
      if (met == wanted) break;
    }
    if (remaining == 0) break;
  }
  return result;
}

}  // namespace geoklv
