// The index interleaver, driven through worked sequences: each step spools a sample, signals
// the end, or expects what the next GetNextSample answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/zvmf/zvmaf_zvmf_index_interleaver.h"
#include "zvmaf_zvmf_index_fixture.h"

namespace {

using zvmaf::zvmf::IndexInterleaver;
using zvmaf::zvmf::InterleavedSample;

// One flat record serves all four operations. The helper functions below fill the fields their
// operation uses and set the others to 0, so a sequence reads as a plain list.
struct Step {
  enum Op { kSpool, kEOS, kNext, kStatus } op;
  char kind;  // spool: 'V' video, 'A' audio, 'D' data, 'U' video without a valid time
  int32_t pid;
  int64_t ms;
  int disc;        // next: the discontinuity flag expected
  int status;      // status: the answer expected
};

Step Spool(char kind, int32_t pid, int64_t ms) { return {Step::kSpool, kind, pid, ms, 0, 0}; }
Step EndOfStream() { return {Step::kEOS, 0, 0, 0, 0, 0}; }
// The discontinuity flag is expected to be 0 unless a step asks for it, so each listed output also
// checks that no flag was raised unexpectedly.
Step Next(int32_t pid, int64_t ms, int disc = 0) { return {Step::kNext, 0, pid, ms, disc, 0}; }
Step Answer(int status) { return {Step::kStatus, 0, 0, 0, 0, status}; }

// Builds the description for a spool step. Kind 'U' starts as a video sample and then has its
// timestamp invalidated, so it keeps its PID but DescMS reads it as -1, which is what the matching
// Next step expects. Letters without a case of their own give video.
zvmaf::media::Sample::Desc InterleaverDesc(char kind, int32_t pid, int64_t ms) {
  using zvmf_index_test::AudioAt;
  using zvmf_index_test::VideoAt;
  zvmaf::media::Sample::Desc desc;
  switch (kind) {
    case 'A': return AudioAt(pid, ms);
    case 'U':
      desc = VideoAt(pid, 0, false);
      desc.GetMutableTimeStamp()->InValidate();
      return desc;
    case 'D':
      desc.SetSampleTypeToDataCES();
      desc.SetProgramID(1, pid, 4096);
      desc.GetMutableTimeStamp()->Set(ms * 90, 1, 90000);
      return desc;
    default: return VideoAt(pid, ms, false);
  }
}

// Runs the steps; answers what the interleaver printed.
std::string RunInterleaverSteps(IndexInterleaver& interleaver, const std::vector<Step>& steps) {
  testing::internal::CaptureStdout();
  // Each spooled sample gets the next number as its value, starting at 0 for the run.
  int64_t value = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    InterleavedSample out;
    switch (s.op) {
      case Step::kSpool:
        // Spooling must succeed even for samples that are later dropped as outliers or as too
        // late; the drop shows in the outputs and the printed text. The checks are EXPECT because
        // the fatal ASSERT forms cannot be used in a function that returns a value.
        EXPECT_EQ(interleaver.SpoolSample(InterleaverDesc(s.kind, s.pid, s.ms), value++), 0);
        break;
      case Step::kEOS: EXPECT_EQ(interleaver.SignalEOS(), 0); break;
      case Step::kNext:
        EXPECT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_SUCCESS);
        // PID and time together identify the sample, so a wrong merge order fails at the step
        // where it happens.
        EXPECT_EQ(out.sampleDesc.GetPID(), s.pid);
        EXPECT_EQ(zvmf_index_test::DescMS(out.sampleDesc), s.ms);
        EXPECT_EQ(out.discontinuity, s.disc);
        break;
      case Step::kStatus: EXPECT_EQ(interleaver.GetNextSample(out), s.status); break;
    }
  }
  return testing::internal::GetCapturedStdout();
}

struct InterleaverCase {
  const char* name;
  std::vector<Step> steps;
  const char* printed;  // a line the run must print, or ""
};

