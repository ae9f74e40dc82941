// The rules by which the video decoder starts again at the next key frame: a break of the
// compressed pictures' decode stamps, as another sender's stream or a stretch of lost
// pictures shows it, and not the reordering of pictures, a lost picture or the stamps' wrap;
// and, of a live input, only where the stream after the break may not be the one before it,
// and when the input has gone quiet.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/player/zvmaf_player_decoder_service.h"

namespace {

using zvmaf::player::VideoStampsBreak;
using zvmaf::player::VideoStampTimeline;

TEST(VideoStampsBreak, TellsAnotherTimelineFromAStreamGoingOn) {
  constexpr int64_t kSecond = 90000;
  constexpr int64_t kFrame25 = 3600;
  constexpr int64_t kWrap = int64_t{1} << 33;
  const int64_t invalid = zvmaf::TimeStamp::GetInValidValue();
  struct Case {
    const char* what;
    int64_t before;
    int64_t after;
    int64_t frame;
    bool breaks;
  };
  const Case cases[] = {
      {"the next picture", 10 * kSecond, 10 * kSecond + kFrame25, kFrame25, false},
      {"a picture reordered before the last", 10 * kSecond, 10 * kSecond - 2 * kFrame25, kFrame25, false},
      {"three pictures lost", 10 * kSecond, 10 * kSecond + 4 * kFrame25, kFrame25, false},
      {"a new sender's stamps starting again", 6 * kSecond, kSecond + kSecond * 4 / 10, kFrame25, true},
      {"a new sender's stamps ahead", kSecond, 3000 * kSecond, kFrame25, true},
      {"a second of pictures lost", 10 * kSecond, 11 * kSecond, kFrame25, true},
      {"one picture a second, the next", 10 * kSecond, 11 * kSecond, kSecond, false},
      {"one picture a second, seconds lost", 10 * kSecond, 21 * kSecond, kSecond, true},
      {"a frame rate unknown, the next", 10 * kSecond, 10 * kSecond + kFrame25, 0, false},
      {"the 33-bit wrap", kWrap - kFrame25, 0, kFrame25, false},
      {"the wrap with stamps that go on past it", kWrap - kFrame25, kWrap, kFrame25, false},
      {"a new sender just after the wrap", kWrap - kFrame25, 5 * kSecond, kFrame25, true},
      {"no stamp before", invalid, 5 * kSecond, kFrame25, false},
      {"no stamp now", 5 * kSecond, invalid, kFrame25, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VideoStampsBreak(c.before, c.after, c.frame), c.breaks) << c.what;
  }
}

// Streams picture by picture: which pictures break. Two pictures a second with no frame rate
// known restarted the decoder at each lost picture, and it then waited seconds for a key frame.
TEST(VideoStampTimeline, JudgesALeapByTheStepsTheStreamTakes) {
  constexpr int64_t kSecond = 90000;
  constexpr int64_t kHalf = kSecond / 2;
  struct Case {
    const char* what;
    int64_t frame;  // the frame rate's duration, 0 when unknown
    std::vector<int64_t> stamps;
    std::vector<bool> breaks;
  };
  const Case cases[] = {
      {"two a second, rate unknown, a picture lost", 0,
       {10 * kSecond, 10 * kSecond + kHalf, 11 * kSecond, 12 * kSecond, 12 * kSecond + kHalf},
       {false, false, false, false, false}},
      {"two a second, told 25, a picture lost", 3600,
       {10 * kSecond, 10 * kSecond + kHalf, 11 * kSecond, 12 * kSecond},
       {false, false, false, false}},
      {"two a second, another sender's stamps", 0,
       {10 * kSecond, 10 * kSecond + kHalf, 11 * kSecond, 100 * kSecond, 100 * kSecond + kHalf},
       {false, false, false, true, false}},
      {"after a break the new stream's own steps count", 3600,
       {10 * kSecond, 10 * kSecond + 3600, 50 * kSecond, 50 * kSecond + 3600, 51 * kSecond},
       {false, false, true, false, true}},
      {"twenty-five a second, a second lost", 3600,
       {10 * kSecond, 10 * kSecond + 3600, 11 * kSecond + 3600},
       {false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoStampTimeline timeline;
    std::vector<bool> breaks;
    for (const int64_t stamp : c.stamps) breaks.push_back(timeline.Take(stamp, c.frame));
    EXPECT_EQ(breaks, c.breaks);
  }
}

}  // namespace

namespace {

using zvmaf::player::LivePictureJudge;

// A live input's pictures at 25 a second, what the decoder does at each: a break of the stamps
// starts it again only where the pictures after it may lack whole references (packets lost at
// the picture before it or its own, another codec, a sender after the input went quiet) or
// nothing is lost by it (a key frame); one encoder's clock set anew mid-GOP is decoded on. What
// the input tells starts it again whatever the stamps: another source, packets lost before a
// picture or of its own; a silence the input tells is its going quiet, and alone no break.
TEST(LivePictureJudge, RestartsTheDecoderOnlyWhereTheStreamAfterABreakMayNotBeItsOwn) {
  constexpr int64_t kFrame = 3600;
  constexpr int64_t kMS = 1000000;
  constexpr int64_t kSecond = 90000;
  constexpr int64_t kWrap = int64_t{1} << 33;
  using Action = LivePictureJudge::Action;
  const Action go = LivePictureJudge::GO_ON;
  const Action step = LivePictureJudge::STEP;
  const Action restart = LivePictureJudge::RESTART;
  const Action dropping = LivePictureJudge::RESTART_DROPPING_HELD;
  enum Mark { kNone = 0, kKey = 1, kLost = 2, kHevc = 4, kSource = 8, kGap = 16, kDamaged = 32, kSilence = 64 };
  struct Shown {
    int64_t stamp;
    int64_t atMS;
    int marks;
  };
  struct Case {
    const char* what;
    std::vector<Shown> pictures;
    std::vector<Action> actions;
  };
  const int64_t t = 1000 * kSecond;
  const Case cases[] = {
      {"a stream going on", {{t, 0, kKey}, {t + kFrame, 40, 0}, {t + 2 * kFrame, 80, 0}}, {go, go, go}},
      {"its clock set back 900 s mid-GOP",
       {{t, 0, 0}, {t + kFrame, 40, 0}, {t - 900 * kSecond, 80, 0}, {t - 900 * kSecond + kFrame, 120, 0}},
       {go, go, step, go}},
      {"its clock set ahead 100 s mid-GOP", {{t, 0, 0}, {t + 100 * kSecond, 40, 0}}, {go, step}},
      {"an encoder that skipped a second, nothing lost", {{t, 0, 0}, {t + kSecond, 40, 0}}, {go, step}},
      {"the 33-bit wrap", {{kWrap - kFrame, 0, 0}, {0, 40, 0}, {kFrame, 80, 0}}, {go, go, go}},
      {"packets lost at the picture before the step",
       {{t, 0, 0}, {t + kFrame, 40, kLost}, {t + 100 * kSecond, 80, 0}},
       {go, go, restart}},
      {"packets lost at the step's own picture", {{t, 0, 0}, {t + 100 * kSecond, 40, kLost}}, {go, restart}},
      {"packets lost well before the step", {{t, 0, kLost}, {t + kFrame, 40, 0}, {t + 100 * kSecond, 80, 0}},
       {go, go, step}},
      {"a key frame at the step: a backup sender taking over at once, a relayed loop's next pass",
       {{t, 0, 0}, {t - 3 * kSecond, 40, kKey}},
       {go, restart}},
      {"another codec at the step", {{t, 0, 0}, {t + 100 * kSecond, 40, kHevc}}, {go, restart}},
      {"another sender after two seconds of quiet",
       {{t, 0, 0}, {t - 900 * kSecond, 2040, 0}, {t - 900 * kSecond + kFrame, 2080, kKey}},
       {go, dropping, go}},
      {"the stream going on after a pause", {{t, 0, 0}, {t + kFrame, 2040, 0}}, {go, go}},
      {"another source, its stamps going on", {{t, 0, 0}, {t + kFrame, 40, kSource}, {t + 2 * kFrame, 80, 0}},
       {go, restart, go}},
      {"another source after a silence the decoder did not see",
       {{t, 0, 0}, {t + kFrame, 40, kSource | kSilence}},
       {go, dropping}},
      {"packets lost before a picture, its stamps going on", {{t, 0, 0}, {t + kFrame, 40, kGap}}, {go, restart}},
      {"a picture that lost packets of its own", {{t, 0, 0}, {t + kFrame, 40, kDamaged}}, {go, restart}},
      {"a silence the stream came back from", {{t, 0, 0}, {t + kFrame, 40, kSilence}}, {go, go}},
      {"a new source as the first picture", {{t, 0, kKey | kSource}, {t + kFrame, 40, 0}}, {go, go}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LivePictureJudge judge;
    std::vector<Action> actions;
    for (const Shown& shown : c.pictures) {
      LivePictureJudge::Picture picture;
      picture.stamp90KHz = shown.stamp;
      picture.frame90KHz = kFrame;
      picture.keyFrame = (shown.marks & kKey) != 0;
      picture.packetsLost = (shown.marks & kLost) != 0;
      picture.pid = 0x100;
      picture.codec = (shown.marks & kHevc) != 0 ? 2 : 1;
      picture.atNS = shown.atMS * kMS;
      using zvmaf::media::InputBreaks;
      if ((shown.marks & kSource) != 0) picture.breaks.kinds |= InputBreaks::kNewSource;
      if ((shown.marks & kGap) != 0) picture.breaks.kinds |= InputBreaks::kPacketsLost;
      if ((shown.marks & kDamaged) != 0) picture.breaks.kinds |= InputBreaks::kDamaged;
      if ((shown.marks & kSilence) != 0) picture.breaks.Add({InputBreaks::kSilence, 800});
      // Only a picture that lost packets of its own is not decoded.
      EXPECT_EQ(LivePictureJudge::Damaged(picture), (shown.marks & kDamaged) != 0);
      actions.push_back(judge.Take(picture));
    }
    EXPECT_EQ(actions, c.actions);
  }
}

// The input goes quiet half a second after its last picture, or twice the longest pause it came
// back from after it (a transport that hands out bursts); a pause that ended in another
// stream's pictures is no pause of this one.
TEST(LivePictureJudge, TheInputGoesQuietPastThePausesItCameBackFrom) {
  constexpr int64_t kMS = 1000000;
  constexpr int64_t kFrame = 3600;
  LivePictureJudge judge;
  EXPECT_EQ(judge.QuietAtNS(), LivePictureJudge::kNever);
  int64_t stamp = 90000000;
  const auto take = [&](int64_t atMS, int64_t stamp90KHz, bool key = false) {
    LivePictureJudge::Picture picture;
    picture.stamp90KHz = stamp90KHz;
    picture.frame90KHz = kFrame;
    picture.keyFrame = key;
    picture.atNS = atMS * kMS;
    return judge.Take(picture);
  };
  take(0, stamp);
  EXPECT_EQ(judge.QuietAtNS(), 500 * kMS);
  take(40, stamp += kFrame);
  EXPECT_EQ(judge.QuietAtNS(), 540 * kMS);
  // A burst after 300 ms: quiet only 600 ms after the last picture from then on.
  take(340, stamp += kFrame);
  EXPECT_EQ(judge.QuietAtNS(), 940 * kMS);
  take(380, stamp += kFrame);
  EXPECT_EQ(judge.QuietAtNS(), 980 * kMS);
  // Another sender after three seconds: its pause is not learned.
  EXPECT_EQ(take(3380, 1000, true), LivePictureJudge::RESTART_DROPPING_HELD);
  EXPECT_EQ(judge.QuietAtNS(), 3980 * kMS);
  judge.Reset();
  EXPECT_EQ(judge.QuietAtNS(), LivePictureJudge::kNever);
}

}  // namespace
