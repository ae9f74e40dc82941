// The engine's open, listen and close, with linger on a non-blocking socket.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_probe.h"
#include "manual_time_source.h"
#include "srtcore/core.h"
#include "srtcore/message_control.h"

namespace {

// Returns 0 when the call throws nothing, so a missing exception shows up as a mismatch with the
// expected code. Other exception types pass through.
int ThrownCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const srt::CUDTException& e) {
    return e.GetErrorCode();
  }
  return 0;
}

TEST(SrtEngineLifecycle, ListenNeedsAnOpenedIdleEngine) {
  srt::CUDT engine(nullptr);
  EXPECT_EQ(5000, ThrownCode([&] { engine.listen(); }));
  EXPECT_FALSE(engine.CloseConnection());  // nothing was opened

  engine.open();
  // Set by hand through the probe's reference, so no real connection attempt is needed to have
  // listen() refused.
  srt_test::EngineProbe::connecting(engine) = true;
  EXPECT_EQ(5002, ThrownCode([&] { engine.listen(); }));
  srt_test::EngineProbe::connecting(engine) = false;
  EXPECT_TRUE(engine.CloseConnection());
  EXPECT_FALSE(engine.isOpened());
}

TEST(SrtEngineLifecycle, NonBlockingLingerKeepsUnsentDataUntilItsTimeIsUp) {
  srt_test::ScopedManualTime time;
  srt::CUDT engine(nullptr);
  engine.config().linger = srt::Linger{1, 2};
  engine.config().sendSync = false;
  engine.open();
  // No handshake runs here, so the window size and the connected flag are filled in directly.
  srt_test::EngineProbe::flowWindowSize(engine) = 8192;
  ASSERT_TRUE(engine.allocateBuffers(nullptr));
  srt_test::EngineProbe::connected(engine) = true;
  const std::string message(100, 'x');
  srt::MessageControl control;
  engine.sendBuffer()->addMessage(message.data(), static_cast<int>(message.size()), control);

  // With sendSync off, close reports false instead of waiting while the block is unsent.
  EXPECT_FALSE(engine.CloseConnection());
  time->AdvanceMS(1000);
  EXPECT_FALSE(engine.CloseConnection());  // still within the linger time
  EXPECT_TRUE(engine.isOpened());
  EXPECT_EQ(1, engine.sendBuffer()->GetCurrentBlockCount());

  // 1000 + 1001 = 2001 ms since the first close, just past the 2 s linger, so close succeeds with
  // the message still unsent.
  time->AdvanceMS(1001);
  EXPECT_TRUE(engine.CloseConnection());
  EXPECT_FALSE(engine.isOpened());
  EXPECT_FALSE(engine.isConnected());
}

}  // namespace
