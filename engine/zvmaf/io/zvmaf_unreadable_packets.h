// zvmaf::UnreadablePackets: when an input whose packets arrive but cannot be read with the key
// it was given says so. A sender with another key makes every packet fail, as many a second
// as its stream has, while a stray one (a datagram from elsewhere, a packet damaged on the way)
// fails alone: the report is due once `failuresBeforeReport` packets have failed with none
// read between them, and again at most every kRepeatMS while they go on. So a wrong key is
// named within a few packets, stays the newest word on the input for as long as it lasts (the
// window shows it on the connecting face), and a flood of such packets writes few lines.
//
// Times are the caller's clock; the caller serialises the calls.
#pragma once

#include <cstdint>
#include <string>

namespace zvmaf {

class UnreadablePackets {
 public:
  static constexpr int64_t kRepeatMS = 10000;

  explicit UnreadablePackets(int failuresBeforeReport) : failuresBeforeReport_(failuresBeforeReport) {}

  // A packet that could not be read, at nowMS: whether the report is due now.
  bool Failed(int64_t nowMS);
  // A packet that was read: the failures before it were no wrong key. The spacing of the
  // reports holds across it, so a key that reads one packet in many by chance still writes
  // no more lines.
  void Read() { failures_ = 0; }

  // The report, without a line end: "Packets arrive from 10.0.0.5:5000 but cannot be read:
  // check the key.", or without "from …" when the source is not known (empty).
  static std::string Text(const std::string& source);
  // The report of packets that come without encryption to an input that has a secret:
  // "Packets arrive from 10.0.0.5:5000 without encryption: check the sender's secret.".
  static std::string WithoutEncryptionText(const std::string& source);
  // "host:port", "[v6]:port", or the host alone without a port; empty for an empty host.
  static std::string SourceText(const std::string& host, const std::string& port);

 private:
  const int failuresBeforeReport_;
  int failures_ = 0;
  bool reported_ = false;
  int64_t reportedMS_ = 0;
};

}  // namespace zvmaf
