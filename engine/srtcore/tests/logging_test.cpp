/*
 * Pins down the exact text and filtering of the log by writing real statements and reading back
 * what came out. The fixture tests send lines to a string stream, change level, flags and areas on
 * the process-wide settings, and compare what `Take` returns. Tests outside the fixture catch
 * finished lines through a handler, or call the prefix, budget and text helpers directly. Because
 * the settings are global, each test that changes them relies on a destructor to restore them
 * before the next one runs.
 */
#include "srtcore/logging.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "log_capture.h"
#include "manual_time_source.h"
#include "srtcore/common.h"

namespace {

// Lines written to a stream of the test's own, with the defaults put back afterwards.
class SrtLogStreamTest : public testing::Test {
 protected:
  SrtLogStreamTest() { srt::LogSettings::Global().SetStream(&out_); }
  // The stream goes back first: `out_` is destroyed right after this body, and the global settings
  // would otherwise keep a pointer to it.
  ~SrtLogStreamTest() override {
    srt::LogSettings& settings = srt::LogSettings::Global();
    settings.SetStream(&std::cerr);
    settings.SetMaxLevel(srt::LOG_WARNING);
    settings.SetFlags(0);
    // The same set of areas as the bits of `ALL_AREAS`. It has to be set in full because a test
    // may have replaced the whole set with `SetAreas`, not just switched one area off.
    settings.SetAreasFromSet(std::set<int>{0, 1, 2, 3, 4, 5, 7, 8, 11, 13, 16, 21, 22, 23, 24,
                                           25, 31, 32, 33, 34, 35, 41, 43, 44, 45, 46});
  }
  // Returns what was written since the last call and empties the stream, so each check sees only
  // its own lines and an empty result means nothing was logged.
  std::string Take() {
    std::string text = out_.str();
    out_.str("");
    return text;
  }

