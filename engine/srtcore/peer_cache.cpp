// The per-peer round-trip and bandwidth cache.
#include "srtcore/peer_cache.h"

#include <cstring>

namespace srt {

void PeerInfoRecord::fillFrom(const SocketAddress& address) {
  // An IPv4 address fills only the first word, so the other three must be cleared of an earlier
  // address. The bytes are copied as they stand, in network order.
  ip[0] = ip[1] = ip[2] = ip[3] = 0;
  if (address.family() == AF_INET) {
    std::memcpy(&ip[0], &address.sin().sin_addr, 4);
  } else {
    std::memcpy(ip, &address.sin6().sin6_addr, 16);
  }
}

// Different peers can share a key: IPv6 words 1,2,3,4 and 4,3,2,1 both sum to 10. Hence the
// multimap and the full comparison in findLocked.
int32_t PeerInfoRecord::key() const {
  if (family == AF_INET) return static_cast<int32_t>(ip[0]);
  return static_cast<int32_t>(ip[0] + ip[1] + ip[2] + ip[3]);
}

// Round-trip time and bandwidth are left out, so equal means the same peer.
bool PeerInfoRecord::operator==(const PeerInfoRecord& other) const {
  if (family != other.family) return false;
  if (family == AF_INET) return ip[0] == other.ip[0];
  return ip[0] == other.ip[0] && ip[1] == other.ip[1] && ip[2] == other.ip[2] && ip[3] == other.ip[3];
}

ConnectionCache::~ConnectionCache() { clear(); }

// The caller holds mutex_; use_.end() means not found.
ConnectionCache::UseOrder::iterator ConnectionCache::findLocked(const PeerInfoRecord& record) {
  auto range = index_.equal_range(record.key());
  for (auto it = range.first; it != range.second; ++it) {
    if (**it->second == record) return it->second;
  }
  return use_.end();
}

bool ConnectionCache::lookup(PeerInfoRecord& record) {
  if (record.key() < 0) return false;
  MutexGuard guard(mutex_);
  auto found = findLocked(record);
  if (found == use_.end()) return false;
  // Leaves the use order alone: only update() makes an entry recent.
  record = **found;
  return true;
}

void ConnectionCache::update(const PeerInfoRecord& record) {
  const int32_t key = record.key();
  if (key < 0) return;
  MutexGuard guard(mutex_);
  auto found = findLocked(record);
  if (found != use_.end()) {
    **found = record;
    // splice moves the node without invalidating iterators, so the one in index_ stays good.
    use_.splice(use_.begin(), use_, found);
    return;
  }
  use_.push_front(record.clone());
  index_.emplace(key, use_.begin());
  if (static_cast<int>(use_.size()) >= maxSize_) {
    PeerInfoRecord* oldest = use_.back();
    auto range = index_.equal_range(oldest->key());
    for (auto it = range.first; it != range.second; ++it) {
      // Compared by pointer, since other peers may share the key. The index entry must go before
      // pop_back, which invalidates its iterator.
      if (*it->second == oldest) {
        index_.erase(it);
        break;
      }
    }
    use_.pop_back();
    delete oldest;
  }
}

int ConnectionCache::size() {
  MutexGuard guard(mutex_);
  return static_cast<int>(use_.size());
}

void ConnectionCache::clear() {
  MutexGuard guard(mutex_);
  for (PeerInfoRecord* record : use_) delete record;
  use_.clear();
  index_.clear();
}

}  // namespace srt
