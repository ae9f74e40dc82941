// The video filter graphs: one graph between "in" and "out" (VFilter), and the stage that
// writes the description from the processor's records and routes frames through the field
// graph and the main graph (AVFRAME).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_filter_frames.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_convert.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_vpp.h"

namespace zvmaf {
namespace FFMPEG {

// Runs frames through FFmpeg filter graphs in two layers of the same shape: a class with a lock,
// and a PIMPL that exists only after a successful Init. AVFRAME turns the processor's records into
// filter text through Describe, builds a main graph and sometimes a field graph, and picks a path
// for each frame. VFilter feeds one graph and at once moves what comes out into a queue, so
// GetOutput only pops and runs no filter. Before Init, processing calls answer
// STATUS_UNINITIALIZED. The destructors check magic_ and then zero it, so that a second
// destruction meets a wrong value.
VPP::InputParams::~InputParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
VPP::OutputParams::~OutputParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
VPP::VFilter::InputParams::~InputParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
VPP::VFilter::OutputParams::~OutputParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// ============================================================================================
// VFilter

class VPP::VFilter::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'FVPP';
  PIMPL(const InputParams& input, const OutputParams& output) : input_(input), output_(output) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    Reset();
    magic_ = 0;
  }

  bool InitializeFilters();
  Status Process(AVFrame* frame);
  Status Drain();
  // Moves what the sink gives into queue_.
  Status Collect();
  // Freeing the graph also frees the filters in it, so the two contexts are only cleared here.
  // queue_ is left alone. A second call does no harm, because graph_ is null by then.
  void Reset() {
    if (graph_ != nullptr) ffmpeg.avfilter_graph_free(&graph_);
    graph_ = nullptr;
    sourceCtx_ = nullptr;
    sinkCtx_ = nullptr;
    inputFormat_ = -1;
    ffmpegFormats_.clear();
  }

  InputParams input_;
  OutputParams output_;
  int inputFormat_ = -1;
  std::vector<int> ffmpegFormats_;
  // Both contexts belong to graph_ and must not be used or freed once it is gone.
  AVFilterContext* sinkCtx_ = nullptr;
  AVFilterContext* sourceCtx_ = nullptr;
  AVFilterGraph* graph_ = nullptr;
  // Filtered frames in the order the sink gave them. Nothing limits the length, so a caller that
  // feeds frames without taking output lets it grow.
  std::deque<SharedPointer<AVFrame>> queue_;
  uint32_t magic_ = MAGIC;
};

