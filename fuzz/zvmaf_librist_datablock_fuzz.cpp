// The hand-over of received RIST blocks into the RIST reader: librist's data callback, as the
// reader's receiver registers it, given blocks of the sizes, fields and peers the input chooses
// while the target reads the reader out in its own order, as a demultiplexer does. Each block
// is stored whole or dropped whole, in order, never in part; a block that fits the buffer when
// everything before it was read is stored; each record of a block is marked as its start or
// end where it is one; a rewind to the start, while the reader allows one, gives the stored
// blocks again from the first; and every block librist hands over is given back to librist
// exactly once.
//
// The reader is a real one, listening on loopback, with librist's receiver behind it. Nothing
// sends to it: the target takes the receiver's registration of its data callback on the way to
// librist (this program's definitions of the two librist calls the hand-over makes come before
// the library's) and calls that callback as librist's receive thread would, with blocks it made
// itself, which librist's release call then gives back to the target.
//
// One reader serves input after input, as one serves a live stream (it takes some 0.1 s to
// open), so that an input meets the reader as the inputs before it left it; an input whose
// first byte is 1 or 3 has a new one, once the one before served 16 inputs at least (the first
// input always has one). A reader is read one way all its life, as a demultiplexer
// reads it: record by record (the non-blocking read), or by copies (a first byte of 3),
// a copy giving at most the rest of one record. To learn that nothing is left, the copying
// consumer reads records until none comes, which gives up the rest of a record it was copying.
//
// Input: that byte, then operations of one byte and, for a block, two bytes of size and one of
// fields:
//   0 size fields: hand over a block of size times 1, 16, 1500 or 160 bytes (bits 2 and 3);
//   1, 2: read the next record, or copy at most 1 to 32768 bytes (bits 2 to 7 times 512, at
//         least 1);
//   3: rewind to the start (bit 2 clear), or read until nothing is left (bit 2 set).
#include <dlfcn.h>
#include <librist/librist.h>
#include <librist/receiver.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zvmaf/librist/zvmaf_librist_reader.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"

namespace {

// The receiver's data callback and its argument, as it registers them.
std::atomic<receiver_data_callback2_t> registeredCallback{nullptr};
std::atomic<void*> registeredArgument{nullptr};
// The block the target is handing over, and how often librist's release was asked for it.
rist_data_block* handedBlock = nullptr;
int handedBlockReleases = 0;

}  // namespace

extern "C" int rist_receiver_data_callback_set2(rist_ctx* ctx, receiver_data_callback2_t callback,
                                                void* arg) {
  using Set = int (*)(rist_ctx*, receiver_data_callback2_t, void*);
  static const auto librarySet = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "rist_receiver_data_callback_set2"));
  registeredArgument = arg;
  registeredCallback = callback;
  return librarySet(ctx, callback, arg);
}

extern "C" void rist_receiver_data_block_free2(rist_data_block** block) {
  if (block != nullptr && *block != nullptr && *block == handedBlock) {
    ++handedBlockReleases;
    delete *block;
    *block = nullptr;
    return;
  }
  using Free = void (*)(rist_data_block**);
  static const auto libraryFree = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "rist_receiver_data_block_free2"));
  libraryFree(block);
}

namespace {

constexpr size_t kRecordSize = 1500;
constexpr size_t kRecordCount = 6826;
// At most this many blocks an input, so that the first byte of a block tells which of the
// input's blocks it is.
constexpr size_t kMaxBlocks = 255;
constexpr size_t kMaxInputBytes = 32u << 20;
// A block larger than the whole buffer is refused as one just larger than it is; it is handed
// over at that size, which costs less to fill.
constexpr size_t kMaxBlockBytes = (kRecordCount + 1) * kRecordSize;
constexpr auto kPatience = std::chrono::seconds(5);

// The bytes of the blocks: block `key` of an input is the run of a fixed noise starting at
// key times kKeyStride, so that bytes from any other place of it or of another block do not
// match; its first byte is its key.
constexpr size_t kKeyStride = 4099;

const uint8_t* Pattern(size_t key) {
  static const std::vector<uint8_t> noise = [] {
    std::vector<uint8_t> bytes(kMaxBlockBytes + kMaxBlocks * kKeyStride);
    uint32_t state = 0x9e3779b9u;
    for (uint8_t& byte : bytes) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<uint8_t>(state >> 24);
    }
    for (size_t k = 0; k < kMaxBlocks; ++k) bytes[k * kKeyStride] = static_cast<uint8_t>(k);
    return bytes;
  }();
  return noise.data() + key * kKeyStride;
}

