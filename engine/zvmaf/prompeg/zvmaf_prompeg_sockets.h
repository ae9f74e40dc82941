// The Pro-MPEG reader's UDP sockets: the media socket on the URL's port and the column and
// row FEC sockets two and four ports above it, each bound to the wildcard address (joining
// the group of a multicast address), and the read set that the receive thread polls.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>

namespace zvmaf {
namespace prompeg {

// -1 where a socket is not open; highestSocket is the largest of the three.
struct RTPSocketSet {
  int mediaSocket = -1;
  int rowFecSocket = -1;
  int columnFecSocket = -1;
  int highestSocket = -1;

  ~RTPSocketSet() { CloseAll(); }
  void CloseAll();
};

// Each socket asks for this much receive buffer; the system grants at most its own limit.
constexpr int kRequestedReceiveBuffer = 10485760;

// A datagram socket on `portText` for a numeric IPv4 `address`; -1, with the failing step on
// standard error, when any step fails.
int OpenRTPSocket(const std::string& address, const std::string& portText);

// The media socket always, the FEC sockets only with `fec`.
void OpenRTPSockets(RTPSocketSet& sockets, const std::string& address, int port, bool fec);

// The sockets one poll watches: at most 64, each once.
class ReadSet {
 public:
  static constexpr int kMaxSockets = 64;

  // False when the socket is already in the set or the set is full.
  bool Add(int socket);
  bool Contains(int socket) const;
  int Count() const { return count_; }
  // Waits at most `timeOutMS` for any socket to become readable: the number of ready
  // sockets, 0 on time-out, negative (errno set) on failure.
  int Poll(int timeOutMS);
  // After Poll: the socket has a datagram or an error waiting.
  bool IsReady(int socket) const;

 private:
  pollfd fds_[kMaxSockets] = {};
  int count_ = 0;
};

}  // namespace prompeg
}  // namespace zvmaf
