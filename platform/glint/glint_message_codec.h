// The standard message codec: turns a glint::Value into bytes and back. Every channel of the
// runtime uses it (the method codec wraps it), and both ends of a channel must agree on it.
//
// Byte format (all numbers little-endian; a "size" is an unsigned LEB128 number of at most
// five bytes, written in its shortest form). Each value is a one-byte tag and a body:
//
//   tag  kind               body
//   0    null               -
//   1    true               -
//   2    false              -
//   3    32-bit integer     4 bytes, two's complement
//   4    64-bit integer     8 bytes, two's complement
//   7    text               size n, then n bytes (UTF-8 by convention; carried unchanged)
//   12   list               size n, then n values
//   16   double             8 bytes, IEEE 754 binary64
//   17   byte list          size n, then n bytes
//   18   32-bit int list    size n, then n x 4 bytes
//   19   64-bit int list    size n, then n x 8 bytes
//   20   double list        size n, then n x 8 bytes
//   21   map                size n, then n entries: key (size k, k bytes), value; keys in
//                           strictly ascending byte order
//
// Every other tag is refused. A message is exactly one value with no bytes after it; an empty
// message stands for null ("no message"). Decoding checks every size against the bytes that
// are left before it allocates, caps nesting at kMaxDepth, and refuses sizes that are not in
// their shortest form and maps whose keys are out of order, so that a message that decodes
// re-encodes to the very same bytes.
//
// The serializer's two steps (reading the value of a tag, writing a value) are virtual, so a
// codec can change how some values are written (the UI end's host-API codec writes every
// integer with tag 4) while reading stays standard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "glint/glint_export.h"
#include "glint/glint_value.h"

namespace glint {

enum ValueTag : uint8_t {
  kTagNull = 0,
  kTagTrue = 1,
  kTagFalse = 2,
  kTagInt32 = 3,
  kTagInt64 = 4,
  kTagText = 7,
  kTagList = 12,
  kTagDouble = 16,
  kTagBytes = 17,
  kTagInt32List = 18,
  kTagInt64List = 19,
  kTagDoubleList = 20,
  kTagMap = 21,
};

// Appends encoded pieces to a byte vector.
class GLINT_EXPORT ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

  void WriteByte(uint8_t byte) { out_.push_back(byte); }
  void WriteBytes(const void* data, size_t size);
  void WriteSize(size_t size);
  void WriteInt32(int32_t value);
  void WriteInt64(int64_t value);
  void WriteDouble(double value);

 private:
  std::vector<uint8_t>& out_;
};

// Reads encoded pieces from a byte range. Every read checks the bytes left; the first failure
// is kept as the reader's error and every later read fails too.
class GLINT_EXPORT ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ReadByte(uint8_t& byte);
  bool ReadBytes(void* out, size_t size);
  // A size whose items take at least itemSize bytes each: refused when n x itemSize exceeds
  // the bytes left, so no caller allocates for items that the message cannot hold.
  bool ReadSize(size_t& size, size_t itemSize);
  bool ReadInt32(int32_t& value);
  bool ReadInt64(int64_t& value);
  bool ReadDouble(double& value);

  size_t Remaining() const { return size_ - position_; }
  size_t Position() const { return position_; }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  // Records the first error (with the position) and returns false.
  bool Fail(const std::string& what);

  // Nesting bookkeeping for the serializer.
  int depth = 0;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  std::string error_;
};

class GLINT_EXPORT StandardSerializer {
 public:
  static constexpr int kMaxDepth = 64;

  virtual ~StandardSerializer();

  // The serializer with no changes; shared by every codec that is given none.
  static const StandardSerializer& GetInstance();

  // Reads a tag and its body (counting nesting); false on bad bytes.
  bool ReadValue(ByteReader& reader, Value& out) const;

  // Writes a tag and its body.
  virtual void WriteValue(const Value& value, ByteWriter& writer) const;

 protected:
  // Reads the body of a value whose tag has been read; nested values go through ReadValue.
  virtual bool ReadValueOfTag(uint8_t tag, ByteReader& reader, Value& out) const;
};

class GLINT_EXPORT StandardMessageCodec {
 public:
  explicit StandardMessageCodec(const StandardSerializer& serializer) : serializer_(serializer) {}

  // One codec per serializer, made on first use (safe against concurrent first calls) and
  // kept for the life of the process. Null means the standard serializer.
  static const StandardMessageCodec& GetInstance(const StandardSerializer* serializer = nullptr);

  std::vector<uint8_t> Encode(const Value& value) const;
  // False for bytes that are not exactly one well-formed value; error says why.
  bool Decode(const uint8_t* data, size_t size, Value& out, std::string* error = nullptr) const;
  bool Decode(const std::vector<uint8_t>& bytes, Value& out, std::string* error = nullptr) const {
    return Decode(bytes.data(), bytes.size(), out, error);
  }

  const StandardSerializer& Serializer() const { return serializer_; }

 private:
  const StandardSerializer& serializer_;
};

}  // namespace glint
