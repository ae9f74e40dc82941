// FFmpeg's own log lines leave the library with every URL in them masked, on standard error
// and, for warnings and errors, on the loggers of open players, marked as FFmpeg's, each of its
// statements within the engine's line budget.
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_log.h"

#include <gtest/gtest.h>

#include <string>

#include "zvmaf/common/zvmaf_log_limit.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_text.h"

namespace {

using zvmaf::FFMPEG::ffmpeg;

TEST(FFmpegLibraryLog, MasksEveryURLOfALineOnStandardErrorAndOnTheLoggers) {
  ASSERT_EQ(zvmaf::FFMPEG::LibraryInit(), zvmaf::STATUS_SUCCESS);
  const auto logger = zvmaf_test::CapturingLogger::Create();
  zvmaf::FFMPEG::AddLibraryLogger(logger);
  testing::internal::CaptureStderr();
  // FFmpeg's own line of a failed nested connection quotes the whole address.
  AVFormatContext* context = nullptr;
  EXPECT_LT(ffmpeg.avformat_open_input(&context, "tcp://127.0.0.1:1?passphrase=topsecret1&timeout=100000", nullptr,
                                       nullptr),
            0);
  ffmpeg.av_log(nullptr, AV_LOG_WARNING, "Opening '%s' and %s\n", "rtmp://user:hunter2@127.0.0.1/app",
                "srt://127.0.0.1:9000?pass+phrase=second2&latency=20");
  ffmpeg.av_log(nullptr, AV_LOG_INFO, "for standard error only: http://u:pw3@h/x\n");
  ffmpeg.av_log(nullptr, AV_LOG_DEBUG, "below the log level\n");
  const std::string err = testing::internal::GetCapturedStderr();
  zvmaf::FFMPEG::RemoveLibraryLogger(logger);
  ffmpeg.av_log(nullptr, AV_LOG_ERROR, "after the player closed\n");

  std::string logged;
  for (const auto& line : logger->Lines()) logged += line.message;
  for (const char* secret : {"topsecret1", "hunter2", "second2", "pw3"}) {
    EXPECT_EQ(err.find(secret), std::string::npos) << secret << "\n" << err;
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret << "\n" << logged;
  }
  EXPECT_NE(err.find("tcp://127.0.0.1:1?passphrase=*****&timeout=100000"), std::string::npos) << err;
  EXPECT_NE(err.find("Opening 'rtmp://user:*****@127.0.0.1/app' and srt://127.0.0.1:9000?*****&latency=20"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("for standard error only: http://u:*****@h/x"), std::string::npos) << err;
  EXPECT_EQ(err.find("below the log level"), std::string::npos);
  const auto lines = logger->Lines();
  ASSERT_EQ(lines.size(), 2u) << logged;
  EXPECT_EQ(lines[0].level, zvmaf::Logger::LEVEL_ERROR);
  EXPECT_NE(lines[0].message.find("passphrase=*****"), std::string::npos);
  EXPECT_EQ(lines[1].level, zvmaf::Logger::LEVEL_WARNING);
  // Marked as FFmpeg's, so that no one takes them for the engine's own word on the stream.
  for (const auto& line : lines) EXPECT_EQ(line.errorText, "library:FFmpeg") << line.message;
}

// A statement FFmpeg makes for every block of input it cannot parse (a file of zeros gave its
// "max resync size reached" 2,400 times a second) writes its first few lines of a minute; a
// line FFmpeg writes in parts is left out whole, and the other statements keep their own budget.
TEST(FFmpegLibraryLog, EachOfFFmpegsStatementsWritesWithinTheLineBudget) {
  ASSERT_EQ(zvmaf::FFMPEG::LibraryInit(), zvmaf::STATUS_SUCCESS);
  const auto logger = zvmaf_test::CapturingLogger::Create();
  zvmaf::FFMPEG::AddLibraryLogger(logger);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 200; ++i) {
    ffmpeg.av_log(nullptr, AV_LOG_ERROR, "no sync byte in block %d\n", i);
    ffmpeg.av_log(nullptr, AV_LOG_WARNING, "a line in %s ", "parts,");
    ffmpeg.av_log(nullptr, AV_LOG_WARNING, "its end %d\n", i);
  }
  ffmpeg.av_log(nullptr, AV_LOG_ERROR, "another statement\n");
  const std::string err = testing::internal::GetCapturedStderr();
  zvmaf::FFMPEG::RemoveLibraryLogger(logger);
  const size_t blocks = logger->Count("no sync byte in block");
  // Each part reaches the loggers as FFmpeg wrote it.
  const size_t parts = logger->Count("a line in parts,");
  EXPECT_EQ(logger->Count("its end"), parts);
  EXPECT_GE(blocks, 1u);
  EXPECT_LE(blocks, static_cast<size_t>(zvmaf::LogLimit::LINES_PER_MINUTE));
  EXPECT_GE(parts, 1u);
  EXPECT_LE(parts, static_cast<size_t>(zvmaf::LogLimit::LINES_PER_MINUTE));
  EXPECT_EQ(logger->Count("another statement"), 1u);
  EXPECT_EQ(err.find("its end 199"), std::string::npos) << "a line's end without its start";
  EXPECT_LE(zvmaf_test::CountOf(err, "no sync byte in block"),
            static_cast<size_t>(zvmaf::LogLimit::LINES_PER_MINUTE));
}

TEST(FFmpegLibraryLog, MasksURLsInsideAnyText) {
  struct Case {
    const char* line;
    const char* masked;
  };
  const Case cases[] = {
      {"no address here", "no address here"},
      {"[tcp @ 0x1] Connection to tcp://h:1?password=a&x=1 failed", "[tcp @ 0x1] Connection to tcp://h:1?password=*****&x=1 failed"},
      {"'rist://h:1?secret=s' \"udp://u:p@h:2\"", "'rist://h:1?secret=*****' \"udp://u:*****@h:2\""},
      {"://no scheme?password=x", "://no scheme?password=x"},
      {"end srt://h:1?passphrase=p", "end srt://h:1?passphrase=*****"},
  };
  for (const Case& c : cases) EXPECT_EQ(zvmaf::FFMPEG::MaskURLsInLine(c.line), c.masked) << c.line;
}

}  // namespace
