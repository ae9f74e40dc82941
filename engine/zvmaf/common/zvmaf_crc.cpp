/*
 * Computes running CRC checksums behind one front class: the constructor picks a calculator for
 * the requested kind, and feeding, reading and resetting all go through it. Four kinds wrap
 * Boost's crc_optimal, while the fifth runs on a 256-entry table built here. The calculator keeps
 * its register between calls, so a checksum covers all bytes since construction or the last Reset,
 * however they were split. The static Compute functions use a temporary object and leave no state
 * behind. The second half is a self-test that compares the calculators with a slow bitwise model
 * over the same bytes.
 */
#include "zvmaf/common/zvmaf_crc.h"

#include <array>
#include <boost/crc.hpp>
#include <cstdio>
#include <vector>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string_conversions.h"

namespace zvmaf {
namespace {

// Adapts one Boost calculator type to the common interface. The template arguments in the aliases
// below are width, polynomial, initial register, final XOR, and whether input and output are
// reflected.
template <typename BoostType>
class BoostCRC final : public CRC::PIMPL {
 public:
  ~BoostCRC() override { ZVMAF_INTEGRITY_CHECK(magic_ == CRC::MAGIC); }

  uint32_t ProcessBytes(const uint8_t* data, uint64_t length) override {
    crc_.process_bytes(data, length);
    // checksum() applies the output reflection and final XOR to a copy, so the register stays
    // intact and more bytes can follow.
    return crc_.checksum();
  }
  uint32_t GetChecksum() const override { return crc_.checksum(); }
  bool Reset() override {
    crc_.reset();
    return true;
  }

 private:
  BoostType crc_;
  uint32_t magic_ = CRC::MAGIC;
};

using CRC32 = BoostCRC<boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true, true>>;
using CRC16_8005 = BoostCRC<boost::crc_optimal<16, 0x8005, 0, 0, true, true>>;
using CRC16_CCITT = BoostCRC<boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false>>;
using CRC16_XMODEM = BoostCRC<boost::crc_optimal<16, 0x8408, 0, 0, true, true>>;

// Most significant bit first, no reflection, no final XOR: the checksum of MPEG-TS tables.
class VTarvelCRC final : public CRC::PIMPL {
 public:
  // Entry i is the register after shifting byte i out of its top through eight polynomial steps.
  // For i = 1 the entry starts as 0x01000000, seven shifts bring it to 0x80000000, and the eighth
  // drops the top bit and leaves 0x04C11DB7.
  VTarvelCRC() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t entry = i << 24;
      for (int bit = 0; bit < 8; ++bit) {
        entry = (entry & 0x80000000u) != 0 ? (entry << 1) ^ kPolynomial : entry << 1;
      }
      table_[i] = entry;
    }
  }
  ~VTarvelCRC() override { ZVMAF_INTEGRITY_CHECK(magic_ == CRC::MAGIC); }

  uint32_t ProcessBytes(const uint8_t* data, uint64_t length) override {
    uint32_t crc = register_;
    // Eight bytes per round, in the same order as the tail loop, so how the input is split never
    // affects the result. Nine bytes take one round here and one step below.
    for (; length >= 8; length -= 8, data += 8) {
      crc = Step(crc, data[0]);
      crc = Step(crc, data[1]);
      crc = Step(crc, data[2]);
      crc = Step(crc, data[3]);
      crc = Step(crc, data[4]);
      crc = Step(crc, data[5]);
      crc = Step(crc, data[6]);
      crc = Step(crc, data[7]);
    }
    for (; length != 0; --length, ++data) crc = Step(crc, *data);
    register_ = crc;
    return crc;
  }
  // There is no final XOR, so the register is itself the checksum, and a fresh object reports
  // 0xFFFFFFFF.
  uint32_t GetChecksum() const override { return register_; }
  bool Reset() override {
    register_ = kInitial;
    return true;
  }

 private:
  static constexpr uint32_t kPolynomial = 0x04C11DB7;
  static constexpr uint32_t kInitial = 0xFFFFFFFF;

  // Advances by one byte: the register's top byte, mixed with the input, selects the entry, and
  // the rest moves up. From 0xFFFFFFFF, byte 0xFF gives index 0, whose entry is 0, so the result
  // is 0xFFFFFF00.
  uint32_t Step(uint32_t crc, uint8_t byte) const { return (crc << 8) ^ table_[((crc >> 24) ^ byte) & 0xFF]; }

  std::array<uint32_t, 256> table_;
  uint32_t register_ = kInitial;
  uint32_t magic_ = CRC::MAGIC;
};

