// The audio filter-graph stage: one graph per input format, rebuilt in place on a change.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_app.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_filter_frames.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_convert.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

// Converts audio frames by running them through an FFmpeg filter graph described as text. Process
// compares the frame's format with the one last seen, rebuilds the graph when they differ, feeds
// the frame to the source and moves whatever the sink has ready into a queue that GetOutput
// empties from the front. ChainDescription writes the filter text and BuildGraph links it between
// source and sink. The graph, the remembered format and the queue live in the inner object, which
// the public methods reach under the stage's lock.
constexpr const char* kAppAVFrameTag = "ZVMAF_FFMPEG_APP:";
// The "<" makes pan scale the weights of a side so that they add up to 1, which prevents clipping.
// For 5.1 with back channels they are 1+0.5+0.6=2.1, so FL passes at 1/2.1, about 0.48 or 6.4 dB
// down. The LFE channel is left out of the mix.
constexpr const char* kDownMix = "pan=stereo|FL<FL+0.5*FC+0.6*BL+0.6*SL|FR<FR+0.5*FC+0.6*BR+0.6*SR";
// The downmix sums up to three channels into each side; the gain stage makes up for the
// level the pan filter's normalisation takes away.
constexpr int kDownMixGainDB = 9;

const char* ChannelOrderName(int order) {
  switch (order) {
    case AV_CHANNEL_ORDER_UNSPEC: return "UNSPEC";
    case AV_CHANNEL_ORDER_NATIVE: return "NATIVE";
    case AV_CHANNEL_ORDER_CUSTOM: return "CUSTOM";
    case AV_CHANNEL_ORDER_AMBISONIC: return "AMBISONIC";
    default: return "INVALID";
  }
}

// FFmpeg's name of an output sample format, or null for a code the stage cannot produce.
const char* SampleFormatFilterName(int32_t byteOrder, bool interleave) {
  switch (byteOrder) {
    // Both byte orders give the same name, because FFmpeg's sample formats are always in the
    // machine's own order. The "p" suffix stands for planar, one buffer per channel.
    case ::zvmaf::proto::BYTE_ORDER_S16LE:
    case ::zvmaf::proto::BYTE_ORDER_S16BE: return interleave ? "s16" : "s16p";
    case ::zvmaf::proto::BYTE_ORDER_S32LE:
    case ::zvmaf::proto::BYTE_ORDER_S32BE: return interleave ? "s32" : "s32p";
    case ::zvmaf::proto::BYTE_ORDER_F32LE:
    case ::zvmaf::proto::BYTE_ORDER_F32BE: return interleave ? "flt" : "fltp";
    case ::zvmaf::proto::BYTE_ORDER_F64LE:
    case ::zvmaf::proto::BYTE_ORDER_F64BE: return interleave ? "dbl" : "dblp";
    default: return nullptr;
  }
}

const char* ByteOrderName(int32_t code) {
  if (!::zvmaf::proto::ByteOrder_IsValid(code)) return "UNKNOWN";
  // The result points into the string protobuf keeps for the name, so the caller frees nothing.
  // The 11 skips the prefix: BYTE_ORDER_S16LE becomes S16LE.
  const std::string& name = ::zvmaf::proto::ByteOrder_Name(static_cast<::zvmaf::proto::ByteOrder>(code));
  return name.c_str() + (name.rfind("BYTE_ORDER_", 0) == 0 ? 11 : 0);
}

// Writes `text` in either case and leaves it empty on failure, so callers may test the text
// instead of the result.
bool DescribeLayout(const AVChannelLayout& layout, std::string& text) {
  char buffer[256] = {0};
  const int result = ffmpeg.av_channel_layout_describe(&layout, buffer, sizeof(buffer));
  text = result > 0 ? buffer : "";
  return result > 0 && !text.empty();
}

}  // namespace

