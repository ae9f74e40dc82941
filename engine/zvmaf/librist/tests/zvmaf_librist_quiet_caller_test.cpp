// When a caller with a secret asks its sender again without one: the rule alone, on given
// times, as a table of what the caller heard and what the probe answered.
#include "zvmaf/librist/zvmaf_librist_quiet_caller.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zvmaf::librist::internals::QuietCaller;
using Step = QuietCaller::Step;

TEST(QuietCaller, AsksAQuietSenderAgainWithoutTheSecretNowAndThen) {
  // At `atMS`: whether the caller heard its sender then, and whether a probe has an answer;
  // the step the rule takes and, for an end, whether the answer stands.
  struct Tick {
    int64_t atMS;
    bool heard;
    bool answered;
    Step step;
    bool stands = false;
  };
  struct Case {
    const char* what;
    std::vector<Tick> ticks;
  };
  const Case cases[] = {
      {"a sender that answers the probe",
       {{1900, false, false, Step::kNone}, {2000, false, false, Step::kBegin}, {2500, false, true, Step::kEnd, true},
        {11900, false, false, Step::kNone}, {12000, false, false, Step::kBegin}}},
      {"a sender that is not there",
       {{2000, false, false, Step::kBegin}, {4900, false, false, Step::kNone}, {5000, false, false, Step::kEnd},
        {11999, false, false, Step::kNone}, {12000, false, false, Step::kBegin}}},
      {"a caller that is heard is never probed",
       {{1000, true, false, Step::kNone}, {2900, true, false, Step::kNone}, {4800, true, false, Step::kNone},
        {6700, false, false, Step::kNone}, {6800, false, false, Step::kBegin}}},
      {"heard while the probe runs: its answer goes unsaid",
       {{2000, false, false, Step::kBegin}, {2300, true, true, Step::kEnd, false}, {4200, false, false, Step::kNone},
        {12000, false, false, Step::kBegin}}},
      {"an answer and the caller heard at once: unsaid",
       {{2000, false, false, Step::kBegin}, {2100, true, true, Step::kEnd, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuietCaller rule(0);
    bool probing = false;
    for (const Tick& t : c.ticks) {
      if (t.heard) rule.Heard(t.atMS);
      const Step step = rule.Next(t.atMS, probing, probing && t.answered);
      EXPECT_EQ(step, t.step) << "at " << t.atMS << " ms";
      if (step == Step::kEnd) {
        EXPECT_EQ(rule.AnswerStands(), t.stands) << "at " << t.atMS << " ms";
      }
      if (step != Step::kNone) probing = step == Step::kBegin;
    }
  }
}

}  // namespace
