// Statistics objects made and dropped while other threads update, clear and export them,
// with the update and time-out threads working on them: run under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zvmaf_iostats_test_util.h"

namespace zvmaf {
namespace {

using zvmaf_test::TestIOStats;

TEST(IOStatsStress, ObjectsComeAndGoUnderUpdatesClearsAndExports) {
  constexpr int kRounds = 40;
  constexpr int kReporters = 3;
  std::atomic<uint64_t> exported{0};
  for (int round = 0; round < kRounds; ++round) {
    IOStats::ConstructorParams params;
    params.updatePoolSize = 4;  // small, so overruns happen too
    params.SetESTimeOut(1);
    // Rounds 3, 7 and so on up to 39 update on the calling thread, so ten of the forty rounds
    // cover the synchronous path.
    params.asyncUpdates = round % 4 != 3;
    SharedPointer<TestIOStats> object = TestIOStats::Make(params);
    // This handle is kept apart from the object because it is used again after the object has been
    // released.
    const IOStats::EndPointHandle endPoint = object->GetOrAddInputEndPoint(true);
    std::vector<std::thread> threads;
    for (int r = 0; r < kReporters; ++r) {
      // The object is captured by reference, so the threads hold no share in it; r is copied
      // because the loop goes on changing it.
      threads.emplace_back([&object, r] {
        media::Sample::Desc video(media::proto::SAMPLE_TYPE_VIDEO_CES);
        // Each reporter has its own PID, 256 to 258.
        video.SetPID(256 + r);
        for (int i = 0; i < 200; ++i) {
          object->IOOperation(188, IOStats::PATH_IN, IOStats::IOOP_PROCESS);
          object->UpdateMediaOperationAs(
              "UpdateMediaOperation",
              IOStats::UpdateHelper1(IOStats::PATH_OUT, IOStats::IOOP_FILTER_DROP, &video, 188, 1),
              nullptr);
          object->AddInputBytesAndUpdateEndPoints(188, 1);
        }
      });
    }
    threads.emplace_back([&object, &exported] {
      for (int i = 0; i < 50; ++i) {
        iostats::proto::IOStats message;
        // Every export has to succeed, even one that runs in the middle of a clear.
        if (object->ToProtobufMessage(message, true)) ++exported;
        object->ToString(false);
      }
    });
    threads.emplace_back([&object, &endPoint] {
      for (int i = 0; i < 20; ++i) {
        object->ClearInputStats();
        object->ClearStats();
        endPoint->SetURL("srt://127.0.0.1:9000?passphrase=0123456789");
        object->SetOutputState(iostats::proto::STATE_RUNNING, "running");
      }
    });
    // All threads must have ended before the reset, as they reach the object through this very
    // variable.
    for (std::thread& thread : threads) thread.join();
    object.reset();  // with updates possibly still queued
    // Clears make the exact count unpredictable; what matters is that the end point can still be
    // read.
    EXPECT_GE(endPoint->GetAddBitrateTracker()->GetCount(), 0);
  }
  // 40 rounds of 50 exports make 2000.
  EXPECT_EQ(exported.load(), static_cast<uint64_t>(kRounds) * 50);
}

}  // namespace
}  // namespace zvmaf
