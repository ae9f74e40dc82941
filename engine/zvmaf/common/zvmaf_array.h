// zvmaf::Array<T>: an owning, fixed-size array whose element access checks the index, for
// byte blocks that are handed around whole (tags, keys, small payload copies). Replacing the
// content builds the new array first and swaps it in, so a failure leaves the old one intact.
#pragma once

#include <cstdint>
#include <utility>

#include "zvmaf/common/zvmaf_debug.h"

#define ZVMAF_ARRAY_MAGIC ZVMAF_MAGIC('ARRY')

namespace zvmaf {

template <typename T>
class Array {
 public:
  Array() = default;
  // `size` value-initialised elements.
  explicit Array(uint64_t size) : data_(size > 0 ? new T[size]() : nullptr), size_(size) {}
  // A copy of the `size` elements at `data`.
  Array(const T* data, uint64_t size) : Array(data != nullptr ? size : 0) {
    for (uint64_t i = 0; i < size_; ++i) AtActual(i) = data[i];
  }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  virtual ~Array() {
    ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_ARRAY_MAGIC);
    magic_ = 0;
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
  }

  T& AtActual(uint64_t i) const {
    if (checked_ != 0) {
      ZVMAF_ASSERT(i < size_);
    }
    return data_[i];
  }
  T& operator[](uint64_t i) const { return AtActual(i); }

  T* GetData() const { return data_; }
  uint64_t GetSize() const { return size_; }
  bool IsEmpty() const { return size_ == 0; }

  // Replaces the content with a copy of [begin, end); an empty range leaves no storage.
  void Assign(const T* begin, const T* end) {
    const uint64_t size = (begin != nullptr && end > begin) ? static_cast<uint64_t>(end - begin) : 0;
    Array next(size);
    for (uint64_t i = 0; i < size; ++i) next.AtActual(i) = begin[i];
    Swap(*this, next);
  }
  void Assign(const T* data, uint64_t size) {
    Assign(data, data != nullptr ? data + size : nullptr);
  }

  static void Swap(Array& lhs, Array& rhs) {
    ZVMAF_INTEGRITY_CHECK(lhs.magic_ == ZVMAF_ARRAY_MAGIC);
    ZVMAF_INTEGRITY_CHECK(rhs.magic_ == ZVMAF_ARRAY_MAGIC);
    std::swap(lhs.data_, rhs.data_);
    std::swap(lhs.size_, rhs.size_);
    std::swap(lhs.checked_, rhs.checked_);
  }

 private:
  T* data_ = nullptr;
  uint64_t size_ = 0;
  uint32_t checked_ = 1;
  uint32_t magic_ = ZVMAF_ARRAY_MAGIC;
};

}  // namespace zvmaf
