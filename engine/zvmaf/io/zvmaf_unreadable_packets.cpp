/*
 * Counts unreadable packets in a row, decides by the caller's clock when a report is due, and
 * builds the report texts.
 */
#include "zvmaf/io/zvmaf_unreadable_packets.h"

namespace zvmaf {

bool UnreadablePackets::Failed(int64_t nowMS) {
  // Counting stops at the limit, so a long run cannot overflow. With a limit of 3 the count goes
  // 1, 2, 3, 3, and the third packet is the first to report.
  if (failures_ < failuresBeforeReport_) ++failures_;
  if (failures_ < failuresBeforeReport_) return false;
  // A clock that went back is no reason to keep quiet for longer.
  if (reported_ && nowMS >= reportedMS_ && nowMS - reportedMS_ < kRepeatMS) return false;
  reported_ = true;
  reportedMS_ = nowMS;
  return true;
}

namespace {

std::string PacketsArrive(const std::string& source) {
  return source.empty() ? std::string("Packets arrive") : "Packets arrive from " + source;
}

}  // namespace

std::string UnreadablePackets::Text(const std::string& source) {
  return PacketsArrive(source) + " but cannot be read: check the key.";
}

std::string UnreadablePackets::WithoutEncryptionText(const std::string& source) {
  return PacketsArrive(source) + " without encryption: check the sender's secret.";
}

std::string UnreadablePackets::SourceText(const std::string& host, const std::string& port) {
  if (host.empty() || port.empty()) return host;
  // A colon marks an IPv6 address, which needs brackets to set its port apart: ::1 and 5000 give
  // [::1]:5000.
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + port;
}

}  // namespace zvmaf
