// Bytes as an MPEG-4 AudioSpecificConfig, and as an ADTS frame header: a status, never a crash
// or a read past the bytes.
#include <cstddef>
#include <cstdint>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_audio_specific_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvmaf::FFMPEG::AudioSpecificConfig config;
  if (config.Parse(data, size)) {
    (void)config.OutputSampleRate();
    (void)config.OutputChannels();
  }
  int rate = 0;
  int channels = 0;
  (void)zvmaf::FFMPEG::ReadADTSFormat(data, size, rate, channels);
  return 0;
}
