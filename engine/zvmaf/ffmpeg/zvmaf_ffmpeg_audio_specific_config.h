// The MPEG-4 AudioSpecificConfig (ISO/IEC 14496-3, 1.6.2.1) of AAC, AAC LATM and MPEG-4 ALS
// streams, read from the bytes FFmpeg keeps as the stream's extradata. FFmpeg's own parser
// is private to libavcodec; the demuxer's audio fix-up needs what the decoder will put out
// (the SBR rate, two channels for parametric stereo) before any frame is decoded.
//
// Parsing works on the bytes alone and never reads past them: a short or malformed
// configuration gives false and leaves the record cleared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvmaf {
namespace FFMPEG {

struct AudioSpecificConfig {
  // Audio object types that the parser treats specially.
  static constexpr int AOT_AAC_LC = 2;
  static constexpr int AOT_SBR = 5;
  static constexpr int AOT_PS = 29;
  static constexpr int AOT_ALS = 36;

  int objectType = 0;
  int samplingIndex = 0;
  int sampleRate = 0;
  int channelConfig = 0;
  // -1 not signalled, 0 signalled absent, 1 present.
  int sbr = -1;
  int extObjectType = 0;
  int extSamplingIndex = 0;
  int extSampleRate = 0;
  int extChannelConfig = 0;
  // Channels of the core coder: from the channel configuration, or the ALS header.
  int channels = 0;
  int ps = -1;
  int frameLengthShort = 0;

  void Clear() { *this = AudioSpecificConfig(); }

  // The sample rate and channel count of the decoded audio.
  int OutputSampleRate() const { return sbr == 1 && extSampleRate > 0 ? extSampleRate : sampleRate; }
  int OutputChannels() const { return ps == 1 ? 2 : channels; }
  int OutputChannelConfig() const { return ps == 1 ? 2 : channelConfig; }

  // True when the bytes hold a complete configuration header.
  bool Parse(const uint8_t* data, size_t size);
};

// The rate of a sampling-frequency index, 0 for a reserved index.
int SamplingIndexToRate(int index);
// The channel count of a channel configuration, 0 for 0 (given in the stream) and reserved ones.
int ChannelConfigToChannels(int channelConfig);

// The sample rate and channel count an ADTS frame header at the start of `data` gives; false
// when the bytes hold no such header or it names a reserved rate or no channel configuration.
bool ReadADTSFormat(const uint8_t* data, size_t size, int& sampleRate, int& channels);

}  // namespace FFMPEG
}  // namespace zvmaf
