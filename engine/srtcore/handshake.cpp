/*
 * Moves a handshake body between a HandshakeRecord and its twelve 32-bit words, checks its ranges,
 * and puts its codes into words for logs and the API. Writing and reading rely on the same word
 * order, and reading accepts any contents, so isValid is a separate step for the caller. A refusal
 * travels in the request type as an offset code, which is converted back to a reason before its
 * description is looked up. No state is kept between calls.
 */
#include "srtcore/handshake.h"

#include <cstdio>
#include <cstring>

namespace srt {

namespace {

struct RejectReasonEntry {
  const char* name;
  const char* text;
};

// Indexed by RejectReason, so the order must follow the enum. A reason added to the enum without a
// row here would leave null pointers, from which no std::string may be built.
constexpr RejectReasonEntry rejectReasons[REJ_COUNT] = {
    {"UNKNOWN", "Unknown or erroneous"},
    {"SYSTEM", "Error in system calls"},
    {"PEER", "Peer rejected connection"},
    {"RESOURCE", "Resource allocation failure"},
    {"ROGUE", "Rogue peer or incorrect parameters"},
    {"BACKLOG", "Listener's backlog exceeded"},
    {"IPE", "Internal Program Error"},
    {"CLOSE", "Socket is being closed"},
    {"VERSION", "Peer version too old"},
    {"RDVCOOKIE", "Rendezvous-mode cookie collision"},
    {"BADSECRET", "Incorrect passphrase"},
    {"UNSECURE", "Password required or unexpected"},
    {"MESSAGEAPI", "MessageAPI/StreamAPI collision"},
    {"CONGESTION", "Congestion controller type collision"},
    {"FILTER", "Packet Filter settings error"},
    {"GROUP", "Group settings collision"},
    {"TIMEOUT", "Connection timeout"},
};

// Lower case, without prefix or padding: 0x4A17 becomes "4a17". Eight digits and the terminator
// fit easily in the buffer.
std::string HexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%x", value);
  return text;
}

}  // namespace

int HandshakeRecord::store(char* buffer, size_t& size) const {
  if (size < SIZE) return -1;
  // load reads the words back by position, so a change of order here must be made there too.
  // hasExtension has no word and is never written.
  const int32_t words[12] = {version,
                             type,
                             ISN,
                             MSS,
                             FLW,
                             reqtype,
                             srcID,
                             cookie,
                             static_cast<int32_t>(srcIP[0]),
                             static_cast<int32_t>(srcIP[1]),
                             static_cast<int32_t>(srcIP[2]),
                             static_cast<int32_t>(srcIP[3])};
  std::memcpy(buffer, words, SIZE);
  size = SIZE;
  return 0;
}

// A failed load leaves the record unchanged. A successful one sets every field but hasExtension,
// which keeps its earlier value.
int HandshakeRecord::load(const char* buffer, size_t size) {
  if (buffer == nullptr || size < SIZE) return -1;
  int32_t words[12];
  std::memcpy(words, buffer, SIZE);
  version = words[0];
  type = words[1];
  ISN = words[2];
  MSS = words[3];
  FLW = words[4];
  reqtype = words[5];
  srcID = words[6];
  cookie = words[7];
  for (int i = 0; i < 4; ++i) srcIP[i] = static_cast<uint32_t>(words[8 + i]);
  return 0;
}

bool HandshakeRecord::isValid() const {
  // The unsigned cast checks both ends at once: an ISN of -1 becomes 0xFFFFFFFF and fails. The
  // type and request type aren't examined.
  return version >= 4 && static_cast<uint32_t>(ISN) <= 0x7FFFFFFE && MSS >= 32 && FLW >= 2;
}

std::string rejectReasonName(int reason) {
  return reason >= 0 && reason < REJ_COUNT ? rejectReasons[reason].name : "UNKNOWN";
}

std::string RejectReasonText(int reason) {
  if (reason >= 0 && reason < REJ_COUNT) return rejectReasons[reason].text;
  // Codes from 17 to 999 belong to neither range and get the unknown text.
  if (reason > 999) return "Application-defined rejection reason";
  return "Unknown or erroneous";
}

