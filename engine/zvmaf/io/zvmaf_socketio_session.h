// zvmaf::SocketIO::Session: the engine's plain TCP/UDP socket endpoint. One session owns one
// role chosen from its socket parameters (TCP caller, TCP listener, UDP caller, UDP listener)
// and runs two threads of its own: an event-loop thread that makes every libuv call and runs
// every data callback, and a worker thread that resolves addresses, has the role's socket
// opened and re-opened, authorises accepted connections and tidies the connection lists.
// Received data and connection events reach the owner through the two callbacks of its open
// parameters; data goes out through Write. The socket reader is its main user.
//
// The statistics source (Session::Stats) that GetStatsHandle hands out may outlive the
// session: once the session is gone it answers from the snapshot taken at its close.
//
// Its timing rules (the worker's passes, the resolver's 10 s retry and 60 s cache, the 599 s
// after which a silent UDP source is forgotten, the history of closed connections, the
// spacing of repeated error lines and the statistics' times) run on the clock it is made
// with, the steady clock by default.
#pragma once

#include <cstdint>
#include <string>

#include <boost/thread/shared_mutex.hpp>

#include "iostats/zvmaf_socketio.pb.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/io/zvmaf_socketio.h"
#include "zvmaf/io/zvmaf_socketio_connection.h"
#include "zvmaf/io/zvmaf_socketio_session_stats.h"

namespace zvmaf {

class Logger;

namespace SocketIO {

class Session : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('SESS');

  enum State : int32_t {
    STATE_UNSET = 0,
    STATE_OPENING = 'OPEN',
    STATE_ACCEPTING = 'ACEP',
    STATE_CONNECTING = 'CONG',
    STATE_CONNECTED = 'COND',
    STATE_CLOSING = 'CLOG',
    STATE_CLOSED = 'CLOD',
    STATE_FAILED = -1,
  };

  // The session's statistics, shared through a SharedPointer; it may outlive the session
  // (zvmaf_socketio_session_stats.h).
  using Stats = SessionStats;

  class OpenParams {
   public:
    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    virtual ~OpenParams();
    void ConstructorInit() const;

    // When true the session omits its start and stop lines and most error lines; the texts
    // kept in the statistics are recorded either way.
    bool quiet = true;
    SocketParams socketParams;
    Connection::AuthorizeCallback authorizeCB;
    Connection::ReceiveCallback receiveCB;
    // Carried with the parameters; nothing in the session reads them.
    uint64_t reservedA = 1024;
    uint64_t reservedB = 1000;
    uint64_t reservedC = 1024000;
    // Per connection, the most bytes that may wait to be written.
    uint64_t maxWriteQueueBytes = 2048000;
    SharedPointer<Logger> logger;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  explicit Session(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~Session();
  void ConstructorInit();

  static int Create(SharedPointer<Session>& out, const OpenParams& params,
                    const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  // Fills a copy's socket parameters from `url` with `defaultMode`, then opens with it.
  static int Create(SharedPointer<Session>& out, const OpenParams& params, const char* url,
                    ConnectionMode defaultMode, const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  static int Create(SharedPointer<Session>& out, const OpenParams& params, const std::string& url,
                    ConnectionMode defaultMode, const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  int Open(const OpenParams& params);
  int Close();

  // To the caller's one connection, or to every connection of a TCP listener.
  int Write(const uint8_t* data, uint64_t size, uint64_t* written);
  int Write(const SharedPointer<Connection>& connection, const uint8_t* data, uint64_t size, uint64_t* written);

  bool IsRunning();
  // Waits, at most `timeOutMS` of the session's clock, until its socket has opened once (a
  // UDP socket opens on the loop thread after Open has returned; what is written before is
  // lost); true when it has. A Close meanwhile waits for it.
  bool AwaitOpened(int64_t timeOutMS);
  int32_t GetState();
  int GetStatsHandle(SharedPointer<Stats>& out);
  int GetSessionStats(socketio::proto::SessionStats* out);
  std::string GetURL();
  void GetURL(std::string& out);

  static const char* StateToCString(int32_t state);
  static int32_t StateFromPB(socketio::proto::SessionState state);
  static socketio::proto::SessionState StateToPB(int32_t state);
  static bool StateIsRunning(int32_t state);

 private:
  void CloseActual();

  const SharedPointer<Clock> clock_;
  boost::shared_mutex sessionMutex_;
  Mutex writeMutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace SocketIO
}  // namespace zvmaf