  std::ostringstream out_;
};

TEST_F(SrtLogStreamTest, LineFormatAndLevels) {
  std::thread named([] {
    // The name is set on a thread of its own, so the thread running the tests keeps its name.
    pthread_setname_np(pthread_self(), "SRT:RcvQ:w1");
    SRT_LOG(srt::logs::qr.error) << "lost " << 3 << " of " << 4u << ' ' << srt::Hex{255};
  });
  // The join comes before `Take`, so the stream is not read while the other thread still writes to
  // it.
  named.join();
  const std::string line = Take();
  EXPECT_TRUE(srt_test::SrtIsLogLine(line, "SRT:RcvQ:w1", "*E:SRT.qr: lost 3 of 4 ff\n")) << line;

  SRT_LOG(srt::logs::ac.note) << "dropped at the default level";
  SRT_LOG(srt::logs::ac.debug) << "dropped too";
  EXPECT_EQ("", Take());
  SRT_LOG(srt::logs::ac.warn) << "w";
  EXPECT_NE(std::string::npos, Take().find("!W:SRT.ac: w\n"));
  srt::LogSettings::Global().SetMaxLevel(srt::LOG_DEBUG);
  SRT_LOG(srt::logs::ac.debug) << "d";
  SRT_LOG(srt::logs::ac.note) << "n";
  SRT_LOG(srt::logs::ac.fatal) << "f";
  const std::string all = Take();
  EXPECT_NE(std::string::npos, all.find(" D:SRT.ac: d\n"));
  EXPECT_NE(std::string::npos, all.find(".N:SRT.ac: n\n"));
  EXPECT_NE(std::string::npos, all.find("!!FATAL!!:SRT.ac: f\n"));

  // Off, an area says nothing, fatal lines included; the others go on.
  srt::LogSettings::Global().DisableArea(11);
  // The level is still LOG_DEBUG here, so only the disabled area can hold this line back.
  SRT_LOG(srt::logs::ac.fatal) << "silenced";
  SRT_LOG(srt::logs::cn.error) << "still here";
  const std::string after = Take();
  EXPECT_EQ(std::string::npos, after.find("silenced"));
  EXPECT_NE(std::string::npos, after.find("*E:SRT.cn: still here"));
  srt::LogSettings::Global().EnableArea(11);
  const int only[] = {2};
  // Replaces the set instead of adding to it: area 11, enabled again just above, is off once only
  // 2 is listed.
  srt::LogSettings::Global().SetAreas(only, 1);
  SRT_LOG(srt::logs::ac.error) << "not listed";
  EXPECT_EQ("", Take());
}

TEST_F(SrtLogStreamTest, FlagsLeaveOutPartsOfTheLine) {
  srt::LogSettings::Global().SetFlags(srt::LOG_NO_TIME | srt::LOG_NO_THREAD_NAME | srt::LOG_NO_AREA);
  SRT_LOG(srt::logs::km.error) << "bare";
  // Leaving out the area also drops the level marker; only the separator ": " remains before the
  // text.
  EXPECT_EQ(": bare\n", Take());
  srt::LogSettings::Global().SetFlags(srt::LOG_NO_TIME | srt::LOG_NO_THREAD_NAME | srt::LOG_NO_EOL);
  SRT_LOG(srt::logs::km.error) << "open";
  EXPECT_EQ("*E:SRT.km: open", Take());
  // `PrintText` adds the prefix and obeys the flags like a streamed line, while `SendPrepared`
  // below passes its text on untouched. The newline there is the caller's own, as LOG_NO_EOL is
  // still set.
  srt::logs::km.error.PrintText("f.cpp", 1, "fn", "printed");
  EXPECT_EQ("*E:SRT.km: printed", Take());
  srt::logs::km.error.SendPrepared("f.cpp", 1, "fn", "as it is\n");
  EXPECT_EQ("as it is\n", Take());
}

TEST_F(SrtLogStreamTest, AnAreaBeyondSixtyThreeIsARangeError) {
  srt::LogSettings& settings = srt::LogSettings::Global();
  // Caught by hand because the message is checked too, which EXPECT_THROW does not do.
  try {
    settings.EnableArea(64);
    ADD_FAILURE() << "no range error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ("bitset::set", e.what());
  }
  const int areas[] = {2, 64};
  EXPECT_THROW(settings.SetAreas(areas, 2), std::out_of_range);
  EXPECT_THROW(settings.DisableArea(-1), std::out_of_range);
  // Area 2 was valid and came before 64 in the refused list. That this line still appears shows
  // the failed call did not leave the set reduced to area 2.
  SRT_LOG(srt::logs::ac.error) << "unchanged";
  EXPECT_NE(std::string::npos, Take().find("unchanged"));
}

int srtLogSideEffects = 0;
int SrtLogSideEffect() { return ++srtLogSideEffects; }

TEST_F(SrtLogStreamTest, ADisabledStatementBuildsNothing) {
  srtLogSideEffects = 0;
  SRT_LOG(srt::logs::ac.debug) << SrtLogSideEffect();
  // Also uses the macro as the unbraced body of an `if`, so it must stay usable as a single
  // statement there.
  if (srtLogSideEffects == 0) SRT_LOG(srt::logs::ac.note) << SrtLogSideEffect();
  EXPECT_EQ(0, srtLogSideEffects);
  SRT_LOG(srt::logs::ac.error) << SrtLogSideEffect();
  EXPECT_EQ(1, srtLogSideEffects);
}

TEST(SrtLog, HandlerReceivesLevelAndFunction) {
  srt_test::SrtLogCapture log;
  SRT_LOG(srt::logs::ac.error) << "to the handler";
  const auto lines = log.lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(3, lines[0].level);
  // googletest puts the body of a TEST in a method named `TestBody`, and that is the function name
  // the handler gets.
  EXPECT_EQ("TestBody", lines[0].function);
  EXPECT_NE(std::string::npos, lines[0].text.find("*E:SRT.ac: to the handler\n"));
}

TEST(SrtLog, AreaPrefixes) {
  EXPECT_EQ("*E:SRT.ac", srt::logs::ac.error.prefix());
  EXPECT_EQ("!!FATAL!!:SRT.gm", srt::logs::gm.fatal.prefix());
  EXPECT_EQ(0x7A0F83E129BFull, srt::LogSettings::ALL_AREAS);
  const srt::AreaLogger* const all[] = {
      &srt::logs::gg, &srt::logs::sm, &srt::logs::cn, &srt::logs::xt, &srt::logs::ts,
      &srt::logs::rs, &srt::logs::cc, &srt::logs::pf, &srt::logs::ac, &srt::logs::qc,
      &srt::logs::ei, &srt::logs::ar, &srt::logs::br, &srt::logs::qr, &srt::logs::kr,
      &srt::logs::gr, &srt::logs::as, &srt::logs::bs, &srt::logs::qs, &srt::logs::ks,
      &srt::logs::gs, &srt::logs::in, &srt::logs::qm, &srt::logs::km, &srt::logs::gm,
      &srt::logs::ea};
  uint64_t bits = 0;
  // An OR would hide a number used twice, but 26 loggers can fill the 26 bits of ALL_AREAS only if
  // each has its own.
  for (const srt::AreaLogger* area : all) bits |= uint64_t{1} << area->area;
  EXPECT_EQ(srt::LogSettings::ALL_AREAS, bits);
  // A prefix too long for its buffer leaves the level's marker alone.
  constexpr srt::LogArea tooLong(0, srt::LOG_FATAL, "SRT.a-prefix-of-many-letters");
  EXPECT_EQ("!!FATAL!!", tooLong.prefix());
}

TEST(SrtLog, ABudgetWritesTheFirstLinesOfAMinuteAndThenCountsTheRest) {
  struct Step {
    int64_t atMs;
    bool written;
    uint64_t toldLeftOut;
    int64_t toldOverMs;
  };
  // Five a minute; the first line written after some were left out tells how many and over
  // how long; a clock that goes back starts a new minute.
  const Step steps[] = {
      {0, true, 0, 0},          {1, true, 0, 0},         {2, true, 0, 0},      {3, true, 0, 0},
      {4, true, 0, 0},          {5, false, 0, 0},        {30000, false, 0, 0}, {59999, false, 0, 0},
      {60000, true, 3, 59995},  {60001, true, 0, 0},     {60002, true, 0, 0},  {60003, true, 0, 0},
      {60004, true, 0, 0},      {60005, false, 0, 0},    {1000, true, 1, 0},   {200000, true, 0, 0},
  };
  // One object serves all steps, since the budget carries over. The lines at 5, 30000 and 59999
  // are dropped, so the one at 60000 reports 3 over 60000 - 5 = 59995 ms. After the drop at 60005
  // the clock goes back to 1000; the span would be negative and is reported as 0.
  srt::LogLimit limit;
  for (const Step& step : steps) {
    const srt::LogLimit::Turn turn = limit.Take(step.atMs);
    EXPECT_EQ(step.written, turn.write) << "at " << step.atMs;
    EXPECT_EQ(step.toldLeftOut, turn.leftOut) << "at " << step.atMs;
    EXPECT_EQ(step.toldOverMs, turn.leftOutMs) << "at " << step.atMs;
  }
}

// A statement seen a hundred times writes its first five lines; at the minute the next one
// goes out after the count of the 95 left out. Another statement has its own budget, and a
// line below warning level none at all.
TEST(SrtLog, EachStatementHasItsOwnBudgetOnTheLibrarysClock) {
  // With the clock standing still, the hundred rounds fall within one minute however slowly the
  // test runs.
  srt_test::ScopedManualTime time;
  srt_test::SrtLogCapture log(srt::LOG_DEBUG);
  // The budget belongs to the statement, so the loop and the later call must both go through this
  // one lambda; a second SRT_LOG with the same text would start with a fresh budget.
  auto warnOften = [](int i) { SRT_LOG(srt::logs::cn.warn) << "often " << i; };
  for (int i = 0; i < 100; ++i) {
    warnOften(i);
    SRT_LOG(srt::logs::cn.note) << "noted " << i;
  }
  SRT_LOG(srt::logs::cn.error) << "elsewhere";
  std::vector<std::string> often;
  size_t noted = 0;
  for (const auto& line : log.lines()) {
    if (line.text.find("often") != std::string::npos) often.push_back(line.text);
    if (line.text.find("noted") != std::string::npos) ++noted;
  }
  ASSERT_EQ(5u, often.size());
  EXPECT_NE(std::string::npos, often[4].find("often 4\n"));
  EXPECT_EQ(100u, noted);
  EXPECT_TRUE(log.Has("*E:SRT.cn: elsewhere"));

  time->AdvanceMS(60000);
  // Empties only the captured lines. The statement's budget still remembers the 95 it left out.
  log.Clear();
  warnOften(100);
  const auto lines = log.lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].text.find("!W:SRT.cn: 95 more lines like the next were left out in the last 60 s\n"))
      << lines[0].text;
  // The count line goes out at the level of the statement it speaks for.
  EXPECT_EQ(srt::LOG_WARNING, lines[0].level);
  EXPECT_NE(std::string::npos, lines[1].text.find("often 100\n"));
}