size_t RecordsOf(size_t size) { return (size + kRecordSize - 1) / kRecordSize; }

// What the blocks handed over were, and where the consumer stands in what was stored of them.
// Kept over the whole run, since a rewind gives the stored blocks of earlier inputs again; a
// dropped block is forgotten once every block handed over before the next read was resolved.
class Blocks {
 public:
  void StartInput() { inputStart_ = blocks_.size(); }
  size_t InputCount() const { return blocks_.size() - inputStart_; }

  void HandedOver(size_t size, bool mustBeStored) {
    blocks_.push_back({size, blocks_.size() - inputStart_, UNKNOWN});
    if (mustBeStored) Store(blocks_.size() - 1);
  }
  size_t KeyOfNext() const { return blocks_.size() - inputStart_; }

  // A record read gives up the rest of a record a copy began: the next one starts at the
  // next record of the block, or with the next block.
  void RecordReadComing() {
    if (current_ == kNone) return;
    const size_t size = blocks_[current_].size;
    if (offset_ % kRecordSize != 0) offset_ = std::min(size, offset_ - offset_ % kRecordSize + kRecordSize);
  }

  // The consumer got these bytes: a whole record of the reader's, with its marks, or what a
  // copy of at most `limit` bytes gave, which is the rest of one record as far as it reaches.
  void Took(const uint8_t* bytes, size_t size, bool record, bool start, bool end, size_t limit) {
    if (size == 0) __builtin_trap();
    if (current_ == kNone || offset_ == blocks_[current_].size) NextBlock(bytes[0]);
    const size_t blockSize = blocks_[current_].size;
    const size_t rest = std::min(kRecordSize - offset_ % kRecordSize, blockSize - offset_);
    if (size != (record ? rest : std::min(limit, rest))) __builtin_trap();
    if (record && (start != (offset_ == 0) || end != (offset_ + size == blockSize))) __builtin_trap();
    if (std::memcmp(bytes, Pattern(blocks_[current_].key) + offset_, size) != 0) __builtin_trap();
    offset_ += size;
  }

  // Nothing more comes: every block not read was dropped, and is forgotten.
  void Exhausted() {
    if (current_ != kNone && offset_ != blocks_[current_].size) __builtin_trap();  // a block in part
    for (size_t b = current_ == kNone ? 0 : current_ + 1; b < blocks_.size(); ++b) Drop(b);
    std::vector<Block> kept;
    for (const Block& block : blocks_) {
      if (block.fate == STORED) kept.push_back(block);
    }
    // Without a rewind, what was read is of no more use.
    if (!rewindable_) kept.clear();
    blocks_ = std::move(kept);
    inputStart_ = blocks_.size();
    current_ = blocks_.empty() ? kNone : blocks_.size() - 1;
    offset_ = current_ == kNone ? 0 : blocks_[current_].size;
  }
  // Whether bytes are known to be waiting: the rest of the block being read, or a block after
  // it that was stored.
  bool KnownUnread() const {
    if (current_ != kNone && offset_ < blocks_[current_].size) return true;
    for (size_t b = current_ == kNone ? 0 : current_ + 1; b < blocks_.size(); ++b) {
      if (blocks_[b].fate == STORED) return true;
    }
    return false;
  }

