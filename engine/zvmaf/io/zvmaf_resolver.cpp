#include "zvmaf/io/zvmaf_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "zvmaf/common/zvmaf_compat_inet.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_ip_address.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {

namespace {

namespace S = ::zvmaf::String;

bool EqualsAny(const char* text, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (S::CaseIsEqual(text, w)) return true;
  }
  return false;
}

bool StartsAny(const char* text, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (S::CaseStartsWith(text, w)) return true;
  }
  return false;
}

void SetFlags(Resolver::EndPoint& e, const boost::asio::ip::address& a) {
  if (a.is_v4()) {
    const uint32_t v = a.to_v4().to_uint();
    e.loopBack = (v >> 24) == 127;
    e.multicast = (v >> 28) == 0xE;
    e.unspecified = v == 0;
  } else {
    const auto bytes = a.to_v6().to_bytes();
    e.loopBack = a.to_v6().is_loopback();
    e.multicast = bytes[0] == 0xFF;
    e.unspecified = a.to_v6().is_unspecified();
  }
}

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Records.

Resolver::EndPoint::SAStorage::~SAStorage() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
void Resolver::EndPoint::SAStorage::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

Resolver::EndPoint::~EndPoint() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
void Resolver::EndPoint::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void Resolver::EndPoint::Clear() {
  ipStack = IPSTACK_UNSET;
  host.clear();
  port = 0;
  loopBack = false;
  multicast = false;
  unspecified = false;
}

void Resolver::EndPoint::Set(const boost::asio::ip::address& address, int32_t portNumber) {
  Clear();
  port = portNumber;
  ipStack = address.is_v4() ? IPSTACK_IPV4 : IPSTACK_IPV6;
  host = address.to_string();
  if (ipStack == IPSTACK_IPV6) {
    const std::string normalised = NormalizeIPv6Address(host);
    if (!normalised.empty()) host = normalised;
  }
  SetFlags(*this, address);
}

void Resolver::EndPoint::Set(const struct sockaddr_in& address) {
  Set(reinterpret_cast<const struct sockaddr*>(&address));
}

void Resolver::EndPoint::Set(const struct sockaddr_in6& address) {
  Clear();
  boost::asio::ip::address_v6::bytes_type bytes;
  std::memcpy(bytes.data(), &address.sin6_addr, bytes.size());
  Set(boost::asio::ip::address(boost::asio::ip::address_v6(bytes, address.sin6_scope_id)),
      ntohs(address.sin6_port));
}

void Resolver::EndPoint::Set(const struct sockaddr* address) {
  Clear();
  if (address == nullptr) return;
  char text[65] = {};
  int32_t portNumber = 0;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(address);
    if (Compat::InetNtoP(AF_INET, &in->sin_addr, text, 22) == nullptr) return;
    portNumber = ntohs(in->sin_port);
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(address);
    if (Compat::InetNtoP(AF_INET6, &in6->sin6_addr, text, 65) == nullptr) return;
    portNumber = ntohs(in6->sin6_port);
  } else {
    return;
  }
  boost::system::error_code ec;
  boost::asio::ip::address parsed = boost::asio::ip::make_address_v6(text, ec);
  if (ec) {
    ec.clear();
    parsed = boost::asio::ip::make_address_v4(text, ec);
  }
  if (ec) return;
  Set(parsed, portNumber);
}

bool Resolver::EndPoint::ToSockAddr(struct sockaddr* destination, int32_t* length) const {
  if (destination == nullptr || length == nullptr) return false;
  if (ipStack == IPSTACK_IPV4) {
    if (*length < static_cast<int32_t>(sizeof(struct sockaddr_in))) return false;
    auto* in = reinterpret_cast<struct sockaddr_in*>(destination);
    std::memset(in, 0, sizeof(*in));
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    if (!host.empty() && Compat::InetPToN(AF_INET, host.c_str(), &in->sin_addr) != 1) return false;
    *length = sizeof(struct sockaddr_in);
    return true;
  }
  if (ipStack == IPSTACK_IPV6) {
    if (*length < static_cast<int32_t>(sizeof(struct sockaddr_in6))) return false;
    auto* in6 = reinterpret_cast<struct sockaddr_in6*>(destination);
    std::memset(in6, 0, sizeof(*in6));
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    const bool any = host.empty() || host == "::" || NormalizeIPv6Address(host) == "::";
    if (!any && Compat::InetPToN(AF_INET6, host.c_str(), &in6->sin6_addr) != 1) return false;
    *length = sizeof(struct sockaddr_in6);
    return true;
  }
  return false;
}