// Builds the graph in a fixed order: the source's options, the two end filters, the description
// parsed between them, then the configuration. A failure after the graph is allocated falls
// through to the cleanup at the end, where Reset frees the half-built graph, so false means that
// no graph is left.
bool VPP::VFilter::PIMPL::InitializeFilters() {
  inputFormat_ = Private::ConvertPixelFormatActual(input_.pixelFormat);
  // The options end up joined by colons, as in
  // pix_fmt=yuv420p:width=1920:height=1080:pixel_aspect=1/1:time_base=1/90000. An unknown pixel
  // format, size or pixel ratio is left out, and creating the source filter then decides whether
  // the rest is enough.
  std::string args;
  if (inputFormat_ >= 0) {
    const char* name = ffmpeg.av_get_pix_fmt_name(static_cast<AVPixelFormat>(inputFormat_));
    if (name != nullptr) {
      args = std::string("pix_fmt=") + name;
    } else {
      ZVMAF_ERROR_PRINTF("Obtaining InputPixel Format Name.\n");
    }
  }
  auto item = [&args](const std::string& text) {
    // The colon goes in only behind earlier text, so the list is well formed even when the pixel
    // format was skipped.
    if (!args.empty()) args.append(":");
    args.append(text);
  };
  if (input_.resolution.IsValid()) {
    item("width=" + std::to_string(input_.resolution.GetWidth()) +
         ":height=" + std::to_string(input_.resolution.GetHeight()));
  }
  if (input_.pixelAspectRatio.IsValid()) {
    item("pixel_aspect=" + std::to_string(input_.pixelAspectRatio.GetWidth()) + "/" +
         std::to_string(input_.pixelAspectRatio.GetHeight()));
  }
  // Frame timestamps are counted in this unit, so this is the one input value that is refused here
  // when invalid.
  if (!input_.timeBase.IsValid()) {
    ZVMAF_ERROR_PRINTF("Input TimeBase is Invalid.\n");
    return false;
  }
  item("time_base=" + std::to_string(input_.timeBase.GetNumerator()) + "/" +
       std::to_string(input_.timeBase.GetDenominator()));

  const AVFilter* source = ffmpeg.avfilter_get_by_name("buffer");
  if (source == nullptr) {
    ZVMAF_ERROR_PRINTF("Obtaining AVFilter 'buffer'.\n");
    return false;
  }
  const AVFilter* sink = ffmpeg.avfilter_get_by_name("buffersink");
  if (sink == nullptr) {
    ZVMAF_ERROR_PRINTF("Obtaining AVFilter 'buffersink'.\n");
    return false;
  }
  graph_ = ffmpeg.avfilter_graph_alloc();
  if (graph_ == nullptr) {
    ZVMAF_ERROR_PRINTF("Allocating Filter Graph.\n");
    return false;
  }
  bool ok = false;
  AVFilterInOut* outputs = nullptr;
  AVFilterInOut* inputs = nullptr;
  char* dump = nullptr;
  int result = ffmpeg.avfilter_graph_create_filter(&sourceCtx_, source, "in", args.c_str(), nullptr, graph_);
  if (result < 0) {
    ZVMAF_ERROR_PRINTF("Error Creating Input Filter '%s' FilterArgs='%s'.\n",
                       Private::AVErrorToString(result).c_str(), args.c_str());
  } else {
    for (int32_t format : output_.pixelFormats) {
      const int converted = Private::ConvertPixelFormatActual(format);
      if (converted >= 0) ffmpegFormats_.push_back(converted);
    }
    result = ffmpeg.avfilter_graph_create_filter(&sinkCtx_, sink, "out", nullptr, nullptr, graph_);
    if (result < 0) {
      ZVMAF_ERROR_PRINTF("Creating Output Filter '%s'\n", Private::AVErrorToString(result).c_str());
    } else if ((outputs = ffmpeg.avfilter_inout_alloc()) == nullptr) {
      ZVMAF_ERROR_PRINTF("Allocating Output Filter.\n%s\n", std::strerror(ENOMEM));
    } else if ((inputs = ffmpeg.avfilter_inout_alloc()) == nullptr) {
      ZVMAF_ERROR_PRINTF("Allocating Input Filter.\n%s\n", std::strerror(ENOMEM));
    } else {
      // The names are seen from the description's side: its open input "in" is fed by the source,
      // and its open output "out" leads to the sink. That is why outputs holds the source and
      // inputs holds the sink. The names are duplicated because avfilter_inout_free frees them.
      outputs->name = ffmpeg.av_strdup("in");
      outputs->filter_ctx = sourceCtx_;
      outputs->pad_idx = 0;
      outputs->next = nullptr;
      inputs->name = ffmpeg.av_strdup("out");
      inputs->filter_ctx = sinkCtx_;
      inputs->pad_idx = 0;
      inputs->next = nullptr;
      // Parsing links the description between the two ends, and configuring then settles formats
      // and sizes on each link. Both must succeed before a frame can be sent.
      if (outputs->name == nullptr || inputs->name == nullptr) {
        ZVMAF_ERROR_PRINTF("Allocating Input Filter.\n%s\n", std::strerror(ENOMEM));
      } else if ((result = Private::AVFilterGraphParse(graph_, output_.filterDescription.c_str(), &inputs,
                                                       &outputs, nullptr)) < 0) {
        ZVMAF_ERROR_PRINTF("Parsing Filter Graph '%s'\n", Private::AVErrorToString(result).c_str());
      } else if ((result = ffmpeg.avfilter_graph_config(graph_, nullptr)) < 0) {
        ZVMAF_ERROR_PRINTF("Configuring Filter Graph '%s'\n", Private::AVErrorToString(result).c_str());
      } else {
        ok = true;
        // FFmpeg allocates this string, and av_free releases it below. A missing dump is logged
        // but does not fail the graph, since ok is already set.
        dump = ffmpeg.avfilter_graph_dump(graph_, nullptr);
        if (dump != nullptr && dump[0] != '\0') {
          // Some thirty lines for every graph: the debugging log's, not the console's.
          Logger::PrintF(output_.logger, Logger::LEVEL_DEBUG, "FFMPEG(VPP) Filter Graph: \n%s\n", dump);
        } else {
          ZVMAF_ERROR_PRINTF("Error Dumping Filter Graph.\n");
        }
      }
    }
  }
  // Success and failure both pass here. avfilter_inout_free accepts a null list, so steps that
  // were not reached need no special case.
  ffmpeg.avfilter_inout_free(&inputs);
  ffmpeg.avfilter_inout_free(&outputs);
  if (dump != nullptr) ffmpeg.av_free(dump);
  if (!ok) Reset();
  return ok;
}

