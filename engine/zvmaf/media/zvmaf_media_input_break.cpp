/*
 * Folds break marks into one message entry of a metadata list and reads them back. Adding first
 * reads what the list already holds, merges the new kinds and the longer silence into it and
 * writes the result over the old entry, so repeated adds accumulate.
 */
#include "zvmaf/media/zvmaf_media_input_break.h"

#include <algorithm>

#include "media/zvmaf_media.pb.h"

namespace zvmaf {
namespace media {

namespace {

constexpr proto::MetaDataType kType = proto::METADATA_TYPE_APPLICATION_DEFINED;
constexpr proto::MetaDataSubType kSubType = proto::METADATA_SUBTYPE_APPLICATION_DEFINED_INPUT_BREAK;

}  // namespace

void InputBreaks::Add(const InputBreaks& other) {
  kinds |= other.kinds;
  silenceMS = std::max(silenceMS, other.silenceMS);
}

bool AddInputBreaks(MetaData& list, const InputBreaks& breaks) {
  if (!breaks.Any()) return false;
  InputBreaks all = InputBreaksOf(list);
  // A list holding kinds 2 without silence, given kinds 4 with 300 ms, ends up with 2 | 4 = 6 and
  // 300 ms.
  all.Add(breaks);
  proto::InputBreak message;
  message.set_kinds(all.kinds);
  if (all.silenceMS > 0) message.set_silence_ms(all.silenceMS);
  return list.ReplaceOrAppendFromBuffer(message, kType, kSubType);
}

bool AddInputBreaks(const MutableSample& sample, const InputBreaks& breaks) {
  MetaData* list = sample.GetMetaData();
  return list != nullptr && AddInputBreaks(*list, breaks);
}

InputBreaks InputBreaksOf(const MetaData& list) {
  InputBreaks breaks;
  for (int i = 0; i < list.GetCount(); ++i) {
    const MetaData::Entry* entry = list.GetEntry(i);
    if (entry->metadata_type() != kType || entry->metadata_subtype() != kSubType) continue;
    proto::InputBreak message;
    // An entry that does not parse is passed over; the others still count.
    if (!MetaData::ParseEntry(message, *entry)) continue;
    breaks.kinds |= message.kinds();
    breaks.silenceMS = std::max(breaks.silenceMS, message.silence_ms());
  }
  return breaks;
}

InputBreaks InputBreaksOf(const Sample& sample) {
  const MetaData* list = sample.GetMetaData();
  return list != nullptr ? InputBreaksOf(*list) : InputBreaks();
}

}  // namespace media
}  // namespace zvmaf
