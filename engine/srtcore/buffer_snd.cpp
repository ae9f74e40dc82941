/*
 * Keeps outgoing payload in a circular list of fixed-size blocks walked by three pointers. Blocks
 * from first_ up to last_ are stored, current_ marks the next one due for its first transmission,
 * and last_ is the free block that the next append fills. Appending moves last_, first reads move
 * current_, and acknowledging or dropping old blocks moves first_, taking current_ along if it
 * would fall behind. At least one block stays free, so first_ equal to last_ means empty, not
 * full. lock_ guards the pointers and totals, and functions with the Locked suffix expect it to be
 * held.
 */
#include "srtcore/buffer_snd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <new>

#include "srtcore/logging.h"
#include "srtcore/message_control.h"
#include "srtcore/packet.h"

namespace srt {

namespace {

int RoundSendAverage(double value) { return static_cast<int>(std::lround(value)); }

// Strips the position, order and key flags that share the word with the message number.
int32_t BlockMessageNumber(uint32_t word) { return static_cast<int32_t>(word & MSGNO_SEQ); }

}  // namespace

CSndBuffer::CSndBuffer(int capacity, int blockLength, int authTagSize)
    : capacity_(std::max(1, capacity)), blockLength_(blockLength), authTagSize_(authTagSize) {
  chunks_ = makeChunk(capacity_, blockLength_);
  Block* blocks = chunks_->blocks.get();
  // The modulo closes the ring: the last block points back to the first, and a single block points
  // to itself.
  for (int i = 0; i < capacity_; ++i) blocks[i].next = &blocks[(i + 1) % capacity_];
  first_ = current_ = last_ = &blocks[0];
}

CSndBuffer::~CSndBuffer() {
  // The chain is freed a link at a time, not by recursion.
  while (chunks_ != nullptr) chunks_ = std::move(chunks_->next);
}

std::unique_ptr<CSndBuffer::Chunk> CSndBuffer::makeChunk(int count, int blockLength) {
  try {
    auto chunk = std::make_unique<Chunk>();
    chunk->memory.reset(new char[static_cast<size_t>(count) * blockLength + 1]);
    chunk->blocks.reset(new Block[count]);
    chunk->count = count;
    for (int i = 0; i < count; ++i) {
      chunk->blocks[i].payload = chunk->memory.get() + static_cast<size_t>(i) * blockLength;
    }
    return chunk;
  } catch (const std::bad_alloc&) {
    // Running out of memory reaches callers as the library's own exception type, also when it
    // happens in the middle of an append.
    throw CUDTException(3, 2, 0);
  }
}

// Splices the new blocks in right after last_, which is free, so the stored run from first_ to
// last_ is not cut and no block moves in memory. The chunk is allocated before any link changes,
// so a throw leaves the ring as it was. The caller holds lock_.
void CSndBuffer::grow() {
  const int count = chunks_->count;
  std::unique_ptr<Chunk> chunk = makeChunk(count, blockLength_);
  Block* blocks = chunk->blocks.get();
  for (int i = 0; i + 1 < count; ++i) blocks[i].next = &blocks[i + 1];
  blocks[count - 1].next = last_->next;
  last_->next = &blocks[0];
  Chunk* tail = chunks_.get();
  while (tail->next != nullptr) tail = tail->next.get();
  tail->next = std::move(chunk);
  capacity_ += count;
}

int CSndBuffer::blocksNeeded(int length, int payloadSize) {
  if (length <= 0 || payloadSize <= 0) return 0;
  // Rounds up: 3000 bytes at 1456 a block give 4455 / 1456 = 3 blocks, the last holding 88 bytes.
  return (length + payloadSize - 1) / payloadSize;
}

// Growing comes before control is written, so a failed allocation leaves the caller's control and
// the stored blocks unchanged. An empty message takes no block but still uses up a message number.
void CSndBuffer::addMessage(const char* data, int length, MessageControl& control) {
  const int n = blocksNeeded(length);
  const TimePoint now = Clock::Now();
  MutexGuard guard(lock_);
  while (used_.load() + n >= capacity_) grow();

  // A source time of 0 stands for "not given", and the current time is used and written back.
  const TimePoint origin =
      control.sourceTimeUs != 0 ? TimePoint(Clock::FromMicroseconds(control.sourceTimeUs).Ticks()) : now;
  lastOriginTime_ = origin;
  control.sourceTimeUs = Clock::ToMicroseconds(Duration(origin.Ticks()));
  if (control.messageNumber == -1) {
    control.messageNumber = nextMessageNumber_;
  } else {
    // A number set by the caller also restarts the buffer's own numbering, which goes on from the
    // one after it.
    nextMessageNumber_ = control.messageNumber;
  }
  // The number fills only its 26 bits of the word, whatever the caller gave.
  const uint32_t number = static_cast<uint32_t>(control.messageNumber) & MSGNO_SEQ;
  const int payloadSize = maxPayloadLength();
  int offset = 0;
  Block* block = last_;
  for (int i = 0; i < n; ++i) {
    const int size = std::min(payloadSize, length - offset);
    std::memcpy(block->payload, data + offset, static_cast<size_t>(size));
    offset += size;
    block->length = size;
    block->sequence = control.packetSequence;
    control.packetSequence = SeqNo::next(control.packetSequence);
    // A message that fits one block gets both the first and the last flag.
    block->messageWord = (control.inOrder != 0 ? MSGNO_PACKET_INORDER : 0) | number |
                         (i == 0 ? MSGNO_PB_FIRST : 0) | (i == n - 1 ? MSGNO_PB_LAST : 0);
    // The block may have been used before; the default time clears the retransmission time of its
    // earlier content.
    block->retransmitTime = TimePoint();
    block->ttlMs = control.ttlMs;
    block->originTime = origin;
    block = block->next;
  }
  last_ = block;
  used_ += n;
  bytes_ += length;
  inputRate_.update(origin, n, length);
  sampleAverageSizeLocked(origin);

  // A number the caller set beyond the 26 bits wraps here too rather than run on past them.
  if (++nextMessageNumber_ >= 0x4000000 || nextMessageNumber_ < 1) nextMessageNumber_ = 1;
}

// Works in three steps: reserve room under the lock, read the file without it, then publish by
// moving last_. Appends must not overlap, since a second one would start filling at the same
// last_.
int CSndBuffer::addFromStream(std::istream& in, int length) {
  const int n = blocksNeeded(length);
  Block* start = nullptr;
  int32_t number = 0;
  {
    MutexGuard guard(lock_);
    while (used_.load() + n >= capacity_) grow();
    start = last_;
    number = nextMessageNumber_;
  }
  // Free blocks are nobody else's: they are filled outside the lock and published under it.
  const int payloadSize = maxPayloadLength();
  int filled = 0;
  int total = 0;
  Block* block = start;
  for (int i = 0; i < n; ++i) {
    if (in.bad() || in.fail() || in.eof()) break;
    in.read(block->payload, std::min(payloadSize, length - total));
    // The stream may deliver less than asked, so the block's length and the totals follow what was
    // really read.
    const int size = static_cast<int>(in.gcount());
    if (size <= 0) break;
    block->messageWord = static_cast<uint32_t>(number) | MSGNO_PACKET_INORDER |
                         (i == 0 ? MSGNO_PB_FIRST : 0) | (i == n - 1 ? MSGNO_PB_LAST : 0);
    block->length = size;
    block->ttlMs = -1;
    total += size;
    ++filled;
    block = block->next;
  }
  MutexGuard guard(lock_);
  // Only from here can the sending thread see the new blocks, because its reads stop at last_.
  last_ = block;
  used_ += filled;
  bytes_ += total;
  // This path never hands out MsgNo::MAX itself, but a message may have left the number
  // there: it wraps on from it as well.
  if (++nextMessageNumber_ >= MsgNo::MAX || nextMessageNumber_ < 1) nextMessageNumber_ = 1;
  return total;
}

// A negative time-to-live never expires. The comparison is strict, so a block whose age equals its
// ttlMs is still sent.
bool CSndBuffer::expired(const Block& block, TimePoint now) const {
  return block.ttlMs >= 0 && Clock::ToMilliseconds(now - block.originTime) > block.ttlMs;
}

void CSndBuffer::lendBlock(Block& block, Packet& packet) const {
  packet.SetPayload(block.payload, static_cast<size_t>(block.length));
  // The capacity is the whole block, not just maxPayloadLength, which leaves the bytes reserved
  // for the cipher's tag available behind the payload.
  packet.SetLengthAndCapacity(static_cast<size_t>(block.length), static_cast<size_t>(blockLength_));
  packet.SetSequenceNumber(block.sequence);
  packet.SetMessageWord(block.messageWord);
}

int CSndBuffer::readData(Packet& packet, TimePoint& originTime, int keyFlags, int& skipped) {
  skipped = 0;
  const TimePoint now = Clock::Now();
  MutexGuard guard(lock_);
  while (current_ != last_) {
    Block& block = *current_;
    if (keyFlags != -1) {
      // The key bits are stored in the block, so a later retransmission goes out with the same
      // ones. They sit at bits 27 and 28: key flags of 2 set 0x10000000.
      block.messageWord = (block.messageWord & ~MSGNO_ENCKEYSPEC) |
                          ((static_cast<uint32_t>(keyFlags) & 3) << 27);
    }
    lendBlock(block, packet);
    if (keyFlags == -1) packet.SetLengthAndCapacity(0, static_cast<size_t>(blockLength_));
    originTime = block.originTime;
    // The block counts as sent before its age is checked, so an expired one is passed over once
    // and not met again here. It stays stored until it is acknowledged or dropped.
    current_ = block.next;
    if (expired(block, now)) {
      SRT_LOG(logs::bs.warn) << "CSndBuffer: skipping packet %" << block.sequence << " #"
                             << BlockMessageNumber(block.messageWord) << " with TTL=" << block.ttlMs;
      ++skipped;
      continue;
    }
    // With key flags of -1 the result is 0 although a block was taken.
    return keyFlags == -1 ? 0 : block.length;
  }
  return 0;
}

int CSndBuffer::readData(int offset, Packet& packet, TimePoint& originTime, DropRange& drop) {
  const TimePoint now = Clock::Now();
  MutexGuard guard(lock_);
  Block* block = first_;
  // The walk starts at the oldest stored block, so its cost grows with the offset.
  for (int i = 0; i < offset && block != last_; ++i) block = block->next;
  if (block == last_ || offset < 0) {
    SRT_LOG(logs::qs.error) << "CSndBuffer::readData: offset " << offset << " too large!";
    return 0;
  }
  if (expired(*block, now)) {
    const int32_t message = BlockMessageNumber(block->messageWord);
    int count = 0;
    bool passedCurrent = false;
    Block* b = block;
    // Counts from the requested block to the end of its message; blocks of the same message before
    // it are not included.
    while (b != last_ && BlockMessageNumber(b->messageWord) == message) {
      if (b == current_) passedCurrent = true;
      ++count;
      b = b->next;
    }
    // If some of these blocks were still waiting for their first transmission, the first-time read
    // must not send them after the drop is announced.
    if (passedCurrent) current_ = b;
    drop.messageNumber = message;
    drop.first = block->sequence;
    // The range is inclusive: three blocks starting at sequence 100 give 100 to 102.
    drop.last = SeqNo::add(block->sequence, count - 1);
    return -1;
  }
  lendBlock(*block, packet);
  originTime = block->originTime;
  block->retransmitTime = now;
  return block->length;
}

int32_t CSndBuffer::getMsgNoAt(int offset) {
  MutexGuard guard(lock_);
  if (offset < 0 || offset >= used_.load()) {
    SRT_LOG(logs::bs.error) << "CSndBuffer::getMsgNoAt: IPE: offset=" << offset
                            << " not found, max offset=" << used_.load();
    // 0 can stand for "not found" because the buffer's own numbering starts at 1 and wraps back to
    // 1.
    return 0;
  }
  Block* block = first_;
  for (int i = 0; i < offset; ++i) block = block->next;
  return BlockMessageNumber(block->messageWord);
}

TimePoint CSndBuffer::retransmitTimeAt(int offset) {
  MutexGuard guard(lock_);
  Block* block = first_;
  for (int i = 0; i < offset && block != last_; ++i) block = block->next;
  return block->retransmitTime;
}

void CSndBuffer::acknowledge(int count) {
  const TimePoint now = Clock::Now();
  MutexGuard guard(lock_);
  // An acknowledgement beyond what is stored releases what is stored.
  count = std::min(count, used_.load());
  bool passedCurrent = false;
  for (int i = 0; i < count; ++i) {
    bytes_ -= first_->length;
    if (first_ == current_) passedCurrent = true;
    first_ = first_->next;
  }
  // Blocks released before their first transmission would leave current_ behind first_, among free
  // blocks.
  if (passedCurrent) current_ = first_;
  used_ -= count;
  sampleAverageSizeLocked(now);
}

// Stops at the first block that is not older than the limit, so an older one behind it stays.
// Blocks cut from one message by addMessage share an origin time and therefore go together.
int CSndBuffer::dropOlderThan(int& bytes, int32_t& firstMessage, TimePoint limit) {
  const TimePoint now = Clock::Now();
  MutexGuard guard(lock_);
  int count = 0;
  int droppedBytes = 0;
  int32_t lastMessage = 0;
  bool passedCurrent = false;
  while (count < used_.load() && first_->originTime < limit) {
    ++count;
    droppedBytes += first_->length;
    lastMessage = BlockMessageNumber(first_->messageWord);
    if (first_ == current_) passedCurrent = true;
    first_ = first_->next;
  }
  if (passedCurrent) current_ = first_;
  used_ -= count;
  bytes_ -= droppedBytes;
  bytes = droppedBytes;
  firstMessage = count > 0 ? MsgNo::next(lastMessage) : 1;
  sampleAverageSizeLocked(now);
  return count;
}

Duration CSndBuffer::bufferingDelay(TimePoint now) {
  MutexGuard guard(lock_);
  // An empty buffer is handled apart because first_ is then a free block whose origin time means
  // nothing.
  return used_.load() == 0 ? Duration() : now - first_->originTime;
}

TimePoint CSndBuffer::nextOriginTime() {
  MutexGuard guard(lock_);
  return current_ == last_ ? TimePoint() : current_->originTime;
}

int CSndBuffer::currentSizeLocked(int& bytes, int& timespanMs) const {
  bytes = bytes_;
  const int used = used_.load();
  // The added 1 makes a single stored message count as 1 ms and not 0; origins 40 ms apart give
  // 41.
  timespanMs =
      used > 0 ? static_cast<int>(Clock::ToMilliseconds(lastOriginTime_ - first_->originTime)) + 1 : 0;
  return used;
}

int CSndBuffer::currentSize(int& bytes, int& timespanMs) {
  MutexGuard guard(lock_);
  return currentSizeLocked(bytes, timespanMs);
}

void CSndBuffer::sampleAverageSizeLocked(TimePoint now) {
  // Every append, acknowledgement and drop may call this; the check keeps samples to the pace set
  // by the average itself.
  if (!averageSize_.isSampleDue(now)) return;
  int bytes = 0;
  int timespan = 0;
  const int packets = currentSizeLocked(bytes, timespan);
  averageSize_.update(now, packets, bytes, timespan);
}

void CSndBuffer::sampleAverageSize(TimePoint now) {
  MutexGuard guard(lock_);
  sampleAverageSizeLocked(now);
}

int CSndBuffer::averageSize(int& bytes, int& timespanMs) {
  MutexGuard guard(lock_);
  sampleAverageSizeLocked(Clock::Now());
  bytes = RoundSendAverage(averageSize_.bytes());
  timespanMs = RoundSendAverage(averageSize_.timespanMs());
  return RoundSendAverage(averageSize_.packets());
}

void CSndBuffer::setInputRateSamplingPeriod(uint64_t periodUs) {
  MutexGuard guard(lock_);
  inputRate_.setPeriod(periodUs);
}

int CSndBuffer::getInputRate() {
  MutexGuard guard(lock_);
  return inputRate_.getRate();
}

InputRateEstimator CSndBuffer::inputRateEstimator() {
  MutexGuard guard(lock_);
  return inputRate_;
}

void CSndBuffer::setInputRateEstimator(const InputRateEstimator& estimator) {
  MutexGuard guard(lock_);
  inputRate_ = estimator;
}

}  // namespace srt
