/*
 * Answers questions about the machine, the process and the network interfaces, mostly by asking
 * the C library or the kernel afresh on each call. The integer type figures are generated by
 * expanding the row list from the header once more. Interface lookups all go through
 * GetIFNameIndex, which builds a new list each time that the lookup then scans. Failures come back
 * as plain values such as 0, -1 or false, and the statistics printer shows those values as they
 * are.
 */
#include "zvmaf/common/zvmaf_compat_platform.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_system_info.h"
#include "zvmaf/common/zvmaf_timer.h"

namespace zvmaf {

bool PointerIsAligned(const void* p, size_t alignment) {
  if (p == nullptr || alignment < 2) {
    // Also keeps an alignment of 0 away from the modulo below, where it would divide by zero.
    return true;
  }
  // The modulo works for alignments that are not powers of two as well. Address 0x1008 with
  // alignment 16 leaves 8, so it is not aligned.
  return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

bool IsAligned(uint64_t value, uint64_t alignment) {
  if (value == 0 || alignment < 2) {
    return true;
  }
  return value % alignment == 0;
}

namespace Compat {

// The leading :: is needed: inside Compat the plain name would find this very function and recurse
// without end.
bool IsAligned(uint64_t value, uint64_t alignment) { return ::zvmaf::IsAligned(value, alignment); }

// ---- Type figures ----

namespace {

// Picks the signed or unsigned format from the compiler's own view of T, which matters for char,
// whose signedness depends on the target. A non-integer type fails to compile.
template <typename T>
constexpr proto::NumericalFormat NumericalFormatOf() {
  static_assert(std::numeric_limits<T>::is_integer);
  return std::numeric_limits<T>::is_signed ? proto::NUMERICAL_FORMAT_FIXED_SIGNED
                                           : proto::NUMERICAL_FORMAT_FIXED_UNSIGNED;
}

}  // namespace

// Row Int with type int, for example, defines GetIntNumericalFormat, GetIntSize returning 4, and
// GetIntMin and GetIntMax returning -2147483648 and 2147483647 on this build.
#define ZVMAF_COMPAT_DEFINE_TYPE_ROW(row, type)                                       \
  proto::NumericalFormat Get##row##NumericalFormat() { return NumericalFormatOf<type>(); } \
  uint64_t Get##row##Size() { return sizeof(type); }                                 \
  type Get##row##Min() { return std::numeric_limits<type>::min(); }                  \
  type Get##row##Max() { return std::numeric_limits<type>::max(); }
// Uses the same list as the declarations in the header, so a row added there gets its four
// definitions here without further edits.
ZVMAF_COMPAT_TYPE_ROWS(ZVMAF_COMPAT_DEFINE_TYPE_ROW)
#undef ZVMAF_COMPAT_DEFINE_TYPE_ROW

uint64_t GetUIntLeast64TSize() { return sizeof(uint_least64_t); }
uint_least64_t GetUIntLeast64TMin() { return std::numeric_limits<uint_least64_t>::min(); }
uint_least64_t GetUIntLeast64TMax() { return std::numeric_limits<uint_least64_t>::max(); }

uint64_t GetVoidPtrSize() { return sizeof(void*); }
uint64_t GetFloatSize() { return sizeof(float); }
uint64_t GetDoubleSize() { return sizeof(double); }
// This is the storage size including padding: 16 on x86-64 Linux, although the format itself uses
// 80 bits.
uint64_t GetLongDoubleSize() { return sizeof(long double); }
uint64_t GetBitDepth() { return sizeof(void*) * 8; }

// Decides by the pointer size first, then long, then int. With 8-byte pointers, 8-byte long and
// 4-byte int it arrives at 'LP64'. The codes are multi-character constants, whose numeric value is
// set by the compiler.
uint32_t GetDataModelCode() {
  if (sizeof(void*) == 8) {
    if (sizeof(long) == 8) {
      return sizeof(int) == 8 ? 'IL64' : 'LP64';
    }
    return 'LL64';
  }
  return sizeof(int) == 2 ? 'LP32' : 'IL32';
}

const char* GetDataModelName() { return SystemInfo::DataModelToString(GetDataModelCode()); }

// ---- Process and machine figures ----

uint32_t GetNumberOfProcessors() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on error; reporting 1 instead means callers never see zero processors.
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

uint64_t GetPhysicalMemorySize() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) {
    return 0;
  }
  // The kernel counts totalram in units of mem_unit bytes. Widening before the multiplication
  // keeps the product from overflowing where long has 32 bits.
  return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

size_t GetPeakWorkingSetSize() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    return 0;
  }
  return static_cast<size_t>(usage.ru_maxrss) * 1024;  // Linux reports kilobytes.
}

