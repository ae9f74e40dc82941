#include "zvmaf/kovisrt/zvmaf_kovisrt_io_probation.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <functional>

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
  const auto sameAddress = [&](const Caller& c) { return SameAddress(c.address, newcomer.address); };
  const auto unsent = [](const Caller& c) { return !c.sent; };
  const auto fromAddress = std::count_if(held.begin(), held.end(), [&](const Caller& c) {
    return unsent(c) && sameAddress(c);
  });
  if (static_cast<size_t>(fromAddress) >= kMaxPerAddress) return OldestOutOfGrace(held, nowMS, sameAddress);
  if (!newcomer.returning) {
    const auto notReturning = [](const Caller& c) { return !c.returning; };
    const auto fromNewAddresses = std::count_if(held.begin(), held.end(), [&](const Caller& c) {
      return unsent(c) && notReturning(c);
    });
    if (static_cast<size_t>(fromNewAddresses) >= kMaxFromNewAddresses) {
      return OldestOutOfGrace(held, nowMS, notReturning);
    }
  }
  if (held.size() < kMaxOnProbation) return Placement{Placement::kNewPlace, 0};
  return OldestOutOfGrace(held, nowMS, [](const Caller&) { return true; });
}

void Returning::Remember(const sockaddr_storage& address) {
  const auto known = std::find_if(addresses_.begin(), addresses_.end(),
                                  [&](const sockaddr_storage& a) { return SameAddress(a, address); });
  if (known != addresses_.end()) addresses_.erase(known);
  if (addresses_.size() >= kMaxOnProbation) addresses_.erase(addresses_.begin());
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
