/*
 * Turns a caller's raw pointer and length into a typed value, checks it and stores it in a plain
 * option record. SocketOptions::set drives this: small readers decode the value, the matching case
 * tests it against fixed bounds and the fields already held, and then the field is assigned.
 * Because several cases use other fields, the order of calls matters: packet size and flow window
 * come before the buffer sizes, and the receive buffer before the packet filter. The filter lookup
 * is process-wide, while the rest of the state belongs to each record, which takes no lock of its
 * own.
 */
#include "srtcore/socket_options.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "srtcore/common.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/logging.h"

namespace srt {

namespace {

// Shared by the whole process and atomic, so one thread can install the lookup while others are
// setting options. Readers must handle null, its value until the first install.
std::atomic<PacketFilterLookup> optionFilterLookup{nullptr};

// One-letter aliases keep the table below in columns of ten, so an id can be found by row and
// position: id 24 is the fifth entry of the third row, L.
constexpr int B = OPT_PREBIND;
constexpr int C = OPT_PRECONNECT;
constexpr int L = OPT_LIVEUPDATE;

// By id, 0 .. 61.
constexpr int optionFlagTable[SRTO_LAST_ID + 1] = {
    B, 0, 0, 0, C, B, B, 0, B, B,  // 0 - 9
    0, 0, C, 0, 0, B, L, 0, 0, 0,  // 10 - 19
    0, C, C, C, L, L, C, C, 0, B,  // 20 - 29
    B, C, L, C, C, 0, C, 0, L, 0,  // 30 - 39
    0, 0, L, C, C, C, C, C, C, C,  // 40 - 49
    B, C, C, C, B, C, 0, C, C, 0,  // 50 - 59
    C, C,                          // 60 - 61
};

// Error 5, 3 is what the C interface reports as 5 * 1000 + 3 = 5003, SRT_EINVPARAM. Since it never
// returns, a switch case may end with this call and not fall into the next one.
[[noreturn]] void BadOptionValue() { throw CUDTException(5, 3, 0); }

// A fixed-size value: a positive length must be its natural size; zero or a negative one
// leaves the size unchecked and the value is read at its natural size. No value at all is
// refused, whatever the length.
int32_t IntOption(const void* value, int length) {
  if (value == nullptr || (length > 0 && length != 4)) BadOptionValue();
  int32_t v;
  // Copied rather than read through a cast pointer, because the caller's buffer need not be
  // aligned for an int32.
  std::memcpy(&v, value, 4);
  return v;
}

int64_t Int64Option(const void* value, int length) {
  if (value == nullptr || (length > 0 && length != 8)) BadOptionValue();
  int64_t v;
  std::memcpy(&v, value, 8);
  return v;
}

// A byte or an int32; any other length reads as false.
bool BoolOption(const void* value, int length) {
  // Unlike the integer readers this one does not throw: a null value switches the option off, and
  // so does a length of 0 or 2.
  if (value == nullptr) return false;
  if (length == 1) return *static_cast<const uint8_t*>(value) != 0;
  if (length == 4) {
    int32_t v;
    std::memcpy(&v, value, 4);
    return v != 0;
  }
  return false;
}

// Refuses a negative length, so callers may cast the length to size_t afterwards. With length 0
// the result may be null, and the text need not be zero-terminated, so callers have to stay within
// the length.
const char* TextOption(const void* value, int length) {
  if (length < 0 || (length > 0 && value == nullptr)) BadOptionValue();
  return static_cast<const char*>(value);
}

std::string HexOption(uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(v));
  return text;
}

// Returns 0 both for a type that adds no header and for one that is not installed; `installed`
// tells the two apart.
int FilterExtraSize(const FilterConfig& config, bool* installed) {
  // Loaded once into a local, so that the null test and the call use the same pointer even if
  // another thread replaces the lookup in between.
  const PacketFilterLookup lookup = optionFilterLookup.load();
  const PacketFilterType* type = lookup != nullptr ? lookup(config.typeName) : nullptr;
  if (installed != nullptr) *installed = type != nullptr;
  return type != nullptr ? type->extraHeaderSize : 0;
}

}  // namespace

