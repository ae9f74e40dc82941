// A connected live-mode engine with no peer, for tests of the sending side: open, its buffers
// made, a window open to 8192 packets, a congestion controller, too-late drop on both ends and
// a 120 ms peer latency, on a manual clock of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine_probe.h"
#include "manual_time_source.h"
#include "srtcore/api.h"
#include "srtcore/core.h"
#include "srtcore/message_control.h"

namespace srt_test {

// Sends from `isn`.
class SendingEngine {
 public:
  explicit SendingEngine(int32_t isn = 1000, const char* congestion = "live") {
    engine.open();
    EngineProbe::flowWindowSize(engine) = 8192;
    EXPECT_TRUE(engine.allocateBuffers(nullptr));
    EngineProbe::initSndSequence(engine, isn);
    EngineProbe::useController(engine, congestion);
    EngineProbe::congestionWindow(engine) = 8192;
    EngineProbe::tooLateDrop(engine) = true;
    EngineProbe::peerTooLateDrop(engine) = true;
    EngineProbe::peerLatencyMs(engine) = 120;
    EngineProbe::connected(engine) = true;
  }
  ~SendingEngine() { EngineProbe::dropStandIn(engine); }

  int payload() const { return engine.sendBuffer()->maxPayloadLength(); }

  int send(int length, int32_t messageNumber = -1, int64_t sourceTimeUs = 0) {
    const std::string data(static_cast<size_t>(length), 'm');
    srt::MessageControl control;
    control.messageNumber = messageNumber;
    control.sourceTimeUs = sourceTimeUs;
    lastControl = control;
    const int accepted = engine.sendmsg2(data.data(), length, control);
    lastControl = control;
    return accepted;
  }

  uint32_t senderDropped() {
    srt::MutexGuard guard(EngineProbe::statsLock(engine));
    return EngineProbe::stats(engine).sendDropped.packetsTotal;
  }

  srt_test::ScopedManualTime time;
  // The engine lives in a socket record of its own, outside the socket table.
  srt::CSocketEntry entry;
  srt::CUDT& engine = entry.core();
  srt::MessageControl lastControl;
};

}  // namespace srt_test
