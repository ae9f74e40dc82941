/*
 * Turns a value tree into one run of bytes and rebuilds it, keeping byte-level work apart from
 * per-tag work. Encode hands a ByteWriter to WriteValue, which calls itself for nested items.
 * Decode hands a ByteReader to ReadValue, which passes the tag to ReadValueOfTag, and that returns
 * to ReadValue for each nested item. A failure shows both as a false result and as the error kept
 * in the reader, and Decode goes by the latter.
 */
#include "glint/glint_message_codec.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

namespace glint {

namespace {

// A size of up to 2^32 - 1 takes at most five LEB128 bytes.
constexpr int kMaxSizeBytes = 5;

// The value goes to its unsigned type first, so the shifts work on plain bits whatever the sign,
// and the result does not depend on the machine's byte order. The int32_t -2 is 0xFFFFFFFE and is
// written FE FF FF FF.
template <typename T>
void PutLittleEndian(ByteWriter& writer, T value) {
  using U = std::make_unsigned_t<T>;
  U bits = static_cast<U>(value);
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) {
    bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  writer.WriteBytes(bytes, sizeof(T));
}

template <typename T>
bool GetLittleEndian(ByteReader& reader, T& value) {
  uint8_t bytes[sizeof(T)];
  if (!reader.ReadBytes(bytes, sizeof(T))) return false;
  std::make_unsigned_t<T> bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    bits |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
  }
  value = static_cast<T>(bits);
  return true;
}

template <typename T>
void WriteTypedList(ByteWriter& writer, uint8_t tag, const std::vector<T>& items) {
  writer.WriteByte(tag);
  writer.WriteSize(items.size());
  if constexpr (sizeof(T) == 1) {
    writer.WriteBytes(items.data(), items.size());
    return;
  }
  for (const T& item : items) {
    if constexpr (std::is_same_v<T, double>) {
      writer.WriteDouble(item);
    } else {
      PutLittleEndian(writer, item);
    }
  }
}

template <typename T>
bool ReadTypedList(ByteReader& reader, Value& out) {
  size_t count = 0;
  if (!reader.ReadSize(count, sizeof(T))) return false;
  // This allocation is bounded, since ReadSize has already refused a count whose items would not
  // fit in the bytes left.
  std::vector<T> items(count);
  if constexpr (sizeof(T) == 1) {
    if (!reader.ReadBytes(items.data(), count)) return false;
    out = std::move(items);
    return true;
  }
  for (T& item : items) {
    if constexpr (std::is_same_v<T, double>) {
      if (!reader.ReadDouble(item)) return false;
    } else {
      if (!GetLittleEndian(reader, item)) return false;
    }
  }
  out = std::move(items);
  return true;
}

bool ReadText(ByteReader& reader, std::string& text) {
  size_t size = 0;
  if (!reader.ReadSize(size, 1)) return false;
  text.resize(size);
  return reader.ReadBytes(text.data(), size);
}

void WriteText(ByteWriter& writer, const std::string& text) {
  writer.WriteSize(text.size());
  writer.WriteBytes(text.data(), text.size());
}

}  // namespace

void ByteWriter::WriteBytes(const void* data, size_t size) {
  // An empty vector may hand over a null pointer, so nothing is computed from it.
  if (size == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), bytes, bytes + size);
}

// The low seven bits go first, and the top bit marks that more follow. For 300 the first byte is
// 0x2C with 0x80 added, 0xAC, and the rest, 300 >> 7 = 2, gives 0x02. The loop tests at its end so
// that size 0 still writes one byte.
void ByteWriter::WriteSize(size_t size) {
  do {
    uint8_t byte = size & 0x7F;
    size >>= 7;
    if (size != 0) byte |= 0x80;
    out_.push_back(byte);
  } while (size != 0);
}

void ByteWriter::WriteInt32(int32_t value) { PutLittleEndian(*this, value); }
void ByteWriter::WriteInt64(int64_t value) { PutLittleEndian(*this, value); }

void ByteWriter::WriteDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  PutLittleEndian(*this, bits);
}

bool ByteReader::Fail(const std::string& what) {
  if (error_.empty()) {
    error_ = what + " at byte " + std::to_string(position_);
  }
  return false;
}

bool ByteReader::ReadByte(uint8_t& byte) {
  if (Failed()) return false;
  if (Remaining() < 1) return Fail("message ends inside a value");
  byte = data_[position_++];
  return true;
}

