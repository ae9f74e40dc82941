// The UDP relay as a program of its own, for the window tests: a test process that has started a
// program through QProcess must start no thread of its own (the thread checker then loses sight
// of its locks and, at a new thread, ends it), so the relay runs in this process instead.
//
//   zvmaf_udp_relay_program SERVER_PORT [DELAY_TO_SERVER_US [DELAY_TO_CLIENT_US]]
//
// It relays between a client on 127.0.0.1 and the server on 127.0.0.1:SERVER_PORT, holding what
// goes to the server (and what goes back, when given) back the given time, writes the port the
// client is to send to as one line on standard output, and ends on SIGTERM or SIGINT. SIGUSR1
// silences it either way, as a network that goes away does, and SIGUSR2 lets it carry again.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "zvmaf_udp_peer.h"
#include "zvmaf_udp_relay.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SERVER_PORT [DELAY_TO_SERVER_US [DELAY_TO_CLIENT_US]]\n", argv[0]);
    return 2;
  }
  const long serverPort = std::strtol(argv[1], nullptr, 10);
  const long delayUs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  const long backDelayUs = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
  if (serverPort <= 0 || serverPort > 65535 || delayUs < 0 || backDelayUs < 0) {
    std::fprintf(stderr, "%s: no such port or delay\n", argv[0]);
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGUSR2);
  // Blocked before the relay's thread starts, so that only the wait below takes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  zvmaf_test::UdpRelay relay;
  relay.SetDelay(zvmaf_test::UdpRelay::Direction::kToServer, delayUs);
  relay.SetDelay(zvmaf_test::UdpRelay::Direction::kToClient, backDelayUs);
  if (!relay.Start(zvmaf_test::LoopbackAddress(static_cast<uint16_t>(serverPort)))) {
    std::fprintf(stderr, "%s: the relay did not start\n", argv[0]);
    return 1;
  }
  std::printf("%u\n", relay.port());
  std::fflush(stdout);
  for (;;) {
    int signal = 0;
    sigwait(&signals, &signal);
    if (signal != SIGUSR1 && signal != SIGUSR2) break;
    relay.SetSilent(zvmaf_test::UdpRelay::Direction::kToServer, signal == SIGUSR1);
    relay.SetSilent(zvmaf_test::UdpRelay::Direction::kToClient, signal == SIGUSR1);
  }
  return 0;
}
