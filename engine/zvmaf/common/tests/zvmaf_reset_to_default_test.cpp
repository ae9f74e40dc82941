#include "zvmaf/common/zvmaf_reset_to_default.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"

namespace {

// A parameter record in the engine's usual shape: defaults from the constructor, a magic
// value its destructor checks.
struct Record {
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RCRD');
  std::string url;
  std::list<std::string> names;
  std::shared_ptr<int> handle;
  int64_t retries = 3;
  uint32_t magic_ = MAGIC;
  ~Record() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
};

TEST(ResetToDefault, RestoresEveryMemberToTheConstructorsValue) {
  auto shared = std::make_shared<int>(5);
  Record record;
  record.url = "udp://127.0.0.1:5000";
  record.names = {"a", "b"};
  record.handle = shared;
  record.retries = -1;

  zvmaf::ResetToDefault(record);
  EXPECT_TRUE(record.url.empty());
  EXPECT_TRUE(record.names.empty());
  EXPECT_EQ(record.handle, nullptr);
  EXPECT_EQ(shared.use_count(), 1);  // The record's reference was released.
  EXPECT_EQ(record.retries, 3);
  EXPECT_EQ(record.magic_, Record::MAGIC);
}

TEST(ResetToDefault, EmptiesACallbackAndReleasesWhatItHeld) {
  auto captured = std::make_shared<int>(1);
  std::function<int()> callback = [captured]() { return *captured; };
  ASSERT_EQ(captured.use_count(), 2);
  zvmaf::ResetToDefault(callback);
  EXPECT_FALSE(callback);
  EXPECT_EQ(captured.use_count(), 1);
}

}  // namespace
