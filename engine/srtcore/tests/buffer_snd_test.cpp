/*
 * Checks a send buffer that cuts messages into blocks, hands each block out once for its first
 * send and again by offset for retransmission, and releases blocks on acknowledgement. A control
 * record goes in with a message and comes back with the number, time and next sequence the buffer
 * gave it, so one record can feed several calls. All tests run on a manual clock, which makes time
 * limits, rates and delays exact. The last test compares random operations with a simple queue of
 * blocks.
 */
#include "srtcore/buffer_snd.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <sstream>
#include <string>

#include "log_capture.h"
#include "manual_time_source.h"
#include "srtcore/message_control.h"
#include "srtcore/packet.h"

namespace {

using srt::CSndBuffer;

// The length is passed explicitly because the payload has no terminating zero.
std::string SndPayload(const srt::Packet& packet) {
  return std::string(packet.GetPayload(), packet.GetLength());
}

// A time limit of -1 means the message never expires, and a message number of -1 lets the buffer
// choose the next one. The sequence is that of the first block.
srt::MessageControl SndControl(int32_t sequence, int32_t ttlMs = -1, int32_t message = -1) {
  srt::MessageControl control;
  control.packetSequence = sequence;
  control.ttlMs = ttlMs;
  control.messageNumber = message;
  control.inOrder = 1;
  return control;
}

TEST(SrtSndBuffer, CutsMessagesIntoBlocks) {
  srt_test::ScopedManualTime time;
  // 32 blocks of 10 payload bytes each.
  CSndBuffer buffer(32, 10);
  srt::MessageControl control = SndControl(100);
  buffer.addMessage("0123456789", 10, control);  // exactly one payload: solo
  EXPECT_EQ(1, control.messageNumber);
  EXPECT_EQ(101, control.packetSequence);
  EXPECT_EQ(srt::Clock::ToMicroseconds(srt::Duration(time->Now().Ticks())), control.sourceTimeUs);
  // The first call wrote 1 into the record. Left there, it would be taken as a number chosen by
  // the caller, so it is reset to let the buffer count on.
  control.messageNumber = -1;
  buffer.addMessage("0123456789A", 11, control);  // one byte more: two blocks
  EXPECT_EQ(2, control.messageNumber);
  EXPECT_EQ(103, control.packetSequence);
  EXPECT_EQ(3, buffer.GetCurrentBlockCount());

  srt::Packet packet;
  srt::TimePoint origin;
  int skipped = -1;
  // This form is the first send: each call moves on to the next block. The form that starts with
  // an offset reads a stored block again and leaves that position alone.
  ASSERT_EQ(10, buffer.readData(packet, origin, srt::EK_EVEN, skipped));
  EXPECT_EQ(0, skipped);
  EXPECT_EQ(100, packet.GetSequenceNumber());
  EXPECT_EQ(srt::PB_SOLO, packet.GetPosition());
  EXPECT_TRUE(packet.GetInOrder());
  EXPECT_EQ(srt::EK_EVEN, packet.GetEncryptionKeyFlags());
  EXPECT_EQ(1, packet.GetMessageNumber());
  EXPECT_EQ("0123456789", SndPayload(packet));
  EXPECT_EQ(time->Now(), origin);
  ASSERT_EQ(10, buffer.readData(packet, origin, srt::EK_NOENC, skipped));
  EXPECT_EQ(srt::PB_FIRST, packet.GetPosition());
  ASSERT_EQ(1, buffer.readData(packet, origin, srt::EK_NOENC, skipped));
  EXPECT_EQ(srt::PB_LAST, packet.GetPosition());
  EXPECT_EQ(102, packet.GetSequenceNumber());
  EXPECT_EQ("A", SndPayload(packet));
  EXPECT_EQ(0, buffer.readData(packet, origin, srt::EK_NOENC, skipped));

  // A retransmission keeps the key flags of the first send and notes its time.
  time->AdvanceMS(7);
  CSndBuffer::DropRange drop;
  ASSERT_EQ(10, buffer.readData(0, packet, origin, drop));
  EXPECT_EQ(srt::EK_EVEN, packet.GetEncryptionKeyFlags());
  EXPECT_EQ(time->Now(), buffer.retransmitTimeAt(0));
  EXPECT_TRUE(buffer.retransmitTimeAt(1).IsZero());
  srt_test::SrtLogCapture log;
  // Offsets count from the oldest stored block. Three blocks are stored, so 0 to 2 exist and 3 is
  // the first one refused.
  EXPECT_EQ(0, buffer.readData(3, packet, origin, drop));
  EXPECT_TRUE(log.Has("CSndBuffer::readData: offset 3 too large!"));

  EXPECT_EQ(2, buffer.getMsgNoAt(2));
  EXPECT_EQ(0, buffer.getMsgNoAt(3));
  EXPECT_TRUE(log.Has("CSndBuffer::getMsgNoAt: IPE: offset=3 not found, max offset=3"));
  int bytes = 0;
  int span = 0;
  EXPECT_EQ(3, buffer.currentSize(bytes, span));
  EXPECT_EQ(21, bytes);
  // All blocks were added at the same moment, and the span is the time between the outer ones plus
  // 1.
  EXPECT_EQ(1, span);
  // Releases 100 and 101, ten bytes each, and leaves the single byte "A". That block was added 7
  // ms ago, which is the delay checked below.
  buffer.acknowledge(2);
  EXPECT_EQ(1, buffer.currentSize(bytes, span));
  EXPECT_EQ(1, bytes);
  EXPECT_EQ(srt::Duration(srt::Clock::FromMilliseconds(7)), buffer.bufferingDelay(time->Now()));
}

TEST(SrtSndBuffer, MessageNumbersWrapOnBothPaths) {
  srt_test::ScopedManualTime time;
  CSndBuffer buffer(8, 4);
  // An explicit number is used as given, which puts the counter at its top value without sending
  // millions of messages.
  srt::MessageControl control = SndControl(0, -1, 0x3FFFFFF);
  buffer.addMessage("a", 1, control);
  control.messageNumber = -1;
  buffer.addMessage("b", 1, control);
  EXPECT_EQ(1, control.messageNumber);  // after 0x3FFFFFF comes 1

  // The stream path wraps one number earlier.
  control.messageNumber = 0x3FFFFFE;
  buffer.addMessage("c", 1, control);  // next is 0x3FFFFFF
  std::istringstream in("de");
  EXPECT_EQ(2, buffer.addFromStream(in, 2));
  // Offsets 0 to 2 hold "a", "b" and "c"; the two bytes "de" fit one block of 4 at offset 3, and
  // "f" follows at offset 4.
  EXPECT_EQ(0x3FFFFFF, buffer.getMsgNoAt(3));
  std::istringstream more("f");
  EXPECT_EQ(1, buffer.addFromStream(more, 1));
  EXPECT_EQ(1, buffer.getMsgNoAt(4));  // 0x3FFFFFF reached: restarts at 1
}

// Capacity grows in steps of the initial 4 blocks and stays above the number stored: 3 blocks fit
// in 4, the fourth brings 8, and nine blocks bring 12.
TEST(SrtSndBuffer, GrowsByItsFirstChunk) {
  srt_test::ScopedManualTime time;
  CSndBuffer buffer(4, 8);
  srt::MessageControl control = SndControl(0);
  for (int i = 0; i < 3; ++i) buffer.addMessage("12345678", 8, control);
  EXPECT_EQ(4, buffer.capacity());
  buffer.addMessage("12345678", 8, control);  // 3 + 1 reaches the capacity
  EXPECT_EQ(8, buffer.capacity());
  buffer.addMessage(std::string(40, 'x').data(), 40, control);  // five blocks: 5 + 5 >= 8
  EXPECT_EQ(12, buffer.capacity());
  EXPECT_EQ(9, buffer.GetCurrentBlockCount());
  srt::Packet packet;
  srt::TimePoint origin;
  int skipped = 0;
  // Reads through all the blocks, old and added ones. The sequence started at 0, so the ninth
  // block must carry 8, which shows that growing kept the order.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(8, buffer.readData(packet, origin, 0, skipped)) << i;
  EXPECT_EQ(8, packet.GetSequenceNumber());
}

TEST(SrtSndBuffer, TimeToLiveSkipsAndDropsWholeMessages) {
  srt_test::ScopedManualTime time;
  srt_test::SrtLogCapture log;
  CSndBuffer buffer(16, 4);
  // Each send comes with a control record of its own.
  srt::MessageControl first = SndControl(50, 100);
  buffer.addMessage("aaaabbbb", 8, first);  // 50, 51: message 1
  srt::MessageControl second = SndControl(52, 100);
  buffer.addMessage("cccc", 4, second);  // 52: message 2
  time->AdvanceMS(50);
  srt::MessageControl third = SndControl(53);
  buffer.addMessage("dddd", 4, third);  // 53: message 3, no limit, 50 ms later
  time->AdvanceMS(50);
  srt::Packet packet;
  srt::TimePoint origin;
  int skipped = 0;
  // The limit is passed only when the age is greater than it: at 100 ms the block still goes out,
  // at 101 ms it does not.
  ASSERT_EQ(4, buffer.readData(packet, origin, 0, skipped));  // still alive at exactly 100 ms
  EXPECT_EQ(50, packet.GetSequenceNumber());

  time->AdvanceMS(1);
  ASSERT_EQ(4, buffer.readData(packet, origin, 0, skipped));
  // Skipped blocks are passed over for the first send but stay stored; they leave the buffer with
  // an acknowledgement or with dropOlderThan below.
  EXPECT_EQ(2, skipped);  // 51 and 52 expired
  EXPECT_EQ(53, packet.GetSequenceNumber());
  EXPECT_TRUE(log.Has("CSndBuffer: skipping packet %51 #1 with TTL=100"));

  // A retransmission read of the expired message gives the whole of it as one range.
  CSndBuffer::DropRange drop;
  EXPECT_EQ(-1, buffer.readData(0, packet, origin, drop));
  EXPECT_EQ(50, drop.first);
  EXPECT_EQ(51, drop.last);
  EXPECT_EQ(1, drop.messageNumber);

  int bytes = -1;
  int32_t firstMessage = -1;
  // The clock stands at 101 ms. A cut 200 ms back lies before every block, so nothing goes and
  // message 1 stays first.
  EXPECT_EQ(0, buffer.dropOlderThan(bytes, firstMessage, time->Now() - srt::Clock::FromMilliseconds(200)));
  EXPECT_EQ(0, bytes);
  EXPECT_EQ(1, firstMessage);
  // This cut lies at 41 ms. Blocks 50 to 52 were added at 0 ms and go, 3 blocks of 4 bytes;
  // message 3 was added at 50 ms and stays.
  EXPECT_EQ(3, buffer.dropOlderThan(bytes, firstMessage, time->Now() - srt::Clock::FromMilliseconds(60)));
  EXPECT_EQ(12, bytes);
  EXPECT_EQ(3, firstMessage);
  EXPECT_EQ(1, buffer.GetCurrentBlockCount());
}

TEST(SrtSndBuffer, ExpiredMessageUnderTheFirstSendPositionMovesItOn) {
  srt_test::ScopedManualTime time;
  CSndBuffer buffer(16, 4);
  srt::MessageControl control = SndControl(0, 10);
  buffer.addMessage("aaaabbbbcccc", 12, control);  // 0, 1, 2
  control.ttlMs = -1;
  control.messageNumber = -1;
  buffer.addMessage("dddd", 4, control);  // 3
  srt::Packet packet;
  srt::TimePoint origin;
  int skipped = 0;
  ASSERT_EQ(4, buffer.readData(packet, origin, 0, skipped));  // 0 sent; 1 is next
  time->AdvanceMS(11);
  CSndBuffer::DropRange drop;
  // Block 0 was sent, but 1 and 2 were not, so the first-send position lies inside the expired
  // message. The drop has to move it to 3, or the next first send would start inside a message
  // already reported as dropped.
  EXPECT_EQ(-1, buffer.readData(0, packet, origin, drop));
  EXPECT_EQ(0, drop.first);
  EXPECT_EQ(2, drop.last);
  ASSERT_EQ(4, buffer.readData(packet, origin, 0, skipped));
  // Nothing is counted as skipped because the position was already past the expired blocks when
  // this read began.
  EXPECT_EQ(0, skipped);
  EXPECT_EQ(3, packet.GetSequenceNumber());  // past the dropped message at once
  EXPECT_TRUE(buffer.nextOriginTime().IsZero());
}

TEST(SrtSndBuffer, StreamsAndMissingKeys) {
  srt_test::ScopedManualTime time;
  CSndBuffer buffer(8, 4);
  std::istringstream shortStream("abcdef");
  // Sixteen bytes would fill four blocks of 4. The stream gives six, so the blocks hold 4 and 2
  // bytes and the return value is what was really read.
  EXPECT_EQ(6, buffer.addFromStream(shortStream, 16));  // ended early: two blocks filled
  EXPECT_EQ(2, buffer.GetCurrentBlockCount());
  srt::Packet packet;
  srt::TimePoint origin;
  int skipped = 0;
  // Encryption needed but no key: length 0, the block passed over all the same.
  EXPECT_EQ(0, buffer.readData(packet, origin, -1, skipped));
  EXPECT_EQ(0u, packet.GetLength());
  ASSERT_EQ(2, buffer.readData(packet, origin, 0, skipped));
  EXPECT_EQ("ef", SndPayload(packet));
  EXPECT_EQ(srt::PB_SUBSEQUENT, packet.GetPosition());  // the last block of 4 was never filled
  EXPECT_EQ(0, buffer.readData(packet, origin, 0, skipped));
  EXPECT_TRUE(buffer.nextOriginTime().IsZero());
  buffer.acknowledge(5);  // more than is stored releases what is stored
  EXPECT_EQ(0, buffer.GetCurrentBlockCount());
}

TEST(SrtSndBuffer, InputRateAndAveragesFollowTheClock) {
  srt_test::ScopedManualTime time;
  CSndBuffer buffer(64, 1000);
  buffer.setInputRateSamplingPeriod(500000);
  const std::string message(1000, 'r');
  for (int i = 0; i <= 6; ++i) {
    if (i > 0) time->AdvanceMS(100);
    srt::MessageControl control = SndControl(i);
    // The limit of 500 ms must be exceeded: the sixth message arrives at exactly 500 ms and the
    // rate keeps its starting value. At 600 ms six messages count, with 44 bytes added to each:
    // 6264 bytes in 0.6 s is 10440 per second.
    buffer.addMessage(message.data(), 1000, control);
    // The first message only starts the period; the rate comes once it has passed.
    EXPECT_EQ(i < 6 ? 125000000 : (6000 + 6 * 44) * 1000000LL / 600000, buffer.getInputRate()) << i;
  }
  // Over a second after the last sample the average is what the buffer holds now.
  time->AdvanceMS(1500);
  int bytes = 0;
  int span = 0;
  EXPECT_EQ(7, buffer.averageSize(bytes, span));
  EXPECT_EQ(7000, bytes);
  // The messages were added from 0 to 600 ms, and the span adds 1. The clock now stands at 2100
  // ms, which is the age of the oldest block.
  EXPECT_EQ(601, span);
  EXPECT_EQ(srt::Clock::FromMilliseconds(2100), buffer.bufferingDelay(time->Now()));
}

// Messages go in, first sends and retransmissions come out and acknowledgements release
// blocks, while the ring wraps and grows; every read gives back what the model holds.
TEST(SrtSndBuffer, GivesBackWhatTheModelHolds) {
  srt_test::ScopedManualTime time;
  struct Block {
    int32_t seq;
    std::string bytes;
  };
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    // A small start of 4 blocks of 6 bytes makes the ring grow and wrap often.
    CSndBuffer buffer(4, 6);
    std::deque<Block> stored;
    // Counts the blocks at the front of the queue that had their first send; it is also the index
    // of the next one to send.
    size_t sent = 0;
    // The forty-first block gets SeqNo::MAX and the one after it 0.
    int32_t nextSeq = srt::SeqNo::MAX - 40;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
      const int action = static_cast<int>(random() % 10);
      // Near 60 stored blocks an add turns into a first send, because the condition falls through
      // to the next branch. That keeps the buffer from growing without end.
      if (action < 3 && stored.size() < 60) {
        std::string message(1 + random() % 20, 'a');
        for (char& c : message) c = static_cast<char>('a' + random() % 26);
        srt::MessageControl control = SndControl(nextSeq);
        buffer.addMessage(message.data(), static_cast<int>(message.size()), control);
        for (size_t at = 0; at < message.size(); at += 6) {
          stored.push_back(Block{nextSeq, message.substr(at, 6)});
          nextSeq = srt::SeqNo::next(nextSeq);
        }
        ASSERT_EQ(nextSeq, control.packetSequence);
      } else if (action < 6) {
        srt::Packet packet;
        srt::TimePoint origin;
        int skipped = 0;
        const int n = buffer.readData(packet, origin, 0, skipped);
        if (sent == stored.size()) {
          ASSERT_EQ(0, n);
        } else {
          ASSERT_EQ(static_cast<int>(stored[sent].bytes.size()), n);
          ASSERT_EQ(stored[sent].bytes, SndPayload(packet));
          ASSERT_EQ(stored[sent].seq, packet.GetSequenceNumber());
          ++sent;
        }
      } else if (action < 8 && !stored.empty()) {
        // Any stored block may be read by offset, even one that had no first send yet, and sent
        // must stay as it is afterwards.
        const int offset = static_cast<int>(random() % stored.size());
        srt::Packet packet;
        srt::TimePoint origin;
        CSndBuffer::DropRange drop;
        ASSERT_EQ(static_cast<int>(stored[offset].bytes.size()),
                  buffer.readData(offset, packet, origin, drop));
        ASSERT_EQ(stored[offset].bytes, SndPayload(packet));
      } else if (sent > 0) {
        // Only blocks that were sent are acknowledged, so the release never overtakes the
        // first-send position.
        const size_t count = 1 + random() % sent;
        buffer.acknowledge(static_cast<int>(count));
        stored.erase(stored.begin(), stored.begin() + static_cast<long>(count));
        sent -= count;
      }
      ASSERT_EQ(static_cast<int>(stored.size()), buffer.GetCurrentBlockCount());
    }
  }
}

}  // namespace
