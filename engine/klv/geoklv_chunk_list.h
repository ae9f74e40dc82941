// How the geoklv writer builds a packet: a list of byte chunks that grows at its end, nested
// sets built in lists of their own and moved behind their length into the outer list, and at
// the end one flat byte array whose MISB ST 0601 checksum is filled in last. The item writers
// write a record's item only when its tag is among the record's present tags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "klv/geoklv_imapb.h"
#include "klv/geoklv_parser.h"
#include "klv/geoklv_types.h"

namespace geoklv {

struct KlvChunk {
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t length = 0;
  // Replaces the chunk's bytes with a copy of `size` bytes (zeros when `data` is null).
  void Fill(const uint8_t* data, uint64_t size);
};

class KlvChunkList {
 public:
  KlvChunk& AppendChunk();
  // One chunk holding a copy of the bytes (a chunk of length 0 for none).
  void AppendBytes(const uint8_t* data, uint64_t size);
  // Moves every chunk of `inner` to the end of this list; `inner` is left empty.
  void MoveFrom(KlvChunkList& inner);

  uint64_t ByteCount() const;
  size_t Count() const { return chunks_.size(); }
  bool Empty() const { return chunks_.empty(); }
  const std::vector<KlvChunk>& Chunks() const { return chunks_; }

 private:
  std::vector<KlvChunk> chunks_;
};

struct KlvItemWriter {
  KlvItemWriter(Parser& p, const PresentTags& tags) : parser(p), present(&tags) {}
  bool Has(uint8_t tag) const { return present->count(tag) != 0; }

  Parser& parser;
  KlvChunkList list;
  const PresentTags* present;
};

void AppendByte(KlvChunkList& list, uint8_t byte);
// The BER length of the byte count, then the bytes.
void AppendBytesItem(const uint8_t* data, uint64_t size, KlvChunkList& list);
void AppendImapbValue(double value, const Imapb& imapb, KlvChunkList& list);
void AppendImapbItem(KlvItemWriter& writer, uint8_t tag, double value, const Imapb& imapb);
void AppendImapbItemIfPresent(KlvItemWriter& writer, uint8_t tag, double value, const ImapbSpec& spec);
// One chunk with the start and the range at one common length L; returns 2 x L.
uint64_t AppendImapbPair(double start, const ImapbSpec& startSpec, double range, KlvChunkList& list);
// Latitude, longitude and (unless it is NaN) height, one chunk each.
void AppendLocation(const Vec3Pack& location, KlvChunkList& list);
void AppendLocation(const GeoPoint& location, KlvChunkList& list);
// The BER length of `inner`'s bytes, then its chunks, moved.
void AppendNestedList(KlvChunkList& inner, KlvChunkList& outer);
void AppendChunksTo(const KlvChunkList& list, std::vector<uint8_t>& out);

// Fills the last two bytes of a whole packet with its checksum; a packet of fewer than four
// bytes (no room for the checksum item) is left alone.
void WriteChecksum(std::vector<uint8_t>& packet);

// Item writers: nothing unless the tag is present; else the tag, the BER length and the value.
void WriteU8Item(KlvItemWriter& writer, uint8_t tag, uint64_t value);
void WriteU16Item(KlvItemWriter& writer, uint8_t tag, uint64_t value);
void WriteU32Item(KlvItemWriter& writer, uint8_t tag, uint64_t value);
void WriteU64Item(KlvItemWriter& writer, uint8_t tag, uint64_t value);
void WriteUIntItem(KlvItemWriter& writer, uint8_t tag, uint64_t value);
void WriteTextItem(KlvItemWriter& writer, uint8_t tag, const std::string& text);
void WriteByteListItem(KlvItemWriter& writer, uint8_t tag, const ByteList& bytes);
// Both tags or nothing.
void WriteU32Pair(KlvItemWriter& writer, uint8_t firstTag, uint8_t secondTag, uint64_t first,
                  uint64_t second);
void WriteU16Pair(KlvItemWriter& writer, uint8_t firstTag, uint8_t secondTag, uint64_t first,
                  uint64_t second);

// The value in the fewest big-endian bytes (at least one) behind its BER length; a length of
// 0 alone when it needs more than `maxBytes`.
void AppendMinimalUInt(uint64_t value, KlvChunkList& list, uint64_t maxBytes);

}  // namespace geoklv
