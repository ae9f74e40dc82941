// Any datagrams on any of the three ports leave the FEC receive library with a result and
// no fault: the input is either a list of raw datagrams or a real FEC stream (L x D, with or
// without rows, from an arbitrary SN, its column FEC after each matrix or spread over the
// next one, joined anywhere) that the input drops, reorders and corrupts. Between datagrams
// the input may have the library hand out what it holds (a sender gone quiet) or start a new
// sequence (a sender replaced). What the library hands out goes through the pacer, the clock
// moving with each datagram.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "zvmaf/prompeg/pmfecrxlib.h"
#include "zvmaf/prompeg/zvmaf_prompeg_pacer.h"
#include "zvmaf_fuzz_quiet.h"
#include "zvmaf_prompeg_fec_stream.h"

namespace {

using namespace pmfecrxlib;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

// What comes out must be readable where it points; the count is checked before the vectors
// are walked, since a count beyond the record would read past it first.
void CheckOut(const FecDataExchange& x) {
  if (x.count < 0 || x.count > kMaxIOVectors) __builtin_trap();
  uint8_t sink = 0;
  for (int32_t i = 0; i < x.count; ++i) {
    if (x.vectors[i].length > 0) sink = static_cast<uint8_t>(sink ^ x.vectors[i].data[x.vectors[i].length - 1]);
  }
  asm volatile("" : : "r"(sink));
}

struct Paced {
  zvmaf::prompeg::Pacer pacer{[](const uint8_t* data, size_t size) {
    if (size > 0) asm volatile("" : : "r"(data[size - 1]));
  }};
  int64_t nowMS = 0;
};

void Feed(FecHandle* handle, Paced& paced, int port, const uint8_t* bytes, size_t size) {
  paced.nowMS += 7;
  if (port == kPortMedia && size >= 4) {
    paced.pacer.Arrived(static_cast<uint16_t>(bytes[2] << 8 | bytes[3]), paced.nowMS);
  }
  FecDataExchange x{};
  x.size = kDataExchangeSize;
  x.count = 1;
  x.vectors[0] = {bytes, static_cast<int64_t>(size)};
  x.portKind = port;
  if (ProcessData(handle, &x) == 1) {
    CheckOut(x);
    paced.pacer.Handed(x, bytes, handle->matrixSize, paced.nowMS);
  }
  paced.pacer.HandOutDue(paced.nowMS);
}

// What a quiet sender leaves: handed out until nothing is held.
void ReleaseAllHeld(FecHandle* handle) {
  FecDataExchange x{};
  x.size = kDataExchangeSize;
  for (int pass = 0; pass <= kPoolSize && ReleaseHeld(handle, &x) == 1; ++pass) CheckOut(x);
  if (HeldPacketCount(handle) != 0) __builtin_trap();
}

// The two actions of the input besides datagrams; false for a datagram.
bool Act(FecHandle* handle, uint8_t action) {
  if (action == 0xFE) {
    ReleaseAllHeld(handle);
    return true;
  }
  if (action == 0xFD) {
    StartNewSequence(handle);
    return true;
  }
  return false;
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
  FecConfig config{12, 1500, (mode & 2) ? 0 : 1};
  FecHandle* handle = nullptr;
  if (CreateFecHandle(&config, &handle) != 1) return 0;
  Paced paced;
  if ((mode & 1) == 0) {
    while (!in.Empty()) {
      const uint8_t op = in.Byte();
      if (Act(handle, op)) continue;
      const int port = op % 3;
      const size_t length = (static_cast<size_t>(in.Byte()) << 8 | in.Byte()) % 1400;
      std::vector<uint8_t> bytes(length);
      for (uint8_t& b : bytes) b = in.Byte();
      Feed(handle, paced, port, bytes.data(), bytes.size());
    }
  } else {
    const int columns = 1 + in.Byte() % 20;
    const int rows = 1 + in.Byte() % 20;
    const bool rowFec = (in.Byte() & 1) != 0;
    const uint16_t first = static_cast<uint16_t>(in.Byte() << 8 | in.Byte());
    zvmaf_prompeg_test::FecStream::Options options;
    options.columnFecInNextMatrix = (mode & 8) != 0;
    const zvmaf_prompeg_test::FecStream stream(columns, rows, rowFec, first, 6, options);
    std::vector<zvmaf_prompeg_test::Datagram> order = stream.Order();
    const size_t joined = (mode & 8) != 0 ? in.Byte() % (order.size() / 2 + 1) : 0;
    for (size_t i = joined; i < order.size(); ++i) {
      const uint8_t action = in.Byte();
      if (Act(handle, action)) continue;
      std::vector<uint8_t>& bytes = order[i].bytes;
      if (action < 24) continue;  // lost
      if (action < 40 && i + 1 < order.size()) std::swap(order[i], order[i + 1]);
      if (action >= 240) bytes[in.Byte() % bytes.size()] = in.Byte();
      if (action == 239) bytes.resize(in.Byte() % bytes.size());
      Feed(handle, paced, order[i].port, bytes.data(), bytes.size());
    }
  }
  FecRxStats stats;
  GetFecStats(handle, &stats, mode & 4);
  DestroyFecHandle(&handle);
  return 0;
}
