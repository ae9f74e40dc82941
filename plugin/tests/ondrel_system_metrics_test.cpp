// The machine and process figures, and the render-interval window behind getAvgRenderTime.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "ondrel_render_interval_window.h"
#include "ondrel_system_metrics.h"

namespace ondrel_glint {
namespace {

TEST(RenderIntervalWindow, AveragesTheLastValuesRoundingHalvesAwayFromZero) {
  struct Case {
    std::vector<int64_t> values;
    int64_t average;
  } cases[] = {
      {{}, 0}, {{1, 2}, 2}, {{1, 1, 2}, 1}, {{-1, -2}, -2}, {{16666, 16667, 16667}, 16667},
  };
  for (const Case& c : cases) {
    RenderIntervalWindow window;
    window.Init(100);
    for (int64_t v : c.values) window.Add(v);
    EXPECT_EQ(window.Average(), c.average) << testing::PrintToString(c.values);
  }
  // 150 values: only the last 100 (51..150) count.
  RenderIntervalWindow window;
  window.Init(100);
  // The kept values add up to 10050, and 10050/100 is 100.5. Had all 150 counted, 75.5 would have
  // rounded to 76.
  for (int64_t v = 1; v <= 150; ++v) window.Add(v);
  EXPECT_EQ(window.Average(), 101);  // 100.5 rounds up
  // A capacity below one holds one value; a reset window ignores what it gets.
  window.Init(0);
  window.Add(5);
  // The 9 pushes out the 5; a window that held both would answer 7.
  window.Add(9);
  EXPECT_EQ(window.Average(), 9);
  window.Reset();
  window.Add(5);
  EXPECT_EQ(window.Average(), 0);
}

TEST(SystemMetricsParsers, ReadTheKernelsTexts) {
  const std::string stat =
      "cpu  100 5 50 800 20 3 2 0 0 0\ncpu0 50 2 25 400 10 1 1 0 0 0\nintr 1 2 3\n";
  const std::optional<CpuTimes> cpu = ParseProcStatCpu(stat);
  ASSERT_TRUE(cpu);
  // Idle time is the idle column plus the I/O wait column, 800 + 20. The total is the sum of the
  // columns: 100 + 5 + 50 + 800 + 20 + 3 + 2.
  EXPECT_EQ(cpu->idle, 820u);
  EXPECT_EQ(cpu->total, 980u);
  // Among the refused texts are the line of a single processor, a column that is no number, a line
  // with too few columns and a number too large for 64 bits.
  for (const char* bad : {"", "cpu0 1 2 3 4 5\n", "cpu 1 2 x 4 5\n", "cpu 1 2\n", "cpu 99999999999999999999 1 1 1\n"}) {
    EXPECT_FALSE(ParseProcStatCpu(bad)) << bad;
  }

  EXPECT_EQ(ParseVmRssBytes("Name:\tx\nVmRSS:\t  12345 kB\nVmData: 1 kB\n"), 12345u * 1024);
  // Refused are a unit other than kB, a negative size and a different field whose name merely
  // looks similar.
  for (const char* bad : {"", "VmRSS: 12 MB\n", "VmRSS: -4 kB\n", "VmHWM: 4 kB\n"}) {
    EXPECT_FALSE(ParseVmRssBytes(bad)) << bad;
  }

  const std::string snmp =
      "Ip: Forwarding DefaultTTL InReceives InHdrErrors InAddrErrors ForwDatagrams InUnknownProtos "
      "InDiscards InDelivers OutRequests\n"
      "Ip: 1 64 500 0 0 0 0 0 18446744073709551000 90\n"
      "Icmp: InMsgs InErrors\nIcmp: 3 0\n";
  // The value is found by the position of its name in the header line: InDelivers is the ninth
  // name, so the ninth number counts. That number is above the largest int64_t, so it must be read
  // as unsigned.
  EXPECT_EQ(ParseIpInDelivers(snmp), 18446744073709551000u);
  // Refused are a header without its line of values, a line of values too short to reach the
  // column, and a value that is no number.
  for (const char* bad : {"", "Ip: InDelivers\n", "Ip: A InDelivers\nIp: 1\n", "Ip: InDelivers\nIp: many\n"}) {
    EXPECT_FALSE(ParseIpInDelivers(bad)) << bad;
  }
}

TEST(SystemMetrics, CpuUsageIsTheBusyShareSinceTheLastCallTruncated) {
  std::optional<CpuTimes> times = CpuTimes{0, 0};
  SystemMetrics::Sources sources;
  // The source reads the local variable by reference, so each assignment below sets what the next
  // call sees.
  sources.systemTimes = [&] { return times; };
  SystemMetrics metrics(sources);
  // CpuTimes takes idle first, then total: 456 of 1000 were busy, 45.6 percent, cut to 45.
  times = CpuTimes{544, 1000};
  EXPECT_EQ(metrics.CpuUsage(), 45);  // a share of 0.456
  EXPECT_EQ(metrics.CpuUsage(), 100);  // nothing moved since
  // Both figures grew by 1000, so all the time since the last successful call was idle.
  times = CpuTimes{1544, 2000};
  EXPECT_EQ(metrics.CpuUsage(), 0);
  times.reset();
  // A failed reading is told apart from a real share by a value outside 0 to 100.
  EXPECT_EQ(metrics.CpuUsage(), -100);
  // BusyPercent takes the total first, the reverse of the order in CpuTimes.
  EXPECT_EQ(SystemMetrics::BusyPercent(1000, 544), 45);
}

TEST(SystemMetrics, LinkRateScalesDeliveredDatagramsPerSecond) {
  using namespace std::chrono_literals;
  SystemMetrics::Clock::time_point now{};
  std::optional<uint64_t> delivered = 1000;
  SystemMetrics::Sources sources;
  sources.inDelivers = [&] { return delivered; };
  sources.now = [&] { return now; };
  SystemMetrics metrics(sources);
  EXPECT_EQ(metrics.LinkRate(), 0);  // the first call: no time has passed
  now += 2s;
  delivered = 1010;
  // Ten datagrams in two seconds are 5 a second, and each datagram a second counts 700.
  EXPECT_EQ(metrics.LinkRate(), 3500);
  // A failed reading gives no rate and keeps the count, but the time base moves on.
  now += 1s;
  delivered.reset();
  EXPECT_EQ(metrics.LinkRate(), 0);
  now += 1s;
  delivered = 1020;
  // The count is taken from 1010 and the time from the failed call: 10 datagrams in one second.
  // With the time base left at the last good reading it would be two seconds and 3500.
  EXPECT_EQ(metrics.LinkRate(), 7000);
}

TEST(SystemMetrics, MemoryUsageIsTheResidentSetOrZero) {
  SystemMetrics::Sources failing;
  failing.workingSet = [] { return std::optional<uint64_t>(); };
  EXPECT_EQ(SystemMetrics(failing).MemoryUsage(), 0);
  // Against the kernel's other account of the same figure, in pages.
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, residentPages = 0;
  statm >> size >> residentPages;
  const int64_t resident = static_cast<int64_t>(residentPages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
  const int64_t reported = SystemMetrics().MemoryUsage();
  // The two figures are read at different moments and the process may grow in between, hence the
  // margin of a tenth.
  EXPECT_NEAR(static_cast<double>(reported), static_cast<double>(resident), resident * 0.1);
}

TEST(SystemMetrics, LinkRateFollowsTheIpLayerOverRealDatagrams) {
  const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(receiver, 0);
  ASSERT_GE(sender, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  // The port was left at 0, so bind picked a free one; this call writes it into address, which
  // sendto then uses as the target.
  ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);

  // Our own reading of the counter, taken around the metric's two readings; the machine's
  // other traffic can only add to both.
  auto independent = [] {
    std::ifstream in("/proc/net/snmp");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseIpInDelivers(text).value_or(0);
  };
  std::vector<SystemMetrics::Clock::time_point> readings;
  SystemMetrics::Sources sources;
  // Keeps the very times the metric works with, so the rate can be turned back into a count
  // without a second clock.
  sources.now = [&] {
    readings.push_back(SystemMetrics::Clock::now());
    return readings.back();
  };
  SystemMetrics metrics(sources);
  const uint64_t before = independent();
  // Sets the starting count and time; its own result is of no interest.
  metrics.LinkRate();
  constexpr int kDatagrams = 10000;
  const char byte = 'x';
  int sent = 0;
  for (int i = 0; i < kDatagrams; ++i) {
    if (::sendto(sender, &byte, 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == 1) ++sent;
    if (i % 100 == 99) {  // keep the receiver's buffer from overflowing
      char buffer[8];
      while (::recv(receiver, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
    }
  }
  const int64_t rate = metrics.LinkRate();
  const uint64_t after = independent();
  ::close(sender);
  ::close(receiver);
  ASSERT_EQ(sent, kDatagrams);
  // The constructor reads the clock once and each LinkRate once, so the measured span lies between
  // readings 1 and 2.
  ASSERT_EQ(readings.size(), 3u);
  const double seconds = std::chrono::duration<double>(readings[2] - readings[1]).count();
  // Undoes the scaling to get datagrams again. The slack of one below and above covers the
  // rounding of the rate to a whole number.
  const double delivered = static_cast<double>(rate) * seconds / SystemMetrics::kLinkRateScale;
  EXPECT_GE(delivered, kDatagrams - 1.0);
  EXPECT_LE(delivered, static_cast<double>(after - before) + 1.0);
}

}  // namespace
}  // namespace ondrel_glint
