/*
 * Builds a capture file in three stages: Open writes the file header, each WriteUdp appends a
 * record header, freshly built IPv4 and UDP headers and the payload, and Close flushes the rest.
 * ok_ carries the outcome between them: after a failed write, further datagrams are refused and
 * Close answers false.
 */
#include "zvmaf_pcap_writer.h"

#include <cstring>

namespace zvmaf_test {

namespace {

// Readers infer the byte order of file and record headers from this number, so those go out
// unconverted, unlike the packet's own fields.
constexpr uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond stamps, our byte order
constexpr uint32_t kLinkTypeRaw = 101;
constexpr size_t kIPv4HeaderSize = 20;
constexpr size_t kUdpHeaderSize = 8;

void PutBigEndian16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

// Folding repeats because adding the carry can carry again: 0x2FFFF gives 0x10001, then 2. The
// header's checksum bytes must still be zero here.
uint16_t IPv4HeaderChecksum(const uint8_t* header) {
  uint32_t sum = 0;
  for (size_t i = 0; i < kIPv4HeaderSize; i += 2) sum += (header[i] << 8) | header[i + 1];
  while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

bool PcapWriter::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  // The fields add up to 24 bytes without padding, so the struct can be written whole.
  struct {
    uint32_t magic;
    uint16_t major, minor;
    int32_t zone;
    uint32_t accuracy, snapLength, linkType;
  } header{kPcapMagic, 2, 4, 0, 0, 65535, kLinkTypeRaw};
  ok_ = std::fwrite(&header, sizeof(header), 1, file_) == 1;
  return ok_;
}

bool PcapWriter::WriteUdp(const sockaddr_in& from, const sockaddr_in& to, const void* payload,
                          size_t length, int64_t timeUs) {
  const size_t total = kIPv4HeaderSize + kUdpHeaderSize + length;
  // The largest payload is 65507 bytes (65535 - 28). Refusing a longer one leaves ok_ alone, so
  // later datagrams can still be written.
  if (!ok_ || total > 65535) return false;
  uint8_t headers[kIPv4HeaderSize + kUdpHeaderSize] = {};
  uint8_t* ip = headers;
  ip[0] = 0x45;  // version 4, five words
  PutBigEndian16(ip + 2, static_cast<uint16_t>(total));
  ip[8] = 64;  // time to live
  ip[9] = IPPROTO_UDP;
  std::memcpy(ip + 12, &from.sin_addr, 4);  // already in network order
  std::memcpy(ip + 16, &to.sin_addr, 4);
  // Comes after every other IPv4 field is set, since the sum covers them all.
  PutBigEndian16(ip + 10, IPv4HeaderChecksum(ip));
  uint8_t* udp = headers + kIPv4HeaderSize;
  std::memcpy(udp, &from.sin_port, 2);
  std::memcpy(udp + 2, &to.sin_port, 2);
  PutBigEndian16(udp + 4, static_cast<uint16_t>(kUdpHeaderSize + length));
  // A UDP checksum of 0 says "none", which IPv4 allows.
  struct {
    uint32_t seconds, microseconds, captured, original;
  } record{static_cast<uint32_t>(timeUs / 1000000), static_cast<uint32_t>(timeUs % 1000000),
           static_cast<uint32_t>(total), static_cast<uint32_t>(total)};
  // fwrite returns 0 for a zero size, so an empty payload has to bypass it or it would count as a
  // failure.
  ok_ = std::fwrite(&record, sizeof(record), 1, file_) == 1 &&
        std::fwrite(headers, sizeof(headers), 1, file_) == 1 &&
        (length == 0 || std::fwrite(payload, length, 1, file_) == 1);
  return ok_;
}

bool PcapWriter::Close() {
  if (file_ == nullptr) return ok_;
  // Buffered data may reach the disk only now, so a write error can first show up here.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  ok_ = ok_ && closed;
  return ok_;
}

}  // namespace zvmaf_test
