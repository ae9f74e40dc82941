// Small helpers of the library: the text splitter behind the configuration texts, and owned
// byte arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace srt {

// Appends every piece of `text` between `separator`s to `out`, empty pieces included; an
// empty text adds nothing.
void Split(std::string_view text, char separator, std::vector<std::string>& out);

class ByteArray {
 public:
  // Drops the old bytes (their content is not kept) and returns n new ones.
  uint8_t* reset(size_t n);
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

class ByteCopyList {
 public:
  // Adds an element holding a copy of the n bytes (an empty one when n is 0).
  void append(size_t n, const void* bytes);
  const std::vector<ByteArray>& items() const { return items_; }

 private:
  std::vector<ByteArray> items_;
};

}  // namespace srt
