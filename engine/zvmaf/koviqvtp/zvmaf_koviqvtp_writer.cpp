/*
 * Turns written bytes into FEC packets and sends them through a socket session. Writer holds the
 * lock and owns a PIMPL only while it is open; the PIMPL owns the encoder, the session and the
 * optional cipher. Opening prepares the encoder buffers, checks the URL, creates the session,
 * waits for its socket and creates the cipher last. Each chunk then passes through the cipher, the
 * encoder and SendPackets, which drains the encoder before the next chunk goes in. The encoder
 * lives as long as the PIMPL, so its state carries over from one Write to the next.
 */
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_writer.h"

#include <algorithm>

#include "common/zvmaf_uri.pb.h"
#include "iostats/zvmaf_socketio.pb.h"
#include "zvmaf/common/zvmaf_buffer.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/io/zvmaf_socketio_session.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_crypto.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_fec.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_utils.h"

namespace zvmaf {
namespace koviqvtp {

namespace {

constexpr char kWriterTag[] = "ZVMAF:KOVIQVTP:Writer";
// A whole number of cipher blocks, so that an encrypted full chunk keeps its size.
constexpr uint64_t kChunkSize = 1376;
// How long Open waits for the session's socket, and how often it looks.
constexpr int64_t kReadyWaitMS = 1000;
constexpr int64_t kReadyPollMS = 2;

}  // namespace

// What one successful Open acquired, dropped as a whole on close. It takes no lock itself: Writer
// calls it with mutex_ held.
class Writer::PIMPL {
 public:
  explicit PIMPL(const SharedPointer<Clock>& clock) : clock_(clock) { encoder_.Init(); }
  ~PIMPL();
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;

  Status Open(const OpenParams& params);
  Status Write(const uint8_t* data, uint64_t size);

 private:
  Status OpenSteps();
  // Sends what the encoder holds; the first refusal's status, or 0.
  Status SendPackets(uint64_t size);
  void AwaitSocket();
  // Runs after a failed Open and again from the destructor, so each step has to bear being
  // repeated.
  void Release() {
    socketIOSession_.reset();
    crypto_.reset();
    outputBuffer_.reset();
    encoder_.FreeBuffers();
  }

  // Given to the session and also used by AwaitSocket, so one clock governs both.
  const SharedPointer<Clock> clock_;
  OpenParams params_;
  FecGroupEncoder encoder_;
  // Holds the encrypted form of the current chunk and is reused for the next one. It is created
  // together with crypto_, and both stay empty when there is no key.
  SharedPointer<Buffer::Realloc> outputBuffer_;
  SharedPointer<Crypto> crypto_;
  SharedPointer<SocketIO::Session> socketIOSession_;
  // Set from a refused datagram to the next one sent: one line per run of refusals.
  bool failing_ = false;
  // MAGIC while the object lives and 0 once it is destroyed, so that the integrity checks can
  // notice a use after destruction.
  uint32_t magic_ = MAGIC;
};

// ---- open parameters ----------------------------------------------------------------------

Writer::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Sets nothing, despite its name: it only checks the marker, which lets Writer::Open test the
// caller's object before using it.
void Writer::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// ---- the open writer ----------------------------------------------------------------------

Writer::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Release();
  magic_ = 0;
}

Status Writer::PIMPL::Open(const OpenParams& params) {
  params_ = params;
  // OpenSteps returns from many places; releasing here spares each of them its own cleanup.
  const Status status = OpenSteps();
  if (status != STATUS_SUCCESS) Release();
  return status;
}

Status Writer::PIMPL::OpenSteps() {
  if (!encoder_.AllocateBuffers()) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Open", "%s: Initializing FEC Writer.\n", kWriterTag);
    return STATUS_ERROR;
  }
  // Made from the URL as the caller gave it, for the error lines below; those must not print
  // params_.url itself, which may hold the key.
  const std::string printable = PrintableURL(params_.url);
  // The reader's own parameter type does the check, so both ends accept the same URLs. It starts
  // with the caller's key, which is therefore length-checked too and stays in force unless the URL
  // has one.
  Reader::OpenParams urlParams;
  urlParams.url = params_.url;
  urlParams.key = params_.key;
  urlParams.logger = params_.logger;
  proto::ParsedURI parsed;
  if (!urlParams.NormalizeAndParseParams(parsed)) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Open", "%s: Parsing URL '%s'.\n", kWriterTag, printable.c_str());
    return STATUS_ERROR;
  }
  // From here on params_.key is the key in force, from the URL or the caller, and empty means
  // sending unencrypted.
  params_.key = urlParams.key;
  std::string socketURL;
  if (!ComposeSocketURL(parsed, socketURL)) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Open", "%s: Recomposing URL '%s'.\n", kWriterTag, printable.c_str());
    return STATUS_ERROR;
  }
  SocketIO::Session::OpenParams sessionParams;
  sessionParams.logger = params_.logger;
  if (!sessionParams.socketParams.FromURL(socketURL, SocketIO::CONNECTION_MODE_CALLER)) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Open", "%s: '%s' URL Parser Failure.\n", kWriterTag,
                       printable.c_str());
  }
  const int created = SocketIO::Session::Create(socketIOSession_, sessionParams, clock_);
  if (created != STATUS_SUCCESS) {
    // The key pairs are already gone from this URL, but other settings may still be secret, so it
    // is masked as well.
    ZVMAF_LOG_ERROR_IN(params_.logger, "Open", "%s: '%s' Error '%s' Creating SocketIOSession.\n", kWriterTag,
                       PrintableURL(socketURL).c_str(), StatusToCString(static_cast<Status>(created)));
    return static_cast<Status>(created);
  }
  ZVMAF_ASSERT_TEXT(socketIOSession_.HasObject(), "socketIOSession_.HasObject()");
  // Returns nothing: when the wait runs out, the open goes on all the same.
  AwaitSocket();
  // Without a key crypto_ stays empty, which is how Write knows to send the chunks as they are.
  if (params_.key.empty()) return STATUS_SUCCESS;
  if (!Crypto::CreateWithOutput(crypto_, outputBuffer_, params_.key, Crypto::CIPHER_MODE_ENCRYPT)) {
    ZVMAF_LOG_ERROR_IN(params_.logger, "Open", "%s: Error Creating Crypto module.\n", kWriterTag);
    return STATUS_ERROR;
  }
  return STATUS_SUCCESS;
}

