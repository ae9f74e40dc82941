// The player's one doorway to the components that open inputs and decode: the reader
// factory, the FFmpeg demultiplexer, the recording-format demultiplexer, the decoder driver
// and the video processor. The engine thread and the decoder services reach them only
// through these calls, so the rules of the player (retries, pacing, selection) stay apart from
// how each component is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/iostats/zvmaf_iostats_fwd.h"
#include "zvmaf/media/zvmaf_media_demuxer.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace player {

struct InputParams {
  std::string url;
  int32_t containerFormat = 0;
  int32_t probeSize = 2500000;
  int32_t analyzeDurationS = 20;
  int32_t scanAllPMTs = 1;
  media::DeMuxer::InterruptCB interruptCB;
  media::DeMuxer::ReadCB readCB;
  // For a live input: the same reads with a limit, and the silence after which the
  // demultiplexer hands out what it holds (media::DeMuxer::OpenParams).
  media::DeMuxer::TimedReadCB timedReadCB;
  int64_t idleFlushMS = 0;
  // What the reader behind the reads knows of a break before the bytes of the last one.
  media::DeMuxer::ReadBreakCB readBreakCB;
  // For an input read on demand: the samples the demultiplexer may read ahead
  // (FFMPEG::DeMuxer::OpenParams).
  int32_t readAheadSamples = 1;
  media::DeMuxer::SeekCB seekCB;
  SharedPointer<IOStats> ioStats;
  SharedPointer<Logger> logger;
};

// A reader for the URL by its scheme, through the reader factory, writing its own lines (an
// SRT caller's "no answer", a listener's refusal) to `logger`; a negative status when no
// reader serves it or it did not open. `failure` (may be null) then says why when a reader
// for the scheme exists and failed (the factory's text, the system's error for a file); it
// stays empty for a scheme no reader serves yet. `lastWord` (may be null) is set when no other
// open of the URL could do better: a file URL naming a directory or a socket. The reader may
// sleep in a read until its data comes: whoever makes `interruptCB` answer true then calls
// WakeReader.
int CreateInputReader(const std::string& url, const SharedPointer<IOStats>& ioStats,
                      const Reader::InterruptCallback& interruptCB, const SharedPointer<Logger>& logger,
                      SharedPointer<Reader>& out, std::string* failure = nullptr, bool* lastWord = nullptr);
// Why the file at `path` is no recording to read ("Is a directory", "Is not a regular file"
// for a pipe); empty when it is a file, or nothing that opens (the recording's reader says so).
std::string RecordingRefusal(const std::string& path);
// Whether only the engine's own readers serve the URL's scheme (srt://, rist://, qvtp://):
// when the reader fails, the demultiplexer is not asked.
bool IsEngineOnlyInput(const std::string& url);
int64_t ReadInput(Reader& reader, uint8_t* buffer, int64_t size);
// ReadInput waiting at most `waitMS` for data: 0 only when none came in that time.
int64_t ReadInputWithin(Reader& reader, uint8_t* buffer, int64_t size, int64_t waitMS);
int64_t SeekInput(Reader& reader, int64_t offset, int32_t whence);
// What the reader knows of a break before the bytes of its last read (Reader::BREAK_*).
uint32_t TakeInputBreak(Reader& reader);
// 1 socket input, 2 file input, -1 closed.
int32_t GetReaderType(Reader& reader);
bool IsReaderOpen(Reader& reader);
void CloseReader(Reader& reader);
// Wakes a read of `reader` that sleeps, so that it asks its interrupt query; any thread.
void WakeReader(Reader& reader);

// What the bytes of a transport stream hold, counted as they pass (FFMPEG::TransportScan):
// packets that begin a program table's section, and packets that begin a media (PES) packet.
class TransportCounts {
 public:
  TransportCounts();
  ~TransportCounts();
  TransportCounts(const TransportCounts&) = delete;
  TransportCounts& operator=(const TransportCounts&) = delete;

