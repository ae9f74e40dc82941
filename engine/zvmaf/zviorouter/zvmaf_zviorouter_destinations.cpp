/*
 * Delivers transport stream bytes to a file, a TCP or UDP socket, SRT, RIST or qvtp, with one
 * OutputHelper for one destination. Init picks the transport from the endpoint's URL and keeps its
 * delegate only once that has opened. Write hands bytes to the delegate, gathered into whole
 * blocks first if the delegate asks for buffering. The delegate books the outcome in the helper's
 * UnReportedStats, and Report passes the sums to the statistics and zeroes them. These counters
 * take no lock, so a Write and a Report on one destination must not overlap.
 */
#include "zvmaf/zviorouter/zvmaf_zviorouter_destinations.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "iostats/zvmaf_iostats.pb.h"
#include "iostats/zvmaf_kovisrt.pb.h"
#include "zvmaf/common/zvmaf_fileio.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/io/zvmaf_socketio.h"
#include "zvmaf/io/zvmaf_socketio_session.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf/iostats/zvmaf_iostats_tracker.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_writer.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_stats.h"
#include "zvmaf/librist/zvmaf_librist_sender.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_config.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_utils.h"

namespace zvmaf {
namespace zviorouter {

namespace {

namespace S = ::zvmaf::String;

constexpr uint64_t kTSPacketSize = 188;
constexpr int64_t kUDPOpenWaitMS = 1000;
constexpr int32_t kStateInitializing = iostats::proto::STATE_INITIALIZING;
constexpr int32_t kStateRunning = iostats::proto::STATE_RUNNING;
constexpr int32_t kStateInitError = iostats::proto::STATE_INIT_ERROR;
constexpr int32_t kStateShutdown = iostats::proto::STATE_SHUTDOWN;

// Counts wrap from the largest int32 to the smallest, as the statistics' counters do.
void CountUp(int32_t& counter) {
  // Overflow of a signed integer is undefined in C++, so the addition runs on uint32_t, where
  // wrapping is defined.
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

// Writes go straight to the file without block gathering. Bytes the file did not take are booked
// as overrun, not as errors.
class FileDelegate : public OutputHelper::Delegate {
 public:
  FileDelegate(UnReportedStats* stats, const SharedPointer<Clock>& clock) : Delegate(false, stats, clock) {}
  ~FileDelegate() override {
    // The base destructor clears magic_, so the derived check has to run here, before it.
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    file_.reset();
  }

  Status Open(const std::string& path) { return FileIO::CreateWriter(file_, path); }

  int64_t Write(const uint8_t* data, uint64_t size) override {
    int64_t written = 0;
    const Status status = file_->Write(data, static_cast<int64_t>(size), &written);
    int64_t result = static_cast<int64_t>(size);
    // A short write is answered with -1 like a failed one, although the part that was written
    // still counts as processed below.
    if (status != STATUS_SUCCESS || written < static_cast<int64_t>(size)) {
      ++errorCounter_;
      // The first failure is logged at once and later ones at most every 10 s by the delegate's
      // clock. The counter in the line includes the failures that were not logged.
      if (errorCounter_ == 1 || errorTimer_.GetElapsedTimeS() >= 10) {
        ZVMAF_ERROR_PRINTF_IN("Write", "ERROR: Output Stream Dropping Bitstream Counter=%llu.\n",
                              static_cast<unsigned long long>(errorCounter_));
        errorTimer_.Start();
      }
      result = -1;
    }
    stats_->UpdateStatsWithOverrun(size, written);
    return result;
  }

 private:
  SharedPointer<FileIO> file_;
};

// The one delegate here whose buffering can be switched on; the others pass false to the base.
// With buffering, OutputHelper gathers packets so that a write carries a full block.
class SocketDelegate : public OutputHelper::Delegate {
 public:
  SocketDelegate(bool bufferOutput, UnReportedStats* stats, const SharedPointer<Clock>& clock)
      : Delegate(bufferOutput, stats, clock) {}
  ~SocketDelegate() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    if (session_.HasObject()) session_->Close();
    session_.reset();
  }

  int Open(const SocketIO::Session::OpenParams& params, const SharedPointer<Clock>& clock) {
    return SocketIO::Session::Create(session_, params, clock);
  }
  const SharedPointer<SocketIO::Session>& GetSession() const { return session_; }

  int64_t Write(const uint8_t* data, uint64_t size) override {
    uint64_t written = 0;
    const int status = session_->Write(data, size, &written);
    int64_t result = static_cast<int64_t>(size);
    if (status != STATUS_SUCCESS) {
      ++errorCounter_;
      // After a failure the session's byte count is not relied on: the whole size is booked as
      // overrun. A short write that succeeded keeps its count, so only the remainder is overrun.
      written = 0;
      result = -1;
    } else if (written < size) {
      result = -1;
    }
    stats_->UpdateStatsWithOverrun(size, static_cast<int64_t>(written));
    return result;
  }

 private:
  SharedPointer<SocketIO::Session> session_;
};

// How each transport takes a write; `unbuffered`: the stream is handed on as it comes.
Status SendTo(koviqvtp::Writer& writer, const uint8_t* data, uint64_t size, bool) {
  // The qvtp and RIST overloads ignore the flag, so buffered and unbuffered writes are the same
  // for them. Only the SRT overload tells them apart.
  return writer.Write(data, size);
}
Status SendTo(librist::Sender& sender, const uint8_t* data, uint64_t size, bool) {
  return sender.Write(data, size);
}
// Whole payloads go out; the rest waits in the output for the next write, unless the stream is
// handed on as it comes: then the rest goes out at once, as a datagram output would send it
// (it is mostly the end of a picture, which a later write may not follow for a long while).
Status SendTo(kovisrt::io::SrtOutput& output, const uint8_t* data, uint64_t size, bool unbuffered) {
  return unbuffered ? output.WriteMSSChunked(data, size) : output.WriteMSSBuffered(data, size);
}

// The transports that take a whole write or fail it: SRT, RIST and qvtp.
template <typename Component>
class ComponentDelegate : public OutputHelper::Delegate {
 public:
  ComponentDelegate(UnReportedStats* stats, const SharedPointer<Clock>& clock) : Delegate(false, stats, clock) {}
  ~ComponentDelegate() override { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

  // Returned by reference so that the Open functions can put the component in place. It must be
  // filled before the first write, because Send dereferences it unchecked.
  SharedPointer<Component>& GetComponent() { return component_; }

  int64_t Write(const uint8_t* data, uint64_t size) override { return Send(data, size, false); }
  int64_t WriteUnbuffered(const uint8_t* data, uint64_t size) override { return Send(data, size, true); }

 protected:
  SharedPointer<Component> component_;

 private:
  int64_t Send(const uint8_t* data, uint64_t size, bool unbuffered) {
    if (SendTo(*component_, data, size, unbuffered) == STATUS_SUCCESS) {
      stats_->AddProcessed(size);
      return static_cast<int64_t>(size);
    }
    ++errorCounter_;
    // A failed send of zero bytes lost no data, so it is booked as a processed operation of 0
    // bytes. The answer is still -1.
    if (size == 0) {
      stats_->AddProcessed(0);
    } else {
      stats_->AddError(size);
    }
    return -1;
  }
};

using QVTPDelegate = ComponentDelegate<koviqvtp::Writer>;
using RISTDelegate = ComponentDelegate<librist::Sender>;

class SRTDelegate : public ComponentDelegate<kovisrt::io::SrtOutput> {
 public:
  SRTDelegate(UnReportedStats* stats, const SharedPointer<Clock>& clock) : ComponentDelegate(stats, clock) {
    // The component is made here but opened later by OpenSRT. The allocation does not throw, so
    // the handle can be empty, which is why the methods below test it.
    component_.reset(new (std::nothrow) kovisrt::io::SrtOutput(clock));
  }
  ~SRTDelegate() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    if (component_.HasObject()) component_->Close();
  }
  int32_t GetState() override {
    // An answer of 0 means that there is no state to report; OutputHelper then keeps the state it
    // has.
    return component_.HasObject() ? SRTConnectionStateToIOStatsState(static_cast<uint32_t>(component_->GetState())) : 0;
  }
  bool GetConnectionInfo(kovisrt::proto::ConnectionInfo* info) override {
    if (info == nullptr) return false;
    if (component_.HasObject() && component_->GetConnectionInfo(info) == STATUS_SUCCESS) return true;
    // Clearing on failure keeps a caller from reading a partly filled message or values of an
    // earlier call.
    info->Clear();
    return false;
  }
};

}  // namespace

// ---- The muxer's tracker holder.

MuxerIOStatsPLNodeTrackerHelper::~MuxerIOStatsPLNodeTrackerHelper() {
  // The exclusive lock waits for a GetLatencyMS that is still using the tracker.
  std::unique_lock<boost::shared_mutex> lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  tracker_.reset();
}

void MuxerIOStatsPLNodeTrackerHelper::Set(const TrackerHandle& tracker) {
  std::unique_lock<boost::shared_mutex> lock(mutex_);
  tracker_ = tracker;
}

int64_t MuxerIOStatsPLNodeTrackerHelper::GetLatencyMS() const {
  // The shared lock is held while the tracker is asked, so Set cannot replace it in the middle of
  // the two questions.
  std::shared_lock<boost::shared_mutex> lock(mutex_);
  if (!tracker_.HasObject()) return -1;
  const int64_t first = tracker_->GetInputLatency();
  // The input latency is preferred, and 0 is a valid answer. With an invalid or negative input
  // latency and an output latency of 40 the result is 40; with neither usable it is -1.
  if (TimeStamp::IsValidValue(first) && first >= 0) return first;
  const int64_t second = tracker_->GetOutputLatency();
  return TimeStamp::IsValidValue(second) && second >= 0 ? second : -1;
}

// ---- The statistics record.

UnReportedStats::UnReportedStats(uint32_t path) : path_(path) {}

UnReportedStats::~UnReportedStats() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // The end point may outlive this record, so its last state is set to shutdown here.
  if (endPoint_.HasObject()) endPoint_->SetState(kStateShutdown);
}

void UnReportedStats::SetTargets(const SharedPointer<IOStats>& node,
                                 const SharedPointer<MuxerIOStatsPLNodeTrackerHelper>& helper,
                                 const IOStats::EndPointHandle& endPoint) {
  // Any of the three handles may be empty, as Report tests each before use. OutputHelper::Init
  // passes no node, so a destination's counts go to its end point only.
  node_ = node;
  helper_ = helper;
  endPoint_ = endPoint;
}

// Splits one write by what the transport took. Of 1316 bytes with 1000 taken, one processed
// operation of 1000 and one overrun of 316 are booked; with 0 taken, only an overrun of 1316. An
// answer of 1500 books 1316 as processed and the surplus 184 as an error. A negative answer makes
// the whole input an overrun.
void UnReportedStats::UpdateStatsWithOverrun(uint64_t inBytes, int64_t outBytes) {
  if (outBytes < 0) {
    CountUp(overrunCount_);
    overrunBytes_ += inBytes;
    return;
  }
  const uint64_t out = static_cast<uint64_t>(outBytes);
  if (out == inBytes) {
    CountUp(processedCount_);
    processedBytes_ += out;
  } else if (out < inBytes) {
    if (out > 0) {
      CountUp(processedCount_);
      processedBytes_ += out;
    }
    CountUp(overrunCount_);
    overrunBytes_ += inBytes - out;
  } else {
    CountUp(processedCount_);
    processedBytes_ += inBytes;
    CountUp(errorCount_);
    errorBytes_ += out - inBytes;
  }
}

void UnReportedStats::AddProcessed(uint64_t bytes) {
  CountUp(processedCount_);
  processedBytes_ += bytes;
}

void UnReportedStats::AddError(uint64_t bytes) {
  CountUp(errorCount_);
  errorBytes_ += bytes;
}

void UnReportedStats::Report() {
  // The operation counts decide, not the bytes, so a write of zero bytes is still reported.
  const bool anything = processedCount_ != 0 || errorCount_ != 0 || overrunCount_ != 0;
  if (node_.HasObject() && anything) {
    std::list<IOStats::IOOperationDesc> updates;
    const struct {
      int32_t count;
      uint64_t bytes;
      IOStats::Operation op;
    } rows[] = {{processedCount_, processedBytes_, IOStats::IOOP_PROCESS},
                {errorCount_, errorBytes_, IOStats::IOOP_PROCESS_ERROR},
                {overrunCount_, overrunBytes_, IOStats::IOOP_PROCESS_OVERRUN}};
    for (const auto& row : rows) {
      if (row.count == 0) continue;
      IOStats::IOOperationDesc update;
      update.path = path_;
      update.ioOp = row.op;
      // Overrun is the only row that goes into the drop fields; processed and error rows both use
      // the add fields and differ by their operation.
      if (row.op == IOStats::IOOP_PROCESS_OVERRUN) {
        update.dropBytes = static_cast<int64_t>(row.bytes);
        update.dropIncCounter = row.count;
      } else {
        update.addBytes = static_cast<int64_t>(row.bytes);
        update.addIncCounter = row.count;
      }
      updates.push_back(update);
    }
    // A negative extra latency means none was set. An extra 20 ms and a tracker latency of 35 ms
    // give 55.
    int64_t latency = extraLatencyMS_ < 0 ? 0 : extraLatencyMS_;
    if (helper_.HasObject()) {
      const int64_t trackerLatency = helper_->GetLatencyMS();
      if (trackerLatency > 0) latency += trackerLatency;
    }
    // The latency goes on the last record only, so it is reported once per call. The list cannot
    // be empty here, because at least one count is not zero.
    if (latency > 0) updates.back().currentLatencyMS = latency;
    node_->UpdateIOOperation(updates);
  }
  if (endPoint_.HasObject() && anything) {
    // The end point's call has no place for errors, so they are added to the processed bytes and
    // operations. The counts are summed as unsigned because they may have wrapped.
    endPoint_->AddAndDropBytes(static_cast<int64_t>(processedBytes_ + errorBytes_),
                               static_cast<int32_t>(static_cast<uint32_t>(processedCount_) +
                                                    static_cast<uint32_t>(errorCount_)),
                               static_cast<int64_t>(overrunBytes_), overrunCount_);
  }
  // The sums are cleared even when there was no target to report to, so counts gathered before
  // SetTargets are not delivered later if a Report came in between.
  processedCount_ = errorCount_ = overrunCount_ = 0;
  processedBytes_ = errorBytes_ = overrunBytes_ = 0;
  extraLatencyMS_ = -1;
}

// ---- Block sizes.

uint64_t OutputBlockSize(const std::string& scheme, int32_t socketMTU, const ::zvmaf::proto::ParsedURI& url,
                         const SharedPointer<Logger>& logger) {
  const bool tcp = S::CaseIsEqual(scheme, "tcp");
  // The allowance is taken off the MTU to get the payload, which is then rounded down to whole TS
  // packets. A UDP MTU of 1500 leaves 1444, which holds 7 packets, so the block is 1316 bytes.
  // Without any MTU the defaults give 1316 for both TCP and UDP.
  const int64_t allowance = tcp ? 72 : 56;
  int64_t payload = 0;
  // An MTU in the socket settings overrides the URL, whose parameters are then not looked at.
  if (socketMTU >= 1) {
    payload = socketMTU < allowance ? 0 : socketMTU - allowance;
  } else {
    int64_t mtu = tcp ? 1388 : 1372;
    const auto take = [&](const google::protobuf::RepeatedPtrField<::zvmaf::proto::KeyValuePair>& pairs) {
      for (const auto& pair : pairs) {
        if (!S::CaseIsEqual(pair.key(), "MTU")) continue;
        int64_t value = 0;
        if (S::ParseInt64(&value, pair.value(), nullptr)) {
          // The last value that parses wins. Query pairs are taken after parameter pairs, so a
          // query MTU replaces the other. A value that does not parse is logged and leaves the
          // earlier one in force.
          mtu = value;
        } else {
          ZVMAF_LOG_ERROR(logger, "%s:ERROR: Parsing MTU Parameter '%s=%s'.\n", kTSOutputTag,
                          pair.key().c_str(), pair.value().c_str());
        }
      }
    };
    take(url.parameter_pair());
    take(url.query_pair());
    payload = mtu >= allowance ? mtu - allowance : mtu;
  }
  const uint64_t packets = payload > 0 ? static_cast<uint64_t>(payload) / kTSPacketSize : 0;
  // A block holds at least one packet, even if the MTU is too small for it: an MTU of 200 over UDP
  // leaves 144 bytes and no whole packet, and the block is still 188. A zero block would keep
  // Write from advancing.
  return std::max<uint64_t>(kTSPacketSize, packets * kTSPacketSize);
}

// ---- Delegates.

OutputHelper::Delegate::Delegate(bool bufferOutputIn, UnReportedStats* stats, const SharedPointer<Clock>& clock)
    : bufferOutput(bufferOutputIn), stats_(stats), errorTimer_(clock) {}

OutputHelper::Delegate::~Delegate() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

bool OutputHelper::Delegate::GetConnectionInfo(kovisrt::proto::ConnectionInfo* info) {
  // This is the answer for transports without connection information; SRTDelegate overrides it.
  if (info != nullptr) info->Clear();
  return false;
}

// ---- The destination.

OutputHelper::OutputHelper(const SharedPointer<Clock>& clock)
    : clock_(Clock::OrSteady(clock)), stats_(IOStats::PATH_OUT) {}

OutputHelper::~OutputHelper() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // The end of the stream is a short block: it goes out before the component closes.
  if (open_ && delegate_.HasObject()) FlushBlock();
  // The delegate goes while stats_ is still alive, because it books its writes through a plain
  // pointer to that member.
  delegate_.reset();
  outputBuffer_.clear();
  lastState_ = kStateShutdown;
  if (params_.ioStats.HasObject() && ioStatsEndPoint_.HasObject()) {
    // The shutdown state is set before the end point is removed, since afterwards this object no
    // longer reports on it.
    ioStatsEndPoint_->SetState(kStateShutdown);
    params_.ioStats->RemoveOutputEndPoint(ioStatsEndPoint_);
  }
}

