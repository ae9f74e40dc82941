// zvmaf_stream_relay: one router session, for the tests that need a peer speaking a transport
// ffmpeg must not speak for us.
//
//   zvmaf_stream_relay [--stats] INPUT OUTPUT...
//
// The router takes INPUT (a clip, looped until the end, or a live stream such as ffmpeg's
// udp:// output or its rtp:// output with Pro-MPEG FEC) and sends it to every OUTPUT (srt://,
// rist://, qvtp://, udp://, a file, ...). It runs until SIGTERM or SIGINT, or until the
// session ends by itself (exit status 1). With --stats it writes the session's statistics to
// standard output every second, one line of JSON each ("statistics {...}"), which tells what
// read the input and what it met.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/zvmaf_uri.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_config.h"

namespace {

std::atomic<bool> stopping{false};

void PrintStatistics(zvmaf::zviorouter::ZVIORouter& router) {
  const auto pipeline = router.GetIOStatsPipeLine();
  if (!pipeline.HasObject()) return;
  zvmaf::iostats::proto::PipeLine stats;
  pipeline->ToProtobufMessage(&stats, false);
  std::string json;
  zvmaf::Protobuf::SerializeToJSONString(json, stats);
  std::printf("statistics %s\n", json.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool printStatistics = argc > 1 && std::strcmp(argv[1], "--stats") == 0;
  if (printStatistics) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: zvmaf_stream_relay [--stats] INPUT OUTPUT...\n");
    return 2;
  }
  using zvmaf::zviorouter::ZVIORouter;
  ZVIORouter::OpenParams params;
  params.config.set_name("zvmaf_stream_relay");
  params.config.mutable_input()->mutable_url()->set_url(argv[1]);
  zvmaf::URI::ParsedURI input;
  if (zvmaf::URI::Parse(&input, argv[1]) && zvmaf::zviorouter::IsFileLikeURL(input)) {
    params.config.set_input_loop(-1);
  }
  for (int i = 2; i < argc; ++i) params.config.add_output()->mutable_url()->set_url(argv[i]);

  struct sigaction action {};
  action.sa_handler = [](int) { stopping = true; };
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  zvmaf::SharedPointer<ZVIORouter> router;
  if (ZVIORouter::Create(router, params) != zvmaf::STATUS_SUCCESS) {
    std::fprintf(stderr, "zvmaf_stream_relay: the session from %s did not open\n",
                 zvmaf::URI::MaskSecrets(argv[1]).c_str());
    return 1;
  }
  int status = 0;
  for (int tick = 1; !stopping; ++tick) {
    const uint32_t state = router->GetState();
    if (state == ZVIORouter::STATE_FINISHED || state == ZVIORouter::STATE_FATAL_ERROR ||
        state == ZVIORouter::STATE_INIT_ERROR) {
      std::fprintf(stderr, "zvmaf_stream_relay: the session ended (%s)\n", ZVIORouter::StateToCString(state));
      status = 1;
      break;
    }
    if (printStatistics && tick % 10 == 0) PrintStatistics(*router);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  router.reset();
  return status;
}
