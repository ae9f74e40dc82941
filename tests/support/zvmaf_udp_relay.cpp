/*
 * Forwards UDP datagrams between a client and a server through two loopback sockets, impairing
 * them on the way. One thread polls both sockets and an eventfd; what it reads goes from Drain to
 * Intake, which counts it, shows it to the observer and applies the drop, reorder and delay rules.
 * What passes waits in its direction's queue until Release finds it due and gives it to SendOn.
 * The rule setters change the same per-direction state under mutex_, while Inject calls SendOn
 * directly from the caller's thread. Changes to the counts signal changed_, on which AwaitCounts
 * sleeps.
 */
#include "zvmaf_udp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zvmaf_test {

namespace {

// Larger than the biggest UDP payload over IPv4 (65507 bytes), so recvfrom does not cut a datagram
// short.
constexpr size_t kRelayDatagramLimit = 65536;
// Per poll step, so that a flood on one side does not starve the other or the delayed ones.
constexpr int kRelayDrainBatch = 64;
// How often the thread looks at the clock while datagrams wait for their time: the manual
// clock cannot wake a poll.
constexpr int kRelayWaitingStepMS = 1;
constexpr int kRelaySocketBuffer = 4 << 20;

// Both sides hold network byte order, so equality needs no conversion.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Gives the socket, or -1 with nothing left open. `bound` comes from getsockname, so it carries
// the port the kernel chose when `port` is 0. Non-blocking matters: Drain reads until recvfrom has
// nothing more, and a blocking socket would stall the relay thread there.
int BoundLoopbackSocket(uint16_t port, sockaddr_in& bound) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int size = kRelaySocketBuffer;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof(bound);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Setting -1 makes a second call harmless, and Inject reads a negative clientFd_ as a relay that
// does not run.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

UdpRelay::UdpRelay(zvmaf::Clock* clock)
    : clock_(clock != nullptr ? clock : zvmaf::Clock::Steady().Get()) {}

UdpRelay::~UdpRelay() { Stop(); }

bool UdpRelay::Start(const sockaddr_in& server, uint16_t clientPort, const std::string& pcapPath) {
  if (thread_.joinable()) return false;
  server_ = server;
  clientFd_ = BoundLoopbackSocket(clientPort, clientSide_);
  serverFd_ = BoundLoopbackSocket(0, serverSide_);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Connected, the server-facing socket takes datagrams from the server alone.
  bool ok = clientFd_ >= 0 && serverFd_ >= 0 && wakeFd_ >= 0 &&
            ::connect(serverFd_, reinterpret_cast<const sockaddr*>(&server_), sizeof(server_)) == 0;
  // capturing_ becomes true only when the file opened; without a path it stays false and SendOn
  // writes no capture.
  if (ok && !pcapPath.empty()) ok = capturing_ = pcap_.Open(pcapPath);
  if (!ok) {
    pcap_.Close();
    capturing_ = false;
    CloseFd(clientFd_);
    CloseFd(serverFd_);
    CloseFd(wakeFd_);
    return false;
  }
  stopping_ = false;
  // Started last, since Run uses the descriptors and server_ without taking the lock.
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Does nothing when no thread was started or it was already joined, so the destructor may follow
// an explicit Stop.
void UdpRelay::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  // Without this write, a thread in a poll with no timeout would sleep on until a datagram came.
  const uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof(one)) < 0) {
    // The thread also sees the flag at its next step.
  }
  // Joined with mutex_ released, because Run needs it to see stopping_. The descriptors are closed
  // only afterwards, as the thread polls and reads them without the lock.
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (capturing_) pcap_.Close();
  capturing_ = false;
  CloseFd(clientFd_);
  CloseFd(serverFd_);
  CloseFd(wakeFd_);
  for (Path& each : paths_) {
    each.waiting.clear();
    each.held.clear();
  }
}

sockaddr_in UdpRelay::clientSideAddress() const { return clientSide_; }
uint16_t UdpRelay::port() const { return ntohs(clientSide_.sin_port); }
uint16_t UdpRelay::serverSidePort() const { return ntohs(serverSide_.sin_port); }

// The index is compared with the direction's received count, so one that has already gone by
// matches nothing.
void UdpRelay::DropPacket(Direction direction, uint64_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  path(direction).dropIndexes.insert(index);
}

void UdpRelay::DropMatching(Direction direction, Match match, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (times > 0) path(direction).dropMatches.emplace_back(std::move(match), times);
}

// Setting the rate again reseeds the generator, so its sequence of draws begins anew.
void UdpRelay::SetLossRate(Direction direction, double rate, uint64_t seed) {
  std::lock_guard<std::mutex> lock(mutex_);
  path(direction).lossRate = rate;
  path(direction).random.seed(seed);
}

