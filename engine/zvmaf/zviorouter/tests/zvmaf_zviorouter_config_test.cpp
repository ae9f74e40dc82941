// The router's configuration: the schema's fields and defaults as the router reads them, the
// input method a session runs, the kind of each output, the input URL's socket keys, the
// pacing names, and the HLS, DASH and MP4 settings as the FFmpeg muxer takes them.
#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>

#include <functional>
#include <string>

#include "common/zvmaf_common.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zviorouter/zvmaf_zviorouter_tsoutput.pb.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_config.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_utils.h"

namespace {

namespace pb = google::protobuf;
namespace rp = zvmaf::zviorouter::proto;
using namespace zvmaf::zviorouter;  // NOLINT: the router's decisions are the subject here.

// One expected field of the schema. The default is kept as text so that a single row type can
// describe numbers, booleans, enums and strings alike; DefaultText turns the real default into the
// same form.
struct SchemaRow {
  const char* message;
  const char* field;
  int number;
  const char* type;
  const char* defaultText;  // "" for none; "[]" for a repeated field
};

// Renders a field's declared default the way the table spells it: -1 becomes "-1", a boolean
// "true" or "false", and an enum the name of its value rather than its number. A bytes field
// shares the string case, because protobuf gives both the same C++ type.
std::string DefaultText(const pb::FieldDescriptor& field) {
  // Repeated fields have to be caught first: they have no default value, and the accessors below
  // may only be called on singular fields.
  if (field.is_repeated()) return "[]";
  switch (field.cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_INT32: return std::to_string(field.default_value_int32());
    case pb::FieldDescriptor::CPPTYPE_INT64: return std::to_string(field.default_value_int64());
    case pb::FieldDescriptor::CPPTYPE_UINT32: return std::to_string(field.default_value_uint32());
    case pb::FieldDescriptor::CPPTYPE_BOOL: return field.default_value_bool() ? "true" : "false";
    case pb::FieldDescriptor::CPPTYPE_STRING: return field.default_value_string();
    case pb::FieldDescriptor::CPPTYPE_ENUM: return field.default_value_enum()->name();
    // Message fields end here, which is why their rows carry an empty default.
    default: return "";
  }
}

// Field numbers identify fields on the wire, so a changed number makes data written earlier
// unreadable to the router; a failure here usually means the schema is to be restored, not the
// row. The table is a selection: http_user_agent and segment_enable_hls, used further down, have
// no row, so a new field does not fail the test until a row is added for it.
const SchemaRow kSchemaRows[] = {
    {"SessionConfig", "id", 1, "string", ""},
    {"SessionConfig", "name", 2, "string", ""},
    {"SessionConfig", "zvlogd_url", 3, "string", ""},
    {"SessionConfig", "zvsapd_url", 4, "string", ""},
    {"SessionConfig", "zviostatsd_url", 5, "string", "[]"},
    {"SessionConfig", "zviostatsd_announce_interval_s", 6, "int64", "0"},
    {"SessionConfig", "input", 10, "message", ""},
    {"SessionConfig", "input_method", 11, "string", ""},
    {"SessionConfig", "input_pacing_method", 12, "enum", "PACING_METHOD_UNSET"},
    {"SessionConfig", "input_restart", 13, "bool", "false"},
    {"SessionConfig", "input_loop", 14, "int64", "0"},
    {"SessionConfig", "runtime", 15, "int64", "-1"},
    {"SessionConfig", "demuxer_input_config", 16, "message", ""},
    {"SessionConfig", "output", 20, "message", "[]"},
    {"SessionConfig", "tsoutput_config", 80, "message", ""},
    {"IOEndPoint", "id", 1, "string", ""},
    {"IOEndPoint", "name", 2, "string", ""},
    {"IOEndPoint", "description", 3, "string", ""},
    {"IOEndPoint", "socket_config", 9, "message", ""},
    {"IOEndPoint", "url", 10, "message", ""},
    {"IOEndPoint", "srt", 11, "message", ""},
    {"IOEndPoint", "zvmfinput_config", 103, "message", ""},
    {"IOEndPoint", "sapoutput_config", 200, "message", ""},
    {"IOEndPoint", "hlsoutput_config", 201, "message", ""},
    {"IOEndPoint", "dashoutput_config", 202, "message", ""},
    {"IOEndPoint", "zvmfoutput_config", 203, "message", ""},
    {"IOEndPoint", "mp4output_config", 204, "message", ""},
    {"IOEndPointURL", "url", 10, "string", ""},
    {"IOEndPointSocketConfig", "ipstack", 9, "string", ""},
    {"IOEndPointSocketConfig", "interface", 11, "string", ""},
    {"IOEndPointSocketConfig", "ssm", 12, "string", ""},
    {"IOEndPointSocketConfig", "mtu", 20, "int32", "-1"},
    {"IOEndPointSocketConfig", "ttl", 21, "int32", "-1"},
    {"IOEndPointSocketConfig", "tos", 22, "int32", "-1"},
    {"IOEndPointSocketConfig", "maxclients", 100, "int32", "-1"},
    {"IOEndPointSRT", "mode", 40, "string", ""},
    {"IOEndPointSRT", "address", 41, "string", ""},
    {"IOEndPointSRT", "local_port", 42, "int32", "-1"},
    {"IOEndPointSRT", "remote_port", 43, "int32", "-1"},
    {"IOEndPointSRT", "encryption", 44, "string", ""},
    {"IOEndPointSRT", "passphrase", 45, "bytes", ""},
    {"IOEndPointSRT", "latency", 46, "int32", "-1"},
    {"IOEndPointSRT", "overhead", 47, "int32", "-1"},
    {"IOEndPointSRT", "streamid", 48, "bytes", ""},
    {"IOEndPointSRT", "maxbw", 50, "int64", "-1"},
    {"IOEndPointSRT", "inputbw", 51, "int64", "-1"},
    {"IOEndPointSRT", "fc", 52, "int32", "-1"},
    {"IOEndPointSRT", "tsbpdmode", 61, "bool", "true"},
    {"IOEndPointSRT", "tlpktdrop", 53, "enum", "TRISTATE_UNSET"},
    {"IOEndPointSRT", "nakreport", 54, "bool", "true"},
    {"IOEndPointSRT", "conntimeo", 55, "int32", "-1"},
    {"IOEndPointSRT", "mss", 56, "int32", "-1"},
    {"IOEndPointSRT", "srtsend", 57, "int32", "-1"},
    {"IOEndPointSRT", "srtrecv", 58, "int32", "-1"},
    {"IOEndPointSRT", "udpsend", 59, "int32", "-1"},
    {"IOEndPointSRT", "udprecv", 60, "int32", "-1"},
    {"IOEndPointSRT", "_20230522_unused_maxclients", 100, "int32", "-1"},
    {"ZVMFInputConfig", "tstransmux_enabled", 20, "enum", "TRISTATE_UNSET"},
    {"ZVMFOutputConfig", "report_enable", 20, "bool", "false"},
    {"ZVMFOutputConfig", "bypass_stream_filter", 21, "bool", "false"},
    {"SAPOutputConfig", "sap_enable", 23, "bool", "false"},
    {"SAPOutputConfig", "sap_port", 29, "int32", "-1"},
    {"HLSOutputConfig", "playlist_type", 20, "enum", "PLAYLIST_TYPE_LIVE"},
    {"HLSOutputConfig", "playlist_max_num_segments", 21, "int64", "-1"},
    {"HLSOutputConfig", "playlist_add_program_datetime", 24, "bool", "true"},
    {"HLSOutputConfig", "playlist_use_independent_segments", 25, "bool", "true"},
    {"HLSOutputConfig", "segment_use_single_file", 30, "bool", "true"},
    {"HLSOutputConfig", "segment_use_tempfile", 31, "enum", "TRISTATE_UNSET"},
    {"HLSOutputConfig", "segment_format", 32, "enum", "SEGMENT_FORMAT_MPEG2TS"},
    {"HLSOutputConfig", "segment_strategy", 33, "enum", "SEGMENT_STRATEGY_TARGET_TIME"},
    {"HLSOutputConfig", "segment_delete_unref", 35, "bool", "true"},
    {"HLSOutputConfig", "segment_delete_threshold", 36, "int64", "1"},
    {"HLSOutputConfig", "segment_sequence", 37, "enum", "SEGMENT_SEQUENCE_COUNTER"},
    {"HLSOutputConfig", "ignore_io_errors", 42, "bool", "false"},
    {"DASHOutputConfig", "manifest_max_num_segments", 20, "int64", "-1"},
    {"DASHOutputConfig", "segment_format", 31, "enum", "SEGMENT_FORMAT_AUTO"},
    {"DASHOutputConfig", "segment_duration_ms", 32, "int64", "-1"},
    {"DASHOutputConfig", "segment_delete_threshold", 33, "int64", "-1"},
    {"DASHOutputConfig", "segment_enable_index_correction", 35, "bool", "true"},
    {"DASHOutputConfig", "segment_enable_lhls", 38, "bool", "false"},
    {"MP4OutputConfig", "moov_fragmentor", 20, "enum", "MOOV_FRAGMENTOR_UNSET"},
    {"TSOutputConfig", "tsfixer_enabled", 10, "enum", "TRISTATE_UNSET"},
    {"TSOutputConfig", "interleave_adjustment_ms", 11, "int32", "-1"},
    {"TSOutputConfig", "start_delay_ms", 12, "int32", "-1"},
    {"TSOutputConfig", "pcr_max_delay_ms", 41, "int32", "-1"},
    {"TSOutputConfig", "output_pacing_enabled", 45, "bool", "true"},
    {"TSOutputConfig", "output_pacing_interval", 46, "int32", "-1"},
    {"TSOutputConfig", "use_pmt_for_es_discovery", 50, "bool", "false"},
    {"DeMuxerInputConfig", "probe_size_bytes", 1, "uint32", "2500000"},
    {"DeMuxerInputConfig", "max_analyze_duration", 2, "uint32", "20"},
    {"DeMuxerInputConfig", "scan_all_pmts", 3, "int32", "1"},
    {"DeMuxerInputConfig", "loop_force_demuxer_restart", 4, "bool", "false"},
    {"tsoutput.proto.SessionConfig", "output_pacing_enabled", 45, "bool", "true"},
    {"tsoutput.proto.SessionConfig", "output_pacing_interval", 46, "int32", "-1"},
    {"tsoutput.proto.SessionConfig", "output", 100, "message", "[]"},
};

TEST(RouterSchema, FieldsCarryTheNumbersTypesAndDefaultsTheRouterReads) {
  // The pool learns a schema file when one of its messages is first used.
  ASSERT_NE(zvmaf::zviorouter::tsoutput::proto::SessionConfig::descriptor(), nullptr);
  // Rows are looked up by name at run time, so a renamed message or field shows up as a failed
  // assertion here instead of a compile error.
  for (const SchemaRow& row : kSchemaRows) {
    // Two messages are called SessionConfig, so the prefix decides the package:
    // "tsoutput.proto.SessionConfig" becomes "zvmaf.zviorouter.tsoutput.proto.SessionConfig",
    // while plain "SessionConfig" becomes "zvmaf.zviorouter.proto.SessionConfig".
    const std::string name = std::string(row.message).find("tsoutput.") == 0
                                 ? std::string("zvmaf.zviorouter.") + row.message
                                 : std::string("zvmaf.zviorouter.proto.") + row.message;
    const pb::Descriptor* message = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
    // ASSERT rather than EXPECT, because the next steps dereference the pointer; the first missing
    // message therefore ends the test and leaves the later rows unchecked.
    ASSERT_NE(message, nullptr) << name;
    const pb::FieldDescriptor* field = message->FindFieldByName(row.field);
    ASSERT_NE(field, nullptr) << name << "." << row.field;
    EXPECT_EQ(field->number(), row.number) << name << "." << row.field;
    // type_name gives the type as declared, so "bytes" and "string" are told apart here even
    // though DefaultText treats them alike.
    EXPECT_STREQ(field->type_name(), row.type) << name << "." << row.field;
    EXPECT_EQ(DefaultText(*field), row.defaultText) << name << "." << row.field;
  }
  // An empty endpoint is empty on the wire and reads every default.
  rp::IOEndPoint endPoint;
  // Defaults live in the schema and are not sent. Reading srt() on an endpoint without that
  // sub-message returns its default instance and does not create it, so a getter alone cannot tell
  // an absent field from one set to its default.
  EXPECT_EQ(endPoint.ByteSizeLong(), 0u);
  EXPECT_TRUE(endPoint.srt().tsbpdmode());
  EXPECT_EQ(endPoint.hlsoutput_config().segment_delete_threshold(), 1);
}

// One session setting with the callbacks the application supplied, and the choice expected from
// them. `callback` and `reader` are passed to ChooseInputMethod in that order.
struct MethodRow {
  const char* text;  // null: input_method not set
  bool callback;
  bool reader;
  int32_t method;
  zvmaf::Status status;
};

// The text is matched without regard to case and by its beginning: "record" and "RESTART" both
// give the reader, and "apic" gives the same method as "APICallback". "Default" and "DeMux" share
// their first two letters, so two letters are not enough to tell every method apart.
TEST(RouterInputMethod, PrefixesAndCallbacksChooseTheRunner) {
  // Unset, empty, "Default", "AUTO", "unset" and an unknown word such as "xyz" all leave the
  // choice to the callbacks, and the callback beats the reader when both are present. A named
  // method is not overruled that way: "apir" with both present still gives the reader. Naming an
  // API method without its callback keeps that method in the result but reports invalid
  // parameters.
  const MethodRow rows[] = {
      {nullptr, false, false, INPUT_METHOD_DEFAULT, zvmaf::STATUS_SUCCESS},
      {nullptr, true, true, INPUT_METHOD_API_CALLBACK, zvmaf::STATUS_SUCCESS},
      {nullptr, false, true, INPUT_METHOD_API_READER, zvmaf::STATUS_SUCCESS},
      {"Default", false, false, INPUT_METHOD_DEFAULT, zvmaf::STATUS_SUCCESS},
      {"AUTO", false, true, INPUT_METHOD_API_READER, zvmaf::STATUS_SUCCESS},
      {"unset", true, false, INPUT_METHOD_API_CALLBACK, zvmaf::STATUS_SUCCESS},
      {"xyz", false, false, INPUT_METHOD_DEFAULT, zvmaf::STATUS_SUCCESS},
      {"", true, false, INPUT_METHOD_API_CALLBACK, zvmaf::STATUS_SUCCESS},
      {"record", false, false, INPUT_METHOD_READER, zvmaf::STATUS_SUCCESS},
      {"RESTART", false, false, INPUT_METHOD_READER, zvmaf::STATUS_SUCCESS},
      {"DeMux", false, false, INPUT_METHOD_DEMUXER, zvmaf::STATUS_SUCCESS},
      {"zvmf", false, false, INPUT_METHOD_ZVMF, zvmaf::STATUS_SUCCESS},
      {"apic", false, false, INPUT_METHOD_API_CALLBACK, zvmaf::STATUS_INVALID_PARAMETERS},
      {"APICallback", true, false, INPUT_METHOD_API_CALLBACK, zvmaf::STATUS_SUCCESS},
      {"apireader", false, false, INPUT_METHOD_API_READER, zvmaf::STATUS_INVALID_PARAMETERS},
      {"apir", true, true, INPUT_METHOD_API_READER, zvmaf::STATUS_SUCCESS},
      {"Push", false, false, INPUT_METHOD_PUSH_SAMPLE, zvmaf::STATUS_SUCCESS},
  };
  for (const MethodRow& row : rows) {
    rp::SessionConfig config;
    // A null text leaves the field absent, while "" sets it to an empty string; both kinds are in
    // the table because the presence bit differs although the expected choice follows the same
    // rule.
    if (row.text != nullptr) config.set_input_method(row.text);
    const InputMethodChoice choice = ChooseInputMethod(config, row.callback, row.reader);
    const std::string label = row.text != nullptr ? row.text : "(not set)";
    EXPECT_EQ(choice.method, row.method) << label;
    EXPECT_EQ(choice.status, row.status) << label;
    // The error text and the status have to agree: text is present exactly when the status is not
    // success.
    EXPECT_EQ(choice.error != nullptr, row.status != zvmaf::STATUS_SUCCESS) << label;
  }
}

// INPUT_METHOD_DEFAULT is only an interim answer from ChooseInputMethod; ResolveDefaultInputMethod
// settles it from the parsed URL. A sample callback turns the same udp URL from the bare reader to
// the demuxer.
TEST(RouterInputMethod, AnUndecidedSessionReadsNetworkStreamsBareAndDemuxesTheRest) {
  struct Row {
    const char* url;
    bool sampleCallback;
    int32_t method;
  };
  // Being a network address is not sufficient for the bare reader: the rtp row goes to the
  // demuxer. A local .ts file does too, with or without the file scheme.
  const Row rows[] = {
      {"udp://127.0.0.1:5000", false, INPUT_METHOD_READER},
      {"TCP://127.0.0.1:5000", false, INPUT_METHOD_READER},
      {"srt://127.0.0.1:5000", false, INPUT_METHOD_READER},
      {"qvtp://127.0.0.1:5000", false, INPUT_METHOD_READER},
      {"udp://127.0.0.1:5000", true, INPUT_METHOD_DEMUXER},
      {"/tmp/clip.ts", false, INPUT_METHOD_DEMUXER},
      {"file:///tmp/clip.ts", false, INPUT_METHOD_DEMUXER},
      {"rtp://127.0.0.1:5000", false, INPUT_METHOD_DEMUXER},
      {"/tmp/clip.mp4", false, INPUT_METHOD_DEMUXER},
  };
  for (const Row& row : rows) {
    zvmaf::proto::ParsedURI parsed;
    zvmaf::URI::Parse(&parsed, row.url);
    EXPECT_EQ(ResolveDefaultInputMethod(parsed, row.sampleCallback), row.method) << row.url;
  }
}

// Kinds come from the scheme for network URLs and from the extension for files, both without
// regard to case. The schemes have to be compared whole: "srt" is a transport stream while "SRTP"
// is RTP, so a test for the beginning "srt" would put the second in the wrong class.
TEST(RouterOutputKind, EndpointsAreClassedByURLOrSRTSettings) {
  struct Row {
    const char* url;  // null: no url sub-message
    const char* srtMode;
    OutputKind kind;
  };
  // An endpoint without a URL counts as SRT only when its mode is non-empty, so the row with mode
  // "" is unhandled just like the one with no settings at all. An empty URL is unhandled as well.
  const Row rows[] = {
      {"udp://127.0.0.1:5000", nullptr, OUTPUT_KIND_TRANSPORT_STREAM},
      {"srt://127.0.0.1:5000", nullptr, OUTPUT_KIND_TRANSPORT_STREAM},
      {"rist://127.0.0.1:5000", nullptr, OUTPUT_KIND_TRANSPORT_STREAM},
      {"qvtp://127.0.0.1:5000", nullptr, OUTPUT_KIND_TRANSPORT_STREAM},
      {"tcp://127.0.0.1:5000", nullptr, OUTPUT_KIND_TRANSPORT_STREAM},
      {"/tmp/out.TS", nullptr, OUTPUT_KIND_TRANSPORT_STREAM},
      {"/tmp/out.M2TS", nullptr, OUTPUT_KIND_TRANSPORT_STREAM},
      {"file:///tmp/out.ts", nullptr, OUTPUT_KIND_TRANSPORT_STREAM},
      {nullptr, "caller", OUTPUT_KIND_TRANSPORT_STREAM},
      {"/tmp/out.ZVMF", nullptr, OUTPUT_KIND_ZVMF},
      {"file:///tmp/out.zvmf", nullptr, OUTPUT_KIND_ZVMF},
      {"rtp://127.0.0.1:5000", nullptr, OUTPUT_KIND_RTP},
      {"SRTP://127.0.0.1:5000", nullptr, OUTPUT_KIND_RTP},
      {"rtmp://127.0.0.1/live/s", nullptr, OUTPUT_KIND_FFMPEG},
      {"https://example.invalid/live.m3u8", nullptr, OUTPUT_KIND_FFMPEG},
      {"/tmp/out.mp4", nullptr, OUTPUT_KIND_FFMPEG},
      {nullptr, nullptr, OUTPUT_KIND_UNHANDLED},
      {nullptr, "", OUTPUT_KIND_UNHANDLED},
      {"", nullptr, OUTPUT_KIND_UNHANDLED},
  };
  for (const Row& row : rows) {
    rp::IOEndPoint endPoint;
    if (row.url != nullptr) endPoint.mutable_url()->set_url(row.url);
    if (row.srtMode != nullptr) endPoint.mutable_srt()->set_mode(row.srtMode);
    zvmaf::proto::ParsedURI parsed;
    // Starts as true so that the check below proves ClassifyOutput wrote the flag, also for
    // endpoints that have no URL to parse.
    bool parseFailed = true;
    EXPECT_EQ(ClassifyOutput(endPoint, parsed, parseFailed), row.kind) << (row.url ? row.url : "(no url)");
    EXPECT_FALSE(parseFailed) << (row.url ? row.url : "(no url)");
  }
  EXPECT_TRUE(IsStreamingOutputScheme("RTMPS"));
  EXPECT_TRUE(IsStreamingOutputScheme("rtsp"));
  EXPECT_FALSE(IsStreamingOutputScheme("https"));
}

// The interface key is added before the ssm key. The first added key follows "?" when the URL has
// no query and "&" when it has one, as the row with ttl=4 shows.
TEST(RouterInputURL, SocketKeysJoinNetworkURLsOnly) {
  struct Row {
    const char* url;
    const char* interface;
    const char* ssm;
    const char* expected;
  };
  // "auto-select" and "AUTO" mean that no interface key is written, but they do not hold back the
  // ssm key. File URLs and plain paths come out unchanged whatever the socket settings are.
  const Row rows[] = {
      {"udp://239.1.1.1:5000", "eth0", "", "udp://239.1.1.1:5000?interface=eth0"},
      {"udp://239.1.1.1:5000?ttl=4", "eth0", "", "udp://239.1.1.1:5000?ttl=4&interface=eth0"},
      {"udp://239.1.1.1:5000", "eth1", "10.0.0.5", "udp://239.1.1.1:5000?interface=eth1&ssm=10.0.0.5"},
      {"udp://239.1.1.1:5000", "auto-select", "10.0.0.5", "udp://239.1.1.1:5000?ssm=10.0.0.5"},
      {"udp://239.1.1.1:5000", "AUTO", "", "udp://239.1.1.1:5000"},
      {"/tmp/clip.ts", "eth0", "10.0.0.5", "/tmp/clip.ts"},
      {"file:///tmp/clip.ts", "eth0", "", "file:///tmp/clip.ts"},
  };
  for (const Row& row : rows) {
    rp::IOEndPointSocketConfig socket;
    socket.set_interface(row.interface);
    socket.set_ssm(row.ssm);
    std::string url = row.url;
    zvmaf::proto::ParsedURI parsed;
    // Parsed from the URL as it stands before the call; AddInputSocketKeys edits `url` in place,
    // so `parsed` describes the old text afterwards.
    zvmaf::URI::Parse(&parsed, url);
    const bool changed = AddInputSocketKeys(url, parsed, socket);
    // The return value has to match what happened to the text: false for "AUTO" with an empty ssm,
    // where no key is left to add, and for the file rows.
    EXPECT_EQ(changed, url != row.url) << row.url;
    EXPECT_EQ(url, row.expected);
  }
}

// The flag matters only while the method is unset: true then gives the source and false the
// destination. An explicit NONE is a decision of its own and stays NONE even with the flag true.
TEST(RouterPacing, TheConfiguredMethodWinsElseTheSourceDecides) {
  EXPECT_EQ(ChoosePacingMethod(zvmaf::proto::PACING_METHOD_UNSET, true), zvmaf::proto::PACING_METHOD_SOURCE);
  EXPECT_EQ(ChoosePacingMethod(zvmaf::proto::PACING_METHOD_UNSET, false), zvmaf::proto::PACING_METHOD_DESTINATION);
  EXPECT_EQ(ChoosePacingMethod(zvmaf::proto::PACING_METHOD_NONE, true), zvmaf::proto::PACING_METHOD_NONE);
  // The names are looked up by number, so values outside the enum can arrive here: -1 is the unset
  // value and has a name, while 7 falls through to "UNKNOWN" instead of returning null, which a
  // caller that prints the name could not handle.
  EXPECT_STREQ(PacingMethodName(0), "NONE");
  EXPECT_STREQ(PacingMethodName(1), "SOURCE");
  EXPECT_STREQ(PacingMethodName(2), "DESTINATION");
  EXPECT_STREQ(PacingMethodName(-1), "UNSET");
  EXPECT_STREQ(PacingMethodName(7), "UNKNOWN");
  EXPECT_STREQ(TriStateName(1), "TRUE");
  EXPECT_STREQ(TriStateName(2), "FALSE");
  EXPECT_STREQ(TriStateName(9), "UNKNOWN");
}

// A local TS file's own clock paces its pass-through unless the session wants no pacing or
// the source's; a network stream comes at its sender's pace, and other files are remuxed.
TEST(RouterPacing, OnlyALocalTransportStreamFileIsPacedByItsOwnClock) {
  // Unset and DESTINATION both turn the file's own clock on, and NONE and SOURCE turn it off. The
  // http row ends in .ts and is still not paced, so the extension counts only together with a
  // local path or a file URL.
  const struct {
    const char* url;
    int32_t configured;
    bool paced;
  } rows[] = {
      {"/media/clip.ts", zvmaf::proto::PACING_METHOD_UNSET, true},
      {"file:///media/clip.m2ts", zvmaf::proto::PACING_METHOD_DESTINATION, true},
      {"/media/clip.ts", zvmaf::proto::PACING_METHOD_NONE, false},
      {"/media/clip.ts", zvmaf::proto::PACING_METHOD_SOURCE, false},
      {"/media/clip.mp4", zvmaf::proto::PACING_METHOD_UNSET, false},
      {"udp://127.0.0.1:5000", zvmaf::proto::PACING_METHOD_UNSET, false},
      {"http://127.0.0.1/clip.ts", zvmaf::proto::PACING_METHOD_UNSET, false},
  };
  for (const auto& row : rows) {
    zvmaf::proto::ParsedURI parsed;
    zvmaf::URI::Parse(&parsed, row.url);
    EXPECT_EQ(PacesPassThroughByItsClock(row.configured, parsed), row.paced)
        << row.url << " " << PacingMethodName(row.configured);
  }
}

// Each step converts into a target that already holds values from the step before, so the
// expectations show both what a conversion overwrites and what it leaves alone.
TEST(RouterConversions, MuxerSettingsTakeOnlyThePresentFields) {
  zvmaf::media::Muxer::HLSConfig hls;
  // 77 is an arbitrary marker: it differs from the -1 that a conversion writes, so it shows
  // whether the field was touched.
  hls.segmentMaxSize = 77;
  // The cast gives the null a message type, which selects the overload taking a pointer to an HLS
  // configuration.
  Convert(hls, static_cast<const rp::HLSOutputConfig*>(nullptr));
  EXPECT_EQ(hls.segmentMaxSize, 77);  // a null message leaves the target as it was

  rp::HLSOutputConfig hlsIn;
  // An empty message is not the same as a null one: it is converted, and the marker is replaced by
  // -1.
  Convert(hls, hlsIn);
  EXPECT_EQ(hls.segmentMaxSize, -1);
  EXPECT_EQ(hls.playListType, 0x4C495645u);
  // The enums are translated, not copied: the muxer takes 32-bit codes of its own, so a new enum
  // value in the schema needs a matching case in Convert.
  hlsIn.set_playlist_type(rp::HLSOutputConfig::PLAYLIST_TYPE_VOD);
  hlsIn.set_segment_format(rp::HLSOutputConfig::SEGMENT_FORMAT_FMP4);
  hlsIn.set_segment_strategy(rp::HLSOutputConfig::SEGMENT_STRATEGY_SIZE);
  hlsIn.set_segment_sequence(rp::HLSOutputConfig::SEGMENT_SEQUENCE_EPOCH);
  hlsIn.set_segment_use_tempfile(zvmaf::proto::TRISTATE_FALSE);
  hlsIn.set_http_user_agent("agent");
  Convert(hls, hlsIn);
  EXPECT_EQ(hls.playListType, 0x564F4400u);
  EXPECT_EQ(hls.segmentFormat, 0x464D4034u);
  EXPECT_EQ(hls.segmentStrategy, 0x53495A45u);
  EXPECT_EQ(hls.segmentSequence, 0x45504F43u);
  // The tristate keeps its own numbering, in which 2 is false, as TriStateName(2) shows; testing
  // this field as a plain boolean would read false as true.
  EXPECT_EQ(hls.segmentUseTempFile, 2);
  EXPECT_EQ(hls.httpUserAgent, "agent");

  // Absent DASH fields keep the muxer's defaults, not the schema's -1.
  zvmaf::media::Muxer::DASHConfig dash;
  rp::DASHOutputConfig dashIn;
  Convert(dash, dashIn);
  // The schema's default for both fields is -1, so the conversion has to ask whether a field is
  // present; copying the getter's value would replace 2000 and 5 by -1.
  EXPECT_EQ(dash.segmentDurationMS, 2000);
  EXPECT_EQ(dash.segmentDeleteThreshold, 5);
  EXPECT_EQ(dash.segmentFormat, 0x4155544Fu);
  dashIn.set_segment_format(rp::DASHOutputConfig::SEGMENT_FORMAT_MP4);
  dashIn.set_segment_duration_ms(4000);
  dashIn.set_segment_enable_hls(true);
  Convert(dash, dashIn);
  EXPECT_EQ(dash.segmentFormat, 0x4D403400u);
  EXPECT_EQ(dash.segmentDurationMS, 4000);
  EXPECT_TRUE(dash.segmentEnableHLS);
  // dashIn keeps the duration and the HLS flag set above; only the format changes before it is
  // converted again.
  dashIn.set_segment_format(rp::DASHOutputConfig::SEGMENT_FORMAT_WEBM);
  Convert(dash, dashIn);
  EXPECT_EQ(dash.segmentFormat, 0x5745424Du);

  zvmaf::media::Muxer::MP4Config mp4;
  rp::MP4OutputConfig mp4In;
  Convert(mp4, mp4In);
  // Unset gives 0, whereas MOOV_FRAGMENTOR_NONE below gives a code of its own, so "nothing
  // configured" and "configured as none" stay distinct for the muxer.
  EXPECT_EQ(mp4.moovFragmentor, 0u);
  const struct {
    rp::MP4OutputConfig::MOOVFragmentor in;
    uint32_t out;
  } fragmentors[] = {{rp::MP4OutputConfig::MOOV_FRAGMENTOR_UNSET, 0},
                     {rp::MP4OutputConfig::MOOV_FRAGMENTOR_NONE, 0x4E4F4E45},
                     {rp::MP4OutputConfig::MOOV_FRAGMENTOR_KEYFRAME, 0x4B455946},
                     {rp::MP4OutputConfig::MOOV_FRAGMENTOR_ROBUST, 0x524F4255}};
  for (const auto& row : fragmentors) {
    // Message and target are shared by the rows, so a value that Convert failed to write would
    // show up as the code of the row before.
    mp4In.set_moov_fragmentor(row.in);
    Convert(mp4, mp4In);
    EXPECT_EQ(mp4.moovFragmentor, row.out);
  }
}

// The position in the array is the SRT state and the entry is the statistics state: 0 gives 110, 3
// gives 50, and 5 and 6 both give 55, so the mapping cannot be reversed.
TEST(RouterConversions, SRTConnectionStatesMapToStatisticsStates) {
  const int32_t expected[] = {110, 100, 102, 50, 109, 55, 55};
  // The bound is written out and must equal the number of entries; an added state needs both
  // changed, or it is read past the end or left untested.
  for (uint32_t state = 0; state < 7; ++state) {
    EXPECT_EQ(SRTConnectionStateToIOStatsState(state), expected[state]) << state;
  }
}

}  // namespace

