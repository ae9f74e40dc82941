// The socket session's own records, shared by its source files and by no one else: the
// constants and texts of the session, the configuration, buffer and I/O counters behind its
// statistics, and the statistics records of one socket and of the session.
//
// SessionPrivate holds what the session's files share; the using-directive lets them name it
// as they would a file's own helpers.
#pragma once

#include "zvmaf/io/zvmaf_socketio_session.h"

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
#include "zvmaf/io/zvmaf_resolver.h"
#include "zvmaf/common/zvmaf_shared_mutex_object.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/io/zvmaf_uvutils.h"

namespace zvmaf {
namespace SocketIO {

namespace SessionPrivate {

namespace pb = ::zvmaf::socketio::proto;

constexpr uint32_t kMagic = ZVMAF_MAGIC('SESS');
constexpr const char* kSessionTag = "ZVMAF:SOCKETIO::SESSION";
constexpr const char* kThreadName = "ZVMAF:SOCKETIO::SESSION";

enum ThreadState : int32_t {
  THREAD_STATE_UNSET = 0,
  THREAD_STATE_STARTING = 1,
  THREAD_STATE_RUNNING = 2,
  THREAD_STATE_STOPPED = 3,
};

// Loop callback ids: eight letters, the first in the most significant byte.
constexpr uint64_t CBID(const char (&text)[9]) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | static_cast<uint8_t>(text[i]);
  return value;
}
constexpr uint64_t UVLOOP_CBID_UVLOOP_SHUTDOWN = CBID("UVLOOPSD");
constexpr uint64_t UVLOOP_CBID_UVREAD_START = CBID("READSTAR");
constexpr uint64_t UVLOOP_CBID_UVWRITE_START = CBID("WRITSTAR");
constexpr uint64_t UVLOOP_CBID_CLOSE_CONNS = CBID("CLOSCONN");
constexpr uint64_t UVLOOP_CBID_MAKE_TCP_CALLER = CBID("MTCPCALL");
constexpr uint64_t UVLOOP_CBID_MAKE_TCP_LISTENER = CBID("MTCPLIST");
constexpr uint64_t UVLOOP_CBID_MAKE_UDP_CALLER = CBID("MUDPCALL");
constexpr uint64_t UVLOOP_CBID_MAKE_UDP_LISTENER = CBID("MUDPLIST");
static_assert(UVLOOP_CBID_UVLOOP_SHUTDOWN == 0x55564C4F4F505344ULL, "callback ids are letters");

constexpr uint32_t SOCKET_TYPE_TCP = 'TCP';
constexpr uint32_t SOCKET_TYPE_UDP = 'UDP';

constexpr size_t kMessageLimit = 10;
constexpr size_t kWriteRequestPoolSize = 100;
constexpr int64_t kUDPSilenceLimitS = 599;
// What a UDP listener's socket asks to hold (the system caps it at its own bound): seconds of
// a broadcast stream, so that a receive thread kept from its core for a moment on a busy
// machine loses no datagram. A lost datagram costs the player's pictures until the next key
// frame.
constexpr int kUDPReceiveBufferBytes = 4 << 20;
constexpr int64_t kDisconnectedKeepMS = 599999;
constexpr size_t kDisconnectedKeepCount = 10;
constexpr int kKeepAliveDelayS = 10;
constexpr int kListenBacklog = 128;

using Text = SharedConstPointer<std::string>;

// A condition variable ready for use once constructed.
class SessionCond : public ConditionalVariable {
 public:
  SessionCond() { ConstructorInit(); }
};

inline Text MakeText(const std::string& text) { return Text(new std::string(text)); }

inline std::string Hex16(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof(buf), "%016" PRIX64, value);
  return buf;
}

inline std::string Decimal(int64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%" PRId64, value);
  return buf;
}

// Address texts of one host, an IPv4 address also in its IPv4-mapped IPv6 form.
inline bool SameHost(const std::string& a, const std::string& b) {
  auto plain = [](const std::string& t) {
    return (t.size() > 7 && (t.compare(0, 7, "::ffff:") == 0 || t.compare(0, 7, "::FFFF:") == 0)) ? t.substr(7) : t;
  };
  return plain(a) == plain(b);
}

// The TTL applied to UDP sockets: the configured one when it is a valid hop count.
inline int EffectiveTTL(int32_t ttl) { return (ttl >= 1 && ttl <= 255) ? ttl : 64; }


struct IOStatsRecord {
  uint64_t counter = 0;
  uint64_t errorCounter = 0;
  uint64_t overrunCounter = 0;
  uint64_t bytes = 0;
  uint64_t bytesDropped = 0;
};

struct BufferStatsRecord {
  uint64_t maxBuffersCount_ = 0;
  uint64_t maxBuffersBytes_ = 0;
  uint64_t buffersCount_ = 0;
  uint64_t buffersBytes_ = 0;
  uint64_t freeBuffersCount_ = 0;
  uint64_t freeBuffersBytes_ = 0;
  static bool IsEmpty(const BufferStatsRecord& s) {
    return s.buffersCount_ == 0 && s.buffersBytes_ == 0 && s.freeBuffersCount_ == 0 && s.freeBuffersBytes_ == 0;
  }
};

using BufferStats = SharedMutexObject<BufferStatsRecord>;
using IOStatsObject = SharedMutexObject<IOStatsRecord>;

inline void AddBufferToRecord(BufferStatsRecord& s, uint64_t size) {
  ZVMAF_ASSERT(s.buffersCount_ < UINT64_MAX);
  s.buffersCount_ += 1;
  s.buffersBytes_ += size;
  ZVMAF_ASSERT(s.buffersBytes_ >= size);
  if (s.buffersCount_ > s.maxBuffersCount_) s.maxBuffersCount_ = s.buffersCount_;
  if (s.buffersBytes_ > s.maxBuffersBytes_) s.maxBuffersBytes_ = s.buffersBytes_;
}

inline void BufferAccountingAdd(BufferStats& stats, uint64_t size) {
  BufferStats::Lock::Exclusive ex(stats);
  AddBufferToRecord(ex.GetRef(), size);
}

inline void BufferAccountingRemove(BufferStats& stats, uint64_t size) {
  BufferStats::Lock::Exclusive ex(stats);
  auto& s = ex.GetRef();
  ZVMAF_ASSERT(s.buffersCount_ > 0);
  ZVMAF_ASSERT(s.buffersBytes_ >= size);
  s.buffersCount_ -= 1;
  s.buffersBytes_ -= size;
}

inline void FreeBufferAccountingAdd(BufferStats& stats, uint64_t size) {
  BufferStats::Lock::Exclusive ex(stats);
  auto& s = ex.GetRef();
  ZVMAF_ASSERT(s.freeBuffersCount_ < UINT64_MAX);
  s.freeBuffersCount_ += 1;
  s.freeBuffersBytes_ += size;
  ZVMAF_ASSERT(s.freeBuffersBytes_ >= size);
}

inline void FreeBufferAccountingRemove(BufferStats& stats, uint64_t size) {
  BufferStats::Lock::Exclusive ex(stats);
  auto& s = ex.GetRef();
  ZVMAF_ASSERT(s.freeBuffersCount_ > 0);
  ZVMAF_ASSERT(s.freeBuffersBytes_ >= size);
  s.freeBuffersCount_ -= 1;
  s.freeBuffersBytes_ -= size;
}

inline void CountIO(IOStatsObject& stats, uint64_t ops, uint64_t bytes, uint64_t errors, uint64_t dropped,
             uint64_t overruns = 0) {
  IOStatsObject::Lock::Exclusive ex(stats);
  auto& s = ex.GetRef();
  s.counter += ops;
  s.bytes += bytes;
  s.errorCounter += errors;
  s.bytesDropped += dropped;
  s.overrunCounter += overruns;
}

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

// Events are kept in the order they happened, the latest kMessageLimit of them: a reader of
// the exported list finds the newest last.
inline void AddTimedMessage(boost::shared_mutex& mutex, std::list<Text>& messages, const std::string& text) {
  if (text.empty()) return;
  char stamp[64] = {};
  (void)Compat::GetCurrentGMStrFTime(stamp, sizeof(stamp), Compat::TIME_FORMAT_YMD3Z);
  Text line = MakeText(std::string(stamp) + ":" + text);
  std::list<Text> removed;
  {
    boost::unique_lock<boost::shared_mutex> lock(mutex);
    messages.push_back(line);
    while (messages.size() > kMessageLimit) {
      removed.push_back(messages.front());
      messages.pop_front();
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
    Text t = MakeText(text);
    boost::unique_lock<boost::shared_mutex> lock(mutex_);
    description_.swap(t);
  }
  void AddMessage(const std::string& text) { AddTimedMessage(mutex_, messages_, text); }
  // Leaving an active state records how long the connection lasted.
  void SetState(uint32_t newState) {
    const uint32_t old = state_.load();
    if (old != CONNECTION_STATE_UNSET && old != CONNECTION_STATE_DISCONNECTED) {
      connTimeMS_.store(connTimer_.GetElapsedTimeMS());
    }
    state_.exchange(newState);
  }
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

inline void SetAddress(SocketConfig& config, bool local, const std::string& address, int32_t port, bool multicast) {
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

}  // namespace SessionPrivate

using namespace SessionPrivate;

}  // namespace SocketIO
}  // namespace zvmaf
