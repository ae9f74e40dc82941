#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer.h"

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uri_mask.h"
#include "zvmaf/common/zvmaf_wrap_counter.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_probe.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_report.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_tracker.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_format_fields.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_log.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_rtp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_psi.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_ts_scan.h"
#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"
#include "zvmaf/media/zvmaf_media_input_break.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace FFMPEG {

namespace mp = ::zvmaf::media::proto;
namespace st = ::zvmaf::iostats::proto;

namespace {

constexpr int kAVIOBufferSize = 4096;
constexpr int32_t kMostReadAheadSamples = 256;
constexpr int kAVIOBufferPadding = 64;
// How long a live input's silence in the middle of a frame is waited out before the frame
// goes to the decoder as it is.
constexpr int64_t kOpenFrameSilenceMS = 1000;
using Private::EngineOnlyInputReason;
using Private::kProtocolBlacklist;

const char* InputFormatName(int32_t streamType) {
  switch (streamType) {
    case mp::STREAM_TYPE_3GP:
    case mp::STREAM_TYPE_3G2:
    case mp::STREAM_TYPE_MOV:
    case mp::STREAM_TYPE_MP4: return "mp4";
    case mp::STREAM_TYPE_ASF: return "asf";
    case mp::STREAM_TYPE_ASFS: return "asfs";
    case mp::STREAM_TYPE_AVI: return "avi";
    case mp::STREAM_TYPE_FFM: return "ffm";
    case mp::STREAM_TYPE_FLV: return "flv";
    case mp::STREAM_TYPE_MPEG1SS: return "mpeg";
    case mp::STREAM_TYPE_MPEG2PS: return "dvd";
    case mp::STREAM_TYPE_MPEG2TS: return "mpegts";
    case mp::STREAM_TYPE_MKV: return "matroska";
    case mp::STREAM_TYPE_MXF: return "mxf";
    case mp::STREAM_TYPE_OGM: return "ogg";
    case mp::STREAM_TYPE_RTMP: return "rtmp";
    case mp::STREAM_TYPE_RTP: return "rtp";
    case mp::STREAM_TYPE_RTSP: return "rtsp";
    case mp::STREAM_TYPE_VOB: return "vob";
    case mp::STREAM_TYPE_WAVE: return "wave";
    case mp::STREAM_TYPE_WEBM: return "webm";
    case mp::STREAM_TYPE_HLS: return "hls";
    case mp::STREAM_TYPE_MMS: return "mms";
    default: return nullptr;
  }
}

// The samples read ahead of GetBitStream, oldest first, in slots made once at the open, so
// that reading ahead takes no allocation per sample.
class SampleRing {
 public:
  void Reset(size_t capacity) {
    slots_.assign(capacity, media::Sample());
    head_ = 0;
    size_ = 0;
  }
  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  bool Full() const { return size_ >= slots_.size(); }
  // Not when full.
  void Push(const media::Sample& sample) {
    ZVMAF_ASSERT(!Full());
    slots_[(head_ + size_) % slots_.size()] = sample;
    ++size_;
  }
  // Not when empty.
  media::Sample Pop() {
    ZVMAF_ASSERT(!Empty());
    media::Sample sample = slots_[head_];
    slots_[head_].reset();
    head_ = (head_ + 1) % slots_.size();
    --size_;
    return sample;
  }
  // Drops all but the oldest.
  void KeepFirst() {
    while (size_ > 1) slots_[(head_ + --size_) % slots_.size()].reset();
  }
  void Clear() {
    while (!Empty()) Pop();
  }

 private:
  std::vector<media::Sample> slots_;
  size_t head_ = 0;
  size_t size_ = 0;
};

// The custom I/O context keeps `eof_reached` and `error` after a failed read; FFmpeg 7
// clears them itself on the next read.
void ClearIOErrorState(AVIOContext* context) {
  if (context == nullptr) return;
  context->eof_reached = 0;
  context->error = 0;
}

}  // namespace

bool DeMuxer::IsEngineOnlyURL(const std::string& url) {
  std::string address = url;
  String::Trim(address);
  URI::ParsedURI parsed;
  return URI::Parse(&parsed, address) && !EngineOnlyInputReason(parsed).empty();
}

// The command mailbox between callers and the worker: set with the thread condition held,
// read under its own lock alone, so FFmpeg's interrupt callback can poll it cheaply.
class ThreadCommand {
 public:
  static constexpr uint32_t MAGIC = 'FDXR';
  static constexpr int32_t THREAD_COMMAND_UNSET = 0;
  static constexpr int32_t THREAD_COMMAND_START = 1;
  static constexpr int32_t THREAD_COMMAND_STOP = 2;
  static constexpr int32_t THREAD_COMMAND_SHUTDOWN = 3;

  ThreadCommand() { mutex_.ConstructorInit(); }
  ~ThreadCommand() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    Mutex::LockGuard lock(mutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }
  void Set(int32_t command) {
    Mutex::LockGuard lock(mutex_);
    command_ = command;
  }
  int32_t Get() {
    Mutex::LockGuard lock(mutex_);
    return command_;
  }

 private:
  Mutex mutex_;
  int32_t command_ = THREAD_COMMAND_UNSET;
  uint32_t magic_ = MAGIC;
};

class DeMuxer::PIMPL {
 public:
  static constexpr uint32_t MAGIC = 'FDXR';

  enum ThreadState : int32_t {
    THREAD_STATE_UNSET = 0,
    THREAD_STATE_RUNNING = 1,
    THREAD_STATE_STOPPED = 2,
    THREAD_STATE_SHUTDOWN = 3,
  };
  enum OutputState : int32_t {
    OUTPUT_STATE_UNSET = 0,
    OUTPUT_STATE_OPEN_ERROR = 1,
    OUTPUT_STATE_EMPTY = 2,
    OUTPUT_STATE_READY = 3,
    OUTPUT_STATE_EOS = 4,
  };

  PIMPL();
  ~PIMPL();
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;

  Status Open(const DeMuxer::OpenParams& params);
  Status Start();
  Status Stop();
  Status Flush();
  Status SetTimePosition(int64_t position);
  Status GetBitStream(media::Sample& out, int64_t timeOutMS);
  Status CloseActual();
  int32_t GetSourceKind() const { return liveMPJPEG_.load(); }
  bool ProbedBriefly() const { return probedBriefly_.load(); }

 private:
  Status CommandThread(int32_t command, int32_t goal, const char* function);
  Status StartThread() { return CommandThread(ThreadCommand::THREAD_COMMAND_START, THREAD_STATE_RUNNING, "StartThread"); }
  Status StopThread() { return CommandThread(ThreadCommand::THREAD_COMMAND_STOP, THREAD_STATE_STOPPED, "StopThread"); }
  Status ShutdownThread() {
    return CommandThread(ThreadCommand::THREAD_COMMAND_SHUTDOWN, THREAD_STATE_SHUTDOWN, "ShutdownThread");
  }
  void SetThreadCommand(int32_t command) {
    ZVMAF_ASSERT(threadCond_.IHoldLock());
    threadCommand_.Set(command);
  }
  int32_t GetThreadCommand() { return threadCommand_.Get(); }
  void SetTrackerState(int32_t state);

  Status OpenFFMPEGDeMuxer();
  Status CloseFFMPEDeMuxer();
  bool CheckInterrupt();
  static int InterruptCallback(void* opaque);
  static int ReadCallback(void* opaque, uint8_t* buffer, int size);
  static int64_t SeekCallback(void* opaque, int64_t offset, int whence);
  int Read(uint8_t* buffer, int size);
  int ReadBytes(uint8_t* buffer, int size);
  // The callback's answer for what the caller's read callback gave (`result` bytes or a
  // failure).
  int TakeRead(uint8_t* buffer, int size, int64_t result);
  // Hands out what was held back from FFmpeg (for a reopen or a flush).
  int Replay(uint8_t* buffer, int size);
  // Whether the tables read since the last call no longer list a stream they listed; notes
  // those they list.
  bool StreamDropped();
  // Whether FFmpeg would hand out only whole frames if it met an end where the last change of
  // the tables came.
  bool FlushCutsNothing() const;
  // Opens the FFmpeg input again over the same source, for another codec on a known PID.
  Status ReopenInput();
  // Notes the position a seek reached: the program tables read before a jump (FFmpeg reads
  // a file's end to know its length) tell nothing of the codecs that follow.
  void Repositioned(int64_t offset, int whence, int64_t position);
  // The read of an open live input that may fall silent: waits in steps of the idle time;
  // the first step of a silence that passes without data ends FFmpeg's read with its end of
  // input, so that its demuxer and parsers hand out the frames they hold, and later steps
  // wait on, until data, a failure or an interruption.
  int ReadAcrossSilence(uint8_t* buffer, int size);
  // For the read callback of an input read on demand: whether its open has probed as far as
  // its bound without a sign of a stream to come, so that FFmpeg is to read an end instead.
  bool ProbedEnoughWithoutAStream();
  ProbeReadings ReadProbe() const;
  bool ProbingATransportStream() const;
  // Whether the program tables read list the streams of every program of the PAT, and
  // FFmpeg has made a stream of each.
  bool TablesListEveryStreamMade() const;
  // Keeps the last bytes handed to FFmpeg, for EndsOnAPacket.
  void NoteTail(const uint8_t* data, size_t size);
  // Whether the bytes handed to FFmpeg end with a whole transport packet (188, 192 or 204
  // bytes), so that its read of a packet has not begun: an end of input in the middle of
  // one would lose the bytes FFmpeg had taken of it.
  bool EndsOnAPacket() const;
  int ReadFromReader(uint8_t* buffer, int size);
  int ReadFromTap(uint8_t* buffer, int size);
  // Before the bytes a read of the input gave are parsed: what the input knows of a break
  // before them (the reader's word, and the silence the timed reads waited out) goes to the
  // PES tracker.
  void NoteInputBreaks(uint32_t readerBreaks);
  // A packet FFmpeg hands out: the breaks of its PES, kept for its stream's next sample.
  // Whether it is a PES FFmpeg handed out before its end at a silence, whose rest may still
  // come: it is held back (withheld_) until the rest has come whole, and dropped where it did
  // not.
  bool TakePacketBreaks(const AVPacket& packet);
  // A held-back PES whose rest has come: completed and handed to the program tracker, ahead of
  // what FFmpeg hands out after it (readAhead_ keeps a packet read meanwhile); those whose rest
  // was cut off are dropped. Whether one was handed on.
  bool HandOnWithheld();
  // A packet FFmpeg handed out, to the program tracker unless it is held back.
  void HandOnRead(const SharedPointer<AVPacketBuffer>& packetBuffer);
  bool OpensAByteStream(const std::string& address, const AVInputFormat* inputFormat);
  int OpenTap(const std::string& address, AVDictionary** options);
  void ClearInputErrorState() {
    ClearIOErrorState(avIOContext_);
    ClearIOErrorState(tapIOContext_);
    idleEnded_ = false;
    idleInterrupted_ = false;
  }
  int64_t Seek(int64_t offset, int whence);
  bool RateLimitedRead() {
    const bool print = (readErrorCount_ & 63) == 0;
    IncrementWrap(readErrorCount_, 0);
    return print;
  }

