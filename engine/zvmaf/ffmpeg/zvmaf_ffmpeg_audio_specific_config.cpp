#include "zvmaf/ffmpeg/zvmaf_ffmpeg_audio_specific_config.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

// Most significant bit first; every read past the end answers 0 and marks the reader
// overrun, so a parse can check once at the end of a block.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}

  uint32_t Read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      value = (value << 1) | ReadBit();
    }
    return value;
  }
  uint32_t Peek(int count) const {
    BitReader copy = *this;
    return copy.Read(count);
  }
  void Skip(size_t count) {
    if (count > Left()) {
      position_ = bits_;
      overrun_ = true;
      return;
    }
    position_ += count;
  }
  size_t Left() const { return bits_ - position_; }
  bool Overrun() const { return overrun_; }

 private:
  uint32_t ReadBit() {
    if (position_ >= bits_) {
      overrun_ = true;
      return 0;
    }
    const uint32_t bit = (data_[position_ / 8] >> (7 - position_ % 8)) & 1u;
    ++position_;
    return bit;
  }

  const uint8_t* data_;
  size_t bits_;
  size_t position_ = 0;
  bool overrun_ = false;
};

constexpr int kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                  16000, 12000, 11025, 8000,  7350,  0,     0,     0};
// Configurations 8 to 10 are reserved; 15 is invalid.
constexpr int kChannels[15] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8};

constexpr uint32_t kSyncExtensionSBR = 0x2B7;
constexpr uint32_t kSyncExtensionPS = 0x548;

int ReadObjectType(BitReader& reader) {
  int type = static_cast<int>(reader.Read(5));
  if (type == 31) {
    type = 32 + static_cast<int>(reader.Read(6));
  }
  return type;
}

int ReadSampleRate(BitReader& reader, int& index) {
  index = static_cast<int>(reader.Read(4));
  if (index == 15) {
    return static_cast<int>(reader.Read(24));
  }
  return kSampleRates[index];
}

// The object types that carry a GASpecificConfig, whose first bit is the frame length flag.
bool HasGASpecificConfig(int objectType) {
  switch (objectType) {
    case 1: case 2: case 3: case 4: case 6: case 7:
    case 17: case 19: case 20: case 21: case 22: case 23:
      return true;
    default:
      return false;
  }
}

// The ALSSpecificConfig carries the real sample rate and channel count of the stream.
bool ParseALS(BitReader& reader, AudioSpecificConfig& config) {
  // Five bits of fill, then an optional 24-bit zero run before "ALS\0".
  reader.Skip(5);
  if (reader.Peek(24) != 0x414C53u) {
    reader.Skip(24);
  }
  if (reader.Left() < 112 || reader.Read(32) != 0x414C5300u) {
    return false;
  }
  config.sampleRate = static_cast<int>(reader.Read(32));
  reader.Skip(32);  // the number of samples
  config.channels = static_cast<int>(reader.Read(16)) + 1;
  return !reader.Overrun();
}

}  // namespace

int SamplingIndexToRate(int index) {
  return index >= 0 && index < 16 ? kSampleRates[index] : 0;
}

int ChannelConfigToChannels(int channelConfig) {
  return channelConfig >= 0 && channelConfig < 15 ? kChannels[channelConfig] : 0;
}

bool ReadADTSFormat(const uint8_t* data, size_t size, int& sampleRate, int& channels) {
  // The fixed header: 12 bits of sync, then ID, layer, protection, 2 bits of profile, 4 of the
  // sampling-frequency index, a private bit and 3 bits of channel configuration.
  if (data == nullptr || size < 7 || data[0] != 0xFF || (data[1] & 0xF0) != 0xF0) return false;
  const int rate = SamplingIndexToRate((data[2] >> 2) & 0x0F);
  const int count = ChannelConfigToChannels(((data[2] & 0x01) << 2) | (data[3] >> 6));
  if (rate <= 0 || count <= 0) return false;
  sampleRate = rate;
  channels = count;
  return true;
}

bool AudioSpecificConfig::Parse(const uint8_t* data, size_t size) {
  Clear();
  if (data == nullptr || size < 2) {
    return false;
  }
  AudioSpecificConfig config;
  BitReader reader(data, size);
  config.objectType = ReadObjectType(reader);
  config.sampleRate = ReadSampleRate(reader, config.samplingIndex);
  config.channelConfig = static_cast<int>(reader.Read(4));
  if (reader.Overrun() || config.channelConfig >= 15) {
    return false;
  }
  config.channels = kChannels[config.channelConfig];

  // Explicit hierarchical signalling: SBR (and PS) first, then the core coder's type.
  if (config.objectType == AOT_SBR || config.objectType == AOT_PS) {
    config.ps = config.objectType == AOT_PS ? 1 : -1;
    config.extObjectType = AOT_SBR;
    config.sbr = 1;
    config.extSampleRate = ReadSampleRate(reader, config.extSamplingIndex);
    config.objectType = ReadObjectType(reader);
    if (config.objectType == 22) {  // ER BSAC carries its own channel configuration
      config.extChannelConfig = static_cast<int>(reader.Read(4));
    }
  }
  if (reader.Overrun()) {
    return false;
  }

  if (config.objectType == AOT_ALS) {
    if (!ParseALS(reader, config)) {
      return false;
    }
  } else if (HasGASpecificConfig(config.objectType) && reader.Left() > 0) {
    config.frameLengthShort = static_cast<int>(reader.Peek(1));
  }

  // Backward-compatible signalling: a sync extension after the core configuration. It is
  // searched bit by bit, as the core configuration's length is not known here.
  if (config.extObjectType != AOT_SBR) {
    while (reader.Left() > 15) {
      if (reader.Peek(11) != kSyncExtensionSBR) {
        reader.Skip(1);
        continue;
      }
      reader.Skip(11);
      config.extObjectType = ReadObjectType(reader);
      if (config.extObjectType == AOT_SBR) {
        config.sbr = static_cast<int>(reader.Read(1));
        if (config.sbr == 1) {
          config.extSampleRate = ReadSampleRate(reader, config.extSamplingIndex);
          if (config.extSampleRate == config.sampleRate) {
            config.sbr = -1;
          }
        }
        if (reader.Left() > 11 && reader.Read(11) == kSyncExtensionPS) {
          config.ps = static_cast<int>(reader.Read(1));
        }
      }
      break;
    }
    if (reader.Overrun()) {
      return false;
    }
  }

  // Parametric stereo needs SBR and a mono core; unsignalled PS is assumed only for
  // AAC LC, the one profile that allows it implicitly.
  if (config.sbr == 0) {
    config.ps = 0;
  }
  if ((config.ps == -1 && config.objectType != AOT_AAC_LC) || (config.channels & ~0x01) != 0) {
    config.ps = 0;
  }
  *this = config;
  return true;
}

}  // namespace FFMPEG
}  // namespace zvmaf
