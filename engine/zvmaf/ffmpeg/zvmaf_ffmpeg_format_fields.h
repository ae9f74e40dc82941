// The program-table fields that the engine keeps beside an FFmpeg format context: the PAT
// version and acceptance sequence, PMT stream types and descriptors, and the read counters
// the demuxer advances. FFmpeg's own records keep the program tables private; the demuxer
// fills these from our PSI parser over the bytes it reads, the muxer sets the descriptors
// it wants written, and the structure dumps print them.
//
// The record hangs off the context's `opaque` pointer, which the engine uses for nothing
// else. Whoever creates a context attaches the record and detaches it before freeing the
// context. Contexts without a record read as all fields unset.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"

namespace zvmaf {
namespace FFMPEG {

struct StreamFields {
  // Above 0 when known.
  int32_t qv_pmt_stream_type = 0;
  std::string qv_pmt_stream_descriptor;
  int32_t qv_pmt_accept_seq = 0;
};

struct ProgramFields {
  std::string qv_pmt_program_descriptor;
  int32_t qv_pat_assert_seq = 0;
  int32_t qv_pmt_psi_version = -1;
  int32_t qv_pmt_assert_seq = 0;
  int32_t qv_pmt_accept_seq = 0;
};

class FormatFields {
 public:
  static constexpr uint32_t MAGIC = 'FFMP';

  FormatFields() = default;
  ~FormatFields();
  FormatFields(const FormatFields&) = delete;
  FormatFields& operator=(const FormatFields&) = delete;

  void CheckMagicOrDie() const;

  // The stream's (program's) fields, made on first use; streams are known by their index,
  // programs by their id.
  StreamFields& Stream(int index) { return streams_[index]; }
  ProgramFields& Program(int id) { return programs_[id]; }
  // Null when none were made.
  const StreamFields* FindStream(int index) const;
  const ProgramFields* FindProgram(int id) const;

  int64_t qv_seq_no = 0;
  int64_t qv_seq_no_alt = 0;
  uint64_t qv_seq_no_debug = 0;
  int64_t qv_max_pts_fix_packet_counter = 0;
  std::string qv_pmt_program_descriptor;
  // Negative before a PAT was seen.
  int32_t qv_pat_psi_version = -1;
  int32_t qv_pat_assert_seq = 0;
  int32_t qv_pat_accept_seq = 0;

 private:
  std::map<int, StreamFields> streams_;
  std::map<int, ProgramFields> programs_;
  uint32_t magic_ = MAGIC;
};

// The context's record, made when it has none; null for a null context. A context whose
// `opaque` holds anything but a record is a programming error and stops the process.
FormatFields* AttachFormatFields(AVFormatContext* context);
// The context's record, or null.
FormatFields* GetFormatFields(AVFormatContext* context);
const FormatFields* GetFormatFields(const AVFormatContext* context);
// Frees the record and clears `opaque`; nothing for a context without one.
void DetachFormatFields(AVFormatContext* context);

}  // namespace FFMPEG
}  // namespace zvmaf