bool Resolver::EndPoint::ToSockAddr(struct sockaddr_storage* destination, int32_t* length) const {
  if (length == nullptr) return false;
  *length = sizeof(struct sockaddr_storage);
  return ToSockAddr(reinterpret_cast<struct sockaddr*>(destination), length);
}

bool Resolver::EndPoint::ToSAStorage(SAStorage& storage) const {
  storage.ipStack = ipStack;
  storage.addrLen = sizeof(storage.storage);
  return ToSockAddr(storage.GetSockAddrPtr(), &storage.addrLen);
}

namespace {

bool ParseNumericAddress(const std::string& host, boost::asio::ip::address& out) {
  boost::system::error_code ec;
  out = boost::asio::ip::make_address_v6(host, ec);
  if (!ec) return true;
  ec.clear();
  out = boost::asio::ip::make_address_v4(host, ec);
  return !ec;
}

}  // namespace

bool Resolver::EndPoint::GetTCPEndpoint(boost::asio::ip::tcp::endpoint& out) const {
  boost::asio::ip::address a;
  if (!ParseNumericAddress(host, a)) return false;
  out = boost::asio::ip::tcp::endpoint(a, static_cast<uint16_t>(port & 0xFFFF));
  return true;
}

bool Resolver::EndPoint::GetUDPEndpoint(boost::asio::ip::udp::endpoint& out) const {
  boost::asio::ip::address a;
  if (!ParseNumericAddress(host, a)) return false;
  out = boost::asio::ip::udp::endpoint(a, static_cast<uint16_t>(port & 0xFFFF));
  return true;
}

std::string Resolver::EndPoint::ToHostPortString() const {
  if (ipStack == IPSTACK_IPV6 && !host.empty()) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

std::string Resolver::EndPoint::ToString() const {
  return ToHostPortString() + " IPStack:" + IPStackToString(ipStack) + " LoopBack:" +
         YesNo(loopBack) + " MCast:" + YesNo(multicast) + " UnSpec:" + YesNo(unspecified);
}

Resolver::Output::~Output() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}
void Resolver::Output::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
void Resolver::Output::Clear() {
  host.clear();
  service.clear();
  results.clear();
}

Resolver::Validator::~Validator() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
void Resolver::Validator::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void Resolver::Validator::Filter(const Validator& validator, std::list<EndPoint>& results) {
  validator.ConstructorInit();
  int32_t first = IPSTACK_UNSET;
  bool exclusive = false;
  switch (validator.preference) {
    case IPSTACK_PREFERENCE_IPV4_PREFERRED: first = IPSTACK_IPV4; break;
    case IPSTACK_PREFERENCE_IPV6_PREFERRED:
    case IPSTACK_PREFERENCE_DUAL: first = IPSTACK_IPV6; break;
    case IPSTACK_PREFERENCE_IPV4_ONLY:
      first = IPSTACK_IPV4;
      exclusive = true;
      break;
    case IPSTACK_PREFERENCE_IPV6_ONLY:
      first = IPSTACK_IPV6;
      exclusive = true;
      break;
    default: break;
  }
  auto acceptable = [&validator](const EndPoint& e) {
    if (validator.requireIPStack && e.ipStack != IPSTACK_IPV4 && e.ipStack != IPSTACK_IPV6) {
      return false;
    }
    return !e.host.empty() && e.port >= 0 && (e.port != 0 || validator.allowZeroPort);
  };
  std::list<EndPoint> kept;
  for (const EndPoint& e : results) {
    if (acceptable(e) && (first == IPSTACK_UNSET || e.ipStack == first)) kept.push_back(e);
  }
  if (first != IPSTACK_UNSET && !exclusive) {
    for (const EndPoint& e : results) {
      if (acceptable(e) && e.ipStack != first) kept.push_back(e);
    }
  }
  results.swap(kept);
}

