// The socket table, its records and garbage collection, connection set-up, and the socket API
// layer.
#include "srtcore/api.h"

#include <cxxabi.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <typeinfo>

#include "srtcore/group.h"
#include "srtcore/handshake.h"
#include "srtcore/logging.h"
#include "srtcore/packet_filter.h"
#include "srtcore/random.h"
#include "srtcore/srt.h"

namespace srt {

namespace {

// The highest id the generator hands out. It counts down from its seed and wraps from 1 back to
// this value, so 0 is never an id. A group id is such a number with SRTGROUP_MASK set in it, which
// is what IsGroupId tests.
constexpr int32_t kMaxSocketId = 0x3FFFFFFF;
constexpr int kUnitsPerBlock = 128;
constexpr int kSocketHashBuckets = 1024;
// A broken listener stays this long before the collector closes it.
constexpr int64_t kBrokenListenerGraceMs = 3000;
// A closed socket is destroyed once this long has passed since its closing.
constexpr int64_t kClosedSocketKeepMs = 1000;

bool IsGroupId(int32_t id) { return (id & SRTGROUP_MASK) != 0; }

// The bytes a socket address of `family` takes; 0 for an unknown family.
socklen_t AddressLengthOf(int family) {
  if (family == AF_INET) return sizeof(sockaddr_in);
  if (family == AF_INET6) return sizeof(sockaddr_in6);
  return 0;
}

// The port plays no part, so updateMux tests it separately. An address of any other family is no
// wildcard.
bool IsWildcard(const SocketAddress& address) {
  if (address.family() == AF_INET) return address.sin().sin_addr.s_addr == INADDR_ANY;
  if (address.family() == AF_INET6) {
    static const in6_addr any = IN6ADDR_ANY_INIT;
    return std::memcmp(&address.sin6().sin6_addr, &any, sizeof(any)) == 0;
  }
  return false;
}

std::string HostPortText(const SocketAddress& address) { return addressText(address); }

// What closed connections freed goes back to the system once there is much of it. glibc keeps
// freed chunks in its arenas (the send buffers' blocks among them, allocated by the writing
// threads), so after a burst of connections a process would stay at the burst's size. The
// collector looks after each cycle that destroyed sockets; the free part of the heap that
// has grown by TRIM_GROWTH_BYTES since the last trim is handed back.
class HeapTrim {
 public:
  // 8 << 20 is 8388608 bytes, or 8 MiB.
  static constexpr size_t TRIM_GROWTH_BYTES = size_t{8} << 20;

  void AfterSocketsWent() {
#if defined(__GLIBC__)
    const size_t held = mallinfo2().fordblks;
    // Reused meanwhile: growth counts from the lower mark.
    baseline_ = std::min(baseline_, held);
    // The subtraction cannot wrap, since the baseline was just lowered to at most the present
    // value. With a baseline of 2 MiB, 9 MiB of free heap is a growth of 7 MiB and is left alone,
    // while 10 MiB is trimmed.
    if (held - baseline_ < TRIM_GROWTH_BYTES) return;
    malloc_trim(0);
    // Read again, because the trim may leave free memory that it cannot hand back. Measured from
    // the old mark, that remainder would count as growth and cause another trim after the next
    // cycle that destroys a socket.
    baseline_ = mallinfo2().fordblks;
#endif
  }

