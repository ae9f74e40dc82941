// zvmaf::SocketIO::SocketParams: the parsed form of a plain socket URL ("tcp" or "udp"):
// protocol, caller or listener, local and remote host and port, IP-stack preference,
// interface, source-specific multicast source, broadcast, buffer sizes, TOS, TTL, MTU and the
// query pairs the socket layer does not know. FromURL turns a URL into these values with
// many key aliases and a validation step, ConstructURL writes the normalised URL back, Dump
// prints them for logs. The socket session, the socket reader and the transports that
// write UDP or TCP parse their URLs through it.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/io/zvmaf_resolver.h"
#include "zvmaf/io/zvmaf_socketio_proto_fwd.h"

namespace zvmaf {
namespace SocketIO {

enum Protocol : uint32_t {
  PROTOCOL_UNSET = 0,
  PROTOCOL_TCP = 'TCP',
  PROTOCOL_UDP = 'UDP',
};

enum ConnectionMode : uint32_t {
  CONNECTION_MODE_UNSET = 0,
  CONNECTION_MODE_CALLER = 'CALL',
  CONNECTION_MODE_LISTENER = 'LIST',
};

const char* ProtocolToString(uint32_t protocol);
Protocol ProtocolFromString(const char* text);
Protocol ProtocolFromString(const std::string& text);
Protocol ProtocolFromPB(::zvmaf::socketio::proto::Protocol protocol);
::zvmaf::socketio::proto::Protocol ProtocolToPB(uint32_t protocol);

const char* ConnectionModeToString(uint32_t mode);
ConnectionMode ConnectionModeFromString(const char* text);
ConnectionMode ConnectionModeFromString(const std::string& text);
ConnectionMode ConnectionModeFromPB(::zvmaf::socketio::proto::ConnectionMode mode);
::zvmaf::socketio::proto::ConnectionMode ConnectionModeToPB(uint32_t mode);

class SocketParams {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('SOCK');
  using Messages = std::list<std::string>;
  using QueryPairs = std::list<std::pair<std::string, std::string>>;

  // Options of ConstructURL.
  class ConstructURLParams {
   public:
    virtual ~ConstructURLParams() = default;
    // Writes `mode` even where the host already implies it.
    bool alwaysAddMode = false;
    // Not read by URL construction.
    bool reserved = true;
  };

  SocketParams() { ConstructorInit(); }
  SocketParams(const SocketParams&) = default;
  SocketParams& operator=(const SocketParams&) = default;
  virtual ~SocketParams();
  void ConstructorInit() const;

  // Clears `messages` and parses `url`. On success every field is overwritten; on failure
  // the object stays as it was. Messages describe every problem, also those of optional
  // values that fell back to their defaults on success.
  bool FromURL(const std::string& url, Messages& messages, ConnectionMode defaultMode);
  bool FromURL(const std::string& url, ConnectionMode defaultMode);
  bool FromURL(const char* url, Messages& messages, ConnectionMode defaultMode);
  bool FromURL(const char* url, ConnectionMode defaultMode);

  bool Validate(Messages& messages) const;
  bool Validate() const;

  // The normalised URL of the values; empty on failure.
  bool ConstructURL(std::string& url, const ConstructURLParams& params, Messages& messages) const;
  bool ConstructURL(std::string& url, const ConstructURLParams& params) const;
  bool ConstructURL(std::string& url, Messages& messages) const;
  bool ConstructURL(std::string& url) const;

  void Dump(std::string& text) const;
  std::string Dump() const;

  uint32_t protocol = PROTOCOL_UNSET;
  uint32_t connectionMode = CONNECTION_MODE_UNSET;
  int32_t ipStackPreference = Resolver::IPSTACK_PREFERENCE_UNSET;
  std::string localHost;
  uint16_t localPort = 0;
  std::string remoteHost;
  uint16_t remotePort = 0;
  std::string interface;
  std::string ssm;
  bool broadcast = false;
  // Carried, range-checked and written back; no socket applies them.
  int32_t sendBufferSize = -1;
  int32_t recvBufferSize = -1;
  int32_t tos = -1;
  int32_t ttl = -1;
  int32_t mtu = -1;
  // Limit of the session's default authorisation of new connections; negative: none. Not
  // part of the URL.
  int32_t maxConnections = -1;
  QueryPairs unusedQueryParams;
  uint32_t magic_ = MAGIC;
};

}  // namespace SocketIO
}  // namespace zvmaf
