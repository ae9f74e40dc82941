// The sample writer, its collections and the global collection with its stamps.
#include "zvmaf/media/zvmaf_media_sample_writer.h"

#include <cstdio>
#include <new>
#include <utility>

#include "zvmaf/common/zvmaf_compat_time.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_watchdog_thread.h"

namespace zvmaf {
namespace media {

// ---- Open parameters.

Sample::Writer::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Clearing the tag marks the object as destroyed, so an integrity check that reads it afterwards
  // no longer finds MAGIC.
  magic_ = 0;
}

void Sample::Writer::OpenParams::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// ---- The open state: the parameters, the two files and the last report.

class Sample::Writer::PIMPL {
 public:
  // Writer, OpenParams and the collection types use this same tag, so a check can tell a live
  // object from a cleared one but not one type from another.
  static constexpr uint32_t MAGIC = 'WRIT';

  PIMPL() = default;
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    // The files are closed while the tag is still valid; it is cleared only once nothing is left
    // to do.
    Close();
    magic_ = 0;
  }

  // Returns the state to what a fresh one holds: no files, an empty report and default parameters.
  // It may be called on a state that is already closed or only half opened, since each handle is
  // tested first, and Open relies on that for its failure paths.
  void Close() {
    if (dataFile_.HasObject()) dataFile_->Close();
    dataFile_.reset();
    if (reportFile_.HasObject()) reportFile_->Close();
    reportFile_.reset();
    report_.clear();
    openParams_ = OpenParams();
  }

  // A null pointer leaves the default parameters that Close has just put in place. Their file
  // names are empty, so neither file is made and only the report text is kept.
  Status Open(const OpenParams* openParams) {
    Close();
    if (openParams != nullptr) openParams_ = *openParams;
    if (!openParams_.dataFileName.empty()) {
      const Status status = FileIO::CreateWriter(dataFile_, openParams_.dataFileName);
      if (status != STATUS_SUCCESS) {
        // The message has to come before Close, which resets openParams_ and with it the file name
        // printed here.
        ZVMAF_ERROR_PRINTF_IN("Open", "Error '%s' Opening DataFile '%s'.\n", StatusToCString(status),
                              openParams_.dataFileName.c_str());
        Close();
        return status;
      }
      ZVMAF_ASSERT(dataFile_.HasObject());
    }
    if (!openParams_.reportFileName.empty()) {
      const Status status = FileIO::CreateWriter(reportFile_, openParams_.reportFileName);
      if (status != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF_IN("Open", "Error '%s' Opening ReportFile '%s'.\n", StatusToCString(status),
                              openParams_.reportFileName.c_str());
        // When the report file fails, a data file opened a moment ago is closed as well: an open
        // either gets every file it was asked for or leaves none behind.
        Close();
        return status;
      }
      ZVMAF_ASSERT(reportFile_.HasObject());
    }
    return STATUS_SUCCESS;
  }

  OpenParams openParams_;
  SharedPointer<FileIO> dataFile_;
  SharedPointer<FileIO> reportFile_;
  std::string report_;
  uint32_t magic_ = MAGIC;
};

// ---- The writer.

Sample::Writer::Writer() { mutex_.ConstructorInit(); }

// The lock is taken because CloseActual asserts that the caller holds it. The guard is a local, so
// it lets go of mutex_ before the members themselves are destroyed.
Sample::Writer::~Writer() {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  CloseActual();
  magic_ = 0;
}

