// What the compatibility layer knows about the platform and the process: the sizes and
// ranges of the C integer types (for the system-information report and the wrap-around
// counters), alignment tests, processor and memory figures, CPU time, the process
// statistics printed at exit, and lookups over the host's network interfaces.
//
// This build: Linux on x86-64, data model LP64 (long and pointers 64 bits), glibc, GCC.
// The type figures are the compiler's numeric limits, so they hold on any target.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "zvmaf/common/zvmaf_common_proto_fwd.h"

namespace zvmaf {

// True for a null pointer or an alignment below 2; otherwise whether p is a multiple of it.
bool PointerIsAligned(const void* p, size_t alignment);
bool IsAligned(uint64_t value, uint64_t alignment);

namespace Compat {

bool IsAligned(uint64_t value, uint64_t alignment);

// ---- Type figures ----
// Four accessors per row: Get<Row>NumericalFormat, Get<Row>Size, Get<Row>Min, Get<Row>Max.
// The rows, in the order the system-information report reads them: the C integer types,
// the fixed-width types, intmax_t and uintmax_t, size_t and ssize_t, then three further
// 8-byte types (intptr_t, uintptr_t, ptrdiff_t).
#define ZVMAF_COMPAT_TYPE_ROWS(X)      \
  X(Char, char)                        \
  X(SignedChar, signed char)           \
  X(UnsignedChar, unsigned char)       \
  X(Short, short)                      \
  X(UnsignedShort, unsigned short)     \
  X(Int, int)                          \
  X(UnsignedInt, unsigned int)         \
  X(Long, long)                        \
  X(UnsignedLong, unsigned long)       \
  X(LongLong, long long)               \
  X(UnsignedLongLong, unsigned long long) \
  X(Int8T, int8_t)                     \
  X(UInt8T, uint8_t)                   \
  X(Int16T, int16_t)                   \
  X(UInt16T, uint16_t)                 \
  X(Int32T, int32_t)                   \
  X(UInt32T, uint32_t)                 \
  X(Int64T, int64_t)                   \
  X(UInt64T, uint64_t)                 \
  X(IntMaxT, intmax_t)                 \
  X(UIntMaxT, uintmax_t)               \
  X(SizeT, size_t)                     \
  X(SSizeT, ssize_t)                   \
  X(IntPtrT, intptr_t)                 \
  X(UIntPtrT, uintptr_t)               \
  X(PtrDiffT, ptrdiff_t)

#define ZVMAF_COMPAT_DECLARE_TYPE_ROW(row, type)    \
  ::zvmaf::proto::NumericalFormat Get##row##NumericalFormat(); \
  uint64_t Get##row##Size();                        \
  type Get##row##Min();                             \
  type Get##row##Max();
ZVMAF_COMPAT_TYPE_ROWS(ZVMAF_COMPAT_DECLARE_TYPE_ROW)
#undef ZVMAF_COMPAT_DECLARE_TYPE_ROW

// One more unsigned 8-byte type without a numerical format; nothing reads it.
uint64_t GetUIntLeast64TSize();
uint_least64_t GetUIntLeast64TMin();
uint_least64_t GetUIntLeast64TMax();

// The names the rest of the engine calls the most used figures by.
inline unsigned long long GetUInt64Min() { return GetUnsignedLongLongMin(); }
inline unsigned long GetUInt32Min() { return GetUnsignedLongMin(); }
inline unsigned int GetUInt32MinB() { return GetUnsignedIntMin(); }
inline unsigned short GetUInt16Min() { return GetUnsignedShortMin(); }
inline unsigned char GetUInt8Min() { return GetUnsignedCharMin(); }
inline uint64_t GetUInt64MinB() { return GetUInt64TMin(); }
inline uint32_t GetUInt32MinC() { return GetUInt32TMin(); }
inline uint16_t GetUInt16MinB() { return GetUInt16TMin(); }
inline uint8_t GetUInt8MinB() { return GetUInt8TMin(); }
inline size_t GetUInt64MinC() { return GetSizeTMin(); }
inline size_t GetUInt64Max() { return GetSizeTMax(); }
inline ssize_t GetInt64Min() { return GetSSizeTMin(); }
inline ssize_t GetInt64Max() { return GetSSizeTMax(); }

uint64_t GetVoidPtrSize();
uint64_t GetFloatSize();
uint64_t GetDoubleSize();
uint64_t GetLongDoubleSize();
// Pointer width in bits.
uint64_t GetBitDepth();
// The data model's code ('LP64' here) and its name as the system-information report
// spells it.
uint32_t GetDataModelCode();
const char* GetDataModelName();

// ---- Process and machine figures ----

uint32_t GetNumberOfProcessors();
// Total physical memory in bytes.
uint64_t GetPhysicalMemorySize();
// Resident set of the process in bytes: the peak so far and the current one.
size_t GetPeakWorkingSetSize();
size_t GetWorkingSetSize();
// User-mode CPU time of the whole process in seconds (all of it: no wrap after a day);
// -1 when the system cannot say.
double GetCPUTimeSeconds();

// Memory, CPU and elapsed time on standard output.
void PrintProcessStatistics();
// Prints the statistics when the process exits normally; true when registered.
bool RegisterProcessStatisticsAtExit();

// No address translation is offered: always 0, with a one-time note on standard error.
uint64_t VirtualToPhysical();
void VirtToPhysCloseAtExit();

// ---- Sockets and network interfaces ----

int GetSockName(int socket, struct sockaddr* address, socklen_t* length);
// Host and service texts of an address; on failure both are emptied and the resolver's
// error is returned.
int GetNameInfo(const struct sockaddr* address, socklen_t length, std::string& host,
                std::string& service, int flags);
// The numeric port instead of the service text; -1 on failure.
int GetNameInfo(const struct sockaddr* address, socklen_t length, std::string& host, int& port,
                int flags);

// One network interface of the host.
class IFNameIndex {
 public:
  IFNameIndex();
  ~IFNameIndex();
  IFNameIndex(const IFNameIndex&) = default;
  IFNameIndex& operator=(const IFNameIndex&) = default;

  void ConstructorInit();

  int32_t index;
  std::string name;
  // Upper-case hex pairs joined by ':'; empty when the interface has no hardware address.
  std::string hardwareAddress;
  // The first IPv4 address in dotted form; empty when it has none.
  std::string ipAddress;

 private:
  static constexpr uint32_t MAGIC = 'COMP';
  uint32_t magic_;
};

// Replaces the list with the host's interfaces in the system's order; false when the
// system cannot list them (the list is then empty).
bool GetIFNameIndex(std::list<IFNameIndex>& interfaces);
bool IFIndexToName(int32_t index, std::string& name);
// Names compare without regard to case; 0 when no interface has the name.
int32_t IFNameToIndex(const char* name);
int32_t IFNameToIndex(const std::string& name);
// Names compare exactly here.
bool IFNameToIPAddress(std::string& address, const std::string& name);

}  // namespace Compat
}  // namespace zvmaf
