// The message buffer of a backup group: every message sent is kept until some link has
// acknowledged it, so that a link taking over sends what it lacks under the numbers the
// messages already carry, and the receiver sees one gapless sequence.
#include <algorithm>
#include <cstring>

#include "srtcore/group.h"
#include "srtcore/logging.h"

namespace srt {

void CUDTGroup::setAckedMsgNo(int32_t messageNumber) {
  if (messageNumber == 0) return;
  int32_t known = ackedMsgNo_.load();
  // Only forward: an acknowledgement older than the one known changes nothing.
  while (known == -1 || MsgNo::offset(known, messageNumber) > 0) {
    if (ackedMsgNo_.compare_exchange_weak(known, messageNumber)) return;
  }
}

void CUDTGroup::trimMessageBuffer(size_t count) {
  count = std::min(count, messageBuffer_.size());
  messageBuffer_.erase(messageBuffer_.begin(), messageBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
}

int32_t CUDTGroup::addMessageToBuffer(const char* data, int length, const MessageControl& control) {
  int32_t acked = -1;
  if (ackedMsgNo_.compare_exchange_strong(acked, control.messageNumber)) {
    oldestBufferedMsgNo_ = control.messageNumber;
  } else if (oldestBufferedMsgNo_ != acked) {
    const int32_t k = MsgNo::offset(oldestBufferedMsgNo_, acked);
    if (k > static_cast<int32_t>(messageBuffer_.size())) {
      SRT_LOG(logs::gm.error) << "addMessageToBuffer: IPE: offset=" << k << " exceeds buffer size="
                              << messageBuffer_.size() << " - CLEARING";
      messageBuffer_.clear();
    } else if (k > 0) {
      // The message carrying the acknowledged number itself stays.
      trimMessageBuffer(static_cast<size_t>(k));
    }
    oldestBufferedMsgNo_ = acked;
  }

  BufferedMessage message;
  message.control = control;
  // The caller's member array belongs to this one call; a stored copy never points at it.
  message.control.groupData = nullptr;
  message.control.groupDataSize = 0;
  message.data.reset(new char[BufferedMessage::CAPACITY]);
  if (length > BufferedMessage::CAPACITY || length < 0) {
    SRT_LOG(logs::gm.error) << "IPE: addMessageToBuffer: message of " << length << " bytes cut to "
                            << BufferedMessage::CAPACITY;
    length = std::clamp(length, 0, BufferedMessage::CAPACITY);
  }
  std::memcpy(message.data.get(), data, static_cast<size_t>(length));
  message.length = length;
  messageBuffer_.push_back(std::move(message));
  return messageBuffer_.front().control.packetSequence;
}

void CUDTGroup::storeForSend(const char* data, int length, int32_t& currentSeq, MessageControl& control) {
  if (currentSeq == -1) {
    // No link took it: it is numbered after the newest stored message, for a link activated
    // later to send.
    if (messageBuffer_.empty()) return;
    const MessageControl& newest = messageBuffer_.back().control;
    currentSeq = SeqNo::next(newest.packetSequence);
    control.packetSequence = currentSeq;
    control.messageNumber = MsgNo::next(newest.messageNumber);
  }
  // A member joining later starts at the oldest message still held.
  schedSeqNo_ = addMessageToBuffer(data, length, control);
}

int CUDTGroup::sendBackupRexmit(CUDT& link, MessageControl& control) {
  if (messageBuffer_.empty()) {
    SRT_LOG(logs::gm.error) << "IPE: sendBackupRexmit: sender buffer empty";
    return 0;
  }
  const int32_t first = messageBuffer_.front().control.packetSequence;
  const int32_t next = link.nextScheduledSequence();
  int32_t skip = 0;
  if (SeqNo::compare(next, first) < 0) {
    link.overrideSndSeqNo(first);
  } else if (next != first) {
    skip = SeqNo::offset(first, next);
    SRT_LOG(logs::gm.note) << "sendBackupRexmit: OVERRIDE attempt. Link seqno %" << next
                           << ", trying to send from seqno %" << first << " - DENIED; skip " << skip << " pkts, "
                           << messageBuffer_.size() << " pkts in buffer";
  }
  if (skip >= static_cast<int32_t>(messageBuffer_.size())) {
    SRT_LOG(logs::gm.note) << "sendBackupRexmit: All packets were skipped. Nothing to send %" << next
                           << ", trying to send from seqno %" << first << " - DENIED; skip " << skip << " packets";
    return 0;
  }
  int result = 0;
  for (size_t i = static_cast<size_t>(skip); i < messageBuffer_.size(); ++i) {
    BufferedMessage& message = messageBuffer_[i];
    result = link.sendmsg2(message.data.get(), message.length, message.control);
    if (result == -1) {
      SRT_LOG(logs::gm.error) << "sendBackupRexmit: sending from buffer stopped at %" << link.nextScheduledSequence()
                              << " and FAILED";
      return -1;
    }
  }
  void* groupData = control.groupData;
  const size_t groupDataSize = control.groupDataSize;
  control = messageBuffer_.back().control;
  control.groupData = groupData;
  control.groupDataSize = groupDataSize;
  return result;
}

}  // namespace srt
