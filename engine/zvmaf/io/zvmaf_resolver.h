// zvmaf::Resolver: turns a host text and a port or service text into an ordered list of IPv4
// and IPv6 end points and orders or narrows that list by an IP-stack preference. It also owns
// the vocabulary of IP-stack preferences and stacks, converts end points to and from socket
// addresses and boost.asio end points, tests address texts (the foundation's
// zvmaf/common/zvmaf_ip_address.h, which the URI parser shares), and writes the texts the
// engine's logs print. The socket sessions, the transports and the router use it. Resolution
// is synchronous on the caller's thread; a failed lookup is an empty list, not a status.
#pragma once

#include <sys/socket.h>
#include <netinet/in.h>

#include <cstdint>
#include <list>
#include <string>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

namespace zvmaf {

class Resolver {
 public:
  static constexpr uint32_t MAGIC = 0x52534C56;  // 'RSLV'

  // How a URL orders or narrows resolved addresses.
  enum IPStackPreference : int32_t {
    IPSTACK_PREFERENCE_UNKNOWN = -1,
    IPSTACK_PREFERENCE_UNSET = 0,
    IPSTACK_PREFERENCE_DUAL = 0x4455414C,            // IPv6 first, then the others
    IPSTACK_PREFERENCE_IPV4_ONLY = 0x49503400,
    IPSTACK_PREFERENCE_IPV4_PREFERRED = 0x49503450,
    IPSTACK_PREFERENCE_IPV6_ONLY = 0x49503600,
    IPSTACK_PREFERENCE_IPV6_PREFERRED = 0x49503650,
    IPSTACK_PREFERENCE_SYSTEM = 0x53595354,
  };
  enum IPStack : int32_t {
    IPSTACK_UNKNOWN = -1,
    IPSTACK_UNSET = 0,
    IPSTACK_IPV4 = 0x49505634,
    IPSTACK_IPV6 = 0x49505636,
  };

  // One resolved address.
  class EndPoint {
   public:
    // A socket-address holder large enough for either family.
    class SAStorage {
     public:
      SAStorage() { ConstructorInit(); }
      SAStorage(const SAStorage&) = default;
      SAStorage& operator=(const SAStorage&) = default;
      virtual ~SAStorage();
      void ConstructorInit() const;
      struct sockaddr* GetSockAddrPtr() { return reinterpret_cast<struct sockaddr*>(&storage); }

      struct sockaddr_storage storage = {};
      int32_t addrLen = 0;
      int32_t ipStack = IPSTACK_UNSET;
      uint32_t magic_ = MAGIC;
    };

    EndPoint() { ConstructorInit(); }
    EndPoint(const EndPoint&) = default;
    EndPoint& operator=(const EndPoint&) = default;
    ~EndPoint();
    void ConstructorInit() const;

    void Set(const boost::asio::ip::address& address, int32_t port);
    void Set(const struct sockaddr_in& address);
    void Set(const struct sockaddr_in6& address);
    void Set(const struct sockaddr* address);
    void Clear();
    // `length` is the room on entry and the length used on return.
    bool ToSockAddr(struct sockaddr* destination, int32_t* length) const;
    bool ToSockAddr(struct sockaddr_storage* destination, int32_t* length) const;
    bool ToSAStorage(SAStorage& storage) const;
    bool GetTCPEndpoint(boost::asio::ip::tcp::endpoint& out) const;
    bool GetUDPEndpoint(boost::asio::ip::udp::endpoint& out) const;
    std::string ToHostPortString() const;
    std::string ToString() const;

    int32_t ipStack = IPSTACK_UNSET;
    std::string host;
    int32_t port = 0;
    bool loopBack = false;
    bool multicast = false;
    bool unspecified = false;
    uint32_t magic_ = MAGIC;
  };

  // The result of one resolution.
  class Output {
   public:
    Output() { ConstructorInit(); }
    Output(const Output&) = default;
    Output& operator=(const Output&) = default;
    ~Output();
    void ConstructorInit() const;
    void Clear();

    std::string host;
    std::string service;
    std::list<EndPoint> results;
    uint32_t magic_ = MAGIC;
  };

  // Filter of a result list: fill the fields, then call ConstructorInit.
  class Validator {
   public:
    Validator() { ConstructorInit(); }
    Validator(const Validator&) = default;
    Validator& operator=(const Validator&) = default;
    ~Validator();
    void ConstructorInit() const;
    static void Filter(const Validator& validator, std::list<EndPoint>& results);

    int32_t preference = IPSTACK_PREFERENCE_UNSET;
    bool requireIPStack = false;
    bool allowZeroPort = false;
    uint32_t magic_ = MAGIC;
  };

  static bool IsValidIPStackPreference(int32_t preference);
  static const char* IPStackPreferenceToString(int32_t preference);
  static int32_t IPStackPreferenceFromString(const char* text);
  static int32_t IPStackPreferenceFromString(const std::string& text);
  static bool IsValidIPStack(int32_t stack);
  static const char* IPStackToString(int32_t stack);
  static int32_t IPStackFromString(const char* text);
  static int32_t IPStackFromString(const std::string& text);

  static bool IsValidIPAddress(int32_t stack, const char* text);
  static bool IsValidIPAddress(int32_t stack, const std::string& text);
  static bool IsIPv4Address(const char* text);
  static bool IsIPv4Address(const std::string& text);
  static bool IsIPv6Address(const char* text);
  static bool IsIPv6Address(const std::string& text);
  static bool IsAnyAddress(const char* text);
  static bool IsAnyAddress(const std::string& text);
  static bool IsAnyAddressOrEmpty(const char* text);
  static bool IsAnyAddressOrEmpty(const std::string& text);
  // The compressed lower-case form, or the empty text when the text is no IPv6 address.
  static std::string NormalizeIPv6Address(const std::string& text);
  static void NormalizeIPv6Address(std::string& out, const std::string& text);
  static std::string ToCanonicalIPv6Address(const std::string& text);

  static std::string AddressToString(const boost::asio::ip::address& address, const char* port,
                                     const char* protocol);
  static std::string TCPEndpointToString(const boost::asio::ip::tcp::endpoint& endpoint);
  static std::string UDPEndpointToString(const boost::asio::ip::udp::endpoint& endpoint);

  // A null or empty host resolves the IPv4 and IPv6 wildcard addresses.
  static int32_t Resolve(Output& output, const char* host, const char* service);
  static int32_t Resolve(Output& output, const std::string& host, const std::string& service);
  static int32_t Resolve(Output& output, const char* host, int32_t port);
  static int32_t Resolve(Output& output, const std::string& host, int32_t port);
  static int32_t ResolveOne(const Validator& validator, Output& output, const char* host,
                            const char* service);
  static int32_t ResolveOne(const Validator& validator, Output& output, const std::string& host,
                            const std::string& service);
  static int32_t ResolveOne(const Validator& validator, Output& output, const char* host,
                            int32_t port);
  static int32_t ResolveOne(const Validator& validator, Output& output, const std::string& host,
                            int32_t port);
  // The core: -12 for a null host, -1004 for an empty one, 0 otherwise.
  static int32_t ResolveActual(Output& output, const char* host, const char* service);

  static std::string OutputToString(const Output& output);
};

}  // namespace zvmaf
