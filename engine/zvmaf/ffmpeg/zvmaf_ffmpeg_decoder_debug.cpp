/*
 * Keeps an optional text report, and on request a raw data file, for the decoder layer that
 * derives from the helper. OpenDebugHelper decides whether a writer exists, and the printing,
 * writing and dumping calls return at once without one, so callers need no check of their own.
 * Failures to open or write are reported as error lines and never returned to the decoder.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_debug.h"

#include <cstdarg>
#include <cinttypes>
#include <ctime>

#include "zvmaf/common/zvmaf_crc.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_uuid.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

std::string CurrentTimeText() {
  char buffer[4096] = {0};
  const std::time_t now = std::time(nullptr);
  struct tm calendar {};
  if (localtime_r(&now, &calendar) == nullptr) return "";
  // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified, so
  // the buffer is not used then.
  if (std::strftime(buffer, sizeof(buffer), "%Y:%m:%d:%H.%M.%S(%Z)", &calendar) == 0) return "";
  return buffer;
}

}  // namespace

std::string DebugTimeStampText(int64_t value) {
  if (value == TimeStamp::GetInValidValue()) return "UNDEF";
  return std::to_string(value);
}

DeCoderDebugSampleWriterHelper::~DeCoderDebugSampleWriterHelper() {
  ZVMAF_INTEGRITY_CHECK(debugMagic_ == MAGIC);
  CloseDebugHelper();
  debugMagic_ = 0;
}

void DeCoderDebugSampleWriterHelper::CloseDebugHelper() {
  if (!debugSampleWriter_.HasObject()) return;
  // The closing line needs the writer still open and name_ still that of the trace being closed;
  // OpenDebugHelper therefore calls this before it takes over the new name.
  DebugPrintf("\n%s: UnInitialized: %s\n", name_.c_str(), CurrentTimeText().c_str());
  debugSampleWriter_->Close();
  debugSampleWriter_.reset();
  reportFileName_.clear();
}

void DeCoderDebugSampleWriterHelper::OpenDebugHelper(const OpenParams& params) {
  if (initialised_ && !params.reopen) return;
  CloseDebugHelper();
  reopen_ = params.reopen;
  active_ = params.active;
  writeRaw_ = params.writeRaw;
  name_ = params.name;
  filePrefix_ = params.filePrefix;
  if (active_) {
    printParams_.lineSeparator_ = "\n    ";
    std::string uuid;
    const bool generated = UUID::Generate(uuid, nullptr);
    ZVMAF_ASSERT_TEXT(generated, "UUID::Generate()");
    // Both files share one UUID, which pairs a report with its raw data.
    const std::string reportName = filePrefix_ + uuid + ".txt";
    Status status;
    if (writeRaw_) {
      status = media::Sample::Writer::Create(debugSampleWriter_, filePrefix_ + uuid + ".raw", reportName);
    } else {
      status = media::Sample::Writer::Create(debugSampleWriter_, reportName);
    }
    if (status != STATUS_SUCCESS || !debugSampleWriter_.HasObject()) {
      ZVMAF_ERROR_PRINTF("Error '%s' Opening Debug File '%s'.\n", StatusToCString(status), reportName.c_str());
      debugSampleWriter_.reset();
    } else {
      reportFileName_ = reportName;
      DebugPrintf("%s: Initialized: %s\n", name_.c_str(), CurrentTimeText().c_str());
    }
  }
  // Set even when the trace is inactive or its file failed to open, so later calls do nothing
  // unless they ask for reopen.
  initialised_ = true;
}

void DeCoderDebugSampleWriterHelper::DebugPrintf(const char* format, ...) {
  if (!debugSampleWriter_.HasObject()) return;
  va_list args;
  va_start(args, format);
  const Status status = debugSampleWriter_->VPrintf(format, args);
  va_end(args);
  if (status != STATUS_SUCCESS) ZVMAF_ERROR_PRINTF("Writing Debug.\n");
}

void DeCoderDebugSampleWriterHelper::DebugWrite(const media::Sample& sample) {
  if (!debugSampleWriter_.HasObject()) return;
  if (debugSampleWriter_->Write(sample) != STATUS_SUCCESS) ZVMAF_ERROR_PRINTF("Writing Debug.\n");
}

void DeCoderDebugSampleWriterHelper::DebugDump(const void* data, uint64_t size) {
  if (!debugSampleWriter_.HasObject()) return;
  // Null data is logged with its given size and a CRC of 0x00000000, without a dump.
  const uint32_t crc = data != nullptr ? CRC::Compute(data, size, CRC::TYPE_32_CRC) : 0;
  DebugPrintf("    Size=%s CRC:0x%08X\n", std::to_string(size).c_str(), crc);
  if (data != nullptr && size > 0) {
    DebugPrintf("    %s\n", String::PrintBinaryData(data, static_cast<size_t>(size), printParams_).c_str());
  }
}

}  // namespace FFMPEG
}  // namespace zvmaf
