/*
 * Turns a refusal reported by the SRT library into at most one logger line for a remembered host
 * and reason. Hook recovers the object from its opaque pointer; Refused then drops reasons without
 * a text, converts the address to numeric host and port, checks the list of callers already named
 * and asks the line budget before it writes.
 */
#include "zvmaf/kovisrt/zvmaf_kovisrt_io_refused_callers.h"

#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>

#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/io/zvmaf_unreadable_packets.h"

namespace zvmaf {
namespace kovisrt {
namespace io {

RefusedCallers::RefusedCallers(const SharedPointer<Clock>& clock, const SharedPointer<Logger>& logger,
                               const char* tag, bool hasPassphrase)
    : logger_(logger), tag_(tag), hasPassphrase_(hasPassphrase), lines_(clock) {}

void RefusedCallers::Hook(void* opaque, SRTSOCKET /*listener*/, const sockaddr* peer, int reason) {
  if (opaque != nullptr) static_cast<RefusedCallers*>(opaque)->Refused(peer, reason);
}

std::string RefusedCallers::Text(const std::string& source, int reason, bool hasPassphrase) {
  const char* why = nullptr;
  if (reason == SRT_REJ_BADSECRET) {
    why = "its passphrase does not match";
  } else if (reason == SRT_REJ_UNSECURE) {
    why = hasPassphrase ? "it has no passphrase" : "it has a passphrase, and this input has none";
  } else {
    return std::string();
  }
  return "A caller from " + source + " was refused: " + why + ".";
}

void RefusedCallers::Refused(const sockaddr* peer, int reason) {
  // The text is built with an empty source just to learn whether the reason has one, so other
  // reasons leave before the address conversion and the lock.
  if (peer == nullptr || Text(std::string(), reason, hasPassphrase_).empty()) return;
  const socklen_t length = peer->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  char host[NI_MAXHOST] = {0};
  char service[NI_MAXSERV] = {0};
  if (getnameinfo(peer, length, host, sizeof(host), service, sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::pair<std::string, int> caller(host, reason);
    if (std::find(named_.begin(), named_.end(), caller) != named_.end()) return;
    if (named_.size() >= kRemembered) named_.pop_front();
    named_.push_back(caller);
  }
  // The lock is released by now, so mutex_ is not held while the logger writes.
  if (!lines_.Admit(logger_, tag_, Logger::LEVEL_ERROR)) return;
  const std::string text = Text(UnreadablePackets::SourceText(host, service), reason, hasPassphrase_);
  ZVMAF_LOG_ERROR(logger_, "%s: %s\n", tag_, text.c_str());
}

}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