// Pads to eight digits for the 16-bit kinds too: 0x29B1 becomes "000029B1".
std::string HexText8(uint32_t value) {
  std::string text;
  String::ToHexString(text, value, 8, '0');
  return text;
}

}  // namespace

// The type is fixed for the object's lifetime. TYPE_UNSET has no case and ends in the fatal
// default, which does not return, so the other methods can use pimpl_ without testing it.
CRC::CRC(Type type) : type_(type), magic_(MAGIC) {
  SharedPointer<PIMPL> newCRC;
  switch (type) {
    case TYPE_32_CRC:
      newCRC.reset(new CRC32);
      break;
    case TYPE_32_VTARVEL:
      newCRC.reset(new VTarvelCRC);
      break;
    case TYPE_16_8005:
      newCRC.reset(new CRC16_8005);
      break;
    case TYPE_16_CCITT:
      newCRC.reset(new CRC16_CCITT);
      break;
    case TYPE_16_XMODEM:
      newCRC.reset(new CRC16_XMODEM);
      break;
    default:
      ZVMAF_ERROR_PRINTF("UnSupported CRCType. FixMe!\n");
      ZVMAF_ERROR_PRINTF("ABORTING.\n");
      DebugStackTraceToStdErrAndAbort("ABORTING");
  }
  ZVMAF_ASSERT(newCRC.Get() != NULL);
  pimpl_ = newCRC;
  ZVMAF_ASSERT(newCRC.Get() == pimpl_.Get());
}

CRC::~CRC() {
  ZVMAF_ASSERT(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

uint32_t CRC::ProcessBytes(const uint8_t* data, uint64_t length) {
  // Returns before the pointer is looked at, which is what allows a null pointer with a length of
  // 0.
  if (length == 0) return pimpl_->GetChecksum();
  return pimpl_->ProcessBytes(data, length);
}

uint32_t CRC::ProcessBytes(const void* data, uint64_t length) {
  // The cast selects the uint8_t overload; without it this function would call itself.
  return ProcessBytes(static_cast<const uint8_t*>(data), length);
}

uint32_t CRC::ProcessBytes(const char* data, uint64_t length) {
  return ProcessBytes(reinterpret_cast<const uint8_t*>(data), length);
}

uint32_t CRC::ProcessBytes(const std::string& data) { return ProcessBytes(data.data(), data.size()); }

uint32_t CRC::GetChecksum() const { return pimpl_->GetChecksum(); }

bool CRC::Reset() { return pimpl_->Reset(); }

const char* CRC::TypeToString() const { return TypeToString(type_); }

// With no default case, a value outside the enumeration falls out of the switch to the error line.
// TYPE_UNSET has a name here although no CRC can be constructed with it.
const char* CRC::TypeToString(Type type) {
  switch (type) {
    case TYPE_UNSET:
      return "UNSET";
    case TYPE_32_CRC:
      return "32_CRC";
    case TYPE_32_VTARVEL:
      return "32_VTARVEL";
    case TYPE_16_8005:
      return "16_8005";
    case TYPE_16_CCITT:
      return "16_CCITT";
    case TYPE_16_XMODEM:
      return "16_XMODEM";
  }
  ZVMAF_ERROR_PRINTF("FIXME: UnSupported CRCTYPE.\n");
  return "INVALID";
}

uint32_t CRC::Compute(const void* data, uint64_t length, Type type) {
  CRC crc(type);
  return crc.ProcessBytes(data, length);
}

uint32_t CRC::Compute(const std::string& data, Type type) { return Compute(data.data(), data.size(), type); }

std::string CRC::ComputeHexString(const void* data, uint64_t length, Type type) {
  return HexText8(Compute(data, length, type));
}

std::string CRC::ComputeHexString(const std::string& data, Type type) {
  return HexText8(Compute(data, type));
}

// ---------------------------------------------------------------------------------------
// Self-test. The expected value of every prefix comes from a plain bit-at-a-time model of
// each kind, independent of the table-driven code under test.

namespace {

struct Model {
  int width;
  uint32_t polynomial;
  uint32_t initial;
  bool reflect;  // input and output alike
  uint32_t finalXor;
};

// Mirrors the lowest `bits` bits: 0x31 over 8 bits becomes 0x8C.
uint32_t Reflect(uint32_t value, int bits) {
  uint32_t result = 0;
  for (int i = 0; i < bits; ++i) {
    if ((value >> i) & 1u) result |= 1u << (bits - 1 - i);
  }
  return result;
}

// Returns the checksum after each byte, so element i covers data[0] to data[i] and a mismatch can
// be pinned to one byte. An empty input gives an empty vector.
std::vector<uint32_t> ModelPrefixes(const Model& model, const uint8_t* data, size_t length) {
  const uint32_t top = 1u << (model.width - 1);
  // Width 32 is separate because shifting a 32-bit value by 32 is undefined. Width 16 gives
  // 0xFFFF.
  const uint32_t mask = model.width == 32 ? 0xFFFFFFFFu : (1u << model.width) - 1;
  uint32_t reg = model.initial;
  std::vector<uint32_t> prefixes;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t byte = model.reflect ? Reflect(data[i], 8) : data[i];
    // Lines the byte up with the top of the register: a shift of 24 for width 32, of 8 for width
    // 16.
    reg ^= byte << (model.width - 8);
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & top) != 0 ? ((reg << 1) ^ model.polynomial) & mask : (reg << 1) & mask;
    }
    // The model always shifts towards the top bit, so reflected kinds mirror each input byte and
    // the output instead. The result goes into a copy, leaving reg ready for the next byte.
    const uint32_t out = model.reflect ? Reflect(reg, model.width) : reg;
    prefixes.push_back((out ^ model.finalXor) & mask);
  }
  return prefixes;
}

