#include "zvmaf/kovisrt/zvmaf_kovisrt_io_probation.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace zvmaf {
namespace kovisrt {
namespace io {
namespace probation {
namespace {

Placement Replace(size_t index) { return Placement{Placement::kReplace, index}; }

// The oldest caller that `which` picks and that is out of its grace, or none.
Placement OldestOutOfGrace(const std::vector<Caller>& held, int64_t nowMS,
                           const std::function<bool(const Caller&)>& which) {
  for (size_t i = 0; i < held.size(); ++i) {
    if (!held[i].sent && nowMS >= held[i].graceEndsMS && which(held[i])) return Replace(i);
  }
  return Placement{};
}

// An address as a key: the family and the address bytes, without the port.
struct AddressKey {
  uint8_t bytes[17] = {};
  bool operator==(const AddressKey& other) const { return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0; }
};
struct AddressKeyHash {
  size_t operator()(const AddressKey& key) const {
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(key.bytes), sizeof(key.bytes)));
  }
};
AddressKey KeyOf(const sockaddr_storage& address) {
  AddressKey key;
  key.bytes[0] = static_cast<uint8_t>(address.ss_family);
  if (address.ss_family == AF_INET) {
    std::memcpy(key.bytes + 1, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, sizeof(in_addr));
  } else if (address.ss_family == AF_INET6) {
    std::memcpy(key.bytes + 1, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, sizeof(in6_addr));
  }
  return key;
}

// The place a newcomer takes among the callers `which` picks, all places being held: the oldest
// out of its grace; else the oldest of the address that holds the most places that have not
// sent, when that is another than the newcomer's and holds more than kMaxPerAddress; else none.
// The newcomer's own address never gives up a place within its grace to it: a caller from there
// keeps its place for its round trip however fast strangers from there come.
Placement MakeRoom(const std::vector<Caller>& held, const Caller& newcomer, int64_t nowMS,
                   const std::function<bool(const Caller&)>& which) {
  const Placement out = OldestOutOfGrace(held, nowMS, which);
  if (out.kind != Placement::kNone) return out;
  // The places that have not sent, by address: the index of each address's oldest, and its
  // count. The newcomer's own address is counted first, so that it wins a tie.
  struct FromAddress {
    size_t oldest;
    size_t count;
  };
  std::unordered_map<AddressKey, FromAddress, AddressKeyHash> addresses;
  const AddressKey own = KeyOf(newcomer.address);
  addresses.emplace(own, FromAddress{held.size(), 0});
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i].sent || !which(held[i])) continue;
    FromAddress& from = addresses.try_emplace(KeyOf(held[i].address), FromAddress{i, 0}).first->second;
    if (from.count++ == 0) from.oldest = i;
  }
  const FromAddress* most = &addresses.at(own);
  for (const auto& [key, from] : addresses) {
    if (from.count > most->count) most = &from;
  }
  if (most == &addresses.at(own) || most->count <= kMaxPerAddress) return Placement{};
  return Replace(most->oldest);
}

}  // namespace

bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
  }
  return false;
}

bool SameSource(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (!SameAddress(a, b)) return false;
  if (a.ss_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(a).sin_port == reinterpret_cast<const sockaddr_in&>(b).sin_port;
  }
  return reinterpret_cast<const sockaddr_in6&>(a).sin6_port == reinterpret_cast<const sockaddr_in6&>(b).sin6_port;
}

Placement Place(const std::vector<Caller>& held, const Caller& newcomer, int64_t nowMS) {
  for (size_t i = 0; i < held.size(); ++i) {
    if (!held[i].sent && SameSource(held[i].address, newcomer.address)) return Replace(i);
  }
  if (!newcomer.returning) {
    const auto fromNewAddresses =
        std::count_if(held.begin(), held.end(), [](const Caller& c) { return !c.sent && !c.returning; });
    if (static_cast<size_t>(fromNewAddresses) >= kMaxFromNewAddresses) {
      return MakeRoom(held, newcomer, nowMS, [](const Caller& c) { return !c.returning; });
    }
  }
  if (held.size() < kMaxOnProbation) return Placement{Placement::kNewPlace, 0};
  return MakeRoom(held, newcomer, nowMS, [](const Caller&) { return true; });
}

bool Silent(int64_t sinceReceivedMS) { return sinceReceivedMS >= kSilentMS; }

bool TakesFromHolder(int64_t holderSinceReceivedMS) { return Silent(holderSinceReceivedMS); }

void Returning::Remember(const sockaddr_storage& address) {
  const auto known = std::find_if(addresses_.begin(), addresses_.end(),
                                  [&](const sockaddr_storage& a) { return SameAddress(a, address); });
  if (known != addresses_.end()) addresses_.erase(known);
  if (addresses_.size() >= kReturningKept) addresses_.erase(addresses_.begin());
  addresses_.push_back(address);
}

bool Returning::Knows(const sockaddr_storage& address) const {
  return std::any_of(addresses_.begin(), addresses_.end(),
                     [&](const sockaddr_storage& a) { return SameAddress(a, address); });
}

}  // namespace probation
}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