void Sample::Writer::ConstructorInit() {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

namespace {
// The common part of the Create overloads. The writer is allocated by each overload and passed in,
// because Writer's constructor is private and this free function may not call it. The open step is
// a callable, so each overload picks its own Open.
template <typename OpenStep>
Status CreateWriter(SharedPointer<Sample::Writer>& newSampleWriter, SharedPointer<Sample::Writer> made,
                    OpenStep open) {
  // The caller's handle is emptied first and filled only after a successful open. On any failure
  // `made` holds the new writer alone and destroys it on return.
  newSampleWriter.reset();
  if (!made.HasObject()) {
    ZVMAF_ERROR_PRINTF_IN("Create", "Allocating Sample Writer.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  made->ConstructorInit();
  ZVMAF_ASSERT(made.HasObject());
  const Status status = open(*made);
  if (status == STATUS_SUCCESS) newSampleWriter = made;
  return status;
}
}  // namespace

// The open step does nothing here, so the writer stays closed: WriteData answers STATUS_UNOPENED,
// while the first Write opens it without files.
Status Sample::Writer::Create(SharedPointer<Writer>& newSampleWriter) {
  return CreateWriter(newSampleWriter, SharedPointer<Writer>(new (std::nothrow) Writer()),
                      [](Writer&) { return STATUS_SUCCESS; });
}

Status Sample::Writer::Create(SharedPointer<Writer>& newSampleWriter, const std::string& reportFileName) {
  return CreateWriter(newSampleWriter, SharedPointer<Writer>(new (std::nothrow) Writer()),
                      [&](Writer& writer) { return writer.Open(reportFileName); });
}

Status Sample::Writer::Create(SharedPointer<Writer>& newSampleWriter, const std::string& dataFileName,
                              const std::string& reportFileName) {
  return CreateWriter(newSampleWriter, SharedPointer<Writer>(new (std::nothrow) Writer()),
                      [&](Writer& writer) { return writer.Open(dataFileName, reportFileName); });
}

// The names go on as pointers, so the const char* overload of Open applies its rule for null
// names.
Status Sample::Writer::Create(SharedPointer<Writer>& newSampleWriter, const char* dataFileName,
                              const char* reportFileName) {
  return CreateWriter(newSampleWriter, SharedPointer<Writer>(new (std::nothrow) Writer()),
                      [&](Writer& writer) { return writer.Open(dataFileName, reportFileName); });
}

Status Sample::Writer::Create(SharedPointer<Writer>& newSampleWriter, const OpenParams& openParams) {
  return CreateWriter(newSampleWriter, SharedPointer<Writer>(new (std::nothrow) Writer()),
                      [&](Writer& writer) { return writer.Open(openParams); });
}

Status Sample::Writer::Open(const OpenParams& openParams) {
  Mutex::LockGuard lock(mutex_);
  return OpenActual(&openParams);
}

// Passes null down to the open state, which then keeps its default parameters and makes no files.
Status Sample::Writer::Open() {
  Mutex::LockGuard lock(mutex_);
  return OpenActual(nullptr);
}

Status Sample::Writer::Open(const std::string& reportFileName) {
  OpenParams params;
  params.reportFileName = reportFileName;
  return Open(params);
}

Status Sample::Writer::Open(const std::string& dataFileName, const std::string& reportFileName) {
  OpenParams params;
  params.dataFileName = dataFileName;
  params.reportFileName = reportFileName;
  return Open(params);
}

Status Sample::Writer::Open(const char* dataFileName, const char* reportFileName) {
  // With ("a", nullptr) the report goes to "a" and there is no data file; with ("a", "b") the data
  // goes to "a" and the report to "b"; with (nullptr, "b") there is only the report "b". Two nulls
  // give an open writer without files. Null is replaced by an empty text because a std::string
  // must not be built from a null pointer.
  if (reportFileName == nullptr) return Open(std::string(dataFileName != nullptr ? dataFileName : ""));
  return Open(std::string(dataFileName != nullptr ? dataFileName : ""), std::string(reportFileName));
}

Status Sample::Writer::OpenActual(const OpenParams* openParams) {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  // Each open starts with a new PIMPL, so the report of the last sample from an earlier open is
  // gone too, even when this open then fails.
  CloseActual();
  pimpl_.reset(new (std::nothrow) PIMPL());
  if (!pimpl_.HasObject()) {
    ZVMAF_ERROR_PRINTF_IN("OpenActual", "Allocaint Sample Writer Internal State.\n");
    std::perror("");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  ZVMAF_ASSERT(pimpl_.HasObject());
  const Status status = pimpl_->Open(openParams);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF_IN("OpenActual", "Error Opening Sample Writer.\n");
    // Dropping the state makes a failed open look the same as a closed writer to every later call,
    // which tests only whether pimpl_ holds an object.
    CloseActual();
  }
  return status;
}

Status Sample::Writer::Close() {
  Mutex::LockGuard lock(mutex_);
  return CloseActual();
}

// The files are closed by the PIMPL's destructor when the handle lets go of it. Closing a closed
// writer does nothing and also answers STATUS_SUCCESS.
Status Sample::Writer::CloseActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  pimpl_.reset();
  return STATUS_SUCCESS;
}

Status Sample::Writer::Write(const Sample& sample) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) {
    // OpenActual is called directly because mutex_ is already held. A writer opened this way has
    // no files, so this sample is only formatted into report_.
    const Status status = OpenActual(nullptr);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("Write", "Open Failure.\n");
      return status;
    }
  }
  Status result = STATUS_SUCCESS;
  const uint64_t size = sample.GetSampleBufferSize();
  // A sample without payload skips the data file but still gets its report.
  if (size != 0 && pimpl_->dataFile_.HasObject()) {
    uint64_t written = 0;
    const Status status = pimpl_->dataFile_->Write(sample.GetSampleBuffer(), size, &written);
    // A short write is always answered with STATUS_IO_ERROR: 60 of 100 bytes written gives that
    // status whatever the file answered. The file's own error is passed on only when the byte
    // count is complete.
    if (status != STATUS_SUCCESS && written == size) {
      ZVMAF_ERROR_PRINTF_IN("Write", "Error '%s' Writing Data File.\n", StatusToCString(status));
      result = status;
    } else if (written != size) {
      ZVMAF_ERROR_PRINTF_IN("Write", "Error Writing Data to File.\n");
      result = STATUS_IO_ERROR;
    }
  }
  // The report is made even after a failed data write and even without a report file, because
  // GetReport hands it out later.
  sample.ToString(pimpl_->report_, pimpl_->openParams_.reportParams);
  if (!pimpl_->report_.empty() && pimpl_->reportFile_.HasObject()) {
    const Status status = pimpl_->reportFile_->Printf("%s", pimpl_->report_.c_str());
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("Write", "Error '%s' Writing to Report File.\n", StatusToCString(status));
      // If both files fail, the report file's status wins. The data file's error reaches the
      // caller only when the report went through.
      return status;
    }
  }
  return result;
}

