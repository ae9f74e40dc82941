// The pass-through between a reader and its consumer, and the reader's open parameters as the
// statistics tracker takes them.
#include "zvmaf/io/zvmaf_reader_passthru.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"
#include "zvmaf_input_stats.h"

namespace zvmaf {
namespace {

IOStats::Handle MakePassThruStats(bool withInputEndPoint) { return zvmaf_test::InlineStats(withInputEndPoint); }

// Carries a size but no memory, so a callback under test may read its size and must not touch its
// data.
class PassThruBlock : public Reader::OutputHandle {
 public:
  explicit PassThruBlock(int64_t size) : size_(size) {}
  const uint8_t* GetDataPointer() const override { return nullptr; }
  int64_t GetDataSize() const override { return size_; }
  int64_t GetOffset() const override { return -1; }

 private:
  int64_t size_;
};

// One pass-through serves two sessions in turn, first with a consumer and then without, to show
// that Init after UnInit starts afresh on another stats object.
TEST(ReaderInputPassThru, CountsEveryHandleAndForwardsItOrCountsItDropped) {
  const IOStats::Handle object = MakePassThruStats(false);
  object->SetHidden(true);
  std::vector<int64_t> received;
  Reader::OpenParams open;
  open.ioStats = object;
  open.outputCB = [&](const Reader::OutputHandle& handle) { received.push_back(handle.GetSize()); };
  ReaderInputPassThru passThru;
  passThru.GetOutputCallback()(PassThruBlock(5));  // before Init: neither counted nor forwarded
  passThru.Init(open);
  EXPECT_EQ(object->GetState(), 102);
  EXPECT_FALSE(object->IsHidden());
  // The callback is fetched once and kept past UnInit, where it must stay callable but forward
  // nothing more.
  const Reader::OutputCallback callback = passThru.GetOutputCallback();
  for (int64_t size : {1316, 0, 188}) callback(PassThruBlock(size));
  EXPECT_EQ(received, (std::vector<int64_t>{1316, 0, 188}));
  EXPECT_EQ(object->GetInputAddBitrateTracker()->GetCount(), 3);
  // 1316 + 0 + 188 = 1504 bytes. The empty handle adds no bytes but still counts as a delivery,
  // hence the count of 3.
  EXPECT_EQ(object->GetOutputAddBitrateTracker()->GetTotalBytes(), 1504);
  EXPECT_EQ(object->GetOutputAddBitrateTracker()->GetCount(), 3);
  passThru.UnInit();
  EXPECT_EQ(object->GetState(), 110);
  callback(PassThruBlock(5));
  EXPECT_EQ(received.size(), 3u);

  const IOStats::Handle alone = MakePassThruStats(false);
  alone->SetHidden(true);
  ReaderInputPassThru::InitParams params;
  params.ioStats = alone;
  passThru.Init(params);
  EXPECT_TRUE(alone->IsHidden()) << "without a consumer the hidden flag stays";
  // With no consumer set, the 100 bytes count as input and as dropped output, and never as added
  // output.
  passThru.HandleOutput(PassThruBlock(100));
  EXPECT_EQ(alone->GetInputAddBitrateTracker()->GetTotalBytes(), 100);
  EXPECT_EQ(alone->GetOutputDropBitrateTracker()->GetTotalBytes(), 100);
  EXPECT_EQ(alone->GetOutputAddBitrateTracker()->GetCount(), 0);
  // Must come before UnInit: it keeps the state at 102, where the first session's UnInit moved it
  // to 110.
  passThru.ClearFinalState();
  passThru.UnInit();
  EXPECT_EQ(alone->GetState(), 102);
}

// A reader thread delivers while another exports and the tracker is re-initialised.
TEST(ReaderInputPassThru, DeliveryExportAndReInitRunTogether) {
  const IOStats::Handle object = MakePassThruStats(true);
  // Atomic because the callback adds to it on the reader thread.
  std::atomic<int64_t> consumed{0};
  ReaderInputPassThru::InitParams params;
  params.ioStats = object;
  params.outputCallback = [&](const Reader::OutputHandle& h) { consumed += h.GetSize(); };
  ReaderInputPassThru passThru;
  passThru.Init(params);
  IOStats::IOTracker tracker;
  Reader::OpenParams open;
  open.ioStats = object;
  // The tracker and the pass-through share one stats object, so each block is counted as input
  // twice, once by the callback and once by AddInputBytes.
  tracker.Init(open, "CBufferReader", "udp://127.0.0.1:5000", false, true);
  std::atomic<bool> stop{false};
  std::thread exporter([&] {
    for (int i = 0; i < 200 && !stop; ++i) {
      iostats::proto::IOStats message;
      object->ToProtobufMessage(message, false);
      tracker.SetIOStatsState(102);
    }
  });
  std::thread reader([&] {
    const Reader::OutputCallback callback = passThru.GetOutputCallback();
    for (int i = 0; i < 2000; ++i) {
      callback(PassThruBlock(188));
      tracker.AddInputBytes(188);
    }
  });
  // The reader is joined before the stop flag is set, so exports can overlap the deliveries and
  // the totals are final when checked. The exporter may still end earlier, after its 200 rounds.
  reader.join();
  stop = true;
  exporter.join();
  // 2000 blocks of 188 bytes make 376000 consumed; the shared input total is twice that, 752000. A
  // lost update in either path would make a sum fall short.
  EXPECT_EQ(consumed.load(), 2000 * 188);
  EXPECT_EQ(object->GetInputAddBitrateTracker()->GetTotalBytes(), 2 * 2000 * 188);
}

}  // namespace
}  // namespace zvmaf
