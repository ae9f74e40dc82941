// zvmaf::media::Sample::Writer: the engine's debug recorder of media samples. A writer owns
// up to two files: a data file with the payload bytes of every written sample back to back,
// and a report file with the text report of every written sample (Sample::ToString) and
// whatever text the caller prints. Opened without file names it still keeps the report of
// the last sample, so it also serves as a sample formatter. The FFmpeg demultiplexer and
// decoders make writers on their debug paths.
//
// A Collection reaches all its writers with one call and can stamp their report files
// periodically from a watchdog thread; Collection::Global is the one process-wide
// collection. Stream texts never become a print format: reports are printed with "%s".
#pragma once

#include <cstdarg>
#include <cstdint>
#include <list>
#include <string>

#include "zvmaf/common/zvmaf_fileio.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace media {

class Sample::Writer : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'WRIT';

  class OpenParams;
  class PIMPL;
  class Collection;

  // A closed writer in `newSampleWriter`, opened with the given names or parameters; the
  // handle is emptied when opening fails and the open status is answered. Two names are the
  // data file's and the report file's, in that order; one name is the report file's.
  static Status Create(SharedPointer<Writer>& newSampleWriter);
  static Status Create(SharedPointer<Writer>& newSampleWriter, const std::string& reportFileName);
  static Status Create(SharedPointer<Writer>& newSampleWriter, const std::string& dataFileName,
                       const std::string& reportFileName);
  static Status Create(SharedPointer<Writer>& newSampleWriter, const char* dataFileName,
                       const char* reportFileName);
  static Status Create(SharedPointer<Writer>& newSampleWriter, const OpenParams& openParams);

  virtual ~Writer();
  void ConstructorInit();

  // Opening closes the files of an earlier open first; files are always created anew.
  Status Open(const OpenParams& openParams);
  Status Open();
  Status Open(const std::string& reportFileName);
  Status Open(const std::string& dataFileName, const std::string& reportFileName);
  // A null second name makes the first the report file's.
  Status Open(const char* dataFileName, const char* reportFileName);
  Status Close();

  // Writes the payload to the data file and the report to the report file; opens a closed
  // writer without files first.
  Status Write(const Sample& sample);
  Status Write(const Sample* sample);
  Status Write(const MutableSample& sample);
  Status Write(const MutableSample* sample);
  // STATUS_UNOPENED while closed; 0 without the file in question.
  Status WriteData(const void* data, uint64_t size);
  Status WriteData(const std::string& data) { return WriteData(data.data(), data.size()); }
  Status PrintfData(const char* format, ...) __attribute__((format(printf, 2, 3)));
  Status VPrintfData(const char* format, va_list args);
  Status WriteReport(const void* data, uint64_t size);
  Status WriteReport(const std::string& data) { return WriteReport(data.data(), data.size()); }
  Status Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  Status VPrintf(const char* format, va_list args);
  Status Flush();
  // The report of the last written sample; STATUS_UNOPENED (and an empty text) while closed.
  Status GetReport(std::string& out);
  const std::string& GetReport();

 private:
  Writer();
  // The caller holds mutex_.
  Status OpenActual(const OpenParams* openParams);
  Status CloseActual();
  Status WriteFile(bool data, const void* bytes, uint64_t size);
  Status VPrintfFile(bool data, const char* format, va_list args);

  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

class Sample::Writer::OpenParams {
 public:
  static constexpr uint32_t MAGIC = 'WRIT';
  OpenParams() { ConstructorInit(); }
  OpenParams(const OpenParams& other) = default;
  OpenParams& operator=(const OpenParams& other) = default;
  virtual ~OpenParams();
  void ConstructorInit();

  std::string dataFileName;
  std::string reportFileName;
  // Kept with the parameters; the writer does not read it.
  bool reservedFlag = false;
  Sample::ReportParams reportParams;
  uint32_t magic_ = MAGIC;
};

// Writers reached by one call; with a period, each member's report file gets a numbered
// time stamp every period from the collection's watchdog thread.
class Sample::Writer::Collection : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'WRIT';

  class PIMPL;
  class Global;

  // A negative period means no stamps.
  static Status Create(SharedPointer<Collection>& collection, int64_t timerMS);

  virtual ~Collection();
  void ConstructorInit(int64_t timerMS);

  // STATUS_NOTHING_TO_DO for an empty handle, STATUS_DUPLICATE_RESOURCE for a member.
  Status Add(const SharedPointer<Writer>& writer);
  // STATUS_NOT_FOUND when nothing was removed.
  Status Remove(const SharedPointer<Writer>& writer);
  Status Clear();
  // 0 when the watchdog runs (or the period is unchanged), else -1.
  Status SetTimerMS(int64_t timerMS);
  int64_t GetTimerMS();

  // The writer operation on every member in list order; member results are ignored.
  Status Write(const Sample& sample);
  Status Write(const Sample* sample);
  Status Write(const MutableSample& sample);
  Status Write(const MutableSample* sample);
  Status WriteData(const void* data, uint64_t size);
  Status PrintfData(const char* format, ...) __attribute__((format(printf, 2, 3)));
  Status VPrintfData(const char* format, va_list args);
  Status WriteReport(const void* data, uint64_t size);
  Status Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  Status VPrintf(const char* format, va_list args);
  // One stamp now.
  Status WriteTimerReport();

 private:
  Collection();
  template <typename Operation>
  Status ForEach(Operation operation);

  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

// The process-wide collection, made on first use (period -1) and kept until the process
// ends. Every function answers STATUS_INVALID_STATE when there is none.
class Sample::Writer::Collection::Global {
 public:
  static bool Get(SharedPointer<Collection>& collection);
  static Status Add(const SharedPointer<Writer>& writer);
  static Status Remove(const SharedPointer<Writer>& writer);
  static Status Clear();
  static Status SetTimerMS(int64_t timerMS);
  // -1 when there is no collection.
  static int64_t GetTimerMS();
  static Status WriteTimerReport();
  static Status WriteData(const void* data, uint64_t size);
  static Status PrintfData(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static Status VPrintfData(const char* format, va_list args);
  static Status WriteReport(const void* data, uint64_t size);
  static Status Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static Status VPrintf(const char* format, va_list args);
};

}  // namespace media
}  // namespace zvmaf
