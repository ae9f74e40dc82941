#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../io/tests/zvmaf_socketio_peers.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_crypto.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_fec.h"
#include "zvmaf_await.h"
#include "zvmaf_koviqvtp_test_helpers.h"
#include "zvmaf_log_capture.h"

namespace zvmaf {
namespace koviqvtp {
namespace {

using zvmaf_test::EncodeChunks;
using zvmaf_test::FreePort;
using zvmaf_test::RandomBytes;

// A reader of qvtp://127.0.0.1:`port` with `query`, bound on its port, whose reads give up
// after `deadlineS`; null when it did not open or bind.
SharedPointer<Reader> OpenListening(uint16_t port, const std::string& query, int deadlineS) {
  Reader::OpenParams params;
  params.url = "qvtp://127.0.0.1:" + std::to_string(port) + query;
  params.interruptCB = zvmaf_test::ReadDeadline(deadlineS);
  SharedPointer<Reader> reader;
  if (!Reader::Create(reader, params) || !zvmaf_test::AwaitUDPBound(port)) return {};
  return reader;
}

TEST(QvtpReader, HandsOutPayloadsInOrderAndAnswersItsStates) {
  Reader reader;
  EXPECT_EQ(reader.IsOpen(), STATUS_UNOPENED);
  EXPECT_EQ(reader.Pause(), STATUS_UNOPENED);
  EXPECT_EQ(reader.GetType(), Reader::TYPE_UNSET);
  EXPECT_EQ(reader.GetStatus(), STATUS_UNOPENED);
  char small[50];
  EXPECT_EQ(reader.Read(small, sizeof(small)), -1);

  const uint16_t port = FreePort(SOCK_DGRAM);
  Reader::OpenParams params;
  params.url = "qvtp://127.0.0.1:" + std::to_string(port);
  params.interruptCB = zvmaf_test::ReadDeadline(8);
  ASSERT_EQ(reader.Open(params), STATUS_SUCCESS);
  EXPECT_EQ(reader.IsOpen(), STATUS_SUCCESS);
  EXPECT_EQ(reader.Pause(), STATUS_UNIMPLEMENTED);
  EXPECT_EQ(reader.UnPause(), STATUS_UNIMPLEMENTED);
  EXPECT_EQ(reader.GetType(), Reader::TYPE_NETWORK);
  EXPECT_EQ(reader.GetStatus(), STATUS_AGAIN) << "nothing delivered yet";
  const ::zvmaf::Reader::OutputHandle* handle = nullptr;
  EXPECT_EQ(reader.ReadNonBlocking(&handle), STATUS_AGAIN);
  EXPECT_EQ(handle, nullptr);

  ASSERT_TRUE(zvmaf_test::AwaitUDPBound(port));
  zvmaf_test::UDPSender sender;
  std::vector<std::string> chunks;
  // Each datagram lets at most one packet out: the stream goes on past what is read.
  for (int i = 0; i < 500; ++i) chunks.push_back(RandomBytes(100 + i));
  ASSERT_TRUE(sender.Send(port, std::string(1500, 'x')));
  FecGroupEncoder encoder;
  encoder.Init();
  encoder.AllocateBuffers();
  ASSERT_TRUE(zvmaf_test::SendPaced(sender, port, EncodeChunks(encoder, chunks)));

  testing::internal::CaptureStderr();
  std::vector<char> buffer(2000);
  EXPECT_EQ(reader.Read(buffer.data(), buffer.size()), -1) << "the 1500-byte datagram";
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Process(): ZVMAF:KOVIQVTP:Reader: Packet size 1500 exceeds FEC packet buffer 1440\n"),
            std::string::npos)
      << err;
  testing::internal::CaptureStdout();
  EXPECT_EQ(reader.Read(small, sizeof(small)), -1) << "the first packet does not fit: it is gone";
  size_t i = 1;
  for (; i < 300; ++i) {
    const int64_t n = reader.Read(buffer.data(), buffer.size());
    if (n < 0 || std::string(buffer.data(), static_cast<size_t>(n)) != chunks[i]) break;
    if (reader.GetStatus() != STATUS_SUCCESS) break;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(i, 300u) << "the packets come out whole and in order";
  Reader::FecGroupStats stats;
  ASSERT_EQ(reader.GetFecStats(stats), STATUS_SUCCESS);
  EXPECT_EQ(stats.mask, 0x3fu);
  EXPECT_EQ(stats.columns, 5);
  EXPECT_EQ(stats.rows, 20);
  EXPECT_GE(stats.dataPacketCount, 200);
  EXPECT_EQ(stats.lostCount, 0);
  EXPECT_EQ(reader.Close(), STATUS_SUCCESS);
  EXPECT_EQ(reader.GetFecStats(stats), STATUS_UNOPENED);
  EXPECT_EQ(reader.Read(), nullptr);
}

// A timed read hands out the packets the datagrams release, in order; a read that finds no
// datagram in its wait answers 0 with TIMEDOUT, and only once the silence has lasted longer
// than a second does what the decoder held back for its groups come out. The stream then
// reads on, whole, when the sender goes on. The decoder holds the last of the first 500
// packets back for the packets behind them: they would otherwise wait for the next sender's.
TEST(QvtpReader, ATimedReadAnswersWhatCameAndASilenceReleasesWhatTheGroupsHeld) {
  const uint16_t port = FreePort(SOCK_DGRAM);
  const SharedPointer<Reader> reader = OpenListening(port, "", 20);
  ASSERT_TRUE(reader.HasObject());
  zvmaf_test::UDPSender sender;
  FecGroupEncoder encoder;
  encoder.Init();
  encoder.AllocateBuffers();
  std::vector<std::string> chunks;
  for (int i = 0; i < 700; ++i) chunks.push_back(RandomBytes(100 + i % 300));
  const std::vector<std::string> first(chunks.begin(), chunks.begin() + 500);

  std::vector<char> buffer(2000);
  // Reads until `count` packets came and a read then timed out; the number of reads that
  // timed out while packets were still held.
  const auto readUntil = [&](std::vector<std::string>& got, size_t count) {
    int heldTimeOuts = 0;
    for (int guard = 0; guard < 2000; ++guard) {
      const int64_t n = reader->ReadWithin(buffer.data(), buffer.size(), 300);
      if (n < 0) break;
      if (n > 0) {
        got.emplace_back(buffer.data(), static_cast<size_t>(n));
        continue;
      }
      EXPECT_EQ(reader->GetStatus(), STATUS_TIMEDOUT);
      if (got.size() >= count || heldTimeOuts > 30) break;
      ++heldTimeOuts;
    }
    return heldTimeOuts;
  };
  testing::internal::CaptureStdout();
  ASSERT_TRUE(zvmaf_test::SendPaced(sender, port, EncodeChunks(encoder, first)));
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> got;
  const int heldTimeOuts = readUntil(got, first.size());
  const auto heldMS =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(heldTimeOuts, 3) << "a silence of three reads' waits is under a second";
  EXPECT_EQ(got.size(), first.size()) << "a silence releases every packet the groups held";
  const std::vector<std::string> rest(chunks.begin() + 500, chunks.end());
  ASSERT_TRUE(zvmaf_test::SendPaced(sender, port, EncodeChunks(encoder, rest)));
  readUntil(got, chunks.size());
  const std::string printed = testing::internal::GetCapturedStdout();
  std::printf("the held packets came out after %d empty reads, %lld ms\n", heldTimeOuts,
              static_cast<long long>(heldMS));
  ASSERT_EQ(got.size(), chunks.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), chunks.begin()))
      << "the packets come out whole and in order";
  EXPECT_EQ(printed.find(" lost "), std::string::npos) << printed;
}

// The wait of a timed read is for datagrams: while they keep coming, a read whose packets a
// group still holds back waits on instead of timing out (which a reader above takes for a
// silence) or releasing the groups before their parity came to repair a loss.
TEST(QvtpReader, ATimedReadWaitsOnWhileDatagramsComeThatTheGroupsHoldBack) {
  const uint16_t port = FreePort(SOCK_DGRAM);
  const SharedPointer<Reader> reader = OpenListening(port, "", 15);
  ASSERT_TRUE(reader.HasObject());
  FecGroupEncoder encoder;
  encoder.Init();
  encoder.AllocateBuffers();
  std::vector<std::string> chunks;
  for (int i = 0; i < 120; ++i) chunks.push_back(RandomBytes(100 + i % 300));
  const std::vector<std::string> datagrams = EncodeChunks(encoder, chunks);
  // Fewer datagrams than the decoder holds at the start, 10 ms apart: for over a second the
  // groups give nothing out, while no gap comes near the read's wait. One is lost, and only
  // the parity that comes a second later repairs it.
  constexpr size_t kLost = 5;
  std::atomic<bool> sent{false};
  std::thread trickle([&] {
    zvmaf_test::UDPSender sender;
    for (size_t i = 0; i < datagrams.size(); ++i) {
      if (i != kLost) sender.Send(port, datagrams[i]);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sent = true;
  });
  testing::internal::CaptureStdout();
  std::vector<char> buffer(2000);
  std::vector<std::string> got;
  bool timedOutWhileSending = false;
  // Once the sender is done, the silence lets out the last group; a few empty reads first.
  int emptyAfterSending = 0;
  for (size_t guard = 0; guard < 4 * chunks.size() && got.size() < chunks.size(); ++guard) {
    const int64_t n = reader->ReadWithin(buffer.data(), buffer.size(), 500);
    if (n > 0) {
      got.emplace_back(buffer.data(), static_cast<size_t>(n));
      continue;
    }
    if (n < 0) break;
    if (!sent.load()) timedOutWhileSending = true;
    if (sent.load() && ++emptyAfterSending > 10) break;
  }
  trickle.join();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(timedOutWhileSending) << "the read timed out while datagrams came";
  ASSERT_EQ(got.size(), chunks.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), chunks.begin()))
      << "the packets come out whole and in order";
}

