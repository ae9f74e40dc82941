/*
 * Follows the program tables on both sides of the encoder: the input PAT picks the program wanted,
 * and samples and encoder PMTs are then measured against it. An encoder PMT is compared with the
 * last one kept, which tells the caller whether it is new and whether streams have gone. The
 * public class only forwards to an inner object, whose single mutex guards the tables and the
 * selected program. Input PATs should arrive before the encoder PMTs they are to filter.
 */
#include "zvmaf/zviorouter/zvmaf_zviorouter_psitracker.h"

#include <cstdio>
#include <new>
#include <set>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"

namespace zvmaf {
namespace zviorouter {

namespace {

// The stream keys of a PMT in the form that tells streams apart by program id, sample type
// and media description.
std::set<std::string> StreamKeys(const media::PMT& pmt) {
  // A stream whose description can't be read is left out, and streams with equal keys count once.
  std::set<std::string> keys;
  for (int32_t index = 0; index < pmt.GetNumStreams(); ++index) {
    media::Sample::Desc desc;
    if (pmt.GetMediaDesc(desc, index, media::PMT::KEY_MODE_INDEX)) {
      keys.insert(media::Sample::DescToString(desc, media::Sample::PRINT_MODE_PMSU));
    }
  }
  return keys;
}

}  // namespace

class PSITracker::PIMPL {
 public:
  static constexpr uint32_t MAGIC = PSITracker::MAGIC;

