// The schemas of the components above the foundation, held to what readers of their wire and
// JSON forms rely on: the user interface, stored statistics and exports, the daemons' peers.
// The foundation's printer and parser write and read them (zvmaf/common/zvmaf_protobuf.h);
// its own schemas are checked beside it.
#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "common/zvmaf_file.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "ffmpeg/zvmaf_ffmpeg.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "iostats/zvmaf_kovisrt.pb.h"
#include "iostats/zvmaf_prompeg.pb.h"
#include "iostats/zvmaf_socketio.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zviorouter/zvmaf_zviorouter_tsoutput.pb.h"
#include "zviostatsd/zvmaf_zviostatsd.pb.h"
#include "zvlogd/zvmaf_zvlogd.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf_command.h"
#include "zvmaf_schema_messages.h"

namespace engine_schemas {
namespace {

namespace pb = google::protobuf;
namespace proto = zvmaf::proto;

using zvmaf_test::SchemaJson;

// The getter answers with the schema's default while the field is absent, so a reader of the value
// alone can't tell "not set" from "set to -1". The printer goes by presence, which is why the same
// value first gives an empty object and then a key.
TEST(EngineSchemas, PrintsOnlyPresentFieldsWithSchemaNames) {
  zvmaf::socketio::proto::SocketConfig config;
  EXPECT_EQ(config.local_port(), -1);
  EXPECT_EQ(SchemaJson(config), "{}");
  // Storing the default still marks the field as present. A printer that left out fields equal to
  // their default would fail here.
  config.set_local_port(-1);
  EXPECT_EQ(SchemaJson(config), R"({"local_port":-1})");
}

// Two enum names with one number are the same value once stored: the message keeps the number and
// loses the name it was set by. Printing looks the name up again by number and gets the one
// declared first, so YES comes back as TRUE and FAILURE as FALSE.
TEST(EngineSchemas, EnumAliasesPrintTheirFirstName) {
  zvmaf::kovisrt::proto::ConnectionStats stats;
  stats.set_history_was_cleared(proto::TRISTATE_YES);
  stats.set_history_was_consistent(proto::TRISTATE_FAILURE);
  EXPECT_EQ(SchemaJson(stats),
            R"({"history_was_cleared":"TRISTATE_TRUE","history_was_consistent":"TRISTATE_FALSE"})");
}

// JSON has no literals for NaN and the infinities, so they must come out as quoted strings; bare
// words would make the whole text unreadable to a JSON parser.
TEST(EngineSchemas, NonFiniteDoublesAndNegativeEnums) {
  zvmaf::kovisrt::proto::ConnectionStats stats;
  stats.set_send_period(std::numeric_limits<double>::quiet_NaN());
  stats.set_max_bw(std::numeric_limits<double>::infinity());
  stats.set_mbps_send_rate(-std::numeric_limits<double>::infinity());
  EXPECT_EQ(SchemaJson(stats), R"({"send_period":"NaN","max_bw":"Infinity","mbps_send_rate":"-Infinity"})");

  zvmaf::socketio::proto::SessionStats session;
  session.set_state(zvmaf::socketio::proto::SESSION_STATE_FAILED);
  EXPECT_EQ(SchemaJson(session), R"({"state":"SESSION_STATE_FAILED"})");
  // In binary a negative enum number is sign-extended to 64 bits, and the parser has to bring it
  // back to the same 32-bit value. The trip through bytes checks that beside the printed name.
  std::string bytes;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, session));
  zvmaf::socketio::proto::SessionStats back;
  ASSERT_TRUE(zvmaf::Protobuf::ParseFromString(back, bytes));
  EXPECT_EQ(back.state(), zvmaf::socketio::proto::SESSION_STATE_FAILED);
}

