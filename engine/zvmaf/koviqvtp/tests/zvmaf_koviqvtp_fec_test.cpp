/*
 * Drives the QVTP forward error correction from encoder to decoder in memory, with no socket.
 * Chunks are framed by a fresh encoder into groups of 100 data and 5 parity datagrams; a test then
 * drops, swaps, copies or edits some of them and feeds the rest to a decoder. The decoder sorts
 * what arrives, rebuilds a missing packet from its column's parity and releases whole groups, so
 * the output is compared with the chunks that went in. The last group stays queued for want of
 * later packets, which is why inputs are longer than the expected output.
 */
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_fec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "zvmaf_koviqvtp_test_helpers.h"

namespace zvmaf {
namespace koviqvtp {
namespace {

using zvmaf_test::EncodeChunks;
using zvmaf_test::HexOf;
using zvmaf_test::RandomBytes;

// 100 data packets and 5 parity packets. Datagram m of group g has index g * 105 + m, while its
// chunk has index g * 100 + m, so member 37 of group 1 is datagram 142 and chunk 137.
constexpr size_t kGroupDatagrams = 105;

std::vector<std::string> RandomChunks(size_t count, size_t size) {
  std::vector<std::string> chunks;
  for (size_t i = 0; i < count; ++i) chunks.push_back(RandomBytes(size));
  return chunks;
}

// A new encoder for each call makes the numbering start at group 0, member 0, which the index
// arithmetic of the tests relies on.
std::vector<std::string> EncodeFresh(const std::vector<std::string>& chunks) {
  FecGroupEncoder encoder;
  encoder.Init();
  encoder.AllocateBuffers();
  return EncodeChunks(encoder, chunks);
}

// Pushes a datagram as the reader does: a free record, the bytes, Push.
bool PushDatagram(FecGroupDecoder& decoder, const std::string& datagram) {
  FecPacket* record = decoder.GetFreePacket();
  std::memcpy(record->wire, datagram.data(), std::min<size_t>(datagram.size(), FecPacket::kWireCapacity));
  return decoder.Push(record, static_cast<uint32_t>(datagram.size()));
}

// Copies the payload out before the record goes back to the decoder, which may then use it for
// another datagram. The length field counts the 16 header bytes and the pad, so both are taken
// off.
std::string TakePayload(FecGroupDecoder& decoder, FecPacket* packet) {
  std::string payload(reinterpret_cast<const char*>(packet->Payload()), packet->length - 16 - packet->pad);
  decoder.RecycleIfUnlisted(packet);
  return payload;
}

// Feeds the datagrams but those in `skipped`, one PopReady per push as the reader does, and
// then takes what else is ready.
std::vector<std::string> Decode(FecGroupDecoder& decoder, const std::vector<std::string>& datagrams,
                                const std::set<size_t>& skipped = {}) {
  std::vector<std::string> out;
  for (size_t i = 0; i < datagrams.size(); ++i) {
    if (skipped.count(i) != 0) continue;
    PushDatagram(decoder, datagrams[i]);
    // At most one packet is taken per push although a release makes a whole group ready at once;
    // the rest leaves on later turns or in the loop below.
    if (FecPacket* packet = decoder.PopReady()) out.push_back(TakePayload(decoder, packet));
  }
  while (FecPacket* packet = decoder.PopReady()) out.push_back(TakePayload(decoder, packet));
  return out;
}

// The header checksum is the sum of bytes 0 to 7 modulo 256, stored in byte 8. For 07 00 00 00 14
// 05 05 70 the sum is 149, or 0x95. The pad count in byte 9 and the payload are not covered. Going
// through uint8_t keeps bytes above 127 from being added as negative numbers.
uint8_t Checksum(const std::string& wire) {
  unsigned sum = 0;
  for (int i = 0; i < 8; ++i) sum += static_cast<uint8_t>(wire[i]);
  return static_cast<uint8_t>(sum);
}

// A datagram with its header changed by `edit` and its checksum made right again.
std::string Edited(std::string datagram, const std::function<void(std::string&)>& edit) {
  edit(datagram);
  datagram[8] = static_cast<char>(Checksum(datagram));
  return datagram;
}

TEST(QvtpFecEncoder, FramesGroupsOfAHundredDataPacketsWithOneParityPerColumn) {
  // One chunk more than a group holds, so the last datagram shows the step to the next group.
  const auto chunks = RandomChunks(101, 1376);
  const auto datagrams = EncodeFresh(chunks);
  ASSERT_EQ(datagrams.size(), kGroupDatagrams + 1);
  for (size_t m = 0; m < 100; ++m) {
    const std::string& d = datagrams[m];
    ASSERT_EQ(d.size(), 1392u) << m;
    // The bytes are version 7, FEC flag 0, group, member, 20 rows, 5 columns and the length with
    // its high byte first: 0x0570 is 1392, the 16 header bytes and 1376 of payload.
    const std::string header{7, 0, 0, static_cast<char>(m), 0x14, 5, 5, 0x70};
    EXPECT_EQ(HexOf(d.substr(0, 8)), HexOf(header)) << m;
    EXPECT_EQ(static_cast<uint8_t>(d[8]), Checksum(d)) << m;
    EXPECT_EQ(HexOf(d.substr(9, 7)), "00000000000000");
    EXPECT_EQ(d.substr(16), chunks[m]);
  }
  // Parity is numbered after the data, from member 100 (0x64), with the FEC flag at 1. Its length
  // 0x0580 is 1408, and the bytes before the checksum add up to 266, which leaves 0x0a.
  EXPECT_EQ(HexOf(datagrams[100].substr(0, 10)), "070100641405058" "00a00");
  for (size_t k = 0; k < 5; ++k) {
    const std::string& parity = datagrams[100 + k];
    ASSERT_EQ(parity.size(), 1408u);
    EXPECT_EQ(static_cast<uint8_t>(parity[3]), 100 + k);
    EXPECT_EQ(static_cast<uint8_t>(parity[8]), Checksum(parity));
    // Parity covers the whole data datagram, header included, so 1392 bytes follow its own 16.
    // That is how a rebuilt packet gets its member number, length and pad back.
    std::string sum(1392, '\0');
    // Column k holds members k, k + 5 and so on up to k + 95, one from each of the 20 rows.
    for (size_t m = k; m < 100; m += 5) {
      for (size_t i = 0; i < 1392; ++i) sum[i] = static_cast<char>(sum[i] ^ datagrams[m][i]);
    }
    EXPECT_EQ(parity.substr(16), sum) << "parity " << k << " is its column's XOR";
  }
  EXPECT_EQ(HexOf(datagrams[105].substr(0, 4)), "07000100") << "then group 1, member 0";

  FecGroupEncoder encoder;
  encoder.Init();
  encoder.AllocateBuffers();
  const std::string big = RandomBytes(2000);
  uint32_t consumed = 0;
  encoder.Encode(reinterpret_cast<const uint8_t*>(big.data()), big.size(), 0, consumed);
  // 1408 bytes and a header make 1424, and parity over that adds another header: 1440, the longest
  // packet the header check accepts.
  EXPECT_EQ(consumed, 1408u);
  encoder.Encode(reinterpret_cast<const uint8_t*>(big.data()), big.size(), 0, consumed);
  // A finished packet blocks the encoder until NextPacket takes it, so a caller must look at the
  // consumed count and offer the same bytes again.
  EXPECT_EQ(consumed, 0u) << "the first packet is not sent yet";
  EXPECT_EQ(encoder.NextPacket()->length, 1424u);
}

// One loss pattern and its expected outcome. The missing chunks and the lost count are separate
// because losses in the first group are not counted.
struct LossCase {
  const char* what;
  std::set<size_t> drops;    // datagram indexes
  std::set<size_t> missing;  // chunk indexes that cannot come back
  uint32_t lost;
  uint32_t corrections;
  const char* line;  // expected on standard output; null: no loss line at all
};

TEST(QvtpFecDecoder, RepairsOneLossPerColumnAndCountsWhatItCannot) {
  const size_t g1 = kGroupDatagrams;  // the first datagram of group 1
  // A member's column is its number modulo 5. Members 7 and 12 share column 2, so its one parity,
  // member 102, cannot restore both; member 37 is in column 2 as well and cannot come back once
  // 102 is gone. Members 0 to 4 lie in five columns and are all repaired. In the last case 7 and
  // 12 stay missing uncounted, while 38, alone in column 3, is repaired and counted.
  const LossCase cases[] = {
      {"member 37", {g1 + 37}, {}, 0, 1, "Corrected single packet error for group 1 member 37\n"},
      {"one per column", {g1 + 0, g1 + 1, g1 + 2, g1 + 3, g1 + 4}, {}, 0, 5,
       "Corrected single packet error for group 1 member 4\n"},
      {"two in a column", {g1 + 7, g1 + 12}, {107, 112}, 2, 0,
       "Group 1 member 2 lost 2 (20/18) packets 10.000000% loss\n"},
      {"a packet and its parity", {g1 + 37, g1 + 102}, {137}, 1, 0,
       "FEC packet lost, lost correction packet also. Group 1 lost 1 (20/19) packets 5.000000% loss\n"},
      {"the first group counts nothing", {7, 12, 38}, {7, 12}, 0, 1, nullptr},
  };
  const auto chunks = RandomChunks(400, 1376);
  const auto datagrams = EncodeFresh(chunks);
  for (const auto& c : cases) {
    FecGroupDecoder decoder;
    testing::internal::CaptureStdout();
    const auto out = Decode(decoder, datagrams, c.drops);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Groups 0 to 2 leave; group 3 waits for packets that never come.
    std::vector<std::string> expected;
    for (size_t i = 0; i < 300; ++i) {
      // Packets that cannot be restored are left out and the rest keeps its order, so the output
      // is the input with gaps.
      if (c.missing.count(i) == 0) expected.push_back(chunks[i]);
    }
    EXPECT_TRUE(out == expected) << c.what << ": " << out.size() << " of " << expected.size();
    EXPECT_EQ(decoder.GetLostCount(), c.lost) << c.what;
    EXPECT_EQ(decoder.GetCorrectionCount(), c.corrections) << c.what;
    if (c.line != nullptr) {
      EXPECT_NE(printed.find(c.line), std::string::npos) << c.what << "\n" << printed;
    } else {
      EXPECT_EQ(printed.find("lost"), std::string::npos) << c.what << "\n" << printed;
    }
    EXPECT_EQ(decoder.GetColumns(), 5u);
    EXPECT_EQ(decoder.GetRows(), 20u);
  }
}

TEST(QvtpFecDecoder, PutsLatePacketsInPlaceDropsCopiesAndSortsGroupZeroAfter255) {
  const auto chunks = RandomChunks(300, 100);
  auto datagrams = EncodeFresh(chunks);
  // Member 5 now arrives after member 6: it must be put in its place and counted as out of order
  // once.
  std::swap(datagrams[5], datagrams[6]);
  // The copy of member 10 arrives while its group is still queued. It must change neither the
  // output nor the out-of-order count.
  datagrams.insert(datagrams.begin() + 20, datagrams[10]);
  FecGroupDecoder decoder;
  testing::internal::CaptureStdout();
  const auto out = Decode(decoder, datagrams);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "packet out of order, just received 0-5, already had 0-6\n") << "a copy goes silently";
  EXPECT_EQ(decoder.GetOutOfOrderCount(), 1u);
  // 300 chunks make three groups, and the third is still waiting at the end.
  EXPECT_TRUE(out == std::vector<std::string>(chunks.begin(), chunks.begin() + 200)) << out.size();

