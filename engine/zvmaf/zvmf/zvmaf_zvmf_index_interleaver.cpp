/*
 * Merges samples spooled from several PIDs into one sequence ordered by time stamp. Samples wait
 * in one queue per PID; a pull first checks that enough time is buffered, then takes one queue
 * front, preferring stamps close to the last one put out so that a stream whose clock jumped does
 * not upset the order. Once the end of the stream is signalled, the queues drain without waiting.
 * The outer class locks its mutex around a private state that Init creates and UnInit drops;
 * spooling, pulling or signalling without that state returns STATUS_UNINITIALIZED.
 */
#include "zvmaf/zvmf/zvmaf_zvmf_index_interleaver.h"

#include <cstdio>
#include <deque>
#include <map>
#include <new>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {
namespace zvmf {

namespace {

struct InterleaverEntry {
  media::Sample::Desc sampleDesc;
  int64_t value = -1;
  // 1 on a sample whose stamp jumped from the one before it in its PID; such a sample is exempt
  // from late removal.
  uint8_t discontinuity = 0;
};

using InterleaverQueue = std::deque<InterleaverEntry>;

// The entry's primary stamp, or null when it has none or an invalid one.
const TimeStamp* ValidStampOf(const media::Sample::Desc& desc) {
  const TimeStamp* stamp = desc.GetTimeStamp();
  return stamp != nullptr && stamp->IsValid() ? stamp : nullptr;
}

int64_t StampMS(const media::Sample::Desc& desc) {
  const TimeStamp* stamp = ValidStampOf(desc);
  return stamp != nullptr ? stamp->GetMilliSeconds() : 0;
}

// a - b in milliseconds, b converted into a's base first.
int64_t DeltaMS(const TimeStamp& a, const TimeStamp& b) {
  // Positive when a is later. With a = 180000 in a 90 kHz base and b = 1000 ms, b becomes 90000
  // and the result is 1000 ms.
  const int64_t ticks = TimeStamp::SubtractValues(a.GetValue(), b.GetValueIn(a.GetTimeBase()));
  return TimeStamp::ToMS(ticks, a.GetTimeBase());
}

int64_t MagnitudeMS(int64_t ms) { return ms < 0 ? -ms : ms; }

}  // namespace

// Has no lock of its own: the outer methods call it with mutex_ held.
class IndexInterleaver::PIMPL {
 public:
  static constexpr uint32_t MAGIC = IndexInterleaver::MAGIC;

  explicit PIMPL(const InitParams& params) : params_(params) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  void Spool(const media::Sample::Desc& sampleDesc, int64_t value);
  int Next(InterleavedSample& output);
  void SignalEOS() { eos_ = true; }

 private:
  bool IsReady();
  void RemoveLateSamples(int32_t pid, InterleaverQueue& queue);

  InitParams params_;
  std::map<int32_t, InterleaverQueue> queues_;
  // PID of the latest timed sample, whose queue also takes the untimed ones; -1 until one arrives.
  int32_t lastPID_ = -1;
  bool eos_ = false;
  std::map<int32_t, TimeStamp> firstStamps_;
  // Stamp from which a PID's buffered time is measured: its first sample, then the latest jump,
  // moved on by Next when the sample bearing it leaves.
  std::map<int32_t, TimeStamp> headStamps_;
  std::map<int32_t, TimeStamp> lastStamps_;
  // Stamp of the last timed sample put out; the centre of the window in Next and the reference for
  // lateness.
  TimeStamp cursor_;
  // Smallest first stamp among the PIDs that have jumped; Next starts the cursor there if nothing
  // timed has gone out yet.
  TimeStamp floor_;
  int32_t floorPID_ = -1;
  int64_t spoolCount_ = 0;
  int32_t holdPID_ = -1;
  // Value of spoolCount_ when the queue of holdPID_ ran dry, or -1 when no hold is set.
  int64_t holdMark_ = -1;

