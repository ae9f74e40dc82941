// Writes a transport stream with KLV through our own muxer: the pictures of a clip (read by
// our demuxer) and, after each picture, one UAS datalink packet as synchronous KLV (stream
// type 0x15, with the picture's time) and one as asynchronous KLV (0x06). Every tenth
// picture the asynchronous stream also carries a packet whose checksum does not match
// (its mission id reads "MISSION02").
// Run as: zvmaf_klv_ts_writer <clip.ts> <out.ts>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_muxer.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace {

namespace mp = zvmaf::media::proto;
using zvmaf::media::Sample;

constexpr int kSyncPID = 300;
constexpr int kAsyncPID = 301;

// Time, mission id, platform heading, sensor latitude, icing, generic flags, version and
// checksum 0xC4A3.
const std::string kPacket(
    "\x06\x0E\x2B\x34\x02\x0B\x01\x01\x0E\x01\x03\x01\x01\x00\x00\x00\x2C\x02\x08\x00\x04\x60\x50"
    "\x58\x4E\x01\x80\x03\x09MISSION01\x05\x02\x71\xC2\x0D\x04\x55\x95\xB6\x6D\x22\x01\x01\x2F\x01"
    "\x31\x41\x01\x0B\x01\x02\xC4\xA3",
    61);

bool MuxKLV(zvmaf::FFMPEG::Muxer& muxer, zvmaf::media::Muxer::Stream* stream, int pid, int subtype,
            int pmtPID, const std::string& bytes, const zvmaf::TimeStamp* time) {
  Sample::Desc desc;
  zvmaf::media::DataSampleDesc* data = desc.SetSampleTypeToDataCES();
  data->SetDataType(mp::DATA_TYPE_KLV);
  data->SetDataSubType(subtype);
  desc.SetProgramID(1, pid, pmtPID);
  if (time != nullptr && time->IsValid()) *data->GetTimeStamp() = *time;
  zvmaf::media::MutableSample sample;
  if (!sample.NewMediaSample(desc, bytes.data(), bytes.size(), 16, 64)) return false;
  return muxer.MuxStream(stream, Sample(sample)) == zvmaf::STATUS_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <clip.ts> <out.ts>\n", argv[0]);
    return 2;
  }
  zvmaf::FFMPEG::DeMuxer::OpenParams read;
  read.url = argv[1];
  zvmaf::SharedPointer<zvmaf::FFMPEG::DeMuxer> deMuxer;
  if (zvmaf::FFMPEG::DeMuxer::Create(deMuxer, read) != zvmaf::STATUS_SUCCESS ||
      deMuxer->Start() != zvmaf::STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<Sample> samples;
  Sample sample;
  while (deMuxer->GetBitStream(sample, 1500) == zvmaf::STATUS_SUCCESS) samples.push_back(sample);

  std::string bytes;
  zvmaf::FFMPEG::Muxer::OpenParams params;
  params.streamType = mp::STREAM_TYPE_MPEG2TS;
  params.writeCB = [&bytes](const uint8_t* data, int64_t size) {
    bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    return size;
  };
  zvmaf::SharedPointer<zvmaf::media::Muxer> handle;
  if (zvmaf::FFMPEG::Muxer::Create(handle, params) != zvmaf::STATUS_SUCCESS) return 1;
  auto& muxer = static_cast<zvmaf::FFMPEG::Muxer&>(*handle.Get());

  // The clip's video stream as its PMT describes it, then the two KLV streams beside it.
  zvmaf::media::Muxer::Stream* video = nullptr;
  int videoPID = -1, pmtPID = -1;
  for (const Sample& s : samples) {
    if (!s.IsPMT() || video != nullptr) continue;
    for (const auto& stream : s.GetPMT()->GetProtobufMessage().pmt_stream()) {
      zvmaf::FFMPEG::Muxer::AddStreamParams add;
      add.mediaDesc = Sample::Desc(stream.stream_desc());
      if (!add.mediaDesc.IsVideo()) continue;
      videoPID = stream.stream_desc().program_id().program_id();
      pmtPID = stream.stream_desc().program_id().pmt_program_id();
      if (muxer.AddStream(&video, add) != zvmaf::STATUS_SUCCESS) return 1;
      break;
    }
  }
  if (video == nullptr) {
    std::fprintf(stderr, "no video stream in %s\n", argv[1]);
    return 1;
  }
  zvmaf::media::Muxer::Stream* klv[2] = {nullptr, nullptr};
  const int pids[2] = {kSyncPID, kAsyncPID};
  const int subtypes[2] = {mp::DATA_SUBTYPE_KLV_SYNC, mp::DATA_SUBTYPE_KLV_ASYNC};
  for (int i = 0; i < 2; ++i) {
    zvmaf::FFMPEG::Muxer::AddStreamParams add;
    zvmaf::media::DataSampleDesc* data = add.mediaDesc.SetSampleTypeToDataCES();
    data->SetDataType(mp::DATA_TYPE_KLV);
    data->SetDataSubType(subtypes[i]);
    add.mediaDesc.SetProgramID(1, pids[i], pmtPID);
    if (muxer.AddStream(&klv[i], add) != zvmaf::STATUS_SUCCESS) return 1;
  }

  std::string broken = kPacket;
  broken.replace(broken.find("MISSION01"), 9, "MISSION02");
  int pictures = 0;
  for (const Sample& s : samples) {
    if (!s.IsMediaSample() || s.GetPID() != videoPID) continue;
    if (muxer.MuxStream(video, s) != zvmaf::STATUS_SUCCESS) return 1;
    const zvmaf::TimeStamp* time = s.GetSampleDesc()->GetPTSorDTSorOther();
    if (!MuxKLV(muxer, klv[0], kSyncPID, subtypes[0], pmtPID, kPacket, time) ||
        !MuxKLV(muxer, klv[1], kAsyncPID, subtypes[1], pmtPID, kPacket, nullptr)) {
      return 1;
    }
    if (pictures % 10 == 5 && !MuxKLV(muxer, klv[1], kAsyncPID, subtypes[1], pmtPID, broken, nullptr)) return 1;
    ++pictures;
  }
  muxer.Close();
  std::ofstream(argv[2], std::ios::binary) << bytes;
  std::printf("%d pictures\n", pictures);
  return pictures > 0 ? 0 : 1;
}