  // 258 groups: the 257th carries group number 0 again and still follows group 255.
  std::vector<std::string> numbered;
  // Each payload is its own running number, so a group sorted into the wrong place shows as a jump
  // in the sequence.
  for (uint32_t i = 0; i < 258 * 100; ++i) numbered.emplace_back(reinterpret_cast<const char*>(&i), sizeof(i));
  FecGroupDecoder wrapping;
  const auto wrapped = Decode(wrapping, EncodeFresh(numbered));
  // The group number is one byte, so the group at index 256 is sent as 0. At least 257 released
  // groups are required, since fewer would not reach past the wrap.
  ASSERT_GE(wrapped.size(), 257u * 100);
  for (uint32_t i = 0; i < wrapped.size(); ++i) {
    uint32_t n = 0;
    std::memcpy(&n, wrapped[i].data(), sizeof(n));
    ASSERT_EQ(n, i);
  }
}

TEST(QvtpFecPacket, TakesOnlyHeadersThatAreWholeAndConsistent) {
  const auto datagrams = EncodeFresh(RandomChunks(1, 100));
  const std::string good = datagrams[0];  // 116 bytes, group 0, member 0
  // Each case changes one copy of a valid datagram. The layout limit is rows * columns + columns
  // members, at most 256: 3 rows of 64 columns give exactly 256 and pass, 255 rows of 100 give
  // 25,600 and fail. The usual 20 by 5 gives 105, so member 104 is the last valid one. A length
  // must cover header and pad, so with a pad of 12 it is 28 that passes and 27 that fails.
  struct Case {
    const char* what;
    std::string datagram;
    bool valid;
  } cases[] = {
      {"as sent", good, true},
      {"checksum off by one", [&] { std::string d = good; d[8] = static_cast<char>(d[8] + 1); return d; }(), false},
      {"version 5", Edited(good, [](std::string& d) { d[0] = 5; }), false},
      {"FEC flag 2", Edited(good, [](std::string& d) { d[1] = 2; }), false},
      {"101 columns", Edited(good, [](std::string& d) { d[5] = 101; }), false},
      {"member beyond the layout", Edited(good, [](std::string& d) { d[3] = 105; }), false},
      {"last parity member", Edited(good, [](std::string& d) { d[3] = 104; }), true},
      {"100 columns of 255 rows", Edited(good, [](std::string& d) { d[4] = static_cast<char>(255); d[5] = 100; }), false},
      {"64 columns of 3 rows, 256 members", Edited(good, [](std::string& d) { d[4] = 3; d[5] = 64; }), true},
      {"no columns, 255 rows", Edited(good, [](std::string& d) { d[4] = static_cast<char>(255); d[5] = 0; }), true},
      {"longer than 1440", Edited(good + std::string(1441 - 116, 'x'), [](std::string& d) { d[6] = 5; d[7] = static_cast<char>(0xa1); }), false},
      {"longer than the datagram", Edited(good, [](std::string& d) { d[7] = 117; }), false},
      {"shorter than header and pad", Edited(good, [](std::string& d) { d[7] = 27; d[9] = 12; }), false},
      {"exactly header and pad", Edited(good, [](std::string& d) { d[7] = 28; d[9] = 12; }), true},
      {"a short datagram", good.substr(0, 10), false},
      {"trailing bytes beyond the length", good + "tail", true},
  };
  for (const auto& c : cases) {
    FecPacket packet;
    std::memcpy(packet.wire, c.datagram.data(), std::min<size_t>(c.datagram.size(), FecPacket::kWireCapacity));
    // The size handed over is capped at 1440, so the 1441-byte case claims more than both the
    // limit and the bytes it is said to have.
    EXPECT_EQ(packet.ParseHeader(std::min<uint32_t>(static_cast<uint32_t>(c.datagram.size()), 1440)), c.valid)
        << c.what;
  }
  FecPacket six;
  // Byte 9 is set to 9 although version 6 does not use it; reading it as a pad would cut nine
  // bytes off the payload.
  const std::string v6 = Edited(good, [](std::string& d) { d[0] = 6; d[9] = 9; });
  std::memcpy(six.wire, v6.data(), v6.size());
  ASSERT_TRUE(six.ParseHeader(static_cast<uint32_t>(v6.size())));
  EXPECT_EQ(six.pad, 0) << "version 6 carries no pad count";

  // A refused packet is neither counted nor kept.
  FecGroupDecoder decoder;
  // Case 1 is the datagram with the wrong checksum.
  EXPECT_FALSE(PushDatagram(decoder, cases[1].datagram));
  EXPECT_EQ(decoder.GetDataPacketCount(), 0u);
  EXPECT_EQ(decoder.GetSortedCount(), 0u);
}

TEST(QvtpFecDecoder, DropsAColumnlessPacketOfAGroupWithColumnsAndRepairsInItsPlace) {
  const auto chunks = RandomChunks(300, 200);
  auto datagrams = EncodeFresh(chunks);
  const size_t member50 = kGroupDatagrams + 50;
  // With 0 columns the header still passes the check on its own, so only comparison with the rest
  // of the group can expose it. The overwritten payload would show in the output if the packet
  // were kept.
  datagrams[member50] = Edited(datagrams[member50], [](std::string& d) {
    d[5] = 0;
    for (size_t i = 16; i < d.size(); ++i) d[i] = 'z';
  });
  FecGroupDecoder decoder;
  testing::internal::CaptureStdout();
  const auto out = Decode(decoder, datagrams);
  testing::internal::GetCapturedStdout();
  // Member 50 is then the only gap in column 0 and is rebuilt from parity, so chunk 150 comes out
  // with its real bytes.
  EXPECT_TRUE(out == std::vector<std::string>(chunks.begin(), chunks.begin() + 200)) << out.size();
  EXPECT_EQ(decoder.GetCorrectionCount(), 1u);
}

TEST(QvtpFecDecoder, RebuildsTheGroupsLongestPacketButNoPacketLongerThanItsParity) {
  // Group 1: short packets but member 10 (column 0), which is the longest.
  std::vector<std::string> chunks = RandomChunks(300, 50);
  chunks[110] = RandomBytes(1376);
  const auto datagrams = EncodeFresh(chunks);
  const size_t parity0 = kGroupDatagrams + 100;
  // Member 10 is 1392 bytes on the wire and the others 66. The parity is 16 + 1392 long, with the
  // shorter packets counting as zeros beyond their end.
  ASSERT_EQ(datagrams[parity0].size(), 1408u) << "parity covers the longest packet, not the last";
  FecGroupDecoder decoder;
  testing::internal::CaptureStdout();
  auto out = Decode(decoder, datagrams, {kGroupDatagrams + 10});
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out == std::vector<std::string>(chunks.begin(), chunks.begin() + 200)) << out.size();
  EXPECT_NE(printed.find("Corrected single packet error for group 1 member 10\n"), std::string::npos) << printed;

