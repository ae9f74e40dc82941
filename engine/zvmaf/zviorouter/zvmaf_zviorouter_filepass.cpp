#include "zvmaf/zviorouter/zvmaf_zviorouter_filepass.h"

#include <algorithm>

namespace zvmaf {
namespace zviorouter {

void FilePassSequence::Restart() {
  end_ = 0;
  started_ = false;
  played_ = false;
}

FilePassSequence::Range FilePassSequence::Take(int64_t offset, int64_t size, int64_t fileSize) {
  Range range;
  if (size <= 0) return range;
  if (offset < 0) {
    // A read whose place in the file is not known goes out as it is.
    range.count = size;
    return range;
  }
  if (offset == 0 && started_ && played_ && (fileSize < 0 || end_ >= fileSize)) {
    // The demuxer went back to the start after playing the file to its end: a new pass.
    end_ = 0;
    played_ = false;
  }
  started_ = true;
  if (offset > end_ || offset + size <= end_) return range;
  range.skip = end_ - offset;
  range.count = size - range.skip;
  end_ = offset + size;
  return range;
}

}  // namespace zviorouter
}  // namespace zvmaf