  explicit PIMPL(const SharedPointer<Logger>& logger) : logger_(logger) { mutex_.ConstructorInit(); }
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    // Waits for a call that still holds the mutex. The guard is released at the end of this body,
    // before mutex_ itself is destroyed.
    Mutex::LockGuard guard(mutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  void NewInputPAT(const media::PAT* pat) {
    Mutex::LockGuard guard(mutex_);
    if (pat == nullptr) {
      ZVMAF_ERROR_PRINTF_IN("NewInputPAT", "NULL Pointer Deref.\n");
      return;
    }
    // PATs repeat constantly in a transport stream; one with an unchanged program map ends here,
    // without a log line or a new selection.
    if (inputPAT_.HasObject() && media::PAT::IsEqualProgramMap(inputPAT_.Get(), pat)) return;
    inputPAT_.reset(new (std::nothrow) media::PAT(pat));
    ZVMAF_ASSERT_TEXT(inputPAT_.HasObject(), "inputPAT_.HasObject()");
    std::printf("New Input PAT: %s\n", inputPAT_->ToString().c_str());
    std::fflush(stdout);
    if (inputPAT_->GetNumPrograms() < 1) {
      ZVMAF_LOG_ERROR(logger_,
                      "Input PAT Contains no programs. Assuming all stream belong to the desired program.\n");
      return;
    }
    // The first program listed wins: a PAT with programs 3 and 5 selects 3.
    selectedProgram_ = inputPAT_->GetProgramNumber(0);
    ZVMAF_LOG_NOTICE(logger_, "Selecting Input Program Number %d.\n", selectedProgram_);
  }

  bool IsSelectedProgram(const media::Sample& sample) {
    Mutex::LockGuard guard(mutex_);
    // Comes before the program test, so samples that are not media are refused even while no
    // program is selected.
    if (!sample.IsMediaSample()) return false;
    // Until a PAT names a program, every stream is taken for the program wanted.
    if (!inputPAT_.HasObject() || selectedProgram_ < 0) return true;
    return sample.GetProgramNumber() == selectedProgram_;
  }

  void NewEnCoderPAT(const media::PAT* pat) {
    Mutex::LockGuard guard(mutex_);
    if (pat == nullptr) {
      ZVMAF_ERROR_PRINTF_IN("NewEnCoderPAT", "NULL Pointer Deref.\n");
      return;
    }
    if (enCoderPAT_.HasObject() && media::PAT::IsEqualProgramMap(enCoderPAT_.Get(), pat)) return;
    enCoderPAT_.reset(new (std::nothrow) media::PAT(pat));
    ZVMAF_ASSERT_TEXT(enCoderPAT_.HasObject(), "enCoderPAT_.HasObject()");
  }

  // Has three outcomes. A PMT of another program leaves the result at its defaults, an unchanged
  // one sets only isSelectedProgram, and a changed or first one also sets isNewPMT and becomes the
  // PMT kept for the next comparison.
  void NewEnCoderPMT(const media::PMT* pmt, NewEnCoderPMTResult& result) {
    Mutex::LockGuard guard(mutex_);
    // Reset first, so a result object used again carries nothing over from an earlier call, even
    // on the early returns.
    result = NewEnCoderPMTResult();
    if (pmt == nullptr) {
      ZVMAF_ERROR_PRINTF_IN("NewEnCoderPMT", "NULL Pointer Deref.\n");
      return;
    }
    // Guarded by the encoder PAT as the sample path has it; every PAT reaches the input side
    // before the encoder side there, so the input PAT is what decides.
    if (enCoderPAT_.HasObject() && inputPAT_.HasObject() && inputPAT_->GetNumPrograms() > 0 &&
        pmt->GetProgramNumber() != inputPAT_->GetProgramNumber(0)) {
      return;
    }
    result.isSelectedProgram = true;
    if (enCoderPMT_.HasObject() && media::PMT::IsEqualPNoPMTPIDTSDescStreamTableMediaDesc(enCoderPMT_.Get(), pmt)) {
      return;
    }
    // The first PMT has nothing to be compared with, so it reports no removal.
    if (enCoderPMT_.HasObject()) {
      const std::set<std::string> held = StreamKeys(*enCoderPMT_);
      const std::set<std::string> now = StreamKeys(*pmt);
      // One missing key is enough. Going from streams A and B to A and C sets streamsRemoved
      // because B is gone, while going from A to A and B does not.
      for (const std::string& key : held) {
        if (now.count(key) == 0) {
          result.streamsRemoved = true;
          break;
        }
      }
    }
    result.isNewPMT = true;
    // Replaced only after the comparison above, which needs the old PMT.
    enCoderPMT_.reset(new (std::nothrow) media::PMT(pmt));
    ZVMAF_ASSERT_TEXT(enCoderPMT_.HasObject(), "enCoderPMT_.HasObject()");
  }

  bool HasInputPAT() {
    Mutex::LockGuard guard(mutex_);
    return inputPAT_.HasObject();
  }
  bool InputPATHasPrograms() {
    Mutex::LockGuard guard(mutex_);
    // The object test must come first, as there is no PAT to ask before the first one arrives.
    return inputPAT_.HasObject() && inputPAT_->GetNumPrograms() > 0;
  }
  int32_t GetSelectedProgramNumber() {
    Mutex::LockGuard guard(mutex_);
    return selectedProgram_;
  }
  bool HasEnCoderPAT() {
    Mutex::LockGuard guard(mutex_);
    return enCoderPAT_.HasObject();
  }
  bool EnCoderPATHasPrograms() {
    Mutex::LockGuard guard(mutex_);
    return enCoderPAT_.HasObject() && enCoderPAT_->GetNumPrograms() > 0;
  }

 private:
  Mutex mutex_;
  SharedPointer<media::PAT> inputPAT_;
  // Negative means no program has been selected yet, and IsSelectedProgram then accepts every
  // media sample.
  int32_t selectedProgram_ = -1;
  SharedPointer<media::PAT> enCoderPAT_;
  SharedPointer<media::PMT> enCoderPMT_;
  SharedPointer<Logger> logger_;
  uint32_t magic_ = MAGIC;
};

// The temporary assigned in NewEnCoderPMT is destroyed here too, which clears only its own marker.
PSITracker::NewEnCoderPMTResult::~NewEnCoderPMTResult() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void PSITracker::NewEnCoderPMTResult::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

PSITracker::PSITracker(const SharedPointer<Logger>& logger) { ConstructorInit(logger); }

void PSITracker::ConstructorInit(const SharedPointer<Logger>& logger) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // The non-throwing new gives null when memory runs out, which the assertion below then catches.
  pimpl_.reset(new (std::nothrow) PIMPL(logger));
  ZVMAF_ASSERT_TEXT(pimpl_.HasObject(), "pimpl_.HasObject()");
}

PSITracker::~PSITracker() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

// This and the other forwarding methods use pimpl_ without a test, relying on ConstructorInit
// having filled it.
void PSITracker::NewInputPAT(const media::PAT* pat) { pimpl_->NewInputPAT(pat); }
bool PSITracker::IsSelectedProgram(const media::Sample& sample) { return pimpl_->IsSelectedProgram(sample); }
void PSITracker::NewEnCoderPAT(const media::PAT* pat) { pimpl_->NewEnCoderPAT(pat); }
void PSITracker::NewEnCoderPMT(const media::PMT* pmt, NewEnCoderPMTResult& result) {
  pimpl_->NewEnCoderPMT(pmt, result);
}
bool PSITracker::HasInputPAT() { return pimpl_->HasInputPAT(); }
bool PSITracker::InputPATHasPrograms() { return pimpl_->InputPATHasPrograms(); }
int32_t PSITracker::GetSelectedProgramNumber() { return pimpl_->GetSelectedProgramNumber(); }
bool PSITracker::HasEnCoderPAT() { return pimpl_->HasEnCoderPAT(); }
bool PSITracker::EnCoderPATHasPrograms() { return pimpl_->EnCoderPATHasPrograms(); }

}  // namespace zviorouter
}  // namespace zvmaf
