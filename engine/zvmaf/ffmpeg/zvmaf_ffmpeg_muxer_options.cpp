/*
 * Turns output settings into the ordered key/value lists that FFmpeg's protocols and muxers take
 * as options, and rewrites an rtp URL so that part of its query moves into such a list. The
 * builders keep no state between calls; what they share is the caller's list, plus the HLS and
 * DASH configurations they correct in place. For HLS, BuildTSOptions has to run before
 * BuildHLSOptions, because the string it joins from its transport-stream items is an input of the
 * latter. Unknown codes and out-of-range values are replaced by a default or left out; they do not
 * fail the call.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_muxer_options.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"

namespace zvmaf {
namespace FFMPEG {

const char* const DefaultServiceName = "Varnholt Network Video Media Server";
const char* const DefaultServiceProvider = "Varnholt Network Video https://varnholt.example";

namespace {

constexpr const char* kMuxerOptionsTag = "ZVMAF:FFMPEG:MUXER";

// No separator is written while the result is still empty, so an empty list gives an empty string,
// which callers test to leave an option out.
std::string Join(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += separator;
    out += word;
  }
  return out;
}

// The longest int64_t takes 20 characters with its sign, so 32 bytes hold any value and its
// terminator.
std::string Decimal(int64_t value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%" PRId64, value);
  return text;
}

const char* Bool(bool value) { return value ? "1" : "0"; }

// A whole decimal 32-bit number and nothing else.
bool ParseWholeInt32(const std::string& text, int32_t& value) {
  // A blank text is refused first, since strtol would report it as 0 without setting errno.
  if (String::IsBlank(text)) return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The end pointer must sit on the terminator, so "8x" and "8 " are refused. The explicit bounds
  // matter where long has 64 bits and strtol accepts more than an int32_t holds. On failure the
  // caller's value stays as it was.
  if (errno != 0 || end == nullptr || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// The format must hold exactly two %s, the tag first and the value second, because both sinks are
// given the same arguments.
void Warn(const SharedPointer<Logger>& logger, const char* format, const char* value) {
  ZVMAF_WARN_PRINTF(format, kMuxerOptionsTag, value);
  Logger::PrintF(logger, Logger::LEVEL_WARNING, format, kMuxerOptionsTag, value);
}

}  // namespace

// Appends without looking for the key, so a list can hold it twice; FindOption then answers with
// the later entry.
void AppendOption(OptionList& list, const std::string& key, const std::string& value) {
  ::zvmaf::proto::KeyValuePair* pair = list.Add();
  ZVMAF_ASSERT(pair != NULL);
  pair->set_key(key);
  pair->set_value(value);
}

// The scan runs to the end so that the last duplicate wins. The result points into the list itself
// and must not be used after that entry is changed or removed.
const std::string* FindOption(const OptionList& list, const std::string& key) {
  const std::string* found = nullptr;
  for (const auto& pair : list) {
    if (pair.key() == key) found = &pair.value();
  }
  return found;
}

std::string MillisecondsToSeconds(int64_t milliseconds) {
  char text[48];
  std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(milliseconds) / 1000.0);
  return text;
}

// Sorts each query pair into one of three fates: kept in the URL, folded into the "fec" option, or
// dropped. For example "ttl=4&fec=prompeg&fecl=8&fecd=5&x=1" keeps only ttl in the query and
// appends fec with the value "prompeg=l=8:d=5".
void ApplyRTPOutputURL(::zvmaf::proto::ParsedURI& parsedURL, std::string& url, OptionList& writeHeaderOptions,
                       const SharedPointer<Logger>& logger) {
  static const char* const kRetained[] = {"ttl",   "rtcpport", "localrtpport", "localrtcpport",   "pkt_size",
                                          "connect", "sources", "block",       "write_to_source", "dscp"};
  OptionList kept;
  bool fec = false;
  std::string fecl, fecd;
  bool haveFecl = false, haveFecd = false;
  for (const auto& pair : parsedURL.query_pair()) {
    std::string key = pair.key();
    // The rename comes before the lookup in kRetained, which lists only the new name; in the other
    // order the pair would be dropped.
    if (String::CaseIsEqual(key, "localport")) key = "localrtpport";
    bool retain = false;
    for (const char* name : kRetained) retain |= String::CaseIsEqual(key, name);
    if (retain) {
      AppendOption(kept, key, pair.value());
    } else if (String::CaseIsEqual(key, "fecl") && !String::IsBlank(pair.value())) {
      // A non-blank fecl or fecd switches FEC on by itself, without a fec key. When one is
      // repeated, the last value counts.
      fec = true;
      haveFecl = true;
      fecl = pair.value();
    } else if (String::CaseIsEqual(key, "fecd") && !String::IsBlank(pair.value())) {
      fec = true;
      haveFecd = true;
      fecd = pair.value();
    } else if (String::CaseIsEqual(key, "fec") &&
               (String::IsBlank(pair.value()) || String::CaseStartsWith(pair.value(), "pro") ||
                String::CaseStartsWith(pair.value(), "mp"))) {
      fec = true;
    }
  }
  // A bad dimension is warned about and left out, but FEC stays on: fecl=30 with fecd=5 gives
  // "prompeg=d=5", and with neither usable the option is plain "prompeg".
  if (fec) {
    std::vector<std::string> items;
    int32_t value = 0;
    if (haveFecl) {
      if (ParseWholeInt32(fecl, value) && value >= 4 && value <= 20) {
        items.push_back("l=" + Decimal(value));
      } else {
        Warn(logger, "%s: Invalid fecl '%s'. Valid Range [4..20].\n", fecl.c_str());
      }
    }
    if (haveFecd) {
      if (ParseWholeInt32(fecd, value) && value >= 4 && value <= 20) {
        items.push_back("d=" + Decimal(value));
      } else {
        Warn(logger, "%s: Invalid fecd '%s'. Valid Range [4..20].\n", fecd.c_str());
      }
    }
    AppendOption(writeHeaderOptions, "fec", items.empty() ? "prompeg" : "prompeg=" + Join(items, ":"));
  }
  *parsedURL.mutable_query_pair() = kept;
  // The query text is cleared along with replacing the pairs, so the old text does not stay beside
  // the reduced list. This happens before the URL is recomposed, so parsedURL has changed even
  // when that fails and url keeps its former text.
  parsedURL.clear_query();
  std::string rebuilt;
  if (URI::ToString(&rebuilt, parsedURL)) {
    url = rebuilt;
  } else {
    ZVMAF_WARN_PRINTF("%s: Error Recomposing URL.\n", kMuxerOptionsTag);
    Logger::PrintF(logger, Logger::LEVEL_WARNING, "%s: Error Recomposing URL.\n", kMuxerOptionsTag);
  }
}

// When it returns false both outputs are untouched, so the caller's earlier values survive.
bool ChooseTSPIDs(int32_t requestedPMTPID, int32_t& pmtPID, int32_t& esStartPID) {
  // FFmpeg 5.1's mpegts muxer refuses PIDs below 32 (its SI tables use 0x10 and 0x11).
  if (requestedPMTPID < 32 || requestedPMTPID > 7936) return false;
  pmtPID = requestedPMTPID;
  // FFmpeg numbers elementary streams upwards from the start PID, so the start is picked away from
  // the PMT PID: a PMT at 480 puts the streams at 768 and up, a PMT at 4096 puts them at 256 and
  // up.
  esStartPID = requestedPMTPID < 500 ? 768 : 256;
  return true;
}

// The same settings take one of two routes. A plain transport stream gets them as top-level
// options; for HLS they are collected in tsItems, since the segments are written by an inner
// mpegts muxer that the HLS muxer configures from one string.
void BuildTSOptions(const TSOptionsParams& params, OptionList& metadata, OptionList& writeHeaderOptions,
                    std::string& hlsTSOptions, int32_t& pmtPID, int32_t& esStartPID) {
  if (!params.title.empty()) AppendOption(metadata, "title", params.title);
  AppendOption(metadata, "service_name", params.serviceName.empty() ? DefaultServiceName : params.serviceName);
  AppendOption(metadata, "service_provider",
               params.providerName.empty() ? DefaultServiceProvider : params.providerName);
  const std::string mpegtsFlags = "initial_discontinuity";
  std::vector<std::string> tsItems;
  if (params.rtpMPEGTS) AppendOption(writeHeaderOptions, "strict", "-2");
  if (params.m2tsMode) {
    if (params.hls) {
      tsItems.push_back("mpegts_m2ts_mode=1");
    } else {
      AppendOption(writeHeaderOptions, "mpegts_m2ts_mode", "1");
    }
  }
  if (params.hls) {
    tsItems.push_back("mpegts_copyts=1");
  } else {
    AppendOption(writeHeaderOptions, "mpegts_copyts", "1");
  }
  if (ChooseTSPIDs(params.pmtPID, pmtPID, esStartPID)) {
    if (params.hls) {
      tsItems.push_back("mpegts_pmt_start_pid=" + Decimal(pmtPID));
      tsItems.push_back("mpegts_start_pid=" + Decimal(esStartPID));
    } else {
      AppendOption(writeHeaderOptions, "mpegts_pmt_start_pid", Decimal(pmtPID));
      AppendOption(writeHeaderOptions, "mpegts_start_pid", Decimal(esStartPID));
    }
  }
  if (!params.hls) AppendOption(writeHeaderOptions, "mpegts_flags", mpegtsFlags);
  // Colons separate the items, as FFmpeg expects in a nested option string. PMT PID 480 without
  // M2TS mode gives "mpegts_copyts=1:mpegts_pmt_start_pid=480:mpegts_start_pid=768". Outside HLS
  // the result is empty and overwrites what the caller's string held.
  hlsTSOptions = Join(tsItems, ":");
}

HLSEffects BuildHLSOptions(media::Muxer::HLSConfig& config, const std::string& hlsTSOptions,
                           OptionList& writeHeaderOptions) {
  HLSEffects effects;
  std::vector<std::string> hlsFlags;
  if (config.playListDiscontinuityStart) hlsFlags.push_back("discont_start");
  if (config.playListOmitEndList) hlsFlags.push_back("omit_endlist");
  if (config.playListAddProgramDateTime) hlsFlags.push_back("program_date_time");
  if (config.playListUseIndependentSegments) hlsFlags.push_back("independent_segments");
  if (config.segmentUseSingleFile) hlsFlags.push_back("single_file");
  if (config.segmentDeleteUnref) hlsFlags.push_back("delete_segments");
  // Three-way setting: 1 forces temporary files, 0 uses them unless all segments share a single
  // file, and any other value turns them off.
  if (config.segmentUseTempFile == 1 || (config.segmentUseTempFile == 0 && !config.segmentUseSingleFile)) {
    hlsFlags.push_back("temp_file");
  }

  // Stays 0 for the VOD and event playlists, which makes FFmpeg keep all segments in the list.
  // Only a live playlist takes a limit from the configuration.
  int64_t listSize = 0;
  switch (config.playListType) {
    case 'VOD\0':
      AppendOption(writeHeaderOptions, "hls_playlist_type", "vod");
      break;
    case 'EVNT':
      AppendOption(writeHeaderOptions, "hls_playlist_type", "event");
      break;
    default:
      if (config.playListType != 'LIVE') {
        ZVMAF_ERROR_PRINTF("%s: FIXME: Invalid/UnSupported PlayListType.\n", kMuxerOptionsTag);
        config.playListType = 'LIVE';
      }
      listSize = config.playListMaxNumSegments < 1 ? 0 : config.playListMaxNumSegments;
      break;
  }

  if (config.segmentFormat == 'FM@4') {
    AppendOption(writeHeaderOptions, "hls_segment_type", "fmp4");
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    AppendOption(writeHeaderOptions, "movflags", "frag_keyframe+empty_moov+delay_moov+frag_discont+default_base_moof");
#endif
    // MP4 keeps the AAC configuration in its header instead of in ADTS headers on the frames, so
    // fMP4 segments need the conversion. The fragmentor code set below is one that BuildMovFlags
    // recognises.
    effects.convertADTSToASC = true;
    effects.dataStreamsUnsupported = true;
    effects.moovFragmentor = 'ROBU';
  } else {
    if (config.segmentFormat != 'M2TS') {
      ZVMAF_ERROR_PRINTF("%s: FIXME: Invalid/UnSupported Segment Format.\n", kMuxerOptionsTag);
      config.segmentFormat = 'M2TS';
    }
    AppendOption(writeHeaderOptions, "hls_segment_type", "mpegts");
  }

  // Unknown strategies are settled here because the branch after it treats everything but 'SIZE'
  // as a duration.
  if (config.segmentStrategy != 'TARG' && config.segmentStrategy != 'TIME' && config.segmentStrategy != 'SIZE') {
    ZVMAF_ERROR_PRINTF("%s: FIXME: Invalid/UnSupported Segment Sequencing. Default: TARGET\n", kMuxerOptionsTag);
    config.segmentStrategy = 'TARG';
  }
  // segmentMaxSize changes its unit with the strategy: bytes for 'SIZE', with 1000000 as the
  // default, and milliseconds otherwise, with 2000 as the default, written as "2.000". The option
  // for the other limit is written as zero in both branches.
  if (config.segmentStrategy == 'SIZE') {
    if (config.segmentMaxSize < 1) config.segmentMaxSize = 1000000;
    AppendOption(writeHeaderOptions, "hls_segment_size", Decimal(config.segmentMaxSize));
    AppendOption(writeHeaderOptions, "hls_time", "0.0");
  } else {
    if (config.segmentStrategy == 'TIME') hlsFlags.push_back("split_by_time");
    if (config.segmentMaxSize < 1) config.segmentMaxSize = 2000;
    AppendOption(writeHeaderOptions, "hls_time", MillisecondsToSeconds(config.segmentMaxSize));
    AppendOption(writeHeaderOptions, "hls_segment_size", "0");
  }

  AppendOption(writeHeaderOptions, "hls_list_size", Decimal(listSize));

  switch (config.segmentSequence) {
    case 'DATE': AppendOption(writeHeaderOptions, "hls_start_number_source", "datetime"); break;
    case 'EPOC': AppendOption(writeHeaderOptions, "hls_start_number_source", "epoch"); break;
    default:
      if (config.segmentSequence != 'CNTR') {
        ZVMAF_ERROR_PRINTF("%s: FIXME: Invalid/UnSupported Segment Sequencing.\n", kMuxerOptionsTag);
        config.segmentSequence = 'CNTR';
      }
      // A start number is written only for the counter source; the date and epoch sources let
      // FFmpeg derive it from the clock.
      if (config.segmentSequenceStartCounter < 0) config.segmentSequenceStartCounter = 0;
      AppendOption(writeHeaderOptions, "hls_start_number_source", "generic");
      AppendOption(writeHeaderOptions, "start_number", Decimal(config.segmentSequenceStartCounter));
      break;
  }
  // Zero and negative thresholds are not written, which leaves FFmpeg's own default in force.
  if (config.segmentDeleteThreshold > 0) {
    AppendOption(writeHeaderOptions, "hls_delete_threshold", Decimal(config.segmentDeleteThreshold));
  }
  AppendOption(writeHeaderOptions, "http_persistent", Bool(config.httpPersistent));
  if (!config.httpUserAgent.empty()) AppendOption(writeHeaderOptions, "http_user_agent", config.httpUserAgent);
  if (!config.httpHeaders.empty()) AppendOption(writeHeaderOptions, "headers", config.httpHeaders);
  AppendOption(writeHeaderOptions, "ignore_io_errors", Bool(config.ignoreIOErrors));
  // Joined this late because the segment strategy above may still add split_by_time. FFmpeg reads
  // the plus sign as a union of flags, as in "temp_file+split_by_time".
  if (!hlsFlags.empty()) AppendOption(writeHeaderOptions, "hls_flags", Join(hlsFlags, "+"));
  // Tests the corrected format, so an unknown code that fell back to 'M2TS' still gets its
  // transport-stream items, while fMP4 segments never do.
  if (config.segmentFormat == 'M2TS' && !hlsTSOptions.empty()) {
    AppendOption(writeHeaderOptions, "hls_ts_options", hlsTSOptions);
  }
  return effects;
}

// Limits that are not set are left out so that FFmpeg's defaults apply, while the switches are
// written as 0 or 1 in every case.
void BuildDASHOptions(media::Muxer::DASHConfig& config, OptionList& writeHeaderOptions) {
  if (config.manifestMaxNumSegments > 0) {
    AppendOption(writeHeaderOptions, "window_size", Decimal(config.manifestMaxNumSegments));
  }
  if (config.segmentUseSingleFile) {
    ZVMAF_ERROR_PRINTF(
        "%s: NOTE: SingleFile Segment Output is not currently playable by FFPlay. There seems to be something "
        "currently wrong with this mode. I think because the init stream is not generated?\n",
        kMuxerOptionsTag);
  }
  AppendOption(writeHeaderOptions, "single_file", Bool(config.segmentUseSingleFile));
  switch (config.segmentFormat) {
    case 'M@4\0': AppendOption(writeHeaderOptions, "dash_segment_type", "mp4"); break;
    case 'WEBM': AppendOption(writeHeaderOptions, "dash_segment_type", "webm"); break;
    default:
      // 'AUTO' itself lands in this default case too; only other codes are logged and replaced.
      if (config.segmentFormat != 'AUTO') {
        ZVMAF_ERROR_PRINTF("%s: FIXME: Invalid/UnSupported Segment Format.\n", kMuxerOptionsTag);
        config.segmentFormat = 'AUTO';
      }
      AppendOption(writeHeaderOptions, "dash_segment_type", "auto");
      break;
  }
  if (config.segmentDurationMS < 1) config.segmentDurationMS = 2000;
  AppendOption(writeHeaderOptions, "seg_duration", MillisecondsToSeconds(config.segmentDurationMS));
  // Unlike the HLS threshold, zero is passed on here and only a negative value means unset.
  if (config.segmentDeleteThreshold >= 0) {
    AppendOption(writeHeaderOptions, "extra_window_size", Decimal(config.segmentDeleteThreshold));
  }
  AppendOption(writeHeaderOptions, "streaming", Bool(config.segmentEnableStreamingMode));
  AppendOption(writeHeaderOptions, "index_correction", Bool(config.segmentEnableIndexCorrection));
  AppendOption(writeHeaderOptions, "hls_playlist", Bool(config.segmentEnableHLS));
  AppendOption(writeHeaderOptions, "lhls", Bool(config.segmentEnableLHLS));
}

// Fragmentation is chosen by code: 'KEYF' cuts at key frames, 'ROBU' also allows cuts requested by
// the caller, and any other code, 0 included, yields "negative_cts_offsets" alone, an unfragmented
// file.
void BuildMovFlags(uint32_t moovFragmentor, OptionList& writeHeaderOptions) {
  std::vector<std::string> flags = {"negative_cts_offsets"};
  if (moovFragmentor == 'KEYF') {
    flags.insert(flags.end(), {"frag_keyframe", "empty_moov", "delay_moov"});
  } else if (moovFragmentor == 'ROBU') {
    flags.insert(flags.end(),
                 {"frag_keyframe", "frag_custom", "empty_moov", "delay_moov", "frag_discont", "default_base_moof"});
  }
  AppendOption(writeHeaderOptions, "movflags", Join(flags, "+"));
}

}  // namespace FFMPEG
}  // namespace zvmaf
