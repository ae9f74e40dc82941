/*
 * Checks that MakeStringTuple turns two or three arguments, in every mix of literals and
 * std::string, into the same tuple as building StringTuple2 or StringTuple3 directly, and how it
 * treats null pointers and embedded zero bytes.
 */
#include "zvmaf/common/zvmaf_string_tuple.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zvmaf::MakeStringTuple;
using zvmaf::StringTuple2;
using zvmaf::StringTuple3;

TEST(MakeStringTuple, ElementsFollowArgumentOrderWhateverTheirKind) {
  const std::string name = "name";
  const std::string value = "value";
  EXPECT_EQ(MakeStringTuple("name", "value"), StringTuple2("name", "value"));
  EXPECT_EQ(MakeStringTuple(name, value), StringTuple2("name", "value"));
  EXPECT_EQ(MakeStringTuple(name, "value"), StringTuple2("name", "value"));
  EXPECT_EQ(MakeStringTuple("name", value), StringTuple2("name", "value"));

  const std::string a = "a", b = "b", c = "c";
  const StringTuple3 abc("a", "b", "c");
  EXPECT_EQ(MakeStringTuple("a", "b", "c"), abc);
  EXPECT_EQ(MakeStringTuple(a, b, c), abc);
  EXPECT_EQ(MakeStringTuple(a, b, "c"), abc);
  EXPECT_EQ(MakeStringTuple("a", b, c), abc);
  EXPECT_EQ(MakeStringTuple(a, "b", c), abc);
  EXPECT_EQ(MakeStringTuple(a, "b", "c"), abc);
  EXPECT_EQ(MakeStringTuple("a", b, "c"), abc);
  EXPECT_EQ(MakeStringTuple("a", "b", c), abc);
}

TEST(MakeStringTuple, NullCStringsGiveEmptyElementsAndStringsKeepZeroBytes) {
  const char* none = nullptr;
  // The explicit length of 3 keeps the bytes after the embedded zero; built from the literal
  // alone, the string would stop there and hold just "a".
  const std::string withZero("a\0b", 3);
  EXPECT_EQ(MakeStringTuple(none, "x"), StringTuple2("", "x"));
  EXPECT_EQ(MakeStringTuple(withZero, none), StringTuple2(withZero, ""));
  // Checks the length on its own: 3 proves that the element was not cut to 1 by a pass through a C
  // string.
  EXPECT_EQ(std::get<0>(MakeStringTuple(withZero, none)).size(), 3u);
  EXPECT_EQ(MakeStringTuple(none, none, ""), StringTuple3("", "", ""));
  EXPECT_EQ(MakeStringTuple(none, withZero, none), StringTuple3("", withZero, ""));
}

}  // namespace
