// The dispatch tables of the geoklv local-set walker: for each local set (KlvSetType VMTI,
// VTrack, UAS, SM) an ordered map from the tag byte to the function that decodes the item's
// value into the parser's record, and the names of every tag. The one Dispatchers object is
// built while the engine library loads and only read afterwards, so parsers on any thread
// share it without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include "klv/geoklv_parser.h"

namespace geoklv {

// Decodes one item's value into the parser; reports problems by throwing ParseError or by
// recording them in the parser's `errors`.
using DispatchFunction = void (*)(Parser* parser, zvu::BufferView value);
using DispatchMap = std::map<uint8_t, DispatchFunction>;

class Dispatchers {
 public:
  Dispatchers();
  // The map of `type` (VMTI, VTrack, UAS or SM).
  const DispatchMap& Map(KlvSetType type) const { return maps_[static_cast<size_t>(type)]; }

 private:
  std::array<DispatchMap, 4> maps_;
};

const Dispatchers& GetDispatchers();

// The tag's name, never null: variant 1 selects the tables of the VMTI target pack (type VMTI)
// and of the VTrack item (type VTrack); an unknown tag or type gives "".
std::string_view TagName(uint8_t tag, KlvSetType type, int variant);

// The size of the packet at the start of `packet` and its local set, or 0 when none is there;
// 16 when the value does not fit behind the key's length field.
uint64_t ProbeKlvKey(zvu::BufferView packet, KlvSetType* type);

}  // namespace geoklv
