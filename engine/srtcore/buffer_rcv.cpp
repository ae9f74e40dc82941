/*
 * Holds received packets in a ring of cells until they are read, as whole messages or as a byte
 * stream. insertUnit places a packet by its distance from m_iStartSeqNo, the sequence number of
 * the head cell m_iStartPos; advanceReadablePosition then moves m_iFirstNonreadPos past what is
 * complete from the head on. Reads and drops release units and move the head, position and
 * sequence together. m_iMaxPosOff is one past the furthest offset reached by a stored packet.
 * countersLock_ covers just the packet, byte and payload-size counters; the ring itself takes no
 * lock here, so callers must serialise its use.
 */
#include "srtcore/buffer_rcv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>

#include "srtcore/logging.h"
#include "srtcore/message_control.h"
#include "srtcore/packet.h"
#include "srtcore/unit_queue.h"

namespace srt {

namespace {

// `argument` is the start of the destination and `offset` the bytes delivered so far, so
// successive packets land end to end.
bool CopyIntoMemory(void* argument, const char* data, int length, int offset) {
  std::memcpy(static_cast<char*>(argument) + offset, data, static_cast<size_t>(length));
  return true;
}

// The offset is ignored because a stream keeps its own place. A false return ends readBufferTo
// with the packet still at the head.
bool CopyIntoStream(void* argument, const char* data, int length, int) {
  std::ostream& out = *static_cast<std::ostream*>(argument);
  out.write(data, length);
  return !out.bad() && !out.fail();
}

int RoundToInt(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

// The cells are not allocated here. The queue is kept by pointer and used up to the destructor, so
// it must outlive the buffer.
CRcvBuffer::CRcvBuffer(int32_t initialSequence, size_t size, CUnitQueue* unitQueue, bool messageApi)
    : size_(size),
      unitQueue_(unitQueue),
      m_iStartSeqNo(initialSequence),
      messageMode_(messageApi) {}

CRcvBuffer::~CRcvBuffer() {
  for (Cell& c : cells_) {
    if (c.unit != nullptr) unitQueue_->releaseUnit(c.unit);
    c.unit = nullptr;
  }
}

// Range-checked access that can allocate the ring. The ring is resized only while empty, so a Cell
// reference stays valid across later calls.
CRcvBuffer::Cell& CRcvBuffer::cell(int pos) {
  if (pos < 0 || static_cast<size_t>(pos) >= size_) {
    throw std::runtime_error("Index " + std::to_string(pos) + "out of range");
  }
  // Made by the first packet stored (insertUnit), or the first position marked without one.
  if (cells_.empty()) cells_.resize(size_);
  return cells_[static_cast<size_t>(pos)];
}

// Needs a unit in the cell: callers check for null first, here and in messageAt.
uint32_t CRcvBuffer::boundaryAt(int pos) {
  return cell(pos).unit->packet.GetMessageWord() & MSGNO_PACKET_BOUNDARY;
}

int32_t CRcvBuffer::messageAt(int pos) {
  return cell(pos).unit->packet.GetMessageNumber(peerRexmitFlag_);
}

void CRcvBuffer::countBytes(int packets, int bytes) {
  MutexGuard guard(countersLock_);
  packetCount_ += packets;
  byteCount_ += bytes;
}

// Returns 0 when stored, -1 when the position is already used, -2 when the packet lies behind the
// head and -3 when there is no room or no memory. On any refusal the unit has not been marked
// taken.
int CRcvBuffer::insertUnit(Unit* unit) {
  const Packet& packet = unit->packet;
  const int32_t d = SeqNo::offset(m_iStartSeqNo, packet.GetSequenceNumber());
  if (d < 0) return -2;
  // One position stays unused: with 8 cells, offsets 0 to 6 are accepted and 7 is refused. A
  // completely full ring would make the end position equal the head, and the scans that run until
  // `end` would see nothing.
  if (d >= static_cast<int64_t>(size_) - 1) return -3;
  if (cells_.empty()) {
    try {
      cells_.resize(size_);
    } catch (const std::bad_alloc&) {
      return -3;
    }
  }
  // Raised before the scans below, which take their right-hand limit from it.
  m_iMaxPosOff = std::max(m_iMaxPosOff, d + 1);
  const int pos = incPos(m_iStartPos, d);
  Cell& c = cell(pos);
  // Besides a duplicate this turns away a late packet for a cell marked READ or DROPPED, so a
  // message already read or given up does not come back.
  if (c.status != EMPTY) return -1;

  unitQueue_->markTaken(unit);
  c.unit = unit;
  c.status = AVAILABLE;
  {
    MutexGuard guard(countersLock_);
    ++packetCount_;
    byteCount_ += static_cast<int>(packet.GetLength());
    const unsigned length = packet.GetLength();
    // A moving average with weight 1/100, started by the first non-empty packet: 1000 followed by
    // 1400 gives (99 * 1000 + 1400) / 100 = 1004. Empty packets are left out.
    if (length > 0) {
      averagePayloadSize_ =
          averagePayloadSize_ == 0 ? length : (99 * averagePayloadSize_ + length) / 100;
    }
  }
  // Messages may overtake a gap only without timed delivery, and only if the sender did not ask
  // for order.
  if (!tsbpd_.isEnabled() && messageMode_ && !packet.GetInOrder()) {
    ++outOfOrderCount_;
    noteOutOfOrderArrival(pos);
  }
  advanceReadablePosition();
  return 0;
}

// Extends the readable part by whole messages, or by single packets in stream mode, until a gap.
// With a message's first packet at position 3 and its last at 5, the mark goes from 3 to 6 in one
// step; while 4 is missing it stays at 3.
void CRcvBuffer::advanceReadablePosition() {
  if (m_iMaxPosOff == 0) return;
  const int end = incPos(m_iStartPos, m_iMaxPosOff);
  for (;;) {
    const int from = m_iFirstNonreadPos;
    const Cell& first = cell(from);
    // The mark may already stand at the end of the stored part, where the cell holds no unit; this
    // is what ends the outer loop.
    if (first.unit == nullptr || first.status != AVAILABLE) return;
    if (messageMode_ && (boundaryAt(from) & MSGNO_PB_FIRST) == 0) return;
    int moved = -1;
    for (int pos = from; pos != end; pos = incPos(pos)) {
      if (cell(pos).unit == nullptr) break;
      if (!messageMode_ || (boundaryAt(pos) & MSGNO_PB_LAST) != 0) {
        moved = incPos(pos);
        break;
      }
    }
    if (moved == -1 || moved == from) return;
    m_iFirstNonreadPos = moved;
  }
}

// Moves the head over cells that were read out of order or dropped, so that it rests on a packet
// or on a real gap.
void CRcvBuffer::skipFinishedCells() {
  for (;;) {
    Cell& head = cell(m_iStartPos);
    if (head.status != READ && head.status != DROPPED) return;
    m_iStartSeqNo = SeqNo::next(m_iStartSeqNo);
    head = Cell();
    // dropMessage can mark positions beyond any stored packet, so the head may pass the stored
    // part; the offset is then held at 0.
    m_iMaxPosOff = std::max(0, m_iMaxPosOff - 1);
    m_iStartPos = incPos(m_iStartPos);
  }
}

// Pulls the readable mark back to the head when the head has overtaken it, which shows as a
// distance outside 1 to m_iMaxPosOff. Returns true if the mark was moved.
bool CRcvBuffer::checkRange() {
  if (m_iFirstNonreadPos == m_iStartPos) return false;
  const int off = offPos(m_iStartPos, m_iFirstNonreadPos);
  if (off > 0 && off <= m_iMaxPosOff) return false;
  m_iFirstNonreadPos = m_iStartPos;
  return true;
}

// Leaves the status to the caller, who must set EMPTY, READ or DROPPED. Packet references into the
// cell must not be used afterwards, as the unit belongs to the queue again.
void CRcvBuffer::releaseCell(int pos) {
  Cell& c = cell(pos);
  if (c.unit != nullptr) unitQueue_->releaseUnit(c.unit);
  c.unit = nullptr;
}

// A dropped packet leaves the counts too: they say what the buffer holds.
void CRcvBuffer::dropCell(int pos) {
  Cell& c = cell(pos);
  if (c.unit != nullptr) {
    const Packet& packet = c.unit->packet;
    // A dropped packet still moves the time base on, as a read one does in readMessage.
    if (tsbpd_.isEnabled()) {
      tsbpd_.updateBaseTime(packet.GetTimestamp());
    } else if (messageMode_ && !packet.GetInOrder()) {
      if (outOfOrderCount_ > 0) --outOfOrderCount_;
      // Drops that run from the head meet the first packet of the noted message before the others,
      // so clearing the note here is enough for them; dropMessage checks the note again itself.
      if (firstReadableOutOfOrder_ == pos) firstReadableOutOfOrder_ = -1;
    }
    countBytes(-1, -static_cast<int>(packet.GetLength()));
  }
  releaseCell(pos);
}

// Checks whether the new packet completes a message that may be read ahead of a gap. If packets 10
// and 12 hold its ends and 11 arrives, the right scan finds 12, the left scan finds 10, and the
// position of 10 is noted. A message noted earlier is kept.
void CRcvBuffer::noteOutOfOrderArrival(int pos) {
  if (outOfOrderCount_ == 0 || firstReadableOutOfOrder_ != -1) return;
  const uint32_t boundary = boundaryAt(pos);
  const int32_t message = messageAt(pos);
  const bool hasEnd = (boundary & MSGNO_PB_LAST) != 0 || scanNotInOrderMessageRight(pos, message) != -1;
  if (!hasEnd) return;
  const int start = (boundary & MSGNO_PB_FIRST) != 0 ? pos : scanNotInOrderMessageLeft(pos, message);
  if (start != -1) firstReadableOutOfOrder_ = start;
}

// Looks from the neighbour of `pos` onwards, so the caller tests `pos` itself. Gives -1 at a gap,
// at another message or at the end of the stored part. `pos` must lie within that part, or the
// loop would miss `last`.
int CRcvBuffer::scanNotInOrderMessageRight(int pos, int32_t messageNumber) {
  if (m_iMaxPosOff == 0) return -1;
  const int last = incPos(m_iStartPos, m_iMaxPosOff - 1);
  while (pos != last) {
    pos = incPos(pos);
    if (cell(pos).unit == nullptr) return -1;
    if (messageAt(pos) != messageNumber) {
      SRT_LOG(logs::br.error) << "Missing PB_LAST packet for msgNo " << messageNumber;
      return -1;
    }
    if ((boundaryAt(pos) & MSGNO_PB_LAST) != 0) return pos;
  }
  return -1;
}

// The mirror of the right scan, going down to the head cell inclusive.
int CRcvBuffer::scanNotInOrderMessageLeft(int pos, int32_t messageNumber) {
  while (pos != m_iStartPos) {
    pos = decPos(pos);
    if (cell(pos).unit == nullptr) return -1;
    if (messageAt(pos) != messageNumber) {
      SRT_LOG(logs::br.error) << "Missing PB_FIRST packet for msgNo " << messageNumber;
      return -1;
    }
    if ((boundaryAt(pos) & MSGNO_PB_FIRST) != 0) return pos;
  }
  return -1;
}

// Walks the noted message again from its first packet, since a drop may have taken a cell from its
// middle or end.
bool CRcvBuffer::isOutOfOrderMessageStillReadable() {
  if (outOfOrderCount_ == 0 || firstReadableOutOfOrder_ == -1 || m_iMaxPosOff == 0) return false;
  const int end = incPos(m_iStartPos, m_iMaxPosOff);
  const Cell& first = cell(firstReadableOutOfOrder_);
  if (first.unit == nullptr) return false;
  const int32_t message = messageAt(firstReadableOutOfOrder_);
  for (int pos = firstReadableOutOfOrder_; pos != end; pos = incPos(pos)) {
    const Cell& c = cell(pos);
    if (c.unit == nullptr || c.unit->packet.GetInOrder() || messageAt(pos) != message) return false;
    if ((boundaryAt(pos) & MSGNO_PB_LAST) != 0) return true;
  }
  return false;
}

// Looks for the first complete out-of-order message, but only when nothing is readable at the
// head, because reads take the head first. With offset 1 starting message 7, a gap at 2, and
// message 8 at 3 and 4, the candidate 1 is lost at the gap and 3 is noted.
void CRcvBuffer::findReadableOutOfOrderMessage() {
  if (m_iFirstNonreadPos != m_iStartPos || outOfOrderCount_ == 0 ||
      firstReadableOutOfOrder_ != -1 || m_iMaxPosOff == 0) {
    return;
  }
  int candidate = -1;
  int32_t candidateMessage = -1;
  uint64_t seen = 0;
  for (int i = 0; i < m_iMaxPosOff; ++i) {
    const int pos = incPos(m_iStartPos, i);
    const Cell& c = cell(pos);
    if (c.unit == nullptr || c.unit->packet.GetInOrder()) {
      candidate = -1;
      continue;
    }
    const uint32_t boundary = boundaryAt(pos);
    const int32_t message = messageAt(pos);
    if ((boundary & MSGNO_PB_FIRST) != 0) {
      candidate = pos;
      candidateMessage = message;
    } else if (message != candidateMessage) {
      candidate = -1;
    }
    // Both tests are needed: after a gap candidateMessage still holds the old number, and only
    // `candidate` tells that the run was broken.
    if ((boundary & MSGNO_PB_LAST) != 0 && candidate != -1 && message == candidateMessage) {
      firstReadableOutOfOrder_ = candidate;
      return;
    }
    // Once as many such packets have been seen as the buffer holds, the rest of the ring has
    // nothing to offer.
    if (++seen >= outOfOrderCount_) return;
  }
}

// Takes one whole message, from the head if something is readable there, otherwise the noted
// out-of-order one. The message is consumed even if `data` is too small: three packets of 1000
// bytes read into 1500 give 1500, and the other 1500 are lost. Delivery time is not tested here;
// IsReadyToRead does that.
int CRcvBuffer::readMessage(char* data, size_t length, MessageControl* control) {
  const bool atHead = m_iFirstNonreadPos != m_iStartPos;
  int pos = atHead ? m_iStartPos : firstReadableOutOfOrder_;
  if (pos == -1) {
    SRT_LOG(logs::br.warn)
        << "CRcvBuffer.readMessage(): nothing to read. Ignored isRcvDataReady() result?";
    return 0;
  }
  const bool tsbpd = tsbpd_.isEnabled();
  size_t remaining = length;
  size_t copied = 0;
  int totalBytes = 0;
  int packets = 0;
  for (int visited = 0; visited < static_cast<int>(size_); ++visited) {
    Cell& c = cell(pos);
    if (c.unit == nullptr) {
      SRT_LOG(logs::br.error) << "CRcvBuffer::readMessage(): null packet encountered.";
      break;
    }
    const Packet& packet = c.unit->packet;
    const size_t payload = packet.GetLength();
    const size_t n = std::min(remaining, payload);
    if (n > 0) std::memcpy(data + copied, packet.GetPayload(), n);
    copied += n;
    remaining -= n;
    totalBytes += static_cast<int>(payload);
    ++packets;
    if (tsbpd) tsbpd_.updateBaseTime(packet.GetTimestamp());
    if (outOfOrderCount_ > 0 && !packet.GetInOrder()) --outOfOrderCount_;
    // Copied out now, because the packet may not be touched after releaseCell.
    const uint32_t boundary = packet.GetMessageWord() & MSGNO_PACKET_BOUNDARY;
    const int32_t sequence = packet.GetSequenceNumber();
    if (control != nullptr) {
      if ((boundary & MSGNO_PB_FIRST) != 0) control->messageNumber = packet.GetMessageNumber(peerRexmitFlag_);
      if ((boundary & MSGNO_PB_LAST) != 0) {
        control->sourceTimeUs =
            Clock::ToMicroseconds(Duration(tsbpd_.deliveryTime(packet.GetTimestamp()).Ticks()));
      }
      // Overwritten by each packet, so it ends as the sequence number of the last one read.
      control->packetSequence = sequence;
    }
    releaseCell(pos);
    if (atHead) {
      c.status = EMPTY;
      m_iMaxPosOff = std::max(0, m_iMaxPosOff - 1);
      m_iStartPos = incPos(m_iStartPos);
      m_iStartSeqNo = SeqNo::next(sequence);
      pos = m_iStartPos;
    } else {
      // The head cannot move past the gap yet. READ keeps the cell occupied until
      // skipFinishedCells reaches it.
      c.status = READ;
      pos = incPos(pos);
    }
    if ((boundary & MSGNO_PB_LAST) != 0) {
      if (!atHead) firstReadableOutOfOrder_ = -1;
      break;
    }
  }
  countBytes(-packets, -totalBytes);
  // The cells after a message read at the head may have been read earlier. If the head then passes
  // the readable mark, checkRange brings the mark along, so the order of the two calls matters.
  skipFinishedCells();
  checkRange();
  if (!tsbpd) findReadableOutOfOrderMessage();
  if (copied < static_cast<size_t>(totalBytes)) {
    SRT_LOG(logs::br.error) << "readMessage: small dst buffer, copied only " << copied << "/"
                            << totalBytes << " bytes.";
  }
  return static_cast<int>(copied);
}

// Reads a byte stream across packet borders. notch_ is the number of bytes already taken from the
// head packet: 300 bytes out of a packet of 1000 leave it in place with notch_ at 300, and the
// next read starts with the other 700. Returns the bytes delivered, or -1 if the readable part
// holds a cell without a unit.
int CRcvBuffer::readBufferTo(int length, CopyFunction copy, void* argument) {
  const int end = m_iFirstNonreadPos;
  const bool tsbpd = tsbpd_.isEnabled();
  const TimePoint now = tsbpd ? Clock::Now() : TimePoint();
  int delivered = 0;
  int released = 0;
  int remaining = length;
  while (m_iStartPos != end && remaining > 0) {
    Cell& c = cell(m_iStartPos);
    if (c.unit == nullptr) {
      SRT_LOG(logs::br.error) << "readBufferTo: IPE: NULL unit found in file transmission";
      return -1;
    }
    const Packet& packet = c.unit->packet;
    // The first packet not yet due ends the read, even if later ones are complete.
    if (tsbpd && tsbpd_.deliveryTime(packet.GetTimestamp()) > now) break;
    const int available = static_cast<int>(packet.GetLength()) - notch_;
    const int n = std::min(available, remaining);
    // When the copy fails, neither notch_ nor the head has moved for this packet.
    if (!copy(argument, packet.GetPayload() + notch_, n, delivered)) break;
    delivered += n;
    remaining -= n;
    if (n < available) {
      notch_ += n;
      break;
    }
    releaseCell(m_iStartPos);
    c.status = EMPTY;
    m_iStartPos = incPos(m_iStartPos);
    m_iStartSeqNo = SeqNo::next(m_iStartSeqNo);
    m_iMaxPosOff = std::max(0, m_iMaxPosOff - 1);
    notch_ = 0;
    ++released;
  }
  // Bytes leave the count as they are delivered, a packet only when it is used up.
  countBytes(-released, -delivered);
  checkRange();
  if (delivered == 0) {
    SRT_LOG(logs::br.error) << "readBufferTo: 0 bytes read. m_iStartPos=" << m_iStartPos
                            << ", m_iFirstNonreadPos=" << m_iFirstNonreadPos;
    return 0;
  }
  return delivered;
}

int CRcvBuffer::readIntoMemory(char* data, int length) {
  return readBufferTo(length, CopyIntoMemory, data);
}

int CRcvBuffer::readIntoStream(std::ostream& out, int length) {
  return readBufferTo(length, CopyIntoStream, &out);
}

// Makes `sequence` the new head and returns how many positions were empty and how many held an
// unread packet. Cells already read or dropped count as neither. A sequence at or behind the head
// changes nothing.
std::pair<int, int> CRcvBuffer::dropUntil(int32_t sequence) {
  const int32_t n = SeqNo::offset(m_iStartSeqNo, sequence);
  if (n <= 0) return {0, 0};
  m_iMaxPosOff = std::max(0, m_iMaxPosOff - n);
  int missing = 0;
  int discarded = 0;
  // Beyond one turn of the ring every position is empty: a far drop costs one turn.
  const int32_t turns = std::min<int64_t>(n, static_cast<int64_t>(size_));
  for (int32_t i = 0; i < turns; ++i) {
    Cell& c = cell(m_iStartPos);
    if (c.status == AVAILABLE) ++discarded;
    if (c.status == EMPTY) ++missing;
    dropCell(m_iStartPos);
    c.status = EMPTY;
    m_iStartPos = incPos(m_iStartPos);
  }
  missing += n - turns;
  // With 8 cells and a distance of 20, the loop makes one turn of 8, the other 12 count as
  // missing, and the head moves 12 % 8 = 4 further.
  m_iStartPos = incPos(m_iStartPos, static_cast<int>((n - turns) % static_cast<int64_t>(size_)));
  m_iStartSeqNo = sequence;
  // Finished cells may follow directly, so the head can end up beyond `sequence`.
  skipFinishedCells();
  // The readable part is worked out again from the new head: a drop into the middle of a
  // complete message must not leave its tail readable as if it were a message of its own.
  m_iFirstNonreadPos = m_iStartPos;
  advanceReadablePosition();
  if (!tsbpd_.isEnabled() && messageMode_) findReadableOutOfOrderMessage();
  return {missing, discarded};
}

// With packets 100, 101 and 104 stored, m_iMaxPosOff is 5, everything before 105 goes, and the
// result is 5: three packets and two gaps.
int CRcvBuffer::dropEverything() {
  if (m_iMaxPosOff == 0) return 0;
  const auto dropped = dropUntil(SeqNo::add(m_iStartSeqNo, m_iMaxPosOff));
  return dropped.first + dropped.second;
}

// Ignored once packets are stored, as their positions are offsets from the current start sequence.
void CRcvBuffer::setStartSequence(int32_t sequence) {
  if (m_iMaxPosOff != 0) return;
  m_iStartSeqNo = sequence;
}

// Marks the positions from `low` to `high`, both included, as DROPPED, empty ones too, so that
// packets arriving later for them are refused. A message number above 0 also takes that message's
// packets before `low`. Returns the number of positions newly marked.
int CRcvBuffer::dropMessage(int32_t low, int32_t high, int32_t messageNumber, DropAction action) {
  const int32_t toHigh = SeqNo::offset(m_iStartSeqNo, high);
  if (toHigh < 0) {
    SRT_LOG(logs::br.debug) << "CRcvBuffer.dropMessage(): nothing to drop. Requested [" << low
                            << "; " << high << "]. Buffer start " << m_iStartSeqNo << ".";
    return 0;
  }
  const int startOff = std::max(0, SeqNo::offset(m_iStartSeqNo, low));
  // `endOff` is exclusive and keeps to the limit of insertUnit. With the head at 100 and 8 cells,
  // a request for 98 to 103 gives offsets 0 to 3.
  const int endOff = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(size_) - 1, toHigh + 1LL));
  const bool keepExisting = action == KEEP_EXISTING;
  const bool byMessage = messageNumber > 0;
  bool backward = byMessage;
  int dropped = 0;
  int minDroppedOff = -1;
  auto markDropped = [&](int pos, int off) {
    dropCell(pos);
    cell(pos).status = DROPPED;
    ++dropped;
    if (minDroppedOff == -1 || off < minDroppedOff) minDroppedOff = off;
  };

