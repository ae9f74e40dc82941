// Any bytes as a recording: the demuxer's GetSample loop gives samples and statuses until
// the end of the file, never a crash, a read outside its buffers or an allocation larger
// than the file. Every other input is read through the player's adapter instead, which puts
// a PAT of its own in front of a first PMT (of any program number the bytes give).
#include <cstddef>
#include <cstdint>

#include "zvmaf_zvmf_fuzz_file.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer2.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvmaf_zvmf_fuzz::FuzzFile file(data, size, zvmaf::zvmf::FileIO::FILE_TYPE_RECORDING);
  if (!file.Ok()) return 0;
  zvmaf::zvmf::DeMuxer::OpenParams params;
  params.filename = file.Path();
  params.stripFFmpegExtraData = size > 1 && (data[1] & 1) != 0;
  if (size > 1 && (data[1] & 2) != 0) {
    zvmaf::SharedPointer<zvmaf::media::DeMuxer> adapter;
    if (zvmaf::zvmf::DeMuxer2::Create(adapter, params) != zvmaf::STATUS_SUCCESS) return 0;
    // A held PMT costs one more call than its packet.
    for (size_t calls = 0; calls <= 2 * size + 4; ++calls) {
      zvmaf::media::Sample sample;
      if (adapter->GetBitStream(sample, 0) == zvmaf::STATUS_EOS) break;
    }
    return 0;
  }
  zvmaf::zvmf::DeMuxer demuxer;
  if (demuxer.Open(params) != zvmaf::STATUS_SUCCESS) return 0;
  // Every failed call moves on past at least one byte, so the loop ends at the end of file.
  for (size_t calls = 0; calls <= size + 2; ++calls) {
    zvmaf::zvmf::DeMuxer::Output out;
    if (demuxer.GetSample(out) == zvmaf::STATUS_EOS) break;
  }
  return 0;
}
