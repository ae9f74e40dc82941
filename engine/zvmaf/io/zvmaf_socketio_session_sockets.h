// The socket session's libuv-facing objects, shared by its source files: the buffers handed
// to libuv, the socket object behind every connection (UVSocket and its Owner), the pooled
// write requests, the loop callbacks other threads fire, and the steps the open callbacks
// share.
#pragma once

#include <uv.h>

#include "zvmaf/io/zvmaf_socketio_session_records.h"

namespace zvmaf {
namespace SocketIO {

namespace SessionPrivate {

// Buffers handed to libuv. The storage starts with 8 bytes that point back to the buffer,
// so the buffer behind a libuv descriptor is one read away.

class UVBuffer {
 public:
  class Manager;

  // The bytes left for data behind the back pointer: with 8-byte pointers a storage of 1008 bytes
  // gives 1000. The test keeps a buffer without storage at 0, where the unsigned subtraction would
  // wrap to a huge number.
  uint64_t Capacity() const { return storageSize_ < sizeof(headerPtr_) ? 0 : storageSize_ - sizeof(headerPtr_); }
  uint8_t* Data() const { return storage_ == nullptr ? nullptr : storage_ + sizeof(headerPtr_); }
  uint64_t DataSize() const { return dataSize_; }
  // Answers the count after the increment. WriteRequest::NewRequest checks that answer to be sure
  // that somebody else already held the buffer.
  uint64_t IncRefCounter() { return refCounter_.fetch_add(1) + 1; }
  uint64_t GetRefCounter() const { return refCounter_.load(); }

  // The descriptor's base must be exactly what Data() gave. With a base moved further into the
  // data, the bytes in front of it would be payload, and the pointer read here would be garbage. A
  // missing descriptor or an empty base gives null instead.
  static UVBuffer* GetUVBuffer(const uv_buf_t* buf) {
    if (buf == nullptr || buf->base == nullptr) return nullptr;
    UVBuffer* result = nullptr;
    std::memcpy(&result, buf->base - sizeof(headerPtr_), sizeof(result));
    ZVMAF_INTEGRITY_CHECK(result->magic_ == kMagic);
    return result;
  }

  void SetDataSizeAndResizeBufferIfNeeded(uint64_t requiredBufferSize);
  void DeleteStorage();

  // A write request gives its reference back through this pointer, so it must be set before the
  // buffer is bound to one.
  Manager* manager_ = nullptr;
  UVBuffer* headerPtr_ = nullptr;
  uint64_t storageSize_ = 0;
  uint8_t* storage_ = nullptr;
  uint64_t dataSize_ = 0;
  std::atomic<uint64_t> refCounter_{0};
  uint32_t magic_ = kMagic;
};

class UVBuffer::Manager {
 public:
  Manager(uint64_t defaultBufferSize, uint64_t maxFreeBufferSize, uint64_t maxFreeBuffers)
      : defaultBufferSize_(defaultBufferSize), maxFreeBufferSize_(maxFreeBufferSize), maxFreeBuffers_(maxFreeBuffers) {}
  ~Manager();

  UVBuffer* AllocateBuffer(uint64_t size);
  UVBuffer* AllocateBuffer(uint64_t size, uv_buf_t* uvBufferT);
  void FreeBuffer(UVBuffer* uvBuffer);
  // The books are kept in capacities as they are at the time of the call, so a buffer must leave
  // with the capacity it came with. Added at 1000 bytes and removed at 3000 as the sole buffer, it
  // would fail the assertion in BufferAccountingRemove. A change of storage therefore has to be
  // reported as a removal before and an addition after.
  void InformedFromUVBuffer(UVBuffer* uvBuffer, bool added) {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    ZVMAF_ASSERT(uvBuffer != nullptr);
    if (added) {
      BufferAccountingAdd(stats_, uvBuffer->Capacity());
    } else {
      BufferAccountingRemove(stats_, uvBuffer->Capacity());
    }
  }
  // Answers a copy taken under the shared lock, so its counts and bytes belong to the same moment.
  BufferStatsRecord GetStats() const {
    BufferStats::Lock::Shared sh(stats_);
    return sh.GetRef();
  }