int OptionFlags(int id) { return id >= 0 && id <= SRTO_LAST_ID ? optionFlagTable[id] : 0; }

void SetPacketFilterLookup(PacketFilterLookup lookup) { optionFilterLookup.store(lookup); }

uint32_t LibraryVersion() {
  // Worked out on the first call and then kept; initialisation of a local static is thread-safe.
  // "1.5.4" gives 1 << 16 | 5 << 8 | 4 = 0x010504, the form in which minPeerVersion is also held.
  static const uint32_t version = [] {
    int major = 0, minor = 0, patch = 0;
    if (std::sscanf("1.5.4", "%d.%d.%d", &major, &minor, &patch) != 3) return 0u;
    return static_cast<uint32_t>(major << 16 | minor << 8 | patch);
  }();
  return version;
}

SecretRecord::SecretRecord(const SecretRecord& other)
    : kind_(other.kind_), length_(other.length_) {
  std::memcpy(bytes_, other.bytes_, CAPACITY);
}

SecretRecord& SecretRecord::operator=(const SecretRecord& other) {
  // Without this test, assigning a record to itself would wipe the secret before copying it.
  if (this != &other) {
    wipe();
    kind_ = other.kind_;
    length_ = other.length_;
    std::memcpy(bytes_, other.bytes_, CAPACITY);
  }
  return *this;
}

SecretRecord::~SecretRecord() { wipe(); }

void SecretRecord::wipe() {
  // OPENSSL_cleanse is used because the compiler may drop a plain memset on memory that is about
  // to go away, as in the destructor.
  OPENSSL_cleanse(bytes_, CAPACITY);
  kind_ = 0;
  length_ = 0;
}

void SecretRecord::set(const void* bytes, size_t length) {
  // The old secret goes first, so `bytes` must not point into this same record. A length above
  // CAPACITY is cut to 80 without notice; the passphrase option refuses such lengths before it
  // gets here.
  wipe();
  length = std::min(length, CAPACITY);
  kind_ = KIND_PASSPHRASE;
  length_ = length;
  if (length > 0) std::memcpy(bytes_, bytes, length);
}

// Tests the filter and the cipher separately, each against the full 1456 bytes; their overheads
// are not added together. The record keeps only the filter's text, so that is parsed and looked up
// again on each call.
std::string SocketOptions::payloadSizeProblem(uint64_t size) const {
  if (!packetFilterConfig.empty()) {
    FilterConfig config;
    bool installed = false;
    const bool parsed = ParseConfigText(packetFilterConfig.str(), config);
    const int extra = parsed ? FilterExtraSize(config, &installed) : 0;
    if (!parsed || !installed) return "SRTO_PAYLOADSIZE: IPE: failing filter configuration installed";
    // Signed 64-bit on both sides, so the unsigned size cannot distort the comparison. With a
    // filter that adds 4 bytes the room is 1452: a size of 1452 fits and 1453 does not.
    if (static_cast<int64_t>(SRT_MAX_PAYLOAD_PER_MTU - extra) < static_cast<int64_t>(size)) {
      return "SRTO_PAYLOADSIZE: value exceeds " + std::to_string(SRT_MAX_PAYLOAD_PER_MTU) +
             " bytes decreased by " + std::to_string(extra) + " required for packet filter header";
    }
  }
  // The AES-GCM tag leaves 1456 - 16 = 1440 bytes, so 1440 is the largest size that passes.
  if (cipherMode == 2 && size > SRT_MAX_PAYLOAD_PER_MTU - SRT_GCM_TAG_SIZE) {
    return "SRTO_PAYLOADSIZE: value exceeds " + std::to_string(SRT_MAX_PAYLOAD_PER_MTU) +
           " bytes decreased by " + std::to_string(SRT_GCM_TAG_SIZE) + " required for AES-GCM.";
  }
  return std::string();
}