// The player reads a live input with waits of 200 ms. A sender that pauses for 250 ms inside
// every group, with one data packet of each group lost on the way, is still repaired whole:
// a pause shorter than the silence bound keeps the groups back for the parity behind it.
TEST(QvtpReader, RepairsEveryGroupOfAStreamThatPausesInsideItsGroups) {
  const uint16_t port = FreePort(SOCK_DGRAM);
  const SharedPointer<Reader> reader = OpenListening(port, "", 20);
  ASSERT_TRUE(reader.HasObject());
  FecGroupEncoder encoder;
  encoder.Init();
  encoder.AllocateBuffers();
  constexpr int kGroups = 6;
  constexpr size_t kGroupDatagrams = 105;  // 100 data packets and 5 parity packets
  std::vector<std::string> chunks;
  for (int i = 0; i < kGroups * 100; ++i) chunks.push_back(RandomBytes(1000 + i % 376));
  const std::vector<std::string> datagrams = EncodeChunks(encoder, chunks);
  ASSERT_EQ(datagrams.size(), kGroups * kGroupDatagrams);
  std::thread paced([&] {
    zvmaf_test::UDPSender sender;
    for (size_t i = 0; i < datagrams.size(); ++i) {
      const size_t member = i % kGroupDatagrams;
      // One loss a group, in a different column each time.
      if (member == 37 + (i / kGroupDatagrams)) continue;
      if (member == 60) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      sender.Send(port, datagrams[i]);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  testing::internal::CaptureStdout();
  std::vector<char> buffer(2000);
  std::vector<std::string> got;
  int emptyReads = 0;
  for (int guard = 0; guard < 4000 && got.size() < chunks.size() && emptyReads < 60; ++guard) {
    const int64_t n = reader->ReadWithin(buffer.data(), buffer.size(), 200);
    if (n < 0) break;
    if (n == 0) {
      ++emptyReads;
      continue;
    }
    got.emplace_back(buffer.data(), static_cast<size_t>(n));
  }
  paced.join();
  const std::string printed = testing::internal::GetCapturedStdout();
  Reader::FecGroupStats stats;
  ASSERT_EQ(reader->GetFecStats(stats), STATUS_SUCCESS);
  EXPECT_EQ(printed.find(" lost "), std::string::npos) << printed;
  EXPECT_EQ(stats.lostCount, 0);
  EXPECT_EQ(stats.correctionCount, kGroups);
  ASSERT_EQ(got.size(), chunks.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), chunks.begin()))
      << "every lost packet is rebuilt in its place";
}

// A demuxer reads the start of a live stream twice: it looks for the stream's tables, goes
// back to the first byte and reads on from there. After the rewind the stream comes again
// from its first packet, whole and in order, and on past where the first reading stopped:
// not the packets the groups held back at the rewind first, and none twice.
TEST(QvtpReader, ARewindToTheStartGivesTheStreamAgainFromItsFirstPacketInOrder) {
  const uint16_t port = FreePort(SOCK_DGRAM);
  const SharedPointer<Reader> reader = OpenListening(port, "", 10);
  ASSERT_TRUE(reader.HasObject());
  FecGroupEncoder encoder;
  encoder.Init();
  encoder.AllocateBuffers();
  std::vector<std::string> chunks;
  for (int i = 0; i < 500; ++i) chunks.push_back(RandomBytes(100 + i % 300));
  zvmaf_test::UDPSender sender;
  ASSERT_TRUE(zvmaf_test::SendPaced(sender, port, EncodeChunks(encoder, chunks)));
  testing::internal::CaptureStdout();
  std::vector<char> buffer(2000);
  const auto read = [&](size_t count) {
    std::vector<std::string> got;
    while (got.size() < count) {
      const int64_t n = reader->Read(buffer.data(), buffer.size());
      if (n < 0) break;
      got.emplace_back(buffer.data(), static_cast<size_t>(n));
    }
    return got;
  };
  // Halfway through a group, with the next group's first packets held back behind it.
  const std::vector<std::string> before = read(150);
  const int64_t rewound = reader->Seek(0, SEEK_SET);
  const std::vector<std::string> after = read(300);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(before.size(), 150u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), chunks.begin()));
  EXPECT_EQ(rewound, 0);
  ASSERT_EQ(after.size(), 300u);
  size_t inPlace = 0;
  while (inPlace < after.size() && after[inPlace] == chunks[inPlace]) ++inPlace;
  EXPECT_EQ(inPlace, after.size()) << "the stream read after the rewind parts from the sent one at this packet";
  EXPECT_EQ(printed.find(" lost "), std::string::npos) << printed;
  Reader::FecGroupStats stats;
  ASSERT_EQ(reader->GetFecStats(stats), STATUS_SUCCESS);
  EXPECT_EQ(stats.lostCount, 0);
}