  void DeMuxerThreadFunction();
  Status ProduceBitStream();
  Status GetBitStreamActual(media::Sample& sample);
  Status GetBitStreamActual2(media::MutableSample& sample);
  void CountInput(const AVPacket* packet);
  void AddInputBytes(uint64_t bytes);

  bool open_ = false;
  DeMuxer::OpenParams openParams_;
  int32_t trackerState_ = 0;
  IOStats::IOTracker ioTracker_;
  int32_t avFormatContextState_ = 0;
  bool deMuxerOpened_ = false;
  AVFormatContext* avFormatContext_ = nullptr;
  AVIOContext* avIOContext_ = nullptr;
  bool avIOBufferIsOwnedByTheContext_ = false;
  uint8_t* avIOBuffer_ = nullptr;
  int32_t avIOBufferSize_ = 0;
  TimeStamp duration_;
  SharedPointer<ProgramTracker> programTracker_;
  int32_t inputActivity_ = 0;
  int64_t lastBytesRead_ = 0;
  // What the input count holds and what the packets read so far carried: a packet's size
  // is counted only beyond the bytes already counted, so the packets FFmpeg hands out from
  // what it read while probing are not counted a second time.
  uint64_t countedInputBytes_ = 0;
  uint64_t packetBytes_ = 0;
  int64_t ioPosition_ = 0;
  ConditionalVariable threadCond_;
  Thread* thread_ = nullptr;
  int32_t threadState_ = THREAD_STATE_UNSET;
  ThreadCommand threadCommand_;
  int32_t outputState_ = OUTPUT_STATE_UNSET;
  media::Sample emptySample_;
  // outputState_ READY when it is full and the worker waits until GetBitStream has taken it
  // down to readAheadLow_.
  SampleRing outputSamples_;
  size_t readAheadLow_ = 0;
  Timer interruptLogTimer_;
  uint64_t interruptLogCount_ = 0;
  std::atomic<int32_t> liveMPJPEG_{0};
  // The open read no more of a live transport stream than its tables and first frames.
  std::atomic<bool> probedBriefly_{false};
  int32_t loopsToGo_ = 0;
  // An address FFmpeg opens itself as a byte stream is opened here through FFmpeg's own
  // protocols and read through the custom I/O, so the program tables pass our parser too.
  AVIOContext* tapIOContext_ = nullptr;
  // The program tables of the bytes our custom I/O hands FFmpeg, read as they pass.
  PSIParser psiParser_;
  bool feedPSIParser_ = false;
  uint64_t readErrorCount_ = 0;
  // The silence of a live input ends FFmpeg's reads (ReadAcrossSilence): armed once the
  // input is open as a transport stream with both read callbacks and an idle time; the
  // silence has been flushed, the end FFmpeg reports is that of a silence, a wait of one
  // was interrupted. The worker's alone once it runs.
  bool idleFlushArmed_ = false;
  bool idleFlushed_ = false;
  bool idleEnded_ = false;
  bool idleInterrupted_ = false;
  uint8_t tail_[408] = {};
  size_t tailSize_ = 0;
  // While the open probes an input read on demand: what it has read, what that showed of a
  // transport stream, and whether it passed its bound (ProbeBound) without a sign of a stream
  // to come, so that the probe read the input's end. FFmpeg's own bound counts only the bytes
  // of the packets it found: a large file without a stream (zeros, noise, program tables
  // alone) was read to its end at every attempt.
  bool probing_ = false;
  int64_t probedBytes_ = 0;
  TransportScan probeScan_;
  bool probeExhausted_ = false;
  // A PMT that gives a known PID another codec: FFmpeg's demuxer would go on feeding that
  // PID's packets to the first codec's parser, and keep its parameters, so the input is
  // opened again. The read that brought the PMT is held back (FFmpeg gets an end instead,
  // and hands out what it holds of the stream before) and is the first read of the new open,
  // so nothing of the new stream is lost. The worker's alone.
  int32_t seenStreamTypeChanges_ = 0;
  bool reopenPending_ = false;
  // Set once the input was opened again: the new open reads on from where the source is, as
  // a transport stream, and cannot seek back to where the first began.
  bool reopened_ = false;
  // While the input is opened again (under threadCond_): the demuxer stays open to its
  // readers, who wait for the new stream's samples as for any others.
  bool reopening_ = false;
  std::string replay_;
  size_t replayOffset_ = 0;
  // A table of an input read on demand that drops a stream: FFmpeg keeps the last frames of a
  // stream until another frame of it begins, which one that is gone never does, and hands them
  // out only at the input's end, after everything that followed the table. FFmpeg is given the
  // bytes before the table, then an end, so that it hands out what it holds, and then the
  // rest, held back as for a reopen; those bytes have passed our parser already. The worker's
  // alone.
  bool flushPending_ = false;
  bool replayParsed_ = false;
  // Where in the source the last table a flush was made at lies; the loop's rewind starts it
  // again.
  int64_t flushedThrough_ = -1;
  std::set<int32_t> listedPIDs_;
  int64_t listedGeneration_ = 0;
  // What the input knows of its breaks goes to the PES tracker before the bytes after them are
  // parsed; each packet FFmpeg hands out takes the breaks of its PES onto its sample, kept by
  // PID until a sample of that stream is made. The first packet of each stream since the open
  // begins the input: an input opened again may follow on from a stream whose decoder goes on.
  // The worker's alone.
  int64_t silentMS_ = 0;
  std::map<int32_t, media::InputBreaks> streamBreaks_;
  std::set<int32_t> streamsBegun_;
  std::map<int32_t, SharedPointer<AVPacketBuffer>> withheld_;
  SharedPointer<AVPacketBuffer> readAhead_;
  // The program tracker holds a provisional copy of a held-back picture.
  bool provisionalOut_ = false;
  uint32_t magic_ = MAGIC;
};

// ---- Construction and the life cycle

DeMuxer::PIMPL::PIMPL() {
  threadCond_.ConstructorInit();
  const Status status = LibraryInit();
  ZVMAF_ASSERT_TEXT(status == STATUS_SUCCESS, "::zvmaf::FFMPEG::LibraryInit() == ::zvmaf::STATUS_SUCCESS");
}

DeMuxer::PIMPL::~PIMPL() {
  SetTrackerState(st::STATE_SHUTTING_DOWN);
  CloseActual();
  threadCond_.Lock();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  threadCond_.UnLock();
  ioTracker_.UnInit();
}

void DeMuxer::PIMPL::SetTrackerState(int32_t state) {
  if (state == trackerState_) return;
  trackerState_ = state;
  switch (state) {
    case st::STATE_INITIALIZED:
    case st::STATE_RUNNING:
    case st::STATE_SHUTTING_DOWN:
      ioTracker_.SetState(state);
      ioTracker_.SetFinalState(st::STATE_SHUTDOWN);
      break;
    default:
      ioTracker_.SetIOStatsState(state);
      break;
  }
}

Status DeMuxer::PIMPL::Open(const DeMuxer::OpenParams& params) {
  const Status init = LibraryInit();
  ZVMAF_ASSERT_TEXT(init == STATUS_SUCCESS, "::zvmaf::FFMPEG::LibraryInit() == ::zvmaf::STATUS_SUCCESS");
  CloseActual();
  openParams_ = params;
  const auto readAhead = static_cast<size_t>(std::clamp(openParams_.readAheadSamples, 1, kMostReadAheadSamples));
  readAheadLow_ = readAhead / 2;
  outputSamples_.Reset(readAhead);
  if (openParams_.readCB && openParams_.zvReader.HasObject()) {
    ZVMAF_ERROR_PRINTF("%s: DeMuxer config error: Both ReadCB and zvReader Specified. Using ReadCB.\n",
                       ZVMAF_DEMUXER_TAG);
    openParams_.zvReader.reset();
  }
  const std::string maskedURL = URI::MaskSecrets(openParams_.url);
  ioTracker_.Init(openParams_, "StreamDeMuxer", openParams_.url.empty() ? nullptr : maskedURL.c_str(),
                  !openParams_.zvReader.HasObject(), true);
  if (openParams_.url.empty() && !openParams_.readCB && !openParams_.zvReader.HasObject()) {
    ZVMAF_ERROR_PRINTF("%s: DeMuxer config error: Either URL, zvReader, or readCB is required.\n", ZVMAF_DEMUXER_TAG);
    CloseActual();
    SetTrackerState(st::STATE_INIT_ERROR);
    return STATUS_INVALID_PARAMETERS;
  }
  if (!openParams_.readCB && !openParams_.zvReader.HasObject()) {
    std::string address = openParams_.url;
    String::Trim(address);
    URI::ParsedURI parsed;
    const std::string engineOnly = URI::Parse(&parsed, address) ? EngineOnlyInputReason(parsed) : std::string();
    if (!engineOnly.empty()) {
      ZVMAF_LOG_ERROR(openParams_.logger, "%s: Error Opening URL '%s': %s Is Read By The Engine's Own Reader Only.\n",
                      ZVMAF_DEMUXER_TAG, URI::MaskSecrets(address).c_str(), engineOnly.c_str());
      CloseActual();
      SetTrackerState(st::STATE_INIT_ERROR);
      return STATUS_NOT_FOUND;
    }
  }
  threadCond_.Lock();
  ZVMAF_ASSERT(threadState_ == THREAD_STATE_UNSET);
  if (!Thread::Create(thread_, [this]() { DeMuxerThreadFunction(); }, "FFMPEGDeMuxer") || thread_ == nullptr) {
    ZVMAF_LOG_ERROR(openParams_.logger, "%s: Creating DeMuxer Thread.\n", ZVMAF_DEMUXER_TAG);
    threadCond_.UnLock();
    CloseActual();
    SetTrackerState(st::STATE_INIT_ERROR);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  while (threadState_ == THREAD_STATE_UNSET) threadCond_.Wait();
  threadCond_.UnLock();
  open_ = true;
  SetTrackerState(st::STATE_INITIALIZED);
  return STATUS_SUCCESS;
}

Status DeMuxer::PIMPL::Start() {
  ZVMAF_ASSERT(!threadCond_.IHoldLock());
  threadCond_.Lock();
  if (!open_) {
    ZVMAF_LOG_ERROR(openParams_.logger, "%s: DeMuxer is not Open.\n", ZVMAF_DEMUXER_TAG);
    threadCond_.UnLock();
    SetTrackerState(st::STATE_ERROR);
    return STATUS_UNOPENED;
  }
  if (!deMuxerOpened_) {
    Status status = OpenFFMPEGDeMuxer();
    if (!deMuxerOpened_) {
      SetTrackerState(st::STATE_INIT_ERROR);
      if (status == STATUS_SUCCESS) status = STATUS_ERROR;
      ZVMAF_ERROR_PRINTF("%s: Error '%s' Starting DeMuxer.\n", ZVMAF_DEMUXER_TAG, StatusToCString(status));
      threadCond_.UnLock();
      SetTrackerState(st::STATE_ERROR);
      return status;
    }
    outputState_ = OUTPUT_STATE_EMPTY;
  } else if (outputState_ != OUTPUT_STATE_READY) {
    outputState_ = OUTPUT_STATE_EMPTY;
  }
  threadCond_.UnLock();
  const Status status = StartThread();
  SetTrackerState(status == STATUS_SUCCESS ? st::STATE_RUNNING : st::STATE_ERROR);
  return status;
}

Status DeMuxer::PIMPL::CommandThread(int32_t command, int32_t goal, const char* function) {
  threadCond_.Lock();
  if (threadState_ == goal) {
    threadCond_.UnLock();
    return STATUS_SUCCESS;
  }
  if (GetThreadCommand() != ThreadCommand::THREAD_COMMAND_UNSET) {
    ZVMAF_ASSERT_FAILED_IN(function, "GetThreadCommand() == ThreadCommand::THREAD_COMMAND_UNSET");
  }
  SetThreadCommand(command);
  while (GetThreadCommand() == command) {
    if (threadState_ == THREAD_STATE_SHUTDOWN || threadState_ == THREAD_STATE_UNSET) break;
    threadCond_.Broadcast();
    if (command == ThreadCommand::THREAD_COMMAND_SHUTDOWN) {
      threadCond_.TimedWait(100);
    } else {
      threadCond_.Wait();
    }
  }
  const bool taken = GetThreadCommand() != command;
  SetThreadCommand(ThreadCommand::THREAD_COMMAND_UNSET);
  bool reached = threadState_ == goal;
  // A worker that took START may have read a short input to its end and gone idle before
  // we woke: the start did happen.
  if (command == ThreadCommand::THREAD_COMMAND_START && taken && threadState_ == THREAD_STATE_STOPPED) reached = true;
  Status status = reached ? STATUS_SUCCESS : STATUS_INVALID_STATE;
  if (command == ThreadCommand::THREAD_COMMAND_SHUTDOWN && threadState_ == THREAD_STATE_UNSET) status = STATUS_SUCCESS;
  threadCond_.UnLock();
  return status;
}

Status DeMuxer::PIMPL::Stop() {
  if (!open_) {
    ZVMAF_LOG_ERROR(openParams_.logger, "%s: DeMuxer is not Open.\n", ZVMAF_DEMUXER_TAG);
    return STATUS_UNOPENED;
  }
  return StopThread();
}

Status DeMuxer::PIMPL::Flush() {
  if (!open_) {
    ZVMAF_LOG_ERROR(openParams_.logger, "%s: DeMuxer is not Open.\n", ZVMAF_DEMUXER_TAG);
    return STATUS_UNOPENED;
  }
  {
    // What was read ahead goes with FFmpeg's buffers; the sample the caller takes next stays,
    // as it does with a read-ahead of one.
    ConditionalVariable::LockGuard guard(threadCond_);
    outputSamples_.KeepFirst();
    if (outputState_ == OUTPUT_STATE_READY && !outputSamples_.Full()) outputState_ = OUTPUT_STATE_EMPTY;
  }
  if (avFormatContext_ == nullptr) return STATUS_SUCCESS;
  if (avFormatContext_->pb != nullptr) ffmpeg.avio_flush(avFormatContext_->pb);
  if (ffmpeg.avformat_flush(avFormatContext_) < 0) {
    ZVMAF_ERROR_PRINTF("%s: Error Flushing AVFormat.\n", ZVMAF_DEMUXER_TAG);
  }
  QVAVFormat_read_frame_flush(avFormatContext_);
  return STATUS_SUCCESS;
}

Status DeMuxer::PIMPL::SetTimePosition(int64_t) {
  const int32_t wasState = threadState_;
  ZVMAF_ERROR_PRINTF("%s: FIXME: Implement SetTimePosition().\n", ZVMAF_DEMUXER_TAG);
  Status status = STATUS_UNOPENED;
  if (!open_) {
    ZVMAF_LOG_ERROR(openParams_.logger, "%s: DeMuxer is not Open.\n", ZVMAF_DEMUXER_TAG);
  } else {
    status = StopThread();
  }
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Stopping DeMuxer Thread.\n", ZVMAF_DEMUXER_TAG, StatusToCString(status));
    return status;
  }
  if (wasState == THREAD_STATE_RUNNING && Start() != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("%s: Unable to Restart DeMuxer Thread.\n", ZVMAF_DEMUXER_TAG);
  }
  return STATUS_SUCCESS;
}