// Sends one frame and empties the sink at once. A null frame is refused instead of being passed
// on, because null tells the buffer source that the input has ended, which is Drain's task.
// Collect runs even after an error, so finished frames still reach the queue, but the earlier
// error is the one returned.
Status VPP::VFilter::PIMPL::Process(AVFrame* frame) {
  Status status = STATUS_SUCCESS;
  if (frame == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    status = STATUS_NULL_POINTER_DEREFERENCE;
  } else {
    // With KEEP_REF the graph takes its own reference, so the caller's frame stays intact and
    // remains the caller's to free.
    const int result = ffmpeg.av_buffersrc_add_frame_flags(sourceCtx_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (result < 0) {
      ZVMAF_ERROR_PRINTF("Adding Frame to Filter '%s'\n", Private::AVErrorToString(result).c_str());
      status = STATUS_ERROR;
    }
  }
  const Status collected = Collect();
  return status != STATUS_SUCCESS ? status : collected;
}

Status VPP::VFilter::PIMPL::Drain() {
  // The null frame marks the end of input and makes the filters release what they hold.
  // AVERROR_EOF only says that the input had already ended, so collecting goes on.
  const int result = ffmpeg.av_buffersrc_add_frame_flags(sourceCtx_, nullptr, 0);
  if (result < 0 && result != AVERROR_EOF) {
    ZVMAF_ERROR_PRINTF("Ending Filter Input '%s'\n", Private::AVErrorToString(result).c_str());
    return STATUS_ERROR;
  }
  return Collect();
}

Status VPP::VFilter::PIMPL::Collect() {
  Status status = STATUS_SUCCESS;
  // With firstOutputOnly, one call queues the first frame and drops the others: two frames made
  // from one interlaced picture leave one in queue_. The dropped ones must still be read, or they
  // would come out first in the next call.
  for (bool first = true;; first = false) {
    SharedPointer<AVFrame> filtered;
    if (!AllocSharedFrame(filtered)) return STATUS_INSUFFICIENT_MEMORY;
    const int result = ffmpeg.av_buffersink_get_frame(sinkCtx_, filtered.get());
    // EAGAIN means that the graph wants more input, EOF that it is drained. Both end the loop
    // normally, and the frame allocated for this round is released unused.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) {
      ZVMAF_ERROR_PRINTF("Filter Processing Error '%s'.\n", Private::AVErrorToString(result).c_str());
      status = STATUS_ERROR;
      break;
    }
    if (first || !output_.firstOutputOnly) queue_.push_back(filtered);
  }
  return status;
}

