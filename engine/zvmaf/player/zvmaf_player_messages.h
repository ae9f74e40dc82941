// How the player writes its lines: an informational line goes to standard output and to the
// player's logger at 'DEBG'; an error goes to standard error after the report prefix
// "ERROR:file:line:function(): " and to the logger at 'EROR'. A missing logger only drops the
// logger's copy. Lines are cut to the logger's 16383 characters.
#pragma once

#include <cstdarg>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace player {

// The fixed name of a status code as the engine's lines print it.
const char* StatusName(int status);

void PlayerInfo(const SharedPointer<Logger>& logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void PlayerErrorIn(const SharedPointer<Logger>& logger, const char* file, int line,
                   const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// "WARN:file:line:function(): " and the line on standard output only.
void PlayerWarnIn(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace player
}  // namespace zvmaf

#define ZVMAF_PLAYER_ERROR(logger, ...) \
  ::zvmaf::player::PlayerErrorIn((logger), __FILE__, __LINE__, __func__, __VA_ARGS__)
#define ZVMAF_PLAYER_ERROR_IN(logger, function, ...) \
  ::zvmaf::player::PlayerErrorIn((logger), __FILE__, __LINE__, (function), __VA_ARGS__)
#define ZVMAF_PLAYER_WARN(...) \
  ::zvmaf::player::PlayerWarnIn(__FILE__, __LINE__, __func__, __VA_ARGS__)