 public:
  uint32_t magic_ = MAGIC;
};

void IndexInterleaver::PIMPL::Spool(const media::Sample::Desc& sampleDesc, int64_t value) {
  const TimeStamp* ts = ValidStampOf(sampleDesc);
  const int32_t ownPID = sampleDesc.GetPID();
  // Compares the sample's own PID, not the queue it lands in, so an untimed sample of the awaited
  // PID also ends the hold.
  if (ownPID == holdPID_) {
    holdMark_ = -1;
  }
  // An untimed sample follows the timed sample before it.
  if (ts != nullptr) {
    lastPID_ = ownPID;
  }
  const int32_t pid = ts != nullptr ? ownPID : lastPID_;
  InterleaverQueue& queue = queues_[pid];
  uint8_t discontinuity = 0;
  if (ts != nullptr) {
    const auto first = firstStamps_.find(pid);
    if (first == firstStamps_.end()) {
      firstStamps_[pid] = *ts;
      headStamps_[pid] = *ts;
      lastStamps_[pid] = *ts;
    } else if (sampleDesc.GetSampleType() == media::proto::SAMPLE_TYPE_DATA_CES) {
      // This sample type moves the last stamp however far away it is, so it is not treated as a
      // jump.
      lastStamps_[pid] = *ts;
    } else {
      TimeStamp& last = lastStamps_[pid];
      if (MagnitudeMS(DeltaMS(last, *ts)) < static_cast<int64_t>(params_.discontinuityMS)) {
        last = *ts;
      } else {
        TimeStamp& head = headStamps_[pid];
        const TimeStamp& firstStamp = first->second;
        // A sample that jumped away and is followed by a jump back was an outlier.
        while (!queue.empty() && head == last && !(head == firstStamp)) {
          const InterleaverEntry& newest = queue.back();
          const TimeStamp* newestStamp = ValidStampOf(newest.sampleDesc);
          const bool wasHead = newestStamp != nullptr && *newestStamp == head;
          std::printf("Removing sample with bad timestamp %lld\n",
                      static_cast<long long>(StampMS(newest.sampleDesc)));
          queue.pop_back();
          if (wasHead) {
            break;
          }
        }
        if (!floor_.IsValid() || firstStamp < floor_ ||
            (firstStamp == floor_ && floorPID_ > pid)) {
          floor_ = firstStamp;
          floorPID_ = pid;
        }
        // Buffered time restarts at the jump, since a span across two clocks would mean nothing.
        head = *ts;
        last = *ts;
        discontinuity = 1;
      }
    }
  }
  InterleaverEntry entry;
  entry.sampleDesc = sampleDesc;
  entry.value = value;
  entry.discontinuity = discontinuity;
  queue.push_back(std::move(entry));
  ++spoolCount_;
}

void IndexInterleaver::PIMPL::RemoveLateSamples(int32_t, InterleaverQueue& queue) {
  while (cursor_.IsValid() && !queue.empty()) {
    const InterleaverEntry& head = queue.front();
    const TimeStamp* stamp = ValidStampOf(head.sampleDesc);
    // Stops at the first sample to keep, so order within the queue holds. With a cursor of 10000
    // and a limit of 500, a stamp of 9400 is dropped and 9500 stays.
    if (stamp == nullptr || head.discontinuity != 0 ||
        DeltaMS(cursor_, *stamp) <= static_cast<int64_t>(params_.discontinuityMS)) {
      return;
    }
    std::printf("Removing sample that was spooled too late with timestamp %lldms\n",
                static_cast<long long>(stamp->GetMilliSeconds()));
    queue.pop_front();
  }
}

bool IndexInterleaver::PIMPL::IsReady() {
  if (eos_) {
    return true;
  }
  bool ready = false;
  for (auto& [pid, queue] : queues_) {
    // A full queue releases output at once, however little time it spans.
    if (queue.size() == params_.maxQueuedSamples) {
      return true;
    }
    RemoveLateSamples(pid, queue);
    const auto last = lastStamps_.find(pid);
    const auto head = headStamps_.find(pid);
    if (last == lastStamps_.end() || queue.empty() || head == headStamps_.end() ||
        !head->second.IsValid()) {
      continue;
    }
    // Ready when the PID spans the buffer time: with last 5000 and a buffer of 1000, a head of
    // 4000 is enough and 4001 is not.
    TimeStamp threshold = last->second;
    threshold.Subtract(static_cast<int64_t>(params_.bufferTimeMS), TimeBase(kTimeBaseMilliSeconds));
    if (head->second <= threshold) {
      // No early return here, so the remaining queues still get their late samples removed.
      ready = true;
    }
  }
  return ready;
}

int IndexInterleaver::PIMPL::Next(InterleavedSample& output) {
  if (!IsReady()) {
    return STATUS_NO_OUTPUT;
  }
  // After a queue ran dry, output waits for its PID to deliver again, but gives up at the 128th
  // sample spooled since, so a silent PID cannot block the others.
  if (!eos_ && holdMark_ != -1 && spoolCount_ - holdMark_ <= 127) {
    return STATUS_NO_OUTPUT;
  }
  if (!cursor_.IsValid() && floor_.IsValid() && queues_.count(floorPID_) != 0) {
    cursor_ = floor_;
  }
  const int64_t windowMS = static_cast<int64_t>(params_.discontinuityMS);
  auto chosen = queues_.end();
  const TimeStamp* chosenStamp = nullptr;
  bool chosenInWindow = false;
  for (auto it = queues_.begin(); it != queues_.end(); ++it) {
    if (it->second.empty()) {
      continue;
    }
    const TimeStamp* stamp = ValidStampOf(it->second.front().sampleDesc);
    // An untimed front goes out at once, ahead of any timed candidate, to stay behind the sample
    // it followed.
    if (stamp == nullptr) {
      chosen = it;
      break;
    }
    const bool inWindow =
        cursor_.IsValid() && MagnitudeMS(DeltaMS(*stamp, cursor_)) < windowMS;
    if (chosen != queues_.end()) {
      // A front inside the window beats one outside it, even an earlier one: with the cursor at
      // 10000 and a window of 500, 10100 goes before 200. Within the same group the earlier stamp
      // wins.
      if (chosenInWindow && !inWindow) {
        continue;
      }
      if (chosenInWindow == inWindow) {
        const bool earlier = *stamp < *chosenStamp;
        // Equal stamps go to the lower PID, compared unsigned so that -1 sorts last.
        const bool tieWon = *stamp == *chosenStamp &&
                            static_cast<uint32_t>(it->first) < static_cast<uint32_t>(chosen->first);
        if (!earlier && !tieWon) {
          continue;
        }
      }
    }
    chosen = it;
    chosenStamp = stamp;
    chosenInWindow = inWindow;
  }
  if (chosen == queues_.end()) {
    return eos_ ? STATUS_EOS : STATUS_NO_OUTPUT;
  }
  const int32_t pid = chosen->first;
  InterleaverQueue& queue = chosen->second;
  output.sampleDesc = queue.front().sampleDesc;
  output.value = queue.front().value;
  output.discontinuity = queue.front().discontinuity;
  queue.pop_front();
  const TimeStamp* outStamp = ValidStampOf(output.sampleDesc);
  if (outStamp != nullptr) {
    cursor_ = *outStamp;
  }
  const auto head = headStamps_.find(pid);
  // The measured head has left, so measuring resumes at the new front, or the head stays invalid
  // if that is missing or untimed.
  if (head != headStamps_.end() && outStamp != nullptr && head->second == *outStamp) {
    head->second.InValidate();
    if (!queue.empty()) {
      const TimeStamp* next = ValidStampOf(queue.front().sampleDesc);
      if (next != nullptr) {
        head->second = *next;
      }
    }
  }
  // Going on with the other queues now could overtake samples this PID has yet to deliver, so a
  // hold starts if another queue still has samples.
  if (!eos_ && queue.empty()) {
    for (const auto& [otherPID, other] : queues_) {
      if (otherPID != pid && !other.empty()) {
        holdPID_ = pid;
        holdMark_ = spoolCount_;
        break;
      }
    }
  }
  return STATUS_SUCCESS;
}

IndexInterleaver::InitParams::InitParams() = default;

IndexInterleaver::InitParams::InitParams(const InitParams& other)
    : bufferTimeMS(other.bufferTimeMS),
      maxQueuedSamples(other.maxQueuedSamples),
      discontinuityMS(other.discontinuityMS) {
  other.ConstructorInit();
}

IndexInterleaver::InitParams& IndexInterleaver::InitParams::operator=(const InitParams& other) {
  ConstructorInit();
  other.ConstructorInit();
  bufferTimeMS = other.bufferTimeMS;
  maxQueuedSamples = other.maxQueuedSamples;
  discontinuityMS = other.discontinuityMS;
  return *this;
}

IndexInterleaver::InitParams::~InitParams() {
  ConstructorInit();
  magic_ = 0;
}

// Only checks the magic and sets nothing, which is why it can run on a const source and in the
// destructor.
void IndexInterleaver::InitParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

IndexInterleaver::IndexInterleaver() {
  mutex_.ConstructorInit();
  CheckMagic();
}

IndexInterleaver::~IndexInterleaver() {
  const int status = UnInit();
  ZVMAF_ASSERT_TEXT(status == STATUS_SUCCESS, "UnInit() == ::zvmaf::STATUS_SUCCESS");
  magic_ = 0;
}

void IndexInterleaver::CheckMagic() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

int IndexInterleaver::Init(const InitParams& params) {
  CheckMagic();
  params.ConstructorInit();
  // Drops any earlier state with its queued samples. UnInit takes the mutex itself, so it runs
  // before the lock below.
  const int status = UnInit();
  ZVMAF_ASSERT_TEXT(status == STATUS_SUCCESS, "UnInit() == ::zvmaf::STATUS_SUCCESS");
  Mutex::ScopedLock lock(mutex_);
  PIMPL* state = new (std::nothrow) PIMPL(params);
  if (state == nullptr) {
    ZVMAF_ERROR_PRINTF("ERROR: Allocating Interleaver State.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  pimpl_ = SharedPointer<PIMPL>(state);
  return STATUS_SUCCESS;
}

int IndexInterleaver::UnInit() {
  CheckMagic();
  Mutex::ScopedLock lock(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

int IndexInterleaver::SpoolSample(const media::Sample::Desc& sampleDesc, int64_t value) {
  CheckMagic();
  Mutex::ScopedLock lock(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  pimpl_->Spool(sampleDesc, value);
  return STATUS_SUCCESS;
}

int IndexInterleaver::SignalEOS() {
  CheckMagic();
  Mutex::ScopedLock lock(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  pimpl_->SignalEOS();
  return STATUS_SUCCESS;
}

// STATUS_NO_OUTPUT means spool more and ask again; STATUS_EOS comes only after SignalEOS, once the
// queues are empty.
int IndexInterleaver::GetNextSample(InterleavedSample& output) {
  CheckMagic();
  Mutex::ScopedLock lock(mutex_);
  if (!pimpl_.HasObject()) {
    return STATUS_UNINITIALIZED;
  }
  return pimpl_->Next(output);
}

}  // namespace zvmf
}  // namespace zvmaf