// Every message of every schema the engine links, the foundation's among them.
TEST(EngineSchemas, EveryMessageRoundTripsThroughBinaryAndJsonWithSchemaKeys) {
  // Make sure every generated file is linked in before looking it up in the pool.
  std::vector<const pb::Descriptor*> linked;
  // The vector is filled but not read. Calling descriptor() is the reference that makes the linker
  // keep a schema's generated object, whose start-up code registers the file in the pool; one
  // message per file is enough.
  linked.push_back(proto::ParsedURI::descriptor());
  linked.push_back(proto::FileInfo::descriptor());
  linked.push_back(zvmaf::socketio::proto::SessionStats::descriptor());
  linked.push_back(zvmaf::ffmpeg::proto::FormatList::descriptor());
  linked.push_back(zvmaf::kovisrt::proto::ConnectionInfo::descriptor());
  linked.push_back(zvmaf::prompeg::proto::FecStats::descriptor());
  linked.push_back(zvmaf::zviorouter::tsoutput::proto::SessionConfig::descriptor());
  linked.push_back(zvmaf::zviostatsd::proto::RPCRequest::descriptor());
  linked.push_back(zvmaf::zvlogd::proto::RPCRequest::descriptor());
  linked.push_back(zvmaf::media::proto::SampleTransport::descriptor());
  linked.push_back(zvmaf::iostats::proto::PipeLine::descriptor());

  // Filled in by the helper through the pointer, so that the test can tell how many messages were
  // really visited.
  int messages = 0;
  zvmaf_test::ExpectEveryMessageRoundTrips(
      {
          "common/zvmaf_common.proto",   "common/zvmaf_uri.proto",
          "common/zvmaf_file.proto",     "iostats/zvmaf_socketio.proto",
          "ffmpeg/zvmaf_ffmpeg.proto",   "iostats/zvmaf_kovisrt.proto",
          "iostats/zvmaf_prompeg.proto", "zviorouter/zvmaf_zviorouter_tsoutput.proto",
          "zviostatsd/zvmaf_zviostatsd.proto", "zvlogd/zvmaf_zvlogd.proto",
          "media/zvmaf_media.proto",     "iostats/zvmaf_iostats.proto",
          "zviorouter/zvmaf_zviorouter.proto",
      },
      &messages);
  // A floor and not an exact count: schemas may gain messages without touching this test, but a
  // walk that found few or none can't pass.
  EXPECT_GT(messages, 90);
}

// The figures that leave the engine: their names, numbers and defaults are what the UI and
// stored texts rely on.
TEST(EngineSchemas, FieldsTheUiReadsKeepTheirNumbersAndDefaults) {
  // Each row gives a field's name, number and default as text. The binary form carries only the
  // number and the JSON form only the name, so changing either one breaks readers of that form
  // even if the other stays.
  zvmaf_test::ExpectFieldPromises({
      {zvmaf::socketio::proto::SocketConfig::descriptor(), "local_port", 31, "-1"},
      {zvmaf::socketio::proto::SessionStats::descriptor(), "conn_stats", 100, ""},
      {zvmaf::kovisrt::proto::ConnectionInfo::descriptor(), "state", 12, "CONNECTION_STATE_CLOSED"},
      {zvmaf::kovisrt::proto::ConnectionInfo::descriptor(), "stats", 20, ""},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "pkt_recv", 13, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "pkt_drop_recv", 23, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "pkt_lost_recv", 15, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "rtt", 36, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "msec_recv_buf", 48, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "msec_recv_delay", 49, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "mbps_recv_rate", 103, "0"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "pkt_retrans_recv", 309, "-1"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "byte_retrans", 28, "0"},
      {zvmaf::kovisrt::proto::ConnectionStats::descriptor(), "key_length", 101, "KEY_LENGTH_UNSET"},
      {zvmaf::prompeg::proto::FecStats::descriptor(), "dropped_fecrow_pkts", 22, "0"},
      {zvmaf::iostats::proto::EndPoint::descriptor(), "socketio_stats", 49, ""},
      {zvmaf::iostats::proto::EndPoint::descriptor(), "srt_stats", 50, ""},
      {zvmaf::iostats::proto::EndPoint::descriptor(), "fec_stats", 51, ""},
      {zvmaf::zviorouter::tsoutput::proto::SessionConfig::descriptor(), "output_pacing_enabled", 45, "true"},
      {zvmaf::zviorouter::tsoutput::proto::SessionConfig::descriptor(), "output_pacing_interval", 46, "-1"},
      {zvmaf::zvlogd::proto::LogMessage::descriptor(), "log_level", 20, "ZVLOG_LEVEL_UNSET"},
      {zvmaf::zviostatsd::proto::SessionStats::descriptor(), "state", 10, "STATE_UNSET"},
  });
  // value(11) is the position in the order of declaration, not the number 11. A state inserted
  // ahead of this one shifts it and fails the check, even when no number changes.
  EXPECT_EQ(zvmaf::iostats::proto::State_descriptor()->value(11)->name(), "STATE_STARTING");
}

