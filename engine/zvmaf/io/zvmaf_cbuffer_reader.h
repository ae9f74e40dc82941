// zvmaf::CBufferReader: a Reader that a producer thread fills. At open it allocates one pool
// and cuts it into bufferEntryCount records of bufferEntrySize bytes; the producer (a network
// receive thread) writes each payload into records and publishes them, and the consumer (the
// demultiplexer's read callback, the router's input loop) takes them out as copied bytes or
// record by record as handles it reads in place. The RIST and Pro-MPEG readers are built on
// it; the router makes continuous ones for its inputs.
//
// Write modes: 'CONT' runs consecutive writes together into one byte stream; 'FRAG' makes
// each write a group of records whose boundaries the consumer sees (IsFragment,
// IsFragmentStart, IsFragmentEnd); 'NOVR' allows one record per write. Nothing published is
// ever overwritten: when every record is in use a write waits, times out or fails (and is
// undone unless allowPartialWrite), and the producer decides what to do with the data.
//
// Until the first write finds no free record, the records already read are kept, so the
// consumer can go back to position 0 once (Seek(0, 0)).
//
// Threads: one producer writes and signals, one consumer reads, any thread may close. A
// second concurrent reader or writer is refused with BUSY. Waits are steps of 100 ms of the
// buffer's clock that look again at closing and at the interrupt callbacks. The end of
// stream, an input error and an interruption are flags the producer sets; the consumer's
// next empty read reports them (interrupted before end of stream before input error).
// outputCB runs on the writing thread without the buffer's lock; it must not call back into
// the buffer. A producer that knows its next write begins another source's data (another
// peer, a sender replaced) marks it (MarkBreak) in the modes that keep write boundaries; a
// copying read then ends before it, and the read that begins with it tells of it
// (TakeReadBreak).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/io/zvmaf_reader.h"

namespace zvmaf {

class CBufferReader : public Reader {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('CBUF');

  static constexpr uint32_t WRITE_MODE_CONT = ZVMAF_MAGIC('CONT');
  static constexpr uint32_t WRITE_MODE_FRAG = ZVMAF_MAGIC('FRAG');
  static constexpr uint32_t WRITE_MODE_NOVR = ZVMAF_MAGIC('NOVR');

  class OpenParams : public Reader::OpenParams {
   public:
    static constexpr uint32_t MAGIC = CBufferReader::MAGIC;

    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams() override;
    void ConstructorInit() const;

    uint32_t writeMode = WRITE_MODE_CONT;
    // A write that stops early keeps and publishes what it stored.
    bool allowPartialWrite = false;
    // What GetType answers.
    int32_t readerType = TYPE_UNSET;
    // Asked before a write takes each record; true ends the write with INTERRUPTED.
    InterruptCallback writerInterruptCB;
    // The buffer drives the states of its statistics object and names itself there.
    bool trackIOStats = true;
    bool useEndPointTrackers = false;
    uint32_t magic_ = MAGIC;
  };

  class BufferRecord;
  class List;
  class PIMPL;

  // Calls the buffer's WriteBlocking: the bytes written, or -1.
  using WriteFunction = std::function<int64_t(const void* data, size_t size)>;
  static WriteFunction MakeWriteFunction(const SharedPointer<CBufferReader>& buffer);

