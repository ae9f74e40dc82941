// zvmaf::prompeg::Resequencer: the order in which the Pro-MPEG reader's thread hands the
// datagrams of its three sockets to the FEC receive library. Each stream (media, column FEC,
// row FEC) is put back in sequence-number order by a reorder window of its own. An FEC
// datagram then also waits for every media datagram that arrived before it and still waits in
// the media window: the library must not see an FEC packet before the media it protects, or
// it rebuilds a packet that is only late, and gives up on a column whose members are still
// on their way. Time is what the caller passes in; one thread uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "zvmaf/prompeg/zvmaf_prompeg_reorder_window.h"

namespace zvmaf {
namespace prompeg {

class Resequencer {
 public:
  // `portKind` as the receive library numbers its sockets: 0 media, 1 column FEC, 2 row FEC.
  using Output = std::function<void(int32_t portKind, const uint8_t* data, size_t size)>;

  // FEC datagrams that can wait behind the media; when more come, the media window gives up
  // its gaps to let the oldest go.
  static constexpr size_t kFecCapacity = 64;

  explicit Resequencer(Output output);

  void Push(int32_t portKind, const uint8_t* data, size_t size, int64_t nowMS);
  void ReleaseDue(int64_t nowMS);
  // Hands on everything that waits: the end of the stream.
  void ReleaseAll();
  // Milliseconds until something waiting is due (0 when it is), -1 when nothing waits.
  int64_t MSUntilNextDue(int64_t nowMS) const;

  const ReorderWindow& Media() const { return media_; }

 private:
  struct Waiting {
    int32_t portKind = 0;
    size_t size = 0;
    uint64_t arrival = 0;
  };

  void FecReleased(int32_t portKind, const uint8_t* data, size_t size, uint64_t arrival);
  void HandOutFec();

  Output output_;
  uint64_t arrivals_ = 0;
  ReorderWindow media_;
  ReorderWindow column_;
  ReorderWindow row_;
  // FEC datagrams out of their windows, waiting for the media before them; a ring.
  std::vector<Waiting> waiting_;
  std::vector<uint8_t> bytes_;
  size_t first_ = 0;
  size_t count_ = 0;
};

}  // namespace prompeg
}  // namespace zvmaf
