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

// The line on `stream` (after the report prefix when there is one) and at `level` on the logger.
void WriteLine(const SharedPointer<Logger>& logger, LogLevel level, FILE* stream, const char* prefix,
               const char* file, int line, const char* function, const char* format, va_list args) {
  char text[kRouterLineSize];
  FormatRouterLine(text, format, args);
  if (prefix != nullptr) {
    std::fprintf(stream, "%s%s:%d:%s(): %s", prefix, file, line, function, text);
  } else {
    std::fputs(text, stream);
  }
  std::fflush(stream);
  Logger::PrintF(logger, level, "%s", text);
}

}  // namespace

const char* StatusName(int status) { return StatusToCString(static_cast<Status>(status)); }

void RouterErrorIn(const SharedPointer<Logger>& logger, const char* file, int line, const char* function,
                   const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(logger, Logger::LEVEL_ERROR, stderr, "ERROR:", file, line, function, format, args);
  va_end(args);
}

void RouterWarnIn(const SharedPointer<Logger>& logger, const char* file, int line, const char* function,
                  const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(logger, Logger::LEVEL_WARNING, stdout, "WARN:", file, line, function, format, args);
  va_end(args);
}

void RouterNotice(const SharedPointer<Logger>& logger, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(logger, Logger::LEVEL_NOTICE, stdout, nullptr, nullptr, 0, nullptr, format, args);
  va_end(args);
}

void RouterInfo(const SharedPointer<Logger>& logger, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLine(logger, Logger::LEVEL_INFO, stdout, nullptr, nullptr, 0, nullptr, format, args);
  va_end(args);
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
