// MakeStringTuple: a tuple of two or three std::string from any mix of C strings and
// standard strings, so that callers can gather texts that belong together (an option's name
// and value) without checking their C strings for null first. A null or empty C string gives
// an empty element; a standard string is copied whole, zero bytes included.
#pragma once

#include <string>
#include <tuple>

#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {

namespace internal {

inline std::string StringTupleElement(const char* text) {
  return String::IsNotEmpty(text) ? std::string(text) : std::string();
}
inline std::string StringTupleElement(const std::string& text) { return text; }

}  // namespace internal

using StringTuple2 = std::tuple<std::string, std::string>;
using StringTuple3 = std::tuple<std::string, std::string, std::string>;

#define ZVMAF_STRING_TUPLE2_(A, B)                                                     \
  inline StringTuple2 MakeStringTuple(A a, B b) {                                      \
    return StringTuple2(internal::StringTupleElement(a), internal::StringTupleElement(b)); \
  }
ZVMAF_STRING_TUPLE2_(const char*, const char*)
ZVMAF_STRING_TUPLE2_(const std::string&, const std::string&)
ZVMAF_STRING_TUPLE2_(const std::string&, const char*)
ZVMAF_STRING_TUPLE2_(const char*, const std::string&)
#undef ZVMAF_STRING_TUPLE2_

#define ZVMAF_STRING_TUPLE3_(A, B, C)                                                   \
  inline StringTuple3 MakeStringTuple(A a, B b, C c) {                                  \
    return StringTuple3(internal::StringTupleElement(a), internal::StringTupleElement(b), \
                        internal::StringTupleElement(c));                               \
  }
ZVMAF_STRING_TUPLE3_(const char*, const char*, const char*)
ZVMAF_STRING_TUPLE3_(const std::string&, const std::string&, const std::string&)
ZVMAF_STRING_TUPLE3_(const std::string&, const std::string&, const char*)
ZVMAF_STRING_TUPLE3_(const char*, const std::string&, const std::string&)
ZVMAF_STRING_TUPLE3_(const std::string&, const char*, const std::string&)
ZVMAF_STRING_TUPLE3_(const std::string&, const char*, const char*)
ZVMAF_STRING_TUPLE3_(const char*, const std::string&, const char*)
ZVMAF_STRING_TUPLE3_(const char*, const char*, const std::string&)
#undef ZVMAF_STRING_TUPLE3_

}  // namespace zvmaf
