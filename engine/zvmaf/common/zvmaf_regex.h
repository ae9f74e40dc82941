// The program's own fixed regular expressions, compiled once. Compiling one of the URL, UUID
// or word patterns costs some forty times matching it, and the parsers that use them run many
// times while a stream opens.
#pragma once

#include <boost/regex.hpp>

namespace zvmaf {
namespace Regex {

// The compiled form of `pattern` in Perl syntax, made on its first use and kept for the life
// of the program; the same object for every later call with the same text. A pattern that does
// not compile throws boost::regex_error, on every call. Any thread may match with the result.
const boost::regex& Compiled(const char* pattern);

}  // namespace Regex
}  // namespace zvmaf
