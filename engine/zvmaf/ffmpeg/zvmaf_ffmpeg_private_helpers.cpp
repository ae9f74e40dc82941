#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

DebugParams::DebugParams(bool showAddress, std::string prefix, std::string suffix, std::string indent,
                         std::string lineEnd)
    : showAddress_(showAddress),
      prefix_(std::move(prefix)),
      suffix_(std::move(suffix)),
      indent_(std::move(indent)),
      lineEnd_(std::move(lineEnd)) {
  ConstructorInit();
}

DebugParams::~DebugParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void DebugParams::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

uint8_t* AVMallocCopyPadded(const void* source, size_t length, size_t padding) {
  uint8_t* block = static_cast<uint8_t*>(ffmpeg.av_malloc(length + padding));
  if (block == nullptr) {
    return nullptr;
  }
  if (source != nullptr && length > 0) {
    std::memcpy(block, source, length);
  } else {
    // Without a source the payload is zeros too: nothing uninitialised leaves this function.
    std::memset(block, 0, length);
  }
  std::memset(block + length, 0, padding);
  return block;
}

Status AVPacketAllocBuffer(AVPacket* packet, int size, bool releaseOld) {
  if (packet == nullptr || size < 0) {
    ZVMAF_ERROR_PRINTF("Invalid Packet Buffer Size %d.\n", size);
    return STATUS_INVALID_PARAMETERS;
  }
  AVBufferRef* old = packet->buf;
  uint8_t* block = static_cast<uint8_t*>(ffmpeg.av_malloc(static_cast<size_t>(size) + kInputPadding));
  if (block == nullptr) {
    ZVMAF_ERROR_PRINTF("Allocating Buffer.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  std::memset(block + size, 0, kInputPadding);
  if (ffmpeg.av_packet_from_data(packet, block, size) < 0) {
    ZVMAF_ERROR_PRINTF("AVPacket from Data.\n");
    ffmpeg.av_free(block);
    // FFmpeg clears the buffer reference on this failure; the packet keeps its old one.
    packet->buf = old;
    return STATUS_ERROR;
  }
  if (releaseOld && old != nullptr) {
    AVBufferRef* copy = old;
    ffmpeg.av_buffer_unref(&copy);
  }
  return STATUS_SUCCESS;
}

Status AVPacketCopyData(AVPacket* packet, const void* source, int size, bool releaseOld) {
  if (source == nullptr && size > 0) {
    ZVMAF_ERROR_PRINTF("Null Pointer Deref.\n");
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  AVBufferRef* old = packet != nullptr ? packet->buf : nullptr;
  const Status status = AVPacketAllocBuffer(packet, size, false);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  if (size > 0) {
    std::memcpy(packet->data, source, static_cast<size_t>(size));
  }
  if (releaseOld && old != nullptr) {
    AVBufferRef* copy = old;
    ffmpeg.av_buffer_unref(&copy);
  }
  return STATUS_SUCCESS;
}

AVStream* GetStream(AVFormatContext* context, unsigned index) {
  if (context == nullptr || context->streams == nullptr || index >= context->nb_streams) {
    return nullptr;
  }
  return context->streams[index];
}

const AVStream* GetStream(const AVFormatContext* context, unsigned index) {
  return GetStream(const_cast<AVFormatContext*>(context), index);
}

AVProgram* GetProgram(AVFormatContext* context, unsigned index) {
  if (context == nullptr || context->programs == nullptr || index >= context->nb_programs) {
    return nullptr;
  }
  return context->programs[index];
}

const AVProgram* GetProgram(const AVFormatContext* context, unsigned index) {
  return GetProgram(const_cast<AVFormatContext*>(context), index);
}

const AVOutputFormat* GuessFormat(const char* shortName, const char* fileName, const char* mimeType) {
  (void)LibraryInit(true);
  if (ffmpeg.av_guess_format == nullptr) {
    ZVMAF_ERROR_PRINTF("Unable to Load FFMPEG Library.\n");
    return nullptr;
  }
  CheckLibraryOrDie();
  Mutex::LockGuard lock(GetLibraryInitMutex());
  return ffmpeg.av_guess_format(shortName, fileName, mimeType);
}

const char* CodecName(enum AVCodecID codecID) { return ffmpeg.avcodec_get_name(codecID); }

bool AVCodecParametersReplaceExtraData(AVCodecParameters* parameters, const uint8_t* data, int size) {
  if (parameters == nullptr) {
    ZVMAF_ERROR_PRINTF("Null Pointer Deref.\n");
    return false;
  }
  uint8_t* extraData = nullptr;
  int extraDataSize = 0;
  if (size > 0 && data != nullptr) {
    extraData = AVMallocCopyPadded(data, static_cast<size_t>(size), kInputPadding);
    if (extraData == nullptr) {
      ZVMAF_ERROR_PRINTF("Error Allocating New ExtraData Size=%d.\n", size + kInputPadding);
      return false;
    }
    extraDataSize = size;
  }
  if (parameters->extradata != nullptr) {
    ffmpeg.av_free(parameters->extradata);
  }
  parameters->extradata = extraData;
  parameters->extradata_size = extraDataSize;
  return true;
}

bool AVCodecParametersExtraDataIsEqual(const AVCodecParameters* a, const AVCodecParameters* b) {
  if (a == nullptr || b == nullptr || a->extradata_size != b->extradata_size) {
    return false;
  }
  if (a->extradata_size == 0) {
    return true;
  }
  if (a->extradata != nullptr && b->extradata != nullptr) {
    return std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0;
  }
  ZVMAF_ERROR_PRINTF("UnExpected NULL Pointer Deref.\n");
  return false;
}

bool AVCodecParametersAllocateAndCopy(AVCodecParameters** target, const AVCodecParameters* source) {
  if (target == nullptr || source == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Ref.\n");
    return false;
  }
  AVCodecParameters* parameters = ffmpeg.avcodec_parameters_alloc();
  if (parameters == nullptr) {
    ZVMAF_ERROR_PRINTF("Allocating Codec Parameters.\n");
    return false;
  }
  const int result = ffmpeg.avcodec_parameters_copy(parameters, source);
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("Error '%s' Copying Codec Parameters.\n", AVErrorToString(result).c_str());
    ffmpeg.avcodec_parameters_free(&parameters);
    return false;
  }
  if (*target != nullptr) {
    ffmpeg.avcodec_parameters_free(target);
  }
  *target = parameters;
  return true;
}

bool AVCodecContextAllocAndCopyFromAVCodecParameters(AVCodecContext** target, const AVCodecParameters* parameters) {
  if (target == nullptr || parameters == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Deref.\n");
    return false;
  }
  AVCodecContext* context = ffmpeg.avcodec_alloc_context3(nullptr);
  if (context == nullptr) {
    ZVMAF_ERROR_PRINTF("Allocating Codec Context.\n");
    return false;
  }
  const int result = ffmpeg.avcodec_parameters_to_context(context, parameters);
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("Error '%s' Converting AVCodecParams to Context.\n", AVErrorToString(result).c_str());
    ffmpeg.avcodec_free_context(&context);
    return false;
  }
  if (*target != nullptr) {
    ffmpeg.avcodec_free_context(target);
  }
  *target = context;
  return true;
}

Status OpenCodec(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
  (void)LibraryInit(true);
  if (ffmpeg.avcodec_open2 == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: Unable to Load FFMPEG Library.\n", "ZVMAF::FFMPEG::PRIVATE:");
    return STATUS_ERROR;
  }
  const int result = ffmpeg.avcodec_open2(context, codec, options);
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("%s: Error ffmpeg.avcodec_open2(): '%s'.\n", "ZVMAF::FFMPEG::PRIVATE:",
                       AVErrorToString(result).c_str());
    return STATUS_ERROR;
  }
  return STATUS_SUCCESS;
}

