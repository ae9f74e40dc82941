/*
 * Writes FFmpeg's packets, side data, codec parameters, programs, streams and format contexts as
 * indented diagnostic text, and result codes as one short phrase. Each structure dump writes a
 * header, then one line per group of fields through the Line helper, then the caller's suffix. A
 * format context dumps its programs and streams, a stream its codec parameters and attached
 * picture, and a packet its side data, each at a deeper indent. The string overloads run the
 * stream versions into a buffer. Names and checksums come partly through the `ffmpeg` table and
 * helper units, so the library start-up must come first.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_dump.h"

#include <algorithm>
#include <cinttypes>
#include <locale>
#include <sstream>

#include "zvmaf/common/zvmaf_crc.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_format_fields.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_names.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

namespace {

const StreamFields kNoStreamFields;
const ProgramFields kNoProgramFields;

std::string Address(const void* address) {
  return String::FromPointer(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)), false, "0x");
}

// A null pointer is treated as zero bytes whatever size was claimed, so a structure with a length
// but no buffer can still be dumped.
std::string Crc(const void* data, uint64_t size) {
  if (data == nullptr) {
    size = 0;
  }
  return CRC::ComputeHexString(data, size, CRC::TYPE_32_CRC);
}

std::string Time(int64_t ticks, const AVRational& timeBase) {
  return TimeStampWithBaseToString(ticks, &timeBase, TIMESTAMP_FORMAT_TICKS_SECONDS, "Undef");
}

std::string Rational(const AVRational& rational, const char* separator) {
  return AVRationalToString(rational, separator);
}

// FFmpeg's name lookups return null for unknown values, and streaming a null char pointer is
// undefined behaviour.
std::string NameOrEmpty(const char* name) { return name != nullptr ? name : ""; }

// The layout of a nested dump: no prefix or suffix of its own, a deeper indent.
DebugParams Nested(const DebugParams& params, const std::string& indent) {
  // The address switch and the line end are inherited from the parent; the caller's prefix and
  // suffix must appear once, around the outermost dump.
  DebugParams nested(params);
  nested.prefix_.clear();
  nested.suffix_.clear();
  nested.indent_ = indent;
  return nested;
}

std::string BodyIndent(const DebugParams& params) { return params.indent_ + "  "; }

// Leaves the line open so that the caller can add " NULL" or a count before ending it. The address
// switch governs this header and a program's stream list; other pointers in the body lines are
// printed regardless.
void Header(std::ostream& out, const DebugParams& params, const char* tag, const void* address) {
  out << params.prefix_ << params.indent_ << tag;
  if (params.showAddress_) {
    out << "[" << Address(address) << "]";
  }
  out << ":";
}

// One body line: the body indent, the content and the line end.
class Line {
 public:
  // The constructor writes the indent and the destructor the line end. A temporary lives until the
  // end of its full expression, so `Line(out, params) << ...;` finishes its line at the semicolon.
  // A named Line needs its own block, or later output would land on the same line. Both arguments
  // are held by reference and must outlive it.
  Line(std::ostream& out, const DebugParams& params) : out_(out), params_(params) { out_ << BodyIndent(params); }
  ~Line() { out_ << params_.lineEnd_; }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  template <typename T>
  Line& operator<<(const T& value) {
    out_ << value;
    return *this;
  }

 private:
  std::ostream& out_;
  const DebugParams& params_;
};

// The checksum covers the raw bytes of the structure, pointers and padding included. It shows
// whether one object changed between two dumps, not whether two objects have equal contents.
template <typename T>
void SizeLine(std::ostream& out, const DebugParams& params, const T* structure) {
  Line(out, params) << "Size=" << sizeof(T) << " CRC:" << Crc(structure, sizeof(T));
}

// Display aspect is width times SAR over height, reduced: 720x576 with SAR 16:15 gives 11520/8640,
// which is 4:3. An unknown size or SAR leaves -1/0. The products are 64-bit because int could
// overflow, and a ratio that does not fit the 1024 * 1024 limit is approximated.
void DisplayAspectRatio(int width, int height, const AVRational& sar, int& num, int& den) {
  num = -1;
  den = 0;
  if (width > 0 && height > 0 && sar.num > 0 && sar.den > 0) {
    ffmpeg.av_reduce(&num, &den, static_cast<int64_t>(width) * sar.num, static_cast<int64_t>(height) * sar.den,
                     1024 * 1024);
  }
}

// The heading is written even for a null dictionary, so its absence is visible. The entries go
// four spaces deeper than the owner's header.
void MetaDataLines(std::ostream& out, const DebugParams& params, const AVDictionary* metadata, bool colon) {
  Line(out, params) << "MetaData:[" << Address(metadata) << "]" << (colon ? ":" : "");
  if (metadata != nullptr) {
    AVDictionaryToString(out, metadata, Nested(params, BodyIndent(params) + "  "));
  }
}

// Shared by the public program dump, which has no engine fields to give, and the format-context
// dump, which looks them up.
std::ostream& ProgramDump(std::ostream& out, const AVProgram* program, const DebugParams& params,
                          const ProgramFields& fields) {
  Header(out, params, "AVProgram", program);
  if (program == nullptr) {
    out << " NULL" << params.lineEnd_ << params.suffix_;
    return out;
  }
  out << params.lineEnd_;
  SizeLine(out, params, program);
  Line(out, params) << "ID:" << program->id << "[" << Hex8(program->id) << "]"
                    << " Flags:" << Hex8(program->flags) << " Discard:" << AVDiscardToString(program->discard);
  {
    // The block ends this Line before the metadata heading begins. The count is printed even when
    // the index array is null; the array itself is read just when it exists.
    Line line(out, params);
    line << "Streams";
    if (params.showAddress_) {
      line << "[" << Address(program->stream_index) << "]";
    }
    line << ": Count=" << program->nb_stream_indexes;
    if (program->stream_index != nullptr) {
      for (unsigned i = 0; i < program->nb_stream_indexes; ++i) {
        line << " [" << i << "]=" << program->stream_index[i];
      }
    }
  }
  MetaDataLines(out, params, program->metadata, false);
  Line(out, params) << "ProgNo:" << program->program_num << "[" << Hex8(program->program_num) << "]"
                    << " PMTPID:" << program->pmt_pid << "[" << Hex8(program->pmt_pid) << "]"
                    << " PCRPID:" << program->pcr_pid << "[" << Hex8(program->pcr_pid) << "]"
                    << " PMTVersion:" << program->pmt_version;
  const std::string& descriptor = fields.qv_pmt_program_descriptor;
  // The descriptor is shown by length and checksum rather than by its bytes, which keeps the line
  // short and printable.
  Line(out, params) << "QVProgram:" << " Len=" << descriptor.size()
                    << " CRC:" << Crc(descriptor.data(), descriptor.size());
  Line(out, params) << "QVPSI:" << " PATAssertSeq:" << fields.qv_pat_assert_seq
                    << " PMTPSIVersion:" << fields.qv_pmt_psi_version << " PMTAssertSeq:" << fields.qv_pmt_assert_seq
                    << " PMTAcceptSeq:" << fields.qv_pmt_accept_seq;
  out << params.suffix_;
  return out;
}

// A null stream gives the header alone, without the " NULL" that a null program gets.
std::ostream& StreamDump(std::ostream& out, const AVStream* stream, const DebugParams& params,
                         const StreamFields& fields) {
  Header(out, params, "AVStream", stream);
  out << params.lineEnd_;
  if (stream == nullptr) {
    out << params.suffix_;
    return out;
  }
  SizeLine(out, params, stream);
  Line(out, params) << "Index:" << stream->index << " ID:" << stream->id << "[" << Hex8(stream->id) << "]"
                    << " EventFlags:" << Hex8(stream->event_flags) << ":"
                    << StreamEventFlagsToString(static_cast<uint32_t>(stream->event_flags))
                    << " PTSWrapBits:" << stream->pts_wrap_bits;
  // Start and duration are ticks of the stream's own time base, unlike the format context's times,
  // which are in microseconds.
  Line(out, params) << "TimeBase:" << Rational(stream->time_base, ":")
                    << " StartTime:" << Time(stream->start_time, stream->time_base)
                    << " Duration:" << Time(stream->duration, stream->time_base);
  Line(out, params) << "SAR:" << Rational(stream->sample_aspect_ratio, "x")
                    << " AvgFrameRate:" << Rational(stream->avg_frame_rate, "/")
                    << " RFrameRate:" << Rational(stream->r_frame_rate, "/");
  Line(out, params) << "NBFrames:" << stream->nb_frames
                    << " Disposition:" << DispositionFlagsToString(static_cast<uint32_t>(stream->disposition))
                    << " Discard:" << AVDiscardToString(stream->discard);
  Line(out, params) << "PrivData:[" << Address(stream->priv_data) << "]";
  MetaDataLines(out, params, stream->metadata, true);
  // The attached picture is a packet embedded in the stream, so there is no pointer to test; a
  // size of 0 means that there is none.
  if (stream->attached_pic.size <= 0) {
    Line(out, params) << "AttachedPIC: [NONE]";
  } else {
    Line(out, params) << "AttachedPIC:";
    AVPacketToString(out, &stream->attached_pic, Nested(params, BodyIndent(params) + "  "));
  }
  const std::string& descriptor = fields.qv_pmt_stream_descriptor;
  Line(out, params) << "QVPMTStreamType:" << fields.qv_pmt_stream_type << " DescLen=" << descriptor.size()
                    << " CRC:" << Crc(descriptor.data(), descriptor.size())
                    << " QVPMTAccSeq:" << fields.qv_pmt_accept_seq;
  // Codec parameters sit at the body indent, so their header lines up with the stream's own lines.
  // A null pointer is reported by the callee.
  AVCodecParametersToString(out, stream->codecpar, Nested(params, BodyIndent(params)));
  out << params.suffix_;
  return out;
}

// A new stream takes the global locale, which could group digits and turn 1000000 into 1,000,000.
// The classic locale keeps the numbers plain. The text is replaced, not appended to.
template <typename Dump>
void ToText(std::string& text, Dump dump) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  dump(out);
  text = out.str();
}

}  // namespace

// Always eight digits for a 32-bit value: 256 gives 00000100, and an int of -1 passed in gives
// FFFFFFFF.
std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", value);
  return text;
}

// The count is printed as given, even when it is negative or the array is null; entries follow
// just for a non-null array and a positive count.
std::ostream& AVPacketSideDataToString(std::ostream& out, const AVPacketSideData* sideData, int count,
                                       const DebugParams& params) {
  Header(out, params, "AVPacketSidedata", sideData);
  out << " NB:" << count << params.lineEnd_;
  if (sideData != nullptr && count > 0) {
    for (int i = 0; i < count; ++i) {
      const AVPacketSideData& entry = sideData[i];
      char index[16];
      // Two digits at least, so entry 3 is shown as [03]; larger indexes simply grow, and the
      // buffer holds any int.
      std::snprintf(index, sizeof(index), "%02d", i);
      Line(out, params) << "[" << index << "]" << " size:" << entry.size << " data:[" << Address(entry.data) << "]"
                        << " CRC:" << Crc(entry.data, entry.size)
                        << " Type:" << AVPacketSideDataTypeToString(static_cast<int32_t>(entry.type));
    }
  }
  out << params.suffix_;
  return out;
}

std::ostream& AVCodecParametersToString(std::ostream& out, const AVCodecParameters* parameters,
                                        const DebugParams& params) {
  Header(out, params, "AVCodecParams", parameters);
  if (parameters == nullptr) {
    out << " NULL" << params.lineEnd_ << params.suffix_;
    return out;
  }
  out << params.lineEnd_;
  SizeLine(out, params, parameters);
  // The tag is the number FFmpeg packs with the first character in the lowest byte, so "avc1"
  // appears reversed, as 31637661.
  Line(out, params) << "Codec: Type:" << AVMediaTypeToString(parameters->codec_type) << " ID:" << "["
                    << Hex8(parameters->codec_id) << "]" << " Name:" << NameOrEmpty(CodecName(parameters->codec_id))
                    << " Tag:" << "[" << Hex8(parameters->codec_tag) << "]";
  // A negative size is clamped to 0 before the cast; -1 would otherwise become a length of 2^64 -
  // 1 and the checksum would run off the buffer.
  Line(out, params) << "ExtraData:[" << Address(parameters->extradata) << "]" << " Size=" << parameters->extradata_size
                    << " CRC:" << Crc(parameters->extradata, static_cast<uint64_t>(std::max(0, parameters->extradata_size)));
  // The `format` field is one integer whose meaning depends on the media type: 0 is "u8" for audio
  // and "yuv420p" for video. Every type but audio is looked up as a pixel format, and an unset
  // format of -1 yields an empty name.
  const char* formatName =
      parameters->codec_type == AVMEDIA_TYPE_AUDIO
          ? ffmpeg.av_get_sample_fmt_name(static_cast<enum AVSampleFormat>(parameters->format))
          : ffmpeg.av_get_pix_fmt_name(static_cast<enum AVPixelFormat>(parameters->format));
  Line(out, params) << "Fmt:" << parameters->format << " FmtName:" << NameOrEmpty(formatName)
                    << " BitRate:" << parameters->bit_rate << " Bits/CodedSample:" << parameters->bits_per_coded_sample
                    << " Bits/RawSample:" << parameters->bits_per_raw_sample;
#if ZVMAF_FFMPEG_CODECPAR_FRAMERATE
  const AVRational frameRate = parameters->framerate;
#else
  const AVRational frameRate{0, 0};  // not kept by the codec parameters of FFmpeg 5.1
#endif
  int darNum = -1;
  int darDen = 0;
  // The ratio stays -1x0 for audio and for video whose size or SAR is not known.
  DisplayAspectRatio(parameters->width, parameters->height, parameters->sample_aspect_ratio, darNum, darDen);
  const AVRational dar{darNum, darDen};
  Line(out, params) << "Profile:" << parameters->profile << " Level:" << parameters->level
                    << " Framerate:" << frameRate.num << "x" << frameRate.den << " Resolution:" << parameters->width
                    << "x" << parameters->height << " SAR:" << Rational(parameters->sample_aspect_ratio, "x")
                    << " DAR:" << Rational(dar, "x") << " FieldOrder:" << parameters->field_order << ":"
                    << AVFieldOrderToString(parameters->field_order) << " VideoDelay:" << parameters->video_delay;
  // Each property is printed as number and name, so a value that this FFmpeg has no name for can
  // still be identified by its number.
  Line(out, params) << "AVColor:" << " Range:" << parameters->color_range << ":"
                    << NameOrEmpty(ffmpeg.av_color_range_name(parameters->color_range))
                    << " Pri:" << parameters->color_primaries << ":"
                    << NameOrEmpty(ffmpeg.av_color_primaries_name(parameters->color_primaries))
                    << " TRC:" << parameters->color_trc << ":"
                    << NameOrEmpty(ffmpeg.av_color_transfer_name(parameters->color_trc))
                    << " Space:" << parameters->color_space << ":"
                    << NameOrEmpty(ffmpeg.av_color_space_name(parameters->color_space))
                    << " CLoc:" << parameters->chroma_location << ":"
                    << NameOrEmpty(ffmpeg.av_chroma_location_name(parameters->chroma_location));
  Line(out, params) << "SampleRate:" << parameters->sample_rate << " Channels:" << parameters->ch_layout.nb_channels
                    << " ChannelLayoutDesc:" << AVChannelLayoutDescription(parameters->ch_layout)
                    << " BlockAlign:" << parameters->block_align << " FrameSize:" << parameters->frame_size;
  Line(out, params) << "IPad:" << parameters->initial_padding << " TPad:" << parameters->trailing_padding
                    << " SeekPreRoll:" << parameters->seek_preroll;
  out << params.suffix_;
  return out;
}

// A null packet gives the header alone. The payload is reported by address, size and checksum,
// never by its bytes.
std::ostream& AVPacketToString(std::ostream& out, const AVPacket* packet, const DebugParams& params) {
  Header(out, params, "AVPacket", packet);
  out << params.lineEnd_;
  if (packet == nullptr) {
    out << params.suffix_;
    return out;
  }
  SizeLine(out, params, packet);
  Line(out, params) << "StreamIndex:" << packet->stream_index << " Flags:" << Hex8(packet->flags) << ":"
                    << PacketFlagsToString(static_cast<uint32_t>(packet->flags));
  // Times are scaled by the packet's own time base, not its stream's; the two can differ when a
  // demuxer leaves the packet's unset.
  Line(out, params) << "TimeBase:" << Rational(packet->time_base, ":") << " DTS:" << Time(packet->dts, packet->time_base)
                    << " PTS:" << Time(packet->pts, packet->time_base);
  Line(out, params) << "Duration:" << Time(packet->duration, packet->time_base) << " Position:" << packet->pos;
  // An empty or flush packet has null data and size 0 and prints the checksum of no bytes. A
  // negative size is clamped as for the extra data above.
  Line(out, params) << "Size:" << packet->size << " Data:" << Address(packet->data)
                    << " CRC:" << Crc(packet->data, static_cast<uint64_t>(std::max(0, packet->size)));
  Line(out, params) << "Opaque:" << Address(packet->opaque) << " OpaqueRef:" << Address(packet->opaque_ref);
  // Without side data even the heading is omitted, unlike metadata, whose heading is always
  // written.
  if (packet->side_data_elems > 0 && packet->side_data != nullptr) {
    AVPacketSideDataToString(out, packet->side_data, packet->side_data_elems, Nested(params, BodyIndent(params)));
  }
  out << params.suffix_;
  return out;
}

// Without the owning context the engine-side fields cannot be looked up here, so those lines show
// defaults. Dumping the whole format context gives the recorded values.
std::ostream& AVProgramToString(std::ostream& out, const AVProgram* program, const DebugParams& params) {
  return ProgramDump(out, program, params, kNoProgramFields);
}

std::ostream& AVStreamToString(std::ostream& out, const AVStream* stream, const DebugParams& params) {
  return StreamDump(out, stream, params, kNoStreamFields);
}

// Context-level lines come first, then all programs, then all streams. The engine-side fields are
// fetched once at the start and reused for each program and stream.
std::ostream& AVFormatContextToString(std::ostream& out, const AVFormatContext* context, const DebugParams& params) {
  Header(out, params, "AVFmtCtx", context);
  if (context == nullptr) {
    out << " NULL" << params.lineEnd_ << params.suffix_;
    return out;
  }
  out << params.lineEnd_;
  const FormatFields* fields = GetFormatFields(context);
  static const FormatFields kNoFields;
  // A context without engine-side fields falls back to a static default record, so the reference
  // stays valid to the end and the code below needs no null tests on it.
  const FormatFields& qv = fields != nullptr ? *fields : kNoFields;
  // FFmpeg keeps a context's start time, duration and analysis limit in units of 1/1000000 second:
  // a duration of 1500000 is 1.5 seconds.
  const AVRational microseconds{1, 1000000};

  SizeLine(out, params, context);
  // The address may carry a passphrase or a key.
  Line(out, params) << "URL:" << URI::MaskSecrets(context->url != nullptr ? context->url : "");
  Line(out, params) << "NBPrograms=" << context->nb_programs << " NBStreams=" << context->nb_streams;
  // In the debug and event flags just the lowest bit gets a name; any other bit can be seen in the
  // hex value alone.
  Line(out, params) << "DebugFlags:" << Hex8(context->debug) << ":" << ((context->debug & 1) != 0 ? "TS" : "")
                    << "EventFlags:" << Hex8(context->event_flags) << ":"
                    << ((context->event_flags & 1) != 0 ? "METADATA_UPDATED" : "")
                    << " AVFmtCtxFlags:" << Hex8(context->ctx_flags) << ":"
                    << FormatContextCtxFlagsToString(static_cast<uint32_t>(context->ctx_flags))
                    << " AVFmtFlags:" << Hex8(context->flags) << ":"
                    << FormatContextFlagsToString(static_cast<uint32_t>(context->flags))
                    << " AVIOFlags:" << Hex8(context->avio_flags) << ":"
                    << IOFlagsToString(static_cast<uint32_t>(context->avio_flags));
  Line(out, params) << "StartTime:" << Time(context->start_time, microseconds)
                    << " StartTIemRealTime:" << context->start_time_realtime
                    << " Duration:" << Time(context->duration, microseconds)
                    << " DurEstMethod:" << AVDurationEstimationMethodToString(context->duration_estimation_method);
  Line(out, params) << "ProbeSize:" << context->probesize
                    << " MaxAnalyzeDuration:" << Time(context->max_analyze_duration, microseconds)
                    << " FPSProbeSize:" << context->fps_probe_size << " MaxTSProbe:" << context->max_ts_probe;
  // These are the codec ids forced on the context by its user, not those of the streams found;
  // without a forced codec they are 0.
  Line(out, params) << "VideoCodecID:[" << Hex8(context->video_codec_id) << "]Name:"
                    << NameOrEmpty(CodecName(context->video_codec_id)) << " AudioCodecID:["
                    << Hex8(context->audio_codec_id) << "]Name:" << NameOrEmpty(CodecName(context->audio_codec_id))
                    << " SubTitleCodecID:[" << Hex8(context->subtitle_codec_id)
                    << "]Name:" << NameOrEmpty(CodecName(context->subtitle_codec_id)) << " DataCodecID:["
                    << Hex8(context->data_codec_id) << "]Name:" << NameOrEmpty(CodecName(context->data_codec_id));
  const std::string& descriptor = qv.qv_pmt_program_descriptor;
  // An empty std::string still has a non-null data pointer, so emptiness is tested to show a null
  // address instead of a misleading one.
  Line(out, params) << "ProgDesc:[" << Address(descriptor.empty() ? nullptr : descriptor.data()) << "]"
                    << " Len=" << descriptor.size() << " CRC:" << Crc(descriptor.data(), descriptor.size());
  Line(out, params) << "SeqNo=" << qv.qv_seq_no << " SeqNoAlt=" << qv.qv_seq_no_alt
                    << " SeqNoDebug=" << qv.qv_seq_no_debug
                    << " MaxPTSFixPacketCounter=" << qv.qv_max_pts_fix_packet_counter;
  Line(out, params) << "QVPSI: PATPSIVersion=" << qv.qv_pat_psi_version << " PATAssertSeq=" << qv.qv_pat_assert_seq
                    << " PATAcceptSeq=" << qv.qv_pat_accept_seq;
  MetaDataLines(out, params, context->metadata, true);

  // One layout serves both lists: their headers start four spaces deeper than the context's, two
  // deeper than the "Programs" and "Streams" lines.
  const DebugParams nested = Nested(params, BodyIndent(params) + "  ");
  Line(out, params) << "Programs: NumPrograms: " << context->nb_programs;
  for (unsigned i = 0; i < context->nb_programs; ++i) {
    const AVProgram* program = GetProgram(context, i);
    // Fields are matched by program id, not by position in the list. A null program skips the
    // lookup and is printed as NULL by ProgramDump.
    const ProgramFields* programFields = program != nullptr ? qv.FindProgram(program->id) : nullptr;
    ProgramDump(out, program, nested, programFields != nullptr ? *programFields : kNoProgramFields);
  }
  Line(out, params) << "Streams: NumSteams: " << context->nb_streams;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = GetStream(context, i);
    // Streams are matched by the index stored in the stream. One without a record is still dumped,
    // with default fields.
    const StreamFields* streamFields = stream != nullptr ? qv.FindStream(stream->index) : nullptr;
    StreamDump(out, stream, nested, streamFields != nullptr ? *streamFields : kNoStreamFields);
  }
  out << params.suffix_;
  return out;
}

// The string forms from here on replace `text` with the output of the stream form of the same
// name, in the classic locale.
void AVPacketSideDataToString(std::string& text, const AVPacketSideData* sideData, int count,
                              const DebugParams& params) {
  ToText(text, [&](std::ostream& out) { AVPacketSideDataToString(out, sideData, count, params); });
}
void AVCodecParametersToString(std::string& text, const AVCodecParameters* parameters, const DebugParams& params) {
  ToText(text, [&](std::ostream& out) { AVCodecParametersToString(out, parameters, params); });
}
void AVPacketToString(std::string& text, const AVPacket* packet, const DebugParams& params) {
  ToText(text, [&](std::ostream& out) { AVPacketToString(out, packet, params); });
}
void AVProgramToString(std::string& text, const AVProgram* program, const DebugParams& params) {
  ToText(text, [&](std::ostream& out) { AVProgramToString(out, program, params); });
}
void AVStreamToString(std::string& text, const AVStream* stream, const DebugParams& params) {
  ToText(text, [&](std::ostream& out) { AVStreamToString(out, stream, params); });
}
void AVFormatContextToString(std::string& text, const AVFormatContext* context, const DebugParams& params) {
  ToText(text, [&](std::ostream& out) { AVFormatContextToString(out, context, params); });
}

// Zero and the codes expected in normal operation get a bare word, so they do not read as
// failures: 0 gives "Result=0 SUCCESS". Anything else, positive values included, is labelled ERROR
// with its description.
void AVResultToString(std::string& text, int result) {
  String::SetF(text, "Result=%d", result);
  if (result == 0) {
    text += " SUCCESS";
  } else if (result == AVERROR(EAGAIN)) {
    // AVERROR negates the errno value, so the printed number depends on the platform; on Linux
    // this is "Result=-11 EAGAIN".
    text += " EAGAIN";
  } else if (result == AVERROR_EOF) {
    text += " EOF";
  } else if (result == AVERROR(EINVAL)) {
    text += " EINVAL";
  } else {
    text += " ERROR: " + AVErrorToString(result);
  }
}

std::string AVResultToString(int result) {
  std::string text;
  AVResultToString(text, result);
  return text;
}

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
