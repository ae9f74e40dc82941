// CRcvBuffer: the data packets one connection has received and not yet handed to the
// application. Each packet sits in a fixed ring of cells by its sequence number; the leading
// complete part of the ring is readable, as whole messages (message mode) or as a byte stream.
// With timestamp-based delivery a packet becomes readable only at its delivery time, from the
// buffer's time base. The buffer also drops on request and keeps the counts the statistics
// read. It never frees a unit: it marks units taken and free in their pool.
//
// Cells and positions are used under the connection's receive-buffer lock; the counters have a
// lock of their own so that statistics need not take it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "srtcore/clock.h"
#include "srtcore/common.h"
#include "srtcore/sync.h"
#include "srtcore/tsbpd_time.h"

namespace srt {

class CUnitQueue;
struct MessageControl;
struct Unit;

class CRcvBuffer {
 public:
  enum CellStatus { EMPTY = 0, AVAILABLE = 1, READ = 2, DROPPED = 3 };
  enum DropAction { DROP_EXISTING = 0, KEEP_EXISTING = 1 };

  // The packet to deliver next: sequence -1 when none; `gap` when earlier positions are
  // missing.
  struct PacketInfo {
    int32_t sequence = -1;
    bool gap = false;
    TimePoint deliveryTime;
  };

  // Offers `length` bytes (already `offset` delivered before them); false stops the read.
  using CopyFunction = bool (*)(void* argument, const char* data, int length, int offset);

  CRcvBuffer(int32_t initialSequence, size_t size, CUnitQueue* unitQueue, bool messageApi);
  ~CRcvBuffer();
  CRcvBuffer(const CRcvBuffer&) = delete;
  CRcvBuffer& operator=(const CRcvBuffer&) = delete;

  // 0 stored; -1 the position is taken; -2 too old; -3 beyond the capacity (or no memory for
  // the cells, which the first packet makes).
  int insertUnit(Unit* unit);
  // One whole message (at most `length` bytes of it copied); 0 when none is readable.
  int readMessage(char* data, size_t length, MessageControl* control = nullptr);
  // Stream mode: up to `length` bytes; -1 on an internal error.
  int readBufferTo(int length, CopyFunction copy, void* argument);
  int readIntoMemory(char* data, int length);
  int readIntoStream(std::ostream& out, int length);

  // Drops every position before `sequence`: (positions missing, packets discarded).
  std::pair<int, int> dropUntil(int32_t sequence);
  int dropEverything();
  // An empty buffer starts over at `sequence` (a group member taking over its group's place).
  void setStartSequence(int32_t sequence);
  int dropMessage(int32_t low, int32_t high, int32_t messageNumber, DropAction action);

  bool IsReadyToRead(TimePoint now);
  PacketInfo GetFirstStoredPacketInfo();
  PacketInfo GetReadyPacketInfo(TimePoint now);
  bool hasReadableData() const;
  int readableCount() const;
  int32_t firstUnreadSequence() const;
  int availableSpace(int32_t firstUnacknowledged) const;

  int bufferedTimespanMs();
  int bufferedDataSize(int& bytes, int& timespanMs);
  void sampleAverageSize(TimePoint now);
  int averageDataSize(int& bytes, int& timespanMs);
  unsigned averagePayloadSize();
  std::string describeFullness(int32_t firstUnacknowledged, TimePoint now);

  // The time base of timestamp-based delivery.
  void setMode(TimePoint timeBase, bool wrapCheck, Duration delay);
  void applyGroupTime(TimePoint timeBase, bool wrapCheck, int64_t delayUs, Duration drift);
  void applyGroupDrift(TimePoint timeBase, bool wrapCheck, Duration drift);
  void timeBaseSnapshot(TimePoint& timeBase, bool& wrapCheck, Duration& drift);
  bool addDriftSample(uint32_t timestamp, TimePoint arrival, int rttUs);
  void updateTimeBase(uint32_t timestamp);
  TimePoint timeBaseFor(uint32_t timestamp);
  TimePoint deliveryTime(uint32_t timestamp);
  int64_t drift();
  bool isTsbPd() { return tsbpd_.isEnabled(); }

  void setPeerRexmitFlag(bool used) { peerRexmitFlag_ = used; }

  size_t capacity() const { return size_; }
  int32_t startSequence() const { return m_iStartSeqNo; }
  int startPosition() const { return m_iStartPos; }
  int firstNonreadPosition() const { return m_iFirstNonreadPos; }
  int maxPositionOffset() const { return m_iMaxPosOff; }

 private:
  struct Cell {
    Unit* unit = nullptr;
    CellStatus status = EMPTY;
  };

  int incPos(int pos, int n = 1) const { return static_cast<int>((pos + n) % static_cast<int>(size_)); }
  int decPos(int pos) const { return pos == 0 ? static_cast<int>(size_) - 1 : pos - 1; }
  int offPos(int from, int to) const {
    const int d = to - from;
    return d < 0 ? d + static_cast<int>(size_) : d;
  }
  Cell& cell(int pos);

  uint32_t boundaryAt(int pos);
  int32_t messageAt(int pos);
  void advanceReadablePosition();
  void skipFinishedCells();
  bool checkRange();
  void releaseCell(int pos);
  void dropCell(int pos);
  void countBytes(int packets, int bytes);

  void noteOutOfOrderArrival(int pos);
  int scanNotInOrderMessageRight(int pos, int32_t messageNumber);
  int scanNotInOrderMessageLeft(int pos, int32_t messageNumber);
  bool isOutOfOrderMessageStillReadable();
  void findReadableOutOfOrderMessage();

  // Empty until the first packet: a connection that never receives (a caller that completes
  // its handshake and says nothing) holds no cells; then size_ of them.
  std::vector<Cell> cells_;
  size_t size_;
  CUnitQueue* unitQueue_;
  int32_t m_iStartSeqNo;
  int m_iStartPos = 0;
  int m_iFirstNonreadPos = 0;
  int m_iMaxPosOff = 0;
  int notch_ = 0;
  uint64_t outOfOrderCount_ = 0;
  int firstReadableOutOfOrder_ = -1;
  bool peerRexmitFlag_ = true;
  const bool messageMode_;
  TsbpdTimeBase tsbpd_;
  AverageBufferSize averageSize_;
  Mutex countersLock_;
  int byteCount_ = 0;
  int packetCount_ = 0;
  unsigned averagePayloadSize_ = 0;
};

}  // namespace srt
