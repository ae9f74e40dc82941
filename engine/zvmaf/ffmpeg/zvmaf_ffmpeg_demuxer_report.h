// The report forms of the demuxer's units: an error line on standard error (or a notice on
// standard output) that also goes to the demuxer's logger at 'EROR' ('NOTC', 'WARN').
#pragma once

#include <cstdio>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_logger.h"

#define ZVMAF_DEMUXER_TAG "ZVMAF:FFMPEG:DEMUXER"

#define ZVMAF_DEMUXER_ERROR(logger, ...)                                              \
  do {                                                                                \
    ZVMAF_ERROR_PRINTF(__VA_ARGS__);                                                  \
    ::zvmaf::Logger::PrintF((logger), ::zvmaf::Logger::LEVEL_ERROR, __VA_ARGS__);     \
  } while (0)

#define ZVMAF_DEMUXER_WARN(logger, ...)                                               \
  do {                                                                                \
    ZVMAF_WARN_PRINTF(__VA_ARGS__);                                                   \
    ::zvmaf::Logger::PrintF((logger), ::zvmaf::Logger::LEVEL_WARNING, __VA_ARGS__);   \
  } while (0)

#define ZVMAF_DEMUXER_NOTICE(logger, ...)                                             \
  do {                                                                                \
    std::fprintf(stdout, __VA_ARGS__);                                                \
    std::fflush(stdout);                                                              \
    ::zvmaf::Logger::PrintF((logger), ::zvmaf::Logger::LEVEL_NOTICE, __VA_ARGS__);    \
  } while (0)

// A notice on standard output alone.
#define ZVMAF_DEMUXER_PLAIN(...)      \
  do {                                \
    std::fprintf(stdout, __VA_ARGS__); \
    std::fflush(stdout);              \
  } while (0)
