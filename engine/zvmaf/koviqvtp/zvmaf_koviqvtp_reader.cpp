#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"

#include <algorithm>
#include <cstring>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_buffer.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/io/zvmaf_socketio_reader.h"
#include "zvmaf/io/zvmaf_unreadable_packets.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_crypto.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_fec.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_utils.h"

namespace zvmaf {
namespace koviqvtp {

namespace {

constexpr char kReaderTag[] = "ZVMAF:KOVIQVTP:Reader";
// A silence lets the held groups out once it lasts longer than a group takes to arrive, and
// never sooner than a second: a sender's pause inside a group (an encoder's or a relay's
// stall) is not the end of its stream, and the group's parity is still to come.
constexpr int64_t kMinSilenceMS = 1000;
constexpr int64_t kMaxSilenceMS = 5000;
// The cipher's block: a sender's key pads every chunk to whole blocks.
constexpr uint32_t kCipherBlock = 16;
// Packets the key must fail in a row before a wrong key is named; a sender with another key
// fails every padded packet it sends.
constexpr int kUnreadableBeforeReport = 3;

// Whether the `pad` bytes at the end of a decrypted payload are the ones its sender's cipher
// appended: each holds the count itself. A wrong key decrypts them to noise.
bool PaddingHolds(const uint8_t* payload, uint64_t size, uint8_t pad) {
  if (pad == 0 || pad > size) return false;
  return std::all_of(payload + size - pad, payload + size, [pad](uint8_t byte) { return byte == pad; });
}

}  // namespace

// The open reader; it is also the output handle the reader lends out.
class Reader::PIMPL : public ::zvmaf::Reader::OutputHandle {
 public:
  explicit PIMPL(const SharedPointer<Clock>& clock) : clock_(clock) {}
  ~PIMPL() override;
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;

  Status Open(const OpenParams& params);
  // The next delivered packet, waiting for datagrams at most `waitMS` of the clock (negative:
  // without limit); null when the read failed, was interrupted or (timedOut_) found nothing.
  const OutputHandle* ReadNext(int64_t waitMS);
  // One datagram into the decoder, and at most one packet out of it.
  Status Process(const OutputHandle* datagram);
  // Gives back the packet handed out last.
  void GiveBack();
  // Gives back the packet handed out last and takes the next ready one, if any.
  Status TakeReady();
  // The socket reader gives its datagrams again from the first: the groups are put together
  // anew from them.
  void StartAgain();
  // The next packet a silence released (draining_), or the release of what the decoder
  // holds back when a timed read found no datagram; null when nothing was held.
  const OutputHandle* TakeReleased();
  bool Interrupted() const { return params_.interruptCB && params_.interruptCB(); }
  // Notes the arrival of a datagram and, from its group number, the span of a group.
  void NoteArrival(const OutputHandle* datagram);
  // Whether a delivered packet could be read with the key given, for a packet that tells (one
  // with padding, or, with a key, one that no key encrypted). A run of packets that could not
  // names the key as the cause; they are handed on all the same, as they always were.
  void JudgeKey(bool readable);
  // Whether the socket has been silent long enough for the held groups to go out whole.
  bool SilentForGood() const {
    const int64_t bound = std::clamp(groupSpanMS_, kMinSilenceMS, kMaxSilenceMS);
    return lastDatagramMS_ < 0 || clock_->NowMS() - lastDatagramMS_ > bound;
  }
  Status HandleStatus() const {
    if (Interrupted()) return STATUS_INTERRUPTED;
    if (timedOut_) return STATUS_TIMEDOUT;
    return GetDataSize() == 0 ? STATUS_AGAIN : STATUS_SUCCESS;
  }

  const uint8_t* GetDataPointer() const override;
  int64_t GetDataSize() const override;
  int64_t GetOffset() const override { return GetDataSize() == 0 ? -1 : 0; }