Status DeMuxer::PIMPL::GetBitStream(media::Sample& out, int64_t timeOutMS) {
  out.reset();
  threadCond_.Lock();
  Status status = STATUS_SUCCESS;
  if (!deMuxerOpened_ && !reopening_) {
    ZVMAF_ERROR_PRINTF("%s: DeMuxer is Not Open. Call Open().\n", ZVMAF_DEMUXER_TAG);
    status = STATUS_INVALID_STATE;
  } else if (openParams_.outputCB) {
    ZVMAF_ERROR_PRINTF("%s: Cannot use GetBitStream API and outputCB at the same time.\n", ZVMAF_DEMUXER_TAG);
    status = STATUS_OPERATION_NOT_PERMITTED;
  } else {
    for (bool done = false; !done;) {
      if (!outputSamples_.Empty()) {
        out = outputSamples_.Pop();
        if (outputState_ == OUTPUT_STATE_READY && outputSamples_.Size() <= readAheadLow_) {
          outputState_ = OUTPUT_STATE_EMPTY;
          threadCond_.Broadcast();
        }
        break;
      }
      switch (outputState_) {
        case OUTPUT_STATE_READY:  // a full read-ahead is never empty
        case OUTPUT_STATE_EMPTY:
          if (timeOutMS < 0) {
            threadCond_.Wait();
          } else {
            threadCond_.TimedWait(timeOutMS);
            if (outputSamples_.Empty() && outputState_ == OUTPUT_STATE_EMPTY) {
              status = STATUS_TIMEDOUT;
              done = true;
            }
          }
          break;
        case OUTPUT_STATE_EOS:
          ZVMAF_PLAIN_PRINTF("%s: DeMuxer EOS.\n", ZVMAF_DEMUXER_TAG);
          status = STATUS_EOS;
          done = true;
          break;
        case OUTPUT_STATE_UNSET:
        case OUTPUT_STATE_OPEN_ERROR:
          ZVMAF_PLAIN_PRINTF("%s: DeMuxer Stream Open Error.\n", ZVMAF_DEMUXER_TAG);
          status = STATUS_IO_ERROR;
          done = true;
          break;
        default:
          ZVMAF_ERROR_PRINTF("%s: DeMuxer UnKnown State.\n", ZVMAF_DEMUXER_TAG);
          ZVMAF_ASSERT_FAILED("outputState_ is a known state");
      }
    }
  }
  threadCond_.UnLock();
  return status;
}

Status DeMuxer::PIMPL::CloseActual() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (thread_ != nullptr) {
    ShutdownThread();
    delete thread_;
    thread_ = nullptr;
  }
  threadCond_.Lock();
  const Status closed = CloseFFMPEDeMuxer();
  ZVMAF_ASSERT_TEXT(closed == STATUS_SUCCESS, "CloseFFMPEDeMuxer() == ::zvmaf::STATUS_SUCCESS");
  threadCond_.UnLock();
  if (openParams_.closeCB) openParams_.closeCB();
  duration_.InValidate();
  programTracker_.reset();
  openParams_ = DeMuxer::OpenParams();
  outputState_ = OUTPUT_STATE_UNSET;
  outputSamples_.Clear();
  reopenPending_ = false;
  reopened_ = false;
  reopening_ = false;
  replay_.clear();
  replayOffset_ = 0;
  flushPending_ = false;
  replayParsed_ = false;
  flushedThrough_ = -1;
  listedPIDs_.clear();
  listedGeneration_ = 0;
  return STATUS_SUCCESS;
}

// ---- The input

bool DeMuxer::PIMPL::CheckInterrupt() {
  if (GetThreadCommand() != ThreadCommand::THREAD_COMMAND_UNSET) return true;
  return openParams_.interruptCB && openParams_.interruptCB();
}