bool ByteReader::ReadBytes(void* out, size_t size) {
  if (Failed()) return false;
  // A short read consumes nothing, so the reported position is where the read began, not the end
  // of the message.
  if (Remaining() < size) return Fail("message ends inside a value");
  if (size != 0) std::memcpy(out, data_ + position_, size);
  position_ += size;
  return true;
}

bool ByteReader::ReadSize(size_t& size, size_t itemSize) {
  uint64_t value = 0;
  for (int i = 0;; ++i) {
    uint8_t byte = 0;
    if (!ReadByte(byte)) return false;
    // Four bytes have supplied 28 bits, so the fifth may add only four more. The mask also covers
    // the continuation bit, so a sixth byte is never read and the loop ends here at the latest.
    if (i == kMaxSizeBytes - 1 && (byte & 0xF0) != 0) return Fail("size above 2^32 - 1");
    value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      // A last byte of zero after the first one means the size was not written shortest.
      if (i > 0 && byte == 0) return Fail("size not in its shortest form");
      break;
    }
  }
  // Dividing the bytes left avoids the overflow that multiplying the claimed count could cause.
  // With 10 bytes left and 4-byte items the limit is 10 / 4 = 2, so a count of 3 is refused.
  if (itemSize != 0 && value > Remaining() / itemSize) return Fail("size larger than the bytes left");
  size = static_cast<size_t>(value);
  return true;
}

bool ByteReader::ReadInt32(int32_t& value) { return GetLittleEndian(*this, value); }
bool ByteReader::ReadInt64(int64_t& value) { return GetLittleEndian(*this, value); }

bool ByteReader::ReadDouble(double& value) {
  uint64_t bits = 0;
  if (!GetLittleEndian(*this, bits)) return false;
  std::memcpy(&value, &bits, sizeof(value));
  return true;
}

StandardSerializer::~StandardSerializer() = default;

const StandardSerializer& StandardSerializer::GetInstance() {
  static const StandardSerializer instance;
  return instance;
}

bool StandardSerializer::ReadValue(ByteReader& reader, Value& out) const {
  uint8_t tag = 0;
  if (!reader.ReadByte(tag)) return false;
  // The outermost value enters with depth 0, so 64 levels pass and a value on the 65th is refused
  // before its body is read. This bounds the recursion, and with it the stack that a message can
  // use.
  if (reader.depth >= kMaxDepth) return reader.Fail("values nested too deeply");
  ++reader.depth;
  const bool ok = ReadValueOfTag(tag, reader, out);
  --reader.depth;
  // An override of ReadValueOfTag that returns true after a failed read is still caught here.
  return ok && !reader.Failed();
}

bool StandardSerializer::ReadValueOfTag(uint8_t tag, ByteReader& reader, Value& out) const {
  switch (tag) {
    case kTagNull:
      out = Value();
      return true;
    case kTagTrue:
      out = true;
      return true;
    case kTagFalse:
      out = false;
      return true;
    case kTagInt32: {
      int32_t value = 0;
      if (!reader.ReadInt32(value)) return false;
      out = value;
      return true;
    }
    case kTagInt64: {
      int64_t value = 0;
      if (!reader.ReadInt64(value)) return false;
      out = value;
      return true;
    }
    case kTagDouble: {
      double value = 0;
      if (!reader.ReadDouble(value)) return false;
      out = value;
      return true;
    }
    case kTagText: {
      std::string text;
      if (!ReadText(reader, text)) return false;
      out = std::move(text);
      return true;
    }
    case kTagBytes:
      return ReadTypedList<uint8_t>(reader, out);
    case kTagInt32List:
      return ReadTypedList<int32_t>(reader, out);
    case kTagInt64List:
      return ReadTypedList<int64_t>(reader, out);
    case kTagDoubleList:
      return ReadTypedList<double>(reader, out);
    case kTagList: {
      size_t count = 0;
      if (!reader.ReadSize(count, 1)) return false;
      // No reserve: the count is only a claim, and a list of lists would otherwise reserve
      // far more than the message holds.
      ValueList items;
      for (size_t i = 0; i < count; ++i) {
        Value item;
        if (!ReadValue(reader, item)) return false;
        items.push_back(std::move(item));
      }
      out = std::move(items);
      return true;
    }
    case kTagMap: {
      size_t count = 0;
      // An entry is at least a key size and a value tag.
      if (!reader.ReadSize(count, 2)) return false;
      ValueMap entries;
      for (size_t i = 0; i < count; ++i) {
        std::string key;
        if (!ReadText(reader, key)) return false;
        // The last entry holds the largest key so far, so one comparison is enough, and because it
        // is strict a repeated key is refused as well. After "b", both "a" and "b" fail.
        if (!entries.empty() && !(entries.rbegin()->first < key)) {
          return reader.Fail("map keys not in ascending order");
        }
        Value item;
        if (!ReadValue(reader, item)) return false;
        // The check above puts the new key last, so the hint is right and the insert needs no
        // search.
        entries.emplace_hint(entries.end(), std::move(key), std::move(item));
      }
      out = std::move(entries);
      return true;
    }
    default:
      return reader.Fail("unknown value tag " + std::to_string(tag));
  }
}

