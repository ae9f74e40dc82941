/*
 * Converts IPv4 and IPv6 addresses and network prefixes between text and network-order bytes, and
 * adds bounded string copies and a range-checked number parser. The public functions check their
 * pointers and choose a parser or formatter by address family. The pton6 and ntop6 routines serve
 * both the plain address calls and the prefix calls. Failure conventions differ: inet_pton gives 0
 * for malformed text and -1 for an unknown family, inet_aton gives 0, and the prefix parser gives
 * -1 with errno set. The formatters build their text in local storage first and copy it out once
 * it is known to fit.
 */
#include "zvmaf/common/bsd/inet_net_pton.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zvmaf/common/zvmaf_ascii.h"

namespace zvmaf {
namespace bsd {

namespace {

// Returns -1 for the terminating NUL as well, so digit loops stop at the end of the text.
// Independent of the locale.
int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Appends to a bounded buffer; false once the text and its NUL no longer fit.
class Writer {
 public:
  Writer(char* dst, size_t size) : dst_(dst), size_(size) {}
  bool Put(const char* text) {
    const size_t n = std::strlen(text);
    // The 1 is for the NUL. Text that does not fit is not copied in part, so dst_ keeps what it
    // held.
    if (used_ + n + 1 > size_) {
      ok_ = false;
      return false;
    }
    std::memcpy(dst_ + used_, text, n + 1);
    // The NUL is not counted, so the next Put overwrites it and the pieces join up.
    used_ += n;
    return true;
  }
  bool ok() const { return ok_; }

