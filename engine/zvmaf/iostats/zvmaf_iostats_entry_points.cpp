// The update entry points that are not generated: the caller's finished records and the PAT
// and PMT increments.
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"

namespace zvmaf {

void IOStats::UpdateIOOperation(const IOOperationDesc& descriptor) {
  UpdateIOOperationAs(__func__, descriptor);
}

void IOStats::UpdateIOOperation(const std::list<IOOperationDesc>& descriptors) {
  UpdateIOOperationAs(__func__, descriptors);
}

// The check comes first, so an object without its private state aborts even when there is
// nothing to count.
void IOStats::IncrementTablesAs(const char* member, Path path, int32_t incPAT, int32_t incPMT) {
  WithPIMPL(member, [&](PIMPL& p) {
    if (incPAT <= 0 && incPMT <= 0) return;
    const UpdateHelper1 update(path, IOOP_UNSET, nullptr, -1, 0, incPAT > 0 ? incPAT : 0,
                               incPMT > 0 ? incPMT : 0);
    p.UpdateMediaOperationViaUpdateHelper1(update, nullptr);
  });
}

void IOStats::IncrementPAT(Path path, int32_t increment) {
  IncrementTablesAs(__func__, path, increment, 0);
}
void IOStats::IncrementInputPAT(int32_t increment) {
  IncrementTablesAs(__func__, PATH_IN, increment, 0);
}
void IOStats::IncrementInternalPAT(int32_t increment) {
  IncrementTablesAs(__func__, PATH_INT, increment, 0);
}
void IOStats::IncrementOutputPAT(int32_t increment) {
  IncrementTablesAs(__func__, PATH_OUT, increment, 0);
}
void IOStats::IncrementPMT(Path path, int32_t increment) {
  IncrementTablesAs(__func__, path, 0, increment);
}
void IOStats::IncrementInputPMT(int32_t increment) {
  IncrementTablesAs(__func__, PATH_IN, 0, increment);
}
void IOStats::IncrementInternalPMT(int32_t increment) {
  IncrementTablesAs(__func__, PATH_INT, 0, increment);
}
void IOStats::IncrementOutputPMT(int32_t increment) {
  IncrementTablesAs(__func__, PATH_OUT, 0, increment);
}

}  // namespace zvmaf
