// zvmaf::zvmf::DeMuxer: turns a recording back into the engine's samples. One GetSample
// reads packets until one yields a PAT, a PMT or a media sample (packets it cannot use are
// logged and passed over in the same call) and hands it out with its description, payload
// and, on request, metadata. The payload is read straight into a 128-byte-aligned buffer
// that the sample then owns; it outlives the demuxer.
//
// No thread of its own: every call runs on the caller's thread under the object's mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_io.h"

namespace zvmaf {
namespace zvmf {

class DeMuxer : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'QVMX';

  class OpenParams {
   public:
    static constexpr uint32_t MAGIC = DeMuxer::MAGIC;
    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams();
    void ConstructorInit() const;

    std::string filename;
    // Attach part 3's metadata to the samples.
    bool loadMetaData = true;
    // Then drop its FFmpeg extradata entries.
    bool stripFFmpegExtraData = false;
    // While it answers true, reads fail with STATUS_INTERRUPTED.
    FileIO::InterruptCB interruptCallback;
    uint32_t magic_ = MAGIC;
  };

  class Output {
   public:
    static constexpr uint32_t MAGIC = DeMuxer::MAGIC;
    Output() { ConstructorInit(); }
    ~Output();
    void ConstructorInit() const;
    void Clear();

    media::Sample sample;
    // The header CRC of the packet that gave the sample.
    uint32_t packetHeaderCRC = 0;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  DeMuxer();
  ~DeMuxer();
  void ConstructorInit() const;

  // Closes what is open and opens the recording: the file input's status (-1004, -8) or the
  // header check's (-8, -1003, -1013).
  Status Open(const OpenParams& params);
  // The next usable sample: 0, -9 at the end, -1000 when not open, or the failed packet's
  // status (-1003 framing, -13 part CRC, -8, -7, -2000); after a failed packet the next
  // call resynchronises behind its header.
  Status GetSample(Output& output);
  Status Seek(int64_t offset, int whence);
  // Where the next packet search starts; -1 when not open.
  int64_t Tell();
  // The header read at open; null when not open. Valid until the demuxer closes.
  const FileIO::FileHeader* GetFileHeader();
  Status Close();
  // The caller holds mutex_.
  Status CloseActual();

 private:
  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmf
}  // namespace zvmaf