APP::AVFRAME::OutputParams::~OutputParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Relies on the stage's lock being held by the caller. A format is remembered even when its graph
// could not be built, so the filterInput fields tell what was last tried, not what is running.
class APP::AVFRAME::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'FAPP';

  explicit PIMPL(const OutputParams& params) : params_(params) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    FreeGraph();
    Private::UninitChannelLayout(filterInputChannelLayout_);
    queue_.clear();
    magic_ = 0;
  }

  Status Process(AVFrame* frame);
  Status GetOutput(AVFrame* frame);
  Status GetOutput(SharedPointer<AVFrame>& frame);

  OutputParams params_;
  // Both contexts belong to the graph and die with it; they are never freed on their own.
  AVFilterContext* bufferSinkCtx_ = nullptr;
  AVFilterContext* bufferSrcCtx_ = nullptr;
  AVFilterGraph* filterGraph_ = nullptr;
  // Zero means no frame has been accepted yet. Frames with a rate of zero or less are turned away
  // before the comparison, so the first accepted one differs and gets a graph built.
  int filterInputSampleRate_ = 0;
  int filterInputSampleFormat_ = AV_SAMPLE_FMT_NONE;
  AVChannelLayout filterInputChannelLayout_{};
  std::string filterInputChannelLayoutText_;
  // Survives a rebuild: frames from the former graph stay at the front and are handed out before
  // those of the new one.
  std::deque<SharedPointer<AVFrame>> queue_;
  // Lets Process tell a missing filter library from a format the graph cannot take.
  bool filterLibraryMissing_ = false;
  uint32_t magic_ = MAGIC;

 private:
  bool InitializeFilters(const AVFrame* frame);
  bool BuildGraph(const std::string& chain);
  // Clears the context pointers as well, since they would dangle once the graph is gone. May be
  // called with no graph.
  void FreeGraph() {
    if (filterGraph_ != nullptr) ffmpeg.avfilter_graph_free(&filterGraph_);
    filterGraph_ = nullptr;
    bufferSinkCtx_ = nullptr;
    bufferSrcCtx_ = nullptr;
  }
};

// Order matters: downmix, then format conversion, then gain. Six channels in, two wanted,
// interleaved S16LE at 48000 and no gain give the pan text, then
// "aformat=sample_fmts=s16:sample_rates=48000:channel_layouts=stereo", then
// "volume=9dB:precision=fixed", joined by commas.
std::string APP::AVFRAME::ChainDescription(const OutputParams& params, int inputChannels) {
  const int outputChannels = params.channels;
  // The fixed mix fits only a stereo target fed by more than two channels. Other changes of
  // channel count are left to the channel_layouts option of aformat below.
  const bool downMix = inputChannels > 2 && outputChannels == 2;
  std::vector<std::string> pieces;
  if (downMix) pieces.emplace_back(kDownMix);

  std::vector<std::string> formatParts;
  std::string formats;
  for (int32_t code : params.sampleFormats) {
    const char* name = SampleFormatFilterName(code, params.interleave);
    if (name == nullptr) {
      ZVMAF_ERROR_PRINTF("UnSupported Sample Format '%s'.\n", ByteOrderName(code));
      // An unsupported code is reported and dropped, and the remaining ones still apply. If none
      // remains, the option is left out and the sample format is not constrained.
      continue;
    }
    // In filter text "|" separates the alternatives of one option, ":" the options of one filter
    // and "," the filters of the chain.
    if (!formats.empty()) formats.append("|");
    formats.append(name);
  }
  if (!formats.empty()) formatParts.push_back("sample_fmts=" + formats);
  std::string rates;
  for (int32_t rate : params.sampleRates) {
    if (rate <= 0) continue;
    if (!rates.empty()) rates.append("|");
    rates.append(std::to_string(rate));
  }
  if (!rates.empty()) formatParts.push_back("sample_rates=" + rates);
  if (outputChannels > 0 && outputChannels != inputChannels) {
    AVChannelLayout layout{};
    ffmpeg.av_channel_layout_default(&layout, outputChannels);
    std::string text;
    if (Private::ChannelLayoutIsValid(layout) && DescribeLayout(layout, text)) {
      formatParts.push_back("channel_layouts=" + text);
    } else {
      ZVMAF_ERROR_PRINTF("%s Creating Output AVChannel Layout Description.\n", kAppAVFrameTag);
    }
    Private::UninitChannelLayout(layout);
  }
  if (!formatParts.empty()) {
    std::string stage = "aformat=";
    for (size_t i = 0; i < formatParts.size(); ++i) {
      if (i > 0) stage.append(":");
      stage.append(formatParts[i]);
    }
    pieces.push_back(stage);
  }

  const int gain = params.gainDB + (downMix ? kDownMixGainDB : 0);
  // Tests the requested gain, not the sum. A request of -3 with a downmix gives 6 dB; without a
  // downmix a request of 0 adds no volume filter at all.
  if (downMix || params.gainDB != 0) {
    pieces.push_back("volume=" + std::to_string(gain) + "dB:precision=fixed");
  }

  std::string chain;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) chain.append(",");
    chain.append(pieces[i]);
  }
  // Nothing to change, as with no formats, no rates, no gain and the input's channel count kept.
  // The parser still needs a filter to link between source and sink, and anull passes audio
  // through unchanged.
  return chain.empty() ? "anull" : chain;
}

