// The statistics text that the UI polls every second, as the common JSON printer writes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf_hex.h"

namespace {

namespace iostats = zvmaf::iostats::proto;

// EXPECT is used because ASSERT cannot return from a function that yields a value; a failed print
// is recorded and the text so far is compared.
std::string SchemaJson(const google::protobuf::Message& message) {
  std::string out;
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToJSONString(out, message));
  return out;
}

TEST(IOStatsSchemaJson, NodeStatisticsPrintTheFormTheUiReads) {
  iostats::IOStats stats;
  // Fields that were not set are left out, so an untouched message prints as an empty object.
  EXPECT_EQ(SchemaJson(stats), "{}");
  // The cast through uint32_t keeps a character code with its top bit set from turning negative
  // when widened to 64 bits.
  stats.set_iid(static_cast<int64_t>(static_cast<uint32_t>('READ')));
  stats.set_state(iostats::STATE_RUNNING);
  stats.set_runtime_seconds(12);
  stats.set_name("InputReader");
  iostats::SStats* input = stats.mutable_input_stats();
  // Set before pat_count but printed after it: the text follows the order of the schema, not that
  // of the setters.
  input->set_pmt_count(3);
  input->set_pat_count(5);
  iostats::ESStats* es = input->add_esstats();
  es->set_type("VIDEO_CES");
  es->set_format("H264");
  es->set_program_number(1);
  es->mutable_add_counter()->set_count(1);
  // A zero that was set explicitly must still be printed, unlike a field that was left alone. The
  // UI text therefore has "bytes":"0" here and "count":"0" in the operation counter below.
  es->mutable_add_counter()->set_bytes(0);
  es->mutable_add_counter()->set_bitrate_bps(0);
  es->mutable_add_counter()->set_bitrate_str("0(bps)");
  // The quotient has no short decimal form and prints with 17 digits as 29.970029970029969, while
  // the 25.0 further down prints as plain 25.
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

  // The raw strings need the delimiter j because the text contains 0(bps) followed by a quote,
  // which would end a plain raw string early. Counters of 64 bits appear in quotes, whereas
  // narrower numbers such as width and samplerate do not.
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
  // To the printer, hidden is a field like any other: the node is still written out, and so is the
  // negative run time.
  EXPECT_EQ(SchemaJson(pipeLine), R"({"runtime_seconds":"-1","nodes":[{"iostats":{"hidden":true}}]})");
}