Status DeMuxer::PIMPL::OpenFFMPEGDeMuxer() {
  const Private::LibraryLogScope libraryLog;
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(threadCond_.IHoldLock());
  ZVMAF_ASSERT(!deMuxerOpened_);
  AVDictionary* options = nullptr;
  bool unlocked = false;
  auto fail = [&](Status status) {
    if (unlocked) threadCond_.Lock();
    CloseFFMPEDeMuxer();
    ffmpeg.av_dict_free(&options);
    return status;
  };
  auto set = [&options](const char* key, const std::string& value) { ffmpeg.av_dict_set(&options, key, value.c_str(), 0); };

  if (CheckInterrupt()) {
    ZVMAF_PLAIN_PRINTF("%s: Interrupt Signaled While Starting Demxuer.\n", ZVMAF_DEMUXER_TAG);
    return fail(STATUS_INTERRUPTED);
  }
  std::string& url = openParams_.url;
  String::Trim(url);
  URI::ParsedURI parsed;
  bool parsedOK = false;
  if (!url.empty()) {
    if (!URI::Parse(&parsed, url)) {
      // The parser's record, with every text that may hold a secret masked or left out.
      URI::ParsedURI shown = parsed;
      shown.set_uri(URI::MaskSecrets(shown.uri()));
      shown.set_uri_escaped(URI::MaskSecrets(shown.uri_escaped()));
      shown.set_uri_normalized(URI::MaskSecrets(shown.uri_normalized()));
      shown.clear_user_info();
      shown.clear_query();
      shown.clear_query_pair();
      shown.clear_parameter();
      shown.clear_parameter_pair();
      ZVMAF_PLAIN_PRINTF("%s: Error Parsing URI '%s'.\n%s\n", ZVMAF_DEMUXER_TAG,
                         URI::MaskSecrets(url).c_str(), shown.DebugString().c_str());
      return fail(STATUS_INVALID_PARAMETERS);
    }
    parsedOK = true;
  }
  const std::string scheme = parsed.scheme();
  const bool customIO = static_cast<bool>(openParams_.readCB) || openParams_.zvReader.HasObject();
  // Fed by a reader, an rtp:// address only names the input: the reader (Pro-MPEG FEC) hands
  // out whole RTP packets of a transport stream, which the TS demuxer reads across their
  // headers. FFmpeg's rtp input would open the address itself and never read our I/O. The
  // readers of the engine's own transports hand out transport streams too: left to guess,
  // FFmpeg takes one joined in the middle of a packet, where a picture's payload comes first,
  // for raw H.264 and never finds its programs.
  const bool readerRTP = customIO && parsedOK && String::CaseIsEqual(scheme, "rtp");
  const bool readerTS = customIO && parsedOK && Private::IsEngineOnlyScheme(scheme);
  if ((readerRTP || readerTS) &&
      (openParams_.streamType == 0 || (readerRTP && openParams_.streamType == mp::STREAM_TYPE_RTP))) {
    openParams_.streamType = mp::STREAM_TYPE_MPEG2TS;
  }
  if (!readerRTP && parsedOK && (String::CaseIsEqual(scheme, "rtp") || String::CaseIsEqual(scheme, "srtp"))) {
    Private::RTPURIDesc desc;
    if (!Private::ParseRTPURI(desc, url)) {
      ZVMAF_ERROR_PRINTF("%s: Error '%s' Processing SRTP URI '%s'.\n", ZVMAF_DEMUXER_TAG, desc.errorString.c_str(),
                         URI::MaskSecrets(url).c_str());
      return fail(STATUS_ERROR);
    }
    url = desc.url;
    parsed = desc.parsedURI;
    set("srtp_in_suite", desc.encryptionMode);
    set("srtp_in_params", desc.encryptionKey);
  }
  std::string address = url;
  if (openParams_.streamType == 0) openParams_.streamType = media::GuessStreamTypeFromURL(url);
  const char* formatName = InputFormatName(openParams_.streamType);
  const AVInputFormat* inputFormat = formatName != nullptr ? ffmpeg.av_find_input_format(formatName) : nullptr;

  const int32_t type = openParams_.streamType;
  if (type == mp::STREAM_TYPE_RTP || type == mp::STREAM_TYPE_RTSP || String::CaseIsEqual(scheme, "udp")) {
    set("buffer_size", "1000000");
  }
  if (type == mp::STREAM_TYPE_MPEG2TS) set("scan_all_pmts", String::ToString(openParams_.scanAllPMTs));
  if (type == mp::STREAM_TYPE_RTSP || String::CaseStartsWith(scheme, "http")) {
    ZVMAF_PLAIN_PRINTF("%s: Setting demuxer timeout to %d ms.\n", ZVMAF_DEMUXER_TAG, 10000);
    set("timeout", "10000000");
  }
  set("protocol_blacklist", kProtocolBlacklist);
  loopsToGo_ = openParams_.loopCount;

  if (parsedOK) {
    bool taken = false;
    auto* pairs = parsed.mutable_query_pair();
    for (int i = 0; i < pairs->size();) {
      const auto& pair = pairs->Get(i);
      if (String::CaseIsEqual(pair.key(), "listen")) {
        set("listen", "1");
      } else if (String::CaseIsEqual(pair.key(), "listen_timeout")) {
        set("listen_timeout", pair.value());
      } else if (String::CaseIsEqual(pair.key(), "rtsp_transport")) {
        set("rtsp_transport", pair.value());
      } else {
        ++i;
        continue;
      }
      pairs->DeleteSubrange(i, 1);
      taken = true;
    }
    // The address is rebuilt only when entries went out of it: rebuilding escapes what a
    // plain file name may hold (blanks, percent signs) and FFmpeg would not find the file.
    if (taken) {
      std::string rebuilt;
      if (URI::ToString(&rebuilt, parsed)) {
        address = rebuilt;
      } else if (openParams_.streamType == 0) {
        ZVMAF_LOG_WARN(openParams_.logger, "%s: Error Recomposing URL.\n", ZVMAF_DEMUXER_TAG);
      }
    }
  }

  avFormatContext_ = ffmpeg.avformat_alloc_context();
  if (avFormatContext_ == nullptr) {
    ZVMAF_LOG_ERROR(openParams_.logger, "%s: Allocating Memory.\n", ZVMAF_DEMUXER_TAG);
    return fail(STATUS_INSUFFICIENT_MEMORY);
  }
  avFormatContextState_ = 0;
  // Whatever passes our custom I/O (a reader's bytes, the caller's, or FFmpeg's own protocol
  // read through the tap) is parsed; only inputs FFmpeg reads out of our sight are not.
  const bool tap = !customIO && !address.empty() && OpensAByteStream(address, inputFormat);
  const bool parsePSI = customIO || tap;
  psiParser_.Reset();
  listedPIDs_.clear();
  listedGeneration_ = 0;
  seenStreamTypeChanges_ = 0;
  feedPSIParser_ = parsePSI;
  ProgramTracker::Create(programTracker_, openParams_.logger, avFormatContext_, parsePSI ? &psiParser_ : nullptr);
  ZVMAF_ASSERT_TEXT(programTracker_.HasObject(), "ProgramTracker::Create( programTracker_, openParams_.logger, avFormatContext_)");
  avFormatContext_->interrupt_callback.callback = InterruptCallback;
  avFormatContext_->interrupt_callback.opaque = this;
  avFormatContext_->probesize = openParams_.probeSize;
  avFormatContext_->flags |= AVFMT_FLAG_GENPTS;
  avFormatContext_->max_analyze_duration = static_cast<int64_t>(openParams_.analyzeDuration) * 1000000;
  // Opened again on air: the new codec's parameters are what the probe is for, and waiting
  // for pictures enough to measure a frame rate would hold the new stream back for a second.
  if (reopened_) avFormatContext_->fps_probe_size = 0;

  threadCond_.UnLock();
  unlocked = true;
  int opened = 0;
  const std::string maskedAddress = URI::MaskSecrets(address);
  if (customIO || tap) {
    if (tap) {
      opened = OpenTap(address, &options);
      if (opened != 0) {
        ZVMAF_LOG_ERROR(openParams_.logger, "%s: Error '%s' Opening URL '%s'.\n", ZVMAF_DEMUXER_TAG,
                        Private::AVErrorToString(opened).c_str(), maskedAddress.c_str());
        return fail(STATUS_IO_ERROR);
      }
      // The protocol took its options out of the dictionary; nested opens (a playlist's
      // segments) keep the refusal.
      set("protocol_blacklist", kProtocolBlacklist);
    } else if (!openParams_.readCB) {
      const Status started = openParams_.zvReader->Start();
      if (started != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("%s: ERROR: Starting Reader.\n", ZVMAF_DEMUXER_TAG);
        return fail(started);
      }
    }
    avIOBufferSize_ = kAVIOBufferSize;
    avIOBuffer_ = static_cast<uint8_t*>(ffmpeg.av_malloc(kAVIOBufferSize + kAVIOBufferPadding));
    if (avIOBuffer_ == nullptr) {
      avIOBufferSize_ = 0;
      ZVMAF_LOG_ERROR(openParams_.logger, "%s: ERROR: Allocating AVIO Buffer.\n", ZVMAF_DEMUXER_TAG);
      return fail(STATUS_INSUFFICIENT_MEMORY);
    }
    std::memset(avIOBuffer_, 0, kAVIOBufferSize + kAVIOBufferPadding);
    ZVMAF_ASSERT(!avIOBufferIsOwnedByTheContext_);
    avIOContext_ = ffmpeg.avio_alloc_context(avIOBuffer_, kAVIOBufferSize, 0, this, ReadCallback, nullptr, SeekCallback);
    if (avIOContext_ == nullptr) {
      ZVMAF_LOG_ERROR(openParams_.logger, "%s: Error Allocating AVIO Context.\n", ZVMAF_DEMUXER_TAG);
      return fail(STATUS_INSUFFICIENT_MEMORY);
    }
    avIOBufferIsOwnedByTheContext_ = true;
    // Through the tap FFmpeg sees its own protocol's seeking, as it would without us.
    avIOContext_->seekable = tap ? tapIOContext_->seekable : reopened_ ? 0 : AVIO_SEEKABLE_NORMAL;
    avFormatContext_->pb = avIOContext_;
    probing_ = true;
    probedBytes_ = 0;
    probeScan_.Reset();
    probeExhausted_ = false;
    opened = ffmpeg.avformat_open_input(&avFormatContext_, address.c_str(), inputFormat, &options);
  } else {
    if (address.empty()) {
      ZVMAF_ERROR_PRINTF("%s: UnSupported Read Method.\n", ZVMAF_DEMUXER_TAG);
      return fail(STATUS_INVALID_PARAMETERS);
    }
    opened = ffmpeg.avformat_open_input(&avFormatContext_, address.c_str(), inputFormat, &options);
  }
  if (opened != 0 || avFormatContext_ == nullptr) {
    // FFmpeg freed the context; its side record is attached only once the input is open.
    avFormatContext_ = nullptr;
    // An open called off (the reads our reader ended with it) is no failure of the address.
    if (CheckInterrupt()) return fail(STATUS_INTERRUPTED);
    ZVMAF_LOG_ERROR(openParams_.logger, "%s: Error '%s' Opening URL '%s'.\n", ZVMAF_DEMUXER_TAG,
                    Private::AVErrorToString(opened).c_str(), maskedAddress.c_str());
    return fail(STATUS_IO_ERROR);
  }
  avFormatContextState_ = 3;
  AttachFormatFields(avFormatContext_);
  if (CheckInterrupt()) {
    ZVMAF_PLAIN_PRINTF("%s: Interrupt Signaled While Starting Demxuer.\n", ZVMAF_DEMUXER_TAG);
    return fail(STATUS_INTERRUPTED);
  }
  const AVInputFormat* iformat = avFormatContext_->iformat;
  if (iformat != nullptr && iformat->name != nullptr) {
    if (std::strcmp(iformat->name, "mpjpeg") == 0) {
      ZVMAF_PLAIN_PRINTF("%s: Detected live MPJPEG source.\n", ZVMAF_DEMUXER_TAG);
      liveMPJPEG_.exchange(1);
    }
    // Only transport streams carry program tables worth reading.
    if (std::strcmp(iformat->name, "mpegts") != 0) {
      feedPSIParser_ = false;
      programTracker_->ForgetPSIParser();
    }
  }
  const bool liveTransportStream = openParams_.readCB && openParams_.timedReadCB && openParams_.idleFlushMS > 0 &&
                                   iformat != nullptr && iformat->name != nullptr &&
                                   std::strcmp(iformat->name, "mpegts") == 0;
  // A live transport stream has named its streams in the tables read by now (ours and
  // FFmpeg's). What the probe would learn past a stream's first frames (a frame rate measured
  // over twenty pictures, a sound format once its first frames have come, which a multiplexer
  // sends some hundred milliseconds after the pictures) is not worth holding the first picture
  // back for, nor the stream's start, which a long probe would leave behind as backlog: the
  // probe ends at the second frame of any stream, having decoded the first. The decoders learn
  // the rest from the frames themselves; MPEG audio, which the tables name layer 3, gets its
  // true layer from its first frame, and that refines the sound's decoder alone.
  if (liveTransportStream && !openParams_.skipStreamInfo) avFormatContext_->max_analyze_duration = 1;
  probedBriefly_.store(liveTransportStream);
  // FFmpeg takes a transport stream for a format without a header, whose streams show only as
  // their packets come, and its guess reads the whole span for more. Once the tables have
  // named every stream and FFmpeg has made each, none is to come: the guess ends as for a
  // format with a header, when each stream has its parameters, and measures no frame rate
  // over twenty pictures (the codec's own, or that of the frames read, serves).
  const bool endOnceKnown = openParams_.endProbeOnceStreamsAreKnown && !liveTransportStream &&
                            !openParams_.skipStreamInfo && ProbingATransportStream() &&
                            TablesListEveryStreamMade();
  const int headerless = avFormatContext_->ctx_flags & AVFMTCTX_NOHEADER;
  if (endOnceKnown) {
    avFormatContext_->ctx_flags &= ~AVFMTCTX_NOHEADER;
    avFormatContext_->fps_probe_size = 0;
    programTracker_->StampSoundFramesInSequence();
  }
  if (!openParams_.skipStreamInfo && ffmpeg.avformat_find_stream_info(avFormatContext_, nullptr) < 0) {
    ZVMAF_LOG_ERROR(openParams_.logger, "%s: Error Obtaining Stream Information.\n", ZVMAF_DEMUXER_TAG);
  }
  // The format's own flag, as FFmpeg set it, for all that reads it after the guess.
  avFormatContext_->ctx_flags |= headerless;
  probing_ = false;
  // An input read on demand that gave no stream to its probe has none to give later: its
  // reading would go through the rest of it for nothing. Nor has a transport stream whose
  // probe met program tables and no media packet within its bound: the streams its tables
  // name never come, and the reason says how far it was read.
  const bool onDemand = openParams_.readCB && !openParams_.timedReadCB;
  const bool tablesAlone =
      probeExhausted_ && ProbingATransportStream() && probeScan_.GetMediaStarts() == 0;
  if (onDemand && !openParams_.skipStreamInfo && (avFormatContext_->nb_streams == 0 || tablesAlone) &&
      !CheckInterrupt()) {
    if (tablesAlone && probeScan_.GetTableStarts() > 0) {
      ZVMAF_LOG_ERROR(openParams_.logger,
                      "%s: No Stream Found in the Input: Program Tables but No Media Packet in the First %.1f MB.\n",
                      ZVMAF_DEMUXER_TAG, static_cast<double>(probedBytes_) / 1e6);
    } else {
      ZVMAF_LOG_ERROR(openParams_.logger, "%s: No Stream Found in the Input.\n", ZVMAF_DEMUXER_TAG);
    }
    return fail(STATUS_UNKNOWN_STREAM);
  }
  if (probeExhausted_) ClearIOErrorState(avIOContext_);
  threadCond_.Lock();
  unlocked = false;
  if (avFormatContext_->duration != AV_NOPTS_VALUE) duration_.Set(avFormatContext_->duration, 1, 1000000);
  // Only once open: a silence while the input is probed is waited out, as without it.
  idleFlushArmed_ = liveTransportStream;
  ZVMAF_PLAIN_PRINTF(
      "%s: FFMPEG Demuxer Initialized:\n    Parser     : %s\n    Duration   : %lld ms\n    NumStreams : %d\n",
      ZVMAF_DEMUXER_TAG, iformat != nullptr && iformat->name != nullptr ? iformat->name : "NULL",
      static_cast<long long>(duration_.GetValueIn(1, 1000)), static_cast<int>(avFormatContext_->nb_streams));
  deMuxerOpened_ = true;
  ffmpeg.av_dict_free(&options);
  return STATUS_SUCCESS;
}

