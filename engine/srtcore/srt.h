// The library's flat C interface: integer socket ids, plain records and -1 for failure with the
// reason kept as the calling thread's last error (major * 1000 + minor). The engine's SRT input
// calls these; each forwards to the socket API layer (api.h). With the traffic-statistics
// record CBytePerfMon, the socket status values, the group calls with their member records and
// the option lists of group members.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "srtcore/common.h"
#include "srtcore/epoll.h"
#include "srtcore/logging.h"
#include "srtcore/message_control.h"
#include "srtcore/socket_options.h"

using SRTSOCKET = int32_t;
constexpr SRTSOCKET SRT_INVALID_SOCK = -1;
constexpr int SRT_ERROR = -1;

// The bit that marks a group id.
constexpr int32_t SRTGROUP_MASK = 0x40000000;

enum SRT_SOCKSTATUS : int {
  SRTS_INIT = 1,
  SRTS_OPENED = 2,
  SRTS_LISTENING = 3,
  SRTS_CONNECTING = 4,
  SRTS_CONNECTED = 5,
  SRTS_BROKEN = 6,
  SRTS_CLOSING = 7,
  SRTS_CLOSED = 8,
  SRTS_NONEXIST = 9,
};

// Group types (srt_group_create) and the states of a group member.
enum SRT_GROUP_TYPE : int { SRT_GTYPE_BROADCAST = 1, SRT_GTYPE_BACKUP = 2 };
enum SRT_MEMBERSTATUS : int { SRT_GST_PENDING = 0, SRT_GST_IDLE = 1, SRT_GST_RUNNING = 2, SRT_GST_BROKEN = 3 };

// The error codes the engine's SRT input relies on.
enum SrtErrorCode : int {
  SRT_SUCCESS = 0,
  SRT_ECONNSETUP = 1000,
  SRT_ENOSERVER = 1001,
  SRT_ECONNREJ = 1002,
  SRT_ESECFAIL = 1004,
  SRT_ESCLOSED = 1005,
  SRT_ECONNLOST = 2001,
  SRT_ENOCONN = 2002,
  SRT_EINVPARAM = 5003,
  SRT_EINVSOCK = 5004,
  SRT_ENOLISTEN = 5006,
  SRT_EDUPLISTEN = 5011,
  SRT_EBINDCONFLICT = 5015,
  SRT_EASYNCSND = 6001,
  SRT_EASYNCRCV = 6002,
  SRT_ETIMEOUT = 6003,
};

// Why a connection attempt ended (srt_get_reject_reason, also once the socket is closed); a
// peer's refusal travels in its handshake as 1000 + the reason.
enum SRT_REJECT_REASON : int {
  SRT_REJ_UNKNOWN = 0,
  SRT_REJ_SYSTEM = 1,
  SRT_REJ_PEER = 2,
  SRT_REJ_RESOURCE = 3,
  SRT_REJ_ROGUE = 4,
  SRT_REJ_BACKLOG = 5,
  SRT_REJ_IPE = 6,
  SRT_REJ_CLOSE = 7,  // the socket was closed while it connected
  SRT_REJ_VERSION = 8,
  SRT_REJ_RDVCOOKIE = 9,
  SRT_REJ_BADSECRET = 10,
  SRT_REJ_UNSECURE = 11,
  SRT_REJ_MESSAGEAPI = 12,
  SRT_REJ_CONGESTION = 13,
  SRT_REJ_FILTER = 14,
  SRT_REJ_GROUP = 15,
  SRT_REJ_TIMEOUT = 16,  // no answer within the connection time-out
  SRT_REJ_E_SIZE = 17,
};

// The smallest SRTO_MSS a socket takes: a packet must hold the largest handshake.
constexpr int SRT_MSS_MIN = 940;