// An end point with the figures of all three transports, written while their messages still
// lived in the transports' own schema files (what stored statistics and the statistics daemon
// hold): the bytes parse into the same fields, none unknown, write back the same and print
// the same text.
TEST(IOStatsSchemaWire, AnEndPointWrittenBeforeParsesAndPrintsTheSame) {
  // Fixed input that stands for data already stored elsewhere. Producing it anew from the current
  // schema would make the comparison below prove nothing.
  const std::vector<uint8_t> bytes = zvmaf_test::HexBytes(
      "0a0465702d311205496e70757422287372743a2f2f3132372e302e302e313a393030303f706173737068726173653d4f"
      "425343555245442807480c5066a20110080310a40a18c03e220638206b627073f001008a037c5a0b5544504c69737465"
      "6e657260ffffffffffffffffff01680270057a066f70656e6564f2013452147564703a2f2f3132372e302e302e313a35"
      "303030a00114f801882780020192031152067263766275665a0731303438353736c0020192030d500268f802a2010550"
      "01788020a2060b500960026801e20302580192036252147372743a2f2f3132372e302e302e313a3930303058036002a2"
      "013f2801500168e807d001a0a9508102000000000000f83fa00203a00603a80620b9060000000000802440c20c093132"
      "372e302e302e31ca0c0439303030e01202a80101f001029a0317520770726f6d7065675805601468017864980103b001"
      "01");
  // Built from a pair of iterators, so zero bytes inside the data do not cut the string short.
  const std::string wire(bytes.begin(), bytes.end());
  iostats::EndPoint endPoint;
  ASSERT_TRUE(endPoint.ParseFromString(wire));
  // One or more values from each transport's nested message are read through the generated
  // accessors, which also ties the enum constants to the namespaces they are expected in.
  EXPECT_EQ(endPoint.socketio_stats().socket_config().socket_options(0).value(), "1048576");
  EXPECT_EQ(endPoint.socketio_stats().state(), zvmaf::socketio::proto::SESSION_STATE_FAILED);
  EXPECT_EQ(endPoint.srt_stats().stats(0).key_length(), zvmaf::kovisrt::proto::KEY_LENGTH_256_BITS);
  EXPECT_EQ(endPoint.srt_stats().stats(0).pkt_reorder_belated(), 2);
  EXPECT_EQ(endPoint.fec_stats().num_rows(), 20u);
  std::string again;
  ASSERT_TRUE(endPoint.SerializeToString(&again));
  // Compared as hex so that a mismatch shows up as readable text.
  EXPECT_EQ(zvmaf_test::Hex(again), zvmaf_test::Hex(wire));
  // Equal bytes alone are not enough: protobuf keeps fields it does not know and writes them back
  // unchanged. Discarding them makes the message smaller if there were any, so an equal size shows
  // that the schema knows every field. This is done on a copy, leaving the parsed message as it
  // was for the JSON check.
  iostats::EndPoint known;
  known.CopyFrom(endPoint);
  known.DiscardUnknownFields();
  EXPECT_EQ(known.ByteSizeLong(), wire.size()) << "a field the schema no longer knows";
  // The pieces are cut at a fixed width, even inside words, and join into one line of text. Enums
  // print by name, and last_seen_seconds appears as "0" because the stored bytes carry it.
  EXPECT_EQ(SchemaJson(endPoint),
      R"j({"id":"ep-1","name":"Input","url":"srt://127.0.0.1:9000?passphrase=OBSCURED","iid":"7","runtime_seco)j"
      R"j(nds":"12","state":"STATE_RUNNING","add_counter":{"count":"3","bytes":"1316","bitrate_bps":"8000","bi)j"
      R"j(trate_str":"8 kbps"},"last_seen_seconds":"0","socketio_stats":{"description":"UDPListener","state":")j"
      R"j(SESSION_STATE_FAILED","conn_mode":"CONNECTION_MODE_LISTENER","session_timems":"5","messages":["opene)j"
      R"j(d"],"socket_config":{"url":"udp://127.0.0.1:5000","protocol":"PROTOCOL_UDP","local_port":5000,"local)j"
      R"j(_is_multicast":true,"socket_options":[{"option":"rcvbuf","value":"1048576"}]},"open_success_counter")j"
      R"j(:"1","recv_iostats":{"counter":"2","bytes":"376","buffer_stats":{"count":"1","max_bytes":"4096"}},"c)j"
      R"j(onn_stats":[{"id":"9","state":"CONNECTION_STATE_CONNECTED","auth_state":"AUTH_STATE_ACCEPTED","send_)j"
      R"j(iostats":{"error_counter":"1"}}]},"srt_stats":{"url":"srt://127.0.0.1:9000","mode":"CONNECTION_MODE_)j"
      R"j(RENDEZVOUS","state":"CONNECTION_STATE_CONNECTED","stats":[{"history_was_cleared":"TRISTATE_TRUE","re)j"
      R"j(conn_count":1,"pkt_recv":"1000","byte_recv":"1316000","send_period":1.5,"rtt":3,"key_state":"KEY_STA)j"
      R"j(TE_SECURED","key_length":"KEY_LENGTH_256_BITS","mbps_recv_rate":10.25,"remote_address":"127.0.0.1",")j"
      R"j(remote_port":"9000","pkt_reorder_belated":"2"}],"stats_clear_counter":"1","reconnect_counter":"2"},")j"
      R"j(fec_stats":{"mode":"prompeg","num_columns":5,"num_rows":20,"row_fec":true,"media_pkts":"100","recove)j"
      R"j(red_pkts":"3","dropped_fecrow_pkts":"1"}})j");
}

}  // namespace