Status Sample::Writer::Write(const Sample* sample) {
  return sample != nullptr ? Write(*sample) : STATUS_NULL_POINTER_DEREFERENCE;
}

Status Sample::Writer::Write(const MutableSample& sample) { return Write(Sample(sample)); }

Status Sample::Writer::Write(const MutableSample* sample) {
  return sample != nullptr ? Write(Sample(*sample)) : STATUS_NULL_POINTER_DEREFERENCE;
}

// Unlike Write, this does not open a closed writer. `data` picks the data file when true and the
// report file when false; a file that was not asked for at opening counts as success, so callers
// need not know which files exist.
Status Sample::Writer::WriteFile(bool data, const void* bytes, uint64_t size) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  SharedPointer<FileIO>& file = data ? pimpl_->dataFile_ : pimpl_->reportFile_;
  if (!file.HasObject()) return STATUS_SUCCESS;
  uint64_t written = 0;
  return file->Write(bytes, size, &written);
}

// Uses up `args`. A caller who needs the list again, as a collection does for its next member,
// must pass a copy.
Status Sample::Writer::VPrintfFile(bool data, const char* format, va_list args) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  SharedPointer<FileIO>& file = data ? pimpl_->dataFile_ : pimpl_->reportFile_;
  if (!file.HasObject()) return STATUS_SUCCESS;
  return file->VPrintf(format, args);
}

Status Sample::Writer::WriteData(const void* data, uint64_t size) { return WriteFile(true, data, size); }
Status Sample::Writer::WriteReport(const void* data, uint64_t size) { return WriteFile(false, data, size); }
Status Sample::Writer::VPrintfData(const char* format, va_list args) { return VPrintfFile(true, format, args); }
Status Sample::Writer::VPrintf(const char* format, va_list args) { return VPrintfFile(false, format, args); }

Status Sample::Writer::PrintfData(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Status status = VPrintfData(format, args);
  va_end(args);
  return status;
}

Status Sample::Writer::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Status status = VPrintf(format, args);
  va_end(args);
  return status;
}

