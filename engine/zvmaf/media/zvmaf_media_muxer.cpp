// The multiplexer interface's shared operations, record checks and the add-stream dump.
#include "zvmaf/media/zvmaf_media_muxer.h"

#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace media {

Muxer::Record::~Record() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Muxer::Record::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

Muxer::~Muxer() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// The destructor is pure virtual but still needs this body, because the destructor of every
// derived stream calls it.
Muxer::Stream::~Stream() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// The default for a stream type that does not override it. The string is allocated once and never
// freed, so the returned reference stays valid even while other statics are destroyed at exit.
const std::string& Muxer::Stream::GetTSProgramDescriptor() const {
  static const std::string* const empty = new std::string();
  return *empty;
}

const proto::TSStreamDescriptor& Muxer::Stream::GetTSStreamDescriptor() const {
  static const proto::TSStreamDescriptor empty;
  return empty;
}

Muxer::AddStreamParams::AddStreamParams() { tsStreamDescriptor.Clear(); }

bool Muxer::GetStreamHandle(Stream** streamHandle, const Sample::Desc& desc) {
  ZVMAF_ASSERT(streamHandle != NULL);
  *streamHandle = nullptr;
  // The output handle doubles as the cursor: null asks for the first stream, and each later call
  // moves on from the one just compared. When nothing matches, the caller is left with the null
  // that ended the walk.
  while (GetNextStreamHandle(streamHandle)) {
    ZVMAF_ASSERT(*streamHandle != NULL);
    if (desc.IsEqualProgramIDAndMediaTypeSubType((*streamHandle)->GetSampleDesc())) return true;
  }
  return false;
}

Status Muxer::MuxStream(const Sample& sample) {
  const Sample::Desc* desc = sample.GetSampleDesc();
  if (desc == nullptr) return STATUS_UNSUPPORTED_MEDIA_TYPE;
  Stream* stream = nullptr;
  // The lookup runs for each sample, so its cost grows with the number of streams. A caller that
  // already holds the handle can use the other overload directly.
  if (!GetStreamHandle(&stream, *desc)) return STATUS_UNKNOWN_STREAM;
  return MuxStream(stream, sample);
}

const char* Muxer::FormatName(uint32_t code) {
  // The codes are four-character constants, and shorter names are padded with a zero byte. 'DVD\0'
  // and 'DVD1' are therefore different values with separate names.
  switch (code) {
    case 0: return "UNSET";
    case 'M2TS': return "MPEG2TS-M2TS";
    case 'DVD\0': return "MPEG2PS-DVD";
    case 'DVD1': return "MPEG2PS-DVD1";
    case 'VCD\0': return "MPEG2PS-VCD";
    case 'SVCD': return "MPEG2PS-SVCD";
    case 'VOB\0': return "MPEG2PS-VOB";
    case 'IPOD': return "MP4-IPOD";
    case 'PSP\0': return "MP4-PSP";
    default: return "UNKOWN FIXME!!!!";
  }
}

// Replaces whatever out held before. The extra-data section appears only when there is some.
void Muxer::AddStreamParams::ToString(std::string& out) const {
  out = "ZVMAF Media Muxer Add Stream Parameters:\nMedia Description:\n";
  out += mediaDesc.GetDebugString();
  // The program descriptors are printed as text up to their first zero byte.
  const std::string programText(tsProgramDescriptor.c_str(), std::strlen(tsProgramDescriptor.c_str()));
  out += "MPEG2 Program Descriptors: " + programText + "\nMPEG2 Stream Descriptors:\n";
  out += tsStreamDescriptor.DebugString();
  if (!ffmpegExtraData.empty()) {
    out += "FFMPEGExtraData:\n";
    out += String::PrintBinaryData(ffmpegExtraData, String::PrintBinaryParams());
    out += "\n";
  }
}

std::string Muxer::AddStreamParams::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

}  // namespace media
}  // namespace zvmaf