void UdpRelay::Reorder(Direction direction, uint64_t index, int after) {
  std::lock_guard<std::mutex> lock(mutex_);
  path(direction).reorderIndexes[index] = after;
}

void UdpRelay::SetReorderRate(Direction direction, double rate, int maxPlaces, uint64_t seed) {
  std::lock_guard<std::mutex> lock(mutex_);
  path(direction).reorderRate = rate;
  path(direction).reorderPlaces = maxPlaces < 1 ? 1 : maxPlaces;
  path(direction).reorderRandom.seed(seed);
}

// The datagrams become due now, without the direction's delay, but join the end of the queue and
// so still leave behind those already waiting there.
void UdpRelay::FlushHeld(Direction direction) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Path& each = path(direction);
    const int64_t nowNS = clock_->NowNS();
    for (Held& held : each.held) each.waiting.push_back({nowNS, std::move(held.bytes)});
    each.held.clear();
  }
  const uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof(one)) < 0) {
    // The thread also sends them at its next step.
  }
}

void UdpRelay::Observe(Direction direction, std::function<void(const Datagram&)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  path(direction).observer = std::move(observer);
}

// Read when a datagram is taken in: those already queued keep their times.
void UdpRelay::SetDelay(Direction direction, int64_t delayUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  path(direction).delayNS = delayUs * 1000;
}

void UdpRelay::SetSilent(Direction direction, bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  path(direction).silent = silent;
}

UdpRelay::Counts UdpRelay::counts(Direction direction) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paths_[static_cast<int>(direction)].counts;
}

// The predicate runs with mutex_ held, so it must not call the relay's locking methods.
bool UdpRelay::AwaitCounts(Direction direction, const std::function<bool(const Counts&)>& predicate,
                           std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return predicate(path(direction).counts); });
}

bool UdpRelay::AwaitForwarded(Direction direction, uint64_t forwarded,
                              std::chrono::milliseconds limit) {
  return AwaitCounts(
      direction, [forwarded](const Counts& counts) { return counts.forwarded >= forwarded; },
      limit);
}

void UdpRelay::Run() {
  for (;;) {
    int timeoutMS = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      // Held datagrams do not count here: they wait for later arrivals, not for time. With nothing
      // queued the poll sleeps until a socket or the eventfd wakes it.
      if (AnyWaiting()) timeoutMS = kRelayWaitingStepMS;
    }
    pollfd fds[3] = {{clientFd_, POLLIN, 0}, {serverFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 3, timeoutMS) < 0 && errno != EINTR) return;
    if ((fds[0].revents & (POLLIN | POLLERR)) != 0) Drain(clientFd_, Direction::kToServer);
    if ((fds[1].revents & (POLLIN | POLLERR)) != 0) Drain(serverFd_, Direction::kToClient);
    if ((fds[2].revents & POLLIN) != 0) {
      uint64_t wakes = 0;
      // Resets the eventfd's counter; left unread, it would make each following poll return at
      // once.
      if (::read(wakeFd_, &wakes, sizeof(wakes)) < 0) {
        // Nothing to read: another step took the wake-up.
      }
    }
    const int64_t nowNS = clock_->NowNS();
    std::lock_guard<std::mutex> lock(mutex_);
    Release(Direction::kToServer, nowNS);
    Release(Direction::kToClient, nowNS);
  }
}

void UdpRelay::Drain(int fd, Direction direction) {
  std::vector<uint8_t> buffer(kRelayDatagramLimit);
  for (int i = 0; i < kRelayDrainBatch; ++i) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0) {
      // A refused earlier send (the server's port closed) shows here once; read on.
      if (errno == ECONNREFUSED || errno == EINTR) continue;
      return;
    }
    // The connected socket receives from the server alone, so the sender is known.
    if (direction == Direction::kToClient) from = server_;
    Intake(direction, from, std::vector<uint8_t>(buffer.begin(), buffer.begin() + got));
  }
}

