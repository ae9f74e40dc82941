/*
 * Formats and takes apart one fixed instant, 1700000000 seconds, whose UTC text is known, so whole
 * strings can be compared. The same instant goes through the buffer, string and returning
 * overloads, given as seconds, as a TimeStamp and as ticks with a time base. A failed call reports
 * 0, false or an empty text and leaves the caller's buffer or string empty. Results that depend on
 * the local zone or the running clock are checked by shape, by a lower bound or against the C
 * library. The last tests cover timeval arithmetic and the TimeBD record, which holds the parts of
 * a time as separate fields.
 */
#include "zvmaf/common/zvmaf_compat_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "zvmaf/common/zvmaf_timestamp.h"

namespace {

using namespace zvmaf;

// 2023-11-14 22:13:20 UTC, a Tuesday, day 318, week 46 (Monday weeks).
constexpr int64_t kSeconds = 1700000000;

// The UTC call gives formats that carry a zone a fixed ending, GMT or +0000, so the table holds on
// a machine set to another zone.
TEST(CompatTimeFormats, EveryNamedFormatInUTC) {
  const struct {
    TimeFormat format;
    const char* text;
  } cases[] = {
      {TIME_FORMAT_CTIM, "Tue Nov 14 22:13:20 2023"},
      {TIME_FORMAT_DTIM, "Tue Nov 14 22:13:20 GMT 2023"},
      {TIME_FORMAT_DTIN, "Tue Nov 14 10:13:20 PM GMT 2023"},
      {TIME_FORMAT_RFC3, "2023-11-14 22:13:20"},
      {TIME_FORMAT_RFC4, "2023-11-14 22:13:20.%N"},  // %N is handed to strftime as it stands
      {TIME_FORMAT_RFC5, "2023-11-14 22:13:20+0000"},
      {TIME_FORMAT_RFC6, "2023-11-14 22:13:20.%N+0000"},
      {TIME_FORMAT_ISO6, "2023-11-14T22:13:20"},
      {TIME_FORMAT_ISO7, "2023-11-14T22:13:20,%N"},
      {TIME_FORMAT_ISO8, "2023-11-14T22:13:20+0000"},
      {TIME_FORMAT_ISO9, "2023-11-14T22:13:20,%N+0000"},
      {TIME_FORMAT_ISOAT, "20231114T221320"},
      {TIME_FORMAT_ISOA, "20231114T221320,%N"},
      {TIME_FORMAT_ISOB, "20231114T221320+0000"},
      {TIME_FORMAT_ISOC, "20231114T221320,%N+0000"},
      {TIME_FORMAT_YJD1, "2023318221320"},
      {TIME_FORMAT_YJD2, "2023318:221320"},
      {TIME_FORMAT_YJD3, "2023318:22.13.20"},
      {TIME_FORMAT_YJD4, "2023:318:22.13.20"},
      {TIME_FORMAT_YJD1Z, "2023318221320(GMT)"},
      {TIME_FORMAT_YJD2Z, "2023318:221320(GMT)"},
      {TIME_FORMAT_YJD3Z, "2023318:22.13.20(GMT)"},
      {TIME_FORMAT_YJD4Z, "2023:318:22.13.20(GMT)"},
      {TIME_FORMAT_YMD1, "20231114221320"},
      {TIME_FORMAT_YMD2, "20231114:221320"},
      {TIME_FORMAT_YMD3, "20231114:22.13.20"},
      {TIME_FORMAT_YMD4, "2023:11:14:22.13.20"},
      {TIME_FORMAT_YMD1Z, "20231114221320(GMT)"},
      {TIME_FORMAT_YMD2Z, "20231114:221320(GMT)"},
      {TIME_FORMAT_YMD3Z, "20231114:22.13.20(GMT)"},
      {TIME_FORMAT_YMD4Z, "2023:11:14:22.13.20(GMT)"},
      {TIME_FORMAT_SYSLOG, "Nov 14 22:13:20"},
  };
  for (const auto& c : cases) {
    // The longest text in the table has 31 characters, so 64 bytes rule out a failure for lack of
    // room.
    char buf[64];
    // As with strftime, the result is the length without the terminating zero.
    EXPECT_EQ(Compat::StrFTimeGM(buf, sizeof(buf), kSeconds, c.format), std::strlen(c.text))
        << std::hex << c.format;
    EXPECT_STREQ(buf, c.text) << std::hex << c.format;
  }
  // Pins the numbers behind three codes. The table above uses the names and would still pass if
  // the values changed.
  EXPECT_EQ(static_cast<uint32_t>(TIME_FORMAT_ISOAT), 0x49534F40u);
  EXPECT_EQ(static_cast<uint32_t>(TIME_FORMAT_YMD4Z), 0x594D4414u);
  EXPECT_EQ(static_cast<uint32_t>(TIME_FORMAT_YJD1), 0x594A4401u);
}

TEST(CompatTimeFormats, UnknownCodeGivesAnEmptyTextAndFailure) {
  // A multi-character constant is an int with an implementation-defined value; the cast turns it
  // into a code that matches no named format.
  const TimeFormat unknown = static_cast<TimeFormat>('NONE');
  // The old text shows that a failing call writes an empty string itself instead of leaving the
  // buffer as it was.
  char buf[32] = "junk";
  EXPECT_EQ(Compat::StrFTimeGM(buf, sizeof(buf), kSeconds, unknown), 0u);
  EXPECT_STREQ(buf, "");
  std::string text = "junk";
  EXPECT_FALSE(Compat::StrFTimeGM(text, kSeconds, unknown));
  EXPECT_EQ(text, "");
  // The earlier failure emptied buf, so it is filled again before the current-time call is tried.
  strcpy(buf, "junk");
  EXPECT_FALSE(Compat::GetCurrentStrFTime(buf, sizeof(buf), unknown));
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(Compat::GetCurrentGMStrFTime(unknown), "");
}

TEST(CompatGivenTime, SecondsStampsAndTicksGiveTheSameText) {
  const char* format = "%Y-%m-%dT%H:%M:%S";
  char buf[32];
  // Zero is a real time, the epoch, and must not be taken for an unset one. The explicit type
  // settles the overload, since a bare 0 is an int and also a null pointer constant.
  EXPECT_EQ(Compat::StrFTimeGM(buf, sizeof(buf), int64_t{0}, format), 19u);
  EXPECT_STREQ(buf, "1970-01-01T00:00:00");

  const std::string expected = "2023-11-14T22:13:20";
  EXPECT_EQ(Compat::StrFTimeGM(kSeconds, format), expected);
  // The 999 milliseconds are cut off, not rounded: 1700000000999 / 1000 gives 1700000000, so the
  // text still ends in :20.
  EXPECT_EQ(Compat::StrFTimeGM(TimeStamp(kSeconds * 1000 + 999, kTimeBaseMilliSeconds), format),
            expected);
  // 45000 ticks at 90 kHz are half a second. Rounding half up would give :21, so this also pins
  // truncation.
  EXPECT_EQ(Compat::StrFTimeGM(kSeconds * 90000 + 45000, kTimeBase90KHz, format), expected);
  std::string out;
  EXPECT_TRUE(Compat::StrFTimeGM(out, kSeconds * 90000, kTimeBase90KHz, TIME_FORMAT_ISO6));
  EXPECT_EQ(out, expected);
  // Local time agrees with the C library's own local conversion.
  struct tm local;
  // The expected text depends on the zone of the machine, so it is computed here and not written
  // out. The copy gives localtime_r the time_t pointer it needs.
  const time_t t = kSeconds;
  ASSERT_NE(localtime_r(&t, &local), nullptr);
  char localText[32];
  strftime(localText, sizeof(localText), format, &local);
  EXPECT_EQ(Compat::StrFTimeLocal(kSeconds, format), localText);
}

TEST(CompatGivenTime, UnsetTimesAndShortBuffersFailSilently) {
  // Both of the two lowest int64_t values stand for a time that was not set.
  for (int64_t unset : {INT64_MIN, INT64_MIN + 1}) {
    char buf[32] = "junk";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Compat::StrFTimeGM(buf, sizeof(buf), unset, "%Y"), 0u);
    EXPECT_EQ(Compat::StrFTimeLocal(buf, sizeof(buf), unset, "%Y"), 0u);
    // An unset time is an ordinary case for callers, so it is refused without a message on stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(buf, "");
  }
  EXPECT_EQ(Compat::StrFTimeGM(TimeStamp(), "%Y"), "");
  char small[8] = "junk";
  // "2023-11-14" needs 11 bytes with its terminator and small has 8. strftime leaves the contents
  // undefined in that case, so the empty string checked next must come from the wrapper.
  EXPECT_EQ(Compat::StrFTimeGM(small, sizeof(small), kSeconds, "%Y-%m-%d"), 0u);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(Compat::StrFTimeGM(nullptr, 8, kSeconds, "%Y"), 0u);
  struct tm calendar = {};
  // The cast selects the overload that takes a format text. Buffer and calendar are valid, which
  // leaves the null format as the sole reason to fail.
  EXPECT_EQ(Compat::StrFTime(small, sizeof(small), static_cast<const char*>(nullptr), &calendar),
            0u);
}