// ---------------------------------------------------------------------------------------
// Names.

bool Resolver::IsValidIPStackPreference(int32_t preference) {
  return preference != IPSTACK_PREFERENCE_UNSET && preference != IPSTACK_PREFERENCE_UNKNOWN;
}

const char* Resolver::IPStackPreferenceToString(int32_t preference) {
  switch (preference) {
    case IPSTACK_PREFERENCE_UNSET: return "UNSET";
    case IPSTACK_PREFERENCE_DUAL: return "ipdual";
    case IPSTACK_PREFERENCE_IPV4_ONLY: return "ipv4only";
    case IPSTACK_PREFERENCE_IPV4_PREFERRED: return "ipv4pref";
    case IPSTACK_PREFERENCE_IPV6_ONLY: return "ipv6only";
    case IPSTACK_PREFERENCE_IPV6_PREFERRED: return "ipv6pref";
    case IPSTACK_PREFERENCE_SYSTEM: return "ipsystem";
    case IPSTACK_PREFERENCE_UNKNOWN: return "UNKNOWN";
    default:
      ZVMAF_ERROR_PRINTF("FIXME!!\n");
      return "INVALID";
  }
}

int32_t Resolver::IPStackPreferenceFromString(const char* text) {
  if (S::IsEmpty(text) || EqualsAny(text, {"IPSTACK_PREFERENCE_UNSET", "IPSTACK_UNSET"}) ||
      StartsAny(text, {"AUTO", "DEF"})) {
    return IPSTACK_PREFERENCE_UNSET;
  }
  if (EqualsAny(text, {"IPSTACK_PREFERENCE_IPV4_PREFERRED", "IPSTACK_IPV4_PREFERRED"}) ||
      StartsAny(text, {"4p", "4-p", "ip4p", "ip4-p", "ipv4p", "ipv4-p"})) {
    return IPSTACK_PREFERENCE_IPV4_PREFERRED;
  }
  if (EqualsAny(text, {"IPSTACK_PREFERENCE_IPV6_PREFERRED", "IPSTACK_IPV6_PREFERRED"}) ||
      StartsAny(text, {"6p", "6-p", "ip6p", "ip6-p", "ipv6p", "ipv6-p"})) {
    return IPSTACK_PREFERENCE_IPV6_PREFERRED;
  }
  if (EqualsAny(text, {"IPSTACK_PREFERENCE_IPV4_ONLY", "IPSTACK_PREFERENCE_IPV4", "IPSTACK_IPV4",
                       "IPSTACK_IPV4_ONLY"}) ||
      StartsAny(text, {"4", "ip4", "ipv4"})) {
    return IPSTACK_PREFERENCE_IPV4_ONLY;
  }
  if (EqualsAny(text, {"IPSTACK_PREFERENCE_IPV6", "IPSTACK_PREFERENCE_IPV6_ONLY", "IPSTACK_IPV6",
                       "IPSTACK_IPV6_ONLY"}) ||
      StartsAny(text, {"6", "ip6", "ipv6"})) {
    return IPSTACK_PREFERENCE_IPV6_ONLY;
  }
  if (EqualsAny(text, {"IPSTACK_PREFERENCE_DUAL", "IPSTACK_DUAL"}) ||
      StartsAny(text, {"dual", "ipdual", "ip-dual"})) {
    return IPSTACK_PREFERENCE_DUAL;
  }
  if (EqualsAny(text, {"IPSTACK_PREFERENCE_SYSTEM", "IPSTACK_PREFERENCE_SYS", "IPSTACK_SYSTEM",
                       "IPSTACK_SYS"}) ||
      StartsAny(text, {"sys", "ips", "ip-s"})) {
    return IPSTACK_PREFERENCE_SYSTEM;
  }
  return IPSTACK_PREFERENCE_UNKNOWN;
}
int32_t Resolver::IPStackPreferenceFromString(const std::string& text) {
  return IPStackPreferenceFromString(text.c_str());
}

