// The small shared pieces of the SRT library: its one error type, CUDTException, with the
// texts of its codes; the socket address; the size and rate estimators the buffers feed; the
// conversions between a socket address and the four address words of a handshake; the
// parser of "type,key:value,..." configuration texts; and the names of statuses, control
// messages and events that log lines print.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "srtcore/clock.h"

namespace srt {

// (major, minor): 1 connection set-up, 2 connection, 3 system resources, 4 file system,
// 5 operation not supported, 6 try again, 7 peer error; -1 unknown.
class CUDTException : public std::exception {
 public:
  // A system error of -1 takes the calling thread's last system error (errno).
  explicit CUDTException(int major = 0, int minor = 0, int systemError = -1);

  const char* what() const noexcept override;
  // The text of the code; "UNDEFINED ERROR" for a code outside the table.
  const char* getErrorMessage() const noexcept;
  std::string getErrorString() const { return getErrorMessage(); }
  // major * 1000 + minor, as 5004 for (5, 4).
  int GetErrorCode() const { return major_ * 1000 + minor_; }
  int getMajor() const { return major_; }
  int getMinor() const { return minor_; }
  int getErrno() const { return systemError_; }
  void clear() { major_ = minor_ = systemError_ = 0; }

  static const char* MessageFor(int major, int minor);

 private:
  int major_;
  int minor_;
  int systemError_;
  std::string message_;
  std::string apiName_;
  std::string debugText_;
};

// An IPv4 or IPv6 socket address in 28 bytes of storage and its length (16 or 28; 28 while
// the family is unset).
class SocketAddress {
 public:
  SocketAddress();
  SocketAddress(const sockaddr* address, socklen_t length);
  static SocketAddress FromIPv4(uint32_t hostOrderAddress, uint16_t port);

  int family() const { return storage_.sa.sa_family; }
  uint16_t port() const;  // host order
  void setPort(uint16_t port);
  sockaddr* get() { return &storage_.sa; }
  const sockaddr* get() const { return &storage_.sa; }
  socklen_t size() const { return length_; }
  void setSize(socklen_t length) { length_ = length; }
  sockaddr_in& sin() { return storage_.sin; }
  const sockaddr_in& sin() const { return storage_.sin; }
  sockaddr_in6& sin6() { return storage_.sin6; }
  const sockaddr_in6& sin6() const { return storage_.sin6; }
  // Sets the family and the length that goes with it.
  void setFamily(int family);

 private:
  union Storage {
    sockaddr sa;
    sockaddr_in sin;
    sockaddr_in6 sin6;
  } storage_;
  socklen_t length_;
};

// A configuration text "TYPE,key:value,...": the type and its parameters, and the bytes the
// type's filter adds to each packet (known once the type is looked up).
struct FilterConfig {
  std::string typeName;
  std::map<std::string, std::string> parameters;
  size_t extraHeaderSize = 0;
};

// Smoothed packets, bytes and time span of a buffer, sampled at most every 25 ms.
class AverageBufferSize {
 public:
  bool isSampleDue(TimePoint now) const;
  void update(TimePoint now, int packets, int bytes, int timespanMs);
  double packets() const { return packets_; }
  double bytes() const { return bytes_; }
  double timespanMs() const { return timespanMs_; }

 private:
  TimePoint lastSample_;
  double bytes_ = 0;
  double packets_ = 0;
  double timespanMs_ = 0;
};

// The rate at which the application hands data to a send buffer, in bytes per second with a
// fixed header size per packet.
class InputRateEstimator {
 public:
  static constexpr int HEADER_SIZE = 44;

  void setPeriod(uint64_t periodUs) { periodUs_ = periodUs; }
  uint64_t period() const { return periodUs_; }
  void update(TimePoint time, int packets, int bytes);
  int getRate() const { return rateBps_; }

 private:
  int packets_ = 0;
  int bytes_ = 0;
  TimePoint start_;
  uint64_t periodUs_ = 500000;
  int rateBps_ = 125000000;
  int headerSize_ = HEADER_SIZE;
};

// The send rate over ten samples of 100 ms.
class SendRateEstimator {
 public:
  explicit SendRateEstimator(TimePoint start) : start_(start) {}
  void addSample(TimePoint time, int packets, int bytes);
  int currentRate() const;
  int rate() const { return rateBps_; }

 private:
  struct Sample {
    int packets = 0;
    int bytes = 0;
  };
  Sample samples_[10];
  TimePoint start_;
  int first_ = 0;
  int current_ = 0;
  int rateBps_ = 0;
};

// The address as the four address words of a handshake: IPv4 in the first word (its bytes as
// they lie in memory), IPv6 all sixteen bytes.
void addressToWords(const SocketAddress& address, uint32_t words[4]);
// The address carried in a handshake's words, in the peer's family.
void wordsToAddress(SocketAddress& target, const uint32_t words[4], const SocketAddress& peer);
bool isIPv4Mapped(const uint8_t bytes[16]);
bool sameAddress(const SocketAddress& a, const SocketAddress& b, int family);
// The MD5 digest of a zero-terminated text, without the terminator.
void digestText(const char* text, uint8_t digest[16]);
// False for an empty text or an item that is not exactly "key:value"; what was read before
// stays in `config`.
bool ParseConfigText(const std::string& text, FilterConfig& config);
// IPv4 dotted; IPv6 its non-zero bytes in hexadecimal joined by ":".
std::string addressText(const SocketAddress& address);
std::string socketStatusName(int status);
std::string memberStatusName(int status);
std::string connectStatusName(int status);
std::string controlTypeName(int type, int extendedType);
std::string eventName(int event);
std::ostream& epollFlagsText(std::ostream& out, int flags, int edgeFlags);
std::string lossRangesText(const std::vector<std::pair<int32_t, int32_t>>& ranges);
std::string connectionIdText(int32_t socketId);

}  // namespace srt