// Only constructs the object. Until Init has succeeded, Write delivers nothing and books its bytes
// as errors.
bool OutputHelper::Factory(SharedPointer<OutputHelper>& out, const SharedPointer<Clock>& clock) {
  out.reset(new (std::nothrow) OutputHelper(clock));
  ZVMAF_ASSERT_TEXT(out.HasObject(), "newOutput");
  return out.HasObject();
}

bool OutputHelper::Init(const InitParams& params) {
  params_ = params;
  lastState_ = kStateInitializing;
  if (params_.ioStats.HasObject()) {
    // The end point is added before the URL is looked at, so a destination that fails to open
    // still appears in the statistics, with the error state set by Fail.
    ioStatsEndPoint_ = params_.ioStats->AddOutputEndPoint(true);
    ZVMAF_ASSERT_TEXT(ioStatsEndPoint_.HasObject(), "ioStatsEndPoint_.HasObject()");
    ioStatsEndPoint_->SetState(lastState_);
    stats_.SetTargets(SharedPointer<IOStats>(), params_.trackerHelper, ioStatsEndPoint_);
  }
  const proto::IOEndPoint& endPoint = params_.endPoint;
  id_ = endPoint.id();
  name_ = endPoint.name();
  url_ = MaskedURL(endPoint.url().url());
  const SharedPointer<Logger>& logger = params_.logger;
  // An empty URL is not an error at this point, since SRT settings alone can describe the output;
  // the scheme then stays empty.
  if (!endPoint.url().url().empty() && !URI::Parse(&parsedURL_, endPoint.url().url())) {
    ZVMAF_LOG_ERROR_IN(logger, "Init", "%s:Error Parsing URL '%s'.\n", kTSOutputTag, url_.c_str());
    return Fail();
  }
  const std::string& scheme = parsedURL_.scheme();
  // The order of the branches matters for a URL without a scheme: with a path it is a file, even
  // if the endpoint has SRT settings. Those settings are used only when no path was given.
  if (!endPoint.url().url().empty() && !parsedURL_.path().empty() && (scheme.empty() || S::CaseIsEqual(scheme, "file"))) {
    type_ = OUTPUTHELPER_TYPE_FILE;
    url_ = MaskedURL(parsedURL_.uri());
    if (!OpenFile(parsedURL_.path())) return Fail();
  } else if (S::CaseIsEqual(scheme, "tcp") || S::CaseIsEqual(scheme, "udp")) {
    type_ = OUTPUTHELPER_TYPE_SOCKETIO;
    if (!OpenSocket(parsedURL_)) return Fail();
  } else if (S::CaseIsEqual(scheme, "srt") || (scheme.empty() && HasSRTSettings(endPoint))) {
    type_ = OUTPUTHELPER_TYPE_SRT;
    if (!OpenSRT(endPoint)) return Fail();
  } else if (S::CaseIsEqual(scheme, "rist")) {
    type_ = OUTPUTHELPER_TYPE_RIST;
    if (!OpenRIST(endPoint.url().url())) return Fail();
  } else if (S::CaseIsEqual(scheme, "qvtp")) {
    type_ = OUTPUTHELPER_TYPE_QVTP;
    url_ = MaskedURL(parsedURL_.uri());
    if (!OpenQVTP(endPoint.url().url())) return Fail();
  } else {
    ZVMAF_LOG_ERROR_IN(logger, "Init", "%s:UnHandled Output URL.\n", kTSOutputTag);
    return Fail();
  }
  // The block size is fixed once per opening. Delegates that do not buffer leave outputFill_ at 0,
  // which makes FlushBlock do nothing for them.
  if (delegate_->bufferOutput) {
    outputTargetOccupancy_ = OutputBlockSize(scheme, endPoint.socket_config().mtu(), parsedURL_, logger);
    outputBuffer_.assign(outputTargetOccupancy_, 0);
    outputFill_ = 0;
  }
  open_ = true;
  lastState_ = kStateRunning;
  const int32_t state = delegate_->GetState();
  // The transport's own state replaces RUNNING if it has one, because an opened SRT output need
  // not be connected yet.
  if (state != 0) lastState_ = state;
  if (ioStatsEndPoint_.HasObject()) {
    ioStatsEndPoint_->SetState(lastState_);
    ioStatsEndPoint_->SetIDIfNotEmpty(id_);
    if (!name_.empty()) ioStatsEndPoint_->SetName(name_);
    ioStatsEndPoint_->SetURL(url_);
  }
  if (endPoint.has_sapoutput_config() && endPoint.sapoutput_config().sap_enable() && !endPoint.url().url().empty()) {
    ZVMAF_ERROR_PRINTF_IN("Open", "SAP Not Enabled in tbe build.\n");
  }
  return true;
}