bool Resolver::IsValidIPStack(int32_t stack) {
  return stack != IPSTACK_UNSET && stack != IPSTACK_UNKNOWN;
}

const char* Resolver::IPStackToString(int32_t stack) {
  switch (stack) {
    case IPSTACK_UNSET: return "UNSET";
    case IPSTACK_IPV4: return "IPV4";
    case IPSTACK_IPV6: return "IPV6";
    case IPSTACK_UNKNOWN: return "UNKNOWN";
    default:
      ZVMAF_ERROR_PRINTF("FIXME!!\n");
      return "INVALID";
  }
}

int32_t Resolver::IPStackFromString(const char* text) {
  if (S::IsEmpty(text) || EqualsAny(text, {"IPSTACK_UNSET"}) ||
      StartsAny(text, {"UNSET", "AUTO", "DEF"})) {
    return IPSTACK_UNSET;
  }
  if (EqualsAny(text, {"IPSTACK_IPV4"}) || StartsAny(text, {"4", "ip4", "ipv4"})) {
    return IPSTACK_IPV4;
  }
  if (EqualsAny(text, {"IPSTACK_IPV6"}) || StartsAny(text, {"6", "ip6", "ipv6"})) {
    return IPSTACK_IPV6;
  }
  return IPSTACK_UNKNOWN;
}
int32_t Resolver::IPStackFromString(const std::string& text) {
  return IPStackFromString(text.c_str());
}

// ---------------------------------------------------------------------------------------
// Address texts.

bool Resolver::IsValidIPAddress(int32_t stack, const char* text) {
  if (S::IsEmpty(text)) return false;
  if (stack == IPSTACK_IPV4) return IsIPv4Address(text);
  if (stack == IPSTACK_IPV6) return IsIPv6Address(text);
  return false;
}
bool Resolver::IsValidIPAddress(int32_t stack, const std::string& text) {
  return IsValidIPAddress(stack, text.c_str());
}

bool Resolver::IsIPv4Address(const char* text) { return IPAddress::IsIPv4(text); }
bool Resolver::IsIPv4Address(const std::string& text) { return IsIPv4Address(text.c_str()); }
bool Resolver::IsIPv6Address(const char* text) { return IPAddress::IsIPv6(text); }
bool Resolver::IsIPv6Address(const std::string& text) { return IsIPv6Address(text.c_str()); }

bool Resolver::IsAnyAddress(const char* text) {
  return text != nullptr && (std::strcmp(text, "0.0.0.0") == 0 || std::strcmp(text, "::") == 0);
}
bool Resolver::IsAnyAddress(const std::string& text) { return IsAnyAddress(text.c_str()); }
bool Resolver::IsAnyAddressOrEmpty(const char* text) { return S::IsEmpty(text) || IsAnyAddress(text); }
bool Resolver::IsAnyAddressOrEmpty(const std::string& text) {
  return IsAnyAddressOrEmpty(text.c_str());
}

std::string Resolver::NormalizeIPv6Address(const std::string& text) {
  return IPAddress::NormalizeIPv6(text);
}
void Resolver::NormalizeIPv6Address(std::string& out, const std::string& text) {
  out = NormalizeIPv6Address(text);
}
std::string Resolver::ToCanonicalIPv6Address(const std::string& text) {
  return NormalizeIPv6Address(text);
}

std::string Resolver::AddressToString(const boost::asio::ip::address& address, const char* port,
                                      const char* protocol) {
  EndPoint flags;
  SetFlags(flags, address);
  std::string out = address.to_string();
  if (!S::IsEmpty(port)) out.append(":").append(port);
  if (!S::IsEmpty(protocol)) out.append(" Protocol:").append(protocol);
  out.append(" IPStak:").append(address.is_v4() ? "IPV4" : address.is_v6() ? "IPV6" : "UNKNOWN-IPSTACK");
  out.append(" LoopBack:").append(YesNo(flags.loopBack));
  out.append(" MCast:").append(YesNo(flags.multicast));
  out.append(" UnSpec:").append(YesNo(flags.unspecified));
  return out;
}

