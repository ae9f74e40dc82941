/*
 * Runs a UDP or TCP session, as caller or listener, on its own libuv loop. One thread runs the
 * loop and its callbacks; a worker thread resolves hosts, authorises accepted connections, moves
 * sockets between the connection lists and asks for the main socket again once it has closed.
 * Writers copy bytes into reference-counted buffers, queue requests and wake the loop, which sends
 * them; received bytes go from the loop to the receive callback. The threads share a condition,
 * the locked lists and a counter of changes. Teardown stops the worker, then the loop, then
 * releases sockets and buffers.
 */
#include "zvmaf/common/zvmaf_socketio_session.h"

#include <uv.h>

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_compat_time.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_resolver.h"
#include "zvmaf/common/zvmaf_shared_mutex_object.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uvutils.h"

namespace zvmaf {
namespace SocketIO {

namespace {

namespace pb = ::zvmaf::socketio::proto;

// Stored in the objects below while they live and set to 0 by their destructors, so an integrity
// check on a stale pointer has a chance to stop the process before the memory is used.
constexpr uint32_t kMagic = ZVMAF_MAGIC('SESS');
constexpr const char* kSessionTag = "ZVMAF:SOCKETIO::SESSION";
constexpr const char* kThreadName = "ZVMAF:SOCKETIO::SESSION";

// Used for both the worker and the loop thread. The opener sets STARTING, the thread itself sets
// RUNNING and STOPPED, and the changes are made under the thread condition's lock so that the
// waiting side can be woken by a broadcast.
enum ThreadState : int32_t {
  THREAD_STATE_UNSET = 0,
  THREAD_STATE_STARTING = 1,
  THREAD_STATE_RUNNING = 2,
  THREAD_STATE_STOPPED = 3,
};

// Loop callback ids: eight letters, the first in the most significant byte.
constexpr uint64_t CBID(const char (&text)[9]) {
  uint64_t value = 0;
  // The parameter type takes eight letters and the terminator, so an id of another length does not
  // compile. With "UVLOOPSD" the first letter, 0x55, is shifted seven times and ends in the top
  // byte, as the assertion below checks.
  for (int i = 0; i < 8; ++i) value = (value << 8) | static_cast<uint8_t>(text[i]);
  return value;
}
// The ids are the keys of the callback map: UVLoopRunnerStart registers the callbacks under them
// and TriggerUVLoopCB looks them up from other threads.
constexpr uint64_t UVLOOP_CBID_UVLOOP_SHUTDOWN = CBID("UVLOOPSD");
constexpr uint64_t UVLOOP_CBID_UVREAD_START = CBID("READSTAR");
constexpr uint64_t UVLOOP_CBID_UVWRITE_START = CBID("WRITSTAR");
constexpr uint64_t UVLOOP_CBID_CLOSE_CONNS = CBID("CLOSCONN");
constexpr uint64_t UVLOOP_CBID_MAKE_TCP_CALLER = CBID("MTCPCALL");
constexpr uint64_t UVLOOP_CBID_MAKE_TCP_LISTENER = CBID("MTCPLIST");
constexpr uint64_t UVLOOP_CBID_MAKE_UDP_CALLER = CBID("MUDPCALL");
constexpr uint64_t UVLOOP_CBID_MAKE_UDP_LISTENER = CBID("MUDPLIST");
static_assert(UVLOOP_CBID_UVLOOP_SHUTDOWN == 0x55564C4F4F505344ULL, "callback ids are letters");

// Multi-character constants, compared as plain numbers. SocketOpen passes them on to ResetForOpen,
// which stores them as the protocol of the socket's configuration, and the statistics export
// translates them from there.
constexpr uint32_t SOCKET_TYPE_TCP = 'TCP';
constexpr uint32_t SOCKET_TYPE_UDP = 'UDP';

// Messages kept per socket; AddTimedMessage drops the oldest when an eleventh comes in.
constexpr size_t kMessageLimit = 10;
// Free write requests kept for reuse; the worker deletes those above this number at the end of a
// pass.
constexpr size_t kWriteRequestPoolSize = 100;
// Seconds without a datagram after which the worker lets go of a UDP source; 599 is still kept,
// 600 is not.
constexpr int64_t kUDPSilenceLimitS = 599;
// Milliseconds a closed connection stays in the statistics. One closed at 1000 is dropped when the
// clock shows 601000, since 600000 is above the limit.
constexpr int64_t kDisconnectedKeepMS = 599999;
constexpr size_t kDisconnectedKeepCount = 10;
// Seconds of idle time before TCP keep-alive probes start, in the unit uv_tcp_keepalive takes.
constexpr int kKeepAliveDelayS = 10;
constexpr int kListenBacklog = 128;

using Text = SharedConstPointer<std::string>;

// A condition variable ready for use once constructed.
class SessionCond : public ConditionalVariable {
 public:
  SessionCond() { ConstructorInit(); }
};

Text MakeText(const std::string& text) { return Text(new std::string(text)); }

std::string Hex16(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof(buf), "%016" PRIX64, value);
  return buf;
}

std::string Decimal(int64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%" PRId64, value);
  return buf;
}

// The TTL applied to UDP sockets: the configured one when it is a valid hop count.
// Address texts of one host, an IPv4 address also in its IPv4-mapped IPv6 form.
bool SameHost(const std::string& a, const std::string& b) {
  auto plain = [](const std::string& t) {
    return (t.size() > 7 && (t.compare(0, 7, "::ffff:") == 0 || t.compare(0, 7, "::FFFF:") == 0)) ? t.substr(7) : t;
  };
  return plain(a) == plain(b);
}

// A value outside 1 to 255 falls back to 64: 0 and 300 both give 64, while 255 stays as it is.
int EffectiveTTL(int32_t ttl) { return (ttl >= 1 && ttl <= 255) ? ttl : 64; }

// ---------------------------------------------------------------------------------------
// Records shared by the sockets and the session.

struct IOStatsRecord {
  uint64_t counter = 0;
  uint64_t errorCounter = 0;
  uint64_t overrunCounter = 0;
  uint64_t bytes = 0;
  uint64_t bytesDropped = 0;
};

// Used in two ways: a buffer manager counts the storage it has allocated and the part of it lying
// free, while a socket's send record counts the bytes queued for it. The maxima only grow.
struct BufferStatsRecord {
  uint64_t maxBuffersCount_ = 0;
  uint64_t maxBuffersBytes_ = 0;
  uint64_t buffersCount_ = 0;
  uint64_t buffersBytes_ = 0;
  uint64_t freeBuffersCount_ = 0;
  uint64_t freeBuffersBytes_ = 0;
  // The maxima are left out on purpose of this test: they still hold their peaks when the last
  // buffer has gone.
  static bool IsEmpty(const BufferStatsRecord& s) {
    return s.buffersCount_ == 0 && s.buffersBytes_ == 0 && s.freeBuffersCount_ == 0 && s.freeBuffersBytes_ == 0;
  }
};

using BufferStats = SharedMutexObject<BufferStatsRecord>;
using IOStatsObject = SharedMutexObject<IOStatsRecord>;

// Works on a record whose lock the caller already holds, so that CreateWriteRequest can test its
// budget and add the bytes in a single hold.
void AddBufferToRecord(BufferStatsRecord& s, uint64_t size) {
  ZVMAF_ASSERT(s.buffersCount_ < UINT64_MAX);
  s.buffersCount_ += 1;
  s.buffersBytes_ += size;
  // After an unsigned addition the sum is smaller than the addend exactly when it wrapped, so this
  // catches an overflow of the byte count.
  ZVMAF_ASSERT(s.buffersBytes_ >= size);
  if (s.buffersCount_ > s.maxBuffersCount_) s.maxBuffersCount_ = s.buffersCount_;
  if (s.buffersBytes_ > s.maxBuffersBytes_) s.maxBuffersBytes_ = s.buffersBytes_;
}

void BufferAccountingAdd(BufferStats& stats, uint64_t size) {
  BufferStats::Lock::Exclusive ex(stats);
  AddBufferToRecord(ex.GetRef(), size);
}

// The size must be the one that was added, or the assertions trip or the totals drift. Callers
// therefore pass the capacity for storage and the request's length for queued writes.
void BufferAccountingRemove(BufferStats& stats, uint64_t size) {
  BufferStats::Lock::Exclusive ex(stats);
  auto& s = ex.GetRef();
  ZVMAF_ASSERT(s.buffersCount_ > 0);
  ZVMAF_ASSERT(s.buffersBytes_ >= size);
  s.buffersCount_ -= 1;
  s.buffersBytes_ -= size;
}

// A buffer in the free list is counted here in addition to the allocated totals, which it does not
// leave until its storage is deleted.
void FreeBufferAccountingAdd(BufferStats& stats, uint64_t size) {
  BufferStats::Lock::Exclusive ex(stats);
  auto& s = ex.GetRef();
  ZVMAF_ASSERT(s.freeBuffersCount_ < UINT64_MAX);
  s.freeBuffersCount_ += 1;
  s.freeBuffersBytes_ += size;
  ZVMAF_ASSERT(s.freeBuffersBytes_ >= size);
}

void FreeBufferAccountingRemove(BufferStats& stats, uint64_t size) {
  BufferStats::Lock::Exclusive ex(stats);
  auto& s = ex.GetRef();
  ZVMAF_ASSERT(s.freeBuffersCount_ > 0);
  ZVMAF_ASSERT(s.freeBuffersBytes_ >= size);
  s.freeBuffersCount_ -= 1;
  s.freeBuffersBytes_ -= size;
}

// All counters of one event change in one hold, so a reader sees, for example, a partial send's
// operation, its bytes and its dropped rest together.
void CountIO(IOStatsObject& stats, uint64_t ops, uint64_t bytes, uint64_t errors, uint64_t dropped,
             uint64_t overruns = 0) {
  IOStatsObject::Lock::Exclusive ex(stats);
  auto& s = ex.GetRef();
  s.counter += ops;
  s.bytes += bytes;
  s.errorCounter += errors;
  s.bytesDropped += dropped;
  s.overrunCounter += overruns;
}

// Texts are held through pointers to constant strings, so a copy of the record made under the lock
// is cheap and stays valid after a later SetAddress puts new texts in.
struct SocketConfigRecord {
  Text url;
  uint32_t protocol = 0;
  int32_t ipStackPreference = 0;
  Text interface;
  Text ssm;
  Text localAddress;
  int32_t localPort = 0;
  bool localIsMulticast = false;
  Text remoteAddress;
  int32_t remotePort = 0;
  bool remoteIsMulticast = false;
  SharedConstPointer<std::list<std::pair<std::string, std::string>>> socketOptions;
};
using SocketConfig = SharedMutexObject<SocketConfigRecord>;

// The parts both statistics records share: configuration, buffers and I/O counters.
struct CommonStats {
  SocketConfig socketConfig;
  BufferStats recvBufferStats;
  BufferStats sendBufferStats;
  IOStatsObject recvIOStats;
  IOStatsObject sendIOStats;
};

void AddTimedMessage(boost::shared_mutex& mutex, std::list<Text>& messages, const std::string& text) {
  if (text.empty()) return;
  char stamp[64] = {};
  (void)Compat::GetCurrentGMStrFTime(stamp, sizeof(stamp), Compat::TIME_FORMAT_YMD3Z);
  Text line = MakeText(std::string(stamp) + ":" + text);
  // Declared before the lock, so the texts pushed out are freed after the lock has been released.
  std::list<Text> removed;
  {
    boost::unique_lock<boost::shared_mutex> lock(mutex);
    // Newest first. The list therefore sheds its oldest entries at the back, and the statistics
    // export lists the messages in this order.
    messages.push_front(line);
    while (messages.size() > kMessageLimit) {
      removed.push_back(messages.back());
      messages.pop_back();
    }
  }
}

// One socket's statistics record.
class MyConnectionStats {
 public:
  explicit MyConnectionStats(const SharedPointer<Clock>& clock) : connTimer_(clock) {}
  ~MyConnectionStats() {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    magic_ = 0;
  }
  void SetDescription(const std::string& text) {
    // The text is made before the lock is taken and swapped in, which leaves the old text in this
    // local to be freed once the lock is gone.
    Text t = MakeText(text);
    boost::unique_lock<boost::shared_mutex> lock(mutex_);
    description_.swap(t);
  }
  void AddMessage(const std::string& text) { AddTimedMessage(mutex_, messages_, text); }
  // Leaving an active state records how long the connection lasted.
  void SetState(uint32_t newState) {
    // The time is stored on every change out of a live state, also from connecting to connected,
    // so the last store before DISCONNECTED is the one that remains. The timer itself starts in
    // ResetForOpen.
    const uint32_t old = state_.load();
    if (old != CONNECTION_STATE_UNSET && old != CONNECTION_STATE_DISCONNECTED) {
      connTimeMS_.store(connTimer_.GetElapsedTimeMS());
    }
    state_.exchange(newState);
  }
  // Used after the loop has been shut down, for sockets nobody else will move on any more. An
  // unset or already disconnected socket keeps its state and its recorded time.
  void SetDisconnectedIfActive() {
    const uint32_t old = state_.load();
    if (old == CONNECTION_STATE_CONNECTING || old == CONNECTION_STATE_CONNECTED ||
        old == CONNECTION_STATE_DISCONNECTING) {
      SetState(CONNECTION_STATE_DISCONNECTED);
    }
  }

  mutable boost::shared_mutex mutex_;
  // Given on the loop when the socket opens, read by statistics snapshots on any thread.
  std::atomic<uint64_t> connID_{0};
  Text description_;
  std::atomic<uint32_t> state_{CONNECTION_STATE_UNSET};
  uint32_t authState_ = 0;
  Timer connTimer_;
  std::atomic<int64_t> connTimeMS_{0};
  std::list<Text> messages_;
  std::atomic<uint64_t> connCounter_{0};
  CommonStats common_;
  uint32_t magic_ = kMagic;
};

// The session's statistics record.
class MySessionStats : public Session::Stats {
 public:
  explicit MySessionStats(const SharedPointer<Clock>& clock) : sessionTimer_(clock) {}
  ~MySessionStats() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    magic_ = 0;
  }
  void SetDescription(const std::string& text) {
    Text t = MakeText(text);
    boost::unique_lock<boost::shared_mutex> lock(mutex_);
    description_.swap(t);
  }
  // Reads the atomic without a lock. Changes go through SetSessionState and SetSessionStateIfNot,
  // which pair them with the change counter.
  int32_t GetState() const { return state_.load(); }

  mutable boost::shared_mutex mutex_;
  Text description_;
  std::atomic<int32_t> state_{Session::STATE_UNSET};
  int32_t connMode_ = 0;
  Timer sessionTimer_;
  std::list<Text> messages_;
  std::atomic<uint64_t> openSuccessCounter_{0};
  std::atomic<uint64_t> openFailureCounter_{0};
  std::atomic<uint64_t> connAcceptCounter_{0};
  std::atomic<uint64_t> connRejectCounter_{0};
  std::atomic<uint64_t> connFailureCounter_{0};
  CommonStats common_;
  uint32_t magic_ = kMagic;
};

// Address, port and the multicast flag of one side are replaced in a single hold, so a reader does
// not see the address of one end point with the port of another. An empty address still makes a
// text object.
void SetAddress(SocketConfig& config, bool local, const std::string& address, int32_t port, bool multicast) {
  Text text = MakeText(address);
  SocketConfig::Lock::Exclusive ex(config);
  auto& c = ex.GetRef();
  if (local) {
    c.localAddress = text;
    c.localPort = port;
    c.localIsMulticast = multicast;
  } else {
    c.remoteAddress = text;
    c.remotePort = port;
    c.remoteIsMulticast = multicast;
  }
}

// A list behind a plain mutex, for the lists the writer and the loop hand items over
// through on every write: each hold is a push, a pop or a splice.
template <typename T>
class MutexList {
 public:
  struct Lock {
    class Exclusive {
     public:
      // The reference from GetRef may be used only while this object lives, because its destructor
      // is what releases the mutex.
      explicit Exclusive(MutexList& list) : list_(list), hold_(list.mutex_) {}
      std::list<T>& GetRef() const { return list_.items_; }

     private:
      MutexList& list_;
      std::lock_guard<std::mutex> hold_;
    };
  };

 private:
  std::mutex mutex_;
  std::list<T> items_;
};

// ---------------------------------------------------------------------------------------
// Buffers handed to libuv. The storage starts with 8 bytes that point back to the buffer,
// so the buffer behind a libuv descriptor is one read away.

class UVBuffer {
 public:
  class Manager;

  // The room for data, without the pointer header: storage of 1508 bytes has a capacity of 1500
  // where pointers take 8 bytes. Without storage it is 0.
  uint64_t Capacity() const { return storageSize_ < sizeof(headerPtr_) ? 0 : storageSize_ - sizeof(headerPtr_); }
  uint8_t* Data() const { return storage_ == nullptr ? nullptr : storage_ + sizeof(headerPtr_); }
  uint64_t DataSize() const { return dataSize_; }
  uint64_t IncRefCounter() { return refCounter_.fetch_add(1) + 1; }
  uint64_t GetRefCounter() const { return refCounter_.load(); }

  // Steps back from the data pointer to the header. This works for a descriptor whose base is the
  // start of Data(), and not for a slice further inside the buffer, as the datagrams of a batch
  // are.
  static UVBuffer* GetUVBuffer(const uv_buf_t* buf) {
    if (buf == nullptr || buf->base == nullptr) return nullptr;
    UVBuffer* result = nullptr;
    std::memcpy(&result, buf->base - sizeof(headerPtr_), sizeof(result));
    ZVMAF_INTEGRITY_CHECK(result->magic_ == kMagic);
    return result;
  }

  // Throws away the present contents and makes new storage; it may run only while nobody holds a
  // reference, since DeleteStorage insists on a count of zero.
  void SetDataSizeAndResizeBufferIfNeeded(uint64_t requiredBufferSize);
  void DeleteStorage();

  Manager* manager_ = nullptr;
  UVBuffer* headerPtr_ = nullptr;
  uint64_t storageSize_ = 0;
  uint8_t* storage_ = nullptr;
  uint64_t dataSize_ = 0;
  std::atomic<uint64_t> refCounter_{0};
  uint32_t magic_ = kMagic;
};

// Hands out buffers with one reference and takes them back when the last reference goes. It must
// outlive its buffers, which point back to it, and its destructor checks that they have all
// returned.
class UVBuffer::Manager {
 public:
  Manager(uint64_t defaultBufferSize, uint64_t maxFreeBufferSize, uint64_t maxFreeBuffers)
      : defaultBufferSize_(defaultBufferSize), maxFreeBufferSize_(maxFreeBufferSize), maxFreeBuffers_(maxFreeBuffers) {}
  ~Manager();

  UVBuffer* AllocateBuffer(uint64_t size);
  UVBuffer* AllocateBuffer(uint64_t size, uv_buf_t* uvBufferT);
  void FreeBuffer(UVBuffer* uvBuffer);
  // Keeps the allocated totals in step with the storage. It reads the capacity from the buffer, so
  // it has to be called while the storage size is set: after an allocation and before a deletion.
  void InformedFromUVBuffer(UVBuffer* uvBuffer, bool added) {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    ZVMAF_ASSERT(uvBuffer != nullptr);
    if (added) {
      BufferAccountingAdd(stats_, uvBuffer->Capacity());
    } else {
      BufferAccountingRemove(stats_, uvBuffer->Capacity());
    }
  }
  BufferStatsRecord GetStats() const {
    BufferStats::Lock::Shared sh(stats_);
    return sh.GetRef();
  }

  std::atomic<bool> destructorRunning_{false};
  BufferStats stats_;
  const uint64_t defaultBufferSize_;
  const uint64_t maxFreeBufferSize_;
  const uint64_t maxFreeBuffers_;
  // Used as a stack: FreeBuffer pushes to the front and AllocateBuffer takes from the front, so
  // the buffer returned last is reused first.
  MutexList<UVBuffer*> freeList_;
  uint32_t magic_ = kMagic;

 private:
  // The storage goes before the object, because its deletion reports to the manager through the
  // buffer's fields.
  void Destroy(UVBuffer* uvBuffer) {
    ZVMAF_INTEGRITY_CHECK(uvBuffer->magic_ == kMagic);
    uvBuffer->magic_ = 0;
    uvBuffer->DeleteStorage();
    delete uvBuffer;
  }
};

void UVBuffer::DeleteStorage() {
  // Resizing and destroying both come through here, and either would pull the memory from under a
  // holder.
  ZVMAF_ASSERT(refCounter_ == 0);
  if (storage_ == nullptr) return;
  ZVMAF_ASSERT(storageSize_ >= sizeof(headerPtr_));
  // Has to come before the size is cleared below: the manager subtracts the capacity, which is
  // computed from that size.
  if (manager_ != nullptr) manager_->InformedFromUVBuffer(this, false);
  delete[] storage_;
  storage_ = nullptr;
  storageSize_ = 0;
  dataSize_ = 0;
}

void UVBuffer::SetDataSizeAndResizeBufferIfNeeded(uint64_t requiredBufferSize) {
  DeleteStorage();
  // Room for the header is added to the request, and the assertion below rejects a request of 0 as
  // well as one so large that the sum wraps.
  const uint64_t newSize = requiredBufferSize + sizeof(headerPtr_);
  ZVMAF_ASSERT(newSize > sizeof(headerPtr_));
  storage_ = new uint8_t[newSize];
  // Writes the buffer's own address in front of the data, where GetUVBuffer finds it. New storage
  // needs it again, so it belongs to each allocation of storage.
  std::memcpy(storage_, &headerPtr_, sizeof(headerPtr_));
  storageSize_ = newSize;
  dataSize_ = requiredBufferSize;
  if (manager_ != nullptr) manager_->InformedFromUVBuffer(this, true);
  ZVMAF_ASSERT(requiredBufferSize + sizeof(headerPtr_) <= storageSize_);
}

UVBuffer* UVBuffer::Manager::AllocateBuffer(uint64_t size) {
  UVBuffer* newBuffer = nullptr;
  {
    MutexList<UVBuffer*>::Lock::Exclusive ex(freeList_);
    if (!ex.GetRef().empty()) {
      newBuffer = ex.GetRef().front();
      ex.GetRef().pop_front();
      ZVMAF_ASSERT(newBuffer != nullptr);
      // Both lists' figures change while the free list is locked, so the free totals cannot drop
      // below what the list holds.
      FreeBufferAccountingRemove(stats_, newBuffer->Capacity());
    }
  }
  if (newBuffer == nullptr) {
    newBuffer = new UVBuffer();
    newBuffer->manager_ = this;
    newBuffer->headerPtr_ = newBuffer;
    // A new buffer gets at least the default size even for a small request, so it can serve larger
    // ones later: 100 bytes asked of a 1500-byte default allocates 1500.
    newBuffer->SetDataSizeAndResizeBufferIfNeeded(std::max(defaultBufferSize_, size));
  }
  // A reused buffer may be too small. One with 1500 bytes of room asked for 2000 has 1508 bytes of
  // storage, less than the 2008 needed, and gets new storage of exactly that size.
  if (newBuffer->storage_ == nullptr || newBuffer->storageSize_ < size + sizeof(UVBuffer*)) {
    newBuffer->SetDataSizeAndResizeBufferIfNeeded(size);
  }
  // The data size is the size asked for and not the capacity; write requests take their length
  // from it.
  newBuffer->dataSize_ = size;
  // The count has to be 0 up to here, in a fresh buffer as in one from the free list; any other
  // result means that somebody still uses it.
  const uint64_t refs = newBuffer->IncRefCounter();
  ZVMAF_ASSERT_TEXT(refs == 1, "newBuffer->IncRefCounter() == 1");
  return newBuffer;
}

// Also fills the libuv descriptor, with the base just behind the header so that the buffer can be
// found again from the descriptor alone.
UVBuffer* UVBuffer::Manager::AllocateBuffer(uint64_t size, uv_buf_t* uvBufferT) {
  UVBuffer* newBuffer = AllocateBuffer(size);
  ZVMAF_ASSERT(newBuffer != nullptr);
  ZVMAF_ASSERT(uvBufferT != nullptr);
  uvBufferT->len = static_cast<size_t>(newBuffer->dataSize_);
  uvBufferT->base = reinterpret_cast<char*>(newBuffer->Data());
  return newBuffer;
}

// Drops one reference. Whoever called AllocateBuffer or IncRefCounter owes one call.
void UVBuffer::Manager::FreeBuffer(UVBuffer* uvBuffer) {
  ZVMAF_ASSERT(uvBuffer != nullptr);
  ZVMAF_ASSERT_TEXT(uvBuffer->manager_ == this, "self_ == this");
  ZVMAF_ASSERT(uvBuffer->GetRefCounter() > 0);
  // fetch_sub answers the value before the subtraction: 2 means another holder remains, 1 means
  // this was the last and the buffer may be reused or destroyed.
  if (uvBuffer->refCounter_.fetch_sub(1) > 1) return;
  // Large buffers are not kept, and neither are those that find the free list full; both fall
  // through to Destroy. The byte limit is compared with the capacity and not with the data last
  // stored.
  if (uvBuffer->Capacity() <= maxFreeBufferSize_) {
    MutexList<UVBuffer*>::Lock::Exclusive ex(freeList_);
    if (ex.GetRef().size() < maxFreeBuffers_) {
      ex.GetRef().push_front(uvBuffer);
      FreeBufferAccountingAdd(stats_, uvBuffer->Capacity());
      return;
    }
  }
  Destroy(uvBuffer);
}

UVBuffer::Manager::~Manager() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  bool expected = false;
  const bool first = destructorRunning_.compare_exchange_strong(expected, true);
  ZVMAF_ASSERT_TEXT(first, "destructorRunning_.compare_exchange_strong(expected, true)");
  // The list is emptied under its lock and the buffers are destroyed outside it.
  std::list<UVBuffer*> local;
  {
    MutexList<UVBuffer*>::Lock::Exclusive ex(freeList_);
    local.swap(ex.GetRef());
  }
  for (UVBuffer* uvBuffer : local) {
    ZVMAF_ASSERT(uvBuffer != nullptr);
    FreeBufferAccountingRemove(stats_, uvBuffer->Capacity());
    Destroy(uvBuffer);
  }
  magic_ = 0;
  BufferStats::Lock::Shared sh(stats_);
  // A figure left over here means a buffer was not given back. That is why the session releases
  // its sockets, write requests and receive buffer before the managers go.
  ZVMAF_ASSERT_TEXT(BufferStatsRecord::IsEmpty(sh.GetRef()), "UVBuffer::Manager::Stats::IsEmpty(stats_)");
}

// Holds one buffer of a manager for a scope.
class AllocatorRAII {
 public:
  AllocatorRAII(UVBuffer::Manager& manager, uint64_t size) : manager_(manager), uvBuffer_(manager.AllocateBuffer(size)) {
    ZVMAF_ASSERT(uvBuffer_ != nullptr);
  }
  // Gives back this scope's reference only; a write request made from the buffer meanwhile has its
  // own and keeps the buffer in use.
  ~AllocatorRAII() { manager_.FreeBuffer(uvBuffer_); }
  UVBuffer* Get() const { return uvBuffer_; }

 private:
  UVBuffer::Manager& manager_;
  UVBuffer* uvBuffer_;
};

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------
// Socket objects. A UVSocket is one libuv handle (or one UDP peer of a listener) and the
// connection users see. Containers hold it through an Owner; dropping the last Owner closes
// the handle, and the socket keeps itself alive until libuv has called its close callback.

class UVSocket;
using UVSocketPtr = SharedPointer<UVSocket>;