  const SharedPointer<Clock> clock_;
  OpenParams params_;
  SharedPointer<SocketIO::Reader> socketReader_;
  FecGroupDecoder decoder_;
  FecPacket* current_ = nullptr;
  // The last timed read found no packet in its time.
  bool timedOut_ = false;
  // A silence released the packets the decoder held back; they are handed out before the
  // next datagram is waited for.
  bool draining_ = false;
  // When the last datagram came, and how long the last whole group took from its first
  // datagram to the next group's (0 until one was seen), on clock_.
  int64_t lastDatagramMS_ = -1;
  int lastGroup_ = -1;
  int64_t groupStartMS_ = -1;
  int64_t groupSpanMS_ = 0;
  SharedPointer<Buffer::Realloc> outputBuffer_;
  SharedPointer<Crypto> crypto_;
  UnreadablePackets unreadable_{kUnreadableBeforeReport};
  // A datagram of another sender came (the socket reader's break): the packets the decoder
  // held of the one before go out first, and the packet after them begins the break.
  // `breakAfter_` counts the packets still to go before it; readBreak_ is the break before
  // the packet handed out last, until it is taken.
  bool breakPending_ = false;
  uint32_t breakAfter_ = 0;
  uint32_t readBreak_ = ::zvmaf::Reader::BREAK_NONE;
  // The reader's; the handle base keeps its own.
  uint32_t magic_ = Reader::MAGIC;

 private:
  void Release() {
    socketReader_.reset();
    crypto_.reset();
    outputBuffer_.reset();
  }
};

// ---- open parameters ----------------------------------------------------------------------

Reader::OpenParams::OpenParams(const ::zvmaf::Reader::OpenParams& params)
    : ::zvmaf::Reader::OpenParams(params) {
  ConstructorInit();
}

Reader::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Reader::OpenParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ::zvmaf::Reader::OpenParams::ConstructorInit();
}

// ---- the open reader ----------------------------------------------------------------------

Reader::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == Reader::MAGIC);
  // The socket reader goes first: nothing arrives while the records are freed.
  Release();
  decoder_.Destroy();
  current_ = nullptr;
  magic_ = 0;
}

Status Reader::PIMPL::Open(const OpenParams& params) {
  params_ = params;
  decoder_.SetLog(params_.logger, clock_);
  proto::ParsedURI parsed;
  if (!params_.NormalizeAndParseParams(parsed)) {
    ZVMAF_LOG_ERROR(params_.logger, "%s: Parsing URL '%s'.\n", kReaderTag, PrintableURL(params.url).c_str());
    Release();
    return STATUS_ERROR;
  }
  std::string socketURL;
  if (!ComposeSocketURL(parsed, socketURL)) {
    ZVMAF_LOG_ERROR(params_.logger, "%s: Recomposing URL '%s'.\n", kReaderTag,
                    PrintableURL(params_.url).c_str());
    Release();
    return STATUS_ERROR;
  }
  socketReader_.reset(new SocketIO::Reader(clock_));
  ZVMAF_ASSERT_TEXT(socketReader_.HasObject(), "reader.HasObject()");
  ::zvmaf::Reader::OpenParams socketParams(params_);
  socketParams.url = socketURL;
  const Status opened = socketReader_->Open(socketParams);
  if (opened != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(params_.logger, "%s: Error '%s' Opening SocketIO Reader.\n", kReaderTag,
                    StatusToCString(opened));
    Release();
    return opened;
  }
  if (params_.key.empty()) return STATUS_SUCCESS;
  if (!Crypto::CreateWithOutput(crypto_, outputBuffer_, params_.key, Crypto::CIPHER_MODE_DECRYPT)) {
    ZVMAF_LOG_ERROR(params_.logger, "%s: Error Creating Crypto module.\n", kReaderTag);
    Release();
    return STATUS_ERROR;
  }
  return STATUS_SUCCESS;
}

const ::zvmaf::Reader::OutputHandle* Reader::PIMPL::ReadNext(int64_t waitMS) {
  timedOut_ = false;
  if (!socketReader_.HasObject()) return nullptr;
  if (draining_) {
    if (const OutputHandle* released = TakeReleased()) return released;
  }
  // The wait is for datagrams, not for packets: while datagrams come, a group that holds its
  // packets back for parity is waited out as Read does, and only a silence of `waitMS` on the
  // socket ends the read, releasing what the groups hold.
  int64_t deadlineMS = waitMS >= 0 ? clock_->NowMS() + waitMS : -1;
  while (!Interrupted()) {
    const OutputHandle* datagram = nullptr;
    if (waitMS < 0) {
      datagram = socketReader_->Read();
    } else {
      datagram = socketReader_->ReadWithin(std::max<int64_t>(deadlineMS - clock_->NowMS(), 0));
      if (datagram == nullptr && socketReader_->GetStatus() == STATUS_TIMEDOUT) {
        // A pause shorter than the silence bound keeps the groups back for the datagrams
        // still to come; the caller only hears that nothing came in its time.
        if (!SilentForGood()) {
          timedOut_ = true;
          return nullptr;
        }
        // The sender fell silent: what the decoder holds back for repair or order is all
        // that will come of it, so it goes out now instead of when the next sender's
        // datagrams push it out.
        decoder_.ReleaseHeld();
        draining_ = true;
        if (const OutputHandle* released = TakeReleased()) return released;
        timedOut_ = true;
        return nullptr;
      }
    }
    if (waitMS >= 0 && datagram != nullptr) deadlineMS = clock_->NowMS() + waitMS;
    const Status status = Process(datagram);
    if (status == STATUS_AGAIN) continue;
    return status == STATUS_SUCCESS ? this : nullptr;
  }
  return nullptr;
}

