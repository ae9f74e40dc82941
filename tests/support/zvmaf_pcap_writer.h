// A capture file of UDP datagrams for tests that check what went over the wire with an outside
// reader (tshark): each datagram is written as one raw IPv4 packet (link type 101, no link
// header) with its UDP header, so the reader decodes it as if captured on the interface. Tests
// write what their peer socket received; a relay between two peers can write both directions.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace zvmaf_test {

class PcapWriter {
 public:
  PcapWriter() = default;
  ~PcapWriter() { Close(); }
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;

  // Creates or empties the file and writes the file header; false when it cannot.
  bool Open(const std::string& path);
  // One datagram from `from` to `to` (IPv4 addresses), stamped `timeUs` microseconds after the
  // epoch; false once a write failed or for a datagram too long for one IPv4 packet.
  bool WriteUdp(const sockaddr_in& from, const sockaddr_in& to, const void* payload,
                size_t length, int64_t timeUs);
  bool Close();

 private:
  FILE* file_ = nullptr;
  bool ok_ = false;
};

}  // namespace zvmaf_test
