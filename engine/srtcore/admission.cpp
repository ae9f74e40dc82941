/*
 * Settles two questions about accepted connections that share no state: whether one peer has
 * proved that it receives, and whether a listener has room for one more unproven caller. Flags
 * noted as packets arrive become a verdict at the next periodic check. The tally is pruned lazily:
 * an entry stays after its connection confirms until a caller finds the bounds reached, so admits
 * has to run before add.
 */
#include "srtcore/admission.h"

#include <algorithm>
#include <cstring>

namespace srt {

void PeerProof::ask(TimePoint accepted) {
  accepted_ = accepted;
  firstDataSeen_ = TimePoint();
  state_.store(PENDING, std::memory_order_relaxed);
}

bool PeerProof::overdue(TimePoint now, bool dataSent) {
  if (state_.load(std::memory_order_relaxed) != PENDING) return false;
  if (receiving_.load(std::memory_order_relaxed)) {
    state_.store(CONFIRMED, std::memory_order_relaxed);
    return false;
  }
  // The first check that sees data gone starts the wait for its acknowledgement: the checks
  // run every 10 ms, which is all the precision this needs.
  if (dataSent && firstDataSeen_.IsZero()) firstDataSeen_ = now;
  const Duration proofTime = Clock::FromMilliseconds(PROOF_TIME_MS);
  // The comparison is strict: for an acceptance at 0 ms a check at 3000 ms still passes and one at
  // 3010 ms fails.
  const bool silent = !heard_.load(std::memory_order_relaxed) && now - accepted_ > proofTime;
  const bool unacknowledged = !firstDataSeen_.IsZero() && now - firstDataSeen_ > proofTime;
  if (!silent && !unacknowledged) return false;
  state_.store(FAILED, std::memory_order_relaxed);
  return true;
}

TimePoint PeerProof::silenceDeadline() const {
  if (heard_.load(std::memory_order_relaxed)) return TimePoint();
  return accepted_ + Clock::FromMilliseconds(PROOF_TIME_MS);
}

bool SameHost(const SocketAddress& a, const SocketAddress& b) {
  if (a.family() != b.family()) return false;
  if (a.family() == AF_INET) return a.sin().sin_addr.s_addr == b.sin().sin_addr.s_addr;
  if (a.family() == AF_INET6) return std::memcmp(&a.sin6().sin6_addr, &b.sin6().sin6_addr, 16) == 0;
  return false;
}

UnconfirmedCallers::HostKey UnconfirmedCallers::KeyOf(const SocketAddress& address) {
  // Zeroed first, so the 12 bytes that an IPv4 address leaves unused compare equal.
  HostKey key{};
  key[0] = static_cast<uint8_t>(address.family());
  if (address.family() == AF_INET) std::memcpy(key.data() + 1, &address.sin().sin_addr, 4);
  if (address.family() == AF_INET6) std::memcpy(key.data() + 1, &address.sin6().sin6_addr, 16);
  return key;
}

bool UnconfirmedCallers::fits(const SocketAddress& caller) const {
  if (held_.size() >= inAll_) return false;
  // A host is an IPv4 or IPv6 address (SameHost): no other is counted as one.
  if (caller.family() != AF_INET && caller.family() != AF_INET6) return true;
  const auto from = fromHost_.find(KeyOf(caller));
  return from == fromHost_.end() || from->second < perHost_;
}

bool UnconfirmedCallers::admits(const SocketAddress& caller,
                                const std::function<bool(int32_t)>& stillUnconfirmed) {
  if (fits(caller)) return true;
  held_.erase(std::remove_if(held_.begin(), held_.end(),
                             [&](const Held& held) { return !stillUnconfirmed(held.id); }),
              held_.end());
  // The counts are rebuilt from the entries left, not lowered one by one, so they match the list
  // again.
  fromHost_.clear();
  for (const Held& held : held_) ++fromHost_[KeyOf(held.peer)];
  return fits(caller);
}

void UnconfirmedCallers::setBounds(size_t perHost, size_t inAll) {
  // The bounds can only be raised: setBounds(4, 200) gives 16 per host and 200 in all.
  perHost_ = std::max(perHost, UNCONFIRMED_PER_HOST);
  inAll_ = std::max(inAll, UNCONFIRMED_IN_ALL);
}

void UnconfirmedCallers::add(int32_t id, const SocketAddress& caller) {
  held_.push_back(Held{id, caller});
  ++fromHost_[KeyOf(caller)];
}

}  // namespace srt