bool APP::AVFRAME::PIMPL::InitializeFilters(const AVFrame* frame) {
  const int channels = frame->ch_layout.nb_channels;
  if (!Private::ChannelLayoutIsValid(frame->ch_layout) || frame->nb_samples <= 0 || channels <= 0 ||
      frame->sample_rate <= 0) {
    ZVMAF_ERROR_PRINTF("InValid Audio AVFrame: nb_samples=%d channels=%d ChOrder=%s sampleRate=%d.\n",
                       frame->nb_samples, channels, ChannelOrderName(frame->ch_layout.order),
                       frame->sample_rate);
    return false;
  }
  if (Private::AudioFormatsEqual(frame->sample_rate, frame->format, frame->ch_layout, filterInputSampleRate_,
                                 filterInputSampleFormat_, filterInputChannelLayout_)) {
    // After a failed build the graph is null while the format is remembered, so further frames of
    // that format fail here at once instead of repeating the whole attempt for each one.
    return filterGraph_ != nullptr;
  }

  filterInputSampleRate_ = frame->sample_rate;
  filterInputSampleFormat_ = frame->format;
  std::string layoutText;
  if (DescribeLayout(frame->ch_layout, layoutText)) {
    // Keeps a copy of its own, because the frame belongs to the caller and a custom layout carries
    // an allocated channel map.
    Private::UninitChannelLayout(filterInputChannelLayout_);
    (void)ffmpeg.av_channel_layout_copy(&filterInputChannelLayout_, &frame->ch_layout);
  }
  filterInputChannelLayoutText_ = layoutText;
  if (!Private::ChannelLayoutsEqual(filterInputChannelLayout_, frame->ch_layout) || layoutText.empty()) {
    ZVMAF_ERROR_PRINTF("Constructing AVChannel Layout Description.\n");
  }

  const char* formatName = ffmpeg.av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
  std::printf(
      "%s Setting Up New Audio Filter Graph:\n    TimeBase:        %d/%d\n    SampleFormat:    %s\n"
      "    SampleRate:      %d\n    ChannelLayout:   %s\n",
      kAppAVFrameTag, params_.timeBase.GetNumerator(), params_.timeBase.GetDenominator(),
      formatName != nullptr ? formatName : "??UnKnown??", filterInputSampleRate_, layoutText.c_str());
  std::fflush(stdout);

  // Must come before the checks below: an old graph left in place would make the next frame of a
  // rejected format look ready to run.
  FreeGraph();
  if (filterInputSampleRate_ <= 0 || layoutText.empty() || formatName == nullptr) {
    ZVMAF_ERROR_PRINTF("Invalid Audio Parameters.\n");
    return false;
  }
  return BuildGraph(ChainDescription(params_, channels));
}

