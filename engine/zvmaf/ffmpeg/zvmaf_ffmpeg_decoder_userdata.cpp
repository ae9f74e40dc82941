// Picture user data for the decoded frames. The stock decoders export SEI unregistered user
// data as side data of their own type and nothing of the registered (T.35) or MPEG-2 user
// data; the media samples read the five user-data types instead. So the unregistered data is
// copied under its codec's type, and the rest is read from the packets and matched to the
// frame that carries the packet's time stamp.
#include <cstring>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_avdecoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/media/zvmaf_media_metadata.h"

namespace zvmaf {
namespace FFMPEG {

namespace mp = ::zvmaf::media::proto;

namespace {

bool IsStartCode(const uint8_t* data, size_t size, size_t at) {
  return at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
}

// MPEG-2 user-data blocks: the bytes after each 00 00 01 B2 up to the next start code.
void ParseMPEG2UserData(const uint8_t* data, size_t size, PictureUserData::Entries& entries) {
  for (size_t at = 0; at + 4 <= size; ++at) {
    if (!IsStartCode(data, size, at) || data[at + 3] != 0xB2) continue;
    const size_t start = at + 4;
    size_t end = start;
    while (end < size && !IsStartCode(data, size, end)) ++end;
    if (end > start) {
      entries.emplace_back(AV_FRAME_DATA_MPEG2_USERDATA,
                           std::string(reinterpret_cast<const char*>(data + start), end - start));
    }
    at = end - 1;
  }
}

// Whether the Annex B bytes hold an SEI unit (H.264 type 6, HEVC prefix or suffix SEI, 39
// or 40): most packets carry none, and they are then not taken apart unit by unit.
bool HasSEIUnit(const uint8_t* data, size_t size, bool h264) {
  for (size_t at = 0; at + 4 <= size; ++at) {
    if (!IsStartCode(data, size, at)) continue;
    const uint8_t header = data[at + 3];
    const int type = h264 ? (header & 0x1F) : ((header >> 1) & 0x3F);
    if (h264 ? type == 6 : (type == 39 || type == 40)) return true;
    at += 2;
  }
  return false;
}

}  // namespace

PictureUserData::Entries PictureUserData::Parse(enum AVCodecID codecID, const uint8_t* data, size_t size) {
  Entries entries;
  if (data == nullptr || size == 0) return entries;
  if (codecID == AV_CODEC_ID_MPEG2VIDEO || codecID == AV_CODEC_ID_MPEG1VIDEO) {
    ParseMPEG2UserData(data, size, entries);
    return entries;
  }
  const bool h264 = codecID == AV_CODEC_ID_H264;
  if (!h264 && codecID != AV_CODEC_ID_HEVC) return entries;
  if (!HasSEIUnit(data, size, h264)) return entries;
  media::MetaData list;
  if (!media::MetaData::UserDataFromSEINALUnit(&list, data, size, h264 ? mp::VIDEO_TYPE_H264 : mp::VIDEO_TYPE_HEVC)) {
    return entries;
  }
  for (int i = 0; i < list.GetCount(); ++i) {
    const media::MetaData::Entry* entry = list.GetEntry(i);
    // The decoder hands over the unregistered data itself.
    if (entry == nullptr || entry->metadata_subtype() != mp::METADATA_SUBTYPE_H264_T35_USER_DATA) continue;
    entries.emplace_back(h264 ? AV_FRAME_DATA_H264_T35_USERDATA : AV_FRAME_DATA_HEVC_T35_USERDATA, entry->metadata());
  }
  return entries;
}

void PictureUserData::Collect(enum AVCodecID codecID, const uint8_t* data, size_t size, int64_t pts) {
  Entries entries = Parse(codecID, data, size);
  if (entries.empty()) return;
  Entries& slot = pending_[pts];
  for (auto& entry : entries) slot.push_back(std::move(entry));
  while (pending_.size() > kMaxPending) pending_.erase(pending_.begin());
}

void PictureUserData::Attach(enum AVCodecID codecID, AVFrame* frame) {
  const int unregisteredType = codecID == AV_CODEC_ID_H264   ? AV_FRAME_DATA_H264_UNREG_USERDATA
                               : codecID == AV_CODEC_ID_HEVC ? AV_FRAME_DATA_HEVC_UNREG_USERDATA
                                                             : 0;
  if (unregisteredType != 0) {
    const int count = frame->nb_side_data;
    for (int i = 0; i < count; ++i) {
      const AVFrameSideData* side = frame->side_data[i];
      if (side->type != AV_FRAME_DATA_SEI_UNREGISTERED || side->size == 0) continue;
      AVFrameSideData* copy =
          ffmpeg.av_frame_new_side_data(frame, static_cast<enum AVFrameSideDataType>(unregisteredType), side->size);
      // av_frame_new_side_data may move the array; re-read the source by index.
      if (copy != nullptr) std::memcpy(copy->data, frame->side_data[i]->data, copy->size);
    }
  }
  if (pending_.empty()) return;
  auto found = pending_.find(frame->pts);
  if (found == pending_.end() && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    found = pending_.find(frame->best_effort_timestamp);
  }
  if (found == pending_.end()) return;
  for (const auto& [type, bytes] : found->second) {
    AVFrameSideData* side =
        ffmpeg.av_frame_new_side_data(frame, static_cast<enum AVFrameSideDataType>(type), bytes.size());
    if (side != nullptr) std::memcpy(side->data, bytes.data(), bytes.size());
  }
  // Pictures come out in presentation order: what waits under an earlier stamp has no frame.
  pending_.erase(pending_.begin(), std::next(found));
}

}  // namespace FFMPEG
}  // namespace zvmaf