void UdpRelay::Intake(Direction direction, const sockaddr_in& from, std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Path& each = path(direction);
  if (direction == Direction::kToServer) {
    if (!haveClient_) {
      client_ = from;
      haveClient_ = true;
    } else if (!SameAddress(from, client_)) {
      ++each.counts.foreign;
      changed_.notify_all();
      return;
    }
  }
  ++each.counts.received;
  const Datagram datagram{each.counts.received, bytes.data(), bytes.size()};
  // Runs with mutex_ held, so an observer that calls a locking method of the relay would deadlock.
  // The data pointer is into `bytes`, before it is moved into a queue.
  if (each.observer) each.observer(datagram);
  if (Dropped(each, datagram) || (direction == Direction::kToClient && !haveClient_)) {
    ++each.counts.dropped;
    changed_.notify_all();
    return;
  }
  const int64_t dueNS = clock_->NowNS() + each.delayNS;
  const auto reorder = each.reorderIndexes.find(datagram.index);
  if (reorder != each.reorderIndexes.end() && reorder->second > 0) {
    each.held.push_back({reorder->second, std::move(bytes)});
    each.reorderIndexes.erase(reorder);
    changed_.notify_all();
    return;
  }
  if (each.reorderRate > 0 && Draw(each.reorderRandom) < each.reorderRate) {
    // The draw is below 1, so the result stays within 1 to reorderPlaces: with 3 places, a draw of
    // 0.5 gives 1 + 1 = 2 and one of 0.9 gives 1 + 2 = 3.
    const int places = 1 + static_cast<int>(Draw(each.reorderRandom) * each.reorderPlaces);
    each.held.push_back({places, std::move(bytes)});
    changed_.notify_all();
    return;
  }
  each.waiting.push_back({dueNS, std::move(bytes)});
  // Those held back go out behind the datagram that completes their count.
  for (auto held = each.held.begin(); held != each.held.end();) {
    // Only a datagram that is queued counts down; dropped or newly held ones return earlier. With
    // Reorder(direction, 2, 1), datagram 2 is held with 1 remaining, 3 is queued and brings that
    // to 0, and the order sent is 1, 3, 2.
    if (--held->remaining <= 0) {
      each.waiting.push_back({dueNS, std::move(held->bytes)});
      held = each.held.erase(held);
    } else {
      ++held;
    }
  }
  changed_.notify_all();
}

bool UdpRelay::Dropped(Path& each, const Datagram& datagram) {
  bool lost = false;
  if (each.lossRate > 0) {
    // Drawn before the other rules can return, which keeps one draw per datagram and so the same
    // losses for a seed whatever those rules do.
    lost = Draw(each.random) < each.lossRate;
  }
  // Silence returns before the rules below, so it uses up neither an index nor a match.
  if (each.silent) return true;
  if (each.dropIndexes.erase(datagram.index) != 0) return true;
  for (auto rule = each.dropMatches.begin(); rule != each.dropMatches.end(); ++rule) {
    if (rule->first(datagram)) {
      // Erasing invalidates the iterator, which is fine only because the function returns right
      // after.
      if (--rule->second <= 0) each.dropMatches.erase(rule);
      return true;
    }
  }
  return lost;
}

void UdpRelay::Release(Direction direction, int64_t nowNS) {
  Path& each = path(direction);
  bool sent = false;
  // Looks at the front alone, which keeps the order when the delay shrinks: a datagram due at 50
  // ms holds back a later one due at 10 ms until 50 ms.
  while (!each.waiting.empty() && each.waiting.front().dueNS <= nowNS) {
    const Waiting& front = each.waiting.front();
    if (SendOn(direction, front.bytes.data(), front.bytes.size(), nowNS)) {
      ++each.counts.forwarded;
    } else {
      ++each.counts.sendErrors;
    }
    each.waiting.pop_front();
    sent = true;
  }
  if (sent) changed_.notify_all();
}

bool UdpRelay::SendOn(Direction direction, const uint8_t* bytes, size_t size, int64_t nowNS) {
  const bool toServer = direction == Direction::kToServer;
  // Each end is reached from the socket it already knows. Towards the client, client_ must be set,
  // which Intake and Inject check.
  const ssize_t put = toServer ? ::send(serverFd_, bytes, size, 0)
                               : ::sendto(clientFd_, bytes, size, 0,
                                          reinterpret_cast<const sockaddr*>(&client_),
                                          sizeof(client_));
  if (put != static_cast<ssize_t>(size)) return false;
  if (capturing_) {
    // The capture names the two ends rather than the relay's own ports, and only datagrams sent
    // whole reach it. Nanoseconds become microseconds here.
    pcap_.WriteUdp(toServer ? client_ : server_, toServer ? server_ : client_, bytes, size,
                   nowNS / 1000);
  }
  return true;
}

bool UdpRelay::Inject(Direction direction, const void* bytes, size_t size) {
  const int64_t nowNS = clock_->NowNS();
  // Held through the send, so Stop cannot close the socket in between. Skipping the queue, an
  // injected datagram overtakes those still delayed.
  std::lock_guard<std::mutex> lock(mutex_);
  if (clientFd_ < 0 || stopping_ || (direction == Direction::kToClient && !haveClient_)) {
    return false;
  }
  if (!SendOn(direction, static_cast<const uint8_t*>(bytes), size, nowNS)) return false;
  ++path(direction).counts.injected;
  changed_.notify_all();
  return true;
}

bool UdpRelay::AnyWaiting() const {
  return !paths_[0].waiting.empty() || !paths_[1].waiting.empty();
}

}  // namespace zvmaf_test
