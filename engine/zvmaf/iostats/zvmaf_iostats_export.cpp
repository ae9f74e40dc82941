// The export of a statistics object as the iostats messages, and their texts. Whatever is
// unset (state 0, counters of 0, values of -1, empty texts) is left out.
#include <cmath>

#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"
#include "zvmaf/media/zvmaf_media_proto.h"

namespace zvmaf {

using iostats::internals::SharedLock;

namespace iostats {

namespace {

// One body serves both message types, as each has its own add_opcounters and no shared typed base.
// An empty category or subcategory stays unset in the new entry, while the count is written as
// given, even 0, so a caller that wants zero counts left out must test before calling.
template <typename Message>
void AddOperationCounterTo(Message& out, const char* category, const char* subCategory,
                           uint64_t count) {
  proto::OperationCounter* newCounter = out.add_opcounters();
  ZVMAF_IOSTATS_ASSERT_AS("AddOperationCounter", newCounter != ZVMAF_COMPAT_NULLPTR);
  if (String::IsNotEmpty(category)) newCounter->set_category(category);
  if (String::IsNotEmpty(subCategory)) newCounter->set_sub_category(subCategory);
  newCounter->set_count(count);
}

}  // namespace

void AddOperationCounter(proto::SStats& out, const char* category, const char* subCategory,
                         uint64_t count) {
  AddOperationCounterTo(out, category, subCategory, count);
}
void AddOperationCounter(proto::ESStats& out, const char* category, const char* subCategory,
                         uint64_t count) {
  AddOperationCounterTo(out, category, subCategory, count);
}

// Clearing comes before the count test, so a tracker without samples leaves an empty message and
// not the figures of an earlier fill. Passing a mutable_ accessor's result still marks the
// submessage as present, which is why the callers here test the count first.
void FillSampleCounter(proto::SampleCounter& out, const BitRateTracker& tracker) {
  const int64_t count = tracker.GetCount();
  out.Clear();
  if (count <= 0) return;
  out.set_count(static_cast<uint64_t>(count));
  out.set_bytes(static_cast<uint64_t>(tracker.GetTotalBytes()));
  std::string text;
  // One call delivers the number and its text, so bitrate_bps and bitrate_str come from the same
  // reading.
  out.set_bitrate_bps(static_cast<uint64_t>(tracker.GetBitRate(&text)));
  out.set_bitrate_str(text);
}
void FillSampleCounter(proto::SampleCounter* out, const BitRateTracker& tracker) {
  if (out != nullptr) FillSampleCounter(*out, tracker);
}
// An empty handle leaves the message as it was, unlike a tracker without samples, which clears it.
void FillSampleCounter(proto::SampleCounter& out, const SharedPointer<BitRateTracker>& tracker) {
  if (tracker.HasObject()) FillSampleCounter(out, *tracker);
}
void FillSampleCounter(proto::SampleCounter* out, const SharedPointer<BitRateTracker>& tracker) {
  if (out != nullptr && tracker.HasObject()) FillSampleCounter(*out, *tracker);
}

}  // namespace iostats

namespace {

// The counters of a stream record, in their export order; true when any was written.
template <typename Message>
bool ExportOperationCounters(Message& out, const IOStats::PIMPL::ESStats& es) {
  // The message may already hold counters, so the result compares sizes before and after the call
  // and reports only what this call added.
  const int before = out.opcounters_size();
  const auto add = [&out](const char* category, const char* subCategory, uint64_t count) {
    if (count != 0) iostats::AddOperationCounter(out, category, subCategory, count);
  };
  // The order of the calls below is the order of the entries in the repeated field, so moving a
  // line changes the exported output.
  add("Process", "Success", es.procCount);
  add("Process", "Slow", es.slowCount);
  add("Process", "Error", es.procErrorCount);
  add("Process", "OverRun", es.procOverrunCount);
  add("Process", "Probe/Init", es.procProbeCount);
  // The first second reset does not count: a stage reports it when it starts.
  if (es.procResetCount != 0 || es.procReset2Count > 1) {
    // The maximum keeps the subtraction from eating a real reset: counts of 2 and 0 give 2 + 1 - 1
    // = 2, where 2 + 0 - 1 would give 1. Counts of 0 and 3 give 0 + 3 - 1 = 2. The condition above
    // guarantees a result of at least 1, so the zero filter in add is not needed.
    iostats::AddOperationCounter(out, "Process", "Reset",
                                 es.procResetCount + std::max<uint64_t>(es.procReset2Count, 1) - 1);
  }
  add("Process", "UnKnown", es.unsupportedOpCount);
  add("Filter", "Drop", es.filterDropCount);
  add("Filter", "Duplicate", es.filterDuplicateCount);
  add("Filter", "Generate", es.filterGenerateCount);
  add("Filter", "PassThru", es.filterPassThruCount);
  return out.opcounters_size() != before;
}

// The count is passed in apart from the average and is exported beside the window size, so a
// reader can tell how many samples were reported from how many the window holds.
bool ExportAverage(::zvmaf::proto::MovingAverage* out, uint64_t count,
                   const MovingAverage& average) {
  if (count == 0) return false;
  out->set_sample_count(count);
  out->set_window_size(average.GetWindowSize());
  out->set_average(average.GetAverageRounded());
  return true;
}

// Writes the processing time and the latency independently; the result is true when at least one
// of them was written.
template <typename Message>
bool ExportAverages(Message& out, const IOStats::PIMPL::ESStats& es) {
  bool changed = false;
  // The count is tested here as well as in ExportAverage because evaluating mutable_process_ms()
  // already creates the submessage; without this test an empty one would appear in the export.
  if (es.processTimeCount != 0) {
    changed = ExportAverage(out.mutable_process_ms(), es.processTimeCount, es.processTimeAverage);
  }
  if (es.latencyCount != 0) {
    // The export stands on the left of the || so that it runs even when the processing time has
    // already set changed; swapping the operands would drop the latency.
    changed = ExportAverage(out.mutable_latency_ms(), es.latencyCount, es.latencyAverage) || changed;
  }
  return changed;
}

// std::isnormal rules out zero, infinities, NaN and subnormal values; the comparison then rules
// out negative ones.
bool IsNormalPositive(double value) { return std::isnormal(value) && value > 0.0; }

// Exports a measured rate. The sample count is written even when the rate is zero, infinite or
// NaN, so a meter that has samples but no usable rate yet still shows them.
void ExportFrameRate(iostats::proto::FramerateStats* out,
                     const iostats::internals::FrameRateMeter& meter) {
  const double fps = meter.GetFrameRate();
  if (std::isnormal(fps)) {
    out->set_fps(fps);
    out->set_fps_str(String::FromDouble(fps, 2));
  }
  out->set_count(static_cast<uint64_t>(meter.GetSampleCount()));
}

// Exports the rate that the description declares, so no sample count goes with it; 30000/1001 is
// written as about 29.97. The test comes before the first mutable_framerate() because even an
// empty submessage would give the video message a size above 0 and make ExportMediaFigures keep
// it.
void ExportNominalFrameRate(iostats::proto::VideoStats& video, const Quotient& frameRate) {
  const double fps = frameRate.ToDouble();
  if (!IsNormalPositive(fps)) return;
  video.mutable_framerate()->set_fps(fps);
  video.mutable_framerate()->set_fps_str(String::FromDouble(fps, 2));
}

// Each validity test guards its mutable_ call, so an unknown resolution or aspect ratio leaves no
// empty submessage behind.
void ExportPictureGeometry(iostats::proto::VideoStats& video, const media::Dimensions& resolution,
                           const media::Dimensions& pixelAspectRatio) {
  if (resolution.IsValid()) resolution.ToProtobufMessage(video.mutable_resolution());
  if (pixelAspectRatio.IsValid()) pixelAspectRatio.ToProtobufMessage(video.mutable_pixel_aspect_ratio());
}

// The number is checked against the enumeration before the cast. The flag is only ever set to
// true, so its absence covers progressive material as well as an unknown field type.
void ExportInterlacing(iostats::proto::VideoStats& video, int32_t fieldType) {
  if (media::proto::FieldType_IsValid(fieldType) &&
      media::IsInterlaced(static_cast<media::proto::FieldType>(fieldType))) {
    video.set_is_interlaced(true);
  }
}

// The per-kind figures of the stream's latest description.
void ExportMediaFigures(iostats::proto::ESStats& out, const media::Sample::Desc& desc) {
  // The figures are collected in a local message and swapped into the stream record only when
  // something was set. Filling out.mutable_video() directly would leave an empty video block on
  // streams without figures.
  iostats::proto::VideoStats video;
  switch (desc.GetSampleType()) {
    case media::proto::SAMPLE_TYPE_AUDIO_CES:
      // The sample type alone does not guarantee the matching description, so each case tests the
      // pointer and exports nothing when it is null.
      if (const media::AudioSampleDesc* audio = desc.GetAudioSampleDesc()) {
        iostats::proto::AudioStats audioStats;
        if (audio->GetSampleRate() > 0) audioStats.set_samplerate(audio->GetSampleRate());
        if (audio->GetChannels() > 0) audioStats.set_channels(audio->GetChannels());
        // A serialized size of 0 means that no field was set. With a sample rate of 48000 and 0
        // channels, the block is kept and holds the rate alone.
        if (audioStats.ByteSizeLong() != 0) out.mutable_audio()->Swap(&audioStats);
      }
      return;
    case media::proto::SAMPLE_TYPE_VIDEO_CES:
      if (const media::VideoSampleDesc* kind = desc.GetVideoSampleDesc()) {
        ExportPictureGeometry(video, kind->GetResolution(), kind->GetPixelAspectRatio());
        ExportInterlacing(video, kind->GetFieldType());
        ExportNominalFrameRate(video, kind->GetFrameRate());
      }
      break;
    // Images share the geometry fields of the video block but get neither an interlacing flag nor
    // a frame rate.
    case media::proto::SAMPLE_TYPE_IMAGE_CES:
      if (const media::ImageSampleDesc* kind = desc.GetImageSampleDesc()) {
        ExportPictureGeometry(video, kind->GetResolution(), kind->GetPixelAspectRatio());
      }
      break;
    case media::proto::SAMPLE_TYPE_PICTURE:
      if (const media::PictureSampleDesc* kind = desc.GetPictureSampleDesc()) {
        // Pixel format 0 counts as unset; other values are exported by name, not by number.
        if (kind->GetPixelFormat() != 0) video.set_pixel_format(kind->GetPixelFormatName());
        ExportPictureGeometry(video, kind->GetResolution(), kind->GetPixelAspectRatio());
        ExportInterlacing(video, kind->GetFieldType());
        ExportNominalFrameRate(video, kind->GetFrameRate());
      }
      break;
    // Other sample types have neither an audio nor a video block, so the stream record carries
    // only its general fields.
    default:
      return;
  }
  if (video.ByteSizeLong() != 0) out.mutable_video()->Swap(&video);
}

// One stream of a path; false when it has nothing to tell. Its seconds since the latest
// update enter the path's last-seen minimum.
bool ExportStream(iostats::proto::SStats& path, const IOStats::PIMPL::ESStats& es,
                  int64_t& lastSeen) {
  const media::Sample::Desc& desc = es.esSampleDesc;
  const int32_t programNumber = desc.GetProgramNumber();
  const int32_t pid = desc.GetPID();
  const int32_t sampleType = desc.GetSampleType();
  const int64_t added = es.esAddBitRateTracker.GetCount();
  const int64_t dropped = es.esDropBitRateTracker.GetCount();
  // The test runs before add_esstats(), so a skipped stream leaves no empty record. One known
  // field is enough to keep it: PID 256 with no samples is exported. Operation counters and
  // averages are not looked at, so a record that has only those is skipped.
  if (programNumber == -1 && pid == -1 && added == 0 && dropped == 0 && sampleType == 0) {
    return false;
  }
  iostats::proto::ESStats* newES = path.add_esstats();
  ZVMAF_IOSTATS_ASSERT_AS("ToProtobufMessage", newES != ZVMAF_COMPAT_NULLPTR);
  const int64_t runtime = iostats::internals::ElapsedSecondsSince(es.startTimeS);
  // A runtime of 0 is a valid value for a stream that has just started; only a negative one is
  // left out.
  if (runtime >= 0) newES->set_runtime_seconds(runtime);
  if (programNumber != -1) newES->set_program_number(programNumber);
  if (pid != -1) newES->set_program_id(pid);
  const std::string type = desc.GetSampleTypeName();
  const std::string format = desc.GetMediaTypeName();
  newES->set_type(type);
  // The format is written only when it says more than the type name.
  if (format != type) newES->set_format(format);
  // The counts read above decide whether the submessage is created at all, since
  // mutable_add_counter() would make it present even without samples.
  if (added > 0) iostats::FillSampleCounter(newES->mutable_add_counter(), es.esAddBitRateTracker);
  if (dropped > 0) {
    iostats::FillSampleCounter(newES->mutable_drop_counter(), es.esDropBitRateTracker);
  }
  const int64_t seen = es.lastUpdateTimer.GetElapsedTimeS();
  if (seen >= 0) {
    newES->set_last_seen_seconds(seen);
    // lastSeen belongs to the calling path and is shared by its streams: with updates 5 and 2
    // seconds ago, the path ends up with 2.
    IOStats::KeepMinimumValid(lastSeen, seen);
  }
  if (es.addFrameRateTracker.GetSampleCount() > 0) {
    ExportFrameRate(newES->mutable_add_framerate(), es.addFrameRateTracker);
  }
  if (es.dropFrameRateTracker.GetSampleCount() > 0) {
    ExportFrameRate(newES->mutable_drop_framerate(), es.dropFrameRateTracker);
  }
  // The results of the three exports are not needed, because the record already exists and is kept
  // whether or not they add anything.
  ExportOperationCounters(*newES, es);
  ExportAverages(*newES, es);
  ExportMediaFigures(*newES, desc);
  return true;
}

}  // namespace

// ---- A path.

bool IOStats::PIMPL::SStats::ToProtobufMessage(iostats::proto::SStats* pbMessage,
                                               bool overRide) const {
  // The message is added to and not cleared: counters, end points and streams are appended to
  // repeated fields, so a message that already holds an export would get them twice. The return
  // value tells whether the path has anything to show.
  ZVMAF_IOSTATS_ASSERT_AS("ToProtobufMessage", pbMessage != ZVMAF_COMPAT_NULLPTR);
  iostats::proto::SStats& out = *pbMessage;
  bool changed = false;
  // A value outside the enumeration has no place in the message.
  if (state != 0 && iostats::proto::State_IsValid(state)) {
    out.set_state(static_cast<iostats::proto::State>(state));
    changed = true;
  }
  if (String::IsNotEmpty(stateMsg)) {
    out.set_state_msg(*stateMsg);
    changed = true;
  }
  // -1 stands for "never seen". The two path trackers and the stream records below all feed this
  // one minimum.
  int64_t lastSeen = -1;
  for (const bool add : {true, false}) {
    const SharedPointer<BitRateTracker>& tracker = add ? addBitRateTracker_ : dropBitRateTracker_;
    // A tracker without samples is passed over before the mutable_ call, so it creates no counter
    // and does not touch the last-seen minimum. Both handles are dereferenced without a test, so a
    // path must hold both trackers.
    if (tracker->GetCount() == 0) continue;
    iostats::FillSampleCounter(add ? out.mutable_add_counter() : out.mutable_drop_counter(),
                               tracker);
    KeepMinimumValid(lastSeen, tracker->GetSecondsSinceLastAdd());
    changed = true;
  }
  if (updateOverrunCounter != 0) {
    out.set_stats_update_overrun_counter(updateOverrunCounter);
    changed = true;
  }
  if (patCount != 0) {
    out.set_pat_count(patCount);
    changed = true;
  }
  if (pmtCount != 0) {
    out.set_pmt_count(pmtCount);
    changed = true;
  }
  for (const EndPointHandle& endPoint : endPointList) {
    iostats::proto::EndPoint* entry = out.add_endpoints();
    ZVMAF_IOSTATS_CHECK_AS("ToProtobufMessage", entry != nullptr,
                           "endPoint != ZVMAF_COMPAT_NULLPTR");
    // The entry has to exist before the end point can write into it, so it is added first and
    // taken back when the handle is empty or the end point exports nothing. RemoveLast hits the
    // right entry because nothing else is appended in between.
    if (!endPoint.HasObject() || !endPoint->ToProtobufMessage(*entry, overRide)) {
      out.mutable_endpoints()->RemoveLast();
    }
  }
  changed = changed || out.endpoints_size() != 0;
  // This record has the layout of a stream record but supplies the counters and averages of the
  // path itself, which lets the same two export templates serve both levels.
  ZVMAF_IOSTATS_ASSERT_AS("ToProtobufMessage", esStatsRepurposed_.HasObject());
  changed = ExportOperationCounters(out, *esStatsRepurposed_) || changed;
  changed = ExportAverages(out, *esStatsRepurposed_) || changed;
  // The key is not exported; a stream is identified in the message by the program number, PID and
  // type of its description.
  for (const auto& [key, es] : esStatsMap) {
    if (!es.HasObject()) {
      ZVMAF_ERROR_PRINTF_IN("ToProtobufMessage", "FIXME: Empty MAP Item.\n");
      continue;
    }
    changed = ExportStream(out, *es, lastSeen) || changed;
  }
  if (lastSeen >= 0) {
    out.set_last_seen_seconds(lastSeen);
    changed = true;
  }
  // On false the caller removes the whole path block, so each field written above must also set
  // changed, or it would be lost when it is the only one.
  return changed;
}

// ---- The object.

bool IOStats::PIMPL::ToProtobufMessage(iostats::proto::IOStats& out, bool overRide) const {
  int64_t runtime = -1;
  StateHelper copy;
  {
    // The shared lock covers the start time, the state helper and the three path blocks, so they
    // are read as one consistent picture. The type texts and inputs are written from the copy
    // after the lock is released.
    SharedLock lock(mutex_);
    runtime = iostats::internals::ElapsedSecondsSince(startTimeS);
    copy = stateHelper;
    const SStats* blocks[] = {&inputSStats_, &internalSStats_, &outputSStats_};
    for (const SStats* block : blocks) {
      // Choosing the target also creates it. A path that is neither PATH_IN nor PATH_INT is
      // written to the output block.
      iostats::proto::SStats* sub = block->path == PATH_IN    ? out.mutable_input_stats()
                                    : block->path == PATH_INT ? out.mutable_internal_stats()
                                                              : out.mutable_output_stats();
      // A path with nothing to show has its freshly created block cleared again, so that the
      // export does not contain an empty one.
      if (block->ToProtobufMessage(sub, overRide)) continue;
      if (block->path == PATH_IN) out.clear_input_stats();
      if (block->path == PATH_INT) out.clear_internal_stats();
      if (block->path == PATH_OUT) out.clear_output_stats();
    }
  }
  if (runtime >= 0) out.set_runtime_seconds(runtime);
  // The type texts must follow the loop above: a path with a type but no figures has just been
  // cleared, and mutable_input_stats() creates it again with the type alone. Written earlier, the
  // type would be lost with the cleared block.
  if (String::IsNotEmpty(copy.inputStreamTypeText)) {
    out.mutable_input_stats()->set_type(*copy.inputStreamTypeText);
  }
  if (String::IsNotEmpty(copy.internalStreamTypeText)) {
    out.mutable_internal_stats()->set_type(*copy.internalStreamTypeText);
  }
  if (String::IsNotEmpty(copy.outputStreamTypeText)) {
    out.mutable_output_stats()->set_type(*copy.outputStreamTypeText);
  }
  for (const std::string& input : copy.inputs) {
    if (input.empty()) continue;
    std::string* newInputPtr = out.add_inputs();
    ZVMAF_IOSTATS_ASSERT_AS("ToProtobufMessage", newInputPtr != NULL);
    *newInputPtr = input;
  }
  // An object without any figures still counts as exported; failure can only come from the
  // identity and state step before this one.
  return true;
}

bool IOStats::ToProtobufMessage(iostats::proto::IOStats& out, bool overRide) const {
  // The object's own lock is taken first and the lock of the private part inside it, in
  // ToProtobufMessage of PIMPL. Code that needs both must keep this order.
  SharedLock lock(statsMutex_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  // Updates still queued for the worker are applied first: the export shows every update
  // made before it, whenever the worker would have got to them.
  pimpl_->ApplyQueuedUpdates();
  // Identity and state are written first, and a failure there ends the export before any path is
  // read. The message may then be partly filled, so a caller must not use it after false.
  if (!IDStateToProtobufMessage(out, overRide)) return false;
  return pimpl_->ToProtobufMessage(out, overRide);
}

bool IOStats::ToProtobufMessage(iostats::proto::IOStats* out, bool overRide) const {
  return out != nullptr && ToProtobufMessage(*out, overRide);
}

std::string IOStats::ToString(bool overRide) const {
  std::string out;
  ToString(out, overRide);
  return out;
}

void IOStats::ToString(std::string& out, bool overRide) const {
  iostats::proto::IOStats message;
  // After a failed export the message is emptied, so the text never shows a half-filled object.
  if (!ToProtobufMessage(message, overRide)) message.Clear();
  out = message.DebugString();
}

bool IOStats::ToProtobufMessageIfAlive(iostats::proto::IOStats& out, const Handle& object,
                                       bool overRide) {
  // With an empty handle the message is cleared as well as false returned, so a reused message
  // does not keep the figures of an object that is gone.
  if (object.HasObject()) return object->ToProtobufMessage(out, overRide);
  out.Clear();
  return false;
}

bool IOStats::ToProtobufMessageIfAlive(iostats::proto::IOStats* out, const Handle& object,
                                       bool overRide) {
  return out != nullptr && ToProtobufMessageIfAlive(*out, object, overRide);
}

// ---- Free functions.

bool ToProtobufMessage(iostats::proto::IOStats& out, const IOStats& object, bool overRide) {
  return object.ToProtobufMessage(out, overRide);
}
bool ToProtobufMessage(iostats::proto::IOStats* out, const IOStats& object, bool overRide) {
  return out != nullptr && object.ToProtobufMessage(*out, overRide);
}
bool ToProtobufMessage(iostats::proto::EndPoint& out, const IOStats::EndPoint& endPoint,
                       bool overRide) {
  return endPoint.ToProtobufMessage(out, overRide);
}
bool ToProtobufMessage(iostats::proto::EndPoint* out, const IOStats::EndPoint& endPoint,
                       bool overRide) {
  return out != nullptr && endPoint.ToProtobufMessage(*out, overRide);
}
bool ToProtobufMessageIfAlive(iostats::proto::EndPoint* out,
                              const IOStats::EndPointHandle& endPoint, bool overRide) {
  // A null target is tested before the handle, since the empty-handle branch below writes to the
  // target too.
  if (out == nullptr) return false;
  if (endPoint.HasObject()) return endPoint->ToProtobufMessage(*out, overRide);
  out->Clear();
  return false;
}

namespace {

// Replaces the contents of out with one message for each handle that exports something, in list
// order. Three handles, of which one is empty and one exports nothing, give a single message. The
// result is false when none is left, and check is the text used if adding an entry fails.
template <typename Message, typename Handles>
bool ListToMessages(google::protobuf::RepeatedPtrField<Message>& out, const Handles& handles,
                    bool overRide, const char* check) {
  out.Clear();
  for (const auto& handle : handles) {
    if (!handle.HasObject()) continue;
    Message* entry = out.Add();
    ZVMAF_IOSTATS_CHECK_AS("ToProtobufMessage", entry != nullptr, check);
    // Only an entry added in this same pass can be removed here, so earlier messages stay in
    // place.
    if (!handle->ToProtobufMessage(entry, overRide)) out.RemoveLast();
  }
  return !out.empty();
}

// The handle list type selects the message type: the list of statistics objects gives IOStats
// messages, any other list gives EndPoint messages. A new kind of list would therefore need its
// own branch here.
template <typename Handles>
void ListToString(std::string& out, const Handles& handles, bool overRide) {
  using Message = std::conditional_t<std::is_same_v<Handles, IOStats::HandleList>,
                                     iostats::proto::IOStats, iostats::proto::EndPoint>;
  google::protobuf::RepeatedPtrField<Message> messages;
  // The text is emptied before the export, so a list with nothing to show yields an empty string
  // and not the caller's old text.
  out.clear();
  if (!ListToMessages(messages, handles, overRide, "newPBIOStatsPtr != NULL")) return;
  for (const Message& message : messages) {
    const std::string text = message.DebugString();
    // A message without text is passed over so that it does not bring a separator into the result.
    if (text.empty()) continue;
    String::CatWithSeparator(out, text, ",\n");
  }
}

}  // namespace

bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>& out,
                       const IOStats::HandleList& objects, bool overRide) {
  return ListToMessages(out, objects, overRide, "newPBIOStatsPtr != NULL");
}
bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* out,
                       const IOStats::HandleList& objects, bool overRide) {
  return out != nullptr && ToProtobufMessage(*out, objects, overRide);
}
// The single object goes through the list form as a list of one, so the field is replaced, not
// appended to, and an empty handle gives an empty field and false.
bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>& out,
                       const IOStats::Handle& object, bool overRide) {
  return ToProtobufMessage(out, IOStats::HandleList{object}, overRide);
}
bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* out,
                       const IOStats::Handle& object, bool overRide) {
  return out != nullptr && ToProtobufMessage(*out, object, overRide);
}
bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::EndPoint>& out,
                       const IOStats::EndPointList& endPoints, bool overRide) {
  return ListToMessages(out, endPoints, overRide, "newPBEndPointPtr != NULL");
}
bool ToProtobufMessage(google::protobuf::RepeatedPtrField<iostats::proto::EndPoint>* out,
                       const IOStats::EndPointList& endPoints, bool overRide) {
  return out != nullptr && ToProtobufMessage(*out, endPoints, overRide);
}

