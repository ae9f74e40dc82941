// The index file loader: reads a recording's index file (the recording container with file
// type 'INDX', one entry packet per media sample holding the sample's description and the
// offset of its packet in the recording) and feeds every entry to a TinyIndex.
#pragma once

#include <string>

namespace zvmaf {
namespace zvmf {

class TinyIndex;

// False, with the reason on standard error, when the file cannot be opened, is no index
// file, or holds a packet that is not a well-formed entry; the entries before it stay fed.
bool Deserialize(const std::string& path, TinyIndex& index);

}  // namespace zvmf
}  // namespace zvmaf
