// The debug trace that every decoder layer can keep: each input, each call to the layer below
// with its status, each output, with sizes, CRCs and hexadecimal dumps, in a report file (and,
// on request, the raw data in a second file). The layers open their traces switched off, so
// nothing is written unless a layer's open parameters turn its trace on.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/media/zvmaf_media_sample_writer.h"

namespace zvmaf {
namespace FFMPEG {

class DeCoderDebugSampleWriterHelper {
 public:
  static constexpr uint32_t MAGIC = 'DCOD';

  class OpenParams {
   public:
    static constexpr uint32_t MAGIC = 'DCOD';
    virtual ~OpenParams() = default;
    // Open again even when opened before.
    bool reopen = false;
    // Create a writer at all.
    bool active = false;
    // Also write the raw sample data.
    bool writeRaw = false;
    std::string name;
    std::string filePrefix;
    uint32_t magic_ = MAGIC;
  };

  DeCoderDebugSampleWriterHelper() = default;
  DeCoderDebugSampleWriterHelper(const DeCoderDebugSampleWriterHelper&) = delete;
  DeCoderDebugSampleWriterHelper& operator=(const DeCoderDebugSampleWriterHelper&) = delete;
  virtual ~DeCoderDebugSampleWriterHelper();

  void OpenDebugHelper(const OpenParams& params);
  // Closes the trace with its closing line.
  void CloseDebugHelper();
  bool HasDebugWriter() const { return debugSampleWriter_.HasObject(); }
  // A trace line; nothing without a writer.
  void DebugPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void DebugWrite(const media::Sample& sample);
  // "    Size=%s CRC:0x%08X\n" and the dump of the bytes.
  void DebugDump(const void* data, uint64_t size);
  // The report file's name, empty while no file is open.
  const std::string& GetDebugReportFileName() const { return reportFileName_; }

 protected:
  String::PrintBinaryParams printParams_;
  SharedPointer<media::Sample::Writer> debugSampleWriter_;
  bool initialised_ = false;
  bool reopen_ = false;
  bool active_ = false;
  bool writeRaw_ = false;
  std::string name_;
  std::string filePrefix_;
  std::string reportFileName_;
  uint32_t debugMagic_ = MAGIC;
};

// "UNDEF" for the undefined time stamp, else the number.
std::string DebugTimeStampText(int64_t value);

}  // namespace FFMPEG
}  // namespace zvmaf
