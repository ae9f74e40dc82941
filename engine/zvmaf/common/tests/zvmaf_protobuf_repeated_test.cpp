/*
 * Tests deletion by range and by index list on repeated protobuf fields. Make() fills a field with
 * the keys "0", "1" and so on, and Keys() joins what is left, so one short string shows both which
 * elements survived and their order.
 */
#include "zvmaf/common/zvmaf_protobuf_repeated.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/zvmaf_common.pb.h"

namespace {

using Pairs = google::protobuf::RepeatedPtrField<zvmaf::proto::KeyValuePair>;

Pairs Make(int n) {
  Pairs pairs;
  for (int i = 0; i < n; ++i) pairs.Add()->set_key(std::to_string(i));
  return pairs;
}

std::string Keys(const Pairs& pairs) {
  std::string keys;
  for (const auto& pair : pairs) keys += pair.key();
  return keys;
}

TEST(ProtobufRepeated, DeleteRangeRefusesRangesOutsideTheField) {
  struct Case {
    int size;
    int start;
    int count;
    bool result;
    std::string keys;
  };
  // A start equal to the size is refused even with count 0, while count 0 at a valid start
  // succeeds and changes nothing. For size 5, start 3 and count 3 would end at 6, so nothing is
  // deleted.
  const Case cases[] = {
      {0, 0, 0, false, ""},      // Empty: refused even for nothing.
      {5, 1, 2, true, "034"},    {5, 0, 5, true, ""},        {5, 4, 1, true, "0123"},
      {5, 2, 0, true, "01234"},  {5, 5, 0, false, "01234"},  {5, 3, 3, false, "01234"},
      {5, -1, 1, false, "01234"}, {5, 1, -1, false, "01234"},
  };
  for (const Case& c : cases) {
    Pairs pairs = Make(c.size);
    EXPECT_EQ(zvmaf::Protobuf::DeleteRange(pairs, c.start, c.count), c.result)
        << c.size << " " << c.start << " " << c.count;
    EXPECT_EQ(Keys(pairs), c.keys);
  }
  // The same call has to work for plain numbers: 0 1 2 3 without positions 1 and 2 leaves 0 3.
  google::protobuf::RepeatedField<int32_t> numbers;
  for (int i = 0; i < 4; ++i) numbers.Add(i);
  EXPECT_TRUE(zvmaf::Protobuf::DeleteRange(numbers, 1, 2));
  ASSERT_EQ(numbers.size(), 2);
  EXPECT_EQ(numbers.Get(1), 3);
}

TEST(ProtobufRepeated, DeleteIndexesKeepsTheRestInOrderWithoutCopies) {
  Pairs pairs = Make(6);
  std::vector<const zvmaf::proto::KeyValuePair*> before;
  for (const auto& pair : pairs) before.push_back(&pair);
  // Indexes 9 and 40 lie beyond the six elements and are ignored without failing the call.
  EXPECT_TRUE(zvmaf::Protobuf::DeleteIndexes(pairs, {0, 2, 3, 9, 40}));
  EXPECT_EQ(Keys(pairs), "145");
  // The kept messages are the very objects that were there before.
  EXPECT_EQ(&pairs.Get(0), before[1]);
  EXPECT_EQ(&pairs.Get(2), before[5]);

  Pairs all = Make(3);
  EXPECT_TRUE(zvmaf::Protobuf::DeleteIndexes(all, {0, 1, 2}));
  EXPECT_EQ(all.size(), 0);
  Pairs none = Make(3);
  EXPECT_TRUE(zvmaf::Protobuf::DeleteIndexes(none, {}));
  EXPECT_EQ(Keys(none), "012");
}

}  // namespace
