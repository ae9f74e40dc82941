/*
 * Reads processor, memory and network figures from /proc and turns them into integers. Each Read
 * function passes a whole file's text to its Parse function, and an unreadable file or unexpected
 * text comes back as an empty optional. SystemMetrics gets its readings through sources_ and keeps
 * the previous ones, because processor load and link rate are differences between two calls.
 */
#include "ondrel_system_metrics.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace ondrel_glint {

namespace {

std::optional<std::string> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Files under /proc usually report a size of 0, so the text is read to its end rather than by
  // size.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// The lines of a text, without their line ends.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A decimal number of digits only; anything else (a sign, a fraction, an overflow) is refused.
std::optional<uint64_t> ParseUnsigned(std::string_view word) {
  if (word.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so value never wraps: 18446744073709551615 is accepted, and the
    // same number ending in 6 is refused at its last digit.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<CpuTimes> ParseProcStatCpu(std::string_view text) {
  for (std::string_view line : Lines(text)) {
    const std::vector<std::string_view> words = Words(line);
    // The whole word must match, which skips the per-core rows such as "cpu0".
    if (words.empty() || words[0] != "cpu") continue;
    // user nice system idle iowait irq softirq steal guest guest_nice (older kernels: fewer)
    if (words.size() < 5) return std::nullopt;
    CpuTimes times;
    for (size_t i = 1; i < words.size(); ++i) {
      const std::optional<uint64_t> value = ParseUnsigned(words[i]);
      if (!value) return std::nullopt;
      times.total += *value;
      // Fields 4 and 5 are idle and iowait, and both count as idle: "cpu 10 0 20 60 10" gives
      // total 100 and idle 70.
      if (i == 4 || i == 5) times.idle += *value;
    }
    return times;
  }
  return std::nullopt;
}

std::optional<uint64_t> ParseVmRssBytes(std::string_view text) {
  for (std::string_view line : Lines(text)) {
    const std::vector<std::string_view> words = Words(line);
    if (words.size() != 3 || words[0] != "VmRSS:" || words[2] != "kB") continue;
    const std::optional<uint64_t> kib = ParseUnsigned(words[1]);
    // The kernel's kB here is 1024 bytes, so 2048 becomes 2097152; a product that would not fit is
    // refused.
    if (!kib || *kib > std::numeric_limits<uint64_t>::max() / 1024) return std::nullopt;
    return *kib * 1024;
  }
  return std::nullopt;
}

std::optional<uint64_t> ParseIpInDelivers(std::string_view text) {
  // Two "Ip:" rows: the field names, then their values in the same order.
  std::vector<std::string_view> names;
  for (std::string_view line : Lines(text)) {
    const std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0] != "Ip:") continue;
    if (names.empty()) {
      names = words;
      continue;
    }
    // Values are matched to names by position, so rows of unequal length cannot be trusted to line
    // up.
    if (words.size() != names.size()) return std::nullopt;
    for (size_t i = 1; i < names.size(); ++i) {
      if (names[i] == "InDelivers") return ParseUnsigned(words[i]);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<CpuTimes> ReadSystemTimes() {
  const std::optional<std::string> text = ReadFile("/proc/stat");
  if (!text) return std::nullopt;
  return ParseProcStatCpu(*text);
}

std::optional<uint64_t> ReadWorkingSetBytes() {
  const std::optional<std::string> text = ReadFile("/proc/self/status");
  if (!text) return std::nullopt;
  return ParseVmRssBytes(*text);
}

std::optional<uint64_t> ReadIpInDelivers() {
  const std::optional<std::string> text = ReadFile("/proc/net/snmp");
  if (!text) return std::nullopt;
  return ParseIpInDelivers(*text);
}

// All callers share this one object and its previous readings, so each call starts a new measuring
// span for everyone.
SystemMetrics& SystemMetrics::Process() {
  static SystemMetrics metrics;
  return metrics;
}

// A total of 200 with 50 idle gives 75; the fraction is cut off. A dTotal of 0 counts as no idle
// share and gives 100, avoiding the division.
int64_t SystemMetrics::BusyPercent(uint64_t dTotal, uint64_t dIdle) {
  const float idleShare = dTotal == 0 ? 0.0f : static_cast<float>(dIdle) / static_cast<float>(dTotal);
  const float share = 1.0f - idleShare;
  return static_cast<int64_t>(static_cast<double>(share) * 100.0);
}

int64_t SystemMetrics::CpuUsage() {
  const std::optional<CpuTimes> times = sources_.systemTimes();
  // A failed reading returns -100 and leaves the previous values alone, so the next good one
  // covers the longer span.
  if (!times) return static_cast<int64_t>(-1.0 * 100.0);
  const uint64_t dTotal = times->total - previousTotalTime_;
  const uint64_t dIdle = times->idle - previousIdleTime_;
  previousTotalTime_ = times->total;
  previousIdleTime_ = times->idle;
  return BusyPercent(dTotal, dIdle);
}

int64_t SystemMetrics::MemoryUsage() {
  const std::optional<uint64_t> bytes = sources_.workingSet();
  // Failure and a value beyond int64_t both give 0, unlike the negative result of CpuUsage.
  if (!bytes || *bytes > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return 0;
  return static_cast<int64_t>(*bytes);
}

int64_t SystemMetrics::LinkRate() {
  // The first call sets its own starting time, so the subtraction below has a real time point to
  // work from.
  std::call_once(linkRateStarted_, [this] { previousLinkRateTime_ = sources_.now(); });
  const Clock::time_point now = sources_.now();
  const double seconds =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - previousLinkRateTime_).count()) /
      1e9;
  uint64_t scaled = 0;
  if (const std::optional<uint64_t> delivered = sources_.inDelivers()) {
    // Unsigned subtraction gives the packets delivered since the last good reading, scaled before
    // the division by seconds.
    scaled = (*delivered - previousInDelivers_) * kLinkRateScale;
    previousInDelivers_ = *delivered;
  }
  previousLinkRateTime_ = now;
  // No time between two readings (or a clock that went back) gives no rate rather than a
  // division by zero or a negative one; a quotient beyond the reply's range is held at it.
  if (!(seconds > 0.0)) return 0;
  const double rate = static_cast<double>(scaled) / seconds;
  // The limit lies just below the int64_t maximum of about 9.22e18, so the cast below stays in
  // range; the negated test would also catch a NaN.
  if (!(rate < 9.2e18)) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(rate);
}

}  // namespace ondrel_glint
