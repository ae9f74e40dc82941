// Opening the Pro-MPEG reader's sockets and polling them.
#include "zvmaf/prompeg/zvmaf_prompeg_sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zvmaf {
namespace prompeg {

void RTPSocketSet::CloseAll() {
  for (int* s : {&mediaSocket, &rowFecSocket, &columnFecSocket}) {
    // Storing -1 after the close makes a second call, such as the destructor's after an explicit
    // one, find nothing to close.
    if (*s != -1) ::close(*s);
    *s = -1;
  }
  highestSocket = -1;
}

namespace {

// perror runs before close, since close may overwrite the errno that names the failure.
int Fail(int socket, const char* step) {
  std::perror(step);
  if (socket != -1) ::close(socket);
  return -1;
}

// The first three characters read as a C integer with automatic base, as multicast groups
// 224 to 239 begin.
bool IsMulticastAddress(const std::string& address) {
  const std::string head = address.substr(0, 3);
  const long first = std::strtol(head.c_str(), nullptr, 0);
  return first >= 224 && first <= 239;
}

}  // namespace

int OpenRTPSocket(const std::string& address, const std::string& portText) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Accepts a literal address only, so a host name fails at once instead of starting a DNS lookup.
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* host = nullptr;
  int rc = ::getaddrinfo(address.c_str(), nullptr, &hints, &host);
  if (rc != 0) {
    std::fprintf(stderr, "getaddrinfo: %s\n", ::gai_strerror(rc));
    std::fflush(stderr);
    return -1;
  }
  // The address is copied out here because host points into the list freed just below.
  const in_addr group = reinterpret_cast<const sockaddr_in*>(host->ai_addr)->sin_addr;
  const int family = host->ai_family;
  ::freeaddrinfo(host);

  addrinfo passive{};
  passive.ai_family = family;
  passive.ai_socktype = SOCK_DGRAM;
  // With a null host name, AI_PASSIVE makes the result the wildcard address, so bind takes the
  // port on every local interface.
  passive.ai_flags = AI_PASSIVE;
  addrinfo* local = nullptr;
  rc = ::getaddrinfo(nullptr, portText.c_str(), &passive, &local);
  if (rc != 0) {
    std::fprintf(stderr, "getaddrinfo: %s\n", ::gai_strerror(rc));
    std::fflush(stderr);
    return -1;
  }
  const int s = ::socket(local->ai_family, local->ai_socktype, local->ai_protocol);
  if (s == -1) {
    ::freeaddrinfo(local);
    return Fail(-1, "socket() failed");
  }
  const int yes = 1;
  // Has to precede bind to take effect; it lets several sockets share one multicast port.
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) != 0) {
    ::freeaddrinfo(local);
    return Fail(s, "setsockopt() failed");
  }
  rc = ::bind(s, local->ai_addr, local->ai_addrlen);
  ::freeaddrinfo(local);
  if (rc != 0) return Fail(s, "bind() failed");

  int before = 0;
  socklen_t length = sizeof(before);
  if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &before, &length) != 0) return Fail(s, "getsockopt failed");
  const int requested = kRequestedReceiveBuffer;
  if (::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &requested, sizeof(requested)) != 0) return Fail(s, "setsockopt failed");
  // The system stops at its own limit (net.core.rmem_max) and reports twice what it keeps.
  int obtained = 0;
  length = sizeof(obtained);
  if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &obtained, &length) != 0) return Fail(s, "getsockopt failed");
  std::printf("tried to set socket receive buffer from %d to %d, got %d\n", before, requested, obtained);
  std::fflush(stdout);

  if (IsMulticastAddress(address)) {
    // The membership belongs to the socket and ends when that is closed, so no explicit leave is
    // needed. INADDR_ANY lets the system pick the interface.
    ip_mreq request{};
    request.imr_multiaddr = group;
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) != 0) {
      return Fail(s, "setsockopt failed");
    }
  }
  return s;
}

// With port 5000 and FEC, media uses 5000, column 5002 and row 5004. A failed open leaves -1 in
// its field and does not stop the others from being tried.
void OpenRTPSockets(RTPSocketSet& sockets, const std::string& address, int port, bool fec) {
  char text[16];
  std::snprintf(text, sizeof(text), "%d", port);
  sockets.mediaSocket = OpenRTPSocket(address, text);
  if (fec) {
    std::snprintf(text, sizeof(text), "%d", port + 4);
    sockets.rowFecSocket = OpenRTPSocket(address, text);
    std::snprintf(text, sizeof(text), "%d", port + 2);
    sockets.columnFecSocket = OpenRTPSocket(address, text);
  }
  sockets.highestSocket = sockets.mediaSocket;
  if (sockets.rowFecSocket > sockets.highestSocket) sockets.highestSocket = sockets.rowFecSocket;
  if (sockets.columnFecSocket > sockets.highestSocket) sockets.highestSocket = sockets.columnFecSocket;
}

bool ReadSet::Add(int socket) {
  // Refusing negative numbers lets a caller pass on a socket that failed to open or was not
  // wanted.
  if (socket < 0 || Contains(socket) || count_ >= kMaxSockets) return false;
  fds_[count_].fd = socket;
  fds_[count_].events = POLLIN;
  fds_[count_].revents = 0;
  count_++;
  return true;
}

bool ReadSet::Contains(int socket) const {
  for (int i = 0; i < count_; ++i) {
    if (fds_[i].fd == socket) return true;
  }
  return false;
}

int ReadSet::Poll(int timeOutMS) {
  // Cleared first so that the results of an earlier poll cannot be read as ready when this one
  // fails.
  for (int i = 0; i < count_; ++i) fds_[i].revents = 0;
  return ::poll(fds_, static_cast<nfds_t>(count_), timeOutMS);
}

bool ReadSet::IsReady(int socket) const {
  for (int i = 0; i < count_; ++i) {
    // An error or hang-up counts as ready so that the following read picks it up.
    if (fds_[i].fd == socket) return (fds_[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
  }
  return false;
}

}  // namespace prompeg
}  // namespace zvmaf
