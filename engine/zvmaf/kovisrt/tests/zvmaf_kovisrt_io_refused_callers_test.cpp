// The callers a listening input refused for their passphrase: which refusals are named, in
// which words, once a caller, and no more lines than the budget however many callers come; on
// given addresses and a hand-moved clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "srtcore/srt.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io_refused_callers.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_manual_clock.h"

namespace {

namespace io = zvmaf::kovisrt::io;
using zvmaf_test::CapturingLogger;

sockaddr_storage Address(const char* host, uint16_t port) {
  sockaddr_storage storage{};
  if (inet_pton(AF_INET, host, &reinterpret_cast<sockaddr_in&>(storage).sin_addr) == 1) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    EXPECT_EQ(inet_pton(AF_INET6, host, &v6.sin6_addr), 1) << host;
  }
  return storage;
}

// Refusals in order, each with the line it writes ("" for none).
TEST(RefusedCallers, NamesEachCallerRefusedForItsPassphraseOnce) {
  struct Refusal {
    const char* host;
    uint16_t port;
    int reason;
    const char* line;
  };
  struct Case {
    const char* what;
    bool hasPassphrase;
    std::vector<Refusal> refusals;
  };
  const Case cases[] = {
      {"a wrong passphrase, the caller calling again from new ports",
       true,
       {{"127.0.0.1", 40001, SRT_REJ_BADSECRET, "A caller from 127.0.0.1:40001 was refused: its passphrase does not match."},
        {"127.0.0.1", 40002, SRT_REJ_BADSECRET, ""},
        {"127.0.0.1", 40003, SRT_REJ_BADSECRET, ""}}},
      {"callers without one, and another host",
       true,
       {{"10.0.0.7", 5000, SRT_REJ_UNSECURE, "A caller from 10.0.0.7:5000 was refused: it has no passphrase."},
        {"fe80::1", 5000, SRT_REJ_UNSECURE, "A caller from [fe80::1]:5000 was refused: it has no passphrase."},
        {"10.0.0.7", 5001, SRT_REJ_BADSECRET, "A caller from 10.0.0.7:5001 was refused: its passphrase does not match."}}},
      {"a caller with one at an input without",
       false,
       {{"127.0.0.1", 40001, SRT_REJ_UNSECURE,
         "A caller from 127.0.0.1:40001 was refused: it has a passphrase, and this input has none."}}},
      {"refusals that are not the passphrase's",
       true,
       {{"127.0.0.1", 40001, SRT_REJ_BACKLOG, ""}, {"127.0.0.1", 40002, SRT_REJ_ROGUE, ""},
        {"127.0.0.1", 40003, 1403, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto log = CapturingLogger::Create();
    io::RefusedCallers callers(zvmaf_test::ManualClock::Create(), log, "TAG", c.hasPassphrase);
    std::vector<std::string> expected;
    for (const Refusal& r : c.refusals) {
      const sockaddr_storage address = Address(r.host, r.port);
      io::RefusedCallers::Hook(&callers, 7, reinterpret_cast<const sockaddr*>(&address), r.reason);
      if (*r.line != '\0') expected.push_back(std::string("TAG: ") + r.line + "\n");
    }
    std::vector<std::string> written;
    for (const auto& line : log->Lines()) {
      EXPECT_EQ(line.level, zvmaf::Logger::LEVEL_ERROR) << line.message;
      written.push_back(line.message);
    }
    EXPECT_EQ(written, expected);
  }
}

// Callers from a new address each, hundreds a second: five lines a minute, then one that
// counts those left out before the next.
TEST(RefusedCallers, AFloodOfCallersWritesTheBudgetsLines) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto log = CapturingLogger::Create();
  io::RefusedCallers callers(clock, log, "TAG", true);
  auto refuse = [&](int n) {
    const std::string host = "10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
    const sockaddr_storage address = Address(host.c_str(), 9000);
    callers.Refused(reinterpret_cast<const sockaddr*>(&address), SRT_REJ_BADSECRET);
  };
  for (int n = 0; n < 500; ++n) refuse(n);
  EXPECT_EQ(log->Count("was refused: its passphrase does not match."), 5u) << log->All();
  clock->AdvanceMS(60000);
  refuse(500);
  EXPECT_EQ(log->Count("495 more lines like the next were left out"), 1u) << log->All();
  EXPECT_EQ(log->Count("was refused"), 6u);
}

}  // namespace