namespace {

// Moves the oldest frame's content into the caller's frame. The target is cleared first because
// av_frame_move_ref overwrites it without releasing what it held, and so that STATUS_NO_OUTPUT
// comes with an empty frame. A null target leaves the queue as it was.
template <typename Impl>
Status TakeFrame(std::deque<SharedPointer<AVFrame>>& queue, AVFrame* frame) {
  if (frame == nullptr) return STATUS_NULL_POINTER_DEREFERENCE;
  ffmpeg.av_frame_unref(frame);
  if (queue.empty()) return STATUS_NO_OUTPUT;
  ffmpeg.av_frame_move_ref(frame, queue.front().get());
  queue.pop_front();
  return STATUS_SUCCESS;
}

// Passes on the queue's own handle instead of moving the content. The caller's handle is cleared
// first and stays empty when nothing is waiting.
Status TakeHandle(std::deque<SharedPointer<AVFrame>>& queue, SharedPointer<AVFrame>& frame) {
  frame.reset();
  if (queue.empty()) return STATUS_NO_OUTPUT;
  frame = queue.front();
  queue.pop_front();
  return STATUS_SUCCESS;
}

}  // namespace

Status VPP::VFilter::Create(SharedPointer<VFilter>& out, const InputParams& input,
                            const OutputParams& output) {
  // Whatever out held before is given up here, and it ends up empty if Init fails.
  out.reset(new VFilter());
  const Status status = out->Init(input, output);
  if (status != STATUS_SUCCESS) out.reset();
  return status;
}

VPP::VFilter::VFilter() { mutex_.ConstructorInit(); }

VPP::VFilter::~VFilter() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

// The old graph goes first, so a failed second Init leaves the object uninitialized instead of
// running on old records. The library must be loaded before the filter symbols, and those before
// InitializeFilters calls them. pimpl_ is set last, which lets the other methods test it alone and
// rely on the graph and both contexts.
Status VPP::VFilter::Init(const InputParams& input, const OutputParams& output) {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  LibraryInitOrDie();
  const Status loaded = LoadFilterSymbols();
  if (loaded != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Initializing Video Processor Filters: the filter library is unavailable.\n");
    return loaded;
  }
  SharedPointer<PIMPL> pimpl(new PIMPL(input, output));
  if (!pimpl.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  if (!pimpl->InitializeFilters()) {
    ZVMAF_ERROR_PRINTF("Initializing Video Processor Filters.\n");
    pimpl->queue_.clear();
    return STATUS_ERROR;
  }
  pimpl_ = pimpl;
  return STATUS_SUCCESS;
}

Status VPP::VFilter::Process(AVFrame* frame) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Process(frame) : STATUS_UNINITIALIZED;
}

Status VPP::VFilter::Drain() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Drain() : STATUS_UNINITIALIZED;
}

Status VPP::VFilter::GetOutput(AVFrame* frame) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? TakeFrame<PIMPL>(pimpl_->queue_, frame) : STATUS_UNINITIALIZED;
}

Status VPP::VFilter::GetOutput(SharedPointer<AVFrame>& frame) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? TakeHandle(pimpl_->queue_, frame) : STATUS_UNINITIALIZED;
}

Status VPP::VFilter::GetTimeBase(TimeBase& timeBase) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  // This is the time base given to Init, not one read from the sink, so it stays the same for as
  // long as the graph lives.
  timeBase = pimpl_->input_.timeBase;
  return STATUS_SUCCESS;
}

Status VPP::VFilter::Finalize() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  std::printf("What do we need to do on finalize?\n");
  std::fflush(stdout);
  return STATUS_SUCCESS;
}

Status VPP::VFilter::UnInit() {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

// ============================================================================================
// AVFRAME

class VPP::AVFRAME::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'FVPP';
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    mainFilter_.reset();
    fieldFilter_.reset();
    magic_ = 0;
  }

  Status InitializeFilters();
  Status Process(AVFrame* frame);
  Status Drain();

  InputParams input_;
  OutputParams output_;
  VFilter::InputParams mainInput_;
  VFilter::OutputParams mainOutput_;
  SharedPointer<VFilter> mainFilter_;
  // Written by Describe, read for each frame in Process. From 1920x1080, the targets 1280x720 and
  // 1280x-1 both count as resizing, since -1 also differs from 1080; 1920x720 does not, because
  // the width is kept.
  bool resizing_ = false;
  VFilter::InputParams fieldInput_;
  VFilter::OutputParams fieldOutput_;
  // Empty when no field type was asked for or when this graph could not be made. Frames then go
  // straight to the main graph.
  SharedPointer<VFilter> fieldFilter_;
  uint32_t magic_ = MAGIC;
};