TEST(QvtpReader, DecryptsEachPacketAndDropsItsPadBytes) {
  const std::string key = RandomBytes(16);
  Crypto::OpenParams cryptoParams;
  cryptoParams.key = key;
  cryptoParams.cipherMode = Crypto::CIPHER_MODE_ENCRYPT;
  SharedPointer<Crypto> crypto;
  ASSERT_TRUE(Crypto::Create(crypto, cryptoParams));
  SharedPointer<Buffer::Realloc> sealed;
  ASSERT_TRUE(Buffer::Realloc::Create(sealed, 1504));
  std::vector<std::string> plain;
  std::vector<std::string> datagrams;
  FecGroupEncoder encoder;
  encoder.Init();
  encoder.AllocateBuffers();
  for (int i = 0; i < 250; ++i) {
    plain.push_back(RandomBytes(100));
    uint64_t pad = 0;
    ASSERT_EQ(crypto->Encrypt(sealed, reinterpret_cast<const uint8_t*>(plain.back().data()), 100, &pad), 0);
    ASSERT_EQ(pad, 12u);
    uint32_t consumed = 0;
    encoder.Encode(sealed->GetBufferPtr(), sealed->GetBufferSize(), static_cast<uint8_t>(pad), consumed);
    while (FecPacket* packet = encoder.NextPacket()) {
      datagrams.emplace_back(reinterpret_cast<const char*>(packet->wire), packet->length);
      encoder.PacketSent();
    }
  }
  const uint16_t port = FreePort(SOCK_DGRAM);
  const SharedPointer<Reader> reader = OpenListening(port, "?key=" + zvmaf_test::HexOf(key), 8);
  ASSERT_TRUE(reader.HasObject());
  zvmaf_test::UDPSender sender;
  ASSERT_TRUE(zvmaf_test::SendPaced(sender, port, datagrams));
  for (size_t i = 0; i < 100; ++i) {
    const ::zvmaf::Reader::OutputHandle* handle = reader->Read();
    ASSERT_NE(handle, nullptr) << i;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(handle->GetDataPointer()),
                          static_cast<size_t>(handle->GetDataSize())),
              plain[i])
        << i;
    EXPECT_EQ(handle->GetOffset(), 0);
  }
}

TEST(QvtpReader, FailsToOpenAURLWithAPathAndNamesItWithoutItsKey) {
  auto logger = zvmaf_test::CapturingLogger::Create();
  Reader::OpenParams params;
  params.url = "qvtp://127.0.0.1:5000/path?key=000102030405060708090a0b0c0d0e0f";
  params.logger = logger;
  Reader reader;
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.Open(params), STATUS_ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ZVMAF:KOVIQVTP:Utils: QVTP URI doesn't support a path.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("ZVMAF:KOVIQVTP:Reader: Parsing URL 'qvtp://127.0.0.1:5000/path?key=OBSCURED'.\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Open(): ZVMAF:KOVIQVTP:Reader: Error 'ERROR' Opening Reader.\n"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("0102030405"), std::string::npos) << err;
  EXPECT_EQ(logger->Count("OBSCURED"), 1u);
  EXPECT_EQ(reader.IsOpen(), STATUS_UNOPENED);
}

}  // namespace
}  // namespace koviqvtp
}  // namespace zvmaf
