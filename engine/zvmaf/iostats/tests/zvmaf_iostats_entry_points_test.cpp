/*
 * Calls the public update members of IOStats with each argument shape under test and checks what
 * they leave in the exported message. Most tests are tables: a Case pairs one update with a path
 * and the Figures expected there, and RunCases gives it a fresh object, runs it, exports the
 * object and reads that path back through Read. Figures flattens the path and its streams into one
 * comparable value, so a row also fails when a figure moves that should have stayed still. The
 * remaining tests cover overload choice, table counts and the abort on an object without private
 * state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"
#include "zvmaf_iostats_test_util.h"
#include "zvmaf_input_stats.h"

namespace zvmaf {
namespace {

using zvmaf_test::Export;
using zvmaf_test::Json;

// Stands for an average without samples. It must differ from 0, because 0 is a real result: a
// latency from 40 to 40 is one sample of 0.
constexpr int64_t kNone = -1;

// Plain integers and time stamps reach different overloads, so wrapping a value here also selects
// the shape under test.
TimeStamp MS(int64_t value) { return TimeStamp(value, kTimeBaseMilliSeconds); }

// What one update left on a path.
struct Figures {
  int64_t processMS = kNone;
  // Slow entries are summed here and kept out of operations, so a slow success still reads as one
  // "Process/Success=1".
  uint64_t slow = 0;
  int64_t latencyMS = kNone;
  uint64_t addBytes = 0;
  uint64_t addCount = 0;
  // Only the bytes of the drop counter are compared; its count is not read.
  uint64_t dropBytes = 0;
  std::string operations;

  // Comparing every member makes a row state the figures that must not move as well as those that
  // must.
  bool operator==(const Figures&) const = default;
};

// gtest prints a failed comparison through this operator, which it finds because it shares the
// namespace of Figures.
std::ostream& operator<<(std::ostream& out, const Figures& f) {
  return out << "process=" << f.processMS << " slow=" << f.slow << " latency=" << f.latencyMS
             << " add=" << f.addBytes << "/" << f.addCount << " drop=" << f.dropBytes << " ops=["
             << f.operations << "]";
}

// Counters and averages of the path and then of its streams (where media operations count);
// bytes of the path.
template <typename Message>
void ReadPerformance(const Message& message, Figures& f) {
  // Without the sample test an empty average would read as the protobuf default 0 and pass for a
  // measured one. It also lets a stream without samples leave the path's value alone; if both have
  // samples, the one read last stays.
  if (message.process_ms().sample_count() > 0) f.processMS = message.process_ms().average();
  if (message.latency_ms().sample_count() > 0) f.latencyMS = message.latency_ms().average();
  for (const iostats::proto::OperationCounter& counter : message.opcounters()) {
    if (counter.sub_category() == "Slow") {
      f.slow += counter.count();
      continue;
    }
    if (!f.operations.empty()) f.operations += " ";
    // Entries keep the order of the export, so the joined text checks order as well as counts.
    f.operations += counter.category() + "/" + counter.sub_category() + "=" +
                    std::to_string(counter.count());
  }
}

Figures Read(const iostats::proto::SStats& path) {
  Figures f;
  f.addBytes = path.add_counter().bytes();
  f.addCount = path.add_counter().count();
  f.dropBytes = path.drop_counter().bytes();
  ReadPerformance(path, f);
  // Streams are read after the path, so their operations come last in the text. Byte figures were
  // taken from the path above and are not added up over streams.
  for (const iostats::proto::ESStats& stream : path.esstats()) ReadPerformance(stream, f);
  return f;
}

SharedPointer<IOStats> MakeInline() { return zvmaf_test::InlineStats(false); }

// One table row: a label, the single update to run, the path to look at and what must be found
// there.
struct Case {
  const char* shape;
  std::function<void(IOStats&)> update;
  IOStats::Path path;
  Figures expected;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // All rows share one EXPECT_EQ, so the label is what tells a reader which row failed.
    SCOPED_TRACE(c.shape);
    // A new object per row keeps averages and counters free of earlier rows; an average is then
    // the row's own sample.
    const SharedPointer<IOStats> object = MakeInline();
    c.update(*object);
    const iostats::proto::IOStats message = Export(*object);
    // Any path other than the input and internal ones is read from the output message.
    const iostats::proto::SStats& path = c.path == IOStats::PATH_IN    ? message.input_stats()
                                         : c.path == IOStats::PATH_INT ? message.internal_stats()
                                                                       : message.output_stats();
    EXPECT_EQ(Read(path), c.expected);
  }
}

// Must match the text that ReadPerformance builds from category, sub-category and count for a
// single success.
const std::string kProc = "Process/Success=1";
const std::string kProe = "Process/Error=1";

// One case per argument shape of the I/O family: which counters and averages move. The slow
// rule: a valid budget of 0 or more that is below the process time.
TEST(IOStatsEntryPoints, IOShapesFillTheirPartsOfThePerformance) {
  using S = IOStats;
  // A budget given as two times is end minus start. P5 has 0 to 10, so 11 is slow, while P6 has
  // the same 10 and a process time of 10 is not. P4 runs from 50 to 40, which gives -10: no valid
  // budget, so 30 is recorded but never slow.
  const S::Path in = S::PATH_IN, out = S::PATH_OUT, mid = S::PATH_INT;
  // The expected values are, in order, process time, slow count, latency, added bytes, added
  // count, dropped bytes and operations. In A1 the budget is 10 and the time 12, so it is slow,
  // and the latency is 100 - 95 = 5. P3 gives its budget as 1/100 second, which is 10 ms, so 20 is
  // slow.
  const std::vector<Case> cases = {
      {"G", [&](S& s) {
         S::IOOperationPerformanceDesc p;
         // The qualified name picks the Set of the latency part, so the process time stays without
         // a sample and the row expects kNone for it.
         p.IOStats::Latency::Set(int64_t{7});
         s.UpdateInputPerformance(p, 'PROC', 100, 2);
       }, in, {kNone, 0, 7, 100, 2, 0, kProc}},
      {"P1 never slow", [&](S& s) { s.UpdateProcessTime(int64_t{900}, in, 'PROC', 10, 1); }, in,
       {900, 0, kNone, 10, 1, 0, kProc}},
      {"P2 equal is not slow", [&](S& s) { s.UpdateOutputProcessTime(10, 10, true, 5, 1); }, out,
       {10, 0, kNone, 5, 1, 0, kProc}},
      {"P2 above is slow", [&](S& s) { s.UpdateProcessTime(10, 11, out, false, 5, 1); }, out,
       {11, 1, kNone, 5, 1, 0, kProe}},
      {"P2 duration 0", [&](S& s) { s.UpdateInternalProcessTime(0, 1, 'PROC', 0, 0); }, mid,
       {1, 1, kNone, 0, 0, 0, kProc}},
      {"P2 duration -1 keeps the time", [&](S& s) { s.UpdateProcessTime(-1, 50, in, 'PROC', 0, 0); },
       in, {50, 0, kNone, 0, 0, 0, kProc}},
      {"P2 negative process time", [&](S& s) { s.UpdateProcessTime(10, -5, in, 'PROC', 0, 0); },
       in, {kNone, 0, kNone, 0, 0, 0, kProc}},
      {"P3", [&](S& s) { s.UpdateProcessTime(TimeStamp(1, 1, 100), 20, in, 'PROC', 0, 0); }, in,
       {20, 1, kNone, 0, 0, 0, kProc}},
      {"P4 end before start", [&](S& s) { s.UpdateProcessTime(50, 40, 30, in, 'PROC', 0, 0); },
       in, {30, 0, kNone, 0, 0, 0, kProc}},
      {"P5", [&](S& s) { s.UpdateProcessTime(int64_t{0}, MS(10), 11, in, 'PROC', 0, 0); }, in,
       {11, 1, kNone, 0, 0, 0, kProc}},
      {"P6", [&](S& s) { s.UpdateProcessTime(MS(0), int64_t{10}, 10, in, 'PROC', 0, 0); }, in,
       {10, 0, kNone, 0, 0, 0, kProc}},
      {"P7 use flag off", [&](S& s) {
         // With both flags false the pair of filter codes is ignored and the failure counts as
         // Process/Error. The budget is 5 - 0 = 5, so 6 is slow.
         s.UpdateProcessTime(MS(0), MS(5), 6, in, false, false, S::IOOP_FILTER_DROP,
                             S::IOOP_FILTER_DUPLICATE, 0, 0);
       }, in, {6, 1, kNone, 0, 0, 0, kProe}},
      {"L1 performance only", [&](S& s) { s.UpdateLatency(int64_t{25}, in, 0, 0, 0); }, in,
       {kNone, 0, 25, 0, 0, 0, ""}},
      {"L1 negative", [&](S& s) { s.UpdateLatency(int64_t{-3}, in, 'PROC', 0, 0); }, in,
       {kNone, 0, kNone, 0, 0, 0, kProc}},
      {"L2 in seconds", [&](S& s) { s.UpdateLatency(TimeStamp(2, 1, 1), in, 'PROC', 0, 0); }, in,
       {kNone, 0, 2000, 0, 0, 0, kProc}},
      {"L3 equal", [&](S& s) { s.UpdateLatency(int64_t{40}, int64_t{40}, in, 'PROC', 0, 0); }, in,
       {kNone, 0, 0, 0, 0, 0, kProc}},
      {"L3 now before reference", [&](S& s) { s.UpdateLatency(int64_t{39}, int64_t{40}, in, 'PROC', 0, 0); },
       in, {kNone, 0, kNone, 0, 0, 0, kProc}},
      {"L4", [&](S& s) { s.UpdateInputLatency(int64_t{100}, MS(60), 'PROC', 0, 0); }, in,
       {kNone, 0, 40, 0, 0, 0, kProc}},
      {"L6", [&](S& s) { s.UpdateLatency(MS(100), MS(70), in, 'PROC', 0, 0); }, in,
       {kNone, 0, 30, 0, 0, 0, kProc}},
      {"A1", [&](S& s) { s.UpdateProcessTimeAndLatency(10, 12, 100, 95, in, 'PROC', 0, 0); }, in,
       {12, 1, 5, 0, 0, 0, kProc}},
      {"A3 success form", [&](S& s) { s.UpdateProcessTimeAndLatency(0, 20, 15, 100, 90, in, true, 0, 0); },
       in, {15, 0, 10, 0, 0, 0, kProc}},
      {"A4 path fixed", [&](S& s) { s.UpdateOutputProcessTimeAndLatency(MS(0), MS(20), 21, 100, 90, false, 0, 0); },
       out, {21, 1, 10, 0, 0, 0, kProe}},
      {"N1 slow past the latency", [&](S& s) { s.UpdateProcessTimeToNowAndLatency(41, 140, 100, in, 'PROC', 0, 0); },
       in, {41, 1, 40, 0, 0, 0, kProc}},
      {"N2", [&](S& s) { s.UpdateProcessTimeToNowAndLatency(130, 5, 140, 100, in, 'PROC', 0, 0); },
       in, {5, 0, 40, 0, 0, 0, kProc}},
      {"N6", [&](S& s) { s.UpdateInputProcessTimeToNowAndLatency(MS(130), 11, MS(140), MS(100), true, 0, 0); },
       in, {11, 1, 40, 0, 0, 0, kProc}},
  };
  // The ToNow rows take their budget from the current time they are given. N1 has only the
  // reference, so its budget is the latency, 140 - 100 = 40, and 41 is slow. N2 also has a start
  // of 130, so the budget is 140 - 130 = 10 and 5 is not slow, while N6 with 11 is.
  RunCases(cases);
}

// The operation decides the side of the bytes, unless the name does; counter-only forms add
// no bytes or items; the code forms choose as their flags say.
TEST(IOStatsEntryPoints, IOOperationsPlaceTheirBytesAndChooseTheirCodes) {
  using S = IOStats;
  const S::Path in = S::PATH_IN;
  // The first three rows use 188 bytes to show who decides the side: the plain form follows the
  // code and drops them, the AddBytes form adds them although the code is a drop, and the
  // DropBytes form drops them although the operation is a success. The operation counter follows
  // the code in each of them.
  const std::vector<Case> cases = {
      {"code FDRP drops", [&](S& s) { s.UpdateIOOperation(188, in, S::IOOP_FILTER_DROP, 1); }, in,
       {kNone, 0, kNone, 0, 0, 188, "Filter/Drop=1"}},
      {"AddBytes with FDRP adds", [&](S& s) { s.UpdateIOOperationAddBytes(188, in, S::IOOP_FILTER_DROP, 1); },
       in, {kNone, 0, kNone, 188, 1, 0, "Filter/Drop=1"}},
      {"DropBytes with PROC drops", [&](S& s) { s.UpdateInputIOOperationDropBytes(188, true, 2); },
       in, {kNone, 0, kNone, 0, 0, 188, kProc}},
      {"two codes", [&](S& s) { s.UpdateInputIOOperation(10, false, S::IOOP_FILTER_PASSTHRU, S::IOOP_FILTER_DUPLICATE, 1); },
       in, {kNone, 0, kNone, 10, 1, 0, "Filter/Duplicate=1"}},
      {"use flag on", [&](S& s) { s.UpdateIOOperation(10, in, true, true, S::IOOP_FILTER_PASSTHRU, S::IOOP_FILTER_DUPLICATE, 1); },
       in, {kNone, 0, kNone, 10, 1, 0, "Filter/PassThru=1"}},
      {"counter only", [&](S& s) { s.UpdateInputIOOperation('PROC'); }, in,
       {kNone, 0, kNone, 0, 0, 0, kProc}},
      {"counter only, second pair", [&](S& s) {
         // Four codes form two pairs. Both flags are false here, which lands on the last code, and
         // no bytes or items are added.
         s.UpdateIOOperation(in, false, false, S::IOOP_FILTER_PASSTHRU, S::IOOP_FILTER_DUPLICATE,
                             S::IOOP_PROCESS, S::IOOP_FILTER_DROP);
       }, in, {kNone, 0, kNone, 0, 0, 0, "Filter/Drop=1"}},
      {"descriptors in order", [&](S& s) {
         std::list<S::IOOperationDesc> descriptors(2);
         for (S::IOOperationDesc& d : descriptors) {
           // The list form takes no path argument, so each descriptor has to carry its own.
           d.path = S::PATH_IN;
           d.ioOp = S::IOOP_PROCESS;
           // The item count is left at its default, which counts one per descriptor: 2 descriptors
           // give 14 bytes and 2 items.
           d.addBytes = 7;
         }
         s.UpdateIOOperation(descriptors);
         // An empty list must change nothing; the expected totals are those of the first call
         // alone.
         s.UpdateIOOperation(std::list<S::IOOperationDesc>());
       }, in, {kNone, 0, kNone, 14, 2, 0, "Process/Success=2"}},
  };
  RunCases(cases);
}

// A code literal is an int: beside the bool success flag it still reaches the code member.
TEST(IOStatsEntryPoints, ACodeLiteralNeverBindsToTheSuccessFlag) {
  const SharedPointer<IOStats> object = MakeInline();
  // Taken as a success flag, the nonzero literal would turn into true and give Process/Success
  // with 188 bytes added. The expected drop of 188 bytes shows that the code member was reached.
  object->UpdateIOOperation(188, IOStats::PATH_OUT, 'FDRP', 1);
  // A real bool does select the success form: an error, whose bytes still count as added.
  object->UpdateIOOperation(188, IOStats::PATH_OUT, false, 1);
  // The error comes first although it was counted second, because the export has its own order of
  // operations.
  EXPECT_EQ(Read(Export(*object).output_stats()),
            (Figures{kNone, 0, kNone, 188, 1, 188, "Process/Error=1 Filter/Drop=1"}));
}

TEST(IOStatsEntryPoints, CounterOnlyProcessOperationsShowOnlyTheirCount) {
  const SharedPointer<IOStats> object = MakeInline();
  for (int i = 0; i < 5; ++i) object->UpdateInputIOOperation('PROC');
  const iostats::proto::SStats input = Export(*object).input_stats();
  // Presence is tested, not a value of 0: a path without bytes or items must leave the counter
  // out.
  EXPECT_FALSE(input.has_add_counter());
  // Copying the counters into an empty message keeps the path's other fields out of the JSON text.
  // The count is quoted because protobuf's JSON form writes 64-bit integers as strings.
  iostats::proto::SStats counters;
  *counters.mutable_opcounters() = input.opcounters();
  EXPECT_EQ(zvmaf_test::Json(counters),
            R"({"opcounters":[{"category":"Process","sub_category":"Success","count":"5"}]})");
}

// The ids are the same on each call, so two descriptions differ only in stamp and duration, both
// in milliseconds.
media::Sample::Desc EntryVideo(int64_t stampMS, int64_t durationMS) {
  media::Sample::Desc desc(media::proto::SAMPLE_TYPE_VIDEO_CES);
  desc.SetProgramID(1, 256, 4096);
  *desc.GetMutableTimeStamp() = MS(stampMS);
  *desc.GetMutableDuration() = MS(durationMS);
  return desc;
}

// One case per shape of the media family, with descriptions (the sample-type rows make one).
// Media operations count on their stream; a K fallback's second update counts on the path.
TEST(IOStatsEntryPoints, MediaShapesFillTheirPartsOfThePerformance) {
  using S = IOStats;
  const S::Path in = S::PATH_IN, out = S::PATH_OUT;
  // This unit ends at 1040, exactly where the second starts, so the distance between the stamps
  // and the duration are both 40.
  const media::Sample::Desc first = EntryVideo(1000, 40);
  const media::Sample::Desc second = EntryVideo(1040, 40);
  // The shorter duration shows which one is used: 31 is slow against 30 but would not be against
  // the first unit's 40.
  const media::Sample::Desc sameTime = EntryVideo(1000, 30);
  // Where no budget is given, the units supply it. P1 takes 1040 - 1000 = 40, so 41 is slow; P2
  // takes 1000 - 990 = 10, so 10 is not. A given duration of 0 falls back to the unit's 40, so 11
  // is not slow, although it is against a given 10. L1 with the units reversed yields -40, which
  // leaves no latency sample.
  const std::vector<Case> cases = {
      {"N", [&](S& s) { s.UpdateOutputMediaOperation(188, first, 'PROC', 1); }, out,
       {kNone, 0, kNone, 188, 1, 0, kProc}},
      {"N sample type", [&](S& s) { s.UpdateMediaOperation(188, media::proto::SAMPLE_TYPE_AUDIO_CES, in, false, 1); },
       in, {kNone, 0, kNone, 188, 1, 0, kProe}},
      {"G", [&](S& s) {
         S::IOOperationPerformanceDesc p;
         p.IOStats::Latency::Set(int64_t{9});
         s.UpdateMediaOperationAndPerformance(188, first, p, in, 'PROC', 1);
       }, in, {kNone, 0, 9, 188, 1, 0, kProc}},
      {"P1 two units", [&](S& s) { s.UpdateMediaOperationAndProcessTime(first, second, 41, in, 'PROC', 0, 1); },
       in, {41, 1, kNone, 0, 1, 0, kProc}},
      {"P1 equal stamps take the later duration", [&](S& s) {
         // Equal stamps give a distance of 0, so the budget comes from the second description's
         // duration of 30.
         s.UpdateMediaOperationAndProcessTime(first, sameTime, 31, in, 'PROC', 0, 1);
       }, in, {31, 1, kNone, 0, 1, 0, kProc}},
      {"P2", [&](S& s) { s.UpdateMediaOperationAndProcessTime(int64_t{990}, first, 10, in, 'PROC', 0, 1); },
       in, {10, 0, kNone, 0, 1, 0, kProc}},
      {"P4 given duration", [&](S& s) { s.UpdateMediaOperationAndProcessTime(first, 10, 11, in, 'PROC', 0, 1); },
       in, {11, 1, kNone, 0, 1, 0, kProc}},
      {"P4 duration 0 takes the unit's", [&](S& s) { s.UpdateMediaOperationAndProcessTime(first, 0, 11, in, 'PROC', 0, 1); },
       in, {11, 0, kNone, 0, 1, 0, kProc}},
      {"P6 never slow", [&](S& s) { s.UpdateMediaOperationAndProcessTime(first, 500, in, 'PROC', 0, 1); },
       in, {500, 0, kNone, 0, 1, 0, kProc}},
      {"P7 against the duration", [&](S& s) { s.UpdateMediaOperationAndProcessTimeAgainstDuration(first, 500, in, 'PROC', 0, 1); },
       in, {500, 1, kNone, 0, 1, 0, kProc}},
      {"L1 later before the unit", [&](S& s) { s.UpdateMediaOperationAndLatencyToNow(first, second, in, 'PROC', 0, 1); },
       in, {kNone, 0, kNone, 0, 1, 0, kProc}},
      {"L2 now at the stamp", [&](S& s) { s.UpdateMediaOperationAndLatencyToNow(int64_t{1000}, first, in, 'PROC', 0, 1); },
       in, {kNone, 0, 0, 0, 1, 0, kProc}},
      {"L5 whatever the stamp", [&](S& s) { s.UpdateMediaOperationAndLatency(TimeStamp(2, 1, 1), first, in, 'PROC', 0, 1); },
       in, {kNone, 0, 2000, 0, 1, 0, kProc}},
      {"C1", [&](S& s) { s.UpdateMediaOperationAndProcessTimeAndLatency(10, 12, second, first, in, 'PROC', 0, 1); },
       in, {12, 1, 40, 0, 1, 0, kProc}},
      {"C8 slow past the latency", [&](S& s) {
         // No separate budget is passed, so the latency of 1040 - 1000 = 40 serves as one and 41
         // is slow.
         s.UpdateMediaOperationAndProcessTimeToNowAndLatency(41, second, first, in, 'PROC', 0, 1);
       }, in, {41, 1, 40, 0, 1, 0, kProc}},
      {"P4 sample type", [&](S& s) {
         s.UpdateMediaOperationAndProcessTime(media::proto::SAMPLE_TYPE_VIDEO_CES, 10, 11, in, 'PROC', 0, 1);
       }, in, {11, 1, kNone, 0, 1, 0, kProc}},
      {"K1 stamped", [&](S& s) {
         // The two leading times form the budget, 1010 - 1000 = 10, so 11 is slow.
         s.UpdateMediaOperationAndProcessTime(1000, 1010, media::proto::SAMPLE_TYPE_VIDEO_CES, 11, in, 'PROC', 0, 1);
       }, in, {11, 1, kNone, 0, 1, 0, kProc}},
      {"K1 fallback: two updates", [&](S& s) {
         // An unset sample type leads to the fallback. The operation is counted twice, but the 50
         // bytes, the item and the slow mark appear only once.
         s.UpdateMediaOperationAndProcessTime(1000, 1010, media::proto::SAMPLE_TYPE_UNSET, 11, in, 'PROC', 50, 1);
       }, in, {11, 1, kNone, 50, 1, 0, "Process/Success=1 Process/Success=1"}},  // stream, path
      {"K5 fallback: two updates", [&](S& s) {
         // The latency is 1040 - 1000 = 40, and again the 50 bytes are added once for two counted
         // operations.
         s.UpdateMediaOperationAndLatencyToNow(1040, 1000, media::proto::SAMPLE_TYPE_UNSET, in, 'PROC', 50, 1);
       }, in, {kNone, 0, 40, 50, 1, 0, "Process/Success=1 Process/Success=1"}},
  };
  // The lambdas hold the descriptions above by reference, so the rows have to run before this
  // scope ends.
  RunCases(cases);
}

TEST(IOStatsEntryPoints, TableIncrementsCountOnlyWhenAbove0) {
  const SharedPointer<IOStats> object = MakeInline();
  object->IncrementPAT(IOStats::PATH_OUT, 0);
  // A negative amount must be ignored and not subtracted; the count is expected to stay 0.
  object->IncrementPAT(IOStats::PATH_OUT, -1);
  // The argument is the amount to add, so one call moves the count by 3.
  object->IncrementOutputPMT(3);
  object->IncrementInputPAT(1);
  const iostats::proto::IOStats message = Export(*object);
  EXPECT_EQ(message.output_stats().pat_count(), 0u);
  EXPECT_EQ(message.output_stats().pmt_count(), 3u);
  EXPECT_EQ(message.input_stats().pat_count(), 1u);
}

// A working member names itself when the object has lost its private state; a shape member
// names the member it reaches.
TEST(IOStatsEntryPointsDeathTest, AnObjectWithoutItsPrivateStateAbortsNamingTheMember) {
  // Deriving gives access to the default constructor, which yields an object that did not go
  // through the normal making and has no private state.
  struct Hollow : IOStats {
    Hollow() = default;
  };
  Hollow hollow;
  // EXPECT_DEATH runs the call in a child process and searches its error output for the given
  // text, so this process and the hollow object survive for the next check.
  EXPECT_DEATH(hollow.UpdateInputIOOperationAddBytes(1, 'PROC', 1), "UpdateInputIOOperationAddBytes");
  // The latency member only forwards, so the text names the member that does the work.
  EXPECT_DEATH(hollow.UpdateOutputLatency(int64_t{5}, 'PROC', 0, 0), "UpdatePerformance");
  // An amount of 0 would change nothing, yet the call still aborts: the state is checked before
  // the amount.
  EXPECT_DEATH(hollow.IncrementOutputPMT(0), "IncrementOutputPMT");
}

}  // namespace
}  // namespace zvmaf
