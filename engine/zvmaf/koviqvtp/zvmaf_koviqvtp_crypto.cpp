/*
 * Enciphers or deciphers packet payloads with AES in ECB mode through OpenSSL's EVP interface.
 * Open picks the cipher by key length and sets up one context for one direction. Encrypt and
 * Decrypt both run through PIMPL::Transform, which sizes the output buffer, processes the input
 * and reports the byte count; they then trim the buffer to the bytes that count. Until Open
 * succeeds there is no context and both answer STATUS_UNOPENED. The direction given to Open has to
 * match the method called later.
 */
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_utils.h"

namespace zvmaf {
namespace koviqvtp {

namespace {

constexpr char kCryptoTag[] = "ZVMAF:KOVIQVTP:Crypto";
// Room beyond the input for the cipher's final block.
constexpr uint64_t kBlockRoom = 32;
constexpr uint64_t kBlockSize = 16;
// The buffer of one packet's ciphered payload.
constexpr uint64_t kPacketOutputSize = 1504;

// The oldest error of the library's queue, as text; the rest of the queue is dropped so that
// a later failure does not report this one.
std::string OpenSSLErrorText() {
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof(text));
  ERR_clear_error();
  return text;
}

}  // namespace

// Keeps the OpenSSL types out of the header. A null cipherCtx_ means closed, and Transform relies
// on that; params_ outlives Open because Transform logs through its logger.
class Crypto::PIMPL {
 public:
  PIMPL() = default;
  ~PIMPL() { FreeContext(); }
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;

  Status Transform(bool encrypt, const SharedPointer<Buffer::Realloc>& outputBuffer, const uint8_t* data, uint64_t size,
                   uint64_t& total);
  // Clearing the pointer makes a second call do nothing: ~Crypto calls this, and ~PIMPL calls it
  // again.
  void FreeContext() {
    if (cipherCtx_ != nullptr) EVP_CIPHER_CTX_free(cipherCtx_);
    cipherCtx_ = nullptr;
  }

  EVP_CIPHER_CTX* cipherCtx_ = nullptr;
  OpenParams params_;
};

Crypto::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Crypto::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

bool Crypto::Create(SharedPointer<Crypto>& out) {
  out.reset(new Crypto());
  return out.HasObject();
}

bool Crypto::Create(SharedPointer<Crypto>& out, const OpenParams& params) {
  if (!Create(out)) return false;
  const Status status = out->Open(params);
  if (status == STATUS_SUCCESS) return true;
  ReportOpenFailure(params.logger, kCryptoTag, "QVTP Crypto", status);
  out.reset();
  return false;
}

bool Crypto::CreateWithOutput(SharedPointer<Crypto>& out, SharedPointer<Buffer::Realloc>& output,
                              const std::string& key, int32_t cipherMode) {
  // Emptied before anything can fail, so a refused key leaves no buffer from an earlier use;
  // Create empties `out` in the same case.
  output.reset();
  OpenParams params;
  params.key = key;
  params.cipherMode = cipherMode;
  if (!Create(out, params)) return false;
  // 1504 bytes hold a 1376-byte chunk with the 32 bytes of room that Transform adds, 1408 in all.
  const bool made = Buffer::Realloc::Create(output, kPacketOutputSize);
  ZVMAF_ASSERT_TEXT(made, "::zvmaf::Buffer::Realloc::Create(outputBuffer_, 1504)");
  output->Resize(0, false);
  return true;
}

Crypto::Crypto() { ConstructorInit(); }

void Crypto::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!pimpl_.HasObject());
  pimpl_.reset(new PIMPL());
  ZVMAF_ASSERT(pimpl_.HasObject());
}

Crypto::~Crypto() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (pimpl_.HasObject()) {
    pimpl_->FreeContext();
    pimpl_->params_ = OpenParams();
  }
  pimpl_.reset();
  magic_ = 0;
}

