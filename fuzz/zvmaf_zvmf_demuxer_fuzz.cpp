// Any bytes as a recording: the demuxer's GetSample loop gives samples and statuses until
// the end of the file, never a crash, a read outside its buffers or an allocation larger
// than the file.
#include <cstddef>
#include <cstdint>

#include "zvmaf_zvmf_fuzz_file.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvmaf_zvmf_fuzz::FuzzFile file(data, size, zvmaf::zvmf::FileIO::FILE_TYPE_RECORDING);
  if (!file.Ok()) return 0;
  zvmaf::zvmf::DeMuxer demuxer;
  zvmaf::zvmf::DeMuxer::OpenParams params;
  params.filename = file.Path();
  params.stripFFmpegExtraData = size > 1 && (data[1] & 1) != 0;
  if (demuxer.Open(params) != zvmaf::STATUS_SUCCESS) return 0;
  // Every failed call moves on past at least one byte, so the loop ends at the end of file.
  for (size_t calls = 0; calls <= size + 2; ++calls) {
    zvmaf::zvmf::DeMuxer::Output out;
    if (demuxer.GetSample(out) == zvmaf::STATUS_EOS) break;
  }
  return 0;
}