// Traffic statistics of one socket: totals since the connection began, interval values since
// the last clearing call, and instantaneous values. Byte figures, except the undecrypted ones,
// count 44 header bytes per packet.
struct CBytePerfMon {
  // Totals.
  int64_t elapsedMs;
  int64_t sentPacketsTotal;
  int64_t receivedPacketsTotal;
  int32_t sendLossPacketsTotal;
  int32_t receiveLossPacketsTotal;
  int32_t retransmittedPacketsTotal;
  int32_t sentAckPacketsTotal;
  int32_t receivedAckPacketsTotal;
  int32_t sentNakPacketsTotal;
  int32_t receivedNakPacketsTotal;
  int64_t sendBusyUsTotal;
  int32_t sendDropPacketsTotal;
  int32_t receiveDropPacketsTotal;
  int32_t undecryptedPacketsTotal;
  uint64_t sentBytesTotal;
  uint64_t receivedBytesTotal;
  uint64_t receiveLossBytesTotal;
  uint64_t retransmittedBytesTotal;
  uint64_t sendDropBytesTotal;
  uint64_t receiveDropBytesTotal;
  uint64_t undecryptedBytesTotal;
  // Interval.
  int64_t sentPackets;
  int64_t receivedPackets;
  int32_t sendLossPackets;
  int32_t receiveLossPackets;
  int32_t retransmittedPackets;
  int32_t receivedRetransmittedPackets;
  int32_t sentAckPackets;
  int32_t receivedAckPackets;
  int32_t sentNakPackets;
  int32_t receivedNakPackets;
  double sendRateMbps;
  double receiveRateMbps;
  int64_t sendBusyUs;
  int32_t reorderDistancePackets;
  double belatedAverageMs;
  int64_t belatedPackets;
  int32_t sendDropPackets;
  int32_t receiveDropPackets;
  int32_t undecryptedPackets;
  uint64_t sentBytes;
  uint64_t receivedBytes;
  uint64_t receiveLossBytes;
  uint64_t retransmittedBytes;
  uint64_t sendDropBytes;
  uint64_t receiveDropBytes;
  uint64_t undecryptedBytes;
  // Instantaneous.
  double sendPeriodUs;
  int32_t flowWindowPackets;
  int32_t congestionWindowPackets;
  int32_t inFlightPackets;
  double rttMs;
  double bandwidthMbps;
  int32_t availableSendBufferBytes;
  int32_t availableReceiveBufferBytes;
  double maxBandwidthMbps;
  int32_t mssBytes;
  int32_t sendBufferPackets;
  int32_t sendBufferBytes;
  int32_t sendBufferMs;
  int32_t sendDelayMs;
  int32_t receiveBufferPackets;
  int32_t receiveBufferBytes;
  int32_t receiveBufferMs;
  int32_t receiveDelayMs;
  int32_t filterExtraSentTotal;
  int32_t filterExtraReceivedTotal;
  int32_t filterRebuiltTotal;
  int32_t filterLostTotal;
  int32_t filterExtraSent;
  int32_t filterExtraReceived;
  int32_t filterRebuilt;
  int32_t filterLost;
  int32_t reorderTolerancePackets;
  int64_t uniqueSentPacketsTotal;
  int64_t uniqueReceivedPacketsTotal;
  uint64_t uniqueSentBytesTotal;
  uint64_t uniqueReceivedBytesTotal;
  int64_t uniqueSentPackets;
  int64_t uniqueReceivedPackets;
  uint64_t uniqueSentBytes;
  uint64_t uniqueReceivedBytes;
  // Since the last packet of any kind came from the peer (data, a control packet, a
  // keep-alive), or since the connection was set up when none has: a peer that is there says
  // something at least once a second.
  int64_t sinceLastReceivedMs;
};

namespace srt {

// One entry of a group member's option list.
struct ConfigOptionEntry {
  uint16_t id = 0;
  uint16_t length = 0;
  std::vector<unsigned char> value;
};
struct ConfigOptionList {
  std::vector<ConfigOptionEntry> entries;
};

// What srt_prepare_group_endpoint fills and srt_connect_group takes. A plain C record, since
// the C interface returns it: srt_prepare_group_endpoint gives every field its first value
// (no id and no token yet, -1; the rest zero).
struct GroupEndpoint {
  int32_t id;
  sockaddr_storage source;
  sockaddr_storage target;
  uint16_t weight;  // 0 .. 32767
  ConfigOptionList* options;
  int32_t errorCode;
  int32_t token;
};

// One member of a group as srt_group_members and the group data of a message show it.
struct GroupMemberInfo {
  int32_t id;
  sockaddr_storage peerAddress;
  int32_t socketStatus;
  uint16_t weight;
  int32_t memberState;  // SRT_MEMBERSTATUS
  int32_t result;       // -1 for a broken member, else 0
  int32_t token;
};

// The calling thread's last error.
CUDTException& GetThreadError();
void RecordThreadError(int major, int minor, int systemError);
void RecordThreadError(const CUDTException& error);
// The text of (major, minor); "UNDEFINED ERROR" outside the table.
const char* ErrorText(int major, int minor);
uint32_t GetVersion();
bool SetSocketStreamId(SRTSOCKET socket, const std::string& streamId);
std::string GetSocketStreamId(SRTSOCKET socket);
// How many accepted connections whose peers have not confirmed them `listener` holds from one
// host and in all before it refuses callers as "backlog exceeded": UNCONFIRMED_PER_HOST and
// UNCONFIRMED_IN_ALL (admission.h) unless given more here, for a listener whose application
// takes its callers on probation and lets go those it does not keep. False for no listener.
bool SetUnconfirmedBounds(SRTSOCKET listener, size_t perHost, size_t inAll);

}  // namespace srt

