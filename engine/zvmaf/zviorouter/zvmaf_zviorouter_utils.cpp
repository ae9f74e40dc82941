#include "zvmaf/zviorouter/zvmaf_zviorouter_utils.h"

#include "iostats/zvmaf_iostats.pb.h"
#include "kovisrt/zvmaf_kovisrt.pb.h"
#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace zviorouter {

namespace {

namespace pb = ::zvmaf::zviorouter::proto;

// The muxers compare against these exact numbers: an at-sign in the second byte, not a P.
constexpr uint32_t kFormatFragmentedMP4 = 0x464D4034;
constexpr uint32_t kFormatMP4 = 0x4D403400;
constexpr uint32_t kPlayListVOD = 0x564F4400;

template <typename Enum>
void ReportUnknown(const char* format, const google::protobuf::EnumDescriptor* descriptor, Enum value) {
  const auto* entry = descriptor->FindValueByNumber(static_cast<int>(value));
  ZVMAF_ERROR_PRINTF_IN("Convert", format, entry != nullptr ? entry->name().c_str() : "");
}

}  // namespace

void Convert(media::Muxer::HLSConfig& out, const pb::HLSOutputConfig& in) {
  out = media::Muxer::HLSConfig();
  if (in.has_playlist_type()) {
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

void Convert(media::Muxer::HLSConfig& out, const pb::HLSOutputConfig* in) {
  if (in != nullptr) Convert(out, *in);
}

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
