// Transport-stream bytes through the program-table parser and the PMT rewriter: any input
// gives statuses, never a crash or a read outside the bytes, and the chunking changes nothing
// of where the parser finds the tables changing nor of the breaks its PES tracker gives each
// PES. A third parser is told breaks and an end of input at the cut, as a live input's are, and
// the PES begun before the cut are asked for as FFmpeg hands them out there: the rest kept of
// one cut holds no more bytes than came after the cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_psi.h"
#include "zvmaf/media/zvmaf_media_input_break.h"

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
  zvmaf::FFMPEG::PSIParser told;
  told.Feed(data, cut);
  told.PES().TellEndOfInput();
  std::set<int32_t> cutPIDs;
  for (size_t at = 0; at + 188 <= cut; ++at) {
    if (data[at] != 0x47 || (data[at + 1] & 0x40) == 0) continue;
    const int32_t pid = ((data[at + 1] & 0x1F) << 8) | data[at + 2];
    bool handedOutCut = false;
    (void)told.PES().TakeBreaks(pid, static_cast<int64_t>(at), &handedOutCut);
    if (handedOutCut) cutPIDs.insert(pid);
  }
  told.PES().TellBreaks({size > 1 ? static_cast<uint32_t>(data[1]) : 0u, size > 2 ? data[2] * 10u : 0u});
  told.Feed(data + cut, size - cut);
  for (const int32_t pid : cutPIDs) {
    std::string rest;
    (void)told.PES().TakeRest(pid, rest);
    if (rest.size() > size - cut) std::abort();
  }
  for (size_t at = 0; at + 188 <= size; ++at) {
    if (data[at] != 0x47 || (data[at + 1] & 0x40) == 0) continue;
    const int32_t pid = ((data[at + 1] & 0x1F) << 8) | data[at + 2];
    if (!(parser.PES().TakeBreaks(pid, static_cast<int64_t>(at)) == split.PES().TakeBreaks(pid, static_cast<int64_t>(at)))) {
      std::abort();
    }
    (void)told.PES().TakeBreaks(pid, static_cast<int64_t>(at));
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