// Leaves either a configured graph with both contexts set or no graph at all. The order is fixed:
// create source and sink, parse the chain between them, then configure.
bool APP::AVFRAME::PIMPL::BuildGraph(const std::string& chain) {
  // Loaded here rather than when the stage is made: a stage that never sees a frame (the
  // mixer's resampler of a track at the device's own rate) needs no filter library.
  filterLibraryMissing_ = LoadFilterSymbols() != STATUS_SUCCESS;
  if (filterLibraryMissing_) {
    ZVMAF_ERROR_PRINTF("%s Building the Audio Filter Graph: the filter library is unavailable.\n", kAppAVFrameTag);
    return false;
  }
  const AVFilter* source = ffmpeg.avfilter_get_by_name("abuffer");
  const AVFilter* sink = ffmpeg.avfilter_get_by_name("abuffersink");
  if (source == nullptr || sink == nullptr) {
    ZVMAF_ERROR_PRINTF("Obtaining AVFilter 'abuffer'.\n");
    return false;
  }
  filterGraph_ = ffmpeg.avfilter_graph_alloc();
  if (filterGraph_ == nullptr) {
    ZVMAF_ERROR_PRINTF("Allocating Filter Graph.\n%s\n", std::strerror(ENOMEM));
    return false;
  }

  const char* formatName = ffmpeg.av_get_sample_fmt_name(static_cast<AVSampleFormat>(filterInputSampleFormat_));
  // For example "time_base=1/180000:sample_fmt=fltp:sample_rate=44100:channel_layout=5.1". The
  // source accepts frames of this description, which is why a change of format needs a new graph.
  std::string args;
  String::CatF(args, "time_base=%d/%d:sample_fmt=%s:sample_rate=%d:channel_layout=%s",
               params_.timeBase.GetNumerator(), params_.timeBase.GetDenominator(), formatName,
               filterInputSampleRate_, filterInputChannelLayoutText_.c_str());
  std::printf("InputDesc: '%s'\n", args.c_str());

  // Start as null so that the frees at the end work on every path, including those where nothing
  // was allocated.
  AVFilterInOut* outputs = nullptr;
  AVFilterInOut* inputs = nullptr;
  bool ok = false;
  int result = ffmpeg.avfilter_graph_create_filter(&bufferSrcCtx_, source, "in", args.c_str(), nullptr, filterGraph_);
  if (result >= 0) {
    result = ffmpeg.avfilter_graph_create_filter(&bufferSinkCtx_, sink, "out", nullptr, nullptr, filterGraph_);
  }
  if (result >= 0) {
    outputs = ffmpeg.avfilter_inout_alloc();
    inputs = ffmpeg.avfilter_inout_alloc();
    if (outputs == nullptr) {
      ZVMAF_ERROR_PRINTF("Allocating Output Filter.\n%s\n", std::strerror(ENOMEM));
    } else if (inputs == nullptr) {
      ZVMAF_ERROR_PRINTF("Allocating Input Filter.\n%s\n", std::strerror(ENOMEM));
    } else {
      // The names are seen from outside the chain: `outputs` is the open output of the source,
      // which feeds the chain's first filter, and `inputs` is the open input of the sink. The
      // labels are duplicated with av_strdup because avfilter_inout_free releases them.
      outputs->name = ffmpeg.av_strdup("in");
      outputs->filter_ctx = bufferSrcCtx_;
      outputs->pad_idx = 0;
      outputs->next = nullptr;
      inputs->name = ffmpeg.av_strdup("out");
      inputs->filter_ctx = bufferSinkCtx_;
      inputs->pad_idx = 0;
      inputs->next = nullptr;
      if (outputs->name == nullptr || inputs->name == nullptr) {
        result = AVERROR(ENOMEM);
      } else {
        std::printf("%s Using Filter '%s'.\n", kAppAVFrameTag, chain.c_str());
        result = Private::AVFilterGraphParse(filterGraph_, chain.c_str(), &inputs, &outputs, nullptr);
        // Negotiates the formats between the filters and may insert conversions. No frame may be
        // fed before it has succeeded.
        if (result >= 0) result = ffmpeg.avfilter_graph_config(filterGraph_, nullptr);
      }
      ok = result >= 0;
    }
  }
  // A failed avfilter_inout_alloc has printed its own message and left `result` non-negative, so
  // it is not reported twice.
  if (!ok && result < 0) {
    ZVMAF_ERROR_PRINTF("%s Creating Input Filter '%s'\n", kAppAVFrameTag, Private::AVErrorToString(result).c_str());
  }
  if (ok) {
    // The sink's values are settled only by the configuration above. The layout getter fills a
    // copy, which has to be released here.
    AVChannelLayout sinkLayout{};
    std::string sinkLayoutText;
    if (ffmpeg.av_buffersink_get_ch_layout(bufferSinkCtx_, &sinkLayout) >= 0) {
      DescribeLayout(sinkLayout, sinkLayoutText);
    }
    Private::UninitChannelLayout(sinkLayout);
    const char* sinkFormat =
        ffmpeg.av_get_sample_fmt_name(static_cast<AVSampleFormat>(ffmpeg.av_buffersink_get_format(bufferSinkCtx_)));
    std::printf("%s Output: SampleRate:%d Format:%s ChannelLayout:%s\n", kAppAVFrameTag,
                ffmpeg.av_buffersink_get_sample_rate(bufferSinkCtx_), sinkFormat != nullptr ? sinkFormat : "?",
                sinkLayoutText.c_str());
  }
  std::fflush(stdout);
  ffmpeg.avfilter_inout_free(&inputs);
  ffmpeg.avfilter_inout_free(&outputs);
  // A half-built graph must not stay, since InitializeFilters takes a non-null graph as ready for
  // the next frame of the same format.
  if (!ok) FreeGraph();
  return ok;
}

