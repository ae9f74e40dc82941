// The open Pro-MPEG reader: the output buffer itself, its sockets, the reorder windows before
// the FEC receive library, the library's handle, the pacer after it and the "ProMPEGReader"
// thread, which is the only writer of the buffer.
#pragma once

#include <atomic>
#include <cstdint>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_log_limit.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/io/zvmaf_cbuffer_reader.h"
#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"
#include "zvmaf/prompeg/pmfecrxlib.h"
#include "zvmaf/prompeg/zvmaf_prompeg_pacer.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader.h"
#include "zvmaf/prompeg/zvmaf_prompeg_resequencer.h"
#include "zvmaf/prompeg/zvmaf_prompeg_sender_watch.h"
#include "zvmaf/prompeg/zvmaf_prompeg_sockets.h"

namespace zvmaf {
namespace prompeg {

extern const char kReaderTag[];

class Reader::PIMPL : public CBufferReader {
 public:
  static constexpr uint32_t MAGIC = Reader::MAGIC;
  static constexpr int32_t THREAD_STATE_UNSET = 0;
  static constexpr int32_t THREAD_STATE_STARTING = 1;
  static constexpr int32_t THREAD_STATE_RUNNING = 2;
  static constexpr int32_t THREAD_STATE_STOPPED = 4;

  // The counts of one receive pass and the reports of failed passes.
  class ErrorCounterHelper {
   public:
    explicit ErrorCounterHelper(const SharedPointer<Clock>& clock) : reportTimer(clock) {}
    void StartPass() {
      successCount = 0;
      errorCount = 0;
      firstErrno = 0;
    }
    // A negative result is a failure; 0 and above a success.
    void Count(int64_t result);

    int32_t successCount = 0;
    int32_t errorCount = 0;
    int32_t firstErrno = 0;
    uint64_t ioErrorCount = 0;
    Timer reportTimer;
    uint32_t magic_ = MAGIC;
  };

  class ProMPEGDecoderState {
   public:
    explicit ProMPEGDecoderState(const SharedPointer<Clock>& clock) : errorCounter(clock) {}

    RTPSocketSet sockets;
    ErrorCounterHelper errorCounter;
    int32_t lastSelectResult = 0;
    int32_t nbFDs_ = 0;
    ReadSet masterSet;
    ReadSet workingSet;
    uint8_t receiveBuffer[1500] = {};
    uint32_t magic_ = MAGIC;
  };

  // The library's handle; destroying the state destroys the handle.
  class ZVPMFecState {
   public:
    ZVPMFecState();
    ~ZVPMFecState();

    // First, as the library's handle holder.
    pmfecrxlib::FecHandle* zvpmFecHandle_ = nullptr;
    pmfecrxlib::FecDataExchange exchange;
    uint32_t magic_ = MAGIC;
  };

  PIMPL(const SharedPointer<FecStatsActual>& fecStats, const SharedPointer<Clock>& clock);
  // A read that times out only on a silence of the wire of `waitMS`, and not before the quiet
  // release has handed out what the sender left: while datagrams come and the reorder windows
  // or the FEC library hold what they carry, it waits on, as Read does. The reader above takes
  // a time-out for a sender gone quiet and hands out the frames it holds.
  int64_t ReadWithinQuiet(void* buffer, size_t size, int64_t waitMS);
  ~PIMPL() override;

  Status Open(const prompeg::Reader::OpenParams& params, prompeg::Reader::OpenResult& result);
  // Ends a read that waits, and every later one, and the thread's loop; from any thread.
  void Stop();
  // Ignores a null pointer or a zero size.
  virtual void Write(const uint8_t* data, size_t size);

  const prompeg::Reader::OpenResult& GetOpenResult() const { return openResult_; }

 private:
  bool InterruptCheck();
  bool CallerInterrupted() const { return params_.interruptCB && params_.interruptCB(); }
  Status Fail(prompeg::Reader::OpenResult& result, Status status);
  void ThreadFunction();
  void DoZVPMFecDecoderLoop();
  void ReceiveFrom(int socket, int32_t portKind, const SharedPointer<CBufferReader>& rawBuffer);
  // One datagram, in the order the resequencer lets it go, through the library to the pacer.
  void Decode(int32_t portKind, const uint8_t* data, size_t size);
  // Everything the pacer and the library hold goes out now, in order: the sender has gone
  // quiet or been replaced, and nothing it sent waits for a packet that will not come.
  void ReleaseHeld();
  // The sender was replaced: what the one before left goes out, and the windows, the
  // library's sequence and the pacer's delays start again.
  void FollowNewSender();
  void MakeResequencerAndPacer();
  // How long a silence of the sender lasts before what it left goes out (ReleaseHeld).
  int64_t QuietMS() const;
  void PublishStatistics();
  void WriteData(const uint8_t* data, size_t size);

  SharedPointer<Clock> clock_;
  IOStats::IOTracker ioTracker_;
  int32_t ioStatsState_ = 0;
  prompeg::Reader::OpenParams params_;
  prompeg::Reader::OpenResult openResult_;
  SharedPointer<Logger> logger_;
  // The lines a sender decides the rate of (a new sender, by its SSRC).
  LogBudgets lineBudgets_;
  SharedPointer<FecStatsActual> fecStats_;
  Timer statsTimer_;
  SharedPointer<ProMPEGDecoderState> proMPEGDecoderState_;
  // Before the library: puts each stream back in sequence-number order.
  SharedPointer<Resequencer> resequencer_;
  SharedPointer<ZVPMFecState> zvpmFecState_;
  // Between the library and the buffer: evens out the library's matrix-at-a-time release.
  SharedPointer<Pacer> pacer_;
  SenderWatch senders_;
  // When the last datagram came, and whether what was held has gone out since.
  int64_t lastDatagramMS_ = 0;
  // The same for the reading thread: a timed read times out only on a silence of the wire.
  std::atomic<int64_t> lastHeardMS_{0};
  bool quietReleased_ = true;
  // Whether any datagram came, and the longest pause of the followed sender that ended
  // before it counted as quiet.
  bool heard_ = false;
  int64_t longestPauseMS_ = 0;
  // QuietMS for the reading thread, which waits that long on a silence before it times out.
  std::atomic<int64_t> quietMS_{prompeg::Reader::kQuietReleaseMS};
  Timer overrunTimer_;
  uint64_t overrunCount_ = 0;
  uint64_t overrunBytes_ = 0;
  ConditionalVariable cv_;
  SharedPointer<Thread> threadHandle_;
  std::atomic<int32_t> threadState_{THREAD_STATE_UNSET};
  std::atomic<int32_t> stopNow_{0};
  bool interruptReported_ = false;
  uint32_t magic_ = MAGIC;
};

// The receive library's process-wide start, once, with its end at process exit.
void ZVPMFecInit();
void ZVPMFecShutdown();

}  // namespace prompeg
}  // namespace zvmaf