// A failing data file does not keep the report file from being flushed. If both fail, the report
// file's status is answered.
Status Sample::Writer::Flush() {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  Status result = STATUS_SUCCESS;
  if (pimpl_->dataFile_.HasObject()) {
    const Status status = pimpl_->dataFile_->Flush();
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("Flush", "Flushing Data File.\n");
      result = status;
    }
  }
  if (pimpl_->reportFile_.HasObject()) {
    const Status status = pimpl_->reportFile_->Flush();
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("Flush", "Flushing Report File.\n");
      return status;
    }
  }
  return result;
}

// Copies the text under the lock, so a later Write or Close does not change what the caller got.
Status Sample::Writer::GetReport(std::string& out) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_.HasObject()) {
    out.clear();
    return STATUS_UNOPENED;
  }
  out = pimpl_->report_;
  return STATUS_SUCCESS;
}

const std::string& Sample::Writer::GetReport() {
  // A closed writer has no report to refer to, so it answers with this one empty string, which is
  // built once and never destroyed.
  static const std::string* const empty = new std::string();
  Mutex::LockGuard lock(mutex_);
  return pimpl_.HasObject() ? pimpl_->report_ : *empty;
}

// ---- Collections.

class Sample::Writer::Collection::PIMPL {
 public:
  static constexpr uint32_t MAGIC = 'WRIT';

  // The watchdog is created in the body, not in the initialiser list, because its callback uses
  // listLock_, writers_ and stampCounter_: by then every member is built and the lock is
  // initialised.
  explicit PIMPL(int64_t timerMS) : timerMS_(timerMS) {
    listLock_.ConstructorInit();
    const bool created = ::zvmaf::WatchDogThread::CreateMemberFunction(
        timerThread_, this, &::zvmaf::media::Sample::Writer::Collection ::PIMPL::TimerThreadCB,
        WatchDogPeriod(timerMS_));
    if (!created) {
      ZVMAF_ASSERT_FAILED(
          "::zvmaf::WatchDogThread::CreateMemberFunction( timerThread_, this, "
          "&::zvmaf::media::Sample::Writer::Collection ::PIMPL::TimerThreadCB, timerMS_)");
    }
    ZVMAF_ASSERT(timerThread_);
  }

  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    // The watchdog stops first, so no stamp runs while the list goes.
    timerThread_.reset();
    magic_ = 0;
    // The lock is taken only after the watchdog is gone. Held any earlier, it would block a
    // callback waiting for it while this thread waits for the watchdog to stop.
    Mutex::LockGuard lock(listLock_);
    writers_.clear();
  }

  // Fits the 64-bit period into the watchdog's 32 bits. Any negative value becomes -1, for no
  // stamps; 5000 stays 5000; 3000000000 becomes 2147483647, a little under 25 days.
  static int32_t WatchDogPeriod(int64_t timerMS) {
    if (timerMS < 0) return -1;
    return timerMS > INT32_MAX ? INT32_MAX : static_cast<int32_t>(timerMS);
  }

  // Runs on the watchdog thread and also on the thread of whoever calls WriteTimerReport. It must
  // not take the collection's mutex_, because the collection's destructor holds that lock while it
  // stops the watchdog.
  void TimerThreadCB() {
    int64_t number = 0;
    std::list<SharedPointer<Writer>> writers;
    {
      // The number and a copy of the list are taken together, and the files are written after the
      // lock is released. A slow file therefore does not hold up Add or Remove, and the copied
      // handles keep each writer alive until its stamp is written. A writer removed in the
      // meantime may still get this one stamp.
      Mutex::LockGuard lock(listLock_);
      number = stampCounter_;
      stampCounter_ = stampCounter_ == -1 ? 0 : stampCounter_ + 1;
      writers = writers_;
    }
    const int64_t now = Timer::GetSystemTimeSeconds();
    const int64_t elapsedMS = elapsed_.GetElapsedTimeMS();
    char utc[4096] = {};
    char local[4096] = {};
    const char* format = "%Y:%m:%d:%H.%M.%S(%Z)";
    // A result of 0 means no text was produced; the buffer is then made an empty string for the %s
    // below.
    if (Compat::StrFTimeGM(utc, sizeof(utc), now, format) == 0) utc[0] = '\0';
    if (Compat::StrFTimeLocal(local, sizeof(local), now, format) == 0) local[0] = '\0';
    std::string text;
    String::SetF(text, "\nTIMER[%lld]: %lld(S) Elapsed:", static_cast<long long>(number),
                 static_cast<long long>(now));
    // The same time is given twice, in seconds and in milliseconds: 12500 ms is passed on here as
    // 12.5 seconds.
    text += String::FromDouble(static_cast<double>(elapsedMS) / 1000.0, 2);
    String::CatF(text, "(S):%lld(MS)\n    %s %s\n\n", static_cast<long long>(elapsedMS), utc, local);
    // The answers are ignored: a closed member, or one without a report file, simply gets no
    // stamp.
    for (const SharedPointer<Writer>& writer : writers) writer->WriteReport(text);
  }

  // The period as the caller gave it, before WatchDogPeriod limits it. After construction it is
  // read and changed under the collection's mutex_.
  int64_t timerMS_;
  Timer elapsed_{Timer::TIMER_TYPE_STEADY};
  int64_t stampCounter_ = 0;
  SharedPointer<WatchDogThread> timerThread_;
  // Guards stampCounter_ and writers_. A change to writers_ needs the collection's mutex_ as well,
  // taken first, so holding either lock is enough to read the list.
  Mutex listLock_;
  std::list<SharedPointer<Writer>> writers_;
  uint32_t magic_ = MAGIC;
};