using SRT_SOCKOPT_CONFIG = srt::ConfigOptionList;
using SRT_SOCKGROUPCONFIG = srt::GroupEndpoint;
using SRT_SOCKGROUPDATA = srt::GroupMemberInfo;
using SRT_MSGCTRL = srt::MessageControl;
using SRT_TRACEBSTATS = CBytePerfMon;
using SRT_EPOLL_EVENT = srt::EpollEventPair;
using srt_connect_callback_fn = void (*)(void* opaque, SRTSOCKET socket, int errorCode,
                                         const sockaddr* peer, int token);
using srt_log_handler_fn = srt::LogHandler;

extern "C" {

int srt_library_start();
int srt_library_stop();
SRTSOCKET srt_socket();
SRTSOCKET srt_socket_legacy();
SRTSOCKET srt_group_create(int type);
SRTSOCKET srt_group_of_socket(SRTSOCKET socket);
int srt_bind(SRTSOCKET socket, const sockaddr* address, int length);
int srt_bind_udp_socket(SRTSOCKET socket, int udpSocket);
int srt_listen(SRTSOCKET socket, int backlog);
SRTSOCKET srt_accept(SRTSOCKET listener, sockaddr* address, int* length);
SRTSOCKET srt_accept_any(const SRTSOCKET* listeners, int count, int64_t timeoutMs);
int srt_connect(SRTSOCKET socket, const sockaddr* address, int length);
int srt_connect_isn(SRTSOCKET socket, const sockaddr* address, int length, int32_t isn);
int srt_connect_from(SRTSOCKET socket, const sockaddr* source, const sockaddr* target, int length);
int srt_rendezvous_connect(SRTSOCKET socket, const sockaddr* local, int localLength,
                           const sockaddr* remote, int remoteLength);
int srt_connect_group(SRTSOCKET group, SRT_SOCKGROUPCONFIG* endpoints, int count);
SRT_SOCKGROUPCONFIG srt_prepare_group_endpoint(const sockaddr* source, const sockaddr* target,
                                               int length);
int srt_group_members(SRTSOCKET group, void* members, size_t* count);
SRT_SOCKOPT_CONFIG* srt_config_create();
int srt_config_add_option(SRT_SOCKOPT_CONFIG* list, int option, const void* value, int length);
void srt_config_delete(SRT_SOCKOPT_CONFIG* list);
int srt_close_socket(SRTSOCKET socket);
int srt_peer_address(SRTSOCKET socket, sockaddr* address, int* length);
int srt_local_address(SRTSOCKET socket, sockaddr* address, int* length);
int srt_get_level_option(SRTSOCKET socket, int level, int option, void* value, int* length);
int srt_set_level_option(SRTSOCKET socket, int level, int option, const void* value, int length);
int srt_get_option(SRTSOCKET socket, int option, void* value, int* length);
int srt_set_option(SRTSOCKET socket, int option, const void* value, int length);
int srt_send_data(SRTSOCKET socket, const char* data, int length);
int srt_recv_data(SRTSOCKET socket, char* data, int length);
int srt_sendmsg(SRTSOCKET socket, const char* data, int length, int ttlMs, int inOrder,
                int64_t sourceTimeUs);
int srt_recvmsg(SRTSOCKET socket, char* data, int length);
void srt_msgctrl_reset(SRT_MSGCTRL* control);
int srt_sendmsg_ctrl(SRTSOCKET socket, const char* data, int length, SRT_MSGCTRL* control);
int srt_recvmsg_ctrl(SRTSOCKET socket, char* data, int length, SRT_MSGCTRL* control);
int64_t srt_recvfile_path(SRTSOCKET socket, const char* path, int64_t* offset, int64_t size,
                          int block);
int64_t srt_sendfile_path(SRTSOCKET socket, const char* path, int64_t* offset, int64_t size,
                          int block);
const char* srt_last_error_message();
int srt_last_error_code(int* systemError);
void srt_clear_last_error();
const char* srt_error_text(int code, int systemError);
const char* srt_reject_reason_text(int reason);
int srt_bstats(SRTSOCKET socket, SRT_TRACEBSTATS* record, int clear);
int srt_bstats_instant(SRTSOCKET socket, SRT_TRACEBSTATS* record, int clear, int instantaneous);
int srt_socket_status(SRTSOCKET socket);
int srt_epoll_create();
int srt_epoll_add_usock(int epollId, SRTSOCKET socket, const int* events);
int srt_epoll_update_usock(int epollId, SRTSOCKET socket, const int* events);
int srt_epoll_add_system_socket(int epollId, int systemSocket, const int* events);
int srt_epoll_update_system_socket(int epollId, int systemSocket, const int* events);
int srt_epoll_remove_usock(int epollId, SRTSOCKET socket);
int srt_epoll_remove_system_socket(int epollId, int systemSocket);
int srt_epoll_clear_sockets(int epollId);
int srt_epoll_wait(int epollId, SRTSOCKET* readFds, int* readCount, SRTSOCKET* writeFds,
                   int* writeCount, int64_t timeoutMs, int* systemReadFds, int* systemReadCount,
                   int* systemWriteFds, int* systemWriteCount);
int srt_epoll_wait_events(int epollId, SRT_EPOLL_EVENT* events, int size, int64_t timeoutMs);
// Which of `sockets` are ready: each list takes part when its array and count are given (the
// count its room on entry, the entries written on return); readable, writable, and unknown,
// broken or closed (without the failed list, such an id is in each list given). Waits up to
// `timeoutMs` for one (a negative time: one pass). The number of entries reported, 0 when
// none, -1 when no list takes part.
int srt_select_list(const SRTSOCKET* sockets, int count, SRTSOCKET* readable, int* readableCount,
                    SRTSOCKET* writable, int* writableCount, SRTSOCKET* failed, int* failedCount,
                    int64_t timeoutMs);
int32_t srt_epoll_set_flags(int epollId, int32_t flags);
int srt_epoll_close(int epollId);
void srt_log_set_level(int level);
void srt_log_enable_area(int area);
void srt_log_disable_area(int area);
void srt_log_set_areas(const int* areas, size_t count);
void srt_log_set_handler(void* opaque, srt_log_handler_fn handler);
void srt_log_set_flags(int flags);
int srt_send_buffer_info(SRTSOCKET socket, size_t* packets, size_t* bytes);
int srt_get_reject_reason(SRTSOCKET socket);
int srt_set_reject_reason(SRTSOCKET socket, int reason);
using srt_accept_callback_fn = int (*)(void* opaque, SRTSOCKET socket, int hsVersion,
                                        const sockaddr* peer, const char* streamId);
int srt_set_accept_hook(SRTSOCKET socket, srt_accept_callback_fn callback, void* opaque);
int srt_set_connect_hook(SRTSOCKET socket, srt_connect_callback_fn callback, void* opaque);
// Told of each caller that `listener` refused (its address and the SRT_REJ_ reason, or the
// accept hook's own of 1000 and above), on the receive worker that handles the caller's
// handshake, which then holds the port's listener lock: the hook must not call the library.
// It may be set or cleared at any time; once the listener is closed, it is called no more.
using srt_refusal_callback_fn = void (*)(void* opaque, SRTSOCKET listener, const sockaddr* peer, int reason);
int srt_set_refusal_hook(SRTSOCKET listener, srt_refusal_callback_fn callback, void* opaque);
int64_t srt_time_now_us();
int64_t srt_connection_start_time(SRTSOCKET socket);
int srt_clock_kind();

}  // extern "C"
