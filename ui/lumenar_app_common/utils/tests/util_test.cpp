// The UI's small functions: file names, date texts, folders of file URLs, version texts and
// the feedback link.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include "glint/plugins/glint_desktop_plugins.h"
#include "lumenar_app_common/utils/util.h"
#include "testing/ui_test_support.h"
#include "testing/qt_log_capture.h"

using namespace lumenar;

TEST(SanitizeFilename, Table) {
  struct Case {
    QString in, out;
  };
  const Case cases[] = {
      {"Cam 1: North/Gate?", "Cam 1 NorthGate"},
      {"....", ""},
      {"COM3.log", ""},
      {"lpt9", ""},
      {"nul.tar.gz", ""},
      {"com10", "com10"},
      {"console", "console"},
      {"report. . ", "report"},
      {QString("a\x01" "b") + QChar(0x85) + "c", "abc"},
      {"<a|b>*\"c\\d", "abcd"},
      {QString::fromUtf8("café.ts"), QString::fromUtf8("café.ts")},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeFilename(c.in), c.out) << c.in.toStdString();
  EXPECT_EQ(sanitizeFilename(QString(300, QLatin1Char('x'))).size(), 255);
}

TEST(ToIso8601String, HundredthsAndZone) {
  struct Case {
    int ms;
    bool utc;
    const char* text;
  };
  const Case cases[] = {{9, false, "2024-03-05T06:07:08.00"}, {50, false, "2024-03-05T06:07:08.05"},
                        {123, false, "2024-03-05T06:07:08.12"}, {999, false, "2024-03-05T06:07:08.99"},
                        {7, true, "2024-03-05T06:07:08.00Z"}};
  for (const Case& c : cases) {
    EXPECT_EQ(toIso8601String(DateTime::fromFields(2024, 3, 5, 6, 7, 8, c.ms, 0, c.utc)), c.text);
    const QDateTime q(QDate(2024, 3, 5), QTime(6, 7, 8, c.ms), c.utc ? Qt::UTC : Qt::LocalTime);
    EXPECT_EQ(toIso8601String(q), c.text);
  }
  EXPECT_EQ(toIso8601String(DateTime::fromFields(12345, 1, 2, 3, 4, 5, 0, 0, true)), "+012345-01-02T03:04:05.00Z");
  EXPECT_EQ(toIso8601String(DateTime::fromFields(33, 1, 2, 3, 4, 5, 0, 0, true)), "0033-01-02T03:04:05.00Z");
}

