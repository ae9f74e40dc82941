// The socket table of the library: CSocketEntry, the record of one SRT socket with its engine,
// and CUDTUnited, the one table of sockets, multiplexers and the peer cache, with the
// garbage-collection thread "SRT:GC" that removes closed sockets. SocketApi is the layer
// behind the C interface: it runs one table operation and turns a thrown CUDTException into
// the calling thread's last error.
#pragma once

#include <sys/time.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "srtcore/common.h"
#include "srtcore/core.h"
#include "srtcore/epoll.h"
#include "srtcore/peer_cache.h"
#include "srtcore/queue.h"
#include "srtcore/sync.h"
#include "srtcore/thread.h"

struct CBytePerfMon;

namespace srt {

struct GroupEndpoint;
struct GroupMemberInfo;
enum class GroupType : int32_t;

// Socket status values (SRTO_SOCKSTATUS).
enum SocketStatus : int {
  SOCKET_INIT = 1,
  SOCKET_OPENED = 2,
  SOCKET_LISTENING = 3,
  SOCKET_CONNECTING = 4,
  SOCKET_CONNECTED = 5,
  SOCKET_BROKEN = 6,
  SOCKET_CLOSING = 7,
  SOCKET_CLOSED = 8,
  SOCKET_NONEXIST = 9,
};

class CSocketEntry {
 public:
  CSocketEntry();
  // An accepted socket: its engine built from the listener's.
  explicit CSocketEntry(const CUDT& listenerEngine);
  ~CSocketEntry();
  CSocketEntry(const CSocketEntry&) = delete;
  CSocketEntry& operator=(const CSocketEntry&) = delete;

  // BROKEN when the engine broke, or still CONNECTING after its attempt was given up.
  int GetStatus() const;
  void MarkClosed();
  void SetClosed();
  // Closes a socket whose listener went before it was accepted.
  void CloseQueued();
  bool ReadReady();
  bool WriteReady();
  bool IsBroken() const;

  CUDT& core() { return core_; }
  const CUDT& core() const { return core_; }

  int32_t socketId = 0;
  int32_t listenerId = 0;  // the listener that accepted it, 0 for none
  std::atomic<int> status{SOCKET_INIT};
  TimePoint closingTime;
  // When the collector first found the connection broken with data left to read (under the
  // table lock, the collector's alone).
  TimePoint brokenSeen;
  std::atomic<int32_t> busy{0};
  SocketAddress selfAddress;
  SocketAddress peerAddress;
  int32_t peerSocketId = 0;  // with peerIsn, what a repeated CONCLUSION is known by
  int32_t peerIsn = 0;
  // The group the socket belongs to (read without the table lock by the engine's hot paths)
  // and its record there; both change only under the table lock.
  std::atomic<CUDTGroup*> group{nullptr};
  GroupMember* memberRecord = nullptr;
  int multiplexerId = -1;
  int backlog = 0;
  // Accepted, not yet taken by accept (lowest id first), with the peer's address.
  std::map<int32_t, SocketAddress> queuedForAccept;
  // A listener's accepted connections whose peers have not confirmed them yet; under the
  // table lock.
  UnconfirmedCallers unconfirmed;
  Condition acceptCondition;
  Mutex acceptLock;
  Mutex controlLock;

 private:
  CUDT core_;
};

// Keeps a socket from being removed while held; drops its busy count when it goes.
class SocketBusyGuard {
 public:
  explicit SocketBusyGuard(CSocketEntry* entry = nullptr) : entry_(entry) {}
  ~SocketBusyGuard();
  SocketBusyGuard(const SocketBusyGuard&) = delete;
  SocketBusyGuard& operator=(const SocketBusyGuard&) = delete;
  CSocketEntry* get() const { return entry_; }
  CSocketEntry* operator->() const { return entry_; }
  explicit operator bool() const { return entry_ != nullptr; }

 private:
  CSocketEntry* entry_;
};

class CUDTUnited {
 public:
  static CUDTUnited& Instance();

  CUDTUnited();
  ~CUDTUnited();
  CUDTUnited(const CUDTUnited&) = delete;
  CUDTUnited& operator=(const CUDTUnited&) = delete;

  // 0 when it started the library now, 1 when it runs already, -1 when the collector thread
  // did not start.
  int StartLibrary();
  void StopLibrary();

