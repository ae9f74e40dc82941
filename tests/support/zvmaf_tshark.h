// tshark as the outside reader of what went on the wire: a capture file read back, or the
// loopback interface captured live while a test sends.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "zvmaf_await.h"
#include "zvmaf_background_program.h"
#include "zvmaf_command.h"
#include "zvmaf_text.h"

namespace zvmaf_test {

inline bool TsharkAvailable() { return RunCommand("tshark -v >/dev/null 2>&1").exitCode == 0; }

// " -d udp.port==<port>,<protocol>" for each port: how tshark is told to decode them.
inline std::string DecodeAs(const std::vector<uint16_t>& ports, const std::string& protocol) {
  std::string text;
  for (uint16_t port : ports) text += " -d udp.port==" + std::to_string(port) + "," + protocol;
  return text;
}

// tshark's standard output for the capture file at `path`, read with `arguments` (a part of
// its command line: decoding, display filter, output format); its error output is dropped.
inline CommandResult ReadCapture(const std::string& path, const std::string& arguments) {
  return RunCommand("tshark -r " + path + " " + arguments + " 2>/dev/null");
}

// tshark capturing on loopback what the capture filter `filter` takes, writing each packet
// at once as `arguments` ask (for instance "-T fields -e ip.ttl"; a packet count or a time
// limit ends it by itself). Started capturing once the object exists (see started()).
class LiveCapture {
 public:
  LiveCapture(const std::string& filter, const std::vector<std::string>& arguments,
              std::chrono::milliseconds startLimit = std::chrono::seconds(10))
      : program_(Command(filter, arguments), BackgroundProgram::Streams::kApart) {
    started_ = program_.Started() && AwaitTrue([this] {
      return program_.Errors().find("Capture started") != std::string::npos || !program_.Running();
    }, startLimit) && program_.Running();
  }

  bool started() const { return started_; }
  // What tshark wrote so far, and what it said on its error output.
  std::string Output() const { return program_.Output(); }
  std::string Errors() const { return program_.Errors(); }
  // Waits, at most `limit`, until tshark ends by itself (its count or time limit).
  CommandResult Wait(std::chrono::milliseconds limit) { return program_.Wait(limit); }
  // Ends the capture now and gives what tshark wrote.
  std::string Stop() {
    program_.Stop();
    return program_.Output();
  }

 private:
  static std::vector<std::string> Command(const std::string& filter, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"tshark", "-l", "-n", "-i", "lo", "-f", filter};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
  }

  BackgroundProgram program_;
  bool started_ = false;
};

}  // namespace zvmaf_test
