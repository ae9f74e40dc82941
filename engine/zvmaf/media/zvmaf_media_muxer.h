// zvmaf::media::Muxer: the interface of the engine's multiplexers (the FFmpeg multiplexer
// writes transport and program streams, MP4, HLS, DASH and other containers to files and
// network outputs; the router's outputs drive it). A caller opens an implementation with
// OpenParams, adds one stream per elementary stream (AddStreamParams, getting a stream
// handle back), starts it, hands it samples and closes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_bitrate_tracker.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_programid.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

class Muxer {
 public:
  static constexpr uint32_t MAGIC = 'MUXR';

  using WriteCB = std::function<int64_t(const uint8_t* data, int64_t size)>;
  using SeekCB = std::function<int64_t(int64_t offset, int32_t whence)>;
  using InterruptCB = std::function<bool()>;

  // The record base: the 'MUXR' check of every record's construction and destruction.
  class Record {
   public:
    static constexpr uint32_t MAGIC = 'MUXR';
    Record() { ConstructorInit(); }
    Record(const Record& other) = default;
    Record& operator=(const Record& other) = default;
    virtual ~Record();
    void ConstructorInit() const;

   private:
    uint32_t magic_ = MAGIC;
  };

  class HLSConfig : public Record {
   public:
    uint32_t playListType = 'LIVE';  // 'LIVE', 'EVNT' or 'VOD\0'
    int64_t playListMaxNumSegments = -1;
    bool playListDiscontinuityStart = false;
    bool playListOmitEndList = false;
    bool playListAddProgramDateTime = true;
    bool playListUseIndependentSegments = true;
    bool segmentUseSingleFile = true;
    int32_t segmentUseTempFile = 0;  // a TriState
    uint32_t segmentFormat = 'M2TS';  // 'M2TS' or 'FM@4'
    uint32_t segmentStrategy = 'TARG';  // 'TIME', 'SIZE' or 'TARG'
    int64_t segmentMaxSize = -1;
    bool segmentDeleteUnref = true;
    int64_t segmentDeleteThreshold = 1;
    uint32_t segmentSequence = 'CNTR';  // 'CNTR', 'EPOC' or 'DATE'
    int64_t segmentSequenceStartCounter = 0;
    bool httpPersistent = false;
    std::string httpUserAgent;
    std::string httpHeaders;
    bool ignoreIOErrors = false;
  };

  class DASHConfig : public Record {
   public:
    int64_t manifestMaxNumSegments = -1;
    bool segmentUseSingleFile = false;
    uint32_t segmentFormat = 'AUTO';  // 'AUTO', 'WEBM' or 'M@4\0'
    int64_t segmentDurationMS = 2000;
    int64_t segmentDeleteThreshold = 5;
    bool segmentEnableStreamingMode = false;
    bool segmentEnableIndexCorrection = true;
    bool segmentUseGlobalSIDX = false;
    bool segmentEnableHLS = false;
    bool segmentEnableLHLS = false;
  };

  class MP4Config : public Record {
   public:
    uint32_t moovFragmentor = 0;  // 'NONE', 'KEYF' or 'ROBU'
  };

  class OpenParams : public Record {
   public:
    ProgramID programID;
    int32_t streamType = 0;
    uint32_t formatSubType = 0;
    std::string title;
    std::string providerName;
    std::string serviceName;
    std::string url;
    int64_t maxDelayMS = -1;
    HLSConfig hlsConfig;
    DASHConfig dashConfig;
    MP4Config mp4Config;
    // TriStates: 1 forces interleaved writing (the time-stamp fixer), 2 direct writing (off).
    int32_t interleave = 0;
    int32_t tsFixer = 0;
    WriteCB writeCB;
    SeekCB seekCB;
    InterruptCB interruptCB;
    SharedPointer<BitRateTracker> bitRateTracker;
    SharedPointer<Logger> logger;
  };

  class AddStreamParams : public Record {
   public:
    AddStreamParams();
    Sample::Desc mediaDesc;
    std::string tsProgramDescriptor;
    proto::TSStreamDescriptor tsStreamDescriptor;
    std::string ffmpegExtraData;
    // Below 1: the PID of the description's program id.
    int32_t outputPID = -1;

    void ToString(std::string& out) const;
    std::string ToString() const;
  };

  // One stream of a multiplexer.
  class Stream {
   public:
    static constexpr uint32_t MAGIC = 'MUXR';
    virtual ~Stream() = 0;
    virtual const Sample::Desc& GetSampleDesc() const = 0;
    virtual const std::string& GetTSProgramDescriptor() const;
    virtual const proto::TSStreamDescriptor& GetTSStreamDescriptor() const;

   protected:
    Stream() = default;

   private:
    uint32_t magic_ = MAGIC;
  };

  virtual ~Muxer() = 0;

  // Streams cannot be added once started; STATUS_UNOPENED when not open.
  virtual Status AddStream(Stream** streamHandle, const AddStreamParams& params) = 0;
  // With *streamHandle null the first stream, else the one after it; false (and null) past
  // the last.
  virtual bool GetNextStreamHandle(Stream** streamHandle) = 0;
  // STATUS_BUSY when started already.
  virtual Status Start() = 0;
  virtual Status MuxStream(Stream* streamHandle, const Sample& sample) = 0;
  virtual Status CloseActual() = 0;

  Status Close() { return CloseActual(); }
  // The first stream whose description matches on program id, media type and subtype.
  bool GetStreamHandle(Stream** streamHandle, const Sample::Desc& desc);
  bool FindStreamHandle(Stream** streamHandle, const Sample::Desc& desc) { return GetStreamHandle(streamHandle, desc); }
  // STATUS_UNSUPPORTED_MEDIA_TYPE without a description, STATUS_UNKNOWN_STREAM when no
  // stream matches.
  Status MuxStream(const Sample& sample);

  // The name of a container-variant code; "UNKOWN FIXME!!!!" for a code without one.
  static const char* FormatName(uint32_t code);

 protected:
  Muxer() = default;

 private:
  uint32_t magic_ = MAGIC;
};

}  // namespace media
}  // namespace zvmaf