  CSocketEntry* FindSocket(int32_t id, bool throwOnMiss);
  CSocketEntry* FindSocketUnlocked(int32_t id);
  CSocketEntry* AcquireSocketById(int32_t id, bool throwOnMiss);
  bool AcquireSocketBusy(CSocketEntry* entry);
  int GetSocketStatus(int32_t id);
  // srt::SetUnconfirmedBounds: the bounds of a listener's unconfirmed connections.
  bool SetUnconfirmedBounds(int32_t listener, size_t perHost, size_t inAll);
  // The reason a connection attempt of a live or a closed socket ended with (a connect that
  // a close ended reads REJ_CLOSE after the close); 0 for an unknown id. `live`: the id
  // names a socket that is not closed.
  int GetRejectReason(int32_t id, bool& live);

  // -1 rejected (error holds the reason), 1 a new socket accepted, 0 an existing one found.
  int newConnection(int32_t listenerId, const SocketAddress& caller, const Packet& request,
                    HandshakeRecord& handshake, int& error, CUDT*& existing);
  // The socket's group with its busy count raised, or null.
  CUDTGroup* AcquireGroupOfSocket(CSocketEntry* entry);

  // ---- Groups (api_group.cpp).
  // With the table lock held: a new group of `type` under a new group id.
  CUDTGroup* createGroupRecord(GroupType type);
  // With the table lock held: the group goes among the closed ones, no socket points at it.
  void retireGroup(CUDTGroup* group);
  // With the table lock held: the first group whose peer is `peerGroupId`.
  CUDTGroup* findGroupByPeer(int32_t peerGroupId);
  CUDTGroup* AcquireGroup(int32_t id, bool throwOnMiss);
  int32_t CreateGroup(GroupType type);
  // With the table lock held: the socket leaves its group; with events the group's
  // subscribers hear of it.
  void leaveGroup(CSocketEntry* entry, bool withEvents);
  int32_t groupConnect(CUDTGroup* group, GroupEndpoint* targets, int count);
  int32_t ConnectSingleMember(CUDTGroup* group, GroupEndpoint& target);
  int32_t connectLinks(int32_t groupId, GroupEndpoint* targets, int count);
  int32_t groupOfSocket(int32_t id);
  int EpollAddGroup(int epollId, int32_t groupId, const int* events);
  int EpollRemoveGroup(int epollId, int32_t groupId);
  // The socket accepted for a group's first member answers as the group.
  int32_t acceptedAsGroup(CSocketEntry* listener, CSocketEntry* accepted);
  // Under the table and the group lock: the new member socket is handed to its group; false
  // when the group is closing (the connection is then rolled back).
  bool handOverToGroup(CSocketEntry* listener, CSocketEntry* entry, bool& offerToAccept);
  // connect and connect-from on a group id: one target.
  void connectGroupTo(int32_t id, const sockaddr* source, const sockaddr* target, int length);

  // Socket operations behind SocketApi.
  int32_t newSocket();
  void bind(CSocketEntry* entry, const SocketAddress& address);
  void bind(CSocketEntry* entry, int udpSocket);
  void listen(int32_t id, int backlog);
  int32_t accept(int32_t listenerId, sockaddr* address, int* length);
  int32_t accept_bond(const int32_t* listeners, int count, int64_t timeoutMs);
  void connect(int32_t id, const sockaddr* address, int length, int32_t forcedIsn);
  void connectFrom(int32_t id, const sockaddr* source, const sockaddr* target, int length);
  int close(int32_t id);
  // Closes the socket as close does, and does nothing once it is closing or closed (or was
  // never made). Whether it is, and the hold on it, come from one look at the table: the
  // collector may close a broken connection on its own at any time.
  void closeUnlessClosed(int32_t id);
  void CloseSocket(CSocketEntry* entry);
  void CloseById(int32_t id);
  void getpeername(int32_t id, sockaddr* address, int* length);
  void getsockname(int32_t id, sockaddr* address, int* length);
  int EpollAddSocket(int epollId, CSocketEntry* entry, const int* events);
  // Replaces each given set by its ready entries (none: no time-out, one pass); the count of
  // entries reported, an id ready in two sets counting twice.
  int select(std::set<int32_t>* readFds, std::set<int32_t>* writeFds, std::set<int32_t>* exceptFds,
             const timeval* timeout);
  // The lists given are cleared, then filled in the order of `ids`: readable (connected with
  // data ready now, or listening with a caller to accept), writable (connected with room in
  // the send buffer), and unknown, broken or closed (without that list, in each list given:
  // a read or write on it fails at once). Sleeps until one of the sockets changes, then
  // looks again, until something is reported or `timeoutMs` has passed (a negative one:
  // one pass).
  int selectEx(const std::vector<int32_t>& ids, std::vector<int32_t>* readFds, std::vector<int32_t>* writeFds,
               std::vector<int32_t>* exceptFds, int64_t timeoutMs);