Sample::Writer::Collection::Collection() { mutex_.ConstructorInit(); }

Sample::Writer::Collection::~Collection() {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Stops the watchdog and releases the members while mutex_ is held. A stamp under way can still
  // finish, because it takes only listLock_ and the writers' own locks.
  pimpl_.reset();
  magic_ = 0;
}

// Has to run before any other call, since the other functions use pimpl_ without testing it.
// Create does this before it answers with success.
void Sample::Writer::Collection::ConstructorInit(int64_t timerMS) {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset(new PIMPL(timerMS));
  ZVMAF_ASSERT(pimpl_);
}

Status Sample::Writer::Collection::Create(SharedPointer<Collection>& collection, int64_t timerMS) {
  collection.reset(new (std::nothrow) Collection());
  if (!collection.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  collection->ConstructorInit(timerMS);
  return STATUS_SUCCESS;
}

Status Sample::Writer::Collection::Add(const SharedPointer<Writer>& writer) {
  if (!writer.HasObject()) return STATUS_NOTHING_TO_DO;
  Mutex::LockGuard lock(mutex_);
  // The lock order is mutex_, then listLock_, here and in Remove and Clear. Taking them the other
  // way round in a new function could deadlock against these.
  Mutex::LockGuard listLock(pimpl_->listLock_);
  for (const SharedPointer<Writer>& member : pimpl_->writers_) {
    // Membership goes by the writer object, not by its file names: a second handle to the same
    // writer is a duplicate, while two separate writers are two members.
    if (member.Get() == writer.Get()) return STATUS_DUPLICATE_RESOURCE;
  }
  pimpl_->writers_.push_back(writer);
  return STATUS_SUCCESS;
}

Status Sample::Writer::Collection::Remove(const SharedPointer<Writer>& writer) {
  if (!writer.HasObject()) return STATUS_NOTHING_TO_DO;
  // Declared outside the locked block, so the references taken from the list are released after
  // both locks are.
  std::list<SharedPointer<Writer>> removed;
  {
    Mutex::LockGuard lock(mutex_);
    Mutex::LockGuard listLock(pimpl_->listLock_);
    if (pimpl_->writers_.empty()) return STATUS_NOT_FOUND;
    for (auto it = pimpl_->writers_.begin(); it != pimpl_->writers_.end();) {
      if (it->Get() == writer.Get()) {
        // it++ moves the iterator on before its node changes lists. Advanced afterwards, it would
        // walk on through `removed` instead of writers_.
        removed.splice(removed.end(), pimpl_->writers_, it++);
      } else {
        ++it;
      }
    }
  }
  return removed.empty() ? STATUS_NOT_FOUND : STATUS_SUCCESS;
}

Status Sample::Writer::Collection::Clear() {
  // The members are swapped out under the locks and released after them. A writer that nobody else
  // holds closes its files at that point, without holding up other users of the collection.
  std::list<SharedPointer<Writer>> removed;
  {
    Mutex::LockGuard lock(mutex_);
    Mutex::LockGuard listLock(pimpl_->listLock_);
    removed.swap(pimpl_->writers_);
  }
  return STATUS_SUCCESS;
}

Status Sample::Writer::Collection::SetTimerMS(int64_t timerMS) {
  Mutex::LockGuard lock(mutex_);
  // Compares the periods as requested, not as limited: going from 3000000000 to 4000000000 counts
  // as a change, although the watchdog gets 2147483647 both times.
  if (timerMS == pimpl_->timerMS_) return STATUS_SUCCESS;
  pimpl_->timerMS_ = timerMS;
  return pimpl_->timerThread_->SetTimeOut(PIMPL::WatchDogPeriod(timerMS)) ? STATUS_SUCCESS : STATUS_ERROR;
}

int64_t Sample::Writer::Collection::GetTimerMS() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_->timerMS_;
}

