// The streaming unit splitter: a growing byte store and a search for the next start code.
#include "zvmaf/media/zvmaf_media_nal_parser.h"

#include <cstdlib>
#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace media {

NALParser::NALUnit::~NALUnit() = default;

// Holds the unread bytes at the front of one buffer, feedOffset_ of them. A unit is handed out in
// place from offset 0 and removed only by the following GetNext, so its pointer stays readable in
// between.
class NALParser::PIMPL {
 public:
  static constexpr uint32_t MAGIC = 'NALP';
  static constexpr uint64_t kGrowth = 4096;

  class NALUnit final : public NALParser::NALUnit {
   public:
    const uint8_t* GetNalUnit() const override { return data_; }
    uint64_t GetNALUnitSize() const override { return size_; }
    void Set(const uint8_t* data, uint64_t size) {
      data_ = data;
      size_ = size;
    }

   private:
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
  };

  PIMPL() = default;
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    std::free(buffer_);
  }

  void Feed(const void* data, uint64_t inputSize) {
    if (data == nullptr || inputSize == 0) return;
    if (bufferSize_ < feedOffset_ + inputSize) {
      // The extra room spares a reallocation for each small piece: a first feed of 100 bytes
      // allocates 4196, and the next 4096 bytes then fit.
      const uint64_t newBufferSize = bufferSize_ + inputSize + kGrowth;
      ZVMAF_ASSERT(newBufferSize > feedOffset_ + inputSize);
      void* reallocBuffer = std::realloc(buffer_, newBufferSize);
      ZVMAF_ASSERT(reallocBuffer != NULL);
      buffer_ = static_cast<uint8_t*>(reallocBuffer);
      bufferSize_ = newBufferSize;
      ZVMAF_ASSERT(bufferSize_ >= feedOffset_ + inputSize);
    }
    std::memcpy(buffer_ + feedOffset_, data, inputSize);
    feedOffset_ += inputSize;
  }

  const NALParser::NALUnit* GetNext(bool flush) {
    // The previous unit is dropped first, which moves the following start code to offset 0, where
    // the search below expects it.
    if (currentNalSize_ > 0) {
      ZVMAF_ASSERT(currentNalSize_ <= bufferSize_);
      ZVMAF_ASSERT(currentNalSize_ <= feedOffset_);
      Remove(currentNalSize_);
      currentNalSize_ = 0;
    }
    current_.Set(nullptr, 0);
    for (;;) {
      const uint64_t count = feedOffset_;
      if (count < 3) return nullptr;
      const uint8_t* b = buffer_;
      if (count == 3) {
        // These three bytes may be a start code or the beginning of a four-byte one, so they are
        // kept until more arrive.
        if (b[0] == 0 && b[1] == 0 && (b[2] == 0 || b[2] == 1)) return nullptr;
      } else if (StartsWithStartCode(b, count)) {
        if (count == 4) return nullptr;
        const uint64_t next = FindNextStartCode(b, count);
        // Zero can mean "none" because the search begins at offset 3.
        if (next != 0) return HandOut(next);
        return flush ? HandOut(count) : nullptr;
      }
      // Each round removes at least one byte, so the loop ends with a start code in front or with
      // too few bytes left.
      DiscardLeadingGarbage();
    }
  }

  void Reset() {
    feedOffset_ = 0;
    // Without this, the next GetNext would remove freshly fed bytes as if they were the old unit.
    currentNalSize_ = 0;
    current_.Set(nullptr, 0);
  }

 private:
  static bool StartsWithStartCode(const uint8_t* b, uint64_t count) {
    if (b[0] == 0 && b[1] == 0 && b[2] == 1) return true;
    return count >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1;
  }

  // The first offset from 3 on where a start code begins, or 0 when there is none yet.
  static uint64_t FindNextStartCode(const uint8_t* b, uint64_t count) {
    // Starting at 3 skips the leading start code, including the three-byte code found at offset 1
    // of a four-byte one.
    for (uint64_t p = 3; p + 3 <= count; ++p) {
      if (b[p] != 0 || b[p + 1] != 0) continue;
      if (b[p + 2] == 1) return p;
      // The unit ends before the extra zero: 00 00 01 09 F0 00 00 00 01 gives 5. If the final 01
      // has not arrived yet, nothing is reported and the search repeats on a later call.
      if (b[p + 2] == 0 && p + 3 < count && b[p + 3] == 1) return p;
    }
    return 0;
  }

  const NALParser::NALUnit* HandOut(uint64_t size) {
    currentNalSize_ = size;
    current_.Set(buffer_, size);
    return &current_;
  }

  // Drops the bytes before the first zero at offset 1 or later (all of them without one).
  void DiscardLeadingGarbage() {
    // With 47 11 00 00 01 the first zero is at offset 2, so two bytes go. Offset 0 is not
    // examined, as the caller has already ruled out a start code there.
    uint64_t removeByteCounter = feedOffset_;
    for (uint64_t i = 1; i < feedOffset_; ++i) {
      if (buffer_[i] == 0) {
        removeByteCounter = i;
        break;
      }
    }
    ZVMAF_ASSERT(removeByteCounter <= feedOffset_);
    Remove(removeByteCounter);
  }

  void Remove(uint64_t count) {
    // The ranges can overlap, so memcpy would not do. count must not exceed feedOffset_, or the
    // subtraction wraps.
    std::memmove(buffer_, buffer_ + count, feedOffset_ - count);
    feedOffset_ -= count;
  }

  uint64_t bufferSize_ = 0;
  uint64_t feedOffset_ = 0;
  uint8_t* buffer_ = nullptr;
  uint64_t currentNalSize_ = 0;
  NALUnit current_;
  uint32_t magic_ = MAGIC;
};

NALParser::NALParser() : pimpl_(new PIMPL()) { ZVMAF_ASSERT(pimpl_.Get() != NULL); }

NALParser::~NALParser() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

bool NALParser::Feed(const void* data, uint64_t size) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_->Feed(data, size);
  return true;
}

const NALParser::NALUnit* NALParser::GetNextNALUnit(bool flush) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return pimpl_->GetNext(flush);
}

bool NALParser::Reset() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_->Reset();
  return true;
}

}  // namespace media
}  // namespace zvmaf
