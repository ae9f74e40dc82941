// The control block that travels with each message sent or received: what the send buffer
// reads (time-to-live, order, source time, sequence, message number) and what the receive
// buffer hands back (message number, source time, sequence of the last packet).
#pragma once

#include <cstddef>
#include <cstdint>

namespace srt {

struct MessageControl {
  int32_t flags = 0;
  int32_t ttlMs = -1;  // -1: no limit
  int32_t inOrder = 0;
  int32_t boundary = 0;
  int64_t sourceTimeUs = 0;  // 0: now
  int32_t packetSequence = -1;
  int32_t messageNumber = -1;  // -1: the send buffer assigns one
  void* groupData = nullptr;
  size_t groupDataSize = 0;
};

}  // namespace srt