// The session makes its socket on its own loop thread; until then it refuses every datagram.
// Waiting here keeps the stream's first packets.
void Writer::PIMPL::AwaitSocket() {
  // Nobody signals this variable; it only gives the clock something to wait on between two looks.
  ConditionalVariable pause;
  pause.ConstructorInit();
  const int64_t deadline = clock_->NowMS() + kReadyWaitMS;
  socketio::proto::SessionStats stats;
  // Ends when the session can no longer give its figures, when it counts a connection, or at the
  // deadline. With a look every 2 ms for 1000 ms that is about 500 looks at most.
  while (socketIOSession_->GetSessionStats(&stats) == STATUS_SUCCESS && stats.conn_accept_counter() == 0 &&
         clock_->NowMS() < deadline) {
    ConditionalVariable::LockGuard guard(pause, true, -1);
    clock_->TimedWait(pause, kReadyPollMS);
  }
}

// Two kinds of failure differ here. A refused datagram is remembered and the remaining chunks
// still go out, while an encryption or encoding error returns at once and leaves the rest of the
// data unsent.
Status Writer::PIMPL::Write(const uint8_t* data, uint64_t size) {
  if (!socketIOSession_.HasObject()) return STATUS_UNOPENED;
  if (size == 0) return STATUS_SUCCESS;
  Status result = STATUS_SUCCESS;
  // The last chunk takes what remains: 3000 bytes go out as 1376, 1376 and 248.
  for (uint64_t offset = 0; offset < size; offset += kChunkSize) {
    const uint64_t chunk = std::min(kChunkSize, size - offset);
    const uint8_t* input = data + offset;
    uint64_t inputSize = chunk;
    uint64_t pad = 0;
    if (crypto_.HasObject()) {
      ZVMAF_ASSERT_TEXT(outputBuffer_.HasObject(), "outputBuffer_.HasObject()");
      const Status encrypted = crypto_->Encrypt(outputBuffer_, input, chunk, &pad);
      if (encrypted != STATUS_SUCCESS) {
        ZVMAF_LOG_ERROR(params_.logger, "%s: Error encrypting %llu bytes\n", kWriterTag,
                        static_cast<unsigned long long>(chunk));
        return encrypted;
      }
      // The encoder now gets the encrypted bytes, whose size may exceed the chunk's because of
      // padding. The buffer must not be encrypted into again before Encode has taken them.
      input = outputBuffer_->GetBufferPtr();
      inputSize = outputBuffer_->GetBufferSize();
    }
    uint32_t consumed = 0;
    encoder_.Encode(input, inputSize, static_cast<uint8_t>(pad), consumed);
    // A chunk has to become one packet whole; anything less consumed counts as an error and is not
    // continued.
    if (consumed != inputSize) {
      ZVMAF_LOG_ERROR(params_.logger, "%s: Error FEC encoding %llu/%u bytes\n", kWriterTag,
                      static_cast<unsigned long long>(inputSize), consumed);
      return STATUS_AGAIN;
    }
    // Draining after every chunk also sends any parity packets the encoder has ready. The size
    // passed is that of the whole Write and serves only the log lines.
    const Status sent = SendPackets(size);
    // Keeps the first failure, so that a later chunk that goes out well does not hide it.
    if (result == STATUS_SUCCESS) result = sent;
  }
  return result;
}

