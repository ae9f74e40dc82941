// Elementary streams made by ffmpeg for the media tests: ten frames of the test pattern,
// encoded with libx264 (Annex B H.264) or libx265 (H.265), written once per test program
// into a folder of its own, and the trace_headers bitstream filter's view of a stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zvmaf_command.h"
#include "zvmaf_files.h"

namespace zvmaf_media_test {

inline const std::string& ScratchFolder() { return zvmaf_test::ScratchFolder("zvmaf_media_test"); }

using zvmaf_test::ReadFile;
using zvmaf_test::WriteFile;

// "h264" or "hevc"; the path of the stream, empty when ffmpeg could not make it.
inline std::string TestStream(const std::string& format) {
  static std::map<std::string, std::string> made;
  auto found = made.find(format);
  if (found != made.end()) return found->second;
  const std::string path = ScratchFolder() + "/t." + format;
  const std::string encoder = format == "hevc" ? "libx265 -x265-params log-level=error" : "libx264";
  const std::string command = "ffmpeg -hide_banner -loglevel error -nostats -y -f lavfi -i "
                              "testsrc=size=320x240:rate=25 -frames:v 10 -c:v " +
                              encoder + " -f " + format + " " + path + " 2>&1";
  const zvmaf_test::CommandResult result = zvmaf_test::RunCommand(command);
  made[format] = result.exitCode == 0 ? path : std::string();
  return made[format];
}

// The values of one syntax element in trace_headers' lines, in stream order; with
// `packetsOnly` the extradata printed before the first packet is left out.
inline std::vector<int> TraceValues(const std::string& path, const std::string& element, bool packetsOnly) {
  const zvmaf_test::CommandResult trace = zvmaf_test::RunCommand(
      "ffmpeg -hide_banner -nostats -i " + path + " -c copy -bsf:v trace_headers -f null - 2>&1");
  std::vector<int> values;
  std::istringstream lines(trace.out);
  std::string line;
  bool inPackets = !packetsOnly;
  while (std::getline(lines, line)) {
    if (line.find("] Packet: ") != std::string::npos) inPackets = true;
    const size_t at = line.find(" " + element + " ");
    if (!inPackets || at == std::string::npos) continue;
    const size_t equals = line.rfind("= ");
    if (equals != std::string::npos) values.push_back(std::atoi(line.c_str() + equals + 2));
  }
  return values;
}

// Bytes written as numbers, for fixtures of stream data.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

}  // namespace zvmaf_media_test
