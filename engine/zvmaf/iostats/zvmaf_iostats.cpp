/*
 * Builds and tears down a statistics object whose working state sits in a private PIMPL created
 * under statsMutex_. Construction runs from MakeNew through ConstructorInit into the PIMPL, whose
 * Init fills the record pools and then registers up to two callbacks with the update worker: one
 * applies queued updates, the other drops streams that have gone quiet. The callbacks hold a bare
 * pointer to the PIMPL, so its destructor ends the registration before anything else goes away.
 * The magic_ fields, checked on entry and zeroed on destruction, expose use of a dead object.
 */
#include "zvmaf/iostats/zvmaf_iostats.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvlogd/zvmaf_zvlogd.pb.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"

namespace zvmaf {
namespace iostats {
namespace internals {

std::atomic<int64_t> statsCounter_{0};
std::atomic<int64_t> endPointCounter_{0};
std::atomic<int64_t> eSStatsCounter_{0};
std::atomic<int64_t> sStatsCounter_{0};

int64_t NowSeconds() { return Timer::GetSeconds(); }
int64_t ElapsedSecondsSince(int64_t seconds) { return Timer::GetElapsedSecondsSince(seconds); }

// fetch_add returns the value before the addition, so the check fails exactly when the counter
// already stood at the int64_t maximum and has just wrapped.
void CountUp(std::atomic<int64_t>& counter, const char* function, const char* check) {
  const int64_t before = counter.fetch_add(1);
  ZVMAF_IOSTATS_CHECK_AS(function, before < std::numeric_limits<int64_t>::max(), check);
}

// Takes one off the returned old value to get the new one: a counter at 1 gives 0 and passes, a
// counter at 0 gives -1 and fails the check.
void CountDown(std::atomic<int64_t>& counter, const char* function, const char* check) {
  const int64_t after = counter.fetch_sub(1) - 1;
  ZVMAF_IOSTATS_CHECK_AS(function, after >= 0, check);
}

}  // namespace internals

namespace pipeline {
namespace internals {
std::atomic<int64_t> pipeLineCounter_{0};
std::atomic<int64_t> pipeLineNodeCounter_{0};
}  // namespace internals
}  // namespace pipeline
}  // namespace iostats

using iostats::internals::SharedLock;
using iostats::internals::UniqueLock;
using CondGuard = ConditionalVariable::LockGuard;

// ---- The object.

IOStats::IOStats() : IDState(true) {}

bool IOStats::MakeNew(Handle& out, bool generateID) {
  ConstructorParams params;
  params.generateIDIfUnSet = generateID;
  params.hidden = false;
  return MakeNew(out, params);
}

bool IOStats::MakeNew(Handle& out, const ConstructorParams& params) {
  Handle made(new IOStats());
  made->ConstructorInit(params);
  out.reset();
  out = made;
  return out.HasObject();
}

// All or nothing: out is emptied first and filled only if every record produced an object. A
// failure doesn't stop the loop, so later records are still tried, but the error is printed once.
// Objects already made are then released with the local list. An empty params list succeeds with
// an empty out.
bool IOStats::Create(HandleList& out, const std::list<ConstructorParams>& params) {
  out.clear();
  HandleList made;
  bool allMade = true;
  for (const ConstructorParams& record : params) {
    Handle object;
    if (MakeNew(object, record)) {
      made.push_back(object);
    } else {
      if (allMade) ZVMAF_ERROR_PRINTF("Error Creating Objects.\n");
      allMade = false;
    }
  }
  if (allMade) out.swap(made);
  return allMade;
}

void IOStats::ConstructorInit(bool generateID) {
  ConstructorParams params;
  params.generateIDIfUnSet = generateID;
  params.hidden = false;
  ConstructorInit(params);
}

// Runs once per object: a second call finds pimpl_ set and trips the assertion. SetIDState comes
// before the PIMPL is built, and the lock is held until the PIMPL is in place.
void IOStats::ConstructorInit(const ConstructorParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  params.ConstructorInit();
  UniqueLock lock(statsMutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!pimpl_.HasObject());
  SetIDState(params);
  pimpl_.reset(new PIMPL(params, this));
  ZVMAF_ASSERT(pimpl_.HasObject());
}

IOStats::~IOStats() {
  UniqueLock lock(statsMutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

// Each counter is loaded separately, so the values needn't belong to one instant while other
// threads create or destroy objects.
void IOStats::GetGlobalCounters(GlobalCounters& out) {
  StaticConstructorsFinishedOrDie guard;
  out.statsCounter = iostats::internals::statsCounter_.load();
  out.endPointCounter = iostats::internals::endPointCounter_.load();
  out.eSStatsCounter = iostats::internals::eSStatsCounter_.load();
  out.sStatsCounter = iostats::internals::sStatsCounter_.load();
  out.pipeLineCounter = iostats::pipeline::internals::pipeLineCounter_.load();
  out.pipeLineNodeCounter = iostats::pipeline::internals::pipeLineNodeCounter_.load();
}

bool IOStats::IsObject(const Handle& other) const {
  return other.HasObject() && other.Get() == this;
}

// A negative number means "no value" on both sides. From kept = -1, the values 7, 3, -5 leave kept
// at 7, 3, 3, returning true each time. If both are negative, kept is normalised to -1 and the
// result is false.
bool IOStats::KeepMinimumValid(int64_t& kept, int64_t value) {
  if (value >= 0) kept = kept >= 0 ? std::min(kept, value) : value;
  if (kept < 0) {
    kept = -1;
    return false;
  }
  return true;
}

// ---- The private state.

IOStats::PIMPL::PIMPL(const ConstructorParams& params, IOStats* owner)
    : params_(params), owner_(owner), startTimeS(iostats::internals::NowSeconds()) {
  updateCond_.ConstructorInit();
  drainMutex_.ConstructorInit();
  AssertStaticConstructorsFinishedOrDie();
  iostats::internals::CountUp(iostats::internals::statsCounter_, "PIMPL",
                              "++::zvmaf::iostats::internals::statsCounter_ > 0");
  // Must stay last: it can hand callbacks capturing this to the worker, whose threads may call
  // them before the constructor returns.
  Init();
}

IOStats::PIMPL::~PIMPL() {
  {
    UniqueLock lock(mutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  }
  {
    // CreateUpdateWorker reads the flag with this lock held, so it has either finished by now or
    // will see the shutdown and register nothing.
    CondGuard guard(updateCond_);
    shuttingDown_.exchange(true);
  }
  // Unregisters and waits for a drain or sweep that is running; no worker thread enters
  // this state afterwards.
  updateWorker_.reset();
  // Taken again only after the worker is gone. ESTimeOut locks mutex_, so holding it across the
  // reset above would deadlock with a running sweep.
  UniqueLock lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  iostats::internals::CountDown(iostats::internals::statsCounter_, "~PIMPL",
                                "--::zvmaf::iostats::internals::statsCounter_ >= 0");
}

void IOStats::PIMPL::Init() {
  {
    UniqueLock lock(mutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  }
  SetStreamType(PATH_IN, String::NewTrimmedHandleIfNotEmpty(params_.inputStreamType));
  SetStreamType(PATH_INT, String::NewTrimmedHandleIfNotEmpty(params_.internalStreamType));
  SetStreamType(PATH_OUT, String::NewTrimmedHandleIfNotEmpty(params_.outputStreamType));
  if (params_.asyncUpdates) {
    // A size of 0 becomes 60 and 1 becomes 2; any other size is kept. Both pools are filled before
    // the worker exists, since a drain may start as soon as it is registered.
    if (params_.updatePoolSize == 0) params_.updatePoolSize = 60;
    if (params_.updatePoolSize == 1) params_.updatePoolSize = 2;
    for (uint64_t i = 0; i < params_.updatePoolSize; ++i) {
      mediaOps_.pool.emplace_back(new MediaOpUpdateRecord());
      ZVMAF_ASSERT(mediaOps_.pool.back().HasObject());
      ioOps_.pool.emplace_back(new IOOpUpdateRecord());
      ZVMAF_ASSERT(ioOps_.pool.back().HasObject());
    }
  }
  CondGuard guard(updateCond_);
  CreateUpdateWorker();
}

// The caller must hold updateCond_. The parameters decide which callbacks are set; with neither,
// no worker is made and updateWorker_ stays empty.
void IOStats::PIMPL::CreateUpdateWorker() {
  ZVMAF_ASSERT(updateCond_.IHoldLock());
  if (shuttingDown_.load() || updateWorker_.HasObject()) {
    ZVMAF_ERROR_PRINTF("FIXME: This seems like a bug.\n");
    return;
  }
  using Worker = iostats::internals::GUpdateWorker::Worker;
  Worker::CreateParams udWorkerCreateParams;
  if (params_.asyncUpdates) {
    udWorkerCreateParams.updateFunction_ = [this] { ApplyQueuedUpdates(); };
    ZVMAF_ASSERT(udWorkerCreateParams.updateFunction_);
  }
  if (params_.inputESTimeOut > 0 || params_.internalESTimeOut > 0 ||
      params_.outputESTimeOut > 0) {
    udWorkerCreateParams.esTimeOutFunction_ = [this] { return ESTimeOut(); };
    ZVMAF_ASSERT(udWorkerCreateParams.esTimeOutFunction_);
  }
  if (!udWorkerCreateParams.updateFunction_ && !udWorkerCreateParams.esTimeOutFunction_) return;
  updateWorker_.reset(new iostats::internals::UpdateWorker());
  // A failed registration drops the holder too, so the one check below reports it.
  if (!Worker::Create(updateWorker_->worker_, udWorkerCreateParams)) updateWorker_.reset();
  if (!updateWorker_.HasObject()) {
    ZVMAF_ERROR_PRINTF("Error Creating IOStats Update Worker.\n");
    ZVMAF_ASSERT_FAILED("updateWorker_.HasObject()");
  }
}

// Sweeps the three blocks under one lock and returns the milliseconds until the next sweep is due,
// or -1 if no block has a time-out. With only an input time-out of 5 s and one stream last seen
// 3500 ms ago, it returns 1500.
int64_t IOStats::PIMPL::ESTimeOut() {
  UniqueLock lock(mutex_);
  int64_t dueMS = -1;
  EraseTimedOutES(inputSStats_, params_.inputESTimeOut, dueMS);
  EraseTimedOutES(internalSStats_, params_.internalESTimeOut, dueMS);
  EraseTimedOutES(outputSStats_, params_.outputESTimeOut, dueMS);
  return dueMS;
}

void IOStats::PIMPL::EraseTimedOutES(SStats& block, int64_t timeOutS, int64_t& dueMS) {
  if (timeOutS <= 0) return;
  const int64_t timeOutMS = timeOutS * 1000;
  // A plain minimum would keep the initial -1 forever, so a negative dueMS is replaced by the
  // first candidate.
  auto lower = [&dueMS](int64_t ms) { dueMS = dueMS < 0 ? ms : std::min(dueMS, ms); };
  // Counts even when the map is empty: a stream first seen just after this sweep can't expire
  // sooner than one full time-out, so waking then is early enough.
  lower(timeOutMS);
  for (auto entry = block.esStatsMap.begin(); entry != block.esStatsMap.end();) {
    // An entry without an object is treated as fully timed out and is erased.
    const int64_t seenMS = entry->second.HasObject() ? entry->second->lastUpdateTimer.GetElapsedTimeMS() : timeOutMS;
    if (seenMS >= timeOutMS) {
      entry = block.esStatsMap.erase(entry);
      continue;
    }
    // What remains is at least 1 ms here, because entries at or past the limit were erased above.
    lower(timeOutMS - seenMS);
    ++entry;
  }
}

// EraseES finds map entries by this text, so a change to its format must reach whatever code
// inserts them as well.
std::string IOStats::PIMPL::StreamKey(const media::Sample::Desc& desc) {
  return std::string(":SOType=MEDIA_SAMPLE") +
         media::Sample::Desc::ToKeyString(&desc, media::Sample::Desc::KEY_MODE_DFLT);
}

// The key text is made of the program number, the PID, the sample type and the media type
// alone; a stream not among the entries replaces the oldest one.
const std::string& IOStats::PIMPL::StreamKeys::Of(const media::Sample::Desc& desc) {
  // A hit compares four fields and skips building the key text. The returned reference points into
  // the cache, so a later call that misses can overwrite or move it; copy the key to keep it
  // longer.
  const int32_t programNumber = desc.GetProgramNumber();
  const int32_t pid = desc.GetPID();
  const int32_t sampleType = desc.GetSampleType();
  // The name the key text takes, from the same static name tables.
  const media::SampleDescBase* kind = desc.GetSampleDescBase();
  const char* mediaType = kind != nullptr ? kind->GetMediaTypeName() : "UNSET";
  for (const Entry& entry : entries_) {
    if (entry.programNumber == programNumber && entry.pid == pid &&
        entry.sampleType == sampleType && std::strcmp(entry.mediaType, mediaType) == 0) {
      return entry.key;
    }
  }
  Entry made{programNumber, pid, sampleType, mediaType, StreamKey(desc)};
  if (entries_.size() < kCapacity) {
    entries_.push_back(std::move(made));
    return entries_.back().key;
  }
  // Once full, next_ walks the slots in insertion order and wraps to 0. A hit doesn't move an
  // entry, so even a busy stream is replaced when its turn comes.
  Entry& replaced = entries_[next_];
  next_ = (next_ + 1) % kCapacity;
  replaced = std::move(made);
  return replaced.key;
}

void IOStats::PIMPL::EraseES(SStats& block, const media::Sample::Desc& desc) {
  block.esStatsMap.erase(StreamKey(desc));
}

// Shares the const overload's switch. Casting const away is valid because this was reached through
// a non-const object.
IOStats::PIMPL::SStats* IOStats::PIMPL::GetSStatsPtr(Path path) {
  return const_cast<SStats*>(static_cast<const PIMPL*>(this)->GetSStatsPtr(path));
}

const IOStats::PIMPL::SStats* IOStats::PIMPL::GetSStatsPtr(Path path) const {
  switch (path) {
    case PATH_IN:
      return &inputSStats_;
    case PATH_INT:
      return &internalSStats_;
    case PATH_OUT:
      return &outputSStats_;
    default:
      // An unknown path is reported and yields null, which both GetEndPointListOfPath overloads
      // pass on, so their callers must check.
      ZVMAF_ERROR_PRINTF_IN("GetSStatsPtr", "InValid/UnSupported path '%s'.\n", GetPathName(path));
      return nullptr;
  }
}

IOStats::EndPointList* IOStats::PIMPL::GetEndPointListOfPath(Path path) {
  SStats* block = GetSStatsPtr(path);
  return block != nullptr ? &block->endPointList : nullptr;
}

const IOStats::EndPointList* IOStats::PIMPL::GetEndPointListOfPath(Path path) const {
  const SStats* block = GetSStatsPtr(path);
  return block != nullptr ? &block->endPointList : nullptr;
}

IOStats::PIMPL::StateHelper::~StateHelper() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

namespace {

// What the library start-up exercises of this component: a statistics pipeline description
// and one request of the log service (the statistics service's, whose schema stands on this
// one's, is exercised from its own folder).
void ExerciseStatisticsSchemas() {
  {
    zvlogd::proto::RPCRequest request;
    *request.mutable_log_message() = zvlogd::proto::LogMessage();
  }
  {
    const iostats::proto::PipeLine pipeLine;
    iostats::proto::PipeLine copy;
    copy.CopyFrom(pipeLine);
  }
}

// Registered ahead of the library start-up (which runs at priority 200), after the protobuf
// descriptors it uses (101, 102).
struct RegisterStatisticsWithStartUp {
  RegisterStatisticsWithStartUp() { RegisterStatisticsProtobufExercise(&ExerciseStatisticsSchemas); }
};
// Constructing this object performs the registration. Lower priorities are constructed first, so
// 150 falls after 102 and before 200; the attribute applies only to objects of class type, hence
// the small struct.
__attribute__((init_priority(150))) RegisterStatisticsWithStartUp registerStatisticsWithStartUp;

}  // namespace

}  // namespace zvmaf