void Reader::PIMPL::GiveBack() {
  if (current_ != nullptr) {
    decoder_.RecycleIfUnlisted(current_);
    current_ = nullptr;
  }
  if (outputBuffer_.HasObject()) outputBuffer_->Resize(0, false);
}

void Reader::PIMPL::StartAgain() {
  GiveBack();
  decoder_.Init();
  timedOut_ = false;
  draining_ = false;
  lastDatagramMS_ = -1;
  lastGroup_ = -1;
  groupStartMS_ = -1;
  groupSpanMS_ = 0;
  breakPending_ = false;
  breakAfter_ = 0;
  readBreak_ = BREAK_NONE;
}

const ::zvmaf::Reader::OutputHandle* Reader::PIMPL::TakeReleased() {
  if (TakeReady() == STATUS_SUCCESS) return this;
  draining_ = false;
  return nullptr;
}

void Reader::PIMPL::NoteArrival(const OutputHandle* datagram) {
  const int64_t nowMS = clock_->NowMS();
  lastDatagramMS_ = nowMS;
  if (datagram->GetDataSize() < static_cast<int64_t>(FecPacket::kHeaderSize)) return;
  const int group = datagram->GetDataPointer()[2];
  const int ahead = lastGroup_ < 0 ? 1 : (group - lastGroup_) & 0xff;
  // A late packet of a group already begun changes nothing.
  if (ahead == 0 || ahead >= 128) return;
  // Only the next group in order measures one; a jump (a restarted sender, a stray
  // datagram) starts the measure again.
  if (ahead == 1 && groupStartMS_ >= 0) groupSpanMS_ = nowMS - groupStartMS_;
  lastGroup_ = group;
  groupStartMS_ = nowMS;
}

Status Reader::PIMPL::Process(const OutputHandle* datagram) {
  GiveBack();
  if (datagram == nullptr || datagram->GetDataSize() <= 0) return STATUS_ERROR;
  if (socketReader_->TakeReadBreak() != BREAK_NONE) {
    decoder_.ReleaseHeld();
    breakPending_ = true;
    breakAfter_ = decoder_.GetReadyCount();
  }
  NoteArrival(datagram);
  FecPacket* record = decoder_.GetFreePacket();
  const uint64_t size = static_cast<uint64_t>(datagram->GetDataSize());
  if (size > record->capacity) {
    ZVMAF_LOG_ERROR(params_.logger, "%s: Packet size %llu exceeds FEC packet buffer %d\n", kReaderTag,
                    static_cast<unsigned long long>(size), static_cast<int>(record->capacity));
    decoder_.RecyclePacket(record);
    return STATUS_ERROR;
  }
  std::memcpy(record->wire, datagram->GetDataPointer(), size);
  decoder_.Push(record, static_cast<uint32_t>(size));
  return TakeReady();
}

void Reader::PIMPL::JudgeKey(bool readable) {
  if (readable) {
    unreadable_.Read();
    return;
  }
  if (!unreadable_.Failed(clock_->NowMS())) return;
  const std::string source = socketReader_.HasObject() ? socketReader_->GetSource() : std::string();
  ZVMAF_LOG_ERROR(params_.logger, "%s: %s\n", kReaderTag, UnreadablePackets::Text(source).c_str());
}

