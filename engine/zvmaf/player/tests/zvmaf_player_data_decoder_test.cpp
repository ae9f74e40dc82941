// The data decoder turns a KLV packet into compact JSON on a copy of its sample, and drops a
// packet it cannot decode with the decoder's reason.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf/player/zvmaf_player_services.h"
#include "zvmaf_await.h"
#include "zvmaf_log_capture.h"

namespace {

namespace mp = zvmaf::media::proto;
using zvmaf::SharedPointer;
using zvmaf::player::DataDecoderService;
using zvmaf::player::DecodedMediaQueue;
using zvmaf::player::NodeStats;
using zvmaf::player::State;

// The UAS datalink sample values of ST 0601: time, mission id, heading, sensor latitude,
// icing, flags, version and checksum.
const std::vector<uint8_t> kPacket = {
    0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01, 0x0E, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00,
    0x00, 0x2C, 0x02, 0x08, 0x00, 0x04, 0x60, 0x50, 0x58, 0x4E, 0x01, 0x80, 0x03, 0x09, 0x4D,
    0x49, 0x53, 0x53, 0x49, 0x4F, 0x4E, 0x30, 0x31, 0x05, 0x02, 0x71, 0xC2, 0x0D, 0x04, 0x55,
    0x95, 0xB6, 0x6D, 0x22, 0x01, 0x01, 0x2F, 0x01, 0x31, 0x41, 0x01, 0x0B, 0x01, 0x02, 0xC4,
    0xA3};

// Wraps raw KLV bytes in a data sample the service can decode. A failed allocation is reported
// with EXPECT because gtest's fatal assertions only compile in functions returning void.
zvmaf::media::Sample KLVSample(const std::vector<uint8_t>& bytes) {
  zvmaf::media::Sample::Desc desc;
  desc.SetSampleTypeToDataCES()->SetDataType(mp::DATA_TYPE_KLV);
  // The tests read the first two back as GetProgramNumber() and GetPID(); 1 is also the program
  // the stop test selects.
  desc.SetProgramID(1, 258, 4096);
  zvmaf::media::MutableSample sample;
  EXPECT_TRUE(sample.NewMediaSample(desc, bytes.size(), 16, 0));
  std::memcpy(sample.GetMutableSampleBuffer(), bytes.data(), bytes.size());
  return zvmaf::media::Sample(sample);
}

// The service is opened but never started, so these tests call DecodeSample on their own thread
// and can look at the queue as soon as it returns.
class DataDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DecodedMediaQueue::Create(queue_, logger_), zvmaf::STATUS_SUCCESS);
    zvmaf::player::Engine::OpenParams params;
    params.logger = logger_;
    ASSERT_EQ(service_.Open(params, queue_, state_), zvmaf::STATUS_SUCCESS);
  }

  SharedPointer<zvmaf_test::CapturingLogger> logger_ = zvmaf_test::CapturingLogger::Create();
  SharedPointer<DecodedMediaQueue> queue_;
  SharedPointer<State> state_{new State()};
  // Declared last: members are built in order, so logger_ exists when it is passed here, and the
  // service is destroyed before the queue and state it was opened with.
  DataDecoderService service_{NodeStats(), NodeStats(), NodeStats(), logger_};
};

TEST_F(DataDecoder, WritesTheDecodedPacketAsCompactJSONOnACopyOfTheSample) {
  const zvmaf::media::Sample input = KLVSample(kPacket);
  service_.DecodeSample(input);
  ASSERT_EQ(queue_->data->GetCount(), 1);
  zvmaf::media::Sample output;
  ASSERT_EQ(queue_->data->PopFront(output), zvmaf::STATUS_SUCCESS);
  // Different underlying samples: the JSON went onto a new sample and not onto the caller's.
  EXPECT_NE(output.Get(), input.Get());
  EXPECT_EQ(output.GetPID(), 258);
  EXPECT_EQ(output.GetProgramNumber(), 1);
  ASSERT_EQ(output.GetMetaDataCount(), 1);
  const zvmaf::media::MetaData::Entry* entry = output.GetMetaDataEntry(0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->metadata_type(), mp::METADATA_TYPE_APPLICATION_DEFINED);
  EXPECT_EQ(entry->metadata_subtype(), mp::METADATA_SUBTYPE_APPLICATION_DEFINED_13);
  const std::string& text = entry->metadata();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
  // A std::string can hold NUL bytes, so this catches a C string terminator counted into the
  // metadata's length.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.find("\n"), std::string::npos);
  EXPECT_NE(text.find("MISSION01"), std::string::npos) << text;
}

