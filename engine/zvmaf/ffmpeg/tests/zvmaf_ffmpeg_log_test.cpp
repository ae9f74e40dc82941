// FFmpeg's own log lines leave the library with every URL in them masked, on standard error
// and, for warnings and errors, on the loggers of open players, marked as FFmpeg's.
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_log.h"

#include <gtest/gtest.h>

#include <string>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf_log_capture.h"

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
  EXPECT_NE(err.find("Opening 'rtmp://user:*****@127.0.0.1/app' and srt://127.0.0.1:9000?pass+phrase=*****&latency=20"),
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
