// The rule by which the video decoder starts again at the next key frame: a break of the
// compressed pictures' decode stamps, as another sender's stream or a stretch of lost
// pictures shows it, and not the reordering of pictures, a lost picture or the stamps' wrap.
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
