/*
 * Turns the packets FFmpeg reads into a run of table and media samples. ProcessAVPacketBuffer
 * takes one packet and compares FFmpeg's streams and programs with the copies kept from the last
 * rebuild; on a difference GetStream copies them anew and builds the PAT and PMTs. GetOutput is
 * then called until it answers false: it gives out pending tables first and the packet last,
 * converted to Annex B or ADTS where its codec parameters call for it. StreamHelper also owns the
 * filters of its stream. The tracker takes no lock, so its calls must come one after another.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_tracker.h"

#include <climits>
#include <cstring>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_math.h"
#include "zvmaf/common/zvmaf_wrap_counter.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_audio_specific_config.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_report.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_format_fields.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_convert.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_media_desc.h"

namespace zvmaf {
namespace FFMPEG {

namespace mp = ::zvmaf::media::proto;

namespace {

// Repeating lines are printed the first time and then every 64th time.
bool RateLimitedTurn(uint64_t& counter) {
  // Tested before the counter is raised, so the calls that find 0, 64 or 128 print.
  const bool print = (counter & 63) == 0;
  IncrementWrap(counter, 0);
  return print;
}

bool RationalsEqual(const AVRational& a, const AVRational& b) {
  return Private::CompareAVRational(a, b, true) == 0;
}

// FFmpeg writes an unknown ratio as 0/1 or 0/0; both fail here, so no caller passes on a zero rate
// or divides by a zero denominator.
bool HasRationalTerms(const AVRational& r) { return r.num > 0 && r.den > 0; }

// A sound stream's rate and channels, read from the header of one of its frames, into `desc`
// where it lacks them. A brief probe of a live stream ends before the sound's first frame has
// come (a multiplexer sends it after the pictures), and the description would carry no format
// for good. FFmpeg's parser of the codec reads MPEG audio's; its AAC parser leaves the format
// out, so an ADTS header is read here.
void LearnAudioFormat(media::AudioSampleDesc& desc, int& looks, enum AVCodecID codecID, const AVPacket& packet) {
  // Bounds the cost for a stream whose frames never tell their format, since a look may set up a
  // parser and a codec context. The count belongs to the stream and starts again with each
  // StreamHelper::Set.
  constexpr int kMostLooks = 8;
  // A description that has both values, or a packet without bytes, ends the call before a look is
  // counted.
  if ((desc.GetSampleRate() > 0 && desc.GetChannels() > 0) || looks >= kMostLooks || packet.data == nullptr ||
      packet.size <= 0) {
    return;
  }
  ++looks;
  int sampleRate = 0;
  int channels = 0;
  if (codecID == AV_CODEC_ID_AAC) {
    ReadADTSFormat(packet.data, static_cast<size_t>(packet.size), sampleRate, channels);
  } else {
    AVCodecParserContext* parser = ffmpeg.av_parser_init(codecID);
    if (parser == nullptr) {
      // FFmpeg has no parser for this codec and will have none for the next packet either, so the
      // looks are used up at once.
      looks = kMostLooks;
      return;
    }
    AVCodecContext* context = ffmpeg.avcodec_alloc_context3(nullptr);
    if (context != nullptr) {
      // A demuxed packet holds whole frames: its first header is read at once.
      parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
      context->codec_type = AVMEDIA_TYPE_AUDIO;
      context->codec_id = codecID;
      uint8_t* frame = nullptr;
      int frameSize = 0;
      // The frame it returns is not used. The call is made for what the parser writes into the
      // context while reading the header: the sample rate and the channel layout.
      ffmpeg.av_parser_parse2(parser, context, &frame, &frameSize, packet.data, packet.size, AV_NOPTS_VALUE,
                              AV_NOPTS_VALUE, 0);
      sampleRate = context->sample_rate;
      channels = Private::ChannelLayoutChannels(context->ch_layout);
      ffmpeg.avcodec_free_context(&context);
    }
    ffmpeg.av_parser_close(parser);
  }
  // Both values must have been read. With one missing the description stays as it is, and the next
  // packet is another look until eight are spent.
  if (sampleRate <= 0 || channels <= 0) return;
  // Fills gaps and never overwrites: a rate that came with the codec parameters stays even when
  // the frame header names another.
  if (desc.GetSampleRate() <= 0) desc.SetSampleRate(sampleRate);
  if (desc.GetChannels() <= 0) desc.SetChannels(channels);
}

// FFmpeg gives a stream whose rate it could not tell its time base's ticks as the rate (90000
// a second for a transport stream, after a brief probe of a stream without timing in its
// headers): no picture rate, and one that would have the pacing take every picture as far
// off its time.
bool IsPictureRate(const AVRational& r) { return HasRationalTerms(r) && r.num <= 1000LL * r.den; }

// A stream's tables may change several times a second (a station adding and dropping a sound
// or data stream on air), and every program tracker of the process, one per demuxer and a new
// one at each open of a file played round, notes each change: the note writes within the
// engine's line budget.
LogBudgets& ChangeLineBudgets() {
  // Never destroyed: a demuxer may be closed from another unit's static destructor.
  static LogBudgets* const budgets = new LogBudgets();
  return *budgets;
}

}  // namespace

// ---- StreamHelper

StreamHelper::StreamHelper(ProgramTracker* tracker) : tracker_(tracker) {}

// Frees what the stream gathered while it was converted: the Annex B filter, its two packets, the
// ADTS muxer with its parameters, and the layout copy, which may own memory. Each may still be
// null, as they are made when a packet first needs them.
StreamHelper::~StreamHelper() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (bsfCtxMP4ToAnnexB_ != nullptr) ffmpeg.av_bsf_free(&bsfCtxMP4ToAnnexB_);
  for (AVPacket** packet : {&bsfInputPacket_, &bsfOutputPacket_}) {
    if (*packet != nullptr) {
      ffmpeg.av_packet_unref(*packet);
      ffmpeg.av_packet_free(packet);
    }
  }
  if (audioMuxerADTS_ != nullptr) {
    ffmpeg.avformat_free_context(audioMuxerADTS_);
    audioMuxerADTS_ = nullptr;
  }
  if (adtsCodecParameters_ != nullptr) ffmpeg.avcodec_parameters_free(&adtsCodecParameters_);
  ffmpeg.av_channel_layout_uninit(&channelLayoutCopy_);
}

// Compares the stream with the copies of the previous Set, so Set must ask before it overwrites
// them. The bit rate is left out on purpose: it is the value whose drift must not count as a new
// format.
bool StreamHelper::SameFormat(const AVStream* st) const {
  const AVCodecParameters* par = st->codecpar;
  if (!hasCodecPar_ || par == nullptr || avStream_ != st || codecParPointerCopy_ != par) return false;
  const AVCodecParameters& old = codecParCopy_;
  if (old.codec_type != par->codec_type || old.codec_id != par->codec_id || old.format != par->format ||
      old.width != par->width || old.height != par->height || old.sample_rate != par->sample_rate ||
      !Private::ChannelLayoutsEqual(channelLayoutCopy_, par->ch_layout)) {
    return false;
  }
  // Null extradata and a size of 0 or less both count as no bytes, so memcmp never gets a null
  // pointer.
  const size_t size = par->extradata != nullptr && par->extradata_size > 0 ? static_cast<size_t>(par->extradata_size) : 0;
  return size == extraData_.size() && (size == 0 || std::memcmp(par->extradata, extraData_.data(), size) == 0);
}

void StreamHelper::Set(uint32_t index, AVStream* st) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(st != NULL);
  // While reading, FFmpeg's parsers keep replacing the bit rate with a running estimate that
  // starts again from a single frame whenever a parser is set up anew. A stream whose format
  // stayed the same keeps the bit rate it was first described with, so that a rebuild caused
  // by the estimate alone leaves its PMT untouched and nobody downstream restarts for it.
  const bool keepBitRate = describedBitRate_ > 0 && SameFormat(st);
  // Example: a sound first described with 128000 is later estimated at 96000. Changed reports it
  // and a rebuild runs, but the format is the same, so 128000 stays. A stream described with no
  // rate yet takes the first positive one, because keepBitRate needs a value above 0.
  if (!keepBitRate) describedBitRate_ = st->codecpar != nullptr && st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : 0;
  index_ = index;
  avStream_ = st;
  streamIDCopy_ = st->id;
  sampleAspectRatioCopy_ = st->sample_aspect_ratio;
  codecParPointerCopy_ = st->codecpar;
  sampleDesc_.Clear();
  audioFormatLooks_ = 0;
  duration_.InValidate();
  // Puts the stream outside any program until GetStream's program loop claims it. It has to follow
  // the lines that set index_ and avStream_, from which SetProgram works out the PID.
  SetProgram(-1, nullptr);

  const AVCodecParameters* par = st->codecpar;
  ffmpeg.av_channel_layout_uninit(&channelLayoutCopy_);
  // Without codec parameters the stream keeps an empty description, and the copies are cleared so
  // that nothing of an earlier format is compared later.
  if (par == nullptr) {
    hasCodecPar_ = false;
    std::memset(&codecParCopy_, 0, sizeof(codecParCopy_));
    extraData_.clear();
    return;
  }
  hasCodecPar_ = true;
  // The copy serves the comparisons only: its pointers are never followed.
  std::memcpy(&codecParCopy_, par, sizeof(codecParCopy_));
  // A channel layout may point to memory of its own. The raw copy of it is wiped, and a real copy
  // is kept in channelLayoutCopy_, which was released above before being filled again.
  std::memset(&codecParCopy_.ch_layout, 0, sizeof(codecParCopy_.ch_layout));
  ffmpeg.av_channel_layout_copy(&channelLayoutCopy_, &par->ch_layout);
  if (par->extradata_size > 0 && par->extradata != nullptr) {
    extraData_.assign(reinterpret_cast<const char*>(par->extradata), static_cast<size_t>(par->extradata_size));
  } else {
    extraData_.clear();
  }
  // Counted in ticks of the stream's time base: 900000 ticks of 1/90000 are 10 seconds. FFmpeg's
  // mark for an unknown duration is negative, so it fails the test and the duration stays invalid.
  if (st->duration > 0) duration_.Set(st->duration, st->time_base.num, st->time_base.den);

  AVRational frameRate{0, 0};
  // The average rate is preferred, then r_frame_rate. 30000/1001 passes, as 30000 is below 1000 *
  // 1001; 90000/1 does not, as it is above 1000 * 1. With neither usable, frameRate stays 0/0 and
  // the description gets no rate.
  if (IsPictureRate(st->avg_frame_rate)) {
    frameRate = st->avg_frame_rate;
  } else if (IsPictureRate(st->r_frame_rate)) {
    frameRate = st->r_frame_rate;
  }

  int32_t mediaType = par->codec_type;
  // KLV carried as metadata PES is looked up under a media type of its own. The answer can change
  // after the stream was first described, once a packet shows the stream id; ProcessAVPacketBuffer
  // then forces a rebuild so that this line runs again.
  if (par->codec_id == AV_CODEC_ID_SMPTE_KLV && tracker_->IsMetadataPES(index)) {
    mediaType = AVMEDIA_TYPE_KLV;
  }
  Private::MediaTypeInfo info;
  // A failed lookup is logged and the switch below still runs, so the stream keeps a place in the
  // tables.
  if (!Private::GetTypeInfo(info, mediaType, par->codec_id, par->codec_tag)) {
    ZVMAF_LOG_ERROR(tracker_->logger_, "%s: Retrieving Media Info.\n", ZVMAF_DEMUXER_TAG);
  }

  const int codecID = par->codec_id;
  // Reports a codec without a known type. It changes nothing in the description, and the stream
  // stays listed.
  auto unknown = [&](const char* kind) {
    ZVMAF_LOG_ERROR(tracker_->logger_, "%s: TrackNo:%d UnKnown/UnSupported %s CodecID %d:%08X\n",
                    ZVMAF_DEMUXER_TAG, static_cast<int>(index), kind, codecID,
                    static_cast<unsigned>(codecID));
  };
  // The container's aspect ratio, held by the stream, goes before the one in the codec parameters.
  // A resolution is set when both sides are above 0.
  auto aspect = [&](auto* desc) {
    if (par->width > 0 && par->height > 0) desc->SetResolution(par->width, par->height);
    if (HasRationalTerms(st->sample_aspect_ratio)) {
      desc->SetPixelAspectRatio(st->sample_aspect_ratio.num, st->sample_aspect_ratio.den);
    } else if (HasRationalTerms(par->sample_aspect_ratio)) {
      desc->SetPixelAspectRatio(par->sample_aspect_ratio.num, par->sample_aspect_ratio.den);
    }
  };
  switch (info.sampleType_) {
    case mp::SAMPLE_TYPE_AUDIO_CES: {
      media::AudioSampleDesc* desc = sampleDesc_.SetSampleTypeToAudioCES();
      ZVMAF_ASSERT(desc != NULL);
      desc->SetAudioType(info.audioType_);
      desc->SetAudioSubType(info.audioSubType_);
      desc->SetSampleFormat(info.audioSampleFormat_);
      if (par->sample_rate > 0) desc->SetSampleRate(par->sample_rate);
      const int channels = Private::ChannelLayoutChannels(par->ch_layout);
      if (channels > 0) desc->SetChannels(channels);
      // Takes the kept rate and not par->bit_rate, whose running estimate would make the PMT
      // differ at each rebuild. The video and data cases below do the same.
      if (describedBitRate_ > 0) desc->SetBitrate(static_cast<int32_t>(describedBitRate_));
      if (par->block_align > 0) desc->SetBlockAlign(par->block_align);
      if (info.audioType_ == 0) unknown("Audio");
      break;
    }
    case mp::SAMPLE_TYPE_VIDEO_CES: {
      media::VideoSampleDesc* desc = sampleDesc_.SetSampleTypeToVideoCES();
      ZVMAF_ASSERT(desc != NULL);
      desc->SetVideoType(info.videoType_);
      desc->SetVideoSubType(info.videoSubType_);
      if (HasRationalTerms(frameRate)) desc->SetFrameRate(frameRate.num, frameRate.den);
      desc->SetPixelFormat(Private::ConvertFFMPEGPixelFormatActual(par->format));
      aspect(desc);
      if (describedBitRate_ > 0) desc->SetBitrate(static_cast<int32_t>(describedBitRate_));
      if (info.videoType_ == 0) unknown("Video");
      break;
    }
    case mp::SAMPLE_TYPE_IMAGE_CES: {
      media::ImageSampleDesc* desc = sampleDesc_.SetSampleTypeToImageCES();
      ZVMAF_ASSERT(desc != NULL);
      desc->SetImageType(info.imageType_);
      desc->SetImageSubType(info.imageSubType_);
      aspect(desc);
      if (info.imageType_ == 0) unknown("Image");
      break;
    }
    case mp::SAMPLE_TYPE_SUBTITLE_CES: {
      media::SubtitleSampleDesc* desc = sampleDesc_.SetSampleTypeToSubtitleCES();
      ZVMAF_ASSERT(desc != NULL);
      desc->SetSubtitleType(info.subtitleType_);
      desc->SetSubtitleSubType(info.subtitleSubType_);
      aspect(desc);
      if (info.subtitleType_ == 0) unknown("Subtitle");
      break;
    }
    case mp::SAMPLE_TYPE_DATA_CES: {
      media::DataSampleDesc* desc = sampleDesc_.SetSampleTypeToDataCES();
      ZVMAF_ASSERT(desc != NULL);
      desc->SetDataType(info.dataType_);
      desc->SetDataSubType(info.dataSubType_);
      if (describedBitRate_ > 0) desc->SetBitrate(static_cast<int32_t>(describedBitRate_));
      if (info.dataType_ == 0) unknown("Data");
      break;
    }
    default: {
      // A type not handled above is described as data, so the stream still appears in its PMT. The
      // line is limited by a counter of this stream, because Set comes here again at each rebuild.
      media::DataSampleDesc* desc = sampleDesc_.SetSampleTypeToDataCES();
      ZVMAF_ASSERT(desc != NULL);
      if (describedBitRate_ > 0) desc->SetBitrate(static_cast<int32_t>(describedBitRate_));
      const bool print = RateLimitedTurn(unknownCodecTypeCounter_);
      if (print) {
        ZVMAF_LOG_ERROR(tracker_->logger_,
                        "%s: TrackNo:%d UnKnown CodecType %d:%08X CodecID %d:%08X Counter=%lld\n",
                        ZVMAF_DEMUXER_TAG, static_cast<int>(index), static_cast<int>(par->codec_type),
                        static_cast<unsigned>(par->codec_type), codecID, static_cast<unsigned>(codecID),
                        static_cast<long long>(unknownCodecTypeCounter_));
      }
      break;
    }
  }
}

// The PID is FFmpeg's stream id, which for a transport stream is the elementary PID. An id of 0 or
// less is replaced by SyntheticIDBase plus the index, which keeps streams without ids apart.
void StreamHelper::SetProgram(int64_t programIndex, const AVProgram* p) {
  const int32_t pid = (avStream_ != nullptr && avStream_->id > 0) ? avStream_->id
                                                                 : SyntheticIDBase + static_cast<int32_t>(index_);
  if (programIndex >= 0 && p != nullptr) {
    programIndex_ = programIndex;
    sampleDesc_.SetProgramID(p->program_num, pid, p->pmt_pid > 0 ? p->pmt_pid : -1);
    return;
  }
  programIndex_ = -1;
  // Index -1 with no program is the normal way to set a stream free; the line is for a call that
  // gives just one of the two. Either way the stream falls to the super program.
  if ((programIndex >= 0) != (p != nullptr)) ZVMAF_ERROR_PRINTF("%s: FIXME: Invalid State.\n", ZVMAF_DEMUXER_TAG);
  sampleDesc_.SetProgramID(SuperProgramNumber, pid, SuperProgramID);
}

// Asked for each stream at each packet, so pointers and plain numbers are compared before any
// bytes. A true answer makes GetStream rebuild the whole set, not this stream alone.
bool StreamHelper::Changed(uint32_t j, const AVStream* st) const {
  if (index_ != j || avStream_ != st || streamIDCopy_ != st->id ||
      !RationalsEqual(sampleAspectRatioCopy_, st->sample_aspect_ratio) || codecParPointerCopy_ != st->codecpar) {
    return true;
  }
  const AVCodecParameters* par = st->codecpar;
  // The pointers were equal above, so the stream had no parameters at the last Set either: nothing
  // has changed.
  if (par == nullptr) return false;
  const AVCodecParameters& old = codecParCopy_;
  if (old.codec_type != par->codec_type || old.codec_id != par->codec_id || old.extradata_size != par->extradata_size ||
      old.format != par->format || old.width != par->width || old.height != par->height ||
      !RationalsEqual(old.sample_aspect_ratio, par->sample_aspect_ratio)) {
    return true;
  }
  // The sizes are equal by now, so this catches new bytes of the same length, such as another
  // parameter set for the same picture size.
  if (par->extradata != nullptr && par->extradata_size > 0 &&
      static_cast<size_t>(par->extradata_size) == extraData_.size() &&
      std::memcmp(par->extradata, extraData_.data(), extraData_.size()) != 0) {
    return true;
  }
  if (old.codec_type == AVMEDIA_TYPE_AUDIO) {
    if (old.sample_rate != par->sample_rate || !Private::ChannelLayoutsEqual(channelLayoutCopy_, par->ch_layout)) {
      return true;
    }
    // The estimate moves a little with each frame, so small steps are ignored: from 128000 to
    // 130000 is under 2 percent and passes, to 96000 is 25 percent and counts. The comparison is
    // with the rate copied at the last Set, not with the described one. For pictures the bit rate
    // is not looked at.
    if (!math::IsWithinPercent(static_cast<int32_t>(old.bit_rate), static_cast<int32_t>(par->bit_rate), 5)) {
      return true;
    }
  }
  return false;
}

// ---- ProgramHelper

ProgramHelper::~ProgramHelper() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void ProgramHelper::Set(uint32_t index, AVProgram* p) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(p != NULL);
  index_ = index;
  avProgram_ = p;
  // Takes back the state of the previous table; BuildProgramPMT sets it anew, to built or to
  // pending.
  state_ = PSI_STATE_UNSET;
  programNo_ = p->program_num >= 0 ? p->program_num : SyntheticIDBase + static_cast<int32_t>(index);
  idCopy_ = p->id;
  nbStreamIndexesCopy_ = p->nb_stream_indexes;
  programNumCopy_ = p->program_num;
  pmtPIDCopy_ = p->pmt_pid;
  pcrPIDCopy_ = p->pcr_pid;
  pmtVersionCopy_ = p->pmt_version;
  // When FFmpeg empties a program's list, the list of the Set before is saved: with {0, 1} then
  // nothing, lastStreamIndexes_ becomes {0, 1}. GetStream and BuildProgramPMT use it to keep the
  // streams with their program. The saving must come before the assign below, which overwrites
  // streamIndexes_.
  if (p->nb_stream_indexes > 0) {
    lastStreamIndexes_.clear();
  } else {
    lastStreamIndexes_ = streamIndexes_;
  }
  // Each place starts as -1, so a count without an index array leaves entries that readers of the
  // list skip.
  streamIndexes_.assign(p->nb_stream_indexes, -1);
  if (p->stream_index != nullptr) {
    for (unsigned i = 0; i < p->nb_stream_indexes; ++i) streamIndexes_[i] = p->stream_index[i];
  }
}

bool ProgramHelper::Changed(uint32_t k, const AVProgram* p) const {
  if (index_ != k || avProgram_ != p || idCopy_ != p->id || nbStreamIndexesCopy_ != p->nb_stream_indexes ||
      programNumCopy_ != p->program_num || pmtPIDCopy_ != p->pmt_pid || pcrPIDCopy_ != p->pcr_pid ||
      pmtVersionCopy_ != p->pmt_version) {
    return true;
  }
  // With no array to compare, the program is unchanged as long as the copy holds no real index
  // either, just the -1 entries Set leaves in that case.
  if (p->stream_index == nullptr) {
    for (int64_t entry : streamIndexes_) {
      if (entry >= 0) return true;
    }
    return false;
  }
  if (streamIndexes_.size() != p->nb_stream_indexes) return true;
  for (unsigned i = 0; i < p->nb_stream_indexes; ++i) {
    if (streamIndexes_[i] != static_cast<int64_t>(p->stream_index[i])) return true;
  }
  return false;
}

// ---- ProgramTracker

void ProgramTracker::Create(SharedPointer<ProgramTracker>& tracker, const SharedPointer<Logger>& logger,
                            AVFormatContext* avFormatContext, const PSIParser* psiParser) {
  // Lets go of the tracker held so far before the new one is constructed.
  tracker.reset();
  tracker.reset(new ProgramTracker(logger, avFormatContext, psiParser));
}

ProgramTracker::ProgramTracker(const SharedPointer<Logger>& logger, AVFormatContext* avFormatContext,
                               const PSIParser* psiParser)
    : logger_(logger), avFormatContext_(avFormatContext), psiParser_(psiParser) {
  // The context and the PSI parser are borrowed: the destructor frees neither, so both must
  // outlive the tracker. The parser may be null, the context may not.
  ZVMAF_ASSERT(avFormatContext_ != NULL);
}

ProgramTracker::~ProgramTracker() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (qvMP4AudioConfig_ != nullptr) QVAVFormat_MPEG4AudioConfig_DestroyP(&qvMP4AudioConfig_);
  avPacketBuffer_.reset();
  // A plain pointer into streamHelpers_, so it is cleared before the helpers go.
  currentStreamHelper_ = nullptr;
  for (auto& slot : streamHelpers_) slot.reset();
  for (auto& slot : programHelpers_) slot.reset();
  orphanPMT_.reset();
  pat_.reset();
  logger_.reset();
}

// Answers -1 both for a stream without recorded fields and for a recorded type of 0, so callers
// need to test for a positive value alone.
int32_t ProgramTracker::GetPMTStreamType(uint32_t index) const {
  const FormatFields* fields = GetFormatFields(avFormatContext_);
  const StreamFields* stream = fields != nullptr ? fields->FindStream(static_cast<int>(index)) : nullptr;
  return stream != nullptr && stream->qv_pmt_stream_type > 0 ? stream->qv_pmt_stream_type : -1;
}

bool ProgramTracker::IsMetadataPES(uint32_t index) const {
  const int32_t type = GetPMTStreamType(index);
  // The type from the PMT decides when it is known. What the packets showed counts just without a
  // PSI parser, when no table can tell.
  if (type > 0) return type == Private::kStreamTypeMetadataPES;
  return psiParser_ == nullptr && index < metadataPESStreams_.size() && metadataPESStreams_[index];
}

// Answers true once for each stream, at the packet that first shows the metadata stream id. The
// caller rebuilds on true, so answering true for each such packet would rebuild the tables each
// time.
bool ProgramTracker::NoteMetadataPES(const AVPacket& packet) {
  if (psiParser_ != nullptr || packet.stream_index < 0 ||
      static_cast<unsigned>(packet.stream_index) >= avFormatContext_->nb_streams) {
    return false;
  }
  const AVStream* st = avFormatContext_->streams[packet.stream_index];
  if (st == nullptr || st->codecpar == nullptr || st->codecpar->codec_id != AV_CODEC_ID_SMPTE_KLV) return false;
  const size_t index = static_cast<size_t>(packet.stream_index);
  if (index < metadataPESStreams_.size() && metadataPESStreams_[index]) return false;
  size_t size = 0;
  // FFmpeg attaches the PES stream id of a transport stream packet as side data of one byte;
  // without it nothing is concluded and a later packet may still tell.
  const uint8_t* id = ffmpeg.av_packet_get_side_data(&packet, AV_PKT_DATA_MPEGTS_STREAM_ID, &size);
  if (id == nullptr || size < 1 || id[0] != Private::kStreamIDMetadata) return false;
  if (metadataPESStreams_.size() <= index) metadataPESStreams_.resize(index + 1, false);
  metadataPESStreams_[index] = true;
  return true;
}

// One number for the state of all tables: one PAT change and two programs with 1 and 2 changes
// give 4. Without a parser it is -1.
int64_t ProgramTracker::PSIGeneration() const {
  if (psiParser_ == nullptr) return -1;
  int64_t generation = psiParser_->GetPATChangeCount();
  for (const auto& program : psiParser_->GetProgramMaps()) generation += program.second.changeCount;
  return generation;
}

// Takes the next packet and brings the tables up to date before GetOutput is called. A packet the
// last round left behind is dropped with a log line, so the caller should drain GetOutput first.
// An empty buffer is accepted: the tables are still checked, but GetOutput gives nothing without a
// packet.
void ProgramTracker::ProcessAVPacketBuffer(const SharedPointer<AVPacketBuffer>& packetBuffer) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (avPacketBuffer_.HasObject()) {
    if (RateLimitedTurn(packetOverwriteCounter_)) {
      ZVMAF_LOG_ERROR(logger_, "%s: avPacketBuffer was not output.\n", ZVMAF_DEMUXER_TAG);
    }
    avPacketBuffer_.reset();
  }
  avPacketBuffer_ = packetBuffer;
  const int streamIndex = avPacketBuffer_.HasObject() ? avPacketBuffer_->GetAVPacket()->stream_index : -1;
  IncrementWrap(callCounter_, 0);
  const bool metadataPES = avPacketBuffer_.HasObject() && NoteMetadataPES(*avPacketBuffer_->GetAVPacket());
  // The rebuild comes before the helper is chosen, since it may resize the list or make the helper
  // for a stream this very packet introduced.
  if (metadataPES || ChangeDetected(streamIndex)) GetStream();
  // Stays null for a stream index without a helper. GetOutput then still gives the pending tables
  // and drops the packet.
  currentStreamHelper_ = nullptr;
  if (streamIndex >= 0 && static_cast<size_t>(streamIndex) < streamHelpers_.size() &&
      streamHelpers_[streamIndex].HasObject()) {
    currentStreamHelper_ = streamHelpers_[streamIndex].Get();
    currentProgramIndex_ = currentStreamHelper_->programIndex_;
  }
}

// Compares counts first, then each stream and each program with its helper. The equal sizes
// checked on the first line are what make the indexing in both loops valid.
bool ProgramTracker::ChangeDetected(int streamIndex) const {
  const AVFormatContext* ctx = avFormatContext_;
  if (programHelpers_.size() != ctx->nb_programs || streamHelpers_.size() != ctx->nb_streams) return true;
  for (uint32_t j = 0; j < ctx->nb_streams; ++j) {
    const AVStream* st = ctx->streams[j];
    const bool has = streamHelpers_[j].HasObject();
    if (has != (st != nullptr)) return true;
    if (has && streamHelpers_[j]->Changed(j, st)) return true;
  }
  bool anyProgram = false;
  for (uint32_t k = 0; k < ctx->nb_programs; ++k) {
    const AVProgram* p = ctx->programs[k];
    const bool has = programHelpers_[k].HasObject();
    if (has != (p != nullptr)) return true;
    if (p != nullptr) anyProgram = true;
    if (has && programHelpers_[k]->Changed(k, p)) return true;
  }
  // For a context that counts programs but has no program object in any place: the tables are
  // rebuilt when the packet's stream belongs to another program than the stream of the packet
  // before.
  if (ctx->nb_programs > 0 && !anyProgram && streamIndex >= 0 && static_cast<size_t>(streamIndex) < streamHelpers_.size() &&
      streamHelpers_[streamIndex].HasObject() && streamHelpers_[streamIndex]->programIndex_ != currentProgramIndex_) {
    return true;
  }
  // A new PAT or PMT in the bytes we hand FFmpeg (stream types, descriptors, versions).
  if (PSIGeneration() != psiGeneration_) return true;
  // No rebuild has run yet: the first packet always gets its tables, even when no other test found
  // a difference.
  return changeCounter_ == 0;
}

// Fills in the entry that was added last, so it must directly follow the AddStream of the same
// stream. A stream with no recorded fields gets type -1 and an empty descriptor.
void ProgramTracker::AddTSStreamInfo(media::PMT& pmt, const StreamHelper& stream) {
  const FormatFields* fields = GetFormatFields(avFormatContext_);
  const StreamFields* streamFields = fields != nullptr ? fields->FindStream(static_cast<int>(stream.index_)) : nullptr;
  const int32_t type = streamFields != nullptr && streamFields->qv_pmt_stream_type > 0 ? streamFields->qv_pmt_stream_type : -1;
  const std::string empty;
  const std::string& descriptor = streamFields != nullptr ? streamFields->qv_pmt_stream_descriptor : empty;
  const bool set = pmt.SetTSStreamInfoLast(type, reinterpret_cast<const uint8_t*>(descriptor.data()), descriptor.size());
  ZVMAF_ASSERT_TEXT(set, "pmt->SetTSStreamInfo(tsStreamType, tsStreamDesc, tsStreamDescLength)");
}

void ProgramTracker::BuildProgramPMT(ProgramHelper& helper) {
  const AVProgram* p = helper.avProgram_;
  const int32_t pmtPID = (p != nullptr && p->pmt_pid > 0) ? p->pmt_pid : -1;
  const int32_t pcrPID = (p != nullptr && p->pcr_pid > 0) ? p->pcr_pid : -1;
  // The previous table is held on to, so that it can be compared with the new one and put back if
  // they agree.
  SharedPointer<media::PMT> old = helper.pmt_;
  const bool created = media::PMT::Create(helper.pmt_);
  ZVMAF_ASSERT_TEXT(created, "::zvmaf::media::PMT::Create(programHelper->pmt_)");
  media::PMT& pmt = *helper.pmt_;
  pmt.SetPSIVersion(psiVersion_);
  pmt.SetPATSequenceCounter(psiSeq_);
  pmt.SetPMTSequenceCounter(psiSeq_);
  pmt.SetProgramNumber(helper.programNo_);
  pmt.SetPMTProgramID(pmtPID);
  pmt.SetPCRProgramID(pcrPID);
  if (p != nullptr) {
    const FormatFields* fields = GetFormatFields(avFormatContext_);
    const ProgramFields* programFields = fields != nullptr ? fields->FindProgram(p->id) : nullptr;
    if (programFields != nullptr && !programFields->qv_pmt_program_descriptor.empty()) {
      pmt.SetTSProgramDescriptor(programFields->qv_pmt_program_descriptor);
    }
  }
  // An emptied program is built from its previous list. Such a table is complete but is not
  // announced in the PAT, as announced is set for current lists alone.
  const bool useCurrent = !helper.streamIndexes_.empty();
  const std::vector<int64_t>& list = useCurrent ? helper.streamIndexes_ : helper.lastStreamIndexes_;
  bool announced = false;
  for (int64_t index : list) {
    if (index < 0 || static_cast<uint64_t>(index) >= streamHelpers_.size() || !streamHelpers_[index].HasObject()) continue;
    const StreamHelper& s = *streamHelpers_[index];
    // Works on a separate Desc with this program's number and PMT PID, because a stream may be
    // listed by several programs while its helper belongs to the first of them.
    media::Sample::Desc desc(s.sampleDesc_);
    desc.SetProgramNumber(helper.programNo_);
    desc.SetPMTPID(pmtPID);
    const bool added = pmt.AddStream(desc);
    ZVMAF_ASSERT_TEXT(added, "programHelper->pmt_->AddStream(sampleDesc)");
    if (s.avStream_ != nullptr) {
      AddTSStreamInfo(pmt, s);
      if (useCurrent) announced = true;
    }
  }
  if (old.HasObject() && media::PMT::IsEqualPNoPMTPIDTSDescStreamTableMediaDesc(old.Get(), helper.pmt_.Get())) {
    // Consumers keep the very same table object while nothing in it changed.
    old->SetPATSequenceCounter(psiSeq_);
    old->SetPMTSequenceCounter(psiSeq_);
    helper.pmt_ = old;
  }
  // Built means the table exists but waits for nothing; GetOutput gives out pending tables alone.
  // A table put back unchanged becomes pending too when its program is announced, so consumers get
  // it again with the new counters.
  helper.state_ = PSI_STATE_BUILT;
  if (announced) {
    // The PAT must already be the new one of this rebuild, which is why GetStream creates it
    // before it calls here.
    const bool entered = pat_->AddProgram(helper.programNo_, pmtPID);
    ZVMAF_ASSERT_TEXT(entered, "pat_->AddProgram(programHelper->programNo_, pmtPID)");
    helper.state_ = PSI_STATE_PENDING;
  }
}

// Rebuilds everything from FFmpeg's context in a fixed order: the PSI fields, the version, the
// stream helpers, the program helpers that claim streams, then the PAT, each PMT, and the table
// for streams without a program. Each stage reads what the one before has set. Helpers that
// already exist are filled again and not replaced, so their filters and kept bit rates survive.
void ProgramTracker::GetStream() {
  AVFormatContext* ctx = avFormatContext_;
  FormatFields* fields = AttachFormatFields(ctx);
  if (psiParser_ != nullptr) {
    ApplyPSIToFormatContext(*psiParser_, ctx);
    // Stored after the parser's tables were applied, so that ChangeDetected stays quiet until the
    // parser counts another change.
    psiGeneration_ = PSIGeneration();
  }
  IncrementWrap(changeCounter_, 0);
  // A line on the console alone, as it was.
  ZVMAF_LOG_BUDGETED(ChangeLineBudgets(), Clock::Steady()->NowMS(), SharedPointer<Logger>(), Logger::LEVEL_DEBUG,
                     "%s: Stream Change Detected. ChangeCounter=%llu CallCounter=%llu Seq:%lld SeqAlt:%lld\n",
                     ZVMAF_DEMUXER_TAG, static_cast<unsigned long long>(changeCounter_),
                     static_cast<unsigned long long>(callCounter_), static_cast<long long>(fields->qv_seq_no),
                     static_cast<long long>(fields->qv_seq_no_alt));

  patPSIVersion_ = fields->qv_pat_psi_version;
  // Each rebuild ends with a version that differs from the last and is not negative. Example: from
  // no version and a PAT with version 5, it becomes 5; the next rebuild starts with 5 and the loop
  // raises it to 6. If the old version is 0 and the PAT says 0 as well, the loop gives 1.
  const int32_t old = psiVersion_;
  if (old <= 0 && patPSIVersion_ >= 0) psiVersion_ = patPSIVersion_;
  while (psiVersion_ == old || psiVersion_ < 0) {
    IncrementWrap(psiVersion_, 0);
    if (psiVersion_ < 0) psiVersion_ = 0;
  }
  patAssertSeq_ = fields->qv_pat_assert_seq;
  fields->qv_pat_accept_seq = patAssertSeq_;

  // Shrinking destroys the helpers of streams that are gone, with their filters; growing adds
  // empty places that the loop below fills.
  streamHelpers_.resize(ctx->nb_streams);
  ZVMAF_ASSERT_TEXT(streamHelpers_.size() == ctx->nb_streams, "streamListSize == avFormatContext_->nb_streams");
  for (uint32_t j = 0; j < ctx->nb_streams; ++j) {
    AVStream* st = ctx->streams[j];
    SharedPointer<StreamHelper>& dest = streamHelpers_[j];
    if (st == nullptr) {
      dest.reset();
      ZVMAF_ASSERT_FAILED("streamHelper.HasObject() || avStream != NULL");
    }
    AVCodecParameters* par = st->codecpar;
    if (par != nullptr && par->codec_type == AVMEDIA_TYPE_AUDIO &&
        (par->codec_id == AV_CODEC_ID_AAC || par->codec_id == AV_CODEC_ID_MP4ALS || par->codec_id == AV_CODEC_ID_AAC_LATM) &&
        par->extradata_size > 0) {
      // Made for the first such stream and used again for the others and for later rebuilds; the
      // destructor frees it.
      if (qvMP4AudioConfig_ == nullptr) qvMP4AudioConfig_ = QVAVFormat_MPEG4AudioConfig_Create();
      ZVMAF_ASSERT(qvMP4AudioConfig_ != NULL);
      if (QVAVFormat_MPEG4AudioConfig_Decode(qvMP4AudioConfig_, par) != 0 &&
          QVAVFormat_MPEG4AudioConfig_HasData(qvMP4AudioConfig_) != 0) {
        const int sr = QVAVFormat_MPEG4AudioConfig_GetSampleRate(qvMP4AudioConfig_);
        const int ch = QVAVFormat_MPEG4AudioConfig_GetChannels(qvMP4AudioConfig_);
        const int cc = QVAVFormat_MPEG4AudioConfig_GetChanConfig(qvMP4AudioConfig_);
        const int oldChannels = Private::ChannelLayoutChannels(par->ch_layout);
        // The decoded configuration is believed over the parameters. With 24000 Hz in the
        // parameters and 48000 in the configuration, 48000 is written into FFmpeg's own structure.
        // This must come before Set, so that the description and the copies that Changed compares
        // both carry the corrected value.
        if ((sr > 0 && sr != par->sample_rate) || (ch > 0 && ch != oldChannels)) {
          ZVMAF_LOG_ERROR(logger_,
                          "%s: Audio Parameter Change Detected.\n   SampleRate:    %d->%d\n   Channels:      "
                          "%d->%d\n   ChannelConfig: %d\n",
                          ZVMAF_DEMUXER_TAG, par->sample_rate, sr, oldChannels, ch, cc);
          if (sr > 0) par->sample_rate = sr;
          if (ch > 0) {
            // The old layout may own memory and is released before it is replaced by the default
            // layout for the channel count.
            ffmpeg.av_channel_layout_uninit(&par->ch_layout);
            ffmpeg.av_channel_layout_default(&par->ch_layout, ch);
          }
        }
      }
    }
    if (!dest.HasObject()) {
      dest.reset(new StreamHelper(this));
      ZVMAF_ASSERT(dest.HasObject());
    }
    dest->Set(j, st);
  }

  programHelpers_.resize(ctx->nb_programs);
  ZVMAF_ASSERT_TEXT(programHelpers_.size() == ctx->nb_programs, "programListSize == avFormatContext_->nb_programs");
  for (uint32_t k = 0; k < ctx->nb_programs; ++k) {
    AVProgram* p = ctx->programs[k];
    SharedPointer<ProgramHelper>& dest = programHelpers_[k];
    if (p == nullptr) {
      dest.reset();
      continue;
    }
    if (!dest.HasObject()) {
      dest.reset(new ProgramHelper(k));
      ZVMAF_ASSERT(dest.HasObject());
    }
    dest->Set(k, p);
    // While a program lists nothing, its previous streams still count as its own, so they do not
    // slip into the table of streams without a program.
    std::vector<int64_t> listed;
    if (p->nb_stream_indexes > 0 && p->stream_index != nullptr) {
      listed.assign(p->stream_index, p->stream_index + p->nb_stream_indexes);
    } else {
      listed = dest->lastStreamIndexes_;
    }
    for (int64_t index : listed) {
      if (index < 0 || static_cast<uint64_t>(index) >= streamHelpers_.size()) continue;
      StreamHelper* s = streamHelpers_[index].Get();
      // The first program that lists a stream keeps it.
      if (s != nullptr && s->programIndex_ < 0) s->SetProgram(k, p);
    }
  }

  // One number for this rebuild, stamped on the PAT and each PMT made below. It has to be raised
  // before the tables are built, and it goes back to 0 instead of turning negative.
  IncrementWrap(psiSeq_, 0);
  if (psiSeq_ < 0) psiSeq_ = 0;
  // Both go pending at each rebuild, so the tables come out ahead of the packet that caused it.
  patState_ = PSI_STATE_PENDING;
  pmtState_ = PSI_STATE_PENDING;

  SharedPointer<media::PAT> oldPAT = pat_;
  const bool created = media::PAT::Create(pat_);
  ZVMAF_ASSERT_TEXT(created, "::zvmaf::media::PAT::Create(pat_)");
  pat_->SetPSIVersion(psiVersion_);
  pat_->SetPATSequenceCounter(psiSeq_);

  for (auto& helper : programHelpers_) {
    if (helper.HasObject()) BuildProgramPMT(*helper);
  }

  // No program announced itself, which happens when each of them was built from its previous list.
  // The program of the packet in hand is then entered after all, so that its media does not arrive
  // without a PAT entry.
  if (!programHelpers_.empty() && pat_->GetNumPrograms() == 0 && avPacketBuffer_.HasObject()) {
    const int streamIndex = avPacketBuffer_->GetAVPacket()->stream_index;
    if (streamIndex >= 0 && static_cast<size_t>(streamIndex) < streamHelpers_.size() &&
        streamHelpers_[streamIndex].HasObject()) {
      const int64_t programIndex = streamHelpers_[streamIndex]->programIndex_;
      if (programIndex >= 0 && static_cast<uint64_t>(programIndex) < programHelpers_.size() &&
          programHelpers_[programIndex].HasObject() && programHelpers_[programIndex]->pmt_.HasObject()) {
        ProgramHelper& helper = *programHelpers_[programIndex];
        const bool entered = pat_->AddProgram(helper.programNo_, helper.pmt_->GetPMTProgramID());
        ZVMAF_ASSERT_TEXT(entered, "pat_->AddProgram(programHelper->programNo_, programHelper->pmt_->GetPMTProgramID())");
        helper.state_ = PSI_STATE_PENDING;
      }
    }
  }

  // Streams no program claimed are gathered in one table under the super program's number, as for
  // a file format that has no programs. The table is made when the first such stream turns up.
  orphanPMTState_ = PSI_STATE_BUILT;
  SharedPointer<media::PMT> oldOrphan = orphanPMT_;
  orphanPMT_.reset();
  bool orphanAnnounced = false;
  for (auto& slot : streamHelpers_) {
    if (!slot.HasObject() || slot->programIndex_ >= 0) continue;
    if (!orphanPMT_.HasObject()) {
      const bool made = media::PMT::Create(orphanPMT_);
      ZVMAF_ASSERT_TEXT(made, "::zvmaf::media::PMT::Create(orphanPMT_)");
      orphanPMT_->SetPSIVersion(psiVersion_);
      orphanPMT_->SetPATSequenceCounter(psiSeq_);
      orphanPMT_->SetPMTSequenceCounter(psiSeq_);
      orphanPMT_->SetProgramNumber(SuperProgramNumber);
      orphanPMT_->SetPMTProgramID(SuperProgramNumber);
      orphanPMT_->SetPCRProgramID(SuperProgramNumber);
      // Entered in the PAT just when no real program is there. Beside real programs the table is
      // built but stays in the built state, so GetOutput does not give it out.
      if (pat_->GetNumPrograms() == 0) {
        const bool entered = pat_->AddProgram(SuperProgramNumber, SuperProgramID);
        ZVMAF_ASSERT_TEXT(entered, "pat_->AddProgram(SuperProgramNumber, SuperProgramID)");
        orphanAnnounced = true;
      }
    }
    media::Sample::Desc desc(slot->sampleDesc_);
    desc.SetProgramNumber(SuperProgramNumber);
    desc.SetPMTPID(SuperProgramID);
    const bool added = orphanPMT_->AddStream(desc);
    ZVMAF_ASSERT_TEXT(added, "orphanPMT_->AddStream(sampleDesc)");
    if (slot->avStream_ != nullptr) AddTSStreamInfo(*orphanPMT_, *slot);
  }
  // As with the program tables, an equal old table is put back, with the counters brought up to
  // date.
  if (orphanPMT_.HasObject()) {
    if (oldOrphan.HasObject() && media::PMT::IsEqualPNoPMTPIDTSDescStreamTableMediaDesc(oldOrphan.Get(), orphanPMT_.Get())) {
      oldOrphan->SetPATSequenceCounter(psiSeq_);
      oldOrphan->SetPMTSequenceCounter(psiSeq_);
      orphanPMT_ = oldOrphan;
    }
    if (orphanAnnounced) orphanPMTState_ = PSI_STATE_PENDING;
  }

  // Done last, because the program map is complete only after the program tables and the table of
  // unclaimed streams had their chance to add an entry. The old object stays in use while the map
  // is equal, yet it is still sent, as patState_ is pending.
  if (oldPAT.HasObject() && media::PAT::IsEqualProgramMap(oldPAT.Get(), pat_.Get())) {
    oldPAT->SetPATSequenceCounter(psiSeq_);
    pat_ = oldPAT;
  }
}

// ---- Output

bool ProgramTracker::ConvertToAnnexB(StreamHelper& helper, const AVPacket& input,
                                     SharedPointer<AVPacketBuffer>& output) {
  // Changes length-prefixed pictures to start codes with FFmpeg's bitstream filter, which is kept
  // in the helper from packet to packet. False means the packet cannot go on; true with an empty
  // output leaves the caller with the packet it had.
  const AVStream* st = helper.avStream_;
  // The parameters the filter was set up with are its memory of the extradata. When the stream's
  // extradata differs, for instance after a change of parameter sets, the filter is made anew.
  if (helper.bsfCtxMP4ToAnnexB_ == nullptr ||
      !Private::AVCodecParametersExtraDataIsEqual(helper.bsfCtxMP4ToAnnexB_->par_in, st->codecpar)) {
    ZVMAF_LOG_NOTICE(logger_, "%s: Creating 'MP4ToAnnexB' Bitstream Filter.\n", ZVMAF_DEMUXER_TAG);
    const char* name = "h264_mp4toannexb";
    if (st->codecpar->codec_id == AV_CODEC_ID_HEVC) name = "hevc_mp4toannexb";
#if LIBAVCODEC_VERSION_MAJOR >= 60
    if (st->codecpar->codec_id == AV_CODEC_ID_VVC) name = "vvc_mp4toannexb";
#endif
    const AVBitStreamFilter* filter = ffmpeg.av_bsf_get_by_name(name);
    if (filter == nullptr) {
      ZVMAF_LOG_ERROR(logger_, "%s: Obtaining 'MP4ToAnnexB' Bitstream Filter.\n", ZVMAF_DEMUXER_TAG);
      return false;
    }
    if (helper.bsfCtxMP4ToAnnexB_ != nullptr) ffmpeg.av_bsf_free(&helper.bsfCtxMP4ToAnnexB_);
    const int allocated = ffmpeg.av_bsf_alloc(filter, &helper.bsfCtxMP4ToAnnexB_);
    if (allocated != 0 || helper.bsfCtxMP4ToAnnexB_ == nullptr) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Allocating 'MP4ToAnnexB' Bitstream Filter.\n",
                      ZVMAF_DEMUXER_TAG, Private::AVErrorToString(allocated).c_str());
      if (helper.bsfCtxMP4ToAnnexB_ != nullptr) ffmpeg.av_bsf_free(&helper.bsfCtxMP4ToAnnexB_);
      return false;
    }
    AVBSFContext* bsf = helper.bsfCtxMP4ToAnnexB_;
    ZVMAF_ASSERT_TEXT(bsf->par_in != nullptr, "streamHelper->bsfCtxMP4ToAnnexB_->par_in != NULL");
    ZVMAF_ASSERT_TEXT(bsf->par_out != nullptr, "streamHelper->bsfCtxMP4ToAnnexB_->par_out != NULL");
    // A filter reads its input parameters and time base in av_bsf_init, so they must be in place
    // before that call.
    ffmpeg.avcodec_parameters_copy(bsf->par_in, st->codecpar);
    ffmpeg.avcodec_parameters_copy(bsf->par_out, st->codecpar);
    bsf->time_base_in = st->time_base;
    bsf->time_base_out = st->time_base;
    const int initialised = ffmpeg.av_bsf_init(bsf);
    if (initialised != 0) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Initializing 'MP4ToAnnexB' Bitstream Filter.\n",
                      ZVMAF_DEMUXER_TAG, Private::AVErrorToString(initialised).c_str());
      // Freeing also sets the pointer to null, so the next packet tries to create the filter again
      // and never meets one that was not initialised.
      ffmpeg.av_bsf_free(&helper.bsfCtxMP4ToAnnexB_);
      return false;
    }
  }
  if (helper.bsfInputPacket_ == nullptr) helper.bsfInputPacket_ = ffmpeg.av_packet_alloc();
  if (helper.bsfInputPacket_ == nullptr) {
    ZVMAF_LOG_ERROR(logger_, "%s: Allocating Input AVPacket for 'MP4ToAnnexB' Bitstream Filter.\n",
                    ZVMAF_DEMUXER_TAG);
    return false;
  }
  if (helper.bsfOutputPacket_ == nullptr) helper.bsfOutputPacket_ = ffmpeg.av_packet_alloc();
  if (helper.bsfOutputPacket_ == nullptr) {
    ZVMAF_LOG_ERROR(logger_, "%s: Allocating Output AVPacket for 'MP4ToAnnexB' Bitstream Filter.\n",
                    ZVMAF_DEMUXER_TAG);
    return false;
  }
  // The filter takes over the packet it is sent, so it gets a reference of its own and the
  // caller's packet stays whole.
  const int referenced = ffmpeg.av_packet_ref(helper.bsfInputPacket_, &input);
  if (referenced < 0) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Initializing 'MP4ToAnnexB' Bitstream Filter Input.\n",
                    ZVMAF_DEMUXER_TAG, Private::AVErrorToString(referenced).c_str());
    return false;
  }
  const int sent = ffmpeg.av_bsf_send_packet(helper.bsfCtxMP4ToAnnexB_, helper.bsfInputPacket_);
  if (sent != 0) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Sending Input to 'MP4ToAnnexB' Bitstream Filter.\n",
                    ZVMAF_DEMUXER_TAG, Private::AVErrorToString(sent).c_str());
    // The filter keeps nothing of a refused packet: our reference goes.
    ffmpeg.av_packet_unref(helper.bsfInputPacket_);
  }
  // Drains the filter completely, since FFmpeg may refuse the next input while output is waiting.
  // One output per input is expected: the first is kept, and further ones are logged and dropped.
  for (;;) {
    ffmpeg.av_packet_unref(helper.bsfOutputPacket_);
    const int received = ffmpeg.av_bsf_receive_packet(helper.bsfCtxMP4ToAnnexB_, helper.bsfOutputPacket_);
    if (received == 0) {
      if (output.HasObject()) {
        ZVMAF_LOG_ERROR(logger_, "%s: FIX ME: Data Lost in the Filter.\n", ZVMAF_DEMUXER_TAG);
      } else if (helper.bsfOutputPacket_->data == nullptr || helper.bsfOutputPacket_->size <= 0) {
        ZVMAF_LOG_ERROR(logger_, "%s: FIX ME: UnExpected Output Data/Size.\n", ZVMAF_DEMUXER_TAG);
      } else if (!AVPacketBuffer::ReferenceFrom(output, helper.bsfOutputPacket_)) {
        ZVMAF_LOG_ERROR(logger_, "%s: Referencing Sample Buffer.\n", ZVMAF_DEMUXER_TAG);
        ffmpeg.av_packet_unref(helper.bsfOutputPacket_);
        return false;
      }
      continue;
    }
    // The filter wants more input, which is the normal end of the loop; any other code is logged
    // before the loop ends.
    if (received == AVERROR(EAGAIN)) break;
    if (received == AVERROR_EOF) {
      ZVMAF_LOG_ERROR(logger_, "%s: UnExpected EOF Result.\n", ZVMAF_DEMUXER_TAG);
    } else {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Retrieving Output from 'MP4ToAnnexB' Bitstream Filter.\n",
                      ZVMAF_DEMUXER_TAG, Private::AVErrorToString(received).c_str());
    }
    break;
  }
  ffmpeg.av_packet_unref(helper.bsfOutputPacket_);
  return true;
}

// Puts an ADTS header before a raw AAC frame by running it through FFmpeg's "adts" muxer into a
// memory buffer. The muxer stays with the stream; the buffer lives for one packet. The input is
// altered for the write and put back, hence the reference that is not const.
bool ProgramTracker::FrameADTS(StreamHelper& helper, AVPacket& input, SharedPointer<AVPacketBuffer>& output) {
  const AVStream* st = helper.avStream_;
  // Built for the first packet and again when the extradata differs from the copy it was built
  // with, because the header fields come from that configuration.
  if (helper.audioMuxerADTS_ == nullptr || helper.adtsCodecParameters_ == nullptr ||
      !Private::AVCodecParametersExtraDataIsEqual(helper.adtsCodecParameters_, st->codecpar)) {
    ZVMAF_LOG_NOTICE(logger_, "%s: Creating ADTS Format Filter.\n", ZVMAF_DEMUXER_TAG);
    if (!Private::AVCodecParametersAllocateAndCopy(&helper.adtsCodecParameters_, st->codecpar)) {
      ZVMAF_LOG_ERROR(logger_, "%s: Allocating Codec Parameters.\n", ZVMAF_DEMUXER_TAG);
      if (helper.adtsCodecParameters_ != nullptr) ffmpeg.avcodec_parameters_free(&helper.adtsCodecParameters_);
      return false;
    }
    if (helper.audioMuxerADTS_ != nullptr) ffmpeg.avformat_free_context(helper.audioMuxerADTS_);
    helper.audioMuxerADTS_ = ffmpeg.avformat_alloc_context();
    ZVMAF_ASSERT_TEXT(helper.audioMuxerADTS_ != nullptr, "streamHelper->audioMuxerADTS_ != NULL");
    AVFormatContext* muxer = helper.audioMuxerADTS_;
    // FFmpeg versions differ in whether oformat points to a const object; the cast to the member's
    // own type compiles with either.
    muxer->oformat = const_cast<decltype(muxer->oformat)>(ffmpeg.av_guess_format("adts", nullptr, nullptr));
    // Setting the pointer to null matters as much as freeing: it makes the next packet build the
    // muxer again.
    auto dropMuxer = [&helper]() {
      ffmpeg.avformat_free_context(helper.audioMuxerADTS_);
      helper.audioMuxerADTS_ = nullptr;
    };
    if (muxer->oformat == nullptr) {
      ZVMAF_LOG_ERROR(logger_, "%s: Initializing ADTS Format Filter.\n", ZVMAF_DEMUXER_TAG);
      dropMuxer();
      return false;
    }
    AVStream* adtsStream = ffmpeg.avformat_new_stream(muxer, nullptr);
    ZVMAF_ASSERT(adtsStream != NULL);
    if (adtsStream->codecpar == nullptr) adtsStream->codecpar = ffmpeg.avcodec_parameters_alloc();
    ZVMAF_ASSERT(adtsStream->codecpar != NULL);
    const int copied = ffmpeg.avcodec_parameters_copy(adtsStream->codecpar, helper.adtsCodecParameters_);
    if (copied < 0) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Initializing ADTS Format Filter.\n", ZVMAF_DEMUXER_TAG,
                      Private::AVErrorToString(copied).c_str());
    }
    // Written once for each muxer, while no buffer is attached; the buffers opened below then
    // receive the framed packets.
    const int header = ffmpeg.avformat_write_header(muxer, nullptr);
    if (header < 0) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Initializing ADTS Format Filter.\n", ZVMAF_DEMUXER_TAG,
                      Private::AVErrorToString(header).c_str());
      dropMuxer();
      return false;
    }
  }
  AVFormatContext* muxer = helper.audioMuxerADTS_;
  const int ffmpegError = ffmpeg.avio_open_dyn_buf(&muxer->pb);
  ZVMAF_ASSERT(ffmpegError == 0);
  ZVMAF_ASSERT_TEXT(muxer->pb != nullptr, "streamHelper->audioMuxerADTS_->pb != NULL");
  const int64_t pts = input.pts, dts = input.dts;
  const int streamIndex = input.stream_index;
  // The muxer has one stream, with index 0, and works without times here. The saved values return
  // directly after the write, whatever its result, because CreateFromData below takes this packet
  // along with the new bytes.
  input.pts = AV_NOPTS_VALUE;
  input.dts = AV_NOPTS_VALUE;
  input.stream_index = 0;
  const int written = ffmpeg.av_write_frame(muxer, &input);
  input.pts = pts;
  input.dts = dts;
  input.stream_index = streamIndex;
  uint8_t* data = nullptr;
  // Closing hands the bytes to us and frees the I/O context, so pb is set to null and data must be
  // freed on each way out. It is done before the write result is looked at, or a failed write
  // would leave the buffer open.
  const int size = ffmpeg.avio_close_dyn_buf(muxer->pb, &data);
  muxer->pb = nullptr;
  if (written < 0) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Formatting AAC Audio.\n", ZVMAF_DEMUXER_TAG,
                    Private::AVErrorToString(written).c_str());
    ffmpeg.av_freep(&data);
    return false;
  }
  if (size <= 0 || data == nullptr) {
    ZVMAF_LOG_ERROR(logger_, "%s: Formatting AAC Audio.\n", ZVMAF_DEMUXER_TAG);
    ffmpeg.av_freep(&data);
    return false;
  }
  // A dynamic buffer has no input padding behind its bytes: the packet gets a padded copy.
  uint8_t* padded = Private::AVMallocCopyPadded(data, static_cast<size_t>(size), Private::kInputPadding);
  ffmpeg.av_freep(&data);
  // On success the new packet buffer owns the padded bytes; on failure they are still ours and are
  // freed here. Freeing is harmless when the copy itself failed and the pointer is null.
  if (padded == nullptr || !AVPacketBuffer::CreateFromData(output, input, padded, size)) {
    ZVMAF_LOG_ERROR(logger_, "%s: Allocating Sample Buffer.\n", ZVMAF_DEMUXER_TAG);
    ffmpeg.av_freep(&padded);
    return false;
  }
  return true;
}

int64_t ProgramTracker::SoundStampInSequence(StreamHelper& helper, const AVCodecParameters* par,
                                             const AVPacket& packet, int64_t stamp) const {
  // Without the option the stamp passes through untouched and nothing is remembered.
  if (!stampSoundInSequence_) return stamp;
  if (stamp == AV_NOPTS_VALUE) stamp = helper.nextSoundStamp_;
  // Example: no duration, 1024 samples a frame at 48000 Hz and a time base of 1/90000 give 1920
  // ticks. A packet stamped 9000 sets the next stamp to 10920, which a following packet without a
  // stamp then receives. A packet with a stamp keeps it and starts the count afresh from there.
  int64_t ticks = packet.duration;
  if (ticks <= 0 && par != nullptr && par->frame_size > 0 && par->sample_rate > 0) {
    const AVRational rate{1, par->sample_rate};
    ticks = ffmpeg.av_rescale_q(par->frame_size, rate, helper.avStream_->time_base);
  }
  // With no stamp or no known length the count is dropped, so a later packet without a stamp stays
  // without one instead of getting an old value.
  helper.nextSoundStamp_ = stamp != AV_NOPTS_VALUE && ticks > 0 ? stamp + ticks : AV_NOPTS_VALUE;
  return stamp;
}

// Gives one sample for each call: the PAT, then the pending PMTs one by one, then the table of
// unclaimed streams, and last the packet itself. Table calls leave the packet where it is, so the
// caller repeats until false. False also comes when a packet is dropped on the way.
bool ProgramTracker::GetOutput(media::MutableSample& outputSample) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  outputSample.reset();
  // Pending tables wait as well: nothing is given out until a packet is in hand.
  if (!avPacketBuffer_.HasObject()) return false;

  if (patState_ == PSI_STATE_PENDING) {
    patState_ = PSI_STATE_DONE;
    if (pat_.HasObject()) {
      const bool made = outputSample.NewPAT(pat_.GetRef());
      ZVMAF_ASSERT_TEXT(made, "outputSample.NewPAT(pat_.GetRef())");
      ZVMAF_ASSERT(outputSample.IsPAT());
      return true;
    }
    if (RateLimitedTurn(patFailureCounter_)) {
      ZVMAF_LOG_ERROR(logger_, "%s: FIXME: PAT was not constructed properly.\n", ZVMAF_DEMUXER_TAG);
    }
  }
  if (pmtState_ == PSI_STATE_PENDING) {
    for (auto& helper : programHelpers_) {
      if (!helper.HasObject() || helper->state_ != PSI_STATE_PENDING || !helper->pmt_.HasObject()) continue;
      // Marked before the return, so the next call goes on with the next program. When the loop
      // finds none left, pmtState_ is done and later calls pass over it.
      helper->state_ = PSI_STATE_DONE;
      const bool made = outputSample.NewPMT(helper->pmt_.GetRef());
      ZVMAF_ASSERT_TEXT(made, "outputSample.NewPMT((*prIT)->pmt_.GetRef())");
      ZVMAF_ASSERT(outputSample.IsPMT());
      return true;
    }
    pmtState_ = PSI_STATE_DONE;
  }
  if (orphanPMTState_ == PSI_STATE_PENDING) {
    orphanPMTState_ = PSI_STATE_DONE;
    if (orphanPMT_.HasObject()) {
      const bool made = outputSample.NewPMT(orphanPMT_.GetRef());
      ZVMAF_ASSERT_TEXT(made, "outputSample.NewPMT(orphanPMT_.GetRef())");
      ZVMAF_ASSERT(outputSample.IsPMT());
      return true;
    }
  }

  // The packet is taken out before anything can fail. Whatever return is reached below, the next
  // call finds no packet and cannot try the same one again.
  SharedPointer<AVPacketBuffer> input = avPacketBuffer_;
  avPacketBuffer_.reset();
  StreamHelper* helper = currentStreamHelper_;
  currentStreamHelper_ = nullptr;
  if (helper == nullptr) return false;
  AVPacket* packet = input->GetAVPacket();
  const AVFormatContext* ctx = avFormatContext_;
  // FFmpeg's stream list must still hold the stream this helper was set up for; otherwise the
  // packet would be described with another stream's format or a stale pointer would be followed.
  if (static_cast<int>(helper->index_) != packet->stream_index || helper->avStream_ == nullptr ||
      helper->index_ >= ctx->nb_streams || ctx->streams[helper->index_] != helper->avStream_) {
    if (RateLimitedTurn(streamMismatchCounter_)) {
      ZVMAF_LOG_ERROR(logger_, "%s: avPacketBuffer was not output.\n", ZVMAF_DEMUXER_TAG);
    }
    return false;
  }
  const AVStream* st = helper->avStream_;
  bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  // A stream marked to be discarded should give no packets, so one that does is dropped with a
  // limited log line.
  if (st->discard == AVDISCARD_ALL) {
    if (RateLimitedTurn(discardedStreamCounter_)) {
      ZVMAF_LOG_ERROR(logger_, "%s: UnExpected Stream Found.\n", ZVMAF_DEMUXER_TAG);
    }
    return false;
  }

  SharedPointer<AVPacketBuffer> output;
  const AVCodecParameters* metaSource = st->codecpar;
  const AVCodecParameters* par = st->codecpar;
  if (par != nullptr) {
    const bool hasData = packet->data != nullptr && packet->size > 0;
    // Three bytes are the shortest start code, 00 00 01; with less there is nothing to tell the
    // two forms apart by.
    const bool hasExtra = par->extradata != nullptr && par->extradata_size >= 3;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && hasExtra && hasData &&
        (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC
#if LIBAVCODEC_VERSION_MAJOR >= 60
         || par->codec_id == AV_CODEC_ID_VVC
#endif
         ) &&
        !HasAnnexBStartCode(par->extradata, par->extradata_size == 3 ? 3 : 4)) {
      // Extradata that does not begin with a start code is the configuration record of MP4, and
      // its pictures carry lengths in place of start codes.
      if (!ConvertToAnnexB(*helper, *packet, output)) return false;
      if (output.HasObject()) {
        input = output;
        packet = input->GetAVPacket();
        // Emptied again, because further down an output that is set means the bytes are ready,
        // while this packet still has the parameter set filter to pass.
        output.reset();
      }
    }
    // Asked again, since the packet may be the converted one by now.
    const bool hasDataNow = packet->data != nullptr && packet->size > 0;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && hasExtra && hasDataNow &&
        (par->codec_id == AV_CODEC_ID_H264 || par->codec_id == AV_CODEC_ID_HEVC)) {
      AVReAllocHelper rebuilt;
      const ParameterSetFilter::Result result = helper->parameterSetFilter_.Apply(
          par->extradata, par->extradata_size, packet->data, packet->size, helper->sampleDesc_.GetVideoType(), key,
          rebuilt, logger_);
      // The filter may hold a picture back, which ends this call without a sample. When it
      // injects, the packet is replaced by one with the rebuilt bytes; in the remaining case it
      // goes on unchanged.
      if (result == ParameterSetFilter::Result::kDropped) return false;
      if (result == ParameterSetFilter::Result::kInjected) {
        SharedPointer<AVPacketBuffer> replaced;
        if (!AVPacketBuffer::CreateFromData(replaced, *packet, rebuilt.data_, static_cast<int>(rebuilt.size_))) {
          ZVMAF_LOG_ERROR(logger_, "%s: Creating AVPacketBuffer.\n", ZVMAF_DEMUXER_TAG);
          return false;
        }
        // The new packet buffer owns the bytes now, so the helper must let go of them before it is
        // destroyed.
        rebuilt.data_ = nullptr;
        input = replaced;
        packet = input->GetAVPacket();
      }
    }
    // An ADTS frame begins with twelve set bits. The bytes FF F1 give FFF0 under the mask and are
    // left alone; 21 10 gives 2110, a raw frame that needs the header. Without extradata there is
    // no configuration to build a header from, so such a packet passes as it is.
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id == AV_CODEC_ID_AAC && par->extradata_size > 0 &&
        par->extradata != nullptr && packet->data != nullptr && packet->size > 1 &&
        (((packet->data[0] << 8) | packet->data[1]) & 0xFFF0) != 0xFFF0) {
      if (!FrameADTS(*helper, *packet, output)) return false;
      metaSource = helper->adtsCodecParameters_;
    }
  }
  // The packet read is the sample's own from here (nothing else holds it), so it is handed on
  // as it is; only a packet that does not own its bytes is referenced into one that does.
  if (!output.HasObject() && packet->buf != nullptr) output = input;
  if (!output.HasObject() && !AVPacketBuffer::ReferenceFrom(output, *packet)) {
    ZVMAF_LOG_ERROR(logger_, "%s: Allocating Sample Buffer.\n", ZVMAF_DEMUXER_TAG);
    return false;
  }
  if (par != nullptr && par->codec_type == AVMEDIA_TYPE_AUDIO) {
    media::AudioSampleDesc* audio = helper->sampleDesc_.GetAudioSampleDesc();
    // Comes before the sample is made, so a format learned from this very packet is already in its
    // description. It is stored in the helper and serves the packets after it too.
    if (audio != nullptr) LearnAudioFormat(*audio, helper->audioFormatLooks_, par->codec_id, *packet);
  }
  const SharedPointer<Buffer> payload(output);
  if (!outputSample.NewMediaSample(helper->sampleDesc_, payload)) {
    ZVMAF_LOG_ERROR(logger_, "%s: Allocating Media Sample.\n", ZVMAF_DEMUXER_TAG);
    outputSample.reset();
    return false;
  }
  // The codec's extradata travels with the sample as a metadata entry, for a decoder that needs
  // it. For sound framed here it is taken from the parameters the ADTS muxer was built with.
  // Failing to get an entry is not an error: the sample goes out without it.
  if (metaSource != nullptr && metaSource->extradata_size > 0 && metaSource->extradata != nullptr) {
    media::MetaData* list = outputSample.GetMetaData();
    media::MetaData::Entry* entry = list != nullptr ? list->Append() : nullptr;
    if (entry != nullptr) {
      entry->set_metadata_type(mp::METADATA_TYPE_FFMPEG_HINTS);
      entry->set_metadata_subtype(mp::METADATA_SUBTYPE_FFMPEG_EXTRADATA);
      entry->set_metadata(std::string(reinterpret_cast<const char*>(metaSource->extradata),
                                      static_cast<size_t>(metaSource->extradata_size)));
    }
  }

  // Times are read from the packet that is handed on, in ticks of the demuxed stream's time base.
  // A stamp of 180000 with 1/90000 means 2 seconds.
  const AVPacket* out = output->GetAVPacket();
  const AVRational tb = st->time_base;
  auto stamp = [&tb](TimeStamp* target, int64_t value) {
    if (target != nullptr) target->Set(value, tb.num, tb.den);
  };
  const bool hasPTS = out->pts != AV_NOPTS_VALUE;
  const bool hasDTS = out->dts != AV_NOPTS_VALUE;
  media::Sample::Desc* desc = outputSample.GetSampleDesc();
  switch (desc->GetSampleType()) {
    case mp::SAMPLE_TYPE_VIDEO_CES: {
      media::VideoSampleDesc* video = desc->GetVideoSampleDesc();
      // Set for key pictures alone; for the others the field is left as the stream's description
      // has it.
      if (key) video->SetKeyFrame(true);
      if (hasPTS) stamp(video->GetPresentationTimeStamp(), out->pts);
      if (hasDTS) stamp(video->GetDecodeTimeStamp(), out->dts);
      if (out->duration > 0) stamp(video->GetDuration(), out->duration);
      break;
    }
    case mp::SAMPLE_TYPE_AUDIO_CES:
    case mp::SAMPLE_TYPE_SUBTITLE_CES:
    case mp::SAMPLE_TYPE_IMAGE_CES: {
      media::SampleDescBase* base = desc->GetSampleDescBase();
      // These kinds have one time stamp, so the decode time steps in when no presentation time is
      // there. With neither, the stamp stays unset, unless the sequence count below supplies one
      // for sound.
      int64_t at = hasPTS ? out->pts : hasDTS ? out->dts : AV_NOPTS_VALUE;
      if (desc->GetSampleType() == mp::SAMPLE_TYPE_AUDIO_CES) {
        at = SoundStampInSequence(*helper, par, *out, at);
      }
      if (at != AV_NOPTS_VALUE) stamp(base->GetPresentationTimeStamp(), at);
      if (out->duration > 0) stamp(base->GetDuration(), out->duration);
      break;
    }
    case mp::SAMPLE_TYPE_DATA_CES: {
      media::DataSampleDesc* data = desc->GetDataSampleDesc();
      // Data follows the same rule with its single time stamp: presentation time first, then
      // decode time, else none.
      if (hasPTS) {
        stamp(data->GetTimeStamp(), out->pts);
      } else if (hasDTS) {
        stamp(data->GetTimeStamp(), out->dts);
      }
      if (out->duration > 0) stamp(data->GetDuration(), out->duration);
      break;
    }
    // An unexpected kind is logged but still handed on, without times.
    default:
      ZVMAF_LOG_ERROR(logger_, "%s: UnSupported Media Type '%s'.\n", ZVMAF_DEMUXER_TAG,
                      desc->GetSampleTypeFullName());
      break;
  }
  return true;
}

}  // namespace FFMPEG
}  // namespace zvmaf