// The classic layout is 24 characters, a newline and a zero, 26 bytes in all. That size is
// demanded even though the newline is removed from the result.
TEST(CompatCurrentTime, CTimeNeedsTwentySixBytesAndDropsTheNewline) {
  char buf[26];
  std::memset(buf, 'X', sizeof(buf));
  // One byte too few is a failure, yet the buffer is still made an empty string.
  EXPECT_FALSE(Compat::GetCurrentCTime(buf, 25));
  EXPECT_EQ(buf[0], '\0');
  EXPECT_FALSE(Compat::GetCurrentCTime(buf, 0));
  EXPECT_FALSE(Compat::GetCurrentCTime(nullptr, 26));

  // The day is padded with a space, as in "Jan  1", hence the blank allowed in its first place.
  const std::regex asctime("^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] \\d\\d:\\d\\d:\\d\\d \\d{4}$");
  ASSERT_TRUE(Compat::GetCurrentCTime(buf, 26));
  EXPECT_EQ(std::strlen(buf), 24u);
  EXPECT_TRUE(std::regex_match(std::string(buf), asctime)) << buf;
  ASSERT_TRUE(Compat::GetCurrentGMCTime(buf, 26));
  EXPECT_TRUE(std::regex_match(std::string(buf), asctime)) << buf;
  EXPECT_TRUE(std::regex_match(Compat::GetCurrentCTime(), asctime));
}