  for (int off = startOff; off < endOff; ++off) {
    const int pos = incPos(m_iStartPos, off);
    Cell& c = cell(pos);
    if (c.status == DROPPED) continue;
    if (c.unit != nullptr) {
      const Packet& packet = c.unit->packet;
      const uint32_t boundary = packet.GetMessageWord() & MSGNO_PACKET_BOUNDARY;
      // Both boundary bits set means a message of a single packet, complete as it stands, which
      // KEEP_EXISTING spares.
      if (keepExisting && boundary == MSGNO_PACKET_BOUNDARY) {
        SRT_LOG(logs::br.debug) << "CRcvBuffer::dropMessage(): Skipped dropping an existing SOLO packet %"
                                << packet.GetSequenceNumber() << ".";
        backward = false;
        continue;
      }
      const int32_t message = packet.GetMessageNumber(peerRexmitFlag_);
      // A differing number is only logged: the range decides, and the packet is dropped with the
      // others.
      if (byMessage && message != messageNumber) {
        SRT_LOG(logs::br.warn) << "CRcvBuffer.dropMessage(): Packet seqno %"
                               << packet.GetSequenceNumber() << " has msgno " << message
                               << " differs from requested " << messageNumber;
      }
      // The message starts inside the range, so nothing of it lies before.
      if ((boundary & MSGNO_PB_FIRST) != 0) backward = false;
    }
    markDropped(pos, off);
  }

