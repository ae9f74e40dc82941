// Updates: turning an entry point's record into a descriptor, queueing it in a pooled
// record for the update worker or applying it at once, applying it to a path block and its
// elementary stream, and the clears, which must deal with what is still queued.
#include <limits>

#include "zvmaf/common/zvmaf_safe_numeric_cast_impl.h"
#include "zvmaf/common/zvmaf_wrap_counter.h"
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"

namespace zvmaf {

using iostats::internals::SharedLock;
using iostats::internals::UniqueLock;
using CondGuard = ConditionalVariable::LockGuard;

namespace {

// Tells which of a descriptor's two byte fields takes an update's bytes; kNone means neither field
// is written.
enum class ByteSide { kAdd, kDrop, kNone };

// Overruns and both resets count as dropped bytes along with the filter's drop. An unset
// operation, an error and a probe land on the add side. An operation added to the enum must be
// listed here too, or its bytes are left out and an error is logged for each such update.
ByteSide ByteSideOf(IOStats::Operation ioOp) {
  switch (ioOp) {
    case IOStats::IOOP_FILTER_DROP:
    case IOStats::IOOP_PROCESS_OVERRUN:
    case IOStats::IOOP_PROCESS_RESET:
    case IOStats::IOOP_PROCESS_RESET2:
      return ByteSide::kDrop;
    case IOStats::IOOP_UNSET:
    case IOStats::IOOP_PROCESS:
    case IOStats::IOOP_PROCESS_ERROR:
    case IOStats::IOOP_PROCESS_PROBE:
    case IOStats::IOOP_FILTER_DUPLICATE:
    case IOStats::IOOP_FILTER_GENERATE:
    case IOStats::IOOP_FILTER_PASSTHRU:
      return ByteSide::kAdd;
    default:
      return ByteSide::kNone;
  }
}

// Fills the parts of a descriptor that an entry point's record gives.
void FillFromUpdate(IOStats::IOOperationDesc& descriptor, const IOStats::UpdateHelper1& update,
                    const IOStats::IOOperationPerformanceDesc* performance,
                    const char* function) {
  ZVMAF_ASSERT(update.magic_ == IOStats::MAGIC);
  // Without a performance record these three fields keep the values the descriptor came with.
  if (performance != nullptr) {
    descriptor.incrementSlowCounter = performance->incrementSlowCounter;
    descriptor.processTimeMS = performance->processTimeMS;
    descriptor.currentLatencyMS = performance->currentLatencyMS;
  }
  descriptor.path = update.path;
  descriptor.ioOp = update.ioOp;
  // Both sides get the same count, but only one gets bytes. AddToPath skips a side whose bytes are
  // negative, so the count takes effect only where bytes were written. A drop of 1316 bytes with
  // count 1 sets dropBytes to 1316 and leaves addBytes as it was.
  descriptor.addIncCounter = update.incCounter;
  descriptor.dropIncCounter = update.incCounter;
  switch (ByteSideOf(update.ioOp)) {
    case ByteSide::kAdd:
      descriptor.addBytes = update.bytes;
      break;
    case ByteSide::kDrop:
      descriptor.dropBytes = update.bytes;
      break;
    case ByteSide::kNone:
      // The update is not rejected: path, operation and counts are already set, so it is still
      // applied, without the bytes.
      ZVMAF_ERROR_PRINTF_IN(function, "FIXME: UnSupported Media Operation '%s'.\n",
                            IOStats::GetOperationName(update.ioOp));
      break;
  }
}

// Picks the sample types whose updates feed the frame rate trackers; for other types the frame
// flags stay untouched.
bool CountsFrames(const media::Sample::Desc& desc) {
  switch (desc.GetSampleType()) {
    case media::proto::SAMPLE_TYPE_AUDIO_CES:
    case media::proto::SAMPLE_TYPE_VIDEO_CES:
    case media::proto::SAMPLE_TYPE_IMAGE_CES:
    case media::proto::SAMPLE_TYPE_PICTURE:
      return true;
    default:
      return false;
  }
}

// The qualified call assigns just the descriptor part. When the target is a queued record, the
// fields the record adds, such as its overrun count, are not touched.
void CopyDescriptor(IOStats::IOOperationDesc& to, const IOStats::IOOperationDesc& from) {
  to.IOStats::IOOperationDesc::operator=(from);
}
void CopyDescriptor(IOStats::MediaOperationDesc& to, const IOStats::MediaOperationDesc& from) {
  to.IOStats::MediaOperationDesc::operator=(from);
}

}  // namespace

// ---- From an entry point's record to a descriptor.

void IOStats::PIMPL::UpdateIOOperationViaUpdateHelper1(
    const UpdateHelper1& update, const IOOperationPerformanceDesc* performance) {
  // The lambda captures by reference, which is sound because the fill step runs on the calling
  // thread before this call returns, in queued mode as well.
  EnqueueOrProcess(
      ioOps_,
      [&](IOOperationDesc& descriptor) {
        FillFromUpdate(descriptor, update, performance, "UpdateIOOperationViaUpdateHelper1");
      },
      "EnqueueOrProcessUpdateIOOperation");
}

void IOStats::PIMPL::UpdateMediaOperationViaUpdateHelper1(
    const UpdateHelper1& update, const IOOperationPerformanceDesc* performance) {
  EnqueueOrProcess(
      mediaOps_,
      [&](MediaOperationDesc& descriptor) {
        FillFromUpdate(descriptor, update, performance, "UpdateMediaOperationViaUpdateHelper1");
        descriptor.incPAT = update.incPAT;
        descriptor.incPMT = update.incPMT;
        if (update.mediaDesc != nullptr) {
          const bool copied = descriptor.sampleDesc.Set(update.mediaDesc);
          ZVMAF_ASSERT(copied);
        }
        // This has to follow the copy of the description, since the sample type decides it. A
        // video CES sample of 5000 bytes with count 1 under a pass-through operation gives
        // addBytes 5000 and addFrame true. Zero bytes still make a frame; negative bytes or a
        // count of zero do not.
        if (CountsFrames(descriptor.sampleDesc)) {
          descriptor.addFrame = descriptor.addIncCounter > 0 && descriptor.addBytes >= 0;
          descriptor.dropFrame = descriptor.dropIncCounter > 0 && descriptor.dropBytes >= 0;
        }
      },
      "EnqueueOrProcessUpdateMediaOperation");
}

void IOStats::PIMPL::UpdateMediaOperation(const media::Sample& sample, Path path, Operation ioOp,
                                          int32_t incCounter,
                                          const IOOperationPerformanceDesc* performance) {
  // The bytes start at -1, which the apply step reads as "no bytes". PAT and PMT samples keep that
  // value and carry no description, so they raise their table counter and the operation count but
  // add nothing to the bit rates.
  UpdateHelper1 update(path, ioOp, nullptr, -1, incCounter);
  if (sample.IsPAT()) {
    update.incPAT = 1;
  } else if (sample.IsPMT()) {
    update.incPMT = 1;
  } else {
    update.mediaDesc = sample.GetSampleDesc();
    const uint64_t size = sample.GetSampleBufferSize();
    // A size too large for int64_t falls back to the same -1, so the sample is still counted as an
    // operation while its bytes are left out.
    update.bytes = size <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       ? static_cast<int64_t>(size)
                       : -1;
    if (update.bytes < 0) (void)SafeNumericCastImpl<int64_t>(size);  // reports the overflow
  }
  UpdateMediaOperationViaUpdateHelper1(update, performance);
}

// Unlike the UpdateHelper1 route, the side does not depend on the operation here: the bytes go to
// the add side even for a drop or reset code, and the drop fields are left alone.
void IOStats::PIMPL::UpdateIOOperationAddBytes(int64_t bytes, Path path, Operation ioOp,
                                               int32_t incCounter) {
  EnqueueOrProcess(
      ioOps_,
      [&](IOOperationDesc& descriptor) {
        descriptor.path = path;
        descriptor.ioOp = ioOp;
        descriptor.addBytes = bytes;
        descriptor.addIncCounter = incCounter;
      },
      "EnqueueOrProcessUpdateIOOperation");
}

// The counterpart for the drop side: whatever the operation code, the add fields are left alone.
void IOStats::PIMPL::UpdateIOOperationDropBytes(int64_t bytes, Path path, Operation ioOp,
                                                int32_t incCounter) {
  EnqueueOrProcess(
      ioOps_,
      [&](IOOperationDesc& descriptor) {
        descriptor.path = path;
        descriptor.ioOp = ioOp;
        descriptor.dropBytes = bytes;
        descriptor.dropIncCounter = incCounter;
      },
      "EnqueueOrProcessUpdateIOOperation");
}

// ---- Queueing.

namespace {

// These overloads let the template below apply either descriptor type. The caller must hold
// mutex_, because the path blocks are changed directly.
Status ApplyNow(IOStats::PIMPL& state, const IOStats::IOOperationDesc& descriptor) {
  return state.UpdateIOOperationActual(descriptor);
}
Status ApplyNow(IOStats::PIMPL& state, const IOStats::MediaOperationDesc& descriptor) {
  return state.UpdateMediaOperationActual(descriptor);
}

// Blanks `records` (a list of `queue`) and moves them to its free ones, without copies.
template <typename Queue, typename List>
void ReturnToPool(Queue& queue, List& records) {
  // Blanking also wipes the clear marks and overrun count, so the next update to use a record
  // inherits nothing. Callers hold updateCond_, which guards the lists.
  for (auto& record : records) {
    ZVMAF_ASSERT(record.HasObject());
    *record = queue.blank;
  }
  queue.pool.splice(queue.pool.end(), records);
}

}  // namespace

// In direct mode the descriptor is filled before mutex_ is taken, which keeps the locked part to
// the apply step. In queued mode the caller never takes mutex_, so it does not wait while a drain
// applies its batch.
template <typename Record, typename Fill>
Status IOStats::PIMPL::EnqueueOrProcess(UpdateQueue<Record>& queue, Fill&& fill,
                                        const char* function) {
  if (!params_.asyncUpdates) {
    typename Record::Descriptor descriptor;
    fill(descriptor);
    UniqueLock lock(mutex_);
    return ApplyNow(*this, descriptor);
  }
  return Enqueue(queue, fill, function);
}

// The update is written straight into a free record, which then moves to the queue. Only
// the update that finds no drain requested triggers the worker, and one that leaves half
// of the records or fewer free asks it not to wait for its next pass.
template <typename Record, typename Fill>
Status IOStats::PIMPL::Enqueue(UpdateQueue<Record>& queue, Fill&& fill, const char* function) {
  // The fill step runs under this lock. Elsewhere mutex_ is taken first and updateCond_ second, so
  // a fill that took mutex_ would reverse that order and could deadlock.
  CondGuard guard(updateCond_);
  if (queue.pool.empty()) {
    // The update is lost; the newest queued record carries the count to its path.
    if (!queue.toDo.empty()) {
      ZVMAF_IOSTATS_CHECK_AS(function, queue.toDo.back().HasObject(), "toDo.back().HasObject()");
      IncrementWrap(queue.toDo.back()->overrunCount, 0);
    } else if (!queue.inFlight.empty()) {
      // With nothing waiting, the newest record belongs to a running drain, which reads it without
      // holding updateCond_. The loss is therefore counted on the queue, and ReturnInFlight books
      // it later.
      IncrementWrap(queue.inFlightOverruns, 0);
    } else {
      ZVMAF_ERROR_PRINTF_IN(function, "Unable to log Update Overrun.\n");
    }
    // A lost update still returns success; the loss shows only in the overrun counter or the log.
    return STATUS_SUCCESS;
  }
  const auto free = std::prev(queue.pool.end());
  ZVMAF_IOSTATS_ASSERT_AS(function, free->HasObject());
  fill(static_cast<typename Record::Descriptor&>(**free));
  // Moving the list node needs no allocation, and appending at the end keeps the queue oldest
  // first.
  queue.toDo.splice(queue.toDo.end(), queue.pool, free);
  // During shutdown the record stays queued and the worker is not woken; a drain would return
  // without applying it anyway.
  if (shuttingDown_.load()) return STATUS_SUCCESS;
  // The free records are counted after this update took its own. With a pool of 64, 32 left free
  // is urgent (64 <= 64) and 33 is not (66 > 64).
  const bool urgent = queue.pool.size() * 2 <= params_.updatePoolSize;
  // The exchange must stay the first operand: testing urgency first would skip it for an urgent
  // update and leave the request unrecorded. While the pool stays low, each update triggers the
  // worker again.
  if (drainRequested_.exchange(true) && !urgent) return STATUS_SUCCESS;
  if (!updateWorker_.HasObject()) {
    ZVMAF_ERROR_PRINTF_IN(function, "FIXME: This seems like a bug.\n");
    CreateUpdateWorker();
    ZVMAF_IOSTATS_ASSERT_AS(function, updateWorker_.HasObject());
  }
  updateWorker_->worker_->TriggerUpdate(urgent);
  return STATUS_SUCCESS;
}

Status IOStats::PIMPL::EnqueueOrProcessUpdateIOOperation(const IOOperationDesc& descriptor) {
  return EnqueueOrProcess(
      ioOps_, [&](IOOperationDesc& to) { CopyDescriptor(to, descriptor); },
      "EnqueueOrProcessUpdateIOOperation");
}

Status IOStats::PIMPL::EnqueueOrProcessUpdateMediaOperation(const MediaOperationDesc& descriptor) {
  return EnqueueOrProcess(
      mediaOps_, [&](MediaOperationDesc& to) { CopyDescriptor(to, descriptor); },
      "EnqueueOrProcessUpdateMediaOperation");
}

// ---- The drain.

// A record goes through its own overload, which skips the paths cleared after it was queued.
template <>
Status IOStats::PIMPL::ApplyRecord(const IOOpUpdateRecord& record, const char*) {
  return UpdateIOOperationActual(record);
}
template <>
Status IOStats::PIMPL::ApplyRecord(const MediaOpUpdateRecord& record, const char*) {
  return UpdateMediaOperationActual(record);
}

// Runs with drainMutex_ and mutex_ held but without updateCond_, so other threads can go on
// queueing. The in-flight list cannot change meanwhile, because only the drain moves records into
// or out of it.
template <typename Record>
void IOStats::PIMPL::ApplyInFlight(UpdateQueue<Record>& queue) {
  for (const SharedPointer<Record>& record : queue.inFlight) {
    // Stopping early leaves the remaining records unapplied; ReturnInFlight still puts them back
    // in the pool.
    if (shuttingDown_.load()) return;
    if (!record.HasObject()) {
      ZVMAF_ERROR_PRINTF_IN("UpdateFunction", "UnExpected Update Record is UnDefined.\n");
      continue;
    }
    ApplyRecord(*record, "UpdateFunction");
  }
}

template <typename Record>
void IOStats::PIMPL::ReturnInFlight(UpdateQueue<Record>& queue) {
  // Books the updates lost while the whole pool was in flight. If 3 arrived in that time, the path
  // of the newest in-flight record gets 3 more overruns, unless that path was cleared since. This
  // must come before the return to the pool, which blanks the record's path and clear marks.
  if (queue.inFlightOverruns != 0 && !queue.inFlight.empty() && queue.inFlight.back().HasObject()) {
    const Record& newest = *queue.inFlight.back();
    SStats* block = SelectUpdatePath(newest.path, "UpdateFunction");
    if (block != nullptr && !newest.IsCleared(newest.path)) {
      block->updateOverrunCounter += queue.inFlightOverruns;
    }
  }
  // The count is reset even when it could not be booked, so it never carries over to a later
  // batch.
  queue.inFlightOverruns = 0;
  ReturnToPool(queue, queue.inFlight);
}

// One drain applies every record queued when it starts, oldest first, under one lock; a
// clear that comes before marks them as it marks the queued ones.
void IOStats::PIMPL::ApplyQueuedUpdates() {
  if (!params_.asyncUpdates) return;
  // Held for the whole drain, so the in-flight lists serve one batch at a time.
  Mutex::LockGuard drain(drainMutex_);
  // The request is withdrawn before the queues are taken. An update that slips in between merely
  // triggers one extra pass. Done the other way round, an update queued after the splice would see
  // the flag still set, trigger nothing and could be left waiting.
  drainRequested_.store(false);
  {
    // This guard ends before mutex_ is taken, because the clears lock mutex_ first and updateCond_
    // second; holding both in the opposite order could deadlock.
    CondGuard guard(updateCond_);
    if (shuttingDown_.load()) return;
    ioOps_.inFlight.splice(ioOps_.inFlight.end(), ioOps_.toDo);
    mediaOps_.inFlight.splice(mediaOps_.inFlight.end(), mediaOps_.toDo);
  }
  if (ioOps_.inFlight.empty() && mediaOps_.inFlight.empty()) return;
  UniqueLock lock(mutex_);
  // Order is kept within each queue only: plain operations of a batch are applied before its media
  // operations, even those queued later.
  ApplyInFlight(ioOps_);
  ApplyInFlight(mediaOps_);
  // Taken while mutex_ is still held, as in the clears, since the overrun booking needs both the
  // path block and the queue's count.
  CondGuard guard(updateCond_);
  ReturnInFlight(ioOps_);
  ReturnInFlight(mediaOps_);
}

// ---- Application.

IOStats::PIMPL::SStats* IOStats::PIMPL::SelectUpdatePath(Path path, const char* function) {
  switch (path) {
    case PATH_IN:
      return &inputSStats_;
    case PATH_INT:
      return &internalSStats_;
    case PATH_OUT:
      return &outputSStats_;
    case PATH_UNSET:
      return nullptr;
    default:
      ReportUnhandledPath(function, path);
      return nullptr;
  }
}

namespace {

// The bytes of an update on the path's own trackers and, when asked, on its end points.
void AddToPath(IOStats::PIMPL::SStats& block, const IOStats::IOOperationDesc& descriptor) {
  for (const bool add : {true, false}) {
    const int64_t bytes = add ? descriptor.addBytes : descriptor.dropBytes;
    const int32_t count = add ? descriptor.addIncCounter : descriptor.dropIncCounter;
    // Negative bytes switch a side off, while zero bytes do not: an update with 0 bytes and count
    // 1 still reaches the tracker.
    if (bytes < 0) continue;
    (add ? block.addBitRateTracker_ : block.dropBitRateTracker_)->AddBytes(bytes, count);
    if (!descriptor.updateEndPoints) continue;
    for (const IOStats::EndPointHandle& endPoint : block.endPointList) {
      if (!endPoint.HasObject()) continue;
      if (add) {
        endPoint->AddBytes(bytes, count);
      } else {
        endPoint->DropBytes(bytes, count);
      }
    }
  }
}

}  // namespace

// A plain operation names no elementary stream, so its operation count and performance values go
// to the path's esStatsRepurposed_ entry, which must already exist.
void IOStats::PIMPL::ApplyIOOperation(SStats& block, const IOOperationDesc& descriptor,
                                      const char* function) {
  AddToPath(block, descriptor);
  ESStats* esRef = block.esStatsRepurposed_.Get();
  ZVMAF_IOSTATS_ASSERT_AS(function, esRef != NULL);
  esRef->lastOperation = descriptor.ioOp;
  esRef->CountOperation(descriptor.ioOp, function);
  esRef->AddPerformance(descriptor);
}

void IOStats::PIMPL::ApplyMediaOperation(SStats& block, const MediaOperationDesc& descriptor) {
  if (descriptor.incPAT > 0) block.patCount += static_cast<uint64_t>(descriptor.incPAT);
  if (descriptor.incPMT > 0) block.pmtCount += static_cast<uint64_t>(descriptor.incPMT);
  const std::string& key = streamKeys_.Of(descriptor.sampleDesc);
  // The lookup inserts an empty handle for a stream not seen before on this path, and the next
  // line fills it. PAT and PMT updates pass through here too, under the key of a description that
  // was never set.
  ESStatsHandle& esRef = block.esStatsMap[key];
  if (!esRef.HasObject()) esRef.reset(new ESStats(key, descriptor.sampleDesc));
  ZVMAF_IOSTATS_ASSERT_AS("UpdateMediaOperationActual", esRef.HasObject());
  ESStats& stream = *esRef;
  // Each update replaces the stored description, so the stream shows that of the last one applied.
  stream.esSampleDesc = descriptor.sampleDesc;
  stream.lastUpdateTimer.Reset();
  // The same bytes are counted twice on purpose of level: once in the path's totals here and once
  // in the stream's own trackers below.
  AddToPath(block, descriptor);
  if (descriptor.addBytes >= 0) {
    stream.esAddBitRateTracker.AddBytes(descriptor.addBytes, descriptor.addIncCounter);
  }
  if (descriptor.dropBytes >= 0) {
    stream.esDropBitRateTracker.AddBytes(descriptor.dropBytes, descriptor.dropIncCounter);
  }
  // A frame without a usable time stamp still counts, with a zero interval.
  const TimeStamp* stamp = descriptor.sampleDesc.GetTimeStamp();
  const TimeStamp frameTime =
      stamp != nullptr && stamp->IsValid() ? *stamp : TimeStamp(0, TimeBaseUnSet);
  // One update feeds at most one stamp per side, whatever its count: a count of 3 still feeds a
  // single frame time.
  if (descriptor.addFrame) stream.addFrameRateTracker.FeedTimeStamp(frameTime);
  if (descriptor.dropFrame) stream.dropFrameRateTracker.FeedTimeStamp(frameTime);
  stream.lastOperation = descriptor.ioOp;
  stream.CountOperation(descriptor.ioOp, "UpdateMediaOperationActual");
  stream.AddPerformance(descriptor);
}

Status IOStats::PIMPL::UpdateIOOperationActual(const IOOperationDesc& descriptor) {
  SStats* block = SelectUpdatePath(descriptor.path, "UpdateIOOperationActual");
  if (block != nullptr) ApplyIOOperation(*block, descriptor, "UpdateIOOperationActual");
  return STATUS_SUCCESS;
}

// The form for queued records. A record whose path was cleared after queueing is skipped whole,
// including the overruns it carries.
Status IOStats::PIMPL::UpdateIOOperationActual(const IOOpUpdateRecord& record) {
  SStats* block = SelectUpdatePath(record.path, "UpdateIOOperationActual");
  if (block == nullptr || record.IsCleared(record.path)) return STATUS_SUCCESS;
  ApplyIOOperation(*block, record, "UpdateIOOperationActual");
  block->updateOverrunCounter += record.overrunCount;
  return STATUS_SUCCESS;
}

Status IOStats::PIMPL::UpdateMediaOperationActual(const MediaOperationDesc& descriptor) {
  SStats* block = SelectUpdatePath(descriptor.path, "UpdateMediaOperationActual");
  if (block != nullptr) ApplyMediaOperation(*block, descriptor);
  return STATUS_SUCCESS;
}

Status IOStats::PIMPL::UpdateMediaOperationActual(const MediaOpUpdateRecord& record) {
  SStats* block = SelectUpdatePath(record.path, "UpdateMediaOperationActual");
  if (block == nullptr || record.IsCleared(record.path)) return STATUS_SUCCESS;
  ApplyMediaOperation(*block, record);
  block->updateOverrunCounter += record.overrunCount;
  return STATUS_SUCCESS;
}

// ---- Clears.

namespace {

template <typename Queue>
void ReturnQueuedToPool(Queue& queue) {
  ReturnToPool(queue, queue.toDo);
}

// Marks rather than removes, because the queue also holds updates for other paths, and the apply
// step checks a record's mark against its own path.
template <typename Queue>
void MarkQueue(Queue& queue, IOStats::Path path) {
  for (auto& udIT : queue.toDo) {
    ZVMAF_IOSTATS_ASSERT_AS("ClearPathStats", udIT.HasObject());
    udIT->MarkCleared(path);
  }
  for (auto& record : queue.inFlight) {
    if (record.HasObject()) record->MarkCleared(path);
  }
}

}  // namespace

// The caller must hold mutex_. All three paths are emptied, so waiting records can go straight
// back to the pool. In-flight ones belong to a drain and can only be marked, so once the waiting
// lists are empty the marking loop reaches just those.
void IOStats::PIMPL::ClearStatsActual() {
  inputSStats_.ClearStats();
  internalSStats_.ClearStats();
  outputSStats_.ClearStats();
  CondGuard guard(updateCond_);
  ReturnQueuedToPool(mediaOps_);
  ReturnQueuedToPool(ioOps_);
  for (const Path path : {PATH_IN, PATH_INT, PATH_OUT}) {
    MarkQueue(mediaOps_, path);
    MarkQueue(ioOps_, path);
  }
}

void IOStats::PIMPL::MarkQueuedCleared(Path path) {
  CondGuard guard(updateCond_);
  MarkQueue(ioOps_, path);
  MarkQueue(mediaOps_, path);
}

void IOStats::PIMPL::ClearPathStats(Path path) {
  // Holding mutex_ across both steps keeps a drain from applying old records between the clear and
  // the marking. A drain that has already taken its batch waits for this lock and then finds the
  // marks.
  UniqueLock lock(mutex_);
  GetSStatsPtr(path)->ClearStats();
  MarkQueuedCleared(path);
}

void IOStats::PIMPL::ClearActual() {
  UniqueLock lock(mutex_);
  // Both hooks of the owner run with mutex_ held, in the same locked step as the rest, so no
  // update is applied halfway through the clear.
  owner_->DerivedClassClearStats();
  owner_->DerivedClassClearInputs();
  stateHelper.inputs.clear();
  ClearStatsActual();
  ClearEndPointLists();
}

// ---- Public members.

void IOStats::UpdateMediaOperation(const MediaOperationDesc& descriptor) {
  // With asynchronous updates this returns once the descriptor is queued, so the statistics may
  // not show it yet.
  WithPIMPL(__func__, [&](PIMPL& p) { p.EnqueueOrProcessUpdateMediaOperation(descriptor); });
}

void IOStats::UpdateMediaOperation(const std::list<MediaOperationDesc>& descriptors) {
  WithPIMPL(__func__, [&](PIMPL& p) {
    // Each descriptor is queued on its own, not as one unit: a drain or a clear can fall between
    // two of them, and a long list can use up the pool partway.
    for (const MediaOperationDesc& descriptor : descriptors) {
      p.EnqueueOrProcessUpdateMediaOperation(descriptor);
    }
  });
}

void IOStats::Clear() {
  WithPIMPL(__func__, [](PIMPL& p) { p.ClearActual(); });
}

// Unlike Clear, this keeps the inputs and the end point lists and does not call the owner's hooks.
void IOStats::ClearStats() {
  WithPIMPL(__func__, [](PIMPL& p) {
    UniqueLock lock(p.mutex_);
    p.ClearStatsActual();
  });
}

void IOStats::ClearInputStats() {
  WithPIMPL(__func__, [](PIMPL& p) { p.ClearPathStats(PATH_IN); });
}
void IOStats::ClearInternalStats() {
  WithPIMPL(__func__, [](PIMPL& p) { p.ClearPathStats(PATH_INT); });
}
void IOStats::ClearOutputStats() {
  WithPIMPL(__func__, [](PIMPL& p) { p.ClearPathStats(PATH_OUT); });
}

// ---- The working steps of the update entry points.

void IOStats::UpdateIOOperationAs(const char* member, const UpdateHelper1& update,
                                  const IOOperationPerformanceDesc* performance) {
  // The member name comes from the public entry point, so WithPIMPL is given that name and not the
  // one of this shared step.
  WithPIMPL(member, [&](PIMPL& p) { p.UpdateIOOperationViaUpdateHelper1(update, performance); });
}

void IOStats::UpdateMediaOperationAs(const char* member, const UpdateHelper1& update,
                                     const IOOperationPerformanceDesc* performance) {
  WithPIMPL(member,
            [&](PIMPL& p) { p.UpdateMediaOperationViaUpdateHelper1(update, performance); });
}

void IOStats::UpdateMediaOperationAs(const char* member, const media::Sample& sample, Path path,
                                     Operation ioOp, int32_t incCounter,
                                     const IOOperationPerformanceDesc* performance) {
  // The sample's kind, size and description are read on the calling thread, before this returns.
  WithPIMPL(member, [&](PIMPL& p) {
    p.UpdateMediaOperation(sample, path, ioOp, incCounter, performance);
  });
}

void IOStats::UpdateIOOperationAddBytesAs(const char* member, int64_t bytes, Path path,
                                          Operation ioOp, int32_t incCounter) {
  WithPIMPL(member, [&](PIMPL& p) { p.UpdateIOOperationAddBytes(bytes, path, ioOp, incCounter); });
}

void IOStats::UpdateIOOperationDropBytesAs(const char* member, int64_t bytes, Path path,
                                           Operation ioOp, int32_t incCounter) {
  WithPIMPL(member, [&](PIMPL& p) { p.UpdateIOOperationDropBytes(bytes, path, ioOp, incCounter); });
}

void IOStats::UpdateIOOperationAs(const char* member, const IOOperationDesc& descriptor) {
  WithPIMPL(member, [&](PIMPL& p) { p.EnqueueOrProcessUpdateIOOperation(descriptor); });
}

void IOStats::UpdateIOOperationAs(const char* member,
                                  const std::list<IOOperationDesc>& descriptors) {
  WithPIMPL(member, [&](PIMPL& p) {
    // As with the media list, every entry takes its own place in the queue, or its own turn at the
    // lock in direct mode.
    for (const IOOperationDesc& descriptor : descriptors) {
      p.EnqueueOrProcessUpdateIOOperation(descriptor);
    }
  });
}

}  // namespace zvmaf
