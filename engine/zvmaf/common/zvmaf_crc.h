// zvmaf::CRC: cyclic redundancy checks of five kinds over byte runs, fed incrementally or
// computed in one call. 32_CRC (the common CRC-32 of zip and gzip) guards decoded and
// demultiplexed data, media samples and the recording's index files; 32_VTARVEL (the
// CRC-32/MPEG-2 of transport-stream tables) guards the recording's file header and packets.
// The 16-bit kinds serve the self-test.
//
// Checksums are handed out as uint32; 16-bit ones occupy the low half. One object computes
// one running checksum and takes no lock.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

class CRC : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 0x43524300;  // 'C','R','C',0

  enum Type : uint32_t {
    TYPE_UNSET = 0,
    TYPE_32_CRC = 'CRC2',
    TYPE_32_VTARVEL = 'VTAR',
    TYPE_16_8005 = 0x16800500,
    TYPE_16_CCITT = 'CCIT',
    TYPE_16_XMODEM = 'XMOD',
  };

  // The running calculator of one kind.
  class PIMPL {
   public:
    virtual ~PIMPL() = default;
    // Feeds the bytes; returns the checksum of everything since the last reset.
    virtual uint32_t ProcessBytes(const uint8_t* data, uint64_t length) = 0;
    virtual uint32_t GetChecksum() const = 0;
    virtual bool Reset() = 0;
  };

  // Any type outside the table is fatal.
  explicit CRC(Type type);
  ~CRC();

  // A length of 0 changes nothing, whatever the pointer.
  uint32_t ProcessBytes(const void* data, uint64_t length);
  uint32_t ProcessBytes(const uint8_t* data, uint64_t length);
  uint32_t ProcessBytes(const char* data, uint64_t length);
  uint32_t ProcessBytes(const std::string& data);

  uint32_t GetChecksum() const;
  bool Reset();
  Type GetType() const { return type_; }

  const char* TypeToString() const;
  // "INVALID", with an error line, for a value outside the table.
  static const char* TypeToString(Type type);

  static uint32_t Compute(const void* data, uint64_t length, Type type);
  static uint32_t Compute(const std::string& data, Type type);
  // Eight upper-case hexadecimal digits without prefix.
  static std::string ComputeHexString(const void* data, uint64_t length, Type type);
  static std::string ComputeHexString(const std::string& data, Type type);

  // Checks every kind against start values and two test vectors, byte by byte and at once.
  static bool UnitTest(bool verbose);

 private:
  SharedPointer<PIMPL> pimpl_;
  Type type_;
  uint32_t magic_;
};

}  // namespace zvmaf
