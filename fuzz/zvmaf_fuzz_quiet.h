// What every fuzz target starts with: the report lines the code under test prints for each
// refused input turned down to what a crash needs. A run executes millions of inputs, and
// the engine answers most of them with an error line, so these lines would otherwise fill
// gigabytes of log and take much of the run's time.
//
// QuietOutput sends the process's standard output and standard error streams (C stdio and the
// C++ streams, where the engine's report lines, the SRT library's lines, FFmpeg's lines through
// the engine's callback and Qt's messages go) into memory instead of the terminal, keeping the
// last few kilobytes; it turns FFmpeg's log level and Qt's message categories off, so their
// lines are not even formatted. The sanitizer's and libFuzzer's own reports do not go through
// these streams: they still reach standard error. When the engine takes its fatal path (a
// failed assertion or integrity check) or an exception nobody caught ends the process, the kept
// lines before it and every line after it go to standard error too, so the crash report shows
// what led to it. That is told by the process's state, not by the lines' text, which may
// quote an input.
//
// A target that needs no initialisation of its own gets a LLVMFuzzerInitialize that calls
// QuietOutput (zvmaf_fuzz_quiet.cpp, a weak definition); one that defines its own calls
// QuietOutput first.
#pragma once

namespace zvmaf_fuzz {

void QuietOutput();

}  // namespace zvmaf_fuzz