// What the media, statistics and router schemas promise beyond their -1 and UNSET defaults:
// the size of the big enums, the canonical name of every number that has several, and the
// defaults that differ from the convention.
TEST(EngineSchemas, MediaStatisticsAndRouterEnumsAndDefaults) {
  namespace media = zvmaf::media::proto;
  namespace router = zvmaf::zviorouter::proto;
  // The declared names against the distinct numbers behind them; the difference is the count of
  // extra names. VideoType has 56 - 53 = 3 and SampleType 15 - 9 = 6, which match their three and
  // six rows in the canonical table below.
  const struct {
    const pb::EnumDescriptor* descriptor;
    int names;
    int numbers;
  } sizes[] = {
      {media::PixelFormat_descriptor(), 260, 260}, {media::VideoType_descriptor(), 56, 53},
      {media::AudioType_descriptor(), 77, 77},     {zvmaf::iostats::proto::State_descriptor(), 33, 33},
      {media::SampleType_descriptor(), 15, 9},
  };
  for (const auto& c : sizes) {
    // A set keeps a repeated number once, so its size is the count of distinct numbers.
    std::set<int> numbers;
    for (int i = 0; i < c.descriptor->value_count(); ++i) numbers.insert(c.descriptor->value(i)->number());
    EXPECT_EQ(c.descriptor->value_count(), c.names) << c.descriptor->name();
    EXPECT_EQ(static_cast<int>(numbers.size()), c.numbers) << c.descriptor->name();
  }
  // Together with the nine distinct numbers counted above, this pins SampleType to exactly 0 to 8,
  // with no gap and nothing outside.
  for (int n = 0; n <= 8; ++n) EXPECT_TRUE(media::SampleType_IsValid(n)) << n;
  EXPECT_FALSE(media::SampleType_IsValid(9));

  // For numbers that carry several names, the one that printed texts show. It is the first
  // declared, so swapping two aliases in the schema changes the output although no number moves.
  const struct {
    const pb::EnumDescriptor* descriptor;
    int number;
    const char* name;
  } canonical[] = {
      {media::FieldOrder_descriptor(), 1, "FIELD_ORDER_BOTTOM_FIELD_FIRST"},
      {media::FieldOrder_descriptor(), 2, "FIELD_ORDER_TOP_FIELD_FIRST"},
      {media::FieldType_descriptor(), 4, "FIELD_TYPE_TOP_FIELD_FIRST"},
      {media::FieldType_descriptor(), 5, "FIELD_TYPE_BOTTOM_FIELD_FIRST"},
      {media::FieldType_descriptor(), 6, "FIELD_TYPE_INTERLACED"},
      {media::VideoType_descriptor(), 10, "VIDEO_TYPE_H264"},
      {media::VideoType_descriptor(), 11, "VIDEO_TYPE_HEVC"},
      {media::VideoType_descriptor(), 50, "VIDEO_TYPE_VVC"},
      {media::MetaDataSubType_descriptor(), 10, "METADATA_SUBTYPE_APPLICATION_DEFINED_UNREG_START"},
      {media::SampleType_descriptor(), 1, "SAMPLE_TYPE_MUXED_STREAM"},
      {media::SampleType_descriptor(), 3, "SAMPLE_TYPE_AUDIO_CES"},
      {media::SampleType_descriptor(), 4, "SAMPLE_TYPE_VIDEO_CES"},
      {media::SampleType_descriptor(), 5, "SAMPLE_TYPE_IMAGE_CES"},
      {media::SampleType_descriptor(), 6, "SAMPLE_TYPE_SUBTITLE_CES"},
      {media::SampleType_descriptor(), 7, "SAMPLE_TYPE_DATA_CES"},
  };
  // Keyed by the enum's full name as well as the number, since the same number occurs in several
  // enums: 10 is both a VideoType and a MetaDataSubType here.
  std::set<std::pair<std::string, int>> listed;
  for (const auto& c : canonical) {
    EXPECT_EQ(c.descriptor->FindValueByNumber(c.number)->name(), c.name);
    listed.insert({c.descriptor->full_name(), c.number});
  }
  // No other number in these files has a second name.
  for (const char* name : {"media/zvmaf_media.proto", "iostats/zvmaf_iostats.proto",
                           "zviorouter/zvmaf_zviorouter.proto"}) {
    // The pool knows only files linked into this program and returns null for others; the
    // assertion ends the test before the pointer is used.
    const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName(name);
    ASSERT_NE(file, nullptr) << name;
    std::vector<const pb::EnumDescriptor*> enums;
    for (int i = 0; i < file->enum_type_count(); ++i) enums.push_back(file->enum_type(i));
    // The file's own list holds only enums declared at its top level; those declared inside a
    // message have to be gathered from that message.
    for (int m = 0; m < file->message_type_count(); ++m) {
      for (int i = 0; i < file->message_type(m)->enum_type_count(); ++i) enums.push_back(file->message_type(m)->enum_type(i));
    }
    for (const pb::EnumDescriptor* e : enums) {
      // Counts the names of each number. A count above one means an alias, which must have a row
      // in the canonical table, so an alias newly added to a schema fails here until its printed
      // name is settled there.
      std::map<int, int> names;
      for (int i = 0; i < e->value_count(); ++i) ++names[e->value(i)->number()];
      for (const auto& [number, count] : names) {
        if (count > 1) {
          EXPECT_TRUE(listed.count({e->full_name(), number})) << e->full_name() << " " << number;
        }
      }
    }
  }

  // Defaults are compared as text so that numbers, booleans and enum names fit in one table.
  const struct {
    const pb::Descriptor* message;
    const char* field;
    const char* defaultText;
  } defaults[] = {
      {media::Plane::descriptor(), "offset", "0"},
      {media::Plane::descriptor(), "stride", "0"},
      {media::VideoEnCoderParams::descriptor(), "auto_config_mode", "ON"},
      {media::VideoEnCoderParams::descriptor(), "verbose", "0"},
      {media::CCChannelData::descriptor(), "cc_channel", "0"},
      {router::DeMuxerInputConfig::descriptor(), "probe_size_bytes", "2500000"},
      {router::DeMuxerInputConfig::descriptor(), "max_analyze_duration", "20"},
      {router::DeMuxerInputConfig::descriptor(), "scan_all_pmts", "1"},
      {router::TSOutputConfig::descriptor(), "output_pacing_enabled", "true"},
      {router::IOEndPointSRT::descriptor(), "tsbpdmode", "true"},
      {router::IOEndPointSRT::descriptor(), "nakreport", "true"},
      {router::HLSOutputConfig::descriptor(), "segment_use_single_file", "true"},
      {router::HLSOutputConfig::descriptor(), "segment_strategy", "SEGMENT_STRATEGY_TARGET_TIME"},
      {router::HLSOutputConfig::descriptor(), "segment_delete_threshold", "1"},
      {router::DASHOutputConfig::descriptor(), "segment_enable_index_correction", "true"},
  };
  for (const auto& c : defaults) {
    // A renamed or removed field gives null here, and the assertion names it instead of letting
    // the next line dereference it.
    const pb::FieldDescriptor* field = c.message->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr) << c.message->full_name() << "." << c.field;
    EXPECT_EQ(zvmaf_test::DefaultText(field), c.defaultText) << field->full_name();
  }
}