Status DeMuxer::PIMPL::CloseFFMPEDeMuxer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (avFormatContext_ != nullptr) {
    // The side record goes first: it hangs off the context's opaque pointer.
    DetachFormatFields(avFormatContext_);
    if (avFormatContextState_ == 3) {
      ffmpeg.avformat_close_input(&avFormatContext_);
    } else {
      ffmpeg.avformat_free_context(avFormatContext_);
    }
    avFormatContext_ = nullptr;
    avFormatContextState_ = 0;
  }
  if (avIOContext_ != nullptr) {
    ffmpeg.av_freep(&avIOContext_->buffer);
    ffmpeg.avio_context_free(&avIOContext_);
    ZVMAF_ASSERT(avIOContext_ == NULL);
  }
  if (!avIOBufferIsOwnedByTheContext_ && avIOBuffer_ != nullptr) ffmpeg.av_free(avIOBuffer_);
  if (tapIOContext_ != nullptr) ffmpeg.avio_closep(&tapIOContext_);
  open_ = false;
  avIOBuffer_ = nullptr;
  avIOBufferSize_ = 0;
  avIOBufferIsOwnedByTheContext_ = false;
  deMuxerOpened_ = false;
  inputActivity_ = 0;
  lastBytesRead_ = 0;
  countedInputBytes_ = 0;
  packetBytes_ = 0;
  ioPosition_ = 0;
  idleFlushArmed_ = false;
  idleFlushed_ = false;
  idleEnded_ = false;
  idleInterrupted_ = false;
  probedBriefly_.store(false);
  tailSize_ = 0;
  probing_ = false;
  probedBytes_ = 0;
  probeScan_.Reset();
  probeExhausted_ = false;
  silentMS_ = 0;
  streamBreaks_.clear();
  streamsBegun_.clear();
  withheld_.clear();
  readAhead_.reset();
  provisionalOut_ = false;
  return STATUS_SUCCESS;
}

int DeMuxer::PIMPL::InterruptCallback(void* opaque) {
  auto* self_ = static_cast<PIMPL*>(opaque);
  ZVMAF_ASSERT(self_ != NULL);
  ZVMAF_ASSERT(self_->magic_ == MAGIC);
  return self_->CheckInterrupt() ? 1 : 0;
}

int DeMuxer::PIMPL::ReadCallback(void* opaque, uint8_t* buffer, int size) {
  auto* self_ = static_cast<PIMPL*>(opaque);
  ZVMAF_ASSERT(self_ != NULL);
  ZVMAF_ASSERT(self_->magic_ == MAGIC);
  return self_->Read(buffer, size);
}

int64_t DeMuxer::PIMPL::SeekCallback(void* opaque, int64_t offset, int whence) {
  auto* self_ = static_cast<PIMPL*>(opaque);
  ZVMAF_ASSERT(self_ != NULL);
  ZVMAF_ASSERT(self_->magic_ == MAGIC);
  return self_->Seek(offset, whence);
}

int DeMuxer::PIMPL::Read(uint8_t* buffer, int size) {
  const int result = ReadBytes(buffer, size);
  if (result < 0 && CheckInterrupt()) Private::QuietLibraryLogOnThisThread();
  return result;
}

int DeMuxer::PIMPL::ReadBytes(uint8_t* buffer, int size) {
  if (buffer == nullptr) {
    ZVMAF_ERROR_PRINTF("%s: Buffer is NULL.\n", ZVMAF_DEMUXER_TAG);
    return AVERROR(EPERM);
  }
  if (size <= 0) {
    ZVMAF_ERROR_PRINTF("%s: Invalid Buffer Size '%d'.\n", ZVMAF_DEMUXER_TAG, size);
    return AVERROR(EPERM);
  }
  // Until the demuxer's loop has opened the input again, FFmpeg reads an end.
  if (reopenPending_ || flushPending_) return AVERROR_EOF;
  if (replayOffset_ < replay_.size()) return Replay(buffer, size);
  if (!openParams_.readCB) {
    if (tapIOContext_ != nullptr) return ReadFromTap(buffer, size);
    if (!openParams_.zvReader.HasObject()) {
      ZVMAF_ERROR_PRINTF("%s: FIXME!! ReadCB Called?\n", ZVMAF_DEMUXER_TAG);
      return AVERROR(ENOSYS);
    }
    return ReadFromReader(buffer, size);
  }
  if (idleFlushArmed_) return ReadAcrossSilence(buffer, size);
  if (ProbedEnoughWithoutAStream()) return AVERROR_EOF;
  const int64_t read = openParams_.readCB(buffer, size);
  if (read > 0) NoteInputBreaks(openParams_.readBreakCB ? openParams_.readBreakCB() : Reader::BREAK_NONE);
  const int result = TakeRead(buffer, size, read);
  if (probing_ && result > 0) {
    probedBytes_ += result;
    probeScan_.Feed(buffer, static_cast<size_t>(result));
  }
  return result;
}

bool DeMuxer::PIMPL::ProbedEnoughWithoutAStream() {
  // A live input waits for its stream as long as it takes; its reads are timed.
  if (!probing_ || openParams_.timedReadCB) return false;
  if (ProbeBound(openParams_.probeSize).ReadsOn(ReadProbe())) return false;
  probeExhausted_ = true;
  return true;
}

ProbeReadings DeMuxer::PIMPL::ReadProbe() const {
  ProbeReadings readings;
  readings.probedBytes = probedBytes_;
  readings.transportStream = ProbingATransportStream();
  readings.streamFound = avFormatContext_ != nullptr && avFormatContext_->nb_streams > 0;
  readings.mediaStarts = probeScan_.GetMediaStarts();
  readings.bytesSinceMediaStart = probeScan_.GetBytesSinceMediaStart();
  readings.bytesSinceSync = probeScan_.GetBytesSinceSync();
  for (const auto& program : psiParser_.GetProgramMaps()) {
    readings.tablesNameStreams = readings.tablesNameStreams || !program.second.streams.empty();
  }
  return readings;
}

bool DeMuxer::PIMPL::ProbingATransportStream() const {
  // FFmpeg has named the format by the time the probe size is read: its guess of the format
  // reads no further.
  const AVInputFormat* format = avFormatContext_ != nullptr ? avFormatContext_->iformat : nullptr;
  return format != nullptr && format->name != nullptr && std::strcmp(format->name, "mpegts") == 0;
}

bool DeMuxer::PIMPL::TablesListEveryStreamMade() const {
  const std::map<int32_t, int32_t>& programs = psiParser_.GetPrograms();
  if (programs.empty()) return false;
  std::set<int32_t> made;
  for (unsigned int i = 0; i < avFormatContext_->nb_streams; ++i) {
    made.insert(avFormatContext_->streams[i]->id);
  }
  for (const auto& program : programs) {
    const PSIProgramMap* map = psiParser_.FindProgram(program.first);
    if (map == nullptr || map->streams.empty()) return false;
    for (const PSIElementaryStream& stream : map->streams) {
      if (made.count(stream.pid) == 0) return false;
    }
  }
  return true;
}

int DeMuxer::PIMPL::TakeRead(uint8_t* buffer, int size, int64_t result) {
  if (result > size) {
    ZVMAF_LOG_ERROR(openParams_.logger, "%s: Buffer Overrun Detected.\n", ZVMAF_DEMUXER_TAG);
    return AVERROR(EPERM);
  }
  if (result <= 0) {
    if (RateLimitedRead()) {
      ZVMAF_PLAIN_PRINTF("%s:FFMPEGZVReader: Read Requested=%d Resulted=%zd.\n", ZVMAF_DEMUXER_TAG, size,
                         static_cast<ssize_t>(result));
    }
    return AVERROR(EPERM);
  }
  ioPosition_ += result;
  if (openParams_.timedReadCB && openParams_.idleFlushMS > 0) NoteTail(buffer, static_cast<size_t>(result));
  if (feedPSIParser_ && !replayParsed_) {
    const uint64_t readStart = psiParser_.GetBytes();
    psiParser_.Feed(buffer, static_cast<size_t>(result));
    if (deMuxerOpened_ && psiParser_.GetStreamTypeChangeCount() != seenStreamTypeChanges_) {
      seenStreamTypeChanges_ = psiParser_.GetStreamTypeChangeCount();
      replay_.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(result));
      replayOffset_ = 0;
      reopenPending_ = true;
      return AVERROR_EOF;
    }
    // FFmpeg takes the bytes before the table, hands out what it holds, and reads the table
    // and what follows it.
    if (StreamDropped() && deMuxerOpened_ && !openParams_.timedReadCB && FlushCutsNothing()) {
      const uint64_t tableStart = psiParser_.GetTableChangeEnd() - kTSPacketSize;
      const size_t given =
          tableStart > readStart ? static_cast<size_t>(std::min<uint64_t>(tableStart - readStart, result)) : 0;
      // A table FFmpeg reads again, having gone back over bytes it read, had its flush: one
      // more there could have it go back again without end (a file whose tables drop and list
      // a stream again before such a table had FFmpeg read it from its start for ever).
      const int64_t tableAt = ioPosition_ - result + static_cast<int64_t>(given);
      if (tableAt <= flushedThrough_) return static_cast<int>(result);
      flushedThrough_ = tableAt;
      replay_.assign(reinterpret_cast<const char*>(buffer) + given, static_cast<size_t>(result) - given);
      replayOffset_ = 0;
      replayParsed_ = true;
      flushPending_ = true;
      ioPosition_ -= static_cast<int64_t>(replay_.size());
      return given > 0 ? static_cast<int>(given) : AVERROR_EOF;
    }
  }
  return static_cast<int>(result);
}

