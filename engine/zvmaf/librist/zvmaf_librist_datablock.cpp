/*
 * Checks a block's magic word when it is made and when it is destroyed, and wraps plain functions
 * as block callbacks; a null function gives an empty callback, which the endpoints test for before
 * they call.
 */
#include "zvmaf/librist/zvmaf_librist_datablock.h"

namespace zvmaf {
namespace librist {

DataBlock::~DataBlock() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  OriginPeer.reset();
}

void DataBlock::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

DataBlockCallback MakeDataBlockCallback(DataBlockFunction function) {
  if (function == nullptr) return DataBlockCallback();
  return [function](const DataBlock& block) { return function(block); };
}

DataBlockCallback MakeDataBlockCallback(DataBlockFunctionWithUser function, void* user) {
  if (function == nullptr) return DataBlockCallback();
  return [function, user](const DataBlock& block) { return function(block, user); };
}

}  // namespace librist
}  // namespace zvmaf
