/*
 * Turns libuv's array of interface addresses into a list of self-contained items, looks up
 * addresses in that list and prints lists and libuv status codes. GetList is the base: each lookup
 * by name calls it afresh, so the result follows the machine's current state. The shorter
 * overloads all end in the one lookup that takes a character pointer.
 */
#include "zvmaf/io/zvmaf_uvutils.h"

#include <net/if.h>
#include <uv.h>

#include <cstdio>

#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace UVUtils {

Interface::~Interface() {
  // Clearing the mark makes a second destruction of the same object fail this check.
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Interface::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void Interface::ToString(std::string& text) const {
  text = "Name:'" + Name + "'";
  text += std::string(" Internal:") + (Internal ? "Yes" : "No");
  if (!Physical.empty()) text += " Physical=" + Physical;
  text += std::string(" IPStack:") + Resolver::IPStackToString(IPStack);
  text += " IPAddress=" + IPAddress;
  text += " IPNetMask=" + IPNetMask;
  // GetList fills these three only for IPv6, so an IPv4 line ends with the net mask.
  if (IIIndex != 0 || !IIIFName.empty() || !IIIFID.empty()) {
    char index[16];
    std::snprintf(index, sizeof(index), "%u", IIIndex);
    text += std::string(" IIIndex:") + index + " IIIFName=" + IIIFName + " IIIFID=" + IIIFID;
  }
}

std::string Interface::ToString() const {
  std::string text;
  ToString(text);
  return text;
}

namespace {

// The text of an IPv4 or IPv6 socket address; false for another family or a failed
// conversion.
bool AddressText(const struct sockaddr* address, std::string& text, int32_t& ipStack) {
  char buf[65] = {};
  if (address->sa_family == AF_INET) {
    if (uv_ip4_name(reinterpret_cast<const struct sockaddr_in*>(address), buf, sizeof(buf)) != 0) return false;
    ipStack = Resolver::IPSTACK_IPV4;
  } else if (address->sa_family == AF_INET6) {
    if (uv_ip6_name(reinterpret_cast<const struct sockaddr_in6*>(address), buf, sizeof(buf)) != 0) return false;
    ipStack = Resolver::IPSTACK_IPV6;
  } else {
    return false;
  }
  text = buf;
  return true;
}

}  // namespace

int32_t GetList(Interface::List& list) {
  list.clear();
  uv_interface_address_t* addresses = nullptr;
  int count = 0;
  // The list is already empty here, so a failure leaves no old entries behind.
  const int status = uv_interface_addresses(&addresses, &count);
  if (status != 0) return status;
  for (int i = 0; i < count; ++i) {
    const uv_interface_address_t& entry = addresses[i];
    Interface item;
    item.Name = entry.name != nullptr ? entry.name : "";
    std::string text;
    int32_t stack = Resolver::IPSTACK_UNKNOWN;
    // An address of another family is still listed, with an unknown stack and an empty address.
    if (AddressText(reinterpret_cast<const struct sockaddr*>(&entry.address), text, stack)) {
      item.IPStack = stack;
      item.IPAddress = text;
    }
    int32_t maskStack = Resolver::IPSTACK_UNKNOWN;
    if (AddressText(reinterpret_cast<const struct sockaddr*>(&entry.netmask), text, maskStack)) {
      item.IPNetMask = text;
    }
    // The address is a union whose family field lies at the same place for both families, so it
    // can be read before the family is known.
    if (entry.address.address6.sin6_family == AF_INET6) {
      uint32_t index = entry.address.address6.sin6_scope_id;
      // The scope is 0 for addresses that need none. The loopback address then gets its index by
      // interface name; other IPv6 addresses keep 0 and have no index texts.
      if (index == 0 && item.IPAddress == "::1") index = if_nametoindex(item.Name.c_str());
      item.IIIndex = index;
      if (index != 0) {
        char buf[65] = {};
        size_t size = sizeof(buf);
        if (uv_if_indextoname(index, buf, &size) == 0) item.IIIFName = buf;
        // The size is both input and output: the call before has replaced it with a text length,
        // so the full size is set again.
        size = sizeof(buf);
        if (uv_if_indextoiid(index, buf, &size) == 0) item.IIIFID = buf;
      }
    }
    list.push_back(item);
  }
  // The items hold copies of all texts, so libuv's array can go.
  uv_free_interface_addresses(addresses, count);
  return status;
}

// The first entry that matches both name and stack wins. A failed GetList gives an empty list and
// so an empty answer, which is why its status is not used.
std::string GetIPAddress(const char* name, int32_t ipStack, std::string& foundName) {
  foundName.clear();
  if (name == nullptr || *name == '\0') return std::string();
  Interface::List list;
  (void)GetList(list);
  for (const auto& item : list) {
    if (String::CaseIsEqual(item.Name, name) && item.IPStack == ipStack) {
      foundName = item.Name;
      return item.IPAddress;
    }
  }
  return std::string();
}

std::string GetIPAddress(const std::string& name, int32_t ipStack, std::string& foundName) {
  return GetIPAddress(name.c_str(), ipStack, foundName);
}

std::string GetIPAddress(const char* name, int32_t ipStack) {
  std::string foundName;
  return GetIPAddress(name, ipStack, foundName);
}

std::string GetIPAddress(const std::string& name, int32_t ipStack) {
  std::string foundName;
  return GetIPAddress(name.c_str(), ipStack, foundName);
}

void ListToString(std::string& text, const Interface::List& list) {
  text = "UVUtils::Interface::List:\n";
  size_t position = 0;
  for (const auto& item : list) {
    char index[32];
    // Numbering starts at 1, as the position is raised before it is printed.
    std::snprintf(index, sizeof(index), "[%zu]: ", ++position);
    text += index + item.ToString() + "\n";
  }
}

std::string ListToString(const Interface::List& list) {
  std::string text;
  ListToString(text, list);
  return text;
}

std::string ErrorName(int code) { return uv_err_name(code); }

std::string ErrorString(int code) { return uv_strerror(code); }

std::string UVErrorToString(int code) {
  char head[32];
  std::snprintf(head, sizeof(head), "UVError[%d]:", code);
  // Zero is no libuv error, so its text is given here instead of being asked for.
  if (code == 0) return std::string(head) + "Success";
  return std::string(head) + ErrorName(code) + ":" + ErrorString(code);
}

}  // namespace UVUtils
}  // namespace zvmaf