Status Crypto::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  params.ConstructorInit();
  ZVMAF_ASSERT(pimpl_.HasObject());
  PIMPL& p = *pimpl_;
  const EVP_CIPHER* cipher = nullptr;
  switch (params.key.size()) {
    case 16: cipher = EVP_aes_128_ecb(); break;
    case 24: cipher = EVP_aes_192_ecb(); break;
    case 32: cipher = EVP_aes_256_ecb(); break;
    default:
      ZVMAF_LOG_ERROR(params.logger, "%s: Crypto key must be 128, 192, or 256 bits\n", kCryptoTag);
      p.FreeContext();
      return STATUS_ERROR;
  }
  ZVMAF_ASSERT(cipher != NULL);
  // Overwriting a live pointer would leak its context, so a second Open with a usable key stops
  // here. The failure paths below free the context, which leaves the object closed and fit for
  // another Open.
  ZVMAF_ASSERT(p.cipherCtx_ == NULL);
  p.cipherCtx_ = EVP_CIPHER_CTX_new();
  if (p.cipherCtx_ == nullptr) {
    ZVMAF_LOG_ERROR(params.logger, "%s: Error allocating cipher context\n", kCryptoTag);
    return STATUS_ERROR;
  }
  const auto* key = reinterpret_cast<const unsigned char*>(params.key.data());
  int initialised = 0;
  if (params.cipherMode == CIPHER_MODE_DECRYPT) {
    initialised = EVP_DecryptInit_ex(p.cipherCtx_, cipher, nullptr, key, nullptr);
    // The pad bytes are the caller's to remove, by the count in the packet header.
    if (initialised == 1) EVP_CIPHER_CTX_set_padding(p.cipherCtx_, 0);
  } else if (params.cipherMode == CIPHER_MODE_ENCRYPT) {
    // Padding stays on, as is OpenSSL's default: Final then fills up the last block, and Encrypt
    // works out the pad count from the growth.
    initialised = EVP_EncryptInit_ex(p.cipherCtx_, cipher, nullptr, key, nullptr);
  } else {
    ZVMAF_LOG_ERROR(params.logger, "%s: Must specify cipher mode\n", kCryptoTag);
    p.FreeContext();
    return STATUS_ERROR;
  }
  if (initialised != 1) {
    ZVMAF_LOG_ERROR(params.logger, "%s: Error allocating cipher context\n", kCryptoTag);
    p.FreeContext();
    return STATUS_ERROR;
  }
  // Stored last, so a failed Open keeps neither the key nor the logger.
  p.params_ = params;
  return STATUS_SUCCESS;
}

