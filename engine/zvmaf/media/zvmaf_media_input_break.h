// zvmaf::media::InputBreaks: what an input knows for certain of a break in its stream, carried
// on the first sample of each stream after it as an entry of the sample's metadata. The
// readers tell of another source (a connection accepted or made anew, another peer or sender,
// a reopen); the transport-stream layer of the demultiplexer of packets missing on a PID (a
// continuity counter that skips) and of the input's silence before the sample's first byte, and
// marks a picture the silence cut as provisional.
// The player's video decoder service reads the marks of the pictures it takes; nothing else
// does, and a stage that copies a sample's metadata carries them on.
#pragma once

#include <cstdint>

#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace media {

struct InputBreaks {
  enum Kind : uint32_t {
    kNone = 0,
    // The bytes come from another source than those before them.
    kNewSource = 1,
    // Packets of the sample's stream are missing before it: samples it may refer to.
    kPacketsLost = 2,
    // The input was silent before the sample's first byte, for silenceMS.
    kSilence = 4,
    // Packets of the sample itself are missing, or another source's bytes are in it.
    kDamaged = 8,
    // The input fell silent in the middle of the sample and its rest may still come: a copy of
    // it as far as it came, which only a drain of what a decoder holds may use; the sample
    // itself follows whole once its rest has come.
    kProvisional = 16,
  };

  uint32_t kinds = kNone;
  uint32_t silenceMS = 0;

  bool Any() const { return kinds != kNone; }
  bool Has(Kind kind) const { return (kinds & kind) != 0; }
  // Both marks in one: their kinds, and the longer silence.
  void Add(const InputBreaks& other);
  bool operator==(const InputBreaks& other) const {
    return kinds == other.kinds && silenceMS == other.silenceMS;
  }
};

// Adds `breaks` to those the list carries (one entry at most); false when there are none to
// add or the entry could not be written.
bool AddInputBreaks(MetaData& list, const InputBreaks& breaks);
bool AddInputBreaks(const MutableSample& sample, const InputBreaks& breaks);
// What the list carries; none for an entry that does not read.
InputBreaks InputBreaksOf(const MetaData& list);
InputBreaks InputBreaksOf(const Sample& sample);

}  // namespace media
}  // namespace zvmaf