// Writes the filters in the order in which frames meet them. The last scale step is always
// present, so pieces before it end with a comma and pieces after it begin with one. Format names
// come from FFmpeg, so the library must be loaded when pixel formats are listed. If the input size
// is refused, both texts are empty and resizing is not written.
Status VPP::AVFRAME::Describe(const InputParams& input, const OutputParams& output, std::string& description,
                              bool& firstOutputOnly, std::string& fieldDescription, bool& resizing) {
  description.clear();
  fieldDescription.clear();
  firstOutputOnly = false;
  const int inW = input.resolution.GetWidth();
  const int inH = input.resolution.GetHeight();
  // The height is a divisor in the letterbox test and the field graph scales back to this size, so
  // neither side may be below 1.
  if (inW < 1 || inH < 1) {
    ZVMAF_ERROR_PRINTF("InValid Input Resolution.\n");
    return STATUS_INVALID_PARAMETERS;
  }
  const int W = output.resolution.GetWidth();
  const int H = output.resolution.GetHeight();
  const int M = output.deInterlaceMode;
  const int T = output.deInterlaceType;
  // Both sides must change for a picture to count as resized.
  resizing = (W > 0 || H > 0) && W != inW && H != inH;

  if (output.showInfoFirst) description.append("showinfo,");
  if (T == 1) {
    // w3fdif gives out one picture per field, so two for an interlaced frame. Keeping the first
    // holds the output at one picture per input. Where no deinterlacer is written below, there is
    // no second picture to drop.
    firstOutputOnly = true;
    // deint=all treats each frame as interlaced, deint=interlaced only those flagged so. Mode 3
    // and the default branch write the filter only when resizing: with mode 4, 1920x1080 to
    // 1280x720 gets w3fdif=deint=interlaced, while an unchanged size gets no deinterlacer.
    switch (M) {
      case 0:
        firstOutputOnly = false;
        break;
      case 1:
        description.append("w3fdif=deint=all,");
        break;
      case 2:
        description.append("w3fdif=deint=interlaced,");
        break;
      case 3:
        if (resizing) description.append("w3fdif=deint=all,");
        break;
      default:
        if (resizing) description.append("w3fdif=deint=interlaced,");
        break;
    }
  } else if (T == 2 || T == 3) {
    // One field has half the rows, so 1920x1080 becomes 1920x540 and is scaled back to 1920x1080,
    // the size the main graph was built for. interl=0 fits because a lone field is no longer
    // interlaced. The mode is not part of this text, since Process applies it frame by frame.
    fieldDescription = std::string(T == 2 ? "field=type=top," : "field=type=bottom,") +
                       "scale=width=" + std::to_string(inW) + ":height=" + std::to_string(inH) + ":interl=0" +
                       ":force_original_aspect_ratio=disable";
  } else {
    ZVMAF_ERROR_PRINTF("FIXME: UnSupported DeInterlaceType.\n");
  }
  if (output.squarePixels && input.pixelAspectRatio.IsValid()) {
    // Widens or narrows the picture until its pixels are square, keeping the height: 720x480 with
    // 3:2 pixels has a display ratio of 2.25 and becomes 1080x480. setsar then marks the pixels as
    // 1:1.
    description.append("scale='trunc(ih*dar):ih',setsar=1/1,");
  }
  // Negative sizes are all written as -1, because the scaler gives other negative numbers a
  // meaning of their own. With one side at -1 it follows the other: 1280x-1 from 1920x1080 gives
  // 1280x720.
  description.append("scale=width=" + std::to_string(W < 0 ? -1 : W) +
                     ":height=" + std::to_string(H < 0 ? -1 : H));
  // "decrease" shrinks the result to fit inside the box, so 1920x1080 into 640x480 comes out as
  // 640x360. It needs a box with both sides known; otherwise the sizes are used as written.
  description.append(output.keepAspectRatio && W > 0 && H > 0 ? ":force_original_aspect_ratio=decrease"
                                                              : ":force_original_aspect_ratio=disable");
  description.append(":interl=-1");
  // Bars are added only when the two shapes differ by more than 0.01. For 1920x1080 into 640x480
  // that is 1.778 against 1.333, and a 640x360 picture is placed at y=(480-360)/2=60. For 1366x768
  // the difference is about 0.001 and no padding is written.
  if (output.letterBox && W > 0 && H > 0 &&
      std::fabs(static_cast<double>(inW) / inH - static_cast<double>(W) / H) > 0.01) {
    description.append(",pad=width=" + std::to_string(W) + ":height=" + std::to_string(H) +
                       ":x=(ow-iw)/2:y=(oh-ih)/2:color=#00000000");
  }
  if (output.hFlip) description.append(",hflip");
  if (output.vFlip) description.append(",vflip");
  std::string formats;
  // Formats that FFmpeg does not know are skipped. The rest form a list such as yuv420p|nv12, from
  // which the graph picks one. If none remain, no format step is written and the output format is
  // left open.
  for (int32_t format : output.pixelFormats) {
    const int converted = Private::ConvertPixelFormatActual(format);
    if (converted < 0) continue;
    const char* name = ffmpeg.av_get_pix_fmt_name(static_cast<AVPixelFormat>(converted));
    if (name == nullptr) continue;
    if (!formats.empty()) formats.append("|");
    formats.append(name);
  }
  if (!formats.empty()) description.append(",format=pix_fmts=" + formats);
  if (output.showInfoLast) description.append(",showinfo");
  return STATUS_SUCCESS;
}

