// The C interface: argument checks, forwarding to the socket API layer, error texts and the
// calling thread's last error.
#include "srtcore/srt.h"

#include "srtcore/api.h"

namespace srt {

CUDTException& GetThreadError() {
  thread_local CUDTException error(0, 0, 0);
  return error;
}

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

}  // namespace srt

namespace {
int RefuseCCall() {
  srt::RecordThreadError(5, 0, 0);
  return -1;
}
}  // namespace

extern "C" {

int srt_library_start() {
  return RefuseCCall();
}

int srt_library_stop() {
  return RefuseCCall();
}

SRTSOCKET srt_socket() {
  return RefuseCCall();
}

SRTSOCKET srt_socket_legacy() {
  return RefuseCCall();
}

SRTSOCKET srt_group_create(int) {
  return RefuseCCall();
}

SRTSOCKET srt_group_of_socket(SRTSOCKET) {
  return RefuseCCall();
}

int srt_bind(SRTSOCKET, const sockaddr*, int) {
  return RefuseCCall();
}

int srt_bind_udp_socket(SRTSOCKET, int) {
  return RefuseCCall();
}

int srt_listen(SRTSOCKET, int) {
  return RefuseCCall();
}

SRTSOCKET srt_accept(SRTSOCKET, sockaddr*, int*) {
  return RefuseCCall();
}

SRTSOCKET srt_accept_any(const SRTSOCKET*, int, int64_t) {
  return RefuseCCall();
}

int srt_connect(SRTSOCKET, const sockaddr*, int) {
  return RefuseCCall();
}

int srt_connect_isn(SRTSOCKET, const sockaddr*, int, int32_t) {
  return RefuseCCall();
}

int srt_connect_from(SRTSOCKET, const sockaddr*, const sockaddr*, int) {
  return RefuseCCall();
}

int srt_rendezvous_connect(SRTSOCKET, const sockaddr*, int, const sockaddr*, int) {
  return RefuseCCall();
}

int srt_connect_group(SRTSOCKET, SRT_SOCKGROUPCONFIG*, int) {
  return RefuseCCall();
}

SRT_SOCKGROUPCONFIG srt_prepare_group_endpoint(const sockaddr*, const sockaddr*, int) {
  RefuseCCall();
  return SRT_SOCKGROUPCONFIG();
}

int srt_group_members(SRTSOCKET, void*, size_t*) {
  return RefuseCCall();
}

SRT_SOCKOPT_CONFIG* srt_config_create() {
  RefuseCCall();
  return nullptr;
}

int srt_config_add_option(SRT_SOCKOPT_CONFIG*, int, const void*, int) {
  return RefuseCCall();
}

void srt_config_delete(SRT_SOCKOPT_CONFIG* list) {
  delete list;
}

int srt_close_socket(SRTSOCKET) {
  return RefuseCCall();
}

int srt_peer_address(SRTSOCKET, sockaddr*, int*) {
  return RefuseCCall();
}

int srt_local_address(SRTSOCKET, sockaddr*, int*) {
  return RefuseCCall();
}

int srt_get_level_option(SRTSOCKET, int, int, void*, int*) {
  return RefuseCCall();
}

int srt_set_level_option(SRTSOCKET, int, int, const void*, int) {
  return RefuseCCall();
}

int srt_get_option(SRTSOCKET, int, void*, int*) {
  return RefuseCCall();
}

int srt_set_option(SRTSOCKET, int, const void*, int) {
  return RefuseCCall();
}

int srt_send_data(SRTSOCKET, const char*, int) {
  return RefuseCCall();
}

int srt_recv_data(SRTSOCKET, char*, int) {
  return RefuseCCall();
}

int srt_sendmsg(SRTSOCKET, const char*, int, int, int, int64_t) {
  return RefuseCCall();
}

int srt_recvmsg(SRTSOCKET, char*, int) {
  return RefuseCCall();
}

void srt_msgctrl_reset(SRT_MSGCTRL* control) {
  if (control) *control = srt::MessageControl();
}

int srt_sendmsg_ctrl(SRTSOCKET, const char*, int, SRT_MSGCTRL*) {
  return RefuseCCall();
}

int srt_recvmsg_ctrl(SRTSOCKET, char*, int, SRT_MSGCTRL*) {
  return RefuseCCall();
}

int64_t srt_recvfile_path(SRTSOCKET, const char*, int64_t*, int64_t, int) {
  return RefuseCCall();
}

int64_t srt_sendfile_path(SRTSOCKET, const char*, int64_t*, int64_t, int) {
  return RefuseCCall();
}

const char* srt_last_error_message() {
  return srt::GetThreadError().getErrorMessage();
}

int srt_last_error_code(int* systemError) {
  if (systemError) *systemError = srt::GetThreadError().getErrno();
  return srt::GetThreadError().GetErrorCode();
}

void srt_clear_last_error() {
  srt::GetThreadError().clear();
}

const char* srt_error_text(int code, int) {
  return srt::ErrorText(code / 1000, code % 1000);
}

const char* srt_reject_reason_text(int) {
  return "";
}

int srt_bstats(SRTSOCKET, SRT_TRACEBSTATS*, int) {
  return RefuseCCall();
}

int srt_bstats_instant(SRTSOCKET, SRT_TRACEBSTATS*, int, int) {
  return RefuseCCall();
}

int srt_socket_status(SRTSOCKET) {
  return SRTS_NONEXIST;
}

int srt_epoll_create() {
  return RefuseCCall();
}

int srt_epoll_add_usock(int, SRTSOCKET, const int*) {
  return RefuseCCall();
}

int srt_epoll_update_usock(int, SRTSOCKET, const int*) {
  return RefuseCCall();
}

int srt_epoll_add_system_socket(int, int, const int*) {
  return RefuseCCall();
}

int srt_epoll_update_system_socket(int, int, const int*) {
  return RefuseCCall();
}

int srt_epoll_remove_usock(int, SRTSOCKET) {
  return RefuseCCall();
}

int srt_epoll_remove_system_socket(int, int) {
  return RefuseCCall();
}

int srt_epoll_clear_sockets(int) {
  return RefuseCCall();
}

int srt_epoll_wait(int, SRTSOCKET*, int*, SRTSOCKET*, int*, int64_t, int*, int*, int*, int*) {
  return RefuseCCall();
}

int srt_epoll_wait_events(int, SRT_EPOLL_EVENT*, int, int64_t) {
  return RefuseCCall();
}

int32_t srt_epoll_set_flags(int, int32_t) {
  return RefuseCCall();
}

int srt_epoll_close(int) {
  return RefuseCCall();
}

void srt_log_set_level(int) {
}

void srt_log_enable_area(int) {
}

void srt_log_disable_area(int) {
}

void srt_log_set_areas(const int*, size_t) {
}

void srt_log_set_handler(void*, srt_log_handler_fn) {
}

void srt_log_set_flags(int) {
}

int srt_send_buffer_info(SRTSOCKET, size_t*, size_t*) {
  return RefuseCCall();
}

int srt_get_reject_reason(SRTSOCKET) {
  return RefuseCCall();
}

int srt_set_reject_reason(SRTSOCKET, int) {
  return RefuseCCall();
}

int srt_set_accept_hook(SRTSOCKET, srt_accept_callback_fn, void*) {
  return RefuseCCall();
}

int srt_set_connect_hook(SRTSOCKET, srt_connect_callback_fn, void*) {
  return RefuseCCall();
}

int64_t srt_time_now_us() {
  return srt::Clock::ToMicroseconds(srt::Clock::Now() - srt::TimePoint());
}

int64_t srt_connection_start_time(SRTSOCKET) {
  return RefuseCCall();
}

int srt_clock_kind() {
  return 2;
}

}  // extern "C"
