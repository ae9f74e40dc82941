// The demuxer's program tracker: what it knows of the programs and streams of one open
// input. After every packet read it stores the packet, checks cheaply whether libavformat's
// programs or streams changed, and only on a change rebuilds one StreamHelper per stream,
// one ProgramHelper per program, the PAT, one PMT per program and an orphan PMT for the
// streams of no program. GetOutput then hands out the pending PAT and PMTs, one per call,
// and the stored packet as a media sample, in Annex B and ADTS form where the engine's
// decoders need it.
//
// Used by the demuxer's worker thread alone (and by the opening thread before it reads).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_packet_buffer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_parameter_set_filter.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_psi.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_qvav.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace FFMPEG {

class ProgramTracker;

constexpr int32_t PSI_STATE_UNSET = 0;
constexpr int32_t PSI_STATE_PENDING = 1;
constexpr int32_t PSI_STATE_BUILT = 2;
constexpr int32_t PSI_STATE_DONE = 3;

// The program number and PMT PID of the streams in no program, and the base of synthetic
// PIDs and program numbers: all above what an MPEG-TS can carry.
constexpr int32_t SuperProgramNumber = 0x10000;
constexpr int32_t SuperProgramID = 0x10000;
constexpr int32_t SyntheticIDBase = 65537;

class StreamHelper {
 public:
  static constexpr uint32_t MAGIC = 'FDXR';

  explicit StreamHelper(ProgramTracker* tracker);
  ~StreamHelper();
  StreamHelper(const StreamHelper&) = delete;
  StreamHelper& operator=(const StreamHelper&) = delete;

  void Set(uint32_t index, AVStream* avStream);
  void SetProgram(int64_t programIndex, const AVProgram* avProgram);
  // Whether stream `index` of the context is no longer what the last Set saw.
  bool Changed(uint32_t index, const AVStream* avStream) const;
  // Whether the stream still has the codec, layout and extradata the last Set saw.
  bool SameFormat(const AVStream* avStream) const;

  ProgramTracker* tracker_;
  media::Sample::Desc sampleDesc_;
  int64_t programIndex_ = -1;
  uint32_t index_ = 0;
  AVStream* avStream_ = nullptr;
  // What the change detection compares, taken at the last Set.
  int streamIDCopy_ = 0;
  AVRational sampleAspectRatioCopy_{0, 0};
  const AVCodecParameters* codecParPointerCopy_ = nullptr;
  bool hasCodecPar_ = false;
  AVCodecParameters codecParCopy_{};
  AVChannelLayout channelLayoutCopy_{};
  std::string extraData_;
  // The bit rate the descriptor carries (0: none known).
  int64_t describedBitRate_ = 0;
  TimeStamp duration_;
  AVBSFContext* bsfCtxMP4ToAnnexB_ = nullptr;
  AVPacket* bsfInputPacket_ = nullptr;
  AVPacket* bsfOutputPacket_ = nullptr;
  ParameterSetFilter parameterSetFilter_;
  AVFormatContext* audioMuxerADTS_ = nullptr;
  AVCodecParameters* adtsCodecParameters_ = nullptr;
  uint64_t unknownCodecTypeCounter_ = 0;
  // Frames of this stream whose header was read for the sound's rate and channels, which a
  // brief probe leaves unknown; the first few are read at most.
  int audioFormatLooks_ = 0;
  // The stamp of the sound frame after the last one handed out, AV_NOPTS_VALUE when unknown.
  int64_t nextSoundStamp_ = AV_NOPTS_VALUE;
  uint32_t magic_ = MAGIC;
};

class ProgramHelper {
 public:
  static constexpr uint32_t MAGIC = 'FDXR';

  explicit ProgramHelper(uint32_t index) : index_(index) {}
  ~ProgramHelper();
  ProgramHelper(const ProgramHelper&) = delete;
  ProgramHelper& operator=(const ProgramHelper&) = delete;

  void Set(uint32_t index, AVProgram* avProgram);
  bool Changed(uint32_t index, const AVProgram* avProgram) const;

  int32_t state_ = PSI_STATE_UNSET;
  SharedPointer<media::PMT> pmt_;
  int32_t programNo_ = -1;
  uint32_t index_ = 0;
  AVProgram* avProgram_ = nullptr;
  // The compared fields of the AVProgram at the last Set.
  int idCopy_ = 0;
  unsigned nbStreamIndexesCopy_ = 0;
  int programNumCopy_ = 0;
  int pmtPIDCopy_ = 0;
  int pcrPIDCopy_ = 0;
  int pmtVersionCopy_ = 0;
  std::vector<int64_t> streamIndexes_;
  std::vector<int64_t> lastStreamIndexes_;
  uint32_t magic_ = MAGIC;
};