  // For a message in 100 to 104 and a request for 102 to 104, this also drops 101 and 100,
  // stopping at its first packet. Gaps on the way are passed over unmarked; a packet of another
  // message ends the walk.
  if (backward) {
    for (int off = std::min(startOff, static_cast<int>(size_) - 1); off >= 0; --off) {
      const int pos = incPos(m_iStartPos, off);
      const Cell& c = cell(pos);
      if (c.unit == nullptr) continue;
      const Packet& packet = c.unit->packet;
      const uint32_t boundary = packet.GetMessageWord() & MSGNO_PACKET_BOUNDARY;
      if (packet.GetMessageNumber(peerRexmitFlag_) != messageNumber) break;
      if (keepExisting && boundary == MSGNO_PACKET_BOUNDARY) {
        SRT_LOG(logs::br.debug)
            << "CRcvBuffer::dropMessage(): Skipped dropping an existing SOLO message packet %"
            << packet.GetSequenceNumber() << ".";
        break;
      }
      markDropped(pos, off);
      if ((boundary & MSGNO_PB_FIRST) != 0) break;
    }
  }

  // The offsets count from the old head, so they are compared before skipFinishedCells moves it. A
  // drop exactly at the mark matters too: with a gap at the head and a complete message behind it,
  // dropping the gap makes that message readable.
  if (dropped > 0 && minDroppedOff <= offPos(m_iStartPos, m_iFirstNonreadPos)) {
    skipFinishedCells();
    m_iFirstNonreadPos = m_iStartPos;
    advanceReadablePosition();
  } else {
    skipFinishedCells();
    checkRange();
  }
  if (!tsbpd_.isEnabled() && messageMode_) {
    // The search below keeps an existing note, so a stale one has to go first.
    if (!isOutOfOrderMessageStillReadable()) firstReadableOutOfOrder_ = -1;
    findReadableOutOfOrderMessage();
  }
  return dropped;
}

bool CRcvBuffer::hasReadableData() const {
  return m_iFirstNonreadPos != m_iStartPos ||
         (outOfOrderCount_ > 0 && firstReadableOutOfOrder_ != -1);
}

// With timed delivery the packet at the head must be complete and due; out-of-order messages do
// not count in that mode.
bool CRcvBuffer::IsReadyToRead(TimePoint now) {
  if (!tsbpd_.isEnabled()) return hasReadableData();
  if (m_iFirstNonreadPos == m_iStartPos) return false;
  const PacketInfo info = GetFirstStoredPacketInfo();
  return info.sequence != -1 && info.deliveryTime <= now;
}

// The second field tells whether a gap lies before the packet. With nothing stored the result has
// sequence -1.
CRcvBuffer::PacketInfo CRcvBuffer::GetFirstStoredPacketInfo() {
  for (int i = 0; i < m_iMaxPosOff; ++i) {
    const int pos = incPos(m_iStartPos, i);
    const Cell& c = cell(pos);
    if (c.unit == nullptr) continue;
    const Packet& packet = c.unit->packet;
    return PacketInfo{packet.GetSequenceNumber(), i != 0, tsbpd_.deliveryTime(packet.GetTimestamp())};
  }
  return PacketInfo();
}

// Follows the order of readMessage: the head first, then the noted out-of-order message, which is
// flagged as lying behind a gap. Without timed delivery no time is filled in.
CRcvBuffer::PacketInfo CRcvBuffer::GetReadyPacketInfo(TimePoint now) {
  if (!tsbpd_.isEnabled()) {
    if (m_iFirstNonreadPos != m_iStartPos) {
      return PacketInfo{cell(m_iStartPos).unit->packet.GetSequenceNumber(), false, TimePoint()};
    }
    if (outOfOrderCount_ > 0 && firstReadableOutOfOrder_ != -1) {
      return PacketInfo{cell(firstReadableOutOfOrder_).unit->packet.GetSequenceNumber(), true,
                        TimePoint()};
    }
    return PacketInfo();
  }
  if (m_iFirstNonreadPos == m_iStartPos) return PacketInfo();
  const PacketInfo info = GetFirstStoredPacketInfo();
  return info.deliveryTime <= now ? info : PacketInfo();
}

int CRcvBuffer::readableCount() const { return offPos(m_iStartPos, m_iFirstNonreadPos); }

// With the head at 100 and three readable packets this gives 103.
int32_t CRcvBuffer::firstUnreadSequence() const {
  return SeqNo::add(m_iStartSeqNo, readableCount());
}

// At most size - 1, because insertUnit leaves one position unused.
int CRcvBuffer::availableSpace(int32_t firstUnacknowledged) const {
  const int size = static_cast<int>(size_);
  if (SeqNo::compare(m_iStartSeqNo, firstUnacknowledged) >= 0) return size - 1;
  return size - SeqNo::span(m_iStartSeqNo, firstUnacknowledged);
}

// Milliseconds between the delivery times of the first and last stored packets, plus one: a single
// packet gives 1, and two packets 20 ms apart give 21.
int CRcvBuffer::bufferedTimespanMs() {
  if (!tsbpd_.isEnabled() || m_iMaxPosOff == 0) return 0;
  int last = -1;
  // The topmost position may have lost its packet to a drop, so the last one is searched for
  // downwards.
  for (int i = m_iMaxPosOff - 1; i >= 0; --i) {
    if (cell(incPos(m_iStartPos, i)).unit != nullptr) {
      last = i;
      break;
    }
  }
  if (last == -1) return 0;
  // The search for the first unit needs no limit, since one is known to be at `last`.
  int first = 0;
  while (cell(incPos(m_iStartPos, first)).unit == nullptr) ++first;
  const TimePoint firstTime =
      tsbpd_.deliveryTime(cell(incPos(m_iStartPos, first)).unit->packet.GetTimestamp());
  const TimePoint lastTime =
      tsbpd_.deliveryTime(cell(incPos(m_iStartPos, last)).unit->packet.GetTimestamp());
  if (lastTime < firstTime) return 0;
  return static_cast<int>(Clock::ToMilliseconds(lastTime - firstTime)) + 1;
}

// The time span is worked out before the lock is taken, as it needs the ring and not the counters.
// Returns the packet count.
int CRcvBuffer::bufferedDataSize(int& bytes, int& timespanMs) {
  timespanMs = bufferedTimespanMs();
  MutexGuard guard(countersLock_);
  bytes = byteCount_;
  return packetCount_;
}

// Meant to be called often: the ring is examined only when the average is due for a sample.
void CRcvBuffer::sampleAverageSize(TimePoint now) {
  if (!averageSize_.isSampleDue(now)) return;
  int bytes = 0;
  int timespan = 0;
  const int packets = bufferedDataSize(bytes, timespan);
  averageSize_.update(now, packets, bytes, timespan);
}

int CRcvBuffer::averageDataSize(int& bytes, int& timespanMs) {
  bytes = RoundToInt(averageSize_.bytes());
  timespanMs = RoundToInt(averageSize_.timespanMs());
  return RoundToInt(averageSize_.packets());
}

unsigned CRcvBuffer::averagePayloadSize() {
  MutexGuard guard(countersLock_);
  return averagePayloadSize_;
}

std::string CRcvBuffer::describeFullness(int32_t firstUnacknowledged, TimePoint now) {
  std::string text = "iFirstUnackSeqNo=" + std::to_string(firstUnacknowledged) +
                     " m_iStartSeqNo=" + std::to_string(m_iStartSeqNo) +
                     " m_iStartPos=" + std::to_string(m_iStartPos) +
                     " m_iMaxPosOff=" + std::to_string(m_iMaxPosOff) + ". " + "Space avail " +
                     std::to_string(availableSpace(firstUnacknowledged)) + "/" +
                     std::to_string(size_) + " pkts. ";
  if (tsbpd_.isEnabled() && m_iMaxPosOff > 0) {
    const PacketInfo first = GetFirstStoredPacketInfo();
    // No stored packet, or one without a delivery time, leaves nothing to measure from.
    if (first.sequence == -1 || first.deliveryTime.IsZero()) {
      text += "(TSBPD ready in n/a, timespan n/a";
    } else {
      text += "(TSBPD ready in " + std::to_string(Clock::ToMilliseconds(first.deliveryTime - now)) + "ms";
      const Cell& last = cell(incPos(m_iStartPos, m_iMaxPosOff - 1));
      if (last.unit != nullptr) {
        const TimePoint lastTime = tsbpd_.deliveryTime(last.unit->packet.GetTimestamp());
        text += ", timespan " + std::to_string(Clock::ToMilliseconds(lastTime - first.deliveryTime)) + " ms";
      }
    }
    text += "). ";
  }
  text += "WINQPC drift " + std::to_string(tsbpd_.driftUs() / 1000) + " ms.";
  return text;
}

// Once timed delivery is enabled, readiness depends on delivery times, and reading messages ahead
// of a gap stops.
void CRcvBuffer::setMode(TimePoint timeBase, bool wrapCheck, Duration delay) {
  tsbpd_.enable(timeBase, wrapCheck, delay);
}

void CRcvBuffer::applyGroupTime(TimePoint timeBase, bool wrapCheck, int64_t delayUs, Duration drift) {
  tsbpd_.adoptGroupTime(timeBase, wrapCheck, delayUs, drift);
}

void CRcvBuffer::timeBaseSnapshot(TimePoint& timeBase, bool& wrapCheck, Duration& drift) {
  tsbpd_.snapshot(timeBase, wrapCheck, drift);
}

void CRcvBuffer::applyGroupDrift(TimePoint timeBase, bool wrapCheck, Duration drift) {
  tsbpd_.adoptGroupDrift(timeBase, wrapCheck, drift);
}

bool CRcvBuffer::addDriftSample(uint32_t timestamp, TimePoint arrival, int rttUs) {
  return tsbpd_.recordDriftSample(timestamp, arrival, rttUs);
}

// The same step that readMessage and dropCell take for a packet leaving the ring, here from a
// timestamp alone.
void CRcvBuffer::updateTimeBase(uint32_t timestamp) { tsbpd_.updateBaseTime(timestamp); }

TimePoint CRcvBuffer::timeBaseFor(uint32_t timestamp) { return tsbpd_.baseFor(timestamp); }

TimePoint CRcvBuffer::deliveryTime(uint32_t timestamp) { return tsbpd_.deliveryTime(timestamp); }

int64_t CRcvBuffer::drift() { return tsbpd_.driftUs(); }

}  // namespace srt