// Holds only mutex_, which is enough to read the list because every change to it takes mutex_ too.
// Stamps can start meanwhile, but Add, Remove and Clear wait until the last member is done. An
// empty collection also answers STATUS_SUCCESS.
template <typename Operation>
Status Sample::Writer::Collection::ForEach(Operation operation) {
  Mutex::LockGuard lock(mutex_);
  for (const SharedPointer<Writer>& writer : pimpl_->writers_) operation(*writer);
  return STATUS_SUCCESS;
}

Status Sample::Writer::Collection::Write(const Sample& sample) {
  return ForEach([&](Writer& writer) { writer.Write(sample); });
}
Status Sample::Writer::Collection::Write(const Sample* sample) {
  return sample != nullptr ? Write(*sample) : STATUS_NULL_POINTER_DEREFERENCE;
}
// The sample is converted once, and all members are given that same converted sample.
Status Sample::Writer::Collection::Write(const MutableSample& sample) { return Write(Sample(sample)); }
Status Sample::Writer::Collection::Write(const MutableSample* sample) {
  return sample != nullptr ? Write(Sample(*sample)) : STATUS_NULL_POINTER_DEREFERENCE;
}
Status Sample::Writer::Collection::WriteData(const void* data, uint64_t size) {
  return ForEach([&](Writer& writer) { writer.WriteData(data, size); });
}
Status Sample::Writer::Collection::WriteReport(const void* data, uint64_t size) {
  return ForEach([&](Writer& writer) { writer.WriteReport(data, size); });
}
Status Sample::Writer::Collection::VPrintfData(const char* format, va_list args) {
  return ForEach([&](Writer& writer) {
    va_list copy;
    // Each member needs its own copy: printing uses a va_list up, so a second writer handed the
    // same one would read arguments that are no longer defined.
    va_copy(copy, args);
    writer.VPrintfData(format, copy);
    va_end(copy);
  });
}
Status Sample::Writer::Collection::VPrintf(const char* format, va_list args) {
  return ForEach([&](Writer& writer) {
    va_list copy;
    va_copy(copy, args);
    writer.VPrintf(format, copy);
    va_end(copy);
  });
}
Status Sample::Writer::Collection::PrintfData(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Status status = VPrintfData(format, args);
  va_end(args);
  return status;
}
Status Sample::Writer::Collection::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Status status = VPrintf(format, args);
  va_end(args);
  return status;
}

Status Sample::Writer::Collection::WriteTimerReport() {
  SharedPointer<PIMPL> pimpl;
  {
    Mutex::LockGuard lock(mutex_);
    // Only the handle is copied under mutex_. The stamp is then written without that lock, so
    // other calls on the collection need not wait for the files, and the copy keeps the state
    // alive until the stamp is done.
    pimpl = pimpl_;
  }
  pimpl->TimerThreadCB();
  return STATUS_SUCCESS;
}

// ---- The global collection.

