// What the library remembers about peers it has been connected to: the last smoothed round-trip
// time and bandwidth estimate per peer IP address, so that a new connection with a known peer
// starts from measured values. PeerInfoRecord is one entry; ConnectionCache is the socket
// table's one cache of them, shared by every engine, least recently used entries going first.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>

#include "srtcore/common.h"
#include "srtcore/sync.h"

namespace srt {

struct PeerInfoRecord {
  uint32_t ip[4] = {};
  int32_t family = AF_INET;
  int64_t reserved64 = 0;  // carried along by copies
  int32_t reserved[4] = {};
  int32_t rttUs = 0;
  int32_t bandwidth = 0;  // packets per second

  // The IP words of the address (the family is set by the caller from the same address).
  void fillFrom(const SocketAddress& address);
  // The first word for IPv4, the wrapping sum of the four words for IPv6.
  int32_t key() const;
  bool operator==(const PeerInfoRecord& other) const;
  PeerInfoRecord* clone() const { return new PeerInfoRecord(*this); }
};

class ConnectionCache {
 public:
  static constexpr int DEFAULT_MAX_SIZE = 1024;

  explicit ConnectionCache(int maxSize = DEFAULT_MAX_SIZE) : maxSize_(maxSize) {}
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;

  // Copies an entry equal to `record` into it; false when there is none.
  bool lookup(PeerInfoRecord& record);
  // Replaces the equal entry's content and makes it the most recently used, or adds the
  // record; past the size limit the least recently used entry goes. A negative key is not
  // stored.
  void update(const PeerInfoRecord& record);
  int size();
  void clear();

 private:
  using UseOrder = std::list<PeerInfoRecord*>;

  UseOrder::iterator findLocked(const PeerInfoRecord& record);

  Mutex mutex_;
  UseOrder use_;  // most recently used first
  std::unordered_multimap<int32_t, UseOrder::iterator> index_;
  int maxSize_;
};

}  // namespace srt