// Undoes the offset of 1000: 1004 gives 4, REJ_ROGUE, and 2005 gives 1005, which RejectReasonText
// calls application-defined. Codes 1017 to 1999 and the ordinary request types give REJ_UNKNOWN.
int reasonFromRequestType(int32_t requestType) {
  if (requestType >= 1000 && requestType < 1000 + REJ_COUNT) return requestType - 1000;
  if (requestType >= 2000) return requestType - 1000;
  return REJ_UNKNOWN;
}

std::string requestTypeName(int32_t requestType) {
  switch (requestType) {
    case HS_WAVEAHAND: return "waveahand";
    case HS_INDUCTION: return "induction";
    case HS_CONCLUSION: return "conclusion";
    case HS_AGREEMENT: return "agreement";
    default: break;
  }
  // Each test relies on the ones before it. HS_DONE ends here as "INVALID", 1004 gives
  // "ERROR:ROGUE", 2005 "ERROR:PREDEFINED:5" and 3007 "ERROR:USERDEFINED:7".
  if (requestType < 1000) return "INVALID";
  if (requestType < 1000 + REJ_COUNT) return "ERROR:" + rejectReasonName(requestType - 1000);
  if (requestType < 2000) return "ERROR:UNKNOWN";
  if (requestType < 3000) return "ERROR:PREDEFINED:" + std::to_string(requestType - 2000);
  return "ERROR:USERDEFINED:" + std::to_string(requestType - 3000);
}

std::string handshakeFlagsText(int32_t typeField) {
  std::string text;
  if ((typeField & HS_EXT_HSREQ) != 0) text += " hsx";
  if ((typeField & HS_EXT_KMREQ) != 0) text += " kmx";
  if ((typeField & HS_EXT_CONFIG) != 0) text += " config";
  // The upper half holds the key length in units of 64 bits, so 2 prints as AES-128. The cast to
  // unsigned before the shift keeps a set top bit from being extended.
  const uint32_t bits = (static_cast<uint32_t>(typeField) >> 16) * 64;
  text += bits == 0 ? std::string(" no-pbklen") : " AES-" + std::to_string(bits);
  return text;
}

std::string handshakeText(const HandshakeRecord& record) {
  std::string text = "version=" + std::to_string(record.version) +
                     " type=0x" + HexText(static_cast<uint32_t>(record.type)) +
                     " ISN=" + std::to_string(record.ISN) + " MSS=" + std::to_string(record.MSS) +
                     " FLW=" + std::to_string(record.FLW) +
                     " reqtype=" + requestTypeName(record.reqtype) +
                     " srcID=" + std::to_string(record.srcID) +
                     " cookie=" + HexText(static_cast<uint32_t>(record.cookie)) + " srcIP=";
  uint8_t bytes[16];
  // The address is printed byte by byte as it lies in memory, so the output depends on the byte
  // order within the words. All 16 bytes appear, each followed by a dot.
  std::memcpy(bytes, record.srcIP, sizeof(bytes));
  for (uint8_t byte : bytes) text += std::to_string(byte) + ".";
  if (record.version > 4) {
    text += "FLAGS: ";
    // Tested before the flags because 0x4A17 has its three lowest bits set and would otherwise
    // print as all three extension flags.
    if ((record.type & 0xFFFF) == SRT_MAGIC_CODE) {
      text += "MAGIC";
    } else if (record.type != 0) {
      text += handshakeFlagsText(record.type);
    } else {
      text += "NONE";
    }
  }
  return text;
}

// Shows the low eight bits in order, set or not: 0x3 starts "+TSBPD-snd +TSBPD-rcv -kovicrypt".
// Higher bits share one "+unknown".
std::string srtFlagsText(uint32_t flags) {
  static const char* const names[] = {"TSBPD-snd", "TSBPD-rcv",  "kovicrypt", "TLPktDrop",
                                      "NAKReport", "ReXmitFlag", "StreamAPI", "FilterCapable"};
  std::string text;
  for (int bit = 0; bit < 8; ++bit) {
    text += (flags & (1u << bit)) != 0 ? '+' : '-';
    text += names[bit];
    text += ' ';
  }
  if ((flags & ~0xFFu) != 0) text += "+unknown";
  return text;
}

std::string rendezvousStateName(int state) {
  static const char* const names[] = {"waving", "attention", "fine", "initiated", "connected"};
  // The names start at state 1, hence the shift by one; RDV_INVALID, which is 0, yields "invalid"
  // like any value outside 1 to 5.
  return state >= 1 && state <= 5 ? names[state - 1] : "invalid";
}

}  // namespace srt