Status Reader::PIMPL::TakeReady() {
  GiveBack();
  FecPacket* packet = decoder_.PopReady();
  readBreak_ = BREAK_NONE;
  if (packet != nullptr && breakPending_) {
    if (breakAfter_ == 0) {
      breakPending_ = false;
      readBreak_ = BREAK_NEW_SOURCE;
    } else {
      --breakAfter_;
    }
  }
  if (packet != nullptr) {
    if (crypto_.HasObject()) {
      ZVMAF_ASSERT_TEXT(outputBuffer_.HasObject(), "outputBuffer_.HasObject()");
      const uint32_t payload = packet->length - FecPacket::kHeaderSize;
      if (payload % kCipherBlock != 0) {
        // No key encrypted it (a sender without one): the cipher would refuse it with a line
        // of its own for every packet.
        JudgeKey(false);
      } else if (crypto_->Decrypt(outputBuffer_, packet->Payload(), payload) != STATUS_SUCCESS) {
        ZVMAF_LOG_ERROR(params_.logger, "%s: Error decrypting %d bytes\n", kReaderTag,
                        static_cast<int>(payload));
      } else if (packet->pad != 0) {
        JudgeKey(PaddingHolds(outputBuffer_->GetBufferPtr(), outputBuffer_->GetBufferSize(), packet->pad));
        outputBuffer_->Shrink(packet->pad, false);
      }
      decoder_.RecycleIfUnlisted(packet);
    } else {
      // Only a sender's cipher pads: its packets cannot be read without its key.
      if (packet->pad != 0) JudgeKey(false);
      current_ = packet;
    }
  }
  return HandleStatus();
}

const uint8_t* Reader::PIMPL::GetDataPointer() const {
  if (current_ != nullptr) return current_->Payload();
  if (outputBuffer_.HasObject()) return outputBuffer_->GetBufferPtr();
  return nullptr;
}

int64_t Reader::PIMPL::GetDataSize() const {
  if (current_ != nullptr)
    return static_cast<int64_t>(current_->length) - FecPacket::kHeaderSize - current_->pad;
  if (outputBuffer_.HasObject()) return static_cast<int64_t>(outputBuffer_->GetBufferSize());
  return 0;
}

// ---- the reader ---------------------------------------------------------------------------

bool Reader::Create(SharedPointer<Reader>& out, const SharedPointer<Clock>& clock) {
  out.reset(new Reader(clock));
  return out.HasObject();
}

bool Reader::Create(SharedPointer<Reader>& out, const OpenParams& params, const SharedPointer<Clock>& clock) {
  if (!Create(out, clock)) return false;
  const Status status = out->Open(params);
  if (status == STATUS_SUCCESS) return true;
  ReportOpenFailure(params.logger, kReaderTag, "QVTP Reader", status, &params.url);
  out.reset();
  return false;
}

Reader::Reader(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) { ConstructorInit(); }

void Reader::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.ConstructorInit();
  pimplMutex_.ConstructorInit();
  Mutex::LockGuard guard(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!pimpl_);
}

Reader::~Reader() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  CloseActual();
  ZVMAF_ASSERT(!pimpl_);
  magic_ = 0;
}

void Reader::CloseActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  SharedPointer<PIMPL> closing;
  {
    Mutex::LockGuard guard(pimplMutex_);
    closing.swap(pimpl_);
  }
  // Destroyed here, unless a Close still holds it for a moment.
  closing.reset();
  ZVMAF_ASSERT(!pimpl_);
}

Status Reader::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  params.ConstructorInit();
  Mutex::LockGuard guard(mutex_);
  CloseActual();
  ZVMAF_ASSERT(!pimpl_);
  // Opened before it is shown to Close: an open reader's socket reader stays as it is.
  SharedPointer<PIMPL> opening(new PIMPL(clock_));
  if (!opening.HasObject()) {
    ZVMAF_LOG_ERROR(params.logger, "%s: Allocating Reader.\n", kReaderTag);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = opening->Open(params);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(params.logger, "%s: Error '%s' Opening Reader.\n", kReaderTag, StatusToCString(status));
    return status;
  }
  Mutex::LockGuard pimplGuard(pimplMutex_);
  pimpl_ = opening;
  return status;
}