namespace {

// Built at load and never destroyed: writers may reach the collection until the process ends.
Mutex& GlobalCollectionMutex() {
  static Mutex* const mutex = [] {
    Mutex* made = new Mutex();
    made->ConstructorInit();
    return made;
  }();
  return *mutex;
}
// Initialising this reference calls the function while the file's static objects are built.
// Without it the mutex would be made only at the first Get.
[[maybe_unused]] Mutex& globalCollectionMutexAtLoad = GlobalCollectionMutex();

// Returns the shared handle itself, not a copy, so it may be read or changed only under
// GlobalCollectionMutex, as Get does.
SharedPointer<Sample::Writer::Collection>& GlobalCollection() {
  static auto* const collection = new SharedPointer<Sample::Writer::Collection>();
  return *collection;
}

}  // namespace

// Gives the caller a handle of its own, making the collection on the first successful call. The
// global lock covers only the lookup and creation, not what the caller then does with the
// collection. On failure the handle is empty and the answer is false.
bool Sample::Writer::Collection::Global::Get(SharedPointer<Collection>& collection) {
  if (!StaticConstructorsFinished()) {
    collection.reset();
    ZVMAF_ERROR_PRINTF_IN("Get", "Global Common Constructors Have not Run.\n");
    return false;
  }
  Mutex::LockGuard lock(GlobalCollectionMutex());
  SharedPointer<Collection>& global = GlobalCollection();
  // The period of -1 means no stamps until SetTimerMS asks for them. If creation fails, the global
  // handle stays empty and the next call tries again.
  if (!global.HasObject() && Collection::Create(global, -1) != STATUS_SUCCESS) {
    global.reset();
    ZVMAF_ERROR_PRINTF_IN("Get", "Unable to create Global Sample Writer Collection.\n");
  }
  // Skips assigning the global handle to itself.
  if (&collection != &global) collection = global;
  return collection.HasObject();
}

// Defines one Global function that fetches the collection and calls the member of the same name.
// The parameter list and the arguments come in their own parentheses, so their commas do not split
// them into further macro arguments: (data, size) becomes collection->WriteData(data, size), and
// () becomes a call without arguments.
#define ZVMAF_MEDIA_GLOBAL_FORWARD_(name, params, args)                  \
  Status Sample::Writer::Collection::Global::name params {               \
    SharedPointer<Collection> collection;                                \
    if (!Get(collection)) return STATUS_INVALID_STATE;                   \
    return collection->name args;                                        \
  }
ZVMAF_MEDIA_GLOBAL_FORWARD_(Add, (const SharedPointer<Writer>& writer), (writer))
ZVMAF_MEDIA_GLOBAL_FORWARD_(Remove, (const SharedPointer<Writer>& writer), (writer))
ZVMAF_MEDIA_GLOBAL_FORWARD_(Clear, (), ())
ZVMAF_MEDIA_GLOBAL_FORWARD_(SetTimerMS, (int64_t timerMS), (timerMS))
ZVMAF_MEDIA_GLOBAL_FORWARD_(WriteTimerReport, (), ())
ZVMAF_MEDIA_GLOBAL_FORWARD_(WriteData, (const void* data, uint64_t size), (data, size))
ZVMAF_MEDIA_GLOBAL_FORWARD_(WriteReport, (const void* data, uint64_t size), (data, size))
ZVMAF_MEDIA_GLOBAL_FORWARD_(VPrintfData, (const char* format, va_list args), (format, args))
ZVMAF_MEDIA_GLOBAL_FORWARD_(VPrintf, (const char* format, va_list args), (format, args))
#undef ZVMAF_MEDIA_GLOBAL_FORWARD_

int64_t Sample::Writer::Collection::Global::GetTimerMS() {
  // Written out instead of using the macro because failure is answered with -1, not with a Status.
  // A collection without stamps may hold -1 too, so that value alone does not tell the two apart.
  SharedPointer<Collection> collection;
  if (!Get(collection)) return -1;
  return collection->GetTimerMS();
}

// The arguments behind `...` cannot be forwarded by name, so they are packed into a va_list for
// the forwarded VPrintfData, which copies it for each member.
Status Sample::Writer::Collection::Global::PrintfData(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Status status = VPrintfData(format, args);
  va_end(args);
  return status;
}

Status Sample::Writer::Collection::Global::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const Status status = VPrintf(format, args);
  va_end(args);
  return status;
}

}  // namespace media
}  // namespace zvmaf