  // The same parity cut to 66 payload bytes covers only the start of member 10.
  auto cut = datagrams;
  // 66 bytes are enough for the header and 50 payload bytes of the short packets. The header
  // rebuilt for member 10 asks for 1392, more than the parity holds, so the repair must be refused
  // rather than deliver a truncated packet.
  cut[parity0] = Edited(cut[parity0].substr(0, 16 + 66), [](std::string& d) { d[6] = 0; d[7] = 16 + 66; });
  FecGroupDecoder refusing;
  testing::internal::CaptureStdout();
  out = Decode(refusing, cut, {kGroupDatagrams + 10});
  printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Corrected single packet error for group 1 failed. Packet size was to large.\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(refusing.GetLostCount(), 1u);
  std::vector<std::string> expected(chunks.begin(), chunks.begin() + 200);
  // Chunk 110 is member 10 of group 1, the one that could not be rebuilt.
  expected.erase(expected.begin() + 110);
  EXPECT_TRUE(out == expected) << out.size();
}

TEST(QvtpFecDecoder, ReleasesAGroupOnceItsParityAndTwentyFourMorePacketsCameAndAgesStraysOut) {
  const auto datagrams = EncodeFresh(RandomChunks(300, 40));
  FecGroupDecoder decoder;
  // Nothing is popped here, so the ready count only grows and each entry tells how many packets
  // were released after that push.
  std::vector<uint32_t> ready;
  testing::internal::CaptureStdout();
  for (size_t i = 0; i < 234; ++i) {
    PushDatagram(decoder, datagrams[i]);
    ready.push_back(decoder.GetReadyCount());
  }
  testing::internal::GetCapturedStdout();
  // The last parity of a group puts the threshold at 5 + 104 + 20 queued packets.
  EXPECT_EQ(ready[127], 0u);
  // Index 128 is the 129th push: the 105 datagrams of group 0 and 24 of group 1. Only the 100 data
  // packets become ready, not the parity.
  EXPECT_EQ(ready[128], 100u);
  EXPECT_EQ(ready[232], 100u);
  // One group later the same point is reached, at 105 + 128 = 233.
  EXPECT_EQ(ready[233], 200u);

  // A packet of a group far ahead stays at the tail until 121 insertions have passed it.
  std::string stray = Edited(datagrams[0], [](std::string& d) { d[2] = static_cast<char>(200); });
  FecGroupDecoder aging;
  PushDatagram(aging, stray);
  // At most 121 of these datagrams are pushed, fewer than the 129 that release a group, so the
  // stray's removal is the only thing that can shorten the queue.
  for (size_t i = 0; i < 120; ++i) PushDatagram(aging, datagrams[i]);
  EXPECT_EQ(aging.GetSortedCount(), 121u);
  PushDatagram(aging, datagrams[120]);
  EXPECT_EQ(aging.GetSortedCount(), 121u) << "the stray is gone";
}

TEST(QvtpFecDecoder, StaysBoundedUnderEndlessParity) {
  const std::string parity = EncodeFresh(RandomChunks(100, 1376))[100];
  FecGroupDecoder decoder;
  uint32_t most = 0;
  testing::internal::CaptureStdout();
  for (uint32_t i = 0; i < 50000; ++i) {
    // One parity packet is renumbered as members 100 to 104 of one group after another, the group
    // number wrapping at 256. No data ever arrives, so there is nothing to pop, yet the queue must
    // not grow without end.
    const std::string d = Edited(parity, [&](std::string& p) {
      p[2] = static_cast<char>(i / 5);
      p[3] = static_cast<char>(100 + i % 5);
    });
    PushDatagram(decoder, d);
    EXPECT_EQ(decoder.PopReady(), nullptr);
    // The queue is measured after the push has done its releasing, so the 250th packet, which sets
    // off a release, never shows in the count.
    most = std::max(most, decoder.GetSortedCount());
  }
  testing::internal::GetCapturedStdout();
  // A group leaves once 250 wait, twice the full group's 125.
  EXPECT_EQ(most, 249u);
}

// A parity header may claim 100 columns of 255 rows, a group of 25,600 members: taken as the
// layout, it would let about 61,000 packets queue before a group is processed. No sender can
// number such a group, so the packet is dropped with a line, and the stream around it plays
// on under its own layout with its queue as short as ever.
TEST(QvtpFecDecoder, DropsParityWhoseLayoutNoGroupCanNumber) {
  const auto chunks = RandomChunks(400, 40);
  const auto datagrams = EncodeFresh(chunks);
  std::vector<std::string> stream;
  for (size_t i = 0; i < datagrams.size(); ++i) {
    stream.push_back(datagrams[i]);
    if (i % 10 == 0) {
      stream.push_back(Edited(datagrams[100], [&](std::string& d) {
        // The forged parity carries the group number of the datagram before it, so it lands in a
        // group that is in use and not in one of its own.
        d[2] = static_cast<char>(i / kGroupDatagrams);
        d[4] = static_cast<char>(255);
        d[5] = static_cast<char>(100);
      }));
    }
  }
  FecGroupDecoder decoder;
  std::vector<std::string> out;
  uint32_t most = 0;
  testing::internal::CaptureStdout();
  for (const std::string& d : stream) {
    // The same push and pop pattern as Decode, written out so that the queue length can be sampled
    // after each datagram.
    PushDatagram(decoder, d);
    if (FecPacket* packet = decoder.PopReady()) out.push_back(TakePayload(decoder, packet));
    most = std::max(most, decoder.GetSortedCount());
  }
  while (FecPacket* packet = decoder.PopReady()) out.push_back(TakePayload(decoder, packet));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("FEC packet dropped: a layout of 100 columns and 255 rows does not fit a group of 256 members"),
            std::string::npos);
  // The layout in force is still that of the real stream, not the 255 rows and 100 columns claimed
  // by the 42 forged packets.
  EXPECT_EQ(decoder.GetRows(), 20u);
  EXPECT_EQ(decoder.GetColumns(), 5u);
  // Every group but the last, which waits for packets behind it.
  ASSERT_GE(out.size(), 300u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), chunks.begin()));
  EXPECT_LE(most, 250u);
}

}  // namespace
}  // namespace koviqvtp
}  // namespace zvmaf