namespace {

namespace kio = zvmaf::kovisrt::io;

// One variation of the endpoint from Caller(): `fill` changes it, `succeeded` and `message` give
// the expected outcome, and `check` looks at the parameters. `check` is null where the conversion
// is expected to fail.
struct SRTRow {
  const char* name;
  std::function<void(rp::IOEndPoint&)> fill;
  bool succeeded;
  const char* message;  // the start of the status message; null: empty
  std::function<void(const kio::BaseOpenParams&, const SRTOpenConverionStatus&)> check;
};

// A complete configuration that converts without a message, so a row's outcome can be put down to
// the one change its `fill` makes.
rp::IOEndPoint Caller() {
  rp::IOEndPoint endPoint;
  endPoint.mutable_srt()->set_mode("caller");
  endPoint.mutable_srt()->set_address("127.0.0.1");
  endPoint.mutable_srt()->set_remote_port(5000);
  return endPoint;
}

// Covers the sending direction through ConvertSRTOutput; the receiving one is checked in the
// passphrase test below. Settings may come from the SRT message, the URL or the socket settings,
// and the status records which of them were used.
TEST(RouterConversions, EndpointsBecomeSRTParametersAndURLs) {
  const SRTRow rows[] = {
      {"settings only", [](rp::IOEndPoint&) {}, true, nullptr,
       [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus& s) {
         EXPECT_FALSE(s.urlGiven);
         EXPECT_TRUE(s.srtConfigUsed);
         EXPECT_EQ(p.ConnectionMode, kio::CALLER);
         EXPECT_TRUE(p.Sender);
         // -1 stands for a tristate that was not set; the "limits taken" row expects 0 for an
         // explicit false, so the two must not be merged.
         EXPECT_EQ(p.TooLatePktDrop, -1);
         // rfind with position 0 tests the beginning only, which leaves room for query keys after
         // the port.
         EXPECT_EQ(s.uri.rfind("srt://127.0.0.1:5000", 0), 0u) << s.uri;
       }},
      {"encryption AES-128", [](rp::IOEndPoint& e) { e.mutable_srt()->set_encryption("AES-128"); }, true, nullptr,
       [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus&) { EXPECT_EQ(p.KeyLength, 16); }},
      {"encryption aes128", [](rp::IOEndPoint& e) { e.mutable_srt()->set_encryption("aes128"); }, true, nullptr,
       [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus&) { EXPECT_EQ(p.KeyLength, 16); }},
      {"encryption 16", [](rp::IOEndPoint& e) { e.mutable_srt()->set_encryption("16"); }, true, nullptr,
       [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus&) { EXPECT_EQ(p.KeyLength, 16); }},
      {"encryption AES-256", [](rp::IOEndPoint& e) { e.mutable_srt()->set_encryption("AES-256"); }, true, nullptr,
       [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus&) { EXPECT_EQ(p.KeyLength, 32); }},
      {"encryption 0", [](rp::IOEndPoint& e) { e.mutable_srt()->set_encryption("0"); }, true, nullptr,
       [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus&) { EXPECT_EQ(p.KeyLength, 0); }},
      {"encryption AES-512", [](rp::IOEndPoint& e) { e.mutable_srt()->set_encryption("AES-512"); }, false,
       "Unknown/Invalid Encryption KeyLength 'AES-512'.", nullptr},
      {"listener without port",
       [](rp::IOEndPoint& e) {
         // A listener does not use the remote port as a substitute: with that cleared and no local
         // port set, there is no port to build the URI from, and the conversion stops there.
         e.mutable_srt()->set_mode("listener");
         e.mutable_srt()->clear_remote_port();
       },
       false, "Constructing SRT URI.", nullptr},
      {"address without mode", [](rp::IOEndPoint& e) { e.mutable_srt()->clear_mode(); }, false,
       "Unknow SRT Connection Mode ''.", nullptr},
      {"udp URL", [](rp::IOEndPoint& e) { e.mutable_url()->set_url("udp://127.0.0.1:5000"); }, false,
       "Invalid SRT URL 'udp://127.0.0.1:5000'.", nullptr},
      {"upper-case SRT URL",
       [](rp::IOEndPoint& e) {
         // The settings from Caller() are removed so that port 7000 can only have come from the
         // URL; the upper-case scheme has to be accepted as well.
         e.clear_srt();
         e.mutable_url()->set_url("SRT://127.0.0.1:7000");
       },
       true, nullptr,
       [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus& s) {
         EXPECT_TRUE(s.urlGiven);
         EXPECT_EQ(p.RemotePort, 7000);
       }},
      {"socket settings",
       [](rp::IOEndPoint& e) {
         // 75 is one below the smallest MTU taken, so MSS stays 0; the next row passes 76 and gets
         // it. A TTL of 0 is a real setting and is handed on, not treated as absent.
         e.mutable_socket_config()->set_interface("auto-select");
         e.mutable_socket_config()->set_mtu(75);
         e.mutable_socket_config()->set_ttl(0);
       },
       true, nullptr,
       [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus& s) {
         EXPECT_TRUE(p.Interface.empty());
         EXPECT_EQ(p.MSS, 0);
         EXPECT_EQ(p.IPTTL, 0);
         EXPECT_TRUE(s.socketConfigUsed);
       }},
      {"named interface and MTU 76",
       [](rp::IOEndPoint& e) {
         e.mutable_socket_config()->set_interface("lo");
         e.mutable_socket_config()->set_mtu(76);
       },
       true, nullptr,
       [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus&) {
         EXPECT_EQ(p.Interface, "lo");
         EXPECT_EQ(p.MSS, 76);
       }},
      {"SRT MSS over socket MTU",
       [](rp::IOEndPoint& e) {
         // Both settings aim at the same parameter; the SRT message's own value wins, so 1400 is
         // expected and not 1500.
         e.mutable_socket_config()->set_mtu(1500);
         e.mutable_srt()->set_mss(1400);
       },
       true, nullptr, [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus&) { EXPECT_EQ(p.MSS, 1400); }},
      {"limits kept out",
       [](rp::IOEndPoint& e) {
         // Values outside the limits are dropped without failing the conversion. The expectations
         // compare with a freshly made BaseOpenParams, so they hold even if its defaults change.
         e.mutable_srt()->set_overhead(4);
         e.mutable_srt()->set_fc(31);
         e.mutable_srt()->set_maxbw(-1);
       },
       true, nullptr,
       [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus&) {
         EXPECT_EQ(p.OverHeadBW, kio::BaseOpenParams().OverHeadBW);
         EXPECT_EQ(p.FC, kio::BaseOpenParams().FC);
         EXPECT_EQ(p.MaxBW, kio::BaseOpenParams().MaxBW);
       }},
      {"limits taken",
       [](rp::IOEndPoint& e) {
         // 32 is the smallest flow-control value taken, as 31 is dropped in the row above. A
         // maximum bandwidth of 0 is accepted while -1 is not, so the test for it has to be "not
         // negative" rather than "greater than zero".
         e.mutable_srt()->set_overhead(100);
         e.mutable_srt()->set_fc(32);
         e.mutable_srt()->set_maxbw(0);
         e.mutable_srt()->set_tlpktdrop(zvmaf::proto::TRISTATE_FALSE);
       },
       true, nullptr,
       [](const kio::BaseOpenParams& p, const SRTOpenConverionStatus&) {
         EXPECT_EQ(p.OverHeadBW, 100);
         EXPECT_EQ(p.FC, 32);
         EXPECT_EQ(p.MaxBW, 0);
         EXPECT_EQ(p.TooLatePktDrop, 0);
       }},
      {"retired client limit", [](rp::IOEndPoint& e) { e.mutable_srt()->set__20230522_unused_maxclients(10); },
       true, "src.srt().has__20230522_unused_maxclients().", nullptr},
  };
  for (const SRTRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for every row, since `fill` clears and overwrites fields that the next row relies
    // on.
    rp::IOEndPoint endPoint = Caller();
    row.fill(endPoint);
    kio::BaseOpenParams out;
    SRTOpenConverionStatus status;
    // The result is given twice, as the return value and in the status, and callers may look at
    // either, so both are checked.
    EXPECT_EQ(ConvertSRTOutput(out, endPoint, status), row.succeeded);
    EXPECT_EQ(status.succeeded, row.succeeded);
    // A message does not imply failure: the row with the retired client limit succeeds and still
    // leaves a note naming the field.
    if (row.message == nullptr) {
      EXPECT_TRUE(status.message.empty()) << status.message;
    } else {
      // The whole text is compared, so a reworded or extended message needs its row changed too.
      EXPECT_EQ(status.message, row.message);
    }
    // Calling an empty std::function throws, so rows without a check have to be skipped.
    if (row.check) row.check(out, status);
  }
}

// The status holds two forms of the URL: `uri` carries the passphrase in clear, and `uriObscured`
// has a marker in its place. Anything printed or logged has to use the second.
TEST(RouterConversions, TheShownSRTURLNeverHoldsThePassphrase) {
  rp::IOEndPoint endPoint = Caller();
  endPoint.mutable_srt()->set_passphrase("averysecretphrase");
  kio::BaseOpenParams out;
  SRTOpenConverionStatus status;
  // ASSERT, because the URLs compared below mean nothing after a failed conversion.
  ASSERT_TRUE(ConvertSRTInput(out, endPoint, status));
  // The same endpoint gives Sender false here and true through ConvertSRTOutput: the direction
  // follows from the function called, not from the configuration.
  EXPECT_FALSE(out.Sender);
  EXPECT_NE(status.uri.find("averysecretphrase"), std::string::npos) << status.uri;
  EXPECT_EQ(status.uriObscured.find("averysecretphrase"), std::string::npos) << status.uriObscured;
  // Looking for the marker as well rules out an empty string, which would pass the check above
  // without showing anything.
  EXPECT_NE(status.uriObscured.find("OBSCURED"), std::string::npos) << status.uriObscured;
}

}  // namespace
