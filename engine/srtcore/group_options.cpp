// Options and statistics of a group: the options set on it are kept for the members connected
// later, a listener-side group takes its settings from its first socket, and the group counts
// what it sends, delivers and skips.
#include <algorithm>
#include <cstring>
#include <string>

#include "srtcore/api.h"
#include "srtcore/crypto_control.h"
#include "srtcore/group.h"
#include "srtcore/logging.h"
#include "srtcore/srt.h"

namespace srt {

namespace {

// The options that may still change once the group is opened, sorted.
constexpr int kRuntimeOptions[] = {SRTO_SNDSYN,        SRTO_RCVSYN,    SRTO_LINGER,    SRTO_SENDTIMEO,
                                   SRTO_RECVTIMEO,     SRTO_MAXBW,     SRTO_INPUTBW,   SRTO_OHEADBW,
                                   SRTO_SENDDROPEXTRA, SRTO_CLOCKDRIFT, SRTO_MININPUTRATE, SRTO_MAXREORDER};

// The binary search holds only while kRuntimeOptions stays in ascending numeric order; an id
// inserted out of place could be missed, and setOpt would then refuse it on an open group.
bool IsRuntimeOption(int id) { return std::binary_search(std::begin(kRuntimeOptions), std::end(kRuntimeOptions), id); }

// getOpt refuses these ids before it consults a member, the stored options or the defaults, so a
// stored passphrase can't be read back through the group.
bool IsUnreadableOption(int id) {
  switch (id) {
    case SRTO_SOCKSTATUS:
    case SRTO_READINESS:
    case SRTO_PASSPHRASE:
    case SRTO_KMREFRESHRATE:
    case SRTO_KMPREANNOUNCE:
    case SRTO_BINDTODEVICE:
    case SRTO_ACCEPTGROUPS:
      return true;
    default:
      return false;
  }
}

// Copies the value in host byte order, and T alone fixes the width. That is why DefaultBytes names
// T explicitly: -1 as int64_t gives eight bytes, as int32_t four, and importOption treats the two
// as different.
template <typename T>
std::vector<unsigned char> BytesOf(T value) {
  std::vector<unsigned char> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// The default of a group without members, in its width; false for an id without one.
bool DefaultBytes(int id, std::vector<unsigned char>& bytes) {
  switch (id) {
    case SRTO_MSS: bytes = BytesOf<int32_t>(1500); return true;
    case SRTO_SNDSYN:
    case SRTO_RCVSYN:
    case SRTO_SHAREPORT:
    case SRTO_TLPKTDROP:
    case SRTO_NAKREPORT:
    case SRTO_CLOCKDRIFT:
    case SRTO_MSGAPI:
      bytes = BytesOf<bool>(true);
      return true;
    case SRTO_INITSEQ:
    case SRTO_SENDTIMEO:
    case SRTO_RECVTIMEO:
    case SRTO_SENDDROPEXTRA:
    case SRTO_CONNTIMEO:
      bytes = BytesOf<int32_t>(-1);
      return true;
    case SRTO_FC: bytes = BytesOf<int32_t>(25600); return true;
    case SRTO_SNDBUF:
    case SRTO_RCVBUF:
      bytes = BytesOf<int64_t>(0xB80000);
      return true;
    case SRTO_LINGER: bytes = BytesOf<int32_t>(0x00B40001); return true;
    case SRTO_UDP_SNDBUF:
    case SRTO_UDP_RCVBUF:
      bytes = BytesOf<int32_t>(65536);
      return true;
    case SRTO_RENDEZVOUS:
    case SRTO_SENDER:
    case SRTO_TSBPDMODE:
      bytes = BytesOf<bool>(false);
      return true;
    case SRTO_MAXBW:
    case SRTO_INPUTBW:
      bytes = BytesOf<int64_t>(-1);
      return true;
    case SRTO_SNDQUEUED:
    case SRTO_RCVQUEUED:
    case SRTO_OHEADBW:
    case SRTO_IPTTL:
    case SRTO_IPTOS:
    case SRTO_PEERLIBVERSION:
    case SRTO_SNDKEYSTATE:
    case SRTO_RCVKEYSTATE:
    case SRTO_MINPEERVERSION:
    case SRTO_PAYLOADSIZE:
      bytes = BytesOf<int32_t>(0);
      return true;
    case SRTO_LATENCY:
    case SRTO_RECVLATENCY:
    case SRTO_PEERSIDELATENCY:
      bytes = BytesOf<int32_t>(120);
      return true;
    case SRTO_PBKEYLEN: bytes = BytesOf<int32_t>(16); return true;
    case SRTO_LIBVERSION: bytes = BytesOf<int32_t>(static_cast<int32_t>(LibraryVersion())); return true;
    // An empty value is still a default: the result is true, and getOptDefault reports length 0.
    case SRTO_STREAMID:
    case SRTO_CCTYPE:
      bytes.clear();
      return true;
    // Ids that end here, such as SRTO_PEERIDLETIMEO, have no known default, so importOption stores
    // them whatever their value.
    default:
      return false;
  }
}

// A 4-byte option value under the engines' length rule.
int32_t IntValue(const void* value, int length) {
  // A length of zero or less counts as "not given" and four bytes are read all the same, so value
  // must then point to at least four.
  if (value == nullptr || (length > 0 && length != 4)) throw CUDTException(5, 3, 0);
  int32_t v;
  std::memcpy(&v, value, 4);
  return v;
}

// On input length is the room at value, on output the bytes written. A short buffer throws before
// anything is copied; a larger one is accepted and length shrinks to width.
void WriteFixed(void* value, int& length, const void* bytes, int width) {
  if (length < width) throw CUDTException(5, 3, 0);
  std::memcpy(value, bytes, static_cast<size_t>(width));
  length = width;
}

}  // namespace

// The pointer leads into storedOptions_ and can dangle after the next append, so callers hold
// groupLock_ from this call until they have finished with the result.
const StoredOption* CUDTGroup::newestStoredOption(int id) const {
  // An option set again is appended again: its last entry is what the members end with.
  for (auto it = storedOptions_.rbegin(); it != storedOptions_.rend(); ++it) {
    if (it->id == id) return &*it;
  }
  return nullptr;
}

// A false result leaves value and length untouched, so the caller can still choose its own error.
bool CUDTGroup::getOptDefault(int id, void* value, int& length) {
  std::vector<unsigned char> bytes;
  if (!DefaultBytes(id, bytes)) return false;
  if (length < static_cast<int>(bytes.size())) throw CUDTException(5, 12, 0);
  // An empty vector may hand out a null data pointer, which memcpy must not get even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(value, bytes.data(), bytes.size());
  length = static_cast<int>(bytes.size());
  return true;
}

// Answers come from the group's own fields first, then from the newest stored value, then from the
// first member, and last from the defaults. The member is asked before the stored list is
// searched, but a stored value overwrites what it wrote.
void CUDTGroup::getOpt(int id, void* value, int& length) {
  switch (id) {
    case SRTO_SNDSYN: {
      const bool v = syncSend_;
      return WriteFixed(value, length, &v, 1);
    }
    case SRTO_RCVSYN: {
      const bool v = syncRecv_;
      return WriteFixed(value, length, &v, 1);
    }
    case SRTO_SENDTIMEO: {
      const int32_t v = sndTimeoutMs_;
      return WriteFixed(value, length, &v, 4);
    }
    case SRTO_RECVTIMEO: {
      const int32_t v = rcvTimeoutMs_;
      return WriteFixed(value, length, &v, 4);
    }
    default:
      break;
  }
  if (IsUnreadableOption(id)) throw CUDTException(5, 3, 0);
  if (id == SRTO_KEYSTATE) {
    const int32_t v = getKeyState();
    return WriteFixed(value, length, &v, 4);
  }
  if (id == SRTO_GROUPMINSTABLETIMEO) {
    // The field holds microseconds and the option is in milliseconds, the reverse of the factor in
    // setOpt: 60000 reads back as 60.
    const int32_t v = minStabilityTimeoutUs_ / 1000;
    return WriteFixed(value, length, &v, 4);
  }

  // The first member answers when it still can; a stored value then replaces its answer.
  int32_t firstId = -1;
  {
    // Only the id is taken under groupLock_. The lock is released before the socket table is used,
    // as recv_WaitForReadReady takes the table's lock before groupLock_ and the opposite nesting
    // could deadlock.
    MutexGuard guard(groupLock_);
    if (!members_.empty()) firstId = members_.front().socketId;
  }
  bool answered = false;
  // The member's getOpt gets length by reference and may change it, so the caller's real capacity
  // is kept for the stored value and the default. If a member shrank 8 to 4, an 8-byte stored
  // value would otherwise be refused.
  const int room = length;
  if (firstId != -1) {
    SocketBusyGuard socket(socketTable_.AcquireSocketById(firstId, false));
    // The guard tests false when the id no longer leads to a socket, and statuses above
    // SOCKET_CONNECTED are the ones the receive path treats as broken. In both cases the stored
    // value or the default answers.
    if (socket && socket->status <= SOCKET_CONNECTED) {
      socket->core().getOpt(id, value, length);
      answered = true;
    }
  }
  {
    MutexGuard guard(groupLock_);
    if (const StoredOption* stored = newestStoredOption(id)) {
      if (room < static_cast<int>(stored->value.size())) throw CUDTException(5, 12, 0);
      if (!stored->value.empty()) std::memcpy(value, stored->value.data(), stored->value.size());
      length = static_cast<int>(stored->value.size());
      return;
    }
  }
  if (answered) return;
  length = room;
  if (!getOptDefault(id, value, length)) throw CUDTException(5, 3, 0);
}

// Before the group is opened, an option is only recorded for members to come. Afterwards just the
// runtime options pass, and they go to the current members as well as into the record.
void CUDTGroup::setOpt(int id, const void* value, int length) {
  // The lambda takes groupLock_ itself, so it is called only where the blocks holding that lock
  // have ended. A negative length is raised to 0, since as a size_t it would become a huge size.
  auto store = [&]() {
    MutexGuard guard(groupLock_);
    storedOptions_.emplace_back(id, value, static_cast<size_t>(std::max(length, 0)));
  };
  switch (id) {
    case SRTO_SNDSYN:
    case SRTO_RCVSYN: {
      bool on = false;
      if (length == 1) {
        on = *static_cast<const unsigned char*>(value) != 0;
      } else if (length == 4) {
        int32_t v;
        std::memcpy(&v, value, 4);
        on = v != 0;
      }
      (id == SRTO_SNDSYN ? syncSend_ : syncRecv_) = on;
      // The blocking modes belong to the group's own calls: they are neither stored nor passed to
      // members, and getOpt answers them from these fields.
      return;
    }
    case SRTO_SENDTIMEO:
    case SRTO_RECVTIMEO: {
      const int32_t v = IntValue(value, length);
      (id == SRTO_SENDTIMEO ? sndTimeoutMs_ : rcvTimeoutMs_) = v;
      // Once opened, the time-out continues below to reach the members too; both ids are in
      // kRuntimeOptions.
      if (!opened_) return store();
      break;
    }
    case SRTO_GROUPMINSTABLETIMEO: {
      const int32_t v = IntValue(value, length);
      if (v < 60) {
        SRT_LOG(logs::gm.error) << "group option: SRTO_GROUPMINSTABLETIMEO min allowed value is " << 60 << " ms.";
        throw CUDTException(5, 3, 0);
      }
      // Stands in when no idle time-out has been stored. The accepted range is then 60 to 5000 ms;
      // a stored idle time-out of 3000 narrows it to 60 to 3000.
      int32_t idleMs = 5000;
      {
        MutexGuard guard(groupLock_);
        const StoredOption* stored = newestStoredOption(SRTO_PEERIDLETIMEO);
        if (stored != nullptr && stored->value.size() >= 4) std::memcpy(&idleMs, stored->value.data(), 4);
      }
      if (v > idleMs) {
        SRT_LOG(logs::gm.error) << "group option: SRTO_GROUPMINSTABLETIMEO=" << v << " exceeds SRTO_PEERIDLETIMEO="
                                << idleMs;
        throw CUDTException(5, 3, 0);
      }
      minStabilityTimeoutUs_ = v * 1000;
      if (!opened_) return store();
      break;
    }
    default:
      if (!opened_) return store();
      break;
  }

  if (!IsRuntimeOption(id)) {
    SRT_LOG(logs::gm.error) << "setsockopt(group): Group is connected, this option can't be altered";
    throw CUDTException(5, 2, 0);
  }
  // The ids are copied so that no member's setOpt runs under groupLock_. A member that disappears
  // after the copy gives an empty guard and is skipped.
  std::vector<int32_t> ids;
  {
    MutexGuard guard(groupLock_);
    for (const GroupMember& member : members_) ids.push_back(member.socketId);
  }
  for (int32_t memberId : ids) {
    SocketBusyGuard socket(socketTable_.AcquireSocketById(memberId, false));
    if (socket) socket->core().setOpt(id, value, length);
  }
  // Recorded for members connected later. This comes last, so an exception from the loop leaves
  // the stored list as it was.
  store();
}

// Returns a copy, which can be walked without groupLock_. Repeated settings of an id all appear,
// oldest first, so applying them in order ends with the newest.
std::vector<StoredOption> CUDTGroup::storedOptions() {
  MutexGuard guard(groupLock_);
  return storedOptions_;
}

// Stores a setting only where it differs from the group default in value or width: an MSS of 1500
// is dropped, 1400 is stored as four bytes. None of the overloads lock, so the caller must hold
// groupLock_.
void CUDTGroup::importOption(int id, int32_t value) {
  const std::vector<unsigned char> bytes = BytesOf(value);
  std::vector<unsigned char> known;
  if (DefaultBytes(id, known) && known == bytes) return;
  storedOptions_.emplace_back(id, bytes.data(), bytes.size());
}

// The argument's type picks the overload and with it the stored width, here one byte. A flag
// passed as an int would never equal its one-byte default and would always be stored.
void CUDTGroup::importOption(int id, bool value) {
  const std::vector<unsigned char> bytes = BytesOf(value);
  std::vector<unsigned char> known;
  if (DefaultBytes(id, known) && known == bytes) return;
  storedOptions_.emplace_back(id, bytes.data(), bytes.size());
}

void CUDTGroup::importOption(int id, int64_t value) {
  const std::vector<unsigned char> bytes = BytesOf(value);
  std::vector<unsigned char> known;
  if (DefaultBytes(id, known) && known == bytes) return;
  storedOptions_.emplace_back(id, bytes.data(), bytes.size());
}

// The characters are stored without a terminating zero, so the length is the only mark of where
// the text ends.
void CUDTGroup::importOption(int id, const std::string& value) {
  const std::vector<unsigned char> bytes(value.begin(), value.end());
  std::vector<unsigned char> known;
  if (DefaultBytes(id, known) && known == bytes) return;
  storedOptions_.emplace_back(id, bytes.data(), bytes.size());
}

// Settings the group uses itself go straight into its fields; the others become stored options,
// mostly through importOption. One lock covers the whole import, so no reader of the stored list
// sees it half filled.
void CUDTGroup::inheritFirstMemberOptions(CUDT& engine) {
  const SocketOptions& o = engine.config();
  MutexGuard guard(groupLock_);
  syncRecv_ = o.recvSync;
  syncSend_ = o.sendSync;
  rcvTimeoutMs_ = o.recvTimeoutMs;
  sndTimeoutMs_ = o.sendTimeoutMs;
  minStabilityTimeoutUs_ = o.groupMinStableTimeoutMs * 1000;

  // The engine counts its buffers in packets and the options count bytes. With blockBytes at 1472,
  // 8192 packets make 12058624, which is the 0xB80000 of DefaultBytes, so nothing is stored. The
  // 64-bit product also selects the eight-byte overload that this default needs.
  const int64_t blockBytes = o.mss - SRT_IP_UDP_HEADER_SIZE;
  int32_t linger = 0;
  std::memcpy(&linger, &o.linger, sizeof(linger));
  importOption(SRTO_MSS, o.mss);
  importOption(SRTO_FC, o.flightFlagSize);
  importOption(SRTO_SNDBUF, static_cast<int64_t>(o.sendBufferPackets) * blockBytes);
  importOption(SRTO_RCVBUF, static_cast<int64_t>(o.recvBufferPackets) * blockBytes);
  importOption(SRTO_LINGER, linger);
  importOption(SRTO_UDP_SNDBUF, o.udpSendBufferBytes);
  importOption(SRTO_UDP_RCVBUF, o.udpRecvBufferBytes);
  // The cast selects the four-byte overload, the width in which DefaultBytes keeps this option.
  importOption(SRTO_CONNTIMEO, static_cast<int32_t>(Clock::ToMilliseconds(o.connectTimeout)));
  importOption(SRTO_CLOCKDRIFT, o.clockDrift);
  importOption(SRTO_MAXBW, o.maxBandwidth);
  importOption(SRTO_INPUTBW, o.inputBandwidth);
  importOption(SRTO_MININPUTRATE, o.minInputRate);
  importOption(SRTO_OHEADBW, o.overheadPercent);
  importOption(SRTO_IPTOS, o.ipTos);
  importOption(SRTO_IPTTL, o.ipTtl);
  importOption(SRTO_TSBPDMODE, o.tsbpdMode);
  importOption(SRTO_RECVLATENCY, o.recvLatencyMs);
  importOption(SRTO_PEERSIDELATENCY, o.peerLatencyMs);
  importOption(SRTO_SENDDROPEXTRA, o.sendDropExtraMs);
  importOption(SRTO_PAYLOADSIZE, static_cast<int32_t>(o.payloadSize));
  importOption(SRTO_TLPKTDROP, o.tooLatePacketDrop);
  importOption(SRTO_STREAMID, o.streamId.str());
  importOption(SRTO_MSGAPI, o.messageApi);
  importOption(SRTO_NAKREPORT, o.nakReport);
  importOption(SRTO_MINPEERVERSION, static_cast<int32_t>(o.minPeerVersion));
  importOption(SRTO_STRICTENCRYPTION, o.strictEncryption);
  importOption(SRTO_IPV6ONLY, o.ipV6Only);
  importOption(SRTO_PEERIDLETIMEO, o.peerIdleTimeoutMs);
  importOption(SRTO_PACKETFILTER, o.packetFilterConfig.str());
  importOption(SRTO_PBKEYLEN, engine.cryptoKeyLength());
  // Appended directly, and only when one is set, so a group without a passphrase gets no entry for
  // it.
  if (o.passphrase.length() > 0) {
    storedOptions_.emplace_back(SRTO_PASSPHRASE, o.passphrase.bytes(), static_cast<size_t>(o.passphrase.length()));
  }
  importOption(SRTO_KMREFRESHRATE, static_cast<int32_t>(o.kmRefreshRate));
  importOption(SRTO_KMPREANNOUNCE, static_cast<int32_t>(o.kmPreAnnounce));
  const std::string controller = engine.congestionName();
  // The default for SRTO_CCTYPE is an empty value while the engine reports a name, so importOption
  // would store "live" as a change. The comparison by name prevents that.
  if (controller != "live") storedOptions_.emplace_back(SRTO_CCTYPE, controller.data(), controller.size());
}

// Fills the record under groupLock_, so packet and byte counts belong to the same moment. A group
// that isn't connected is reported as such even if it is also closing.
void CUDTGroup::bstats(CBytePerfMon* record, bool clear) {
  if (!connected_) throw CUDTException(2, 2, 0);
  if (closing_) throw CUDTException(2, 1, 0);
  // Fields not assigned below read as zero, including both rates when no time has passed in the
  // interval.
  std::memset(record, 0, sizeof(*record));
  const TimePoint now = Clock::Now();
  // The counters hold payload bytes only, so one header per packet is added to each byte figure:
  // 10 packets of 1000 bytes give 10000 plus ten headers.
  constexpr uint64_t header = InputRateEstimator::HEADER_SIZE;
  MutexGuard guard(groupLock_);
  record->elapsedMs = Clock::ToMilliseconds(now - statsStart_);
  record->sentPackets = stats_.sent.packets;
  record->sentBytes = stats_.sent.bytes + header * stats_.sent.packets;
  record->receivedPackets = stats_.received.packets;
  record->receivedBytes = stats_.received.bytes + header * stats_.received.packets;
  record->receiveDropPackets = static_cast<int32_t>(stats_.receiveDropped.packets);
  record->receiveDropBytes = stats_.receiveDropped.bytes + header * stats_.receiveDropped.packets;
  record->sentPacketsTotal = stats_.sent.packetsTotal;
  record->sentBytesTotal = stats_.sent.bytesTotal + header * stats_.sent.packetsTotal;
  record->receivedPacketsTotal = stats_.received.packetsTotal;
  record->receivedBytesTotal = stats_.received.bytesTotal + header * stats_.received.packetsTotal;
  record->receiveDropPacketsTotal = static_cast<int32_t>(stats_.receiveDropped.packetsTotal);
  record->receiveDropBytesTotal = stats_.receiveDropped.bytesTotal + header * stats_.receiveDropped.packetsTotal;
  // The rates come from this interval's byte counts.
  const int64_t intervalUs = Clock::ToMicroseconds(now - stats_.intervalStart);
  if (intervalUs > 0) {
    // Bits per microsecond equal megabits per second: 1250000 bytes in 1000000 us give 10. The
    // bytes include the headers added above.
    record->sendRateMbps = 8.0 * static_cast<double>(record->sentBytes) / static_cast<double>(intervalUs);
    record->receiveRateMbps = 8.0 * static_cast<double>(record->receivedBytes) / static_cast<double>(intervalUs);
  }
  // Counters and interval start are reset together; otherwise the next rates would divide new
  // bytes by an old time span. statsStart_ is left alone, so elapsedMs keeps growing across
  // clears.
  if (clear) {
    stats_.sent.clearInterval();
    stats_.received.clearInterval();
    stats_.receiveDropped.clearInterval();
    stats_.intervalStart = now;
  }
}

}  // namespace srt
