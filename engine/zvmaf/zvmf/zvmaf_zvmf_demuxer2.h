// zvmaf::zvmf::DeMuxer2: the recording-format demultiplexer as the player sees it, a
// media::DeMuxer over one recording file. Creation opens the file at the open parameters'
// path (a plain path, not a URL) and fails when it cannot be read; while open its source kind
// is SOURCE_KIND_RECORDING. This is the part the player needs to select and drive it; reading
// the recording's packets back into samples belongs to the recording format's reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/media/zvmaf_media_demuxer.h"

namespace zvmaf {
namespace zvmf {

class DeMuxer2 : public media::DeMuxer {
 public:
  // 0, STATUS_INVALID_PARAMETERS for an empty path, STATUS_NOT_FOUND when the file cannot be
  // opened for reading.
  static int Create(SharedPointer<media::DeMuxer>& out, const media::DeMuxer::OpenParams& params);

  ~DeMuxer2() override;

  Status Close() override;
  Status Start() override;
  Status Stop() override;
  Status Flush() override;
  Status SetTimePosition(int64_t position) override;
  // Until packets are read back from the file: nothing arrives within the wait
  // (STATUS_TIMEDOUT), or STATUS_UNOPENED once closed.
  Status GetBitStream(media::Sample& output, int64_t timeoutMS) override;
  int32_t GetSourceKind() const override;

 private:
  DeMuxer2() = default;

  mutable ConditionalVariable cond_;
  std::FILE* file_ = nullptr;
  bool started_ = false;
  media::DeMuxer::OpenParams params_;
};

}  // namespace zvmf
}  // namespace zvmaf
