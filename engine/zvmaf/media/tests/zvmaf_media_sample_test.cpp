// Program tables as samples: the handles' answers for each kind, the refusals of the payload
// operations, shared tables, and the live-sample tracker's report at exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf_child_process.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::media::MutableSample;
using zvmaf::media::PAT;
using zvmaf::media::PMT;
using zvmaf::media::Sample;
namespace proto = zvmaf::media::proto;

TEST(ProgramTableSamples, KindsAndTheirTables) {
  MutableSample pat;
  ASSERT_TRUE(pat.NewPAT(PAT()));
  MutableSample pmt;
  // NewPMT accepts a message as well as a PMT object; the program number 7 is read back below to
  // show that the content arrived.
  proto::PMT message;
  message.set_program_number(7);
  ASSERT_TRUE(pmt.NewPMT(message));
  const Sample empty;

  // The kind is a four-character constant. Names of three letters are filled up with a zero byte,
  // which has to be written out for the comparison to match.
  EXPECT_EQ(pat.GetType(), 'PAT\0');
  EXPECT_TRUE(pat.IsPAT() && !pat.IsPMT() && pat.IsPATorPMT());
  EXPECT_EQ(pmt.GetKind(), 'PMT\0');
  EXPECT_TRUE(pmt.IsPMT() && !pmt.IsPAT());
  // An empty handle has kind 0, named UNSET, whereas a code that is not recognised gives UNKNOWN.
  EXPECT_EQ(empty.GetKind(), 0u);
  EXPECT_FALSE(empty.IsPAT() || empty.IsPMT() || empty.IsPATorPMT());
  EXPECT_STREQ(Sample(pat).GetKindName(), "PAT");
  EXPECT_STREQ(empty.GetKindName(), "UNSET");
  EXPECT_STREQ(Sample::KindToString('SAMP'), "MEDIA_SAMPLE");
  EXPECT_STREQ(Sample::KindToString('BUFF'), "SAMPLE_BUFFER");
  EXPECT_STREQ(Sample::KindToString('XXXX'), "UNKNOWN");

  // Asking for the wrong table, or for a description or buffer that a table sample does not have,
  // gives null and size 0. The empty handle answers in the same way, so callers must test the
  // pointer.
  EXPECT_EQ(pat.GetPMT(), nullptr);
  EXPECT_EQ(pat.GetSampleDesc(), nullptr);
  EXPECT_EQ(pat.GetSampleBuffer(), nullptr);
  EXPECT_EQ(pat.GetSampleBufferSize(), 0u);
  EXPECT_EQ(pmt.GetPAT(), nullptr);
  EXPECT_EQ(pmt.GetPMT()->GetProgramNumber(), 7);
  EXPECT_EQ(empty.GetPAT(), nullptr);
  EXPECT_EQ(empty.GetSampleDesc(), nullptr);
}

TEST(ProgramTableSamples, EveryHandleSeesTheOneTableOfItsSample) {
  MutableSample writable;
  ASSERT_TRUE(Sample::CreatePAT(writable));
  // Copying the handle shares the sample: both return the same table address, and a program added
  // through one is seen through the other.
  Sample readable(writable);
  ASSERT_EQ(readable.GetPAT(), writable.GetPAT());
  writable.GetPAT()->AddProgram(1, 4096);
  EXPECT_EQ(readable.GetPAT()->GetNumPrograms(), 1);

  // NewPAT copies: the sample's table is its own.
  PAT source;
  source.AddProgram(2, 200);
  MutableSample copy;
  ASSERT_TRUE(copy.NewPAT(source));
  // The source grows to two programs after the copy was made, and the sample's table must stay at
  // one.
  source.AddProgram(3, 300);
  EXPECT_EQ(copy.GetPAT()->GetNumPrograms(), 1);

  // A sample object hands out handles to itself; the last handle destroys it.
  Sample self;
  ASSERT_TRUE(readable.Get()->GetMediaSample(self));
  EXPECT_EQ(self.Get(), readable.Get());
  // The three owners are writable, readable and self. The weak pointer created next does not
  // count, so it can watch the sample without keeping it alive.
  EXPECT_EQ(self.GetReferenceCount(), 3);
  const std::weak_ptr<const zvmaf::media::SampleBase> watcher(readable);
  writable.reset();
  self.reset();
  EXPECT_FALSE(watcher.expired());
  readable.reset();
  EXPECT_TRUE(watcher.expired());

  // Making a new table sample replaces, never reuses, what the handle held.
  MutableSample handle;
  ASSERT_TRUE(handle.NewPMT(PMT()));
  // This handle keeps the first sample alive. Without it the freed memory could be used for the
  // second one, and equal addresses would prove nothing.
  const Sample before(handle);
  ASSERT_TRUE(handle.NewPMT(PMT()));
  EXPECT_NE(Sample(handle).Get(), before.Get());
}

