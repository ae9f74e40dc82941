#include "klv/geoklv_chunk_list.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "klv/geoklv_primitives.h"
#include "klv/zvmaf_klv_decoder.h"

namespace geoklv {

void KlvChunk::Fill(const uint8_t* data, uint64_t size) {
  bytes.reset(size > 0 ? new uint8_t[size] : nullptr);
  length = size;
  if (size == 0) return;
  if (data != nullptr) {
    std::memcpy(bytes.get(), data, size);
  } else {
    std::memset(bytes.get(), 0, size);
  }
}

KlvChunk& KlvChunkList::AppendChunk() { return chunks_.emplace_back(); }

void KlvChunkList::AppendBytes(const uint8_t* data, uint64_t size) { AppendChunk().Fill(data, size); }

void KlvChunkList::MoveFrom(KlvChunkList& inner) {
  for (KlvChunk& chunk : inner.chunks_) chunks_.push_back(std::move(chunk));
  inner.chunks_.clear();
}

uint64_t KlvChunkList::ByteCount() const {
  uint64_t total = 0;
  for (const KlvChunk& chunk : chunks_) total += chunk.length;
  return total;
}

void AppendByte(KlvChunkList& list, uint8_t byte) { list.AppendBytes(&byte, 1); }

void AppendBytesItem(const uint8_t* data, uint64_t size, KlvChunkList& list) {
  WriteBer(size, BerMode::Auto, list);
  list.AppendBytes(data, size);
}

void AppendImapbValue(double value, const Imapb& imapb, KlvChunkList& list) {
  KlvChunk& chunk = list.AppendChunk();
  chunk.Fill(nullptr, imapb.length);
  imapb.Encode(value, chunk.bytes.get(), chunk.length, true);
}

void AppendImapbItem(KlvItemWriter& writer, uint8_t tag, double value, const Imapb& imapb) {
  AppendByte(writer.list, tag);
  WriteBer(imapb.length, BerMode::Auto, writer.list);
  AppendImapbValue(value, imapb, writer.list);
}

void AppendImapbItemIfPresent(KlvItemWriter& writer, uint8_t tag, double value, const ImapbSpec& spec) {
  if (!writer.Has(tag)) return;
  const Imapb imapb(spec, spec.length);
  uint8_t bytes[8] = {};
  const uint64_t n =
      imapb.Encode(value, bytes, sizeof(bytes) < spec.length ? sizeof(bytes) : spec.length, false);
  AppendByte(writer.list, tag);
  WriteBer(n, BerMode::Auto, writer.list);
  writer.list.AppendBytes(bytes, n);
}

uint64_t AppendImapbPair(double start, const ImapbSpec& startSpec, double range, KlvChunkList& list) {
  uint8_t scratch[8];
  const uint64_t l1 = Imapb(startSpec, startSpec.length).Encode(start, scratch, startSpec.length, false);
  const uint64_t l2 = Imapb(kSpecAngle360, kSpecAngle360.length).Encode(range, scratch, 8, false);
  const uint64_t l = l1 > l2 ? l1 : l2;
  KlvChunk& chunk = list.AppendChunk();
  chunk.Fill(nullptr, 2 * l);
  Imapb(startSpec, l).Encode(start, chunk.bytes.get(), l, true);
  Imapb(kSpecAngle360, l).Encode(range, chunk.bytes.get() + l, l, true);
  return 2 * l;
}

void AppendLocation(const Vec3Pack& location, KlvChunkList& list) {
  AppendImapbValue(location.value[0], kImapbLatitude, list);
  AppendImapbValue(location.value[1], kImapbLongitude, list);
  if (!std::isnan(location.value[2])) AppendImapbValue(location.value[2], kImapbPointHeight, list);
}

void AppendLocation(const GeoPoint& location, KlvChunkList& list) {
  Vec3Pack pack;
  pack.value = {location.lat, location.lon, location.hae};
  AppendLocation(pack, list);
}

void AppendNestedList(KlvChunkList& inner, KlvChunkList& outer) {
  WriteBer(inner.ByteCount(), BerMode::Auto, outer);
  outer.MoveFrom(inner);
}

void AppendChunksTo(const KlvChunkList& list, std::vector<uint8_t>& out) {
  out.reserve(out.size() + list.ByteCount());
  for (const KlvChunk& chunk : list.Chunks()) {
    if (chunk.length > 0) out.insert(out.end(), chunk.bytes.get(), chunk.bytes.get() + chunk.length);
  }
}

void WriteChecksum(std::vector<uint8_t>& packet) {
  const size_t n = packet.size();
  if (n < 4) return;
  // Every byte up to the checksum item's length byte; the two placeholder bytes are not covered.
  const uint16_t sum = zvmaf::klv::ComputeChecksum(packet.data(), n - 2);
  if (traceEnabled) {
    std::fprintf(stderr, "-- WriteChecksum: buffer of %zu bytes:\n", n);
    uint16_t running = 0;
    for (size_t i = 0; i < n - 2; i += 2) {
      const bool last = i + 1 >= n - 2;
      const unsigned word = last ? packet[i] << 8 : (packet[i] << 8) | packet[i + 1];
      running = static_cast<uint16_t>(running + word);
      std::fprintf(stderr, " --: [%zu] %x --> %x%s\n", i, word, running, last ? " (last odd byte)" : "");
    }
  }
  packet[n - 2] = static_cast<uint8_t>(sum >> 8);
  packet[n - 1] = static_cast<uint8_t>(sum);
}

namespace {

void WriteFixedItem(KlvItemWriter& writer, uint8_t tag, uint64_t value, unsigned width) {
  if (!writer.Has(tag)) return;
  uint8_t bytes[8];
  for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  AppendByte(writer.list, tag);
  WriteBer(width, BerMode::Auto, writer.list);
  writer.list.AppendBytes(bytes, width);
}

}  // namespace

void WriteU8Item(KlvItemWriter& writer, uint8_t tag, uint64_t value) {
  WriteFixedItem(writer, tag, value, 1);
}
void WriteU16Item(KlvItemWriter& writer, uint8_t tag, uint64_t value) {
  WriteFixedItem(writer, tag, value, 2);
}
void WriteU32Item(KlvItemWriter& writer, uint8_t tag, uint64_t value) {
  WriteFixedItem(writer, tag, value, 4);
}
void WriteU64Item(KlvItemWriter& writer, uint8_t tag, uint64_t value) {
  WriteFixedItem(writer, tag, value, 8);
}

void WriteUIntItem(KlvItemWriter& writer, uint8_t tag, uint64_t value) {
  if (!writer.Has(tag)) return;
  AppendByte(writer.list, tag);
  AppendMinimalUInt(value, writer.list, 8);
}

void WriteTextItem(KlvItemWriter& writer, uint8_t tag, const std::string& text) {
  if (!writer.Has(tag)) return;
  AppendByte(writer.list, tag);
  AppendBytesItem(reinterpret_cast<const uint8_t*>(text.data()), text.size(), writer.list);
}

void WriteByteListItem(KlvItemWriter& writer, uint8_t tag, const ByteList& bytes) {
  if (!writer.Has(tag)) return;
  AppendByte(writer.list, tag);
  AppendBytesItem(bytes.data(), bytes.size(), writer.list);
}

void WriteU32Pair(KlvItemWriter& writer, uint8_t firstTag, uint8_t secondTag, uint64_t first,
                  uint64_t second) {
  if (!writer.Has(firstTag) || !writer.Has(secondTag)) return;
  WriteFixedItem(writer, firstTag, first, 4);
  WriteFixedItem(writer, secondTag, second, 4);
}

void WriteU16Pair(KlvItemWriter& writer, uint8_t firstTag, uint8_t secondTag, uint64_t first,
                  uint64_t second) {
  if (!writer.Has(firstTag) || !writer.Has(secondTag)) return;
  WriteFixedItem(writer, firstTag, first, 2);
  WriteFixedItem(writer, secondTag, second, 2);
}

void AppendMinimalUInt(uint64_t value, KlvChunkList& list, uint64_t maxBytes) {
  uint64_t count = 1;
  while (count < 8 && (value >> (8 * count)) != 0) ++count;
  if (count > maxBytes) {
    WriteBer(0, BerMode::Auto, list);
    return;
  }
  uint8_t bytes[8];
  for (uint64_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
  WriteBer(count, BerMode::Auto, list);
  list.AppendBytes(bytes, count);
}

}  // namespace geoklv
