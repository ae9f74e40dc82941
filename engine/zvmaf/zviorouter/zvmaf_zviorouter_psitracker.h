// zvmaf::zviorouter::PSITracker: the program tables a router has seen. It keeps the last
// input PAT with the program chosen from it (the first program the PAT lists), and the last
// PAT and PMT handed on to the muxers. The sample path asks it whether a media sample belongs
// to the followed program, and whether an outgoing PMT is new and has lost streams, which is
// when the muxers must start over. Every operation runs under the tracker's own mutex; the
// input side and the muxer side may call from different threads.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace media {
class PAT;
class PMT;
class Sample;
}  // namespace media

namespace zviorouter {

class PSITracker {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('PSIT');

  // What NewEnCoderPMT found.
  class NewEnCoderPMTResult {
   public:
    static constexpr uint32_t MAGIC = PSITracker::MAGIC;
    NewEnCoderPMTResult() { ConstructorInit(); }
    NewEnCoderPMTResult(const NewEnCoderPMTResult&) = default;
    NewEnCoderPMTResult& operator=(const NewEnCoderPMTResult&) = default;
    ~NewEnCoderPMTResult();
    void ConstructorInit();

    // For the program the tracker follows.
    bool isSelectedProgram = false;
    // Differs from the held encoder PMT, and replaced it.
    bool isNewPMT = false;
    // The held encoder PMT had a stream the new one lacks.
    bool streamsRemoved = false;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  explicit PSITracker(const SharedPointer<Logger>& logger = SharedPointer<Logger>());
  ~PSITracker();
  PSITracker(const PSITracker&) = delete;
  PSITracker& operator=(const PSITracker&) = delete;

  void NewInputPAT(const media::PAT* pat);
  // True for a media sample while no program is selected (no input PAT yet, or only PATs
  // without programs), or of the selected program.
  bool IsSelectedProgram(const media::Sample& sample);
  void NewEnCoderPAT(const media::PAT* pat);
  void NewEnCoderPMT(const media::PMT* pmt, NewEnCoderPMTResult& result);

  bool HasInputPAT();
  bool InputPATHasPrograms();
  // -1 before a PAT with programs was seen.
  int32_t GetSelectedProgramNumber();
  bool HasEnCoderPAT();
  bool EnCoderPATHasPrograms();

 private:
  void ConstructorInit(const SharedPointer<Logger>& logger);

  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zviorouter
}  // namespace zvmaf