// Ends a failed Init: the delegate is dropped and the object stays closed. The end point is kept
// until destruction and gets the id, name and masked URL, so that the failure can be told apart in
// the statistics.
bool OutputHelper::Fail() {
  open_ = false;
  lastState_ = kStateInitError;
  delegate_.reset();
  if (ioStatsEndPoint_.HasObject()) {
    ioStatsEndPoint_->SetState(lastState_);
    ioStatsEndPoint_->SetIDIfNotEmpty(id_);
    if (!name_.empty()) ioStatsEndPoint_->SetName(name_);
    ioStatsEndPoint_->SetURL(url_);
  }
  return false;
}

// As in the other Open functions, the delegate is built in a local handle and stored in delegate_
// only after it has opened. A failure leaves delegate_ empty, and Init then calls Fail.
bool OutputHelper::OpenFile(const std::string& path) {
  SharedPointer<FileDelegate> delegate(new FileDelegate(&stats_, clock_));
  const Status status = delegate->Open(path);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Init", "%s:Error '%s' opening output file '%s'.\n", kTSOutputTag,
                       StatusName(status), path.c_str());
    return false;
  }
  delegate_ = delegate;
  return true;
}

bool OutputHelper::OpenSRT(const proto::IOEndPoint& endPoint) {
  kovisrt::io::SrtOutput::OpenParams open;
  open.LogTarget = params_.logger;
  SRTOpenConverionStatus status;
  if (!ConvertSRTOutput(open, endPoint, status)) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Init", "%s:SRT Output Configuration Error '%s'.\n", kTSOutputTag,
                       status.message.c_str());
    return false;
  }
  SharedPointer<SRTDelegate> delegate(new SRTDelegate(&stats_, clock_));
  ZVMAF_ASSERT_TEXT(delegate->GetComponent().HasObject(), "ndelegate->srtOutput_.HasObject()");
  // From here on the log lines and the statistics show the obscured URI, so it has to be set
  // before the first line that prints url_.
  url_ = status.uriObscured;
  open.interruptCB = params_.outputCallback;
  open.LogTarget = params_.logger;
  const Status opened = delegate->GetComponent()->Open(open);
  if (opened != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Init", "%s:Error '%s' opening SRT output '%s'.\n", kTSOutputTag,
                       StatusName(opened), url_.c_str());
    return false;
  }
  if (ioStatsEndPoint_.HasObject()) {
    SharedPointer<kovisrt::Stats> stats;
    const Status got = delegate->GetComponent()->GetStats(stats);
    const int set = got == STATUS_SUCCESS ? ioStatsEndPoint_->SetStatsSource(stats) : got;
    // Missing transport statistics are logged but do not fail the output, which can send without
    // them.
    if (set != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR_IN(params_.logger, "Init", "%s:Error '%s' Setting IOStats SRT Endpoint '%s'.\n",
                         kTSOutputTag, StatusName(set), url_.c_str());
    }
  }
  delegate_ = delegate;
  return true;
}

