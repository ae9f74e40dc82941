// CSndBuffer: the payload one connection has been handed to send, kept until the peer
// acknowledges it. A message is cut into blocks of one packet's payload and appended; the
// sending thread reads each block once for its first transmission and again, by offset from
// the oldest unacknowledged block, for retransmissions; acknowledgements release blocks from
// the front; messages with a time-to-live are skipped or dropped whole once it runs out. The
// buffer numbers messages, keeps their origin times, and feeds the input-rate estimator and
// the size statistics.
//
// The application thread appends, the sending thread reads, the receiving thread acknowledges:
// every one of them takes the buffer's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>

#include "srtcore/clock.h"
#include "srtcore/common.h"
#include "srtcore/sync.h"

namespace srt {

class Packet;
struct MessageControl;

class CSndBuffer {
 public:
  // The sequence numbers and message of an expired message that a retransmission read found.
  struct DropRange {
    int32_t first = -1;
    int32_t last = -1;
    int32_t messageNumber = -1;
  };

  // `capacity` blocks of `blockLength` bytes, `authTagSize` of each kept for the cipher's tag.
  CSndBuffer(int capacity, int blockLength, int authTagSize = 0);
  ~CSndBuffer();
  CSndBuffer(const CSndBuffer&) = delete;
  CSndBuffer& operator=(const CSndBuffer&) = delete;

  // Appends one message; writes back the source time used, the message number when it was
  // -1, and the packet sequence advanced by one per block.
  void addMessage(const char* data, int length, MessageControl& control);
  // Appends up to `length` bytes of a file as one stream-mode message; the bytes read.
  int addFromStream(std::istream& in, int length);

  // The next block not yet sent (key flags -1: encryption needed but unavailable, the packet
  // goes with length 0); blocks whose time-to-live passed are skipped and counted. 0 when
  // nothing waits.
  int readData(Packet& packet, TimePoint& originTime, int keyFlags, int& skipped);
  // The block `offset` after the first for a retransmission: its length; -1 when its message
  // expired (the caller drops `drop` and asks again); 0 when the offset is not stored.
  int readData(int offset, Packet& packet, TimePoint& originTime, DropRange& drop);

  int32_t getMsgNoAt(int offset);
  TimePoint retransmitTimeAt(int offset);
  void acknowledge(int count);
  // Drops blocks from the front while their origin is before `limit`; writes their bytes and
  // the message number that follows the last one dropped (1 when none was).
  int dropOlderThan(int& bytes, int32_t& firstMessage, TimePoint limit);
  Duration bufferingDelay(TimePoint now);
  TimePoint nextOriginTime();
  int GetCurrentBlockCount() const { return used_.load(); }
  int currentSize(int& bytes, int& timespanMs);
  void sampleAverageSize(TimePoint now);
  int averageSize(int& bytes, int& timespanMs);
  int maxPayloadLength() const { return blockLength_ - authTagSize_; }
  int blocksNeeded(int length) const { return blocksNeeded(length, maxPayloadLength()); }
  static int blocksNeeded(int length, int payloadSize);
  int capacity() const { return capacity_; }

  void setInputRateSamplingPeriod(uint64_t periodUs);
  int getInputRate();
  // The input-rate estimator's state, copied; a group's link taking over starts from another's.
  InputRateEstimator inputRateEstimator();
  void setInputRateEstimator(const InputRateEstimator& estimator);

 private:
  struct Block {
    char* payload = nullptr;
    int length = 0;
    uint32_t messageWord = 0;
    int32_t sequence = 0;
    TimePoint originTime;
    TimePoint retransmitTime;
    int ttlMs = -1;
    Block* next = nullptr;
  };
  struct Chunk {
    std::unique_ptr<char[]> memory;
    std::unique_ptr<Block[]> blocks;
    int count = 0;
    std::unique_ptr<Chunk> next;
  };

  // Another chunk of the first one's size, linked in after last_; throws (3, 2, 0).
  void grow();
  static std::unique_ptr<Chunk> makeChunk(int count, int blockLength);
  int currentSizeLocked(int& bytes, int& timespanMs) const;
  void sampleAverageSizeLocked(TimePoint now);
  bool expired(const Block& block, TimePoint now) const;
  void lendBlock(Block& block, Packet& packet) const;

  Mutex lock_;
  Block* first_ = nullptr;
  Block* current_ = nullptr;
  Block* last_ = nullptr;
  std::unique_ptr<Chunk> chunks_;
  int32_t nextMessageNumber_ = 1;
  int capacity_;
  const int blockLength_;
  const int authTagSize_;
  std::atomic<int> used_{0};
  int bytes_ = 0;
  TimePoint lastOriginTime_;
  AverageBufferSize averageSize_;
  InputRateEstimator inputRate_;
};

}  // namespace srt
