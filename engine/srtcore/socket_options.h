// The option record every SRT socket carries, srt::SocketOptions, with its defaults; the option
// ids with the flag word that says when each may still be changed; and the record's setter,
// which checks the value's length and range and applies the option's rules (presets, linked
// values, the key-material refresh and pre-announce bounds, the payload room a packet filter
// or AES-GCM leaves). The engine's setter and getter wrap it with the socket's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "srtcore/clock.h"

namespace srt {

struct FilterConfig;

enum SocketOption : int {
  SRTO_MSS = 0,
  SRTO_SNDSYN = 1,
  SRTO_RCVSYN = 2,
  SRTO_INITSEQ = 3,
  SRTO_FC = 4,
  SRTO_SNDBUF = 5,
  SRTO_RCVBUF = 6,
  SRTO_LINGER = 7,
  SRTO_UDP_SNDBUF = 8,
  SRTO_UDP_RCVBUF = 9,
  SRTO_RENDEZVOUS = 12,
  SRTO_SENDTIMEO = 13,
  SRTO_RECVTIMEO = 14,
  SRTO_SHAREPORT = 15,
  SRTO_MAXBW = 16,
  SRTO_SOCKSTATUS = 17,
  SRTO_READINESS = 18,
  SRTO_SNDQUEUED = 19,
  SRTO_RCVQUEUED = 20,
  SRTO_SENDER = 21,
  SRTO_TSBPDMODE = 22,
  SRTO_LATENCY = 23,
  SRTO_INPUTBW = 24,
  SRTO_OHEADBW = 25,
  SRTO_PASSPHRASE = 26,
  SRTO_PBKEYLEN = 27,
  SRTO_KEYSTATE = 28,
  SRTO_IPTTL = 29,
  SRTO_IPTOS = 30,
  SRTO_TLPKTDROP = 31,
  SRTO_SENDDROPEXTRA = 32,
  SRTO_NAKREPORT = 33,
  SRTO_LIBVERSION = 34,
  SRTO_PEERLIBVERSION = 35,
  SRTO_CONNTIMEO = 36,
  SRTO_CLOCKDRIFT = 37,
  SRTO_MININPUTRATE = 38,
  SRTO_SNDKEYSTATE = 40,
  SRTO_RCVKEYSTATE = 41,
  SRTO_MAXREORDER = 42,
  SRTO_RECVLATENCY = 43,
  SRTO_PEERSIDELATENCY = 44,
  SRTO_MINPEERVERSION = 45,
  SRTO_STREAMID = 46,
  SRTO_CCTYPE = 47,
  SRTO_MSGAPI = 48,
  SRTO_PAYLOADSIZE = 49,
  SRTO_TRANSMODE = 50,
  SRTO_KMREFRESHRATE = 51,
  SRTO_KMPREANNOUNCE = 52,
  SRTO_STRICTENCRYPTION = 53,
  SRTO_IPV6ONLY = 54,
  SRTO_PEERIDLETIMEO = 55,
  SRTO_BINDTODEVICE = 56,
  SRTO_ACCEPTGROUPS = 57,
  SRTO_GROUPMINSTABLETIMEO = 58,
  SRTO_GROUPKIND = 59,
  SRTO_PACKETFILTER = 60,
  SRTO_RETRANSPOLICY = 61,
  SRTO_LAST_ID = 61,
};

// When an option may still change: OPT_PREBIND only before the socket is bound,
// OPT_PRECONNECT only before connecting, listening or being connected; OPT_LIVEUPDATE pushes
// a change on a connected socket into the running connection.
enum OptionFlag : int {
  OPT_PREBIND = 1,
  OPT_PRECONNECT = 2,
  OPT_LIVEUPDATE = 4,
};

// The flag word of an option id; 0 for ids without flags or outside 0..61.
int OptionFlags(int id);

enum TransmissionMode : int { TRANSMODE_LIVE = 0, TRANSMODE_FILE = 1 };

// Protocol constants of the payload room.
constexpr int SRT_MAX_PAYLOAD_PER_MTU = 1456;
constexpr int SRT_IP_UDP_HEADER_SIZE = 28;
constexpr int SRT_GCM_TAG_SIZE = 16;

// A secret (the passphrase): kind 2, its length and up to 80 bytes. Its bytes are wiped
// whenever it is replaced or goes away, also in copies.
class SecretRecord {
 public:
  static constexpr size_t CAPACITY = 80;
  static constexpr int32_t KIND_PASSPHRASE = 2;

  SecretRecord() = default;
  SecretRecord(const SecretRecord& other);
  SecretRecord& operator=(const SecretRecord& other);
  ~SecretRecord();