bool OutputHelper::OpenRIST(const std::string& url) {
  librist::Sender::OpenParams open;
  open.LogTarget = params_.logger;
  std::string shown;
  librist::ConstructURIParams obscured;
  obscured.ObscurePassphrase = true;
  // The text for display is built separately with the passphrase obscured, while the parameters
  // used for opening keep what SetURI read.
  if (!open.SetURI(url) || !open.ToURI(shown, obscured)) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Init", "%s:RIST Error Parsing URI.\n", kTSOutputTag);
    return false;
  }
  url_ = MaskedURL(shown);
  SharedPointer<RISTDelegate> delegate(new RISTDelegate(&stats_, clock_));
  delegate->GetComponent() = librist::Sender::Create(open, clock_);
  // Create reports a failed opening through an empty handle, so there is no status to print.
  if (!delegate->GetComponent().HasObject()) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Init", "%s:Error opening RIST output '%s'.\n", kTSOutputTag,
                       url_.c_str());
    return false;
  }
  delegate_ = delegate;
  return true;
}

bool OutputHelper::OpenQVTP(const std::string& url) {
  koviqvtp::Writer::OpenParams open;
  // The writer gets the URL as configured. The masked form in url_, set by Init before this call,
  // is for log lines and statistics only.
  open.url = url;
  open.logger = params_.logger;
  SharedPointer<QVTPDelegate> delegate(new QVTPDelegate(&stats_, clock_));
  if (!koviqvtp::Writer::Create(delegate->GetComponent(), open, clock_)) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Init", "%s:Error opening QVTP output '%s'.\n", kTSOutputTag,
                       url_.c_str());
    return false;
  }
  delegate_ = delegate;
  return true;
}

