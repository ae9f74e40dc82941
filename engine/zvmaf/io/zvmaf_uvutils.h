// UVUtils: the small helpers the socket layer needs around libuv: the machine's interface
// addresses, the address a named interface has for one IP stack, printable texts of both,
// and the one text of a libuv status that every error line of the socket layer prints.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/io/zvmaf_resolver.h"

namespace zvmaf {
namespace UVUtils {

// One address of one interface.
class Interface {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('UVUT');
  using List = std::list<Interface>;

  Interface() { ConstructorInit(); }
  Interface(const Interface&) = default;
  Interface& operator=(const Interface&) = default;
  ~Interface();
  void ConstructorInit() const;

  void ToString(std::string& text) const;
  std::string ToString() const;

  std::string Name;
  bool Internal = false;
  std::string Physical;
  int32_t IPStack = Resolver::IPSTACK_UNKNOWN;
  std::string IPAddress;
  std::string IPNetMask;
  uint32_t IIIndex = 0;
  std::string IIIFName;
  std::string IIIFID;
  uint32_t magic_ = MAGIC;
};

// Every address libuv reports, in its order; the libuv status (0 on success).
int32_t GetList(Interface::List& list);

// The address of the interface `name` (compared ignoring case) for `ipStack`; empty when it
// has none. `foundName` receives the name as the interface list spells it.
std::string GetIPAddress(const char* name, int32_t ipStack, std::string& foundName);
std::string GetIPAddress(const std::string& name, int32_t ipStack, std::string& foundName);
std::string GetIPAddress(const char* name, int32_t ipStack);
std::string GetIPAddress(const std::string& name, int32_t ipStack);

void ListToString(std::string& text, const Interface::List& list);
std::string ListToString(const Interface::List& list);

// "UVError[<code>]:<name>:<description>", or "UVError[0]:Success".
std::string UVErrorToString(int code);
std::string ErrorName(int code);
std::string ErrorString(int code);

}  // namespace UVUtils
}  // namespace zvmaf