Status Reader::GetFecStats(FecGroupStats& stats) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  const FecGroupDecoder& d = pimpl_->decoder_;
  stats.mask = FecGroupStats::kLostCount | FecGroupStats::kCorrectionCount | FecGroupStats::kDataPacketCount |
               FecGroupStats::kOutOfOrderCount | FecGroupStats::kRows | FecGroupStats::kColumns;
  stats.lostCount = static_cast<int32_t>(d.GetLostCount());
  stats.correctionCount = static_cast<int32_t>(d.GetCorrectionCount());
  stats.dataPacketCount = static_cast<int32_t>(d.GetDataPacketCount());
  stats.outOfOrderCount = static_cast<int32_t>(d.GetOutOfOrderCount());
  stats.rows = static_cast<int32_t>(d.GetRows());
  stats.columns = static_cast<int32_t>(d.GetColumns());
  return STATUS_SUCCESS;
}

int Reader::GetType() {
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() && pimpl_->socketReader_.HasObject() ? pimpl_->socketReader_->GetType()
                                                                 : TYPE_UNSET;
}

Status Reader::IsOpen() {
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? STATUS_SUCCESS : STATUS_UNOPENED;
}

Status Reader::Start() { return IsOpen(); }

Status Reader::Pause() {
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? STATUS_UNIMPLEMENTED : STATUS_UNOPENED;
}

Status Reader::UnPause() { return Pause(); }

int64_t Reader::Read(void* buffer, size_t size) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return -1;
  const OutputHandle* handle = pimpl_->ReadNext(-1);
  if (handle == nullptr) return -1;
  const int64_t length = handle->GetDataSize();
  if (static_cast<uint64_t>(length) > size) return -1;
  if (length > 0) std::memcpy(buffer, handle->GetDataPointer(), static_cast<size_t>(length));
  return length;
}

int64_t Reader::ReadWithin(void* buffer, size_t size, int64_t waitMS) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return -1;
  const OutputHandle* handle = pimpl_->ReadNext(waitMS);
  if (handle == nullptr) return pimpl_->timedOut_ ? 0 : -1;
  const int64_t length = handle->GetDataSize();
  if (static_cast<uint64_t>(length) > size) return -1;
  if (length > 0) std::memcpy(buffer, handle->GetDataPointer(), static_cast<size_t>(length));
  return length;
}

const ::zvmaf::Reader::OutputHandle* Reader::Read() {
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->ReadNext(-1) : nullptr;
}

Status Reader::ReadNonBlocking(const OutputHandle** outputHandle) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  ZVMAF_ASSERT(outputHandle != NULL);
  *outputHandle = nullptr;
  PIMPL& p = *pimpl_;
  if (!p.socketReader_.HasObject()) return STATUS_UNOPENED;
  p.timedOut_ = false;
  if (p.draining_) {
    if (const OutputHandle* released = p.TakeReleased()) {
      *outputHandle = released;
      return STATUS_SUCCESS;
    }
  }
  const OutputHandle* datagram = nullptr;
  Status status = p.socketReader_->ReadNonBlocking(&datagram);
  if (status != STATUS_SUCCESS) return status;
  status = p.Process(datagram);
  if (status == STATUS_SUCCESS) *outputHandle = pimpl_.Get();
  return status;
}

Status Reader::GetStatus() {
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->HandleStatus() : STATUS_UNOPENED;
}

uint32_t Reader::TakeReadBreak() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return BREAK_NONE;
  const uint32_t breaks = pimpl_->readBreak_;
  pimpl_->readBreak_ = BREAK_NONE;
  return breaks;
}

int64_t Reader::Seek(int64_t offset, int whence) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject() || !pimpl_->socketReader_.HasObject()) return -1;
  const int64_t position = pimpl_->socketReader_->Seek(offset, whence);
  // Back at the first datagram, the decoder would otherwise hand out what it holds of the
  // groups read so far, then take the datagrams coming again for late copies and losses: the
  // stream would come out of order and in part twice.
  if (whence == SEEK_SET && position == 0) pimpl_->StartAgain();
  return position;
}

Status Reader::Close() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    // A blocking read holds mutex_ inside the socket reader's read: stopping the socket
    // reader ends that read at once.
    SharedPointer<PIMPL> open;
    {
      Mutex::LockGuard pimplGuard(pimplMutex_);
      open = pimpl_;
    }
    if (open.HasObject() && open->socketReader_.HasObject()) open->socketReader_->Interrupt();
  }
  Mutex::LockGuard guard(mutex_);
  CloseActual();
  return STATUS_SUCCESS;
}

}  // namespace koviqvtp
}  // namespace zvmaf
