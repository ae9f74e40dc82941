// What the library start-up exercises of the statistics service: one request, with a session's
// statistics and an event message.
#include "zviostatsd/zvmaf_zviostatsd.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"

namespace zvmaf {
namespace {

void ExerciseStatisticsServiceSchemas() {
  zviostatsd::proto::RPCRequest request;
  *request.mutable_session_stats() = zviostatsd::proto::SessionStats();
  zviostatsd::proto::EventMessage* eventMsg = request.mutable_event_message();
  if (eventMsg == nullptr) ZVMAF_ASSERT_FAILED("eventMsg != NULL");
}

// Registered ahead of the library start-up (which runs at priority 200), after the protobuf
// descriptors it uses (101, 102).
struct RegisterStatisticsServiceWithStartUp {
  RegisterStatisticsServiceWithStartUp() {
    RegisterStatisticsServiceProtobufExercise(&ExerciseStatisticsServiceSchemas);
  }
};
__attribute__((init_priority(150))) RegisterStatisticsServiceWithStartUp registerStatisticsServiceWithStartUp;

}  // namespace
}  // namespace zvmaf
