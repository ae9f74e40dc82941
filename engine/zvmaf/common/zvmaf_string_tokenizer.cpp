// zvmaf::String, the tokenizer.
#include "zvmaf/common/zvmaf_string.h"

#include <cstring>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace String {

namespace {

void TokenizeCore(std::list<std::string>& out, const char* text, const std::string& dropped,
                  const std::string& kept, bool keepEmpty) {
  out.clear();
  if (IsEmpty(text)) return;
  const std::string delimiters = dropped + kept;
  const char* p = text;
  bool justAdded = false;
  while (*p != '\0') {
    const size_t run = std::strcspn(p, delimiters.c_str());
    if (run > 0) {
      out.emplace_back(p, run);
      p += run;
      justAdded = true;
      continue;
    }
    if (keepEmpty && !justAdded) out.emplace_back();
    if (std::strchr(kept.c_str(), *p) != nullptr) out.emplace_back(1, *p);
    ++p;
    justAdded = false;
    if (keepEmpty && *p == '\0') out.emplace_back();
  }
}

const std::string& DefaultDropped() {
  static const std::string text = [] {
    std::string s;
    for (int c = 1; c < 256; ++c) {
      if (Ascii::IsSpace(c)) s.push_back(static_cast<char>(c));
    }
    return s;
  }();
  return text;
}

const std::string& DefaultKept() {
  static const std::string text = [] {
    std::string s;
    for (int c = 1; c < 256; ++c) {
      if (Ascii::IsPunct(c)) s.push_back(static_cast<char>(c));
    }
    return s;
  }();
  return text;
}

inline std::string OrEmptyText(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

bool Tokenize(std::list<std::string>& out, const std::string& text, const char* dropped,
              const char* kept, bool keepEmpty) {
  TokenizeCore(out, text.c_str(), OrEmptyText(dropped), OrEmptyText(kept), keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const std::string& text, const std::string& dropped,
              const std::string& kept, bool keepEmpty) {
  TokenizeCore(out, text.c_str(), std::string(dropped.c_str()), std::string(kept.c_str()),
               keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const std::string& text, bool keepEmpty) {
  TokenizeCore(out, text.c_str(), DefaultDropped(), DefaultKept(), keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const char* text, bool keepEmpty) {
  TokenizeCore(out, text != nullptr ? text : "", DefaultDropped(), DefaultKept(), keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const std::string& text, const char* dropped,
              bool keepEmpty) {
  TokenizeCore(out, text.c_str(), OrEmptyText(dropped), std::string(), keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const std::string& text, const std::string& dropped,
              bool keepEmpty) {
  TokenizeCore(out, text.c_str(), std::string(dropped.c_str()), std::string(), keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const char* text, const char* dropped, bool keepEmpty) {
  if (text == nullptr) ZVMAF_ASSERT_FAILED("text != NULL");
  TokenizeCore(out, text, OrEmptyText(dropped), std::string(), keepEmpty);
  return true;
}

}  // namespace String
}  // namespace zvmaf
