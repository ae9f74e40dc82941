#include "zvmaf/common/zvmaf_regex.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zvmaf {
namespace Regex {

const boost::regex& Compiled(const char* pattern) {
  static std::mutex mutex;
  // Never destroyed, so that a thread still matching at exit finds its expression. Looked up
  // by the pattern's text in place, without a copy of it.
  static auto* compiled = new std::map<std::string, std::unique_ptr<const boost::regex>, std::less<>>();
  std::lock_guard<std::mutex> lock(mutex);
  auto found = compiled->find(std::string_view(pattern));
  if (found == compiled->end()) {
    // Compiled under the lock: a pattern is compiled once even when two threads first ask for
    // it together, and one that throws is not kept.
    auto made = std::make_unique<const boost::regex>(pattern, boost::regex::perl);
    found = compiled->emplace(pattern, std::move(made)).first;
  }
  return *found->second;
}

}  // namespace Regex
}  // namespace zvmaf