bool DeMuxer::PIMPL::StreamDropped() {
  int64_t generation = psiParser_.GetPATChangeCount();
  for (const auto& program : psiParser_.GetProgramMaps()) generation += program.second.changeCount;
  if (generation == listedGeneration_) return false;
  listedGeneration_ = generation;
  std::set<int32_t> listed;
  for (const auto& program : psiParser_.GetProgramMaps()) {
    for (const PSIElementaryStream& stream : program.second.streams) listed.insert(stream.pid);
  }
  if (listed == listedPIDs_) return false;
  const bool dropped = !std::includes(listed.begin(), listed.end(), listedPIDs_.begin(), listedPIDs_.end());
  listedPIDs_.swap(listed);
  return dropped;
}

bool DeMuxer::PIMPL::FlushCutsNothing() const {
  // A frame of a stream that goes on is cut where the table comes, and so is one whose length
  // says more is to come: the last frames of the stream dropped then come at the end, as
  // FFmpeg gives them. A frame without a length (a picture's) of a stream that is gone has
  // ended: FFmpeg holds it only for want of the next one.
  for (const PSIParser::OpenPES& open : psiParser_.GetPESOpenAtTableChange()) {
    if (open.sized || listedPIDs_.count(open.pid) != 0) return false;
  }
  return true;
}

int DeMuxer::PIMPL::Replay(uint8_t* buffer, int size) {
  const size_t count = std::min(replay_.size() - replayOffset_, static_cast<size_t>(size));
  std::memcpy(buffer, replay_.data() + replayOffset_, count);
  replayOffset_ += count;
  const int result = TakeRead(buffer, size, static_cast<int64_t>(count));
  if (replayOffset_ == replay_.size()) {
    replay_.clear();
    replayOffset_ = 0;
    replayParsed_ = false;
  }
  return result;
}

Status DeMuxer::PIMPL::ReopenInput() {
  ZVMAF_LOG_NOTICE(openParams_.logger, "%s: Another Codec on a Known PID: Opening the Input Again.\n",
                   ZVMAF_DEMUXER_TAG);
  threadCond_.Lock();
  reopenPending_ = false;
  reopening_ = true;
  const bool wasOpen = open_;
  CloseFFMPEDeMuxer();
  open_ = wasOpen;
  reopened_ = true;
  openParams_.streamType = mp::STREAM_TYPE_MPEG2TS;
  Status status = OpenFFMPEGDeMuxer();
  if (!deMuxerOpened_ && status == STATUS_SUCCESS) status = STATUS_IO_ERROR;
  reopening_ = false;
  threadCond_.UnLock();
  return status;
}

int DeMuxer::PIMPL::ReadAcrossSilence(uint8_t* buffer, int size) {
  // FFmpeg reads again after an end (its end-of-input test does) before it gives up: the
  // answer stands until the demuxer's loop has taken it.
  if (idleEnded_) return AVERROR_EOF;
  if (idleInterrupted_) return AVERROR_EXIT;
  // What the timed reads have waited so far without a byte.
  int64_t silentMS = 0;
  for (;;) {
    const int64_t result = openParams_.timedReadCB(buffer, size, openParams_.idleFlushMS);
    if (result != 0) {
      if (result < 0) return TakeRead(buffer, size, result);
      idleFlushed_ = false;
      NoteInputBreaks(openParams_.readBreakCB ? openParams_.readBreakCB() : Reader::BREAK_NONE);
      return TakeRead(buffer, size, result);
    }
    if (CheckInterrupt()) {
      idleInterrupted_ = true;
      return AVERROR_EXIT;
    }
    silentMS += openParams_.idleFlushMS;
    silentMS_ += openParams_.idleFlushMS;
    // A flush costs nothing when the sender only paused between frames; one in the middle
    // of a transport packet would lose its first bytes, and one in the middle of a frame
    // would hand the decoder its first part and lose the rest (a network or FEC stall longer
    // than the wait), so those silences are waited out. A frame still open after a second of
    // silence lost its end (a sender that stopped behind a lost datagram): it goes as it is,
    // and the pictures before it with it.
    const bool frameOpen = psiParser_.PESOpen() && silentMS < kOpenFrameSilenceMS;
    if (!idleFlushed_ && EndsOnAPacket() && !frameOpen) {
      idleFlushed_ = true;
      idleEnded_ = true;
      // FFmpeg hands out each open PES as it is, and skips the rest of it should it come:
      // the pictures after such a rest have lost one before them.
      if (feedPSIParser_) psiParser_.PES().TellEndOfInput();
      return AVERROR_EOF;
    }
  }
}

void DeMuxer::PIMPL::NoteInputBreaks(uint32_t readerBreaks) {
  media::InputBreaks breaks;
  if ((readerBreaks & Reader::BREAK_NEW_SOURCE) != 0) breaks.kinds |= media::InputBreaks::kNewSource;
  if (silentMS_ > 0) {
    breaks.kinds |= media::InputBreaks::kSilence;
    breaks.silenceMS = static_cast<uint32_t>(std::min<int64_t>(silentMS_, UINT32_MAX));
  }
  silentMS_ = 0;
  if (feedPSIParser_) psiParser_.PES().TellBreaks(breaks);
}

bool DeMuxer::PIMPL::TakePacketBreaks(const AVPacket& packet) {
  if (!feedPSIParser_ || packet.stream_index < 0 ||
      static_cast<unsigned>(packet.stream_index) >= avFormatContext_->nb_streams) {
    return false;
  }
  const int32_t pid = avFormatContext_->streams[packet.stream_index]->id;
  bool cut = false;
  media::InputBreaks breaks = psiParser_.PES().TakeBreaks(pid, packet.pos, &cut);
  if (streamsBegun_.insert(pid).second) breaks.kinds |= media::InputBreaks::kNewSource;
  // The held-back PES's marks go with it, or with the next sample of its stream.
  if (breaks.Any()) streamBreaks_[pid].Add(breaks);
  return cut;
}

bool DeMuxer::PIMPL::HandOnWithheld() {
  for (auto held = withheld_.begin(); held != withheld_.end();) {
    std::string rest;
    const PESTracker::Rest state = psiParser_.PES().TakeRest(held->first, rest);
    if (state == PESTracker::Rest::kAwaited) {
      ++held;
      continue;
    }
    SharedPointer<AVPacketBuffer> buffer = held->second;
    held = withheld_.erase(held);
    if (state != PESTracker::Rest::kWhole) continue;
    AVPacket* packet = buffer->GetAVPacket();
    const int size = packet->size;
    if (rest.size() > static_cast<size_t>(INT32_MAX - size) ||
        ffmpeg.av_grow_packet(packet, static_cast<int>(rest.size())) < 0) {
      continue;
    }
    if (!rest.empty()) std::memcpy(packet->data + size, rest.data(), rest.size());
    // FFmpeg took a PES of a given length cut short for a corrupt one.
    packet->flags &= ~AV_PKT_FLAG_CORRUPT;
    provisionalOut_ = false;
    programTracker_->ProcessAVPacketBuffer(buffer);
    return true;
  }
  return false;
}

void DeMuxer::PIMPL::HandOnRead(const SharedPointer<AVPacketBuffer>& packetBuffer) {
  const AVPacket& packet = *packetBuffer->GetAVPacket();
  provisionalOut_ = false;
  if (!TakePacketBreaks(packet)) {
    programTracker_->ProcessAVPacketBuffer(packetBuffer);
    return;
  }
  const AVStream* stream = avFormatContext_->streams[packet.stream_index];
  withheld_[stream->id] = packetBuffer;
  // A picture goes on as far as it came, marked provisional, for the decoder to give out what
  // it holds while the input is silent (the sender may have stopped for good in it).
  SharedPointer<AVPacketBuffer> copy;
  if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && AVPacketBuffer::ReferenceFrom(copy, packet)) {
    provisionalOut_ = true;
    programTracker_->ProcessAVPacketBuffer(copy);
  }
}

void DeMuxer::PIMPL::NoteTail(const uint8_t* data, size_t size) {
  constexpr size_t kCapacity = sizeof(tail_);
  if (size >= kCapacity) {
    std::memcpy(tail_, data + size - kCapacity, kCapacity);
    tailSize_ = kCapacity;
    return;
  }
  const size_t kept = std::min(tailSize_, kCapacity - size);
  std::memmove(tail_, tail_ + tailSize_ - kept, kept);
  std::memcpy(tail_ + kept, data, size);
  tailSize_ = kept + size;
}

bool DeMuxer::PIMPL::EndsOnAPacket() const {
  const auto syncAt = [this](size_t back) { return back <= tailSize_ && tail_[tailSize_ - back] == 0x47; };
  // The sync bytes of the last two packets: 188-byte packets, 192-byte ones (a 4-byte
  // prefix before each sync byte) and 204-byte ones (16 check bytes after each packet).
  return (syncAt(188) && (syncAt(376) || syncAt(380))) || (syncAt(204) && syncAt(408));
}

int DeMuxer::PIMPL::ReadFromReader(uint8_t* buffer, int size) {
  const int64_t result = openParams_.zvReader->Read(buffer, static_cast<size_t>(size));
  if (result > size) {
    ZVMAF_LOG_ERROR(openParams_.logger, "%s: Buffer Overrun Detected.\n", ZVMAF_DEMUXER_TAG);
    return AVERROR(EPERM);
  }
  if (result > 0) {
    ioPosition_ += result;
    ClearIOErrorState(avIOContext_);
    NoteInputBreaks(openParams_.zvReader->TakeReadBreak());
    if (feedPSIParser_) psiParser_.Feed(buffer, static_cast<size_t>(result));
    return static_cast<int>(result);
  }
  const bool print = RateLimitedRead();
  if (result == 0) {
    if (print) ZVMAF_PLAIN_PRINTF("%s:FFMPEGZVReader: Read Returned 0.\n", ZVMAF_DEMUXER_TAG);
    return AVERROR(EPERM);
  }
  switch (openParams_.zvReader->GetStatus()) {
    case STATUS_EOS:
      if (print) ZVMAF_PLAIN_PRINTF("%s:FFMPEGZVReader: Reader Reached EOS.\n", ZVMAF_DEMUXER_TAG);
      if (avIOContext_ != nullptr) {
        avIOContext_->error = -1;
        avIOContext_->eof_reached = 1;
      }
      return AVERROR(EPERM);
    case STATUS_IO_ERROR:
      if (print) {
        ZVMAF_PLAIN_PRINTF("%s:FFMPEGZVReader: Reader IOError.\n", ZVMAF_DEMUXER_TAG);
        Logger::PrintF(openParams_.logger, Logger::LEVEL_NOTICE, "%s:FFMPEGZVReader: Reader IOError.\n",
                       ZVMAF_DEMUXER_TAG);
      }
      if (avIOContext_ != nullptr) avIOContext_->error = -1;
      return AVERROR(EPERM);
    case STATUS_INTERRUPTED:
      if (print) ZVMAF_PLAIN_PRINTF("%s:FFMPEGZVReader: Reader Interrupted.\n", ZVMAF_DEMUXER_TAG);
      if (avIOContext_ != nullptr) avIOContext_->error = -1;
      return AVERROR(EINTR);
    case STATUS_TIMEDOUT:
      if (print) ZVMAF_ERROR_PRINTF("%s:FFMPEGZVReader: UnExpected Read Results.\n", ZVMAF_DEMUXER_TAG);
      if (avIOContext_ != nullptr) avIOContext_->error = -1;
      return 0;
    default:
      if (print) ZVMAF_ERROR_PRINTF("%s:FFMPEGZVReader: UnExpected Read Results.\n", ZVMAF_DEMUXER_TAG);
      if (avIOContext_ != nullptr) avIOContext_->error = -1;
      return AVERROR(EPERM);
  }
}

