// How the tests' UI bundle reports what it sees: one line "REC ..." on standard output each,
// written whole, which the test reads from the program's pipe.
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "zvmaf_hex.h"

inline void Record(const char* format, ...) {
  char line[1024] = "REC ";
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line + 4, sizeof(line) - 5, format, args);
  va_end(args);
  if (length < 0) return;
  size_t size = 4 + std::min<size_t>(static_cast<size_t>(length), sizeof(line) - 6);
  line[size++] = '\n';
  (void)::write(STDOUT_FILENO, line, size);
}

inline std::string Hex(const std::string& bytes) { return zvmaf_test::Hex(bytes, {.separator = "", .empty = "-"}); }
