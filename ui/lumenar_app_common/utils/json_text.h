// Writing JSON text the way the UI's documents are written: members in the order they were
// added, no blanks (compact) or one element per line with indent blanks per level ("key":
// value, an empty list as [] and an empty object as {}). Strings escape only '"', '\' and
// the control characters (\b \t \n \f \r, else lower-case \u00xx); other characters go out
// as they are. Integers are written as integers; a double always shows that it is one
// (100.0, 0.75, 1e+21, 1.5e-7: the shortest text that reads back as the same number). A
// repeated key of an object is written once, at its first place, with its last value.
#pragma once

#include <string>

#include <rapidjson/document.h>

class QString;

namespace lumenar {

// A JSON string holding `text` in UTF-8, its bytes copied into `allocator`.
rapidjson::Value jsonString(const QString& text, rapidjson::Document::AllocatorType& allocator);

// indent 0: compact. Throws std::invalid_argument for a double that is not finite.
std::string writeJson(const rapidjson::Value& value, int indent = 0);

std::string formatJsonDouble(double value);

}  // namespace lumenar
