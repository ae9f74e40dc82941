// Transport-stream bytes through the program-table parser and the PMT rewriter: any input
// gives statuses, never a crash or a read outside the bytes, and the chunking changes nothing
// of where the parser finds the tables changing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_psi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zvmaf::FFMPEG::PSIParser parser;
  // Two chunkings: whole, and split where the first byte says.
  parser.Feed(data, size);
  zvmaf::FFMPEG::PSIParser split;
  const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  split.Feed(data, cut);
  split.Feed(data + cut, size - cut);
  if (parser.GetTableChangeEnd() != split.GetTableChangeEnd() || parser.GetTableChangeEnd() > size ||
      parser.GetPESOpenAtTableChange().size() != split.GetPESOpenAtTableChange().size()) {
    std::abort();
  }

  zvmaf::FFMPEG::PMTRewriter rewriter;
  zvmaf::FFMPEG::PMTStreamOverride change;
  change.streamType = 0x15;
  change.replaceDescriptors = true;
  change.descriptors = "\x05\x04KLVA";
  for (const auto& program : parser.GetProgramMaps()) {
    rewriter.SetProgramDescriptors(program.first, "\x05\x04KLVA");
    for (const auto& stream : program.second.streams) rewriter.SetStream(stream.pid, change);
  }
  std::string out;
  rewriter.Process(data, cut, out);
  rewriter.Process(data + cut, size - cut, out);
  rewriter.Flush(out);
  return 0;
}