bool OutputHelper::OpenSocket(const ::zvmaf::proto::ParsedURI& parsed) {
  const proto::IOEndPointSocketConfig& socket = params_.endPoint.socket_config();
  std::string url = parsed.uri();
  // Settings are added to the URL because the session's parameters are read from it. The MTU must
  // be above 0 to be added, whereas a TTL or TOS of 0 is passed on and only a negative one is left
  // out.
  if (socket.mtu() > 0) URI::AddQueryParameter(url, "mtu", std::to_string(socket.mtu()), true);
  if (socket.ttl() >= 0) URI::AddQueryParameter(url, "ttl", std::to_string(socket.ttl()), true);
  if (socket.tos() >= 0) URI::AddQueryParameter(url, "tos", std::to_string(socket.tos()), true);
  if (!socket.interface().empty()) URI::AddQueryParameter(url, "interface", socket.interface(), true);
  // Set before the parameters are parsed, since the failure line below prints it.
  url_ = MaskedURL(url);
  SocketIO::Session::OpenParams sessionParams;
  if (!sessionParams.socketParams.FromURL(url, SocketIO::CONNECTION_MODE_CALLER)) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Init", "%s:Failure Parsing URL '%s'.\n", kTSOutputTag, url_.c_str());
    return false;
  }
  sessionParams.logger = params_.logger;
  SharedPointer<SocketDelegate> delegate(new SocketDelegate(params_.bufferOutput, &stats_, clock_));
  const int status = delegate->Open(sessionParams, clock_);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Init", "%s:Error '%s' opening URL '%s'.\n", kTSOutputTag,
                       StatusName(status), url_.c_str());
    return false;
  }
  // A UDP socket opens at once on the session's threads; until it has, writes are lost, so the
  // destination is handed out only once it can send (or after a second).
  if (S::CaseIsEqual(parsed.scheme(), "udp")) delegate->GetSession()->AwaitOpened(kUDPOpenWaitMS);
  url_ = MaskedURL(delegate->GetSession()->GetURL());
  if (ioStatsEndPoint_.HasObject()) {
    SharedPointer<SocketIO::Session::Stats> stats;
    const int statsStatus = delegate->GetSession()->GetStatsHandle(stats);
    const int set = statsStatus == STATUS_SUCCESS ? ioStatsEndPoint_->SetStatsSource(stats) : statsStatus;
    if (set != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR_IN(params_.logger, "Init", "%s:Error '%s' Setting IOStats SocketIO Endpoint '%s'.\n",
                         kTSOutputTag, StatusName(set), url_.c_str());
    }
  }
  delegate_ = delegate;
  return true;
}

