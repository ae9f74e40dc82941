// The socket session's UDP loop callbacks: the listener's and the caller's open, and the
// datagram receive path with its per-source connections.
#include "zvmaf/io/zvmaf_socketio_session_private.h"

namespace zvmaf {
namespace SocketIO {

// ---------------------------------------------------------------------------------------
// UDP.

void Session::PIMPL::UDPListenerOpenSocketUVLoopCB() {
  UVSocket* uvSocket = MainSocket();
  // BroadcastOnExit below is declared after this guard and so destroyed before it. On each return
  // path it runs while the guard still exists.
  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  const char* fn = "UDPListenerOpenSocketUVLoopCB";
  const SocketParams& sp = openParams_.socketParams;
  BroadcastOnExit broadcastOnExit{guard};

  EndPointPtr e = OpenMainSocketOnNextEndPoint(uvSocket, fn, "UDPListener", SOCKET_TYPE_UDP, false);
  // Without an end point there is nothing to bind. This exit calls neither ErrorReport nor
  // FailureExit, unlike the failures further down.
  if (!e.HasObject()) return;
  uv_udp_t* uvUDP = uvSocket->socket_.uvUDP_;
  ZVMAF_ASSERT(uvUDP != nullptr);
  // UV_UDP_REUSEADDR lets several sockets share the address and port. UV_UDP_LINUX_RECVERR turns
  // on extended error reporting on Linux, so ICMP errors can reach the socket.
  unsigned flags = UV_UDP_REUSEADDR | UV_UDP_LINUX_RECVERR;
  const int32_t pref = sp.ipStackPreference;
  // Either "only" preference keeps an IPv6 socket from taking IPv4 traffic too. With other
  // preferences the flag stays off and dual-stack behaviour is left to the platform.
  if (e->IsIPv6() && (pref == Resolver::IPSTACK_PREFERENCE_IPV4_ONLY || pref == Resolver::IPSTACK_PREFERENCE_IPV6_ONLY)) {
    flags |= UV_UDP_IPV6ONLY;
  }
  const std::string suffix = " UDPListener: Local: Host='" + sp.localHost + "' Port='" + PortText(sp.localPort) +
                             "' Resolver: Host='" + e->endPoint.host + "' Port='" + PortText(e->endPoint.port) + "'.";
  // The lambda reports and shuts down but cannot leave the method, so each use must be followed by
  // a return.
  auto fail = [&](const std::string& text) {
    ErrorReport(uvSocket, fn, text);
    FailureExit(uvSocket);
  };
  std::string interfaceName;
  std::string interfaceAddress;
  if (!sp.interface.empty()) {
    interfaceAddress = InterfaceAddress(*e, &interfaceName);
    // An interface was asked for by name, so having no address for it ends the open instead of
    // falling back to all interfaces.
    if (interfaceAddress.empty()) {
      fail("UDPListenerSocket:Error:IPStackInterfaceAddressFailure: Interface='" + sp.interface + "'" + suffix);
      return;
    }
  }
  const int ttl = EffectiveTTL(sp.ttl);
  std::vector<std::pair<std::string, int32_t>> sourceFilter;
  if (e->endPoint.multicast) {
    uvSocket->udp_.multicastRecv = true;
    // The group is kept because SocketOpenUDPReaderConnection later shows it as the local address
    // of each connection made from this listener.
    uvSocket->udp_.group = e->endPoint.host;
    // Port 0 would make the system pick a port at bind, and senders to the group could not know
    // it.
    if (e->endPoint.port < 1) {
      fail("UDPListenerSocket:Error:InValidMultiCastPort" + suffix);
      return;
    }
    struct sockaddr_storage bindAddress {};
    // The bind uses the wildcard address with the group's port. Which group is received is decided
    // by the membership call further down, not by the bind.
    int r = WildcardAddress(*e, e->endPoint.port, bindAddress);
    if (r != 0) {
      fail("UDPListenerSocket:Error:ResolvingSocetAddr(" + UVUtils::UVErrorToString(r) + ")" + suffix);
      return;
    }
    std::string multicastInterface;
    if (!e->IsIPv6()) {
      multicastInterface = interfaceAddress.empty() ? "0.0.0.0" : interfaceAddress;
    } else {
      // IPv6 needs a scope as well as an address: address "fe80::1" with name "eth0" gives
      // "fe80::1%eth0". If the lookup gave no name, the configured interface text takes its place.
      multicastInterface = interfaceAddress.empty()
                               ? "::"
                               : interfaceAddress + "%" + (interfaceName.empty() ? sp.interface : interfaceName);
    }
    r = uv_udp_bind(uvUDP, reinterpret_cast<const struct sockaddr*>(&bindAddress), flags);
    if (r != 0) {
      fail("UDPListenerSocket:Error:BindFailure(" + UVUtils::UVErrorToString(r) + ")" + suffix);
      return;
    }
    // Interface, loop and TTL are settings for outgoing multicast. Their failures are reported and
    // the open goes on, while a failed bind or group join ends it.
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
      // A source-specific join asks the network stack for the group's traffic from this one
      // source, so on success no filter entry for it is needed in the receive path.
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
    // Reached without a source-specific address or after that join failed. This join takes the
    // group from any sender, and if it fails too the listener could receive nothing, so the open
    // ends.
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
      if (Resolver::IsAnyAddressOrEmpty(e->endPoint.host)) {
        NoticeReport(uvSocket, "UDPListenerSocket:NOTICE(Binding to Interface): Interface='" + sp.interface + "'.");
        bindAddress = interfaceEndPoint->SockAddr();
      } else {
        NoticeReport(uvSocket, "UDPListenerSocket:Notice: BOTH: Interface and LocalAddress Specified. Binding to "
                               "LocalAddress. Interface='" + sp.interface + "'" + suffix);
      }
    }
    // bindAddress may point into interfaceEndPoint, which is declared outside the inner block so
    // that it is still alive here.
    int r = uv_udp_bind(uvUDP, bindAddress, flags);
    if (r != 0) {
      AttemptFailed(fn, "Unable to Listen on Host='" + sp.localHost + "' Port='" + PortText(sp.localPort) + "': " +
                            uv_strerror(r) + ".");
      fail("UDPListenerSocket:Error:BindFailure(" + UVUtils::UVErrorToString(r) + ") Interface='" + sp.interface + "'" + suffix);
      return;
    }
    bool connectable = false;
    // One remote with a port is enough to choose the connected mode. Port 0 names no peer that a
    // socket could be connected to.
    for (const auto& remote : remoteResolvedEndPoints_) {
      if (remote->endPoint.port > 0) connectable = true;
    }
    if (connectable) {
      int last = 0;
      bool connected = false;
      for (const auto& remote : remoteResolvedEndPoints_) {
        // A socket of one IP version cannot be connected to an address of the other, so those
        // remotes are passed over. The first connect that succeeds ends the search.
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
      // From here the kernel delivers only this peer's datagrams. The flag makes the receive path
      // hand them straight to this socket, with no source filter and no per-source connection.
      uvSocket->udp_.connected = true;
      // A connected listener is itself the one connection, so it is authorized now. An unconnected
      // one leaves that to the first datagram of each source.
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
  // An empty filter is left unset on purpose: SourceAllowed reads a missing filter as "take
  // everyone", but a filter without entries would match nobody.
  if (!sourceFilter.empty()) {
    uvSocket->udp_.sourceFilter =
        SharedPointer<std::vector<std::pair<std::string, int32_t>>>(new std::vector<std::pair<std::string, int32_t>>(sourceFilter));
  }
  int receiveBuffer = kUDPReceiveBufferBytes;
  // A non-zero value asks libuv to set the size. The system may refuse it, and the listener then
  // keeps its default buffer, so this is only logged.
  if (uv_recv_buffer_size(reinterpret_cast<uv_handle_t*>(uvUDP), &receiveBuffer) != 0) {
    Info("%s:%s: UDPListener: Receive Buffer Size Not Set.\n", kSessionTag, name_.c_str());
  }
  // Receiving starts once the filter, the group and the connected flag are in place, because the
  // read callback relies on them from the first datagram.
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
  // The success count and the accepting state come last, so an open that failed at an earlier step
  // changes neither.
  myStats_->openSuccessCounter_.fetch_add(1);
  SetSessionState(Session::STATE_ACCEPTING);
}

// Opens the sending side: bind locally, remember the peer, set the send options, then authorize.
// It mirrors the listener's open but joins no group, does not connect the socket and does not
// start receiving itself.
void Session::PIMPL::UDPCallerOpenSocketUVLoopCB() {
  UVSocket* uvSocket = MainSocket();
  ConditionalVariable::LockGuard guard(threadCond_, true, -1);
  const char* fn = "UDPCallerOpenSocketUVLoopCB";
  const SocketParams& sp = openParams_.socketParams;
  BroadcastOnExit broadcastOnExit{guard};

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
  // A caller needs a real destination port. Zero is acceptable only for a local port, where the
  // system can choose one.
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
  // BindCallerSocket works out the local address and calls back here for the bind itself, which
  // keeps the UDP flags in this method.
  const auto bindTo = [&](const struct sockaddr* address) { return uv_udp_bind(uvUDP, address, flags); };
  const std::string bindFailure =
      BindCallerSocket(uvSocket, *rEP, "UDPCallerSocket", interfaceAddress, multicast, suffix, bindTo);
  // The result is the error text itself, and an empty string means the bind succeeded.
  if (!bindFailure.empty()) {
    fail(bindFailure);
    return;
  }
  // uv_udp_connect is not called here, so the socket has no fixed destination of its own and the
  // peer must be kept for sending.
  uvSocket->udp_.peer = rEP;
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
    // As in the listener, a failed send option is reported but does not end the open. Sending to a
    // group needs no membership, so there is no join.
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
  // A failed update is only logged, and the open goes on to authorization.
  if (!SocketUpdate(uvSocket)) {
    Error(fn, "%s:%s: UVSocket: UDPCaller: Remote: Host='%s' Port='%d' %s\n", kSessionTag, name_.c_str(), sp.remoteHost.c_str(),
          static_cast<int>(sp.remotePort), uvSocket->socket_.statusText_.c_str());
  }
  if (!AuthorizeOwnConnection(uvSocket)) {
    FailureExit(uvSocket);
    return;
  }
  ZVMAF_ASSERT_TEXT(uvSocket->SocketIsRunning(), "uvSocket->SocketIsRunning()");
  Info("%s:%s: Created UVSocket: UDPCaller: Remote: Host='%s' Port='%d' Resolver: Host='%s' Port='%d'.\n", kSessionTag,
       name_.c_str(), sp.remoteHost.c_str(), static_cast<int>(sp.remotePort), rEP->endPoint.host.c_str(),
       static_cast<int>(rEP->endPoint.port));
  MoveResolvedToUsed();
  // Counted after authorization, so a refused caller does not appear as a successful open.
  myStats_->openSuccessCounter_.fetch_add(1);
}

// libuv takes a plain function as callback, so this one finds the owning socket through the handle
// and passes the call on to its session.
void Session::PIMPL::UDPSocketReadUVLoopCB(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf,
                                           const struct sockaddr* addr, unsigned flags) {
  UVSocket* uvSocket = UVSocket::GetSelfInUVLoopCB(reinterpret_cast<uv_handle_t*>(handle));
  ZVMAF_ASSERT(uvSocket != nullptr);
  uvSocket->session_->UDPSocketReadUVLoopCBActual(handle, nread, buf, addr, flags);
}

bool Session::PIMPL::SourceAllowed(UVSocket* listener, const std::string& address, int32_t port) {
  const auto& filter = listener->udp_.sourceFilter;
  if (!filter.HasObject()) return true;
  for (const auto& source : *filter) {
    if (SameHost(source.first, address) && (source.second == 0 || source.second == port)) return true;
  }
  return false;
}

void Session::PIMPL::UDPSocketReadUVLoopCBActual(uv_udp_t* handle, ssize_t nread, const uv_buf_t* buf,
                                                 const struct sockaddr* addr, unsigned flags) {
  ZVMAF_ASSERT(handle != nullptr);
  // The end of a batch: its datagrams came one by one before, each as a slice of this buffer.
  if ((flags & UV_UDP_MMSG_FREE) != 0) {
    ReleaseReadBuffer(*readBufferManager_, buf);
    return;
  }
  // A chunk is a slice of a larger buffer that is released once, at the end of the batch.
  // Releasing it here as well would free memory the remaining slices still use, so this flag goes
  // along to every later step.
  const bool ownsBuffer = (flags & UV_UDP_MMSG_CHUNK) == 0;
  UVSocket* listener = UVSocket::GetSelfInUVLoopCB(reinterpret_cast<uv_handle_t*>(handle));
  // libuv reports "nothing more to read" as zero bytes without an address. Zero bytes with an
  // address is a genuine empty datagram and goes on.
  if (nread == 0 && addr == nullptr) {
    if (ownsBuffer) ReleaseReadBuffer(*readBufferManager_, buf);
    return;
  }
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
    // The first drop is reported at once, later ones only when more than 9 seconds have passed
    // since the last report. The counter therefore numbers the reports, not the dropped datagrams.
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
    // The search runs under an upgradeable lock, and exclusive access is taken only for the moment
    // the list is reordered.
    GuardedOwnerList::Lock::UpGradeAble ug(udpConnections_);
    auto& list = ug.GetRef();
    for (auto it = list.begin(); it != list.end(); ++it) {
      ZVMAF_ASSERT_TEXT(it->HasObject(), "(*alIT).HasObject()");
      UVSocket* socket = (*it)->Get();
      bool match = false;
      {
        SocketConfig::Lock::Shared sh(socket->connStats_.common_.socketConfig);
        const auto& c = sh.GetRef();
        // Both port and address must match, so two ports on one host are two connections. A
        // connection with no stored address matches only a datagram that came without one.
        match = c.remotePort == port && (c.remoteAddress.HasObject() ? *c.remoteAddress == address : address.empty());
      }
      if (!match) continue;
      // The owner is copied so that the connection can still be used after the list lock is
      // released.
      found = *it;
      if (it != list.begin()) {
        GuardedOwnerList::Lock::UpGraded up(ug);
        // Moving the match to the front keeps recently active sources at the start of this linear
        // search. splice relinks the node without copying it, and the loop ends right after.
        list.splice(list.begin(), list, it);
      }
      break;
    }
  }
  if (found.HasObject()) {
    // Refreshed for each datagram from a known source, as this time is the measure of the source's
    // silence. The data is then handled outside the list lock.
    found->Get()->udp_.lastReceiveMS.store(clock_->NowMS());
    UVSocketReadUVLoopCBActual(found->Get(), nread, buf, ownsBuffer);
    return;
  }
  OwnerPtr owner;
  // First datagram of a new source: the connection is made here and the same datagram is then
  // delivered to it, so the one that opened the connection is not lost.
  SocketOpenUDPReaderConnection(listener, owner, address, port);
  UVSocketReadUVLoopCBActual(owner->Get(), nread, buf, ownsBuffer);
}

void Session::PIMPL::SocketOpenUDPReaderConnection(UVSocket* listener, OwnerPtr& owner, const std::string& address,
                                                   int32_t port) {
  GetNewConnection(owner);
  UVSocket* socket = GetVerifiedOrAbort(owner);
  {
    ConditionalVariable::LockGuard lock(socket->cond_, true, -1);
    // The socket must be fully shut down before ResetForOpen gives it a new life, or state of an
    // earlier use could mix with the new connection.
    ZVMAF_ASSERT(socket->socket_.IsProperlyShutdown());
    socket->ResetForOpen(SOCKET_TYPE_UDP);
    auto& config = socket->connStats_.common_.socketConfig;
    const Text local = listener->GetLocalAddress();
    SetAddress(config, true, local.HasObject() ? *local : std::string(), listener->GetLocalPort(), false);
    if (listener->udp_.multicastRecv && !listener->udp_.group.empty()) {
      SetAddress(config, true, listener->udp_.group, listener->GetLocalPort(), true);
    }
    SetAddress(config, false, address, port, false);
    socket->socket_.statusText_ = "UDPReaderConnectionOpen:SUCCESS";
    socket->connStats_.AddMessage(socket->socket_.statusText_);
  }
  // Set before the connection enters the list, so a new source is never seen there with a stale
  // receive time.
  socket->udp_.lastReceiveMS.store(clock_->NowMS());
  auto& request = socket->authorizeRequest_;
  request.authCB_ = openParams_.authorizeCB;
  request.receiveCB_ = openParams_.receiveCB;
  bool accepted = false;
  if (request.authCB_) {
    // The callback runs after the block holding the socket's lock has ended, so that guard is not
    // held during application code.
    accepted = request.Call();
  } else {
    const int32_t limit = openParams_.socketParams.maxConnections;
    // Used only without a callback. A negative limit means no limit and is tested first, since the
    // cast would turn it into a huge number. A limit of 0 refuses everyone because no count is
    // below 0.
    accepted = limit < 0 || GetConnectionCount() < static_cast<uint64_t>(limit);
  }
  RecordAuthorization(socket, accepted);
  {
    GuardedOwnerList::Lock::Exclusive ex(udpConnections_, changeCounter_);
    // The connection is listed whether accepted or not. While it stays there, further datagrams
    // from the same source find it instead of opening a connection and asking for authorization
    // again.
    ex.GetRef().push_front(owner);
  }
  // The worker times the new source's silence and fills the pool again.
  WakeWorker();
}

}  // namespace SocketIO
}  // namespace zvmaf