  std::atomic<bool> destructorRunning_{false};
  BufferStats stats_;
  const uint64_t defaultBufferSize_;
  const uint64_t maxFreeBufferSize_;
  const uint64_t maxFreeBuffers_;
  MutexList<UVBuffer*> freeList_;
  uint32_t magic_ = kMagic;

 private:
  void Destroy(UVBuffer* uvBuffer) {
    ZVMAF_INTEGRITY_CHECK(uvBuffer->magic_ == kMagic);
    // Cleared before the storage goes, so that a late user of the buffer runs into the integrity
    // check.
    uvBuffer->magic_ = 0;
    uvBuffer->DeleteStorage();
    delete uvBuffer;
  }
};


// Holds one buffer of a manager for a scope.
class AllocatorRAII {
 public:
  AllocatorRAII(UVBuffer::Manager& manager, uint64_t size) : manager_(manager), uvBuffer_(manager.AllocateBuffer(size)) {
    ZVMAF_ASSERT(uvBuffer_ != nullptr);
  }
  // Ends this scope's hold. A write request bound to the buffer in the meantime has counted a
  // reference of its own.
  ~AllocatorRAII() { manager_.FreeBuffer(uvBuffer_); }
  UVBuffer* Get() const { return uvBuffer_; }

 private:
  UVBuffer::Manager& manager_;
  UVBuffer* uvBuffer_;
};

// Socket objects. A UVSocket is one libuv handle (or one UDP peer of a listener) and the
// connection users see. Containers hold it through an Owner; dropping the last Owner closes
// the handle, and the socket keeps itself alive until libuv has called its close callback.

class UVSocket;
using UVSocketPtr = SharedPointer<UVSocket>;

// A resolved end point in the form libuv takes.
class EndPoint {
 public:
  // An address that cannot be converted does not abort: it leaves `valid` false, and `valid` has
  // to be looked at before SockAddr() is used.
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

// The flags (initialized, closing, closed) go from 0,0,0 to 1,0,0 when opened, 1,1,0 after
// uv_close and 1,1,1 after the close callback. Reset() brings them back to zero. libuv keeps the
// address of the handle storage while it is open, so this object must stay where it is.
struct SocketState {
  // Fresh: not initialised. Open: initialised. Closing, then closed once libuv said so.
  bool IsInitialized() const { return initialized == 1; }
  // Stays true after the socket has closed; to find a close still under way, test IsClosed() as
  // well.
  bool IsClosing() const { return closing == 1; }
  bool IsClosed() const { return closed == 1; }
  // True for a socket that was not opened or has finished closing: libuv no longer refers to the
  // handle storage, and it may be reused or freed.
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
  // The session clock's milliseconds at the close, 0 before that. Both places that write it do so
  // only while it is 0, so a time once recorded stays.
  int64_t closedTimeMS_ = 0;
  uv_tcp_t tcpStorage{};
  uv_udp_t udpStorage{};
  // At most one of the two pointers is set, by SocketOpen and after libuv accepted the handle; it
  // points into the storage above. Handle() tells the protocol by which one is set.
  uv_tcp_t* uvTCP_ = nullptr;
  uv_udp_t* uvUDP_ = nullptr;
  std::string statusText_;
};

struct UDPSocketTracker {
  void Reset() {
    connected = multicastRecv = multicastSend = false;
    group.clear();
    peer.reset();
    lastReceiveMS.store(0);
    sourceFilter.reset();
  }
  bool connected = false;
  bool multicastRecv = false;
  bool multicastSend = false;
  std::string group;
  EndPointPtr peer;
  // A listener's source: the session clock's reading at its last datagram, written by the
  // loop and read by the worker, which forgets the source once it has been silent too long.
  std::atomic<int64_t> lastReceiveMS{0};
  // Sources a listener takes datagrams from when it cannot connect to its peer: the ssm
  // source after a failed source-specific join, or the configured remote hosts of a
  // multicast listener. Empty: any source. A port of 0 matches every port.
  SharedPointer<std::vector<std::pair<std::string, int32_t>>> sourceFilter;
};

struct TCPSocketTracker {
  void Reset() { connectPending = connected = false; }
  bool connectPending = false;
  bool connected = false;
  // libuv uses this request until the connect callback has run, which is why it lives in the
  // socket and not on the stack of the open callback.
  uv_connect_t connectRequest{};
};

// Tells the session's worker that something it tends has changed (here: a socket has closed).
void WakeSessionWorker(Session::PIMPL* session);

class UVSocket : public Connection {
 public:
  class Owner;