TEST(DateTimeText, DocumentFormRoundTrips) {
  struct Case {
    const char* in;
    const char* out;  // null: as in
  };
  const Case cases[] = {
      {"2024-05-06T07:08:09.123456", nullptr},
      {"2024-05-06T07:08:09.000", nullptr},
      {"2024-05-06T07:08:09.120", nullptr},
      {"2024-05-06T07:08:09.000001", nullptr},
      {"2024-05-06T07:08:09.123Z", nullptr},
      {"2024-05-06 07:08:09", "2024-05-06T07:08:09.000"},
      {"20240506T070809", "2024-05-06T07:08:09.000"},
      {"2024-05-06", "2024-05-06T00:00:00.000"},
      {"2024-05-06T07:08:09.1234567", "2024-05-06T07:08:09.123456"},
      {"2024-05-06T07:08:09+02:00", "2024-05-06T05:08:09.000Z"},
      {"2024-05-06T07:08:09-0130", "2024-05-06T08:38:09.000Z"},
      {"2024-13-01T00:00:00Z", "2025-01-01T00:00:00.000Z"},
      {"0000-03-01T00:00:00Z", "0000-03-01T00:00:00.000Z"},  // year 0 precedes year 1
      {"-0001-12-31T23:59:59Z", "-0001-12-31T23:59:59.000Z"},
      {"+275759-12-31T00:00:00Z", "+275759-12-31T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    auto parsed = DateTime::parse(c.in);
    ASSERT_TRUE(parsed.has_value()) << c.in;
    EXPECT_EQ(parsed->toIso8601String(), c.out ? c.out : c.in) << c.in;
  }
  for (const char* bad : {"", "yesterday", "2024-5-6", "2024-05-06T7:08", "2024-05-06T07:08:09.", "2024-05-06Z",
                          "+275760-01-01T00:00:00Z", "999999-99-99"}) {
    EXPECT_FALSE(DateTime::parse(bad).has_value()) << bad;
  }
  const DateTime now = DateTime::now();
  EXPECT_FALSE(now.isUtc());
  EXPECT_EQ(DateTime::parse(now.toIso8601String())->microsecondsSinceEpoch(), now.microsecondsSinceEpoch());
}

TEST(DirectoryOfFileUri, IsTheNativeFolder) {
  EXPECT_EQ(getDirectoryFromFileUri("file:///home/u/media/clip.ts"), "/home/u/media/");
  EXPECT_EQ(getDirectoryFromFileUri("file:///clip.ts"), "/");
  EXPECT_EQ(getDirectoryFromFileUri("file:///home/u/my%20dir/a.ts"), "/home/u/my dir/");
  EXPECT_EQ(getDirectoryFromFileUri("srt://host:1"), "");
}

TEST(FixWindowsVersionIssue, OnlyNewBuildsOfTenBecomeEleven) {
  EXPECT_EQ(FixWindowsVersionIssue("\"Windows 10 Pro\" 10.0 (Build 22631)"), "\"Windows 11 Pro\" 11.0 (Build 22631)");
  EXPECT_EQ(FixWindowsVersionIssue("\"Windows 10 Pro\" 10.0 (Build 19045)"), "\"Windows 10 Pro\" 10.0 (Build 19045)");
  EXPECT_EQ(FixWindowsVersionIssue("linux 6.1.0-18-amd64"), "linux 6.1.0-18-amd64");
  EXPECT_EQ(FixWindowsVersionIssue("10.0 (Build 22000)"), "10.0 (Build 22000)");  // too few parts
}

TEST(FeedbackMail, LinkCarriesSubjectAndSystem) {
  const QString link = feedbackMailLink("help@example.org", "1.2.3", "45", "Debian GNU/Linux 12 (bookworm)", "linux 6.1");
  EXPECT_EQ(link,
            "mailto:help%40example.org?subject=Lumenar%20Viewer%20Feedback&body=%0A%0A%0ALumenar%20Viewer%201.2.3.45%20"
            "Debian%20GNU%2FLinux%2012%20(bookworm)%20linux%206.1");
  const QUrl url(link);
  EXPECT_EQ(url.scheme(), "mailto");
}

TEST(Files, WholeTextsInAndOut) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.json");
  EXPECT_FALSE(saveString(path, QString::fromUtf8("grüße")).HasError());
  EXPECT_EQ(readStringSync(path), QString::fromUtf8("grüße"));
  EXPECT_FALSE(savePNGImage(path, QByteArray("\xff\xfe", 2)).HasError());
  EXPECT_EQ(readStringSync(path), "");  // not UTF-8
  EXPECT_EQ(readStringSync(dir.filePath("missing")), "");
  EXPECT_TRUE(saveString(dir.filePath("no/such/folder/x"), "x").HasError());
}

namespace {

class FakeLauncher : public glint::UrlLauncher {
 public:
  bool CanLaunch(const std::string& url) override { return url.rfind("https://", 0) == 0 || url.rfind("mailto:", 0) == 0; }
  bool Launch(const std::string& url) override {
    launched.push_back(url);
    return true;
  }
  std::vector<std::string> launched;
};


}  // namespace

TEST(LaunchWebSite, OpensWhatTheLauncherCanElseLogs) {
  FakeLauncher launcher;
  ui_testing::QtLogCapture capture;
  launchWebSite("https://example.org/notes", &launcher);
  launchWebSite("ftp://example.org/", &launcher);
  launchWebSite("https://example.org/", nullptr);
  launchWebSite("srt://user:pw@10.0.0.1:9000?passphrase=verysecret&mode=caller", nullptr);
  launchEmailSubmission("help@example.org", "1.0", "7", &launcher);
  capture.Stop();
  ASSERT_EQ(launcher.launched.size(), 2u);
  EXPECT_EQ(launcher.launched[0], "https://example.org/notes");
  EXPECT_EQ(launcher.launched[1].rfind("mailto:help%40example.org?subject=Lumenar%20Viewer%20Feedback&body=", 0), 0u);
  // Secrets of a URL never reach the log.
  EXPECT_EQ(capture.lines(), (QStringList{"Could not launch ftp://example.org/", "Could not launch https://example.org/",
                                 "Could not launch srt://user:*****@10.0.0.1:9000?passphrase=*****&mode=caller"}));
}