void StandardSerializer::WriteValue(const Value& value, ByteWriter& writer) const {
  // The type held picks the tag, so an int32_t 5 and an int64_t 5 give different bytes. Nested
  // items go through the virtual WriteValue, so an override sees them too.
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          writer.WriteByte(kTagNull);
        } else if constexpr (std::is_same_v<T, bool>) {
          writer.WriteByte(v ? kTagTrue : kTagFalse);
        } else if constexpr (std::is_same_v<T, int32_t>) {
          writer.WriteByte(kTagInt32);
          writer.WriteInt32(v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          writer.WriteByte(kTagInt64);
          writer.WriteInt64(v);
        } else if constexpr (std::is_same_v<T, double>) {
          writer.WriteByte(kTagDouble);
          writer.WriteDouble(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          writer.WriteByte(kTagText);
          WriteText(writer, v);
        } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
          WriteTypedList(writer, kTagBytes, v);
        } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
          WriteTypedList(writer, kTagInt32List, v);
        } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
          WriteTypedList(writer, kTagInt64List, v);
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          WriteTypedList(writer, kTagDoubleList, v);
        } else if constexpr (std::is_same_v<T, ValueList>) {
          writer.WriteByte(kTagList);
          writer.WriteSize(v.size());
          for (const Value& item : v) WriteValue(item, writer);
        } else {
          // A type added to the variant without a branch above stops the build here rather than
          // being written as a map.
          static_assert(std::is_same_v<T, ValueMap>);
          writer.WriteByte(kTagMap);
          writer.WriteSize(v.size());
          for (const auto& [key, item] : v) {
            WriteText(writer, key);
            WriteValue(item, writer);
          }
        }
      },
      static_cast<const ValueVariant&>(value));
}

// Codecs are keyed by the serializer's address and keep a reference to it, so a serializer passed
// here must outlive every use of its codec. The map owns each codec through a pointer, so returned
// references stay good as the map grows.
const StandardMessageCodec& StandardMessageCodec::GetInstance(const StandardSerializer* serializer) {
  if (serializer == nullptr) serializer = &StandardSerializer::GetInstance();
  static std::mutex mutex;
  static std::map<const StandardSerializer*, std::unique_ptr<StandardMessageCodec>> codecs;
  std::lock_guard<std::mutex> lock(mutex);
  auto& codec = codecs[serializer];
  if (!codec) codec = std::make_unique<StandardMessageCodec>(*serializer);
  return *codec;
}

std::vector<uint8_t> StandardMessageCodec::Encode(const Value& value) const {
  std::vector<uint8_t> bytes;
  ByteWriter writer(bytes);
  serializer_.WriteValue(value, writer);
  return bytes;
}

// The out value is assigned only on success, so a failed decode leaves the caller's value as it
// was. With size 0 the data pointer is not touched and may be null.
bool StandardMessageCodec::Decode(const uint8_t* data, size_t size, Value& out, std::string* error) const {
  if (size == 0) {
    out = Value();
    return true;
  }
  ByteReader reader(data, size);
  Value value;
  // Leftover bytes are recorded as a reader error, so one test below covers both kinds of failure.
  // The message 00 00 holds a null and one spare byte, and is refused at byte 1.
  if (serializer_.ReadValue(reader, value) && reader.Remaining() != 0) {
    reader.Fail("bytes after the value");
  }
  if (reader.Failed()) {
    if (error != nullptr) *error = reader.Error();
    return false;
  }
  out = std::move(value);
  return true;
}

}  // namespace glint
