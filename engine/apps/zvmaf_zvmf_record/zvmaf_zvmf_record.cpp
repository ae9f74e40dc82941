// zvmaf_zvmf_record INPUT OUTPUT [INDEX]: every PAT, PMT and media sample that the FFmpeg
// demuxer reads from INPUT, written in that order into the recording OUTPUT (and, when
// given, its index file INDEX). Exit status 0 when the input was read to its end.
#include <cstdio>
#include <string>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_muxer.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s INPUT OUTPUT.zvmf [INDEX]\n", argv[0]);
    return 2;
  }
  zvmaf::FFMPEG::DeMuxer::OpenParams input;
  input.url = argv[1];
  zvmaf::SharedPointer<zvmaf::FFMPEG::DeMuxer> deMuxer;
  zvmaf::Status status = zvmaf::FFMPEG::DeMuxer::Create(deMuxer, input);
  if (status == zvmaf::STATUS_SUCCESS) status = deMuxer->Start();
  if (status != zvmaf::STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot read '%s': %s\n", argv[1], zvmaf::StatusToCString(status));
    return 1;
  }
  zvmaf::zvmf::Muxer::OpenParams output;
  output.filename = argv[2];
  output.indexFilename = argc > 3 ? argv[3] : "";
  zvmaf::SharedPointer<zvmaf::zvmf::Muxer> muxer;
  status = zvmaf::zvmf::Muxer::Create(muxer, output);
  if (status != zvmaf::STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write '%s': %s\n", argv[2], zvmaf::StatusToCString(status));
    return 1;
  }
  for (;;) {
    zvmaf::media::Sample sample;
    status = deMuxer->GetBitStream(sample, 10000);
    if (status != zvmaf::STATUS_SUCCESS) break;
    const zvmaf::Status muxed = muxer->Mux(sample);
    if (muxed != zvmaf::STATUS_SUCCESS) {
      std::fprintf(stderr, "cannot record a sample: %s\n", zvmaf::StatusToCString(muxed));
      return 1;
    }
  }
  deMuxer->Stop();
  deMuxer->Close();
  muxer->Close();
  if (status != zvmaf::STATUS_EOS) {
    std::fprintf(stderr, "reading '%s' stopped: %s\n", argv[1], zvmaf::StatusToCString(status));
    return 1;
  }
  return 0;
}
