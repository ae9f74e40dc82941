// The C interface: argument checks, forwarding to the socket API layer, error texts and the
// calling thread's last error.
#include "srtcore/srt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>
#include <string>

#include "srtcore/api.h"
#include "srtcore/handshake.h"
#include "srtcore/handshake_ext.h"

// The interface's copies of the library's values.
static_assert(int{SRT_REJ_CLOSE} == int{srt::REJ_CLOSE} && int{SRT_REJ_TIMEOUT} == int{srt::REJ_TIMEOUT} &&
              int{SRT_REJ_E_SIZE} == int{srt::REJ_COUNT});
// A mismatch between the two minimums stops the build, so a program using the C header cannot be
// told a different lower bound from the one the library applies.
static_assert(SRT_MSS_MIN == srt::SRT_MIN_MSS);

namespace srt {

// Each thread gets its own record, built on its first call here and destroyed when the thread
// ends. The reference must therefore not be kept for another thread or beyond the caller's
// lifetime. An error recorded on one thread is not visible to a caller asking on another.
CUDTException& GetThreadError() {
  thread_local CUDTException error(0, 0, 0);
  return error;
}

// The whole record is replaced, system error included, so the record holds just the latest failure
// and nothing is accumulated.
void RecordThreadError(int major, int minor, int systemError) {
  GetThreadError() = CUDTException(major, minor, systemError);
}

void RecordThreadError(const CUDTException& error) { GetThreadError() = error; }

const char* ErrorText(int major, int minor) { return CUDTException::MessageFor(major, minor); }

uint32_t GetVersion() { return LibraryVersion(); }

bool SetSocketStreamId(SRTSOCKET socket, const std::string& streamId) {
  return CUDT::StoreStreamId(socket, streamId);
}

std::string GetSocketStreamId(SRTSOCKET socket) { return CUDT::LoadStreamId(socket); }

bool SetUnconfirmedBounds(SRTSOCKET listener, size_t perHost, size_t inAll) {
  return CUDTUnited::Instance().SetUnconfirmedBounds(listener, perHost, inAll);
}

}  // namespace srt

