// The fixed 48-byte body of every handshake (control type 0), the request types and rejection
// reasons it carries, and the texts they are printed and reported under. The extension
// blocks that may follow the 48 bytes are read and written by the connection code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace srt {

enum HandshakeRequestType : int32_t {
  HS_WAVEAHAND = 0,
  HS_INDUCTION = 1,
  HS_CONCLUSION = -1,
  HS_AGREEMENT = -2,
  HS_DONE = -3,  // rendezvous only, never sent
  HS_FAILURE_BASE = 1000,  // 1000 + reason
};

enum RejectReason : int {
  REJ_UNKNOWN = 0,
  REJ_SYSTEM = 1,
  REJ_PEER = 2,
  REJ_RESOURCE = 3,
  REJ_ROGUE = 4,
  REJ_BACKLOG = 5,
  REJ_IPE = 6,
  REJ_CLOSE = 7,
  REJ_VERSION = 8,
  REJ_RDVCOOKIE = 9,
  REJ_BADSECRET = 10,
  REJ_UNSECURE = 11,
  REJ_MESSAGEAPI = 12,
  REJ_CONGESTION = 13,
  REJ_FILTER = 14,
  REJ_GROUP = 15,
  REJ_TIMEOUT = 16,
  REJ_COUNT = 17,
};

// Bits 0-15 of a version-5 type field.
enum HandshakeExtensionFlag : int32_t {
  HS_EXT_HSREQ = 1,
  HS_EXT_KMREQ = 2,
  HS_EXT_CONFIG = 4,
};

// Where a rendezvous attempt stands (the engine's rendezvous state).
enum RendezvousState : int {
  RDV_INVALID = 0,  // no rendezvous attempt; a caller keeps it
  RDV_WAVING = 1,  // WAVEAHAND sent, nothing heard yet
  RDV_ATTENTION = 2,  // the peer's WAVEAHAND heard
  RDV_FINE = 3,  // a CONCLUSION heard while waving
  RDV_INITIATED = 4,  // the responder has answered the initiator's CONCLUSION with its own
  RDV_CONNECTED = 5,
};

// In place of the flags in a listener's INDUCTION answer.
constexpr int32_t SRT_MAGIC_CODE = 0x4A17;

struct HandshakeRecord {
  static constexpr size_t SIZE = 48;

  int32_t version = 0;
  int32_t type = 0;
  int32_t ISN = 0;
  int32_t MSS = 0;
  int32_t FLW = 0;
  int32_t reqtype = 0;
  int32_t srcID = 0;
  int32_t cookie = 0;
  uint32_t srcIP[4] = {};
  bool hasExtension = false;  // in memory only

  // -1 and nothing written when fewer than 48 bytes fit; else the twelve words in host order
  // and `size` set to 48.
  int store(char* buffer, size_t& size) const;
  // -1 when `size` is below 48; bytes after the 48 are left to the extension reader.
  int load(const char* buffer, size_t size);
  bool isValid() const;
};

std::string requestTypeName(int32_t requestType);
std::string handshakeFlagsText(int32_t typeField);
std::string handshakeText(const HandshakeRecord& record);
std::string srtFlagsText(uint32_t flags);
std::string rendezvousStateName(int state);
// The name after "ERROR:" ("ROGUE"); "UNKNOWN" for a code outside the table.
std::string rejectReasonName(int reason);
// The description of a rejection reason for the API.
std::string RejectReasonText(int reason);
int reasonFromRequestType(int32_t requestType);

}  // namespace srt