TEST(CompatCurrentTime, NamedFormatsOfTheCurrentTime) {
  // The zone name in the parentheses is left open because the first call below uses local time.
  const std::regex ymd4z("^\\d{4}:\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\.\\d\\d\\(.+\\)$");
  std::string text;
  EXPECT_TRUE(Compat::GetCurrentStrFTime(text, TIME_FORMAT_YMD4Z));
  EXPECT_TRUE(std::regex_match(text, ymd4z)) << text;
  EXPECT_TRUE(std::regex_match(Compat::GetCurrentGMStrFTime(TIME_FORMAT_YMD4Z), ymd4z));
  EXPECT_TRUE(Compat::GetCurrentGMStrFTime(text, TIME_FORMAT_YMD4Z));
  EXPECT_EQ(text.substr(text.size() - 5), "(GMT)");
}

TEST(CompatTimeval, CarryAndBorrowOneSecond) {
  const struct {
    // Row one is 1.6 + 2.5 = 4.1: the microseconds reach 1100000, so one second is carried. Its
    // difference, -0.9, is kept as -1 second plus 100000 microseconds, so tv_usec stays within 0
    // to 999999 and the sign sits in tv_sec. The last row hits exactly 1000000, which must carry
    // too.
    timeval a, b, sum, difference;
  } cases[] = {
      {{1, 600000}, {2, 500000}, {4, 100000}, {-1, 100000}},
      {{1, 100000}, {0, 200000}, {1, 300000}, {0, 900000}},
      {{5, 0}, {0, 0}, {5, 0}, {5, 0}},
      {{0, 999999}, {0, 1}, {1, 0}, {0, 999998}},
  };
  for (const auto& c : cases) {
    timeval out;
    Compat::TimevalAdd(&c.a, &c.b, &out);
    EXPECT_EQ(out.tv_sec, c.sum.tv_sec);
    EXPECT_EQ(out.tv_usec, c.sum.tv_usec);
    Compat::TimevalSub(&c.a, &c.b, &out);
    EXPECT_EQ(out.tv_sec, c.difference.tv_sec);
    EXPECT_EQ(out.tv_usec, c.difference.tv_usec);
  }
  timeval cleared = {7, 8};
  Compat::TimevalClear(&cleared);
  EXPECT_EQ(cleared.tv_sec, 0);
  EXPECT_EQ(cleared.tv_usec, 0);
}

TEST(CompatConversions, NullAndOutOfRangeInputsAreRefused) {
  EXPECT_EQ(Compat::MkTime(nullptr), -1);
  struct tm calendar;
  EXPECT_EQ(Compat::GMTimeR(nullptr, &calendar), nullptr);
  char buf[64];
  EXPECT_EQ(Compat::AscTimeR(nullptr, buf, sizeof(buf)), nullptr);
  const int64_t seconds = 0;
  ASSERT_NE(Compat::GMTimeR(&seconds, &calendar), nullptr);
  // The size is checked before writing, with the same limit as the current-time calls. This text
  // keeps its newline, though.
  EXPECT_EQ(Compat::AscTimeR(&calendar, buf, 25), nullptr);  // needs 26 bytes
  ASSERT_EQ(Compat::AscTimeR(&calendar, buf, 26), buf);
  EXPECT_STREQ(buf, "Thu Jan  1 00:00:00 1970\n");
  EXPECT_EQ(Compat::AscTimeR(&calendar), "Thu Jan  1 00:00:00 1970\n");
}

