// What the recording tests share: a private folder, raw container bytes built from the
// layout (so damage can be placed exactly), and samples of each kind.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_crc.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_io.h"
#include "zvmaf_sanitizer.h"

namespace zvmaf_zvmf_test {

using Bytes = std::string;

inline void PutU32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline void PutU64(Bytes& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline uint32_t MpegCRC(const Bytes& bytes, size_t offset, size_t length) {
  return zvmaf::CRC::Compute(bytes.data() + offset, length, zvmaf::CRC::TYPE_32_VTARVEL);
}

// A 1024-byte file header; `corruptCRC` stores a wrong CRC.
inline Bytes FileHeaderBytes(uint32_t fileType = zvmaf::zvmf::FileIO::FILE_TYPE_RECORDING, uint8_t version = 0,
                             bool corruptCRC = false,
                             const std::string& uuid = "1b4e28ba-2fa1-11d2-883f-0016d3cca427") {
  Bytes out("ZVMF", 4);
  out.push_back(static_cast<char>(version));
  out.append(3, '\0');
  PutU32(out, fileType);
  out.append(uuid.substr(0, 39));
  out.resize(1020, '\0');
  PutU32(out, MpegCRC(out, 0, 1020) ^ (corruptCRC ? 1u : 0u));
  return out;
}

struct RawPart {
  Bytes data;
  // Written into the CRC field; 0 means none. `crcFromData` computes it instead.
  uint32_t crc = 0;
  bool crcFromData = true;
  // When set, the header announces this length whatever the data holds.
  int64_t claimedLength = -1;
};

// One packet in data version 1 (or 0, without CRC fields).
inline Bytes PacketBytes(uint8_t type, const RawPart parts[4], uint64_t sequence = 0, uint8_t dataVersion = 1,
                         uint8_t headerVersion = 0) {
  Bytes out("ZVPK", 4);
  out.push_back(static_cast<char>(headerVersion));
  out.push_back(static_cast<char>(dataVersion));
  out.push_back('\0');
  out.push_back(static_cast<char>(type));
  for (int i = 0; i < 4; ++i) {
    const int64_t length = parts[i].claimedLength >= 0 ? parts[i].claimedLength : int64_t(parts[i].data.size());
    PutU32(out, static_cast<uint32_t>(length));
  }
  PutU64(out, sequence);
  PutU32(out, MpegCRC(out, 0, 32));
  for (int i = 0; i < 4; ++i) {
    if (parts[i].data.empty() && parts[i].claimedLength <= 0) continue;
    out.append("DAT", 3);
    out.push_back(static_cast<char>(i));
    if (dataVersion == 1) {
      PutU32(out, parts[i].crcFromData ? zvmaf::CRC::Compute(parts[i].data.data(), parts[i].data.size(),
                                                             zvmaf::CRC::TYPE_32_VTARVEL)
                                       : parts[i].crc);
    }
    out.append(parts[i].data);
    out.push_back(static_cast<char>(i));
    out.append("TAD", 3);
  }
  return out;
}

inline zvmaf::media::proto::SampleDesc VideoDescMessage(int64_t ticks, bool keyFrame) {
  zvmaf::media::proto::SampleDesc desc;
  desc.set_sample_type(zvmaf::media::proto::SAMPLE_TYPE_VIDEO);
  desc.mutable_program_id()->set_program_number(1);
  desc.mutable_program_id()->set_program_id(256);
  desc.mutable_program_id()->set_pmt_program_id(4096);
  auto* video = desc.mutable_video_desc();
  video->set_video_type(zvmaf::media::proto::VIDEO_TYPE_H264);
  video->set_key_frame(keyFrame);
  video->mutable_decode_timestamp()->set_ticks(ticks);
  video->mutable_decode_timestamp()->mutable_timebase()->set_num(1);
  video->mutable_decode_timestamp()->mutable_timebase()->set_den(90000);
  video->mutable_presentation_timestamp()->CopyFrom(video->decode_timestamp());
  return desc;
}

inline zvmaf::media::proto::PAT PatMessage() {
  zvmaf::media::proto::PAT pat;
  pat.set_psi_version(0);
  auto* entry = pat.add_program_map();
  entry->set_program_number(1);
  entry->set_pmt_program_id(4096);
  return pat;
}

inline zvmaf::media::proto::PMT PmtMessage(int32_t version = 0) {
  zvmaf::media::proto::PMT pmt;
  pmt.set_psi_version(version);
  pmt.set_program_number(1);
  pmt.set_pmt_program_id(4096);
  pmt.set_pcr_program_id(256);
  auto* stream = pmt.add_pmt_stream();
  stream->mutable_ts_stream_descriptor()->set_stream_type(0x1B);
  stream->mutable_stream_desc()->CopyFrom(VideoDescMessage(0, false));
  // Later versions add an audio stream, so that they differ as tables.
  if (version > 0) {
    auto* audio = pmt.add_pmt_stream();
    audio->mutable_ts_stream_descriptor()->set_stream_type(0x04);
    auto* desc = audio->mutable_stream_desc();
    desc->set_sample_type(zvmaf::media::proto::SAMPLE_TYPE_AUDIO);
    desc->mutable_program_id()->set_program_number(1);
    desc->mutable_program_id()->set_program_id(257);
    desc->mutable_program_id()->set_pmt_program_id(4096);
    desc->mutable_audio_desc()->set_audio_type(zvmaf::media::proto::AUDIO_TYPE_MPEG1_LAYER2);
  }
  return pmt;
}

inline std::string Serialized(const google::protobuf::Message& message) {
  std::string out;
  message.SerializeToString(&out);
  return out;
}

// A video sample with a copy of `payload` and, when `extraData` is not empty, one FFmpeg
// extradata entry.
inline zvmaf::media::MutableSample VideoSample(int64_t ticks, bool keyFrame, const std::string& payload,
                                              const std::string& extraData = "") {
  zvmaf::media::MutableSample sample;
  EXPECT_TRUE(sample.NewMediaSample(VideoDescMessage(ticks, keyFrame)));
  if (!payload.empty()) {
    EXPECT_EQ(sample.AllocateSampleBuffer(payload, 16, 0), zvmaf::STATUS_SUCCESS);
  }
  if (!extraData.empty()) {
    EXPECT_TRUE(sample.GetMetaData()->AppendFromBuffer(extraData.data(), extraData.size()));
  }
  return sample;
}

// While it lives, the process may map at most `headroom` bytes more than it has mapped now,
// so an allocation of a few GiB fails instead of succeeding untouched (the kernel overcommits)
// and a reader that asks for one shows it. The sanitizers map terabytes of shadow memory, so
// under them the cap is not set and `Active` says so.
class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(uint64_t headroom = uint64_t{1} << 30) {
#if defined(ZVMAF_TEST_SANITIZED)
    (void)headroom;
#else
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    if (!(statm >> pages) || getrlimit(RLIMIT_AS, &saved_) != 0) return;
    rlimit capped = saved_;
    capped.rlim_cur = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + headroom;
    if (saved_.rlim_max != RLIM_INFINITY && capped.rlim_cur > saved_.rlim_max) return;
    active_ = setrlimit(RLIMIT_AS, &capped) == 0;
#endif
  }
  ~AddressSpaceCap() {
    if (active_) setrlimit(RLIMIT_AS, &saved_);
  }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;
  bool Active() const { return active_; }

 private:
  rlimit saved_{};
  bool active_ = false;
};

class RecordingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvmf_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir_;
};

}  // namespace zvmaf_zvmf_test
