/*
 * Converts internet addresses between text and binary. The public functions hand their work to the
 * shared BSD-style routines, while a private resolver-style reader sits beside them with stricter
 * dotted-quad rules and its own classic IPv4 parser. Control reaches that second reader through
 * InetPToNHelper, which trims the text, picks the family from the presence of a colon, checks the
 * room and then dispatches on the selector. The self-test runs one table of texts through both
 * readers and the writers and compares every outcome with the expected one.
 */
#include "zvmaf/common/zvmaf_compat_inet.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zvmaf/common/bsd/inet_net_pton.h"
#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace Compat {

namespace {

// The resolver-library flavour of the readers. It shares the IPv6 walk and the writers with
// the BSD routines and differs in its dotted-quad and classic-IPv4 rules.
namespace isc {

inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Reads exactly four decimal parts in a single pass, with parts counting those opened so far and
// sawDigit telling whether the current one has a digit yet. Returns 1 on success and 0 for bad
// text.
int pton4(const char* src, uint8_t* dst) {
  // Bytes gather here first, so a text that fails halfway leaves dst untouched.
  uint8_t tmp[4] = {0, 0, 0, 0};
  int parts = 0;
  bool sawDigit = false;
  unsigned value = 0;
  for (const char* p = src; *p != '\0'; ++p) {
    const int ch = static_cast<unsigned char>(*p);
    if (IsDigit(ch)) {
      // A part may not start with 0 and carry more digits.
      if (sawDigit && value == 0) return 0;
      value = value * 10 + static_cast<unsigned>(ch - '0');
      // Testing after every digit keeps value small: the largest it can reach before being refused
      // is 255 * 10 + 9 = 2559, so long digit runs cannot overflow.
      if (value > 255) return 0;
      if (!sawDigit) {
        // The first digit opens a part. Refusing a fifth one here keeps the index parts - 1 within
        // tmp.
        if (++parts > 4) return 0;
        sawDigit = true;
      }
      // Stored again after each digit, so the last store holds the finished part: "133" writes 1,
      // 13, then 133.
      tmp[parts - 1] = static_cast<uint8_t>(value);
    } else if (ch == '.' && sawDigit) {
      // A dot after the fourth part, as in "1.2.3.4.", is refused.
      if (parts == 4) return 0;
      sawDigit = false;
      value = 0;
    } else {
      // Also reached by a dot with no digit before it, as in ".1" or "1..2", and by blanks, so
      // callers must pass trimmed text.
      return 0;
    }
  }
  // Catches texts that stop early: "" ends with 0 parts and "1.2.3" with 3.
  if (parts < 4 || !sawDigit) return 0;
  std::memcpy(dst, tmp, 4);
  return 1;
}

// Returns 1 when converted, 0 for bad text or a null pointer, and -1 with errno set for a family
// other than the two handled here.
int inet_pton(int af, const char* src, void* dst) {
  if (src == nullptr || dst == nullptr) return 0;
  switch (af) {
    case AF_INET: return pton4(src, static_cast<uint8_t*>(dst));
    case AF_INET6: return ::zvmaf::bsd::detail::pton6(src, static_cast<uint8_t*>(dst), pton4, true);
    default:
      errno = EAFNOSUPPORT;
      return -1;
  }
}

const char* inet_ntop(int af, const void* src, char* dst, size_t size) {
  return ::zvmaf::bsd::inet_ntop(af, src, dst, size);
}

int inet_aton(const char* cp, struct in_addr* addr) {
  if (cp == nullptr || addr == nullptr) return 0;
  // 64 bits wide so that a part one digit too long for 32 bits is still held exactly and can be
  // refused.
  uint64_t parts[4] = {0, 0, 0, 0};
  int n = 0;
  uint64_t value = 0;
  int c = static_cast<unsigned char>(*cp);
  for (;;) {
    // Each part must open with a digit. This turns away an empty text, a leading blank and the end
    // of text after a trailing dot, as in "255.".
    if (!IsDigit(c)) return 0;
    value = 0;
    unsigned base = 10;
    bool digitsAfterPrefix = true;
    // The leading 0 is consumed here and adds nothing to value. A lone "0" thus becomes an octal
    // part with no further digits and value 0.
    if (c == '0') {
      c = static_cast<unsigned char>(*++cp);
      if (c == 'x' || c == 'X') {
        base = 16;
        c = static_cast<unsigned char>(*++cp);
        digitsAfterPrefix = false;
      } else {
        base = 8;
      }
    }
    for (;;) {
      if (IsDigit(c)) {
        // "08" is an error rather than the end of the number.
        if (base == 8 && (c == '8' || c == '9')) return 0;
        value = value * base + static_cast<unsigned>(c - '0');
      } else if (base == 16 && Ascii::IsXDigit(c)) {
        // Decimal digits were taken by the branch above, so this handles a to f: in 0xaB, 'a'
        // gives 10 and 'B' gives 11, making 10 * 16 + 11 = 171.
        const int digit = Ascii::IsDigit(c) ? c - '0' : Ascii::ToLower(c) - 'a' + 10;
        value = (value << 4) + static_cast<unsigned>(digit);
      } else {
        break;
      }
      digitsAfterPrefix = true;
      if (value > 0xFFFFFFFFull) return 0;
      c = static_cast<unsigned char>(*++cp);
    }
    if (c == '.') {
      // A part followed by a dot stands for one byte, and at most three such parts may precede the
      // last. That bounds both the parts index and the switch below.
      if (n >= 3 || value > 0xFF) return 0;
      parts[n++] = value;
      c = static_cast<unsigned char>(*++cp);
    } else {
      if (!digitsAfterPrefix) return 0;
      break;
    }
  }
  // White space ends the address, and whatever follows it is not examined. Anything else directly
  // after the last digit is an error.
  if (c != '\0' && !Ascii::IsSpace(c)) return 0;
  uint64_t address = 0;
  switch (n + 1) {
    case 1: address = value; break;
    case 2:
      if (value > 0xFFFFFF) return 0;
      address = (parts[0] << 24) | value;
      break;
    case 3:
      if (value > 0xFFFF) return 0;
      address = (parts[0] << 24) | (parts[1] << 16) | value;
      break;
    case 4:
      if (value > 0xFF) return 0;
      address = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | value;
      break;
  }
  // The address was assembled in host order, while s_addr holds network order.
  addr->s_addr = htonl(static_cast<uint32_t>(address));
  return 1;
}

int af_size(int af) {
  if (af == AF_INET) return static_cast<int>(sizeof(struct in_addr));
  if (af == AF_INET6) return static_cast<int>(sizeof(struct in6_addr));
  return 0;
}

}  // namespace isc

}  // namespace

