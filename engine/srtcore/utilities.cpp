/*
 * Splits text into pieces and keeps owned copies of byte blocks.
 */
#include "srtcore/utilities.h"

#include <cstring>

namespace srt {

void Split(std::string_view text, char separator, std::vector<std::string>& out) {
  if (text.empty()) return;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return;
    }
    // "a,,b" gives "a", "" and "b"; a trailing separator gives a last empty piece.
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

uint8_t* ByteArray::reset(size_t n) {
  // At least one byte is allocated, so the pointer is not null even for n = 0.
  bytes_.reset(new uint8_t[n > 0 ? n : 1]);
  size_ = n;
  return bytes_.get();
}

void ByteCopyList::append(size_t n, const void* bytes) {
  ByteArray item;
  uint8_t* target = item.reset(n);
  if (n > 0) std::memcpy(target, bytes, n);
  items_.push_back(std::move(item));
}

}  // namespace srt