Status Writer::PIMPL::SendPackets(uint64_t size) {
  Status result = STATUS_SUCCESS;
  unsigned long counter = 0;
  for (FecPacket* packet = encoder_.NextPacket(); packet != nullptr; packet = encoder_.NextPacket()) {
    ++counter;
    uint64_t written = 0;
    const auto status = static_cast<Status>(socketIOSession_->Write(packet->wire, packet->length, &written));
    if (status != STATUS_SUCCESS) {
      // The datagram is lost, not the writer: the packets after it still go out.
      if (!failing_) {
        ZVMAF_LOG_ERROR(params_.logger, "%s: nBytes=%llu Coutner=%lu Error writing %u bytes: %s.\n",
                        kWriterTag, static_cast<unsigned long long>(size), counter, packet->length,
                        StatusToCString(status));
      }
      // The flag outlives this call, so a run of refusals that spans many Writes still logs one
      // line; the next datagram accepted arms the message again.
      failing_ = true;
      if (result == STATUS_SUCCESS) result = status;
    } else {
      failing_ = false;
      // A short write is logged each time but does not change the status returned.
      if (written < packet->length) {
        ZVMAF_LOG_ERROR(params_.logger, "%s: nBytes=%llu Coutner=%lu Error writing %u bytes, wrote %llu.\n",
                        kWriterTag, static_cast<unsigned long long>(size), counter, packet->length,
                        static_cast<unsigned long long>(written));
      }
    }
    // Called for refused packets as well, because the loop relies on it to move the encoder on to
    // the next packet.
    encoder_.PacketSent();
  }
  return result;
}

// ---- the writer ---------------------------------------------------------------------------

bool Writer::Create(SharedPointer<Writer>& out, const SharedPointer<Clock>& clock) {
  out.reset(new Writer(clock));
  return out.HasObject();
}

bool Writer::Create(SharedPointer<Writer>& out, const OpenParams& params, const SharedPointer<Clock>& clock) {
  if (!Create(out, clock)) return false;
  const Status status = out->Open(params);
  if (status == STATUS_SUCCESS) return true;
  ReportOpenFailure(params.logger, kWriterTag, "QVTP Writer", status, &params.url);
  out.reset();
  return false;
}

// OrSteady replaces an empty clock, so AwaitSocket can use clock_ without a test.
Writer::Writer(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) { ConstructorInit(); }

void Writer::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // The mutex has to be set up before the guard below can take it.
  mutex_.ConstructorInit();
  Mutex::LockGuard guard(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!pimpl_);
}

Writer::~Writer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // The guard ends with this body, before the members are destroyed, so mutex_ is unlocked by the
  // time it goes.
  Mutex::LockGuard guard(mutex_);
  CloseActual();
  magic_ = 0;
}

// The caller must hold mutex_. With nothing open it does nothing; otherwise the PIMPL's destructor
// releases the session, cipher and buffers.
void Writer::CloseActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  pimpl_.reset();
  ZVMAF_ASSERT(!pimpl_);
}

Status Writer::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  params.ConstructorInit();
  Mutex::LockGuard guard(mutex_);
  // The old stream closes before the new one is tried, so a failed reopen leaves the writer closed
  // and not on its former URL.
  CloseActual();
  ZVMAF_ASSERT(!pimpl_);
  pimpl_.reset(new PIMPL(clock_));
  if (!pimpl_.HasObject()) {
    ZVMAF_ERROR_PRINTF("%s: Allocating Writer.\n", kWriterTag);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = pimpl_->Open(params);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("%s: Error '%s' Opening Writer.\n", kWriterTag, StatusToCString(status));
    // Dropping the PIMPL makes later Writes answer STATUS_UNOPENED.
    CloseActual();
  }
  return status;
}

Status Writer::Write(const uint8_t* data, uint64_t size) {
  // Held for the whole Write, so the chunks of two threads' writes do not mix, and an Open on
  // another thread waits until this one is done.
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return pimpl_->Write(data, size);
}

Status Writer::Write(const void* data, uint64_t size) { return Write(static_cast<const uint8_t*>(data), size); }

}  // namespace koviqvtp
}  // namespace zvmaf
