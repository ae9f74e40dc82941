// zvmaf::prompeg::Reader: the reader of rtp:// inputs, an MPEG transport stream in RTP over
// UDP repaired by Pro-MPEG column and row FEC. It binds the media socket on the URL's port
// and, with FEC, the column FEC socket two and the row FEC socket four ports above; a thread
// named "ProMPEGReader" polls them, hands every datagram to the FEC receive library and
// writes each RTP packet the library releases, whole, into a circular buffer that the
// demultiplexer reads. The library releases a matrix at a time; the thread's pacer lets the
// packets into the buffer at the pace their media arrived, so what plays the stream does not
// run dry between matrices. Every 5 s (on the clock it is given) the thread publishes the
// library's figures through the FEC statistics holder, which the input's statistics end
// point exports as `fec_stats`.
//
// Every operation holds the reader's lock for its whole run, a blocking read included; Close
// stops the open reader before it takes that lock, which ends a read waiting on another
// thread at once. The statistics are fetched under a lock of their own, so they can be while
// a read blocks.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/io/zvmaf_cbuffer_reader.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/prompeg/zvmaf_prompeg_fec_stats.h"

namespace zvmaf {
namespace prompeg {

class Reader : public ::zvmaf::Reader {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('PMPG');
  // A sender quiet this long has stopped or lost its link: the matrix it left unfinished, and
  // the gaps the reorder windows wait on, will not be completed, and what they hold goes out.
  // A little over the windows' own wait. A slow stream is quiet only for longer: longer than
  // the pacer's delay, by which time what the library holds is due anyway, and than twice
  // the longest pause its sender made and came back from. Matrices of such a stream take
  // seconds, and a third of a second without a datagram is its pace: taken for a stop, the
  // seconds of it the library and the pacer held went to the player at once.
  static constexpr int64_t kQuietReleaseMS = 300;

  // The reader's parameters and the receiver's.
  class OpenParams : public ::zvmaf::Reader::OpenParams {
   public:
    static constexpr uint32_t MAGIC = Reader::MAGIC;

    OpenParams() { ConstructorInit(); }
    explicit OpenParams(const ::zvmaf::Reader::OpenParams& params);
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams() override;
    void ConstructorInit() const;
    // The receiver's fields back at their defaults; the reader's stay.
    void Reset();

    // Fills the receiver's fields from an rtp URL: host and port, "fec" and "delay" (with
    // its aliases) from the query. False, with every receiver field at its default and a
    // line saying why, when the URL cannot be used; a delay that does not parse is
    // reported and left at its default. A delay is kept but not used, with a warning that
    // says so; a warning names every other key, which is ignored.
    bool ParseURL(const std::string& url);

    // A numeric IPv4 address: a multicast group to join, or any unicast address.
    std::string address;
    int32_t port = -1;
    // Open the two FEC sockets as well.
    bool fec = false;
    // Parsed and kept; the receive path does not use it. Below 1 becomes 500 at Open.
    int32_t delayMS = 500;
    // Make Open create the raw packet buffers of the OpenResult.
    bool rawPacketAccess = false;
    uint32_t magic_ = MAGIC;
  };

  // With rawPacketAccess, every datagram of each socket is also written, whole, into its
  // buffer.
  class OpenResult {
   public:
    static constexpr uint32_t MAGIC = Reader::MAGIC;

    OpenResult() { ConstructorInit(); }
    OpenResult(const OpenResult&) = default;
    OpenResult& operator=(const OpenResult&) = default;
    virtual ~OpenResult();
    void ConstructorInit() const;
    void Clear();

    SharedPointer<CBufferReader> mediaPackets;
    SharedPointer<CBufferReader> rowFecPackets;
    SharedPointer<CBufferReader> columnFecPackets;
    uint32_t magic_ = MAGIC;
  };

  using FecStatsActual = ::zvmaf::prompeg::FecStatsActual;
  class PIMPL;

  // Its timers (statistics, reports, the interrupt check) run on `clock`.
  explicit Reader(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~Reader() override;

  // A new reader opened into `out`; false, with `out` emptied, when the open fails.
  static bool Create(SharedPointer<Reader>& out, const OpenParams& params, OpenResult* result = nullptr,
                     const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  // Closes an open reader first; `result` (may be null) receives the raw packet buffers.
  Status Open(const OpenParams& params, OpenResult* result = nullptr);

  int GetType() override;
  Status IsOpen();
  Status Start() override;
  Status Pause() override;
  Status UnPause() override;
  using ::zvmaf::Reader::Read;
  using ::zvmaf::Reader::ReadNonBlocking;
  int64_t Read(void* buffer, size_t size) override;
  int64_t ReadWithin(void* buffer, size_t size, int64_t waitMS) override;
  const OutputHandle* Read() override;
  Status ReadNonBlocking(const OutputHandle** outputHandle) override;
  Status GetStatus() override;
  int64_t Seek(int64_t offset, int whence) override;
  int64_t GetPosition() override;
  Status Close() override;
  // The first data of a new sender (SenderWatch) begins a break.
  uint32_t TakeReadBreak() override;

  // 0 with the latest statistics; -1 (message cleared) before the first publication;
  // UNOPENED while closed.
  Status CopyFecStats(proto::FecStats* out);
  Status GetFecStatsHolder(SharedPointer<FecStats>& out);
  Status GetOpenResult(OpenResult& out);

 private:
  void ConstructorInit();
  Status CloseActual();

  SharedPointer<Clock> clock_;
  Mutex mutex_;
  // Guards pimpl_ alone, for Close to reach a reader whose read holds mutex_; pimpl_ changes
  // only under both.
  Mutex pimplMutex_;
  SharedPointer<PIMPL> pimpl_;
  Mutex fecStatsMutex_;
  SharedPointer<FecStats> fecStats_;
  uint32_t magic_ = MAGIC;
};

}  // namespace prompeg
}  // namespace zvmaf
