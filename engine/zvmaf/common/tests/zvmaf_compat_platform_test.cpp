/*
 * Checks what the platform layer reports about the machine, the process and the network. Figures
 * fixed by the platform are compared with constants, while those that vary are compared with
 * sysconf, getrusage or if_nametoindex called in the same test. The statistics report is printed
 * as a process exits, so it is registered in a child whose output is then searched. The interface
 * test is skipped on a machine without a loopback interface named "lo".
 */
#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_compat_platform.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <regex>
#include <string>

#include "zvmaf_child_process.h"

namespace {

using namespace zvmaf;

TEST(CompatAlignment, NullAndTrivialAlignmentsAlwaysHold) {
  // The addresses are plain numbers cast to pointers and are not dereferenced. Address 0 is
  // aligned to anything, and alignments 0 and 1 hold for any address; 24 fails for 16 because 8 is
  // left over.
  const struct {
    uintptr_t address;
    size_t alignment;
    bool aligned;
  } cases[] = {
      {0, 16, true}, {0, 3, true}, {24, 0, true}, {25, 1, true},
      {24, 16, false}, {24, 8, true}, {32, 16, true}, {7, 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PointerIsAligned(reinterpret_cast<const void*>(c.address), c.alignment), c.aligned)
        << c.address << " " << c.alignment;
    EXPECT_EQ(IsAligned(c.address, c.alignment), c.aligned);
    EXPECT_EQ(Compat::IsAligned(c.address, c.alignment), c.aligned);
  }
}

TEST(CompatTypeFigures, ThisPlatformIsLP64) {
  EXPECT_EQ(Compat::GetLongSize(), 8u);
  EXPECT_EQ(Compat::GetUnsignedLongMax(), ULONG_MAX);
  EXPECT_EQ(Compat::GetCharNumericalFormat(), proto::NUMERICAL_FORMAT_FIXED_SIGNED);
  // This holds where plain char is signed, as on x86 Linux; the usual ARM Linux ABI makes it
  // unsigned.
  EXPECT_EQ(Compat::GetCharMin(), -128);
  EXPECT_EQ(Compat::GetUnsignedCharNumericalFormat(), proto::NUMERICAL_FORMAT_FIXED_UNSIGNED);
  EXPECT_EQ(Compat::GetSSizeTMin(), INT64_MIN);
  EXPECT_EQ(Compat::GetInt64Max(), INT64_MAX);
  EXPECT_EQ(Compat::GetUInt64Max(), UINT64_MAX);
  EXPECT_EQ(Compat::GetUInt32MinC(), 0u);
  EXPECT_EQ(Compat::GetIntPtrTSize(), 8u);
  EXPECT_EQ(Compat::GetVoidPtrSize(), 8u);
  // This is the storage size, padding included: the x86 extended format itself uses only 10 bytes.
  EXPECT_EQ(Compat::GetLongDoubleSize(), 16u);
  EXPECT_EQ(Compat::GetBitDepth(), 64u);
  EXPECT_EQ(Compat::GetDataModelCode(), 0x4C503634u);
  EXPECT_STREQ(Compat::GetDataModelName(), "LP64");
}

TEST(CompatProcessFigures, AgreeWithTheSystem) {
  EXPECT_EQ(Compat::GetNumberOfProcessors(), static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_EQ(Compat::GetPhysicalMemorySize(),
            static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE));
  const size_t current = Compat::GetWorkingSetSize();
  const size_t peak = Compat::GetPeakWorkingSetSize();
  EXPECT_GT(current, 0u);
  // The bound is loose: the peak need only reach half of the current figure, so small differences
  // in how the two are counted do not matter.
  EXPECT_GE(peak, current / 2) << "peak " << peak << " current " << current;

  // Spin until the user time visibly moves, then the figure must follow getrusage.
  const double start = Compat::GetCPUTimeSeconds();
  EXPECT_GE(start, 0.0);
  // Being volatile keeps the compiler from removing the loop, which exists only to use up
  // processor time.
  volatile uint64_t sink = 0;
  // The round limit ends the loop if the clock never moves; the comparison with the start value
  // then fails instead of the test hanging.
  for (int round = 0; round < 2000 && Compat::GetCPUTimeSeconds() < start + 0.02; ++round) {
    for (int i = 0; i < 1000000; ++i) {
      sink = sink + i;
    }
  }
  struct rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  // Only user time is counted, not system time: 1 second and 250000 microseconds make 1.25.
  const double expected = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  const double measured = Compat::GetCPUTimeSeconds();
  EXPECT_GT(measured, start);
  // The tolerance covers the time that passes between the two readings.
  EXPECT_NEAR(measured, expected, 0.5);
}

TEST(CompatProcessStatistics, PrintedAtExitWithOneDecimal) {
  // The child exits with 0 if registration worked and 3 if not. kRunHandlers matters because the
  // report comes from an exit handler, which an immediate exit would skip.
  const zvmaf_test::ChildResult child = zvmaf_test::RunInChild(
      [] { return Compat::RegisterProcessStatisticsAtExit() ? 0 : 3; }, zvmaf_test::ChildExit::kRunHandlers);
  EXPECT_TRUE(child.ExitedWith(0)) << child.err;
  const std::string& text = child.out;
  // The figures vary, so only their shape is checked. A single digit must stand between the point
  // and " seconds", so "1.2 seconds" matches and "1.25 seconds" does not.
  const std::regex report(
      "Process Statistics:\n"
      "    Memory:\n"
      "        Physical:            [0-9]+ bytes\n"
      "        Peak Allocated:      [0-9]+ bytes\n"
      "        Current Allocated:   [0-9]+ bytes\n"
      "    Process:\n"
      "        CPU Time:            -?[0-9]+\\.[0-9] seconds\n"
      "        Elapsed Time:        -?[0-9]+\\.[0-9] seconds\n");
  EXPECT_TRUE(std::regex_search(text, report)) << text;
}

TEST(CompatVirtualToPhysical, NotesItsAbsenceOnce) {
  ::testing::internal::CaptureStderr();
  // The note appears on the first call only, so an earlier call in the same process would use it
  // up and fail this test.
  EXPECT_EQ(Compat::VirtualToPhysical(), 0u);
  EXPECT_EQ(Compat::VirtualToPhysical(), 0u);
  const std::string report = ::testing::internal::GetCapturedStderr();
  const std::string note = "FIXME!!!!! Implement for this platform.\n";
  const size_t first = report.find(note);
  EXPECT_NE(first, std::string::npos) << report;
  EXPECT_EQ(report.find(note, first + 1), std::string::npos) << report;
  Compat::VirtToPhysCloseAtExit();
}

TEST(CompatNameInfo, HostAndPortOfAnAddress) {
  // Port and address are stored in network byte order, and GetNameInfo must hand the port back as
  // the ordinary number 8080.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(8080);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* generic = reinterpret_cast<const sockaddr*>(&address);

  std::string host;
  int port = 0;
  // NI_NUMERICHOST asks for the digits; without it the lookup could answer with a name such as
  // localhost.
  EXPECT_EQ(Compat::GetNameInfo(generic, sizeof(address), host, port, NI_NUMERICHOST), 0);
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 8080);