// Results of the delegate are not returned. Bytes that a transport did not take are not sent again
// and show up only in the statistics.
void OutputHelper::Write(const uint8_t* data, uint64_t size, bool unbuffered) {
  if (!open_ || !delegate_.HasObject()) {
    stats_.AddError(size);
    return;
  }
  if (unbuffered) {
    // Bytes held for a block were written before these.
    FlushBlock();
    delegate_->WriteUnbuffered(data, size);
  } else if (!delegate_->bufferOutput) {
    FlushBlock();
    delegate_->Write(data, size);
  } else {
    ZVMAF_ASSERT_TEXT(!outputBuffer_.empty(), "outputBuffer_ != NULL");
    // With a target of 0 the loop below would write empty blocks without moving offset and would
    // not end.
    ZVMAF_ASSERT_TEXT(outputTargetOccupancy_ > 0, "outputTargetOccupancy_ > 0");
    uint64_t offset = 0;
    while (offset < size) {
      // A whole block in the caller's bytes goes out from there, without the copy.
      if (outputFill_ == 0 && size - offset >= outputTargetOccupancy_) {
        // With a block of 1316 and an empty buffer, a write of 3000 sends two blocks from the
        // caller's memory and copies the last 368 bytes. A following write of 1000 gives 948 bytes
        // to complete that block and leaves 52 waiting.
        delegate_->Write(data + offset, outputTargetOccupancy_);
        offset += outputTargetOccupancy_;
        continue;
      }
      // Both operands are above 0 here, since a full buffer is flushed at once, so each pass moves
      // forward.
      const uint64_t take = std::min(size - offset, outputTargetOccupancy_ - outputFill_);
      std::memcpy(outputBuffer_.data() + outputFill_, data + offset, take);
      outputFill_ += take;
      offset += take;
      if (outputFill_ == outputTargetOccupancy_) FlushBlock();
    }
  }
  // State changes are picked up after a write, so a destination that is not written to keeps
  // showing its last state.
  FollowState();
}

void OutputHelper::FlushBlock() {
  if (outputFill_ == 0) return;
  delegate_->Write(outputBuffer_.data(), outputFill_);
  // The fill is reset whatever the write answered. A block that failed is dropped, which frees the
  // buffer for the bytes that follow.
  outputFill_ = 0;
}

void OutputHelper::FollowState() {
  const int32_t state = delegate_->GetState();
  // The end point is told only about a change, and a state of 0 is ignored, so transports without
  // a state stay at RUNNING.
  if (state != 0 && state != lastState_) {
    lastState_ = state;
    if (ioStatsEndPoint_.HasObject()) ioStatsEndPoint_->SetState(state);
  }
}

bool OutputHelper::GetConnectionInfo(kovisrt::proto::ConnectionInfo* info) {
  // A destination that is not open answers like a transport without connection information: a
  // cleared message and false.
  if (!open_ || !delegate_.HasObject()) {
    if (info != nullptr) info->Clear();
    return false;
  }
  return delegate_->GetConnectionInfo(info);
}

}  // namespace zviorouter
}  // namespace zvmaf