  void Feed(const uint8_t* data, size_t size);
  uint64_t TableStarts() const;
  uint64_t MediaStarts() const;

 private:
  class Scan;
  std::unique_ptr<Scan> scan_;
};

// FFmpeg's own warnings and errors also go to `logger` (every URL in them masked) until it is
// removed again, so the operator's log of an open player shows why its input failed.
void AddFFmpegLogger(const SharedPointer<Logger>& logger);
void RemoveFFmpegLogger(const SharedPointer<Logger>& logger);

// The FFmpeg demultiplexer: through the read and seek callbacks when given, else it opens
// the URL itself (it refuses srt://, rist:// and qvtp://, which only their readers open).
int CreateFFmpegDeMuxer(const InputParams& params, SharedPointer<media::DeMuxer>& out);
// The recording-format demultiplexer over the file at `path`.
int CreateRecordingDeMuxer(const std::string& path, const InputParams& params,
                           SharedPointer<media::DeMuxer>& out);

// The decoder driver in player mode.
class DecoderDriver {
 public:
  struct InitParams {
    std::string decoderName;
    int32_t deviceID = -1;
    SharedPointer<Logger> logger;
    SharedPointer<IOStats> decoderStats;
  };
  virtual ~DecoderDriver() = default;
  virtual int Process(const media::Sample& sample) = 0;
  // STATUS_NO_OUTPUT when nothing is waiting.
  virtual int GetOutput(media::Sample& out) = 0;
  virtual int CreateFilter(const media::Sample::Desc& desc) = 0;
  virtual void Reset() = 0;
  // As Reset, but what the decoders hold back (pictures kept for reordering) comes out through
  // GetOutput first.
  virtual int Drain() = 0;
  // What the video decoder holds back, as far as nothing still to come is shown before it,
  // comes out through GetOutput, and it goes on decoding its stream where it was
  // (FFMPEG::DeCoder::Driver::DrainInPlace); STATUS_NOTHING_TO_DO when it held nothing to give
  // out or cannot, STATUS_INTERRUPTED once `abandon` answered true. `provisional`: a picture
  // whose rest had not come yet, decoded by the drain alone (as there).
  virtual int DrainInPlace(const std::function<bool()>& abandon, const media::Sample& provisional) = 0;
  // Whether the video decoder keeps what a drain in place needs (a live input's alone).
  virtual void KeepForDrainInPlace(bool keep) = 0;
};
int CreateDecoderDriver(const DecoderDriver::InitParams& params, SharedPointer<DecoderDriver>& out);
// Whether the demultiplexer found packets of the input missing around the compressed sample
// (the transport stream's continuity count skipped there).
bool LostPacketsWithin(const media::Sample& sample);
// Loads FFmpeg's filter library, which the sound's conversion needs at the first decoded sound
// and which takes tens of milliseconds to load; done once per process, later calls return at once.
void LoadFilterLibrary();

// The video filter graph that converts decoded pictures to the requested format
// (deinterlacing what is flagged interlaced when asked to).
class PictureConverter {
 public:
  struct Params {
    int32_t inputPixelFormat = 0;
    int32_t width = -1;
    int32_t height = -1;
    int32_t aspectWidth = -1;
    int32_t aspectHeight = -1;
    int32_t outputPixelFormat = 0;  // 0: keep
    bool deinterlace = true;
    // Takes the conversion's set-up at the debugging level.
    SharedPointer<Logger> logger;
  };
  virtual ~PictureConverter() = default;
  virtual int Process(const media::Sample& picture) = 0;
  virtual int GetOutput(media::Sample& out) = 0;
  // Ends the input: what the conversion holds back (a deinterlacer looks a picture ahead)
  // comes out through GetOutput. The converter takes no picture after it.
  virtual int Drain() = 0;
};
int CreatePictureConverter(const PictureConverter::Params& params, SharedPointer<PictureConverter>& out);

}  // namespace player
}  // namespace zvmaf
