#include "zvmaf/common/zvmaf_regex.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zvmaf {
namespace Regex {

const boost::regex& Compiled(const char* pattern) {
  static std::mutex mutex;
  // Never destroyed, so that a thread still matching at exit finds its expression.
  static auto* compiled = new std::unordered_map<std::string, std::unique_ptr<const boost::regex>>();
  const std::string key(pattern);
  std::lock_guard<std::mutex> lock(mutex);
  auto found = compiled->find(key);
  if (found == compiled->end()) {
    // Compiled under the lock: a pattern is compiled once even when two threads first ask for
    // it together, and one that throws is not kept.
    auto made = std::make_unique<const boost::regex>(pattern, boost::regex::perl);
    found = compiled->emplace(key, std::move(made)).first;
  }
  return *found->second;
}

}  // namespace Regex
}  // namespace zvmaf
