// A PulseAudio server with a null sink "zvtest" at 48000 Hz, started for a test in a runtime
// directory of its own and stopped with the object, and a recorder of the sink's monitor. Start
// points PULSE_SERVER, XDG_RUNTIME_DIR and HOME at that directory.
#pragma once

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zvmaf_await.h"
#include "zvmaf_background_program.h"

namespace zvmaf_test {

class PulseServer {
 public:
  bool Start() {
    char dir[] = "/tmp/zvmaf_pulse_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      return false;
    }
    dir_ = dir;
    const std::string sink = "--load=module-null-sink sink_name=zvtest rate=48000";
    const std::string native = "--load=module-native-protocol-unix socket=" + dir_ + "/native auth-anonymous=1";
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    server_ = std::make_unique<BackgroundProgram>(std::vector<std::string>{
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr", "--log-level=error",
        sink, native});
    if (!server_->Started()) {
      return false;
    }
    setenv("PULSE_SERVER", ("unix:" + dir_ + "/native").c_str(), 1);
    // The socket's file appears before the server listens on it: ready once a connection
    // is taken.
    return zvmaf_test::AwaitTrue([this] { return Accepting(); });
  }

  PulseServer() = default;
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  // The server's runtime directory, which is HOME as well while it runs.
  const std::string& Dir() const { return dir_; }

  ~PulseServer() {
    server_.reset();
    if (!dir_.empty()) {
      std::system(("rm -rf " + dir_).c_str());
    }
  }

  bool Accepting() const {
    const std::string path = dir_ + "/native";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
      return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return false;
    }
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
  }

  // `seconds` of the sink's monitor as 48000 Hz 16-bit stereo.
  std::vector<int16_t> Record(double seconds) {
    const size_t bytes = static_cast<size_t>(seconds * 48000) * 4;
    const std::string command = "timeout 20 parec -s unix:" + dir_ +
                                "/native -d zvtest.monitor --raw --format=s16le --rate=48000 --channels=2";
    std::vector<int16_t> samples(bytes / 2);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      return {};
    }
    const size_t got = fread(samples.data(), 1, bytes, pipe);
    pclose(pipe);
    samples.resize(got / 2);
    return samples;
  }

 private:
  std::string dir_;
  std::unique_ptr<BackgroundProgram> server_;
};

}  // namespace zvmaf_test