  // Wipes the record, then holds `length` bytes (at most CAPACITY) as a passphrase.
  void set(const void* bytes, size_t length);
  void wipe();
  int32_t kind() const { return kind_; }
  uint64_t length() const { return length_; }
  const uint8_t* bytes() const { return bytes_; }

 private:
  int32_t kind_ = 0;
  uint64_t length_ = 0;
  uint8_t bytes_[CAPACITY] = {};
};

// A text of at most N bytes, zero-terminated, with its length.
template <size_t N>
class BoundedText {
 public:
  static constexpr size_t CAPACITY = N;

  // False (and nothing changes) when the text does not fit.
  bool set(const char* text, size_t length) {
    if (length > N) return false;
    for (size_t i = 0; i < length; ++i) text_[i] = text[i];
    text_[length] = '\0';
    length_ = static_cast<uint16_t>(length);
    return true;
  }
  bool set(std::string_view text) { return set(text.data(), text.size()); }
  const char* c_str() const { return text_; }
  size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string str() const { return std::string(text_, length_); }

 private:
  char text_[N + 1] = {};
  uint16_t length_ = 0;
};

struct Linger {
  uint16_t onoff = 0;
  uint16_t seconds = 0;
};

// What the option checks ask of an installed packet filter type: the header bytes it adds to
// each payload, and whether it accepts a configuration (`error` says why not).
struct PacketFilterType {
  int extraHeaderSize = 0;
  // Checks the parameters, and that the filter's buffers fit a receive buffer of that many
  // packets.
  bool (*verify)(const FilterConfig& config, size_t receiveBufferPackets, std::string& error) = nullptr;
};
// Finds an installed filter type by name. The filter registry installs the lookup when the
// library starts (PacketFilter::RegisterBuiltinFilters); without it every SRTO_PACKETFILTER is
// refused.
using PacketFilterLookup = const PacketFilterType* (*)(const std::string& name);
void SetPacketFilterLookup(PacketFilterLookup lookup);

// The library's version as major << 16 | minor << 8 | patch.
uint32_t LibraryVersion();

struct SocketOptions {
  int32_t ipTtl = -1;
  int32_t ipTos = -1;
  int32_t ipV6Only = -1;
  bool sharePort = true;
  int32_t udpSendBufferBytes = 65536;
  int32_t udpRecvBufferBytes = 8192 * 1500;
  int32_t mss = 1500;
  uint64_t payloadSize = 1316;
  bool sendSync = true;
  bool recvSync = true;
  int32_t flightFlagSize = 25600;
  int32_t sendBufferPackets = 8192;
  int32_t recvBufferPackets = 8192;
  Linger linger;
  bool rendezvous = false;
  Duration connectTimeout = Clock::FromSeconds(3);
  bool clockDrift = true;
  int32_t sendTimeoutMs = -1;
  int32_t recvTimeoutMs = -1;
  int64_t maxBandwidth = -1;
  SecretRecord passphrase;
  int32_t keyLength = 0;
  bool sender = false;
  bool messageApi = true;
  bool tsbpdMode = true;
  int32_t recvLatencyMs = 120;
  int32_t peerLatencyMs = 0;
  bool tooLatePacketDrop = true;
  int32_t sendDropExtraMs = 0;
  bool strictEncryption = true;
  int32_t acceptGroups = 0;
  int32_t peerIdleTimeoutMs = 5000;
  int32_t groupMinStableTimeoutMs = 60;
  int32_t retransmitPolicy = 1;
  int32_t cipherMode = 0;  // 0 automatic, 1 AES-CTR, 2 AES-GCM; set by the connection
  int64_t inputBandwidth = 0;
  int64_t minInputRate = 0;
  int32_t overheadPercent = 25;
  bool nakReport = true;
  int32_t maxReorderTolerance = 0;
  uint32_t kmRefreshRate = 0;
  uint32_t kmPreAnnounce = 0;
  uint32_t libVersion = LibraryVersion();
  uint32_t minPeerVersion = 0x10000;
  BoundedText<16> congestionType{DefaultCongestion()};
  BoundedText<64> packetFilterConfig;
  BoundedText<512> streamId;

  // Applies one option: 0 when applied, -1 when `id` is no settable option; a bad value or
  // length throws CUDTException (5, 3), leaving the record as it was.
  int set(int id, const void* value, int length);

 private:
  static BoundedText<16> DefaultCongestion() {
    BoundedText<16> text;
    text.set("live");
    return text;
  }
  // The reason a payload size does not fit the installed filter or cipher, empty when it fits.
  std::string payloadSizeProblem(uint64_t size) const;
  void applyTransmissionMode(int mode);
};

}  // namespace srt