TEST(RecordingIndexInterleaver, WorkedSequences) {
  const int kNoOutput = zvmaf::STATUS_NO_OUTPUT;
  const int kEOS = zvmaf::STATUS_EOS;
  // In the last case, after 256 leaves at 0 its queue spans 40 to 2000, 1960 ms, and nothing comes
  // out; 2040 makes the span 2000 and releases 257 at 0. Now 257 has nothing queued, so even 3100
  // on 256 releases nothing until 257 delivers 100. In the case before it, the last output is at
  // 10000 when 7500 and 8500 arrive: 2500 ms behind is dropped, 1500 ms behind is kept and leaves
  // first.
  const InterleaverCase cases[] = {
      {"empty before and after the end",
       {Answer(kNoOutput), EndOfStream(), Answer(kEOS), Answer(kEOS)}, ""},
      {"two streams merged by time, the lower PID first on equal times",
       {Spool('V', 257, 0), Spool('A', 256, 0), Spool('V', 257, 40), Spool('A', 256, 20),
        EndOfStream(), Next(256, 0), Next(257, 0), Next(256, 20), Next(257, 40), Answer(kEOS)},
       ""},
      {"an untimed sample follows the last timed PID and leaves before any timed head",
       {Spool('V', 256, 0), Spool('A', 257, 10), Spool('U', 300, 0), Spool('V', 256, 20),
        EndOfStream(), Next(256, 0), Next(257, 10), Next(300, -1), Next(256, 20), Answer(kEOS)},
       ""},
      {"a sample that jumps away and back is removed as an outlier",
       {Spool('V', 256, 1000), Spool('V', 256, 1040), Spool('V', 256, 6000), Spool('V', 256, 1080),
        EndOfStream(), Next(256, 1000), Next(256, 1040), Next(256, 1080, 1), Answer(kEOS)},
       "Removing sample with bad timestamp 6000\n"},
      {"data samples never make a discontinuity",
       {Spool('D', 300, 0), Spool('D', 300, 9000), EndOfStream(), Next(300, 0), Next(300, 9000),
        Answer(kEOS)},
       ""},
      {"a head far behind the cursor is dropped, one within reach kept",
       {Spool('V', 256, 7000), Spool('V', 256, 8000), Spool('V', 256, 9000), Next(256, 7000),
        Spool('V', 256, 10000), Next(256, 8000), Spool('V', 256, 11000), Next(256, 9000),
        Spool('V', 256, 12000), Next(256, 10000), Spool('A', 257, 7500), Spool('A', 258, 8500),
        Answer(kNoOutput), EndOfStream(), Next(258, 8500), Next(256, 11000), Next(256, 12000),
        Answer(kEOS)},
       "Removing sample that was spooled too late with timestamp 7500ms\n"},
      {"a queue run dry holds the output until its stream delivers again",
       {Spool('A', 257, 0), Spool('V', 256, 0), Spool('V', 256, 40), Spool('V', 256, 2000),
        Next(256, 0), Answer(kNoOutput), Spool('V', 256, 2040), Next(257, 0), Answer(kNoOutput),
        Spool('V', 256, 3100), Answer(kNoOutput), Spool('A', 257, 100), Next(256, 40),
        EndOfStream(), Next(257, 100), Next(256, 2000), Next(256, 2040), Next(256, 3100),
        Answer(kEOS)},
       ""},
  };
  for (const InterleaverCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new interleaver, because the cursor, the queues and the end signal of one
    // sequence would change the next.
    IndexInterleaver interleaver;
    ASSERT_EQ(interleaver.Init(IndexInterleaver::InitParams()), zvmaf::STATUS_SUCCESS);
    const std::string printed = RunInterleaverSteps(interleaver, c.steps);
    EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
  }
}

// The span is measured from the oldest to the newest queued sample, and exactly 2000 ms is enough.
TEST(RecordingIndexInterleaver, OneStreamComesOutOnceTwoSecondsAreBuffered) {
  IndexInterleaver interleaver;
  ASSERT_EQ(interleaver.Init(IndexInterleaver::InitParams()), zvmaf::STATUS_SUCCESS);
  InterleavedSample out;
  // These 50 samples reach from 0 to 1960 ms, 40 ms short of the span, so none may come out.
  for (int64_t ms = 0; ms < 2000; ms += 40) {
    interleaver.SpoolSample(InterleaverDesc('V', 256, ms), ms);
    ASSERT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_NO_OUTPUT) << ms;
  }
  // From here one sample goes in and one comes out. At 2000 the queue spans 0 to 2000 and releases
  // 0; the head is then 40, the span is back to 1960, and a second request gets nothing.
  for (int64_t ms = 2000; ms < 4000; ms += 40) {
    interleaver.SpoolSample(InterleaverDesc('V', 256, ms), ms);
    ASSERT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_SUCCESS) << ms;
    // The value spooled with each sample is its time, so it proves that the oldest sample came out
    // with its own value.
    EXPECT_EQ(out.value, ms - 2000);
    EXPECT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_NO_OUTPUT) << ms;
  }
}