  // The view of a connection that its authorisation callback gets. It is a member of the socket it
  // refers to, so it holds that socket weakly: a strong reference would be a cycle that keeps the
  // socket alive for good.
  class AuthorizeRequest : public Connection::AuthorizeRequest {
   public:
    ~AuthorizeRequest() override {
      ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
      magic_ = 0;
    }
    void Initialize(const UVSocketPtr& socket) {
      ZVMAF_ASSERT(owner_ == nullptr);
      socketRef_ = socket;
      owner_ = socket.Get();
      ZVMAF_ASSERT(owner_ != nullptr);
    }
    // Somebody must hold the socket strongly when this is called; once the last strong reference
    // is gone the lock gives nothing and the assertion fails.
    SharedPointer<Connection> GetConnection() override {
      SharedPointer<Connection> result(socketRef_.lock());
      ZVMAF_ASSERT(result.HasObject());
      return result;
    }
    Connection* GetConnectionObject() override;
    // This and the three setters below take effect only while Call() runs the authorisation
    // callback. At other times they change nothing and answer false.
    bool ResetReceiveCB() override {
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
      // A copy is called, since the callback may replace or clear authCB_ through this very
      // request and would otherwise destroy the function object it is running in.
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
      : clock_(clock), session_(session), connStats_(clock) {}
  ~UVSocket() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    // Taking the lock once lets a thread that is just leaving a locked section finish with cond_
    // before it is destroyed. Whoever drops the last reference must therefore not hold the lock.
    cond_.Lock();
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    magic_ = 0;
    cond_.UnLock();
    // Freed any earlier, the handle storage would still be in use by the loop.
    ZVMAF_ASSERT(socket_.IsProperlyShutdown());
  }

  static UVSocket* GetSelfInUVLoopCB(const uv_handle_t* uvHandle) {
    ZVMAF_ASSERT(uvHandle != nullptr);
    auto* self_ = static_cast<UVSocket*>(uvHandle->data);
    ZVMAF_ASSERT(self_ != nullptr);
    ZVMAF_INTEGRITY_CHECK(self_->magic_ == kMagic);
    return self_;
  }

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

  // Empty once the last strong reference is gone, so a caller has to check the result.
  UVSocketPtr Strong() const { return UVSocketPtr(weakSelf_.lock()); }
  // Null for a socket that is not open. The cast is allowed because libuv's handle types start
  // with the fields of uv_handle_t.
  uv_handle_t* Handle() const {
    if (socket_.uvTCP_ != nullptr) return reinterpret_cast<uv_handle_t*>(socket_.uvTCP_);
    return reinterpret_cast<uv_handle_t*>(socket_.uvUDP_);
  }

  // Still true while the socket is closing; it turns false when the close callback has run.
  bool SocketIsRunning() {
    ConditionalVariable::LockGuard guard(cond_, true, -1);
    return socket_.IsInitialized() && !socket_.IsClosed();
  }
  // Stricter than SocketIsRunning(): writes are refused from the moment the close starts or the
  // last Owner lets go, although the handle still exists.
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
    ZVMAF_ASSERT(socket_.IsProperlyShutdown());
    socket_.Reset();
    udp_.Reset();
    tcp_.Reset();
    ZVMAF_ASSERT(!socket_.IsInitialized());
    // The id is given at the first opening and kept afterwards, while connCounter_ goes up with
    // every one: a socket opened three times has one id and a count of 3.
    if (connStats_.connID_ == 0) connStats_.connID_ = NextConnectionID();
    ZVMAF_ASSERT(connStats_.connID_ != 0);
    connStats_.connTimer_.Reset();
    connStats_.state_.exchange(CONNECTION_STATE_CONNECTING);
    connStats_.connCounter_.fetch_add(1);
    SocketConfig::Lock::Exclusive ex(connStats_.common_.socketConfig);
    ex.GetRef().protocol = protocol;
  }