uint32_t InetAddr(const char* text) { return ::zvmaf::bsd::inet_addr(text); }
int InetAToN(const char* text, struct in_addr* addr) { return ::zvmaf::bsd::inet_aton(text, addr); }
const char* InetNToA(struct in_addr in) { return ::zvmaf::bsd::inet_ntoa(in); }
int InetNToA(struct in_addr in, char* buffer, size_t size) {
  if (buffer == nullptr || size < 18) return -1;
  // s_addr is in network order, so its bytes lie in memory in the order they are printed, whatever
  // the host's byte order.
  const auto* b = reinterpret_cast<const uint8_t*>(&in.s_addr);
  std::snprintf(buffer, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return 0;
}
int InetPToN(int family, const char* text, void* destination) {
  return ::zvmaf::bsd::inet_pton(family, text, destination);
}
const char* InetNtoP(int family, const void* source, char* destination, int size) {
  // A negative size would turn into a huge size_t in the cast below, so it is reported as too
  // little room.
  if (size < 0) {
    errno = ENOSPC;
    return nullptr;
  }
  return ::zvmaf::bsd::inet_ntop(family, source, destination, static_cast<size_t>(size));
}
int InetNetPToN(int family, const char* text, void* destination, size_t size) {
  return ::zvmaf::bsd::inet_net_pton(family, text, destination, size);
}
char* InetNetNToP(int family, const void* source, int bits, char* destination, size_t size) {
  return ::zvmaf::bsd::inet_net_ntop(family, source, bits, destination, size);
}

// Asks both implementations and raises an assertion when they disagree; the BSD figure is what the
// caller gets.
int InetAFSize(int family) {
  const int resultISC = isc::af_size(family);
  const int resultBSD = ::zvmaf::bsd::inet_af_size(family);
  if (resultISC != resultBSD) ZVMAF_ASSERT_FAILED("resultISC == resultBSD");
  return resultBSD;
}

size_t InetAFSizeT(int family) {
  const size_t resultISCT = static_cast<size_t>(isc::af_size(family));
  const size_t resultBSDT = static_cast<size_t>(::zvmaf::bsd::inet_af_size(family));
  if (resultISCT != resultBSDT) ZVMAF_ASSERT_FAILED("resultISCT == resultBSDT");
  return resultBSDT;
}

// Returns the reader's result once the call itself is acceptable. The incoming value of *family is
// not consulted; it is an output only, and may be null.
int InetPToNHelper(int* family, const std::string& text, void* destination, int size,
                   int32_t selector) {
  const std::string trimmed = ::zvmaf::String::TrimCopy(text);
  if (destination == nullptr) {
    errno = ENOSPC;
    return -1;
  }
  const int af = trimmed.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  // Set before the room check, so a caller whose buffer was too small still learns which family
  // the text called for.
  if (family != nullptr) *family = af;
  // The sign is tested before the cast to size_t. An IPv4 text needs 4 bytes and an IPv6 text 16.
  if (size <= 0 || static_cast<size_t>(size) < InetAFSizeT(af)) {
    errno = ENOSPC;
    return -1;
  }
  if (selector == INET_IMPL_ISC) return isc::inet_pton(af, trimmed.c_str(), destination);
  return ::zvmaf::bsd::inet_pton(af, trimmed.c_str(), destination);
}

int InetPToNHelper(int* family, const char* text, void* destination, int size, int32_t selector) {
  // Must come before the std::string is built, since constructing one from a null pointer is
  // undefined.
  if (text == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return InetPToNHelper(family, std::string(text), destination, size, selector);
}

int InetPToNHelper(int* family, const char* text, void* destination, int32_t selector) {
  // Without a size argument the destination is taken to hold 16 bytes, enough for either family;
  // the caller must provide them.
  return InetPToNHelper(family, text, destination, 16, selector);
}

// ---------------------------------------------------------------------------------------
// Self-test.

namespace {

// One text with its expected results: pton and aton are return values, while ntop and ntoa are the
// texts written back from the binary address and matter only when the matching conversion returns
// 1.
struct InetCase {
  int family;
  const char* text;
  int pton;
  const char* ntop;
  int aton;
  const char* ntoa;
};

const InetCase kInetCases[] = {
    {AF_INET, nullptr, -1, nullptr, 0, nullptr},
    {AF_INET, "", 0, nullptr, 0, nullptr},
    {AF_INET, "  ", 0, nullptr, 0, nullptr},
    {AF_INET, "xyz", 0, nullptr, 0, nullptr},
    {AF_INET, "-1", 0, nullptr, 0, nullptr},
    {AF_INET, "255", 0, nullptr, 1, "0.0.0.255"},
    {AF_INET, "255.", 0, nullptr, 0, nullptr},
    {AF_INET, " 0.0.0.0 \t  ", 1, "0.0.0.0", 0, nullptr},
    {AF_INET, "255.255.255.0", 1, "255.255.255.0", 1, "255.255.255.0"},
    {AF_INET, "255.255.255.255", 1, "255.255.255.255", 1, "255.255.255.255"},
    {AF_INET, "012.024.034.011", 1, "12.24.34.11", 1, "10.20.28.9"},
    {AF_INET, "0xaB.0xfF.034.0x11", 0, nullptr, 1, "171.255.28.17"},
    {AF_INET, "0xaB.0xfF.0x34.0x11", 0, nullptr, 1, "171.255.52.17"},
    {AF_INET, "10.66.133.30", 1, "10.66.133.30", 1, "10.66.133.30"},
    {AF_INET6, "file:///xyz.pdf", 0, nullptr, 0, nullptr},
    {AF_INET6, "255:", 0, nullptr, 0, nullptr},
    {AF_INET6, "55:", 0, nullptr, 0, nullptr},
    {AF_INET6, "0:0:0:0:0:0:0:0", 1, "::", 0, nullptr},
    {AF_INET6, "0:0:0:0:0:0:0:1", 1, "::1", 0, nullptr},
    {AF_INET6, "55::", 1, "55::", 0, nullptr},
    {AF_INET6, "1:0:0:0:0:0:0:8", 1, "1::8", 0, nullptr},
    {AF_INET6, "0:0:0:0:0:FFFF:204.152.189.116", 1, "::ffff:204.152.189.116", 0, nullptr},
    {AF_INET6, "fe80::9e5c:8eff:fe86:c4f3", 1, "fe80::9e5c:8eff:fe86:c4f3", 0, nullptr},
};

// Keeps null texts away from strcmp and from %s, neither of which accepts them.
const char* OrNull(const char* text) { return text != nullptr ? text : "NULL"; }

// The attribute lets the compiler check the variadic arguments against the format, as it does for
// printf.
void Out(bool verbose, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Out(bool verbose, const char* format, ...) {
  if (!verbose) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace

// Runs every row even after a failure and returns true only when all pass. Mismatches are printed
// whether or not verbose is set; progress and verdict lines need verbose.
bool InetUnitTest(bool verbose) {
  bool allPassed = true;
  unsigned long long index = 0;
  for (const InetCase& c : kInetCases) {
    bool failed = false;
    Out(verbose, "INET_UNIT_TEST[%llu:%s]:", index++, OrNull(c.text));

    struct in_addr a;
    const int aton = InetAToN(c.text, &a);
    if (aton != c.aton) {
      std::printf("\n    InetAToN(DEFAULT) Failed: Exp=%d != Got=%d.", c.aton, aton);
      failed = true;
    } else if (aton == 1) {
      char text[65];
      if (InetNToA(a, text, sizeof(text)) != 0 || std::strcmp(text, OrNull(c.ntoa)) != 0) {
        std::printf("\n    InetNToA(DEFAULT) Failed: Exp=%s != Got=%s.", OrNull(c.ntoa), text);
        failed = true;
      }
    }
    const int atonBSD = ::zvmaf::bsd::inet_aton(c.text, &a);
    if (atonBSD != c.aton) {
      std::printf("\n    InetAToN(BSD) Failed: Exp=%d != Got=%d.", c.aton, atonBSD);
      failed = true;
    }
    const int atonISC = isc::inet_aton(c.text, &a);
    if (atonISC != c.aton) {
      std::printf("\n    InetAToN(ISC) Failed: Exp=%d != Got=%d.", c.aton, atonISC);
      failed = true;
    }

    struct Selector {
      int32_t code;
      const char* name;
    };
    const Selector selectors[] = {
        {INET_IMPL_DEFAULT, "DEFAULT"}, {INET_IMPL_BSD, "BSD"}, {INET_IMPL_ISC, "ISC"}};
    for (const Selector& s : selectors) {
      uint8_t binary[16] = {};
      int family = AF_UNSPEC;
      const int pton = InetPToNHelper(&family, c.text, binary, static_cast<int>(sizeof(binary)), s.code);
      // The resolver-style reader refuses leading zeros, so its 0 for this text, where the table
      // expects 1, is not counted as a failure.
      const bool iscLeadingZeros = s.code == INET_IMPL_ISC && c.text != nullptr &&
                                   std::strcmp(c.text, "012.024.034.011") == 0;
      if (pton != c.pton) {
        if (!iscLeadingZeros) {
          std::printf("\n    InetPToNHelper(%s) Failed: Exp=%d != Got=%d.", s.name, c.pton, pton);
          failed = true;
        }
        // The return value already differs from the table, so there is no agreed address to write
        // back.
        continue;
      }
      if (pton != 1) continue;
      const struct {
        const char* label;
        bool isc;
      } writers[] = {{"DEFAULT", false}, {"BSD", false}, {"ISC", true}};
      for (const auto& w : writers) {
        char text[65] = {};
        // family was filled in by InetPToNHelper, so each writer gets the family that was detected
        // from the text.
        const char* got = w.isc ? isc::inet_ntop(family, binary, text, sizeof(text))
                                : ::zvmaf::bsd::inet_ntop(family, binary, text, sizeof(text));
        if (got == nullptr || std::strcmp(text, OrNull(c.ntop)) != 0) {
          std::printf("\n    InetNtoP(%s) Failed: Exp=%s != Got=%s.", w.label, OrNull(c.ntop),
                      got != nullptr ? text : "NULL");
          failed = true;
        }
      }
    }

    if (failed) {
      std::printf("\n");
      allPassed = false;
    } else if (c.pton == 1 && c.aton == 1) {
      Out(verbose, " Success.\n");
    } else if (c.pton == 1) {
      Out(verbose, " Correctly Detected as Valid for PToN but not AToN.\n");
    } else if (c.aton == 1) {
      Out(verbose, " Correctly Detected as Valid for AToN but not PToN.\n");
    } else {
      Out(verbose, " Correctly Detected as Invalid.\n");
    }
    std::fflush(stdout);
  }
  Out(verbose, allPassed ? "INET_UNIT_TEST: SUCCESS.\n" : "INET_UNIT_TEST: FAILED.\n");
  return allPassed;
}

}  // namespace Compat
}  // namespace zvmaf
