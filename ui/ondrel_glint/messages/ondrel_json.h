// Reading JSON text for the UI: a rapidjson document parsed iteratively (no recursion on deep
// nesting), with UTF-8 checked, integers read exactly and every other number as the nearest
// double, however many digits it has. Documents nested deeper than kMaxJsonNesting are refused
// before parsing, so nothing that walks a parsed document can run out of stack; a number
// beyond the double's range (one that would read as infinity, or as zero though it is not)
// refuses the document.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace ondrel_glint {

constexpr int kMaxJsonNesting = 512;

// A failure to read JSON text or to merge it into a message; the text says where and why.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses text into document; throws FormatError ("…at offset 12") when it is not one JSON
// value or holds a number out of range.
void ParseJson(std::string_view text, rapidjson::Document& document);

}  // namespace ondrel_glint