  void updateMux(CSocketEntry* entry, const SocketAddress& address, const int* udpSocket);
  void removeSocket(int32_t id);
  // The multiplexer's queues for an accepted socket of `listener`; false when it has none.
  bool installMuxer(CSocketEntry* accepted, CSocketEntry* listener);
  // A socket created for the same request earlier: same peer address, peer id and ISN.
  CSocketEntry* LocatePeer(const SocketAddress& peer, int32_t peerId, int32_t peerIsn);
  // The ids of the live sockets, ascending.
  std::vector<int32_t> ListSocketIds();

  // The collector sleeps until something is there for it to do: a socket broke or was
  // closed, a group was closed, a queue worker let a closed socket go, the library stops.
  // WakeCollector has it look over the live sockets for broken ones too; a socket that was
  // only closed (it is among the closed ones already) or let go by a worker or a call needs
  // the closed ones alone (WakeCollectorForClosed): a listener that holds thousands of
  // connections and closes hundreds a second is not looked over whole at each close.
  void WakeCollector();
  void WakeCollectorForClosed();
  // A call let a socket or group go: it matters only while the collector waits for a closed
  // one that a call held, and costs nothing otherwise (one comes with every call).
  void WakeCollectorOnRelease();

  Mutex& socketTableLock() { return controlLock_; }
  CEPoll& epoll() { return epoll_; }
  ConnectionCache& connectionCache() { return peerCache_; }
  bool running() const { return running_; }

 private:
  static void* garbageCollect(void* self);
  // One collection cycle; the number of sockets it destroyed. `nextDue`, when given, takes
  // the earliest time at which the cycle has something more to do by the clock alone: a
  // broken listener's grace, a broken socket's unread data, a closed socket's linger or
  // keeping time, a closed group's keeping time. Anything else comes with a wake. The live
  // sockets are looked over for broken ones when `scanLive` is set, or once the grace or the
  // unread data that kept one there last time is due.
  int checkBrokenSockets(TimePoint* nextDue, bool scanLive);
  // Closed groups nobody uses any more are destroyed; all of them (the library stops) or
  // those closed long enough. `due` is told when the others kept for their time may go.
  // `held` is raised when one is kept because a call holds it.
  void collectClosedGroups(TimePoint now, bool all, const std::function<void(TimePoint)>& due, bool& held);
  int32_t generateSocketId(bool forGroup);
  int32_t generateSocketIdLocked(bool forGroup);
  void attachToMux(CSocketEntry* entry, Multiplexer& mux);
  void connectIn(CSocketEntry* entry, const SocketAddress& target, int32_t forcedIsn);
  void closeEntry(CSocketEntry* entry);
  // Under the table lock: the closed socket leaves the live map (and its listener's queue).
  // The collector's own moves need no wake: its cycle goes on to them.
  void moveToClosedLocked(CSocketEntry* entry, bool byCollector = false);
  // A connection's peer: (peer socket id × 2^30) + its initial sequence number, and its
  // address (family, port and address bytes), so that callers who send the same id and
  // sequence number from a thousand ports are told apart by one look-up, not a walk.
  using PeerKey = std::pair<int64_t, std::array<uint8_t, 19>>;
  static PeerKey PeerKeyOf(int32_t peerId, int32_t peerIsn, const SocketAddress& peer);

