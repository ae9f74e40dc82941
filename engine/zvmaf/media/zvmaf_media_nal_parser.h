// zvmaf::media::NALParser splits an Annex B byte stream that arrives in pieces: bytes are fed
// in as they come, and complete units (start code included, up to the next start code) are
// taken out one at a time. The SEI user-data reader uses it. A handed-out unit stays valid
// until the next GetNextNALUnit, Feed or Reset; one thread uses a parser.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace media {

class NALParser : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'NALP';

  class PIMPL;

  // One unit handed out by the parser.
  class NALUnit : private NonCopyable {
   public:
    virtual ~NALUnit() = 0;
    virtual const uint8_t* GetNalUnit() const = 0;
    virtual uint64_t GetNALUnitSize() const = 0;
  };

  NALParser();
  ~NALParser();

  // Appends the bytes; always true.
  bool Feed(const void* data, uint64_t size);
  // The next complete unit, or null. With flush, whatever is held after a start code counts
  // as a complete unit.
  const NALUnit* GetNextNALUnit(bool flush);
  // Forgets every held byte (the allocation stays).
  bool Reset();

 private:
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace media
}  // namespace zvmaf
