// zvmaf_input_probe: opens one input as the router and the player do (the demultiplexer
// factory, over the reader factory), in a program that links every transport statically but
// registers only the ones it is told to, and says which reader took the input.
//
//   zvmaf_input_probe [--register srt|rist|rtp|qvtp]... URL
//
// Prints "reader KIND" (file, socket, srt, rist, rtp, qvtp; "none" when FFmpeg opened the
// input alone) and exits 0, or prints "refused STATUS: TEXT" and exits 1.
#include <cstdio>
#include <cstring>
#include <string>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_factory.h"
#include "zvmaf/io/zvmaf_fileio_reader.h"
#include "zvmaf/io/zvmaf_socketio_reader.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader_factory.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_reader.h"
#include "zvmaf/librist/zvmaf_librist_reader_factory.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"

namespace {

struct Transport {
  const char* name;
  void (*registerReaders)();
};

const Transport kTransports[] = {
    {"srt", &zvmaf::kovisrt::RegisterReaders},
    {"rist", &zvmaf::librist::RegisterReaders},
    {"rtp", &zvmaf::prompeg::RegisterReaders},
    {"qvtp", &zvmaf::koviqvtp::RegisterReaders},
};

// The kind of reader the factory chose, by its class.
const char* ReaderKind(const zvmaf::Reader::Factory::OpenResult& result) {
  if (!result.newReader.HasObject()) return "none";
  if (result.As<zvmaf::FileIO::Reader>()) return "file";
  if (result.As<zvmaf::SocketIO::Reader>()) return "socket";
  if (result.As<zvmaf::kovisrt::Reader>()) return "srt";
  if (result.As<zvmaf::librist::Reader>()) return "rist";
  if (result.As<zvmaf::prompeg::Reader>()) return "rtp";
  if (result.As<zvmaf::koviqvtp::Reader>()) return "qvtp";
  return "unknown";
}

int Usage() {
  std::fprintf(stderr, "usage: zvmaf_input_probe [--register srt|rist|rtp|qvtp]... URL\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  for (; at + 1 < argc && std::strcmp(argv[at], "--register") == 0; at += 2) {
    const Transport* named = nullptr;
    for (const Transport& transport : kTransports) {
      if (std::strcmp(argv[at + 1], transport.name) == 0) named = &transport;
    }
    if (named == nullptr) return Usage();
    named->registerReaders();
  }
  if (at + 1 != argc) return Usage();

  using Factory = zvmaf::FFMPEG::DeMuxer::Factory;
  Factory::OpenParamsByURL params;
  params.url = argv[at];
  Factory::OpenResult result;
  const zvmaf::Status status = Factory::Create(result, params);
  if (status != zvmaf::STATUS_SUCCESS) {
    std::printf("refused %s: %s\n", zvmaf::StatusToCString(status), result.errorText.c_str());
    return 1;
  }
  std::printf("reader %s\n", ReaderKind(result.readerResult));
  std::fflush(stdout);
  result.deMuxer->Close();
  return 0;
}