class ProgramTracker {
 public:
  static constexpr uint32_t MAGIC = 'FDXR';

  // `psiParser` reads the program tables of the bytes our custom I/O hands FFmpeg; null when
  // FFmpeg reads them itself (stream types then stay unknown).
  static void Create(SharedPointer<ProgramTracker>& tracker, const SharedPointer<Logger>& logger,
                     AVFormatContext* avFormatContext, const PSIParser* psiParser = nullptr);

  ProgramTracker(const SharedPointer<Logger>& logger, AVFormatContext* avFormatContext, const PSIParser* psiParser);
  ~ProgramTracker();
  ProgramTracker(const ProgramTracker&) = delete;
  ProgramTracker& operator=(const ProgramTracker&) = delete;

  // An input that turns out not to be a transport stream has no program tables for the
  // parser to read: the tracker then goes by what FFmpeg tells, as without a parser.
  void ForgetPSIParser() { psiParser_ = nullptr; }
  // Sound frames FFmpeg hands out without a stamp take the one after the frame before them.
  // A stream guess that ends as soon as the sound's first frame is decoded has split the
  // sound's first packet into frames before it knew the sound's rate, and left those after
  // the first without a stamp.
  void StampSoundFramesInSequence() { stampSoundInSequence_ = true; }

  void ProcessAVPacketBuffer(const SharedPointer<AVPacketBuffer>& packetBuffer);
  // At most one PAT, PMT or media sample; true when `sample` then holds one.
  bool GetOutput(media::MutableSample& sample);

  // The stream type of the input's PMT for stream `index`; -1 when unknown.
  int32_t GetPMTStreamType(uint32_t index) const;
  // Whether stream `index` carries synchronous metadata: PMT stream type 0x15, or, when FFmpeg
  // reads the input itself and we never see its PMT, PES packets with the metadata stream id.
  bool IsMetadataPES(uint32_t index) const;

  SharedPointer<Logger> logger_;
  int64_t currentProgramIndex_ = -1;
  QVAVMPEG4AudioConfig* qvMP4AudioConfig_ = nullptr;
  uint64_t callCounter_ = 0;
  uint64_t changeCounter_ = 0;
  AVFormatContext* avFormatContext_;
  int32_t patPSIVersion_ = -1;
  int32_t psiVersion_ = -1;
  int32_t patAssertSeq_ = -1;
  int64_t psiSeq_ = -1;
  int32_t patState_ = PSI_STATE_UNSET;
  SharedPointer<media::PAT> pat_;
  int32_t pmtState_ = PSI_STATE_UNSET;
  int32_t orphanPMTState_ = PSI_STATE_UNSET;
  SharedPointer<media::PMT> orphanPMT_;
  std::vector<SharedPointer<ProgramHelper>> programHelpers_;
  std::vector<SharedPointer<StreamHelper>> streamHelpers_;
  SharedPointer<AVPacketBuffer> avPacketBuffer_;
  StreamHelper* currentStreamHelper_ = nullptr;
  uint64_t packetOverwriteCounter_ = 0;
  uint64_t streamMismatchCounter_ = 0;
  uint64_t discardedStreamCounter_ = 0;
  uint64_t patFailureCounter_ = 0;
  const PSIParser* psiParser_ = nullptr;
  // The parser's table changes taken into the context at the last rebuild.
  int64_t psiGeneration_ = -1;
  // Streams seen with the metadata stream id (0xFC) while no PSI parser is fed.
  std::vector<bool> metadataPESStreams_;
  bool stampSoundInSequence_ = false;
  uint32_t magic_ = MAGIC;

 private:
  bool ChangeDetected(int stream_index) const;
  // Notes a KLV packet's metadata stream id; true when its stream is newly known as one.
  bool NoteMetadataPES(const AVPacket& packet);
  int64_t PSIGeneration() const;
  void GetStream();
  void BuildProgramPMT(ProgramHelper& helper);
  void AddTSStreamInfo(media::PMT& pmt, const StreamHelper& stream);
  // The repairs of one packet; false when the packet is to be dropped.
  bool ConvertToAnnexB(StreamHelper& helper, const AVPacket& input, SharedPointer<AVPacketBuffer>& output);
  bool FrameADTS(StreamHelper& helper, AVPacket& input, SharedPointer<AVPacketBuffer>& output);
  // `stamp` (AV_NOPTS_VALUE when the packet has none) or, with sound stamped in sequence, the
  // one after the stream's last frame; notes the stamp after this frame.
  int64_t SoundStampInSequence(StreamHelper& helper, const AVCodecParameters* par, const AVPacket& packet,
                               int64_t stamp) const;
};

}  // namespace FFMPEG
}  // namespace zvmaf