// Shows the second way to output: the number of queued samples, independent of their time span.
TEST(RecordingIndexInterleaver, ExactlyTheQueueLimitMakesOutputReady) {
  IndexInterleaver interleaver;
  IndexInterleaver::InitParams params;
  ASSERT_EQ(interleaver.Init(params), zvmaf::STATUS_SUCCESS);
  InterleavedSample out;
  // 2048 samples spanning well under two seconds.
  for (uint32_t i = 0; i + 1 < params.maxQueuedSamples; ++i) {
    interleaver.SpoolSample(InterleaverDesc('V', 256, i / 4), i);
  }
  EXPECT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_NO_OUTPUT);
  // This sample brings the count to the limit, and its 600 ms keeps the times rising. One output
  // leaves 2047 queued, which closes the gate again.
  interleaver.SpoolSample(InterleaverDesc('V', 256, 600), 9999);
  ASSERT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(out.value, 0);
  EXPECT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_NO_OUTPUT);
  // The limit is a count met exactly: a queue that grew past it without output waits for
  // its time span again.
  interleaver.SpoolSample(InterleaverDesc('V', 256, 601), 1);
  // Both samples are spooled without a request between them, so the count goes from 2047 through
  // 2048 to 2049 before it is looked at. A request after the first one would have found the limit
  // met.
  interleaver.SpoolSample(InterleaverDesc('V', 256, 602), 2);
  EXPECT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_NO_OUTPUT);
}

// A stream that stops delivering must not block the others for good.
TEST(RecordingIndexInterleaver, AHoldEndsAfter128FurtherSamples) {
  IndexInterleaver interleaver;
  ASSERT_EQ(interleaver.Init(IndexInterleaver::InitParams()), zvmaf::STATUS_SUCCESS);
  // These steps bring the interleaver into the hold: 2001 makes the span of 256 reach from 1 to
  // 2001, which releases 257 at 0 and leaves that queue empty.
  RunInterleaverSteps(interleaver, {Spool('A', 257, 0), Spool('V', 256, 0), Spool('V', 256, 1),
                                    Spool('V', 256, 2000), Next(256, 0), Spool('V', 256, 2001),
                                    Next(257, 0)});
  InterleavedSample out;
  // The queue of 256 spans more than two seconds throughout, so it is the empty queue of 257 that
  // holds back these 127 samples.
  for (int i = 0; i < 127; ++i) {
    interleaver.SpoolSample(InterleaverDesc('V', 256, 2002 + i), 0);
    ASSERT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_NO_OUTPUT) << i;
  }
  // The 128th sample ends the hold although 257 has delivered nothing more, and the oldest sample
  // of 256, at 1 ms, comes out.
  interleaver.SpoolSample(InterleaverDesc('V', 256, 2200), 0);
  ASSERT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(zvmf_index_test::DescMS(out.sampleDesc), 1);
}

// Covers the state before Init and after UnInit, where the calls must answer with a status of
// their own. STATUS_NO_OUTPUT after Init tells a ready but empty interleaver from one without
// state.
TEST(RecordingIndexInterleaver, AnswersUninitializedWithoutState) {
  IndexInterleaver interleaver;
  InterleavedSample out;
  EXPECT_EQ(interleaver.SpoolSample(InterleaverDesc('V', 256, 0), 0), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(interleaver.SignalEOS(), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_UNINITIALIZED);
  ASSERT_EQ(interleaver.Init(IndexInterleaver::InitParams()), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_NO_OUTPUT);
  EXPECT_EQ(interleaver.UnInit(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(interleaver.GetNextSample(out), zvmaf::STATUS_UNINITIALIZED);
}

}  // namespace
