// The socket table, its records and garbage collection, and the socket API layer.
#include "srtcore/api.h"

#include <istream>
#include <ostream>

#include "srtcore/srt.h"

namespace srt {

CSocketEntry::CSocketEntry() : core_(this) {}
CSocketEntry::CSocketEntry(const CUDT& listenerEngine) : core_(this, listenerEngine) {}
CSocketEntry::~CSocketEntry() = default;
int CSocketEntry::GetStatus() const { return status; }
void CSocketEntry::MarkClosed() { status = SOCKET_CLOSED; }
void CSocketEntry::SetClosed() { status = SOCKET_CLOSED; }
bool CSocketEntry::ReadReady() { return false; }
bool CSocketEntry::WriteReady() { return false; }
bool CSocketEntry::IsBroken() const { return true; }

SocketBusyGuard::~SocketBusyGuard() {
  if (entry_) --entry_->busy;
}

CUDTUnited& CUDTUnited::Instance() {
  static CUDTUnited table;
  return table;
}

CUDTUnited::CUDTUnited() = default;
CUDTUnited::~CUDTUnited() = default;
int CUDTUnited::StartLibrary() { return -1; }
void CUDTUnited::StopLibrary() {}

CSocketEntry* CUDTUnited::FindSocket(int32_t, bool throwOnMiss) {
  if (throwOnMiss) throw CUDTException(5, 4, 0);
  return nullptr;
}

CSocketEntry* CUDTUnited::FindSocketUnlocked(int32_t) { return nullptr; }

CSocketEntry* CUDTUnited::AcquireSocketById(int32_t, bool throwOnMiss) {
  if (throwOnMiss) throw CUDTException(5, 4, 0);
  return nullptr;
}

bool CUDTUnited::AcquireSocketBusy(CSocketEntry*) { return false; }
int CUDTUnited::GetSocketStatus(int32_t) { return SOCKET_NONEXIST; }

int CUDTUnited::newConnection(int32_t, const SocketAddress&, const Packet&, HandshakeRecord&, int& error,
                              CUDT*&) {
  error = REJ_IPE;
  return -1;
}

CUDTGroup* CUDTUnited::AcquireGroupOfSocket(CSocketEntry*) { return nullptr; }
int32_t CUDTUnited::newSocket() { throw CUDTException(5, 0, 0); }
void CUDTUnited::bind(CSocketEntry*, const SocketAddress&) { throw CUDTException(5, 0, 0); }
void CUDTUnited::bind(CSocketEntry*, int) { throw CUDTException(5, 0, 0); }
void CUDTUnited::listen(int32_t, int) { throw CUDTException(5, 0, 0); }
int32_t CUDTUnited::accept(int32_t, sockaddr*, int*) { throw CUDTException(5, 0, 0); }
int32_t CUDTUnited::accept_bond(const int32_t*, int, int64_t) { throw CUDTException(5, 0, 0); }
void CUDTUnited::connect(int32_t, const sockaddr*, int, int32_t) { throw CUDTException(5, 0, 0); }
void CUDTUnited::connectFrom(int32_t, const sockaddr*, const sockaddr*, int) { throw CUDTException(5, 0, 0); }
int CUDTUnited::close(int32_t) { throw CUDTException(5, 0, 0); }
void CUDTUnited::CloseSocket(CSocketEntry*) {}
void CUDTUnited::CloseById(int32_t) { throw CUDTException(5, 0, 0); }
void CUDTUnited::getpeername(int32_t, sockaddr*, int*) { throw CUDTException(5, 0, 0); }
void CUDTUnited::getsockname(int32_t, sockaddr*, int*) { throw CUDTException(5, 0, 0); }
int CUDTUnited::EpollAddSocket(int, CSocketEntry*, const int*) { throw CUDTException(5, 0, 0); }
void CUDTUnited::updateMux(CSocketEntry*, const SocketAddress&, const int*) { throw CUDTException(5, 0, 0); }
void CUDTUnited::removeSocket(int32_t) {}
void CUDTUnited::installMuxer(CSocketEntry*, CSocketEntry*) { throw CUDTException(5, 0, 0); }
void* CUDTUnited::garbageCollect(void*) { return nullptr; }
void CUDTUnited::checkBrokenSockets() {}
int32_t CUDTUnited::generateSocketId(bool) { throw CUDTException(5, 0, 0); }

namespace {
int RefuseSocketApiCall() {
  RecordThreadError(5, 0, 0);
  return -1;
}
}  // namespace

int32_t SocketApi::socket() { return RefuseSocketApiCall(); }
int SocketApi::bind(int32_t, const sockaddr*, int) { return RefuseSocketApiCall(); }
int SocketApi::bindUdpSocket(int32_t, int) { return RefuseSocketApiCall(); }
int SocketApi::listen(int32_t, int) { return RefuseSocketApiCall(); }
int32_t SocketApi::accept(int32_t, sockaddr*, int*) { return RefuseSocketApiCall(); }
int32_t SocketApi::accept_bond(const int32_t*, int, int64_t) { return RefuseSocketApiCall(); }
int SocketApi::connect(int32_t, const sockaddr*, int, int32_t) { return RefuseSocketApiCall(); }
int SocketApi::connectFrom(int32_t, const sockaddr*, const sockaddr*, int) { return RefuseSocketApiCall(); }
int SocketApi::close(int32_t) { return RefuseSocketApiCall(); }
int SocketApi::getpeername(int32_t, sockaddr*, int*) { return RefuseSocketApiCall(); }
int SocketApi::getsockname(int32_t, sockaddr*, int*) { return RefuseSocketApiCall(); }
int SocketApi::getsockopt(int32_t, int, void*, int*) { return RefuseSocketApiCall(); }
int SocketApi::setsockopt(int32_t, int, const void*, int) { return RefuseSocketApiCall(); }
int SocketApi::sendmsg2(int32_t, const char*, int, MessageControl&) { return RefuseSocketApiCall(); }
int SocketApi::recvmsg2(int32_t, char*, int, MessageControl&) { return RefuseSocketApiCall(); }
int SocketApi::send(int32_t, const char*, int) { return RefuseSocketApiCall(); }
int SocketApi::recv(int32_t, char*, int) { return RefuseSocketApiCall(); }
int SocketApi::sendmsg(int32_t, const char*, int, int, bool, int64_t) { return RefuseSocketApiCall(); }
int SocketApi::recvmsg(int32_t, char*, int, int64_t&) { return RefuseSocketApiCall(); }
int64_t SocketApi::sendfile(int32_t, std::istream&, int64_t&, int64_t, int) { return RefuseSocketApiCall(); }
int64_t SocketApi::recvfile(int32_t, std::ostream&, int64_t&, int64_t, int) { return RefuseSocketApiCall(); }
int SocketApi::epoll_create() { return RefuseSocketApiCall(); }
int SocketApi::epoll_clear_usocks(int) { return RefuseSocketApiCall(); }
int SocketApi::epoll_add_usock(int, int32_t, const int*) { return RefuseSocketApiCall(); }
int SocketApi::epoll_add_ssock(int, int64_t, const int*) { return RefuseSocketApiCall(); }
int SocketApi::epoll_update_usock(int, int32_t, const int*) { return RefuseSocketApiCall(); }
int SocketApi::epoll_update_ssock(int, int64_t, const int*) { return RefuseSocketApiCall(); }
int SocketApi::epoll_remove_usock(int, int32_t) { return RefuseSocketApiCall(); }
int SocketApi::epoll_remove_ssock(int, int64_t) { return RefuseSocketApiCall(); }
int SocketApi::epoll_wait(int, std::set<int32_t>*, std::set<int32_t>*, int64_t, std::set<int64_t>*,
                          std::set<int64_t>*) {
  return RefuseSocketApiCall();
}
int SocketApi::epoll_wait_arrays(int, int32_t*, int*, int32_t*, int*, int64_t, int64_t*, int*, int64_t*,
                                 int*) {
  return RefuseSocketApiCall();
}
int SocketApi::epoll_uwait(int, EpollEventPair*, int, int64_t) { return RefuseSocketApiCall(); }
int SocketApi::epoll_set(int, int32_t) { return RefuseSocketApiCall(); }
int SocketApi::epoll_release(int) { return RefuseSocketApiCall(); }
int SocketApi::bstats(int32_t, CBytePerfMon*, bool, bool) { return RefuseSocketApiCall(); }
int SocketApi::getsockstate(int32_t) { return SOCKET_NONEXIST; }
CUDTException& SocketApi::lastError() { return GetThreadError(); }
int SocketApi::setConnectHook(int32_t, CUDT::ConnectCallback, void*) { return RefuseSocketApiCall(); }

}  // namespace srt