 private:
  size_t baseline_ = 0;
};

// Reads a caller's address: a length of 0 follows the family.
SocketAddress ReadCallerAddress(const sockaddr* address, int length) {
  if (address == nullptr) throw CUDTException(5, 3, 0);
  const int family = address->sa_family;
  // A longer length is accepted, as when a caller passes the size of a whole sockaddr_storage; a
  // positive one that is too short is refused. An IPv6 address given with length 16 therefore ends
  // in the exception below, since sockaddr_in6 takes 28 bytes.
  if (family == AF_INET && (length == 0 || length >= static_cast<int>(sizeof(sockaddr_in)))) {
    return SocketAddress(address, sizeof(sockaddr_in));
  }
  if (family == AF_INET6 && (length == 0 || length >= static_cast<int>(sizeof(sockaddr_in6)))) {
    return SocketAddress(address, sizeof(sockaddr_in6));
  }
  throw CUDTException(5, 3, 0);
}

// The length works both ways: on entry it is the room the caller has, on return the bytes written.
// Too little room throws before anything is written. An address of unknown family needs 0 bytes,
// so nothing is copied and the length becomes 0.
void CopyAddressOut(const SocketAddress& address, sockaddr* out, int* length) {
  const socklen_t needed = AddressLengthOf(address.family());
  if (*length < static_cast<int>(needed)) throw CUDTException(5, 3, 0);
  std::memcpy(out, address.get(), needed);
  *length = static_cast<int>(needed);
}

// These are the settings that updateMux compares before it lets two sockets share one UDP port. A
// field added here needs its test there too, or a socket could be attached to a channel that runs
// with other settings than it asked for.
ChannelConfig ChannelConfigOf(const SocketOptions& options) {
  ChannelConfig config;
  config.ipTtl = options.ipTtl;
  config.ipTos = options.ipTos;
  config.ipV6Only = options.ipV6Only;
  config.reuseAddress = options.sharePort;
  config.udpSendBufferSize = options.udpSendBufferBytes;
  config.udpRecvBufferSize = options.udpRecvBufferBytes;
  return config;
}

}  // namespace

// ---- Socket entry.

CSocketEntry::CSocketEntry() : core_(this) {}
CSocketEntry::CSocketEntry(const CUDT& listenerEngine) : core_(this, listenerEngine) {}
CSocketEntry::~CSocketEntry() = default;

int CSocketEntry::GetStatus() const {
  // A break outranks the stored status, even SOCKET_CLOSED: an entry that MarkClosed left in the
  // live table reads as broken until the collector moves it.
  if (core_.broken_) return SOCKET_BROKEN;
  // Read once, so that the test below and the value returned agree while another thread changes
  // the status.
  const int stored = status;
  // A connect attempt that has ended without a connection leaves the stored status at connecting;
  // it is reported as broken here.
  if (stored == SOCKET_CONNECTING && !core_.connecting_ && !core_.connected_) return SOCKET_BROKEN;
  return stored;
}

// Closes the entry but leaves it in the live table, so that what the peer sent can still be read:
// the collector keeps a broken socket with readable data for brokenKeepSeconds_, here 60 seconds.
// The wake comes last, when broken_ is already set, and asks for a pass over the live sockets,
// because that is where the entry still is.
void CSocketEntry::MarkClosed() {
  core_.brokenKeepSeconds_ = 60;
  core_.broken_ = true;
  status = SOCKET_CLOSED;
  closingTime = Clock::Now();
  CUDTUnited::Instance().WakeCollector();
}

// Changes the stored status and starts the keeping time, nothing more: moving the entry to the
// closed table and waking the collector are left to the caller. FindSocketUnlocked treats the id
// as gone from here on.
void CSocketEntry::SetClosed() {
  status = SOCKET_CLOSED;
  closingTime = Clock::Now();
}

// Closes a connection that no call will close itself: one still queued on a listener that is being
// destroyed, or one left when the library stops. With a keeping time of 0 seconds unread data does
// not hold it back, and blocked readers are woken so that they see the break.
void CSocketEntry::CloseQueued() {
  core_.broken_ = true;
  core_.brokenKeepSeconds_ = 0;
  core_.closing_ = true;
  status = SOCKET_CLOSED;
  closingTime = Clock::Now();
  core_.wakeReaders();
}

bool CSocketEntry::ReadReady() {
  if (core_.connected_ && core_.isReadyToRead()) return true;
  if (core_.listening_) {
    MutexGuard guard(acceptLock);
    return !queuedForAccept.empty();
  }
  // A socket that is broken or not connected counts as ready, so that a caller waiting on it wakes
  // up and learns of its state from the read itself instead of waiting on. WriteReady ends the
  // same way.
  return core_.broken_ || !core_.connected_;
}

bool CSocketEntry::WriteReady() {
  if (core_.connected_ && core_.sendBuffer_ != nullptr &&
      core_.sendBuffer_->GetCurrentBlockCount() < core_.config_.sendBufferPackets) {
    return true;
  }
  return core_.broken_ || !core_.connected_;
}

bool CSocketEntry::IsBroken() const { return core_.broken_ || !core_.connected_; }

// The last holder to let go may be what the collector waits for, since a closed socket with a busy
// count above 0 is not destroyed.
SocketBusyGuard::~SocketBusyGuard() {
  // The entry may go as soon as the count is down: nothing of it is read after.
  if (entry_ && --entry_->busy == 0) CUDTUnited::Instance().WakeCollectorOnRelease();
}

// ---- The table: start and stop.

CUDTUnited& CUDTUnited::Instance() {
  static CUDTUnited table;
  return table;
}

CUDTUnited::CUDTUnited() {
  socketIdSeed_ = GenerateRandomInt(1, kMaxSocketId);
  // Remembers where the count began. Until the generator comes round to this value again no id has
  // been given twice, so it can skip the search through the tables.
  socketIdStart_ = socketIdSeed_;
}

CUDTUnited::~CUDTUnited() {
  if (running_) {
    {
      MutexGuard guard(startLock_);
      // Whatever number of starts was counted, StopLibrary now sees the last one and really stops.
      // The lock is given up before that call, because StopLibrary takes it itself.
      startCount_ = 1;
    }
    StopLibrary();
  }
}

int CUDTUnited::StartLibrary() {
  MutexGuard guard(startLock_);
  // A start while the library runs is not counted. SocketApi::socket starts the library at each
  // call, so counting those would leave a single StopLibrary without effect.
  if (running_) return 1;
  if (startCount_++ > 0) return 1;
  CUDT::drawCookieSecret();
  PacketFilter::RegisterBuiltinFilters();
  // Cleared before the thread exists: a collector that found the flag still set from an earlier
  // stop would leave its loop at once.
  gcClosing_ = false;
  if (!StartNamedThread(gcThread_, &CUDTUnited::garbageCollect, this, "SRT:GC")) return -1;
  running_ = true;
  return 0;
}

void CUDTUnited::StopLibrary() {
  MutexGuard guard(startLock_);
  const int before = startCount_--;
  if (startCount_ < 0) startCount_ = 0;
  if (before > 1 || !running_) return;
  {
    // The flag is set under the lock the collector sleeps with, so it either sees the flag before
    // it goes to sleep or is woken by the notification.
    MutexGuard gc(gcLock_);
    gcClosing_ = true;
    gcCondition_.NotifyAll();
  }
  // The join lasts until the collector has closed and destroyed the sockets still there.
  // startLock_ is held meanwhile, so a socket() call from another thread waits for the stop to
  // finish and then starts the library anew.
  if (gcThread_.Joinable()) gcThread_.Join();
  running_ = false;
  startCount_ = 0;
}

// ---- Ids and lookups.

void CUDTUnited::WakeCollector() {
  MutexGuard gc(gcLock_);
  ++gcWakes_;
  // Asks for a pass over the live sockets as well, where a broken one waits to be found. The flag
  // stays set until the collector takes it, so a WakeCollectorForClosed that follows does not
  // cancel the request.
  gcScanLive_ = true;
  gcCondition_.NotifyAll();
}

// For work that lies in the closed table: the cycle skips the live sockets unless another wake
// asked for them or their own deadline has come. That spares a process with many healthy
// connections a full pass at each close.
void CUDTUnited::WakeCollectorForClosed() {
  MutexGuard gc(gcLock_);
  ++gcWakes_;
  gcCondition_.NotifyAll();
}

void CUDTUnited::WakeCollectorOnRelease() {
  // Busy counts fall to 0 at the end of ordinary calls, so the wake is dropped here, without
  // taking gcLock_, unless the collector has something held by a call or the library is stopping.
  // checkBrokenSockets raises gcAwaitsRelease_ before it looks at the counts, so a release during
  // its cycle is not lost.
  if (!gcAwaitsRelease_ && !gcClosing_) return;
  WakeCollectorForClosed();
}

int32_t CUDTUnited::generateSocketId(bool forGroup) {
  MutexGuard table(controlLock_);
  return generateSocketIdLocked(forGroup);
}

int32_t CUDTUnited::generateSocketIdLocked(bool forGroup) {
  // The table lock is held: a group id is drawn while a handshake holds it, and the id lock
  // always comes after it.
  MutexGuard guard(idLock_);
  int32_t candidate = socketIdSeed_ - 1;
  if (candidate <= 0) candidate = kMaxSocketId;
  // The count has come full circle, so ids may be in use from now on, and 0 marks that each
  // candidate must be looked up. With a seed of 5 the ids run 4, 3, 2, 1, then from kMaxSocketId
  // down to 6; the next candidate is 5 again and the lookups begin.
  if (candidate == socketIdStart_) socketIdStart_ = 0;

  if (socketIdStart_ == 0) {
    const int32_t first = candidate;
    for (;;) {
      const bool used =
          forGroup ? groups_.count(candidate | SRTGROUP_MASK) != 0 : sockets_.count(candidate) != 0;
      if (!used) break;
      candidate = candidate > 1 ? candidate - 1 : kMaxSocketId;
      // A whole round without a free number: the seed is set so that the next call begins with the
      // same candidate, and this call fails with the same error as a lack of memory.
      if (candidate == first) {
        socketIdSeed_ = first + 1;
        throw CUDTException(3, 2, 0);
      }
    }
  }
  socketIdSeed_ = candidate;
  const int32_t id = forGroup ? (candidate | SRTGROUP_MASK) : candidate;
  SRT_LOG(logs::sm.debug) << "generateSocketID: " << (forGroup ? "(group)" : "") << ": @" << id;
  return id;
}

// The caller holds controlLock_. An entry marked closed can stay in the live table until the
// collector moves it; for lookups it is already gone.
CSocketEntry* CUDTUnited::FindSocketUnlocked(int32_t id) {
  auto it = sockets_.find(id);
  if (it == sockets_.end() || it->second->status == SOCKET_CLOSED) return nullptr;
  return it->second;
}

CSocketEntry* CUDTUnited::FindSocket(int32_t id, bool throwOnMiss) {
  MutexGuard guard(controlLock_);
  CSocketEntry* entry = FindSocketUnlocked(id);
  if (entry == nullptr && throwOnMiss) throw CUDTException(5, 4, 0);
  return entry;
}

bool CUDTUnited::SetUnconfirmedBounds(int32_t listener, size_t perHost, size_t inAll) {
  MutexGuard guard(controlLock_);
  CSocketEntry* entry = FindSocketUnlocked(listener);
  if (entry == nullptr) return false;
  entry->unconfirmed.setBounds(perHost, inAll);
  return true;
}

CSocketEntry* CUDTUnited::AcquireSocketById(int32_t id, bool throwOnMiss) {
  MutexGuard guard(controlLock_);
  CSocketEntry* entry = FindSocketUnlocked(id);
  if (entry == nullptr) {
    if (throwOnMiss) throw CUDTException(5, 4, 0);
    return nullptr;
  }
  // Counted while the table lock is still held. The collector tests the count under the same lock,
  // so it cannot destroy the entry between the lookup and this line. The caller gives the count
  // back, as SocketBusyGuard does.
  ++entry->busy;
  return entry;
}

bool CUDTUnited::AcquireSocketBusy(CSocketEntry* entry) {
  MutexGuard guard(controlLock_);
  ++entry->busy;
  // Relies on the order of the status values: what comes after SOCKET_CONNECTED is a socket on its
  // way out. When the answer is false the count has already been taken back, so the caller must
  // not release it again.
  if (entry->status > SOCKET_CONNECTED) {
    --entry->busy;
    return false;
  }
  return true;
}

int CUDTUnited::GetSocketStatus(int32_t id) {
  MutexGuard guard(controlLock_);
  auto it = sockets_.find(id);
  if (it != sockets_.end()) return it->second->GetStatus();
  // A closed id keeps this answer until the collector destroys the socket, at the earliest a
  // second after its closing, and reads SOCKET_NONEXIST from then on.
  if (closedSockets_.count(id) != 0) return SOCKET_CLOSED;
  return SOCKET_NONEXIST;
}

int CUDTUnited::GetRejectReason(int32_t id, bool& live) {
  MutexGuard guard(controlLock_);
  auto it = sockets_.find(id);
  live = it != sockets_.end() && it->second->status != SOCKET_CLOSED;
  if (it != sockets_.end()) return it->second->core().rejectReason();
  // The reason can still be asked for after the close, while the entry waits in the closed table;
  // `live` is false then. An id found in neither table gives 0.
  it = closedSockets_.find(id);
  return it != closedSockets_.end() ? it->second->core().rejectReason() : 0;
}

CUDTUnited::PeerKey CUDTUnited::PeerKeyOf(int32_t peerId, int32_t peerIsn, const SocketAddress& peer) {
  // Id and sequence number are packed into one 64-bit number, widened before the multiplication so
  // that it does not overflow 32 bits: id 3 with sequence number 5 gives 3 * 1073741824 + 5 =
  // 3221225477.
  PeerKey key{static_cast<int64_t>(peerId) * (int64_t{1} << 30) + peerIsn, {}};
  const uint16_t port = peer.port();
  // Byte 0 holds the family, bytes 1 and 2 the port with its high byte first, and the address
  // follows from byte 3. The array starts zeroed, so the bytes after an IPv4 address are equal in
  // all such keys. The port counts here: two callers on one host with different ports have
  // different keys.
  key.second[0] = static_cast<uint8_t>(peer.family());
  key.second[1] = static_cast<uint8_t>(port >> 8);
  key.second[2] = static_cast<uint8_t>(port);
  if (peer.family() == AF_INET) {
    std::memcpy(key.second.data() + 3, &peer.sin().sin_addr, 4);
  } else if (peer.family() == AF_INET6) {
    std::memcpy(key.second.data() + 3, &peer.sin6().sin6_addr, 16);
  }
  return key;
}

CSocketEntry* CUDTUnited::LocatePeer(const SocketAddress& peer, int32_t peerId, int32_t peerIsn) {
  MutexGuard guard(controlLock_);
  auto key = peerIndex_.find(PeerKeyOf(peerId, peerIsn, peer));
  if (key == peerIndex_.end()) return nullptr;
  for (int32_t id : key->second) {
    auto it = sockets_.find(id);
    // The index names an id until its socket is destroyed, so it can point to one that has already
    // moved to the closed table; such an id is passed over.
    if (it == sockets_.end()) continue;
    const SocketAddress& known = it->second->peerAddress;
    if (known.family() == peer.family() && sameAddress(known, peer, peer.family())) return it->second;
  }
  return nullptr;
}

std::vector<int32_t> CUDTUnited::ListSocketIds() {
  MutexGuard guard(controlLock_);
  std::vector<int32_t> ids;
  for (const auto& [id, entry] : sockets_) ids.push_back(id);
  return ids;
}

CUDTGroup* CUDTUnited::AcquireGroupOfSocket(CSocketEntry* entry) {
  MutexGuard guard(controlLock_);
  CUDTGroup* group = entry != nullptr ? entry->group.load() : nullptr;
  // Counted under the table lock, so the group is held from the moment it is found. The caller has
  // to give the count back; null means that the socket is in no group and that nothing was
  // counted.
  if (group != nullptr) ++group->busyCount();
  return group;
}

// ---- Creation.

int32_t CUDTUnited::newSocket() {
  std::unique_ptr<CSocketEntry> entry;
  try {
    entry = std::make_unique<CSocketEntry>();
  } catch (const std::bad_alloc&) {
    throw CUDTException(3, 2, 0);
  }
  // Drawn before the table lock is taken below, because the generator takes that lock itself. If
  // it throws, the unique_ptr frees the entry.
  const int32_t id = generateSocketId(false);
  entry->socketId = id;
  entry->core().socketId_ = id;
  entry->status = SOCKET_INIT;
  MutexGuard guard(controlLock_);
  // From here the table owns the entry. Its id and status were filled in first, so no other thread
  // can find it half made.
  sockets_[id] = entry.release();
  return id;
}

// ---- Multiplexers.

void CUDTUnited::attachToMux(CSocketEntry* entry, Multiplexer& mux) {
  entry->core().setQueues(mux.sendQueue, mux.receiveQueue);
  entry->multiplexerId = mux.id;
  // The address is asked back from the channel, so the socket knows the port that the system chose
  // when none was given.
  mux.channel->localAddress(entry->selfAddress);
}

// Gives a socket its UDP port. It joins a multiplexer already on that port when address and
// settings agree, throws when the two bindings would clash, and opens a new one otherwise. The
// table lock is held throughout, so two binds to one port cannot both find it unused.
void CUDTUnited::updateMux(CSocketEntry* entry, const SocketAddress& address, const int* udpSocket) {
  MutexGuard guard(controlLock_);
  const SocketOptions& options = entry->core().config();
  const uint16_t port = address.port();

  // A caller's own UDP socket gets a multiplexer of its own, and port 0 asks the system for a free
  // port, so in both cases there is nothing to search for.
  if (udpSocket == nullptr && port != 0) {
    for (auto& [muxId, mux] : multiplexers_) {
      if (mux.port != port) continue;
      const SocketAddress bound = mux.channel->boundAddress();
      std::string conflict;
      bool candidate = false;
      const std::string request = HostPortText(address);
      const std::string existing = HostPortText(bound);
      const int v6only = options.ipV6Only;
      // For an existing IPv4 binding: the same specific address may be shared, another specific
      // address can live beside it on the same port, and a wildcard clashes with a specific
      // address whichever came first. Two IPv4 wildcards are candidates for sharing.
      if (bound.family() == AF_INET) {
        if (!IsWildcard(bound)) {
          if (address.family() == AF_INET && IsWildcard(address)) {
            conflict = "bind: Wildcard address: " + request + " conflicts with existting IP binding: " + existing;
          } else if (address.family() == AF_INET && address.sin().sin_addr.s_addr == bound.sin().sin_addr.s_addr) {
            candidate = true;
          } else {
            continue;
          }
        } else if (address.family() == AF_INET) {
          if (IsWildcard(address)) {
            candidate = true;
          } else {
            conflict = "bind: Address: " + request + " conflicts with existing IPv4 wildcard binding: " + existing;
          }
        } else if (address.family() == AF_INET6 && IsWildcard(address) && v6only != 1) {
          // An IPv6 wildcard that is not limited to IPv6 would also take the port's IPv4 side,
          // which the existing wildcard already has.
          conflict = "bind: Address: " + request + " v6only=" + std::to_string(v6only) +
                     " conflicts with existing IPv4 wildcard binding: " + existing;
        } else {
          continue;
        }
      } else if (bound.family() == AF_INET6) {
        if (!IsWildcard(bound)) {
          if (address.family() == AF_INET6 && IsWildcard(address)) {
            conflict = "bind: Wildcard address: " + request + " conflicts with existting IP binding: " + existing;
          } else if (address.family() == AF_INET6 &&
                     std::memcmp(&address.sin6().sin6_addr, &bound.sin6().sin6_addr, 16) == 0) {
            candidate = true;
          } else {
            continue;
          }
        } else {
          const int muxV6 = mux.config.ipV6Only;
          const bool wildcardV6 = address.family() == AF_INET6 && IsWildcard(address);
          // A wildcard limited to IPv6 leaves the port's IPv4 side free, so an IPv4 address can
          // have a channel of its own.
          if (muxV6 == 1 && address.family() == AF_INET) continue;
          // Two IPv6 wildcards agree only with the same setting. An IPv4 address on a port whose
          // wildcard covers both families (muxV6 is 0) fails this test and the next one, and ends
          // in the last branch as a conflict.
          if (wildcardV6 && v6only == muxV6) {
            candidate = true;
          } else if (muxV6 == 1) {
            conflict = "bind: Address: " + request + " conflicts with existing IPv6 wildcard binding: " + existing;
          } else {
            conflict = "bind: Address: " + request + " v6only=" + std::to_string(v6only) +
                       (muxV6 == 0 ? " conflicts with existing IPv6 + IPv4 wildcard binding: "
                                   : " conflicts with existing IPv6 v6only=unknown wildcard binding: ") +
                       existing;
          }
        }
      } else {
        continue;
      }

      if (!conflict.empty()) {
        SRT_LOG(logs::sm.error) << conflict;
        throw CUDTException(5, 15, 0);
      }
      if (candidate) {
        const ChannelConfig& have = mux.config;
        // -1 means the socket expressed no wish, so it takes whatever the channel has. The
        // channel's own value was read back from the system when it was opened.
        const bool v6Fits = options.ipV6Only == -1 || options.ipV6Only == have.ipV6Only;
        // One UDP socket has one TTL, one type of service and one pair of buffer sizes, so all of
        // them have to match. Both sides must also have agreed to share: the first binder's
        // setting counts as much as the newcomer's.
        const bool share = have.reuseAddress && options.sharePort && have.ipTtl == options.ipTtl &&
                           have.ipTos == options.ipTos && have.udpSendBufferSize == options.udpSendBufferBytes &&
                           have.udpRecvBufferSize == options.udpRecvBufferBytes && v6Fits;
        if (!share) {
          SRT_LOG(logs::sm.error) << "bind: Address: " << request << " conflicts with binding: " << existing
                                  << " due to channel settings";
          throw CUDTException(5, 15, 0);
        }
        // One count for each socket on the port; checkBrokenSockets takes it back after destroying
        // the socket and closes the port at 0.
        ++mux.referenceCount;
        attachToMux(entry, mux);
        return;
      }
    }
  }

  Multiplexer mux;
  mux.config = ChannelConfigOf(options);
  mux.family = address.family();
  mux.referenceCount = 1;
  // The multiplexer goes by the id of the socket that opened it and keeps that id after this
  // socket is gone, as long as others still use the port.
  mux.id = entry->socketId;
  try {
    mux.channel = new CChannel();
    mux.channel->applyConfig(mux.config);
    if (udpSocket != nullptr) {
      mux.channel->adoptSocket(*udpSocket, address);
    } else if (port != 0 || !IsWildcard(address)) {
      mux.channel->open(address);
    } else {
      // Neither port nor address was asked for, so the family is all the channel is given.
      mux.channel->open(address.family());
    }
    // Without a wish of the socket the system's default applies. It is read back, so that later
    // binds are compared with a real 0 or 1; if the query fails the value stays -1, which the
    // conflict text above calls unknown.
    if (address.family() == AF_INET6 && mux.config.ipV6Only == -1) {
      int value = 0;
      socklen_t length = sizeof(value);
      int status = 0;
      if (mux.channel->querySocketOption(IPPROTO_IPV6, IPV6_V6ONLY, &value, &length, &status) == 0) {
        mux.config.ipV6Only = value;
      }
    }
    mux.timer = new SleepTimer();
    mux.sendQueue = new SendQueue();
    mux.sendQueue->init(mux.channel, mux.timer);
    mux.receiveQueue = new ReceiveQueue();
    // A unit holds the largest payload of one datagram, whatever payload size the binding
    // socket asked for: a peer may send full packets.
    const int unitSize = SRT_MAX_PAYLOAD_PER_MTU + (options.cipherMode == 2 ? SRT_GCM_TAG_SIZE : 0);
    mux.receiveQueue->init(kUnitsPerBlock, unitSize, address.family(), kSocketHashBuckets, mux.channel, mux.timer);
  } catch (const CUDTException&) {
    // The table receives the multiplexer only after this block, so a failed open leaves no entry
    // behind for a later bind to find. Exceptions of other kinds leave as the library's own, which
    // is what the API layer turns into an error code.
    mux.destroy();
    throw;
  } catch (const std::exception&) {
    mux.destroy();
    throw CUDTException(3, 2, 0);
  }
  SocketAddress bound;
  mux.channel->localAddress(bound);
  // The port actually bound, not the one asked for: after a request for port 0, a later bind to
  // the number the system chose finds this multiplexer.
  mux.port = bound.port();
  Multiplexer& stored = multiplexers_[mux.id];
  stored = mux;
  attachToMux(entry, stored);
}

// Puts an accepted connection on its listener's port instead of opening one. The count taken here
// keeps the port and its workers alive for the connection after the listener itself has been
// closed.
bool CUDTUnited::installMuxer(CSocketEntry* accepted, CSocketEntry* listener) {
  MutexGuard guard(controlLock_);
  Multiplexer* found = nullptr;
  auto it = multiplexers_.find(listener->multiplexerId);
  if (it != multiplexers_.end()) {
    found = &it->second;
  } else {
    SRT_LOG(logs::sm.error) << "updateListenerMux: IPE? listener muxer not found by ID, trying by port";
    Multiplexer* lastDual = nullptr;
    for (auto& [muxId, mux] : multiplexers_) {
      if (mux.port != listener->selfAddress.port()) continue;
      if (mux.family == accepted->peerAddress.family()) {
        found = &mux;
        break;
      }
      // A channel of the peer's own family is preferred; one that serves both families is
      // remembered and used only when the search ends without such a match, since an IPv4 peer can
      // also have come in through it.
      if (mux.family == AF_INET6 && mux.config.ipV6Only == 0) lastDual = &mux;
    }
    if (found == nullptr) found = lastDual;
  }
  if (found == nullptr) return false;
  ++found->referenceCount;
  accepted->core().setQueues(found->sendQueue, found->receiveQueue);
  accepted->multiplexerId = found->id;
  return true;
}

// ---- Set-up.

void CUDTUnited::bind(CSocketEntry* entry, const SocketAddress& address) {
  MutexGuard guard(entry->controlLock);
  if (entry->status != SOCKET_INIT) throw CUDTException(5, 0, 0);
  // Whether an IPv6 wildcard takes the IPv4 side too would depend on the system's default, so the
  // application has to set the option to 0 or 1 before it binds to one.
  if (address.family() == AF_INET6 && IsWildcard(address) && entry->core().config().ipV6Only == -1) {
    throw CUDTException(5, 3, 0);
  }
  entry->core().open();
  updateMux(entry, address, nullptr);
  // Set last: when updateMux throws, the socket is still SOCKET_INIT and not taken for a bound
  // one.
  entry->status = SOCKET_OPENED;
}

void CUDTUnited::bind(CSocketEntry* entry, int udpSocket) {
  MutexGuard guard(entry->controlLock);
  if (entry->status != SOCKET_INIT) throw CUDTException(5, 0, 0);
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  // The address comes from the descriptor itself. Since updateMux is handed the descriptor, it
  // opens a separate multiplexer even if another one has the same port.
  if (::getsockname(udpSocket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    throw CUDTException(5, 3, -1);
  }
  const SocketAddress address(reinterpret_cast<sockaddr*>(&storage), length);
  entry->core().open();
  updateMux(entry, address, &udpSocket);
  entry->status = SOCKET_OPENED;
}

void CUDTUnited::listen(int32_t id, int backlog) {
  if (backlog <= 0) throw CUDTException(5, 3, 0);
  if (id == -1) throw CUDTException(5, 4, 0);
  CSocketEntry* entry = FindSocket(id, true);
  MutexGuard guard(entry->controlLock);
  // Listening again is a success without effect: the backlog of the second call is not taken over.
  if (entry->status == SOCKET_LISTENING) return;
  if (entry->status != SOCKET_OPENED) throw CUDTException(5, 5, 0);
  if (entry->core().config().rendezvous) throw CUDTException(5, 7, 0);
  entry->backlog = backlog;
  entry->core().listen();
  entry->status = SOCKET_LISTENING;
}

void CUDTUnited::connectIn(CSocketEntry* entry, const SocketAddress& target, int32_t forcedIsn) {
  MutexGuard guard(entry->controlLock);
  if (entry->status == SOCKET_INIT) {
    // In a rendezvous both sides call each other, so the peer must know this side's port
    // beforehand; a socket that was not bound explicitly has none to tell.
    if (entry->core().config().rendezvous) throw CUDTException(5, 8, 0);
    entry->core().open();
    SocketAddress any;
    any.setFamily(target.family());
    updateMux(entry, any, nullptr);
    entry->status = SOCKET_OPENED;
  } else if (entry->status == SOCKET_OPENED) {
    if (entry->selfAddress.family() != target.family()) {
      SRT_LOG(logs::cn.error) << "srt_connect: socket is bound to a different family than target address";
      throw CUDTException(5, 3, 0);
    }
  } else {
    throw CUDTException(5, 2, 0);
  }
  // Set before the exchange starts, because closeEntry looks for this status to break off a
  // connect that still holds the control lock.
  entry->status = SOCKET_CONNECTING;
  entry->peerAddress = target;
  try {
    entry->core().startConnect(target, forcedIsn);
  } catch (const CUDTException&) {
    // The port stays bound after a failed attempt, so the application can call connect again on
    // the same socket.
    entry->status = SOCKET_OPENED;
    throw;
  }
}

void CUDTUnited::connect(int32_t id, const sockaddr* address, int length, int32_t forcedIsn) {
  // Stricter than ReadCallerAddress, which lets a length of 0 follow the family: bind accepts
  // that, connect refuses it here.
  if (address == nullptr || length < static_cast<int>(sizeof(sockaddr_in))) {
    SRT_LOG(logs::ac.error) << "connect(): invalid call: name=" << static_cast<const void*>(address)
                            << " namelen=" << length;
    throw CUDTException(5, 3, 0);
  }
  const SocketAddress target = ReadCallerAddress(address, length);
  if (IsGroupId(id)) {
    connectGroupTo(id, nullptr, address, length);
    return;
  }
  CSocketEntry* entry = FindSocket(id, true);
  connectIn(entry, target, forcedIsn);
}

void CUDTUnited::connectFrom(int32_t id, const sockaddr* source, const sockaddr* target, int length) {
  if (source == nullptr || target == nullptr || length < static_cast<int>(sizeof(sockaddr_in))) {
    SRT_LOG(logs::ac.error) << "connect(with source): invalid call: srcname=" << static_cast<const void*>(source)
                            << " tarname=" << static_cast<const void*>(target) << " namelen=" << length;
    throw CUDTException(5, 3, 0);
  }
  const SocketAddress from = ReadCallerAddress(source, length);
  const SocketAddress to = ReadCallerAddress(target, length);
  if (IsGroupId(id)) {
    connectGroupTo(id, source, target, length);
    return;
  }
  CSocketEntry* entry = FindSocket(id, true);
  // The bind demands a socket that is still SOCKET_INIT. After a failed connect the socket stays
  // bound, so a second connectFrom on it is refused here, while a plain connect is possible.
  bind(entry, from);
  connectIn(entry, to, -1);
}

// Takes one connection off the listener's queue, waiting for one if the listener's receiving mode
// is blocking. The queue is filled by newConnection on the receive worker. The peer's address is
// optional, but asking for it requires a length.
int32_t CUDTUnited::accept(int32_t listenerId, sockaddr* address, int* length) {
  if (address != nullptr && length == nullptr) {
    SRT_LOG(logs::cn.error) << "srt_accept: provided address, but address length parameter is missing";
    throw CUDTException(5, 3, 0);
  }
  CSocketEntry* listener = FindSocket(listenerId, false);
  if (listener == nullptr) {
    SRT_LOG(logs::cn.error) << "srt_accept: invalid listener socket ID value: " << listenerId;
    throw CUDTException(5, 4, 0);
  }
  if (listener->status != SOCKET_LISTENING) {
    SRT_LOG(logs::cn.error) << "srt_accept: socket @" << listenerId
                            << " is not in listening state (forgot srt_listen?)";
    throw CUDTException(5, 6, 0);
  }
  if (listener->core().config().rendezvous) {
    SRT_LOG(logs::cn.fatal)
        << "CUDTUnited::accept: RENDEZVOUS flag passed through check in srt_listen when it set listen state";
    throw CUDTException(5, 6, 0);
  }

  const bool blocking = listener->core().config().recvSync;
  int32_t taken = -1;
  {
    MutexGuard guard(listener->acceptLock);
    for (;;) {
      // Tested again after each wake: closeEntry marks the listener broken and then notifies under
      // acceptLock, which ends a blocked accept with nothing taken.
      if (listener->status != SOCKET_LISTENING || listener->core().isBroken()) break;
      if (!listener->queuedForAccept.empty()) {
        const auto& [first, peer] = *listener->queuedForAccept.begin();
        // The room is tested before the connection leaves the queue, so a call with too small a
        // buffer fails without losing a caller: the next accept can still take it.
        if (address != nullptr && *length < static_cast<int>(AddressLengthOf(peer.family()))) {
          throw CUDTException(5, 3, 0);
        }
        taken = first;
        listener->queuedForAccept.erase(listener->queuedForAccept.begin());
        break;
      }
      if (!blocking) break;
      listener->acceptCondition.Wait(guard);
    }
    // The listener stays readable while callers remain. The event is cleared under acceptLock, and
    // newConnection queues under the same lock and raises the event afterwards, so a caller that
    // arrives now cannot have its event wiped out.
    if (listener->queuedForAccept.empty()) {
      epoll_.update_events(listenerId, listener->core().epollSubscriptions(), SRT_EPOLL_READ, false);
    }
  }

  if (taken == -1) {
    // A blocking call leaves the loop empty-handed only when the listener has stopped listening. A
    // call that does not block may simply have found nobody, which is reported as a different
    // error so that the application can try again later.
    if (blocking) {
      SRT_LOG(logs::cn.error) << "srt_accept: listener socket @" << listenerId << " is already closed";
      throw CUDTException(1, 5, 0);
    }
    SRT_LOG(logs::cn.error) << "srt_accept: no pending connection available at the moment";
    throw CUDTException(6, 2, 0);
  }

  // The queue holds ids, not references: the connection may have closed since it was taken out,
  // and the lookup then finds nothing.
  CSocketEntry* accepted = FindSocket(taken, false);
  if (accepted == nullptr) {
    SRT_LOG(logs::cn.error) << "srt_accept: pending connection has unexpectedly closed";
    throw CUDTException(1, 5, 0);
  }
  const int32_t result = acceptedAsGroup(listener, accepted);
  if (address != nullptr) {
    MutexGuard guard(accepted->controlLock);
    CopyAddressOut(accepted->peerAddress, address, length);
  }
  return result;
}

// Waits on several listeners and accepts from the first in the array that has a caller queued. One
// listener that is not listening fails the whole call. A negative timeout waits without a
// deadline.
int32_t CUDTUnited::accept_bond(const int32_t* listeners, int count, int64_t timeoutMs) {
  if (listeners == nullptr || count <= 0) throw CUDTException(5, 3, 0);
  const TimePoint start = Clock::Now();
  const TimePoint deadline = timeoutMs < 0 ? TimePoint() : start + Clock::FromMilliseconds(timeoutMs);
  // A caller queued on any of them, or a close of one, wakes the wait.
  SocketWaiter waiter(epoll_, std::vector<int32_t>(listeners, listeners + count));
  for (;;) {
    for (int i = 0; i < count; ++i) {
      CSocketEntry* listener = FindSocket(listeners[i], true);
      if (listener->status != SOCKET_LISTENING) throw CUDTException(5, 6, 0);
      bool ready;
      {
        MutexGuard guard(listener->acceptLock);
        ready = !listener->queuedForAccept.empty();
      }
      if (ready) return accept(listeners[i], nullptr, nullptr);
    }
    // Tested after the listeners were looked at, so a timeout of 0 still takes a caller already
    // queued and fails only when there is none.
    if (timeoutMs >= 0 && Clock::Now() - start >= Clock::FromMilliseconds(timeoutMs)) {
      throw CUDTException(6, 3, 0);
    }
    waiter.WaitUntil(deadline);
  }
}

// Turns a caller's handshake into a connected socket on the listener's port. It returns 1 for a
// new connection, 0 when the caller already has one (then `existing` is set and the record carries
// that connection's values), and -1 for a refusal, with the reason in `error`. The checks that
// cost little come first, then the entry is made and registered; after that a failure must go
// through rollBack.
int CUDTUnited::newConnection(int32_t listenerId, const SocketAddress& caller, const Packet& request,
                              HandshakeRecord& handshake, int& error, CUDT*& existing) {
  existing = nullptr;
  error = REJ_IPE;
  CSocketEntry* listener = FindSocket(listenerId, false);
  if (listener == nullptr) {
    SRT_LOG(logs::cn.error) << "IPE: newConnection by listener socket id=" << listenerId << " which DOES NOT EXIST.";
    return -1;
  }

  // The same peer id, sequence number and address mean a repeated handshake, as when the answer
  // was lost on its way. It is answered with the values of the connection made the first time, so
  // the caller does not end up with two.
  if (CSocketEntry* known = LocatePeer(caller, handshake.srcID, handshake.ISN)) {
    if (!known->core().isBroken()) {
      CUDT& engine = known->core();
      handshake.ISN = engine.isn_;
      handshake.MSS = engine.config().mss;
      handshake.FLW = engine.config().flightFlagSize;
      handshake.reqtype = HS_CONCLUSION;
      handshake.srcID = known->socketId;
      existing = &engine;
      return 0;
    }
    // The earlier connection is broken, so the caller is starting over. The old one is marked
    // closed and taken off the accept queue, and the handshake goes on as a new one.
    known->SetClosed();
    MutexGuard guard(listener->acceptLock);
    listener->queuedForAccept.erase(known->socketId);
  }

  {
    MutexGuard guard(listener->acceptLock);
    // With a backlog of 2 and two connections waiting for accept, the third caller is refused.
    if (static_cast<int>(listener->queuedForAccept.size()) >= listener->backlog) {
      error = REJ_BACKLOG;
      SRT_LOG(logs::cn.note) << "newConnection: listen backlog=" << listener->backlog << " EXCEEDED";
      return -1;
    }
  }

  // The accepted connections still unconfirmed are bounded per host and in all: a peer that
  // completes handshakes and never receives would otherwise be fed the stream on every one
  // of them until it expires. Only this listener's receive worker admits callers, so the
  // room found here is still there when the socket is registered below.
  {
    MutexGuard guard(controlLock_);
    // admits runs this test while the table lock is held, so it reads the table directly;
    // GetSocketStatus would ask for the same lock again. An id that is gone, closed or broken
    // counts as no longer unconfirmed and gives up its place.
    const bool admitted = listener->unconfirmed.admits(caller, [this](int32_t id) {
      const auto it = sockets_.find(id);
      return it != sockets_.end() && it->second->status != SOCKET_CLOSED && !it->second->core().isBroken() &&
             it->second->core().awaitsPeerProof();
    });
    if (!admitted) {
      error = REJ_BACKLOG;
      SRT_LOG(logs::cn.note) << "newConnection: " << listener->unconfirmed.size()
                             << " accepted connections unconfirmed, a caller at " << HostPortText(caller)
                             << " refused";
      return -1;
    }
  }

  CSocketEntry* entry = nullptr;
  try {
    // The new engine is built from the listener's, whose connection lock is held so that its state
    // does not change meanwhile under that lock, as it does when closeEntry ends the listening.
    MutexGuard guard(listener->core().connectionLock());
    entry = new CSocketEntry(listener->core());
  } catch (const std::exception&) {
    error = REJ_RESOURCE;
    SRT_LOG(logs::cn.error) << "IPE: newConnection: unexpected exception (probably std::bad_alloc)";
    return -1;
  }
  entry->peerAddress = caller;
  entry->core().rejectReason_ = REJ_UNKNOWN;

  int32_t id;
  try {
    id = generateSocketId(false);
  } catch (const CUDTException&) {
    SRT_LOG(logs::cn.fatal) << "newConnection: IPE: all sockets occupied? Last gen=" << socketIdSeed_;
    // No table knows the entry yet, so it is simply deleted. Once it is registered below,
    // destroying it is the collector's work.
    delete entry;
    error = REJ_RESOURCE;
    return -1;
  }
  entry->socketId = id;
  entry->core().socketId_ = id;
  entry->listenerId = listenerId;
  entry->peerSocketId = handshake.srcID;
  entry->peerIsn = handshake.ISN;
  error = REJ_RESOURCE;

  bool stopping;
  {
    MutexGuard guard(controlLock_);
    // When the library is stopping, a socket added after its last sweep took the table's
    // sockets would outlive the stop, its port and worker with it.
    stopping = gcClosing_;
    if (!stopping) {
      sockets_[id] = entry;
      listener->unconfirmed.add(id, caller);
      // The collector leaves the socket alone while it is being set up here (a library stop
      // closes every socket meanwhile), and until a refusal has rolled it back.
      ++entry->busy;
    }
  }
  if (stopping) {
    delete entry;
    error = REJ_CLOSE;
    return -1;
  }
  SocketBusyGuard settingUp(entry);

  // A refusal answers the caller as it asked: acceptance may already have filled the record
  // with the new socket's values, and an answer to that id would never reach the caller.
  const HandshakeRecord asked = handshake;
  auto rollBack = [&](int kind) {
    handshake = asked;
    static const char* const kinds[] = {"UNKNOWN ERROR", "INTERNAL REJECTION", "IPE when mapping a socket",
                                        "IPE when inserting a socket"};
    const int reason = entry->core().rejectReason();
    // The engine's own reason goes to the caller when it has one; otherwise `error` keeps what was
    // set before, REJ_RESOURCE for failures during set-up and REJ_UNKNOWN after a refusal by the
    // hook.
    if (reason != REJ_UNKNOWN) error = reason;
    SRT_LOG(logs::cn.warn) << "@" << id << ":newConnection: connection rejected due to: " << kinds[kind] << " - "
                           << RejectReasonText(error);
    // Closed before the table lock is taken, in the same order as in closeEntry. The entry then
    // moves to the closed table like any other closed socket, so its reject reason can still be
    // read for a while.
    entry->core().CloseConnection();
    MutexGuard guard(controlLock_);
    entry->SetClosed();
    leaveGroup(entry, true);
    moveToClosedLocked(entry);
    return -1;
  };

  // The application's hook decides before the new socket is opened; a refusal carries the
  // new socket's reason.
  if (listener->core().hasAcceptHook() &&
      !listener->core().runAcceptHook(entry->core(), caller, handshake, request)) {
    error = REJ_UNKNOWN;
    return rollBack(1);
  }

  try {
    entry->core().open();
    // The connection gets the listener's queues before the handshake is answered, so that the port
    // is in place when the peer starts to use the connection.
    if (!installMuxer(entry, listener)) {
      entry->core().setRejectReason(REJ_IPE);
      return rollBack(1);
    }
    entry->core().acceptAndRespond(listener->selfAddress, caller, request, handshake);
  } catch (const std::exception&) {
    return rollBack(1);
  }

  entry->status = SOCKET_CONNECTED;
  bool offerToAccept = true;
  bool closingGroup = false;
  {
    MutexGuard guard(controlLock_);
    // From here LocatePeer recognises a repetition of this handshake. The entry is taken out when
    // the collector destroys the socket.
    peerIndex_[PeerKeyOf(entry->peerSocketId, entry->peerIsn, entry->peerAddress)].insert(id);
    if (entry->group.load() != nullptr) closingGroup = !handOverToGroup(listener, entry, offerToAccept);
  }
  if (closingGroup) return rollBack(1);
  SRT_LOG(logs::cn.note) << "@" << id << " connection on listener @" << listenerId << " ("
                         << HostPortText(entry->selfAddress) << ") from peer @" << entry->peerSocketId << " ("
                         << HostPortText(caller) << ")";
  if (!offerToAccept) {
    // A further link of a group already accepted: the application sees it through the group.
    epoll_.update_events(listenerId, listener->core().epollSubscriptions(), SRT_EPOLL_REFRESH, true);
    error = REJ_UNKNOWN;
    return 1;
  }
  {
    MutexGuard guard(listener->acceptLock);
    // The order matters: the connection is in the queue before the event is raised and the
    // condition notified, so whoever wakes finds it there.
    listener->queuedForAccept.emplace(id, caller);
  }
  epoll_.update_events(listenerId, listener->core().epollSubscriptions(), SRT_EPOLL_READ, true);
  {
    MutexGuard guard(listener->acceptLock);
    listener->acceptCondition.NotifyOne();
  }
  // No reason for a refusal is left in `error` on success; the return value is what tells the two
  // apart.
  error = REJ_UNKNOWN;
  return 1;
}

// ---- Closing and collection.

void CUDTUnited::moveToClosedLocked(CSocketEntry* entry, bool byCollector) {
  // Needs the table lock. The entry changes tables but stays the same object, so pointers held by
  // calls that counted themselves busy remain valid.
  sockets_.erase(entry->socketId);
  closedSockets_[entry->socketId] = entry;
  if (!byCollector) WakeCollectorForClosed();
  // A connection not yet accepted leaves its listener's queue, or accept would hand out a closed
  // id. The listener may itself be in the closed table by now, so both are searched.
  if (entry->listenerId != 0) {
    CSocketEntry* listener = nullptr;
    auto live = sockets_.find(entry->listenerId);
    if (live != sockets_.end()) {
      listener = live->second;
    } else {
      auto closed = closedSockets_.find(entry->listenerId);
      if (closed != closedSockets_.end()) listener = closed->second;
    }
    if (listener != nullptr) {
      // acceptLock is taken inside the table lock, here and in the collector. Code that holds
      // acceptLock must therefore not ask for the table lock, or the two could wait for each
      // other.
      MutexGuard guard(listener->acceptLock);
      listener->queuedForAccept.erase(entry->socketId);
    }
  }
}

// Closes in one of two ways. A listener is marked broken and stays in the live table until the
// collector's grace is over; any other socket is closed and moved to the closed table at once.
// With blocking sends the call then waits for the send buffer to empty.
void CUDTUnited::closeEntry(CSocketEntry* entry) {
  // A blocking connect holds the control lock for its whole exchange; told first, it ends
  // now, as closed, instead of at its deadline (seconds later, half a minute in rendezvous).
  if (entry->status == SOCKET_CONNECTING) entry->core().abortConnect();
  MutexGuard control(entry->controlLock);
  const bool blockingSend = entry->core().config().sendSync;
  const int32_t id = entry->socketId;
  // The acknowledgements that empty the send buffer, and the collector's removal, wake the
  // wait for the data to go below.
  std::optional<SocketWaiter> sent;
  if (blockingSend) sent.emplace(epoll_, std::vector<int32_t>{id});

  if (entry->status == SOCKET_LISTENING) {
    if (entry->core().isBroken()) return;
    entry->closingTime = Clock::Now();
    entry->core().broken_ = true;
    // The listener leaves its port's receive queue before its connection lock is taken: the
    // queue's worker holds the queue's listener lock while it hands the listener a handshake,
    // which takes that connection lock. Once out, it is handed none.
    if (entry->core().receiveQueue() != nullptr) entry->core().receiveQueue()->removeListener(&entry->core());
    {
      MutexGuard guard(entry->core().connectionLock());
      entry->core().listening_ = false;
    }
    entry->status = SOCKET_CLOSING;
    {
      // The status has changed before this, and the notification is given under acceptLock, so a
      // blocked accept either sees the change before it waits or is woken by it.
      MutexGuard guard(entry->acceptLock);
      entry->acceptCondition.NotifyAll();
    }
    // An accept over several listeners learns of it.
    epoll_.wakeSocketWaiters(id);
  } else {
    entry->status = SOCKET_CLOSING;
    entry->core().CloseConnection();
    MutexGuard guard(controlLock_);
    auto it = sockets_.find(id);
    // The engine was closed without the table lock, so the collector may have moved the entry in
    // that time; then there is nothing left to do.
    if (it == sockets_.end() || entry->status == SOCKET_CLOSED) return;
    entry->SetClosed();
    leaveGroup(entry, true);
    moveToClosedLocked(entry);
    epoll_.wakeSocketWaiters(id);
  }

  if (blockingSend) {
    // The wait ends when the buffer is empty or absent, when the engine is no longer open, or when
    // the id is not in the closed table. The last case also lets a listener through, as it is
    // still among the live sockets.
    for (;;) {
      CSndBuffer* buffer = entry->core().sendBuffer();
      if (buffer == nullptr || buffer->GetCurrentBlockCount() == 0 || !entry->core().isOpened()) break;
      {
        MutexGuard guard(controlLock_);
        if (closedSockets_.count(id) == 0) break;
      }
      sent->WaitUntil(TimePoint());
    }
  }

  // A closed listener is broken among the live sockets until its grace is over.
  if (entry->status == SOCKET_CLOSING) {
    WakeCollector();
  } else {
    WakeCollectorForClosed();
  }
}

void CUDTUnited::CloseSocket(CSocketEntry* entry) { closeEntry(entry); }

int CUDTUnited::close(int32_t id) {
  if (IsGroupId(id)) {
    // The guard holds the group over both steps. The group is closed without the table lock and
    // then retired under it.
    GroupBusyGuard group(AcquireGroup(id, true));
    group->close();
    MutexGuard guard(controlLock_);
    retireGroup(group.get());
    return 0;
  }
  SocketBusyGuard entry(AcquireSocketById(id, true));
  closeEntry(entry.get());
  return 0;
}

void CUDTUnited::CloseById(int32_t id) { close(id); }

void CUDTUnited::closeUnlessClosed(int32_t id) {
  CSocketEntry* entry = nullptr;
  {
    MutexGuard guard(controlLock_);
    auto it = sockets_.find(id);
    // Not here: closed (the collector closes a broken connection on its own) or never made.
    if (it == sockets_.end()) return;
    // As its status tells: a socket marked closed that stays here for the data it holds (a
    // member its group gave up, a broken connection whose caller's handshake came again)
    // reads broken, and is closed now.
    const int status = it->second->GetStatus();
    if (status == SOCKET_CLOSING || status == SOCKET_CLOSED) return;
    entry = it->second;
    // Counted before the lock is given up; closeEntry has to run without it, because it takes the
    // table lock itself.
    ++entry->busy;
  }
  SocketBusyGuard held(entry);
  closeEntry(entry);
}

// One collection cycle. Broken live sockets whose time is over move to the closed table; closed
// ones that nothing holds any more are destroyed; a port goes with its last socket, and groups
// come at the end. It returns the number of sockets destroyed and puts into nextDue the earliest
// time at which waiting alone will have changed something; zero means there is no such time.
int CUDTUnited::checkBrokenSockets(TimePoint* nextDue, bool scanLive) {
  int destroyed = 0;
  MutexGuard guard(controlLock_);
  const TimePoint now = Clock::Now();
  auto due = [nextDue](TimePoint t) {
    if (nextDue != nullptr && (nextDue->IsZero() || t < *nextDue)) *nextDue = t;
  };
  // Raised for the length of the cycle, so a busy count that drops after it was looked at still
  // wakes the collector. At the end it stays up only if a call was found holding something.
  gcAwaitsRelease_ = true;
  bool heldByACall = false;
  std::vector<int32_t> toErase;
  // A cycle woken for closed sockets alone skips the live ones, but the deadline found by the last
  // pass over them is remembered and brings the pass back when it comes.
  if (!gcLiveDue_.IsZero() && !(now < gcLiveDue_)) scanLive = true;
  if (!gcLiveDue_.IsZero()) due(gcLiveDue_);
  if (scanLive) {
    gcLiveDue_ = TimePoint();
    auto liveDue = [&](TimePoint t) {
      if (gcLiveDue_.IsZero() || t < gcLiveDue_) gcLiveDue_ = t;
      due(t);
    };
    for (auto& [id, entry] : sockets_) {
      CUDT& engine = entry->core();
      if (!engine.broken_) continue;
      if (entry->status == SOCKET_LISTENING) {
        const TimePoint graceEnd = entry->closingTime + Clock::FromMilliseconds(kBrokenListenerGraceMs);
        // A listener closed at 0 ms is kept at 2999 ms and collected at 3000 ms. Until then its
        // status reads broken and its queue stays as it is.
        if (now < graceEnd) {
          liveDue(graceEnd);
          continue;
        }
      } else {
        // What the peer sent before the break is kept for the application for a while; reading
        // the last of it wakes the collector (wakeCollectorIfDrained).
        MutexGuard buffer(engine.rcvBufferLock_);
        if (engine.receiveBuffer_ != nullptr && engine.receiveBuffer_->hasReadableData()) {
          // Set at the first cycle that sees the break, so later cycles do not start the time
          // over. After MarkClosed the data is kept up to 60 seconds from here; after CloseQueued
          // the time is 0 seconds and the socket goes at once.
          if (entry->brokenSeen.IsZero()) entry->brokenSeen = now;
          const TimePoint keptUntil = entry->brokenSeen + Clock::FromSeconds(engine.brokenKeepSeconds_.load());
          if (now < keptUntil) {
            liveDue(keptUntil);
            continue;
          }
        }
      }
      entry->status = SOCKET_CLOSED;
      entry->closingTime = now;
      toErase.push_back(id);
    }
  }
  // Moved after the loop, because the move erases from the table that the loop walks through.
  for (int32_t id : toErase) {
    leaveGroup(sockets_[id], true);
    moveToClosedLocked(sockets_[id], true);
  }

  std::vector<int32_t> toRemove;
  for (auto& [id, entry] : closedSockets_) {
    // A call is still using the entry. There is no deadline to name for that, so the release
    // itself has to wake the collector.
    if (entry->busy != 0) {
      heldByACall = true;
      continue;
    }
    CUDT& engine = entry->core();
    // A connection closed with data unsent stays while its linger lasts. When the data is gone or
    // the time is up, the closing time is set anew, so the second of keeping is counted from the
    // end of the linger and not from the close.
    if (!engine.lingerExpiry_.IsZero()) {
      const bool pending = engine.sendBuffer_ != nullptr && engine.sendBuffer_->GetCurrentBlockCount() > 0;
      if (pending && now < engine.lingerExpiry_) {
        due(engine.lingerExpiry_);
        continue;
      }
      engine.lingerExpiry_ = TimePoint();
      engine.lingering_ = false;
      engine.closing_ = true;
      entry->closingTime = now;
    }
    const ReceiveCheckEntry* check = engine.receiveCheckEntry();
    const bool listed = check != nullptr && (check->onList || check->linked);
    // The receive worker takes a closed engine out of its list when it next looks, which a
    // quiet port may not do for a second: it is asked to look now, and the collector is woken
    // when it has.
    if (listed && engine.receiveQueue() != nullptr) engine.receiveQueue()->wake();
    const TimePoint keptUntil = entry->closingTime + Clock::FromMilliseconds(kClosedSocketKeepMs);
    if (now > keptUntil && !listed) {
      toRemove.push_back(id);
    } else if (now <= keptUntil) {
      // The test above needs a time later than keptUntil. A wake at that exact moment would find
      // the socket still kept, so one microsecond is added.
      due(keptUntil + Clock::FromMicroseconds(1));
    }
  }
  for (int32_t id : toRemove) {
    // The table lock is given up around the engine's close and the queues' end.
    auto it = closedSockets_.find(id);
    if (it == closedSockets_.end()) continue;
    CSocketEntry* entry = it->second;
    CUDT& engine = entry->core();
    const SendScheduleEntry* scheduled = engine.sendScheduleEntry();
    const ReceiveCheckEntry* check = engine.receiveCheckEntry();
    // Looked at again, because the lock was given up for the sockets destroyed before this one and
    // a call or a worker may have taken hold meanwhile. The send worker's schedule is tested only
    // here: a position of 0 or more means that the engine is still on it.
    if ((scheduled != nullptr && scheduled->heapPosition >= 0) ||
        (check != nullptr && (check->onList || check->linked)) || entry->busy != 0) {
      if (entry->busy != 0) heldByACall = true;
      continue;
    }
    SRT_LOG(logs::sm.note) << "@" << id << " busy=" << entry->busy;
    leaveGroup(entry, true);
    {
      MutexGuard accept(entry->acceptLock);
      for (const auto& [queued, queuedPeer] : entry->queuedForAccept) {
        auto live = sockets_.find(queued);
        if (live == sockets_.end()) {
          SRT_LOG(logs::sm.error) << "removeSocket: IPE? socket @" << queued << " being queued for listener socket @"
                                  << id << " is GONE in the meantime ???";
          continue;
        }
        CSocketEntry* orphan = live->second;
        // Connections that nobody accepted before their listener went cannot be accepted any more,
        // so they are closed with it. They move to the closed table and get a keeping time of
        // their own.
        orphan->CloseQueued();
        sockets_.erase(live);
        closedSockets_[queued] = orphan;
        due(orphan->closingTime + Clock::FromMilliseconds(kClosedSocketKeepMs) + Clock::FromMicroseconds(1));
      }
      entry->queuedForAccept.clear();
    }
    auto key = peerIndex_.find(PeerKeyOf(entry->peerSocketId, entry->peerIsn, entry->peerAddress));
    if (key != peerIndex_.end()) {
      // Several sockets can share a key, so just this id is removed; an empty set goes as well, or
      // the index would grow with each peer ever connected.
      key->second.erase(id);
      if (key->second.empty()) peerIndex_.erase(key);
    }
    std::set<int> subscriptions = epoll_.subscribersOf(engine.epollSubscriptions());
    // Pending events are cleared for the containers subscribed to the socket, so that a wait does
    // not report an id that no longer exists.
    epoll_.update_events(id, subscriptions, SRT_EPOLL_READ | SRT_EPOLL_WRITE | SRT_EPOLL_ERROR, false);
    // Out of the table before the lock is given up, so no lookup can find the entry while it is
    // closed and deleted. The multiplexer's id is read first, since the entry is gone afterwards.
    closedSockets_.erase(it);
    const int muxId = entry->multiplexerId;

    guard.Unlock();
    engine.CloseConnection();
    delete entry;
    ++destroyed;
    guard.Lock();

    if (muxId != -1) {
      auto mux = multiplexers_.find(muxId);
      if (mux == multiplexers_.end()) {
        SRT_LOG(logs::sm.fatal) << "IPE: For socket @" << id << " MUXER id=" << muxId << " NOT FOUND!";
        continue;
      }
      // A listener and two accepted connections make a count of 3; the port is closed when the
      // last of them is destroyed, whichever it is.
      if (--mux->second.referenceCount <= 0) {
        // Copied, because erasing ends the stored one while its queues still have to be stopped.
        // Out of the table, it can no longer be joined by a bind that runs while the lock is given
        // up.
        Multiplexer gone = mux->second;
        multiplexers_.erase(mux);
        if (gone.sendQueue != nullptr) gone.sendQueue->setClosing();
        if (gone.receiveQueue != nullptr) gone.receiveQueue->setClosing();
        // The queues' workers are joined outside the table lock: they take it themselves.
        guard.Unlock();
        gone.destroy();
        guard.Lock();
      }
    }
  }
  // After the sockets: a group whose last member this cycle freed goes on its own deadline.
  collectClosedGroups(now, gcClosing_, due, heldByACall);
  gcAwaitsRelease_ = heldByACall;
  return destroyed;
}

void CUDTUnited::removeSocket(int32_t) {
  // Closed sockets are destroyed by the collection cycle (checkBrokenSockets), which gives the
  // table lock up around the engine's close and the queues' end.
}

// The collector's thread. It runs cycles until the library stops, then closes what is left and
// runs further cycles until the closed sockets are destroyed. StopLibrary joins it and so waits
// for both parts.
void* CUDTUnited::garbageCollect(void* self) {
  auto* table = static_cast<CUDTUnited*>(self);
  HeapTrim trim;
  // In steady play the collector sleeps until it is woken or the earliest time its cycle
  // named comes; with nothing broken or closed, it sleeps without a deadline. A wake during
  // a cycle counts in gcWakes_, so that the cycle is made again instead of slept through.
  for (;;) {
    uint64_t wakes;
    bool scanLive;
    {
      MutexGuard gc(table->gcLock_);
      if (table->gcClosing_) break;
      wakes = table->gcWakes_;
      scanLive = table->gcScanLive_;
      // Taken and cleared together with the wake count. A request that comes in during the cycle
      // sets the flag again and is served by the next one.
      table->gcScanLive_ = false;
    }
    TimePoint nextDue;
    if (table->checkBrokenSockets(&nextDue, scanLive) > 0) trim.AfterSocketsWent();
    MutexGuard gc(table->gcLock_);
    if (table->gcClosing_) break;
    if (table->gcWakes_ != wakes) continue;
    if (nextDue.IsZero()) {
      table->gcCondition_.Wait(gc);
    } else {
      table->gcCondition_.WaitUntil(gc, nextDue);
    }
  }

  {
    MutexGuard guard(table->controlLock_);
    const TimePoint now = Clock::Now();
    std::vector<CSocketEntry*> live;
    // Collected first, since moving an entry erases it from the table being walked.
    for (auto& [id, entry] : table->sockets_) live.push_back(entry);
    for (CSocketEntry* entry : live) {
      entry->CloseQueued();
      entry->closingTime = now;
      table->leaveGroup(entry, false);
      table->moveToClosedLocked(entry, true);
    }
    // The groups go with the sockets: none outlives a stop of the library.
    std::vector<CUDTGroup*> groups;
    for (auto& [id, group] : table->groups_) groups.push_back(group);
    for (CUDTGroup* group : groups) table->retireGroup(group);
    table->sockets_.clear();
    // A closing time of zero lies far enough back that the second of keeping is over, so the stop
    // does not wait for it. Busy counts, lingers and the workers' lists are still respected.
    for (auto& [id, entry] : table->closedSockets_) entry->closingTime = TimePoint();
  }

  // Once the sockets are gone the groups follow; one still held by a call that never returns
  // is left after a second (of real time) rather than holding the stop up. A closed socket
  // stays while a call holds it, while the receive worker still lists it or the send worker
  // still schedules it, and while its linger lasts: each of those wakes the collector when it
  // lets go (WakeCollectorOnRelease); the end of a linger or of the keeping of one closed
  // meanwhile is a deadline on the library's clock.
  TimePoint groupsGiveUp;
  for (;;) {
    uint64_t wakes;
    {
      MutexGuard gc(table->gcLock_);
      wakes = table->gcWakes_;
    }
    TimePoint nextDue;
    // The same cycle as in steady play. gcClosing_ is set by now, so each release of a busy count
    // wakes the collector, whatever the last cycle noted.
    table->checkBrokenSockets(&nextDue, true);
    bool socketsLeft;
    {
      MutexGuard guard(table->controlLock_);
      socketsLeft = !table->closedSockets_.empty();
      if (!socketsLeft && table->closedGroups_.empty()) break;
    }
    const TimePoint steadyNow(Clock::Steady().NowTicks());
    // The second for the groups begins when the last socket is gone; time spent waiting for
    // sockets does not use it up.
    if (!socketsLeft && groupsGiveUp.IsZero()) groupsGiveUp = steadyNow + Clock::FromSeconds(1);
    if (!socketsLeft && steadyNow >= groupsGiveUp) break;
    MutexGuard gc(table->gcLock_);
    if (table->gcWakes_ != wakes) continue;
    if (!socketsLeft) {
      Clock::Steady().WaitUntil(table->gcCondition_, gc, groupsGiveUp);
      continue;
    }
    if (nextDue.IsZero()) {
      table->gcCondition_.Wait(gc);
    } else {
      table->gcCondition_.WaitUntil(gc, nextDue);
    }
  }
  return nullptr;
}

void CUDTUnited::getpeername(int32_t id, sockaddr* address, int* length) {
  if (address == nullptr || length == nullptr) throw CUDTException(5, 3, 0);
  // The status is the derived one, so a broken connection is refused even though its address is
  // still stored.
  if (GetSocketStatus(id) != SOCKET_CONNECTED) throw CUDTException(2, 2, 0);
  CSocketEntry* entry = FindSocket(id, true);
  if (!entry->core().isConnected() || entry->core().isBroken()) throw CUDTException(2, 2, 0);
  CopyAddressOut(entry->peerAddress, address, length);
}

void CUDTUnited::getsockname(int32_t id, sockaddr* address, int* length) {
  if (address == nullptr || length == nullptr) throw CUDTException(5, 3, 0);
  CSocketEntry* entry = FindSocket(id, true);
  if (entry->core().isBroken()) throw CUDTException(5, 4, 0);
  // Before a bind or connect the socket has no local address to tell.
  if (entry->status == SOCKET_INIT) throw CUDTException(2, 2, 0);
  CopyAddressOut(entry->selfAddress, address, length);
}

int CUDTUnited::EpollAddSocket(int epollId, CSocketEntry* entry, const int* events) {
  const int result = epoll_.update_usock(epollId, entry->socketId, events);
  CUDT& engine = entry->core();
  // Subscribed before the present state is looked at: an event that arises in between is either
  // delivered or seen below. In the other order it could fall through.
  epoll_.addSubscriber(engine.epollSubscriptions(), epollId);
  // The readiness the socket has now is reported at once.
  int32_t raised = 0;
  if (engine.isListening()) {
    MutexGuard guard(entry->acceptLock);
    if (!entry->queuedForAccept.empty()) raised |= SRT_EPOLL_READ;
  } else if (engine.isConnected()) {
    if (engine.isReadyToRead()) raised |= SRT_EPOLL_READ;
    // A connected socket is reported as writable here without a look at the room in its send
    // buffer.
    raised |= SRT_EPOLL_WRITE;
  }
  if (engine.isBroken()) raised |= SRT_EPOLL_ERROR;
  if (raised != 0) {
    // Raised for the new container alone; the others that watch this socket have had these events
    // already.
    std::set<int> only{epollId};
    epoll_.update_events(entry->socketId, only, raised, true);
  }
  return result;
}

// ---- The socket API layer.

namespace {

std::string ExceptionTypeName(const std::exception& e) {
  const char* name = typeid(e).name();
  // The C++ library can put an asterisk before a type's name as a mark of its own; the demangler
  // does not know it.
  if (*name == '*') ++name;
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && readable != nullptr ? readable : name;
  // The demangler allocates its result with malloc, so it goes back through free; when demangling
  // failed the pointer is null, which free accepts, and the raw name is used.
  std::free(readable);
  return text;
}

// Runs one operation; a failure becomes the calling thread's last error and `failure`.
// A foreign exception is recorded as (-1, 0) with the system error 0, or with the thread's
// last system error when `keepSystemError` is set.
template <typename Result, typename Operation>
Result Guarded(const char* name, bool memory, Result failure, Operation&& operation, bool keepSystemError = false) {
  // The boundary between the library's exceptions and the integer results of the API. An error of
  // the library is recorded as it is. Running out of memory becomes (3, 2, 0) for the operations
  // that pass `memory`, and an unexpected exception for the others.
  try {
    return operation();
  } catch (const CUDTException& e) {
    RecordThreadError(e);
  } catch (const std::bad_alloc& e) {
    if (memory) {
      RecordThreadError(3, 2, 0);
    } else {
      SRT_LOG(logs::ac.fatal) << name << ": UNEXPECTED EXCEPTION: " << ExceptionTypeName(e) << ": " << e.what();
      RecordThreadError(-1, 0, keepSystemError ? errno : 0);
    }
  } catch (const std::exception& e) {
    SRT_LOG(logs::ac.fatal) << name << ": UNEXPECTED EXCEPTION: " << ExceptionTypeName(e) << ": " << e.what();
    RecordThreadError(-1, 0, keepSystemError ? errno : 0);
  }
  return failure;
}

CSocketEntry& SocketOf(int32_t id) {
  // A group id names no socket: the calls that act on groups route them before this.
  if (IsGroupId(id)) throw CUDTException(5, 4, 0);
  return *CUDTUnited::Instance().FindSocket(id, true);
}

// The guard returned holds the group until the end of the caller's full expression, so in
// GroupOf(id)->send(...) the group stays for the whole send.
GroupBusyGuard GroupOf(int32_t id) { return GroupBusyGuard(CUDTUnited::Instance().AcquireGroup(id, true)); }

MessageControl DefaultMessageControl() { return MessageControl(); }

}  // namespace

int32_t SocketApi::socket() {
  return Guarded<int32_t>("socket", true, -1, [] {
    CUDTUnited& table = CUDTUnited::Instance();
    // The first socket starts the library, so an application need not do so itself; when it
    // already runs this changes nothing.
    table.StartLibrary();
    return table.newSocket();
  });
}

int SocketApi::bind(int32_t id, const sockaddr* address, int length) {
  return Guarded<int>("bind", true, -1, [&] {
    const SocketAddress target = ReadCallerAddress(address, length);
    CSocketEntry* entry = CUDTUnited::Instance().FindSocket(id, false);
    // An unknown id is reported as (5, 3, 0) here, where calls that go through SocketOf report (5,
    // 4, 0).
    if (entry == nullptr) throw CUDTException(5, 3, 0);
    CUDTUnited::Instance().bind(entry, target);
    return 0;
  });
}

int SocketApi::bindUdpSocket(int32_t id, int udpSocket) {
  return Guarded<int>("bind/udp", true, -1, [&] {
    CSocketEntry* entry = CUDTUnited::Instance().FindSocket(id, false);
    if (entry == nullptr) throw CUDTException(5, 3, 0);
    CUDTUnited::Instance().bind(entry, udpSocket);
    return 0;
  });
}

int SocketApi::listen(int32_t id, int backlog) {
  return Guarded<int>("listen", true, -1, [&] {
    CUDTUnited::Instance().listen(id, backlog);
    return 0;
  });
}

int32_t SocketApi::accept(int32_t id, sockaddr* address, int* length) {
  return Guarded<int32_t>("accept", true, -1, [&] { return CUDTUnited::Instance().accept(id, address, length); });
}

int32_t SocketApi::accept_bond(const int32_t* listeners, int count, int64_t timeoutMs) {
  return Guarded<int32_t>("accept_bond", true, -1,
                          [&] { return CUDTUnited::Instance().accept_bond(listeners, count, timeoutMs); });
}

int SocketApi::connect(int32_t id, const sockaddr* address, int length, int32_t forcedIsn) {
  return Guarded<int>("connect", true, -1, [&] {
    CUDTUnited::Instance().connect(id, address, length, forcedIsn);
    return 0;
  });
}

int SocketApi::connectFrom(int32_t id, const sockaddr* source, const sockaddr* target, int length) {
  return Guarded<int>("connect", true, -1, [&] {
    CUDTUnited::Instance().connectFrom(id, source, target, length);
    return 0;
  });
}

int SocketApi::close(int32_t id) {
  return Guarded<int>("close", false, -1, [&] { return CUDTUnited::Instance().close(id); });
}

int SocketApi::closeUnlessClosed(int32_t id) {
  if (IsGroupId(id)) {
    const int status = getsockstate(id);
    // A group that is closing, closed or unknown counts as done and gives 0. Sockets are treated
    // alike by the table's closeUnlessClosed.
    if (status == SOCKET_CLOSING || status == SOCKET_CLOSED || status == SOCKET_NONEXIST) return 0;
    return close(id);
  }
  return Guarded<int>("close", false, -1, [&] {
    CUDTUnited::Instance().closeUnlessClosed(id);
    return 0;
  });
}

int SocketApi::getpeername(int32_t id, sockaddr* address, int* length) {
  return Guarded<int>("getpeername", false, -1, [&] {
    CUDTUnited::Instance().getpeername(id, address, length);
    return 0;
  });
}

int SocketApi::getsockname(int32_t id, sockaddr* address, int* length) {
  return Guarded<int>("getsockname", false, -1, [&] {
    CUDTUnited::Instance().getsockname(id, address, length);
    return 0;
  });
}

int SocketApi::getsockopt(int32_t id, int option, void* value, int* length) {
  // Refused before the id is looked at. The length is passed on by reference below, so it is the
  // room on entry and can be changed by the option's reader.
  if (value == nullptr || length == nullptr) {
    RecordThreadError(5, 3, 0);
    return -1;
  }
  return Guarded<int>("getsockopt", false, -1, [&] {
    if (IsGroupId(id)) {
      GroupOf(id)->getOpt(option, value, *length);
    } else {
      SocketOf(id).core().getOpt(option, value, *length);
    }
    return 0;
  });
}

int SocketApi::setsockopt(int32_t id, int option, const void* value, int length) {
  if (value == nullptr || length < 0) {
    RecordThreadError(5, 3, 0);
    return -1;
  }
  return Guarded<int>("setsockopt", false, -1, [&] {
    if (IsGroupId(id)) {
      GroupOf(id)->setOpt(option, value, length);
    } else {
      SocketOf(id).core().setOpt(option, value, length);
    }
    return 0;
  });
}

int SocketApi::sendmsg2(int32_t id, const char* data, int length, MessageControl& control) {
  return Guarded<int>("sendmsg", true, -1, [&] {
    if (IsGroupId(id)) return GroupOf(id)->send(data, length, control);
    return SocketOf(id).core().sendmsg2(data, length, control);
  });
}

int SocketApi::recvmsg2(int32_t id, char* data, int length, MessageControl& control) {
  return Guarded<int>("recvmsg", false, -1, [&] {
    if (IsGroupId(id)) return GroupOf(id)->recv(data, length, control);
    return SocketOf(id).core().recvmsg2(data, length, control);
  });
}

int SocketApi::send(int32_t id, const char* data, int length) {
  MessageControl control = DefaultMessageControl();
  return sendmsg2(id, data, length, control);
}

int SocketApi::recv(int32_t id, char* data, int length) {
  MessageControl control = DefaultMessageControl();
  return recvmsg2(id, data, length, control);
}

int SocketApi::sendmsg(int32_t id, const char* data, int length, int ttlMs, bool inOrder, int64_t sourceTimeUs) {
  MessageControl control = DefaultMessageControl();
  control.ttlMs = ttlMs;
  control.inOrder = inOrder ? 1 : 0;
  control.sourceTimeUs = sourceTimeUs;
  return sendmsg2(id, data, length, control);
}

int SocketApi::recvmsg(int32_t id, char* data, int length, int64_t& sourceTimeUs) {
  MessageControl control = DefaultMessageControl();
  const int result = recvmsg2(id, data, length, control);
  // Copied whatever the result; after a failure it holds what the control record had, not the time
  // of a message.
  sourceTimeUs = control.sourceTimeUs;
  return result;
}

int64_t SocketApi::sendfile(int32_t id, std::istream& in, int64_t& offset, int64_t size, int block) {
  return Guarded<int64_t>("sendfile", true, -1,
                          [&] { return SocketOf(id).core().sendfile(in, offset, size, block); });
}

int64_t SocketApi::recvfile(int32_t id, std::ostream& out, int64_t& offset, int64_t size, int block) {
  return Guarded<int64_t>("recvfile", false, -1,
                          [&] { return SocketOf(id).core().recvfile(out, offset, size, block); });
}

// The count is there for the shape of the system's select and is not used: the sets themselves say
// which sockets are meant. At least one set has to be given.
int SocketApi::select(int /*count*/, std::set<int32_t>* readFds, std::set<int32_t>* writeFds,
                      std::set<int32_t>* exceptFds, const timeval* timeout) {
  return Guarded<int>("select", true, -1, [&] {
    if (readFds == nullptr && writeFds == nullptr && exceptFds == nullptr) throw CUDTException(5, 3, 0);
    return CUDTUnited::Instance().select(readFds, writeFds, exceptFds, timeout);
  });
}

int SocketApi::epoll_create() {
  return Guarded<int>("epoll_create", false, -1, [] { return CUDTUnited::Instance().epoll().createContainer(); });
}

int SocketApi::epoll_clear_usocks(int epollId) {
  return Guarded<int>("epoll_clear_usocks", false, -1,
                      [&] { return CUDTUnited::Instance().epoll().clearSocketSubscriptions(epollId); });
}

int SocketApi::epoll_add_usock(int epollId, int32_t id, const int* events) {
  return Guarded<int>("epoll_add_usock", false, -1, [&] {
    CUDTUnited& table = CUDTUnited::Instance();
    if (IsGroupId(id)) return table.EpollAddGroup(epollId, id, events);
    CSocketEntry* entry = table.FindSocket(id, false);
    if (entry == nullptr) throw CUDTException(5, 4, -1);
    return table.EpollAddSocket(epollId, entry, events);
  });
}

int SocketApi::epoll_update_usock(int epollId, int32_t id, const int* events) {
  // Adding a socket again replaces its events, so an update is the same call. It also reports the
  // socket's present readiness once more.
  return epoll_add_usock(epollId, id, events);
}

int SocketApi::epoll_remove_usock(int epollId, int32_t id) {
  return Guarded<int>("epoll_remove_usock", false, -1, [&] {
    CUDTUnited& table = CUDTUnited::Instance();
    if (IsGroupId(id)) return table.EpollRemoveGroup(epollId, id);
    CSocketEntry* entry = table.FindSocket(id, false);
    if (entry != nullptr) {
      std::set<int> only{epollId};
      // What is already pending for this container is cleared before the subscription ends; other
      // containers keep theirs.
      table.epoll().update_events(id, only, SRT_EPOLL_READ | SRT_EPOLL_WRITE | SRT_EPOLL_ERROR, false);
      table.epoll().removeSubscriber(entry->core().epollSubscriptions(), epollId);
    } else {
      SRT_LOG(logs::ea.error) << "remove_usock: @" << id
                              << " not found as either socket or group. Removing only from epoll system.";
    }
    // An empty set of events takes the id out of the container. This is done for an id no longer
    // in the table too, so an application can remove a socket after closing it.
    const int32_t none = 0;
    return table.epoll().update_usock(epollId, id, &none);
  });
}

int SocketApi::epoll_add_ssock(int epollId, int64_t handle, const int* events) {
  return Guarded<int>("epoll_add_ssock", false, -1, [&] {
    CEPoll& epoll = CUDTUnited::Instance().epoll();
    const int result = epoll.addSystemSocket(epollId, handle);
    if (events != nullptr) epoll.updateSystemSocket(epollId, handle, events);
    return result;
  });
}

int SocketApi::epoll_update_ssock(int epollId, int64_t handle, const int* events) {
  return Guarded<int>("epoll_update_ssock", false, -1,
                      [&] { return CUDTUnited::Instance().epoll().updateSystemSocket(epollId, handle, events); });
}

int SocketApi::epoll_remove_ssock(int epollId, int64_t handle) {
  return Guarded<int>("epoll_remove_ssock", false, -1,
                      [&] { return CUDTUnited::Instance().epoll().removeSystemSocket(epollId, handle); });
}

int SocketApi::epoll_wait(int epollId, std::set<int32_t>* readReady, std::set<int32_t>* writeReady,
                          int64_t timeoutMs, std::set<int64_t>* systemRead, std::set<int64_t>* systemWrite) {
  return Guarded<int>("epoll_wait", false, -1, [&] {
    return CUDTUnited::Instance().epoll().wait(epollId, readReady, writeReady, timeoutMs, systemRead, systemWrite);
  });
}

int SocketApi::epoll_wait_arrays(int epollId, int32_t* readFds, int* readCount, int32_t* writeFds, int* writeCount,
                                 int64_t timeoutMs, int64_t* systemRead, int* systemReadCount, int64_t* systemWrite,
                                 int* systemWriteCount) {
  std::set<int32_t> readSet;
  std::set<int32_t> writeSet;
  std::set<int64_t> systemReadSet;
  std::set<int64_t> systemWriteSet;
  // A list takes part only if both its array and its count are given; otherwise the wait gets null
  // for it and does not look at that kind of event.
  const bool withRead = readFds != nullptr && readCount != nullptr;
  const bool withWrite = writeFds != nullptr && writeCount != nullptr;
  const bool withSystemRead = systemRead != nullptr && systemReadCount != nullptr;
  const bool withSystemWrite = systemWrite != nullptr && systemWriteCount != nullptr;
  const int result = epoll_wait(epollId, withRead ? &readSet : nullptr, withWrite ? &writeSet : nullptr, timeoutMs,
                                withSystemRead ? &systemReadSet : nullptr, withSystemWrite ? &systemWriteSet : nullptr);
  // On a failure or an empty result the arrays and counts stay as the caller passed them.
  if (result <= 0) return result;
  auto fill = [](const auto& set, auto* array, int* count) {
    int i = 0;
    for (auto value : set) {
      // The count is the room on entry and the number filled on return. With room for 3 and 5
      // ready, the three lowest ids are written and the count stays 3; with 2 ready it becomes 2.
      // The result still is the one the wait gave, not cut to the room.
      if (i >= *count) break;
      array[i++] = value;
    }
    if (static_cast<int>(set.size()) < *count) *count = static_cast<int>(set.size());
  };
  if (withRead) fill(readSet, readFds, readCount);
  if (withWrite) fill(writeSet, writeFds, writeCount);
  if (withSystemRead) fill(systemReadSet, systemRead, systemReadCount);
  if (withSystemWrite) fill(systemWriteSet, systemWrite, systemWriteCount);
  return result;
}

int SocketApi::epoll_uwait(int epollId, EpollEventPair* pairs, int size, int64_t timeoutMs) {
  return Guarded<int>("epoll_uwait", false, -1,
                      [&] { return CUDTUnited::Instance().epoll().waitEvents(epollId, pairs, size, timeoutMs); });
}

int SocketApi::epoll_set(int epollId, int32_t flags) {
  return Guarded<int>("epoll_set", false, -1,
                      [&] { return CUDTUnited::Instance().epoll().setContainerFlags(epollId, flags); });
}

int SocketApi::epoll_release(int epollId) {
  return Guarded<int>("epoll_release", false, -1,
                      [&] { return CUDTUnited::Instance().epoll().releaseContainer(epollId); });
}

// Sorts a list of sockets into up to three result lists, of which one at least must be given. It
// is the one call here that records the system's last error along with an unexpected exception.
int SocketApi::selectEx(const std::vector<int32_t>& ids, std::vector<int32_t>* readFds,
                        std::vector<int32_t>* writeFds, std::vector<int32_t>* exceptFds, int64_t timeoutMs) {
  return Guarded<int>(
      "selectEx", true, -1,
      [&] {
        if (readFds == nullptr && writeFds == nullptr && exceptFds == nullptr) throw CUDTException(5, 3, 0);
        return CUDTUnited::Instance().selectEx(ids, readFds, writeFds, exceptFds, timeoutMs);
      },
      true);
}

int SocketApi::bstats(int32_t id, CBytePerfMon* record, bool clear, bool instantaneous) {
  // A group has no instantaneous form of its statistics, so that argument is dropped for it.
  if (IsGroupId(id)) return groupsockbstats(id, record, clear);
  return Guarded<int>("bstats", false, -1, [&] {
    if (record == nullptr) throw CUDTException(5, 3, 0);
    SocketOf(id).core().fillTrafficStats(record, clear, instantaneous);
    return 0;
  });
}

int SocketApi::groupsockbstats(int32_t groupId, CBytePerfMon* record, bool clear) {
  return Guarded<int>("bstats", false, -1, [&] {
    if (record == nullptr) throw CUDTException(5, 3, 0);
    GroupOf(groupId)->bstats(record, clear);
    return 0;
  });
}

CUDT* SocketApi::getUDTHandle(int32_t id) {
  // The pointer leads into the socket's entry and does not count as a use of it, so it is good
  // only until the collector destroys the socket.
  return Guarded<CUDT*>("getUDTHandle", false, nullptr, [&] { return &SocketOf(id).core(); });
}

int SocketApi::getsockstate(int32_t id) {
  // Failure gives SOCKET_NONEXIST and not -1, so the result can be read as a status in any case.
  if (IsGroupId(id)) return Guarded<int>("getsockstate", false, SOCKET_NONEXIST, [&] { return GroupOf(id)->getStatus(); });
  return Guarded<int>("getsockstate", false, SOCKET_NONEXIST,
                      [&] { return CUDTUnited::Instance().GetSocketStatus(id); });
}

CUDTException& SocketApi::lastError() { return GetThreadError(); }

int SocketApi::setAcceptHook(int32_t id, CUDT::AcceptCallback callback, void* opaque) {
  return Guarded<int>("setAcceptHook", false, -1, [&] {
    CUDT& engine = SocketOf(id).core();
    // The hook runs on the receive worker for each new caller, so it has to be in place before
    // listen; from then on it cannot be exchanged.
    if (engine.isConnected() || engine.isConnecting() || engine.isListening() || engine.isBroken()) {
      throw CUDTException(5, 2, 0);
    }
    engine.setAcceptHook(callback, opaque);
    return 0;
  });
}

int SocketApi::setRefusalHook(int32_t id, CUDT::RefusalCallback callback, void* opaque) {
  return Guarded<int>("setRefusalHook", false, -1, [&] {
    if (IsGroupId(id)) throw CUDTException(5, 4, 0);
    // Unlike the accept hook this one has no test of the socket's state, so it can also be set
    // while the socket listens.
    SocketOf(id).core().setRefusalHook(callback, opaque);
    return 0;
  });
}

int SocketApi::setConnectHook(int32_t id, CUDT::ConnectCallback callback, void* opaque) {
  return Guarded<int>("setConnectHook", false, -1, [&] {
    if (IsGroupId(id)) {
      GroupBusyGuard group = GroupOf(id);
      // A group's hook is set under the group's own lock and in any state, while a single socket
      // takes it only before it connects or listens.
      MutexGuard guard(group->lock());
      group->setConnectHook(callback, opaque);
      return 0;
    }
    CUDT& engine = SocketOf(id).core();
    if (engine.isConnected() || engine.isConnecting() || engine.isListening() || engine.isBroken()) {
      throw CUDTException(5, 2, 0);
    }
    engine.setConnectCallback(callback, opaque);
    return 0;
  });
}

namespace ApiAlias {

// The functions of this namespace pass their arguments straight on to SocketApi, which does the
// checking and records the error. Where a parameter is missing here, a fixed value stands in for
// it.
int listen(int32_t id, int backlog) { return SocketApi::listen(id, backlog); }
int32_t accept(int32_t id, sockaddr* address, int* length) { return SocketApi::accept(id, address, length); }
int getpeername(int32_t id, sockaddr* address, int* length) { return SocketApi::getpeername(id, address, length); }
int getsockname(int32_t id, sockaddr* address, int* length) { return SocketApi::getsockname(id, address, length); }
int getsockopt(int32_t id, int option, void* value, int* length) {
  return SocketApi::getsockopt(id, option, value, length);
}
int setsockopt(int32_t id, int option, const void* value, int length) {
  return SocketApi::setsockopt(id, option, value, length);
}
int send(int32_t id, const char* data, int length) { return SocketApi::send(id, data, length); }
int recv(int32_t id, char* data, int length) { return SocketApi::recv(id, data, length); }
int sendmsg(int32_t id, const char* data, int length, int ttlMs, bool inOrder, int64_t sourceTimeUs) {
  return SocketApi::sendmsg(id, data, length, ttlMs, inOrder, sourceTimeUs);
}
int recvmsg(int32_t id, char* data, int length) {
  // Receives the time the message carries, which this form does not return.
  int64_t sourceTimeUs = 0;
  return SocketApi::recvmsg(id, data, length, sourceTimeUs);
}
int recvmsg(int32_t id, char* data, int length, int64_t& sourceTimeUs) {
  return SocketApi::recvmsg(id, data, length, sourceTimeUs);
}
int64_t sendfile(int32_t id, std::istream& in, int64_t& offset, int64_t size, int block) {
  return SocketApi::sendfile(id, in, offset, size, block);
}
int64_t recvfile(int32_t id, std::ostream& out, int64_t& offset, int64_t size, int block) {
  return SocketApi::recvfile(id, out, offset, size, block);
}
int epoll_create() { return SocketApi::epoll_create(); }
int epoll_clear_usocks(int epollId) { return SocketApi::epoll_clear_usocks(epollId); }
int epoll_add_usock(int epollId, int32_t id, const int* events) { return SocketApi::epoll_add_usock(epollId, id, events); }
int epoll_add_ssock(int epollId, int64_t handle, const int* events) {
  return SocketApi::epoll_add_ssock(epollId, handle, events);
}
int epoll_update_usock(int epollId, int32_t id, const int* events) {
  return SocketApi::epoll_update_usock(epollId, id, events);
}
int epoll_update_ssock(int epollId, int64_t handle, const int* events) {
  return SocketApi::epoll_update_ssock(epollId, handle, events);
}
int epoll_remove_usock(int epollId, int32_t id) { return SocketApi::epoll_remove_usock(epollId, id); }
int epoll_remove_ssock(int epollId, int64_t handle) { return SocketApi::epoll_remove_ssock(epollId, handle); }
int epoll_wait(int epollId, std::set<int32_t>* readReady, std::set<int32_t>* writeReady, int64_t timeoutMs,
               std::set<int64_t>* systemRead, std::set<int64_t>* systemWrite) {
  return SocketApi::epoll_wait(epollId, readReady, writeReady, timeoutMs, systemRead, systemWrite);
}
int epoll_uwait(int epollId, EpollEventPair* pairs, int size, int64_t timeoutMs) {
  return SocketApi::epoll_uwait(epollId, pairs, size, timeoutMs);
}
int epoll_release(int epollId) { return SocketApi::epoll_release(epollId); }
int getsockstate(int32_t id) { return SocketApi::getsockstate(id); }
int selectEx(const std::vector<int32_t>& ids, std::vector<int32_t>* readFds, std::vector<int32_t>* writeFds,
             std::vector<int32_t>* exceptFds, int64_t timeoutMs) {
  return SocketApi::selectEx(ids, readFds, writeFds, exceptFds, timeoutMs);
}
// Always asks for the averaged figures by passing false for the instantaneous ones.
int bstats(int32_t id, CBytePerfMon* record, bool clear) { return SocketApi::bstats(id, record, clear, false); }

}  // namespace ApiAlias

}  // namespace srt