std::string Resolver::TCPEndpointToString(const boost::asio::ip::tcp::endpoint& endpoint) {
  return AddressToString(endpoint.address(), std::to_string(endpoint.port()).c_str(), "TCP");
}
std::string Resolver::UDPEndpointToString(const boost::asio::ip::udp::endpoint& endpoint) {
  return AddressToString(endpoint.address(), std::to_string(endpoint.port()).c_str(), "UDP");
}

// ---------------------------------------------------------------------------------------
// Resolution.

namespace {

void Lookup(Resolver::Output& output, const char* host, const char* service, int socktype,
            int protocol) {
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  hints.ai_protocol = protocol;
  struct addrinfo* list = nullptr;
  if (::getaddrinfo(host, S::IsEmpty(service) ? nullptr : service, &hints, &list) != 0) return;
  for (const struct addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addr == nullptr) continue;
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    Resolver::EndPoint e;
    e.Set(ai->ai_addr);
    output.results.push_back(e);
  }
  ::freeaddrinfo(list);
}

}  // namespace

int32_t Resolver::ResolveActual(Output& output, const char* host, const char* service) {
  output.Clear();
  if (host == nullptr) return STATUS_NULL_POINTER_DEREFERENCE;
  if (host[0] == '\0') return STATUS_INVALID_PARAMETERS;
  Lookup(output, host, service, SOCK_STREAM, IPPROTO_TCP);
  if (output.results.empty() && !S::IsEmpty(service)) {
    Lookup(output, host, service, SOCK_DGRAM, IPPROTO_UDP);
  }
  return STATUS_SUCCESS;
}

int32_t Resolver::Resolve(Output& output, const char* host, const char* service) {
  int32_t status = STATUS_SUCCESS;
  if (S::IsEmpty(host)) {
    output.Clear();
    Output v4;
    const int32_t s4 = ResolveActual(v4, "0.0.0.0", service);
    if (s4 == STATUS_SUCCESS) output.results.splice(output.results.end(), v4.results);
    Output v6;
    const int32_t s6 = ResolveActual(v6, "::", service);
    if (s6 == STATUS_SUCCESS) output.results.splice(output.results.end(), v6.results);
    status = (s4 == STATUS_SUCCESS || s6 == STATUS_SUCCESS) ? STATUS_SUCCESS : s6;
    if (host != nullptr) output.host = host;
  } else {
    status = ResolveActual(output, host, service);
    output.host = host;
  }
  if (service != nullptr) output.service = service;
  return status;
}
int32_t Resolver::Resolve(Output& output, const std::string& host, const std::string& service) {
  return Resolve(output, host.c_str(), service.c_str());
}
int32_t Resolver::Resolve(Output& output, const char* host, int32_t port) {
  return Resolve(output, host, std::to_string(port).c_str());
}
int32_t Resolver::Resolve(Output& output, const std::string& host, int32_t port) {
  return Resolve(output, host.c_str(), std::to_string(port).c_str());
}

int32_t Resolver::ResolveOne(const Validator& validator, Output& output, const char* host,
                             const char* service) {
  const int32_t status = Resolve(output, host, service);
  Validator::Filter(validator, output.results);
  return status;
}
int32_t Resolver::ResolveOne(const Validator& validator, Output& output, const std::string& host,
                             const std::string& service) {
  return ResolveOne(validator, output, host.c_str(), service.c_str());
}
int32_t Resolver::ResolveOne(const Validator& validator, Output& output, const char* host,
                             int32_t port) {
  return ResolveOne(validator, output, host, std::to_string(port).c_str());
}
int32_t Resolver::ResolveOne(const Validator& validator, Output& output, const std::string& host,
                             int32_t port) {
  return ResolveOne(validator, output, host.c_str(), std::to_string(port).c_str());
}

std::string Resolver::OutputToString(const Output& output) {
  std::string out = "ResolverOutput: Host=" + output.host + " Port=" + output.service;
  if (output.results.empty()) return out + "\n    No Results.\n";
  size_t n = 0;
  for (const EndPoint& e : output.results) {
    out.append("\n    [").append(std::to_string(++n)).append("]: ").append(e.ToString());
  }
  return out;
}

}  // namespace zvmaf
