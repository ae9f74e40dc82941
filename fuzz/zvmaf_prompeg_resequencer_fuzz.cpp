// Any datagrams, in any order and at any times, pass the reader's resequencer and the FEC
// receive library behind it with no fault, and nothing stays held once the stream ends. The
// input is either a list of operations (a datagram on a port with a chosen sequence number,
// first byte and length, or a step of the clock) or a real FEC stream (L x D, with or without
// rows, from an arbitrary SN) that the input drops, moves later, corrupts and spreads over
// time. A stream that was only moved a few places comes out whole and in order, and the
// library counts nothing dropped, rebuilt or lost.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "zvmaf/prompeg/pmfecrxlib.h"
#include "zvmaf/prompeg/zvmaf_prompeg_resequencer.h"
#include "zvmaf_fuzz_quiet.h"
#include "zvmaf_prompeg_fec_stream.h"

namespace {

using namespace pmfecrxlib;
using zvmaf::prompeg::Resequencer;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The resequencer's output goes to the library as the reader's thread hands it on; what the
// library hands out is kept (media in the order they left) so the stream can be compared.
struct Receiver {
  FecHandle* handle = nullptr;
  std::vector<std::vector<uint8_t>> media;  // what the resequencer handed on, port 0
  std::vector<std::vector<uint8_t>> out;    // what the library handed out

  void Take(int32_t port, const uint8_t* data, size_t size) {
    Check(port >= 0 && port <= 2);
    if (port == 0) media.emplace_back(data, data + size);
    FecDataExchange x{};
    x.size = kDataExchangeSize;
    x.count = 1;
    x.vectors[0] = {data, static_cast<int64_t>(size)};
    x.portKind = port;
    if (ProcessData(handle, &x) != 1) return;
    Check(x.count >= 0 && x.count <= kMaxIOVectors);
    for (int32_t i = 0; i < x.count; ++i) {
      if (x.vectors[i].length > 0) out.emplace_back(x.vectors[i].data, x.vectors[i].data + x.vectors[i].length);
    }
  }
};

std::vector<uint8_t> RawDatagram(Input& in) {
  const uint8_t first = in.Byte();
  const uint16_t sn = static_cast<uint16_t>(in.Byte() << 8 | in.Byte());
  // Up to a little beyond what a window slot holds.
  const size_t length = (static_cast<size_t>(in.Byte()) << 8 | in.Byte()) % 1600;
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + sn);
  // Mostly RTP version 2 with the chosen payload type; otherwise the byte as it came.
  if (!bytes.empty()) bytes[0] = (first & 0xC0) == 0 ? first : static_cast<uint8_t>(0x80 | (first & 0x0F));
  if (bytes.size() > 1) bytes[1] = (first & 0x20) ? 96 : 33;
  if (bytes.size() > 3) {
    bytes[2] = static_cast<uint8_t>(sn >> 8);
    bytes[3] = static_cast<uint8_t>(sn);
  }
  return bytes;
}

void Operations(Input& in, Resequencer& resequencer, int64_t& now) {
  while (!in.Empty()) {
    const uint8_t op = in.Byte();
    if (op < 192) {
      const std::vector<uint8_t> bytes = RawDatagram(in);
      resequencer.Push(op % 3, bytes.data(), bytes.size(), now);
    } else {
      now += (op - 192) * 8;
      resequencer.ReleaseDue(now);
      const int64_t due = resequencer.MSUntilNextDue(now);
      Check(due >= -1 && due <= zvmaf::prompeg::ReorderWindow::kHoldMS);
    }
  }
}

// Returns whether the stream arrived whole, only moved.
bool Stream(Input& in, Resequencer& resequencer, int64_t& now, std::unique_ptr<zvmaf_prompeg_test::FecStream>& stream) {
  const int columns = 1 + in.Byte() % 20;
  const int rows = 1 + in.Byte() % 20;
  const bool rowFec = (in.Byte() & 1) != 0;
  const uint16_t first = static_cast<uint16_t>(in.Byte() << 8 | in.Byte());
  stream = std::make_unique<zvmaf_prompeg_test::FecStream>(columns, rows, rowFec, first, 4);
  const std::vector<zvmaf_prompeg_test::Datagram>& sent = stream->Order();
  // Each datagram's action: lost, moved one to three places later, changed, cut short, or
  // sent after a step of the clock.
  struct Arrival {
    size_t key;
    zvmaf_prompeg_test::Datagram datagram;
    int64_t step;
  };
  std::vector<Arrival> arrivals;
  bool whole = true;
  for (size_t i = 0; i < sent.size(); ++i) {
    const uint8_t action = in.Byte();
    Arrival a{i * 4, sent[i], 0};
    std::vector<uint8_t>& bytes = a.datagram.bytes;
    if (action < 16) {
      whole = false;
      continue;
    }
    // The first datagram starts the sequence: one that came before it would be late.
    if (action < 64 && i > 0) a.key += 4 * (1 + action % 3) + 1;
    if (action >= 250) {
      bytes[in.Byte() % bytes.size()] ^= static_cast<uint8_t>(1 | in.Byte());
      whole = false;
    } else if (action == 249) {
      bytes.resize(in.Byte() % bytes.size());
      whole = false;
    } else if (action >= 240) {
      a.step = (action - 239) * 30;
      whole = false;
    }
    arrivals.push_back(a);
  }
  std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.key < b.key; });
  for (const Arrival& a : arrivals) {
    if (a.step != 0) {
      now += a.step;
      resequencer.ReleaseDue(now);
    }
    resequencer.Push(a.datagram.port, a.datagram.bytes.data(), a.datagram.bytes.size(), now);
  }
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The library reports every refusal on standard output.
  zvmaf_fuzz::QuietOutput();
  FecLibInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t mode = in.Byte();
  const FecConfig config{12, 1500, (mode & 2) ? 0 : 1};
  Receiver receiver;
  if (CreateFecHandle(&config, &receiver.handle) != 1) return 0;
  int64_t now = static_cast<int64_t>(mode) * 1000;
  std::unique_ptr<zvmaf_prompeg_test::FecStream> stream;
  bool whole = false;
  {
    Resequencer resequencer([&](int32_t port, const uint8_t* bytes, size_t length) { receiver.Take(port, bytes, length); });
    if ((mode & 1) == 0) {
      Operations(in, resequencer, now);
    } else {
      whole = Stream(in, resequencer, now, stream);
    }
    resequencer.ReleaseAll();
    Check(resequencer.Media().Held() == 0);
    Check(resequencer.MSUntilNextDue(now) == -1);
  }
  if (stream && whole) {
    // Only moved, a few places: the media leave the resequencer as they were sent.
    Check(receiver.media == stream->Media());
    // What the library handed out is the sent media from the start, nothing counted lost.
    Check(receiver.out.size() <= stream->Media().size());
    for (size_t i = 0; i < receiver.out.size(); ++i) Check(receiver.out[i] == stream->Media()[i]);
    FecRxStats stats{};
    GetFecStats(receiver.handle, &stats, 0);
    Check(stats.droppedPkts == 0 && stats.recoveredPkts == 0 && stats.lostPkts == 0);
  }
  FecRxStats stats{};
  GetFecStats(receiver.handle, &stats, mode & 4);
  DestroyFecHandle(&receiver.handle);
  return 0;
}