  bool SocketOpen(uint32_t type, uv_loop_t* loop) {
    ConditionalVariable::LockGuard guard(cond_, true, -1);
    // A retry may come while the previous handle is still closing. It is turned down with a
    // message, because resetting the state now would wipe storage that libuv still uses.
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
      // Neither init call creates a system socket yet; its family follows from the address it is
      // later bound or connected to. Both tie the handle to the loop, so this has to run on the
      // loop's thread.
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
    // Set only after the init succeeded, since this flag makes SocketCloseActual call uv_close,
    // which must not see a handle that was not initialised.
    socket_.initialized = 1;
    if (type == SOCKET_TYPE_TCP) {
      socket_.uvTCP_ = &socket_.tcpStorage;
    } else {
      socket_.uvUDP_ = &socket_.udpStorage;
    }
    // Static loop callbacks get nothing but the handle and find their socket through this pointer,
    // so it must be set before reading, writing or closing starts.
    handle->data = this;
    ZVMAF_ASSERT_TEXT(GetSelfInUVLoopCB(handle) == this, "UVSocket::GetUVSocket(uvHandlePtr) == this");
    socket_.statusText_ = std::string(kind) + ":SUCCESS";
    connStats_.AddMessage(socket_.statusText_);
    return true;
  }

  // uv_close belongs to the loop's thread, so an open socket must be closed there. The same holds
  // for dropping its last Owner.
  void SocketClose() {
    ConditionalVariable::LockGuard guard(cond_, true, -1);
    SocketCloseActual();
  }

  // Needs cond_ held and may be called repeatedly. An open socket starts closing and the callback
  // finishes the job, one already closing or closed is left as it is, and one that was not opened
  // just gets its close time.
  void SocketCloseActual() {
    ZVMAF_ASSERT(cond_.IHoldLock());
    // A connection already marked disconnected keeps that state. Going back to disconnecting would
    // make the next SetState record the connection time anew.
    if (connStats_.state_.load() != CONNECTION_STATE_DISCONNECTED) {
      connStats_.SetState(CONNECTION_STATE_DISCONNECTING);
    }
    if (socket_.IsInitialized() && !socket_.IsClosed() && !socket_.IsClosing()) {
      connStats_.AddMessage("Closing Socket.");
      uv_handle_t* uvHandle = Handle();
      ZVMAF_ASSERT(uvHandle != nullptr);
      uv_close(uvHandle, &UVSocket::SocketCloseUVLoopCB);
      ZVMAF_ASSERT(uv_is_closing(uvHandle) != 0);
      // Setting this after uv_close is in time: libuv runs the close callback in a later step of
      // the loop, not inside the call, and that callback needs cond_, which is held here.
      socket_.closing = 1;
      return;
    }
    if (socket_.IsInitialized() && !socket_.IsClosed()) return;
    // No handle means no close callback will come, so the close time is taken now.
    if (!socket_.IsClosing() && socket_.closedTimeMS_ == 0) socket_.closedTimeMS_ = clock_->NowMS();
  }

  static void SocketCloseUVLoopCB(uv_handle_t* uvHandle) { GetSelfInUVLoopCB(uvHandle)->SocketCloseUVLoopCBActual(); }

  void SocketCloseUVLoopCBActual() {
    // Locked by hand rather than with a guard: the socket, and cond_ with it, may be gone before
    // this function returns.
    cond_.Lock();
    ZVMAF_ASSERT(!socket_.IsProperlyShutdown());
    ZVMAF_ASSERT(socket_.IsClosing());
    ZVMAF_ASSERT(!socket_.IsClosed());
    socket_.closed = 1;
    connStats_.AddMessage("Socket Closed.");
    if (socket_.closedTimeMS_ == 0) socket_.closedTimeMS_ = clock_->NowMS();
    // The worker moves a closed connection on, and opens the role's socket again.
    Session::PIMPL* const session = session_;
    // With the Owner gone, the self-reference is the session's last hold on the socket and is
    // dropped here. With an Owner still there it stays, so that the socket can be opened again,
    // and the Owner's destructor deals with it.
    if (ownerReleased_) {
      ZVMAF_ASSERT(uvLoopCloseLifeTimeExtender_.HasObject());
      // Moved to a local first, because the destructor takes cond_ itself and so must run after
      // the unlock. From the reset on, only locals such as `session` may be used.
      UVSocketPtr last = std::move(uvLoopCloseLifeTimeExtender_);
      cond_.UnLock();
      last.reset();  // may destroy this socket
      WakeSessionWorker(session);
      return;
    }
    cond_.UnLock();
    WakeSessionWorker(session);
  }