  // Makes and opens a buffer into `out`; false, with `out` emptied and a line saying why,
  // when the open fails. Its waits and write time-outs run on `clock`.
  static bool Create(SharedPointer<CBufferReader>& out, const OpenParams& params,
                     const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  explicit CBufferReader(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~CBufferReader() override;

  // Closes an open buffer first.
  Status Open(const OpenParams& params);

  int GetType() override;
  Status Start() override;
  Status Pause() override;
  Status UnPause() override;
  using Reader::Read;
  using Reader::ReadNonBlocking;
  int64_t Read(void* buffer, size_t size) override;
  // A continuous read that has copied something returns it once `waitMS` has passed.
  int64_t ReadWithin(void* buffer, size_t size, int64_t waitMS) override;
  const OutputHandle* Read() override;
  Status ReadNonBlocking(const OutputHandle** outputHandle) override;
  Status GetStatus() override;
  // Only Seek(0, 1), the position, and Seek(0, 0) while the stream's beginning is kept.
  int64_t Seek(int64_t offset, int whence) override;
  int64_t GetPosition() override;
  // Wakes a waiting read, which answers INTERRUPTED.
  Status Close() override;
  uint32_t TakeReadBreak() override;

  // The producer's side. MarkBreak: the next write that succeeds begins with the breaks
  // (Reader::BREAK_*); in WRITE_MODE_CONT it is ignored.
  Status MarkBreak(uint32_t breaks);
  // `timeOutMS` 0 gives up at once when no record is free, a negative one waits without
  // limit.
  Status Write(const void* data, size_t size, size_t& bytesWritten, int64_t timeOutMS);
  Status Write(const void* data, size_t size, size_t& bytesWritten);
  Status Write(const void* data, size_t size);
  // Waits for room without limit; the bytes written, or -1 when nothing was.
  int64_t WriteBlocking(const void* data, size_t size);
  // Publishes what a continuous write left in its last record, then marks the end.
  Status SetEOS();
  Status ClearEOS();
  Status SetIOError();
  Status ClearIOError();
  Status SetInterrupted();
  Status ClearInterrupted();
  // The stream position of the next byte written.
  Status SetWriteOffset(int64_t offset);
  Status AddWriteOffset(int64_t delta);
  int64_t GetWriteOffset();
  Status GetWriteResult();
  // Empties the buffer: every record free, flags clear, positions 0.
  Status Reset();

 private:
  Status CloseActual();
  // The calling pattern of the operations that may wait: refuse when the side is busy, mark
  // it busy, run outside the reader's lock, then clear the mark and tell a waiting Close.
  // A side enters without the reader's lock while the buffer is open and nothing replaces,
  // closes or empties it (`live_` set); otherwise it goes through the lock.
  PIMPL* EnterSide(std::atomic<bool>& busy, Status& refused);
  void LeaveSide(std::atomic<bool>& busy);

  SharedPointer<Clock> clock_;
  ConditionalVariable cond_;
  SharedPointer<PIMPL> pimpl_;
  // Each side's mark on a cache line of its own: the two sides set theirs for every call.
  alignas(64) std::atomic<bool> readerBusy_{false};
  alignas(64) std::atomic<bool> writerBusy_{false};
  // pimpl_ while open and no Open, Close or Reset is at work; null otherwise.
  alignas(64) std::atomic<PIMPL*> live_{nullptr};
  // A Close waits on cond_ for the busy marks to clear.
  std::atomic<bool> closeWaiting_{false};
  uint32_t magic_ = MAGIC;
};

// One record of the pool, lent to the consumer as its output handle. A cache line of its own:
// the writer fills one record while the reader takes the one before it.
class alignas(64) CBufferReader::BufferRecord : public Reader::OutputHandle {
 public:
  static constexpr uint32_t MAGIC = CBufferReader::MAGIC;

  // False for no memory or no size.
  static bool Create(SharedPointer<BufferRecord>& out, void* data, size_t size, bool* okToDeleteBuffer);
  ~BufferRecord() override;

  const uint8_t* GetDataPointer() const override;
  int64_t GetDataSize() const override;
  int64_t GetOffset() const override;
  bool IsFragment() const override { return fragment_; }
  bool IsFragmentStart() const override { return fragmentStart_; }
  bool IsFragmentEnd() const override { return fragmentEnd_; }

  void Reset();
  size_t WriteSizeAvailable() const { return bufferSize_ - dataSize_; }
  void WriteData(const void* src, size_t size);
  // Asks for the record's first `size` bytes to be fetched for writing, ahead of WriteData.
  void PrepareWrite(size_t size) const;
  // Asks for the record and its data to be fetched for reading, ahead of the reads.
  void PrepareRead() const;
  void SetDataSize(size_t size);
  size_t GetRecordDataSize() const { return dataSize_; }
  void UseData(size_t size);
  bool IsInList() const { return list_ != nullptr; }
  void SetOffset(int64_t offset) { offset_ = offset; }
  int64_t GetRecordOffset() const { return offset_; }
  void SetFragment(bool value) { fragment_ = value; }
  void SetFragmentStart(bool value) { fragmentStart_ = value; }
  void SetFragmentEnd(bool value) { fragmentEnd_ = value; }
  // The breaks before the record's first byte: set by the writer before it publishes the
  // record, taken once by the consumer.
  void SetBreaks(uint32_t breaks) { breaks_ = breaks; }
  uint32_t Breaks() const { return breaks_; }
  uint32_t TakeBreaks() {
    const uint32_t breaks = breaks_;
    breaks_ = 0;
    return breaks;
  }
  // Stores only when something was used: a record read in place is given back untouched, so
  // its line stays shared with the writer's core.
  void ResetDataUsed() {
    if (dataUsed_ != 0) dataUsed_ = 0;
  }

 private:
  friend class List;
  BufferRecord(void* data, size_t size, bool* okToDeleteBuffer);

  uint8_t* data_;
  size_t bufferSize_;
  size_t dataSize_ = 0;
  size_t dataUsed_ = 0;
  int64_t offset_ = 0;
  bool fragment_ = false;
  bool fragmentStart_ = false;
  bool fragmentEnd_ = false;
  uint32_t breaks_ = 0;
  bool* okToDeleteBuffer_;
  List* list_ = nullptr;
  // The neighbours in that list: the lists are threaded through their records, so moving a
  // record between lists allocates nothing.
  BufferRecord* prev_ = nullptr;
  BufferRecord* next_ = nullptr;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