Status AVFrameScale(AVFrame* destination, const AVFrame* source, int align) {
  if (destination == nullptr || source == nullptr) {
    ZVMAF_ERROR_PRINTF("Null Pointer Dereference.\n");
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  const int result = ffmpeg.av_frame_get_buffer(destination, align);
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("Error '%s' Allocating Media Buffers.\n", AVErrorToString(result).c_str());
    return STATUS_ERROR;
  }
  const enum AVPixelFormat sourceFormat = static_cast<enum AVPixelFormat>(source->format);
  const enum AVPixelFormat destinationFormat = static_cast<enum AVPixelFormat>(destination->format);
  SwsContext* scale = ffmpeg.sws_getContext(source->width, source->height, sourceFormat, destination->width,
                                            destination->height, destinationFormat, SWS_BILINEAR, nullptr,
                                            nullptr, nullptr);
  if (scale == nullptr) {
    ZVMAF_ERROR_PRINTF("Cannot create scale context for %s:%dx%d => %s:%dx%d\n",
                       String::OrDefault(ffmpeg.av_get_pix_fmt_name(sourceFormat), "NULL"), source->width,
                       source->height, String::OrDefault(ffmpeg.av_get_pix_fmt_name(destinationFormat), "NULL"),
                       destination->width, destination->height);
    return STATUS_ERROR;
  }
  (void)ffmpeg.sws_scale(scale, source->data, source->linesize, 0, source->height, destination->data,
                         destination->linesize);
  ffmpeg.sws_freeContext(scale);
  return STATUS_SUCCESS;
}

int64_t FindBestPTS(const AVFrame* frame, uint32_t selector) {
  int64_t first = AV_NOPTS_VALUE;
  switch (selector) {
    case BEST_PTS_DTS:
      first = frame->pkt_dts;
      break;
    case BEST_PTS_PTS:
      first = frame->pts;
      break;
    case BEST_PTS_BEST_EFFORT:
    case 0:
      first = frame->best_effort_timestamp;
      break;
    default:
      ZVMAF_ERROR_PRINTF("FIX ME!\n");
      first = frame->best_effort_timestamp;
      break;
  }
  if (first != AV_NOPTS_VALUE) {
    return first;
  }
  for (const int64_t candidate : {frame->best_effort_timestamp, frame->pts}) {
    if (candidate != AV_NOPTS_VALUE) {
      return candidate;
    }
  }
  return frame->pkt_dts;
}

