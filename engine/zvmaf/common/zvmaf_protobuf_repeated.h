// Removal of elements from repeated message fields: a contiguous range (DeleteRange) or a set
// of positions (DeleteIndexes, which the metadata filters use to drop the items they
// reject). Both leave the field untouched when they refuse.
#pragma once

#include <cstdint>
#include <list>

#include <google/protobuf/repeated_field.h>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace Protobuf {

// Deletes `count` elements from `start`; false, changing nothing, when the range does not lie
// within the field (so always on an empty field).
template <typename RepeatedField>
bool DeleteRange(RepeatedField& repeatField, int start, int count) {
  const int startSize = repeatField.size();
  if (start < 0 || count < 0 || start >= startSize || start + count > startSize) {
    return false;
  }
  if (count == 0) {
    return true;
  }
  repeatField.erase(repeatField.begin() + start, repeatField.begin() + start + count);
  ZVMAF_ASSERT(startSize == repeatField.size() + count);
  return true;
}

// Deletes the elements at `indexes` (ascending; positions past the end are ignored). The
// kept elements are moved, never copied, and keep their order.
template <typename Message>
bool DeleteIndexes(google::protobuf::RepeatedPtrField<Message>& repeatField,
                   std::list<int> indexes) {
  google::protobuf::RepeatedPtrField<Message> kept;
  for (int position = repeatField.size() - 1; position >= 0; --position) {
    while (!indexes.empty() && indexes.back() > position) {
      indexes.pop_back();
    }
    if (!indexes.empty() && indexes.back() == position) {
      indexes.pop_back();
      repeatField.RemoveLast();
    } else {
      kept.AddAllocated(repeatField.ReleaseLast());
    }
  }
  ZVMAF_ASSERT(repeatField.size() == 0);
  while (!kept.empty()) {
    repeatField.AddAllocated(kept.ReleaseLast());
  }
  return true;
}

}  // namespace Protobuf
}  // namespace zvmaf
