// What the statistics tests share: a statistics object whose working update steps are
// reachable, a way to hold the update thread back while updates queue up, and readers of
// the exported figures.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_bitrate_tracker.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_entry_points.h"
#include "zvmaf/iostats/zvmaf_iostats_worker.h"
#include "zvmaf_await.h"

namespace zvmaf_test {

// A statistics object with the update entry points' working steps in reach.
class TestIOStats : public zvmaf::IOStats {
 public:
  static zvmaf::SharedPointer<TestIOStats> Make(const ConstructorParams& params) {
    zvmaf::SharedPointer<TestIOStats> object(new TestIOStats());
    object->ConstructorInit(params);
    return object;
  }
  // Updates applied at once on the calling thread.
  static zvmaf::SharedPointer<TestIOStats> MakeInline() {
    ConstructorParams params;
    params.asyncUpdates = false;
    return Make(params);
  }

  using IOStats::UpdateIOOperationAddBytesAs;
  using IOStats::UpdateIOOperationAs;
  using IOStats::UpdateIOOperationDropBytesAs;
  using IOStats::UpdateMediaOperationAs;

  // An I/O operation as the entry points report it: bytes placed by the operation code.
  void IOOperation(int64_t bytes, Path path, Operation ioOp, int32_t count = 1) {
    UpdateIOOperationAs("UpdateIOOperation", UpdateHelper1(path, ioOp, nullptr, bytes, count),
                        nullptr);
  }
};

inline zvmaf::iostats::proto::IOStats Export(const zvmaf::IOStats& object, bool overRide = false) {
  zvmaf::iostats::proto::IOStats message;
  EXPECT_TRUE(object.ToProtobufMessage(message, overRide));
  return message;
}

inline std::string Json(const google::protobuf::Message& message) {
  std::string out;
  EXPECT_TRUE(zvmaf::Protobuf::SerializeToJSONString(out, message));
  return out;
}

// Holds the process-wide update thread inside a callable of its own until released, so
// that the updates of statistics objects queue up behind it.
class UpdateThreadBlocker {
 public:
  UpdateThreadBlocker() {
    using Worker = zvmaf::iostats::internals::GUpdateWorker::Worker;
    Worker::CreateParams params;
    params.updateFunction_ = [this] {
      std::unique_lock<std::mutex> lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    };
    EXPECT_TRUE(Worker::Create(worker_, params));
    worker_->TriggerUpdate();
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), [this] { return entered_; }));
  }
  ~UpdateThreadBlocker() {
    Release();
    worker_.reset();
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
  zvmaf::SharedPointer<zvmaf::iostats::internals::GUpdateWorker::Worker> worker_;
};

}  // namespace zvmaf_test
