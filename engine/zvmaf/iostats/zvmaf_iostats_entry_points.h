// The inline bodies of zvmaf::IOStats's update entry points (declared by the same rows in the
// class). Each settles its path and operation code, fills its performance part on the stack
// and hands on to one of the working steps. Included by the units that call an entry point.
#pragma once

#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {

inline void IOStats::PerformanceAs(const char* member,
                                   const IOOperationPerformanceDesc& performance, Path path,
                                   Operation ioOp, int64_t bytes, int32_t incCounter) {
  const UpdateHelper1 update(path, ioOp, nullptr, bytes, incCounter);
  UpdateIOOperationAs(member, update, &performance);
}

inline void IOStats::IOOperationAs(const char* member, Path path, Operation ioOp, int64_t bytes,
                                   int32_t incCounter) {
  const UpdateHelper1 update(path, ioOp, nullptr, bytes, incCounter);
  UpdateIOOperationAs(member, update, nullptr);
}

inline void IOStats::MediaDescAs(const char* member, int64_t bytes, const media::Sample::Desc& desc,
                                 Path path, Operation ioOp, int32_t incCounter,
                                 const IOOperationPerformanceDesc* performance) {
  const UpdateHelper1 update(path, ioOp, &desc, bytes, incCounter);
  UpdateMediaOperationAs(member, update, performance);
}

ZVMAF_IOSTATS_IO_ENTRY_POINTS(DEF)
ZVMAF_IOSTATS_MEDIA_ENTRY_POINTS(DEF)

}  // namespace zvmaf