Status APP::AVFRAME::PIMPL::Process(AVFrame* frame) {
  if (frame == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  if (!InitializeFilters(frame)) {
    ZVMAF_ERROR_PRINTF("Initializing Audio Filters.\n");
    return filterLibraryMissing_ ? STATUS_LIBRARY_ERROR : STATUS_UNSUPPORTED_MEDIA_FORMAT;
  }
  Status status = STATUS_SUCCESS;
  // KEEP_REF makes the source take a new reference; without it the source would take over the
  // caller's and leave `frame` blank.
  int result = ffmpeg.av_buffersrc_add_frame_flags(bufferSrcCtx_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("Adding Frame to Filter '%s'\n", Private::AVErrorToString(result).c_str());
    // Does not return yet: the sink is still drained, and this status is kept for the end.
    status = STATUS_ERROR;
  }
  if (filterGraph_ == nullptr) return status;
  // One input frame can yield none, one or several output frames, so the sink is read until EAGAIN
  // says it needs more input. A new frame is allocated for each round because the queue keeps the
  // filled one; the last, unfilled one is dropped.
  for (;;) {
    SharedPointer<AVFrame> filtered;
    if (!AllocSharedFrame(filtered)) return STATUS_INSUFFICIENT_MEMORY;
    result = ffmpeg.av_buffersink_get_frame(bufferSinkCtx_, filtered.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) {
      ZVMAF_ERROR_PRINTF("Filter Processing Error '%s'.\n", Private::AVErrorToString(result).c_str());
      status = STATUS_ERROR;
      // Frames queued in earlier rounds stay available to GetOutput despite the error.
      break;
    }
    queue_.push_back(filtered);
  }
  return status;
}

Status APP::AVFRAME::PIMPL::GetOutput(AVFrame* frame) {
  if (frame == nullptr) return STATUS_NULL_POINTER_DEREFERENCE;
  // av_frame_move_ref expects an empty target and would leak the buffers of a used one. It also
  // means the caller's frame is blank when nothing is queued.
  ffmpeg.av_frame_unref(frame);
  if (queue_.empty()) return STATUS_NO_OUTPUT;
  ffmpeg.av_frame_move_ref(frame, queue_.front().get());
  queue_.pop_front();
  return STATUS_SUCCESS;
}

Status APP::AVFRAME::PIMPL::GetOutput(SharedPointer<AVFrame>& frame) {
  frame.reset();
  if (queue_.empty()) return STATUS_NO_OUTPUT;
  // Hands over the queued frame itself, so no reference has to be moved.
  frame = queue_.front();
  queue_.pop_front();
  return STATUS_SUCCESS;
}

// ---- The stage's public front.

Status APP::AVFRAME::Create(SharedPointer<AVFRAME>& out, const OutputParams& params) {
  out.reset(new AVFRAME());
  const Status status = out->Init(params);
  if (status != STATUS_SUCCESS) out.reset();
  return status;
}

APP::AVFRAME::AVFRAME() { mutex_.ConstructorInit(); }

APP::AVFRAME::~AVFRAME() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

Status APP::AVFRAME::Init(const OutputParams& params) {
  Mutex::LockGuard lock(mutex_);
  // The former graph and its queued frames are gone even when the parameters are then refused, and
  // the stage answers STATUS_UNINITIALIZED until an Init succeeds.
  pimpl_.reset();
  LibraryInitOrDie();
  if (!IsValid(params.timeBase)) {
    std::fprintf(stderr, "InValid TimeBase.\n");
    return STATUS_INVALID_PARAMETERS;
  }
  // Only stores the parameters. The graph waits for the first frame, because its source needs that
  // frame's format, rate and layout.
  pimpl_.reset(new PIMPL(params));
  return pimpl_.HasObject() ? STATUS_SUCCESS : STATUS_INSUFFICIENT_MEMORY;
}

Status APP::AVFRAME::Process(AVFrame* frame) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Process(frame) : STATUS_UNINITIALIZED;
}

Status APP::AVFRAME::GetOutput(AVFrame* frame) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetOutput(frame) : STATUS_UNINITIALIZED;
}

Status APP::AVFRAME::GetOutput(SharedPointer<AVFrame>& frame) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetOutput(frame) : STATUS_UNINITIALIZED;
}

Status APP::AVFRAME::GetTimeBase(TimeBase& timeBase) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  // Comes from the parameters, not from the graph, so it can be asked before any frame has
  // arrived; the processor does so during its own Init.
  timeBase = pimpl_->params_.timeBase;
  return STATUS_SUCCESS;
}

Status APP::AVFRAME::Finalize() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  std::printf("What do we need to do on finalize?\n");
  std::fflush(stdout);
  return STATUS_SUCCESS;
}

// Drops the graph and any frames not yet fetched. It succeeds when there is nothing to drop, and
// Init may follow to start again.
Status APP::AVFRAME::UnInit() {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

}  // namespace FFMPEG
}  // namespace zvmaf
