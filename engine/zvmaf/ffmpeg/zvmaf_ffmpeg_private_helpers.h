// The FFmpeg operations that the demuxer, the muxer, the decoders, the filters and the frame
// conversion all need, each done in one place with one error text: padded buffers for
// packets and extradata, codec parameters and contexts copied from each other, opening a
// codec, scaling one frame into another, guessing an output format, parsing a filter graph,
// choosing a frame's time stamp, subtitle records, the text of an FFmpeg error number, a
// picture plane written as a PGM file, and the addresses FFmpeg must never open. DebugParams is the print layout of the debug texts
// (zvmaf_ffmpeg_private_names.h, zvmaf_ffmpeg_private_dump.h).
//
// Failures print one error line and come back as the results below; nothing here throws or
// writes to a logger, and callers log their own context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"

namespace zvmaf {
namespace proto {
class ParsedURI;
}  // namespace proto

namespace FFMPEG {
namespace Private {

// FFmpeg's input padding: the zero bytes behind packet data and extradata.
constexpr int kInputPadding = AV_INPUT_BUFFER_PADDING_SIZE;

// PMT stream type 0x15: metadata in PES with time stamps (KLV there is synchronous).
constexpr int32_t kStreamTypeMetadataPES = 0x15;
// The PES stream id of metadata streams, which only stream type 0x15 uses.
constexpr uint8_t kStreamIDMetadata = 0xFC;

class DebugParams {
 public:
  static constexpr uint32_t MAGIC = 'FFMP';

  DebugParams() { ConstructorInit(); }
  DebugParams(bool showAddress, std::string prefix, std::string suffix, std::string indent, std::string lineEnd);
  DebugParams(const DebugParams& other) = default;
  DebugParams& operator=(const DebugParams& other) = default;
  virtual ~DebugParams();

  void ConstructorInit();

  // The address of the dumped object in brackets after its name.
  bool showAddress_ = false;
  // Written before and after a dump.
  std::string prefix_;
  std::string suffix_;
  // Written at the start and the end of each line.
  std::string indent_;
  std::string lineEnd_ = "\n";
  uint32_t magic_ = MAGIC;
};

// A new av_malloc block of length + padding bytes: the source's bytes, then zeros. A null
// source gives length zero bytes too. Null when the allocation fails.
uint8_t* AVMallocCopyPadded(const void* source, size_t length, size_t padding);
// A new reference-counted data buffer of `size` bytes (and zero padding) for the packet;
// 0, -1 or -2000 (-1004 for a negative size). With `releaseOld` the packet's previous
// buffer reference is released once the new one is in place.
Status AVPacketAllocBuffer(AVPacket* packet, int size, bool releaseOld);
// The same with the bytes copied in; the source may lie inside the packet's old buffer.
Status AVPacketCopyData(AVPacket* packet, const void* source, int size, bool releaseOld);

// streams[index] (programs[index]), or null for a null context or an index out of range.
AVStream* GetStream(AVFormatContext* context, unsigned index);
const AVStream* GetStream(const AVFormatContext* context, unsigned index);
AVProgram* GetProgram(AVFormatContext* context, unsigned index);
const AVProgram* GetProgram(const AVFormatContext* context, unsigned index);

const AVOutputFormat* GuessFormat(const char* shortName, const char* fileName, const char* mimeType);

// FFmpeg never opens these itself, not even nested in another address (a playlist's entry,
// concat:, subfile, a segment): SRT and RIST are the engine's own transports.
constexpr const char* kProtocolBlacklist = "srt,rist";
// Schemes only the engine's own readers and writers serve: an address of one of them is
// refused before FFmpeg sees it. A scheme made of parts ("crypto+srt") is refused when any
// part is one.
bool IsEngineOnlyScheme(const std::string& scheme);
// Why only the engine's own readers may open an input address: "Scheme 'srt'" for a scheme of
// IsEngineOnlyScheme, "Key 'fec'" (the key as written) for an rtp address that asks for the
// Pro-MPEG FEC, which FFmpeg's rtp input would read past without a word; empty when FFmpeg
// may open it.
std::string EngineOnlyInputReason(const ::zvmaf::proto::ParsedURI& parsed);
const char* CodecName(enum AVCodecID codecID);

// Replaces the extradata with a padded copy of `size` bytes; no data (or size <= 0) leaves
// none. False, with the old extradata kept, when the copy cannot be made.
bool AVCodecParametersReplaceExtraData(AVCodecParameters* parameters, const uint8_t* data, int size);
bool AVCodecParametersExtraDataIsEqual(const AVCodecParameters* a, const AVCodecParameters* b);
// New parameters copied from the source replace *target only once the copy succeeded.
bool AVCodecParametersAllocateAndCopy(AVCodecParameters** target, const AVCodecParameters* source);
// A new context from the parameters replaces *target only once it succeeded.
bool AVCodecContextAllocAndCopyFromAVCodecParameters(AVCodecContext** target, const AVCodecParameters* parameters);
// 0, or -1 when the codec does not open.
Status OpenCodec(AVCodecContext* context, const AVCodec* codec, AVDictionary** options);

// Scales the source into the destination, whose width, height and format the caller set;
// 0, -1 on an FFmpeg failure, -12 for a null frame.
Status AVFrameScale(AVFrame* destination, const AVFrame* source, int align);

// Selectors of FindBestPTS.
constexpr uint32_t BEST_PTS_DTS = 'DTS\0';
constexpr uint32_t BEST_PTS_PTS = 'PTS\0';
constexpr uint32_t BEST_PTS_BEST_EFFORT = 'BEFF';
// The selected stamp, else the first of best effort, pts, pkt_dts that is a time.
int64_t FindBestPTS(const AVFrame* frame, uint32_t selector);

int AVFilterGraphParse(AVFilterGraph* graph, const char* filters, AVFilterInOut** inputs, AVFilterInOut** outputs,
                       void* logContext);

// A zeroed subtitle record, or null; FreeSubtitle releases it and leaves the pointer null.
AVSubtitle* AllocSubtitle();
void FreeSubtitle(AVSubtitle** subtitle);

// FFmpeg's description of an error number.
void AVErrorToString(std::string& text, int error);
std::string AVErrorToString(int error);

// Writes an 8-bit plane as a binary PGM file (mode 0644); 0 or the status of the failed step.
Status PGMSave(const uint8_t* plane, int stride, int width, int height, const char* fileName);
// The frame's first plane.
Status PGMSave(const AVFrame* frame, const char* fileName);

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