// A resolved end point in the form libuv takes.
class EndPoint {
 public:
  // The conversion can fail, which leaves valid false. DoResolver and InterfaceEndPoint check it
  // before they pass an end point on, since SockAddr has nothing useful to return otherwise.
  explicit EndPoint(const Resolver::EndPoint& resolved) : endPoint(resolved) {
    valid = endPoint.ToSAStorage(saStorage);
    if (valid) {
      ZVMAF_ASSERT(saStorage.addrLen > 0);
      ZVMAF_ASSERT(saStorage.GetSockAddrPtr() != nullptr);
    }
  }
  ~EndPoint() {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    magic_ = 0;
  }
  const struct sockaddr* SockAddr() const { return const_cast<Resolver::EndPoint::SAStorage&>(saStorage).GetSockAddrPtr(); }
  bool IsIPv6() const { return endPoint.ipStack == Resolver::IPSTACK_IPV6; }

  Resolver::EndPoint endPoint;
  Resolver::EndPoint::SAStorage saStorage;
  bool valid = false;
  uint32_t magic_ = kMagic;
};
using EndPointPtr = SharedPointer<EndPoint>;
using EndPointList = std::list<EndPointPtr>;

// The life of one handle. The flags go from fresh to initialised, closing and closed, and are
// changed under the socket's condition; Reset brings a closed one back to fresh so that the main
// socket can be opened again.
struct SocketState {
  // Fresh: not initialised. Open: initialised. Closing, then closed once libuv said so.
  bool IsInitialized() const { return initialized == 1; }
  bool IsClosing() const { return closing == 1; }
  bool IsClosed() const { return closed == 1; }
  // True when libuv holds no pointer to the storage below: either no handle was ever made or its
  // close callback has run. Only then may the object be reused or destroyed.
  bool IsProperlyShutdown() const { return !IsInitialized() || IsClosed(); }
  void Reset() {
    ZVMAF_ASSERT(IsProperlyShutdown());
    type = 0;
    initialized = closing = closed = 0;
    uvTCP_ = nullptr;
    uvUDP_ = nullptr;
    statusText_.clear();
  }

  uint32_t type = 0;
  int initialized = 0;
  int closing = 0;
  int closed = 0;
  int64_t closedTimeMS_ = 0;
  // The handles live inside the socket, and libuv uses them until the close callback. This is why
  // the socket has to stay alive that long.
  uv_tcp_t tcpStorage{};
  uv_udp_t udpStorage{};
  uv_tcp_t* uvTCP_ = nullptr;
  uv_udp_t* uvUDP_ = nullptr;
  std::string statusText_;
};

struct UDPSocketTracker {
  explicit UDPSocketTracker(const SharedPointer<Clock>& clock) : silenceTimer(clock) {}
  void Reset() {
    connected = multicastRecv = multicastSend = false;
    group.clear();
    peer.reset();
    recvCount.store(0);
    lastSeenCount = 1;
    sourceFilter.reset();
  }
  bool connected = false;
  bool multicastRecv = false;
  bool multicastSend = false;
  std::string group;
  EndPointPtr peer;
  Timer silenceTimer;
  std::atomic<uint64_t> recvCount{0};
  uint64_t lastSeenCount = 1;
  // Sources a listener takes datagrams from when it cannot connect to its peer: the ssm
  // source after a failed source-specific join, or the configured remote hosts of a
  // multicast listener. Empty: any source. A port of 0 matches every port.
  SharedPointer<std::vector<std::pair<std::string, int32_t>>> sourceFilter;
};

struct TCPSocketTracker {
  void Reset() { connectPending = connected = false; }
  bool connectPending = false;
  bool connected = false;
  // Belongs to libuv from uv_tcp_connect until the connect callback; it lies in the socket, so it
  // shares the socket's extended life.
  uv_connect_t connectRequest{};
};

class UVSocket : public Connection {
 public:
  class Owner;

  // What the authorisation callback gets to see: the connection, and two callback slots it may
  // change during the call. The slots are used afterwards too: the receive callback for data, the
  // authorisation callback to announce the end of the connection.
  class AuthorizeRequest : public Connection::AuthorizeRequest {
   public:
    ~AuthorizeRequest() override {
      ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
      magic_ = 0;
    }
    void Initialize(const UVSocketPtr& socket) {
      ZVMAF_ASSERT(owner_ == nullptr);
      // Held weakly, since this object is a member of the very socket it refers to and a counted
      // reference would keep the socket alive for ever.
      socketRef_ = socket;
      owner_ = socket.Get();
      ZVMAF_ASSERT(owner_ != nullptr);
    }
    // Makes a counted handle, which lets the receiver keep the connection object beyond the
    // callback. The socket must still have an owner of some kind, or the assertion stops the
    // process.
    SharedPointer<Connection> GetConnection() override {
      SharedPointer<Connection> result(socketRef_.lock());
      ZVMAF_ASSERT(result.HasObject());
      return result;
    }
    Connection* GetConnectionObject() override;
    bool ResetReceiveCB() override {
      // Outside a call the slot stays as it is and the answer is false. This restricts changes to
      // the thread that is running the callback at the moment.
      if (currentlyCallingAuthCB) receiveCB_ = nullptr;
      return currentlyCallingAuthCB;
    }
    bool SetReceiveCB(const ReceiveCallback& callback) override {
      if (currentlyCallingAuthCB) receiveCB_ = callback;
      return currentlyCallingAuthCB;
    }
    bool ResetAuthCB() override {
      if (currentlyCallingAuthCB) authCB_ = nullptr;
      return currentlyCallingAuthCB;
    }
    bool SetAuthCB(const AuthorizeCallback& callback) override {
      if (currentlyCallingAuthCB) authCB_ = callback;
      return currentlyCallingAuthCB;
    }
    // Calls the authorisation callback with the slots above enabled.
    bool Call() {
      ZVMAF_ASSERT(!currentlyCallingAuthCB);
      // Works on a copy, because the callback may replace or clear authCB_ while it runs, which
      // would otherwise destroy the function being executed.
      AuthorizeCallback callback = authCB_;
      currentlyCallingAuthCB = true;
      const bool result = callback(*this);
      currentlyCallingAuthCB = false;
      return result;
    }

    std::weak_ptr<UVSocket> socketRef_;
    UVSocket* owner_ = nullptr;
    bool currentlyCallingAuthCB = false;
    AuthorizeCallback authCB_;
    ReceiveCallback receiveCB_;
    uint32_t magic_ = kMagic;
  };

  UVSocket(Session::PIMPL* session, const SharedPointer<Clock>& clock)
      : clock_(clock), session_(session), connStats_(clock), udp_(clock) {}
  // May run on the loop, the worker or a thread that held a connection handle, whichever lets go
  // last.
  ~UVSocket() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    // Taking the lock once waits for a thread that is still about to leave a hold on it.
    cond_.Lock();
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    magic_ = 0;
    cond_.UnLock();
    // Destroying an open handle would leave libuv with a pointer into freed memory.
    ZVMAF_ASSERT(socket_.IsProperlyShutdown());
  }

  // The way from a libuv callback back to the socket: SocketOpen stored the pointer in the
  // handle's data field.
  static UVSocket* GetSelfInUVLoopCB(const uv_handle_t* uvHandle) {
    ZVMAF_ASSERT(uvHandle != nullptr);
    auto* self_ = static_cast<UVSocket*>(uvHandle->data);
    ZVMAF_ASSERT(self_ != nullptr);
    ZVMAF_INTEGRITY_CHECK(self_->magic_ == kMagic);
    return self_;
  }

  // The number stays 0 until the first opening; ready-made sockets in the pool have none yet.
  uint64_t GetConnID() const override { return connStats_.connID_; }
  uint32_t GetState() const override { return connStats_.state_.load(); }
  Text GetLocalAddress() const override {
    SocketConfig::Lock::Shared sh(connStats_.common_.socketConfig);
    return sh.GetRef().localAddress;
  }
  uint16_t GetLocalPort() const override {
    SocketConfig::Lock::Shared sh(connStats_.common_.socketConfig);
    return static_cast<uint16_t>(sh.GetRef().localPort);
  }
  Text GetRemoteAddress() const override {
    SocketConfig::Lock::Shared sh(connStats_.common_.socketConfig);
    return sh.GetRef().remoteAddress;
  }
  uint16_t GetRemotePort() const override {
    SocketConfig::Lock::Shared sh(connStats_.common_.socketConfig);
    return static_cast<uint16_t>(sh.GetRef().remotePort);
  }

  // A counted pointer to this socket, or an empty one when its destruction has already begun.
  UVSocketPtr Strong() const { return UVSocketPtr(weakSelf_.lock()); }
  // Null for a socket without a handle of its own, such as the one that stands for a single UDP
  // source of a listener.
  uv_handle_t* Handle() const {
    if (socket_.uvTCP_ != nullptr) return reinterpret_cast<uv_handle_t*>(socket_.uvTCP_);
    return reinterpret_cast<uv_handle_t*>(socket_.uvUDP_);
  }

  // Still true while the handle is closing, so the worker does not ask for a new main socket until
  // libuv has finished with the old one.
  bool SocketIsRunning() {
    ConditionalVariable::LockGuard guard(cond_, true, -1);
    return socket_.IsInitialized() && !socket_.IsClosed();
  }
  // Stricter than SocketIsRunning: a closing socket or one without an owner takes no more writes.
  // A UDP source of a listener has no handle and is therefore not writable either.
  bool SocketIsWritable() {
    ConditionalVariable::LockGuard guard(cond_, true, -1);
    return socket_.IsInitialized() && !socket_.IsClosed() && !socket_.IsClosing() && !ownerReleased_;
  }
  bool SocketIsClosing() {
    ConditionalVariable::LockGuard guard(cond_, true, -1);
    return socket_.IsClosing();
  }

  // Brings the state of a fresh or closed socket back to fresh and counts a new opening.
  void ResetForOpen(uint32_t protocol) {
    // The caller holds the socket's condition. Called by SocketOpen for sockets with a handle and
    // by SocketOpenUDPReaderConnection for those without one.
    ZVMAF_ASSERT(socket_.IsProperlyShutdown());
    socket_.Reset();
    udp_.Reset();
    tcp_.Reset();
    ZVMAF_ASSERT(!socket_.IsInitialized());
    // The number is given once and survives a reopening, so a main socket that reconnects keeps
    // its identity while connCounter_ shows how often it was opened.
    if (connStats_.connID_ == 0) connStats_.connID_ = NextConnectionID();
    ZVMAF_ASSERT(connStats_.connID_ != 0);
    connStats_.connTimer_.Reset();
    connStats_.state_.exchange(CONNECTION_STATE_CONNECTING);
    connStats_.connCounter_.fetch_add(1);
    SocketConfig::Lock::Exclusive ex(connStats_.common_.socketConfig);
    ex.GetRef().protocol = protocol;
  }

  // Makes the handle on the loop and must run on the loop thread. On failure the reason stays in
  // statusText_, which the caller reports, and the socket is not initialised, so nothing has to be
  // closed.
  bool SocketOpen(uint32_t type, uv_loop_t* loop) {
    ConditionalVariable::LockGuard guard(cond_, true, -1);
    // Checked under the lock: a handle that is still closing must not be initialised a second
    // time.
    if (!socket_.IsProperlyShutdown()) {
      socket_.statusText_ = "SocketOpen:ERROR:Socket is not Shutdown Properly.";
      connStats_.AddMessage(socket_.statusText_);
      return false;
    }
    ResetForOpen(type);
    socket_.type = type;
    int r = 0;
    uv_handle_t* handle = nullptr;
    if (type == SOCKET_TYPE_TCP) {
      r = uv_tcp_init(loop, &socket_.tcpStorage);
      handle = reinterpret_cast<uv_handle_t*>(&socket_.tcpStorage);
    } else if (type == SOCKET_TYPE_UDP) {
      // Datagrams are taken in batches (recvmmsg): one system call and one buffer for many.
      r = uv_udp_init_ex(loop, &socket_.udpStorage, AF_UNSPEC | UV_UDP_RECVMMSG);
      handle = reinterpret_cast<uv_handle_t*>(&socket_.udpStorage);
    } else {
      socket_.statusText_ = "SocketOpen:ERROR:Invalid State(Invalid/Unsupported IPProtocol).";
      connStats_.AddMessage(socket_.statusText_);
      return false;
    }
    const char* kind = type == SOCKET_TYPE_TCP ? "TCPSocketOpen" : "UDPSocketOpen";
    if (r != 0) {
      socket_.statusText_ = std::string(kind) + ":ERROR:" + UVUtils::UVErrorToString(r) + ".";
      connStats_.AddMessage(socket_.statusText_);
      ZVMAF_ASSERT(!socket_.IsInitialized());
      return false;
    }
    // Set only after libuv accepted the handle, since this flag is what makes SocketCloseActual
    // call uv_close.
    socket_.initialized = 1;
    if (type == SOCKET_TYPE_TCP) {
      socket_.uvTCP_ = &socket_.tcpStorage;
    } else {
      socket_.uvUDP_ = &socket_.udpStorage;
    }
    // Needed before the first callback can run, because the callbacks find their socket through
    // this field.
    handle->data = this;
    ZVMAF_ASSERT_TEXT(GetSelfInUVLoopCB(handle) == this, "UVSocket::GetUVSocket(uvHandlePtr) == this");
    socket_.statusText_ = std::string(kind) + ":SUCCESS";
    connStats_.AddMessage(socket_.statusText_);
    return true;
  }

  void SocketClose() {
    ConditionalVariable::LockGuard guard(cond_, true, -1);
    SocketCloseActual();
  }

  void SocketCloseActual() {
    // Shared by SocketClose and the owner's destructor, which has more to do in the same hold. It
    // may be called repeatedly; a second call does not close the handle again.
    ZVMAF_ASSERT(cond_.IHoldLock());
    // A socket that already counts as disconnected keeps that state, as a rejected main socket
    // does.
    if (connStats_.state_.load() != CONNECTION_STATE_DISCONNECTED) {
      connStats_.SetState(CONNECTION_STATE_DISCONNECTING);
    }
    // Starts the close; libuv finishes it later by calling SocketCloseUVLoopCB from the loop. The
    // flag set below keeps a second uv_close away, which libuv does not allow.
    if (socket_.IsInitialized() && !socket_.IsClosed() && !socket_.IsClosing()) {
      connStats_.AddMessage("Closing Socket.");
      uv_handle_t* uvHandle = Handle();
      ZVMAF_ASSERT(uvHandle != nullptr);
      uv_close(uvHandle, &UVSocket::SocketCloseUVLoopCB);
      ZVMAF_ASSERT(uv_is_closing(uvHandle) != 0);
      socket_.closing = 1;
      return;
    }
    // The close is under way, and its callback will record the time.
    if (socket_.IsInitialized() && !socket_.IsClosed()) return;
    // Reached by a socket without a handle or one already closed. The time is noted here because
    // no close callback is going to do it, and the history of disconnected connections needs it.
    if (!socket_.IsClosing() && socket_.closedTimeMS_ == 0) socket_.closedTimeMS_ = clock_->NowMS();
  }

  static void SocketCloseUVLoopCB(uv_handle_t* uvHandle) { GetSelfInUVLoopCB(uvHandle)->SocketCloseUVLoopCBActual(); }

  void SocketCloseUVLoopCBActual() {
    cond_.Lock();
    // Exactly one close callback is expected for each opening.
    ZVMAF_ASSERT(!socket_.IsProperlyShutdown());
    ZVMAF_ASSERT(socket_.IsClosing());
    ZVMAF_ASSERT(!socket_.IsClosed());
    socket_.closed = 1;
    connStats_.AddMessage("Socket Closed.");
    if (socket_.closedTimeMS_ == 0) socket_.closedTimeMS_ = clock_->NowMS();
    // With the owner gone, the reference to itself was the last thing the library kept. While an
    // owner remains the reference stays, and the socket may be opened again.
    if (ownerReleased_) {
      ZVMAF_ASSERT(uvLoopCloseLifeTimeExtender_.HasObject());
      // Moved into a local so that the lock can be released first: letting go may run the
      // destructor, which takes this same lock. No member may be touched after that.
      UVSocketPtr last = std::move(uvLoopCloseLifeTimeExtender_);
      cond_.UnLock();
      last.reset();  // may destroy this socket
      return;
    }
    cond_.UnLock();
  }

  int64_t ClosedTimeMS() {
    ConditionalVariable::LockGuard guard(cond_, true, -1);
    return socket_.closedTimeMS_;
  }

  // The session's clock: the connection time, the UDP silence and the close time run on it.
  const SharedPointer<Clock> clock_;
  SessionCond cond_;
  // The socket's reference to itself, set in MakeUVSocket. It is dropped when the owner has gone
  // and the handle is closed, in whichever order the two happen.
  UVSocketPtr uvLoopCloseLifeTimeExtender_;
  std::weak_ptr<UVSocket> weakSelf_;
  // Set once by the owner's destructor, under the condition. It refuses further writes and tells
  // the close callback to drop the self-reference.
  bool ownerReleased_ = false;
  Session::PIMPL* const session_;
  SocketState socket_;
  MyConnectionStats connStats_;
  UDPSocketTracker udp_;
  TCPSocketTracker tcp_;
  AuthorizeRequest authorizeRequest_;
  uint32_t magic_ = kMagic;
};

Connection* UVSocket::AuthorizeRequest::GetConnectionObject() { return owner_; }

// The lists hold this instead of the socket, so that a plain counted pointer, as in a write
// request or a user's handle, does not keep the connection open. Copies of an OwnerPtr share one
// Owner, and the last one to go closes the socket.
class UVSocket::Owner {
 public:
  explicit Owner(const UVSocketPtr& socket) : uvSocketHandle_(socket) { ZVMAF_ASSERT(uvSocketHandle_.HasObject()); }
  // Starts uv_close when the handle is still open, and so belongs on the loop thread unless the
  // socket is closed already or the loop has stopped.
  ~Owner() {
    ZVMAF_ASSERT(uvSocketHandle_.HasObject());
    UVSocket& s = *uvSocketHandle_;
    s.cond_.Lock();
    s.SocketCloseActual();
    s.ownerReleased_ = true;
    UVSocketPtr last;
    // Nothing is left for a close callback to do: the handle is closed or was never made, so the
    // self-reference is dropped here instead.
    if (s.socket_.IsProperlyShutdown() && s.uvLoopCloseLifeTimeExtender_.HasObject()) {
      last = std::move(s.uvLoopCloseLifeTimeExtender_);
    }
    // The lock is released before the references go, since the last of them runs the destructor,
    // which locks the same condition.
    s.cond_.UnLock();
    last.reset();
    uvSocketHandle_.reset();
  }
  UVSocket* Get() const { return uvSocketHandle_.Get(); }
  const UVSocketPtr& Socket() const { return uvSocketHandle_; }

 private:
  UVSocketPtr uvSocketHandle_;
};
using OwnerPtr = SharedPointer<UVSocket::Owner>;
using OwnerList = std::list<OwnerPtr>;
using GuardedOwnerList = SharedMutexObject<OwnerList>;

// For places where an empty entry would be a programming error: it stops the process instead of
// returning null.
UVSocket* GetVerifiedOrAbort(const OwnerPtr& owner) {
  UVSocket* uvSocketPtr = owner.HasObject() ? owner->Get() : nullptr;
  ZVMAF_ASSERT(uvSocketPtr != nullptr);
  return uvSocketPtr;
}

OwnerPtr MakeUVSocket(Session::PIMPL* session, const SharedPointer<Clock>& clock) {
  UVSocketPtr newUVSocket(new UVSocket(session, clock));
  ZVMAF_ASSERT(newUVSocket.HasObject());
  // The three links are set by hand after construction, because they need the counted pointer that
  // exists only now.
  newUVSocket->authorizeRequest_.Initialize(newUVSocket);
  newUVSocket->weakSelf_ = newUVSocket;
  // A deliberate cycle: from here on the socket lives until its Owner is gone and its handle
  // closed. A socket must therefore get an Owner right away, as the next line does.
  newUVSocket->uvLoopCloseLifeTimeExtender_ = newUVSocket;
  OwnerPtr result(new UVSocket::Owner(newUVSocket));
  ZVMAF_ASSERT(result.HasObject());
  ZVMAF_ASSERT(result->Get() != nullptr);
  return result;
}

// ---------------------------------------------------------------------------------------
// Pooled write requests: a buffer and the socket it goes to.

class WriteRequest {
 public:
  // Set once, as the request keeps its address through all its uses; the write callback gets back
  // to the request this way.
  WriteRequest() { uvWrite_.data = this; }
  ~WriteRequest() {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    magic_ = 0;
    // A request deleted while still queued gives its buffer back here; the buffer's manager must
    // still exist then.
    if (uvBuffer_ != nullptr) ReleaseRequest();
  }
  bool IsUnUsed() const { return uvBuffer_ == nullptr || !uvSocket_.HasObject(); }
  // Binds a free request to a socket and a buffer. The counted socket pointer keeps the socket
  // object alive until the write has ended, even if its connection is dropped meanwhile.
  void NewRequest(UVSocketPtr socket, UVBuffer* uvBuffer) {
    ZVMAF_ASSERT(uvBuffer != nullptr);
    ZVMAF_ASSERT(!uvSocket_.HasObject());
    ZVMAF_ASSERT(uvBuffer_ == nullptr);
    uvSocket_ = std::move(socket);
    uvBuffer_ = uvBuffer;
    ZVMAF_ASSERT_TEXT(uvBuffer->manager_ != nullptr, "self_ != NULL");
    const uint64_t refs = uvBuffer->IncRefCounter();
    // The caller holds a reference of its own during this call, so the result is at least 2. A
    // result of 1 would mean a buffer that was already free.
    ZVMAF_ASSERT_TEXT(refs > 1, "uvBuffer->IncRefCounter() > 1");
    uvBufT_.base = reinterpret_cast<char*>(uvBuffer->Data());
    uvBufT_.len = static_cast<size_t>(uvBuffer->DataSize());
    ZVMAF_ASSERT(uvBufT_.base != nullptr);
    ZVMAF_ASSERT(uvBufT_.len > 0);
  }
  void ReleaseRequest() {
    ZVMAF_ASSERT(uvSocket_.HasObject());
    ZVMAF_ASSERT(uvBuffer_ != nullptr);
    ZVMAF_ASSERT_TEXT(uvBuffer_->manager_ != nullptr, "self_ != NULL");
    // Other requests may share the buffer, as in a listener's write to several connections; it
    // becomes free with the last of them.
    uvBuffer_->manager_->FreeBuffer(uvBuffer_);
    uvBuffer_ = nullptr;
    // May destroy the socket, so callers finish their accounting on it before they release the
    // request.
    uvSocket_.reset();
    uvBufT_.base = nullptr;
    uvBufT_.len = 0;
  }
  static WriteRequest* GetWriteRequest(uv_write_t* uvWriteT) {
    ZVMAF_ASSERT(uvWriteT != nullptr);
    return static_cast<WriteRequest*>(uvWriteT->data);
  }

  UVSocketPtr uvSocket_;
  UVBuffer* uvBuffer_ = nullptr;
  uv_write_t uvWrite_{};
  uv_buf_t uvBufT_{nullptr, 0};
  uint32_t magic_ = kMagic;
};
using WriteRequestList = MutexList<WriteRequest*>;

// ---------------------------------------------------------------------------------------
// A loop callback that other threads fire by its id.

class UVASync {
 public:
  using Function = std::function<void(const UVASync&)>;
  UVASync(uint64_t cbID, Function function) : cbID_(cbID), cbFunction_(std::move(function)) {}
  ~UVASync() {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    magic_ = 0;
  }
  // Runs before the loop thread starts; uv_async_init is not meant to be called from another
  // thread while the loop runs.
  int Initialize(uv_loop_t* loop) {
    ZVMAF_ASSERT(!IsInitialized());
    ZVMAF_ASSERT(!IsClosing());
    ZVMAF_ASSERT(!IsClosed());
    const int r = uv_async_init(loop, &uvAsync_, &UVASync::UVASyncCB);
    if (r != 0) return r;
    uvAsync_.data = this;
    isInitialized_.store(1);
    return 0;
  }
  // May be called from any thread. False before Initialize and after Close.
  bool TriggerCB() {
    if (isInitialized_.load() != 1 || isClosing_.load() != 0) return false;
    triggerCounter_.fetch_add(1);
    // libuv may merge several sends into one call of the callback. The callbacks therefore work
    // through everything that is waiting and do not count on one run per trigger.
    return uv_async_send(&uvAsync_) == 0;
  }
  // The flag comes first, so that later triggers are refused. The object has to outlive the close
  // callback, as the handle is a member; UVLoopRunnerStop clears the map after the loop has ended.
  void Close() {
    ZVMAF_ASSERT(!IsClosed());
    isClosing_.store(1);
    uv_close(reinterpret_cast<uv_handle_t*>(&uvAsync_), &UVASync::UVASyncCloseCB);
  }
  bool IsInitialized() const { return isInitialized_.load() == 1; }
  bool IsClosing() const { return isClosing_.load() == 1; }
  bool IsClosed() const { return isClosed_.load() == 1; }

  static UVASync* GetSelfInUVLoopCB(const uv_handle_t* uvHandle) {
    ZVMAF_ASSERT(uvHandle != nullptr);
    auto* self_ = static_cast<UVASync*>(uvHandle->data);
    ZVMAF_ASSERT(self_ != nullptr);
    ZVMAF_INTEGRITY_CHECK(self_->magic_ == kMagic);
    return self_;
  }
  static void UVASyncCB(uv_async_t* handle) {
    UVASync* self = GetSelfInUVLoopCB(reinterpret_cast<uv_handle_t*>(handle));
    if (self->cbFunction_) self->cbFunction_(*self);
  }
  static void UVASyncCloseCB(uv_handle_t* handle) {
    UVASync* self = GetSelfInUVLoopCB(handle);
    ZVMAF_ASSERT(self->IsInitialized() && self->IsClosing() && !self->IsClosed());
    self->isClosed_.store(1);
  }

  const uint64_t cbID_;
  Function cbFunction_;
  std::atomic<uint64_t> triggerCounter_{0};
  std::atomic<int32_t> isInitialized_{0};
  std::atomic<int32_t> isClosing_{0};
  std::atomic<int32_t> isClosed_{0};
  uv_async_t uvAsync_{};
  uint32_t magic_ = kMagic;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The session's implementation. Its threads and the libuv callbacks refer to it by plain
// pointer; its destructor stops them before anything is freed.

class Session::PIMPL {
 public:
  class StatsActual;

  explicit PIMPL(const SharedPointer<Clock>& clock);
  ~PIMPL();

  int Open(const OpenParams& params);
  int32_t GetState() const;
  void SetSessionState(int32_t newState);
  void SetSessionStateIfNot(int32_t newState, int32_t ifNotState);
  uint64_t GetConnectionCount();
  int GetStatsHandle(SharedPointer<Session::Stats>& out);
  std::string GetURL();
  bool GetSessionStatsActual(pb::SessionStats* out);
  // The function is chosen in Open by protocol and mode. A UDP listener gets none, and its writes
  // answer UNIMPLEMENTED.
  int Write(const uint8_t* data, uint64_t size, uint64_t* written) {
    if (!writeFunction_) return STATUS_UNIMPLEMENTED;
    return writeFunction_(data, size, written);
  }
  int Write(const SharedPointer<Connection>& c, const uint8_t* data, uint64_t size, uint64_t* written) {
    if (!connWriteFunction_) return STATUS_UNIMPLEMENTED;
    return connWriteFunction_(c, data, size, written);
  }