  int64_t ClosedTimeMS() {
    ConditionalVariable::LockGuard guard(cond_, true, -1);
    return socket_.closedTimeMS_;
  }

  // The session's clock: the connection time, the UDP silence and the close time run on it.
  const SharedPointer<Clock> clock_;
  // Guards socket_, ownerReleased_ and the self-reference below. The statistics have locks and
  // atomics of their own.
  SessionCond cond_;
  // The socket's reference to itself, set by MakeUVSocket. It is given up when the Owner is gone
  // and the handle is shut down, by whichever of the two comes last.
  UVSocketPtr uvLoopCloseLifeTimeExtender_;
  std::weak_ptr<UVSocket> weakSelf_;
  bool ownerReleased_ = false;
  Session::PIMPL* const session_;
  SocketState socket_;
  MyConnectionStats connStats_;
  UDPSocketTracker udp_;
  TCPSocketTracker tcp_;
  AuthorizeRequest authorizeRequest_;
  uint32_t magic_ = kMagic;
};

inline Connection* UVSocket::AuthorizeRequest::GetConnectionObject() { return owner_; }

class UVSocket::Owner {
 public:
  explicit Owner(const UVSocketPtr& socket) : uvSocketHandle_(socket) { ZVMAF_ASSERT(uvSocketHandle_.HasObject()); }
  ~Owner() {
    ZVMAF_ASSERT(uvSocketHandle_.HasObject());
    UVSocket& s = *uvSocketHandle_;
    s.cond_.Lock();
    // Closing, marking the release and testing the shutdown happen in one hold of cond_, so the
    // close callback runs either wholly before or wholly after them, and exactly one side drops
    // the self-reference.
    s.SocketCloseActual();
    s.ownerReleased_ = true;
    UVSocketPtr last;
    // True when the socket was not opened or has already closed: no callback will follow, so the
    // self-reference goes here. For a handle still closing it is left to
    // SocketCloseUVLoopCBActual.
    if (s.socket_.IsProperlyShutdown() && s.uvLoopCloseLifeTimeExtender_.HasObject()) {
      last = std::move(s.uvLoopCloseLifeTimeExtender_);
    }
    s.cond_.UnLock();
    // Dropped after the unlock; uvSocketHandle_ still keeps the socket alive at this point, so it
    // can be destroyed at the next line at the earliest.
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

// The pointer is borrowed: it is good for as long as the caller keeps the owner or another strong
// reference.
inline UVSocket* GetVerifiedOrAbort(const OwnerPtr& owner) {
  UVSocket* uvSocketPtr = owner.HasObject() ? owner->Get() : nullptr;
  ZVMAF_ASSERT(uvSocketPtr != nullptr);
  return uvSocketPtr;
}

inline OwnerPtr MakeUVSocket(Session::PIMPL* session, const SharedPointer<Clock>& clock) {
  UVSocketPtr newUVSocket(new UVSocket(session, clock));
  ZVMAF_ASSERT(newUVSocket.HasObject());
  newUVSocket->authorizeRequest_.Initialize(newUVSocket);
  newUVSocket->weakSelf_ = newUVSocket;
  // From here on the socket keeps itself alive, and only the end of an Owner can lead to its
  // release. That is why the socket is handed out wrapped in one and should not be created in
  // another way.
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
  // libuv hands back just the uv_write_t, and GetWriteRequest finds the request through this
  // pointer; a request must therefore not be copied or moved.
  WriteRequest() { uvWrite_.data = this; }
  ~WriteRequest() {
    ZVMAF_INTEGRITY_CHECK(magic_ == kMagic);
    magic_ = 0;
    if (uvBuffer_ != nullptr) ReleaseRequest();
  }
  bool IsUnUsed() const { return uvBuffer_ == nullptr || !uvSocket_.HasObject(); }
  // Binds a free request. The descriptor takes the data's address and size as they are now, so the
  // buffer must be filled (not empty) beforehand and not resized until the write is done.
  void NewRequest(UVSocketPtr socket, UVBuffer* uvBuffer) {
    ZVMAF_ASSERT(uvBuffer != nullptr);
    ZVMAF_ASSERT(!uvSocket_.HasObject());
    ZVMAF_ASSERT(uvBuffer_ == nullptr);
    uvSocket_ = std::move(socket);
    uvBuffer_ = uvBuffer;
    ZVMAF_ASSERT_TEXT(uvBuffer->manager_ != nullptr, "self_ != NULL");
    // The request's own reference, on top of the one the caller must hold. If the caller holds
    // one, binding the same buffer to three requests makes it 4, and the data stays until the last
    // of them is released.
    const uint64_t refs = uvBuffer->IncRefCounter();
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
    uvBuffer_->manager_->FreeBuffer(uvBuffer_);
    uvBuffer_ = nullptr;
    // May drop the last reference to the socket and destroy it, so the caller must not hold that
    // socket's lock.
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
  // Runs on the loop's thread. After a failure the object counts as not initialised, and TriggerCB
  // answers false.
  int Initialize(uv_loop_t* loop) {
    ZVMAF_ASSERT(!IsInitialized());
    ZVMAF_ASSERT(!IsClosing());
    ZVMAF_ASSERT(!IsClosed());
    const int r = uv_async_init(loop, &uvAsync_, &UVASync::UVASyncCB);
    if (r != 0) return r;
    uvAsync_.data = this;
    // Raised last: a thread that sees it in TriggerCB may fire at once, and the callback needs the
    // data pointer set above.
    isInitialized_.store(1);
    return 0;
  }
  // libuv may merge sends: three triggers before the loop gets round to them count 3 here but can
  // run the function just once. The function therefore has to take all the work that is waiting,
  // not one item per call.
  bool TriggerCB() {
    if (isInitialized_.load() != 1 || isClosing_.load() != 0) return false;
    triggerCounter_.fetch_add(1);
    return uv_async_send(&uvAsync_) == 0;
  }
  void Close() {
    ZVMAF_ASSERT(!IsClosed());
    // Raised before uv_close, so that later triggers are refused. The object must live on until
    // IsClosed(), as libuv uses the handle inside it up to the close callback.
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

// ---------------------------------------------------------------------------------------
// Steps the UDP and TCP open callbacks share.

// A wildcard address of the end point's family with `port`.
inline int WildcardAddress(const EndPoint& ep, int port, struct sockaddr_storage& out) {
  // Answers 0 when `out` is filled. A port of 0 leaves the choice of port to the system at the
  // bind.
  if (ep.endPoint.ipStack == Resolver::IPSTACK_IPV4) {
    return uv_ip4_addr("0.0.0.0", port, reinterpret_cast<struct sockaddr_in*>(&out));
  }
  if (ep.endPoint.ipStack == Resolver::IPSTACK_IPV6) {
    return uv_ip6_addr("::", port, reinterpret_cast<struct sockaddr_in6*>(&out));
  }
  // Neither IPv4 nor IPv6: `out` is left untouched.
  return STATUS_LIBRARY_ERROR;
}

inline std::string PortText(int32_t port) { return Decimal(port); }

// Broadcasts the guarded condition when an open callback returns, whichever way it leaves.
struct BroadcastOnExit {
  // Declare this after the guard: locals are destroyed in reverse order, so the broadcast then
  // still happens under the lock.
  ConditionalVariable::LockGuard& g;
  ~BroadcastOnExit() { g.Broadcast(); }
};

// Gives back a read buffer that libuv handed to a read callback.
inline void ReleaseReadBuffer(UVBuffer::Manager& manager, const uv_buf_t* buf) {
  // libuv can call a read callback with an empty descriptor, which has no buffer behind it to give
  // back.
  if (buf != nullptr && buf->base != nullptr && buf->len != 0) manager.FreeBuffer(UVBuffer::GetUVBuffer(buf));
}

}  // namespace SessionPrivate

using namespace SessionPrivate;

}  // namespace SocketIO
}  // namespace zvmaf
