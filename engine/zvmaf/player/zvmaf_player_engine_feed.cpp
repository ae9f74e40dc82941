/*
 * Keeps samples in order around a change of stream description: once a change waits, later samples
 * are spooled behind it. Each Next call yields at most one step, and the change itself is released
 * only when the caller's queued count has run down.
 */
#include "zvmaf/player/zvmaf_player_engine_feed.h"

namespace zvmaf {
namespace player {

void DecoderFeed::Change(const media::Sample::Desc& desc) {
  Item item;
  item.change = true;
  item.desc = desc;
  items_.push_back(item);
}

bool DecoderFeed::Take(const media::Sample& sample) {
  // Even with no change left, a sample must join spooled ones or it would overtake them.
  if (items_.empty()) {
    if (const media::Sample::Desc* desc = sample.GetSampleDesc()) {
      last_ = *desc;
      lastKnown_ = true;
    }
    return true;
  }
  Item item;
  item.sample = sample;
  items_.push_back(item);
  ++held_;
  return false;
}

DecoderFeed::Step DecoderFeed::Next(int64_t queued, media::Sample& sample, media::Sample::Desc& desc) {
  if (items_.empty()) return Step::kNone;
  Item& front = items_.front();
  if (!front.change) {
    sample = front.sample;
    items_.pop_front();
    --held_;
    if (const media::Sample::Desc* spooled = sample.GetSampleDesc()) {
      last_ = *spooled;
      lastKnown_ = true;
    }
    return Step::kSpool;
  }
  if (!fenced_) {
    if (lastKnown_ && last_.IsVideo() &&
        (last_.GetPID() != front.desc.GetPID() || !last_.IsEqualMediaTypeSubType(front.desc))) {
      // Forgetting last_ makes the end sample go out once: PID 256 to 257 gives kEnd, kFence, then
      // kChange at queued 0.
      lastKnown_ = false;
      media::MutableSample end;
      end.NewMediaSample(last_);
      sample = end;
      return Step::kEnd;
    }
    fenced_ = true;
    return Step::kFence;
  }
  if (queued > 0) return Step::kNone;
  desc = front.desc;
  items_.pop_front();
  fenced_ = false;
  return Step::kChange;
}

void DecoderFeed::DropChanges() {
  std::deque<Item> samples;
  for (Item& item : items_) {
    if (!item.change) samples.push_back(std::move(item));
  }
  // held_ needs no update, as it counts only samples.
  items_.swap(samples);
  fenced_ = false;
}

void DecoderFeed::Clear() {
  // last_ survives, so a later change can still end that stream.
  items_.clear();
  held_ = 0;
  fenced_ = false;
}

media::Sample DecoderFeed::FenceSample() {
  media::MutableSample fence;
  fence.NewMediaSample();
  return fence;
}

}  // namespace player
}  // namespace zvmaf