  void Rewound() {
    if (!rewindable_) __builtin_trap();  // once given up, never again
    current_ = kNone;
    offset_ = 0;
  }
  void RewindRefused() {
    rewindable_ = false;
    Forget();
  }

 private:
  enum Fate { UNKNOWN, STORED, DROPPED };
  struct Block {
    size_t size;
    size_t key;  // its place among the blocks of its input
    Fate fate;
  };
  static constexpr size_t kNone = SIZE_MAX;

  void NextBlock(uint8_t first) {
    for (size_t b = current_ == kNone ? 0 : current_ + 1; b < blocks_.size(); ++b) {
      if (blocks_[b].size > 0 && blocks_[b].fate != DROPPED && Pattern(blocks_[b].key)[0] == first) {
        Store(b);
        current_ = b;
        offset_ = 0;
        return;
      }
      Drop(b);
    }
    __builtin_trap();  // bytes of no block handed over
  }
  void Store(size_t b) {
    if (blocks_[b].fate == STORED) return;
    blocks_[b].fate = STORED;
    storedRecords_ += RecordsOf(blocks_[b].size);
    // The buffer keeps what was read for a rewind only as long as it holds all of it.
    if (storedRecords_ > kRecordCount) rewindable_ = false;
  }
  void Drop(size_t b) {
    if (blocks_[b].size == 0) return;
    if (blocks_[b].fate == STORED) __builtin_trap();  // a stored block is missing
    blocks_[b].fate = DROPPED;
  }
  // Without a rewind, what was read is of no more use.
  void Forget() {
    if (current_ == kNone || current_ == 0) return;
    const size_t cut = std::min(current_, inputStart_);
    blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(cut));
    current_ -= cut;
    inputStart_ -= cut;
    storedRecords_ = 0;
    for (const Block& block : blocks_) {
      if (block.fate == STORED) storedRecords_ += RecordsOf(block.size);
    }
  }

  std::vector<Block> blocks_;
  size_t inputStart_ = 0;
  size_t current_ = kNone;
  size_t offset_ = 0;
  size_t storedRecords_ = 0;
  bool rewindable_ = true;
};

class Harness {
 public:
  explicit Harness(bool copies) : copies_(copies) {
    registeredCallback = nullptr;
    const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
    zvmaf::Reader::OpenParams params;
    params.url = "rist://@127.0.0.1:" + std::to_string(port);
    if (port == 0 || reader_.Open(params) != zvmaf::STATUS_SUCCESS) __builtin_trap();
    // librist's context is made on the receiver's own thread.
    if (!zvmaf_test::AwaitTrue([] { return registeredCallback.load() != nullptr; }, kPatience))
      __builtin_trap();
    callback_ = registeredCallback;
    argument_ = registeredArgument;
  }

  void StartInput() {
    blocks_.StartInput();
    inputBytes_ = 0;
  }

  void HandOver(size_t size, uint8_t fields) {
    size = std::min(size, kMaxBlockBytes);
    if (blocks_.InputCount() == kMaxBlocks || inputBytes_ + size > kMaxInputBytes) return;
    inputBytes_ += size;
    const size_t key = blocks_.KeyOfNext();
    auto* block = new rist_data_block{};
    // librist hands over an empty block with or without a buffer behind it.
    block->payload = size == 0 && (fields & 1) != 0 ? nullptr : Pattern(key);
    block->payload_len = size;
    block->ts_ntp = static_cast<uint64_t>(fields) << 40;
    block->virt_src_port = fields;
    block->virt_dst_port = static_cast<uint16_t>(fields * 257);
    block->flow_id = fields * 65537u;
    block->seq = ++sequence_;
    block->flags = fields >> 4;
    // A peer the receiver does not know, as after its disconnect.
    block->peer = (fields & 2) != 0 ? reinterpret_cast<rist_peer*>(uintptr_t{0x1000} + fields) : nullptr;
    // Stored for certain when nothing is left unread: every record but one the consumer may
    // still hold is free.
    blocks_.HandedOver(size, size > 0 && empty_ && RecordsOf(size) <= kRecordCount - 1);
    handedBlock = block;
    handedBlockReleases = 0;
    (void)callback_(argument_, block);
    if (handedBlockReleases != 1) __builtin_trap();
    handedBlock = nullptr;
    if (size > 0) empty_ = false;
  }