Status VPP::AVFRAME::PIMPL::InitializeFilters() {
  const TimeBase timeBase = output_.timeBase.IsValid() ? output_.timeBase : TimeBase(1, 90000);
  // Both graphs can share one input record, because the field graph returns pictures of the
  // input's size.
  for (VFilter::InputParams* graphInput : {&mainInput_, &fieldInput_}) {
    graphInput->timeBase = timeBase;
    graphInput->pixelFormat = input_.pixelFormat;
    graphInput->resolution = input_.resolution;
    graphInput->pixelAspectRatio = input_.pixelAspectRatio;
  }
  mainOutput_.pixelFormats = output_.pixelFormats;
  mainOutput_.logger = output_.logger;
  fieldOutput_.logger = output_.logger;
  std::string fieldDescription;
  const Status described = Describe(input_, output_, mainOutput_.filterDescription,
                                    mainOutput_.firstOutputOnly, fieldDescription, resizing_);
  if (described != STATUS_SUCCESS) return described;
  if (!fieldDescription.empty()) {
    fieldOutput_.filterDescription = fieldDescription;
    const Status status = VFilter::Create(fieldFilter_, fieldInput_, fieldOutput_);
    // A field graph that cannot be made is logged but not fatal; the stage goes on with the main
    // graph, whose status alone is returned.
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Error '%s' Creating FDE Video Filter.\n", StatusToCString(status));
      fieldFilter_.reset();
    }
  }
  const Status status = VFilter::Create(mainFilter_, mainInput_, mainOutput_);
  if (status != STATUS_SUCCESS)
    ZVMAF_ERROR_PRINTF("Error '%s' Creating Video Filter.\n", StatusToCString(status));
  return status;
}