namespace {

namespace ApiAlias = srt::ApiAlias;
using srt::SocketApi;

// The option ids a group member's option list may carry.
bool IsMemberListOption(int option) {
  // This is an allowlist: an id missing here falls to the default and srt_config_add_option
  // refuses it. SRTO_RENDEZVOUS, for example, can be set on a socket but not put in a member's
  // list. A new option has to be added here before a list can carry it.
  switch (option) {
    case srt::SRTO_SNDBUF:
    case srt::SRTO_RCVBUF:
    case srt::SRTO_UDP_SNDBUF:
    case srt::SRTO_UDP_RCVBUF:
    case srt::SRTO_IPTTL:
    case srt::SRTO_IPTOS:
    case srt::SRTO_SENDDROPEXTRA:
    case srt::SRTO_NAKREPORT:
    case srt::SRTO_CONNTIMEO:
    case srt::SRTO_CLOCKDRIFT:
    case srt::SRTO_MAXREORDER:
    case srt::SRTO_KMREFRESHRATE:
    case srt::SRTO_KMPREANNOUNCE:
    case srt::SRTO_PEERIDLETIMEO:
    case srt::SRTO_BINDTODEVICE:
    case srt::SRTO_GROUPMINSTABLETIMEO:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

// A CUDTException must not cross into C callers, so it is turned into -1 here and its details are
// kept as the calling thread's last error.
int srt_library_start() {
  try {
    return srt::CUDTUnited::Instance().StartLibrary();
  } catch (const srt::CUDTException& e) {
    srt::RecordThreadError(e);
    return -1;
  }
}

int srt_library_stop() {
  srt::CUDTUnited::Instance().StopLibrary();
  return 0;
}

SRTSOCKET srt_socket() { return SocketApi::socket(); }

SRTSOCKET srt_socket_legacy() { return SocketApi::socket(); }

SRTSOCKET srt_group_create(int type) { return SocketApi::createGroup(type); }

SRTSOCKET srt_group_of_socket(SRTSOCKET socket) { return SocketApi::getGroupOfSocket(socket); }

int srt_bind(SRTSOCKET socket, const sockaddr* address, int length) { return SocketApi::bind(socket, address, length); }

int srt_bind_udp_socket(SRTSOCKET socket, int udpSocket) { return SocketApi::bindUdpSocket(socket, udpSocket); }

int srt_listen(SRTSOCKET socket, int backlog) { return ApiAlias::listen(socket, backlog); }

SRTSOCKET srt_accept(SRTSOCKET listener, sockaddr* address, int* length) {
  return ApiAlias::accept(listener, address, length);
}

SRTSOCKET srt_accept_any(const SRTSOCKET* listeners, int count, int64_t timeoutMs) {
  return SocketApi::accept_bond(listeners, count, timeoutMs);
}

// The -1 takes the place of the isn argument, so this equals srt_connect_isn called with -1.
int srt_connect(SRTSOCKET socket, const sockaddr* address, int length) {
  return SocketApi::connect(socket, address, length, -1);
}

int srt_connect_isn(SRTSOCKET socket, const sockaddr* address, int length, int32_t isn) {
  return SocketApi::connect(socket, address, length, isn);
}

int srt_connect_from(SRTSOCKET socket, const sockaddr* source, const sockaddr* target, int length) {
  return SocketApi::connectFrom(socket, source, target, length);
}

// The steps run in a fixed order: the mode is requested, the addresses are checked, the socket is
// bound to the local one, then it connects to the remote one. Nothing is undone on failure: a call
// refused for its addresses has already requested the mode, and a failed connect follows a
// completed bind.
int srt_rendezvous_connect(SRTSOCKET socket, const sockaddr* local, int localLength, const sockaddr* remote,
                           int remoteLength) {
  // A socket that cannot take the setting fails at the steps below.
  const bool yes = true;
  SocketApi::setsockopt(socket, srt::SRTO_RENDEZVOUS, &yes, sizeof(yes));
  // The null tests come first because the later ones read sa_family. Both ends must be of one
  // family, so an AF_INET local address with an AF_INET6 remote one is refused, as are two equal
  // families of another kind.
  if (local == nullptr || remote == nullptr || local->sa_family != remote->sa_family ||
      (local->sa_family != AF_INET && local->sa_family != AF_INET6)) {
    srt::RecordThreadError(5, 3, 0);
    return -1;
  }
  if (SocketApi::bind(socket, local, localLength) != 0) return -1;
  return SocketApi::connect(socket, remote, remoteLength, -1);
}

int srt_connect_group(SRTSOCKET group, SRT_SOCKGROUPCONFIG* endpoints, int count) {
  return SocketApi::connectGroup(group, endpoints, count);
}

SRT_SOCKGROUPCONFIG srt_prepare_group_endpoint(const sockaddr* source, const sockaddr* target, int length) {
  return srt::PrepareGroupEndpoint(source, target, length);
}

// The cast is unchecked: members must point to SRT_SOCKGROUPDATA records, although the C signature
// accepts any pointer.
int srt_group_members(SRTSOCKET group, void* members, size_t* count) {
  return SocketApi::getGroupData(group, static_cast<SRT_SOCKGROUPDATA*>(members), count);
}

// Allocation of the list uses the non-throwing new, so lack of memory gives the C caller a null
// pointer. The caller owns the result and releases it with srt_config_delete.
SRT_SOCKOPT_CONFIG* srt_config_create() { return new (std::nothrow) SRT_SOCKOPT_CONFIG(); }

int srt_config_add_option(SRT_SOCKOPT_CONFIG* list, int option, const void* value, int length) {
  // A refused option returns -1 and leaves both the list and the thread's last error as they were.
  if (list == nullptr || !IsMemberListOption(option)) return -1;
  // The length is stored in 16 bits, so 65535 is the largest accepted; 65536 would be stored as 0
  // while the value kept all its bytes. A null value is accepted only with length 0, which adds an
  // entry with an empty value.
  if (length < 0 || length > 0xFFFF || (length > 0 && value == nullptr)) return -1;
  srt::ConfigOptionEntry entry;
  entry.id = static_cast<uint16_t>(option);
  entry.length = static_cast<uint16_t>(length);
  const auto* bytes = static_cast<const unsigned char*>(value);
  // The bytes are copied, so the caller may reuse or free its buffer once this returns.
  entry.value.assign(bytes, bytes + length);
  // Entries keep the order of the calls, and adding the same option twice leaves both in the list.
  list->entries.push_back(std::move(entry));
  return 0;
}

// Deleting a null list does nothing, so the result of a failed srt_config_create may be passed
// here.
void srt_config_delete(SRT_SOCKOPT_CONFIG* list) { delete list; }

int srt_close_socket(SRTSOCKET socket) { return SocketApi::closeUnlessClosed(socket); }

int srt_peer_address(SRTSOCKET socket, sockaddr* address, int* length) {
  return ApiAlias::getpeername(socket, address, length);
}

int srt_local_address(SRTSOCKET socket, sockaddr* address, int* length) {
  return ApiAlias::getsockname(socket, address, length);
}

// The unnamed level argument is ignored, which makes this the same call as srt_get_option; the
// setter below mirrors srt_set_option in the same way.
int srt_get_level_option(SRTSOCKET socket, int, int option, void* value, int* length) {
  return ApiAlias::getsockopt(socket, option, value, length);
}

int srt_set_level_option(SRTSOCKET socket, int, int option, const void* value, int length) {
  return ApiAlias::setsockopt(socket, option, value, length);
}

int srt_get_option(SRTSOCKET socket, int option, void* value, int* length) {
  return ApiAlias::getsockopt(socket, option, value, length);
}

int srt_set_option(SRTSOCKET socket, int option, const void* value, int length) {
  return ApiAlias::setsockopt(socket, option, value, length);
}

int srt_send_data(SRTSOCKET socket, const char* data, int length) { return ApiAlias::send(socket, data, length); }

int srt_recv_data(SRTSOCKET socket, char* data, int length) { return ApiAlias::recv(socket, data, length); }

int srt_sendmsg(SRTSOCKET socket, const char* data, int length, int ttlMs, int inOrder, int64_t sourceTimeUs) {
  return ApiAlias::sendmsg(socket, data, length, ttlMs, inOrder != 0, sourceTimeUs);
}

int srt_recvmsg(SRTSOCKET socket, char* data, int length) { return ApiAlias::recvmsg(socket, data, length); }

void srt_msgctrl_reset(SRT_MSGCTRL* control) {
  if (control) *control = srt::MessageControl();
}

// A null control is replaced by a default-constructed one, because the layer below takes an object
// and not a pointer. Anything it writes there is lost on return, so a caller wanting results must
// pass its own.
int srt_sendmsg_ctrl(SRTSOCKET socket, const char* data, int length, SRT_MSGCTRL* control) {
  srt::MessageControl fallback;
  return SocketApi::sendmsg2(socket, data, length, control != nullptr ? *control : fallback);
}

int srt_recvmsg_ctrl(SRTSOCKET socket, char* data, int length, SRT_MSGCTRL* control) {
  srt::MessageControl fallback;
  return SocketApi::recvmsg2(socket, data, length, control != nullptr ? *control : fallback);
}

// The pointers are checked before the file is opened, so a bad argument leaves the disk alone.
// Opening then creates the file or empties an existing one, before the socket is looked at: the
// old contents are gone even when the receive fails. The stream closes on every return.
int64_t srt_recvfile_path(SRTSOCKET socket, const char* path, int64_t* offset, int64_t size, int block) {
  if (path == nullptr || offset == nullptr) {
    srt::RecordThreadError(5, 3, 0);
    return -1;
  }
  std::ofstream out(path, std::ios::binary);
  if (!out) {
    // The minor code tells the direction: 1 here for a file that cannot be opened for writing, 2
    // in srt_sendfile_path for one that cannot be opened for reading.
    srt::RecordThreadError(4, 1, 0);
    return -1;
  }
  return ApiAlias::recvfile(socket, out, *offset, size, block);
}

// This works like srt_recvfile_path with the file as the source: the offset is passed on as the
// caller's own variable, so it must stay valid throughout the call.
int64_t srt_sendfile_path(SRTSOCKET socket, const char* path, int64_t* offset, int64_t size, int block) {
  if (path == nullptr || offset == nullptr) {
    srt::RecordThreadError(5, 3, 0);
    return -1;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    srt::RecordThreadError(4, 2, 0);
    return -1;
  }
  return ApiAlias::sendfile(socket, in, *offset, size, block);
}

const char* srt_last_error_message() { return srt::GetThreadError().getErrorMessage(); }

// The system error is optional: a null pointer skips it and the library's code is still returned.
int srt_last_error_code(int* systemError) {
  if (systemError) *systemError = srt::GetThreadError().getErrno();
  return srt::GetThreadError().GetErrorCode();
}

void srt_clear_last_error() { srt::GetThreadError().clear(); }

// A code is the major number times 1000 plus the minor one: 5003 splits into 5 and 3, the pair
// recorded in this code for bad arguments. The second argument is ignored.
const char* srt_error_text(int code, int) { return srt::ErrorText(code / 1000, code % 1000); }

const char* srt_reject_reason_text(int reason) {
  // The texts live as long as the process: callers keep the pointer.
  static const std::vector<std::string> texts = [] {
    // The table is filled once, on the first call, and C++ makes other threads wait until it is
    // complete. It is const afterwards, which keeps the returned c_str pointers valid; adding a
    // string later could move the others and leave callers with dangling pointers.
    std::vector<std::string> all;
    for (int r = 0; r < srt::REJ_COUNT; ++r) all.push_back(srt::RejectReasonText(r));
    // One extra text follows the library's own reasons, at index REJ_COUNT, and serves all reasons
    // from 1000 up.
    all.push_back(srt::RejectReasonText(1000));
    return all;
  }();
  // Reasons from 0 to REJ_COUNT - 1 index the table directly. 1000 and 2000 both give the last
  // text, while -1 or a number between the two ranges gives the text of reason 0, so the result is
  // never null.
  if (reason >= 0 && reason < srt::REJ_COUNT) return texts[static_cast<size_t>(reason)].c_str();
  if (reason >= 1000) return texts.back().c_str();
  return texts[0].c_str();
}

int srt_bstats(SRTSOCKET socket, SRT_TRACEBSTATS* record, int clear) {
  return ApiAlias::bstats(socket, record, clear != 0);
}

int srt_bstats_instant(SRTSOCKET socket, SRT_TRACEBSTATS* record, int clear, int instantaneous) {
  return SocketApi::bstats(socket, record, clear != 0, instantaneous != 0);
}

int srt_socket_status(SRTSOCKET socket) { return ApiAlias::getsockstate(socket); }

int srt_epoll_create() { return ApiAlias::epoll_create(); }

int srt_epoll_add_usock(int epollId, SRTSOCKET socket, const int* events) {
  return ApiAlias::epoll_add_usock(epollId, socket, events);
}

int srt_epoll_update_usock(int epollId, SRTSOCKET socket, const int* events) {
  return ApiAlias::epoll_update_usock(epollId, socket, events);
}

// Null events stand for read, write and error together, whereas srt_epoll_add_usock passes a null
// on unchanged. The default mask is a local variable, so the callee must read it before returning.
int srt_epoll_add_system_socket(int epollId, int systemSocket, const int* events) {
  const int all = srt::SRT_EPOLL_READ | srt::SRT_EPOLL_WRITE | srt::SRT_EPOLL_ERROR;
  return ApiAlias::epoll_add_ssock(epollId, systemSocket, events != nullptr ? events : &all);
}

int srt_epoll_update_system_socket(int epollId, int systemSocket, const int* events) {
  const int all = srt::SRT_EPOLL_READ | srt::SRT_EPOLL_WRITE | srt::SRT_EPOLL_ERROR;
  return ApiAlias::epoll_update_ssock(epollId, systemSocket, events != nullptr ? events : &all);
}

int srt_epoll_remove_usock(int epollId, SRTSOCKET socket) { return ApiAlias::epoll_remove_usock(epollId, socket); }

int srt_epoll_remove_system_socket(int epollId, int systemSocket) {
  return ApiAlias::epoll_remove_ssock(epollId, systemSocket);
}

int srt_epoll_clear_sockets(int epollId) { return ApiAlias::epoll_clear_usocks(epollId); }

// The layer below reports system sockets as 64-bit values while C callers hold int arrays, so
// these two lists go through temporary vectors. Each count is the array's capacity on entry and
// the number filled on return. With a capacity of 4 and two ready sockets, four slots are
// allocated, the count becomes 2 and two values are narrowed into the caller's array.
int srt_epoll_wait(int epollId, SRTSOCKET* readFds, int* readCount, SRTSOCKET* writeFds, int* writeCount,
                   int64_t timeoutMs, int* systemReadFds, int* systemReadCount, int* systemWriteFds,
                   int* systemWriteCount) {
  // A list takes part only when both its array and its count are given; otherwise both are passed
  // down as null.
  const bool withSystemRead = systemReadFds != nullptr && systemReadCount != nullptr;
  const bool withSystemWrite = systemWriteFds != nullptr && systemWriteCount != nullptr;
  // A negative capacity is treated as 0. Cast directly, -1 would become a huge size_t and the
  // vector's constructor would throw.
  std::vector<int64_t> systemRead(withSystemRead ? static_cast<size_t>(std::max(*systemReadCount, 0)) : 0);
  std::vector<int64_t> systemWrite(withSystemWrite ? static_cast<size_t>(std::max(*systemWriteCount, 0)) : 0);
  const int result = SocketApi::epoll_wait_arrays(
      epollId, readFds, readCount, writeFds, writeCount, timeoutMs, withSystemRead ? systemRead.data() : nullptr,
      withSystemRead ? systemReadCount : nullptr, withSystemWrite ? systemWrite.data() : nullptr,
      withSystemWrite ? systemWriteCount : nullptr);
  // On a timeout or an error the caller's system arrays are left untouched. The copies below rely
  // on the layer below never setting a count above the capacity it was given.
  if (result > 0) {
    if (withSystemRead) {
      for (int i = 0; i < *systemReadCount; ++i) systemReadFds[i] = static_cast<int>(systemRead[static_cast<size_t>(i)]);
    }
    if (withSystemWrite) {
      for (int i = 0; i < *systemWriteCount; ++i) {
        systemWriteFds[i] = static_cast<int>(systemWrite[static_cast<size_t>(i)]);
      }
    }
  }
  return result;
}

int srt_select_list(const SRTSOCKET* sockets, int count, SRTSOCKET* readable, int* readableCount,
                    SRTSOCKET* writable, int* writableCount, SRTSOCKET* failed, int* failedCount, int64_t timeoutMs) {
  // A null list is accepted with count 0, which gives an empty id vector; a negative count would
  // form an invalid range for it.
  if (count < 0 || (count > 0 && sockets == nullptr)) {
    srt::RecordThreadError(5, 3, 0);
    return -1;
  }
  const std::vector<int32_t> ids(sockets, sockets + count);
  std::vector<int32_t> lists[3];
  // Index 0 stands for readable, 1 for writable and 2 for failed in all four parallel arrays, so
  // their order must stay the same as that of the selectEx arguments.
  SRTSOCKET* const arrays[3] = {readable, writable, failed};
  int* const counts[3] = {readableCount, writableCount, failedCount};
  std::vector<int32_t>* given[3] = {};
  for (int i = 0; i < 3; ++i) {
    // A list is requested only when it has both an array and a count; the others stay null and are
    // skipped when copying.
    if (arrays[i] != nullptr && counts[i] != nullptr) given[i] = &lists[i];
  }
  const int result = ApiAlias::selectEx(ids, given[0], given[1], given[2], timeoutMs);
  // On failure the caller's arrays and counts keep their old contents.
  if (result < 0) return result;
  for (int i = 0; i < 3; ++i) {
    if (given[i] == nullptr) continue;
    // The count holds the room on entry, and a negative one means none. With room for 2 and five
    // sockets found, the first two are copied and the count becomes 2; the return value is still
    // that of selectEx, not the number copied.
    const int room = std::max(*counts[i], 0);
    *counts[i] = std::min(room, static_cast<int>(lists[i].size()));
    std::copy(lists[i].begin(), lists[i].begin() + *counts[i], arrays[i]);
  }
  return result;
}

int srt_epoll_wait_events(int epollId, SRT_EPOLL_EVENT* events, int size, int64_t timeoutMs) {
  return ApiAlias::epoll_uwait(epollId, events, size, timeoutMs);
}

int32_t srt_epoll_set_flags(int epollId, int32_t flags) { return SocketApi::epoll_set(epollId, flags); }

int srt_epoll_close(int epollId) { return ApiAlias::epoll_release(epollId); }

// The logging calls from here on all change the one shared LogSettings object, so they affect
// every user of the library in the process and not a single socket.
void srt_log_set_level(int level) { srt::LogSettings::Global().SetMaxLevel(level); }

void srt_log_enable_area(int area) { srt::LogSettings::Global().EnableArea(area); }

void srt_log_disable_area(int area) { srt::LogSettings::Global().DisableArea(area); }

void srt_log_set_areas(const int* areas, size_t count) { srt::LogSettings::Global().SetAreas(areas, count); }

void srt_log_set_handler(void* opaque, srt_log_handler_fn handler) {
  srt::LogSettings::Global().SetHandler(opaque, handler);
}

void srt_log_set_flags(int flags) { srt::LogSettings::Global().SetFlags(flags); }

// The result is the time span held in the send buffer, in milliseconds, or -1 without an engine or
// a send buffer. Packets and bytes come back through the pointers, either of which may be null.
int srt_send_buffer_info(SRTSOCKET socket, size_t* packets, size_t* bytes) {
  srt::CUDT* engine = SocketApi::getUDTHandle(socket);
  if (engine == nullptr || engine->sendBuffer() == nullptr) return -1;
  int byteCount = 0;
  int timespanMs = 0;
  // The packet count is returned, while the bytes and the time span are filled in through the
  // reference arguments.
  const int packetCount = engine->sendBuffer()->currentSize(byteCount, timespanMs);
  if (packets != nullptr) *packets = static_cast<size_t>(packetCount);
  if (bytes != nullptr) *bytes = static_cast<size_t>(byteCount);
  // The absolute value keeps a span from being mistaken for the -1 that means failure.
  return std::abs(timespanMs);
}

// The reason is returned whether or not the socket is live, so a caller that needs to know about a
// closed one must look at the last error as well.
int srt_get_reject_reason(SRTSOCKET socket) {
  bool live = false;
  const int reason = srt::CUDTUnited::Instance().GetRejectReason(socket, live);
  // A closed socket is no socket to call on, as for every call; the reason its attempt
  // ended with (a close among them) is still told until it is destroyed.
  if (!live) srt::RecordThreadError(5, 4, 0);
  return reason;
}

int srt_set_reject_reason(SRTSOCKET socket, int reason) {
  srt::CUDT* engine = SocketApi::getUDTHandle(socket);
  if (engine == nullptr) return -1;
  // Numbers below 1000 are kept for the library's own reasons, so an application cannot pass its
  // refusal off as one of them. 999 is refused and 1000 accepted, the same boundary that
  // srt_reject_reason_text uses.
  if (reason < 1000) {
    srt::RecordThreadError(5, 3, 0);
    return -1;
  }
  engine->setRejectReason(reason);
  return 0;
}

int srt_set_accept_hook(SRTSOCKET socket, srt_accept_callback_fn callback, void* opaque) {
  return SocketApi::setAcceptHook(socket, callback, opaque);
}

int srt_set_connect_hook(SRTSOCKET socket, srt_connect_callback_fn callback, void* opaque) {
  return SocketApi::setConnectHook(socket, callback, opaque);
}

int srt_set_refusal_hook(SRTSOCKET listener, srt_refusal_callback_fn callback, void* opaque) {
  return SocketApi::setRefusalHook(listener, callback, opaque);
}

// The time is counted from a default-constructed TimePoint, as in srt_connection_start_time, so
// subtracting that result from this one gives the microseconds since the connection's start.
int64_t srt_time_now_us() { return srt::Clock::ToMicroseconds(srt::Clock::Now() - srt::TimePoint()); }

int64_t srt_connection_start_time(SRTSOCKET socket) {
  const srt::CUDT* engine = SocketApi::getUDTHandle(socket);
  if (engine == nullptr) return -1;
  return srt::Clock::ToMicroseconds(engine->startTime() - srt::TimePoint());
}

int srt_clock_kind() { return 2; }

}  // extern "C"
