// The names the player's lines give status codes. The lines themselves go out through the
// engine's report forms (zvmaf/common/zvmaf_log.h); the player's informational lines go to its
// logger at 'DEBG' (ZVMAF_LOG_DEBUG).
#pragma once

namespace zvmaf {
namespace player {

// The fixed name of a status code as the engine's lines print it.
const char* StatusName(int status);

}  // namespace player
}  // namespace zvmaf