void ToString(std::string& out, const IOStats& object, bool overRide) {
  object.ToString(out, overRide);
}
std::string ToString(const IOStats& object, bool overRide) { return object.ToString(overRide); }
// An empty handle clears the string, so a reused buffer does not keep the text of another object.
void ToString(std::string& out, const IOStats::Handle& object, bool overRide) {
  if (object.HasObject()) {
    object->ToString(out, overRide);
  } else {
    out.clear();
  }
}
std::string ToString(const IOStats::Handle& object, bool overRide) {
  std::string out;
  ToString(out, object, overRide);
  return out;
}
void ToString(std::string& out, const IOStats::EndPoint& endPoint, bool overRide) {
  endPoint.ToString(out, overRide);
}
std::string ToString(const IOStats::EndPoint& endPoint, bool overRide) {
  return endPoint.ToString(overRide);
}
// As with the object handle, an empty end point handle gives an empty text and is not treated as
// an error.
void ToString(std::string& out, const IOStats::EndPointHandle& endPoint, bool overRide) {
  if (endPoint.HasObject()) {
    endPoint->ToString(out, overRide);
  } else {
    out.clear();
  }
}
std::string ToString(const IOStats::EndPointHandle& endPoint, bool overRide) {
  std::string out;
  ToString(out, endPoint, overRide);
  return out;
}
void ToString(std::string& out, const IOStats::HandleList& objects, bool overRide) {
  ListToString(out, objects, overRide);
}
std::string ToString(const IOStats::HandleList& objects, bool overRide) {
  std::string out;
  ListToString(out, objects, overRide);
  return out;
}
void ToString(std::string& out, const IOStats::EndPointList& endPoints, bool overRide) {
  ListToString(out, endPoints, overRide);
}
std::string ToString(const IOStats::EndPointList& endPoints, bool overRide) {
  std::string out;
  ListToString(out, endPoints, overRide);
  return out;
}

}  // namespace zvmaf
