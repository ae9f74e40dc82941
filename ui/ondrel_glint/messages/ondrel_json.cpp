#include "ondrel_glint/messages/ondrel_json.h"

#include <rapidjson/error/en.h>

namespace ondrel_glint {

namespace {

// The deepest nesting of arrays and objects, counted outside strings.
int MaxNesting(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

void ParseJson(std::string_view text, rapidjson::Document& document) {
  if (MaxNesting(text) > kMaxJsonNesting) {
    throw FormatError("JSON nested more than " + std::to_string(kMaxJsonNesting) + " levels deep");
  }
  constexpr unsigned kFlags =
      rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
  document.Parse<kFlags>(text.data(), text.size());
  if (document.HasParseError()) {
    throw FormatError(std::string(rapidjson::GetParseError_En(document.GetParseError())) + " at offset " +
                      std::to_string(document.GetErrorOffset()));
  }
}

}  // namespace ondrel_glint