  std::string service;
  // The text form needs NI_NUMERICSERV too, or a service name registered for the port could come
  // back in place of "8080".
  EXPECT_EQ(Compat::GetNameInfo(generic, sizeof(address), host, service,
                                NI_NUMERICHOST | NI_NUMERICSERV),
            0);
  EXPECT_EQ(service, "8080");

  // A length that does not fit the family fails: strings emptied, port -1.
  host = "junk";
  service = "junk";
  port = 0;
  EXPECT_NE(Compat::GetNameInfo(generic, 1, host, port, NI_NUMERICHOST), 0);
  EXPECT_EQ(host, "");
  EXPECT_EQ(port, -1);
  EXPECT_NE(Compat::GetNameInfo(generic, 1, host, service, NI_NUMERICHOST), 0);
  EXPECT_EQ(service, "");
}

TEST(CompatInterfaces, LoopbackIsListedAndFoundByNameAndIndex) {
  const int32_t loIndex = static_cast<int32_t>(if_nametoindex("lo"));
  if (loIndex == 0) {
    GTEST_SKIP() << "no loopback interface here";
  }
  // The list starts with three blank entries, which the call must discard; one left over would
  // fail the check for an empty name below.
  std::list<Compat::IFNameIndex> interfaces(3);
  ASSERT_TRUE(Compat::GetIFNameIndex(interfaces));
  const Compat::IFNameIndex* lo = nullptr;
  for (const auto& entry : interfaces) {
    EXPECT_FALSE(entry.name.empty());
    EXPECT_EQ(entry.index, static_cast<int32_t>(if_nametoindex(entry.name.c_str())));
    if (entry.name == "lo") {
      lo = &entry;
    }
  }
  ASSERT_NE(lo, nullptr);
  EXPECT_EQ(lo->ipAddress, "127.0.0.1");
  // An interface may have no hardware address; otherwise it is pairs of upper-case hex digits
  // joined by colons, such as 00:1A:2B.
  EXPECT_TRUE(lo->hardwareAddress.empty() ||
              std::regex_match(lo->hardwareAddress, std::regex("([0-9A-F]{2}:)*[0-9A-F]{2}")))
      << lo->hardwareAddress;

  EXPECT_EQ(Compat::IFNameToIndex("lo"), loIndex);
  // Looking up an index ignores case, unlike the address lookup at the end of this test.
  EXPECT_EQ(Compat::IFNameToIndex(std::string("LO")), loIndex);
  EXPECT_EQ(Compat::IFNameToIndex("zvmaf-none0"), 0);
  EXPECT_EQ(Compat::IFNameToIndex(static_cast<const char*>(nullptr)), 0);

  std::string name = "junk";
  EXPECT_TRUE(Compat::IFIndexToName(loIndex, name));
  EXPECT_EQ(name, "lo");
  // A failed lookup empties the output string, so no earlier name can be mistaken for the answer.
  EXPECT_FALSE(Compat::IFIndexToName(-5, name));
  EXPECT_EQ(name, "");

  std::string address = "junk";
  EXPECT_TRUE(Compat::IFNameToIPAddress(address, "lo"));
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_FALSE(Compat::IFNameToIPAddress(address, "LO")) << "the address lookup is exact";
  EXPECT_EQ(address, "");
}

}  // namespace
