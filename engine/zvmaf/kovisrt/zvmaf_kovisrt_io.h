// zvmaf::kovisrt::io::BaseOpenParams: the description of one SRT end point (connection mode,
// addresses and ports, stream id, latency, passphrase and key length), filled from an srt://
// URL by SetUri. So far the fields the reader factory sets and the URL's essentials: scheme,
// host, port, the connection mode and the passphrase.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
class Logger;
namespace proto {
class ParsedURI;
}  // namespace proto

namespace kovisrt {
namespace io {

enum ConnectionMode : int32_t { UNSET = 0, CALLER = 1, LISTENER = 2, RENDEZVOUS = 3 };

class BaseOpenParams {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RSsT');

  BaseOpenParams() { ConstructorInit(); }
  BaseOpenParams(const BaseOpenParams&) = default;
  BaseOpenParams& operator=(const BaseOpenParams&) = default;
  virtual ~BaseOpenParams();
  void ConstructorInit() const;

  // False, with a line naming the problem, when the URL is not a usable srt URL.
  bool SetUri(const ::zvmaf::proto::ParsedURI& uri);

  int32_t ConnectionMode = UNSET;
  std::string LocalAddress;
  std::string Interface;
  uint16_t LocalPort = 0;
  std::string RemoteHost;
  uint16_t RemotePort = 0;
  std::string StreamID;
  // Milliseconds.
  int32_t Latency = 125;
  std::string Passphrase;
  // Bytes: 0 (the library's default), 16, 24 or 32.
  int32_t KeyLength = 0;
  SharedPointer<Logger> LogTarget;
  uint32_t magic_ = MAGIC;
};

}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