 private:
  char* dst_;
  size_t size_;
  size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace

namespace detail {

// Strict dotted form: exactly four decimal parts, nothing before or after. dst is written only on
// success, because the parts gather in tmp.
int pton4(const char* src, uint8_t* dst) {
  uint8_t tmp[4] = {0, 0, 0, 0};
  int parts = 0;
  bool sawDigit = false;
  unsigned value = 0;
  for (const char* p = src; *p != '\0'; ++p) {
    const int ch = static_cast<unsigned char>(*p);
    if (IsDigit(ch)) {
      value = value * 10 + static_cast<unsigned>(ch - '0');
      // Tested after each digit, so value cannot overflow however long the run of digits is.
      if (value > 255) return 0;
      // A part is counted at its first digit, so parts - 1 is the index of the byte being built.
      if (!sawDigit) {
        if (++parts > 4) return 0;
        sawDigit = true;
      }
      tmp[parts - 1] = static_cast<uint8_t>(value);
    } else if (ch == '.' && sawDigit) {
      if (parts == 4) return 0;
      sawDigit = false;
      value = 0;
    } else {
      return 0;
    }
  }
  // The digit test catches text that ends in a dot.
  if (parts < 4 || !sawDigit) return 0;
  std::memcpy(dst, tmp, 4);
  return 1;
}

// Collects 16-bit groups in tmp and remembers in colonp the byte offset where "::" stood, or -1
// without one. The gap is opened at the end, when the number of bytes after it is known. readQuad
// parses a dotted IPv4 tail, and acceptTrailingColon allows a final single colon if "::" was seen
// earlier.
int pton6(const char* src, uint8_t* dst, int (*readQuad)(const char*, uint8_t*),
          bool acceptTrailingColon) {
  uint8_t tmp[16] = {};
  size_t tp = 0;
  long colonp = -1;
  // A leading colon must be the first half of "::". It is skipped here, so the loop meets the
  // second half with no digits pending and records the gap.
  if (*src == ':' && *++src != ':') return 0;
  const char* curtok = src;
  bool sawDigit = false;
  unsigned value = 0;
  int digits = 0;
  int ch = 0;
  while ((ch = static_cast<unsigned char>(*src++)) != '\0') {
    const int h = HexDigit(ch);
    if (h >= 0) {
      if (++digits > 4) return 0;
      value = (value << 4) | static_cast<unsigned>(h);
      sawDigit = true;
      continue;
    }
    if (ch == ':') {
      // Kept so that an IPv4 tail can be read again from its first digit, after the loop has
      // already taken that digit as hex.
      curtok = src;
      if (!sawDigit) {
        // A second "::" would leave the split of the zero groups ambiguous.
        if (colonp >= 0) return 0;
        colonp = static_cast<long>(tp);
        continue;
      }
      if (*src == '\0' && !(acceptTrailingColon && colonp >= 0)) return 0;
      if (tp + 2 > sizeof(tmp)) return 0;
      tmp[tp++] = static_cast<uint8_t>(value >> 8);
      tmp[tp++] = static_cast<uint8_t>(value & 0xFF);
      sawDigit = false;
      digits = 0;
      value = 0;
      continue;
    }
    // The quad needs four free bytes and must run to the end of the text, which is why the loop
    // can stop here. Clearing sawDigit keeps the digits read as hex from being stored as a group
    // too.
    if (ch == '.' && tp + 4 <= sizeof(tmp) && readQuad(curtok, tmp + tp) > 0) {
      tp += 4;
      sawDigit = false;
      break;
    }
    return 0;
  }
  // The last group has no colon after it, so it is stored here.
  if (sawDigit) {
    if (tp + 2 > sizeof(tmp)) return 0;
    tmp[tp++] = static_cast<uint8_t>(value >> 8);
    tmp[tp++] = static_cast<uint8_t>(value & 0xFF);
  }
  if (colonp >= 0) {
    // "::" stands for at least one zero group.
    if (tp == sizeof(tmp)) return 0;
    const size_t n = tp - static_cast<size_t>(colonp);
    // Moves the n bytes after the gap to the end and zeroes the space between. For "1::2", tp is 4
    // and colonp is 2, so bytes 2 and 3 go to 14 and 15, and bytes 2 to 13 become 0. The ranges
    // can overlap, hence memmove.
    std::memmove(tmp + sizeof(tmp) - n, tmp + colonp, n);
    std::memset(tmp + colonp, 0, sizeof(tmp) - n - static_cast<size_t>(colonp));
    tp = sizeof(tmp);
  }
  // Without "::" the text must have supplied all 16 bytes.
  if (tp != sizeof(tmp)) return 0;
  std::memcpy(dst, tmp, sizeof(tmp));
  return 1;
}

const char* ntop4(const uint8_t* src, char* dst, size_t size) {
  char text[sizeof "255.255.255.255"];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", src[0], src[1], src[2], src[3]);
  if (std::strlen(text) + 1 > size) {
    errno = ENOSPC;
    return nullptr;
  }
  std::memcpy(dst, text, std::strlen(text) + 1);
  return dst;
}

// Finds the longest run of zero groups, writes it as "::" and prints the others in lower-case hex
// without leading zeros.
const char* ntop6(const uint8_t* src, char* dst, size_t size) {
  unsigned words[8];
  for (int i = 0; i < 8; ++i) words[i] = (static_cast<unsigned>(src[2 * i]) << 8) | src[2 * i + 1];
  int bestBase = -1;
  int bestLen = 0;
  int curBase = -1;
  int curLen = 0;
  // Runs one step past the last group so that a zero run reaching the end is closed and compared
  // too.
  for (int i = 0; i <= 8; ++i) {
    if (i < 8 && words[i] == 0) {
      if (curBase < 0) {
        curBase = i;
        curLen = 0;
      }
      ++curLen;
    } else if (curBase >= 0) {
      // Strictly greater, so the first of two equally long runs is chosen.
      if (curLen > bestLen) {
        bestBase = curBase;
        bestLen = curLen;
      }
      curBase = -1;
    }
  }
  // A single zero group is printed as 0 and not shortened.
  if (bestLen < 2) bestBase = -1;

  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (bestBase >= 0 && i >= bestBase && i < bestBase + bestLen) {
      // Gives one colon of the pair. The other comes from the group after the run, or from the
      // line after the loop when the run reaches the end.
      if (i == bestBase) text.push_back(':');
      continue;
    }
    if (i != 0) text.push_back(':');
    // The last four bytes are shown dotted when exactly the first six groups are zero, or the
    // first five followed by ffff, as in ::ffff:1.2.3.4. For ::1 the run is seven groups long, so
    // it stays in hex.
    if (i == 6 && bestBase == 0 && (bestLen == 6 || (bestLen == 5 && words[5] == 0xFFFF))) {
      char quad[sizeof "255.255.255.255"];
      ntop4(src + 12, quad, sizeof(quad));
      text.append(quad);
      break;
    }
    char group[8];
    std::snprintf(group, sizeof(group), "%x", words[i]);
    text.append(group);
  }
  if (bestBase >= 0 && bestBase + bestLen == 8) text.push_back(':');
  if (text.size() + 1 > size) {
    errno = ENOSPC;
    return nullptr;
  }
  std::memcpy(dst, text.c_str(), text.size() + 1);
  return dst;
}

}  // namespace detail

// Returns 1 when dst was filled, 0 for text that does not parse or a null pointer, and -1 with
// errno for an unknown family. dst must have room for 4 or 16 bytes.
int inet_pton(int af, const char* src, void* dst) {
  if (src == nullptr || dst == nullptr) return 0;
  switch (af) {
    case AF_INET: return detail::pton4(src, static_cast<uint8_t*>(dst));
    case AF_INET6:
      return detail::pton6(src, static_cast<uint8_t*>(dst), detail::pton4, false);
    default:
      errno = EAFNOSUPPORT;
      return -1;
  }
}

const char* inet_ntop(int af, const void* src, char* dst, size_t size) {
  if (src == nullptr || dst == nullptr) return nullptr;
  switch (af) {
    case AF_INET: return detail::ntop4(static_cast<const uint8_t*>(src), dst, size);
    case AF_INET6: return detail::ntop6(static_cast<const uint8_t*>(src), dst, size);
    default:
      errno = EAFNOSUPPORT;
      return nullptr;
  }
}

int inet_aton(const char* cp, struct in_addr* addr) {
  if (cp == nullptr || addr == nullptr) return 0;
  uint64_t parts[4] = {0, 0, 0, 0};
  int n = 0;
  uint64_t value = 0;
  int c = static_cast<unsigned char>(*cp);
  for (;;) {
    // Also reached after each dot, so a part has to begin with a digit.
    if (!IsDigit(c)) return 0;
    value = 0;
    unsigned base = 10;
    if (c == '0') {
      c = static_cast<unsigned char>(*++cp);
      if (c == 'x' || c == 'X') {
        base = 16;
        c = static_cast<unsigned char>(*++cp);
      } else {
        base = 8;
      }
    }
    for (;;) {
      if (IsDigit(c)) {
        // Digits 8 and 9 are taken in an octal part as they come.
        value = value * base + static_cast<unsigned>(c - '0');
      } else if (base == 16 && HexDigit(c) >= 0) {
        value = (value << 4) + static_cast<unsigned>(HexDigit(c));
      } else {
        break;
      }
      // Checked per digit, which keeps the 64-bit value far from overflow.
      if (value > 0xFFFFFFFFull) return 0;
      c = static_cast<unsigned char>(*++cp);
    }
    if (c == '.') {
      if (n >= 3) return 0;
      parts[n++] = value;
      c = static_cast<unsigned char>(*++cp);
    } else {
      break;
    }
  }
  // Whitespace ends the address, and what follows it is not looked at.
  if (c != '\0' && !Ascii::IsSpace(c)) return 0;
  for (int i = 0; i < n; ++i) {
    if (parts[i] > 0xFF) return 0;
  }
  uint64_t address = 0;
  // n counts the parts that were followed by a dot. The last one is still in value, and its limit
  // shrinks as n grows.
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
  addr->s_addr = htonl(static_cast<uint32_t>(address));
  return 1;
}

in_addr_t inet_addr(const char* cp) {
  struct in_addr a;
  // Fully qualified because the in_addr argument also brings the system's global inet_aton into
  // the lookup, which would make a plain call ambiguous.
  if (::zvmaf::bsd::inet_aton(cp, &a) == 1) return a.s_addr;
  // These are also the bits of 255.255.255.255. Use inet_aton where that address must be told from
  // a failure.
  return INADDR_NONE;
}

char* inet_ntoa(struct in_addr in) {
  // One buffer serves all calls, so copy the result before the next call overwrites it.
  static char buffer[18];
  const auto* b = reinterpret_cast<const uint8_t*>(&in.s_addr);
  std::snprintf(buffer, sizeof(buffer), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return buffer;
}

namespace {

// Reads a hex string or dotted decimal octets, then an optional width, and returns the prefix
// length. Bytes go straight into dst, so a failed call may have changed it. Running out of room or
// a width above 32 gives EMSGSIZE, and malformed text gives ENOENT.
int NetPton4(const char* src, uint8_t* dst, size_t size) {
  const uint8_t* const odst = dst;
  int ch = static_cast<unsigned char>(*src++);
  if (ch == '0' && (src[0] == 'x' || src[0] == 'X') && HexDigit(static_cast<unsigned char>(src[1])) >= 0) {
    ++src;
    int tmp = 0;
    int dirty = 0;
    while ((ch = static_cast<unsigned char>(*src++)) != '\0' && HexDigit(ch) >= 0) {
      const int n = HexDigit(ch);
      tmp = dirty == 0 ? n : (tmp << 4) | n;
      if (++dirty == 2) {
        // Tests the room left before the byte is stored. The decrement wraps at 0, but that path
        // leaves at once.
        if (size-- == 0) goto emsgsize;
        *dst++ = static_cast<uint8_t>(tmp);
        dirty = 0;
      }
    }
    // An odd last digit becomes the high half of its byte: 0xA1B gives A1 and B0.
    if (dirty != 0) {
      if (size-- == 0) goto emsgsize;
      *dst++ = static_cast<uint8_t>(tmp << 4);
    }
  } else if (IsDigit(ch)) {
    for (;;) {
      int tmp = 0;
      do {
        tmp = tmp * 10 + (ch - '0');
        if (tmp > 255) goto enoent;
      } while ((ch = static_cast<unsigned char>(*src++)) != '\0' && IsDigit(ch));
      if (size-- == 0) goto emsgsize;
      *dst++ = static_cast<uint8_t>(tmp);
      if (ch == '\0' || ch == '/') break;
      if (ch != '.') goto enoent;
      ch = static_cast<unsigned char>(*src++);
      if (!IsDigit(ch)) goto enoent;
    }
  } else {
    goto enoent;
  }
  {
    // The enclosing braces end the scope of bits and written before the labels, since a goto may
    // not jump over their initialisation.
    int bits = -1;
    if (ch == '/' && IsDigit(static_cast<unsigned char>(src[0])) && dst > odst) {
      ch = static_cast<unsigned char>(*src++);
      bits = 0;
      do {
        bits = bits * 10 + (ch - '0');
        if (bits > 32) goto emsgsize;
      } while ((ch = static_cast<unsigned char>(*src++)) != '\0' && IsDigit(ch));
      if (ch != '\0') goto enoent;
    }
    if (ch != '\0') goto enoent;
    if (dst == odst) goto enoent;
    const int written = static_cast<int>(dst - odst) * 8;
    // With no width given, the first byte decides the class, and the result is raised to cover the
    // octets that were written. So 192.168 gives 24, and 10.1.2 starts from 8 and ends at 24.
    if (bits == -1) {
      if (*odst >= 240) {
        bits = 32;
      } else if (*odst >= 224) {
        bits = 4;
      } else if (*odst >= 192) {
        bits = 24;
      } else if (*odst >= 128) {
        bits = 16;
      } else {
        bits = 8;
      }
      if (bits < written) bits = written;
    }
    // Pads with zero bytes until the prefix is covered: 10.1/20 has two octets and gets a third.
    while (bits > static_cast<int>(dst - odst) * 8) {
      if (size-- == 0) goto emsgsize;
      *dst++ = 0;
    }
    return bits;
  }
enoent:
  errno = ENOENT;
  return -1;
emsgsize:
  errno = EMSGSIZE;
  return -1;
}

// Needs a complete IPv6 address, with or without a width. The address is parsed into tmp and
// copied after the width has passed, so dst is untouched on failure. Bits beyond the width are
// kept.
int NetPton6(const char* src, uint8_t* dst) {
  const size_t length = std::strlen(src);
  if (length >= 50) {
    errno = EMSGSIZE;
    return -1;
  }
  std::string text(src);
  std::string width;
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    width = text.substr(slash + 1);
    text.resize(slash);
  }
  uint8_t tmp[16];
  if (detail::pton6(text.c_str(), tmp, detail::pton4, false) != 1) {
    errno = ENOENT;
    return -1;
  }
  int bits = 128;
  if (slash != std::string::npos) {
    // Three digits at most keep the sum below at 999 or less, so it cannot overflow.
    if (width.empty() || width.size() > 3) {
      errno = EINVAL;
      return -1;
    }
    bits = 0;
    for (char c : width) {
      if (!IsDigit(static_cast<unsigned char>(c))) {
        errno = EINVAL;
        return -1;
      }
      bits = bits * 10 + (c - '0');
    }
    if (bits > 128) {
      errno = EINVAL;
      return -1;
    }
  }
  std::memcpy(dst, tmp, sizeof(tmp));
  return bits;
}

}  // namespace

// Returns the prefix length, or -1 with errno set. The smallest accepted size is that of a whole
// address, even for a short IPv4 prefix.
int inet_net_pton(int af, const char* src, void* dst, size_t size) {
  if (src == nullptr || dst == nullptr) {
    errno = EINVAL;
    return -1;
  }
  switch (af) {
    case AF_INET:
      if (size < 4) {
        errno = EINVAL;
        return -1;
      }
      return NetPton4(src, static_cast<uint8_t*>(dst), size);
    case AF_INET6:
      if (size < 16) {
        errno = EINVAL;
        return -1;
      }
      return NetPton6(src, static_cast<uint8_t*>(dst));
    default:
      errno = EAFNOSUPPORT;
      return -1;
  }
}

// IPv4 text shows only the octets the prefix reaches, while IPv6 text shows the whole address
// unmasked.
char* inet_net_ntop(int af, const void* src, int bits, char* dst, size_t size) {
  if (src == nullptr || dst == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const auto* bytes = static_cast<const uint8_t*>(src);
  std::string text;
  switch (af) {
    case AF_INET: {
      if (bits < 0 || bits > 32) {
        errno = EINVAL;
        return nullptr;
      }
      if (bits == 0) {
        text = "0";
      } else {
        int b = 0;
        for (; b < bits / 8; ++b) {
          if (b > 0) text.push_back('.');
          text.append(std::to_string(bytes[b]));
        }
        const int rest = bits % 8;
        if (rest > 0) {
          if (b > 0) text.push_back('.');
          const unsigned mask = (0xFFu << (8 - rest)) & 0xFFu;
          text.append(std::to_string(bytes[b] & mask));
        }
      }
      text.append("/").append(std::to_string(bits));
      break;
    }
    case AF_INET6: {
      if (bits < 0 || bits > 128) {
        errno = EINVAL;
        return nullptr;
      }
      char address[INET6_ADDRSTRLEN + 1];
      detail::ntop6(bytes, address, sizeof(address));
      text = std::string(address) + "/" + std::to_string(bits);
      break;
    }
    default:
      errno = EAFNOSUPPORT;
      return nullptr;
  }
  Writer w(dst, size);
  if (!w.Put(text.c_str())) {
    errno = EMSGSIZE;
    return nullptr;
  }
  return dst;
}

// Returns the full length of src, so a result of size or more means the copy was cut short. With
// size 0 nothing is written and dst is not touched.
size_t strlcpy(char* dst, const char* src, size_t size) {
  const size_t length = std::strlen(src);
  if (size != 0) {
    const size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return length;
}

// size is that of the whole buffer, not the room left. With "ab" in 5 bytes, adding "cdef" leaves
// "abcd" and returns 6, which shows the cut.
size_t strlcat(char* dst, const char* src, size_t size) {
  size_t used = 0;
  while (used < size && dst[used] != '\0') ++used;
  const size_t length = std::strlen(src);
  // No NUL within size, so there is no end to append to and dst stays as it is.
  if (used == size) return size + length;
  const size_t room = size - used - 1;
  const size_t n = length < room ? length : room;
  std::memcpy(dst + used, src, n);
  dst[used + n] = '\0';
  return used + length;
}

// The whole string must be a decimal number between both limits. A failure returns 0, which can
// also be a valid value, so callers tell them apart by errstrp, set to null on success.
long long strtonum(const char* numstr, long long minval, long long maxval, const char** errstrp) {
  const char* error = nullptr;
  long long value = 0;
  if (minval > maxval || numstr == nullptr) {
    error = "invalid";
    errno = EINVAL;
  } else {
    char* end = nullptr;
    // strtoll does not clear errno on success, so an older ERANGE would make a genuine LLONG_MIN
    // or LLONG_MAX look out of range.
    errno = 0;
    value = std::strtoll(numstr, &end, 10);
    // Catches empty text and trailing characters before the range is judged.
    if (end == numstr || *end != '\0') {
      error = "invalid";
      errno = EINVAL;
    } else if ((value == LLONG_MIN && errno == ERANGE) || value < minval) {
      error = "too small";
      errno = ERANGE;
    } else if ((value == LLONG_MAX && errno == ERANGE) || value > maxval) {
      error = "too large";
      errno = ERANGE;
    }
  }
  if (errstrp != nullptr) *errstrp = error;
  return error != nullptr ? 0 : value;
}

// The number of bytes inet_pton writes for the family. An unknown family gives 0 and leaves errno
// alone.
int inet_af_size(int af) {
  switch (af) {
    case AF_INET: return 4;
    case AF_INET6: return 16;
    default: return 0;
  }
}

}  // namespace bsd
}  // namespace zvmaf
