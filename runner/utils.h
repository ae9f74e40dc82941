// The program's command line as the UI application gets it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// argv[1...] in order, without the program. An argument that is not valid UTF-8 becomes ""
// in its place, so the others keep their positions.
std::vector<std::string> Utf8CommandLineArguments(int argc, char** argv);

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
