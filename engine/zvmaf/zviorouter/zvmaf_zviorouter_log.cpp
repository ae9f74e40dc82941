#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"

#include <cstdarg>
#include <cstdio>

#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_uri_mask.h"

namespace zvmaf {
namespace zviorouter {

namespace {

constexpr size_t kRouterLineSize = Logger::PRINTF_BUFFER_SIZE;

void FormatRouterLine(char (&line)[kRouterLineSize], const char* format, va_list args) {
  if (std::vsnprintf(line, sizeof(line), format, args) < 0) line[0] = '\0';
}

}  // namespace

const char* StatusName(int status) { return StatusToCString(static_cast<Status>(status)); }

void RouterErrorIn(const SharedPointer<Logger>& logger, const char* file, int line, const char* function,
                   const char* format, ...) {
  char text[kRouterLineSize];
  va_list args;
  va_start(args, format);
  FormatRouterLine(text, format, args);
  va_end(args);
  std::fprintf(stderr, "ERROR:%s:%d:%s(): %s", file, line, function, text);
  std::fflush(stderr);
  Logger::PrintF(logger, Logger::LEVEL_ERROR, "%s", text);
}

void RouterWarnIn(const SharedPointer<Logger>& logger, const char* file, int line, const char* function,
                  const char* format, ...) {
  char text[kRouterLineSize];
  va_list args;
  va_start(args, format);
  FormatRouterLine(text, format, args);
  va_end(args);
  std::fprintf(stdout, "WARN:%s:%d:%s(): %s", file, line, function, text);
  std::fflush(stdout);
  Logger::PrintF(logger, Logger::LEVEL_WARNING, "%s", text);
}

void RouterNotice(const SharedPointer<Logger>& logger, const char* format, ...) {
  char text[kRouterLineSize];
  va_list args;
  va_start(args, format);
  FormatRouterLine(text, format, args);
  va_end(args);
  std::fputs(text, stdout);
  std::fflush(stdout);
  Logger::PrintF(logger, Logger::LEVEL_NOTICE, "%s", text);
}

void RouterInfo(const SharedPointer<Logger>& logger, const char* format, ...) {
  char text[kRouterLineSize];
  va_list args;
  va_start(args, format);
  FormatRouterLine(text, format, args);
  va_end(args);
  std::fputs(text, stdout);
  std::fflush(stdout);
  Logger::PrintF(logger, Logger::LEVEL_INFO, "%s", text);
}

std::string MaskedURL(const std::string& url) { return URI::MaskSecrets(url); }

void RedactEndPoint(proto::IOEndPoint& endPoint) {
  if (endPoint.has_url() && endPoint.url().has_url()) {
    endPoint.mutable_url()->set_url(URI::MaskSecrets(endPoint.url().url()));
  }
  if (endPoint.has_srt() && !endPoint.srt().passphrase().empty()) {
    endPoint.mutable_srt()->set_passphrase(kObscured);
  }
}

std::string EndPointText(const proto::IOEndPoint& endPoint) {
  proto::IOEndPoint shown;
  shown.CopyFrom(endPoint);
  RedactEndPoint(shown);
  return shown.ShortDebugString();
}

}  // namespace zviorouter
}  // namespace zvmaf
