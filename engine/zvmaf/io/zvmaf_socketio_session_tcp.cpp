// The socket session's TCP loop callbacks: the listener's open and accept, the caller's
// open and connect, read start, closing, and the stream receive path.
#include "zvmaf/io/zvmaf_socketio_session_private.h"

namespace zvmaf {
namespace SocketIO {

// ---------------------------------------------------------------------------------------
// TCP.

void Session::PIMPL::TCPListenerOpenSocketUVLoopCB() {
  // Opens the main socket on the next resolved end point, binds it, starts listening, and only
  // then moves the session to STATE_ACCEPTING. Each failed step that ends the attempt returns
  // early, before the success counter and the state are touched.
  UVSocket* uvSocket = MainSocket();
  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  const char* fn = "TCPListenerOpenSocketUVLoopCB";
  const SocketParams& sp = openParams_.socketParams;
  // Declared after guard, so it is destroyed first: waiting threads get their broadcast on every
  // return path, while the guard still exists.
  BroadcastOnExit broadcastOnExit{guard};

  EndPointPtr e = OpenMainSocketOnNextEndPoint(uvSocket, fn, "TCPListener", SOCKET_TYPE_TCP, false);
  if (!e.HasObject()) return;
  uv_tcp_t* uvTCP = uvSocket->socket_.uvTCP_;
  ZVMAF_ASSERT(uvTCP != nullptr);
  unsigned flags = 0;
  const int32_t pref = sp.ipStackPreference;
  // UV_TCP_IPV6ONLY turns off dual-stack use of an IPv6 socket. It is set when the preference
  // names a single IP version; for other preferences the IPv6 listener is left to the platform's
  // default.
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
  // Lives outside the block below because bindAddress may point at this end point's address, which
  // has to stay valid until uv_tcp_bind has run.
  EndPointPtr interfaceEndPoint;
  if (!sp.interface.empty()) {
    const std::string interfaceAddress = InterfaceAddress(*e, nullptr);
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
    AttemptFailed(fn, "Unable to Listen on Host='" + sp.localHost + "' Port='" + PortText(sp.localPort) + "': " +
                          uv_strerror(r) + ".");
    fail("TCPListenerSocket:Error:BindFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    return;
  }
  // Keep-alive is optional here: a failure is reported, but the listener carries on.
  r = uv_tcp_keepalive(uvTCP, 1, kKeepAliveDelayS);
  if (r != 0) ErrorReport(uvSocket, fn, "TCPListenerSocket:Error:TCPKeepAlive(" + UVUtils::UVErrorToString(r) + ")" + suffix);
  // libuv may hold back an address-in-use error from uv_tcp_bind and return it here, so a
  // successful bind does not yet prove that the port was free.
  r = uv_listen(reinterpret_cast<uv_stream_t*>(uvTCP), kListenBacklog, &PIMPL::TCPListenerAcceptConnectionUVLoopCB);
  if (r != 0) {
    fail("TCPListenerSocket:Error:ListenFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    return;
  }
  ZVMAF_ASSERT_TEXT(uvSocket->SocketIsRunning(), "uvSocket->SocketIsRunning()");
  Info("%s:%s: Created UVSocket: TCPListener: Local: Host='%s' Port='%d' Resolver: Host='%s' Port='%d'.\n", kSessionTag,
       name_.c_str(), sp.localHost.c_str(), static_cast<int>(sp.localPort), e->endPoint.host.c_str(),
       static_cast<int>(e->endPoint.port));
  // Done only once listening has succeeded, so the early returns above leave the resolved end
  // points where they are.
  MoveResolvedToUsed();
  if (!SocketUpdate(uvSocket)) {
    Error(fn, "%s:%s: UVSocket: TCPListener: Host='%s' Port='%d' %s\n", kSessionTag, name_.c_str(), sp.localHost.c_str(),
          static_cast<int>(sp.localPort), uvSocket->socket_.statusText_.c_str());
  }
  uvSocket->connStats_.AddMessage("TCPListenerSocket:Accepting New TCPSocket Connection(s).");
  myStats_->openSuccessCounter_.fetch_add(1);
  // Set while the guard is still held and before the broadcast on exit, so a thread woken by it
  // finds the session already accepting.
  SetSessionState(Session::STATE_ACCEPTING);
}

// libuv passes only the stream, so the owning UVSocket is recovered from the handle and the call
// is forwarded to its session.
void Session::PIMPL::TCPListenerAcceptConnectionUVLoopCB(uv_stream_t* stream, int status) {
  UVSocket* uvSocket = UVSocket::GetSelfInUVLoopCB(reinterpret_cast<uv_handle_t*>(stream));
  ZVMAF_ASSERT(uvSocket != nullptr);
  uvSocket->session_->TCPListenerAcceptConnectionUVLoopCBActual(stream, status);
}

// Takes one incoming connection. The new owner ends up in exactly one list, newConnections_ when
// the accept succeeds or failedConnections_ when it does not, and the waiting threads are woken
// either way.
void Session::PIMPL::TCPListenerAcceptConnectionUVLoopCBActual(uv_stream_t* stream, int status) {
  const char* fn = "TCPListenerAcceptConnectionUVLoopCBActual";
  const SocketParams& sp = openParams_.socketParams;
  UVSocket* uvSocket = MainSocket();
  ZVMAF_ASSERT(uvSocket->socket_.uvTCP_ == reinterpret_cast<uv_tcp_t*>(stream));
  auto listenerLine = [&](const std::string& text) {
    Error(fn, "%s:%s: UVSocket: TCPListener: Host='%s' Port='%d' %s\n", kSessionTag, name_.c_str(), sp.localHost.c_str(),
          static_cast<int>(sp.localPort), text.c_str());
  };
  // A negative status concerns the listener and not one client, so the main socket itself is
  // closed and no connection is created.
  if (status < 0) {
    ErrorReport(uvSocket, fn, "TCPListenerSocket:Failure(" + UVUtils::UVErrorToString(status) + "). Closing Connection.");
    uvSocket->SocketClose();
  } else {
    OwnerPtr owner;
    GetNewConnection(owner);
    UVSocket* conn = GetVerifiedOrAbort(owner);
    // The socket may come from the pool, so it must not still be running when it is opened for a
    // new client.
    ZVMAF_ASSERT(!conn->SocketIsRunning());
    conn->connStats_.SetDescription("TCPClient");
    bool failed = false;
    // uv_accept needs a target handle that is already initialised on the same loop as the
    // listener, hence the open before the accept.
    if (!conn->SocketOpen(SOCKET_TYPE_TCP, &uvLoop_)) {
      listenerLine(conn->socket_.statusText_);
      failed = true;
    } else {
      ZVMAF_ASSERT(conn->socket_.uvTCP_ != nullptr);
      const int r = uv_accept(stream, reinterpret_cast<uv_stream_t*>(conn->socket_.uvTCP_));
      if (r != 0) {
        const std::string text = "TCPListenerSocket:SocketAcceptFailure:(" + UVUtils::UVErrorToString(r) + "). Closing Socket.";
        conn->connStats_.AddMessage(text);
        listenerLine(text);
        failed = true;
      } else {
        // A failed update is only logged; the accepted connection is queued all the same.
        if (!SocketUpdate(conn)) listenerLine(conn->socket_.statusText_);
        conn->connStats_.AddMessage("Establishing New TCPSocket Connection.");
        GuardedOwnerList::Lock::Exclusive ex(newConnections_, changeCounter_);
        ex.GetRef().push_back(owner);
      }
    }
    if (failed) {
      myStats_->connFailureCounter_.fetch_add(1);
      // The socket is closed before its owner is published, so a thread that picks it up from
      // failedConnections_ finds the close already requested. The statistics export also walks
      // that list, so the failure message stays visible there.
      conn->SocketClose();
      GuardedOwnerList::Lock::Exclusive ex(failedConnections_, changeCounter_);
      ex.GetRef().push_back(owner);
    }
  }
  BroadcastThreadCond();
}

void Session::PIMPL::ConnectionLine(const char* function, UVSocket* socket, const std::string& text) {
  // The two Text values are held in locals so that the strings behind c_str() stay alive while the
  // line is formatted. A missing address is printed as an empty host.
  const Text local = socket->GetLocalAddress();
  const Text remote = socket->GetRemoteAddress();
  Error(function, "%s:%s: UVSocket:\n   ConnID: %llu\n   Local: Host='%s' Port='%d'\n   Remote: Host='%s' Port='%d'\n   %s\n",
        kSessionTag, name_.c_str(), static_cast<unsigned long long>(socket->GetConnID()),
        local.HasObject() ? local->c_str() : "", static_cast<int>(socket->GetLocalPort()),
        remote.HasObject() ? remote->c_str() : "", static_cast<int>(socket->GetRemotePort()), text.c_str());
}

// Drains readStartConnections_, moving each owner to readStartedConnections_ or
// failedConnections_. The source list stays locked for the whole drain while a target list is
// locked inside it, so code that takes these locks in the opposite order could deadlock.
void Session::PIMPL::UVReadStartUVLoopCB() {
  {
    GuardedOwnerList::Lock::Exclusive ex(readStartConnections_);
    auto& list = ex.GetRef();
    while (!list.empty()) {
      // GetSessionStatsActual compares this counter before and after its walk over the lists, so
      // moving an owner from one list to another has to change it.
      changeCounter_.fetch_add(1);
      OwnerPtr owner = list.front();
      list.pop_front();
      UVSocket* socket = GetVerifiedOrAbort(owner);
      uv_stream_t* stream = nullptr;
      if (socket->socket_.type == SOCKET_TYPE_TCP) stream = reinterpret_cast<uv_stream_t*>(socket->socket_.uvTCP_);
      // Only a TCP socket has a stream to read here. Another type leaves the pointer null, gets
      // UV_EINVAL without calling libuv, and takes the same failure path as a refused read start.
      const int r = stream != nullptr ? uv_read_start(stream, &PIMPL::AllocateReadBufferUVLoopCB, &PIMPL::UVStreamReadUVLoopCB)
                                      : UV_EINVAL;
      if (r == 0) {
        ZVMAF_ASSERT_TEXT(socket->SocketIsRunning(), "uvSocket->SocketIsRunning()");
        socket->connStats_.AddMessage("SocketReadStart:SUCCESS");
        GuardedOwnerList::Lock::Exclusive started(readStartedConnections_);
        started.GetRef().push_back(owner);
      } else {
        const std::string text = "SocketReadStart:Failure(" + UVUtils::UVErrorToString(r) + "). Closing Connection.";
        socket->connStats_.AddMessage(text);
        // The failure is counted twice on purpose, once in the session's totals and once in this
        // connection's own figures.
        CountIO(myStats_->common_.recvIOStats, 0, 0, 1, 0);
        CountIO(socket->connStats_.common_.recvIOStats, 0, 0, 1, 0);
        ConnectionLine("UVReadStartUVLoopCB", socket, text);
        socket->SocketClose();
        GuardedOwnerList::Lock::Exclusive failed(failedConnections_);
        failed.GetRef().push_back(owner);
      }
    }
  }
  BroadcastThreadCond();
}

// Closes the queued connections on the loop thread, which matters because libuv handles may not be
// closed from other threads. The swap empties the shared list in one step.
void Session::PIMPL::CloseConnectionsUVLoopCB() {
  OwnerList closing;
  {
    GuardedOwnerList::Lock::Exclusive ex(closeConnections_);
    for (auto& owner : ex.GetRef()) GetVerifiedOrAbort(owner)->SocketClose();
    closing.swap(ex.GetRef());
  }
  // The owners are dropped after the list lock has been released, so whatever runs when the last
  // reference goes does not run under that lock.
  closing.clear();
  BroadcastThreadCond();
}

// Starts an outgoing connection: opens the socket, binds it locally if needed, and issues the
// connect. A return without failure means only that the connect is under way; its result arrives
// later in TCPCallerAcceptConnectionUVLoopCB.
void Session::PIMPL::TCPCallerOpenSocketUVLoopCB() {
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
  // A connect needs a concrete target port, so a resolved port of 0 ends the attempt here. The
  // listener has no such test, since binding to port 0 asks the system to choose one.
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
  // Wraps the handle and flags so that BindCallerSocket has only to choose the address. It answers
  // with an empty string when the open may go on, and otherwise with the text to report.
  const auto bindTo = [&](const struct sockaddr* address) { return uv_tcp_bind(uvTCP, address, flags); };
  const std::string bindFailure =
      BindCallerSocket(uvSocket, *rEP, "TCPCallerSocket", interfaceAddress, false, suffix, bindTo);
  if (!bindFailure.empty()) {
    fail(bindFailure);
    return;
  }
  int r = uv_tcp_keepalive(uvTCP, 1, kKeepAliveDelayS);
  if (r != 0) ErrorReport(uvSocket, fn, "TCPCallerSocket:Error:TCPKeepAlive(" + UVUtils::UVErrorToString(r) + ")" + suffix);
  // Marked before the call and taken back if the call fails at once, because libuv does not run
  // the callback for a connect that returned an error. The request is stored inside the socket, so
  // the socket must outlive the pending connect.
  uvSocket->tcp_.connectPending = true;
  r = uv_tcp_connect(&uvSocket->tcp_.connectRequest, uvTCP, rEP->SockAddr(), &PIMPL::TCPCallerAcceptConnectionUVLoopCB);
  if (r != 0) {
    uvSocket->tcp_.connectPending = false;
    fail("TCPCallerSocket:Error:TCPConnectFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
    return;
  }
  if (!SocketUpdate(uvSocket)) {
    Error(fn, "%s:%s: UVSocket: TCPCaller: Remote: Host='%s' Port='%d' %s\n", kSessionTag, name_.c_str(), sp.remoteHost.c_str(),
          static_cast<int>(sp.remotePort), uvSocket->socket_.statusText_.c_str());
  }
  ZVMAF_ASSERT_TEXT(uvSocket->SocketIsRunning(), "uvSocket->SocketIsRunning()");
  Info("%s:%s: Created UVSocket: TCPCaller: Remote: Host='%s' Port='%d' Resolver: Host='%s' Port='%d'.\n", kSessionTag,
       name_.c_str(), sp.remoteHost.c_str(), static_cast<int>(sp.remotePort), rEP->endPoint.host.c_str(),
       static_cast<int>(rEP->endPoint.port));
  // Counts a connect that was started, not one that was established; the remote side may still
  // refuse it.
  myStats_->openSuccessCounter_.fetch_add(1);
}

// The request carries its stream in handle, and from there the socket and its session are found as
// in the listener's callback.
void Session::PIMPL::TCPCallerAcceptConnectionUVLoopCB(uv_connect_t* request, int status) {
  ZVMAF_ASSERT_TEXT(request != nullptr, "uvConnReq != NULL");
  UVSocket* uvSocket = UVSocket::GetSelfInUVLoopCB(reinterpret_cast<uv_handle_t*>(request->handle));
  ZVMAF_ASSERT(uvSocket != nullptr);
  uvSocket->session_->TCPCallerAcceptConnectionUVLoopCBActual(request->handle, status);
}

void Session::PIMPL::TCPCallerAcceptConnectionUVLoopCBActual(uv_stream_t* stream, int status) {
  const char* fn = "TCPCallerAcceptConnectionUVLoopCBActual";
  const SocketParams& sp = openParams_.socketParams;
  UVSocket* uvSocket = MainSocket();
  ZVMAF_ASSERT(uvSocket->socket_.uvTCP_ == reinterpret_cast<uv_tcp_t*>(stream));
  // Closing the handle during a connect makes libuv call back with UV_ECANCELED. That is negative
  // too, so a cancelled connect takes this path just like a refused one.
  if (status < 0) {
    ErrorReport(uvSocket, fn, "TCPCallerSocket:Failure(" + UVUtils::UVErrorToString(status) + "). Closing Connection.");
    AttemptFailed(fn, "Unable to Connect to Host='" + sp.remoteHost + "' Port='" + PortText(sp.remotePort) +
                          "': " + uv_strerror(status) + ".");
    uvSocket->SocketClose();
    BroadcastThreadCond();
    return;
  }
  {
    // The guard covers only the end point bookkeeping, and its scope ends before
    // AuthorizeOwnConnection is called.
    ConditionalVariable::LockGuard guard(threadCond_, true, -1);
    MoveResolvedToUsed();
  }
  // Authorization comes before reading, so a refused connection is closed without connected being
  // set and without any data being delivered to the receive callback.
  if (!AuthorizeOwnConnection(uvSocket)) {
    uvSocket->SocketClose();
    BroadcastThreadCond();
    return;
  }
  uvSocket->tcp_.connectPending = false;
  uvSocket->tcp_.connected = true;
  // From here on received data and errors arrive through UVStreamReadUVLoopCB. A failed start is
  // counted for the session and the connection, and then the socket is closed.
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

// Handles one read result: data when nread is positive, nothing read when it is zero, and end of
// file or an error when it is negative. With ownsBuffer false, the buffer stays with the caller.
void Session::PIMPL::UVSocketReadUVLoopCBActual(UVSocket* socket, int64_t nread, const uv_buf_t* buf, bool ownsBuffer) {
  ZVMAF_ASSERT(socket != nullptr);
  if (nread > 0) {
    const uint64_t n = static_cast<uint64_t>(nread);
    // A read of 1316 bytes adds one to the count and 1316 to the bytes, in both the session's and
    // the connection's figures.
    CountIO(myStats_->common_.recvIOStats, 1, n, 0, 0);
    CountIO(socket->connStats_.common_.recvIOStats, 1, n, 0, 0);
    if (socket->authorizeRequest_.receiveCB_) {
      SharedPointer<Connection> connection = socket->authorizeRequest_.GetConnection();
      // The callback gets a pointer into the read buffer, which goes back to the buffer manager at
      // the end of this method when ownsBuffer is set. A receiver that needs the data for longer
      // has to copy it.
      socket->authorizeRequest_.receiveCB_(connection, reinterpret_cast<const uint8_t*>(buf->base), n);
    }
  } else if (nread == 0) {
    CountIO(myStats_->common_.recvIOStats, 0, 0, 1, 0);
    CountIO(socket->connStats_.common_.recvIOStats, 0, 0, 1, 0);
  } else {
    std::string text;
    // End of file is a normal end of the stream, so it closes the connection without being counted
    // as an error.
    if (nread == UV_EOF) {
      text = "Socket EOF. Closing Connection.";
    } else {
      CountIO(myStats_->common_.recvIOStats, 0, 0, 1, 0);
      CountIO(socket->connStats_.common_.recvIOStats, 0, 0, 1, 0);
      text = "Socket Read Error:" + UVUtils::UVErrorToString(static_cast<int>(nread)) + ". Closing Connection.";
    }
    socket->connStats_.AddMessage(text);
    // Set before the authorization callback is run, so that a callback looking at the connection's
    // state already sees it as disconnecting.
    socket->connStats_.SetState(CONNECTION_STATE_DISCONNECTING);
    if (socket->authorizeRequest_.authCB_) {
      // The callback must not be running already when it is told about the disconnect. Its answer
      // is ignored, as the connection is closed whatever it says.
      ZVMAF_ASSERT_TEXT(!socket->authorizeRequest_.currentlyCallingAuthCB,
                        "!uvSocket->authorizeRequest_.currentlyCallingAuthCB");
      (void)socket->authorizeRequest_.Call();
    }
    {
      // Both callbacks are dropped after their last use and before the close, which also releases
      // whatever they captured. Doing this under the guard and broadcasting before it ends lets
      // waiting threads see the finished change.
      ConditionalVariable::LockGuard guard(threadCond_, true, -1);
      socket->authorizeRequest_.authCB_ = nullptr;
      socket->authorizeRequest_.receiveCB_ = nullptr;
      socket->SocketClose();
      guard.Broadcast();
    }
  }
  // Reached for every value of nread, because libuv hands the allocated buffer back on end of file
  // and on empty reads as well; returning earlier would lose it to the manager.
  if (ownsBuffer) ReleaseReadBuffer(*readBufferManager_, buf);
}

// Prefers a ready socket from the pool and builds one when the pool is empty. The caller must pass
// an empty owner, as a set one would be overwritten.
void Session::PIMPL::GetNewConnection(OwnerPtr& out) {
  ZVMAF_ASSERT_TEXT(!out.HasObject(), "!newConn.HasObject()");
  {
    GuardedOwnerList::Lock::Exclusive ex(connectionPool_);
    if (!ex.GetRef().empty()) {
      out = ex.GetRef().front();
      ex.GetRef().pop_front();
      return;
    }
    if (connectionPoolSize_.load() < connectionPoolMaxSize_) connectionPoolSize_.fetch_add(2);
  }
  // Built after the pool lock has been released, so creating a socket does not hold up other users
  // of the pool.
  out = MakeUVSocket(this, clock_);
}

}  // namespace SocketIO
}  // namespace zvmaf