TEST_F(DataDecoder, DropsAPacketWithABrokenChecksumWithTheDecodersReason) {
  std::vector<uint8_t> corrupt = kPacket;
  // Flipping every bit is sure to change the byte (0xA3 becomes 0x5C), and as it belongs to the
  // checksum the values before it stay intact.
  corrupt.back() ^= 0xFF;
  service_.DecodeSample(KLVSample(corrupt));
  EXPECT_EQ(queue_->data->GetCount(), 0);
  EXPECT_EQ(logger_->Count("Invalid KLV packet: checksum mismatch\n"), 1u);
  // The next packet decodes as usual.
  service_.DecodeSample(KLVSample(kPacket));
  EXPECT_EQ(queue_->data->GetCount(), 1);
}

// The decoder node's count of packets decoded and handed to the decoded-data queue.
uint64_t DecodedPackets(const zvmaf::player::MyIOStats& stats) {
  zvmaf::iostats::proto::PipeLine message;
  EXPECT_TRUE(zvmaf::IOStats::PipeLine::ToProtobufMessage(&message, stats.GetPipeLine(), true));
  for (const auto& node : message.nodes()) {
    if (node.iostats().iid() == zvmaf::player::kNodeDECD) return node.iostats().output_stats().add_counter().count();
  }
  // A node not found counts as zero packets, so a caller polling for a count simply keeps waiting.
  return 0;
}

// Pictures that stop draining leave the decoded-data queue full; a stop must not wait out
// the decoded packet's 10 s queueing time-out.
TEST(DataDecoderStop, EndsAtOnceWhileADecodedPacketWaitsForRoom) {
  const auto logger = zvmaf_test::CapturingLogger::Create();
  SharedPointer<DecodedMediaQueue> queue;
  ASSERT_EQ(DecodedMediaQueue::Create(queue, logger), zvmaf::STATUS_SUCCESS);
  // Pushes until the queue refuses a sample. Nothing in this test pops, so it stays full for the
  // rest of the test.
  while (queue->data->PushBack(KLVSample(kPacket), 0) == zvmaf::STATUS_SUCCESS) {
  }
  zvmaf::player::MyIOStats stats;
  // Real nodes from stats, unlike the fixture's default ones, because DecodedPackets reads the
  // kNodeDECD counter from there.
  DataDecoderService service(stats.Find(zvmaf::player::kNodeDIQD), stats.Find(zvmaf::player::kNodeDECD),
                             stats.Find(zvmaf::player::kNodeDOQD), logger);
  const SharedPointer<State> state(new State());
  zvmaf::player::Engine::OpenParams params;
  params.logger = logger;
  ASSERT_EQ(service.Open(params, queue, state), zvmaf::STATUS_SUCCESS);
  // Matches the program number KLVSample sets; before this call the selection is -1.
  service.SetSelectedProgramNumber(1);
  state->Set(State::PLAYING);
  ASSERT_EQ(service.Start(), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(service.Spool(KLVSample(kPacket)), zvmaf::STATUS_SUCCESS);
  // Stop must come only after the packet is decoded and on its way to the full queue. Stopping
  // earlier could end the service before it had anything to queue, and the test would pass without
  // trying the wait.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return DecodedPackets(stats) == 1; }));
  std::atomic<bool> stopped{false};
  // Stop runs on its own thread so the test can time it: the 2 s limit below is well short of the
  // 10 s time-out, so a stop that waited that out would fail the check.
  std::thread stopper([&] {
    service.Stop();
    stopped = true;
  });
  // The queueing looks at the stop flag every 100 ms.
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return stopped.load(); }, std::chrono::seconds(2)));
  // The check above is an EXPECT, so the join is reached even when it fails; destroying a joinable
  // std::thread would terminate the whole test program.
  stopper.join();
  EXPECT_EQ(service.GetThreadState(), zvmaf::THREAD_STATE_UNSET);
  EXPECT_EQ(logger->Count("while queuing"), 0u) << "a stop is no queueing failure";
}

TEST_F(DataDecoder, SelectsNoProgramUntilTheEngineDoes) {
  EXPECT_EQ(service_.GetSelectedProgramNumber(), -1);
}

}  // namespace