TEST(ProgramTableSamples, PayloadOperationsAreRefusedAndTakeNothingOver) {
  MutableSample pat;
  ASSERT_TRUE(pat.NewPAT(PAT()));
  MutableSample empty;
  SharedPointer<zvmaf::Buffer> buffer;
  uint8_t bytes[4] = {};
  bool freed = false;
  // The callback would report that the bytes were released. A refused call leaves them with the
  // caller, so it must not run.
  const zvmaf::FreeCB freeCB = [&freed] { freed = true; };
  for (const MutableSample* sample : {&pat, &empty}) {
    // The two refusals differ: a table sample exists but does not permit payload operations, while
    // an empty handle has no object to work on.
    const zvmaf::Status expected =
        sample->HasObject() ? zvmaf::STATUS_OPERATION_NOT_PERMITTED : zvmaf::STATUS_INVALID_PARAMETERS;
    EXPECT_EQ(sample->SetSampleBuffer(Sample(pat)), expected);
    EXPECT_EQ(sample->SetSampleBuffer(bytes, 4, Sample(pat)), expected);
    EXPECT_EQ(sample->SetSampleBuffer(buffer), expected);
    EXPECT_EQ(sample->SetSampleBuffer(bytes, 4, buffer), expected);
    EXPECT_EQ(sample->SetSampleBuffer(bytes, 4, freeCB), expected);
    EXPECT_EQ(sample->ReleaseSampleBuffer(), expected);
  }
  EXPECT_FALSE(freed);
  // The count of 2 is pat plus the temporary handle made for this very call.
  EXPECT_EQ(Sample(pat).GetReferenceCount(), 2);  // the refused owners took no share
  EXPECT_EQ(pat.GetMutableSampleBuffer(), nullptr);

  // The output starts out filled, so that the refusal can be seen to empty it. It is filled again
  // below for the second call.
  Sample reference(pat);
  EXPECT_FALSE(Sample(pat).GetMediaSampleReference(reference));
  EXPECT_FALSE(reference.HasObject());
  reference = Sample(pat);
  EXPECT_FALSE(Sample(pat).GetSampleBufferReference(reference));
  EXPECT_FALSE(reference.HasObject());
  // A real buffer is created for the same reason: an empty one could not show that the refused
  // call resets it.
  ASSERT_TRUE(zvmaf::Buffer::Malloc::Create(buffer, 16, 16, 0));
  EXPECT_FALSE(Sample(pat).GetSharedBufferReference(buffer));
  EXPECT_FALSE(buffer.HasObject());
}

// ---- The tracker. Its switch is read once when the library loads, so each case runs this
// test program again in a child with the switch set or not.

// Samples kept to the end of the child process: built before the report is registered, so
// destroyed after it has printed.
std::vector<Sample> keptToTheEnd;

// The DISABLED_ prefix keeps this out of an ordinary run; the child process asks for it by name.
// Three samples are made and one is released, which gives the counts 3, 1 and 2 in the report.
TEST(MediaSampleTrackerChild, DISABLED_ThreePATSamplesOneReleased) {
  for (int i = 0; i < 3; ++i) {
    MutableSample sample;
    ASSERT_TRUE(sample.NewPAT(PAT()));
    // The stored handle outlives the local one, which would otherwise destroy the sample at the
    // end of each round.
    keptToTheEnd.emplace_back(sample);
  }
  keptToTheEnd.pop_back();
}