// Overwrites each of these fields whatever was set before, so a caller who wants a preset with
// changes applies the mode first and the single options after it.
void SocketOptions::applyTransmissionMode(int mode) {
  const bool live = mode == TRANSMODE_LIVE;
  tsbpdMode = live;
  messageApi = live;
  tooLatePacketDrop = live;
  nakReport = live;
  recvLatencyMs = live ? 120 : 0;
  peerLatencyMs = 0;
  sendDropExtraMs = live ? 0 : -1;
  retransmitPolicy = live ? 1 : 0;
  payloadSize = live ? 1316 : 0;
  linger = live ? Linger{0, 0} : Linger{1, 180};
  congestionType.set(live ? "live" : "file");
}

// Each case reads and checks the value before it assigns, which is how a throw leaves the record
// unchanged. The OptionFlags timing rules are not consulted here; the caller has to apply them.
int SocketOptions::set(int id, const void* value, int length) {
  switch (id) {
    case SRTO_MSS: {
      const int32_t v = IntOption(value, length);
      // Below it the socket's own handshakes would not fit its packets.
      if (v < SRT_MIN_MSS) BadOptionValue();
      // Capped by both UDP buffers, while the UDP buffer options are raised to at least mss;
      // together they keep a packet no larger than either buffer. Asking for 70000 with the
      // default 65536-byte send buffer gives 65536.
      mss = std::min({v, udpSendBufferBytes, udpRecvBufferBytes});
      return 0;
    }
    case SRTO_SNDSYN: sendSync = BoolOption(value, length); return 0;
    case SRTO_RCVSYN: recvSync = BoolOption(value, length); return 0;
    case SRTO_FC: {
      const int32_t v = IntOption(value, length);
      if (v < 32) {
        SRT_LOG(logs::km.error) << "SRTO_FC: minimum allowed value is 32 (provided: " << v << ")";
        throw CUDTException(5, 3, -1);
      }
      flightFlagSize = v;
      return 0;
    }
    case SRTO_SNDBUF: {
      const int32_t v = IntOption(value, length);
      if (v <= 0) BadOptionValue();
      // Bytes become whole packets at the mss held now, and a later SRTO_MSS does not convert them
      // again. At mss 1500 the room is 1472, so 1472000 bytes give 1000 packets.
      sendBufferPackets = v / (mss - SRT_IP_UDP_HEADER_SIZE);
      return 0;
    }
    case SRTO_RCVBUF: {
      const int32_t v = IntOption(value, length);
      if (v <= 0) BadOptionValue();
      const int32_t room = mss - SRT_IP_UDP_HEADER_SIZE;
      // At least 32 packets: with mss 1500, anything up to 1472 * 32 = 47104 bytes gives 32, and
      // 100000 gives 67. The flow window then caps the count, so a larger SRTO_FC must be set
      // first. That window is itself at least 32, so the cap cannot undercut the minimum.
      const int32_t packets = v > room * 32 ? v / room : 32;
      recvBufferPackets = std::min(packets, flightFlagSize);
      return 0;
    }
    case SRTO_LINGER: {
      // The four bytes are the two 16-bit fields of Linger, not the system's struct linger with
      // its two ints.
      if (value == nullptr || (length > 0 && length != 4)) BadOptionValue();
      std::memcpy(&linger, value, sizeof(linger));
      return 0;
    }
    case SRTO_UDP_SNDBUF: udpSendBufferBytes = std::max(IntOption(value, length), mss); return 0;
    case SRTO_UDP_RCVBUF: udpRecvBufferBytes = std::max(IntOption(value, length), mss); return 0;
    case SRTO_RENDEZVOUS: rendezvous = BoolOption(value, length); return 0;
    case SRTO_SENDTIMEO:
    case SRTO_RECVTIMEO: {
      const int32_t v = IntOption(value, length);
      if (v < -1) BadOptionValue();
      (id == SRTO_SENDTIMEO ? sendTimeoutMs : recvTimeoutMs) = v;
      return 0;
    }
    case SRTO_SHAREPORT: sharePort = BoolOption(value, length); return 0;
    case SRTO_MAXBW: {
      const int64_t v = Int64Option(value, length);
      if (v < -1) BadOptionValue();
      maxBandwidth = v;
      return 0;
    }
    case SRTO_SENDER: sender = BoolOption(value, length); return 0;
    case SRTO_TSBPDMODE: {
      if (BoolOption(value, length)) {
        tsbpdMode = true;
      } else if (cipherMode == 2) {
        SRT_LOG(logs::ac.error) << "Can't disable TSBPD as long as AES GCM is enabled.";
        BadOptionValue();
      } else {
        tsbpdMode = false;
      }
      return 0;
    }
    case SRTO_LATENCY:
    case SRTO_RECVLATENCY:
    case SRTO_PEERSIDELATENCY: {
      const int32_t v = IntOption(value, length);
      if (v < 0) BadOptionValue();
      // SRTO_LATENCY passes both tests and so sets both directions; the other two ids each fail
      // one test and set a single field.
      if (id != SRTO_PEERSIDELATENCY) recvLatencyMs = v;
      if (id != SRTO_RECVLATENCY) peerLatencyMs = v;
      return 0;
    }
    case SRTO_INPUTBW:
    case SRTO_MININPUTRATE: {
      const int64_t v = Int64Option(value, length);
      if (v < 0) BadOptionValue();
      (id == SRTO_INPUTBW ? inputBandwidth : minInputRate) = v;
      return 0;
    }
    case SRTO_OHEADBW: {
      const int32_t v = IntOption(value, length);
      if (v < 5 || v > 100) BadOptionValue();
      overheadPercent = v;
      return 0;
    }
    case SRTO_PASSPHRASE: {
      const char* text = TextOption(value, length);
      // Length 0 clears the passphrase; otherwise it must be 10 to 80 bytes.
      if (length != 0 && (length < 10 || length > static_cast<int>(SecretRecord::CAPACITY))) {
        BadOptionValue();
      }
      passphrase.set(text, static_cast<size_t>(length));
      return 0;
    }
    case SRTO_PBKEYLEN: {
      const int32_t v = IntOption(value, length);
      if (v != 0 && v != 16 && v != 24 && v != 32) {
        SRT_LOG(logs::ac.error) << "Invalid value for option SRTO_PBKEYLEN: " << v
                                << "; allowed are: 0, 16, 24, 32";
        BadOptionValue();
      }
      keyLength = v;
      return 0;
    }
    case SRTO_IPTTL: {
      const int32_t v = IntOption(value, length);
      if (v != -1 && (v < 1 || v > 255)) BadOptionValue();
      ipTtl = v;
      return 0;
    }
    case SRTO_IPTOS: ipTos = IntOption(value, length); return 0;
    case SRTO_TLPKTDROP: tooLatePacketDrop = BoolOption(value, length); return 0;
    case SRTO_SENDDROPEXTRA: {
      const int32_t v = IntOption(value, length);
      if (v < -1) BadOptionValue();
      sendDropExtraMs = v;
      return 0;
    }
    case SRTO_NAKREPORT: nakReport = BoolOption(value, length); return 0;
    case SRTO_CONNTIMEO: {
      const int32_t v = IntOption(value, length);
      if (v < 0) BadOptionValue();
      connectTimeout = Clock::FromMilliseconds(v);
      return 0;
    }
    case SRTO_CLOCKDRIFT: clockDrift = BoolOption(value, length); return 0;
    case SRTO_MAXREORDER: maxReorderTolerance = IntOption(value, length); return 0;
    case SRTO_MINPEERVERSION: minPeerVersion = static_cast<uint32_t>(IntOption(value, length)); return 0;
    case SRTO_STREAMID: {
      const char* text = TextOption(value, length);
      if (!streamId.set(text, static_cast<size_t>(length))) BadOptionValue();
      return 0;
    }
    case SRTO_CCTYPE: {
      const char* text = TextOption(value, length);
      // Stops at a zero byte within the length, so "live" passed with its terminator, length 5,
      // still matches. A null text becomes an empty name, which is refused below.
      std::string name(text != nullptr ? text : "", text != nullptr ? ::strnlen(text, static_cast<size_t>(length)) : 0);
      if (name == "vod") name = "file";
      if (name != "live" && name != "file") BadOptionValue();
      congestionType.set(name);
      return 0;
    }
    case SRTO_MSGAPI: messageApi = BoolOption(value, length); return 0;
    case SRTO_PAYLOADSIZE: {
      const int32_t v = IntOption(value, length);
      if (v < 0) BadOptionValue();
      // Needed ahead of payloadSizeProblem, which accepts any size when there is neither a filter
      // nor AES-GCM.
      if (v > SRT_MAX_PAYLOAD_PER_MTU) {
        SRT_LOG(logs::ac.error) << "SRTO_PAYLOADSIZE: value exceeds " << SRT_MAX_PAYLOAD_PER_MTU
                                << ", maximum payload per MTU.";
        BadOptionValue();
      }
      const std::string problem = payloadSizeProblem(static_cast<uint64_t>(v));
      if (!problem.empty()) {
        SRT_LOG(logs::ac.error) << problem;
        BadOptionValue();
      }
      payloadSize = static_cast<uint64_t>(v);
      return 0;
    }
    case SRTO_TRANSMODE: {
      const int32_t v = IntOption(value, length);
      if (v != TRANSMODE_LIVE && v != TRANSMODE_FILE) BadOptionValue();
      applyTransmissionMode(v);
      return 0;
    }
    case SRTO_KMREFRESHRATE: {
      const int32_t v = IntOption(value, length);
      if (v < 0) {
        SRT_LOG(logs::ac.error) << "SRTO_KMREFRESHRATE=" << v << " can't be negative";
        BadOptionValue();
      }
      const uint32_t rate = static_cast<uint32_t>(v);
      kmRefreshRate = rate;
      uint32_t announce = kmPreAnnounce;
      // A pre-announce of 0 means unset and is derived from a nonzero rate: 4096 gives (4096 - 1)
      // / 2 = 2047. One already set is only ever lowered, so raising the rate later leaves that
      // 2047 in place. Rate 0 counts as 0x1000000, whose half by the same formula is 0x7FFFFF.
      if (kmPreAnnounce == 0) {
        if (rate != 0) announce = (rate - 1) / 2;
      } else {
        const uint32_t half = rate == 0 ? 0x7FFFFF : (rate - 1) / 2;
        if (half < kmPreAnnounce) announce = half;
      }
      if (announce != kmPreAnnounce) {
        kmPreAnnounce = announce;
        SRT_LOG(logs::ac.warn) << "SRTO_KMREFRESHRATE=0x" << HexOption(rate == 0 ? 0x1000000 : rate)
                               << ": setting SRTO_KMPREANNOUNCE=0x" << HexOption(announce);
      }
      return 0;
    }
    case SRTO_KMPREANNOUNCE: {
      const int32_t v = IntOption(value, length);
      if (v < 0) {
        SRT_LOG(logs::ac.error) << "SRTO_KMPREANNOUNCE=" << v << " can't be negative";
        BadOptionValue();
      }
      const uint32_t r = kmRefreshRate;
      const uint32_t limit = r == 0 ? 0x7FFFFF : (r - 1) / 2;
      const uint32_t shown = v == 0 ? 0x1000 : static_cast<uint32_t>(v);
      // Zero is judged as 0x1000 but stored as 0. It therefore needs a refresh rate of 0 or of at
      // least 0x2001, since (0x2001 - 1) / 2 = 0x1000. With a rate of 10000 the limit is 4999, so
      // 4999 is accepted and 5000 refused.
      const bool accepted = v == 0 ? (r == 0 || limit >= 0x1000) : limit >= static_cast<uint32_t>(v);
      if (!accepted) {
        SRT_LOG(logs::ac.error) << "SRTO_KMPREANNOUNCE=0x" << HexOption(shown)
                                << " exceeds KmRefresh/2, 0x" << HexOption(limit)
                                << " - OPTION REJECTED.";
        BadOptionValue();
      }
      kmPreAnnounce = static_cast<uint32_t>(v);
      return 0;
    }
    case SRTO_STRICTENCRYPTION: strictEncryption = BoolOption(value, length); return 0;
    case SRTO_IPV6ONLY: ipV6Only = IntOption(value, length); return 0;
    case SRTO_PEERIDLETIMEO: {
      const int32_t v = IntOption(value, length);
      if (v < 0) BadOptionValue();
      peerIdleTimeoutMs = v;
      return 0;
    }
    case SRTO_BINDTODEVICE:
      SRT_LOG(logs::km.error) << "SRTO_BINDTODEVICE is not supported on that platform";
      BadOptionValue();
    case SRTO_ACCEPTGROUPS: acceptGroups = IntOption(value, length); return 0;
    case SRTO_GROUPMINSTABLETIMEO: {
      const int32_t v = IntOption(value, length);
      if (v < 60) {
        SRT_LOG(logs::qm.error) << "group option: SRTO_GROUPMINSTABLETIMEO min allowed value is "
                                << 60 << " ms.";
        BadOptionValue();
      }
      // Compared with the idle time-out held now, so to go above the default 5000 ms
      // SRTO_PEERIDLETIMEO must be raised first.
      if (v > peerIdleTimeoutMs) {
        SRT_LOG(logs::ac.error) << "group option: SRTO_GROUPMINSTABLETIMEO(" << v
                                << ") exceeds SRTO_PEERIDLETIMEO(" << peerIdleTimeoutMs << ")";
        BadOptionValue();
      }
      groupMinStableTimeoutMs = v;
      SRT_LOG(logs::sm.error) << "SRTO_GROUPMINSTABLETIMEO set " << v;
      return 0;
    }
    case SRTO_PACKETFILTER: {
      const char* text = TextOption(value, length);
      // Checked before anything else, so that a text that cannot be stored changes nothing,
      // the payload size included.
      if (static_cast<size_t>(length) > decltype(packetFilterConfig)::CAPACITY) {
        SRT_LOG(logs::ac.error) << "SRTO_PACKETFILTER: configuration of " << length
                                << " bytes exceeds the " << decltype(packetFilterConfig)::CAPACITY
                                << " bytes allowed";
        BadOptionValue();
      }
      const std::string configText(text != nullptr ? text : "", static_cast<size_t>(length));
      FilterConfig config;
      const bool parsed = ParseConfigText(configText, config);
      const PacketFilterLookup lookup = optionFilterLookup.load();
      // A text that does not parse, a missing lookup and an unknown type all end as null here and
      // share the refusal below.
      const PacketFilterType* type = parsed && lookup != nullptr ? lookup(config.typeName) : nullptr;
      if (type == nullptr) {
        SRT_LOG(logs::ac.error)
            << "SRTO_PACKETFILTER: Incorrect syntax. Use: FILTERTYPE[,KEY:VALUE...]. FILTERTYPE ("
            << config.typeName << ") must be installed (or builtin)";
        BadOptionValue();
      }
      std::string error;
      // A type without a verify function accepts any parameters. The check uses the receive buffer
      // as it stands, so SRTO_RCVBUF should be set before the filter.
      if (type->verify != nullptr &&
          !type->verify(config, static_cast<size_t>(std::max(recvBufferPackets, 0)), error)) {
        SRT_LOG(logs::ac.error) << "SRTO_PACKETFILTER: Incorrect config: " << error;
        BadOptionValue();
      }
      // Here the payload size gives way, whereas SRTO_PAYLOADSIZE refuses a size that does not fit
      // a filter already set. With 4 extra bytes the room is 1452: a payload size of 1456 drops to
      // 1452, and 1316 stays.
      const int room = SRT_MAX_PAYLOAD_PER_MTU - type->extraHeaderSize;
      if (static_cast<int64_t>(room) < static_cast<int64_t>(payloadSize)) {
        SRT_LOG(logs::ac.warn) << "Due to filter-required extra " << type->extraHeaderSize
                               << " bytes, SRTO_PAYLOADSIZE fixed to " << room << " bytes";
        payloadSize = static_cast<uint64_t>(room);
      }
      // Stored last, once nothing can be refused any more. The length was checked against the
      // capacity above, so this cannot fail.
      packetFilterConfig.set(configText);
      return 0;
    }
    case SRTO_RETRANSPOLICY: {
      const int32_t v = IntOption(value, length);
      if (v != 0 && v != 1) BadOptionValue();
      retransmitPolicy = v;
      return 0;
    }
    default:
      // Also the answer for ids that exist but cannot be set here, such as SRTO_INITSEQ or
      // SRTO_KEYSTATE. It is returned, not thrown, so callers must check the result as well as
      // catch the exception.
      return -1;
  }
}

}  // namespace srt
