// Video packets from a stream as the demuxer and the decoder see them: the parameter-set filter
// with the stream's extradata (which may change between packets), and the picture user data
// read from each packet for its frame. Nothing leaves the bytes it was given: an access unit
// with parameter sets in front holds no more than the extradata and the packet, and every
// user-data entry is a piece of the packet. The input is a codec byte, then pieces of a
// two-byte length and their bytes: the extradata, then packets; a piece whose length has its
// top bit set is new extradata.
#include <cstdint>
#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_avdecoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_packet_buffer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_parameter_set_filter.h"
#include "zvmaf_fuzz_quiet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zvmaf_fuzz::QuietOutput();
  zvmaf::FFMPEG::LoadSymbols();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zvmaf::FFMPEG;
  if (size == 0) return 0;
  static const AVCodecID kCodecs[] = {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG2VIDEO};
  const AVCodecID codec = kCodecs[data[0] % 3];
  const int32_t videoType =
      codec == AV_CODEC_ID_HEVC ? zvmaf::media::proto::VIDEO_TYPE_HEVC : zvmaf::media::proto::VIDEO_TYPE_H264;
  size_t at = 1;
  ParameterSetFilter filter;
  PictureUserData userData;
  std::string extraData;
  bool first = true;
  int64_t pts = 0;
  while (at + 2 <= size) {
    const size_t header = static_cast<size_t>(data[at]) << 8 | data[at + 1];
    at += 2;
    const size_t length = std::min(header & 0x7FFF, size - at);
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<uint8_t> piece(data + at, data + at + length);
    at += length;
    if (first || (header & 0x8000) != 0) {
      extraData.assign(piece.begin(), piece.end());
      first = false;
      continue;
    }
    bool keyFrame = (header & 0x4000) != 0;
    AVReAllocHelper out;
    const ParameterSetFilter::Result result =
        filter.Apply(reinterpret_cast<const uint8_t*>(extraData.data()), static_cast<int>(extraData.size()),
                     piece.data(), static_cast<int>(piece.size()), videoType, keyFrame, out, {});
    if (result == ParameterSetFilter::Result::kInjected && out.size_ > extraData.size() + piece.size()) {
      __builtin_trap();
    }
    for (const auto& entry : PictureUserData::Parse(codec, piece.data(), piece.size())) {
      if (entry.second.size() > piece.size()) __builtin_trap();
    }
    userData.Collect(codec, piece.data(), piece.size(), pts++);
    (void)HasAnnexBStartCode(piece.data(), piece.size());
  }
  return 0;
}