// FFmpeg's own protocol decides what a read of its address gives: bytes, its end, or the
// error FFmpeg would have met itself.
int DeMuxer::PIMPL::ReadFromTap(uint8_t* buffer, int size) {
  const int result = ffmpeg.avio_read_partial(tapIOContext_, buffer, size);
  if (result > 0) {
    ioPosition_ += result;
    if (feedPSIParser_) psiParser_.Feed(buffer, static_cast<size_t>(result));
    return result;
  }
  return result == 0 ? AVERROR_EOF : result;
}

// Whether FFmpeg would open the address as a byte stream of its own protocols (a file, http,
// udp ...) rather than hand it to a format that opens it itself (rtp, rtsp, image sequences):
// the test FFmpeg's own open makes, on the name alone.
bool DeMuxer::PIMPL::OpensAByteStream(const std::string& address, const AVInputFormat* inputFormat) {
  if (inputFormat != nullptr) return (inputFormat->flags & AVFMT_NOFILE) == 0;
  AVProbeData byName{};
  byName.filename = address.c_str();
  int score = AVPROBE_SCORE_RETRY;
  return ffmpeg.av_probe_input_format2(&byName, 0, &score) == nullptr;
}

int DeMuxer::PIMPL::OpenTap(const std::string& address, AVDictionary** options) {
  return ffmpeg.avio_open2(&tapIOContext_, address.c_str(), AVIO_FLAG_READ, &avFormatContext_->interrupt_callback,
                           options);
}

void DeMuxer::PIMPL::Repositioned(int64_t offset, int whence, int64_t position) {
  if (position < 0) return;
  // Asked where it is, a reader answers in its own terms; only a seek FFmpeg asked to go
  // elsewhere is a jump.
  const bool jumped = !(whence == SEEK_CUR && offset == 0) && !(whence == SEEK_SET && offset == ioPosition_);
  if (jumped) {
    psiParser_.ForgetStreamTypes();
    seenStreamTypeChanges_ = psiParser_.GetStreamTypeChangeCount();
    // FFmpeg reads from `position` now (a probe's rewind to the start reads the same bytes
    // again): its packets' positions are counted from there, and no PES goes on across the
    // jump (one open at a file's end, read for its length, is none of the bytes after it).
    psiParser_.PES().Restart(psiParser_.GetBytes(), position);
  }
  ioPosition_ = position;
}

int64_t DeMuxer::PIMPL::Seek(int64_t offset, int whence) {
  const bool force = (whence & AVSEEK_FORCE) != 0;
  const int w = whence & ~AVSEEK_FORCE;
  // Opened again in the middle of the source, FFmpeg's positions start at the new open: the
  // source's own would take it elsewhere.
  if (reopened_) {
    if ((w == SEEK_CUR && offset == 0) || (w == SEEK_SET && offset == ioPosition_)) return ioPosition_;
    return w == AVSEEK_SIZE ? -1 : AVERROR(ENOSYS);
  }
  if (tapIOContext_ != nullptr && !openParams_.seekCB) {
    if (avIOContext_ != nullptr) avIOContext_->eof_reached = 0;
    if (w == AVSEEK_SIZE) return ffmpeg.avio_size(tapIOContext_);
    const int64_t r = ffmpeg.avio_seek(tapIOContext_, offset, whence);
    Repositioned(offset, w, r);
    return r;
  }
  if (w == AVSEEK_SIZE) return -1;
  if (force) ZVMAF_ERROR_PRINTF("%s: AVSEEK_FORCE Requested. Not Yet Supported.\n", ZVMAF_DEMUXER_TAG);
  if (avIOContext_ != nullptr) avIOContext_->eof_reached = 0;
  if (openParams_.seekCB) {
    const int64_t r = openParams_.seekCB(offset, w);
    Repositioned(offset, w, r);
    return r;
  }
  if (openParams_.zvReader.HasObject()) {
    const int64_t r = openParams_.zvReader->Seek(offset, w);
    Repositioned(offset, w, r);
    ZVMAF_PLAIN_PRINTF("%s:FFMPEGZVReader: Seek(offset=%lld, wence=%d) = %lld.\n", ZVMAF_DEMUXER_TAG,
                       static_cast<long long>(offset), w, static_cast<long long>(r));
    return r;
  }
  if ((w == SEEK_CUR && offset == 0) || w == SEEK_END || (w == SEEK_SET && offset == ioPosition_)) return ioPosition_;
  ZVMAF_ERROR_PRINTF("%s: DeMuxer Attempting Seek. No Seek Callback Defined.\n", ZVMAF_DEMUXER_TAG);
  return AVERROR(ENOSYS);
}

// ---- The worker

void DeMuxer::PIMPL::DeMuxerThreadFunction() {
  ZVMAF_PLAIN_PRINTF("%s: DeMuxer Thread (%lld:%lld) Started.\n", ZVMAF_DEMUXER_TAG,
                     static_cast<long long>(Thread::GetProcessID()),
                     static_cast<long long>(Thread::GetThreadID()));
  threadCond_.Lock();
  threadState_ = THREAD_STATE_STOPPED;
  threadCond_.Broadcast();
  while (threadState_ != THREAD_STATE_SHUTDOWN) {
    const int32_t command = GetThreadCommand();
    switch (command) {
      case ThreadCommand::THREAD_COMMAND_UNSET: break;
      case ThreadCommand::THREAD_COMMAND_START:
        threadState_ = THREAD_STATE_RUNNING;
        if (outputState_ == OUTPUT_STATE_EOS) outputState_ = OUTPUT_STATE_EMPTY;
        // A stopped read leaves FFmpeg's custom I/O marked failed; the new start reads on.
        ClearInputErrorState();
        break;
      case ThreadCommand::THREAD_COMMAND_STOP: threadState_ = THREAD_STATE_STOPPED; break;
      case ThreadCommand::THREAD_COMMAND_SHUTDOWN: threadState_ = THREAD_STATE_SHUTDOWN; break;
      default:
        ZVMAF_ERROR_PRINTF("%s: UnSupported Command.\n", ZVMAF_DEMUXER_TAG);
        threadState_ = THREAD_STATE_SHUTDOWN;
        break;
    }
    if (GetThreadCommand() != ThreadCommand::THREAD_COMMAND_UNSET) {
      ZVMAF_ASSERT(threadCond_.IHoldLock());
      threadCommand_.Set(ThreadCommand::THREAD_COMMAND_UNSET);
      threadCond_.Broadcast();
    }
    switch (threadState_) {
      case THREAD_STATE_STOPPED: threadCond_.Wait(); break;
      case THREAD_STATE_SHUTDOWN: break;
      case THREAD_STATE_RUNNING:
        if (!deMuxerOpened_) {
          ZVMAF_PLAIN_PRINTF("%s: DeMuxer Thread (%lld:%lld) Stream Open Error.\n", ZVMAF_DEMUXER_TAG,
                             static_cast<long long>(Thread::GetProcessID()),
                             static_cast<long long>(Thread::GetThreadID()));
          outputState_ = OUTPUT_STATE_OPEN_ERROR;
          threadState_ = THREAD_STATE_STOPPED;
          threadCond_.Broadcast();
          if (openParams_.outputCB) openParams_.outputCB(emptySample_, STATUS_IO_ERROR);
        } else if (outputState_ == OUTPUT_STATE_EMPTY) {
          const Status status = ProduceBitStream();
          if (status == STATUS_EOS) {
            ZVMAF_PLAIN_PRINTF("%s: DeMuxer Thread (%lld:%lld) Reached EOS.\n", ZVMAF_DEMUXER_TAG,
                               static_cast<long long>(Thread::GetProcessID()),
                               static_cast<long long>(Thread::GetThreadID()));
            threadState_ = THREAD_STATE_STOPPED;
            // Straight to the next pass: a command that came during the read is served first.
            continue;
          }
          if (status != STATUS_SUCCESS) threadCond_.TimedWait(2);
        } else if (GetThreadCommand() == ThreadCommand::THREAD_COMMAND_UNSET) {
          threadCond_.Wait();
        }
        break;
      default:
        ZVMAF_ERROR_PRINTF("%s: UnSupported ThreadState.\n", ZVMAF_DEMUXER_TAG);
        threadState_ = THREAD_STATE_SHUTDOWN;
        break;
    }
  }
  outputState_ = OUTPUT_STATE_UNSET;
  ZVMAF_PLAIN_PRINTF("%s: DeMuxer Thread (%lld:%lld) Stopped.\n", ZVMAF_DEMUXER_TAG,
                     static_cast<long long>(Thread::GetProcessID()),
                     static_cast<long long>(Thread::GetThreadID()));
  threadState_ = THREAD_STATE_SHUTDOWN;
  threadCond_.Broadcast();
  threadCond_.UnLock();
}

Status DeMuxer::PIMPL::ProduceBitStream() {
  ZVMAF_ASSERT(threadCond_.IHoldLock());
  switch (outputState_) {
    case OUTPUT_STATE_READY: return STATUS_SUCCESS;
    case OUTPUT_STATE_OPEN_ERROR: return STATUS_IO_ERROR;
    case OUTPUT_STATE_EMPTY:
    case OUTPUT_STATE_EOS: break;
    default:
      ZVMAF_LOG_ERROR(openParams_.logger, "%s: GetBitStream: InValid State.\n", ZVMAF_DEMUXER_TAG);
      return STATUS_INVALID_STATE;
  }
  media::Sample sample;
  threadCond_.UnLock();
  const Status status = GetBitStreamActual(sample);
  if (sample.GetKind() != 0) ioTracker_.UpdateProcessOperation(sample);
  threadCond_.Lock();
  if (status == STATUS_EOS) {
    ZVMAF_ASSERT_TEXT(sample.GetKind() == media::Sample::KIND_UNSET,
                      "tOutputSample->GetType() == ::zvmaf::media::Sample::TYPE_UNSET");
    if (openParams_.outputCB) openParams_.outputCB(emptySample_, STATUS_EOS);
    outputState_ = OUTPUT_STATE_EOS;
  } else if (status == STATUS_SUCCESS) {
    ZVMAF_ASSERT_TEXT(sample.GetKind() != media::Sample::KIND_UNSET,
                      "tOutputSample->GetType() != ::zvmaf::media::Sample::TYPE_UNSET");
    if (openParams_.outputCB) {
      openParams_.outputCB(sample, STATUS_SUCCESS);
      outputState_ = OUTPUT_STATE_EMPTY;
    } else {
      outputSamples_.Push(sample);
      outputState_ = outputSamples_.Full() ? OUTPUT_STATE_READY : OUTPUT_STATE_EMPTY;
    }
  }
  threadCond_.Broadcast();
  return status;
}

