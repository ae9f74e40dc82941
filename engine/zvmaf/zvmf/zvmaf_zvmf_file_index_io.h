// File I/O of the recording's indexes. The index file loader reads a recording's index file
// (the recording container with file type 'INDX', one entry packet per media sample holding
// the sample's description and the offset of its packet in the recording) and feeds every
// entry to a TinyIndex. The side-file helpers are what the seek and PMT indexes share: their
// little-endian fields, the side file's last-write second, and replacing a side file with
// the temporary file it was written to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zvmaf {
namespace zvmf {

class TinyIndex;

// False, with the reason on standard error, when the file cannot be opened, is no index
// file, or holds a packet that is not a well-formed entry; the entries before it stay fed.
bool Deserialize(const std::string& path, TinyIndex& index);

namespace index_io {

inline void PutU32LE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU64LE(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetU32LE(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline uint64_t GetU64LE(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The file's last-write time in whole seconds; 0 when it cannot be read.
int64_t LastWriteSeconds(const std::string& path);
// The file's size in bytes from its open stream; -1 when it cannot be told.
int64_t StreamSize(std::FILE* file);
// Ends a side file written to `tempPath`: flushes and closes `file` and, only when every
// write, the flush and the close succeeded, renames it over `path`. Otherwise the temporary
// file is removed and the side file stays as it was. 0, or -8 with a line naming `what`.
int CommitSideFile(std::FILE* file, bool writesSucceeded, const std::string& tempPath,
                   const std::string& path, const char* what);
// Closes `file` and removes the temporary file it was writing.
void DiscardSideFile(std::FILE* file, const std::string& tempPath);

}  // namespace index_io
}  // namespace zvmf
}  // namespace zvmaf
