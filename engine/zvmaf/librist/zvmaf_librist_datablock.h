// zvmaf::librist::DataBlock: the view of one received in-band or out-of-band block that the
// RIST endpoints hand to their users' callbacks. It points into librist's buffer and lives
// only for the call: a callback copies what it keeps. DataBlockCallback is the type of those
// callbacks; true means the block was taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/librist/zvmaf_librist_peer.h"

namespace zvmaf {
namespace librist {

class DataBlock {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RISS');
  // Three letters, the last byte zero.
  static constexpr uint32_t KIND_IIB = 0x49494200;  // 'IIB\0'
  static constexpr uint32_t KIND_OOB = 0x4F4F4200;  // 'OOB\0'

  DataBlock() { ConstructorInit(); }
  DataBlock(const DataBlock&) = default;
  DataBlock& operator=(const DataBlock&) = default;
  ~DataBlock();
  void ConstructorInit() const;

  uint32_t Kind = 0;
  const uint8_t* Payload = nullptr;
  size_t PayloadLength = 0;
  uint64_t NTPTimeStamp = 0;
  // The rest but the peer are known for in-band blocks only.
  uint16_t VirtSrcPort = 0;
  uint16_t VirtDstPort = 0;
  uint32_t FlowID = 0;
  uint64_t SequenceNumber = 0;
  uint32_t Flags = 0;
  // Empty when the block names no known peer.
  SharedPointer<Peer> OriginPeer;
  uint32_t magic_ = MAGIC;
};

using DataBlockCallback = std::function<bool(const DataBlock& block)>;
using DataBlockFunction = bool (*)(const DataBlock& block);
using DataBlockFunctionWithUser = bool (*)(const DataBlock& block, void* user);

// A callback over a plain function; `user` is handed back unchanged.
DataBlockCallback MakeDataBlockCallback(DataBlockFunction function);
DataBlockCallback MakeDataBlockCallback(DataBlockFunctionWithUser function, void* user);

}  // namespace librist
}  // namespace zvmaf