TEST(MediaSampleTrackerChild, DISABLED_OneMediaSampleMadeAndDropped) {
  MutableSample sample;
  ASSERT_TRUE(sample.NewMediaSample(zvmaf::media::proto::SAMPLE_TYPE_VIDEO_CES));
}

zvmaf_test::ChildResult RunTrackerChild(const std::vector<std::string>& extraEnv,
                                        const char* filter = "--gtest_filter=MediaSampleTrackerChild.DISABLED_ThreePATSamplesOneReleased") {
  // The child gets just the variables collected here and not the parent's environment, so a
  // tracker switch set outside cannot change the result. Sanitizer options must therefore be
  // passed on by hand.
  std::vector<std::string> env = extraEnv;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> envp;
  // envp points into the strings held by env, so env must not change after this loop. execve needs
  // the null entry at the end.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[4096] = {};
  // readlink writes no terminating zero. Leaving one byte of the zeroed array unused provides it.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  EXPECT_GT(length, 0);
  std::string filterArgument(filter);
  return zvmaf_test::RunInChild([&envp, &self, &filterArgument] {
    char disabled[] = "--gtest_also_run_disabled_tests";
    char* argv[] = {self, filterArgument.data(), disabled, nullptr};
    // On success execve does not return, so the 127 is reached only when the program could not be
    // started.
    execve(self, argv, envp.data());
    return 127;
  });
}

TEST(MediaSampleTracker, ReportsItsCountsAtExitWhenSwitchedOn) {
  const zvmaf_test::ChildResult on = RunTrackerChild({"ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG=yes"});
  ASSERT_TRUE(on.ExitedWith(0)) << on.out << on.err;
  const std::string report =
      "MediaSampleTracker:ShareObjectStatistics:\n"
      "    CTor Counter:       3\n"
      "    DTor Counter:       1\n"
      "    Current Counter:    2\n"
      "    Max Counter:        3\n";
  // This guards the subtraction below: with a shorter output the unsigned difference would wrap
  // around and substr would throw.
  ASSERT_GE(on.out.size(), report.size());
  // Comparing the tail requires the report to be the last thing the child prints, after the test
  // framework's own output.
  EXPECT_EQ(on.out.substr(on.out.size() - report.size()), report) << on.out;

  // No variable at all, or the value 1 in place of yes, leaves the tracker off.
  for (const std::vector<std::string>& env :
       std::vector<std::vector<std::string>>{{},
                                             {"ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG=1",
                                              "ZVMAF_MEDIA_SAMPLE_TRACKER_INIT_DEBUG=0"}}) {
    const zvmaf_test::ChildResult off = RunTrackerChild(env);
    // The child must have finished properly, or a missing report would say nothing about the
    // switch.
    ASSERT_TRUE(off.ExitedWith(0)) << off.out << off.err;
    EXPECT_EQ(off.out.find("MediaSampleTracker:ShareObjectStatistics"), std::string::npos) << off.out;
  }
}

// A media sample is two objects: the sample and the sample buffer it owns from birth.
TEST(MediaSampleTracker, AMediaSampleCountsItselfAndItsSampleBuffer) {
  // Three PAT samples counted as 3 above, one object each, while a single media sample counts as
  // 2. Both are gone by exit, so the current count is 0 and the maximum stays at 2.
  const zvmaf_test::ChildResult run = RunTrackerChild(
      {"ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG=yes"}, "--gtest_filter=MediaSampleTrackerChild.DISABLED_OneMediaSampleMadeAndDropped");
  ASSERT_TRUE(run.ExitedWith(0)) << run.out << run.err;
  const std::string report =
      "MediaSampleTracker:ShareObjectStatistics:\n"
      "    CTor Counter:       2\n"
      "    DTor Counter:       2\n"
      "    Current Counter:    0\n"
      "    Max Counter:        2\n";
  ASSERT_GE(run.out.size(), report.size());
  EXPECT_EQ(run.out.substr(run.out.size() - report.size()), report) << run.out;
}

}  // namespace