// One packet through the context in either direction: `total` receives the bytes written.
// A closed cipher leaves the output empty.
Status Crypto::PIMPL::Transform(bool encrypt, const SharedPointer<Buffer::Realloc>& outputBuffer, const uint8_t* data,
                                uint64_t size, uint64_t& total) {
  ZVMAF_ASSERT(outputBuffer.HasObject());
  if (cipherCtx_ == nullptr) {
    outputBuffer->Resize(0, false);
    return STATUS_UNOPENED;
  }
  // Encrypting adds at most one block of 16 bytes, so 32 bytes of room cover the growth: 100 bytes
  // get 132 and use 112.
  const Status sized = outputBuffer->Resize(size + kBlockRoom, false);
  ZVMAF_ASSERT_TEXT(sized == STATUS_SUCCESS, encrypt ? "outputBuffer->SetBufferSize(size + bpadding) == ::zvmaf::STATUS_SUCCESS"
                                                     : "outputBuffer->SetBufferSize(size + padding) == ::zvmaf::STATUS_SUCCESS");
  uint8_t* out = outputBuffer->GetMutableBufferPtr();
  const int length = static_cast<int>(size);
  // Update reports the whole blocks it wrote, Final what it adds behind them. Encrypting 100 bytes
  // gives 96 and then 16; decrypting 112 bytes with padding off gives 112 and then 0.
  int updated = 0;
  int finished = 0;
  // Each packet starts afresh; ECB carries nothing between calls anyway.
  const bool updatedOK =
      encrypt ? EVP_EncryptInit_ex(cipherCtx_, nullptr, nullptr, nullptr, nullptr) == 1 &&
                    EVP_EncryptUpdate(cipherCtx_, out, &updated, data, length) == 1
              : EVP_DecryptInit_ex(cipherCtx_, nullptr, nullptr, nullptr, nullptr) == 1 &&
                    EVP_DecryptUpdate(cipherCtx_, out, &updated, data, length) == 1;
  if (!updatedOK) {
    const std::string error = OpenSSLErrorText();
    if (encrypt) {
      ZVMAF_LOG_ERROR_IN(params_.logger, "Encrypt", "%s: Error encrypted data (%s)\n", kCryptoTag,
                         error.c_str());
    } else {
      ZVMAF_LOG_ERROR_IN(params_.logger, "Decrypt", "%s: Error decrypting data (%s)\n", kCryptoTag,
                         error.c_str());
    }
    outputBuffer->Resize(0, false);
    return STATUS_ERROR;
  }
  // With padding off, Final fails on a decrypt input that is not whole blocks: of 100 bytes 96 are
  // processed, 4 are left over and the result is STATUS_ERROR.
  const bool finishedOK = encrypt ? EVP_EncryptFinal_ex(cipherCtx_, out + updated, &finished) == 1
                                  : EVP_DecryptFinal_ex(cipherCtx_, out + updated, &finished) == 1;
  if (!finishedOK) {
    const std::string error = OpenSSLErrorText();
    if (encrypt) {
      ZVMAF_LOG_ERROR_IN(params_.logger, "Encrypt", "%s: Error finalizing encrypted data (%s)\n", kCryptoTag,
                         error.c_str());
    } else {
      ZVMAF_LOG_ERROR_IN(params_.logger, "Decrypt", "%s: Error finalizing decrypting data (%s)\n", kCryptoTag,
                         error.c_str());
    }
    // Update's bytes are already in the buffer; emptying it keeps a caller from taking them for a
    // whole payload.
    outputBuffer->Resize(0, false);
    return STATUS_ERROR;
  }
  total = static_cast<uint64_t>(updated) + static_cast<uint64_t>(finished);
  ZVMAF_ASSERT_TEXT(total <= outputBuffer->GetCapacity(),
                    encrypt ? "encodedlen <= (size_t)outputBuffer->GetAllocatedBufferSize()"
                            : "decodedlen <= (size_t)outputBuffer->GetAllocatedBufferSize()");
  return STATUS_SUCCESS;
}

Status Crypto::Encrypt(const SharedPointer<Buffer::Realloc>& outputBuffer, const uint8_t* data, uint64_t size,
                       uint64_t* padding) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  uint64_t total = 0;
  const Status status = pimpl_->Transform(true, outputBuffer, data, size, total);
  // Transform has emptied the buffer by now, and *padding keeps its old value.
  if (status != STATUS_SUCCESS) return status;
  // 100 bytes come out as 112, a pad of 12. 1376 bytes come out as 1392, a pad of 16, which the
  // branch below turns back into 1376 and 0; an input of 0 bytes likewise ends empty.
  uint64_t pad = total - size;
  // A whole-block input got a whole block of padding: the packet goes without it.
  if (pad == kBlockSize) {
    total = size;
    pad = 0;
  }
  if (padding != nullptr) *padding = pad;
  const Status trimmed = outputBuffer->Resize(total, false);
  ZVMAF_ASSERT_TEXT(trimmed == STATUS_SUCCESS, "outputBuffer->SetBufferSize(encodedlen) == ::zvmaf::STATUS_SUCCESS");
  return STATUS_SUCCESS;
}

Status Crypto::Decrypt(const SharedPointer<Buffer::Realloc>& outputBuffer, const uint8_t* data, uint64_t size) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  uint64_t total = 0;
  const Status status = pimpl_->Transform(false, outputBuffer, data, size, total);
  if (status != STATUS_SUCCESS) return status;
  // With padding off total equals size here: 112 bytes in are 112 bytes out, 12 pad bytes
  // included.
  const Status trimmed = outputBuffer->Resize(total, false);
  ZVMAF_ASSERT_TEXT(trimmed == STATUS_SUCCESS, "outputBuffer->SetBufferSize(decodedlen) == ::zvmaf::STATUS_SUCCESS");
  return STATUS_SUCCESS;
}

}  // namespace koviqvtp
}  // namespace zvmaf