  // Reports; none of them is written when `quiet` is set.
  void Notice(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Error(const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void ErrorAlways(const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void VReport(FILE* stream, const char* function, LogLevel level, const char* format, va_list args);
  // A text kept in the socket's messages and reported as an error, or as a notice.
  void ErrorReport(UVSocket* socket, const char* function, const std::string& text);
  void NoticeReport(UVSocket* socket, const std::string& text);

  // Loop runner and cross-thread calls.
  bool UVLoopRunnerStart();
  bool UVLoopRunnerMakeUVASyncCB(uint64_t cbID, const UVASync::Function& function);
  bool TriggerUVLoopCB(uint64_t cbID);
  void TriggerOrDie(uint64_t cbID, const char* text) {
    const bool sent = TriggerUVLoopCB(cbID);
    ZVMAF_ASSERT_TEXT(sent, text);
  }
  void UVLoopRunnerStop();
  void UVLoopRunnerThreadFunction();
  void UVLoopShutdownUVLoopCB();
  static void UVLoopRunnerUVWalkCB(uv_handle_t* uvHandle, void* arg);
  // Takes the thread lock itself, so it must not be called by code that already holds it; such
  // code broadcasts through its own guard.
  void BroadcastThreadCond() {
    ConditionalVariable::LockGuard guard(threadCond_, true, -1);
    guard.Broadcast();
  }

  // Writes.
  int DoWrite1(const uint8_t* data, uint64_t size, uint64_t* written);
  int DoWrite2(const char* function, const SharedPointer<Connection>& c, const uint8_t* data, uint64_t size,
               uint64_t* written);
  // The rest of a write once the connection's socket is known.
  int WriteToSocket(const char* function, UVSocketPtr socket, const uint8_t* data, uint64_t size, uint64_t* written);
  int TCPListenerWrite1(const uint8_t* data, uint64_t size, uint64_t* written);
  void CountWriteRefusal(const char* function, uint64_t size, const char* message);
  // A bound request for the socket, appended to `into` (its list node comes along from the free
  // list), or none when the socket's budget refuses the bytes.
  WriteRequest* CreateWriteRequest(UVSocketPtr socket, UVBuffer* uvBuffer, uint64_t limit,
                                   std::list<WriteRequest*>& into);
  // Appends requests to the pending queue and wakes the loop unless it is already bound to
  // look at the queue again.
  void QueueWriteRequests(std::list<WriteRequest*>& requests);
  void WriteRequestStartUVLoopCB();
  // After finished requests went back to the free list: wakes the worker, unless a wake-up
  // it has not yet answered is still outstanding.
  void WakeWorkerAfterWrites();
  static void UVWriteUVLoopCB(uv_write_t* request, int status);
  void CompleteWriteRequest(WriteRequest* request, bool success);
  void CompleteWriteRequestMaybePartial(WriteRequest* request, int result);
  void TrimWriteRequestFreeList();

  // Worker thread.
  void ThreadFunction(uint32_t protocol, uint32_t mode);
  bool DoResolver(EndPointList& out, const std::string& host, uint16_t port, int32_t preference, bool allowZeroPort,
                  bool local);
  bool ResolveSide(bool remote, int64_t& retryWaitS, Timer& retryTimer, Timer& cacheTimer,
                   ConditionalVariable::LockGuard& guard, bool caller);
  void ManageConnections();
  bool AuthorizeAccepted(UVSocket* socket);
  void MoveNotRunningConnections(OwnerList& from, OwnerList& moveTo, OwnerList* collect);
  void AppendCounted(GuardedOwnerList& list, OwnerList& items);

  // Sockets on the loop.
  bool SocketUpdate(UVSocket* socket);
  bool AuthorizeOwnConnection(UVSocket* socket);
  UVSocket* MainSocket();
  void FailureExit(UVSocket* socket);
  // The steps every open callback starts with: the main socket not running yet and opened as
  // `type`, then the next resolved end point (`remote` or local) moved to the used ones. Null,
  // after the lines and the failure exit, when a step fails.
  EndPointPtr OpenMainSocketOnNextEndPoint(UVSocket* uvSocket, const char* fn, const char* role, uint32_t type,
                                           bool remote);
  std::string InterfaceAddress(const EndPoint& ep, std::string* foundName);
  bool InterfaceEndPoint(const std::string& address, int32_t port, int32_t ipStack, EndPointPtr& out);
  void MoveResolvedToUsed();
  void UDPListenerOpenSocketUVLoopCB();
  void UDPCallerOpenSocketUVLoopCB();
  static void UDPSocketReadUVLoopCB(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf,
                                    const struct sockaddr* addr, unsigned flags);
  void UDPSocketReadUVLoopCBActual(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf,
                                   const struct sockaddr* addr, unsigned flags);
  void SocketOpenUDPReaderConnection(UVSocket* listener, OwnerPtr& owner, const std::string& address, int32_t port);
  bool SourceAllowed(UVSocket* listener, const std::string& address, int32_t port);
  void TCPListenerOpenSocketUVLoopCB();
  static void TCPListenerAcceptConnectionUVLoopCB(uv_stream_t* stream, int status);
  void TCPListenerAcceptConnectionUVLoopCBActual(uv_stream_t* stream, int status);
  void TCPCallerOpenSocketUVLoopCB();
  static void TCPCallerAcceptConnectionUVLoopCB(uv_connect_t* request, int status);
  void TCPCallerAcceptConnectionUVLoopCBActual(uv_stream_t* stream, int status);
  void UVReadStartUVLoopCB();
  void CloseConnectionsUVLoopCB();
  void GetNewConnection(OwnerPtr& out);
  static void AllocateReadBufferUVLoopCB(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
  void AllocateReadBufferUVLoopCBActual(uint64_t size, uv_buf_t* buf);
  void ReleaseReceiveBuffer();
  static void UVStreamReadUVLoopCB(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf);
  // `ownsBuffer` is false for one datagram of a batch: its bytes lie inside the batch's
  // buffer, which the batch's last call releases.
  void UVSocketReadUVLoopCBActual(UVSocket* socket, int64_t nread, const uv_buf_t* buf, bool ownsBuffer = true);
  void ConnectionLine(const char* function, UVSocket* socket, const std::string& text);

  // Every timing rule of the session reads this clock, and the worker sleeps on it.
  const SharedPointer<Clock> clock_;
  std::atomic<uint64_t> writeErrorCounter_{0};
  // Built from clock_, which therefore has to stay declared above it, as members are initialised
  // in order of declaration.
  Timer writeErrorTimer_{clock_};
  OpenParams openParams_;
  std::string name_ = "SocketIO::Session";
  SharedPointer<StatsActual> myStatsHandle_;
  MySessionStats* myStats_ = nullptr;
  bool uvLoopIsInitialized_ = false;
  uv_loop_t uvLoop_;
  // Filled before the loop thread starts and cleared after it has ended. In between it is only
  // read, which is why it needs no lock.
  std::map<uint64_t, SharedPointer<UVASync>> uvASyncMap_;
  std::function<int(const uint8_t*, uint64_t, uint64_t*)> writeFunction_;
  std::function<int(const SharedPointer<Connection>&, const uint8_t*, uint64_t, uint64_t*)> connWriteFunction_;
  SharedPointer<UVBuffer::Manager> readBufferManager_;
  SharedPointer<UVBuffer::Manager> writeBufferManager_;
  // The loop's receive buffer, kept (one reference of the session's own) from one read to
  // the next: at most one read runs at a time, and a buffer above the manager's reuse limit
  // (libuv asks for 64 KiB, a batch of datagrams for many times that) would otherwise be
  // made and freed for every datagram. Loop thread only; released once the loop is closed.
  UVBuffer* receiveBuffer_ = nullptr;
  // A handle that only makes libuv find out, once per process and with a socket of its
  // own, whether datagrams can be taken in batches: done as the loop starts, before the
  // opener goes on, rather than in the middle of the first datagram.
  uv_udp_t recvMMsgProbe_;
  // The end points still to be tried. The opening callback takes the main side's next one from the
  // front, and when the list runs out the worker resolves again. Shared by the worker and the loop
  // under the thread lock.
  EndPointList localResolvedEndPoints_;
  EndPointList localUsedEndPoints_;
  EndPointList remoteResolvedEndPoints_;
  EndPointList remoteUsedEndPoints_;
  // The peers a TCP listener accepts when the URL names a remote host; empty: any.
  std::vector<std::pair<std::string, int32_t>> allowedPeers_;
  boost::shared_mutex stateMutex_;
  // Goes up when a list or the session state changes. The worker compares it to decide whether to
  // do another pass at once, and a statistics snapshot compares it to see whether it was
  // disturbed.
  std::atomic<uint64_t> changeCounter_{0};
  // The listening socket or the caller's one connection. It is set once by the worker and reused
  // for every reopening, so the plain pointer from MainSocket stays valid until the destructor.
  SharedMutexObject<OwnerPtr> mainSocket_;
  GuardedOwnerList newConnections_;
  GuardedOwnerList authorizeConnections_;
  GuardedOwnerList readStartConnections_;
  GuardedOwnerList readStartedConnections_;
  GuardedOwnerList connectedConnections_;
  GuardedOwnerList failedConnections_;
  GuardedOwnerList rejectedConnections_;
  GuardedOwnerList closedConnections_;
  GuardedOwnerList disconnectedConnections_;
  // Sockets made in advance by the worker, so that accepting a connection on the loop seldom has
  // to build one.
  GuardedOwnerList connectionPool_;
  GuardedOwnerList closeConnections_;
  int64_t connectionPoolMaxSize_ = 1000;
  std::atomic<int64_t> connectionPoolSize_{4};
  GuardedOwnerList udpConnections_;
  // The connections a TCP listener writes to when no particular one is named. The map's order by
  // number is also the order in which their requests are queued.
  SharedMutexObject<std::map<uint64_t, OwnerPtr>> connectionsByID_;
  WriteRequestList pendingWriteRequests_;
  // Guarded by the lock of `pendingWriteRequests_`: set when a writer triggered the write start,
  // cleared by the loop when it found the queue empty. While it is set the loop will take the
  // queue again, so writers need not wake it.
  bool writeStartArmed_ = false;
  WriteRequestList writeRequestFreeList_;
  // Raised by the loop when it woke the worker after writes; the worker lowers it right before
  // it decides whether to wait.
  std::atomic<bool> workerWakeRaised_{false};
  SharedPointer<Thread> threadHandle_;
  SessionCond threadCond_;
  int32_t threadState_ = THREAD_STATE_UNSET;
  bool threadShutdownNow_ = false;
  SharedPointer<Thread> uvLoopRunnerThreadHandle_;
  int32_t uvLoopRunnerThreadState_ = THREAD_STATE_UNSET;
  bool uvLoopRunnerThreadShutdownNow_ = false;
  bool destructorIsRunning_ = false;
  // Spacing of the receive path's filter messages.
  Timer filterMessageTimer_{clock_};
  uint64_t filterMessageCount_ = 0;
  uint32_t magic_ = kMagic;

  // The twelve lists in declaration order.
  GuardedOwnerList* AllLists(size_t i) {
    GuardedOwnerList* lists[] = {&newConnections_,     &authorizeConnections_, &readStartConnections_,
                                 &readStartedConnections_, &connectedConnections_, &failedConnections_,
                                 &rejectedConnections_, &closedConnections_,   &disconnectedConnections_,
                                 &connectionPool_,     &closeConnections_,     &udpConnections_};
    return i < 12 ? lists[i] : nullptr;
  }
};

// A statistics handle that users may keep after the session has gone. While the implementation
// lives it asks it for a snapshot; afterwards it answers with the last one taken.
class Session::PIMPL::StatsActual : public MySessionStats {
 public:
  StatsActual(Session::PIMPL* pimpl, const SharedPointer<Clock>& clock) : MySessionStats(clock), pimpl_(pimpl) {}
  ~StatsActual() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    cvLG_.Lock();
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    // Close must have run before the last handle goes; it is what clears this pointer.
    ZVMAF_ASSERT(pimpl_.load() == nullptr);
    magic_ = 0;
    cvLG_.UnLock();
  }
  bool GetSessionStats(pb::SessionStats* out) override {
    {
      ConditionalVariable::LockGuard guard(cvLG_, true, -1);
      // Announces the use of the implementation and releases the lock again, so several snapshots
      // can run at once while Close can still wait for all of them.
      ++busyCounter_;
      ZVMAF_ASSERT(busyCounter_ > 0);
    }
    bool result = true;
    // The pointer cannot become stale during the call: Close clears it only at a moment when the
    // counter is 0, and new callers need the lock to raise the counter.
    if (Session::PIMPL* pimpl = pimpl_.load(); pimpl != nullptr) {
      result = pimpl->GetSessionStatsActual(out);
    } else {
      out->CopyFrom(finalStats_);
    }
    ConditionalVariable::LockGuard guard(cvLG_, true, -1);
    ZVMAF_ASSERT(busyCounter_ > 0);
    // Wakes Close, which waits for the last user to leave.
    if (--busyCounter_ == 0) guard.Broadcast();
    return result;
  }
  void Close() {
    pb::SessionStats snapshot;
    // Takes the final snapshot through the normal path, which raises and lowers the counter
    // itself, before the wait below begins.
    if (!GetSessionStats(&snapshot)) ZVMAF_ERROR_PRINTF("Failure Retrieving Final Session Stats.\n");
    ConditionalVariable::LockGuard guard(cvLG_, true, -1);
    while (busyCounter_ != 0) guard.TimedWait(100);
    // The snapshot is stored before the pointer is cleared, both under the lock, so a caller that
    // finds no implementation finds the final figures.
    finalStats_.Swap(&snapshot);
    pimpl_ = nullptr;
  }

 private:
  SessionCond cvLG_;
  int64_t busyCounter_ = 0;
  std::atomic<Session::PIMPL*> pimpl_;
  pb::SessionStats finalStats_;
  uint32_t magic_ = kMagic;
};

Session::PIMPL::PIMPL(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) {
  myStatsHandle_ = SharedPointer<StatsActual>(new StatsActual(this, clock_));
  ZVMAF_ASSERT(myStatsHandle_.HasObject());
  myStats_ = myStatsHandle_.Get();
  // Buffers start at 1500 bytes; those above 9216 bytes are freed instead of kept, and at most 128
  // lie in the free list. Reading and writing have managers of their own, which gives them
  // separate statistics.
  readBufferManager_ = SharedPointer<UVBuffer::Manager>(new UVBuffer::Manager(1500, 9216, 128));
  writeBufferManager_ = SharedPointer<UVBuffer::Manager>(new UVBuffer::Manager(1500, 9216, 128));
  std::memset(&uvLoop_, 0, sizeof(uvLoop_));
  std::memset(&recvMMsgProbe_, 0, sizeof(recvMMsgProbe_));
}

// The order matters throughout: worker, loop, final statistics, sockets, write requests, receive
// buffer, and last the buffer managers as members.
Session::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  threadCond_.Lock();
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  ZVMAF_ASSERT(!destructorIsRunning_);
  destructorIsRunning_ = true;
  // A session that failed keeps saying so; the closing states do not cover it up.
  SetSessionStateIfNot(Session::STATE_CLOSING, Session::STATE_FAILED);
  threadShutdownNow_ = true;
  // Wakes the worker repeatedly until it reports STOPPED. The wait releases the lock, which the
  // worker needs in order to see the flag and to set its state.
  while (threadState_ == THREAD_STATE_RUNNING) {
    threadShutdownNow_ = true;
    threadCond_.Broadcast();
    threadCond_.TimedWait(100);
  }
  threadCond_.UnLock();
  threadHandle_.reset();
  threadCond_.Lock();
  // Comes after the worker has ended, because the worker triggers loop callbacks and treats a
  // refused trigger as fatal.
  UVLoopRunnerStop();
  SetSessionStateIfNot(Session::STATE_CLOSED, Session::STATE_FAILED);
  threadCond_.UnLock();
  // The final snapshot walks the main socket and the lists, so it has to be taken before they are
  // emptied below.
  myStatsHandle_->Close();
  threadCond_.Lock();
  magic_ = 0;
  threadCond_.UnLock();
  // Every socket must be released before the buffer managers go.
  {
    SharedMutexObject<OwnerPtr>::Lock::Exclusive ex(mainSocket_);
    ex.GetRef().reset();
  }
  for (size_t i = 0; i < 12; ++i) {
    // The loop is closed by now and so are the sockets, so dropping the owners destroys them
    // without another uv_close.
    GuardedOwnerList::Lock::Exclusive ex(*AllLists(i));
    ex.GetRef().clear();
  }
  for (WriteRequestList* list : {&pendingWriteRequests_, &writeRequestFreeList_}) {
    WriteRequestList::Lock::Exclusive ex(*list);
    // Requests still queued hold buffers of the write manager, and deleting them gives the buffers
    // back.
    for (WriteRequest* request : ex.GetRef()) delete request;
    ex.GetRef().clear();
  }
  ReleaseReceiveBuffer();
}

int32_t Session::PIMPL::GetState() const { return myStats_->GetState(); }

// Setting the state it already has does nothing and is not counted as a change.
void Session::PIMPL::SetSessionState(int32_t newState) {
  boost::upgrade_lock<boost::shared_mutex> upgradeable(stateMutex_);
  if (myStats_->GetState() == newState) return;
  boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(upgradeable);
  ZVMAF_ASSERT(myStats_->GetState() != newState);
  // Counted inside the exclusive hold. A snapshot reads the counter under the same mutex, so it
  // cannot meet the new state with the old count there.
  changeCounter_.fetch_add(1);
  myStats_->state_.exchange(newState);
}

// Leaves the state alone when it is ifNotState, as the teardown does with FAILED. The test and the
// change share one upgradeable hold, so no other change fits in between.
void Session::PIMPL::SetSessionStateIfNot(int32_t newState, int32_t ifNotState) {
  boost::upgrade_lock<boost::shared_mutex> upgradeable(stateMutex_);
  const int32_t state = myStats_->GetState();
  if (state == newState || state == ifNotState) return;
  boost::upgrade_to_unique_lock<boost::shared_mutex> exclusive(upgradeable);
  ZVMAF_ASSERT(myStats_->GetState() != ifNotState);
  ZVMAF_ASSERT(myStats_->GetState() != newState);
  changeCounter_.fetch_add(1);
  myStats_->state_.exchange(newState);
}

uint64_t Session::PIMPL::GetConnectionCount() {
  // The four holds overlap, so a connection passing from read-start to read-started is not missed.
  // UVReadStartUVLoopCB takes these two locks in the same order, which keeps the two from blocking
  // each other.
  GuardedOwnerList::Lock::Shared a(readStartConnections_);
  GuardedOwnerList::Lock::Shared b(readStartedConnections_);
  GuardedOwnerList::Lock::Shared c(connectedConnections_);
  GuardedOwnerList::Lock::Shared d(udpConnections_);
  return a.GetRef().size() + b.GetRef().size() + c.GetRef().size() + d.GetRef().size();
}

// The handle shares ownership of the statistics object and not of the session, so it does not keep
// the session alive.
int Session::PIMPL::GetStatsHandle(SharedPointer<Session::Stats>& out) {
  if (!myStatsHandle_.HasObject()) return STATUS_INVALID_STATE;
  out = myStatsHandle_;
  return STATUS_SUCCESS;
}

std::string Session::PIMPL::GetURL() {
  SocketConfig::Lock::Shared sh(myStats_->common_.socketConfig);
  // Empty until Open has stored the URL, which it does with the secrets masked.
  return sh.GetRef().url.HasObject() ? *sh.GetRef().url : std::string();
}

void Session::PIMPL::VReport(FILE* stream, const char* function, LogLevel level, const char* format,
                             va_list args) {
  // Longer texts are cut at 4095 characters. The text is formatted once and goes both to the
  // stream and to the logger from the open parameters.
  char text[4096];
  std::vsnprintf(text, sizeof(text), format, args);
  if (stream == stderr) {
    ZVMAF_ERROR_PRINTF_IN(function, "%s", text);
  } else {
    std::fputs(text, stream);
    std::fflush(stream);
  }
  Logger::PrintF(openParams_.logger, level, "%s", text);
}

void Session::PIMPL::Notice(const char* format, ...) {
  if (openParams_.quiet) return;
  va_list args;
  va_start(args, format);
  VReport(stdout, "", Logger::LEVEL_NOTICE, format, args);
  va_end(args);
}

void Session::PIMPL::Info(const char* format, ...) {
  if (openParams_.quiet) return;
  va_list args;
  va_start(args, format);
  VReport(stdout, "", Logger::LEVEL_INFO, format, args);
  va_end(args);
}

void Session::PIMPL::Error(const char* function, const char* format, ...) {
  if (openParams_.quiet) return;
  va_list args;
  va_start(args, format);
  VReport(stderr, function, Logger::LEVEL_ERROR, format, args);
  va_end(args);
}

// Ignores the quiet setting; used for conditions such as an invalid configuration or a loop that
// cannot be made.
void Session::PIMPL::ErrorAlways(const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VReport(stderr, function, Logger::LEVEL_ERROR, format, args);
  va_end(args);
}

// The message ends up in the socket's statistics even when quiet suppresses the printed line.
void Session::PIMPL::ErrorReport(UVSocket* socket, const char* function, const std::string& text) {
  socket->connStats_.AddMessage(text);
  Error(function, "%s:%s: %s\n", kSessionTag, name_.c_str(), text.c_str());
}

void Session::PIMPL::NoticeReport(UVSocket* socket, const std::string& text) {
  socket->connStats_.AddMessage(text);
  Notice("%s:%s: %s\n", kSessionTag, name_.c_str(), text.c_str());
}

// Returns once both threads run, not once a connection exists; resolving and connecting go on in
// the worker and the loop. After a failure the object still needs its destructor, which ends
// whatever had been started.
int Session::PIMPL::Open(const OpenParams& params) {
  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  // One opening per object. Session::Open makes a new implementation each time.
  ZVMAF_ASSERT(threadState_ == THREAD_STATE_UNSET);
  SetSessionState(Session::STATE_OPENING);
  openParams_ = params;

  SocketParams::Messages validation;
  SocketParams::Messages construction;
  std::string url;
  const bool valid = openParams_.socketParams.Validate(validation);
  // The URL is built only from valid parameters; the two lists below keep the errors of the two
  // steps apart.
  const bool built = valid && openParams_.socketParams.ConstructURL(url, construction);
  if (!valid || !built) {
    const std::list<std::string>& errors = valid ? construction : validation;
    std::string joined;
    for (const auto& e : errors) joined += (joined.empty() ? "" : "\n") + e;
    Error("Open", valid ? "%s:%s: Socket Params URL Validation Error:%s\n" : "%s:%s: Socket Params Validation Error:%s\n",
          kSessionTag, name_.c_str(), joined.c_str());
    SetSessionState(Session::STATE_FAILED);
    return STATUS_INVALID_PARAMETERS;
  }
  {
    SocketConfig::Lock::Exclusive ex(myStats_->common_.socketConfig);
    // The statistics and GetURL give this text out, so it is stored without the secrets.
    ex.GetRef().url = MakeText(URI::MaskSecrets(url));
  }

  const uint32_t protocol = openParams_.socketParams.protocol;
  const uint32_t mode = openParams_.socketParams.connectionMode;
  using namespace std::placeholders;
  if (protocol == PROTOCOL_TCP && mode == CONNECTION_MODE_CALLER) {
    name_ = "TCPCaller";
  } else if (protocol == PROTOCOL_TCP && mode == CONNECTION_MODE_LISTENER) {
    name_ = "TCPListener";
  } else if (protocol == PROTOCOL_UDP && mode == CONNECTION_MODE_CALLER) {
    name_ = "UDPCaller";
  } else if (protocol == PROTOCOL_UDP && mode == CONNECTION_MODE_LISTENER) {
    name_ = "UDPListener";
  } else {
    ErrorAlways("Open", "%s:%s: InValid Configuration: Protocol=%s ConnectionMode=%s\n", kSessionTag, name_.c_str(),
                ProtocolToString(protocol), ConnectionModeToString(mode));
    SetSessionState(Session::STATE_FAILED);
    return STATUS_INVALID_PARAMETERS;
  }
  if (mode == CONNECTION_MODE_CALLER) {
    // A caller has a single connection, so a write that names none goes to the main socket. The
    // functions are set before any thread starts and are not changed afterwards.
    writeFunction_ = [this](const uint8_t* d, uint64_t n, uint64_t* w) { return DoWrite1(d, n, w); };
    connWriteFunction_ = [this](const SharedPointer<Connection>& c, const uint8_t* d, uint64_t n, uint64_t* w) {
      return DoWrite2("DoWrite2", c, d, n, w);
    };
  } else if (protocol == PROTOCOL_TCP) {
    // A listener's write without a connection goes to all of its connections.
    writeFunction_ = [this](const uint8_t* d, uint64_t n, uint64_t* w) { return TCPListenerWrite1(d, n, w); };
    connWriteFunction_ = [this](const SharedPointer<Connection>& c, const uint8_t* d, uint64_t n, uint64_t* w) {
      return DoWrite2("TCPListenerWrite2", c, d, n, w);
    };
  }

  // The loop has to run before the worker starts, since the worker's passes trigger callbacks on
  // it.
  if (!UVLoopRunnerStart()) {
    Error("Open", "%s:%s: Failure Starting UVLoopRunner.\n", kSessionTag, name_.c_str());
    SetSessionState(Session::STATE_FAILED);
    return STATUS_ERROR;
  }
  threadShutdownNow_ = false;
  threadState_ = THREAD_STATE_STARTING;
  if (!Thread::Create(threadHandle_, [this, protocol, mode]() { ThreadFunction(protocol, mode); }, kThreadName)) {
    Error("Open", "%s%s::Error Creating SocketIO Worker Thread.\n", kSessionTag, name_.c_str());
    threadState_ = THREAD_STATE_UNSET;
    SetSessionState(Session::STATE_FAILED);
    return STATUS_ERROR;
  }
  ZVMAF_ASSERT(threadHandle_.HasObject());
  while (threadState_ == THREAD_STATE_STARTING) guard.Wait();
  if (threadState_ == THREAD_STATE_RUNNING) return STATUS_SUCCESS;
  Error("Open", "%s:%s:Error Starting SocketIO Worker Thread.\n", kSessionTag, name_.c_str());
  SetSessionState(Session::STATE_FAILED);
  return STATUS_ERROR;
}

// ---------------------------------------------------------------------------------------
// The loop runner.

bool Session::PIMPL::UVLoopRunnerStart() {
  // Called by Open with the thread lock held. On a failure part of the way, what was made stays
  // for UVLoopRunnerStop, which the destructor calls.
  ZVMAF_ASSERT(threadCond_.IHoldLock());
  ZVMAF_ASSERT(!uvLoopIsInitialized_);
  const int uvResult = uv_loop_init(&uvLoop_);
  if (uvResult != 0) {
    // A loop that cannot be made (out of descriptors) fails the open; it is no reason to
    // take the whole process down.
    ErrorAlways("UVLoopRunnerStart", "%s:%s: UVLoop Initialization Failure: %s.\n", kSessionTag, name_.c_str(),
                UVUtils::UVErrorToString(uvResult).c_str());
    return false;
  }
  uvLoop_.data = this;
  // From here on the loop needs closing, and this flag is what tells UVLoopRunnerStop to do it.
  uvLoopIsInitialized_ = true;
  ZVMAF_ASSERT(uvASyncMap_.empty());
  const std::pair<uint64_t, std::function<void()>> callbacks[] = {
      {UVLOOP_CBID_UVLOOP_SHUTDOWN, [this]() { UVLoopShutdownUVLoopCB(); }},
      {UVLOOP_CBID_UVREAD_START, [this]() { UVReadStartUVLoopCB(); }},
      {UVLOOP_CBID_UVWRITE_START, [this]() { WriteRequestStartUVLoopCB(); }},
      {UVLOOP_CBID_CLOSE_CONNS, [this]() { CloseConnectionsUVLoopCB(); }},
  };
  for (const auto& cb : callbacks) {
    auto function = cb.second;
    // All callbacks are registered now, before the loop thread exists, because the map is read
    // without a lock later.
    if (!UVLoopRunnerMakeUVASyncCB(cb.first, [function](const UVASync&) { function(); })) return false;
  }
  const uint32_t protocol = openParams_.socketParams.protocol;
  const uint32_t mode = openParams_.socketParams.connectionMode;
  bool made = false;
  // One opening callback is registered, the one for this session's protocol and mode. The worker
  // picks its id by the same rule; a mismatch would end in TriggerOrDie.
  if (protocol == PROTOCOL_TCP && mode == CONNECTION_MODE_CALLER) {
    made = UVLoopRunnerMakeUVASyncCB(UVLOOP_CBID_MAKE_TCP_CALLER, [this](const UVASync&) { TCPCallerOpenSocketUVLoopCB(); });
  } else if (protocol == PROTOCOL_TCP && mode == CONNECTION_MODE_LISTENER) {
    made = UVLoopRunnerMakeUVASyncCB(UVLOOP_CBID_MAKE_TCP_LISTENER,
                                     [this](const UVASync&) { TCPListenerOpenSocketUVLoopCB(); });
  } else if (protocol == PROTOCOL_UDP && mode == CONNECTION_MODE_CALLER) {
    made = UVLoopRunnerMakeUVASyncCB(UVLOOP_CBID_MAKE_UDP_CALLER, [this](const UVASync&) { UDPCallerOpenSocketUVLoopCB(); });
  } else if (protocol == PROTOCOL_UDP && mode == CONNECTION_MODE_LISTENER) {
    made = UVLoopRunnerMakeUVASyncCB(UVLOOP_CBID_MAKE_UDP_LISTENER,
                                     [this](const UVASync&) { UDPListenerOpenSocketUVLoopCB(); });
  } else {
    ErrorAlways("UVLoopRunnerStart", "%s:%s: InValid Configuration: Protocol=%s ConnectionMode=%s\n", kSessionTag,
                name_.c_str(), ProtocolToString(protocol), ConnectionModeToString(mode));
    return false;
  }
  if (!made) return false;
  ZVMAF_ASSERT(uvLoopRunnerThreadState_ == THREAD_STATE_UNSET);
  ZVMAF_ASSERT(!uvLoopRunnerThreadShutdownNow_);
  // Set before the thread is created, as the thread checks for this value. It can do so only once
  // the wait below has released the lock.
  uvLoopRunnerThreadState_ = THREAD_STATE_STARTING;
  if (!Thread::Create(uvLoopRunnerThreadHandle_, [this]() { UVLoopRunnerThreadFunction(); }, kThreadName)) {
    Error("UVLoopRunnerStart", "%s%s::Error Creating SocketIO Worker Thread.\n", kSessionTag, name_.c_str());
    uvLoopRunnerThreadState_ = THREAD_STATE_UNSET;
    return false;
  }
  ZVMAF_ASSERT(uvLoopRunnerThreadHandle_.HasObject());
  while (uvLoopRunnerThreadState_ == THREAD_STATE_STARTING) threadCond_.Wait();
  return uvLoopRunnerThreadState_ == THREAD_STATE_RUNNING;
}

bool Session::PIMPL::UVLoopRunnerMakeUVASyncCB(uint64_t cbID, const UVASync::Function& function) {
  // Creates an empty entry for a new id. An entry that already holds an object means the id is
  // used twice.
  auto& entry = uvASyncMap_[cbID];
  if (entry.HasObject()) {
    ErrorAlways("UVLoopRunnerMakeUVASyncCB", "%s:%s: CBID=0x%s is not unique.\n", kSessionTag, name_.c_str(),
                Hex16(cbID).c_str());
    return false;
  }
  SharedPointer<UVASync> newUVASync(new UVASync(cbID, function));
  ZVMAF_ASSERT(newUVASync.HasObject());
  const int r = newUVASync->Initialize(&uvLoop_);
  if (r != 0) {
    // Removes the empty entry again, so that the map holds working callbacks only; the reference
    // taken above must not be used after this.
    uvASyncMap_.erase(cbID);
    ErrorAlways("UVLoopRunnerMakeUVASyncCB", "%s:%s: UVASync Creation Failure: %s.\n", kSessionTag, name_.c_str(),
                UVUtils::UVErrorToString(r).c_str());
    return false;
  }
  entry = newUVASync;
  return true;
}

// Only finds: other threads call this while the map is in use, so it must never change it.
bool Session::PIMPL::TriggerUVLoopCB(uint64_t cbID) {
  const auto it = uvASyncMap_.find(cbID);
  if (it == uvASyncMap_.end() || !it->second.HasObject()) return false;
  return it->second->TriggerCB();
}

void Session::PIMPL::UVLoopRunnerThreadFunction() {
  Notice("%s:%s: UVLoopRunner Thread (%lld:%lld) Started.\n", kSessionTag, name_.c_str(),
         static_cast<long long>(Thread::GetProcessID()), static_cast<long long>(Thread::GetThreadID()));
  if (uv_udp_init_ex(&uvLoop_, &recvMMsgProbe_, AF_UNSPEC | UV_UDP_RECVMMSG) == 0) {
    (void)uv_udp_using_recvmmsg(&recvMMsgProbe_);
    // The close is completed by the run below, and the probe is a member of the session because
    // libuv needs its memory until then.
    uv_close(reinterpret_cast<uv_handle_t*>(&recvMMsgProbe_), nullptr);
  }
  threadCond_.Lock();
  ZVMAF_ASSERT(uvLoopRunnerThreadState_ == THREAD_STATE_STARTING);
  // Reported after the probe, so the opener goes on only when that work is done.
  uvLoopRunnerThreadState_ = THREAD_STATE_RUNNING;
  threadCond_.Broadcast();
  threadCond_.UnLock();
  for (;;) {
    threadCond_.Lock();
    // Leaves the loop with the lock held; the state change and the broadcast after it rely on
    // that.
    if (uvLoopRunnerThreadShutdownNow_) break;
    threadCond_.UnLock();
    // Returns after uv_stop. The callback handles keep the loop alive otherwise, even when no
    // socket is open, so an idle session does not end here.
    const int r = uv_run(&uvLoop_, UV_RUN_DEFAULT);
    if (!openParams_.quiet) {
      std::printf("%s:%s: UVLoopRunner Shutdown: '%s'.\n", kSessionTag, name_.c_str(),
                  r < 0 ? UVUtils::UVErrorToString(r).c_str() : "Success");
      std::fflush(stdout);
    }
  }
  Notice("%s:%s: UVLoopRunner Thread (%lld:%lld) Stopped.\n", kSessionTag, name_.c_str(),
         static_cast<long long>(Thread::GetProcessID()), static_cast<long long>(Thread::GetThreadID()));
  ZVMAF_ASSERT(uvLoopRunnerThreadState_ == THREAD_STATE_RUNNING);
  uvLoopRunnerThreadState_ = THREAD_STATE_STOPPED;
  threadCond_.Broadcast();
  threadCond_.UnLock();
}

void Session::PIMPL::UVLoopShutdownUVLoopCB() {
  if (!openParams_.quiet) {
    std::printf("%s:%s: UVLoopShutdown Requested.\n", kSessionTag, name_.c_str());
    std::fflush(stdout);
  }
  // Ends the present uv_run; the thread then finds the shutdown flag. The handles stay open and
  // are closed later by UVLoopRunnerStop.
  uv_stop(&uvLoop_);
}

void Session::PIMPL::UVLoopRunnerUVWalkCB(uv_handle_t* uvHandle, void* arg) {
  ZVMAF_ASSERT(arg != nullptr);
  auto* self_ = static_cast<Session::PIMPL*>(arg);
  ZVMAF_INTEGRITY_CHECK(self_->magic_ == kMagic);
  ZVMAF_ASSERT(uvHandle != nullptr);
  // A handle may be closed once only, and most sockets and callbacks have been closed by the time
  // of this walk.
  if (uv_is_closing(uvHandle) != 0) return;
  // No callback is given, so the object around the handle is not told. Sockets and callback
  // objects are closed through their own methods first for that reason.
  uv_close(uvHandle, nullptr);
  ZVMAF_ASSERT(uv_is_closing(uvHandle) != 0);
}

// Returns with the thread lock held, whether or not the caller held it. The thread is stopped
// first, and then this thread runs the loop itself to finish the closing.
void Session::PIMPL::UVLoopRunnerStop() {
  if (!threadCond_.IHoldLock()) threadCond_.Lock();
  ZVMAF_ASSERT(threadCond_.IHoldLock());
  if (uvLoopRunnerThreadHandle_.HasObject()) {
    ZVMAF_ASSERT(!uvLoopRunnerThreadShutdownNow_);
    uvLoopRunnerThreadShutdownNow_ = true;
    while (uvLoopRunnerThreadState_ == THREAD_STATE_RUNNING) {
      // The flag is set under the lock and the loop thread tests it under the lock before each
      // run, so it cannot start another run after having seen the trigger's effect.
      uvLoopRunnerThreadShutdownNow_ = true;
      auto it = uvASyncMap_.find(UVLOOP_CBID_UVLOOP_SHUTDOWN);
      ZVMAF_ASSERT_TEXT(it != uvASyncMap_.end() && it->second.HasObject(), "trigggerShutDown.HasObject()");
      // Repeated every round until the thread reports STOPPED. The trigger cannot be refused here,
      // since its handle is closed further down only.
      const bool sent = it->second->TriggerCB();
      ZVMAF_ASSERT_TEXT(sent, "trigggerShutDown->TriggerCB()");
      threadCond_.Broadcast();
      threadCond_.TimedWait(100);
    }
    // The lock is free while the thread handle goes and is taken again for the caller.
    threadCond_.UnLock();
    uvLoopRunnerThreadHandle_.reset();
    threadCond_.Lock();
  }
  if (uvLoopIsInitialized_) {
    // Callbacks run by this function take the thread lock themselves, for example that of a write
    // cancelled by the close, so it must not be held here.
    threadCond_.UnLock();
    {
      SharedMutexObject<std::map<uint64_t, OwnerPtr>>::Lock::Exclusive ex(connectionsByID_);
      ex.GetRef().clear();
    }
    {
      SharedMutexObject<OwnerPtr>::Lock::Exclusive ex(mainSocket_, changeCounter_);
      // Uses uv_close from this thread, which is allowed now because the thread that ran the loop
      // has ended.
      if (ex.GetRef().HasObject()) GetVerifiedOrAbort(ex.GetRef())->SocketClose();
    }
    for (size_t i = 0; i < 12; ++i) {
      GuardedOwnerList::Lock::Exclusive ex(*AllLists(i), changeCounter_);
      for (auto& owner : ex.GetRef()) GetVerifiedOrAbort(owner)->SocketClose();
    }
    for (auto& entry : uvASyncMap_) {
      if (entry.second.HasObject() && entry.second->IsInitialized() && !entry.second->IsClosing()) {
        // Closed through the object, whose close callback checks and records the state; the walk
        // below would skip both.
        entry.second->Close();
      }
    }
    uv_walk(&uvLoop_, &UVLoopRunnerUVWalkCB, this);
    // Closing is finished by the loop, so it has to run until no handle or request is left. The
    // sockets' close callbacks and the callbacks of cancelled writes run here.
    while (uv_loop_alive(&uvLoop_) != 0) {
      if (!openParams_.quiet) std::printf("%s:%s: UVLoopRunner Closing Handles.\n", kSessionTag, name_.c_str());
      const int r = uv_run(&uvLoop_, UV_RUN_DEFAULT);
      if (!openParams_.quiet) {
        std::printf("%s:%s: UVLoopRunner Stopped: '%s'.\n", kSessionTag, name_.c_str(),
                    r < 0 ? UVUtils::UVErrorToString(r).c_str() : "Success");
        std::fflush(stdout);
      }
    }
    // Fails when handles are still open; that is reported, and the teardown goes on.
    const int r = uv_loop_close(&uvLoop_);
    if (r != 0) {
      Error("UVLoopRunnerStop", "%s:%s: Error Closing UVLoopRunner: '%s'.\n", kSessionTag, name_.c_str(),
            UVUtils::UVErrorToString(r).c_str());
    }
    uvLoopIsInitialized_ = false;
    // No read can be under way any more, so the session's own reference to the receive buffer can
    // go.
    ReleaseReceiveBuffer();
    // The handles lie inside these objects and could not be freed before the loop was done with
    // them.
    uvASyncMap_.clear();
    {
      SharedMutexObject<OwnerPtr>::Lock::Exclusive ex(mainSocket_, changeCounter_);
      // Settles the state and the connection time that the final statistics will show.
      if (ex.GetRef().HasObject()) GetVerifiedOrAbort(ex.GetRef())->connStats_.SetDisconnectedIfActive();
    }
    for (size_t i = 0; i < 12; ++i) {
      GuardedOwnerList::Lock::Exclusive ex(*AllLists(i), changeCounter_);
      for (auto& owner : ex.GetRef()) GetVerifiedOrAbort(owner)->connStats_.SetDisconnectedIfActive();
    }
    threadCond_.Lock();
  }
}

// ---------------------------------------------------------------------------------------
// Writes: copied into a pooled buffer, queued, and started on the loop.

void Session::PIMPL::CountWriteRefusal(const char* function, uint64_t size, const char* message) {
  // Counts one error and the whole size as dropped in the session's record. The message must take
  // exactly two texts, the tag and the session's name.
  CountIO(myStats_->common_.sendIOStats, 0, 0, 1, size);
  const uint64_t count = writeErrorCounter_.fetch_add(1) + 1;
  if (openParams_.quiet) return;
  // The first refusal is reported at once, later ones at least ten seconds apart, so a program
  // that keeps writing to a closed connection does not flood the output.
  if (count == 1 || writeErrorTimer_.GetElapsedTimeS() >= 10) {
    writeErrorTimer_.Reset();
    Error(function, message, kSessionTag, name_.c_str());
  }
}

int Session::PIMPL::DoWrite2(const char* function, const SharedPointer<Connection>& c, const uint8_t* data,
                             uint64_t size, uint64_t* written) {
  if (written != nullptr) *written = 0;
  UVSocketPtr socket;
  if (c.HasObject()) {
    // Connections are handed out as UVSocket objects only, so another type is a programming error
    // and stops the process.
    auto* uvSocket = dynamic_cast<UVSocket*>(c.Get());
    ZVMAF_ASSERT_TEXT(uvSocket != nullptr, "result != NULL");
    ZVMAF_INTEGRITY_CHECK(uvSocket->magic_ == kMagic);
    // Empty when the socket is already being destroyed; the write is then refused like one with an
    // empty handle.
    socket = uvSocket->Strong();
  }
  if (!socket.HasObject()) {
    CountWriteRefusal(function, size, "%s:%s: SocketIO::Connection::Handle is Empty.\n");
    return STATUS_INVALID_RESOURCE;
  }
  return WriteToSocket(function, std::move(socket), data, size, written);
}

int Session::PIMPL::WriteToSocket(const char* function, UVSocketPtr socket, const uint8_t* data, uint64_t size,
                                  uint64_t* written) {
  // The connection may come from another session, whose loop and buffers are not the ones used
  // here.
  if (socket->session_ != this) {
    CountWriteRefusal(function, size, "%s:%s: SocketIO::Connection is not Part of this Session.\n");
    return STATUS_INVALID_RESOURCE;
  }
  // An early refusal, to spare the copy. The socket may still close before the loop gets to the
  // request, so the loop tests again.
  if (!socket->SocketIsWritable()) {
    CountWriteRefusal(function, size, "%s:%s: SocketIO::Connection is Disconnected.\n");
    return STATUS_DISCONNECTED;
  }
  if (data == nullptr || size == 0) return STATUS_SUCCESS;
  // The copy frees the caller's data as soon as this function returns. This reference ends with
  // the function and the request has its own, so a refused write gives the buffer back by itself.
  AllocatorRAII buffer(*writeBufferManager_, size);
  ZVMAF_ASSERT_TEXT(buffer.Get()->Capacity() >= size, "bufferSize >= nBytes");
  ZVMAF_ASSERT_TEXT(buffer.Get()->Data() != nullptr, "bufferPtr != NULL");
  std::memcpy(buffer.Get()->Data(), data, size);
  std::list<WriteRequest*> queued;
  if (CreateWriteRequest(std::move(socket), buffer.Get(), openParams_.maxWriteQueueBytes, queued) == nullptr) {
    // The budget was refused and already counted at the socket; the written count stays 0.
    return STATUS_BUFFER_QUEUE_FULL;
  }
  QueueWriteRequests(queued);
  if (written != nullptr) *written = size;
  return STATUS_SUCCESS;
}

// An empty write succeeds even without a connection, as it is answered before the socket is looked
// up.
int Session::PIMPL::DoWrite1(const uint8_t* data, uint64_t size, uint64_t* written) {
  if (written != nullptr) *written = 0;
  if (data == nullptr || size == 0) return STATUS_SUCCESS;
  UVSocketPtr socket;
  {
    SharedMutexObject<OwnerPtr>::Lock::Shared sh(mainSocket_);
    // Takes a counted pointer under the lock, so the socket outlives the hold.
    if (sh.GetRef().HasObject()) socket = GetVerifiedOrAbort(sh.GetRef())->Strong();
  }
  if (!socket.HasObject()) {
    CountIO(myStats_->common_.sendIOStats, 0, 0, 1, size);
    return STATUS_DISCONNECTED;
  }
  // The session's own socket needs no look-up through a connection handle.
  return WriteToSocket("DoWrite2", std::move(socket), data, size, written);
}

// Copies the data once and queues a request per writable connection. A connection whose budget is
// used up loses this write, while the others get it.
int Session::PIMPL::TCPListenerWrite1(const uint8_t* data, uint64_t size, uint64_t* written) {
  if (data == nullptr || size == 0) {
    if (written != nullptr) *written = 0;
    return STATUS_SUCCESS;
  }
  // Reports the whole size however many connections take the write, and also when there are none.
  if (written != nullptr) *written = size;
  // One request per connection, in connection order, queued together.
  std::list<WriteRequest*> requests;
  {
    // All requests share this buffer. With three connections the count is 4 inside the block and 3
    // after it, and the third finished write returns the buffer to the manager.
    AllocatorRAII buffer(*writeBufferManager_, size);
    std::memcpy(buffer.Get()->Data(), data, size);
    SharedMutexObject<std::map<uint64_t, OwnerPtr>>::Lock::Shared sh(connectionsByID_);
    for (const auto& entry : sh.GetRef()) {
      ZVMAF_ASSERT_TEXT(entry.second.HasObject(), "(*mpIT).second.HasObject()");
      UVSocket* socket = GetVerifiedOrAbort(entry.second);
      // Skipped without counting an error; the worker removes such entries from the map in one of
      // its passes.
      if (!socket->SocketIsWritable()) continue;
      CreateWriteRequest(socket->Strong(), buffer.Get(), openParams_.maxWriteQueueBytes, requests);
    }
  }
  if (!requests.empty()) {
    // Done after the block, so neither the map's lock nor this function's buffer reference is held
    // while the loop is woken.
    QueueWriteRequests(requests);
    BroadcastThreadCond();
  }
  return STATUS_SUCCESS;
}

WriteRequest* Session::PIMPL::CreateWriteRequest(UVSocketPtr socket, UVBuffer* uvBuffer, uint64_t limit,
                                                 std::list<WriteRequest*>& into) {
  ZVMAF_ASSERT(uvBuffer != nullptr);
  // The budget counts the data size for each socket, so a buffer shared by several connections is
  // counted in full at every one of them.
  const uint64_t size = uvBuffer->DataSize();
  ZVMAF_ASSERT_TEXT(size > 0, "writeNBytes > 0");
  ZVMAF_ASSERT(socket.HasObject());
  auto& common = socket->connStats_.common_;
  bool accepted = false;
  {
    // The budget is checked and the bytes are counted in one hold of the accounting. A socket
    // with nothing queued takes a write of any size.
    BufferStats::Lock::Exclusive ex(common.sendBufferStats);
    BufferStatsRecord& stats = ex.GetRef();
    // With a limit of 1000 and 800 bytes queued, 200 more are taken and 300 are refused. With
    // nothing queued even 5000 pass, or a write above the limit could not be sent at all.
    accepted = stats.buffersCount_ == 0 || limit >= stats.buffersBytes_ + size;
    if (accepted) AddBufferToRecord(stats, size);
  }
  if (!accepted) {
    // Counted as an overrun with its dropped bytes, not as an error.
    CountIO(common.sendIOStats, 0, 0, 0, size, 1);
    return nullptr;
  }
  bool reused = false;
  {
    // The free request moves over with its list node.
    WriteRequestList::Lock::Exclusive ex(writeRequestFreeList_);
    auto& freeList = ex.GetRef();
    if (!freeList.empty()) {
      into.splice(into.end(), freeList, freeList.begin());
      reused = true;
    }
  }
  // Allocated outside the lock. The pool grows with the number of writes under way and is trimmed
  // by the worker.
  if (!reused) into.push_back(new WriteRequest());
  WriteRequest* request = into.back();
  // From here the bytes counted above belong to this request, and one of the two Complete
  // functions has to take them off again.
  ZVMAF_ASSERT(request->IsUnUsed());
  request->NewRequest(std::move(socket), uvBuffer);
  return request;
}

void Session::PIMPL::QueueWriteRequests(std::list<WriteRequest*>& requests) {
  bool wake = false;
  {
    WriteRequestList::Lock::Exclusive ex(pendingWriteRequests_);
    // The list is moved in one step, so requests queued together stay together and in order.
    ex.GetRef().splice(ex.GetRef().end(), requests);
    // Read and set in the same hold as the splice. A writer that finds it set knows that the loop
    // has yet to see an empty queue, and so will still find these requests.
    wake = !writeStartArmed_;
    writeStartArmed_ = true;
  }
  // Sent after the lock is released, so the woken loop does not run straight into it.
  if (wake) TriggerOrDie(UVLOOP_CBID_UVWRITE_START, "TriggerUVLoopCB(UVLOOP_CBID_UVWRITE_START)");
}

// Ends a request that was sent whole or not at all: counts it, frees its share of the budget and
// releases buffer and socket. Putting it into the free list is left to the caller.
void Session::PIMPL::CompleteWriteRequest(WriteRequest* request, bool success) {
  ZVMAF_ASSERT(request != nullptr);
  ZVMAF_ASSERT(request->uvSocket_.HasObject());
  // Read first, because ReleaseRequest sets the length to 0.
  const uint64_t len = request->uvBufT_.len;
  auto& common = request->uvSocket_->connStats_.common_;
  if (success) {
    CountIO(common.sendIOStats, 1, len, 0, 0);
  } else {
    CountIO(common.sendIOStats, 0, 0, 1, len);
  }
  // Must come before the release: the record lies in the socket, and the request may hold the last
  // reference to it.
  BufferAccountingRemove(common.sendBufferStats, len);
  request->ReleaseRequest();
}

void Session::PIMPL::CompleteWriteRequestMaybePartial(WriteRequest* request, int result) {
  ZVMAF_ASSERT(request->uvSocket_.HasObject());
  const uint64_t len = request->uvBufT_.len;
  // The result is the number of bytes sent or a negative libuv error, which counts as nothing
  // sent.
  const uint64_t sent = result > 0 ? static_cast<uint64_t>(result) : 0;
  auto& common = request->uvSocket_->connStats_.common_;
  if (sent >= len) {
    CountIO(common.sendIOStats, 1, len, 0, 0);
  } else if (result > 0) {
    // A short send counts both ways: 600 of 1000 bytes give one operation with 600 bytes and one
    // error with 400 dropped.
    CountIO(common.sendIOStats, 1, sent, 1, len - sent);
  } else {
    CountIO(common.sendIOStats, 0, 0, 1, len);
  }
  BufferAccountingRemove(common.sendBufferStats, len);
  request->ReleaseRequest();
}

// Runs on the loop. Sends what is queued, round after round, until it finds the queue empty;
// requests that end at once are gathered and returned to the free list together.
void Session::PIMPL::WriteRequestStartUVLoopCB() {
  std::list<WriteRequest*> done;
  for (;;) {
    std::list<WriteRequest*> start;
    {
      WriteRequestList::Lock::Exclusive ex(pendingWriteRequests_);
      // Takes the whole queue in one short hold, so writers are not kept waiting while the loop
      // sends.
      start.swap(ex.GetRef());
      // Writers that queue from now on wake the loop again.
      if (start.empty()) writeStartArmed_ = false;
    }
    if (start.empty()) break;
    while (!start.empty()) {
      WriteRequest* request = start.front();
      ZVMAF_ASSERT_TEXT(request != nullptr, "writeRequest != NULL");
      ZVMAF_ASSERT_TEXT(request->uvSocket_.HasObject(), "uvSocket.HasObject()");
      UVSocket* socket = request->uvSocket_.Get();
      // The socket may have closed since the write was queued; its bytes then count as dropped.
      if (!socket->SocketIsWritable()) {
        CompleteWriteRequest(request, false);
      } else if (socket->socket_.uvUDP_ != nullptr) {
        const struct sockaddr* destination = nullptr;
        // A connected UDP socket must be given no address, while an unconnected one, such as the
        // caller's, needs its peer's.
        if (!socket->udp_.connected && socket->udp_.peer.HasObject()) destination = socket->udp_.peer->SockAddr();
        // Sends at once or not at all: libuv queues nothing here, so a full socket buffer shows up
        // as an error and the datagram is lost. The request is finished in either case.
        const int r = uv_udp_try_send(socket->socket_.uvUDP_, &request->uvBufT_, 1, destination);
        CompleteWriteRequestMaybePartial(request, r);
      } else if (socket->socket_.type == SOCKET_TYPE_TCP && socket->socket_.uvTCP_ != nullptr) {
        // The socket's bytes stay in the budget until the write callback, so a slow peer fills it
        // and further writes are refused.
        const int r = uv_write(&request->uvWrite_, reinterpret_cast<uv_stream_t*>(socket->socket_.uvTCP_),
                               &request->uvBufT_, 1, &PIMPL::UVWriteUVLoopCB);
        if (r == 0) {  // in flight until the write callback
          // Only the list node is dropped. The request now belongs to libuv and comes back through
          // UVWriteUVLoopCB.
          start.pop_front();
          continue;
        }
        CompleteWriteRequest(request, false);
      } else {
        CompleteWriteRequest(request, false);
      }
      // Every request not left in flight ends here, with its node, which spares an allocation when
      // it returns to the free list.
      done.splice(done.end(), start, start.begin());
    }
  }
  if (!done.empty()) {
    {
      WriteRequestList::Lock::Exclusive ex(writeRequestFreeList_);
      ex.GetRef().splice(ex.GetRef().end(), done);
      // Counted so that the worker looks once more before it waits and trims the free list.
      changeCounter_.fetch_add(1);
    }
    WakeWorkerAfterWrites();
  }
}

void Session::PIMPL::WakeWorkerAfterWrites() {
  // The first finished write raises the flag and broadcasts; later ones return until the worker
  // lowers it. This keeps a stream of writes from taking the thread lock every time.
  if (workerWakeRaised_.exchange(true)) return;
  BroadcastThreadCond();
}

void Session::PIMPL::UVWriteUVLoopCB(uv_write_t* uvRequest, int status) {
  // libuv passes the request it was given, and the data field leads to the object around it.
  WriteRequest* request = WriteRequest::GetWriteRequest(uvRequest);
  ZVMAF_ASSERT_TEXT(request != nullptr, "writeRequest != NULL");
  ZVMAF_ASSERT_TEXT(request->uvSocket_.HasObject(), "writeRequest->uvSocket_.HasObject()");
  // Fetched before the request is completed, because that gives up the socket through which the
  // session is found.
  PIMPL* self = request->uvSocket_->session_;
  // A failed status includes a write cancelled by the socket's closing.
  self->CompleteWriteRequest(request, status == 0);
  {
    WriteRequestList::Lock::Exclusive ex(self->writeRequestFreeList_);
    ex.GetRef().push_back(request);
    self->changeCounter_.fetch_add(1);
  }
  self->WakeWorkerAfterWrites();
}

void Session::PIMPL::TrimWriteRequestFreeList() {
  std::list<WriteRequest*> trimmed;
  {
    WriteRequestList::Lock::Exclusive ex(writeRequestFreeList_);
    auto& list = ex.GetRef();
    if (list.size() <= kWriteRequestPoolSize) return;
    auto cut = list.begin();
    // Removes the surplus from the front, where the longest unused ones lie: of 130 free requests
    // the first 30 go. They are deleted after the lock has been released.
    std::advance(cut, list.size() - kWriteRequestPoolSize);
    trimmed.splice(trimmed.end(), list, list.begin(), cut);
    ZVMAF_ASSERT_TEXT(list.size() == kWriteRequestPoolSize, "writeRequestFreeListUGLock_.GetRef().size() == maxSize");
  }
  for (WriteRequest* request : trimmed) {
    ZVMAF_ASSERT_TEXT(request != nullptr, "writeRequest != NULL");
    ZVMAF_ASSERT(request->IsUnUsed());
    delete request;
  }
}

// ---------------------------------------------------------------------------------------
// The worker thread.

bool Session::PIMPL::DoResolver(EndPointList& out, const std::string& host, uint16_t port, int32_t preference,
                                bool allowZeroPort, bool local) {
  // Turns a host into end points libuv can use. Success with an empty list is possible, when no
  // result converts to a socket address, so the caller checks for that too.
  out.clear();
  Resolver::Validator validator;
  validator.preference = preference;
  validator.requireIPStack = true;
  validator.allowZeroPort = allowZeroPort;
  Resolver::Output output;
  const int32_t status = Resolver::ResolveOne(validator, output, host, static_cast<int32_t>(port));
  const char* side = local ? "Local" : "Remote";
  if (status != 0) {
    Error("DoResolver", "%s:%s: Error:'%s' Resolving %s Host='%s' Port='%d'.\n", kSessionTag, name_.c_str(),
          StatusToCString(static_cast<Status>(status)), side, host.c_str(), static_cast<int>(port));
    return false;
  }
  Info("%s:%s: Resolved %s Host='%s' Port='%d' IPStackPreference='%s'.\n  %s\n", kSessionTag, name_.c_str(), side,
       host.c_str(), static_cast<int>(port), Resolver::IPStackPreferenceToString(preference),
       Resolver::OutputToString(output).c_str());
  for (const auto& resolved : output.results) {
    EndPointPtr resolvedEndPoint(new EndPoint(resolved));
    ZVMAF_ASSERT(resolvedEndPoint.HasObject());
    if (resolvedEndPoint->valid) out.push_back(resolvedEndPoint);
  }
  return true;
}

// Resolves one side into its resolved list; false when this pass has to end here. Called
// with the thread lock held; returns with it held.
bool Session::PIMPL::ResolveSide(bool remote, int64_t& retryWaitS, Timer& retryTimer, Timer& cacheTimer,
                                 ConditionalVariable::LockGuard& guard, bool caller) {
  // Name resolution can take long, and the lock must be free meanwhile for the loop's callbacks
  // and for a session that is being closed.
  guard.UnLock();
  SetSessionState(Session::STATE_OPENING);
  const SocketParams& sp = openParams_.socketParams;
  const std::string& host = remote ? sp.remoteHost : sp.localHost;
  const uint16_t port = remote ? sp.remotePort : sp.localPort;
  // The common way out of a failed attempt: starts the ten-second pause and takes the lock again,
  // as the caller expects it held.
  auto failure = [&](const std::string& message) {
    UVSocket* socket = MainSocket();
    socket->connStats_.AddMessage(message);
    Error(caller ? "ThreadFunctionCaller" : "ThreadFunctionListener", "%s:%s: %s\n", kSessionTag, name_.c_str(),
          message.c_str());
    retryTimer.Reset();
    retryWaitS = 10;
    guard.Lock();
    return false;
  };
  // No pause applies before the first attempt, as the wait is 0 then. Later attempts within the
  // pause end the worker's pass here without a message.
  if (retryWaitS != 0 && retryTimer.GetElapsedTimeS() < retryWaitS) {
    guard.Lock();
    return false;
  }
  const std::string portText = Decimal(port);
  // A caller has to know where to go, so a missing host or port fails before anything is resolved.
  if (caller && remote && (host.empty() || port == 0)) {
    return failure("ResolverFailure: Remote Host and Port Required: Remote Host='" + host + "' Port='" + portText + "'.");
  }
  // A listener's remote hosts only name the peers it accepts, whatever their port.
  const bool allowZeroPort = (caller && !remote) || (!caller && remote);
  EndPointList fresh;
  if (!DoResolver(fresh, host, port, sp.ipStackPreference, allowZeroPort, !remote) || fresh.empty()) {
    return failure(std::string(remote ? "ResolverFailure: Remote Host='" : "ResolverFailure: Local Host='") + host +
                   "' Port='" + portText + "'.");
  }
  // The lists are shared with the opening callbacks on the loop, so the new results go in under
  // the lock.
  guard.Lock();
  EndPointList& resolved = remote ? remoteResolvedEndPoints_ : localResolvedEndPoints_;
  EndPointList& used = remote ? remoteUsedEndPoints_ : localUsedEndPoints_;
  used.clear();
  ZVMAF_ASSERT(resolved.empty());
  resolved.swap(fresh);
  cacheTimer.Reset();
  // The peers a listener accepts are renewed with each resolution, and the configured port goes
  // with each address; 0 stands for any port.
  if (!caller && remote) {
    allowedPeers_.clear();
    for (const auto& ep : resolved) allowedPeers_.emplace_back(ep->endPoint.host, static_cast<int32_t>(port));
  }
  return true;
}

// The worker: sets up the main socket, then alternates between managing the lists, waiting, and
// opening the main socket when it is not running.
void Session::PIMPL::ThreadFunction(uint32_t protocol, uint32_t mode) {
  const long long pid = static_cast<long long>(Thread::GetProcessID());
  const long long tid = static_cast<long long>(Thread::GetThreadID());
  Notice("%s:%s: Thread (%lld:%lld) Started.\n", kSessionTag, name_.c_str(), pid, tid);
  {
    ConditionalVariable::LockGuard guard(threadCond_, true, -1);
    ZVMAF_ASSERT(threadState_ == THREAD_STATE_STARTING);
    threadState_ = THREAD_STATE_RUNNING;
    guard.Broadcast();
    ZVMAF_ASSERT(myStats_->GetState() == ::zvmaf::SocketIO::Session::STATE_OPENING);
  }
  const bool caller = mode == CONNECTION_MODE_CALLER;
  const bool tcp = protocol == PROTOCOL_TCP;
  const char* sessionDescription = tcp ? (caller ? "TCPCaller" : "TCPServer") : (caller ? "UDPCaller" : "UDPListener");
  const std::string kind = std::string(tcp ? "TCP" : "UDP") + (caller ? "Caller" : "Listener");
  // Has to name the callback that UVLoopRunnerStart registered for the same protocol and mode.
  const uint64_t makeID = tcp ? (caller ? UVLOOP_CBID_MAKE_TCP_CALLER : UVLOOP_CBID_MAKE_TCP_LISTENER)
                              : (caller ? UVLOOP_CBID_MAKE_UDP_CALLER : UVLOOP_CBID_MAKE_UDP_LISTENER);
  const SocketParams& sp = openParams_.socketParams;
  myStats_->SetDescription(sessionDescription);
  SetAddress(myStats_->common_.socketConfig, true, sp.localHost, sp.localPort, false);
  SetAddress(myStats_->common_.socketConfig, false, sp.remoteHost, sp.remotePort, false);
  {
    SharedMutexObject<OwnerPtr>::Lock::Exclusive ex(mainSocket_, changeCounter_);
    ZVMAF_ASSERT(!ex.GetRef().HasObject());
    // The socket is not open yet; it exists from here on so that messages and statistics have a
    // place, and the opening callbacks use it again and again.
    ex.GetRef() = MakeUVSocket(this, clock_);
    UVSocket* socket = GetVerifiedOrAbort(ex.GetRef());
    socket->connStats_.SetDescription(kind + " Socket");
    socket->connStats_.AddMessage("Starting " + kind + ".");
  }
  Timer retryTimer(clock_);
  Timer cacheTimer(clock_);
  int64_t retryWaitS = 0;
  bool firstPass = true;

  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  for (;;) {
    guard.LockIfUnLocked();
    if (threadShutdownNow_) break;
    // Read before the pass, so a change made during the pass, by the loop or by the pass itself,
    // shows in the comparison below.
    const uint64_t noted = changeCounter_.load();
    guard.UnLock();
    // Runs without the thread lock, since it calls user callbacks and takes the lists' locks.
    ManageConnections();
    guard.Lock();
    if (threadShutdownNow_) break;
    // From here on a wake-up after writes reaches this wait, and writes finished before it
    // show in the counter.
    workerWakeRaised_.store(false);
    // Something moved during the pass, so the lists are looked at again without waiting. The very
    // first pass goes on regardless, which gets the main socket under way.
    if (!firstPass && changeCounter_.load() != noted) continue;
    firstPass = false;
    // The lock has been held since the flag was lowered, and a broadcast needs the lock, so a
    // wake-up cannot slip in just before the wait. The time limit covers what nobody announces,
    // such as silent UDP sources.
    clock_->TimedWait(threadCond_, 100);
    if (threadShutdownNow_) break;
    // Also true while the old handle is closing. The steps below are for a main socket that has
    // not been opened yet or has been closed completely.
    if (MainSocket()->SocketIsRunning()) continue;
    // End points left over for a minute are dropped, so a later attempt works with a fresh
    // resolution.
    if (cacheTimer.GetElapsedTimeS() > 59) {
      remoteResolvedEndPoints_.clear();
      localResolvedEndPoints_.clear();
      cacheTimer.Reset();
    }
    if (caller) {
      // Resolves only when the list has run out. With several addresses the next attempt takes the
      // next one at once, and the pause applies when all have been tried.
      if (remoteResolvedEndPoints_.empty() && !ResolveSide(true, retryWaitS, retryTimer, cacheTimer, guard, true)) continue;
      if (localResolvedEndPoints_.empty() && (!sp.localHost.empty() || sp.localPort != 0) &&
          !ResolveSide(false, retryWaitS, retryTimer, cacheTimer, guard, true))
        continue;
      if (remoteResolvedEndPoints_.empty()) continue;
    } else {
      // A listener resolves a named remote host too: it is the only peer it takes.
      if (remoteResolvedEndPoints_.empty() && !sp.remoteHost.empty() &&
          !ResolveSide(true, retryWaitS, retryTimer, cacheTimer, guard, false))
        continue;
      // A listener opens its local side, so this one is required even when no local host is given.
      if (localResolvedEndPoints_.empty() && !ResolveSide(false, retryWaitS, retryTimer, cacheTimer, guard, false))
        continue;
    }
    // Restarts the pause with each attempt, so a host that resolves but does not answer is not
    // resolved again within ten seconds.
    retryTimer.Reset();
    // Sent with the thread lock held. The opening callback takes the same lock and so starts its
    // work after this pass has let go.
    TriggerOrDie(makeID, tcp ? (caller ? "TriggerUVLoopCB(UVLOOP_CBID_MAKE_TCP_CALLER)"
                                       : "TriggerUVLoopCB(UVLOOP_CBID_MAKE_TCP_LISTENER)")
                             : (caller ? "TriggerUVLoopCB(UVLOOP_CBID_MAKE_UDP_CALLER)"
                                       : "TriggerUVLoopCB(UVLOOP_CBID_MAKE_UDP_LISTENER)"));
    retryWaitS = 10;
  }
  guard.LockIfUnLocked();
  // The thread is leaving while the loop still runs; the destructor sets the state to CLOSED once
  // that has ended as well.
  SetSessionStateIfNot(Session::STATE_CLOSING, Session::STATE_FAILED);
  Notice("%s:%s: Thread (%lld:%lld) Stopped.\n", kSessionTag, name_.c_str(), pid, tid);
  ZVMAF_ASSERT(threadState_ == THREAD_STATE_RUNNING);
  threadState_ = THREAD_STATE_STOPPED;
  guard.Broadcast();
}

// The plain pointer outlives the shared hold because mainSocket_ keeps its object until the
// destructor. Must not be called before the worker has made the socket.
UVSocket* Session::PIMPL::MainSocket() {
  SharedMutexObject<OwnerPtr>::Lock::Shared sh(mainSocket_);
  UVSocket* uvSocket = sh.GetRef().HasObject() ? sh.GetRef()->Get() : nullptr;
  ZVMAF_ASSERT(uvSocket != nullptr);
  return uvSocket;
}

// Moves sockets whose handle is gone to moveTo. Those still open stay in their list, and when
// collect is given they are also copied to it, to be closed by the loop.
void Session::PIMPL::MoveNotRunningConnections(OwnerList& from, OwnerList& moveTo, OwnerList* collect) {
  for (auto it = from.begin(); it != from.end();) {
    UVSocket* socket = GetVerifiedOrAbort(*it);
    bool running = false;
    bool closing = false;
    {
      // Both flags come from one hold, so they belong to the same moment.
      ConditionalVariable::LockGuard lock(socket->cond_, true, -1);
      running = socket->socket_.IsInitialized() && !socket->socket_.IsClosed();
      closing = socket->socket_.IsClosing();
    }
    if (!running) {
      // The next position is taken first: after the splice the iterator belongs to the other list.
      auto next = std::next(it);
      moveTo.splice(moveTo.end(), from, it);
      it = next;
      continue;
    }
    // A socket already closing needs no second request, just time; it stays until a later pass
    // finds it closed.
    if (collect != nullptr && !closing) collect->push_back(*it);
    ++it;
  }
}

// Appends to a connection list and, when anything was appended, counts the change: a list
// that does not move must leave the worker asleep and let statistics snapshots finish.
void Session::PIMPL::AppendCounted(GuardedOwnerList& list, OwnerList& items) {
  if (items.empty()) return;
  GuardedOwnerList::Lock::Exclusive ex(list, changeCounter_);
  ex.GetRef().splice(ex.GetRef().end(), items);
}

bool Session::PIMPL::AuthorizeAccepted(UVSocket* socket) {
  auto& request = socket->authorizeRequest_;
  // The configured remote host comes first: a peer that fails this test is refused without the
  // callback being asked.
  if (!allowedPeers_.empty()) {
    const Text address = socket->GetRemoteAddress();
    const int32_t port = socket->GetRemotePort();
    bool allowed = false;
    for (const auto& peer : allowedPeers_) {
      if (address.HasObject() && SameHost(*address, peer.first) && (peer.second == 0 || peer.second == port)) allowed = true;
    }
    if (!allowed) {
      socket->connStats_.AddMessage("Connection Refused: Peer is not the Remote Host.");
      return false;
    }
  }
  // With a callback the decision is the callback's alone, and the connection limit below is not
  // applied.
  if (request.authCB_) return request.Call();
  const int32_t limit = openParams_.socketParams.maxConnections;
  // A negative limit means none. With a limit of 2, the connection is taken while fewer than two
  // are counted; the one being decided is in none of the counted lists yet.
  return limit < 0 || GetConnectionCount() < static_cast<uint64_t>(limit);
}

// One pass over the lists, on the worker thread and without the thread lock. It only waits for
// short holds and user callbacks; anything that starts or ends I/O is handed to the loop by a
// trigger.
void Session::PIMPL::ManageConnections() {
  auto notEmpty = [](GuardedOwnerList& list) {
    GuardedOwnerList::Lock::Shared sh(list);
    return !sh.GetRef().empty();
  };
  // Entries may still be waiting from an earlier pass, so the loop is reminded. A trigger too many
  // finds an empty list and does no harm.
  if (notEmpty(readStartConnections_)) {
    TriggerOrDie(UVLOOP_CBID_UVREAD_START, "TriggerUVLoopCB(UVLOOP_CBID_UVREAD_START)");
  }
  if (notEmpty(closeConnections_)) {
    TriggerOrDie(UVLOOP_CBID_CLOSE_CONNS, "TriggerUVLoopCB(UVLOOP_CBID_CLOSE_CONNS)");
  }
  // Ready-made connection objects for the accept and receive paths.
  for (;;) {
    {
      GuardedOwnerList::Lock::Shared sh(connectionPool_);
      if (static_cast<int64_t>(sh.GetRef().size()) >= connectionPoolSize_.load()) break;
    }
    // Built outside the lock, one by one, so the loop can take a socket from the pool in between.
    OwnerPtr owner = MakeUVSocket(this, clock_);
    GuardedOwnerList::Lock::Exclusive ex(connectionPool_);
    ex.GetRef().push_back(owner);
  }
  // UDP sources that went silent.
  {
    std::vector<UVSocket*> silent;
    {
      GuardedOwnerList::Lock::Shared sh(udpConnections_);
      for (const auto& owner : sh.GetRef()) {
        ZVMAF_ASSERT_TEXT(owner.HasObject(), "(*acIT).HasObject()");
        UVSocket* socket = owner->Get();
        const uint64_t count = socket->udp_.recvCount.load();
        // A datagram has come since the last look, so the silence starts anew.
        if (count != socket->udp_.lastSeenCount) {
          socket->udp_.lastSeenCount = count;
          socket->udp_.silenceTimer.Reset();
        }
        if (socket->udp_.silenceTimer.GetElapsedTimeS() > kUDPSilenceLimitS) silent.push_back(socket);
      }
    }
    if (!silent.empty()) {
      // Declared before the lock, so the owners, and with them the sockets, go after the lock has
      // been released.
      OwnerList released;
      GuardedOwnerList::Lock::Exclusive ex(udpConnections_);
      auto& list = ex.GetRef();
      for (UVSocket* socket : silent) {
        for (auto it = list.begin(); it != list.end(); ++it) {
          // The count is compared again under the exclusive lock: a datagram that arrived between
          // the two holds keeps its source.
          if ((*it)->Get() == socket && socket->udp_.recvCount.load() == socket->udp_.lastSeenCount) {
            released.splice(released.end(), list, it);
            break;
          }
        }
      }
    }
  }
  // Reading started: now connected.
  {
    OwnerList moved;
    {
      GuardedOwnerList::Lock::Exclusive ex(readStartedConnections_);
      // The lists are joined through a local one, so the two locks are not held together.
      moved.swap(ex.GetRef());
    }
    AppendCounted(connectedConnections_, moved);
  }
  // Connections that stopped running are closed; failed and rejected ones still running are
  // handed to the loop to be closed there.
  {
    OwnerList closedList;
    OwnerList toClose;
    for (GuardedOwnerList* list : {&connectedConnections_, &failedConnections_, &rejectedConnections_}) {
      GuardedOwnerList::Lock::Exclusive ex(*list);
      // Open sockets among the connected ones are fine and are not collected; failed and rejected
      // ones have no business staying open.
      MoveNotRunningConnections(ex.GetRef(), closedList, list == &connectedConnections_ ? nullptr : &toClose);
    }
    AppendCounted(closedConnections_, closedList);
    ZVMAF_ASSERT(closedList.empty());
    if (!toClose.empty()) {
      {
        GuardedOwnerList::Lock::Exclusive ex(closeConnections_);
        ex.GetRef().swap(toClose);
      }
      // uv_close belongs on the loop thread, so the worker hands the owners over instead of
      // closing them here.
      TriggerOrDie(UVLOOP_CBID_CLOSE_CONNS, "TriggerUVLoopCB(UVLOOP_CBID_CLOSE_CONNS)");
    }
  }
  // Report the disconnections.
  {
    OwnerList disconnected;
    {
      GuardedOwnerList::Lock::UpGradeAble ug(closedConnections_);
      while (!ug.GetRef().empty()) {
        OwnerPtr owner = ug.GetRef().front();
        UVSocket* socket = GetVerifiedOrAbort(owner);
        // Set before the callback, which tells an ending connection from a new one by this state.
        socket->connStats_.SetState(CONNECTION_STATE_DISCONNECTING);
        // The read path announces an end of stream itself and clears the slot, and a rejected
        // connection has its slot cleared too, so neither is announced here again.
        if (socket->authorizeRequest_.authCB_ && !socket->authorizeRequest_.currentlyCallingAuthCB) {
          (void)socket->authorizeRequest_.Call();
        }
        socket->connStats_.SetState(CONNECTION_STATE_DISCONNECTED);
        GuardedOwnerList::Lock::UpGraded up(ug);
        // Taken off after the callback, in the exclusive part of the hold; the local owner keeps
        // the socket until it is in the next list.
        up.GetRef().pop_front();
        changeCounter_.fetch_add(1);
        disconnected.push_back(owner);
      }
    }
    if (!disconnected.empty()) {
      GuardedOwnerList::Lock::Exclusive ex(disconnectedConnections_);
      ex.GetRef().splice(ex.GetRef().end(), disconnected);
    }
  }
  // Keep a short history of disconnected connections.
  {
    GuardedOwnerList::Lock::Exclusive ex(disconnectedConnections_);
    auto& list = ex.GetRef();
    if (!list.empty()) {
      const size_t before = list.size();
      const int64_t now = clock_->NowMS();
      for (auto it = list.begin(); it != list.end();) {
        const int64_t closed = GetVerifiedOrAbort(*it)->ClosedTimeMS();
        // Times that make no sense, such as a close in the future, are treated as expired, so an
        // entry cannot stay for ever because of them.
        if (now < 0 || closed <= 0 || closed > now || now - closed > kDisconnectedKeepMS) {
          it = list.erase(it);
        } else {
          ++it;
        }
      }
      while (list.size() > kDisconnectedKeepCount) list.pop_front();
      // Counted only when something was dropped; counting every pass would keep the worker from
      // ever waiting.
      if (list.size() != before) changeCounter_.fetch_add(1);
    }
  }
  // Accepted connections wait for authorisation.
  {
    OwnerList moved;
    {
      GuardedOwnerList::Lock::Exclusive ex(newConnections_);
      moved.swap(ex.GetRef());
    }
    AppendCounted(authorizeConnections_, moved);
  }
  // Forget connections that can no longer be written to.
  {
    std::vector<uint64_t> gone;
    {
      SharedMutexObject<std::map<uint64_t, OwnerPtr>>::Lock::Shared sh(connectionsByID_);
      for (const auto& entry : sh.GetRef()) {
        ZVMAF_ASSERT_TEXT(entry.second.HasObject(), "(*acIT).second.HasObject()");
        // Collected under a shared hold, so writers can go on using the map; the exclusive hold
        // below is taken only when there is something to remove.
        if (!GetVerifiedOrAbort(entry.second)->SocketIsWritable()) gone.push_back(entry.first);
      }
    }
    if (!gone.empty()) {
      // Takes over the owners, so that whatever their release sets off happens after the map's
      // lock is free.
      std::vector<OwnerPtr> released;
      SharedMutexObject<std::map<uint64_t, OwnerPtr>>::Lock::Exclusive ex(connectionsByID_);
      for (uint64_t id : gone) {
        // Looked up again, because the map was unlocked between the two steps.
        auto it = ex.GetRef().find(id);
        if (it != ex.GetRef().end()) {
          released.push_back(it->second);
          ex.GetRef().erase(it);
        }
      }
    }
  }
  // Authorisation of accepted connections.
  {
    // The hold is upgradeable: statistics can still read the list while the user's callback
    // decides, and the exclusive part is kept to the removal.
    GuardedOwnerList::Lock::UpGradeAble ug(authorizeConnections_);
    while (!ug.GetRef().empty()) {
      OwnerPtr owner = ug.GetRef().front();
      UVSocket* socket = GetVerifiedOrAbort(owner);
      socket->connStats_.SetState(CONNECTION_STATE_CONNECTING);
      // Each connection starts with the session's callbacks. The authorisation callback may
      // replace its connection's pair, for example to give it a receive callback of its own.
      socket->authorizeRequest_.authCB_ = openParams_.authorizeCB;
      socket->authorizeRequest_.receiveCB_ = openParams_.receiveCB;
      const bool accepted = AuthorizeAccepted(socket);
      {
        GuardedOwnerList::Lock::UpGraded up(ug);
        up.GetRef().pop_front();
        changeCounter_.fetch_add(1);
      }
      if (accepted) {
        myStats_->connAcceptCounter_.fetch_add(1);
        // Connected as soon as it is accepted; data starts to flow when the loop has started the
        // reading.
        socket->connStats_.SetState(CONNECTION_STATE_CONNECTED);
        socket->connStats_.AddMessage("Connection Authorized.");
        {
          GuardedOwnerList::Lock::Exclusive ex(readStartConnections_);
          ex.GetRef().push_back(owner);
        }
        {
          SharedMutexObject<std::map<uint64_t, OwnerPtr>>::Lock::Exclusive ex(connectionsByID_);
          // From here on a listener's write to all connections includes this one.
          ex.GetRef()[socket->GetConnID()] = owner;
        }
        TriggerOrDie(UVLOOP_CBID_UVREAD_START, "TriggerUVLoopCB(UVLOOP_CBID_UVREAD_START)");
      } else {
        myStats_->connRejectCounter_.fetch_add(1);
        socket->connStats_.SetState(CONNECTION_STATE_DISCONNECTING);
        socket->connStats_.AddMessage("Connection Rejected.");
        // Cleared so that a refused connection is not announced a second time when its socket has
        // closed.
        socket->authorizeRequest_.authCB_ = nullptr;
        socket->authorizeRequest_.receiveCB_ = nullptr;
        GuardedOwnerList::Lock::Exclusive ex(rejectedConnections_);
        // Still open; a pass finds it in this list and has the loop close it.
        ex.GetRef().push_back(owner);
      }
    }
  }
  TrimWriteRequestFreeList();
}

// ---------------------------------------------------------------------------------------
// Sockets on the loop: shared steps.

namespace {

bool AddressOf(const struct sockaddr_storage& storage, std::string& text, int32_t& port) {
  Resolver::EndPoint ep;
  ep.Set(reinterpret_cast<const struct sockaddr*>(&storage));
  // An address of another family leaves text and port untouched, and the caller keeps what it had.
  if (ep.ipStack != Resolver::IPSTACK_IPV4 && ep.ipStack != Resolver::IPSTACK_IPV6) return false;
  text = ep.host;
  port = ep.port;
  return true;
}

}  // namespace

// Copies the addresses libuv reports into the socket's record. False means that a query failed;
// the socket itself may work all the same, and callers only report it.
bool Session::PIMPL::SocketUpdate(UVSocket* socket) {
  const bool udp = socket->socket_.uvUDP_ != nullptr;
  if (socket->socket_.uvTCP_ == nullptr && !udp) {
    socket->socket_.statusText_ = "SocketUpdate:ERROR:Invalid State(Wrong Socket Type).";
    socket->connStats_.AddMessage(socket->socket_.statusText_);
    return false;
  }
  bool result = true;
  auto& config = socket->connStats_.common_.socketConfig;
  struct sockaddr_storage storage {};
  int length = sizeof(storage);
  int r = udp ? uv_udp_getsockname(socket->socket_.uvUDP_, reinterpret_cast<struct sockaddr*>(&storage), &length)
              : uv_tcp_getsockname(socket->socket_.uvTCP_, reinterpret_cast<struct sockaddr*>(&storage), &length);
  std::string text;
  int32_t port = 0;
  if (r != 0) {
    socket->socket_.statusText_ = "SocketUpdate:ERROR:LocalAddress Resolution Failure(" + UVUtils::UVErrorToString(r) + ").";
    socket->connStats_.AddMessage(socket->socket_.statusText_);
    result = false;
  } else if (AddressOf(storage, text, port)) {
    SetAddress(config, true, text, port, false);
  }
  // A multicast receiver is bound to the wildcard address, so the record names the group instead,
  // with the port just read.
  if (udp && socket->udp_.multicastRecv && !socket->udp_.group.empty()) {
    SetAddress(config, true, socket->udp_.group, socket->GetLocalPort(), true);
  }
  length = sizeof(storage);
  r = udp ? uv_udp_getpeername(socket->socket_.uvUDP_, reinterpret_cast<struct sockaddr*>(&storage), &length)
          : uv_tcp_getpeername(socket->socket_.uvTCP_, reinterpret_cast<struct sockaddr*>(&storage), &length);
  if (r == 0) {
    if (AddressOf(storage, text, port)) SetAddress(config, false, text, port, false);
  } else if (r != UV_ENOTCONN) {
    socket->socket_.statusText_ = "SocketUpdate:ERROR:RemoteAddress Resolution Failure(" + UVUtils::UVErrorToString(r) + ").";
    socket->connStats_.AddMessage(socket->socket_.statusText_);
    result = false;
  }
  // The port comes from the record, which is why the caller's opening stores the peer there before
  // it calls this.
  if (udp && socket->udp_.multicastSend && !socket->udp_.group.empty()) {
    SetAddress(config, false, socket->udp_.group, socket->GetRemotePort(), true);
  }
  return result;
}

// For a main socket that is itself the connection: both callers, and a UDP listener bound to one
// peer. The connection limit is not consulted, and without a callback the answer is yes.
bool Session::PIMPL::AuthorizeOwnConnection(UVSocket* socket) {
  auto& request = socket->authorizeRequest_;
  request.authCB_ = openParams_.authorizeCB;
  request.receiveCB_ = openParams_.receiveCB;
  const bool accepted = request.authCB_ ? request.Call() : true;
  if (accepted) {
    myStats_->connAcceptCounter_.fetch_add(1);
    socket->connStats_.SetState(CONNECTION_STATE_CONNECTED);
    socket->connStats_.AddMessage("Connection Authorized.");
  } else {
    myStats_->connRejectCounter_.fetch_add(1);
    // Disconnected at once; the caller then closes the socket, and SocketCloseActual leaves this
    // state alone.
    socket->connStats_.SetState(CONNECTION_STATE_DISCONNECTED);
    socket->connStats_.AddMessage("Connection Rejected.");
    request.authCB_ = nullptr;
    request.receiveCB_ = nullptr;
  }
  return accepted;
}

// Closing makes the socket reusable: when libuv has finished, the worker finds it not running and
// tries the next end point.
void Session::PIMPL::FailureExit(UVSocket* socket) {
  myStats_->openFailureCounter_.fetch_add(1);
  socket->SocketClose();
}

std::string Session::PIMPL::InterfaceAddress(const EndPoint& ep, std::string* foundName) {
  std::string name;
  std::string address;
  if (ep.endPoint.ipStack == Resolver::IPSTACK_IPV4 || ep.endPoint.ipStack == Resolver::IPSTACK_IPV6) {
    // Interfaces have an address per family, so the one matching the end point is asked for. An
    // empty answer means there is none.
    address = UVUtils::GetIPAddress(openParams_.socketParams.interface, ep.endPoint.ipStack, name);
  }
  if (foundName != nullptr) *foundName = name;
  return address;
}

// The first result of resolving an interface address with `port` that has the family and
// port asked for.
bool Session::PIMPL::InterfaceEndPoint(const std::string& address, int32_t port, int32_t ipStack, EndPointPtr& out) {
  Resolver::Output output;
  // A negative port is treated as 0 here and in the comparison below, which leaves the choice of
  // the port to the system.
  if (Resolver::Resolve(output, address, std::max(0, port)) != 0) return false;
  for (const auto& result : output.results) {
    if (result.ipStack == ipStack && result.port == std::max(0, port)) {
      out = EndPointPtr(new EndPoint(result));
      return out->valid;
    }
  }
  return false;
}

void Session::PIMPL::MoveResolvedToUsed() {
  // After a success the unused end points are set aside as well, so the next opening, after the
  // connection is lost, begins with a new resolution.
  localUsedEndPoints_.splice(localUsedEndPoints_.end(), localResolvedEndPoints_);
  remoteUsedEndPoints_.splice(remoteUsedEndPoints_.end(), remoteResolvedEndPoints_);
  ZVMAF_ASSERT(localResolvedEndPoints_.empty());
  ZVMAF_ASSERT(remoteResolvedEndPoints_.empty());
}

namespace {

// A wildcard address of the end point's family with `port`.
int WildcardAddress(const EndPoint& ep, int port, struct sockaddr_storage& out) {
  if (ep.endPoint.ipStack == Resolver::IPSTACK_IPV4) {
    return uv_ip4_addr("0.0.0.0", port, reinterpret_cast<struct sockaddr_in*>(&out));
  }
  if (ep.endPoint.ipStack == Resolver::IPSTACK_IPV6) {
    return uv_ip6_addr("::", port, reinterpret_cast<struct sockaddr_in6*>(&out));
  }
  // Only the two IP families have a wildcard; anything else is reported as a failure to bind.
  return STATUS_LIBRARY_ERROR;
}

std::string PortText(int32_t port) { return Decimal(port); }

}  // namespace

// Broadcasts the guarded condition when an open callback returns, whichever way it leaves.
struct BroadcastOnExit {
  // Declared after its guard, so it is destroyed first, while the lock is still held.
  ConditionalVariable::LockGuard& g;
  ~BroadcastOnExit() { g.Broadcast(); }
};

EndPointPtr Session::PIMPL::OpenMainSocketOnNextEndPoint(UVSocket* uvSocket, const char* fn, const char* role,
                                                         uint32_t type, bool remote) {
  // The trigger may have been sent again before the first run was seen. The function then leaves
  // without the failure exit, which would close the working socket.
  if (uvSocket->SocketIsRunning()) {
    ErrorReport(uvSocket, fn, std::string(role) + "Socket:Error:Invalid State(Socket STill|Already Running).");
    return EndPointPtr();
  }
  if (!uvSocket->SocketOpen(type, &uvLoop_)) {
    Error(fn, "%s:%s: %s\n", kSessionTag, name_.c_str(), uvSocket->socket_.statusText_.c_str());
    FailureExit(uvSocket);
    return EndPointPtr();
  }
  EndPointList& resolved = remote ? remoteResolvedEndPoints_ : localResolvedEndPoints_;
  // The lists can run empty between the worker's trigger and this callback; the socket opened
  // above is closed again in that case.
  if (resolved.empty()) {
    Error(fn, "%s:%s: No Resolved EndPoints.\n", kSessionTag, name_.c_str());
    FailureExit(uvSocket);
    return EndPointPtr();
  }
  EndPointPtr e = resolved.front();
  ZVMAF_ASSERT_TEXT(e.HasObject(), "(*epIT).HasObject()");
  // Taken off before it is tried, so a failing address is not tried twice in a row.
  resolved.pop_front();
  (remote ? remoteUsedEndPoints_ : localUsedEndPoints_).push_front(e);
  return e;
}

// ---------------------------------------------------------------------------------------
// UDP.

void Session::PIMPL::UDPListenerOpenSocketUVLoopCB() {
  UVSocket* uvSocket = MainSocket();
  // Held for the whole opening, which keeps the worker away from the end point lists and the list
  // of allowed peers.
  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  const char* fn = "UDPListenerOpenSocketUVLoopCB";
  const SocketParams& sp = openParams_.socketParams;
  BroadcastOnExit broadcastOnExit{guard};

  EndPointPtr e = OpenMainSocketOnNextEndPoint(uvSocket, fn, "UDPListener", SOCKET_TYPE_UDP, false);
  if (!e.HasObject()) return;
  uv_udp_t* uvUDP = uvSocket->socket_.uvUDP_;
  ZVMAF_ASSERT(uvUDP != nullptr);
  unsigned flags = UV_UDP_REUSEADDR | UV_UDP_LINUX_RECVERR;
  const int32_t pref = sp.ipStackPreference;
  // Either "only" preference keeps an IPv6 socket to IPv6; otherwise it may serve IPv4 through
  // mapped addresses, where the system permits.
  if (e->IsIPv6() && (pref == Resolver::IPSTACK_PREFERENCE_IPV4_ONLY || pref == Resolver::IPSTACK_PREFERENCE_IPV6_ONLY)) {
    flags |= UV_UDP_IPV6ONLY;
  }
  const std::string suffix = " UDPListener: Local: Host='" + sp.localHost + "' Port='" + PortText(sp.localPort) +
                             "' Resolver: Host='" + e->endPoint.host + "' Port='" + PortText(e->endPoint.port) + "'.";
  // Used for errors that make the socket useless. Settings that fail further down, such as the
  // TTL, are reported and the opening goes on.
  auto fail = [&](const std::string& text) {
    ErrorReport(uvSocket, fn, text);
    FailureExit(uvSocket);
  };
  std::string interfaceName;
  std::string interfaceAddress;
  if (!sp.interface.empty()) {
    interfaceAddress = InterfaceAddress(*e, &interfaceName);
    if (interfaceAddress.empty()) {
      fail("UDPListenerSocket:Error:IPStackInterfaceAddressFailure: Interface='" + sp.interface + "'" + suffix);
      return;
    }
  }
  const int ttl = EffectiveTTL(sp.ttl);
  std::vector<std::pair<std::string, int32_t>> sourceFilter;
  // A group is bound on the wildcard address and joined; any other address is bound directly and
  // may be connected to a peer.
  if (e->endPoint.multicast) {
    uvSocket->udp_.multicastRecv = true;
    uvSocket->udp_.group = e->endPoint.host;
    // With a group, the port is what tells its datagrams from others on the wildcard address, so
    // the system cannot be left to choose one.
    if (e->endPoint.port < 1) {
      fail("UDPListenerSocket:Error:InValidMultiCastPort" + suffix);
      return;
    }
    struct sockaddr_storage bindAddress {};
    int r = WildcardAddress(*e, e->endPoint.port, bindAddress);
    if (r != 0) {
      fail("UDPListenerSocket:Error:ResolvingSocetAddr(" + UVUtils::UVErrorToString(r) + ")" + suffix);
      return;
    }
    std::string multicastInterface;
    if (!e->IsIPv6()) {
      multicastInterface = interfaceAddress.empty() ? "0.0.0.0" : interfaceAddress;
    } else {
      // An IPv6 interface is named by its address and scope, in the form address%name.
      multicastInterface = interfaceAddress.empty()
                               ? "::"
                               : interfaceAddress + "%" + (interfaceName.empty() ? sp.interface : interfaceName);
    }
    r = uv_udp_bind(uvUDP, reinterpret_cast<const struct sockaddr*>(&bindAddress), flags);
    if (r != 0) {
      fail("UDPListenerSocket:Error:BindFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
      return;
    }
    r = uv_udp_set_multicast_interface(uvUDP, multicastInterface.c_str());
    if (r != 0) ErrorReport(uvSocket, fn, "UDPListenerSocket:Error:MultiCastInterfaceFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    r = uv_udp_set_multicast_loop(uvUDP, 1);
    if (r != 0) ErrorReport(uvSocket, fn, "UDPListenerSocket:Error:SetMultiCastLoopFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    r = uv_udp_set_multicast_ttl(uvUDP, ttl);
    if (r != 0) ErrorReport(uvSocket, fn, "UDPListenerSocket:Error:SetTTLFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    // The interface of a join is an address; the %name suffix only picks the IPv6 scope.
    bool joined = false;
    if (!sp.ssm.empty()) {
      {
        SocketConfig::Lock::Exclusive ex(uvSocket->connStats_.common_.socketConfig);
        ex.GetRef().ssm = MakeText(sp.ssm);
      }
      // A source-specific join leaves the filtering to the network and the system. When it fails,
      // the listener falls back to the plain join with a filter of its own.
      r = uv_udp_set_source_membership(uvUDP, e->endPoint.host.c_str(), multicastInterface.c_str(), sp.ssm.c_str(),
                                       UV_JOIN_GROUP);
      if (r == 0) {
        joined = true;
      } else {
        ErrorReport(uvSocket, fn, "UDPListenerSocket:Error:MultiCastJoinFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
        // Joined for every source now, so the receive path keeps to the one asked for.
        sourceFilter.emplace_back(sp.ssm, 0);
      }
    }
    // Without any membership nothing would arrive, so this failure ends the opening, unlike that
    // of the source-specific join.
    if (!joined) {
      r = uv_udp_set_membership(uvUDP, e->endPoint.host.c_str(), multicastInterface.c_str(), UV_JOIN_GROUP);
      if (r != 0) {
        fail("UDPListenerSocket:Error:MultiCastJoinFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
        return;
      }
    }
    // A multicast listener cannot connect to its peer: the remote hosts named in its URL
    // are kept to in the receive path instead.
    if (sourceFilter.empty()) sourceFilter = allowedPeers_;
  } else {
    const struct sockaddr* bindAddress = e->SockAddr();
    EndPointPtr interfaceEndPoint;
    if (!interfaceAddress.empty()) {
      if (!InterfaceEndPoint(interfaceAddress, e->endPoint.port, e->endPoint.ipStack, interfaceEndPoint)) {
        fail("UDPListenerSocket:Error:IPStackInterfaceAddressFailure: Interface='" + sp.interface + "'" + suffix);
        return;
      }
      // The interface decides the address only when none was given: with a wildcard host its
      // address is bound, with a definite host that host wins and a notice says so.
      if (Resolver::IsAnyAddressOrEmpty(e->endPoint.host)) {
        NoticeReport(uvSocket, "UDPListenerSocket:NOTICE(Binding to Interface): Interface='" + sp.interface + "'.");
        bindAddress = interfaceEndPoint->SockAddr();
      } else {
        NoticeReport(uvSocket, "UDPListenerSocket:Notice: BOTH: Interface and LocalAddress Specified. Binding to "
                               "LocalAddress. Interface='" + sp.interface + "'" + suffix);
      }
    }
    int r = uv_udp_bind(uvUDP, bindAddress, flags);
    if (r != 0) {
      fail("UDPListenerSocket:Error:BindFailure(" + UVUtils::UVErrorToString(r) + ") Interface='" + sp.interface + "'" + suffix);
      return;
    }
    // A peer can be connected to only when its port is known. The configured port is the same for
    // all resolved addresses.
    bool connectable = false;
    for (const auto& remote : remoteResolvedEndPoints_) {
      if (remote->endPoint.port > 0) connectable = true;
    }
    if (connectable) {
      int last = 0;
      bool connected = false;
      for (const auto& remote : remoteResolvedEndPoints_) {
        // A socket of one family cannot connect to an address of the other; the first address that
        // works is taken.
        if (remote->endPoint.ipStack != e->endPoint.ipStack) continue;
        last = uv_udp_connect(uvUDP, remote->SockAddr());
        if (last == 0) {
          connected = true;
          break;
        }
      }
      if (!connected) {
        fail("UDPListenerSocket:Error:RemoteConnectionFailure(" + UVUtils::UVErrorToString(last) +
             ") UDPListener: Remote: Host='" + sp.remoteHost + "' Port='" + PortText(sp.remotePort) + "'.");
        return;
      }
      // The system now delivers this peer's datagrams only, so the main socket is itself the
      // connection and needs authorising before any data comes.
      uvSocket->udp_.connected = true;
      if (!AuthorizeOwnConnection(uvSocket)) {
        FailureExit(uvSocket);
        return;
      }
    } else {
      // A remote host without a port: the listener takes that host's datagrams only.
      sourceFilter = allowedPeers_;
    }
    if (sp.broadcast) {
      r = uv_udp_set_broadcast(uvUDP, 1);
      if (r != 0) ErrorReport(uvSocket, fn, "UDPListenerSocket:Error:SetBroadCastFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    }
    r = uv_udp_set_ttl(uvUDP, ttl);
    if (r != 0) ErrorReport(uvSocket, fn, "UDPListenerSocket:Error:SetTTLFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
  }
  // The filter object is left empty when there is nothing to filter, and SourceAllowed takes that
  // as every source.
  if (!sourceFilter.empty()) {
    uvSocket->udp_.sourceFilter =
        SharedPointer<std::vector<std::pair<std::string, int32_t>>>(new std::vector<std::pair<std::string, int32_t>>(sourceFilter));
  }
  // The datagrams come in through these two callbacks, on this same thread, and so not before the
  // present function has returned.
  const int r = uv_udp_recv_start(uvUDP, &PIMPL::AllocateReadBufferUVLoopCB, &PIMPL::UDPSocketReadUVLoopCB);
  if (r != 0) {
    fail("UDPListenerSocket:Error:RecvStartFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    return;
  }
  ZVMAF_ASSERT_TEXT(uvSocket->SocketIsRunning(), "uvSocket->SocketIsRunning()");
  Info("%s:%s: Created UVSocket: UDPListener: Local: Host='%s' Port='%d' Host='%s' Port='%d'.\n", kSessionTag, name_.c_str(),
       sp.localHost.c_str(), static_cast<int>(sp.localPort), e->endPoint.host.c_str(), static_cast<int>(e->endPoint.port));
  MoveResolvedToUsed();
  if (!SocketUpdate(uvSocket)) {
    Error(fn, "%s:%s: UVSocket: UDPListener: Local: Host='%s' Port='%d' %s\n", kSessionTag, name_.c_str(), sp.localHost.c_str(),
          static_cast<int>(sp.localPort), uvSocket->socket_.statusText_.c_str());
  }
  uvSocket->connStats_.AddMessage("UDPListenerSocket:Accepting New UDPSocket Connection(s).");
  // Counts sockets opened; the sources that send to them are counted as accepted or rejected one
  // by one.
  myStats_->openSuccessCounter_.fetch_add(1);
  SetSessionState(Session::STATE_ACCEPTING);
}

void Session::PIMPL::UDPCallerOpenSocketUVLoopCB() {
  UVSocket* uvSocket = MainSocket();
  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  const char* fn = "UDPCallerOpenSocketUVLoopCB";
  const SocketParams& sp = openParams_.socketParams;
  BroadcastOnExit broadcastOnExit{guard};

  // A caller opens towards the remote side, so the remote list is the one that is used up; the
  // local addresses stay for the next attempt.
  EndPointPtr rEP = OpenMainSocketOnNextEndPoint(uvSocket, fn, "UDPCaller", SOCKET_TYPE_UDP, true);
  if (!rEP.HasObject()) return;
  uv_udp_t* uvUDP = uvSocket->socket_.uvUDP_;
  ZVMAF_ASSERT(uvUDP != nullptr);
  unsigned flags = UV_UDP_REUSEADDR | UV_UDP_LINUX_RECVERR;
  const int32_t pref = sp.ipStackPreference;
  if (rEP->IsIPv6() && (pref == Resolver::IPSTACK_PREFERENCE_IPV4_ONLY || pref == Resolver::IPSTACK_PREFERENCE_IPV6_ONLY)) {
    flags |= UV_UDP_IPV6ONLY;
  }
  const std::string suffix = " UDPCaller: Remote: Host='" + sp.remoteHost + "' Port='" + PortText(sp.remotePort) +
                             "' Resolver: Host='" + rEP->endPoint.host + "' Port='" + PortText(rEP->endPoint.port) + "'.";
  auto fail = [&](const std::string& text) {
    ErrorReport(uvSocket, fn, text);
    FailureExit(uvSocket);
  };
  if (rEP->endPoint.port < 1) {
    fail("UDPCallerSocket:Error:ResolverFailure" + suffix);
    return;
  }
  std::string interfaceName;
  std::string interfaceAddress;
  if (!sp.interface.empty()) {
    interfaceAddress = InterfaceAddress(*rEP, &interfaceName);
    if (interfaceAddress.empty()) {
      fail("UDPCallerSocket:Error:IPStackInterfaceAddressFailure: Interface='" + sp.interface + "' UDPCaller: Local: Host='" +
           sp.localHost + "' Port='" + PortText(sp.localPort) + "' Resolver: Host='" + rEP->endPoint.host + "' Port='" +
           PortText(rEP->endPoint.port) + "'.");
      return;
    }
  }
  const bool multicast = rEP->endPoint.multicast;
  // Without a local address the system picks the port, as 0 is passed. A multicast sender binds
  // this way too, whatever local address is configured, and picks its interface further down.
  if (multicast || localResolvedEndPoints_.empty()) {
    struct sockaddr_storage wildcard {};
    int r = WildcardAddress(*rEP, 0, wildcard);
    if (r != 0) {
      fail("UDPCallerSocket:Error:ResolvingSocetAddr(" + UVUtils::UVErrorToString(r) + ")" + suffix);
      return;
    }
    const struct sockaddr* bindAddress = reinterpret_cast<const struct sockaddr*>(&wildcard);
    EndPointPtr interfaceEndPoint;
    // An interface address that cannot be resolved is no failure here; the wildcard stays in
    // place.
    if (!interfaceAddress.empty() && !multicast &&
        InterfaceEndPoint(interfaceAddress, 0, rEP->endPoint.ipStack, interfaceEndPoint)) {
      NoticeReport(uvSocket, "UDPCallerSocket:NOTICE(Binding to Interface): Interface='" + sp.interface + "'.");
      bindAddress = interfaceEndPoint->SockAddr();
    }
    r = uv_udp_bind(uvUDP, bindAddress, flags);
    if (r != 0) {
      fail("UDPCallerSocket:Error:BindFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
      return;
    }
  } else {
    bool anyOfFamily = false;
    bool bound = false;
    int last = 0;
    for (const auto& local : localResolvedEndPoints_) {
      // The local address must be of the remote one's family, or it could not send there. The
      // first that binds is used, and having none of that family is reported apart from a failed
      // bind.
      if (local->endPoint.ipStack != rEP->endPoint.ipStack) continue;
      anyOfFamily = true;
      const struct sockaddr* bindAddress = local->SockAddr();
      EndPointPtr interfaceEndPoint;
      if (!interfaceAddress.empty() &&
          InterfaceEndPoint(interfaceAddress, local->endPoint.port, rEP->endPoint.ipStack, interfaceEndPoint)) {
        NoticeReport(uvSocket, "UDPCallerSocket:NOTICE(Binding to Interface): Interface='" + sp.interface + "'.");
        bindAddress = interfaceEndPoint->SockAddr();
      }
      last = uv_udp_bind(uvUDP, bindAddress, flags);
      if (last == 0) {
        bound = true;
        break;
      }
    }
    if (!anyOfFamily) {
      fail("UDPCallerSocket:Error:BindFailure():" + suffix);
      return;
    }
    if (!bound) {
      fail("UDPCallerSocket:Error:BindFailure(" + UVUtils::UVErrorToString(last) + ")" + suffix);
      return;
    }
  }
  // The socket stays unconnected; the loop gives this address with every send.
  uvSocket->udp_.peer = rEP;
  // Stored by hand, as libuv knows no peer of an unconnected socket. SocketUpdate below relies on
  // the port being there.
  SetAddress(uvSocket->connStats_.common_.socketConfig, false, rEP->endPoint.host, rEP->endPoint.port, multicast);
  const int ttl = EffectiveTTL(sp.ttl);
  if (multicast) {
    uvSocket->udp_.multicastSend = true;
    uvSocket->udp_.group = rEP->endPoint.host;
    std::string multicastInterface;
    if (!rEP->IsIPv6()) {
      multicastInterface = interfaceAddress.empty() ? "0.0.0.0" : interfaceAddress;
    } else {
      multicastInterface = interfaceAddress.empty()
                               ? "::"
                               : interfaceAddress + "%" + (interfaceName.empty() ? sp.interface : interfaceName);
    }
    // These settings are not essential, so a failure is reported and the default stays in effect.
    int r = uv_udp_set_multicast_interface(uvUDP, multicastInterface.c_str());
    if (r != 0) ErrorReport(uvSocket, fn, "UDPCallerSocket:Error:MultiCastInterfaceFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    r = uv_udp_set_multicast_loop(uvUDP, 1);
    if (r != 0) ErrorReport(uvSocket, fn, "UDPCallerSocket:Error:SetMultiCastLoopFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    r = uv_udp_set_multicast_ttl(uvUDP, ttl);
    if (r != 0) ErrorReport(uvSocket, fn, "UDPCallerSocket:Error:SetTTLFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
  } else {
    int r = 0;
    if (sp.broadcast) {
      r = uv_udp_set_broadcast(uvUDP, 1);
      if (r != 0) ErrorReport(uvSocket, fn, "UDPCallerSocket:Error:SetBroadCastFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    }
    r = uv_udp_set_ttl(uvUDP, ttl);
    if (r != 0) ErrorReport(uvSocket, fn, "UDPCallerSocket:Error:SetTTLFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
  }
  if (!SocketUpdate(uvSocket)) {
    Error(fn, "%s:%s: UVSocket: UDPCaller: Remote: Host='%s' Port='%d' %s\n", kSessionTag, name_.c_str(), sp.remoteHost.c_str(),
          static_cast<int>(sp.remotePort), uvSocket->socket_.statusText_.c_str());
  }
  // Asked last, when the socket is ready, so the callback sees the connection with its final
  // addresses.
  if (!AuthorizeOwnConnection(uvSocket)) {
    FailureExit(uvSocket);
    return;
  }
  ZVMAF_ASSERT_TEXT(uvSocket->SocketIsRunning(), "uvSocket->SocketIsRunning()");
  Info("%s:%s: Created UVSocket: UDPCaller: Remote: Host='%s' Port='%d' Resolver: Host='%s' Port='%d'.\n", kSessionTag,
       name_.c_str(), sp.remoteHost.c_str(), static_cast<int>(sp.remotePort), rEP->endPoint.host.c_str(),
       static_cast<int>(rEP->endPoint.port));
  MoveResolvedToUsed();
  myStats_->openSuccessCounter_.fetch_add(1);
}

namespace {

// Datagrams per batch: libuv cuts the buffer into 64 KiB slices, one per datagram, and
// takes at most 20 in one call.
constexpr uint64_t kRecvMMsgDatagrams = 20;

}  // namespace

void Session::PIMPL::AllocateReadBufferUVLoopCB(uv_handle_t* handle, size_t suggested, uv_buf_t* buf) {
  UVSocket* uvSocket = UVSocket::GetSelfInUVLoopCB(handle);
  ZVMAF_ASSERT(uvSocket != nullptr);
  uint64_t size = suggested;
  // For batches the suggested size is the room of one datagram. With 65536 suggested the buffer is
  // 20 times that, 1310720 bytes; libuv limits the batch to what fits.
  if (handle->type == UV_UDP && uv_udp_using_recvmmsg(reinterpret_cast<const uv_udp_t*>(handle)) != 0) {
    size = suggested * kRecvMMsgDatagrams;
  }
  uvSocket->session_->AllocateReadBufferUVLoopCBActual(size, buf);
}

void Session::PIMPL::AllocateReadBufferUVLoopCBActual(uint64_t size, uv_buf_t* buf) {
  ZVMAF_ASSERT(buf != nullptr);
  UVBuffer::Manager& manager = *readBufferManager_;
  // A count of 1 means that just the session holds the buffer. If it is too small for this read,
  // for example after stream reads came a batch, it is exchanged for a larger one.
  if (receiveBuffer_ != nullptr && receiveBuffer_->GetRefCounter() == 1 && receiveBuffer_->Capacity() < size) {
    manager.FreeBuffer(receiveBuffer_);
    receiveBuffer_ = nullptr;
  }
  if (receiveBuffer_ == nullptr) {
    receiveBuffer_ = manager.AllocateBuffer(size);
    ZVMAF_ASSERT(receiveBuffer_ != nullptr);
  }
  // A count of 2 or more means that an earlier read has not released it, and its bytes must not be
  // overwritten.
  if (receiveBuffer_->GetRefCounter() != 1) {
    // Still lent (a read that did not give it back): a buffer of its own for this one.
    manager.AllocateBuffer(size, buf);
    return;
  }
  // The second reference is the read's. It is dropped by ReleaseReadBuffer when the read is
  // finished, which brings the count back to 1 and keeps the buffer for the next read.
  const uint64_t refs = receiveBuffer_->IncRefCounter();
  ZVMAF_ASSERT_TEXT(refs == 2, "receiveBuffer_->IncRefCounter() == 2");
  // The buffer may be larger than asked for; libuv is told the size of this read.
  receiveBuffer_->dataSize_ = size;
  buf->len = static_cast<size_t>(size);
  buf->base = reinterpret_cast<char*>(receiveBuffer_->Data());
  ZVMAF_ASSERT_TEXT(buf->len == size, "uvBufferT->len == dataSize");
}

void Session::PIMPL::ReleaseReceiveBuffer() {
  // Called by both UVLoopRunnerStop and the destructor; the second call finds nothing and returns.
  if (receiveBuffer_ == nullptr) return;
  readBufferManager_->FreeBuffer(receiveBuffer_);
  receiveBuffer_ = nullptr;
}

namespace {

void ReleaseReadBuffer(UVBuffer::Manager& manager, const uv_buf_t* buf) {
  // libuv may call back without a buffer, in which case nothing was lent. Must be given the
  // descriptor as allocated, since the header is looked for just before its base.
  if (buf != nullptr && buf->base != nullptr && buf->len != 0) manager.FreeBuffer(UVBuffer::GetUVBuffer(buf));
}

}  // namespace

void Session::PIMPL::UDPSocketReadUVLoopCB(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf,
                                           const struct sockaddr* addr, unsigned flags) {
  UVSocket* uvSocket = UVSocket::GetSelfInUVLoopCB(reinterpret_cast<uv_handle_t*>(handle));
  ZVMAF_ASSERT(uvSocket != nullptr);
  uvSocket->session_->UDPSocketReadUVLoopCBActual(handle, nread, buf, addr, flags);
}

bool Session::PIMPL::SourceAllowed(UVSocket* listener, const std::string& address, int32_t port) {
  const auto& filter = listener->udp_.sourceFilter;
  // No filter object means that every source is welcome.
  if (!filter.HasObject()) return true;
  for (const auto& source : *filter) {
    if (SameHost(source.first, address) && (source.second == 0 || source.second == port)) return true;
  }
  return false;
}

// Finds the connection a datagram belongs to. A connected listener is its own connection;
// otherwise each source address and port has a socket object in udpConnections_, made when its
// first datagram arrives.
void Session::PIMPL::UDPSocketReadUVLoopCBActual(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf,
                                                 const struct sockaddr* addr, unsigned flags) {
  ZVMAF_ASSERT(handle != nullptr);
  // The end of a batch: its datagrams came one by one before, each as a slice of this buffer.
  if ((flags & UV_UDP_MMSG_FREE) != 0) {
    ReleaseReadBuffer(*readBufferManager_, buf);
    return;
  }
  // A slice must not be released: there is no header in front of it, and the other slices may
  // still be waiting in the same buffer.
  const bool ownsBuffer = (flags & UV_UDP_MMSG_CHUNK) == 0;
  UVSocket* listener = UVSocket::GetSelfInUVLoopCB(reinterpret_cast<uv_handle_t*>(handle));
  listener->udp_.recvCount.fetch_add(1);
  // libuv's way of saying that there is nothing more to read. An empty datagram has an address and
  // goes on.
  if (nread == 0 && addr == nullptr) {
    if (ownsBuffer) ReleaseReadBuffer(*readBufferManager_, buf);
    return;
  }
  // The system has already checked the source, so neither the filter nor the search is needed.
  if (listener->udp_.connected) {
    UVSocketReadUVLoopCBActual(listener, nread, buf, ownsBuffer);
    return;
  }
  std::string address;
  int32_t port = 0;
  if (addr != nullptr) {
    Resolver::EndPoint source;
    source.Set(addr);
    address = source.host;
    port = source.port;
  }
  if (!SourceAllowed(listener, address, port)) {
    // Datagrams of a source the listener does not take: counted as dropped, reported now
    // and then.
    CountIO(myStats_->common_.recvIOStats, 0, 0, 0, nread > 0 ? static_cast<uint64_t>(nread) : 0);
    CountIO(listener->connStats_.common_.recvIOStats, 0, 0, 0, nread > 0 ? static_cast<uint64_t>(nread) : 0);
    // The first dropped datagram is reported, later ones ten seconds apart at the earliest. The
    // number in the message counts the reports, not the datagrams.
    if (filterMessageCount_ == 0 || filterMessageTimer_.GetElapsedTimeS() > 9) {
      ++filterMessageCount_;
      filterMessageTimer_.Reset();
      const std::string text = "UDPListenerSocket:Dropping Datagrams of Source Host='" + address + "' Port='" +
                               PortText(port) + "'. Counter=" + Decimal(static_cast<int64_t>(filterMessageCount_)) + ".";
      ErrorReport(listener, "UDPSocketReadUVLoopCBActual", text);
    }
    if (ownsBuffer) ReleaseReadBuffer(*readBufferManager_, buf);
    return;
  }
  OwnerPtr found;
  {
    // Searched in a shared way, so the statistics can read along; the lock is upgraded only if the
    // order changes.
    GuardedOwnerList::Lock::UpGradeAble ug(udpConnections_);
    auto& list = ug.GetRef();
    for (auto it = list.begin(); it != list.end(); ++it) {
      ZVMAF_ASSERT_TEXT(it->HasObject(), "(*alIT).HasObject()");
      UVSocket* socket = (*it)->Get();
      bool match = false;
      {
        SocketConfig::Lock::Shared sh(socket->connStats_.common_.socketConfig);
        const auto& c = sh.GetRef();
        // The address is compared as text, exactly as it was stored when the source first sent.
        match = c.remotePort == port && (c.remoteAddress.HasObject() ? *c.remoteAddress == address : address.empty());
      }
      if (!match) continue;
      found = *it;
      // Moves the source to the front, so busy senders are found after a few steps.
      if (it != list.begin()) {
        GuardedOwnerList::Lock::UpGraded up(ug);
        list.splice(list.begin(), list, it);
      }
      break;
    }
  }
  // The local owner keeps the socket through the callback, even if the worker takes the source out
  // of the list meanwhile.
  if (found.HasObject()) {
    found->Get()->udp_.recvCount.fetch_add(1);
    UVSocketReadUVLoopCBActual(found->Get(), nread, buf, ownsBuffer);
    return;
  }
  OwnerPtr owner;
  // An unknown source. The datagram that made it known is delivered as well, provided that the
  // source is accepted.
  SocketOpenUDPReaderConnection(listener, owner, address, port);
  UVSocket* socket = owner->Get();
  socket->udp_.recvCount.fetch_add(1);
  // A refused source has no receive callback, so its bytes are counted here but go no further.
  UVSocketReadUVLoopCBActual(socket, nread, buf, ownsBuffer);
}

void Session::PIMPL::SocketOpenUDPReaderConnection(UVSocket* listener, OwnerPtr& owner, const std::string& address,
                                                   int32_t port) {
  GetNewConnection(owner);
  // This socket gets no libuv handle: it receives through the listener's, and counts as properly
  // shut down all its life. Closing it merely records the time.
  UVSocket* socket = GetVerifiedOrAbort(owner);
  {
    ConditionalVariable::LockGuard lock(socket->cond_, true, -1);
    ZVMAF_ASSERT(socket->socket_.IsProperlyShutdown());
    socket->ResetForOpen(SOCKET_TYPE_UDP);
    auto& config = socket->connStats_.common_.socketConfig;
    // The listener's own addresses are copied, as there is no handle that could be asked.
    const Text local = listener->GetLocalAddress();
    SetAddress(config, true, local.HasObject() ? *local : std::string(), listener->GetLocalPort(), false);
    if (listener->udp_.multicastRecv && !listener->udp_.group.empty()) {
      SetAddress(config, true, listener->udp_.group, listener->GetLocalPort(), true);
    }
    SetAddress(config, false, address, port, false);
    socket->socket_.statusText_ = "UDPReaderConnectionOpen:SUCCESS";
    socket->connStats_.AddMessage(socket->socket_.statusText_);
  }
  socket->udp_.recvCount.fetch_add(1);
  auto& request = socket->authorizeRequest_;
  request.authCB_ = openParams_.authorizeCB;
  request.receiveCB_ = openParams_.receiveCB;
  bool accepted = false;
  // The same rule as for TCP: a callback decides alone, otherwise the connection limit does. Here
  // it runs on the loop thread.
  if (request.authCB_) {
    accepted = request.Call();
  } else {
    const int32_t limit = openParams_.socketParams.maxConnections;
    accepted = limit < 0 || GetConnectionCount() < static_cast<uint64_t>(limit);
  }
  if (accepted) {
    myStats_->connAcceptCounter_.fetch_add(1);
    socket->connStats_.SetState(CONNECTION_STATE_CONNECTED);
    socket->connStats_.AddMessage("Connection Authorized.");
  } else {
    myStats_->connRejectCounter_.fetch_add(1);
    socket->connStats_.SetState(CONNECTION_STATE_DISCONNECTED);
    socket->connStats_.AddMessage("Connection Rejected.");
    request.authCB_ = nullptr;
    request.receiveCB_ = nullptr;
  }
  // Refused sources are listed too. Their next datagrams then find this entry, and the callback is
  // not asked again for each of them.
  GuardedOwnerList::Lock::Exclusive ex(udpConnections_, changeCounter_);
  ex.GetRef().push_front(owner);
}

// ---------------------------------------------------------------------------------------
// TCP.

void Session::PIMPL::TCPListenerOpenSocketUVLoopCB() {
  UVSocket* uvSocket = MainSocket();
  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  const char* fn = "TCPListenerOpenSocketUVLoopCB";
  const SocketParams& sp = openParams_.socketParams;
  BroadcastOnExit broadcastOnExit{guard};

  // A listener opens its local side; the remote list, if there is one, only says which peers are
  // accepted.
  EndPointPtr e = OpenMainSocketOnNextEndPoint(uvSocket, fn, "TCPListener", SOCKET_TYPE_TCP, false);
  if (!e.HasObject()) return;
  uv_tcp_t* uvTCP = uvSocket->socket_.uvTCP_;
  ZVMAF_ASSERT(uvTCP != nullptr);
  unsigned flags = 0;
  const int32_t pref = sp.ipStackPreference;
  if (e->IsIPv6() && (pref == Resolver::IPSTACK_PREFERENCE_IPV4_ONLY || pref == Resolver::IPSTACK_PREFERENCE_IPV6_ONLY)) {
    flags |= UV_TCP_IPV6ONLY;
  }
  const std::string suffix = " TCPListener: Local: Host='" + sp.localHost + "' Port='" + PortText(sp.localPort) +
                             "' Resolver: Host='" + e->endPoint.host + "' Port='" + PortText(e->endPoint.port) + "'.";
  auto fail = [&](const std::string& text) {
    ErrorReport(uvSocket, fn, text);
    FailureExit(uvSocket);
  };
  const struct sockaddr* bindAddress = e->SockAddr();
  EndPointPtr interfaceEndPoint;
  if (!sp.interface.empty()) {
    const std::string interfaceAddress = InterfaceAddress(*e, nullptr);
    // For TCP the interface must give a usable address even when a definite local host is going to
    // be bound instead.
    if (interfaceAddress.empty() ||
        !InterfaceEndPoint(interfaceAddress, e->endPoint.port, e->endPoint.ipStack, interfaceEndPoint)) {
      fail("TCPListenerSocket:Error:IPStackInterfaceAddressFailure: Interface='" + sp.interface + "'" + suffix);
      return;
    }
    if (Resolver::IsAnyAddressOrEmpty(e->endPoint.host)) {
      NoticeReport(uvSocket, "TCPListenerSocket:NOTICE(Binding to Interface): Interface='" + sp.interface + "'.");
      bindAddress = interfaceEndPoint->SockAddr();
    } else {
      NoticeReport(uvSocket, "TCPListenerSocket:Notice: BOTH: Interface and LocalAddress Specified. Binding to "
                             "LocalAddress. Interface='" + sp.interface + "'" + suffix);
    }
  }
  int r = uv_tcp_bind(uvTCP, bindAddress, flags);
  if (r != 0) {
    fail("TCPListenerSocket:Error:BindFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    return;
  }
  r = uv_tcp_keepalive(uvTCP, 1, kKeepAliveDelayS);
  if (r != 0) ErrorReport(uvSocket, fn, "TCPListenerSocket:Error:TCPKeepAlive(" + UVUtils::UVErrorToString(r) + ")" + suffix);
  // From here on libuv reports each waiting connection to the callback. The backlog is the number
  // of connections the system may hold until then.
  r = uv_listen(reinterpret_cast<uv_stream_t*>(uvTCP), kListenBacklog, &PIMPL::TCPListenerAcceptConnectionUVLoopCB);
  if (r != 0) {
    fail("TCPListenerSocket:Error:ListenFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    return;
  }
  ZVMAF_ASSERT_TEXT(uvSocket->SocketIsRunning(), "uvSocket->SocketIsRunning()");
  Info("%s:%s: Created UVSocket: TCPListener: Local: Host='%s' Port='%d' Resolver: Host='%s' Port='%d'.\n", kSessionTag,
       name_.c_str(), sp.localHost.c_str(), static_cast<int>(sp.localPort), e->endPoint.host.c_str(),
       static_cast<int>(e->endPoint.port));
  // The peers to accept are no longer read from the remote list but from allowedPeers_, which was
  // filled when they were resolved.
  MoveResolvedToUsed();
  if (!SocketUpdate(uvSocket)) {
    Error(fn, "%s:%s: UVSocket: TCPListener: Host='%s' Port='%d' %s\n", kSessionTag, name_.c_str(), sp.localHost.c_str(),
          static_cast<int>(sp.localPort), uvSocket->socket_.statusText_.c_str());
  }
  uvSocket->connStats_.AddMessage("TCPListenerSocket:Accepting New TCPSocket Connection(s).");
  myStats_->openSuccessCounter_.fetch_add(1);
  // Seen by users through GetState; single connections have their own states.
  SetSessionState(Session::STATE_ACCEPTING);
}

void Session::PIMPL::TCPListenerAcceptConnectionUVLoopCB(uv_stream_t* stream, int status) {
  UVSocket* uvSocket = UVSocket::GetSelfInUVLoopCB(reinterpret_cast<uv_handle_t*>(stream));
  ZVMAF_ASSERT(uvSocket != nullptr);
  uvSocket->session_->TCPListenerAcceptConnectionUVLoopCBActual(stream, status);
}

void Session::PIMPL::TCPListenerAcceptConnectionUVLoopCBActual(uv_stream_t* stream, int status) {
  const char* fn = "TCPListenerAcceptConnectionUVLoopCBActual";
  const SocketParams& sp = openParams_.socketParams;
  UVSocket* uvSocket = MainSocket();
  // The listening socket of a session is its main socket, so the stream must be that one.
  ZVMAF_ASSERT(uvSocket->socket_.uvTCP_ == reinterpret_cast<uv_tcp_t*>(stream));
  auto listenerLine = [&](const std::string& text) {
    Error(fn, "%s:%s: UVSocket: TCPListener: Host='%s' Port='%d' %s\n", kSessionTag, name_.c_str(), sp.localHost.c_str(),
          static_cast<int>(sp.localPort), text.c_str());
  };
  if (status < 0) {
    ErrorReport(uvSocket, fn, "TCPListenerSocket:Failure(" + UVUtils::UVErrorToString(status) + "). Closing Connection.");
    // An error of the listening socket itself, not of one connection. The worker opens the
    // listener again once this close is finished.
    uvSocket->SocketClose();
  } else {
    OwnerPtr owner;
    // Taken from the pool as a rule. The new socket needs a handle of its own before uv_accept can
    // attach the connection to it.
    GetNewConnection(owner);
    UVSocket* conn = GetVerifiedOrAbort(owner);
    ZVMAF_ASSERT(!conn->SocketIsRunning());
    conn->connStats_.SetDescription("TCPClient");
    bool failed = false;
    if (!conn->SocketOpen(SOCKET_TYPE_TCP, &uvLoop_)) {
      listenerLine(conn->socket_.statusText_);
      failed = true;
    } else {
      ZVMAF_ASSERT(conn->socket_.uvTCP_ != nullptr);
      const int r = uv_accept(stream, reinterpret_cast<uv_stream_t*>(conn->socket_.uvTCP_));
      if (r != 0) {
        // The listener goes on after a failed accept; the new socket alone is given up.
        const std::string text = "TCPListenerSocket:SocketAcceptFailure:(" + UVUtils::UVErrorToString(r) + "). Closing Socket.";
        conn->connStats_.AddMessage(text);
        listenerLine(text);
        failed = true;
      } else {
        // Stores both addresses of the connection, which the worker needs to check the peer.
        if (!SocketUpdate(conn)) listenerLine(conn->socket_.statusText_);
        conn->connStats_.AddMessage("Establishing New TCPSocket Connection.");
        GuardedOwnerList::Lock::Exclusive ex(newConnections_, changeCounter_);
        // Authorisation is left to the worker, so a slow callback does not hold up the loop. No
        // data is read before the connection is accepted.
        ex.GetRef().push_back(owner);
      }
    }
    if (failed) {
      myStats_->connFailureCounter_.fetch_add(1);
      // Closed here on the loop; the worker moves it on to the closed ones when the handle is
      // gone.
      conn->SocketClose();
      GuardedOwnerList::Lock::Exclusive ex(failedConnections_, changeCounter_);
      ex.GetRef().push_back(owner);
    }
  }
  // The worker has a new entry in one of its lists either way.
  BroadcastThreadCond();
}

void Session::PIMPL::ConnectionLine(const char* function, UVSocket* socket, const std::string& text) {
  const Text local = socket->GetLocalAddress();
  const Text remote = socket->GetRemoteAddress();
  Error(function, "%s:%s: UVSocket:\n   ConnID: %llu\n   Local: Host='%s' Port='%d'\n   Remote: Host='%s' Port='%d'\n   %s\n",
        kSessionTag, name_.c_str(), static_cast<unsigned long long>(socket->GetConnID()),
        local.HasObject() ? local->c_str() : "", static_cast<int>(socket->GetLocalPort()),
        remote.HasObject() ? remote->c_str() : "", static_cast<int>(socket->GetRemotePort()), text.c_str());
}

void Session::PIMPL::UVReadStartUVLoopCB() {
  {
    // Held over the whole loop, so a connection on its way from this list to the next is not
    // missing from GetConnectionCount.
    GuardedOwnerList::Lock::Exclusive ex(readStartConnections_);
    auto& list = ex.GetRef();
    while (!list.empty()) {
      changeCounter_.fetch_add(1);
      OwnerPtr owner = list.front();
      list.pop_front();
      UVSocket* socket = GetVerifiedOrAbort(owner);
      uv_stream_t* stream = nullptr;
      // Left null for a socket that is not TCP or has lost its handle, and the failure branch
      // deals with it.
      if (socket->socket_.type == SOCKET_TYPE_TCP) stream = reinterpret_cast<uv_stream_t*>(socket->socket_.uvTCP_);
      const int r = stream != nullptr ? uv_read_start(stream, &PIMPL::AllocateReadBufferUVLoopCB, &PIMPL::UVStreamReadUVLoopCB)
                                      : UV_EINVAL;
      if (r == 0) {
        ZVMAF_ASSERT_TEXT(socket->SocketIsRunning(), "uvSocket->SocketIsRunning()");
        socket->connStats_.AddMessage("SocketReadStart:SUCCESS");
        // Taken inside the hold of the first list, in the order GetConnectionCount uses as well.
        // The worker later moves the entry on to the connected ones.
        GuardedOwnerList::Lock::Exclusive started(readStartedConnections_);
        started.GetRef().push_back(owner);
      } else {
        const std::string text = "SocketReadStart:Failure(" + UVUtils::UVErrorToString(r) + "). Closing Connection.";
        socket->connStats_.AddMessage(text);
        CountIO(myStats_->common_.recvIOStats, 0, 0, 1, 0);
        CountIO(socket->connStats_.common_.recvIOStats, 0, 0, 1, 0);
        ConnectionLine("UVReadStartUVLoopCB", socket, text);
        // Reading cannot start, so the connection is of no use; the worker later announces its end
        // through the authorisation callback.
        socket->SocketClose();
        GuardedOwnerList::Lock::Exclusive failed(failedConnections_);
        failed.GetRef().push_back(owner);
      }
    }
  }
  BroadcastThreadCond();
}

void Session::PIMPL::CloseConnectionsUVLoopCB() {
  OwnerList closing;
  {
    GuardedOwnerList::Lock::Exclusive ex(closeConnections_);
    for (auto& owner : ex.GetRef()) GetVerifiedOrAbort(owner)->SocketClose();
    // The owners are copies, and the lists they came from still hold the sockets until a pass
    // finds them closed.
    closing.swap(ex.GetRef());
  }
  // Dropped on the loop thread and after the lock is released, because the last owner of a socket
  // may be among them.
  closing.clear();
  BroadcastThreadCond();
}

void Session::PIMPL::TCPCallerOpenSocketUVLoopCB() {
  // Starts the connecting and returns; the result comes to TCPCallerAcceptConnectionUVLoopCB. In
  // contrast to UDP, the authorisation waits for that result.
  UVSocket* uvSocket = MainSocket();
  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  const char* fn = "TCPCallerOpenSocketUVLoopCB";
  const SocketParams& sp = openParams_.socketParams;
  BroadcastOnExit broadcastOnExit{guard};

  EndPointPtr rEP = OpenMainSocketOnNextEndPoint(uvSocket, fn, "TCPCaller", SOCKET_TYPE_TCP, true);
  if (!rEP.HasObject()) return;
  uv_tcp_t* uvTCP = uvSocket->socket_.uvTCP_;
  ZVMAF_ASSERT(uvTCP != nullptr);
  unsigned flags = 0;
  const int32_t pref = sp.ipStackPreference;
  if (rEP->IsIPv6() && (pref == Resolver::IPSTACK_PREFERENCE_IPV4_ONLY || pref == Resolver::IPSTACK_PREFERENCE_IPV6_ONLY)) {
    flags |= UV_TCP_IPV6ONLY;
  }
  const std::string suffix = " TCPCaller: Remote: Host='" + sp.remoteHost + "' Port='" + PortText(sp.remotePort) +
                             "' Resolver: Host='" + rEP->endPoint.host + "' Port='" + PortText(rEP->endPoint.port) + "'.";
  auto fail = [&](const std::string& text) {
    ErrorReport(uvSocket, fn, text);
    FailureExit(uvSocket);
  };
  // Port 0 would be taken by bind as a free choice, but there is nothing to connect to.
  if (rEP->endPoint.port < 1) {
    fail("TCPCallerSocket:Error:ResolverFailure" + suffix);
    return;
  }
  std::string interfaceAddress;
  if (!sp.interface.empty()) {
    interfaceAddress = InterfaceAddress(*rEP, nullptr);
    if (interfaceAddress.empty()) {
      fail("TCPCallerSocket:Error:IPStackInterfaceAddressFailure: Interface='" + sp.interface + "' TCPCaller: Local: Host='" +
           sp.localHost + "' Port='" + PortText(sp.localPort) + "' Resolver: Host='" + rEP->endPoint.host + "' Port='" +
           PortText(rEP->endPoint.port) + "'.");
      return;
    }
  }
  // With no local address the system picks the port; an interface, if named, still fixes the
  // address.
  if (localResolvedEndPoints_.empty()) {
    struct sockaddr_storage wildcard {};
    int r = WildcardAddress(*rEP, 0, wildcard);
    if (r != 0) {
      fail("TCPCallerSocket:Error:ResolvingSocetAddr(" + UVUtils::UVErrorToString(r) + ")" + suffix);
      return;
    }
    const struct sockaddr* bindAddress = reinterpret_cast<const struct sockaddr*>(&wildcard);
    EndPointPtr interfaceEndPoint;
    if (!interfaceAddress.empty() && InterfaceEndPoint(interfaceAddress, 0, rEP->endPoint.ipStack, interfaceEndPoint)) {
      NoticeReport(uvSocket, "TCPCallerSocket:NOTICE(Binding to Interface): Interface='" + sp.interface + "'.");
      bindAddress = interfaceEndPoint->SockAddr();
    }
    r = uv_tcp_bind(uvTCP, bindAddress, flags);
    if (r != 0) {
      fail("TCPCallerSocket:Error:BindFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
      return;
    }
  } else {
    bool anyOfFamily = false;
    bool bound = false;
    int last = 0;
    for (const auto& local : localResolvedEndPoints_) {
      // As for UDP, local and remote address must be of one family, and the first that binds is
      // used.
      if (local->endPoint.ipStack != rEP->endPoint.ipStack) continue;
      anyOfFamily = true;
      const struct sockaddr* bindAddress = local->SockAddr();
      EndPointPtr interfaceEndPoint;
      if (!interfaceAddress.empty() &&
          InterfaceEndPoint(interfaceAddress, local->endPoint.port, rEP->endPoint.ipStack, interfaceEndPoint)) {
        NoticeReport(uvSocket, "TCPCallerSocket:NOTICE(Binding to Interface): Interface='" + sp.interface + "'.");
        bindAddress = interfaceEndPoint->SockAddr();
      }
      last = uv_tcp_bind(uvTCP, bindAddress, flags);
      if (last == 0) {
        bound = true;
        break;
      }
    }
    if (!anyOfFamily) {
      fail("TCPCallerSocket:Error:BindFailure():" + suffix);
      return;
    }
    if (!bound) {
      fail("TCPCallerSocket:Error:BindFailure(" + UVUtils::UVErrorToString(last) + ")" + suffix);
      return;
    }
  }
  int r = uv_tcp_keepalive(uvTCP, 1, kKeepAliveDelayS);
  if (r != 0) ErrorReport(uvSocket, fn, "TCPCallerSocket:Error:TCPKeepAlive(" + UVUtils::UVErrorToString(r) + ")" + suffix);
  uvSocket->tcp_.connectPending = true;
  // The request lies in the socket and must not be reused while the connect is pending. If the
  // socket is closed first, libuv calls back with a cancelled status.
  r = uv_tcp_connect(&uvSocket->tcp_.connectRequest, uvTCP, rEP->SockAddr(), &PIMPL::TCPCallerAcceptConnectionUVLoopCB);
  if (r != 0) {
    uvSocket->tcp_.connectPending = false;
    fail("TCPCallerSocket:Error:TCPConnectFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    return;
  }
  // The peer is not known at this moment, which SocketUpdate accepts; it is called again when the
  // connection stands.
  if (!SocketUpdate(uvSocket)) {
    Error(fn, "%s:%s: UVSocket: TCPCaller: Remote: Host='%s' Port='%d' %s\n", kSessionTag, name_.c_str(), sp.remoteHost.c_str(),
          static_cast<int>(sp.remotePort), uvSocket->socket_.statusText_.c_str());
  }
  ZVMAF_ASSERT_TEXT(uvSocket->SocketIsRunning(), "uvSocket->SocketIsRunning()");
  Info("%s:%s: Created UVSocket: TCPCaller: Remote: Host='%s' Port='%d' Resolver: Host='%s' Port='%d'.\n", kSessionTag,
       name_.c_str(), sp.remoteHost.c_str(), static_cast<int>(sp.remotePort), rEP->endPoint.host.c_str(),
       static_cast<int>(rEP->endPoint.port));
  // Counts connects that were started. The end points are not set aside yet, so that the remaining
  // ones can be tried if this one fails.
  myStats_->openSuccessCounter_.fetch_add(1);
}

void Session::PIMPL::TCPCallerAcceptConnectionUVLoopCB(uv_connect_t* request, int status) {
  ZVMAF_ASSERT_TEXT(request != nullptr, "uvConnReq != NULL");
  // The request carries the stream, and the stream's data field the socket.
  UVSocket* uvSocket = UVSocket::GetSelfInUVLoopCB(reinterpret_cast<uv_handle_t*>(request->handle));
  ZVMAF_ASSERT(uvSocket != nullptr);
  uvSocket->session_->TCPCallerAcceptConnectionUVLoopCBActual(request->handle, status);
}

void Session::PIMPL::TCPCallerAcceptConnectionUVLoopCBActual(uv_stream_t* stream, int status) {
  const char* fn = "TCPCallerAcceptConnectionUVLoopCBActual";
  const SocketParams& sp = openParams_.socketParams;
  UVSocket* uvSocket = MainSocket();
  ZVMAF_ASSERT(uvSocket->socket_.uvTCP_ == reinterpret_cast<uv_tcp_t*>(stream));
  if (status < 0) {
    ErrorReport(uvSocket, fn, "TCPCallerSocket:Failure(" + UVUtils::UVErrorToString(status) + "). Closing Connection.");
    // Does nothing when the failure was itself caused by a close. Otherwise the worker goes on to
    // the next resolved end point when the handle is gone.
    uvSocket->SocketClose();
    BroadcastThreadCond();
    return;
  }
  {
    ConditionalVariable::LockGuard guard(threadCond_, true, -1);
    // The address works, so the others are set aside, and a later reconnect resolves the name
    // anew.
    MoveResolvedToUsed();
  }
  // Runs the user's callback, so the thread lock is not held here.
  if (!AuthorizeOwnConnection(uvSocket)) {
    uvSocket->SocketClose();
    BroadcastThreadCond();
    return;
  }
  uvSocket->tcp_.connectPending = false;
  uvSocket->tcp_.connected = true;
  // Reading starts after the authorisation, so the receive callback chosen there gets the very
  // first bytes.
  const int r = uv_read_start(stream, &PIMPL::AllocateReadBufferUVLoopCB, &PIMPL::UVStreamReadUVLoopCB);
  if (r != 0) {
    const std::string text = "SocketReadStart:Failure(" + UVUtils::UVErrorToString(r) + "). Closing Connection.";
    uvSocket->connStats_.AddMessage(text);
    CountIO(myStats_->common_.recvIOStats, 0, 0, 1, 0);
    CountIO(uvSocket->connStats_.common_.recvIOStats, 0, 0, 1, 0);
    ConnectionLine(fn, uvSocket, text);
    uvSocket->SocketClose();
  } else {
    ZVMAF_ASSERT_TEXT(uvSocket->SocketIsRunning(), "uvSocket->SocketIsRunning()");
    uvSocket->connStats_.AddMessage("SocketReadStart:SUCCESS");
    // Now both addresses are known, and the record shows the real peer.
    if (!SocketUpdate(uvSocket)) {
      Error(fn, "%s:%s: UVSocket: TCPCaller: Remote: Host='%s' Port='%d' %s\n", kSessionTag, name_.c_str(),
            sp.remoteHost.c_str(), static_cast<int>(sp.remotePort), uvSocket->socket_.statusText_.c_str());
    }
    uvSocket->connStats_.AddMessage("Established New TCPSocket Connection.");
  }
  BroadcastThreadCond();
}

void Session::PIMPL::UVStreamReadUVLoopCB(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
  UVSocket* uvSocket = UVSocket::GetSelfInUVLoopCB(reinterpret_cast<uv_handle_t*>(stream));
  ZVMAF_ASSERT(uvSocket != nullptr);
  uvSocket->session_->UVSocketReadUVLoopCBActual(uvSocket, nread, buf);
}

// The common end of all reads, TCP and UDP: counts at the session and at the socket, delivers
// data, and ends the connection on an error.
void Session::PIMPL::UVSocketReadUVLoopCBActual(UVSocket* socket, int64_t nread, const uv_buf_t* buf, bool ownsBuffer) {
  ZVMAF_ASSERT(socket != nullptr);
  if (nread > 0) {
    const uint64_t n = static_cast<uint64_t>(nread);
    CountIO(myStats_->common_.recvIOStats, 1, n, 0, 0);
    CountIO(socket->connStats_.common_.recvIOStats, 1, n, 0, 0);
    // Copied into no other buffer: without a callback the bytes are counted and lost.
    if (socket->authorizeRequest_.receiveCB_) {
      SharedPointer<Connection> connection = socket->authorizeRequest_.GetConnection();
      // The bytes lie in the receive buffer, which the next read uses again, so the callback has
      // to copy what it wants to keep.
      socket->authorizeRequest_.receiveCB_(connection, reinterpret_cast<const uint8_t*>(buf->base), n);
    }
  } else if (nread == 0) {
    // An empty datagram, or a stream read that brought nothing. Counted as an error, while the
    // connection stays.
    CountIO(myStats_->common_.recvIOStats, 0, 0, 1, 0);
    CountIO(socket->connStats_.common_.recvIOStats, 0, 0, 1, 0);
  } else {
    std::string text;
    // The peer ended the stream in an orderly way; this closes the connection but does not count
    // as an error.
    if (nread == UV_EOF) {
      text = "Socket EOF. Closing Connection.";
    } else {
      CountIO(myStats_->common_.recvIOStats, 0, 0, 1, 0);
      CountIO(socket->connStats_.common_.recvIOStats, 0, 0, 1, 0);
      text = "Socket Read Error:" + UVUtils::UVErrorToString(static_cast<int>(nread)) + ". Closing Connection.";
    }
    socket->connStats_.AddMessage(text);
    // The authorisation callback, called once more below, sees by this state that the connection
    // is ending.
    socket->connStats_.SetState(CONNECTION_STATE_DISCONNECTING);
    if (socket->authorizeRequest_.authCB_) {
      ZVMAF_ASSERT_TEXT(!socket->authorizeRequest_.currentlyCallingAuthCB,
                        "!uvSocket->authorizeRequest_.currentlyCallingAuthCB");
      (void)socket->authorizeRequest_.Call();
    }
    {
      ConditionalVariable::LockGuard guard(threadCond_, true, -1);
      // With the slots empty, the worker does not announce the same end again when it handles the
      // closed socket.
      socket->authorizeRequest_.authCB_ = nullptr;
      socket->authorizeRequest_.receiveCB_ = nullptr;
      socket->SocketClose();
      // The worker is woken to move the connection through its lists; the lock is already held, so
      // the guard's own broadcast is used.
      guard.Broadcast();
    }
  }
  // Comes after the callback, on every path through this function, or the receive buffer would
  // count as lent for good.
  if (ownsBuffer) ReleaseReadBuffer(*readBufferManager_, buf);
}

// Runs on the loop. The pool saves building a socket here, and the worker fills it up again in its
// next pass.
void Session::PIMPL::GetNewConnection(OwnerPtr& out) {
  ZVMAF_ASSERT_TEXT(!out.HasObject(), "!newConn.HasObject()");
  {
    GuardedOwnerList::Lock::Exclusive ex(connectionPool_);
    if (!ex.GetRef().empty()) {
      out = ex.GetRef().front();
      ex.GetRef().pop_front();
      return;
    }
    // The pool ran dry, so its target grows by two, for example from 4 to 6, until it reaches the
    // maximum. The worker makes the additional sockets.
    if (connectionPoolSize_.load() < connectionPoolMaxSize_) connectionPoolSize_.fetch_add(2);
  }
  // Built on the spot and outside the lock, so a connection does not have to wait for the worker.
  out = MakeUVSocket(this, clock_);
}

// ---------------------------------------------------------------------------------------
// Statistics export.

namespace {

bool ConfigToPB(const SocketConfigRecord& c, pb::SocketConfig* out) {
  // Becomes true with the first field that is filled in. The caller adds the message to the output
  // only then, so that an empty configuration leaves no trace.
  bool set = false;
  if (c.url.HasObject()) {
    out->set_url(*c.url);
    set = true;
  }
  if (c.protocol != 0) {
    const pb::Protocol protocol = ProtocolToPB(c.protocol);
    ZVMAF_ASSERT_TEXT(pb::Protocol_IsValid(protocol), "::zvmaf::socketio::proto::Protocol_IsValid(value)");
    out->set_protocol(protocol);
    set = true;
  }
  if (c.ipStackPreference != 0) {
    out->set_ipstack(Resolver::IPStackPreferenceToString(c.ipStackPreference));
    set = true;
  }
  if (c.interface.HasObject()) {
    out->set_interface(*c.interface);
    set = true;
  }
  if (c.ssm.HasObject()) {
    out->set_ssm(*c.ssm);
    set = true;
  }
  // An address object with an empty text counts as set, so a side that was given an address
  // without a host still shows its port.
  if (c.localAddress.HasObject() || c.localPort > 0) {
    out->set_local_address(c.localAddress.HasObject() ? *c.localAddress : std::string());
    out->set_local_port(c.localPort);
    if (c.localIsMulticast) out->set_local_is_multicast(true);
    set = true;
  }
  if (c.remoteAddress.HasObject() || c.remotePort > 0) {
    out->set_remote_address(c.remoteAddress.HasObject() ? *c.remoteAddress : std::string());
    out->set_remote_port(c.remotePort);
    if (c.remoteIsMulticast) out->set_remote_is_multicast(true);
    set = true;
  }
  if (c.socketOptions.HasObject()) {
    for (const auto& option : *c.socketOptions) {
      // An option with neither name nor value carries nothing and is left out.
      if (option.first.empty() && option.second.empty()) continue;
      auto* tnewSO = out->add_socket_options();
      ZVMAF_ASSERT(tnewSO != nullptr);
      if (!option.first.empty()) tnewSO->set_option(option.first);
      if (!option.second.empty()) tnewSO->set_value(option.second);
      set = true;
    }
  }
  return set;
}

// Serves session and connection messages alike. The functions passed in know the message type,
// while this one sees just an untyped pointer.
void IOToPB(const CommonStats& common, bool receive, pb::IOStats* (*mutableIO)(void*), bool (*hasIO)(void*), void* msg) {
  IOStatsRecord io;
  {
    IOStatsObject::Lock::Shared sh(receive ? common.recvIOStats : common.sendIOStats);
    // Copied under the lock and converted afterwards, so the I/O path is not held up by the
    // export.
    io = sh.GetRef();
  }
  pb::IOStats ioMessage;
  bool any = false;
  // Zero values are left out, and the flag remembers whether anything was written.
  auto put = [&any](uint64_t v, auto setter) {
    if (v != 0) {
      setter(v);
      any = true;
    }
  };
  put(io.counter, [&](uint64_t v) { ioMessage.set_counter(v); });
  put(io.errorCounter, [&](uint64_t v) { ioMessage.set_error_counter(v); });
  put(io.overrunCounter, [&](uint64_t v) { ioMessage.set_overrun_counter(v); });
  put(io.bytes, [&](uint64_t v) { ioMessage.set_bytes(v); });
  put(io.bytesDropped, [&](uint64_t v) { ioMessage.set_bytes_dropped(v); });
  // The sub-message comes into being with this call, so it is made only when there is something in
  // it.
  if (any) mutableIO(msg)->CopyFrom(ioMessage);
  BufferStatsRecord b;
  {
    BufferStats::Lock::Shared sh(receive ? common.recvBufferStats : common.sendBufferStats);
    b = sh.GetRef();
  }
  pb::BufferStats bufferMessage;
  bool anyBuffer = false;
  auto putB = [&anyBuffer](uint64_t v, auto setter) {
    if (v != 0) {
      setter(v);
      anyBuffer = true;
    }
  };
  putB(b.buffersCount_, [&](uint64_t v) { bufferMessage.set_count(v); });
  putB(b.buffersBytes_, [&](uint64_t v) { bufferMessage.set_bytes(v); });
  putB(b.freeBuffersCount_, [&](uint64_t v) { bufferMessage.set_free_count(v); });
  putB(b.freeBuffersBytes_, [&](uint64_t v) { bufferMessage.set_free_bytes(v); });
  putB(b.maxBuffersCount_, [&](uint64_t v) { bufferMessage.set_max_count(v); });
  putB(b.maxBuffersBytes_, [&](uint64_t v) { bufferMessage.set_max_bytes(v); });
  // The buffer figures are part of the I/O message. They can create it by themselves, when buffers
  // are queued but no operation is finished yet.
  if (anyBuffer) mutableIO(msg)->mutable_buffer_stats()->CopyFrom(bufferMessage);
  (void)hasIO;
}

template <typename Message>
void CommonToPB(const CommonStats& common, Message* out) {
  SocketConfigRecord config;
  {
    SocketConfig::Lock::Shared sh(common.socketConfig);
    // A copy shares the texts, so the long part, filling the message, runs without the lock.
    config = sh.GetRef();
  }
  pb::SocketConfig configMessage;
  if (ConfigToPB(config, &configMessage)) out->mutable_socket_config()->CopyFrom(configMessage);
  IOToPB(common, true, [](void* m) { return static_cast<Message*>(m)->mutable_recv_iostats(); },
         [](void* m) { return static_cast<Message*>(m)->has_recv_iostats(); }, out);
  IOToPB(common, false, [](void* m) { return static_cast<Message*>(m)->mutable_send_iostats(); },
         [](void* m) { return static_cast<Message*>(m)->has_send_iostats(); }, out);
}

template <typename Message>
void TextsToPB(boost::shared_mutex& mutex, const Text& description, const std::list<Text>& messages, Message* out) {
  // Description and messages are changed under this same mutex, so the two are read as they stood
  // at one moment.
  boost::shared_lock<boost::shared_mutex> lock(mutex);
  if (description.HasObject()) out->set_description(*description);
  for (const auto& text : messages) {
    if (text.HasObject()) out->add_messages(*text);
  }
}

void GetSessionStatsMyPortion(MySessionStats& s, pb::SessionStats* out) {
  TextsToPB(s.mutex_, s.description_, s.messages_, out);
  const pb::SessionState state = Session::StateToPB(s.GetState());
  ZVMAF_ASSERT_TEXT(pb::SessionState_IsValid(state), "::zvmaf::socketio::proto::SessionState_IsValid(value)");
  // Values of 0 stand for "unset" and are left out of the message, as are counters that are 0.
  if (state != 0) out->set_state(state);
  const pb::ConnectionMode mode = ConnectionModeToPB(static_cast<uint32_t>(s.connMode_));
  ZVMAF_ASSERT_TEXT(pb::ConnectionMode_IsValid(mode), "::zvmaf::socketio::proto::ConnectionMode_IsValid(value)");
  if (mode != 0) out->set_conn_mode(mode);
  const int64_t elapsed = s.sessionTimer_.GetElapsedTimeMS();
  // An elapsed time that is no valid time stamp value is left out instead of being converted to a
  // huge unsigned number.
  if (TimeStamp::IsValidValue(elapsed)) out->set_session_timems(static_cast<uint64_t>(elapsed));
  CommonToPB(s.common_, out);
  if (uint64_t v = s.openSuccessCounter_.load()) out->set_open_success_counter(v);
  if (uint64_t v = s.openFailureCounter_.load()) out->set_open_failure_counter(v);
  if (uint64_t v = s.connAcceptCounter_.load()) out->set_conn_accept_counter(v);
  if (uint64_t v = s.connRejectCounter_.load()) out->set_conn_reject_counter(v);
  if (uint64_t v = s.connFailureCounter_.load()) out->set_conn_failure_counter(v);
}

void GetConnectionStats(MyConnectionStats& c, pb::ConnectionStats* out) {
  out->set_id(c.connID_);
  TextsToPB(c.mutex_, c.description_, c.messages_, out);
  const uint32_t stateValue = c.state_.load();
  const pb::ConnectionState state = Connection::StateToPB(stateValue);
  ZVMAF_ASSERT_TEXT(pb::ConnectionState_IsValid(state), "::zvmaf::socketio::proto::ConnectionState_IsValid(value)");
  if (state != 0) out->set_state(state);
  const auto auth = static_cast<pb::AuthState>(c.authState_);
  ZVMAF_ASSERT_TEXT(pb::AuthState_IsValid(auth), "::zvmaf::socketio::proto::AuthState_IsValid(value)");
  if (auth != 0) out->set_auth_state(auth);
  if (state != pb::CONNECTION_STATE_UNSET && state != pb::CONNECTION_STATE_DISCONNECTED) {
    // A live connection's time is brought up to date now. After the disconnection the value stored
    // by SetState stays as it is.
    c.connTimeMS_.exchange(c.connTimer_.GetElapsedTimeMS());
  }
  const int64_t connTime = c.connTimeMS_.load();
  if (TimeStamp::IsValidValue(connTime)) out->set_conn_timems(static_cast<uint64_t>(connTime));
  if (uint64_t v = c.connCounter_.load()) out->set_conn_counter(v);
  CommonToPB(c.common_, out);
}

}  // namespace

// Collects the sockets and the session's figures, and starts again when the change counter moved
// meanwhile, so a connection on its way between two lists is neither missed nor listed twice.
bool Session::PIMPL::GetSessionStatsActual(pb::SessionStats* out) {
  // Sockets, not their owners: the snapshot must never be the last owner of an open socket,
  // whose release would close it off the loop thread.
  std::vector<UVSocketPtr> sockets;
  for (;;) {
    // Each attempt starts from nothing, as the previous one may have filled in part of the
    // message.
    out->Clear();
    sockets.clear();
    uint64_t before = 0;
    {
      boost::shared_lock<boost::shared_mutex> lock(stateMutex_);
      before = changeCounter_.load();
    }
    {
      SharedMutexObject<OwnerPtr>::Lock::Shared sh(mainSocket_);
      if (sh.GetRef().HasObject()) sockets.push_back(sh.GetRef()->Socket());
    }
    // Two lists are left out: the pool, whose sockets are not connections yet, and
    // closeConnections_, whose entries are copies from the failed and rejected lists.
    for (GuardedOwnerList* list : {&newConnections_, &authorizeConnections_, &readStartedConnections_,
                                   &readStartConnections_, &connectedConnections_, &udpConnections_,
                                   &rejectedConnections_, &failedConnections_, &closedConnections_,
                                   &disconnectedConnections_}) {
      GuardedOwnerList::Lock::Shared sh(*list);
      for (const auto& owner : sh.GetRef()) {
        if (owner.HasObject()) sockets.push_back(owner->Socket());
      }
    }
    for (auto pair : {std::make_pair(&readBufferManager_, &myStats_->common_.recvBufferStats),
                      std::make_pair(&writeBufferManager_, &myStats_->common_.sendBufferStats)}) {
      if (!pair.first->HasObject()) continue;
      // The managers keep the actual counts; they are copied into the session's record, from which
      // the export below reads them.
      const BufferStatsRecord counters = (*pair.first)->GetStats();
      BufferStats::Lock::Exclusive ex(*pair.second);
      ex.GetRef() = counters;
    }
    GetSessionStatsMyPortion(*myStats_, out);
    uint64_t after = 0;
    {
      boost::shared_lock<boost::shared_mutex> lock(stateMutex_);
      after = changeCounter_.load();
    }
    // Equal counts mean that nothing counted has moved since the first look. Byte counters may
    // well have changed, as they do not touch this counter.
    if (after == before) break;
  }
  // Filled in after the loop, from sockets held by counted pointers, so lists that change from now
  // on do not matter.
  for (const auto& socket : sockets) {
    if (!socket.HasObject()) continue;
    auto* connStatsPtr = out->add_conn_stats();
    ZVMAF_ASSERT(connStatsPtr != nullptr);
    GetConnectionStats(socket->connStats_, connStatsPtr);
  }
  return true;
}

}  // namespace SocketIO
}  // namespace zvmaf

namespace zvmaf {
namespace SocketIO {

// ---------------------------------------------------------------------------------------
// The public session.

Session::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  magic_ = 0;
}

void Session::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == kMagic); }

// Gets by without a clock as well, since OrSteady supplies one; no thread starts before Open.
Session::Session(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) {
  writeMutex_.ConstructorInit();
  ConstructorInit();
}

void Session::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  // Taking the lock once makes the finished construction visible to threads that lock it later.
  boost::unique_lock<boost::shared_mutex> lock(sessionMutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
}

Session::~Session() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
  SharedPointer<PIMPL> last;
  {
    boost::unique_lock<boost::shared_mutex> lock(sessionMutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    magic_ = 0;
    // Taken out under the lock, which waits for operations in progress, and destroyed after it is
    // released: the teardown waits for threads whose callbacks may be inside this session.
    last.swap(pimpl_);
  }
  last.reset();
}

int Session::Create(SharedPointer<Session>& out, const OpenParams& params, const SharedPointer<Clock>& clock) {
  // Emptied first, so that the caller holds no session after any failure. A session passed in is
  // released here, before the new one opens.
  out.reset();
  SharedPointer<Session> session(new Session(clock));
  if (!session.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  const int status = session->Open(params);
  // The local holder destroys the half-opened session on the way out, which ends the threads it
  // may have started.
  if (status != STATUS_SUCCESS) return status;
  out = session;
  return STATUS_SUCCESS;
}

int Session::Create(SharedPointer<Session>& out, const OpenParams& params, const char* url, ConnectionMode defaultMode,
                    const SharedPointer<Clock>& clock) {
  // A null URL is treated as an empty one and left to the parser to judge.
  return Create(out, params, std::string(url != nullptr ? url : ""), defaultMode, clock);
}

int Session::Create(SharedPointer<Session>& out, const OpenParams& params, const std::string& url,
                    ConnectionMode defaultMode, const SharedPointer<Clock>& clock) {
  // The caller's parameters stay untouched; the URL is applied to a copy, on top of what they
  // already say.
  OpenParams copy(params);
  if (!copy.socketParams.FromURL(url, defaultMode)) {
    // The URL itself is not printed, as it may contain secrets.
    ZVMAF_ERROR_PRINTF_IN("Create", "Error Parsing URL.\n");
    out.reset();
    return STATUS_INVALID_PARAMETERS;
  }
  return Create(out, copy, clock);
}

// Opening an open session replaces it. The implementation is put in place even if it then fails,
// so that GetState can report FAILED.
int Session::Open(const OpenParams& params) {
  boost::unique_lock<boost::shared_mutex> lock(sessionMutex_);
  SharedPointer<PIMPL> previous;
  previous.swap(pimpl_);
  lock.unlock();
  // The old implementation is torn down before the new one starts, so its port is free again, and
  // outside the lock, so its callbacks can finish.
  previous.reset();
  lock.lock();
  SharedPointer<PIMPL> pimpl(new PIMPL(clock_));
  if (!pimpl.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  pimpl_ = pimpl;
  // Runs under the exclusive lock, so other operations wait until the threads have started or the
  // opening has failed.
  return pimpl_->Open(params);
}

void Session::CloseActual() {
  SharedPointer<PIMPL> last;
  {
    boost::unique_lock<boost::shared_mutex> lock(sessionMutex_);
    last.swap(pimpl_);
  }
  // The implementation is torn down outside the session lock: its threads may still be
  // inside a public operation's shared hold, which must be able to end.
  last.reset();
}

int Session::Close() {
  CloseActual();
  return STATUS_SUCCESS;
}

int Session::Write(const uint8_t* data, uint64_t size, uint64_t* written) {
  // The shared hold keeps the implementation in place during the write, as Close and Open need the
  // lock exclusively to take it out.
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  if (written != nullptr) *written = 0;
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  // One writer at a time, so the copying and queueing of two writes do not mix. Readers of state
  // and statistics are not held up by it.
  Mutex::LockGuard writeGuard(writeMutex_);
  return pimpl_->Write(data, size, written);
}

// For a named connection, which must have come from this session; an empty handle is refused
// further down.
int Session::Write(const SharedPointer<Connection>& connection, const uint8_t* data, uint64_t size, uint64_t* written) {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  if (written != nullptr) *written = 0;
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  Mutex::LockGuard writeGuard(writeMutex_);
  return pimpl_->Write(connection, data, size, written);
}

bool Session::IsRunning() {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  return pimpl_.HasObject() && StateIsRunning(pimpl_->GetState());
}

int32_t Session::GetState() {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  // A session that was never opened and one that was closed look the same from here.
  return pimpl_.HasObject() ? pimpl_->GetState() : STATE_CLOSED;
}

int Session::GetStatsHandle(SharedPointer<Stats>& out) {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return pimpl_->GetStatsHandle(out);
}

// On every failure the output is cleared, so the caller does not read figures from an earlier
// call.
int Session::GetSessionStats(socketio::proto::SessionStats* out) {
  SharedPointer<Stats> stats;
  int status = STATUS_SUCCESS;
  {
    boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
    if (!pimpl_.HasObject()) {
      out->Clear();
      return STATUS_UNOPENED;
    }
    // Just the handle is fetched under the lock. The snapshot itself may have to start over
    // several times and runs outside, where a closing session answers with its final figures.
    status = pimpl_->GetStatsHandle(stats);
  }
  if (status != STATUS_SUCCESS && status != STATUS_INVALID_STATE) {
    out->Clear();
    return status;
  }
  if (stats.HasObject() && stats->GetSessionStats(out)) return STATUS_SUCCESS;
  ZVMAF_ERROR_PRINTF("Invalid State: Unable to Obtain Session Stats.\n");
  out->Clear();
  return STATUS_INVALID_STATE;
}

std::string Session::GetURL() {
  std::string url;
  GetURL(url);
  return url;
}

void Session::GetURL(std::string& out) {
  boost::shared_lock<boost::shared_mutex> lock(sessionMutex_);
  // Empty while there is no implementation; otherwise the text with its secrets masked.
  out = pimpl_.HasObject() ? pimpl_->GetURL() : std::string();
}

const char* Session::StateToCString(int32_t state) {
  switch (state) {
    case STATE_UNSET: return "UNSET";
    case STATE_OPENING: return "OPENING";
    case STATE_ACCEPTING: return "ACCEPTING";
    case STATE_CONNECTING: return "CONNECTING";
    case STATE_CONNECTED: return "CONNECTED";
    case STATE_CLOSING: return "CLOSING";
    case STATE_CLOSED: return "CLOSED";
    case STATE_FAILED: return "FAILED";
    // Covers numbers outside the enumeration, so the result can be printed without a check.
    default: return "UNKNOWN";
  }
}

int32_t Session::StateFromPB(socketio::proto::SessionState state) {
  switch (state) {
    case socketio::proto::SESSION_STATE_UNSET: return STATE_UNSET;
    case socketio::proto::SESSION_STATE_OPENING: return STATE_OPENING;
    case socketio::proto::SESSION_STATE_ACCEPTING: return STATE_ACCEPTING;
    case socketio::proto::SESSION_STATE_CONNECTING: return STATE_CONNECTING;
    case socketio::proto::SESSION_STATE_CONNECTED: return STATE_CONNECTED;
    case socketio::proto::SESSION_STATE_CLOSING: return STATE_CLOSING;
    case socketio::proto::SESSION_STATE_CLOSED: return STATE_CLOSED;
    case socketio::proto::SESSION_STATE_FAILED: return STATE_FAILED;
  }
  // Reached with a number that is none of the listed states, as can come out of a message; it is
  // reported and read as unset.
  ZVMAF_ERROR_PRINTF("FIXME\n");
  return STATE_UNSET;
}

socketio::proto::SessionState Session::StateToPB(int32_t state) {
  switch (state) {
    case STATE_UNSET: return socketio::proto::SESSION_STATE_UNSET;
    case STATE_OPENING: return socketio::proto::SESSION_STATE_OPENING;
    case STATE_ACCEPTING: return socketio::proto::SESSION_STATE_ACCEPTING;
    case STATE_CONNECTING: return socketio::proto::SESSION_STATE_CONNECTING;
    case STATE_CONNECTED: return socketio::proto::SESSION_STATE_CONNECTED;
    case STATE_CLOSING: return socketio::proto::SESSION_STATE_CLOSING;
    case STATE_CLOSED: return socketio::proto::SESSION_STATE_CLOSED;
    case STATE_FAILED: return socketio::proto::SESSION_STATE_FAILED;
    default: break;
  }
  ZVMAF_ERROR_PRINTF("FIXME\n");
  // An unknown number gives the unset value, which the statistics then leave out.
  return socketio::proto::SESSION_STATE_UNSET;
}

bool Session::StateIsRunning(int32_t state) {
  switch (state) {
    case STATE_OPENING:
    case STATE_ACCEPTING:
    case STATE_CONNECTING:
    case STATE_CONNECTED:
    // A session that is closing still counts as running, because its threads have not ended yet.
    case STATE_CLOSING: return true;
    case STATE_UNSET:
    case STATE_CLOSED:
    case STATE_FAILED: return false;
    default: break;
  }
  ZVMAF_ERROR_PRINTF("FIXME\n");
  return false;
}

}  // namespace SocketIO
}  // namespace zvmaf
