/*
 * Gives a plain int status its printed name by casting it for StatusToCString.
 */
#include "zvmaf/player/zvmaf_player_messages.h"

#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace player {

const char* StatusName(int status) { return StatusToCString(static_cast<Status>(status)); }

}  // namespace player
}  // namespace zvmaf
