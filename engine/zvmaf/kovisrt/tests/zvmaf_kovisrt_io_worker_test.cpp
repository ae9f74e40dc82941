// When a worker calls again: the reopen spacing alone, as a table of the connections that closed
// one after another and the waits each leaves; and what a closed caller's state and reason say
// of its peer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "srtcore/srt.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io_worker.h"

namespace {

namespace worker = zvmaf::kovisrt::io::worker;

// One connection that closed: whether its peer was there, and how long it carried a stream
// (negative: not at all).
struct Closing {
  bool there;
  int64_t carriedMS;
};
constexpr Closing kNoAnswer{false, -1};
constexpr Closing kRefused{true, -1};
constexpr Closing kBrief{true, 400};
constexpr Closing kStream{true, 30000};

TEST(SrtReopenSpacing, ThePeerThatWasThereIsCalledSoonAndOneNeverHeardTenSecondsApart) {
  struct Case {
    const char* name;
    std::vector<Closing> closings;
    std::vector<int64_t> waitsS;
  };
  const Case cases[] = {
      {"nobody answers", {kNoAnswer, kNoAnswer, kNoAnswer}, {10, 10, 10}},
      {"a listener refuses from the first call on", {kRefused, kRefused, kRefused, kRefused, kRefused, kRefused},
       {1, 2, 4, 8, 10, 10}},
      {"accepted and let go before any stream", {kBrief, kBrief, kBrief}, {1, 2, 4}},
      {"a stream broke, then refusals", {kStream, kRefused, kRefused, kRefused}, {0, 1, 2, 4}},
      {"a stream again after refusals starts afresh", {kRefused, kRefused, kRefused, kStream, kRefused},
       {1, 2, 4, 0, 1}},
      {"no answer after refusals keeps the spacing", {kRefused, kRefused, kNoAnswer}, {1, 2, 4}},
      {"a stream, then nobody answers", {kStream, kNoAnswer, kNoAnswer}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    worker::ReopenSpacing spacing;
    std::vector<int64_t> waits;
    for (const Closing& closing : c.closings) {
      spacing.Closed(closing.there, closing.carriedMS);
      waits.push_back(spacing.Take());
    }
    EXPECT_EQ(waits, c.waitsS);
  }
}

// A refusal is a listener's answer, whatever its reason; no answer, a close of our own and a
// failure of this machine's say nothing of the peer, nor does a socket that has not ended.
TEST(SrtReopenSpacing, APeerWasThereWhenItCameUpOrAListenerRefusedIt) {
  struct Case {
    int32_t state;
    int reason;
    bool there;
  };
  const Case cases[] = {
      {SRTS_BROKEN, SRT_REJ_UNKNOWN, true},  {SRTS_CLOSED, SRT_REJ_UNKNOWN, true},
      {SRTS_BROKEN, SRT_REJ_BACKLOG, true},  {SRTS_BROKEN, SRT_REJ_BADSECRET, true},
      {SRTS_BROKEN, SRT_REJ_PEER, true},     {SRTS_BROKEN, 1403, true},
      {SRTS_BROKEN, SRT_REJ_TIMEOUT, false}, {SRTS_BROKEN, SRT_REJ_CLOSE, false},
      {SRTS_CLOSED, SRT_REJ_SYSTEM, false},  {SRTS_NONEXIST, SRT_REJ_UNKNOWN, false},
      {SRTS_CONNECTING, SRT_REJ_UNKNOWN, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worker::PeerWasThere(c.state, c.reason), c.there) << "state " << c.state << ", reason " << c.reason;
  }
}

}  // namespace
