// The compact JSON text of a decoded KLV document, as the UI receives it: rapidjson's Writer
// (no white space, members in insertion order, UTF-8 passed through, whole doubles as
// "150.0"), except that every double is written with the shortest digits that read back as
// the same double and, among those, the ones closest to it. Grisu2 inside rapidjson's Writer
// sometimes ends such a number on another digit ("...356" for "...355").
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <cstddef>
#include <string>

namespace zvmaf {
namespace klv {

// Writes the digits of `d` laid out as rapidjson lays out numbers into `buffer` (at least 32
// bytes); returns the count, 0 for a value JSON cannot hold (NaN, infinities).
size_t FormatShortestDouble(double d, char* buffer);

template <typename OutputStream>
class KLVTextWriter : public rapidjson::Writer<OutputStream> {
 public:
  using Base = rapidjson::Writer<OutputStream>;
  explicit KLVTextWriter(OutputStream& os) : Base(os) {}

  bool Double(double d) {
    this->Prefix(rapidjson::kNumberType);
    char buffer[32];
    const size_t length = FormatShortestDouble(d, buffer);
    for (size_t i = 0; i < length; ++i) this->os_->Put(buffer[i]);
    return this->EndValue(length > 0);
  }
};

// The whole value as compact text; false (and a partial text) when it holds a value JSON
// cannot represent.
bool WriteKLVText(const rapidjson::Value& value, std::string& text);

}  // namespace klv
}  // namespace zvmaf