// Reads the first two numbers of /proc/self/statm, the total and the resident size, both in pages.
// A resident count of 2500 with 4096-byte pages gives 10240000 bytes. 0 means the file could not
// be opened or parsed.
size_t GetWorkingSetSize() {
  // The e in the mode opens the file close-on-exec, so a child started meanwhile does not inherit
  // it.
  FILE* statm = std::fopen("/proc/self/statm", "re");
  if (statm == nullptr) {
    return 0;
  }
  unsigned long long totalPages = 0;
  unsigned long long residentPages = 0;
  const int fields = std::fscanf(statm, "%llu %llu", &totalPages, &residentPages);
  std::fclose(statm);
  if (fields != 2) {
    return 0;
  }
  return static_cast<size_t>(residentPages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

double GetCPUTimeSeconds() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    return -1.0;
  }
  return static_cast<double>(usage.ru_utime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

// Takes no arguments and returns nothing so that it can serve as an atexit handler. All figures
// are gathered before the single print.
void PrintProcessStatistics() {
  const double upTime = GetUpTimeSeconds();
  const double cpuTime = GetCPUTimeSeconds();
  const size_t current = GetWorkingSetSize();
  const size_t peak = GetPeakWorkingSetSize();
  const uint64_t physical = GetPhysicalMemorySize();
  std::fprintf(stdout,
               "Process Statistics:\n"
               "    Memory:\n"
               "        Physical:            %zu bytes\n"
               "        Peak Allocated:      %zu bytes\n"
               "        Current Allocated:   %zu bytes\n"
               "    Process:\n"
               "        CPU Time:            %0.1lf seconds\n"
               "        Elapsed Time:        %0.1lf seconds\n",
               static_cast<size_t>(physical), peak, current, cpuTime, upTime);
  std::fflush(stdout);
}

// Each successful call adds another registration, so calling this twice prints the statistics
// twice.
bool RegisterProcessStatisticsAtExit() { return std::atexit(PrintProcessStatistics) == 0; }

namespace {

// The page-map state; guarded by the compatibility lock. Nothing opens the file on this
// build, so only the close path can ever see it.
FILE* gPageMapFile = nullptr;
uint64_t gPageMapCompanion = 0;
bool gVirtualToPhysicalNoted = false;

}  // namespace

uint64_t VirtualToPhysical() {
  Compat::Mutex lock;
  if (!gVirtualToPhysicalNoted) {
    gVirtualToPhysicalNoted = true;
    ZVMAF_ERROR_PRINTF("FIXME!!!!! Implement for this platform.\n");
  }
  return 0;
}

void VirtToPhysCloseAtExit() {
  Compat::Mutex lock;
  if (gPageMapFile != nullptr) {
    errno = 0;
    if (std::fclose(gPageMapFile) != 0) {
      char text[256];
      ZVMAF_ERROR_PRINTF("Closing PageMap File.\n");
      std::fprintf(stderr, "%s\n", strerror_r(errno, text, sizeof(text)));
      std::fflush(stderr);
    }
  }
  gPageMapFile = nullptr;
  gPageMapCompanion = 0;
}

// ---- Sockets and network interfaces ----

int GetSockName(int socket, struct sockaddr* address, socklen_t* length) {
  return getsockname(socket, address, length);
}

// Resolves into fixed local buffers and copies to the strings only on success. A service name
// longer than 31 characters makes getnameinfo fail instead of being cut short.
int GetNameInfo(const struct sockaddr* address, socklen_t length, std::string& host,
                std::string& service, int flags) {
  char hostText[NI_MAXHOST];  // 1025
  char serviceText[32];
  hostText[0] = '\0';
  serviceText[0] = '\0';
  const int result = getnameinfo(address, length, hostText, sizeof(hostText), serviceText,
                                 sizeof(serviceText), flags);
  if (result != 0) {
    host.clear();
    service.clear();
    return result;
  }
  host.assign(hostText);
  service.assign(serviceText);
  return 0;
}

// Builds on the text form and turns its service into a number.
int GetNameInfo(const struct sockaddr* address, socklen_t length, std::string& host, int& port,
                int flags) {
  std::string service;
  // NI_NUMERICSERV asks for the port's digits rather than a service name: "443" instead of
  // "https", which can then be parsed.
  const int result = GetNameInfo(address, length, host, service, flags | NI_NUMERICSERV);
  if (result != 0) {
    host.clear();
    port = -1;
    return result;
  }
  int32_t value = port;
  // When the text does not parse, port keeps the value the caller passed in, while the call still
  // returns 0.
  if (String::ParseInt32(&value, service, "-1")) {
    port = value;
  }
  return 0;
}

// The magic value marks a constructed object. It is checked at both ends of the lifetime and
// cleared by the destructor.
IFNameIndex::IFNameIndex() : index(0), magic_(MAGIC) { ConstructorInit(); }

void IFNameIndex::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

IFNameIndex::~IFNameIndex() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

namespace {

// Joins the bytes as two-digit hex with a colon after all but the last: 0x0A, 0x1B gives "0A:1B".
// A count of 0 gives an empty text.
std::string HardwareAddressText(const unsigned char* bytes, size_t count) {
  std::string text;
  char scratch[8];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(scratch, sizeof(scratch), (i + 1 < count) ? "%2.2X:" : "%2.2X", bytes[i]);
    text.append(scratch);
  }
  return text;
}

// The match is case-sensitive. The returned pointer stays valid while further entries are
// appended, because std::list does not move its elements.
IFNameIndex* FindByName(std::list<IFNameIndex>& interfaces, const char* name) {
  for (IFNameIndex& entry : interfaces) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

bool GetIFNameIndex(std::list<IFNameIndex>& interfaces) {
  interfaces.clear();
  struct ifaddrs* addresses = nullptr;
  if (getifaddrs(&addresses) != 0) {
    return false;
  }
  // getifaddrs gives one entry per interface and address family; gather them per name in
  // the order the interfaces first appear.
  for (const struct ifaddrs* entry = addresses; entry != nullptr; entry = entry->ifa_next) {
    // Entries without a name cannot be attributed to an interface.
    if (entry->ifa_name == nullptr) {
      continue;
    }
    IFNameIndex* record = FindByName(interfaces, entry->ifa_name);
    if (record == nullptr) {
      interfaces.emplace_back();
      record = &interfaces.back();
      record->name = entry->ifa_name;
      record->index = static_cast<int32_t>(if_nametoindex(entry->ifa_name));
    }
    // An entry may carry no address. The interface has been recorded by now, so it still appears
    // in the list with its name and index.
    if (entry->ifa_addr == nullptr) {
      continue;
    }
    // Only the first hardware address of an interface is kept; the empty() test here and in the
    // IPv4 branch stops later entries from replacing it.
    if (entry->ifa_addr->sa_family == AF_PACKET && record->hardwareAddress.empty()) {
      const auto* link = reinterpret_cast<const struct sockaddr_ll*>(entry->ifa_addr);
      // Guards against a stated length larger than the address field, which holds 8 bytes. Such an
      // address is left out, since reading it would run past the array.
      const size_t count = link->sll_halen <= sizeof(link->sll_addr) ? link->sll_halen : 0;
      record->hardwareAddress = HardwareAddressText(link->sll_addr, count);
    } else if (entry->ifa_addr->sa_family == AF_INET && record->ipAddress.empty()) {
      const auto* inet = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
      char text[INET_ADDRSTRLEN];
      if (inet_ntop(AF_INET, &inet->sin_addr, text, sizeof(text)) != nullptr) {
        record->ipAddress = text;
      }
    }
  }
  // The records own copies of the names and addresses, so nothing in them points into the freed
  // list.
  freeifaddrs(addresses);
  return true;
}

bool IFIndexToName(int32_t index, std::string& name) {
  name.clear();
  std::list<IFNameIndex> interfaces;
  if (!GetIFNameIndex(interfaces)) {
    return false;
  }
  for (const IFNameIndex& entry : interfaces) {
    if (entry.index == index) {
      name = entry.name;
      return true;
    }
  }
  return false;
}

// 0 can stand for no match because Linux numbers its interfaces from 1. It is also the answer for
// a null name or when the interfaces cannot be listed.
int32_t IFNameToIndex(const char* name) {
  if (name == nullptr) {
    return 0;
  }
  std::list<IFNameIndex> interfaces;
  if (!GetIFNameIndex(interfaces)) {
    return 0;
  }
  for (const IFNameIndex& entry : interfaces) {
    // Linux itself tells "eth0" from "ETH0"; if both exist, the one listed first is returned.
    if (String::CaseIsEqual(entry.name, name)) {
      return entry.index;
    }
  }
  return 0;
}

int32_t IFNameToIndex(const std::string& name) { return IFNameToIndex(name.c_str()); }

// True means that the interface exists, not that it has an address: for an interface without IPv4
// the result is true with an empty address.
bool IFNameToIPAddress(std::string& address, const std::string& name) {
  address.clear();
  std::list<IFNameIndex> interfaces;
  if (!GetIFNameIndex(interfaces)) {
    return false;
  }
  for (const IFNameIndex& entry : interfaces) {
    // Lengths are compared first, so memcmp reads only bytes that both names have.
    if (entry.name.size() == name.size() &&
        std::memcmp(entry.name.data(), name.data(), name.size()) == 0) {
      address = entry.ipAddress;
      return true;
    }
  }
  return false;
}

}  // namespace Compat
}  // namespace zvmaf