TEST(SrtLog, TextHelpers) {
  EXPECT_EQ("00000000", srt::FormatBufferStamp(std::string(16, '\0').data(), 16));
  const unsigned char one = 1;
  EXPECT_EQ("00000001", srt::FormatBufferStamp(&one, 1));
  const unsigned char bytes[20] = {1, 2, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 9, 9, 9, 9};
  // Sums the first 16 bytes in four columns, each modulo 256, and prints the last column first:
  // 4+0xFF gives 03, then 3, 2+0 and 1+1. The trailing 9s lie past byte 16 and do not count.
  EXPECT_EQ("03030202", srt::FormatBufferStamp(bytes, sizeof(bytes)));  // 0x04+0xFF wraps
  EXPECT_EQ("00000000", srt::FormatBufferStamp(nullptr, 0));

  EXPECT_EQ("unknown:0", srt::AddressText(srt::SocketAddress()));
  EXPECT_EQ("127.0.0.1:9000", srt::AddressText(srt::SocketAddress::FromIPv4(0x7F000001, 9000)));
  srt::SocketAddress v6;
  v6.setFamily(AF_INET6);
  v6.sin6().sin6_addr.s6_addr[15] = 1;
  v6.setPort(4200);
  // No brackets surround an IPv6 address, so the port is whatever follows the last colon.
  EXPECT_EQ("::1:4200", srt::AddressText(v6));
  EXPECT_FALSE(srt::IsWildcardAddress(v6));
  v6.sin6().sin6_addr.s6_addr[15] = 0;
  // The port is still 4200: only the address bytes decide, though an address with no family set is
  // not a wildcard either.
  EXPECT_TRUE(srt::IsWildcardAddress(v6));
  EXPECT_TRUE(srt::IsWildcardAddress(srt::SocketAddress::FromIPv4(0, 1)));
  EXPECT_FALSE(srt::IsWildcardAddress(srt::SocketAddress()));

  EXPECT_EQ("@15: ", srt::ConnectionPrefix(15));
  EXPECT_EQ("@1073741825:", srt::GroupPrefix(0x40000001));
  // The return type, the parameters and the outer namespace go, leaving the last two parts. Nested
  // template arguments shrink to "<>", and the "::" inside them does not count as a separator.
  EXPECT_EQ("CUDT::sendmsg2<>",
            srt::ShortFunctionName("int srt::CUDT::sendmsg2<std::map<int, std::set<int>>>(const char*)"));
  EXPECT_EQ("void run", srt::ShortFunctionName("void run()"));  // fewer than two parts: whole
  EXPECT_EQ("", srt::ShortFunctionName(""));
}

}  // namespace
