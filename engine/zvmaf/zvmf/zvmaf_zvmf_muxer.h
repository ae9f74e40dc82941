// zvmaf::zvmf::Muxer: writes a recording, one packet per PAT, PMT or media sample given,
// with the sample's description, payload and metadata in the packet's parts. Beside it, each
// only when its path is given: a text report of every sample, an index file of one entry
// per media sample (pointing at that sample's packet), a seek index side file and a PMT
// index side file. The side files are written when the recording ends (Finish or Close) and,
// with a write interval, also whenever that much time has passed on the given clock.
//
// No thread of its own: every call runs on the caller's thread under the muxer's mutex.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_io.h"

namespace zvmaf {
namespace zvmf {

class SeekIndex;

class Muxer : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'QVMX';

  class OpenParams {
   public:
    static constexpr uint32_t MAGIC = Muxer::MAGIC;
    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams();
    void ConstructorInit() const;

    std::string filename;
    // Put each sample's metadata into part 3.
    bool writeMetaData = true;
    // Leave the FFmpeg extradata entries out of the written metadata.
    bool stripFFmpegExtraData = false;
    // Empty: no such companion.
    std::string reportFilename;
    std::string indexFilename;
    std::string seekIndexFilename;
    std::string pmtIndexFilename;
    // Milliseconds between rewrites of the side files; 0: only at the end.
    int64_t indexWriteInterval = 0;
    // Not a valid UUID: each file gets a random one of its own.
    std::string uuid;
    // While it answers true, writes fail with STATUS_INTERRUPTED.
    FileIO::InterruptCB interruptCallback;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  // An open muxer, or an empty handle and the failure. `clock` times the side files'
  // rewrites (the steady clock when empty).
  static Status Create(SharedPointer<Muxer>& out, const OpenParams& params,
                       const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  static Status Create(SharedPointer<Muxer>& out, const std::string& filename, const std::string& reportFilename,
                       const std::string& indexFilename);
  // A null pointer leaves its path empty.
  static Status Create(SharedPointer<Muxer>& out, const char* filename, const char* reportFilename,
                       const char* indexFilename);

  explicit Muxer(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~Muxer();

  // Closes what is open, then opens the recording and its companions; a failure leaves the
  // muxer closed. A PMT index that cannot be opened is logged and does not fail the open.
  Status Open(const OpenParams& params);
  // One packet for a PAT, PMT or media sample: 0, -1000 when not open, -12 for an empty
  // handle, -1 for a table that cannot be converted, -1003 for any other kind of sample,
  // or the failed write's status. A failed Mux leaves the muxer open for the next one.
  Status Mux(const media::Sample& sample);
  // Writes the side files; the recording and index file stay open for more packets.
  Status Finish();
  // Null when not open or without a seek index.
  SeekIndex* GetSeekIndex();
  // Finishes first when the recording is still being written.
  Status Close();
  // The caller holds mutex_.
  Status CloseActual();

 private:
  Mutex mutex_;
  SharedPointer<Clock> clock_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmf
}  // namespace zvmaf
