// zvmaf::zviorouter::FilePassSequence: which bytes of the demuxer's reads of a local TS file
// the pass-through sends. FFmpeg reads such a file out of order while it opens it (the start
// while it probes, the end for the duration, the start again when it plays from there) and
// again at each loop (the start while it looks for the first key frame, then from that frame
// on); the outputs take the file's bytes once a pass, in order, from the file's first byte.
//
// A read's bytes go out only where they carry on from the last byte sent: what lies before it
// was read again, and a read beyond it (the end read for the duration) would leave a hole.
// A pass starts over at the file's first byte only once the last pass reached the file's end
// and the demuxer handed out a sample since that pass began: a read of the start while the
// demuxer opens the file is part of its probe, not a new pass.
//
// Used on the demuxer's thread alone.
#pragma once

#include <cstdint>

namespace zvmaf {
namespace zviorouter {

class FilePassSequence {
 public:
  struct Range {
    int64_t skip = 0;   // bytes at the read's start not to send
    int64_t count = 0;  // bytes after them to send
  };

  // The demuxer opens the file again (a restarted input): the next pass starts at the start.
  void Restart();
  // A sample the demuxer handed out.
  void SampleHandedOut() { played_ = true; }
  // The part of the read of `size` bytes at `offset` (negative when not known: all of it goes
  // out) that goes out; `fileSize` is the file's
  // size now (negative when unknown: the pass then ends where a read at the start comes).
  Range Take(int64_t offset, int64_t size, int64_t fileSize);
  // The next byte of the file the pass owes.
  int64_t End() const { return end_; }

 private:
  int64_t end_ = 0;
  bool started_ = false;
  bool played_ = false;
};

}  // namespace zviorouter
}  // namespace zvmaf
