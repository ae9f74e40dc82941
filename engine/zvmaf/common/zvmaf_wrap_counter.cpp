/*
 * Supplies the explicit instantiations of both wrap-around steps for the eight fixed-width integer
 * types, which the header's extern template declarations promise will exist in one translation
 * unit of the program.
 */
#include "zvmaf/common/zvmaf_wrap_counter.h"

namespace zvmaf {

#define ZVMAF_WRAP_COUNTER_INSTANTIATE_(T)                 \
  template T IncrementWrap<T>(T&, std::type_identity_t<T>); \
  template T DecrementWrap<T>(T&, std::type_identity_t<T>);
ZVMAF_WRAP_COUNTER_INSTANTIATE_(int8_t)
ZVMAF_WRAP_COUNTER_INSTANTIATE_(uint8_t)
ZVMAF_WRAP_COUNTER_INSTANTIATE_(int16_t)
ZVMAF_WRAP_COUNTER_INSTANTIATE_(uint16_t)
ZVMAF_WRAP_COUNTER_INSTANTIATE_(int32_t)
ZVMAF_WRAP_COUNTER_INSTANTIATE_(uint32_t)
ZVMAF_WRAP_COUNTER_INSTANTIATE_(int64_t)
ZVMAF_WRAP_COUNTER_INSTANTIATE_(uint64_t)
#undef ZVMAF_WRAP_COUNTER_INSTANTIATE_

}  // namespace zvmaf
