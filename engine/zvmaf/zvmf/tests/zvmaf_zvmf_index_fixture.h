// What the index tests share: a scratch folder, whole-file reads and writes, and sample
// descriptions of a video or audio stream at a given time.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf_files.h"

namespace zvmf_index_test {

// A folder of its own for one test, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/zvmf_index_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~ScratchDir() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "could not remove " << path_;
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) { return zvmaf_test::ReadFileBytes(path); }

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) { zvmaf_test::WriteFile(path, bytes); }

inline bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

inline uint64_t LE(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = width; i-- > 0;) v = (v << 8) | bytes.at(at + i);
  return v;
}

// A video sample on `pid` with its decode time at `ms` milliseconds (in 90 kHz ticks).
inline zvmaf::media::Sample::Desc VideoAt(int32_t pid, int64_t ms, bool keyFrame) {
  zvmaf::media::Sample::Desc desc;
  desc.SetSampleTypeToVideoCES()->SetKeyFrame(keyFrame);
  desc.SetProgramID(1, pid, 4096);
  desc.GetMutableTimeStamp()->Set(ms * 90, 1, 90000);
  return desc;
}

// An audio sample on `pid` presented at `ms` milliseconds (in 90 kHz ticks).
inline zvmaf::media::Sample::Desc AudioAt(int32_t pid, int64_t ms) {
  zvmaf::media::Sample::Desc desc;
  desc.SetSampleTypeToAudioCES();
  desc.SetProgramID(1, pid, 4096);
  desc.GetMutableTimeStamp()->Set(ms * 90, 1, 90000);
  return desc;
}

// The primary time of a description in milliseconds, -1 without one.
inline int64_t DescMS(const zvmaf::media::Sample::Desc& desc) {
  const zvmaf::TimeStamp* stamp = desc.GetTimeStamp();
  return stamp != nullptr && stamp->IsValid() ? stamp->GetMilliSeconds() : -1;
}

}  // namespace zvmf_index_test
