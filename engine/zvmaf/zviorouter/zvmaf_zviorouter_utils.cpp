/*
 * Translates the router's protobuf settings into the plain structures that the media muxers and
 * the SRT library open with, and SRT connection states into statistics states. The muxer
 * conversions start from a default structure and copy only fields that are present, so an absent
 * field keeps the structure's own default. The SRT conversion works in layers, URL first, then the
 * socket section, then the SRT section, with later layers overriding earlier ones, and finally
 * writes the merged result back as URIs. Unknown muxer enum values are only logged, while SRT
 * problems are returned in a status object.
 */
#include "zvmaf/zviorouter/zvmaf_zviorouter_utils.h"

#include "iostats/zvmaf_iostats.pb.h"
#include "iostats/zvmaf_kovisrt.pb.h"
#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "common/zvmaf_common.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/io/zvmaf_resolver.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"

namespace zvmaf {
namespace zviorouter {

namespace {

namespace pb = ::zvmaf::zviorouter::proto;

// The muxers compare against these exact numbers: an at-sign in the second byte, not a P.
constexpr uint32_t kFormatFragmentedMP4 = 0x464D4034;
constexpr uint32_t kFormatMP4 = 0x4D403400;
// Left-aligned with a zero last byte. A three-letter character literal would usually come out
// right-aligned, as 0x00564F44, and compare unequal.
constexpr uint32_t kPlayListVOD = 0x564F4400;

// Logs the enum value by its name in the descriptor; a number the descriptor doesn't list prints
// as empty text. The format must hold exactly one %s. The caller's field isn't touched, so it
// keeps the default it was reset to.
template <typename Enum>
void ReportUnknown(const char* format, const google::protobuf::EnumDescriptor* descriptor, Enum value) {
  const auto* entry = descriptor->FindValueByNumber(static_cast<int>(value));
  ZVMAF_ERROR_PRINTF_IN("Convert", format, entry != nullptr ? entry->name().c_str() : "");
}

}  // namespace

// The reset drops whatever an earlier conversion left in out. Presence is tested instead of the
// value, so an explicit false or 0 is copied while an absent field keeps the default:
// segment_delete_unref set to false arrives as false, and left out it changes nothing.
void Convert(media::Muxer::HLSConfig& out, const pb::HLSOutputConfig& in) {
  out = media::Muxer::HLSConfig();
  if (in.has_playlist_type()) {
    // The four-letter cases are multi-character literals, whose numeric value is up to the
    // compiler, so these fields should be compared with the same literals and not with numbers
    // written by hand.
    switch (in.playlist_type()) {
      case pb::HLSOutputConfig::PLAYLIST_TYPE_LIVE: out.playListType = 'LIVE'; break;
      case pb::HLSOutputConfig::PLAYLIST_TYPE_EVENT: out.playListType = 'EVNT'; break;
      case pb::HLSOutputConfig::PLAYLIST_TYPE_VOD: out.playListType = kPlayListVOD; break;
      default:
        ReportUnknown("FIXME: UnKnown PlayListType '%s'.\n", pb::HLSOutputConfig::PlayListType_descriptor(),
                      in.playlist_type());
    }
  }
  if (in.has_playlist_max_num_segments()) out.playListMaxNumSegments = in.playlist_max_num_segments();
  if (in.has_playlist_discontinuity_start()) out.playListDiscontinuityStart = in.playlist_discontinuity_start();
  if (in.has_playlist_omit_endlist()) out.playListOmitEndList = in.playlist_omit_endlist();
  if (in.has_playlist_add_program_datetime()) out.playListAddProgramDateTime = in.playlist_add_program_datetime();
  if (in.has_playlist_use_independent_segments()) {
    out.playListUseIndependentSegments = in.playlist_use_independent_segments();
  }
  if (in.has_segment_use_single_file()) out.segmentUseSingleFile = in.segment_use_single_file();
  if (in.has_segment_use_tempfile()) out.segmentUseTempFile = in.segment_use_tempfile();
  if (in.has_segment_format()) {
    switch (in.segment_format()) {
      case pb::HLSOutputConfig::SEGMENT_FORMAT_MPEG2TS: out.segmentFormat = 'M2TS'; break;
      case pb::HLSOutputConfig::SEGMENT_FORMAT_FMP4: out.segmentFormat = kFormatFragmentedMP4; break;
      default:
        ReportUnknown("FIXME: UnKnown SegmentFormat '%s'.\n", pb::HLSOutputConfig::SegmentFormat_descriptor(),
                      in.segment_format());
    }
  }
  if (in.has_segment_strategy()) {
    switch (in.segment_strategy()) {
      case pb::HLSOutputConfig::SEGMENT_STRATEGY_TIME: out.segmentStrategy = 'TIME'; break;
      case pb::HLSOutputConfig::SEGMENT_STRATEGY_SIZE: out.segmentStrategy = 'SIZE'; break;
      case pb::HLSOutputConfig::SEGMENT_STRATEGY_TARGET_TIME: out.segmentStrategy = 'TARG'; break;
      default:
        ReportUnknown("FIXME: UnKnown SegmentStrategy '%s'.\n", pb::HLSOutputConfig::SegmentStrategy_descriptor(),
                      in.segment_strategy());
    }
  }
  if (in.has_segment_maxsize()) out.segmentMaxSize = in.segment_maxsize();
  if (in.has_segment_delete_unref()) out.segmentDeleteUnref = in.segment_delete_unref();
  if (in.has_segment_delete_threshold()) out.segmentDeleteThreshold = in.segment_delete_threshold();
  if (in.has_segment_sequence()) {
    switch (in.segment_sequence()) {
      case pb::HLSOutputConfig::SEGMENT_SEQUENCE_COUNTER: out.segmentSequence = 'CNTR'; break;
      case pb::HLSOutputConfig::SEGMENT_SEQUENCE_EPOCH: out.segmentSequence = 'EPOC'; break;
      case pb::HLSOutputConfig::SEGMENT_SEQUENCE_DATETIME: out.segmentSequence = 'DATE'; break;
      default:
        ReportUnknown("FIXME: UnKnown SegmentSequence '%s'.\n", pb::HLSOutputConfig::SegmentSequence_descriptor(),
                      in.segment_sequence());
    }
  }
  if (in.has_segment_sequence_start_counter()) out.segmentSequenceStartCounter = in.segment_sequence_start_counter();
  if (in.has_http_persistent()) out.httpPersistent = in.http_persistent();
  if (in.has_http_user_agent()) out.httpUserAgent = in.http_user_agent();
  if (in.has_http_headers()) out.httpHeaders = in.http_headers();
  if (in.has_ignore_io_errors()) out.ignoreIOErrors = in.ignore_io_errors();
}

// A null message leaves out exactly as it was, without the reset to defaults that the reference
// form does. The DASH and MP4 pointer forms below behave the same way.
void Convert(media::Muxer::HLSConfig& out, const pb::HLSOutputConfig* in) {
  if (in != nullptr) Convert(out, *in);
}

// Follows the same rule as the HLS form: reset first, then copy what is present. Two segment
// formats are spelled as literals, but MP4 needs the numeric constant because its code isn't plain
// letters.
void Convert(media::Muxer::DASHConfig& out, const pb::DASHOutputConfig& in) {
  out = media::Muxer::DASHConfig();
  if (in.has_manifest_max_num_segments()) out.manifestMaxNumSegments = in.manifest_max_num_segments();
  if (in.has_segment_use_single_file()) out.segmentUseSingleFile = in.segment_use_single_file();
  if (in.has_segment_format()) {
    switch (in.segment_format()) {
      case pb::DASHOutputConfig::SEGMENT_FORMAT_AUTO: out.segmentFormat = 'AUTO'; break;
      case pb::DASHOutputConfig::SEGMENT_FORMAT_MP4: out.segmentFormat = kFormatMP4; break;
      case pb::DASHOutputConfig::SEGMENT_FORMAT_WEBM: out.segmentFormat = 'WEBM'; break;
      default:
        ReportUnknown("FIXME: UnKnown SegmentFormat '%s'.\n", pb::DASHOutputConfig::SegmentFormat_descriptor(),
                      in.segment_format());
    }
  }
  if (in.has_segment_duration_ms()) out.segmentDurationMS = in.segment_duration_ms();
  if (in.has_segment_delete_threshold()) out.segmentDeleteThreshold = in.segment_delete_threshold();
  if (in.has_segment_enable_streaming_mode()) out.segmentEnableStreamingMode = in.segment_enable_streaming_mode();
  if (in.has_segment_enable_index_correction()) {
    out.segmentEnableIndexCorrection = in.segment_enable_index_correction();
  }
  if (in.has_segment_use_global_sidx()) out.segmentUseGlobalSIDX = in.segment_use_global_sidx();
  if (in.has_segment_enable_hls()) out.segmentEnableHLS = in.segment_enable_hls();
  if (in.has_segment_enable_lhls()) out.segmentEnableLHLS = in.segment_enable_lhls();
}

void Convert(media::Muxer::DASHConfig& out, const pb::DASHOutputConfig* in) {
  if (in != nullptr) Convert(out, *in);
}

void Convert(media::Muxer::MP4Config& out, const pb::MP4OutputConfig& in) {
  out = media::Muxer::MP4Config();
  // An absent field and an explicit UNSET take different paths: the first keeps the structure's
  // default, the second writes 0.
  if (!in.has_moov_fragmentor()) return;
  switch (in.moov_fragmentor()) {
    case pb::MP4OutputConfig::MOOV_FRAGMENTOR_UNSET: out.moovFragmentor = 0; break;
    case pb::MP4OutputConfig::MOOV_FRAGMENTOR_NONE: out.moovFragmentor = 'NONE'; break;
    case pb::MP4OutputConfig::MOOV_FRAGMENTOR_KEYFRAME: out.moovFragmentor = 'KEYF'; break;
    case pb::MP4OutputConfig::MOOV_FRAGMENTOR_ROBUST: out.moovFragmentor = 'ROBU'; break;
    default:
      ReportUnknown("FIXME: UnKnown MOOVFragmentor '%s'.\n", pb::MP4OutputConfig::MOOVFragmentor_descriptor(),
                    in.moov_fragmentor());
  }
}

void Convert(media::Muxer::MP4Config& out, const pb::MP4OutputConfig* in) {
  if (in != nullptr) Convert(out, *in);
}

// ---- SRT endpoints.

namespace {

// True when a setting expresses no choice, so the value from the URL or the default stands. Only
// the beginning is compared, so longer texts that start with AUTO count too.
bool AutoOrEmpty(const std::string& text) { return text.empty() || String::CaseStartsWith(text, "AUTO"); }

// The key length an encryption text names by its end; -1 for none.
int32_t KeyLengthFromEncryption(const std::string& text) {
  // Only the exact text "0" gives key length 0. Other texts are matched by their end, so "AES-0"
  // fits no row and gives -1.
  if (text == "0") return 0;
  const struct {
    const char* end;
    int32_t bytes;
  } rows[] = {{"16", 16}, {"128", 16}, {"24", 24}, {"192", 24}, {"32", 32}, {"256", 32}};
  // Each length is listed in bytes and in bits, so "AES-128" and "16" both give 16, and "AES-256"
  // gives 32. No ending is itself the end of another, so the order of the rows doesn't matter.
  for (const auto& row : rows) {
    if (String::CaseEndsWith(text, row.end)) return row.bytes;
  }
  return -1;
}

bool ConvertSRTEndPoint(kovisrt::io::BaseOpenParams& out, const proto::IOEndPoint& endPoint,
                        SRTOpenConverionStatus& status, bool sender) {
  // The log target is the one setting of out that the caller supplies and that survives;
  // everything else is replaced by defaults. It has to be saved before the assignment below
  // overwrites it.
  const SharedPointer<Logger> logger = out.LogTarget;
  out = kovisrt::io::BaseOpenParams();
  out.LogTarget = logger;
  status.Reset();
  status.succeeded = true;
  // Records a failure but doesn't stop the conversion. The first message is kept, so the reported
  // reason is the earliest problem even when later fields fail too.
  const auto fail = [&status](const std::string& message) {
    status.succeeded = false;
    if (status.message.empty()) status.message = message;
  };
  // Set when the URL is unusable, which skips both sections, since they would only refine a base
  // that isn't there. An empty URL is no failure: the sections then build on the defaults alone.
  bool urlFailed = false;
  const std::string& url = endPoint.url().url();
  if (!url.empty()) {
    status.urlGiven = true;
    ::zvmaf::proto::ParsedURI parsed;
    const std::string shown = MaskedURL(url);
    if (!URI::Parse(&parsed, url)) {
      fail("Error Parsing URL '" + shown + "'.");
      urlFailed = true;
    } else if (!String::CaseIsEqual(parsed.scheme(), "srt")) {
      fail("Invalid SRT URL '" + shown + "'.");
      urlFailed = true;
    } else if (!out.SetUri(url)) {
      fail("Error Parsing SRT URL '" + shown + "'.");
      urlFailed = true;
    }
  }
  if (!urlFailed) {
    // Set after SetUri, so the direction the caller asked for stands whatever the URL filled in.
    out.Sender = sender;
    if (endPoint.has_socket_config()) {
      const proto::IOEndPointSocketConfig& socket = endPoint.socket_config();
      if (!AutoOrEmpty(socket.ipstack())) {
        out.IPStack = Resolver::IPStackPreferenceFromString(socket.ipstack());
        status.socketConfigUsed = true;
      }
      if (!AutoOrEmpty(socket.interface())) {
        out.Interface = socket.interface();
        status.socketConfigUsed = true;
      }
      // An MTU of 75 or less is ignored and 76 is the first one used. It lands in MSS, where the
      // SRT section's own mss can still replace it: mtu 1400 with mss 1316 ends as 1316.
      if (socket.has_mtu() && socket.mtu() > 75) {
        out.MSS = socket.mtu();
        status.socketConfigUsed = true;
      }
      // Zero is an accepted value here and for tos, so presence is tested as well; negative values
      // leave the current setting alone.
      if (socket.has_ttl() && socket.ttl() >= 0) {
        out.IPTTL = socket.ttl();
        status.socketConfigUsed = true;
      }
      if (socket.has_tos() && socket.tos() >= 0) {
        out.IPTOS = socket.tos();
        status.socketConfigUsed = true;
      }
      if (socket.maxclients() > 0) {
        out.MaxServerClients = socket.maxclients();
        status.socketConfigUsed = true;
      }
    }
    if (endPoint.has_srt()) {
      // Set by the mere presence of the section, unlike socketConfigUsed, which needs at least one
      // setting that was really taken.
      status.srtConfigUsed = true;
      const proto::IOEndPointSRT& srt = endPoint.srt();
      // The mode must be settled before the address, because it decides which side the address
      // names: the local one for a listener, the remote one for a caller or rendezvous. Without a
      // mode here, the one from the URL or the default decides.
      if (!srt.mode().empty()) out.ConnectionMode = kovisrt::io::ConnectionModeFromString(srt.mode());
      if (!srt.address().empty()) {
        if (out.ConnectionMode == kovisrt::io::LISTENER) {
          out.LocalAddress = srt.address();
        } else if (out.ConnectionMode == kovisrt::io::CALLER || out.ConnectionMode == kovisrt::io::RENDEZVOUS) {
          out.RemoteHost = srt.address();
        } else {
          fail("Unknow SRT Connection Mode '" + srt.mode() + "'.");
        }
      }
      if (srt.local_port() > 0) out.LocalPort = static_cast<uint16_t>(srt.local_port());
      if (srt.remote_port() > 0) out.RemotePort = static_cast<uint16_t>(srt.remote_port());
      if (!srt.encryption().empty()) {
        const int32_t keyLength = KeyLengthFromEncryption(srt.encryption());
        if (keyLength < 0) {
          fail("Unknown/Invalid Encryption KeyLength '" + srt.encryption() + "'.");
        } else {
          out.KeyLength = keyLength;
        }
      }
      if (!srt.passphrase().empty()) out.Passphrase = srt.passphrase();
      if (srt.latency() > 0) out.Latency = srt.latency();
      if (!srt.streamid().empty()) out.StreamID = srt.streamid();
      // Both ends are included: 5 and 100 are taken, while 4 and 101 leave the earlier value in
      // place.
      if (srt.overhead() >= 5 && srt.overhead() <= 100) out.OverHeadBW = srt.overhead();
      // A present 0 is copied, whereas -1 counts as no choice and keeps what the URL or the
      // default gave.
      if (srt.has_maxbw() && srt.maxbw() != -1) out.MaxBW = srt.maxbw();
      if (srt.inputbw() > 0) out.InputRate = srt.inputbw();
      if (srt.fc() > 31) out.FC = srt.fc();
      if (srt.conntimeo() > 0) out.ConnectTimeout = srt.conntimeo();
      if (srt.mss() > 0) out.MSS = srt.mss();
      if (srt.srtsend() > 0) out.SRTSendBufferSize = srt.srtsend();
      if (srt.srtrecv() > 0) out.SRTRecvBufferSize = srt.srtrecv();
      if (srt.udpsend() > 0) out.UDPSendBufferSize = srt.udpsend();
      if (srt.udprecv() > 0) out.UDPRecvBufferSize = srt.udprecv();
      if (srt.has_tsbpdmode()) out.TSBPDMode = srt.tsbpdmode();
      if (srt.has_nakreport()) out.NakReport = srt.nakreport();
      // Once present, the field always overwrites the earlier value: TRUE gives 1, FALSE gives 0
      // and anything else gives -1.
      if (srt.has_tlpktdrop()) {
        out.TooLatePktDrop = srt.tlpktdrop() == ::zvmaf::proto::TRISTATE_TRUE    ? 1
                             : srt.tlpktdrop() == ::zvmaf::proto::TRISTATE_FALSE ? 0
                                                                                 : -1;
      }
      // This field doesn't change the client limit, which comes from the socket section. It only
      // leaves a note, so a conversion can succeed with a message that isn't empty; callers should
      // test succeeded, not message.
      if (srt._20230522_unused_maxclients() > 0 && status.message.empty()) {
        status.message = "src.srt().has__20230522_unused_maxclients().";
      }
    }
  }
  if (status.succeeded) {
    // Two forms of the same settings are written, one complete and one with the passphrase
    // obscured. Both calls run before the results are combined, so a failure of the first doesn't
    // keep the second from being written.
    kovisrt::io::BaseOpenParams::ConstructURIParams full;
    kovisrt::io::BaseOpenParams::ConstructURIParams obscured;
    obscured.ObscurePassphrase = true;
    const bool wroteFull = out.ToURI(status.uri, full);
    const bool wroteObscured = out.ToURI(status.uriObscured, obscured);
    status.succeeded = wroteFull && wroteObscured;
  }
  // Reached without a message when writing a URI failed, so a failed conversion always gives a
  // reason.
  if (!status.succeeded && status.message.empty()) status.message = "Constructing SRT URI.";
  return status.succeeded;
}

}  // namespace

SRTOpenConverionStatus::~SRTOpenConverionStatus() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Clearing the mark makes a later call on the destroyed object likely to trip the integrity
  // check.
  magic_ = 0;
}

void SRTOpenConverionStatus::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Lets one status object serve several conversions. Clearing message matters most, because a
// conversion keeps the first text it finds there.
void SRTOpenConverionStatus::Reset() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  succeeded = urlGiven = socketConfigUsed = srtConfigUsed = false;
  uri.clear();
  uriObscured.clear();
  message.clear();
}