  std::map<int32_t, CSocketEntry*> sockets_;
  std::map<int32_t, CSocketEntry*> closedSockets_;
  std::map<int, Multiplexer> multiplexers_;
  std::map<PeerKey, std::set<int32_t>> peerIndex_;  // PeerKeyOf(peer id, ISN, address) → sockets
  std::map<int32_t, CUDTGroup*> groups_;
  std::multimap<int32_t, CUDTGroup*> closedGroups_;
  // The member tokens handed to group connect targets that ask for one.
  std::atomic<int32_t> memberTokenCounter_{0};
  Mutex controlLock_;
  Mutex idLock_;
  int32_t socketIdSeed_ = 0;
  int32_t socketIdStart_ = 0;  // 0 once the id space has wrapped
  CEPoll epoll_;
  ConnectionCache peerCache_;

  Mutex startLock_;
  int startCount_ = 0;
  std::atomic<bool> running_{false};
  Thread gcThread_;
  Mutex gcLock_;
  Condition gcCondition_;
  std::atomic<bool> gcClosing_{false};
  uint64_t gcWakes_ = 0;  // under gcLock_: the wakes, so that one during a cycle is not lost
  bool gcScanLive_ = true;  // under gcLock_: a wake asked for the live sockets to be looked over
  TimePoint gcLiveDue_;     // the collector's: when a broken one kept among the live ones is due
  // A closed socket or group that a call held was left by the last cycle: raised before the
  // cycle reads a hold count, so that a call letting go after that read finds it raised.
  std::atomic<bool> gcAwaitsRelease_{false};
};

// A group connect target: the source (or none: the target's family, no address) and target.
GroupEndpoint PrepareGroupEndpoint(const sockaddr* source, const sockaddr* target, int length);

// The socket API layer; every operation returns -1 (the invalid socket for ids) after
// recording a failure as the calling thread's last error.
struct SocketApi {
  static int32_t socket();
  static int bind(int32_t id, const sockaddr* address, int length);
  static int bindUdpSocket(int32_t id, int udpSocket);
  static int listen(int32_t id, int backlog);
  static int32_t accept(int32_t id, sockaddr* address, int* length);
  static int32_t accept_bond(const int32_t* listeners, int count, int64_t timeoutMs);
  static int connect(int32_t id, const sockaddr* address, int length, int32_t forcedIsn);
  static int connectFrom(int32_t id, const sockaddr* source, const sockaddr* target, int length);
  static int close(int32_t id);
  // srt_close_socket: 0 without action for a closing, closed or unknown id, else close's.
  static int closeUnlessClosed(int32_t id);
  static int getpeername(int32_t id, sockaddr* address, int* length);
  static int getsockname(int32_t id, sockaddr* address, int* length);
  static int getsockopt(int32_t id, int option, void* value, int* length);
  static int setsockopt(int32_t id, int option, const void* value, int length);
  static int sendmsg2(int32_t id, const char* data, int length, MessageControl& control);
  static int recvmsg2(int32_t id, char* data, int length, MessageControl& control);
  static int send(int32_t id, const char* data, int length);
  static int recv(int32_t id, char* data, int length);
  static int sendmsg(int32_t id, const char* data, int length, int ttlMs, bool inOrder,
                     int64_t sourceTimeUs);
  static int recvmsg(int32_t id, char* data, int length, int64_t& sourceTimeUs);
  static int64_t sendfile(int32_t id, std::istream& in, int64_t& offset, int64_t size, int block);
  static int64_t recvfile(int32_t id, std::ostream& out, int64_t& offset, int64_t size, int block);
  // The descriptor count is not used; all three sets absent is a bad call.
  static int select(int count, std::set<int32_t>* readFds, std::set<int32_t>* writeFds,
                    std::set<int32_t>* exceptFds, const timeval* timeout);
  static int epoll_create();
  static int epoll_clear_usocks(int epollId);
  static int epoll_add_usock(int epollId, int32_t id, const int* events);
  static int epoll_add_ssock(int epollId, int64_t handle, const int* events);
  static int epoll_update_usock(int epollId, int32_t id, const int* events);
  static int epoll_update_ssock(int epollId, int64_t handle, const int* events);
  static int epoll_remove_usock(int epollId, int32_t id);
  static int epoll_remove_ssock(int epollId, int64_t handle);
  static int epoll_wait(int epollId, std::set<int32_t>* readReady, std::set<int32_t>* writeReady,
                        int64_t timeoutMs, std::set<int64_t>* systemRead,
                        std::set<int64_t>* systemWrite);
  static int epoll_wait_arrays(int epollId, int32_t* readFds, int* readCount, int32_t* writeFds,
                               int* writeCount, int64_t timeoutMs, int64_t* systemRead,
                               int* systemReadCount, int64_t* systemWrite, int* systemWriteCount);
  static int epoll_uwait(int epollId, EpollEventPair* pairs, int size, int64_t timeoutMs);
  static int epoll_set(int epollId, int32_t flags);
  static int epoll_release(int epollId);
  // The list form of select (CUDTUnited::selectEx); all three lists absent is a bad call.
  static int selectEx(const std::vector<int32_t>& ids, std::vector<int32_t>* readFds,
                      std::vector<int32_t>* writeFds, std::vector<int32_t>* exceptFds, int64_t timeoutMs);
  // A socket's statistics, or for a group id the group's (groupsockbstats).
  static int bstats(int32_t id, CBytePerfMon* record, bool clear, bool instantaneous);
  static int groupsockbstats(int32_t groupId, CBytePerfMon* record, bool clear);
  // The engine of a live socket; null (the error recorded) for an unknown or closed id.
  static CUDT* getUDTHandle(int32_t id);
  static int getsockstate(int32_t id);
  static CUDTException& lastError();
  static int setAcceptHook(int32_t id, CUDT::AcceptCallback callback, void* opaque);
  static int setConnectHook(int32_t id, CUDT::ConnectCallback callback, void* opaque);
  static int setRefusalHook(int32_t id, CUDT::RefusalCallback callback, void* opaque);
  // Groups.
  static int32_t createGroup(int type);
  static int32_t getGroupOfSocket(int32_t id);
  // The members of a group: with `members` null only their count.
  static int getGroupData(int32_t groupId, GroupMemberInfo* members, size_t* count);
  static int connectGroup(int32_t groupId, GroupEndpoint* targets, int count);
};

// The layer's calls under their short names, with the same arguments and results; the C
// interface goes through these where they exist. bstats here never asks for the
// instantaneous figures.
namespace ApiAlias {
int listen(int32_t id, int backlog);
int32_t accept(int32_t id, sockaddr* address, int* length);
int getpeername(int32_t id, sockaddr* address, int* length);
int getsockname(int32_t id, sockaddr* address, int* length);
int getsockopt(int32_t id, int option, void* value, int* length);
int setsockopt(int32_t id, int option, const void* value, int length);
int send(int32_t id, const char* data, int length);
int recv(int32_t id, char* data, int length);
int sendmsg(int32_t id, const char* data, int length, int ttlMs, bool inOrder, int64_t sourceTimeUs);
int recvmsg(int32_t id, char* data, int length);
int recvmsg(int32_t id, char* data, int length, int64_t& sourceTimeUs);
int64_t sendfile(int32_t id, std::istream& in, int64_t& offset, int64_t size, int block);
int64_t recvfile(int32_t id, std::ostream& out, int64_t& offset, int64_t size, int block);
int epoll_create();
int epoll_clear_usocks(int epollId);
int epoll_add_usock(int epollId, int32_t id, const int* events);
int epoll_add_ssock(int epollId, int64_t handle, const int* events);
int epoll_update_usock(int epollId, int32_t id, const int* events);
int epoll_update_ssock(int epollId, int64_t handle, const int* events);
int epoll_remove_usock(int epollId, int32_t id);
int epoll_remove_ssock(int epollId, int64_t handle);
int epoll_wait(int epollId, std::set<int32_t>* readReady, std::set<int32_t>* writeReady, int64_t timeoutMs,
               std::set<int64_t>* systemRead, std::set<int64_t>* systemWrite);
int epoll_uwait(int epollId, EpollEventPair* pairs, int size, int64_t timeoutMs);
int epoll_release(int epollId);
int getsockstate(int32_t id);
int selectEx(const std::vector<int32_t>& ids, std::vector<int32_t>* readFds, std::vector<int32_t>* writeFds,
             std::vector<int32_t>* exceptFds, int64_t timeoutMs);
int bstats(int32_t id, CBytePerfMon* record, bool clear);
}  // namespace ApiAlias

}  // namespace srt