// ---- TimeBD ----

TEST(CompatTimeBD, NewRecordIsUnset) {
  // In a new record -1 marks a numeric field as unset, and the zone name is empty.
  const Compat::TimeBD record;
  EXPECT_EQ(record.ToString(),
            "YEAR:-1 MONTH:-1 DAY:-1 HOUR:-1 MINUTE:-1 SECOND:-1 JDAY:-1 WEEK:-1 WEEKDAY:-1 "
            "EPOCHSECOND:-1 TZ: TZO:-1");
}

TEST(CompatTimeBD, BreakDownReadsEveryFieldOrLeavesItUnset) {
  const std::string full =
      "|YEAR:2023|MONTH:11|DAY:14|HOUR:22|MINUTE:13|SECOND:20|JDAY:318|WEEK:46|WEEKDAY:2"
      "|EPOCHSECOND:1700000000|TZ:CET|TZO:+0130";
  Compat::TimeBD record;
  record.DoBreakDownTime(full);
  // The offset is read as a plain decimal number: +0130 becomes 130, not 90 minutes, and the
  // leading zero does not make it octal.
  EXPECT_EQ(record.ToString(),
            "YEAR:2023 MONTH:11 DAY:14 HOUR:22 MINUTE:13 SECOND:20 JDAY:318 WEEK:46 WEEKDAY:2 "
            "EPOCHSECOND:1700000000 TZ:CET TZO:130");

  // An empty capture leaves just its field unset.
  std::string noDay = full;
  noDay.replace(noDay.find("DAY:14"), 6, "DAY:");
  record.DoBreakDownTime(noDay);
  // The record still held 14 from the previous text, so -1 also shows that old values are cleared
  // on each call.
  EXPECT_EQ(record.day, -1);
  EXPECT_EQ(record.year, 2023);
  EXPECT_EQ(record.hour, 22);
  EXPECT_EQ(record.tzo, 130);

  // Text that is not a number leaves its field unset too.
  std::string badMonth = full;
  badMonth.replace(badMonth.find("MONTH:11"), 8, "MONTH:xx");
  record.DoBreakDownTime(badMonth);
  EXPECT_EQ(record.month, -1);
  EXPECT_EQ(record.second, 20);

  // A text that does not match as a whole resets everything.
  record.DoBreakDownTime(full.substr(0, full.find("|TZO:")));
  // The cut text still had a readable year, but with TZO missing the pattern fails and no field is
  // kept.
  EXPECT_EQ(record.ToString(), Compat::TimeBD().ToString());
}

TEST(CompatTimeBD, BreakDownOfAGivenTime) {
  Compat::TimeBD record;
  ASSERT_TRUE(record.BreakDownTimeGM(TimeStamp(kSeconds, kTimeBaseSeconds)));
  EXPECT_EQ(record.ToString(),
            "YEAR:2023 MONTH:11 DAY:14 HOUR:22 MINUTE:13 SECOND:20 JDAY:318 WEEK:46 WEEKDAY:2 "
            "EPOCHSECOND:1700000000 TZ:GMT TZO:0");
  ASSERT_TRUE(record.BreakDownTimeGM(kSeconds * 1000, kTimeBaseMilliSeconds));
  EXPECT_EQ(record.epochSecond, kSeconds);

  // The other fields shift with the local zone; the epoch second does not, so it alone is
  // compared.
  ASSERT_TRUE(record.BreakDownTimeLocal(TimeStamp(kSeconds, kTimeBaseSeconds)));
  EXPECT_EQ(record.epochSecond, kSeconds);

  EXPECT_FALSE(record.BreakDownTimeGM(TimeStamp()));
  // The failed call also wipes what the successful ones before it had stored.
  EXPECT_EQ(record.ToString(), Compat::TimeBD().ToString());

  ASSERT_TRUE(record.BreakDownCurrentTimeGM());
  EXPECT_GE(record.year, 2023);
  EXPECT_GT(record.epochSecond, kSeconds);
  ASSERT_TRUE(record.BreakDownCurrentTimeLocal());
  EXPECT_GT(record.epochSecond, kSeconds);
}

}  // namespace