// Each frame goes either straight to the main graph, or through the field graph first. A null
// frame never takes the field path and gets its error from the main graph.
Status VPP::AVFRAME::PIMPL::Process(AVFrame* frame) {
  bool useField = false;
  if (fieldFilter_.HasObject() && frame != nullptr) {
    const bool interlaced = Private::FrameIsInterlaced(frame);
    switch (output_.deInterlaceMode) {
      case 0:
      case 1:
        useField = true;
        break;
      // Mode 2 goes by the frame's own interlaced flag, mode 3 by resizing_ alone, and the default
      // branch needs both: an interlaced 1920x1080 frame bound for 1280x720 uses the field graph,
      // a progressive one does not.
      case 2:
        useField = interlaced;
        break;
      case 3:
        useField = resizing_;
        break;
      default:
        useField = interlaced && resizing_;
        break;
    }
  }
  if (!useField) return mainFilter_->Process(frame);

  Status status = fieldFilter_->Process(frame);
  if (status != STATUS_SUCCESS)
    ZVMAF_ERROR_PRINTF("Error '%s' Calling FDE Video Processor.\n", StatusToCString(status));
  // Empties the field graph before returning, so no field of this frame is left to turn up with
  // the next one.
  for (;;) {
    SharedPointer<AVFrame> field;
    const Status taken = fieldFilter_->GetOutput(field);
    if (taken == STATUS_NO_OUTPUT) break;
    if (taken != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Error '%s' Obtaining FDE Video Processor Output.\n", StatusToCString(taken));
      return taken;
    }
    // Scaling 540 rows back to 1080 can double the pixel ratio the scaler records, so the input
    // frame's own value is put back before the main graph sees it.
    field->sample_aspect_ratio = frame->sample_aspect_ratio;
    status = mainFilter_->Process(field.get());
    if (status != STATUS_SUCCESS)
      ZVMAF_ERROR_PRINTF("Error '%s' Calling Video Processor.\n", StatusToCString(status));
  }
  return status;
}

Status VPP::AVFRAME::PIMPL::Drain() {
  // The field stage holds nothing back; the main graph's deinterlacer holds the last picture.
  return mainFilter_->Drain();
}

Status VPP::AVFRAME::Create(SharedPointer<AVFRAME>& out, const InputParams& input,
                            const OutputParams& output) {
  out.reset(new AVFRAME());
  const Status status = out->Init(input, output);
  if (status != STATUS_SUCCESS) out.reset();
  return status;
}

VPP::AVFRAME::AVFRAME() { mutex_.ConstructorInit(); }

VPP::AVFRAME::~AVFRAME() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset();
  magic_ = 0;
}

Status VPP::AVFRAME::Init(const InputParams& input, const OutputParams& output) {
  Mutex::LockGuard lock(mutex_);
  pimpl_.reset();
  LibraryInitOrDie();
  SharedPointer<PIMPL> pimpl(new PIMPL());
  if (!pimpl.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  pimpl->input_ = input;
  pimpl->output_ = output;
  // The new stage replaces pimpl_ only if its main graph was made; otherwise the object stays
  // uninitialized.
  const Status status = pimpl->InitializeFilters();
  if (status == STATUS_SUCCESS) pimpl_ = pimpl;
  return status;
}

Status VPP::AVFRAME::Process(AVFrame* frame) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Process(frame) : STATUS_UNINITIALIZED;
}

Status VPP::AVFRAME::Drain() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Drain() : STATUS_UNINITIALIZED;
}

Status VPP::AVFRAME::GetOutput(AVFrame* frame) {
  Mutex::LockGuard lock(mutex_);
  // Only the main graph's frames are offered, since Process has already used up those of the field
  // graph. mainFilter_ needs no test, because pimpl_ is not set without it.
  return pimpl_.HasObject() ? pimpl_->mainFilter_->GetOutput(frame) : STATUS_UNINITIALIZED;
}

Status VPP::AVFRAME::GetOutput(SharedPointer<AVFrame>& frame) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->mainFilter_->GetOutput(frame) : STATUS_UNINITIALIZED;
}

Status VPP::AVFRAME::GetTimeBase(TimeBase& timeBase) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  // The unit both graphs were opened with: the requested one, or 1/90000 if that was invalid.
  timeBase = pimpl_->mainInput_.timeBase;
  if (!timeBase.IsValid()) {
    ZVMAF_ERROR_PRINTF("UnKnown TimeBase.\n");
    return STATUS_ERROR;
  }
  return STATUS_SUCCESS;
}

Status VPP::AVFRAME::Finalize() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNINITIALIZED;
  std::printf("What do we need to do on finalize?\n");
  std::fflush(stdout);
  return STATUS_SUCCESS;
}

Status VPP::AVFRAME::UnInit() {
  Mutex::LockGuard lock(mutex_);
  // Drops both graphs and the frames not yet taken. Init may be called again afterwards.
  pimpl_.reset();
  return STATUS_SUCCESS;
}

}  // namespace FFMPEG
}  // namespace zvmaf
