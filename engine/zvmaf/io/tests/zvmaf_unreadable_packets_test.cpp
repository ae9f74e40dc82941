/*
 * Checks the rule that decides when packets that arrive but cannot be read deserve a report, and
 * the wording of that report. Tables of timed packets drive one rule object per case through
 * Failed and Read, so the times are plain numbers and no test has to wait. The text functions are
 * static and need no rule object.
 */
#include "zvmaf/io/zvmaf_unreadable_packets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvmaf {
namespace {

// Packets in time order: failed (F) or read (R), each at its time; the report is due at the
// ones marked.
TEST(UnreadablePackets, ARunOfFailuresIsNamedAndThenOnlyEveryTenSeconds) {
  struct Packet {
    char kind;
    // Handed to Failed only; Read takes no time, so for an 'R' packet this just shows the order.
    int64_t atMS;
    bool due;
  };
  struct Case {
    const char* what;
    // The length of the unbroken run of failures that makes the first report due.
    int failuresBeforeReport;
    std::vector<Packet> packets;
  };
  // The spacing runs from the last report and includes its end: after a report at 0, 9999 is too
  // early and 10000 is due. In the chance-read case the count reaches three again at 6, but the
  // report at 2 holds the next one back until 10002. A time before the last report, 1000 after
  // 5000, is reported at once.
  const Case cases[] = {
      {"the third failure in a row", 3, {{'F', 0, false}, {'F', 1, false}, {'F', 2, true}, {'F', 3, false}}},
      {"a read packet between starts the count again",
       3,
       {{'F', 0, false}, {'F', 1, false}, {'R', 2, false}, {'F', 3, false}, {'F', 4, false}, {'F', 5, true}}},
      {"a flood: again only once the spacing has passed",
       1,
       {{'F', 0, true}, {'F', 9999, false}, {'F', 10000, true}, {'F', 15000, false}, {'F', 20000, true}}},
      // A wrong key may read one packet in many by chance: no extra line for that.
      {"a chance read does not shorten the spacing",
       3,
       {{'F', 0, false}, {'F', 1, false}, {'F', 2, true}, {'R', 3, false}, {'F', 4, false}, {'F', 5, false},
        {'F', 6, false}, {'F', 10002, true}}},
      {"a clock that went back", 1, {{'F', 5000, true}, {'F', 1000, true}}},
      {"a stray failure alone", 3, {{'F', 0, false}, {'R', 1, false}, {'F', 2, false}, {'R', 3, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new rule for each case, since the count and the time of the last report carry over between
    // calls.
    UnreadablePackets rule(c.failuresBeforeReport);
    for (size_t i = 0; i < c.packets.size(); ++i) {
      const Packet& p = c.packets[i];
      if (p.kind == 'R') {
        rule.Read();
        continue;
      }
      EXPECT_EQ(rule.Failed(p.atMS), p.due) << "packet " << i << " at " << p.atMS << " ms";
    }
  }
}

// An IPv6 address gets brackets to set it apart from the port. Without a port only the address is
// named; without an address the port is dropped as well.
TEST(UnreadablePackets, TheReportNamesTheSourceWhereItIsKnown) {
  EXPECT_EQ(UnreadablePackets::Text(UnreadablePackets::SourceText("10.0.0.5", "5000")),
            "Packets arrive from 10.0.0.5:5000 but cannot be read: check the key.");
  EXPECT_EQ(UnreadablePackets::Text(UnreadablePackets::SourceText("fe80::1", "5000")),
            "Packets arrive from [fe80::1]:5000 but cannot be read: check the key.");
  EXPECT_EQ(UnreadablePackets::Text(UnreadablePackets::SourceText("10.0.0.5", "")),
            "Packets arrive from 10.0.0.5 but cannot be read: check the key.");
  EXPECT_EQ(UnreadablePackets::Text(UnreadablePackets::SourceText("", "5000")),
            "Packets arrive but cannot be read: check the key.");
  EXPECT_EQ(UnreadablePackets::WithoutEncryptionText(UnreadablePackets::SourceText("10.0.0.5", "5000")),
            "Packets arrive from 10.0.0.5:5000 without encryption: check the sender's secret.");
  // An empty source leaves out the whole "from" part.
  EXPECT_EQ(UnreadablePackets::WithoutEncryptionText(""),
            "Packets arrive without encryption: check the sender's secret.");
}

}  // namespace
}  // namespace zvmaf