int AVFilterGraphParse(AVFilterGraph* graph, const char* filters, AVFilterInOut** inputs, AVFilterInOut** outputs,
                       void* logContext) {
  ZVMAF_ASSERT((void*)ffmpeg.avfilter_graph_parse_ptr != NULL);
  return ffmpeg.avfilter_graph_parse_ptr(graph, filters, inputs, outputs, logContext);
}

AVSubtitle* AllocSubtitle() {
  // Room beyond the record for the fields later releases add.
  constexpr size_t kBlockSize = sizeof(AVSubtitle) > 96 ? sizeof(AVSubtitle) : 96;
  return static_cast<AVSubtitle*>(ffmpeg.av_mallocz(kBlockSize));
}

void FreeSubtitle(AVSubtitle** subtitle) {
  if (subtitle == nullptr) {
    return;
  }
  if (*subtitle != nullptr) {
    ffmpeg.avsubtitle_free(*subtitle);
    ffmpeg.av_free(*subtitle);
  }
  *subtitle = nullptr;
}

void AVErrorToString(std::string& text, int error) {
  text.clear();
  char buffer[4096] = {};
  (void)ffmpeg.av_strerror(error, buffer, sizeof(buffer));
  text = buffer;
}

std::string AVErrorToString(int error) {
  std::string text;
  AVErrorToString(text, error);
  return text;
}

namespace {

// The PGM file: created or truncated, read and write, mode 0644; closed with the object.
class PGMFile {
 public:
  explicit PGMFile(const char* fileName) : fd_(::open(fileName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
  ~PGMFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  PGMFile(const PGMFile&) = delete;
  PGMFile& operator=(const PGMFile&) = delete;

  Status OpenStatus() const { return fd_ >= 0 ? STATUS_SUCCESS : STATUS_IO_ERROR; }
  Status Write(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
      const ssize_t written = ::write(fd_, bytes, size);
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written <= 0) {
        return STATUS_IO_ERROR;
      }
      bytes += written;
      size -= static_cast<size_t>(written);
    }
    return STATUS_SUCCESS;
  }

 private:
  int fd_;
};

}  // namespace

Status PGMSave(const uint8_t* plane, int stride, int width, int height, const char* fileName) {
  if (plane == nullptr) {
    ZVMAF_ASSERT_FAILED("buffer != NULL");
  }
  if (fileName == nullptr) {
    ZVMAF_ASSERT_FAILED("filename != NULL");
  }
  PGMFile file(fileName);
  Status status = file.OpenStatus();
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("ERROR '%s' Opening PGM File '%s'.\n", StatusToCString(status), fileName);
    return status;
  }
  std::string header;
  String::SetF(header, "P5\n%d %d\n%d\n", width, height, 255);
  status = file.Write(header.data(), header.size());
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("ERROR '%s' Writing PGM File '%s' Header.\n", StatusToCString(status), fileName);
    return status;
  }
  for (int row = 0; row < height && width > 0; ++row) {
    status = file.Write(plane + static_cast<ptrdiff_t>(row) * stride, static_cast<size_t>(width));
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("ERROR '%s' Writing PGM File '%s' Image Data.\n", StatusToCString(status), fileName);
      return status;
    }
  }
  return STATUS_SUCCESS;
}

Status PGMSave(const AVFrame* frame, const char* fileName) {
  if (frame == nullptr) {
    ZVMAF_ASSERT_FAILED("frame != NULL");
  }
  return PGMSave(frame->data[0], frame->linesize[0], frame->width, frame->height, fileName);
}

bool IsEngineOnlyScheme(const std::string& scheme) {
  size_t start = 0;
  while (start <= scheme.size()) {
    const size_t end = std::min(scheme.find('+', start), scheme.size());
    const std::string part = scheme.substr(start, end - start);
    for (const char* own : {"srt", "rist", "qvtp"}) {
      if (String::CaseIsEqual(part, own)) return true;
    }
    start = end + 1;
  }
  return false;
}

std::string EngineOnlyInputReason(const ::zvmaf::proto::ParsedURI& parsed) {
  if (IsEngineOnlyScheme(parsed.scheme())) return "Scheme '" + parsed.scheme() + "'";
  if (String::CaseIsEqual(parsed.scheme(), "rtp")) {
    // Our rtp reader takes every key that begins so as its FEC switch.
    for (const ::zvmaf::proto::KeyValuePair& pair : parsed.query_pair()) {
      if (String::CaseStartsWith(pair.key(), "fec")) return "Key '" + pair.key() + "'";
    }
  }
  return std::string();
}

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
