// Path and operation codes, and the descriptors of one update with their time rules.
#include <string>

#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"

namespace zvmaf {

// Names the path and operation codes, and fills the descriptors that carry one statistics update.
// The many Set overloads reduce milliseconds, time stamps, samples and sample descriptions to one
// number: a budget, which SetWithBudget compares with the process time, or a latency, which
// Latency::Set(int64_t) stores. Missing stamps and wrong order travel through the helpers as an
// invalid value, and the two final setters decide what that means. The descriptors build on each
// other, and their ToString texts are joined from the outermost to the innermost.
const char* IOStats::GetPathName(Path path) {
  switch (path) {
    case PATH_UNSET:
      return "UNSET";
    case PATH_IN:
      return "INPUT";
    case PATH_INT:
      return "INTERNAL";
    case PATH_OUT:
      return "OUTPUT";
    default:
      return "UNKNOWN:FIXME!!!";
  }
}

// Returns string literals, so the pointer stays valid and needs no freeing. An unlisted code gets
// the fallback text, not null, which lets ToString print the result directly.
const char* IOStats::GetOperationName(Operation operation) {
  switch (operation) {
    case IOOP_UNSET:
      return "UNSET";
    case IOOP_PROCESS:
      return "PROCESS";
    case IOOP_PROCESS_ERROR:
      return "PROCESS_ERROR";
    case IOOP_PROCESS_OVERRUN:
      return "PROCESS_OVERRUN";
    case IOOP_PROCESS_PROBE:
      return "PROCESS_PROBE";
    case IOOP_PROCESS_RESET:
      return "PROCESS_RESET";
    case IOOP_PROCESS_RESET2:
      return "PROCESS_RESET2";
    case IOOP_FILTER_DROP:
      return "FILTER_DROP";
    case IOOP_FILTER_DUPLICATE:
      return "FILTER_DUPLICATE";
    case IOOP_FILTER_GENERATE:
      return "FILTER_GENERATE";
    case IOOP_FILTER_PASSTHRU:
      return "FILTER_PASSTHRU";
    default:
      return "UNKNOWN:FIXME!!!";
  }
}

IOStats::Operation IOStats::SelectProcessOperation(bool success) {
  return SelectOperation(success, IOOP_PROCESS, IOOP_PROCESS_ERROR);
}

IOStats::Operation IOStats::SelectOperation(bool success, Operation successOp, Operation errorOp) {
  return success ? successOp : errorOp;
}

// useFirstPair chooses the pair and success then chooses within it: with useFirstPair false and
// success true the result is otherSuccessOp.
IOStats::Operation IOStats::SelectOperationOrDefault(bool success, bool useFirstPair,
                                                     Operation successOp, Operation errorOp,
                                                     Operation otherSuccessOp,
                                                     Operation otherErrorOp) {
  return useFirstPair ? SelectOperation(success, successOp, errorOp)
                      : SelectOperation(success, otherSuccessOp, otherErrorOp);
}

// ---- Time readings. Every difference is the later minus the earlier in milliseconds, and
// invalid when the order is wrong or either side has no valid time.

namespace {

constexpr int64_t kInvalid = TimeStamp::kInValidValue;

TimeStamp FromMS(int64_t ms) { return TimeStamp(ms, kTimeBaseMilliSeconds); }

int64_t Delta(const TimeStamp& later, const TimeStamp& earlier) {
  // DELTA_LARGER asks for a difference only when the first stamp is the larger one, so callers
  // must pass the later time first.
  return TimeStamp::TimeStampDeltaMS(later, earlier, TimeStamp::DELTA_LARGER);
}

// A lone duration or latency: itself in milliseconds when it is a valid time of 0 or more.
int64_t Single(const TimeStamp& stamp) { return Delta(stamp, TimeStamp(0, stamp.GetQuotient())); }

const TimeStamp& StampOf(const media::Sample::Desc& desc) {
  // A static object, because the function returns a reference and a local one would be gone by
  // then. The returned reference is otherwise tied to the lifetime of desc.
  static const TimeStamp kNone;
  const TimeStamp* stamp = desc.GetTimeStamp();
  return stamp != nullptr ? *stamp : kNone;
}

// A missing duration and an invalid one both come back as kInvalid.
int64_t DurationMSOf(const media::Sample::Desc& desc) {
  const TimeStamp* duration = desc.GetDuration();
  return duration != nullptr && duration->IsValid() ? duration->GetMS() : kInvalid;
}

const media::Sample::Desc& DescOf(const media::Sample& sample) {
  // An empty description stands in for a missing one, so the overloads for samples can call those
  // for descriptions without a null test.
  static const media::Sample::Desc kNone;
  const media::Sample::Desc* desc = sample.GetSampleDesc();
  return desc != nullptr ? *desc : kNone;
}

// A difference of 0 gives no usable budget, so TwoUnitBudgetMS treats it like an invalid one.
bool AboveZero(int64_t value) { return TimeStamp::IsValidValue(value) && value > 0; }

}  // namespace

// ---- ProcessTime.

IOStats::ProcessTime::~ProcessTime() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
void IOStats::ProcessTime::ConstructorInit() const { ZVMAF_ASSERT(magic_ == MAGIC); }

// Every Set of ProcessTime ends here. With a budget of 40, a process time of 55 sets the slow
// flag, while 40 does not because the comparison is strict. Without a valid budget the process
// time is still stored, but the flag stays false.
void IOStats::ProcessTime::SetWithBudget(int64_t budgetMS, int64_t processTime) {
  // Both fields are reset first, so a reused object keeps nothing from its last update. A negative
  // process time stops here, and -1 then stands for no measurement.
  processTimeMS = -1;
  incrementSlowCounter = false;
  if (processTime < 0) return;
  processTimeMS = processTime;
  incrementSlowCounter =
      TimeStamp::IsValidValue(budgetMS) && budgetMS >= 0 && budgetMS < processTimeMS;
}

// Passing through Single turns a negative duration into an invalid budget.
int64_t IOStats::ProcessTime::DurationBudgetMS(int64_t durationMS) {
  return Single(FromMS(durationMS));
}
int64_t IOStats::ProcessTime::DurationBudgetMS(const TimeStamp& duration) { return Single(duration); }
int64_t IOStats::ProcessTime::DeltaBudgetMS(const TimeStamp& start, const TimeStamp& end) {
  // The parameters run from start to end, but Delta wants the later one first, hence the swap.
  return Delta(end, start);
}
int64_t IOStats::ProcessTime::DeltaBudgetMS(const TimeStamp& start, const media::Sample::Desc& end) {
  return Delta(StampOf(end), start);
}
// Prefers the distance between the two stamps: 1000 and 1040 give 40. If the stamps are equal,
// reversed or missing, the duration of the second unit is used when above zero, and failing that
// the duration of the first. That last value may be invalid, which SetWithBudget accepts.
int64_t IOStats::ProcessTime::TwoUnitBudgetMS(const media::Sample::Desc& first,
                                              const media::Sample::Desc& second) {
  const int64_t delta = Delta(StampOf(second), StampOf(first));
  if (AboveZero(delta)) return delta;
  const int64_t secondDuration = DurationMSOf(second);
  if (AboveZero(secondDuration)) return secondDuration;
  return DurationMSOf(first);
}

void IOStats::ProcessTime::Set(int64_t durationMS, int64_t processTime) {
  SetWithBudget(DurationBudgetMS(durationMS), processTime);
}
void IOStats::ProcessTime::Set(const TimeStamp& duration, int64_t processTime) {
  SetWithBudget(DurationBudgetMS(duration), processTime);
}
// Three plain numbers mean start, end and process time: 1000, 1040 and 55 give a budget of 40 and
// set the slow flag.
void IOStats::ProcessTime::Set(int64_t startMS, int64_t endMS, int64_t processTime) {
  SetWithBudget(DeltaBudgetMS(FromMS(startMS), FromMS(endMS)), processTime);
}
void IOStats::ProcessTime::Set(int64_t startMS, const TimeStamp& end, int64_t processTime) {
  SetWithBudget(DeltaBudgetMS(FromMS(startMS), end), processTime);
}
void IOStats::ProcessTime::Set(const TimeStamp& start, int64_t endMS, int64_t processTime) {
  SetWithBudget(DeltaBudgetMS(start, FromMS(endMS)), processTime);
}
void IOStats::ProcessTime::Set(const TimeStamp& start, const TimeStamp& end, int64_t processTime) {
  SetWithBudget(DeltaBudgetMS(start, end), processTime);
}
void IOStats::ProcessTime::Set(int64_t startMS, const media::Sample::Desc& end,
                               int64_t processTime) {
  SetWithBudget(DeltaBudgetMS(FromMS(startMS), end), processTime);
}
void IOStats::ProcessTime::Set(const TimeStamp& start, const media::Sample::Desc& end,
                               int64_t processTime) {
  SetWithBudget(DeltaBudgetMS(start, end), processTime);
}
void IOStats::ProcessTime::Set(int64_t startMS, const media::Sample& end, int64_t processTime) {
  Set(startMS, DescOf(end), processTime);
}
void IOStats::ProcessTime::Set(const TimeStamp& start, const media::Sample& end,
                               int64_t processTime) {
  Set(start, DescOf(end), processTime);
}
// With a single unit, its own duration is the budget; its time stamp plays no part.
void IOStats::ProcessTime::Set(const media::Sample::Desc& desc, int64_t processTime) {
  SetWithBudget(DurationMSOf(desc), processTime);
}
// After a leading description the middle argument is a duration, not an end time as in the
// overloads that begin with a start. A value of 0 or less falls back to the duration of the
// description.
void IOStats::ProcessTime::Set(const media::Sample::Desc& desc, int64_t durationMS,
                               int64_t processTime) {
  SetWithBudget(durationMS > 0 ? durationMS : DurationMSOf(desc), processTime);
}
void IOStats::ProcessTime::Set(const media::Sample::Desc& desc, const TimeStamp& duration,
                               int64_t processTime) {
  // Same fallback as with milliseconds: a duration that is not positive gives way to that of the
  // description.
  SetWithBudget(duration.IsPositive() ? duration.GetMS() : DurationMSOf(desc), processTime);
}
void IOStats::ProcessTime::Set(const media::Sample& sample, int64_t processTime) {
  Set(DescOf(sample), processTime);
}
void IOStats::ProcessTime::Set(const media::Sample& sample, int64_t durationMS,
                               int64_t processTime) {
  Set(DescOf(sample), durationMS, processTime);
}
void IOStats::ProcessTime::Set(const media::Sample& sample, const TimeStamp& duration,
                               int64_t processTime) {
  Set(DescOf(sample), duration, processTime);
}
// The units have to come in time order, because a first stamp after the second yields no
// difference and the budget falls back to a duration.
void IOStats::ProcessTime::Set(const media::Sample::Desc& first,
                               const media::Sample::Desc& second, int64_t processTime) {
  SetWithBudget(TwoUnitBudgetMS(first, second), processTime);
}
void IOStats::ProcessTime::Set(const media::Sample& first, const media::Sample& second,
                               int64_t processTime) {
  Set(DescOf(first), DescOf(second), processTime);
}

// ---- Latency.

IOStats::Latency::~Latency() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
void IOStats::Latency::ConstructorInit() const { ZVMAF_ASSERT(magic_ == MAGIC); }

// All other Latency overloads end here. An invalid or negative value stores -1 and so erases an
// earlier latency, instead of leaving it in place.
void IOStats::Latency::Set(int64_t latencyMS) {
  currentLatencyMS = TimeStamp::IsValidValue(latencyMS) && latencyMS >= 0 ? latencyMS : -1;
}
void IOStats::Latency::Set(const TimeStamp& latency) { Set(Single(latency)); }
// Now comes first and the reference second: 1000 and 700 give 300, but 700 and 1000 are in the
// wrong order and store -1.
void IOStats::Latency::Set(int64_t nowMS, int64_t referenceMS) {
  Set(FromMS(nowMS), FromMS(referenceMS));
}
void IOStats::Latency::Set(int64_t nowMS, const TimeStamp& reference) {
  Set(FromMS(nowMS), reference);
}
void IOStats::Latency::Set(const TimeStamp& now, int64_t referenceMS) {
  Set(now, FromMS(referenceMS));
}
// The two-time overloads meet here, and Delta gives the invalid value for a reference later than
// now.
void IOStats::Latency::Set(const TimeStamp& now, const TimeStamp& reference) {
  Set(Delta(now, reference));
}
void IOStats::Latency::Set(int64_t nowMS, const media::Sample::Desc& reference) {
  Set(FromMS(nowMS), StampOf(reference));
}
void IOStats::Latency::Set(const TimeStamp& now, const media::Sample::Desc& reference) {
  Set(now, StampOf(reference));
}
void IOStats::Latency::Set(const media::Sample::Desc& now, int64_t referenceMS) {
  Set(StampOf(now), FromMS(referenceMS));
}
void IOStats::Latency::Set(const media::Sample::Desc& now, const TimeStamp& reference) {
  Set(StampOf(now), reference);
}
// Either description may lack a stamp; StampOf then supplies its default stamp, so no null reaches
// this step.
void IOStats::Latency::Set(const media::Sample::Desc& now, const media::Sample::Desc& reference) {
  Set(StampOf(now), StampOf(reference));
}
void IOStats::Latency::Set(int64_t nowMS, const media::Sample& reference) {
  Set(nowMS, DescOf(reference));
}
void IOStats::Latency::Set(const TimeStamp& now, const media::Sample& reference) {
  Set(now, DescOf(reference));
}
void IOStats::Latency::Set(const media::Sample& now, int64_t referenceMS) {
  Set(DescOf(now), referenceMS);
}
void IOStats::Latency::Set(const media::Sample& now, const TimeStamp& reference) {
  Set(DescOf(now), reference);
}
void IOStats::Latency::Set(const media::Sample& now, const media::Sample& reference) {
  Set(DescOf(now), DescOf(reference));
}

// ---- The operation descriptors.

namespace {

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

}  // namespace

// Takes over the latency alone; the process time fields keep their initial values until a Set
// fills them.
IOStats::IOOperationPerformanceDesc::IOOperationPerformanceDesc(const Latency& latency)
    : Latency(latency) {
  ConstructorInit();
}
IOStats::IOOperationPerformanceDesc::~IOOperationPerformanceDesc() {
  ZVMAF_ASSERT(magic_ == MAGIC);
  magic_ = 0;
}
void IOStats::IOOperationPerformanceDesc::ConstructorInit() const { ZVMAF_ASSERT(magic_ == MAGIC); }

void IOStats::IOOperationPerformanceDesc::ToString(std::string& out) const {
  // Assigns rather than appends, so whatever out held before is lost.
  out = "IOStats::IOOperationPerformanceDesc:\n";
  String::CatF(out, "  incrementSlowCounter=%s\n", YesNo(incrementSlowCounter));
  // The cast matches %lld on platforms where int64_t is long rather than long long.
  String::CatF(out, "  processTimeMS=%lld\n", static_cast<long long>(processTimeMS));
  String::CatF(out, "  currentLatencyMS=%lld\n", static_cast<long long>(currentLatencyMS));
}
std::string IOStats::IOOperationPerformanceDesc::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

IOStats::IOOperationDesc::~IOOperationDesc() {
  ZVMAF_ASSERT(magic_ == MAGIC);
  magic_ = 0;
}
void IOStats::IOOperationDesc::ConstructorInit() const { ZVMAF_ASSERT(magic_ == MAGIC); }

void IOStats::IOOperationDesc::ToString(std::string& out) const {
  out = "IOStats::IOOperationDesc:\n";
  String::CatF(out, "  path=%s\n", GetPathName(path));
  String::CatF(out, "  ioOp=%s\n", GetOperationName(ioOp));
  String::CatF(out, "  addBytes=%lld\n", static_cast<long long>(addBytes));
  String::CatF(out, "  addIncCounter=%d\n", addIncCounter);
  String::CatF(out, "  dropBytes=%lld\n", static_cast<long long>(dropBytes));
  String::CatF(out, "  dropIncCounter=%d\n", dropIncCounter);
  String::CatF(out, "  updateEndPoints=%s\n", YesNo(updateEndPoints));
  // Appends the string that the base returns. Passing out to the base's other ToString would
  // overwrite the lines written above, and without the class name the call would come back to this
  // class.
  out.append(IOOperationPerformanceDesc::ToString());
}
std::string IOStats::IOOperationDesc::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

IOStats::MediaOperationDesc::~MediaOperationDesc() {
  ZVMAF_ASSERT(magic_ == MAGIC);
  magic_ = 0;
}
void IOStats::MediaOperationDesc::ConstructorInit() const { ZVMAF_ASSERT(magic_ == MAGIC); }

void IOStats::MediaOperationDesc::ToString(std::string& out) const {
  out = "IOStats::MediaOperationDesc:\n";
  String::CatF(out, "  addFrame=%s\n", YesNo(addFrame));
  String::CatF(out, "  dropFrame=%s\n", YesNo(dropFrame));
  String::CatF(out, "  incPAT=%d\n", incPAT);
  String::CatF(out, "  incPMT=%d\n", incPMT);
  // IOOperationDesc adds the performance text itself, so one call here brings in both inner
  // blocks, each under its own heading.
  out.append(IOOperationDesc::ToString());
}
std::string IOStats::MediaOperationDesc::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

}  // namespace zvmaf
