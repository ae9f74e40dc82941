// DecoderFeed: what the engine thread gives one decoder service of an input read ahead of its
// decoders (a file), in the input's order: the samples it reads, and the changes of the stream
// the decoder takes that the program tables bring (another PID, another codec). The engine
// reads a file seconds ahead of its pictures, so a table that changes the stream comes while
// the decoder still holds the samples of the stream before it; set at once, the decoder's new
// filter would throw those away. A change waits here until the decoder has taken every sample
// spooled before it, and the samples read after it wait behind it.
//
// The decoder takes its samples on its own thread, so an empty queue does not tell that it has
// decoded the last one: a change is applied only once the decoder has taken a fence spooled
// after them (a sample of no stream, which it drops), which it takes after it has decoded them.
// A picture decoder holds its last pictures back for reordering and its new filter drops them
// with it; a change of the pictures' stream first ends the old one with a sample of it without
// data, on which the decoder gives them out.
//
// Values in, steps out; the engine thread alone uses it. A live input needs none: what it
// holds of the stream before a table is another sender's, and goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace player {

class DecoderFeed {
 public:
  enum class Step {
    kNone,
    // Spool `sample`.
    kSpool,
    // Spool `sample`, a sample of the stream before the change without data: it ends that
    // stream, and its decoder gives out the pictures it holds for reordering.
    kEnd,
    // Spool a fence (FenceSample).
    kFence,
    // Give the decoder `desc` as its stream.
    kChange,
  };

  // The decoder is to take `desc` after the samples read so far.
  void Change(const media::Sample::Desc& desc);
  // A sample read for the decoder: true when it is to be spooled now, false when it waits
  // behind a change (and is kept here).
  bool Take(const media::Sample& sample);
  // The next thing to do while the decoder's queue holds `queued` samples: kNone once nothing
  // can be done before the decoder takes more.
  Step Next(int64_t queued, media::Sample& sample, media::Sample::Desc& desc);

  // Samples kept behind a change.
  size_t Held() const { return held_; }
  // A change waits for the decoder to take its fence.
  bool Fenced() const { return fenced_; }
  bool Empty() const { return items_.empty(); }
  // Forgets the changes; the samples kept go on in their order.
  void DropChanges();
  void Clear();

  // A media sample of no stream: a decoder's filter drops it.
  static media::Sample FenceSample();

 private:
  struct Item {
    bool change = false;
    media::Sample sample;
    media::Sample::Desc desc;
  };
  std::deque<Item> items_;
  size_t held_ = 0;
  bool fenced_ = false;
  // The stream of the last sample spooled.
  media::Sample::Desc last_;
  bool lastKnown_ = false;
};

}  // namespace player
}  // namespace zvmaf