struct Kind {
  const char* label;
  CRC::Type type;
  // What GetChecksum reports before any byte. For CRC32 this is 0, since the initial 0xFFFFFFFF is
  // cancelled by the equal final XOR.
  uint32_t start;
  uint32_t check;  // over "123456789"
  Model model;
};

// The order must match the crcs array in UnitTest and the labels printed by CheckStart, because
// all of them are paired by index.
constexpr Kind kKinds[] = {
    {"CRC32", CRC::TYPE_32_CRC, 0, 0xCBF43926, {32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF}},
    {"CRC32QV", CRC::TYPE_32_VTARVEL, 0xFFFFFFFF, 0x0376E6E7, {32, 0x04C11DB7, 0xFFFFFFFF, false, 0}},
    {"CRC168005", CRC::TYPE_16_8005, 0, 0xBB3D, {16, 0x8005, 0, true, 0}},
    {"CRC16CCITT", CRC::TYPE_16_CCITT, 0xFFFF, 0x29B1, {16, 0x1021, 0xFFFF, false, 0}},
    {"CRC16XMODEM", CRC::TYPE_16_XMODEM, 0, 0x0C73, {16, 0x8408, 0, true, 0}},
};
constexpr size_t kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

constexpr uint8_t kVector0[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
// A transport-stream style record with runs of 0x00 and 0xFF and both bit patterns.
constexpr uint8_t kVector1[32] = {0x47, 0x40, 0x00, 0x10, 0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1,
                                  0x00, 0x00, 0x00, 0x01, 0xF0, 0x00, 0x2A, 0xB1, 0x04, 0xB2, 0xFF,
                                  0xFF, 0x00, 0x80, 0x7F, 0x01, 0xFE, 0x55, 0xAA, 0x12, 0x34};

// Reads `verbose` from the calling function, so it works only where that name is in scope.
#define ZVMAF_CRC_SELFTEST_PRINTF(...) \
  do {                                 \
    if (verbose) {                     \
      std::printf(__VA_ARGS__);        \
      std::fflush(stdout);             \
    }                                  \
  } while (0)

// Expects calculators that are new or just reset.
bool CheckStart(CRC* const* crcs, bool verbose) {
  bool ok = true;
  for (size_t k = 0; k < kKindCount; ++k) ok = ok && crcs[k]->GetChecksum() == kKinds[k].start;
  if (!ok) {
    ZVMAF_CRC_SELFTEST_PRINTF("UnExpected CRC Checksum Start.\n");
    ZVMAF_CRC_SELFTEST_PRINTF(
        "CRC Checksum Start: (Expected Value is First)\n    CRC32:       0x%0X0x%0X\n    "
        "CRC32QV:     0x%0X0x%0X\n    CRC168005:   0x%0X0x%0X\n    CRC16CCITT:  0x%0X0x%0X\n"
        "    CRC16XMODEM: 0x%0X0x%0X\n",
        kKinds[0].start, crcs[0]->GetChecksum(), kKinds[1].start, crcs[1]->GetChecksum(), kKinds[2].start,
        crcs[2]->GetChecksum(), kKinds[3].start, crcs[3]->GetChecksum(), kKinds[4].start,
        crcs[4]->GetChecksum());
  }
  return ok;
}

// Feeds zero bytes through a valid and a null pointer. It compares with the start values, so it
// too needs calculators that are new or reset.
bool CheckEmptyInput(CRC* const* crcs, bool verbose) {
  const uint8_t byte = 0;
  bool ok = true;
  for (size_t k = 0; k < kKindCount; ++k) {
    ok = ok && crcs[k]->ProcessBytes(&byte, 0) == kKinds[k].start;
    ok = ok && crcs[k]->ProcessBytes(static_cast<const uint8_t*>(nullptr), 0) == kKinds[k].start;
  }
  if (ok) {
    ZVMAF_CRC_SELFTEST_PRINTF("CRC NULL Checksum Success.\n");
  } else {
    ZVMAF_CRC_SELFTEST_PRINTF("CRC NULL Checksum Failed.\n");
  }
  return ok;
}

// Checks one vector twice for each kind: byte by byte against the model's prefixes, then in a
// single call against the final value. Both passes reset first, so earlier checks leave no trace.
bool CheckVector(CRC* const* crcs, int number, const uint8_t* data, size_t length, bool verbose) {
  bool ok = true;
  uint32_t finals[kKindCount];
  for (size_t k = 0; k < kKindCount; ++k) {
    crcs[k]->Reset();
    const std::vector<uint32_t> expected = ModelPrefixes(kKinds[k].model, data, length);
    for (size_t i = 0; i < length; ++i) {
      uint32_t got = crcs[k]->ProcessBytes(data + i, 1);
      if (kKinds[k].type == CRC::TYPE_32_CRC) {
        const uint32_t again = crcs[k]->ProcessBytes(data, 0);
        const uint32_t againNull = crcs[k]->ProcessBytes(static_cast<const uint8_t*>(nullptr), 0);
        // The inverted value can never equal the expected one, so a change caused by an empty call
        // is reported as a mismatch below.
        if (again != got || againNull != got) got = ~expected[i];
      }
      if (got != expected[i]) {
        ok = false;
        ZVMAF_CRC_SELFTEST_PRINTF(
            "CRC Checksum Failed: [%s]\nTV:%d D:%zu Data:0x%0X GotCRC:0x%0X ExpectedCRC:0x%0X\n",
            kKinds[k].label, number, i, static_cast<unsigned>(data[i]), got, expected[i]);
      }
    }
    // An empty vector has no last prefix; its final value is the start value.
    finals[k] = length != 0 ? expected[length - 1] : kKinds[k].start;
    // Vector 0 is "123456789", whose checksum is also in the table as a constant. This tests the
    // model itself, and on disagreement the constant replaces the model's value for the second
    // pass.
    if (number == 0 && finals[k] != kKinds[k].check) {
      ok = false;
      finals[k] = kKinds[k].check;
    }
  }
  for (size_t k = 0; k < kKindCount; ++k) {
    crcs[k]->Reset();
    uint32_t got = crcs[k]->ProcessBytes(data, length);
    if (crcs[k]->ProcessBytes(data, 0) != got ||
        crcs[k]->ProcessBytes(static_cast<const uint8_t*>(nullptr), 0) != got) {
      got = ~finals[k];
    }
    if (got == finals[k]) {
      ZVMAF_CRC_SELFTEST_PRINTF("TestVector:%d Success %s=0x%0X\n", number, kKinds[k].label, got);
    } else {
      ok = false;
      ZVMAF_CRC_SELFTEST_PRINTF("TestVector:%d Failed %s=0x%0X ExpectedCRC:0x%0X\n", number, kKinds[k].label,
                                got, finals[k]);
    }
  }
  if (ok) {
    ZVMAF_CRC_SELFTEST_PRINTF("TestVector:%d Success.\n", number);
  } else {
    ZVMAF_CRC_SELFTEST_PRINTF("TestVector:%d Failed.\n", number);
  }
  return ok;
}

}  // namespace

bool CRC::UnitTest(bool verbose) {
  CRC crc32(TYPE_32_CRC);
  CRC crc32qv(TYPE_32_VTARVEL);
  CRC crc168005(TYPE_16_8005);
  CRC crc16ccitt(TYPE_16_CCITT);
  CRC crc16xmodem(TYPE_16_XMODEM);
  CRC* const crcs[kKindCount] = {&crc32, &crc32qv, &crc168005, &crc16ccitt, &crc16xmodem};

  bool result = true;
  // The check stands left of && so that it runs, and prints, even after an earlier failure.
  result = CheckStart(crcs, verbose) && result;
  result = CheckEmptyInput(crcs, verbose) && result;
  result = CheckVector(crcs, 0, kVector0, sizeof(kVector0), verbose) && result;
  result = CheckVector(crcs, 1, kVector1, sizeof(kVector1), verbose) && result;
  // Repeating the first two checks after a reset shows that Reset brings back the state of a new
  // object.
  for (CRC* crc : crcs) crc->Reset();
  result = CheckStart(crcs, verbose) && result;
  result = CheckEmptyInput(crcs, verbose) && result;
  return result;
}

}  // namespace zvmaf
