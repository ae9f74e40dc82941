// The statistics text that the UI polls every second, as the common JSON printer writes it.
#include <gtest/gtest.h>

#include <string>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"

namespace {

namespace iostats = zvmaf::iostats::proto;

std::string SchemaJson(const google::protobuf::Message& message) {
  std::string out;
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToJSONString(out, message));
  return out;
}

TEST(IOStatsSchemaJson, NodeStatisticsPrintTheFormTheUiReads) {
  iostats::IOStats stats;
  EXPECT_EQ(SchemaJson(stats), "{}");
  stats.set_iid(static_cast<int64_t>(static_cast<uint32_t>('READ')));
  stats.set_state(iostats::STATE_RUNNING);
  stats.set_runtime_seconds(12);
  stats.set_name("InputReader");
  iostats::SStats* input = stats.mutable_input_stats();
  input->set_pmt_count(3);
  input->set_pat_count(5);
  iostats::ESStats* es = input->add_esstats();
  es->set_type("VIDEO_CES");
  es->set_format("H264");
  es->set_program_number(1);
  es->mutable_add_counter()->set_count(1);
  es->mutable_add_counter()->set_bytes(0);
  es->mutable_add_counter()->set_bitrate_bps(0);
  es->mutable_add_counter()->set_bitrate_str("0(bps)");
  es->mutable_add_framerate()->set_fps(30000.0 / 1001.0);
  es->mutable_add_framerate()->set_fps_str("29.97");
  es->mutable_add_framerate()->set_count(3);
  iostats::VideoStats* video = es->mutable_video();
  video->mutable_resolution()->set_width(1920);
  video->mutable_resolution()->set_height(1080);
  video->mutable_framerate()->set_fps(25.0);
  video->mutable_framerate()->set_fps_str("25.00");
  es->mutable_audio()->set_samplerate(48000);
  iostats::OperationCounter* counter = input->add_opcounters();
  counter->set_category("Process");
  counter->set_sub_category("Success");
  counter->set_count(0);
  input->set_stats_update_overrun_counter(2);

  EXPECT_EQ(SchemaJson(stats),
            R"j({"name":"InputReader","iid":"1380270404","runtime_seconds":"12","state":"STATE_RUNNING",)j"
            R"j("input_stats":{"pat_count":"5","pmt_count":"3","esstats":[{"program_number":1,"type":"VIDEO_CES",)j"
            R"j("format":"H264","add_counter":{"count":"1","bytes":"0","bitrate_bps":"0","bitrate_str":"0(bps)"},)j"
            R"j("add_framerate":{"fps":29.970029970029969,"fps_str":"29.97","count":"3"},)j"
            R"j("video":{"resolution":{"width":1920,"height":1080},"framerate":{"fps":25,"fps_str":"25.00"}},)j"
            R"j("audio":{"samplerate":48000}}],"opcounters":[{"category":"Process","sub_category":"Success","count":"0"}],)j"
            R"j("stats_update_overrun_counter":"2"}})j");

  iostats::PipeLine pipeLine;
  pipeLine.set_runtime_seconds(-1);
  pipeLine.add_nodes()->mutable_iostats()->set_hidden(true);
  EXPECT_EQ(SchemaJson(pipeLine), R"({"runtime_seconds":"-1","nodes":[{"iostats":{"hidden":true}}]})");
}

}  // namespace
