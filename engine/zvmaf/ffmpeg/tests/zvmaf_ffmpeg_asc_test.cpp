// The AudioSpecificConfig parser: AAC-LC from an MP4 that ffmpeg made against what ffprobe
// reads, hand-made SBR and parametric-stereo configurations in both signalling forms, and
// short or malformed bytes; the format of ADTS frame headers, ffmpeg's and hand-made ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_audio_specific_config.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_qvav.h"
#include "zvmaf_command.h"

namespace {

using zvmaf::FFMPEG::AudioSpecificConfig;

// Bits written most significant first.
class BitWriter {
 public:
  // Writes the low `count` bits of `value`, opening a zero byte whenever the last one is full, so
  // unused bits at the end stay 0. Put(5, 5) then Put(6, 4) writes 00101 0110: the first byte is
  // 0x2B and the last 0 opens the second.
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1u) << (7 - bits_ % 8));
      ++bits_;
    }
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  // Bits written so far; a multiple of 8 means that there is no partly filled byte to continue.
  size_t bits_ = 0;
};

TEST(FFmpegAudioSpecificConfig, AACLCInMP4AgreesWithFFprobe) {
  // The process id keeps test processes that run at the same time from writing the same file.
  const std::string path = "/tmp/zvmaf_asc_" + std::to_string(::getpid()) + ".m4a";
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i sine=sample_rate=44100 -ac 2 -t 0.3 -c:a aac " + path)
                .exitCode,
            0);
  const zvmaf_test::CommandResult probe =
      zvmaf_test::RunCommand("ffprobe -v error -show_entries stream=profile,sample_rate,channels -of csv=p=0 " + path);
  AVFormatContext* context = nullptr;
  ASSERT_EQ(avformat_open_input(&context, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(context->nb_streams, 1u);
  // Points into the format context, so each use, the entry points' Decode included, must come
  // before avformat_close_input.
  const AVCodecParameters* parameters = context->streams[0]->codecpar;
  AudioSpecificConfig config;
  ASSERT_TRUE(config.Parse(parameters->extradata, parameters->extradata_size));
  EXPECT_EQ(config.objectType, AudioSpecificConfig::AOT_AAC_LC);
  // "LC,44100,2"
  EXPECT_EQ(probe.out, "LC," + std::to_string(config.OutputSampleRate()) + "," +
                           std::to_string(config.OutputChannels()) + "\n");

  // The same through the build's entry points.
  QVAVMPEG4AudioConfig* entry = QVAVFormat_MPEG4AudioConfig_Create();
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(QVAVFormat_MPEG4AudioConfig_Decode(entry, parameters), 0);
  EXPECT_NE(QVAVFormat_MPEG4AudioConfig_HasData(entry), 0);
  EXPECT_EQ(QVAVFormat_MPEG4AudioConfig_GetSampleRate(entry), 44100);
  EXPECT_EQ(QVAVFormat_MPEG4AudioConfig_GetChannels(entry), 2);
  // Takes the address of the handle so that it can also set it to null, which the next line
  // checks.
  QVAVFormat_MPEG4AudioConfig_DestroyP(&entry);
  EXPECT_EQ(entry, nullptr);
  avformat_close_input(&context);
  std::remove(path.c_str());
}

TEST(FFmpegAudioSpecificConfig, SBRAndPSAsTheDecoderPutsThemOut) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int rate, channels, sbr, ps;
  };
  // Explicit hierarchical signalling: SBR (5) or PS (29) first, then the extension rate and
  // the core object type with its GASpecificConfig.
  BitWriter sbr;
  // Object type 5, core rate index 6 (24000 Hz), 2 channels, extension rate index 3 (48000 Hz),
  // core type 2 (AAC-LC), then three zero flags. The output rate must be the extension's 48000,
  // not the core's 24000.
  sbr.Put(5, 5), sbr.Put(6, 4), sbr.Put(2, 4), sbr.Put(3, 4), sbr.Put(2, 5), sbr.Put(0, 3);
  BitWriter ps;
  // The core is mono here (channel configuration 1); parametric stereo makes the expected output 2
  // channels, and it implies SBR, so both flags are 1.
  ps.Put(29, 5), ps.Put(6, 4), ps.Put(1, 4), ps.Put(3, 4), ps.Put(2, 5), ps.Put(0, 3);
  // Backward-compatible signalling: plain AAC-LC, then the sync extension 0x2B7 with SBR,
  // and 0x548 with PS.
  BitWriter compatible;
  // The first 16 bits alone are a complete mono AAC-LC configuration at 24000 Hz. The parser has
  // to read on past them to find 48000 Hz and 2 channels.
  compatible.Put(2, 5), compatible.Put(6, 4), compatible.Put(1, 4), compatible.Put(0, 3);
  compatible.Put(0x2B7, 11), compatible.Put(5, 5), compatible.Put(1, 1), compatible.Put(3, 4);
  compatible.Put(0x548, 11), compatible.Put(1, 1);
  BitWriter plain;
  // Exactly 16 bits, with nothing left for an extension: sbr is then expected as -1, not
  // signalled, while ps is 0.
  plain.Put(2, 5), plain.Put(3, 4), plain.Put(6, 4), plain.Put(0, 3);
  const Case cases[] = {
      {"explicit SBR", sbr.Bytes(), 48000, 2, 1, 0},
      {"explicit PS", ps.Bytes(), 48000, 2, 1, 1},
      {"compatible SBR+PS", compatible.Bytes(), 48000, 2, 1, 1},
      {"plain 5.1", plain.Bytes(), 48000, 6, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioSpecificConfig config;
    ASSERT_TRUE(config.Parse(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(config.OutputSampleRate(), c.rate);
    EXPECT_EQ(config.OutputChannels(), c.channels);
    EXPECT_EQ(config.sbr, c.sbr);
    EXPECT_EQ(config.ps, c.ps);
  }
}

TEST(FFmpegAudioSpecificConfig, ShortOrMalformedBytesAreRefused) {
  // In the third row 0x17 0x80 reads 00010 1111, AAC-LC with the escape index, and leaves 7 of the
  // 24 bits that the rate needs.
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      {0x12},                    // cut inside the channel configuration
      {0x17, 0x80},              // escape sampling index: the 24-bit rate is cut
      {0xF8, 0x00},              // escape object type, cut
  };
  for (const std::vector<uint8_t>& bytes : bad) {
    AudioSpecificConfig config;
    // Set to a value that no parse would give, so that the check below shows a failed Parse
    // resetting the field and not just leaving it alone.
    config.sampleRate = 1;
    EXPECT_FALSE(config.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(config.sampleRate, 0);
  }
  QVAVMPEG4AudioConfig* entry = QVAVFormat_MPEG4AudioConfig_Create();
  EXPECT_EQ(QVAVFormat_MPEG4AudioConfig_Decode(entry, nullptr), 0);
  EXPECT_EQ(QVAVFormat_MPEG4AudioConfig_HasData(entry), 0);
  QVAVFormat_MPEG4AudioConfig_DestroyP(&entry);
  // Both a handle's address and a null pointer in its place must be accepted.
  QVAVFormat_MPEG4AudioConfig_DestroyP(nullptr);
}

TEST(FFmpegADTSHeader, GivesTheRateAndChannelsOfTheFirstFrame) {
  const std::string path = "/tmp/zvmaf_adts_" + std::to_string(::getpid()) + ".aac";
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i sine=sample_rate=32000 -ac 2 -t 0.2 -c:a aac -f adts " +
                                   path)
                .exitCode,
            0);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  int rate = 0;
  int channels = 0;
  // The whole file is passed, but the result describes its first frame header.
  ASSERT_TRUE(zvmaf::FFMPEG::ReadADTSFormat(bytes.data(), bytes.size(), rate, channels));
  EXPECT_EQ(rate, 32000);
  EXPECT_EQ(channels, 2);

  struct Case {
    std::vector<uint8_t> bytes;
    bool read;
    int rate;
    int channels;
  };
  // In the first row 0x4C is 01 0011 0 0 and 0x80 starts with 10: rate index 3 is 48000 Hz, and
  // the channel bits 0 and 10 join to 2. In the third, 0x4D and 0xC0 join to 111, configuration 7,
  // which means 8 channels. The last row has 6 bytes where the header needs 7.
  const Case cases[] = {
      {{0xFF, 0xF1, 0x4C, 0x80, 0, 0, 0}, true, 48000, 2},
      {{0xFF, 0xF9, 0x50, 0x40, 0, 0, 0}, true, 44100, 1},  // MPEG-2 ADTS
      {{0xFF, 0xF1, 0x4D, 0xC0, 0, 0, 0}, true, 48000, 8},  // channel configuration 7
      {{0xFF, 0xF1, 0x74, 0x80, 0, 0, 0}, false, 0, 0},     // reserved sampling index 13
      {{0xFF, 0xF1, 0x4C, 0x00, 0, 0, 0}, false, 0, 0},     // channels given in the stream
      {{0xFF, 0xE1, 0x4C, 0x80, 0, 0, 0}, false, 0, 0},     // no sync
      {{0xFF, 0xF1, 0x4C, 0x80, 0, 0}, false, 0, 0},        // cut
  };
  for (const Case& c : cases) {
    int caseRate = -1;
    int caseChannels = -1;
    EXPECT_EQ(zvmaf::FFMPEG::ReadADTSFormat(c.bytes.data(), c.bytes.size(), caseRate, caseChannels), c.read);
    // For refused headers only the return value is checked; the zeros in those rows are fillers.
    if (c.read) {
      EXPECT_EQ(caseRate, c.rate);
      EXPECT_EQ(caseChannels, c.channels);
    }
  }
}

}  // namespace
