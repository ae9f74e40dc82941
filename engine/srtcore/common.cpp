/*
 * Holds shared helpers that are largely independent of one another: error texts found by code,
 * address storage and conversion, rate and size estimators, and names for log lines. The
 * estimators take the time from their caller instead of reading the clock, and they use plain
 * fields without a lock, so calls on one object must be serialised by its owner. The address code
 * picks the union member by the address family, so the family has to be set before the port. The
 * name tables are indexed by the numeric code itself, so their order is part of their meaning.
 */
#include "srtcore/common.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "srtcore/logging.h"
#include "srtcore/md5.h"
#include "srtcore/packet.h"
#include "srtcore/utilities.h"

namespace srt {

namespace {

// In these tables the position is the code: the minor number indexes one table, the major number
// picks the table in errorTextRows. (5, 3) is the fourth entry of errorTexts5, "Bad parameters".
// Inserting a text anywhere but at the end shifts the codes after it.
const char* const errorTexts0[] = {"Success"};
const char* const errorTexts1[] = {
    "Connection setup failure",
    "Connection setup failure: connection timed out",
    "Connection setup failure: connection rejected",
    "Connection setup failure: unable to create/configure SRT socket",
    "Connection setup failure: aborted for security reasons",
    "Connection setup failure: socket closed during operation"};
const char* const errorTexts2[] = {"", "Connection was broken", "Connection does not exist"};
const char* const errorTexts3[] = {
    "System resource failure", "System resource failure: unable to create new threads",
    "System resource failure: unable to allocate buffers",
    "System resource failure: unable to allocate a system object"};
const char* const errorTexts4[] = {
    "File system failure", "File system failure: cannot seek read position",
    "File system failure: failure in read", "File system failure: cannot seek write position",
    "File system failure: failure in write"};
const char* const errorTexts5[] = {
    "Operation not supported",
    "Operation not supported: Cannot do this operation on a BOUND socket",
    "Operation not supported: Cannot do this operation on a CONNECTED socket",
    "Operation not supported: Bad parameters",
    "Operation not supported: Invalid socket ID",
    "Operation not supported: Cannot do this operation on an UNBOUND socket",
    "Operation not supported: Socket is not in listening state",
    "Operation not supported: Listen/accept is not supported in rendezvous connection setup",
    "Operation not supported: Cannot call connect on UNBOUND socket in rendezvous connection "
    "setup",
    "Operation not supported: Incorrect use of Message API (sendmsg/recvmsg)",
    "Operation not supported: Incorrect use of Buffer API (send/recv) or File API "
    "(sendfile/recvfile)",
    "Operation not supported: Another socket is already listening on the same port",
    "Operation not supported: Message is too large to send",
    "Operation not supported: Invalid epoll ID",
    "Operation not supported: All sockets removed from epoll, waiting would deadlock",
    "Operation not supported: Another socket is bound to that port and is not reusable for "
    "requested settings"};
const char* const errorTexts6[] = {
    "Non-blocking call failure", "Non-blocking call failure: no buffer available for sending",
    "Non-blocking call failure: no data available for reading",
    "Non-blocking call failure: transmission timed out",
    "Non-blocking call failure: early congestion notification"};
const char* const errorTexts7[] = {"The peer side has signaled an error"};

struct ErrorTextRow {
  const char* const* texts;
  int count;
};

// Takes the array by reference so that its length is deduced; the count in a row therefore follows
// the table when texts are added.
template <size_t N>
constexpr ErrorTextRow ErrorRow(const char* const (&texts)[N]) {
  return {texts, static_cast<int>(N)};
}

constexpr ErrorTextRow errorTextRows[] = {
    ErrorRow(errorTexts0), ErrorRow(errorTexts1), ErrorRow(errorTexts2), ErrorRow(errorTexts3),
    ErrorRow(errorTexts4), ErrorRow(errorTexts5), ErrorRow(errorTexts6), ErrorRow(errorTexts7)};

// `count` is passed by hand because the array arrives as a bare pointer, so it must change
// together with the table at the call.
std::string NameFromTable(const char* const* names, int count, int index, const char* fallback) {
  return index >= 0 && index < count ? names[index] : fallback;
}

}  // namespace

// errno is read while the exception is being constructed, so no call that may overwrite it should
// come between the failure and this constructor. Passing 0 records that there was no system error.
CUDTException::CUDTException(int major, int minor, int systemError)
    : major_(major), minor_(minor), systemError_(systemError == -1 ? errno : systemError) {}

// Returns string literals, so the pointer stays valid after the exception that asked for it is
// gone.
const char* CUDTException::MessageFor(int major, int minor) {
  constexpr int rows = static_cast<int>(sizeof(errorTextRows) / sizeof(errorTextRows[0]));
  if (major < 0 || major >= rows) return "UNDEFINED ERROR";
  const ErrorTextRow& row = errorTextRows[major];
  if (minor < 0 || minor >= row.count) return "UNDEFINED ERROR";
  return row.texts[minor];
}

const char* CUDTException::what() const noexcept { return MessageFor(major_, minor_); }

const char* CUDTException::getErrorMessage() const noexcept { return MessageFor(major_, minor_); }

// The zeroed storage has family 0, for which port() answers 0 and setPort() changes nothing.
SocketAddress::SocketAddress() : length_(sizeof(sockaddr_in6)) {
  std::memset(&storage_, 0, sizeof(storage_));
}

SocketAddress::SocketAddress(const sockaddr* address, socklen_t length) : SocketAddress() {
  if (address == nullptr) return;
  // Callers may pass the size of a larger structure such as sockaddr_storage; the copy is cut to
  // the 28 bytes held here.
  if (length > static_cast<socklen_t>(sizeof(storage_))) length = sizeof(storage_);
  std::memcpy(&storage_, address, length);
  // The length follows from the copied family, not from the argument: an IPv4 address passed with
  // length 28 still ends up with 16, the size a system call expects for it.
  length_ = family() == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

SocketAddress SocketAddress::FromIPv4(uint32_t hostOrderAddress, uint16_t port) {
  SocketAddress address;
  // Must come before setPort(), which looks at the family to find the field to write.
  address.setFamily(AF_INET);
  address.storage_.sin.sin_addr.s_addr = htonl(hostOrderAddress);
  address.setPort(port);
  return address;
}

uint16_t SocketAddress::port() const {
  if (family() == AF_INET) return ntohs(storage_.sin.sin_port);
  if (family() == AF_INET6) return ntohs(storage_.sin6.sin6_port);
  return 0;
}

void SocketAddress::setPort(uint16_t port) {
  if (family() == AF_INET) storage_.sin.sin_port = htons(port);
  if (family() == AF_INET6) storage_.sin6.sin6_port = htons(port);
}

// Leaves the other bytes alone. The port lies at the same offset in both families and so survives
// a change of family.
void SocketAddress::setFamily(int family) {
  storage_.sa.sa_family = static_cast<sa_family_t>(family);
  length_ = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

bool AverageBufferSize::isSampleDue(TimePoint now) const {
  return Clock::ToMilliseconds(now - lastSample_) >= 25;
}

void AverageBufferSize::update(TimePoint now, int packets, int bytes, int timespanMs) {
  // Both values depend on the previous sample time, so they are taken before lastSample_ is
  // overwritten.
  const bool first = lastSample_.IsZero();
  const int64_t elapsedMs = Clock::ToMilliseconds(now - lastSample_);
  lastSample_ = now;
  // The first sample has nothing to be averaged with, and beyond 1000 ms the old value's weight,
  // 1000 - e, would turn negative, so the new values replace the average outright.
  if (first || elapsedMs > 1000) {
    packets_ = packets;
    bytes_ = bytes;
    timespanMs_ = timespanMs;
    return;
  }
  // The elapsed milliseconds are the new sample's weight out of 1000. After 100 ms, an average of
  // 50 packets and a sample of 100 give (900 * 50 + 100 * 100) / 1000 = 55.
  const double e = static_cast<double>(elapsedMs);
  packets_ = ((1000 - e) * packets_ + e * packets) / 1000;
  bytes_ = ((1000 - e) * bytes_ + e * bytes) / 1000;
  timespanMs_ = ((1000 - e) * timespanMs_ + e * timespanMs) / 1000;
}

void InputRateEstimator::update(TimePoint time, int packets, int bytes) {
  // A period of 0 switches the estimator off and leaves the last rate standing.
  if (periodUs_ == 0) return;
  // The first call only opens the window; its packets and bytes are not counted.
  if (start_.IsZero()) {
    start_ = time;
    return;
  }
  if (time < start_) return;
  packets_ += packets;
  bytes_ += bytes;
  // While the period is below one second, more than 2000 packets close the window early, so that a
  // fast sender replaces the preset rate sooner. Once a rate has been computed the period is one
  // second, and this shortcut no longer applies unless setPeriod() shortens it again.
  const bool early = periodUs_ < 1000000 && packets_ > 2000;
  const int64_t elapsedUs = Clock::ToMicroseconds(time - start_);
  if (!early && elapsedUs <= static_cast<int64_t>(periodUs_)) return;
  // A burst that arrives all at one instant gives no rate yet: it is counted into the next.
  if (elapsedUs <= 0) return;
  // The sum is widened to 64 bits because the factor 1000000 would overflow an int after about 2
  // kB. For 100 packets with 131600 bytes over 800000 µs: (131600 + 100 * 44) * 1000000 / 800000 =
  // 170000 bytes per second.
  rateBps_ = static_cast<int>((static_cast<int64_t>(bytes_) +
                               static_cast<int64_t>(packets_) * headerSize_) *
                              1000000 / elapsedUs);
  packets_ = 0;
  bytes_ = 0;
  start_ = time;
  periodUs_ = 1000000;
}

// The samples form a ring: first_ is the oldest slot, start_ the time at which its period begins,
// current_ the slot being filled. first_ and start_ have to move together, or later samples land
// in the wrong period. The rate is recomputed only when a new period opens; until then samples
// just add up.
void SendRateEstimator::addSample(TimePoint time, int packets, int bytes) {
  const int64_t elapsedMs = Clock::ToMilliseconds(time - start_);
  const int64_t d = elapsedMs / 100;
  // After two full window lengths the history is worthless, so the ring restarts. start_ moves by
  // whole periods to keep the 100 ms grid: 2350 ms gives d = 23, start_ advances 2300 ms, and the
  // sample falls 50 ms into slot 0.
  if (d >= 20) {
    for (int i = first_;; i = (i + 1) % 10) {
      samples_[i] = Sample();
      if (i == current_) break;
    }
    first_ = current_ = 0;
    rateBps_ = 0;
    start_ += Clock::FromMilliseconds(d * 100);
  } else if (elapsedMs >= 1100 && d > 10) {
    // Each pass drops the oldest period and advances start_ by its 100 ms.
    for (int64_t i = 0; i < d - 10; ++i) {
      samples_[first_] = Sample();
      first_ = (first_ + 1) % 10;
      start_ += Clock::FromMilliseconds(100);
      current_ = (current_ + 1) % 10;
    }
  }
  const int index = static_cast<int>((first_ + Clock::ToMilliseconds(time - start_) / 100) % 10);
  if (index == current_) {
    samples_[current_].packets += packets;
    samples_[current_].bytes += bytes;
    return;
  }
  int64_t totalPackets = 0;
  int64_t totalBytes = 0;
  int periods = 0;
  bool counting = false;
  // Runs before current_ moves on, so the period just finished is included and the new sample is
  // not. Empty periods before the first data are left out of the divisor, which keeps a fresh
  // start from diluting the rate; empty ones after it count.
  for (int i = first_;; i = (i + 1) % 10) {
    if (samples_[i].packets > 0 || samples_[i].bytes > 0) counting = true;
    if (counting) {
      ++periods;
      totalPackets += samples_[i].packets;
      totalBytes += samples_[i].bytes;
    }
    if (i == current_) break;
  }
  // Each packet adds 16 bytes to its payload. Five periods with 100 packets and 131600 bytes give
  // 133200 * 1000 / 500 = 266400 bytes per second.
  rateBps_ = periods > 0 ? static_cast<int>((totalPackets * 16 + totalBytes) * 1000 /
                                            (static_cast<int64_t>(periods) * 100))
                         : 0;
  current_ = (current_ + 1) % 10;
  samples_[current_] = Sample();
  if (d >= 10) {
    first_ = (first_ + 1) % 10;
    start_ += Clock::FromMilliseconds(100);
  }
  samples_[current_].packets = packets;
  samples_[current_].bytes = bytes;
}

int SendRateEstimator::currentRate() const {
  const Sample& s = samples_[current_];
  // Weights the finished rate by 15/16 and the open period by 1/16, with the factor 10 scaling 100
  // ms to a second. At a rate of 160000, an open sample of 10 packets and 15840 bytes gives
  // (2400000 + 160000) / 16 = 160000; an open sample that is still empty gives 150000.
  return static_cast<int>((static_cast<int64_t>(rateBps_) * 15 +
                           (static_cast<int64_t>(s.packets) * 16 + s.bytes) * 10) /
                          16);
}

void addressToWords(const SocketAddress& address, uint32_t words[4]) {
  // The unused words must be zero: wordsToAddress recognises a plain IPv4 address by its last
  // three words being zero.
  words[0] = words[1] = words[2] = words[3] = 0;
  if (address.family() == AF_INET) {
    std::memcpy(&words[0], &address.sin().sin_addr, 4);
  } else if (address.family() == AF_INET6) {
    std::memcpy(words, &address.sin6().sin6_addr, 16);
  }
}

bool isIPv4Mapped(const uint8_t bytes[16]) {
  for (int i = 0; i < 10; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[10] == 0xFF && bytes[11] == 0xFF;
}

// The peer's address decides the form of the result, and the words only supply the bytes. The
// target's port is not touched. Bytes are copied as they lie in memory, with no change of byte
// order.
void wordsToAddress(SocketAddress& target, const uint32_t words[4], const SocketAddress& peer) {
  target.setFamily(peer.family());
  uint8_t* ipv6 = nullptr;
  if (peer.family() == AF_INET6) {
    ipv6 = reinterpret_cast<uint8_t*>(&target.sin6().sin6_addr);
    const uint8_t* peerBytes = reinterpret_cast<const uint8_t*>(&peer.sin6().sin6_addr);
    // A genuine IPv6 peer sends all sixteen bytes, so they are taken as they are.
    if (!isIPv4Mapped(peerBytes)) {
      std::memcpy(ipv6, words, 16);
      return;
    }
    // The peer is IPv4 seen through an IPv6 socket: the mapped prefix is written here, and the
    // last four bytes follow once the IPv4 address is found.
    std::memset(ipv6, 0, 10);
    ipv6[10] = ipv6[11] = 0xFF;
  }
  const uint8_t* wordBytes = reinterpret_cast<const uint8_t*>(words);
  uint32_t ipv4 = 0;
  // The IPv4 address may come in either of two layouts: mapped, with the address in the last word,
  // or plain, in the first word. All-zero words match the second and give 0.0.0.0.
  if (words[0] == 0 && words[1] == 0 && isIPv4Mapped(wordBytes)) {
    ipv4 = words[3];
  } else if (words[1] == 0 && words[2] == 0 && words[3] == 0) {
    ipv4 = words[0];
  } else {
    char halves[64];
    std::snprintf(halves, sizeof(halves), "%x:%x:%x:%x:%x:%x:%x:%x", words[0] & 0xFFFF,
                  words[0] >> 16, words[1] & 0xFFFF, words[1] >> 16, words[2] & 0xFFFF,
                  words[2] >> 16, words[3] & 0xFFFF, words[3] >> 16);
    SRT_LOG(logs::in.error) << "pton: IPE or net error: can't determine IPv4 carryover format: "
                            << halves;
    // Removes the mapped prefix again; as ipv4 is still 0, the target becomes the all-zero
    // address.
    if (ipv6 != nullptr) ipv6[10] = ipv6[11] = 0;
  }
  if (ipv6 != nullptr) {
    std::memcpy(ipv6 + 12, &ipv4, 4);
  } else {
    std::memcpy(&target.sin().sin_addr, &ipv4, 4);
  }
}

// `family` selects the fields for both addresses and is not checked against their own families.
// For IPv6 the flow information and scope id do not take part.
bool sameAddress(const SocketAddress& a, const SocketAddress& b, int family) {
  if (family == AF_INET) {
    return a.sin().sin_port == b.sin().sin_port &&
           a.sin().sin_addr.s_addr == b.sin().sin_addr.s_addr;
  }
  return a.sin6().sin6_port == b.sin6().sin6_port &&
         std::memcmp(&a.sin6().sin6_addr, &b.sin6().sin6_addr, 16) == 0;
}

void digestText(const char* text, uint8_t digest[16]) {
  Md5 md5;
  md5.Append(reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
  md5.Finish(digest);
}

bool ParseConfigText(const std::string& text, FilterConfig& config) {
  std::vector<std::string> items;
  Split(text, ',', items);
  if (items.empty()) return false;
  config.typeName = items[0];
  for (size_t i = 1; i < items.size(); ++i) {
    std::vector<std::string> fields;
    Split(items[i], ':', fields);
    if (fields.size() != 2) return false;
    // An item with an empty value passes as well formed but stores nothing, so a value already in
    // `config` stays. A repeated key takes its last non-empty value.
    if (!fields[1].empty()) config.parameters[fields[0]] = fields[1];
  }
  return true;
}

std::string addressText(const SocketAddress& address) {
  char text[64];
  if (address.family() == AF_INET) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address.sin().sin_addr);
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
  }
  if (address.family() == AF_INET6) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address.sin6().sin6_addr);
    std::string out;
    for (int i = 0; i < 16; ++i) {
      // Zero bytes are skipped, so 2001:db8::1 prints as "20:1:d:b8:1"; this is a label for
      // people, and different addresses can share it.
      if (b[i] == 0) continue;
      if (!out.empty()) out += ':';
      std::snprintf(text, sizeof(text), "%x", b[i]);
      out += text;
    }
    return out;
  }
  return "(unsupported sockaddr type)";
}

std::string socketStatusName(int status) {
  static const char* const names[] = {"INIT",      "OPENED", "LISTENING", "CONNECTING", "CONNECTED",
                                      "BROKEN",    "CLOSING", "CLOSED",   "NONEXIST"};
  return NameFromTable(names, 9, status - 1, "???");
}

std::string memberStatusName(int status) {
  static const char* const names[] = {"PENDING", "IDLE", "RUNNING", "BROKEN"};
  return NameFromTable(names, 4, status, "???");
}

std::string connectStatusName(int status) {
  switch (status) {
    case 0: return "ACCEPTED";
    case 1: return "INDUCED/CONCLUDING";
    case 2: return "RENDEZVOUS (HSv5)";
    case 3: return "MISSING HANDSHAKE";
    case 10: return "RUNNING";
    case -2: return "AGAIN";
    default: return "REJECTED";
  }
}

std::string controlTypeName(int type, int extendedType) {
  static const char* const names[] = {"handshake", "keepalive", "ack",    "lossreport", "cgwarning",
                                      "shutdown",  "ackack",    "dropreq", "peererror"};
  static const char* const extNames[] = {"EXT:none",  "EXT:hsreq",   "EXT:hsrsp",
                                         "EXT:kmreq", "EXT:kmrsp",   "EXT:sid",
                                         "EXT:congctl", "EXT:filter", "EXT:group"};
  // `extendedType` matters only for UMSG_EXT; for other types it is ignored.
  if (type == UMSG_EXT) return NameFromTable(extNames, 9, extendedType, "EXT:unknown");
  return NameFromTable(names, 9, type, "unknown");
}

std::string eventName(int event) {
  static const char* const names[] = {"init",       "ack",  "ackack",  "lossreport", "checktimer",
                                      "send",       "receive", "custom", "sync"};
  return NameFromTable(names, 9, event, "UNKNOWN");
}

std::ostream& epollFlagsText(std::ostream& out, int flags, int edgeFlags) {
  static const struct {
    int flag;
    const char* name;
  } epollNames[] = {{1, "R"}, {4, "W"}, {8, "E"}, {16, "U"}};
  bool any = false;
  for (const auto& entry : epollNames) {
    if ((flags & entry.flag) == 0) continue;
    any = true;
    // "^" marks an event that is also set in `edgeFlags`: flags 5 with edge flags 4 print
    // "[R][^W]".
    out << '[' << ((edgeFlags & entry.flag) != 0 ? "^" : "") << entry.name << ']';
  }
  if (!any) out << "[]";
  return out;
}

std::string lossRangesText(const std::vector<std::pair<int32_t, int32_t>>& ranges) {
  std::string out = "[ ";
  for (const auto& range : ranges) {
    out += '%';
    out += std::to_string(range.first);
    const int32_t distance = SeqNo::offset(range.first, range.second);
    // The number after "+" is the distance from the first sequence number, not the last number
    // itself: a range from 10 with an offset of 4 prints as "%10+4".
    if (distance > 1) {
      out += '+';
      out += std::to_string(distance);
    }
    out += ' ';
  }
  out += ']';
  return out;
}

// Id 0 yields an empty text, so a log line without a socket carries no prefix.
std::string connectionIdText(int32_t socketId) {
  // The form of a group's prefix, "@" id ":".
  return socketId == 0 ? std::string() : GroupPrefix(socketId);
}

}  // namespace srt
