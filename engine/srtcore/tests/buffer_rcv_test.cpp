/*
 * Checks a receive buffer with packets built by hand: which ones it accepts, when a message counts
 * as readable, and what reads and drops leave behind. Tests describe packets as plain values, the
 * fixture copies them into units of one pool and inserts those, so the pool's taken count shows
 * whether the buffer gave back what it held. Small helpers turn return codes and out-parameters
 * into values to compare. Tests of delivery times and averages run on a manual clock. The last
 * test plays random inserts, reads and drops against a simple model and compares the two as it
 * goes.
 */
#include "srtcore/buffer_rcv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "manual_time_source.h"
#include "srtcore/message_control.h"
#include "srtcore/packet.h"
#include "srtcore/unit_queue.h"

namespace {

using srt::CRcvBuffer;

// A packet as a sender made it: its place in its message, its number and its bytes.
struct RcvPacketDesc {
  int32_t seq;
  // Both bits together make a message of one packet; neither bit marks a packet in the middle of a
  // message.
  uint32_t boundary;  // MSGNO_PB_FIRST / MSGNO_PB_LAST bits
  int32_t message;
  std::string bytes;
  // With false, a complete message may be read although packets before it are still missing.
  bool inOrder = true;
  // Microseconds after the base time given to setMode. The buffer adds its delay on top: 1000 with
  // a delay of 120 ms is due at base + 121000.
  uint32_t timestamp = 0;
};

// The pool is a member and the buffers are locals of the test bodies, so a buffer is destroyed
// before the pool that owns its units.
class RcvBufferTest : public testing::Test {
 protected:
  // Fills the next free unit without claiming it. Until a buffer accepts the unit, the pool counts
  // it as free and may hand out the same one again, so insert each unit before asking for the
  // next.
  srt::Unit* Unit(const RcvPacketDesc& desc) {
    srt::Unit* unit = pool_.getNextAvailUnit();
    srt::Packet& packet = unit->packet;
    packet.SetSequenceNumber(desc.seq);
    // Boundary bits, order flag and message number share one word, so a message number must stay
    // clear of the flag bits.
    packet.SetMessageWord(desc.boundary | (desc.inOrder ? srt::MSGNO_PACKET_INORDER : 0) |
                          static_cast<uint32_t>(desc.message));
    packet.SetTimestamp(desc.timestamp);
    std::memcpy(packet.GetPayload(), desc.bytes.data(), desc.bytes.size());
    packet.SetLength(static_cast<int64_t>(desc.bytes.size()));
    return unit;
  }
  // Gives back the code of insertUnit: 0 accepted, -1 cell already filled, -2 before the start of
  // the buffer, -3 too far ahead for the ring.
  int Insert(CRcvBuffer& buffer, const RcvPacketDesc& desc) { return buffer.insertUnit(Unit(desc)); }
  static RcvPacketDesc Solo(int32_t seq, int32_t message, std::string bytes) {
    return RcvPacketDesc{seq, srt::MSGNO_PACKET_BOUNDARY, message, std::move(bytes)};
  }
  // A return code of zero or less gives an empty string, so "nothing to read" and a failed read
  // look the same here; tests that care look at the log as well.
  static std::string Read(CRcvBuffer& buffer, size_t capacity = 1024,
                          srt::MessageControl* control = nullptr) {
    std::string out(capacity, '\0');
    const int n = buffer.readMessage(out.data(), capacity, control);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
  }
  // Only the packet count is kept; the byte and time totals go into throwaway variables because
  // bufferedDataSize insists on filling them.
  int Packets(CRcvBuffer& buffer) {
    int bytes = 0;
    int span = 0;
    return buffer.bufferedDataSize(bytes, span);
  }