TEST(EngineSchemas, TwoByteKeysAndNegativeNumbersOnTheWire) {
  // log_level = WARNING takes a two-byte key; a negative perrno is a ten-byte varint.
  zvmaf::zvlogd::proto::LogMessage log;
  // log_level is field 20 with wire type 0, so its key is 20 * 8 + 0 = 160. That is past the 127
  // one varint byte can hold and splits into a0 (the low seven bits with the continuation bit) and
  // 01; the 28 after it is the value, 40.
  log.set_log_level(zvmaf::zvlogd::proto::ZVLOG_LEVEL_WARNING);
  std::string bytes;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, log));
  EXPECT_EQ(bytes, std::string("\xa0\x01\x28", 3));
  // Without this, log_level would still be present and add its three bytes to the size checked
  // below.
  log.Clear();
  log.set_perrno(-1);
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, log));
  // Two bytes of key and ten of value: -1 is sign-extended to 64 bits, and at seven bits a byte
  // that takes ten.
  EXPECT_EQ(bytes.size(), 2u + 10u);
}

// Reads the bytes back without any schema, so the numbers seen are those really written and not
// ones looked up by the library that wrote them.
TEST(EngineSchemas, DecodeRawShowsTheSchemaNumbers) {
  zvmaf::kovisrt::proto::ConnectionInfo info;
  info.set_url("srt://127.0.0.1:4200");
  info.set_reconnect_counter(1);
  info.add_stats()->set_pkt_retrans_recv(5);
  std::string bytes;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToString(bytes, info));

  // Needs protoc on the search path; the exit code is checked before its output is searched.
  const zvmaf_test::CommandResult raw = zvmaf_test::RunCommand("protoc --decode_raw", bytes);
  EXPECT_EQ(raw.exitCode, 0);
  const std::string& out = raw.out;
  EXPECT_NE(out.find("10: \"srt://127.0.0.1:4200\""), std::string::npos) << out;
  EXPECT_NE(out.find("30: 1"), std::string::npos) << out;
  // The nested message shows as a block under its own number, 20, with pkt_retrans_recv inside as
  // 309. The match includes protoc's line breaks and two-space indent, so it also proves that 309
  // is the only field in the block.
  EXPECT_NE(out.find("20 {\n  309: 5\n}"), std::string::npos) << out;
}

}  // namespace
}  // namespace engine_schemas
