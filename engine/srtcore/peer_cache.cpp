// The per-peer round-trip and bandwidth cache.
#include "srtcore/peer_cache.h"

namespace srt {

void PeerInfoRecord::fillFrom(const SocketAddress&) {}
int32_t PeerInfoRecord::key() const { return ip[0]; }
bool PeerInfoRecord::operator==(const PeerInfoRecord&) const { return false; }

ConnectionCache::~ConnectionCache() { clear(); }
bool ConnectionCache::lookup(PeerInfoRecord&) { return false; }
void ConnectionCache::update(const PeerInfoRecord&) {}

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

ConnectionCache::UseOrder::iterator ConnectionCache::findLocked(const PeerInfoRecord&) { return use_.end(); }

}  // namespace srt