  void TakeRecord() {
    const zvmaf::Reader::OutputHandle* handle = nullptr;
    blocks_.RecordReadComing();
    const zvmaf::Status status = reader_.ReadNonBlocking(&handle);
    if (status == zvmaf::STATUS_SUCCESS) {
      blocks_.Took(handle->GetDataPointer(), static_cast<size_t>(handle->GetDataSize()), true,
                   handle->IsFragmentStart(), handle->IsFragmentEnd(), 0);
      return;
    }
    if (status != zvmaf::STATUS_TIMEDOUT) __builtin_trap();
    // The hand-over writes before it returns: an empty buffer is empty.
    blocks_.Exhausted();
    empty_ = true;
  }

  void ReadNext(size_t limit) {
    if (copies_) {
      Copy(limit);
    } else {
      TakeRecord();
    }
  }

  void Copy(size_t limit) {
    // A copy waits for data: only when some is known to be there.
    if (!blocks_.KnownUnread()) return;
    buffer_.resize(limit);
    const int64_t got = reader_.Read(buffer_.data(), limit);
    if (got <= 0 || static_cast<size_t>(got) > limit) __builtin_trap();
    blocks_.Took(buffer_.data(), static_cast<size_t>(got), false, false, false, limit);
  }

  void Rewind() {
    if (reader_.Seek(0, 0) == 0) {
      blocks_.Rewound();
      empty_ = false;
    } else {
      blocks_.RewindRefused();
    }
  }

  void Drain() {
    for (size_t copies = 0; copies_ && blocks_.KnownUnread(); ++copies) {
      if (copies > kRecordCount * 4) __builtin_trap();
      Copy(32768);
    }
    for (size_t records = 0; !empty_; ++records) {
      if (records > kRecordCount * 4) __builtin_trap();
      TakeRecord();
    }
  }

 private:
  const bool copies_;
  zvmaf::librist::Reader reader_;
  receiver_data_callback2_t callback_ = nullptr;
  void* argument_ = nullptr;
  Blocks blocks_;
  bool empty_ = true;
  size_t inputBytes_ = 0;
  uint64_t sequence_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The reader lives on from input to input, as it does for a live stream, since it takes
  // some 0.1 s to open; an input whose first byte is 1 or 3 starts with a new one, now and
  // then.
  static Harness* harness = nullptr;
  static int served = 0;
  if (harness == nullptr || ((data[0] | 2) == 3 && served >= 16)) {
    served = 0;
    delete harness;
    harness = new Harness(data[0] == 3);
  }
  ++served;
  harness->StartInput();
  static const size_t kScales[] = {1, 16, kRecordSize, 160};
  size_t at = 1;
  while (at < size) {
    const uint8_t op = data[at++];
    switch (op & 3) {
      case 0: {
        size_t n = 0;
        uint8_t fields = 0;
        if (at + 3 <= size) {
          n = static_cast<size_t>(data[at]) << 8 | data[at + 1];
          fields = data[at + 2];
        }
        at += 3;
        harness->HandOver(n * kScales[(op >> 2) & 3], fields);
        break;
      }
      case 1:
      case 2:
        harness->ReadNext(std::max<size_t>(static_cast<size_t>(op >> 2) * 512, 1));
        break;
      case 3:
        if ((op & 4) != 0) {
          harness->Drain();
        } else {
          harness->Rewind();
        }
        break;
    }
  }
  harness->Drain();
  return 0;
}