  srt::CUnitQueue pool_{64, 64};
};

TEST_F(RcvBufferTest, InsertRefusesOldFarAndDuplicatePackets) {
  // A ring of 8 cells takes offsets 0 to 6 from its start, here 100 to 106. One cell is never
  // offered, so 107 is already too far.
  CRcvBuffer buffer(100, 8, &pool_, true);
  EXPECT_EQ(-2, Insert(buffer, Solo(99, 1, "x")));
  EXPECT_EQ(-3, Insert(buffer, Solo(107, 1, "x")));  // distance size - 1
  EXPECT_EQ(0, Insert(buffer, Solo(106, 1, "abc")));  // distance size - 2
  EXPECT_EQ(1, Packets(buffer));
  EXPECT_EQ(-1, Insert(buffer, Solo(106, 1, "abc")));
  int bytes = 0;
  int span = 0;
  EXPECT_EQ(1, buffer.bufferedDataSize(bytes, span));
  EXPECT_EQ(3, bytes);
  EXPECT_EQ(1, pool_.takenCount());  // the refused units stay free
  // One past the highest filled offset: packet 106 lies at offset 6, which gives 7, although the
  // six cells before it are empty.
  EXPECT_EQ(7, buffer.maxPositionOffset());
  EXPECT_EQ(3u, buffer.averagePayloadSize());

  EXPECT_EQ(7, buffer.availableSpace(100));  // size - 1
  EXPECT_EQ(6, buffer.availableSpace(101));
  // A sequence before the start of the buffer counts as the start, so the room stays at 7 and does
  // not grow to 17.
  EXPECT_EQ(7, buffer.availableSpace(90));
}

// Sequence 0 follows SeqNo::MAX. With the start at MAX, 0 must get offset 1 and be accepted, not
// be refused as older than the start.
TEST_F(RcvBufferTest, SequenceWrapLandsInTheNextCell) {
  CRcvBuffer buffer(srt::SeqNo::MAX, 8, &pool_, true);
  ASSERT_EQ(0, Insert(buffer, Solo(0, 2, "second")));
  // The second packet is stored, but the head cell is empty and the packet is marked in order, so
  // nothing may be read yet. No delivery mode is set in this test, so the time passed in holds
  // nothing back.
  EXPECT_FALSE(buffer.IsReadyToRead(srt::Clock::Now()));
  ASSERT_EQ(0, Insert(buffer, Solo(srt::SeqNo::MAX, 1, "first")));
  EXPECT_EQ(2, buffer.readableCount());
  EXPECT_EQ("first", Read(buffer));
  EXPECT_EQ(0, buffer.startSequence());
  EXPECT_EQ("second", Read(buffer));
  EXPECT_EQ(1, buffer.startSequence());
  EXPECT_EQ(0, pool_.takenCount());
}

// Packets 10 and 12 carry the first and last bits of message 7 while 11 is missing, so the message
// has both ends but a hole. Filling the hole makes all three packets readable at once.
TEST_F(RcvBufferTest, AMessageIsReadableOnlyWhole) {
  CRcvBuffer buffer(10, 16, &pool_, true);
  ASSERT_EQ(0, Insert(buffer, RcvPacketDesc{10, srt::MSGNO_PB_FIRST, 7, "aa"}));
  ASSERT_EQ(0, Insert(buffer, RcvPacketDesc{12, srt::MSGNO_PB_LAST, 7, "cc"}));
  EXPECT_FALSE(buffer.IsReadyToRead(srt::Clock::Now()));
  EXPECT_EQ(0, buffer.readableCount());
  ASSERT_EQ(0, Insert(buffer, RcvPacketDesc{11, 0, 7, "bb"}));
  EXPECT_TRUE(buffer.IsReadyToRead(srt::Clock::Now()));
  EXPECT_EQ(3, buffer.readableCount());
  srt::MessageControl control;
  EXPECT_EQ("aabbcc", Read(buffer, 1024, &control));
  EXPECT_EQ(7, control.messageNumber);
  // A read reports the sequence of the last packet of the message, 12, and the buffer then starts
  // one after it.
  EXPECT_EQ(12, control.packetSequence);
  EXPECT_EQ(13, buffer.startSequence());

  // A destination too small: the whole message goes, its first bytes are copied.
  srt_test::SrtLogCapture log;
  ASSERT_EQ(0, Insert(buffer, RcvPacketDesc{13, srt::MSGNO_PB_FIRST, 8, "1234"}));
  ASSERT_EQ(0, Insert(buffer, RcvPacketDesc{14, srt::MSGNO_PB_LAST, 8, "5678"}));
  EXPECT_EQ("12345", Read(buffer, 5));
  EXPECT_TRUE(log.Has("readMessage: small dst buffer, copied only 5/8 bytes."));
  EXPECT_EQ(15, buffer.startSequence());
  // Nothing is left after the shortened read: the bytes "678" that did not fit are gone and cannot
  // be fetched by a second call.
  EXPECT_EQ("", Read(buffer));
  EXPECT_TRUE(log.Has("CRcvBuffer.readMessage(): nothing to read. Ignored isRcvDataReady() result?"));
  EXPECT_EQ(0, Packets(buffer));
}

TEST_F(RcvBufferTest, StreamReadsContinueInsideAPacket) {
  // The last argument is false here, unlike in the message tests: bytes are read as one stream and
  // message limits do not stop a read.
  CRcvBuffer buffer(0, 8, &pool_, false);
  ASSERT_EQ(0, Insert(buffer, Solo(0, 1, "abcdef")));
  ASSERT_EQ(0, Insert(buffer, Solo(1, 2, "gh")));
  ASSERT_EQ(0, Insert(buffer, Solo(3, 4, "after a gap")));
  char out[16] = {};
  // Four of the six bytes of packet 0 are taken and the position inside it is kept. The next read
  // joins the remaining "ef" with "gh" from packet 1 and stops at position 2, where a packet is
  // missing.
  EXPECT_EQ(4, buffer.readIntoMemory(out, 4));
  EXPECT_EQ("abcd", std::string(out, 4));
  EXPECT_EQ(4, buffer.readIntoMemory(out, 16));  // up to the gap
  EXPECT_EQ("efgh", std::string(out, 4));
  srt_test::SrtLogCapture log;
  EXPECT_EQ(0, buffer.readIntoMemory(out, 16));
  EXPECT_TRUE(log.Has("readBufferTo: 0 bytes read. m_iStartPos=2, m_iFirstNonreadPos=2"));
  ASSERT_EQ(0, Insert(buffer, Solo(2, 3, "!")));
  std::ostringstream stream;
  // Once packet 2 is there, the read runs through 2 and 3: 1 byte plus 11 bytes is 12, well below
  // the limit of 100.
  EXPECT_EQ(12, buffer.readIntoStream(stream, 100));
  EXPECT_EQ("!after a gap", stream.str());
  EXPECT_EQ(0, Packets(buffer));
}

TEST_F(RcvBufferTest, TimestampBasedDeliveryWaitsForTheTime) {
  srt_test::ScopedManualTime time;
  CRcvBuffer buffer(0, 8, &pool_, true);
  const srt::TimePoint base = time->Now();
  buffer.setMode(base, false, srt::Clock::FromMilliseconds(120));
  RcvPacketDesc packet = Solo(0, 1, "live");
  packet.timestamp = 1000;
  ASSERT_EQ(0, Insert(buffer, packet));
  // Due time is base + time stamp + delay, 1000 + 120000 = 121000 microseconds. One microsecond
  // earlier the packet must stay hidden, and the info then reports sequence -1.
  const srt::TimePoint due = base + srt::Clock::FromMicroseconds(121000);
  EXPECT_FALSE(buffer.IsReadyToRead(due - srt::Clock::FromMicroseconds(1)));
  EXPECT_EQ(-1, buffer.GetReadyPacketInfo(due - srt::Clock::FromMicroseconds(1)).sequence);
  EXPECT_TRUE(buffer.IsReadyToRead(due));
  const CRcvBuffer::PacketInfo info = buffer.GetReadyPacketInfo(due);
  EXPECT_EQ(0, info.sequence);
  EXPECT_FALSE(info.gap);
  EXPECT_EQ(due, info.deliveryTime);
  // The span is the distance between the outer time stamps plus 1, so one packet gives 1. With the
  // later packet it is (51000 - 1000) / 1000 + 1 = 51.
  EXPECT_EQ(1, buffer.bufferedTimespanMs());  // a single packet

  RcvPacketDesc later = Solo(3, 2, "later");
  later.timestamp = 51000;
  ASSERT_EQ(0, Insert(buffer, later));
  EXPECT_EQ(51, buffer.bufferedTimespanMs());
  srt::MessageControl control;
  EXPECT_EQ("live", Read(buffer, 64, &control));
  // The source time handed to the reader is the due time, with the delay already in it, not the
  // bare time stamp.
  EXPECT_EQ(srt::Clock::ToMicroseconds(srt::Duration(due.Ticks())), control.sourceTimeUs);
  // A gap before the first stored packet does not hold it back, but the region is empty.
  const CRcvBuffer::PacketInfo first = buffer.GetFirstStoredPacketInfo();
  EXPECT_EQ(3, first.sequence);
  EXPECT_TRUE(first.gap);
  // Packet 3 is long due at that time, but cells 1 and 2 before it are empty, so the buffer
  // reports nothing to read until they are filled or dropped.
  EXPECT_FALSE(buffer.IsReadyToRead(due + srt::Clock::FromSeconds(1)));
  // Packet 3 is due at base + 51 + 120 = 171 ms and the call is made for base + 121 ms, hence the
  // 50 ms. The start has moved to 1, so packet 3 lies at offset 2 and the maximum offset is 3.
  EXPECT_EQ("iFirstUnackSeqNo=1 m_iStartSeqNo=1 m_iStartPos=1 m_iMaxPosOff=3. Space avail 7/8 "
            "pkts. (TSBPD ready in 50ms, timespan 0 ms). WINQPC drift 0 ms.",
            buffer.describeFullness(1, due));
}

TEST_F(RcvBufferTest, AveragesFollowTheClock) {
  srt_test::ScopedManualTime time;
  CRcvBuffer buffer(0, 8, &pool_, true);
  ASSERT_EQ(0, Insert(buffer, Solo(0, 1, std::string(100, 'a'))));
  ASSERT_EQ(0, Insert(buffer, Solo(1, 2, std::string(300, 'b'))));
  buffer.sampleAverageSize(time->Now());  // the first sample is taken whole
  int bytes = 0;
  int span = 0;
  EXPECT_EQ(2, buffer.averageDataSize(bytes, span));
  EXPECT_EQ(400, bytes);
  EXPECT_EQ(0, span);  // no time stamps without timestamp-based delivery
  EXPECT_EQ(102u, buffer.averagePayloadSize());  // 100, then (99 * 100 + 300) / 100
  // This takes the packet of 100 bytes away, so the next sample sees one packet with 300 bytes.
  Read(buffer);
  time->AdvanceMS(500);  // half a second: half the weight
  // The old average and the new value count half each: (400 + 300) / 2 = 350 bytes and (2 + 1) / 2
  // = 1.5 packets.
  buffer.sampleAverageSize(time->Now());
  EXPECT_EQ(2, buffer.averageDataSize(bytes, span));  // 1.5 rounds up
  EXPECT_EQ(350, bytes);
  time->AdvanceMS(10);  // not yet due again
  Read(buffer);
  buffer.sampleAverageSize(time->Now());
  // The comma makes averageDataSize fill bytes before bytes is compared. The buffer is empty by
  // now, but the sample came only 10 ms after the last one and was ignored.
  EXPECT_EQ(350, (buffer.averageDataSize(bytes, span), bytes));
}

TEST_F(RcvBufferTest, DropsCountMissingAndDiscardedPositions) {
  CRcvBuffer buffer(20, 16, &pool_, true);
  ASSERT_EQ(0, Insert(buffer, Solo(21, 1, "a")));
  ASSERT_EQ(0, Insert(buffer, Solo(23, 2, "b")));
  // The bound is exclusive, so dropping until the start itself does nothing, and an older sequence
  // must not move the start back.
  EXPECT_EQ(std::make_pair(0, 0), buffer.dropUntil(20));
  EXPECT_EQ(std::make_pair(0, 0), buffer.dropUntil(19));
  EXPECT_EQ(std::make_pair(2, 1), buffer.dropUntil(23));  // 20, 22 missing; 21 discarded
  EXPECT_EQ(23, buffer.startSequence());
  EXPECT_EQ(1, Packets(buffer));
  EXPECT_EQ("b", Read(buffer));
  // A drop far beyond the ring costs one turn of it.
  EXPECT_EQ(std::make_pair(1000000, 0), buffer.dropUntil(24 + 1000000));
  EXPECT_EQ(24 + 1000000, buffer.startSequence());
  ASSERT_EQ(0, Insert(buffer, Solo(24 + 1000000, 3, "c")));
  EXPECT_EQ("c", Read(buffer));

  ASSERT_EQ(0, Insert(buffer, Solo(1000026, 4, "d")));
  // Both kinds of position count: 1000025 was never received and 1000026 is discarded, which makes
  // 2.
  EXPECT_EQ(2, buffer.dropEverything());
  EXPECT_EQ(1000027, buffer.startSequence());
  EXPECT_EQ(0, pool_.takenCount());
}

// Dropping only the first half of a message leaves its last packet at the head. That packet stays
// stored and must be dropped too before the message behind it can be read.
TEST_F(RcvBufferTest, ADropIntoAMessageLeavesNoTailToRead) {
  CRcvBuffer buffer(0, 16, &pool_, true);
  ASSERT_EQ(0, Insert(buffer, RcvPacketDesc{0, srt::MSGNO_PB_FIRST, 1, "he"}));
  ASSERT_EQ(0, Insert(buffer, RcvPacketDesc{1, srt::MSGNO_PB_LAST, 1, "ad"}));
  ASSERT_EQ(0, Insert(buffer, Solo(2, 2, "solo")));
  EXPECT_EQ(3, buffer.readableCount());
  EXPECT_EQ(std::make_pair(0, 1), buffer.dropUntil(1));
  EXPECT_FALSE(buffer.IsReadyToRead(srt::Clock::Now()));  // "ad" is no message of its own
  EXPECT_EQ(std::make_pair(0, 1), buffer.dropUntil(2));
  EXPECT_EQ("solo", Read(buffer));
}

TEST_F(RcvBufferTest, DropMessageKeepsSoloPacketsWhenAsked) {
  CRcvBuffer buffer(0, 16, &pool_, true);
  ASSERT_EQ(0, Insert(buffer, Solo(1, 1, "keep")));
  ASSERT_EQ(0, Insert(buffer, RcvPacketDesc{3, srt::MSGNO_PB_FIRST, 2, "x"}));
  srt_test::SrtLogCapture log(srt::LOG_DEBUG);
  // 0..4 with the existing ones kept: the solo packet stays, the empty cells and the
  // packet of an unfinished message go.
  EXPECT_EQ(4, buffer.dropMessage(0, 4, -1, CRcvBuffer::KEEP_EXISTING));
  EXPECT_TRUE(log.Has("CRcvBuffer::dropMessage(): Skipped dropping an existing SOLO packet %1."));
  EXPECT_EQ(1, buffer.startSequence());  // the dropped head cell is passed
  EXPECT_EQ("keep", Read(buffer));
  // Cells 2 to 4 were dropped, not just left empty, so the head passes over them instead of
  // waiting for packets.
  EXPECT_EQ(5, buffer.startSequence());
  EXPECT_EQ(0, buffer.dropMessage(0, 3, -1, CRcvBuffer::DROP_EXISTING));
  EXPECT_TRUE(log.Has("CRcvBuffer.dropMessage(): nothing to drop. Requested [0; 3]. Buffer start 5."));

  // By message number: the rest of the message before the range goes too.
  ASSERT_EQ(0, Insert(buffer, RcvPacketDesc{5, srt::MSGNO_PB_FIRST, 9, "p"}));
  ASSERT_EQ(0, Insert(buffer, RcvPacketDesc{6, 0, 9, "q"}));
  ASSERT_EQ(0, Insert(buffer, Solo(8, 10, "next")));
  // The range names only 7, which is missing. Packets 5 and 6 lie before it but belong to message
  // 9, so they go as well and the count is 3.
  EXPECT_EQ(3, buffer.dropMessage(7, 7, 9, CRcvBuffer::DROP_EXISTING));
  EXPECT_EQ("next", Read(buffer));
  EXPECT_EQ(0, pool_.takenCount());
}

TEST_F(RcvBufferTest, OutOfOrderMessagesAreReadAheadOfAGap) {
  CRcvBuffer buffer(0, 16, &pool_, true);
  // The closing false clears the order flag. Both packets have it cleared, and the message is
  // still not readable until its two ends are there.
  RcvPacketDesc first{2, srt::MSGNO_PB_FIRST, 3, "he", false};
  RcvPacketDesc last{3, srt::MSGNO_PB_LAST, 3, "llo", false};
  ASSERT_EQ(0, Insert(buffer, last));
  EXPECT_FALSE(buffer.IsReadyToRead(srt::Clock::Now()));
  ASSERT_EQ(0, Insert(buffer, first));
  EXPECT_TRUE(buffer.IsReadyToRead(srt::Clock::Now()));
  const CRcvBuffer::PacketInfo info = buffer.GetReadyPacketInfo(srt::Clock::Now());
  EXPECT_EQ(2, info.sequence);
  EXPECT_TRUE(info.gap);
  EXPECT_EQ("hello", Read(buffer));
  EXPECT_EQ(0, buffer.startSequence());  // the head stays on the gap
  EXPECT_FALSE(buffer.IsReadyToRead(srt::Clock::Now()));
  ASSERT_EQ(0, Insert(buffer, Solo(0, 1, "a")));
  ASSERT_EQ(0, Insert(buffer, Solo(1, 2, "b")));
  EXPECT_EQ("a", Read(buffer));
  EXPECT_EQ("b", Read(buffer));
  // Reading "b" moves the head to 2. Cells 2 and 3 were emptied by the earlier read of "hello", so
  // it goes on to 4.
  EXPECT_EQ(4, buffer.startSequence());  // the cells read ahead are passed
  EXPECT_EQ(0, pool_.takenCount());
}

// Messages of one to three packets arrive in any order within the ring, some never; the
// buffer delivers every message that is complete at its head, in order, and drops up to a
// sequence as told, across the sequence wrap.
TEST_F(RcvBufferTest, DeliversWhatTheModelDelivers) {
  const srt_test::QuietSrtLog quiet;
  constexpr int kSize = 12;
  // Stream position 150 gets sequence SeqNo::MAX and position 151 gets 0, so a run that gets that
  // far crosses the wrap.
  constexpr int64_t kBase = srt::SeqNo::MAX - 150;
  // The model counts positions in 64 bits that never wrap and converts them only at the calls to
  // the buffer. The wide arithmetic also keeps MAX + 1 from overflowing.
  auto seq = [](int64_t u) { return static_cast<int32_t>((kBase + u) % (int64_t{srt::SeqNo::MAX} + 1)); };
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    std::vector<RcvPacketDesc> stream;
    for (int32_t message = 1; stream.size() < 600; ++message) {
      const int packets = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < packets; ++i) {
        const uint32_t boundary = (i == 0 ? srt::MSGNO_PB_FIRST : 0) |
                                  (i == packets - 1 ? srt::MSGNO_PB_LAST : 0);
        // The packets keep the default order flag, so nothing may be read ahead of a gap and the
        // model only has to look at the head.
        stream.push_back(RcvPacketDesc{seq(static_cast<int64_t>(stream.size())), boundary, message,
                                       "m" + std::to_string(message) + "p" + std::to_string(i)});
      }
    }
    CRcvBuffer buffer(seq(0), kSize, &pool_, true);
    std::map<int64_t, bool> stored;  // by unwrapped sequence
    int64_t start = 0;
    // The message complete at the head, as the positions it spans; empty when none.
    auto readable = [&]() -> std::vector<int64_t> {
      std::vector<int64_t> spans;
      for (int64_t u = start; stored.count(u) != 0; ++u) {
        const RcvPacketDesc& p = stream[static_cast<size_t>(u)];
        // A drop can end inside a message. Its remaining packets then lie at the head without a
        // first bit and are not readable.
        if (u == start && (p.boundary & srt::MSGNO_PB_FIRST) == 0) return {};
        spans.push_back(u);
        if ((p.boundary & srt::MSGNO_PB_LAST) != 0) return spans;
      }
      return {};
    };
    // The bound keeps start + 12, the highest position an insert can pick, inside the stream
    // vector.
    for (int step = 0; step < 1500 && start + kSize < static_cast<int64_t>(stream.size()); ++step) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
      const int action = static_cast<int>(random() % 20);
      if (action < 12) {
        // Picks from start - 2 to start + 12, which covers packets that are too old, the accepted
        // offsets 0 to 10, and two that are too far ahead.
        const int64_t u = start + static_cast<int64_t>(random() % (kSize + 3)) - 2;
        if (u < 0) continue;
        int expected = 0;
        if (u < start) {
          expected = -2;
        } else if (u - start >= kSize - 1) {
          expected = -3;
        } else if (stored.count(u) != 0) {
          expected = -1;
        } else {
          stored[u] = true;
        }
        ASSERT_EQ(expected, Insert(buffer, stream[static_cast<size_t>(u)])) << u;
      } else if (action < 18) {
        const std::vector<int64_t> message = readable();
        std::string expected;
        for (int64_t u : message) expected += stream[static_cast<size_t>(u)].bytes;
        srt::MessageControl control;
        // With no complete message at the head the expected string is empty, so reads with nothing
        // ready are tested too.
        ASSERT_EQ(expected, Read(buffer, 64, &control));
        if (!message.empty()) {
          EXPECT_EQ(stream[static_cast<size_t>(message.front())].message, control.messageNumber);
          EXPECT_EQ(seq(message.back()), control.packetSequence);
          for (int64_t u : message) stored.erase(u);
          start = message.back() + 1;
        }
      } else {
        // A distance of 0 is possible and must change nothing; larger ones may end inside a
        // message or pass cells that were never filled.
        const int64_t until = start + static_cast<int64_t>(random() % 5);
        int missing = 0;
        int discarded = 0;
        for (int64_t u = start; u < until; ++u) {
          if (stored.erase(u) != 0) {
            ++discarded;
          } else {
            ++missing;
          }
        }
        start = std::max(start, until);
        ASSERT_EQ(std::make_pair(missing, discarded), buffer.dropUntil(seq(until)));
      }
      ASSERT_EQ(seq(start), buffer.startSequence());
      ASSERT_EQ(!readable().empty(), buffer.IsReadyToRead(srt::Clock::Now()));
      ASSERT_EQ(static_cast<int>(stored.size()), Packets(buffer));
      // Each stored packet holds exactly one unit. The pool serves all seeds, so this also fails
      // if the buffer of an earlier seed kept a unit when it was destroyed.
      ASSERT_EQ(static_cast<int>(stored.size()), pool_.takenCount());
    }
  }
}

}  // namespace
