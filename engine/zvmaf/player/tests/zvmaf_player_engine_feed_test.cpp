// The order in which a file's decoder gets its samples and the stream changes of its tables:
// a change waits behind what was spooled before it and ahead of what was read after it, the
// pictures' stream it leaves is ended first, and an operator's choice drops the changes that
// wait. Readings in, steps out, as the engine thread drives it.
#include "zvmaf/player/zvmaf_player_engine_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"

namespace {

using zvmaf::media::Sample;
using zvmaf::player::DecoderFeed;
using Step = DecoderFeed::Step;

Sample::Desc Stream(int32_t pid, bool video, int32_t codec) {
  Sample::Desc desc;
  if (video) {
    desc.SetSampleTypeToVideoCES()->SetVideoType(codec);
  } else {
    desc.SetSampleTypeToAudioCES()->SetAudioType(codec);
  }
  desc.SetPID(pid);
  return desc;
}

Sample Of(const Sample::Desc& desc) {
  zvmaf::media::MutableSample sample;
  sample.NewMediaSample(desc);
  return sample;
}

// The steps up to the first that waits, with the decoder holding `queued` samples; a spooled
// or ending sample is written with its PID.
std::string Steps(DecoderFeed& feed, int64_t queued) {
  std::string steps;
  Sample sample;
  Sample::Desc desc;
  for (Step step; (step = feed.Next(queued, sample, desc)) != Step::kNone;) {
    if (!steps.empty()) steps += ' ';
    switch (step) {
      case Step::kSpool: steps += "spool:" + std::to_string(sample.GetSampleDesc()->GetPID()); break;
      case Step::kEnd: steps += "end:" + std::to_string(sample.GetSampleDesc()->GetPID()); break;
      case Step::kFence: steps += "fence"; ++queued; break;
      case Step::kChange: steps += "change:" + std::to_string(desc.GetPID()); break;
      default: break;
    }
  }
  return steps;
}

TEST(DecoderFeed, AChangeTakesEffectWhereItsSamplesBeginAndEndsThePicturesBeforeIt) {
  namespace mp = zvmaf::media::proto;
  const Sample::Desc a = Stream(0x100, true, mp::VIDEO_TYPE_H264);
  const Sample::Desc b = Stream(0x200, true, mp::VIDEO_TYPE_H264);
  const Sample::Desc hevc = Stream(0x100, true, mp::VIDEO_TYPE_HEVC);
  const Sample::Desc sound = Stream(0x101, false, mp::AUDIO_TYPE_MPEG4_AAC_ADTS);
  const Sample::Desc otherSound = Stream(0x201, false, mp::AUDIO_TYPE_MPEG4_AAC_ADTS);
  struct Case {
    const char* name;
    Sample::Desc before, after;
    const char* fenced;  // the steps once the change comes behind 40 queued samples
  };
  for (const Case& c : {Case{"pictures on another PID", a, b, "end:256 fence"},
                        Case{"pictures of another codec on their PID", a, hevc, "end:256 fence"},
                        Case{"the same pictures, refined", a, a, "fence"},
                        // A sound decoder holds nothing back.
                        Case{"sound on another PID", sound, otherSound, "fence"}}) {
    SCOPED_TRACE(c.name);
    DecoderFeed feed;
    EXPECT_TRUE(feed.Take(Of(c.before)));
    feed.Change(c.after);
    EXPECT_FALSE(feed.Take(Of(c.after)));
    EXPECT_FALSE(feed.Take(Of(c.after)));
    EXPECT_EQ(feed.Held(), 2u);
    EXPECT_EQ(Steps(feed, 40), c.fenced);
    EXPECT_TRUE(feed.Fenced());
    // An empty queue's last sample taken is not yet decoded: only the fence taken is.
    EXPECT_EQ(Steps(feed, 1), "");
    EXPECT_EQ(Steps(feed, 0), "change:" + std::to_string(c.after.GetPID()) + " spool:" +
                                  std::to_string(c.after.GetPID()) + " spool:" + std::to_string(c.after.GetPID()));
    EXPECT_TRUE(feed.Empty());
    EXPECT_TRUE(feed.Take(Of(c.after)));
  }
}

TEST(DecoderFeed, ChangesWaitInTurnAndAnOperatorsChoiceDropsThem) {
  namespace mp = zvmaf::media::proto;
  const Sample::Desc a = Stream(0x100, true, mp::VIDEO_TYPE_H264);
  const Sample::Desc b = Stream(0x200, true, mp::VIDEO_TYPE_H264);
  DecoderFeed feed;
  EXPECT_TRUE(feed.Take(Of(a)));
  feed.Change(b);
  EXPECT_FALSE(feed.Take(Of(b)));
  feed.Change(a);
  EXPECT_FALSE(feed.Take(Of(a)));
  EXPECT_EQ(Steps(feed, 3), "end:256 fence");
  // The second change waits for the samples spooled after the first.
  EXPECT_EQ(Steps(feed, 0), "change:512 spool:512 end:512 fence");
  EXPECT_EQ(Steps(feed, 0), "change:256 spool:256");
  EXPECT_TRUE(feed.Empty());

  feed.Change(b);
  EXPECT_FALSE(feed.Take(Of(b)));
  EXPECT_EQ(Steps(feed, 5), "end:256 fence");
  feed.DropChanges();
  EXPECT_FALSE(feed.Fenced());
  EXPECT_EQ(Steps(feed, 6), "spool:512");
  EXPECT_TRUE(feed.Empty());
}

}  // namespace
