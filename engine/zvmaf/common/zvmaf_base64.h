// zvmaf::Base64: bytes to Base64 text and back, over one of nine built-in 64-character
// alphabets (chosen by a four-character code) or any alphabet the caller supplies, with a
// pad character or none. An open object encodes and decodes under its own mutex, so it may
// be shared between threads; the static one-shot functions open a private object per call.
// The protobuf support carries serialised messages as text through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

// An object that holds one alphabet and pad choice between Open and Close and applies them to the
// calls made through it. Private inheritance from NonCopyable rules out copies, so the object is
// shared by passing the SharedPointer that Create fills. The many public overloads differ in how
// the caller holds data and result, while the private routines take bytes and a length or C text.
class Base64 : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 0x42533634;  // 'BS64'

  // Each value packs its name as ASCII from the high byte down, with zero bytes after a short
  // name: 0x55524C32 is 'U', 'R', 'L', '2'. The enum is unscoped with a uint32_t base, so its
  // values pass straight to the uint32_t alphabetCode parameters.
  enum Alphabet : uint32_t {
    ALPHABET_STD = 0x53544400,   // RFC 4648 section 4: "+/"
    ALPHABET_URL = 0x55524C00,   // RFC 4648 section 5: "-_"
    ALPHABET_URL2 = 0x55524C32,  // "_-"
    ALPHABET_URL3 = 0x55524C33,  // "~-"
    ALPHABET_XML = 0x584D4C00,   // ".-"
    ALPHABET_XML2 = 0x584D4C32,  // "_:"
    ALPHABET_IMAP = 0x494D4150,  // "+," (IMAP mailbox names)
    ALPHABET_HQX = 0x48515800,   // BinHex 4.0
    ALPHABET_6PAK = 0x3650414B,  // "0-9a-zA-Z@_"
  };

  // Declared here without its members, so they can change without a change to this header.
  class PIMPL;

  Base64();
  ~Base64();

  // Takes neither alphabet nor pad; the forms below take the same arguments as the Open overloads.
  // They answer with a bool, so a caller that wants the int32_t code of Open has to call Open
  // itself.
  static bool Create(SharedPointer<Base64>& out);
  static bool Create(SharedPointer<Base64>& out, const char* alphabet, char padChar);
  static bool Create(SharedPointer<Base64>& out, const char* alphabet);
  static bool Create(SharedPointer<Base64>& out, const std::string& alphabet, char padChar);
  static bool Create(SharedPointer<Base64>& out, const std::string& alphabet);
  static bool Create(SharedPointer<Base64>& out, uint32_t alphabetCode, char padChar);
  static bool Create(SharedPointer<Base64>& out, uint32_t alphabetCode);

  // A pad character of 0 means no padding is written.
  int32_t Open(const char* alphabet, char padChar);
  int32_t Open(const char* alphabet);
  int32_t Open(const std::string& alphabet, char padChar);
  int32_t Open(const std::string& alphabet);
  // A number selects a built-in alphabet, whereas text is the alphabet itself. A literal 0 fits
  // both the pointer and the uint32_t overload and does not compile without a cast.
  int32_t Open(uint32_t alphabetCode, char padChar);
  int32_t Open(uint32_t alphabetCode);
  int32_t Close();

  // The getters are not const, and mutex_ is not mutable, so they cannot be called through a const
  // Base64.
  void GetAlphabet(std::string& out);
  char GetPadChar();
  bool IsPadded();
  void GetDecodeTable(std::vector<uint8_t>& out);
  // Depends on whether this object pads, so ask the same object that will do the encoding. The NUL
  // of the buffer forms is not part of the result: reserve one character more.
  size_t GetEncodedLength(size_t length);
  size_t GetEncodedLength(const std::string& data);
  // Three bytes become four characters, and a partial group is filled up with pads: 5 bytes give 8
  // characters.
  static size_t EncodedLengthPadded(size_t n);
  // Without pads a partial group keeps just the characters that carry bits: 5 bytes are 40 bits,
  // which need 7 characters of 6 bits.
  static size_t EncodedLengthUnPadded(size_t n);

  int32_t Encode(std::string& out, const char* data, size_t length);
  int32_t Encode(std::string& out, const unsigned char* data, size_t length);
  int32_t Encode(std::string& out, const void* data, size_t length);
  // With no length argument the input ends at its first NUL. Binary data that may hold zero bytes
  // needs a form with a length or a std::string.
  int32_t Encode(std::string& out, const char* text);
  int32_t Encode(std::string& out, const std::string& data);
  // Buffer forms write GetEncodedLength(length) characters and a NUL.
  int32_t Encode(char* out, const char* data, size_t length);
  // No capacity is passed for out, so the caller must size the buffer before the call.
  int32_t Encode(char* out, const unsigned char* data, size_t length);
  int32_t Encode(char* out, const void* data, size_t length);
  int32_t Encode(char* out, const char* text);
  int32_t Encode(char* out, const std::string& data);

  int32_t Decode(std::string& out, const char* text);
  int32_t Decode(std::string& out, const std::string& text);
  // *length: the buffer's capacity on entry, the bytes decoded on return.
  int32_t Decode(char* out, size_t* length, const char* text);
  // Set *length again before reusing a buffer. After a 64-byte buffer has received 3 bytes,
  // *length is 3, and the next call would take that as the capacity.
  int32_t Decode(unsigned char* out, size_t* length, const char* text);
  int32_t Decode(void* out, size_t* length, const char* text);
  int32_t Decode(char* out, size_t* length, const std::string& text);
  int32_t Decode(unsigned char* out, size_t* length, const std::string& text);
  int32_t Decode(void* out, size_t* length, const std::string& text);

  // The one-shot forms take an alphabet code and no alphabet text, so a caller's own alphabet
  // needs an opened object.
  static int32_t EncodeOneShot(std::string& out, const char* data, size_t length,
                               uint32_t alphabetCode, char padChar);
  static int32_t EncodeOneShot(std::string& out, const unsigned char* data, size_t length,
                               uint32_t alphabetCode, char padChar);
  static int32_t EncodeOneShot(std::string& out, const void* data, size_t length,
                               uint32_t alphabetCode, char padChar);
  static int32_t EncodeOneShot(std::string& out, const char* text, uint32_t alphabetCode,
                               char padChar);
  static int32_t EncodeOneShot(std::string& out, const std::string& data, uint32_t alphabetCode,
                               char padChar);
  static int32_t EncodeOneShot(char* out, const char* data, size_t length, uint32_t alphabetCode,
                               char padChar);
  static int32_t EncodeOneShot(char* out, const unsigned char* data, size_t length,
                               uint32_t alphabetCode, char padChar);
  static int32_t EncodeOneShot(char* out, const void* data, size_t length, uint32_t alphabetCode,
                               char padChar);
  static int32_t EncodeOneShot(char* out, const char* text, uint32_t alphabetCode, char padChar);
  static int32_t EncodeOneShot(char* out, const std::string& data, uint32_t alphabetCode,
                               char padChar);
  static int32_t DecodeOneShot(std::string& out, const char* text, uint32_t alphabetCode,
                               char padChar);
  static int32_t DecodeOneShot(std::string& out, const std::string& text, uint32_t alphabetCode,
                               char padChar);
  // *length follows the same in and out rule as in the Decode buffer forms.
  static int32_t DecodeOneShot(char* out, size_t* length, const char* text, uint32_t alphabetCode,
                               char padChar);
  static int32_t DecodeOneShot(unsigned char* out, size_t* length, const char* text,
                               uint32_t alphabetCode, char padChar);
  static int32_t DecodeOneShot(void* out, size_t* length, const char* text, uint32_t alphabetCode,
                               char padChar);
  static int32_t DecodeOneShot(char* out, size_t* length, const std::string& text,
                               uint32_t alphabetCode, char padChar);
  static int32_t DecodeOneShot(unsigned char* out, size_t* length, const std::string& text,
                               uint32_t alphabetCode, char padChar);
  static int32_t DecodeOneShot(void* out, size_t* length, const std::string& text,
                               uint32_t alphabetCode, char padChar);

  // The built-in self-test over fixed vectors; reports to standard output when verbose.
  static bool UnitTests(bool verbose);

 private:
  void ConstructorInit();
  void CloseActual();
  // Takes the alphabet as text, so a four-character code has to be resolved to its characters
  // before this call.
  int32_t OpenActual(const char* alphabet, char padChar);
  // Has a parameter for either destination, a string or a raw buffer, so one routine can serve
  // both families of Encode.
  int32_t EncodeActual(std::string* outString, char* outBuffer, const uint8_t* data,
                       size_t length);
  int32_t DecodeActual(std::string* outString, uint8_t* outBuffer, size_t* length,
                       const char* text, bool nullBuffer);
  // Declared without a body, so it can be instantiated only where its definition is visible. The
  // operation comes in as a callable, which lets encoding and decoding share the same opening
  // arguments.
  template <typename Op>
  static int32_t OneShot(const char* function, uint32_t alphabetCode, char padChar, Op op);

  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

}  // namespace zvmaf
