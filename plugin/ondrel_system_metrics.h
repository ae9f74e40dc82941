// The machine and process figures the statistics panel shows beside the engine's: CPU use,
// the process's resident memory and a link rate estimated from the IP layer's delivered
// datagrams. Each keeps the previous reading, so a figure covers the time since the last call.
//
// The sources are the kernel's text files (/proc/stat, /proc/self/status, /proc/net/snmp);
// their parsers are separate so they can be checked on fixed texts, and the metrics object
// takes its sources and its clock so tests can drive it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace ondrel_glint {

// Busy and idle time of all CPUs together, in the kernel's ticks.
struct CpuTimes {
  uint64_t idle = 0;   // idle + iowait
  uint64_t total = 0;  // every field of the line
};

// The first "cpu" line of /proc/stat.
std::optional<CpuTimes> ParseProcStatCpu(std::string_view text);
// "VmRSS:" of /proc/self/status, in bytes.
std::optional<uint64_t> ParseVmRssBytes(std::string_view text);
// "InDelivers" of the "Ip:" rows of /proc/net/snmp.
std::optional<uint64_t> ParseIpInDelivers(std::string_view text);

std::optional<CpuTimes> ReadSystemTimes();
std::optional<uint64_t> ReadWorkingSetBytes();
std::optional<uint64_t> ReadIpInDelivers();

class SystemMetrics {
 public:
  using Clock = std::chrono::steady_clock;

  struct Sources {
    std::function<std::optional<CpuTimes>()> systemTimes = ReadSystemTimes;
    std::function<std::optional<uint64_t>()> workingSet = ReadWorkingSetBytes;
    std::function<std::optional<uint64_t>()> inDelivers = ReadIpInDelivers;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  // What one delivered datagram counts for in the link rate.
  static constexpr uint64_t kLinkRateScale = 700;

  SystemMetrics() = default;
  explicit SystemMetrics(Sources sources) : sources_(std::move(sources)) {}

  // The one instance the plugin's operations share.
  static SystemMetrics& Process();

  // Percent of CPU time not idle since the previous call, truncated; -100 when the times
  // cannot be read.
  int64_t CpuUsage();
  // The process's resident set in bytes; 0 when it cannot be read.
  int64_t MemoryUsage();
  // Delivered datagrams since the previous call, times kLinkRateScale, per second.
  int64_t LinkRate();

  // The share of dIdle in dTotal subtracted from one, in percent, truncated toward zero.
  static int64_t BusyPercent(uint64_t dTotal, uint64_t dIdle);

 private:
  Sources sources_;
  uint64_t previousTotalTime_ = 0;
  uint64_t previousIdleTime_ = 0;
  uint64_t previousInDelivers_ = 0;
  Clock::time_point previousLinkRateTime_;
  std::once_flag linkRateStarted_;
};

}  // namespace ondrel_glint