Status DeMuxer::PIMPL::GetBitStreamActual(media::Sample& sample) {
  ZVMAF_ASSERT(avFormatContext_ != NULL);
  FormatFields* fields = AttachFormatFields(avFormatContext_);
  ++fields->qv_seq_no;
  media::MutableSample read;
  const Status status = GetBitStreamActual2(read);
  sample = media::Sample(read);
  return status;
}

void DeMuxer::PIMPL::CountInput(const AVPacket* packet) {
  if (avFormatContext_->pb == nullptr) return;
  const bool hasData = packet->data != nullptr && packet->size > 0;
  if (hasData) packetBytes_ += static_cast<uint64_t>(packet->size);
  const int64_t n = QVAVFormat_GetBytesRead(avFormatContext_);
  if (n > 0 && n > lastBytesRead_) {
    AddInputBytes(static_cast<uint64_t>(n - lastBytesRead_));
    lastBytesRead_ = n;
    if (inputActivity_ < 10) ++inputActivity_;
    return;
  }
  if (n > 0) lastBytesRead_ = n;
  bool count = false;
  if (inputActivity_ < 1) {
    count = true;
  } else if (--inputActivity_ == 0) {
    count = true;
  }
  if (count && hasData && packetBytes_ > countedInputBytes_) AddInputBytes(packetBytes_ - countedInputBytes_);
}

void DeMuxer::PIMPL::AddInputBytes(uint64_t bytes) {
  countedInputBytes_ += bytes;
  ioTracker_.AddInputBytes(bytes);
}

Status DeMuxer::PIMPL::GetBitStreamActual2(media::MutableSample& sample) {
  const Private::LibraryLogScope libraryLog;
  sample.reset();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!threadCond_.IHoldLock());
  ZVMAF_ASSERT(deMuxerOpened_);
  ZVMAF_ASSERT(avFormatContext_ != NULL);
  FormatFields* fields = AttachFormatFields(avFormatContext_);
  for (;;) {
    if (CheckInterrupt()) {
      const uint64_t before = interruptLogCount_;
      IncrementWrap(interruptLogCount_, 0);
      if (before == 0 || interruptLogTimer_.GetElapsedTimeS() > 9) {
        interruptLogTimer_.Reset();
        ZVMAF_LOG_ERROR(openParams_.logger, "%s: Interrupt Signaled While Reading Input.\n",
                        ZVMAF_DEMUXER_TAG);
      }
      return STATUS_INTERRUPTED;
    }
    if (programTracker_->GetOutput(sample)) {
      if (provisionalOut_ && sample.IsMediaSample()) {
        provisionalOut_ = false;
        media::AddInputBreaks(sample, media::InputBreaks{media::InputBreaks::kProvisional, 0});
        return STATUS_SUCCESS;
      }
      if (!streamBreaks_.empty() && sample.IsMediaSample()) {
        const auto breaks = streamBreaks_.find(sample.GetPID());
        if (breaks != streamBreaks_.end()) {
          media::AddInputBreaks(sample, breaks->second);
          streamBreaks_.erase(breaks);
        }
      }
      return STATUS_SUCCESS;
    }
    if (!withheld_.empty() && HandOnWithheld()) continue;
    if (readAhead_.HasObject()) {
      const SharedPointer<AVPacketBuffer> read = readAhead_;
      readAhead_.reset();
      HandOnRead(read);
      continue;
    }
    SharedPointer<AVPacketBuffer> packetBuffer;
    if (!AVPacketBuffer::Create(packetBuffer)) {
      ZVMAF_LOG_NOTICE(openParams_.logger, "%s: Creating AVPacketBuffer.\n", ZVMAF_DEMUXER_TAG);
      return STATUS_INSUFFICIENT_MEMORY;
    }
    AVPacket* packet = packetBuffer->GetAVPacket();
    ++fields->qv_seq_no_alt;
    int result = ffmpeg.av_read_frame(avFormatContext_, packet);
    int reads = 1;
    CountInput(packet);
    while (result == AVERROR(EAGAIN) && reads <= 99) {
      if (CheckInterrupt()) {
        ZVMAF_LOG_NOTICE(openParams_.logger, "%s: Interrupt Signaled While Reading Input.\n",
                         ZVMAF_DEMUXER_TAG);
        return STATUS_INTERRUPTED;
      }
      result = ffmpeg.av_read_frame(avFormatContext_, packet);
      ++reads;
      CountInput(packet);
    }
    if (result != 0 && reads > 99) {
      ZVMAF_LOG_NOTICE(openParams_.logger, "%s: Retry Counter Exceed Maximum. Assuming EOS.\n",
                       ZVMAF_DEMUXER_TAG);
      return STATUS_EOS;
    }
    if (result == AVERROR_EOF && reopenPending_) {
      const Status reopened = ReopenInput();
      if (reopened != STATUS_SUCCESS) return reopened;
      fields = AttachFormatFields(avFormatContext_);
      continue;
    }
    if (result == AVERROR_EOF && flushPending_) {
      // FFmpeg has handed out the frames it held before the table; the held read goes on.
      flushPending_ = false;
      ClearInputErrorState();
      continue;
    }
    if (result == AVERROR_EOF && idleEnded_) {
      // Only the input's silence: FFmpeg has handed out what it held, and the same context
      // reads on once data comes again.
      ClearInputErrorState();
      continue;
    }
    if (result != 0 && idleInterrupted_) {
      // A wait for the silent input was called off: no end of the stream, the next start
      // reads on.
      ClearInputErrorState();
      return STATUS_INTERRUPTED;
    }
    if (result != 0) {
      const std::string error = Private::AVErrorToString(result);
      if (loopsToGo_ == 0) {
        if (RateLimitedRead()) {
          ZVMAF_LOG_ERROR(openParams_.logger, "%s: Error '%s' Reading Input Stream. Asserting EOS.\n",
                          ZVMAF_DEMUXER_TAG, error.c_str());
        }
        return STATUS_EOS;
      }
      ZVMAF_LOG_NOTICE(openParams_.logger, "%s: Rewinding Stream to first Keyframe (%d loops to go).\n",
                       ZVMAF_DEMUXER_TAG, loopsToGo_);
      const int seek = ffmpeg.av_seek_frame(avFormatContext_, -1, 0, AVSEEK_FLAG_BACKWARD);
      if (seek < 0) {
        ZVMAF_LOG_ERROR(openParams_.logger, "%s: Error '%s' Rewinding the Stream.\n", ZVMAF_DEMUXER_TAG,
                        Private::AVErrorToString(seek).c_str());
        ZVMAF_LOG_ERROR(openParams_.logger, "%s: Error '%s' Reading Input Stream. Asserting EOS.\n",
                        ZVMAF_DEMUXER_TAG, error.c_str());
        return STATUS_EOS;
      }
      if (loopsToGo_ > 0) --loopsToGo_;
      flushedThrough_ = -1;
      ClearInputErrorState();
      continue;
    }
    if (packet->data == nullptr || packet->size <= 0) continue;
    if (avFormatContext_->pb == nullptr) ioTracker_.AddInputBytes(static_cast<uint64_t>(packet->size));
    if (avFormatContext_->iformat != nullptr && (avFormatContext_->iformat->flags & AVFMT_NOTIMESTAMPS) != 0 &&
        packet->stream_index >= 0 && static_cast<unsigned>(packet->stream_index) < avFormatContext_->nb_streams) {
      const AVRational microseconds{1, 1000000};
      const int64_t now = ffmpeg.av_rescale_q(Timer::GetMicroSeconds(1), microseconds,
                                              avFormatContext_->streams[packet->stream_index]->time_base);
      packet->pts = now;
      packet->dts = now;
    }
    // The bytes read may have brought the rest of a PES held back: it goes before the packet.
    if (!withheld_.empty() && HandOnWithheld()) {
      readAhead_ = packetBuffer;
      continue;
    }
    HandOnRead(packetBuffer);
  }
}

// ---- The public object

DeMuxer::DeMuxer() { ConstructorInit(); }

void DeMuxer::ConstructorInit() {
  mutex_.ConstructorInit();
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

DeMuxer::~DeMuxer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  CloseActual();
  magic_ = 0;
}

Status DeMuxer::CloseActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  pimpl_.reset();
  return STATUS_SUCCESS;
}

Status DeMuxer::Create(SharedPointer<DeMuxer>& deMuxer, const OpenParams& params) {
  SharedPointer<DeMuxer> made(new DeMuxer());
  if (!made.HasObject()) {
    deMuxer.reset();
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = made->Open(params);
  if (status != STATUS_SUCCESS) {
    deMuxer.reset();
    return status;
  }
  deMuxer = made;
  return STATUS_SUCCESS;
}

Status DeMuxer::Create(SharedPointer<DeMuxer>& deMuxer, const media::DeMuxer::OpenParams& params) {
  return Create(deMuxer, OpenParams(params));
}

Status DeMuxer::Create(SharedPointer<media::DeMuxer>& deMuxer, const OpenParams& params) {
  SharedPointer<DeMuxer> made;
  const Status status = Create(made, params);
  if (status != STATUS_SUCCESS) {
    deMuxer.reset();
    return status;
  }
  if (!made.HasObject()) {
    ZVMAF_ERROR_PRINTF("UnExpected Create() Result.\n");
    deMuxer.reset();
    return STATUS_INVALID_STATE;
  }
  deMuxer = made;
  return STATUS_SUCCESS;
}

Status DeMuxer::Create(SharedPointer<media::DeMuxer>& deMuxer, const media::DeMuxer::OpenParams& params) {
  return Create(deMuxer, OpenParams(params));
}

Status DeMuxer::Open(const OpenParams& params) {
  Mutex::LockGuard lock(mutex_);
  CloseActual();
  ZVMAF_ASSERT(pimpl_.Get() == NULL);
  pimpl_.reset(new PIMPL());
  ZVMAF_ASSERT(pimpl_.Get() != NULL);
  const Status status = pimpl_->Open(params);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Opening DeMuxer.\n", ZVMAF_DEMUXER_TAG, StatusToCString(status));
    CloseActual();
  }
  return status;
}

Status DeMuxer::Open(const media::DeMuxer::OpenParams& params) { return Open(OpenParams(params)); }

Status DeMuxer::Close() {
  Mutex::LockGuard lock(mutex_);
  return CloseActual();
}

Status DeMuxer::Start() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Start() : STATUS_UNOPENED;
}

Status DeMuxer::Stop() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Stop() : STATUS_UNOPENED;
}

Status DeMuxer::Flush() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->Flush() : STATUS_UNOPENED;
}

Status DeMuxer::SetTimePosition(int64_t position) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->SetTimePosition(position) : STATUS_UNOPENED;
}

Status DeMuxer::GetBitStream(media::Sample& output, int64_t timeoutMS) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) {
    output.reset();
    return STATUS_UNOPENED;
  }
  return pimpl_->GetBitStream(output, timeoutMS);
}

int32_t DeMuxer::GetSourceKind() const {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetSourceKind() : 0;
}

bool DeMuxer::ProbedBriefly() const {
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() && pimpl_->ProbedBriefly();
}

}  // namespace FFMPEG
}  // namespace zvmaf
