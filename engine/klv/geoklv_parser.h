// geoklv::Parser holds everything the tag library decodes from MISB KLV packets (the UAS,
// VMTI, VTrack and security records), frames the packets of its input one by one, and writes
// its records back as UAS and VMTI packets. Errors inside a local set are recorded in
// `errors` and decoding goes on; only a packet whose framing fails is reported by Parse.
// Records, present tags and errors accumulate over the packets parsed with one parser.
//
// A parser is used by one thread at a time. Nothing in the player creates one: its KLV text
// comes from zvmaf::klv::DecodePackets.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "klv/geoklv_types.h"

namespace geoklv {

class KlvChunkList;

// When set, the local-set walker and the checksum writer trace to standard error.
extern std::atomic<bool> traceEnabled;

class Parser {
 public:
  // Thrown by the decoders and kept, as a copy, in `errors`.
  class ParseError : public std::exception {
   public:
    ParseError() = default;
    ParseError(const uint8_t* at, std::string text) : message(std::move(text)), position(at) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
    const uint8_t* position = nullptr;  // The packet byte the error concerns.
    int32_t code = -1;
    // The decoder stored a best-effort value before throwing: the tag counts as decoded.
    bool fallbackUsed = false;
  };

  struct PacketResult {
    std::string message;
    const uint8_t* position = nullptr;
    int32_t code = 0;  // 0 success, 2 too little data, 3 malformed.
  };

  Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses the next packet of `input`. `wanted` VMTI, VTrack or UAS accepts only that key,
  // any other value any of the three; a non-empty `wantedTags` ends the outermost walk once
  // exactly those tags have been met. Returns 0 when a packet was framed (`type` set, `input`
  // moved past it), 1 when `input` holds no key prefix, 2 (too little data) or 3 (malformed)
  // with `error` filled and `input` unchanged.
  int32_t Parse(ParseError& error, KlvSetType& type, KlvSetType wanted, zvu::BufferView wantedTags);

  // Frames and walks the packet at the start of `rest`; `keyFilter` is empty or a 16-byte
  // key the packet's key must equal.
  PacketResult ParsePacket(zvu::BufferView& rest, KlvSetType& type, zvu::BufferView keyFilter,
                           zvu::BufferView wantedTags);

  // Writers: only members whose tags are present are written. The output is expected empty
  // (the checksum covers it from its first byte).
  bool WriteUASPacket(std::vector<uint8_t>& out);
  bool WriteVMTIPacket(std::vector<uint8_t>& out);
  bool WriteVMTIBody(KlvChunkList& list);
  bool WriteSMBody(KlvChunkList& list);
  bool WriteVTargetPack(const VTargetPack& target, const PresentTags& present, KlvChunkList& list);
  // Completes a VMTI packet whose header items the caller has encoded.
  void WriteVMTIPacketFromChunks(KlvChunkList& items, KlvChunkList& targets, KlvChunkList& algorithms,
                                 std::vector<uint8_t>& out);
  void WriteVMTIPacketFromChunks(KlvChunkList& items, KlvChunkList& targets, std::vector<uint8_t>& out);

  zvu::BufferView input;
  const uint8_t* packetStart = nullptr;
  uint64_t packetSize = 0;
  SMRecord SM;
  UASRecord UAS;
  VTrackRecord VTrack;
  VMTIRecord VMTI;
  uint8_t lastTag = 0;  // The last tag of the outermost set that counted as decoded.
  std::array<PresentTags*, 4> presentTagSets;
  bool parsed = false;
  bool complete = false;
  std::vector<ParseError> errors;

 private:
  bool IsComplete(KlvSetType type) const;
};

// Walks one local set through the dispatch map of `table`; `name` opens every error and trace
// line. Returns the last tag that counted as decoded, or 0.
uint8_t ParseTable(Parser& parser, zvu::BufferView value, KlvSetType table, const char* name,
                   zvu::BufferView wantedTags);

}  // namespace geoklv
