#include "zvmaf/common/zvmaf_regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CompiledRegex, OneObjectPerPatternTextThatMatchesAsFreshlyCompiled) {
  const char* pattern = "^([a-z]+)=([0-9]+)$";
  // A copy of the text in other storage finds the same object: it is the text that counts.
  const std::string copy(pattern);
  const boost::regex& first = zvmaf::Regex::Compiled(pattern);
  EXPECT_EQ(&first, &zvmaf::Regex::Compiled(copy.c_str()));
  EXPECT_NE(&first, &zvmaf::Regex::Compiled("^([a-z]+)$"));

  const boost::regex fresh(pattern, boost::regex::perl);
  for (const char* text : {"rate=25", "rate=", "Rate=25", "rate=25 "}) {
    const std::string subject(text);
    boost::smatch kept;
    boost::smatch made;
    const bool matched = boost::regex_match(subject, kept, first);
    ASSERT_EQ(matched, boost::regex_match(subject, made, fresh)) << text;
    if (matched) {
      EXPECT_EQ(kept.str(2), made.str(2)) << text;
    }
  }
}

TEST(CompiledRegex, APatternThatDoesNotCompileThrowsEachTime) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(zvmaf::Regex::Compiled("(unclosed"), boost::regex_error) << attempt;
  }
}

TEST(CompiledRegex, ThreadsAskingTogetherShareOneCompiledPattern) {
  const char* pattern = "^[[:xdigit:]]{8}(-[[:xdigit:]]{4}){3}-[[:xdigit:]]{12}$";
  std::vector<const boost::regex*> seen(8, nullptr);
  std::vector<int> matched(8, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      seen[i] = &zvmaf::Regex::Compiled(pattern);
      for (int n = 0; n < 200; ++n) {
        matched[i] += boost::regex_match(std::string("3f2504e0-4f89-11d3-9a0c-0305e82c3301"), *seen[i]) ? 1 : 0;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(matched[i], 200);
  }
}

}  // namespace
