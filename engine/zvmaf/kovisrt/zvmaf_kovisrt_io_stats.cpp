// SRT connection statistics: the statistics handle an input or output gives out (and its
// detaching when the transport goes), one socket's figures as a ConnectionStats entry, and
// the baselines a statistics clear takes instead of resetting the library's counters.
#include <shared_mutex>

#include "iostats/zvmaf_kovisrt.pb.h"
#include "srtcore/srt.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/io/zvmaf_resolver.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_stats.h"

namespace zvmaf {
namespace kovisrt {
namespace io {

// The Stats object of one input or output. It reaches its transport through a plain pointer
// that the transport's StatsHelper clears, under this object's exclusive lock, before the
// transport goes; calls already inside finish first, later ones find it detached.
class StatsActual : public Stats {
 public:
  // Tag value held in magic_ for the object's lifetime and zeroed on destruction, so a check made
  // on a dead or overwritten object finds a mismatch.
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RSsT');

  // Each constructor sets one of the two pointers and leaves the other null, which is how the
  // calls below tell an input from an output.
  explicit StatsActual(SrtInput* input) : srtInput_(input) { Check(); }
  explicit StatsActual(SrtOutput* output) : srtOutput_(output) { Check(); }
  // The exclusive lock waits for a call still inside. The local lock is released at the end of
  // this body, before the rwLock_ member itself is destroyed.
  ~StatsActual() override {
    std::unique_lock<boost::shared_mutex> lock(rwLock_);
    srtInput_ = nullptr;
    srtOutput_ = nullptr;
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  // The shared lock is held for the whole call into the transport, not just for reading the
  // pointer, so Detach() cannot return while the transport is in use. It follows that the
  // transport must not destroy its StatsHelper from inside this call, nor while holding a lock
  // this call waits for: either would deadlock.
  int32_t GetConnectionInfo(proto::ConnectionInfo* out) override {
    std::shared_lock<boost::shared_mutex> lock(rwLock_);
    if (srtInput_ != nullptr) return srtInput_->GetConnectionInfo(out);
    if (srtOutput_ != nullptr) return srtOutput_->GetConnectionInfo(out);
    // Once detached, the caller gets an emptied message along with the status, not whatever an
    // earlier query left in it.
    out->Clear();
    return STATUS_UNOPENED;
  }

  // Shared here too, although figures change: rwLock_ guards the two pointers, not the transport's
  // counters, so two clears, or a clear and a query, can reach the transport at the same time.
  int32_t ClearStats() override {
    std::shared_lock<boost::shared_mutex> lock(rwLock_);
    if (srtInput_ != nullptr) return srtInput_->ClearStats();
    if (srtOutput_ != nullptr) return srtOutput_->ClearStats();
    return STATUS_UNOPENED;
  }

  // Harmless to repeat: a second call stores null over null. The object stays usable afterwards,
  // and its calls answer STATUS_UNOPENED.
  void Detach() {
    std::unique_lock<boost::shared_mutex> lock(rwLock_);
    srtInput_ = nullptr;
    srtOutput_ = nullptr;
  }

 private:
  void Check() {
    std::unique_lock<boost::shared_mutex> lock(rwLock_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  }

  boost::shared_mutex rwLock_;
  // Neither pointer owns its transport; they are borrowed until Detach() or the destructor nulls
  // them.
  SrtInput* srtInput_ = nullptr;
  SrtOutput* srtOutput_ = nullptr;
  // The initialiser runs before the constructor body, so Check() already sees MAGIC.
  uint32_t magic_ = MAGIC;
};

// The helper needs an object from the start, since the destructor and GetStats() use actual_
// without testing it.
StatsHelper::StatsHelper(const SharedPointer<StatsActual>& actual) : actual_(actual) {
  ZVMAF_ASSERT(actual_.HasObject());
}

StatsHelper::~StatsHelper() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // Detaching has to come before the reference is dropped. Handles given out by GetStats() may
  // keep the StatsActual alive after reset(), and without this step they would still point at the
  // departing transport.
  actual_->Detach();
  actual_.reset();
}

// The new StatsActual is owned by the helper alone until GetStats() shares it. The transport
// passed in is not owned, so the helper has to be destroyed before the transport is.
SharedPointer<StatsHelper> StatsHelper::Create(SrtInput* input) {
  return SharedPointer<StatsHelper>(new StatsHelper(SharedPointer<StatsActual>(new StatsActual(input))));
}

SharedPointer<StatsHelper> StatsHelper::Create(SrtOutput* output) {
  return SharedPointer<StatsHelper>(new StatsHelper(SharedPointer<StatsActual>(new StatsActual(output))));
}

// Hands out the same object on every call, as a shared reference that may outlive this helper.
SharedPointer<Stats> StatsHelper::GetStats() const { return actual_; }

// ---- one socket's figures ------------------------------------------------------------------

namespace {

// A running total less its baseline; left as it is, and the record marked inconsistent, when
// it is below the baseline.
template <typename T>
void LessBaseline(T& current, T baseline, bool& consistent) {
  // Comparing first keeps an unsigned total from wrapping round. With a baseline of 100, a total
  // of 120 becomes 20, while a total of 5 stays 5 and clears the flag.
  if (current >= baseline) {
    current -= baseline;
  } else {
    // The flag is only ever lowered here, so one bad total marks the whole record, whatever the
    // later ones do.
    consistent = false;
  }
}

// Values outside 0 to 4, including the -1 a caller starts from, come out as UNSET.
proto::KeyState KeyStateOf(int32_t value) {
  switch (value) {
    case 0: return proto::KEY_STATE_UNSECURED;
    case 1: return proto::KEY_STATE_SECURING;
    case 2: return proto::KEY_STATE_SECURED;
    case 3: return proto::KEY_STATE_NO_PASS;
    case 4: return proto::KEY_STATE_BAD_PASS;
    default: return proto::KEY_STATE_UNSET;
  }
}

// The option is in bytes and the enum in bits: 16 bytes are 128 bits. Other lengths, 0 among them,
// are reported as UNSET.
proto::KeyLength KeyLengthOf(int32_t bytes) {
  switch (bytes) {
    case 16: return proto::KEY_LENGTH_128_BITS;
    case 24: return proto::KEY_LENGTH_192_BITS;
    case 32: return proto::KEY_LENGTH_256_BITS;
    default: return proto::KEY_LENGTH_UNSET;
  }
}

// Reads a 4-byte option into `value`; false (with the line on standard error) when it fails.
bool ReadIntOption(int32_t socket, int option, int32_t& value, const char* what) {
  // The library takes the buffer size through this variable and may write back the size it used,
  // so it cannot be a constant.
  int length = sizeof(value);
  if (srt_get_option(socket, option, &value, &length) == 0) return true;
  ZVMAF_ERROR_PRINTF_IN("PopulateConnectionStats", "Error getting SRT %s [%s]\n", what,
                        srt_last_error_message());
  return false;
}

}  // namespace

// Rewrites `c` in place and carries on past an inconsistent total, so the remaining ones are still
// adjusted. Momentary figures such as the round-trip time are not touched, and neither is
// elapsedMs, so the connection time keeps running across a clear. A running total newly added to
// FillConnectionStats needs its line here as well, or it will ignore clears.
bool ApplyStatsBaseline(CBytePerfMon& c, const CBytePerfMon& b) {
  bool consistent = true;
  LessBaseline(c.sentPacketsTotal, b.sentPacketsTotal, consistent);
  LessBaseline(c.receivedPacketsTotal, b.receivedPacketsTotal, consistent);
  LessBaseline(c.sendLossPacketsTotal, b.sendLossPacketsTotal, consistent);
  LessBaseline(c.receiveLossPacketsTotal, b.receiveLossPacketsTotal, consistent);
  LessBaseline(c.retransmittedPacketsTotal, b.retransmittedPacketsTotal, consistent);
  LessBaseline(c.sentAckPacketsTotal, b.sentAckPacketsTotal, consistent);
  LessBaseline(c.receivedAckPacketsTotal, b.receivedAckPacketsTotal, consistent);
  LessBaseline(c.sentNakPacketsTotal, b.sentNakPacketsTotal, consistent);
  LessBaseline(c.receivedNakPacketsTotal, b.receivedNakPacketsTotal, consistent);
  LessBaseline(c.sendBusyUsTotal, b.sendBusyUsTotal, consistent);
  LessBaseline(c.sendDropPacketsTotal, b.sendDropPacketsTotal, consistent);
  LessBaseline(c.receiveDropPacketsTotal, b.receiveDropPacketsTotal, consistent);
  LessBaseline(c.undecryptedPacketsTotal, b.undecryptedPacketsTotal, consistent);
  LessBaseline(c.sentBytesTotal, b.sentBytesTotal, consistent);
  LessBaseline(c.receivedBytesTotal, b.receivedBytesTotal, consistent);
  LessBaseline(c.receiveLossBytesTotal, b.receiveLossBytesTotal, consistent);
  LessBaseline(c.retransmittedBytesTotal, b.retransmittedBytesTotal, consistent);
  LessBaseline(c.sendDropBytesTotal, b.sendDropBytesTotal, consistent);
  LessBaseline(c.receiveDropBytesTotal, b.receiveDropBytesTotal, consistent);
  LessBaseline(c.undecryptedBytesTotal, b.undecryptedBytesTotal, consistent);
  // These two interval figures count from the connection's start: the interval is never
  // cleared.
  LessBaseline(c.receivedRetransmittedPackets, b.receivedRetransmittedPackets, consistent);
  LessBaseline(c.belatedPackets, b.belatedPackets, consistent);
  LessBaseline(c.filterExtraSentTotal, b.filterExtraSentTotal, consistent);
  LessBaseline(c.filterExtraReceivedTotal, b.filterExtraReceivedTotal, consistent);
  LessBaseline(c.filterRebuiltTotal, b.filterRebuiltTotal, consistent);
  LessBaseline(c.filterLostTotal, b.filterLostTotal, consistent);
  LessBaseline(c.uniqueSentPacketsTotal, b.uniqueSentPacketsTotal, consistent);
  LessBaseline(c.uniqueReceivedPacketsTotal, b.uniqueReceivedPacketsTotal, consistent);
  LessBaseline(c.uniqueSentBytesTotal, b.uniqueSentBytesTotal, consistent);
  LessBaseline(c.uniqueReceivedBytesTotal, b.uniqueReceivedBytesTotal, consistent);
  return consistent;
}

// Clears the message first, so the key and history fields, which do not come from the record, have
// to be set after this call.
void FillConnectionStats(const CBytePerfMon& r, proto::ConnectionStats* out) {
  out->Clear();
  out->set_conn_time(r.elapsedMs);
  out->set_pkt_sent(r.sentPacketsTotal);
  out->set_pkt_recv(r.receivedPacketsTotal);
  out->set_pkt_lost_send(r.sendLossPacketsTotal);
  out->set_pkt_lost_recv(r.receiveLossPacketsTotal);
  out->set_pkt_retrans(r.retransmittedPacketsTotal);
  out->set_ack_sent(r.sentAckPacketsTotal);
  out->set_ack_recv(r.receivedAckPacketsTotal);
  out->set_nak_sent(r.sentNakPacketsTotal);
  out->set_nak_recv(r.receivedNakPacketsTotal);
  out->set_send_duration(r.sendBusyUsTotal);
  out->set_pkt_drop_send(r.sendDropPacketsTotal);
  out->set_pkt_drop_recv(r.receiveDropPacketsTotal);
  out->set_pkt_undecrypt_recv(r.undecryptedPacketsTotal);
  out->set_byte_sent(r.sentBytesTotal);
  out->set_byte_recv(r.receivedBytesTotal);
  out->set_byte_lost_recv(r.receiveLossBytesTotal);
  out->set_byte_retrans(r.retransmittedBytesTotal);
  out->set_byte_drop_send(r.sendDropBytesTotal);
  out->set_byte_drop_recv(r.receiveDropBytesTotal);
  out->set_byte_undecrypt_recv(r.undecryptedBytesTotal);
  out->set_pkt_reorder_belated(r.belatedPackets);
  out->set_filter_pkt_sent(r.filterExtraSentTotal);
  out->set_filter_pkt_recv(r.filterExtraReceivedTotal);
  out->set_filter_pkt_rebuilt(r.filterRebuiltTotal);
  out->set_filter_pkt_lost(r.filterLostTotal);
  out->set_data_pkt_sent(r.uniqueSentPacketsTotal);
  out->set_data_pkt_recv(r.uniqueReceivedPacketsTotal);
  out->set_data_byte_sent(r.uniqueSentBytesTotal);
  out->set_data_byte_recv(r.uniqueReceivedBytesTotal);
  out->set_pkt_retrans_recv(r.receivedRetransmittedPackets);
  out->set_send_period(r.sendPeriodUs);
  out->set_flow_window(r.flowWindowPackets);
  out->set_congestion_window(r.congestionWindowPackets);
  out->set_flight_size(r.inFlightPackets);
  // The casts drop any fraction: a round trip of 12.9 ms is reported as 12, and one of 0.6 ms as
  // 0.
  out->set_rtt(static_cast<int32_t>(r.rttMs));
  out->set_bandwidth(static_cast<int32_t>(r.bandwidthMbps));
  out->set_avail_send_buf_sz(r.availableSendBufferBytes);
  out->set_avail_recv_buf_sz(r.availableReceiveBufferBytes);
  out->set_max_bw(r.maxBandwidthMbps);
  out->set_mss(r.mssBytes);
  out->set_pkt_send_buf(r.sendBufferPackets);
  out->set_byte_send_buf(r.sendBufferBytes);
  out->set_msec_send_buf(r.sendBufferMs);
  out->set_msec_send_delay(r.sendDelayMs);
  out->set_pkt_recv_buf(r.receiveBufferPackets);
  out->set_byte_recv_buf(r.receiveBufferBytes);
  out->set_msec_recv_buf(r.receiveBufferMs);
  out->set_msec_recv_delay(r.receiveDelayMs);
  out->set_reorder_distance(r.reorderDistancePackets);
  out->set_reorder_belated_delay(r.belatedAverageMs);
  out->set_reorder_tolerance(r.reorderTolerancePackets);
  out->set_mbps_send_rate(r.sendRateMbps);
  out->set_mbps_recv_rate(r.receiveRateMbps);
}

// Order matters here: read the record, subtract the baseline, fill the message, then add the
// fields the record lacks. A null `baseline` means no clear has to be accounted for and the
// library's totals go out unchanged.
Status PopulateConnectionStats(int32_t socket, proto::ConnectionStats* out,
                               const CBytePerfMon* baseline) {
  if (socket == SRT_INVALID_SOCK) {
    out->Clear();
    return STATUS_UNOPENED;
  }
  CBytePerfMon record{};
  // The final 0 asks the library not to clear its interval figures. The two that
  // ApplyStatsBaseline subtracts depend on that, since a cleared interval would fall below its
  // baseline.
  if (srt_bstats(socket, &record, 0) != 0) {
    const Status status = SRTErrorToStatus(srt_last_error_code(nullptr));
    // The mapped status decides, not the return value alone: an error that maps to success goes on
    // with the record as it stands.
    if (status != STATUS_SUCCESS) {
      out->Clear();
      return status;
    }
  }
  // Without a baseline the short circuit skips the subtraction and leaves `consistent` true.
  const bool consistent = baseline == nullptr || ApplyStatsBaseline(record, *baseline);
  FillConnectionStats(record, out);

  // A key option that cannot be read costs only its own field; the figures are still returned with
  // success.
  int32_t keyState = -1;
  out->set_key_state(ReadIntOption(socket, srt::SRTO_KEYSTATE, keyState, "key state")
                         ? KeyStateOf(keyState)
                         : proto::KEY_STATE_UNSET);
  int32_t keyLength = 0;
  out->set_key_length(ReadIntOption(socket, srt::SRTO_PBKEYLEN, keyLength, "key length")
                          ? KeyLengthOf(keyLength)
                          : proto::KEY_LENGTH_UNSET);
  // Left unset when there is no baseline, so a reader can tell a connection that was never cleared
  // from one that was.
  if (baseline != nullptr) {
    out->set_history_was_cleared(::zvmaf::proto::TRISTATE_TRUE);
    out->set_history_was_consistent(consistent ? ::zvmaf::proto::TRISTATE_TRUE
                                               : ::zvmaf::proto::TRISTATE_FALSE);
  }
  return STATUS_SUCCESS;
}

// Takes the present totals as the new zero point. With 500 packets sent at the clear and 620 at a
// later query, that query reports 120.
void MakeSRTTraceStatsHandle(int32_t socket, StatsBaselineMap& baselines) {
  StatsBaseline baseline(new CBytePerfMon());
  if (socket == SRT_INVALID_SOCK) {
    // A null entry is stored, so any older baseline for this socket is replaced even when no new
    // one could be read.
    baseline.reset();
  } else if (srt_bstats(socket, baseline.get(), 0) != 0 &&
             SRTErrorToStatus(srt_last_error_code(nullptr)) != STATUS_SUCCESS) {
    baseline.reset();
  }
  // Overwrites the earlier entry, so figures count from the latest clear and baselines never add
  // up.
  baselines[socket] = baseline;
}

std::string ConnectionURL(const BaseOpenParams& params) {
  const bool listener = params.ConnectionMode == LISTENER;
  // Rendezvous is treated like a caller and named by its remote end; only a listener is named by
  // its local address. Any other mode yields a fixed placeholder.
  if (!listener && params.ConnectionMode != CALLER && params.ConnectionMode != RENDEZVOUS) {
    return "srt://<unknown>";
  }
  const std::string& host = listener ? params.LocalAddress : params.RemoteHost;
  const unsigned port = listener ? params.LocalPort : params.RemotePort;
  std::string url;
  // An IPv6 address contains colons itself, so it needs brackets to keep the port apart from it.
  if (Resolver::IsIPv6Address(host)) {
    String::SetF(url, "srt://[%s]:%u", host.c_str(), port);
  } else {
    String::SetF(url, "srt://%s:%u", host.c_str(), port);
  }
  return url;
}

}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
