#include "zvmaf/common/zvmaf_base64.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

namespace {

constexpr uint8_t kNotCode = 0x80;

const char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char kUrl2[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
const char kUrl3[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789~-";
const char kXml[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-";
const char kXml2[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_:";
const char kImap[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
const char kHqx[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
const char k6Pak[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@_";

const char* AlphabetOf(uint32_t code) {
  switch (code) {
    case Base64::ALPHABET_STD: return kStd;
    case Base64::ALPHABET_URL: return kUrl;
    case Base64::ALPHABET_URL2: return kUrl2;
    case Base64::ALPHABET_URL3: return kUrl3;
    case Base64::ALPHABET_XML: return kXml;
    case Base64::ALPHABET_XML2: return kXml2;
    case Base64::ALPHABET_IMAP: return kImap;
    case Base64::ALPHABET_HQX: return kHqx;
    case Base64::ALPHABET_6PAK: return k6Pak;
    default: return nullptr;
  }
}

}  // namespace

// The open alphabet: its characters, pad and the 256-entry reverse table.
class Base64::PIMPL {
 public:
  static constexpr uint32_t MAGIC = 0x42533634;  // 'BS64'
  PIMPL() : decodeTable_(256, kNotCode) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;

  std::string alphabet_;
  size_t alphabetLength_ = 0;
  char padChar_ = 0;
  std::vector<uint8_t> decodeTable_;
  uint32_t magic_ = MAGIC;
};

Base64::Base64() : magic_(MAGIC) { ConstructorInit(); }

void Base64::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.ConstructorInit();
  mutex_.Lock();
  mutex_.UnLock();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

Base64::~Base64() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  mutex_.Lock();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  CloseActual();
  magic_ = 0;
  mutex_.UnLock();
}

void Base64::CloseActual() {
  if (!mutex_.IHoldLock()) ZVMAF_ASSERT_FAILED("mutex_.IHoldLock()");
  pimpl_.reset();
}

bool Base64::Create(SharedPointer<Base64>& out) {
  out = SharedPointer<Base64>(new Base64());
  return out.HasObject();
}

namespace {

// A new coder opened with `args`; the handle stays empty when it cannot be opened.
template <typename... Args>
bool CreateOpened(SharedPointer<Base64>& out, const Args&... args) {
  if (!Base64::Create(out)) return false;
  if (out->Open(args...) != STATUS_SUCCESS) {
    out.reset();
    return false;
  }
  return true;
}

// `call` with the coder's mutex held.
template <typename Call>
int32_t Locked(Mutex& mutex, Call call) {
  Mutex::ScopedLock lock(mutex);
  return call();
}

}  // namespace

bool Base64::Create(SharedPointer<Base64>& out, const char* alphabet, char padChar) {
  return CreateOpened(out, alphabet, padChar);
}
bool Base64::Create(SharedPointer<Base64>& out, const char* alphabet) { return CreateOpened(out, alphabet); }
bool Base64::Create(SharedPointer<Base64>& out, const std::string& alphabet, char padChar) {
  return CreateOpened(out, alphabet, padChar);
}
bool Base64::Create(SharedPointer<Base64>& out, const std::string& alphabet) {
  return CreateOpened(out, alphabet);
}
bool Base64::Create(SharedPointer<Base64>& out, uint32_t alphabetCode, char padChar) {
  return CreateOpened(out, alphabetCode, padChar);
}
bool Base64::Create(SharedPointer<Base64>& out, uint32_t alphabetCode) {
  return CreateOpened(out, alphabetCode);
}

int32_t Base64::Open(const char* alphabet, char padChar) {
  if (alphabet == nullptr) ZVMAF_ASSERT_FAILED("alphabet != NULL");
  Mutex::ScopedLock lock(mutex_);
  return OpenActual(alphabet, padChar);
}
int32_t Base64::Open(const char* alphabet) { return Open(alphabet, 0); }
int32_t Base64::Open(const std::string& alphabet, char padChar) {
  return Open(alphabet.c_str(), padChar);
}
int32_t Base64::Open(const std::string& alphabet) { return Open(alphabet.c_str(), 0); }
int32_t Base64::Open(uint32_t alphabetCode, char padChar) {
  const char* alphabet = AlphabetOf(alphabetCode);
  if (alphabet == nullptr) {
    ZVMAF_ERROR_PRINTF("Unknown/Invalid alphabet.\n");
    return STATUS_INVALID_PARAMETERS;
  }
  return Open(alphabet, padChar);
}
int32_t Base64::Open(uint32_t alphabetCode) { return Open(alphabetCode, 0); }

int32_t Base64::OpenActual(const char* alphabet, char padChar) {
  if (pimpl_.HasObject()) CloseActual();
  pimpl_ = SharedPointer<PIMPL>(new PIMPL());
  if (!pimpl_.HasObject()) {
    ZVMAF_ERROR_PRINTF("Allocating Base64 Internals.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  PIMPL& p = *pimpl_;
  p.padChar_ = padChar;
  p.alphabet_ = alphabet;
  p.alphabetLength_ = p.alphabet_.size();
  if (p.alphabetLength_ != 64) {
    ZVMAF_ERROR_PRINTF("Alphabet Requires 63 non-zero characters.\n");
    CloseActual();
    return STATUS_INVALID_PARAMETERS;
  }
  bool sawHigh = false;
  bool sawSpace = false;
  bool sawPad = false;
  bool sawDuplicate = false;
  for (size_t i = 0; i < 64; ++i) {
    const auto c = static_cast<uint8_t>(p.alphabet_[i]);
    if (c == 0x80 && !sawHigh) {
      ZVMAF_ERROR_PRINTF("UINT8_C(0x80) cannot be in the Encoding Alphabet.\n");
      sawHigh = true;
    }
    if (Ascii::IsSpace(c) && !sawSpace) {
      ZVMAF_ERROR_PRINTF("Space character cannot be in the Encoding Alphabet.\n");
      sawSpace = true;
    }
    if (padChar != 0 && c == static_cast<uint8_t>(padChar) && !sawPad) {
      ZVMAF_ERROR_PRINTF("Padding character cannot be in the Encoding Alphabet.\n");
      sawPad = true;
    }
    if (p.decodeTable_[c] != kNotCode && !sawDuplicate) {
      ZVMAF_ERROR_PRINTF("Encoding Alphabet cannot have duplicate characters.\n");
      sawDuplicate = true;
    }
    p.decodeTable_[c] = static_cast<uint8_t>(i);
  }
  // An alphabet without either standard character also reads standard text for 62 and 63.
  if (p.alphabet_.find('+') == std::string::npos && p.alphabet_.find('/') == std::string::npos) {
    p.decodeTable_[static_cast<uint8_t>('+')] = 62;
    p.decodeTable_[static_cast<uint8_t>('/')] = 63;
  }
  if (sawHigh || sawSpace || sawPad || sawDuplicate) {
    CloseActual();
    return STATUS_INVALID_PARAMETERS;
  }
  return STATUS_SUCCESS;
}

int32_t Base64::Close() {
  Mutex::ScopedLock lock(mutex_);
  CloseActual();
  return STATUS_SUCCESS;
}

void Base64::GetAlphabet(std::string& out) {
  Mutex::ScopedLock lock(mutex_);
  if (pimpl_.HasObject()) {
    out = pimpl_->alphabet_;
  } else {
    out.clear();
  }
}

char Base64::GetPadChar() {
  Mutex::ScopedLock lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->padChar_ : 0;
}

bool Base64::IsPadded() {
  Mutex::ScopedLock lock(mutex_);
  return !pimpl_.HasObject() || pimpl_->padChar_ != 0;
}

void Base64::GetDecodeTable(std::vector<uint8_t>& out) {
  Mutex::ScopedLock lock(mutex_);
  if (pimpl_.HasObject()) {
    out = pimpl_->decodeTable_;
  } else {
    out.clear();
  }
}

size_t Base64::GetEncodedLength(size_t length) {
  Mutex::ScopedLock lock(mutex_);
  const bool unpadded = pimpl_.HasObject() && pimpl_->padChar_ == 0;
  return unpadded ? EncodedLengthUnPadded(length) : EncodedLengthPadded(length);
}
size_t Base64::GetEncodedLength(const std::string& data) { return GetEncodedLength(data.size()); }

size_t Base64::EncodedLengthPadded(size_t n) { return 4 * ((n + 2) / 3); }
size_t Base64::EncodedLengthUnPadded(size_t n) {
  const size_t padded = EncodedLengthPadded(n);
  switch (n % 3) {
    case 1: return padded - 2;
    case 2: return padded - 1;
    default: return padded;
  }
}

int32_t Base64::EncodeActual(std::string* outString, char* outBuffer, const uint8_t* data,
                             size_t length) {
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  if (outString != nullptr) outString->clear();
  if (outBuffer != nullptr) outBuffer[0] = '\0';
  if ((outString == nullptr && outBuffer == nullptr) || (data == nullptr && length != 0)) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  const PIMPL& p = *pimpl_;
  const size_t total = p.padChar_ == 0 ? EncodedLengthUnPadded(length) : EncodedLengthPadded(length);
  char* out = outBuffer;
  if (outString != nullptr) {
    outString->resize(total);
    out = outString->data();
  }
  const char* a = p.alphabet_.data();
  size_t o = 0;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint8_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    out[o++] = a[b0 >> 2];
    out[o++] = a[((b0 & 3) << 4) | (b1 >> 4)];
    out[o++] = a[((b1 & 15) << 2) | (b2 >> 6)];
    out[o++] = a[b2 & 63];
  }
  if (length - i == 1) {
    const uint8_t b0 = data[i];
    out[o++] = a[b0 >> 2];
    out[o++] = a[(b0 & 3) << 4];
    if (p.padChar_ != 0) {
      out[o++] = p.padChar_;
      out[o++] = p.padChar_;
    }
  } else if (length - i == 2) {
    const uint8_t b0 = data[i], b1 = data[i + 1];
    out[o++] = a[b0 >> 2];
    out[o++] = a[((b0 & 3) << 4) | (b1 >> 4)];
    out[o++] = a[(b1 & 15) << 2];
    if (p.padChar_ != 0) out[o++] = p.padChar_;
  }
  if (outBuffer != nullptr) outBuffer[o] = '\0';
  return STATUS_SUCCESS;
}

int32_t Base64::DecodeActual(std::string* outString, uint8_t* outBuffer, size_t* length,
                             const char* text, bool nullBuffer) {
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  const PIMPL& p = *pimpl_;
  const size_t decodeTableSize = p.decodeTable_.size();
  if (decodeTableSize != 256) ZVMAF_ASSERT_FAILED("decodeTableSize == 256");
  if (text == nullptr) text = "";
  size_t capacity = 0;
  if (outString != nullptr) {
    outString->assign(std::strlen(text) * 3 / 4 + 1, '\0');
  } else {
    if (length == nullptr) ZVMAF_ASSERT_FAILED("length != NULL");
    capacity = *length;
  }
  size_t stored = 0;
  int32_t status = STATUS_SUCCESS;
  // Stores one byte; false stops decoding with `status` set.
  auto put = [&](uint8_t byte) {
    if (outString != nullptr) {
      (*outString)[stored++] = static_cast<char>(byte);
      return true;
    }
    if (nullBuffer) {
      ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
      status = STATUS_NULL_POINTER_DEREFERENCE;
      return false;
    }
    if (stored >= capacity) {
      status = STATUS_OVERFLOW;
      return false;
    }
    outBuffer[stored++] = byte;
    return true;
  };
  uint8_t s[4];
  int n = 0;
  bool stopped = false;
  for (const char* c = text; *c != '\0' && !stopped; ++c) {
    const auto u = static_cast<uint8_t>(*c);
    if ((p.padChar_ != 0 && *c == p.padChar_) || Ascii::IsSpace(u)) continue;
    const uint8_t v = p.decodeTable_[u];
    if (v == kNotCode) {
      status = STATUS_DATA_INTEGRITY_FAILURE;
      stopped = true;
      break;
    }
    s[n++] = v;
    if (n == 4) {
      stopped = !put(static_cast<uint8_t>((s[0] << 2) | (s[1] >> 4))) ||
                !put(static_cast<uint8_t>((s[1] << 4) | (s[2] >> 2))) ||
                !put(static_cast<uint8_t>((s[2] << 6) | s[3]));
      n = 0;
    }
  }
  if (!stopped) {
    if (n >= 2) stopped = !put(static_cast<uint8_t>((s[0] << 2) | (s[1] >> 4)));
    if (!stopped && n == 3) put(static_cast<uint8_t>((s[1] << 4) | (s[2] >> 2)));
  }
  if (outString != nullptr) {
    outString->resize(stored);
  } else {
    *length = stored;
    if (status != STATUS_OVERFLOW && !nullBuffer && stored < capacity) outBuffer[stored] = '\0';
  }
  return status;
}

int32_t Base64::Encode(std::string& out, const char* data, size_t length) {
  return Locked(mutex_,
                [&] { return EncodeActual(&out, nullptr, reinterpret_cast<const uint8_t*>(data), length); });
}
int32_t Base64::Encode(std::string& out, const unsigned char* data, size_t length) {
  return Locked(mutex_, [&] { return EncodeActual(&out, nullptr, data, length); });
}
int32_t Base64::Encode(std::string& out, const void* data, size_t length) {
  return Locked(mutex_,
                [&] { return EncodeActual(&out, nullptr, static_cast<const uint8_t*>(data), length); });
}
int32_t Base64::Encode(std::string& out, const char* text) {
  return Encode(out, text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0);
}
int32_t Base64::Encode(std::string& out, const std::string& data) {
  return Encode(out, data.data(), data.size());
}
int32_t Base64::Encode(char* out, const char* data, size_t length) {
  return Locked(mutex_,
                [&] { return EncodeActual(nullptr, out, reinterpret_cast<const uint8_t*>(data), length); });
}
int32_t Base64::Encode(char* out, const unsigned char* data, size_t length) {
  return Locked(mutex_, [&] { return EncodeActual(nullptr, out, data, length); });
}
int32_t Base64::Encode(char* out, const void* data, size_t length) {
  return Locked(mutex_,
                [&] { return EncodeActual(nullptr, out, static_cast<const uint8_t*>(data), length); });
}
int32_t Base64::Encode(char* out, const char* text) {
  return Encode(out, text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0);
}
int32_t Base64::Encode(char* out, const std::string& data) {
  return Encode(out, data.data(), data.size());
}

int32_t Base64::Decode(std::string& out, const char* text) {
  return Locked(mutex_, [&] { return DecodeActual(&out, nullptr, nullptr, text, false); });
}
int32_t Base64::Decode(std::string& out, const std::string& text) {
  return Decode(out, text.c_str());
}
int32_t Base64::Decode(char* out, size_t* length, const char* text) {
  return Decode(static_cast<void*>(out), length, text);
}
int32_t Base64::Decode(unsigned char* out, size_t* length, const char* text) {
  return Decode(static_cast<void*>(out), length, text);
}
int32_t Base64::Decode(void* out, size_t* length, const char* text) {
  return Locked(mutex_, [&] {
    return DecodeActual(nullptr, static_cast<uint8_t*>(out), length, text, out == nullptr);
  });
}
int32_t Base64::Decode(char* out, size_t* length, const std::string& text) {
  return Decode(static_cast<void*>(out), length, text.c_str());
}
int32_t Base64::Decode(unsigned char* out, size_t* length, const std::string& text) {
  return Decode(static_cast<void*>(out), length, text.c_str());
}
int32_t Base64::Decode(void* out, size_t* length, const std::string& text) {
  return Decode(out, length, text.c_str());
}

// ---------------------------------------------------------------------------------------
// One-shot functions: a private object per call, so concurrent calls share nothing.

template <typename Op>
int32_t Base64::OneShot(const char* function, uint32_t alphabetCode, char padChar, Op op) {
  Base64 codec;
  const int32_t status = codec.Open(alphabetCode, padChar);
  if (status != STATUS_SUCCESS) {
    std::fprintf(stderr, "ERROR:%s:%d:%s(): Error '%s' Opening Base64 Encoder.\n", __FILE__,
                 __LINE__, function, StatusToCString(static_cast<Status>(status)));
    std::fflush(stderr);
    return status;
  }
  return op(codec);
}

int32_t Base64::EncodeOneShot(std::string& out, const char* data, size_t length,
                              uint32_t alphabetCode, char padChar) {
  return OneShot("EncodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Encode(out, data, length); });
}
int32_t Base64::EncodeOneShot(std::string& out, const unsigned char* data, size_t length,
                              uint32_t alphabetCode, char padChar) {
  return OneShot("EncodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Encode(out, data, length); });
}
int32_t Base64::EncodeOneShot(std::string& out, const void* data, size_t length,
                              uint32_t alphabetCode, char padChar) {
  return OneShot("EncodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Encode(out, data, length); });
}
int32_t Base64::EncodeOneShot(std::string& out, const char* text, uint32_t alphabetCode,
                              char padChar) {
  return OneShot("EncodeOneShot", alphabetCode, padChar, [&](Base64& c) { return c.Encode(out, text); });
}
int32_t Base64::EncodeOneShot(std::string& out, const std::string& data, uint32_t alphabetCode,
                              char padChar) {
  return OneShot("EncodeOneShot", alphabetCode, padChar, [&](Base64& c) { return c.Encode(out, data); });
}
int32_t Base64::EncodeOneShot(char* out, const char* data, size_t length, uint32_t alphabetCode,
                              char padChar) {
  return OneShot("EncodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Encode(out, data, length); });
}
int32_t Base64::EncodeOneShot(char* out, const unsigned char* data, size_t length,
                              uint32_t alphabetCode, char padChar) {
  return OneShot("EncodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Encode(out, data, length); });
}
int32_t Base64::EncodeOneShot(char* out, const void* data, size_t length, uint32_t alphabetCode,
                              char padChar) {
  return OneShot("EncodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Encode(out, data, length); });
}
int32_t Base64::EncodeOneShot(char* out, const char* text, uint32_t alphabetCode, char padChar) {
  return OneShot("EncodeOneShot", alphabetCode, padChar, [&](Base64& c) { return c.Encode(out, text); });
}
int32_t Base64::EncodeOneShot(char* out, const std::string& data, uint32_t alphabetCode,
                              char padChar) {
  return OneShot("EncodeOneShot", alphabetCode, padChar, [&](Base64& c) { return c.Encode(out, data); });
}
int32_t Base64::DecodeOneShot(std::string& out, const char* text, uint32_t alphabetCode,
                              char padChar) {
  return OneShot("DecodeOneShot", alphabetCode, padChar, [&](Base64& c) { return c.Decode(out, text); });
}
int32_t Base64::DecodeOneShot(std::string& out, const std::string& text, uint32_t alphabetCode,
                              char padChar) {
  return OneShot("DecodeOneShot", alphabetCode, padChar, [&](Base64& c) { return c.Decode(out, text); });
}
int32_t Base64::DecodeOneShot(char* out, size_t* length, const char* text, uint32_t alphabetCode,
                              char padChar) {
  return OneShot("DecodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Decode(out, length, text); });
}
int32_t Base64::DecodeOneShot(unsigned char* out, size_t* length, const char* text,
                              uint32_t alphabetCode, char padChar) {
  return OneShot("DecodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Decode(out, length, text); });
}
int32_t Base64::DecodeOneShot(void* out, size_t* length, const char* text, uint32_t alphabetCode,
                              char padChar) {
  return OneShot("DecodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Decode(out, length, text); });
}
int32_t Base64::DecodeOneShot(char* out, size_t* length, const std::string& text,
                              uint32_t alphabetCode, char padChar) {
  return OneShot("DecodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Decode(out, length, text); });
}
int32_t Base64::DecodeOneShot(unsigned char* out, size_t* length, const std::string& text,
                              uint32_t alphabetCode, char padChar) {
  return OneShot("DecodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Decode(out, length, text); });
}
int32_t Base64::DecodeOneShot(void* out, size_t* length, const std::string& text,
                              uint32_t alphabetCode, char padChar) {
  return OneShot("DecodeOneShot", alphabetCode, padChar,
                 [&](Base64& c) { return c.Decode(out, length, text); });
}

// ---------------------------------------------------------------------------------------
// Self-test.

namespace {

struct Base64Vector {
  const char* input;
  size_t length;
  const char* padded;
  const char* unpadded;
};

const Base64Vector kBase64Vectors[] = {
    {nullptr, 0, nullptr, nullptr},
    {"", 0, "", ""},
    {"x", 1, "eA==", "eA"},
    {"x1", 2, "eDE=", "eDE"},
    {"x1z", 3, "eDF6", "eDF6"},
    {"0101", 4, "MDEwMQ==", "MDEwMQ"},
    {"The quick brown fox jumps over the lazy dog.", 44,
     "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZy4=",
     "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZy4"},
    {"\xFF\xCF\xEE\xFB\xEF\xFC\xBB", 7, "/8/u++/8uw==", "/8/u++/8uw"},
};

void Report(bool verbose, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Report(bool verbose, const char* format, ...) {
  if (!verbose) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// Runs one object over one vector; false on any mismatch.
bool CheckCodec(Base64& codec, const Base64Vector& v, const char* expectedText, bool verbose) {
  bool ok = true;
  const std::string expected = expectedText != nullptr ? expectedText : "";
  const size_t padded = Base64::EncodedLengthPadded(v.length);
  const size_t unpadded = Base64::EncodedLengthUnPadded(v.length);
  const size_t want = codec.GetPadChar() != 0 ? padded : unpadded;
  if (want != expected.size() || codec.GetEncodedLength(v.length) != expected.size()) {
    Report(verbose, "\n    Encoded Length Mismatch: Exp=%zu != Got=%zu.", expected.size(),
           codec.GetEncodedLength(v.length));
    ok = false;
  }
  char buffer[4096];
  if (padded + 1 > sizeof(buffer)) {
    Report(verbose, "Buffer is too small.\n");
    return false;
  }
  std::memset(buffer, 0x01, sizeof(buffer));
  int32_t status = codec.Encode(buffer, v.input, v.length);
  if (status != STATUS_SUCCESS || std::strlen(buffer) != expected.size() || expected != buffer) {
    Report(verbose, "\n    Buffer Encode Failed: '%s' (%s).", buffer, StatusToCString(static_cast<Status>(status)));
    ok = false;
  }
  std::string text;
  status = codec.Encode(text, v.input, v.length);
  if (status != STATUS_SUCCESS || text != expected) {
    Report(verbose, "\n    String Encode Failed: '%s' (%s).", text.c_str(), StatusToCString(static_cast<Status>(status)));
    ok = false;
  }
  const std::string input = v.input != nullptr ? std::string(v.input, v.length) : std::string();
  size_t length = sizeof(buffer);
  status = codec.Decode(buffer, &length, expected);
  if (status != STATUS_SUCCESS || std::string(buffer, length) != input) {
    Report(verbose, "\n    Buffer Decode Failed (%s).", StatusToCString(static_cast<Status>(status)));
    ok = false;
  }
  std::string bytes;
  status = codec.Decode(bytes, expected);
  if (status != STATUS_SUCCESS || bytes != input) {
    Report(verbose, "\n    String Decode Failed (%s).", StatusToCString(static_cast<Status>(status)));
    ok = false;
  }
  return ok;
}

}  // namespace

bool Base64::UnitTests(bool verbose) {
  Report(verbose, "::zvmaf::Base64 UnitTests:\n");
  bool ok = true;
  SharedPointer<Base64> padded;
  SharedPointer<Base64> unpadded;
  if (!Create(padded, kStd, '=')) {
    Report(verbose, "Error: Failed to Create Base64 Object.");
    ok = false;
  }
  if (!Create(unpadded, kStd)) {
    Report(verbose, "Error: Failed to Create Base64 UnPadded Object.");
    ok = false;
  }
  if (ok && !padded->IsPadded()) {
    Report(verbose, "Error: Unexpected Padding Check.");
    ok = false;
  }
  if (ok && unpadded->IsPadded()) {
    Report(verbose, "Error: Unexpected UnPadding Check.");
    ok = false;
  }
  if (ok) {
    int index = 0;
    for (const Base64Vector& v : kBase64Vectors) {
      Report(verbose, "Testing Vector '%d' ... ", index++);
      const bool passed = CheckCodec(*padded, v, v.padded, verbose) &&
                          CheckCodec(*unpadded, v, v.unpadded, verbose);
      Report(verbose, passed ? "Results as Expected.\n" : "UnExpected Results!!!!!\n");
      ok = ok && passed;
    }
  }
  Report(verbose, ok ? "zvmaf::Base64 UnitTests Completed Successfully.\n"
                     : "zvmaf::Base64 UnitTests Failed.\n");
  return ok;
}

}  // namespace zvmaf