// Differs from ConvertSRTOutput only in the Sender flag; checks, layering and messages are the
// same.
bool ConvertSRTInput(kovisrt::io::BaseOpenParams& out, const proto::IOEndPoint& endPoint,
                     SRTOpenConverionStatus& status) {
  return ConvertSRTEndPoint(out, endPoint, status, false);
}

bool ConvertSRTOutput(kovisrt::io::BaseOpenParams& out, const proto::IOEndPoint& endPoint,
                      SRTOpenConverionStatus& status) {
  return ConvertSRTEndPoint(out, endPoint, status, true);
}

// Takes the state as a plain number, and one without a case becomes STATE_UNKNOWN. The finished
// and the ongoing end stay apart: CLOSED maps to SHUTDOWN, CLOSING to SHUTTING_DOWN.
int32_t SRTConnectionStateToIOStatsState(uint32_t connectionState) {
  switch (connectionState) {
    case kovisrt::proto::CONNECTION_STATE_CLOSED: return iostats::proto::STATE_SHUTDOWN;
    case kovisrt::proto::CONNECTION_STATE_CONNECTING: return iostats::proto::STATE_INITIALIZING;
    case kovisrt::proto::CONNECTION_STATE_CONNECTED: return iostats::proto::STATE_RUNNING;
    case kovisrt::proto::CONNECTION_STATE_FAILED: return iostats::proto::STATE_ERROR;
    case kovisrt::proto::CONNECTION_STATE_CLOSING: return iostats::proto::STATE_SHUTTING_DOWN;
    default: return iostats::proto::STATE_UNKNOWN;
  }
}

}  // namespace zviorouter
}  // namespace zvmaf
