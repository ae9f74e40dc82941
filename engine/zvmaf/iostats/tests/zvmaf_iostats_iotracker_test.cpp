/*
 * Drives an IOTracker through its life and reads the outcome back from the statistics object it
 * was attached to. Init binds the tracker to the object in the open parameters and writes the
 * opening state, the byte calls then feed bitrate trackers, and UnInit or the destructor writes
 * the closing state. Of Init's last two flags, the first sends bytes to the end point instead of
 * the path, and the second decides whether states are written. The checks follow the calls without
 * any wait, so they need statistics objects that apply updates inline. The last test covers the
 * averaging latency meter on its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"
#include "zvmaf/media/zvmaf_media_demuxer.h"
#include "zvmaf_iostats_test_util.h"
#include "zvmaf_input_stats.h"

namespace zvmaf {
namespace {

using zvmaf_test::Export;

IOStats::Handle MakeInline(bool withInputEndPoint) { return zvmaf_test::InlineStats(withInputEndPoint); }

// With nothing attached, every call here has to return without using a statistics object, and the
// getters hand back empty handles.
TEST(IOTracker, DoesNothingBeforeInit) {
  IOStats::IOTracker tracker;
  tracker.AddInputBytes(10);
  tracker.AddInputAndOutputDropBytes(10);
  tracker.SetState(102);
  tracker.SetFinalState(110);
  tracker.UnInit();
  EXPECT_FALSE(tracker.GetInputAddBitrateTracker());
  EXPECT_FALSE(tracker.GetOutputDropBitrateTracker());
}

// Open to close as a reader goes through it: states on the object and its input end point,
// the reader's name, the URL (masked), bytes on the path.
TEST(IOTracker, AttachesAtOpenAndLeavesTheFinalStatesBehind) {
  const IOStats::Handle object = MakeInline(true);
  // Hidden beforehand, so that the later check proves Init makes the object visible again.
  object->SetHidden(true);
  IOStats::IOTracker::OpenParams open;
  open.url = "srt://10.0.0.1:9000?passphrase=top1secret&latency=200";
  open.ioStats = object;
  {
    // The inner scope ends the tracker without UnInit, so the 52 checked after it, on the object
    // and on the end point, is written by the destructor.
    IOStats::IOTracker tracker;
    tracker.Init(open, "SRTReader", nullptr, false, true);
    const IOStats::EndPointHandle endPoint = object->GetInputEndPoint(0);
    EXPECT_EQ(object->GetState(), 100);
    EXPECT_EQ(endPoint->GetState(), 100);
    EXPECT_FALSE(object->IsHidden());
    EXPECT_EQ(object->GetName(), "SRTReader");
    const iostats::proto::IOStats message = Export(*object);
    ASSERT_EQ(message.input_stats().endpoints_size(), 1);
    EXPECT_EQ(message.input_stats().endpoints(0).url(),
              "srt://10.0.0.1:9000?passphrase=OBSCURED&latency=200");
    tracker.AddInputBytes(1316);
    tracker.AddInputDropBytes(188);
    tracker.AddOutputBytes(100);
    EXPECT_EQ(object->GetInputAddBitrateTracker()->GetTotalBytes(), 1316);
    EXPECT_EQ(object->GetInputDropBitrateTracker()->GetTotalBytes(), 188);
    EXPECT_EQ(object->GetOutputAddBitrateTracker()->GetTotalBytes(), 100);
    // The fourth Init argument is false, so the 1316 bytes are counted on the path and the end
    // point stays at 0.
    EXPECT_EQ(endPoint->GetAddBitrateTracker()->GetTotalBytes(), 0);
    EXPECT_EQ(tracker.GetInputAddBitrateTracker(), object->GetInputAddBitrateTracker());
  }
  EXPECT_EQ(object->GetState(), 52);
  EXPECT_EQ(object->GetInputEndPoint(0)->GetState(), 52);
}

TEST(IOTracker, FinalStatesAndAnExistingNameAndURL) {
  const IOStats::Handle object = MakeInline(true);
  // Name and URL are set before Init, which keeps values already present: the reader's name then
  // goes to the description, and the URL of the open parameters is not taken over.
  object->SetName("Input");
  object->GetInputEndPoint(0)->SetURL("udp://239.0.0.1:5000");
  IOStats::IOTracker::OpenParams open;
  open.url = "udp://10.9.9.9:1";
  open.ioStats = object;
  IOStats::IOTracker tracker;
  tracker.Init(open, "FileIOReader", nullptr, true, true);
  EXPECT_EQ(object->GetName(), "Input");
  EXPECT_EQ(object->GetDescription(), "FileIOReader");
  EXPECT_EQ(object->GetInputEndPoint(0)->GetURL(), "udp://239.0.0.1:5000");
  // With the end point's trackers the bytes count there, not on the path.
  tracker.AddInputBytes(7);
  EXPECT_EQ(object->GetInputEndPoint(0)->GetAddBitrateTracker()->GetTotalBytes(), 7);
  EXPECT_EQ(object->GetInputAddBitrateTracker()->GetTotalBytes(), 0);

  tracker.SetFinalState(110);
  // Init on a tracker that is still attached closes the old attachment first. The object therefore
  // gets 110 and then 100; in the opposite order it would be left at 110.
  tracker.Init(open, "FileIOReader", nullptr, false, true);
  EXPECT_EQ(object->GetState(), 100) << "the new initial state follows the old final one";
  tracker.SetFinalState(110);
  tracker.UnInit();
  EXPECT_EQ(object->GetState(), 110);
  tracker.Init(open, "FileIOReader", nullptr, false, true);
  tracker.SetState(102);
  // Without a final state UnInit writes none, so the 102 set by hand stays on both the object and
  // its end point.
  tracker.ClearFinalState();
  tracker.UnInit();
  EXPECT_EQ(object->GetState(), 102);
  EXPECT_EQ(object->GetInputEndPoint(0)->GetState(), 102);

  IOStats::Handle unmanaged = MakeInline(true);
  open.ioStats = unmanaged;
  // With the last flag false neither the opening nor the closing state is written, and the object
  // keeps its initial 0.
  tracker.Init(open, "FileIOReader", nullptr, false, false);
  tracker.UnInit();
  EXPECT_EQ(unmanaged->GetState(), 0);
}

// A demultiplexer that reads for itself opens its tracker from its own open parameters, the
// same way: input path, the parameters' URL, states only when managed.
TEST(IOTracker, OpensFromADemultiplexersParameters) {
  const IOStats::Handle object = MakeInline(true);
  media::DeMuxer::OpenParams open;
  open.url = "udp://127.0.0.1:5000";
  open.ioStats = object;
  IOStats::IOTracker tracker;
  tracker.Init(open, "StreamDeMuxer", nullptr, false, true);
  EXPECT_EQ(object->GetState(), 100);
  EXPECT_EQ(object->GetName(), "StreamDeMuxer");
  EXPECT_EQ(object->GetInputEndPoint(0)->GetURL(), "udp://127.0.0.1:5000");
  tracker.AddInputBytes(188);
  EXPECT_EQ(object->GetInputAddBitrateTracker()->GetTotalBytes(), 188);
  tracker.UnInit();
  EXPECT_EQ(object->GetState(), 52);

  const IOStats::Handle unmanaged = MakeInline(true);
  // Only the handle changes; name and URL are offered as before, but the unmanaged object must
  // still end in state 0.
  open.ioStats = unmanaged;
  tracker.Init(open, "StreamDeMuxer", nullptr, false, false);
  tracker.UnInit();
  EXPECT_EQ(unmanaged->GetState(), 0);
}

TEST(IOTracker, AnEmptyStatisticsHandleFeedsNothing) {
  IOStats::IOTracker::OpenParams open;
  IOStats::IOTracker tracker;
  // The open parameters carry no statistics object. Init has to accept that, and the bytes added
  // afterwards go nowhere.
  tracker.Init(open, "SocketIOReader", "udp://1.2.3.4:5", false, true);
  tracker.AddInputBytes(5);
  EXPECT_FALSE(tracker.GetInputAddBitrateTracker());
  tracker.UnInit();
}

TEST(IOTrackerLatencyMS, AveragesNowMinusTheTimesGiven) {
  IOStats::IOTracker::LatencyMS meter(2);
  // This value, one above the smallest int64_t, means that there is no average yet; the OrZero
  // form turns it into 0.
  EXPECT_EQ(meter.GetLatencyMS(), -9223372036854775807);
  EXPECT_EQ(meter.GetLatencyMSOrZero(), 0);
  meter.Update(int64_t{400});  // no now yet
  EXPECT_EQ(meter.GetLatencyMSOrZero(), 0);
  meter.SetNow(int64_t{1000});
  // 1000 - 400 = 600 and 1000 - 800 = 200, which fill the window of 2 and average to 400.
  meter.Update(int64_t{400});
  meter.Update(int64_t{800});
  EXPECT_EQ(meter.GetLatencyMS(), 400);
  // A time after now would give 1000 - 1200 = -200. It is skipped; counted, it would pull the
  // average down to 0.
  meter.Update(int64_t{1200});
  EXPECT_EQ(meter.GetLatencyMS(), 400);
  // Now becomes 2000 ms while the window is kept. The invalid stamp is skipped, one second gives
  // 2000 - 1000 = 1000, and with the 200 still held the average is 600.
  meter.SetNow(TimeStamp(2, 1, 1));
  meter.Update(TimeStamp());  // invalid
  meter.Update(int64_t{1}, 1, 1);  // one second: 1000
  EXPECT_EQ(meter.GetLatencyMS(), 600);
  meter.Reset();
  EXPECT_EQ(meter.GetLatencyMS(), -9223372036854775807);

  // A window of 0 is raised to 1, so the second value, 100 - 50 = 50, replaces the first, 100 - 90
  // = 10.
  IOStats::IOTracker::LatencyMS single(0);
  single.SetNow(int64_t{100});
  single.Update(int64_t{90});
  single.Update(int64_t{50});
  EXPECT_EQ(single.GetLatencyMS(), 50) << "a window of at least 1";
}

}  // namespace
}  // namespace zvmaf
