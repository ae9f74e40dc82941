// zvmaf::player::Engine: one player. Given a stream URL and its parameters it builds a
// private set of worker services (video and audio decoder services, a data decoder service,
// an audio service, a video service with its picture render service, the player clock and
// the queues between them) and runs an engine thread that reads the input and feeds the
// decoders. Pictures and KLV text leave through the sample callback, program tables through
// the program-information callback, every line through the logger.
//
// Every public operation holds the engine's mutex for its whole run; operations on an engine
// without an open implementation answer STATUS_UNOPENED (or a neutral value for queries).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "zvmaf/audioio/zvmaf_audioio_mixer.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/media/zvmaf_media_proto_fwd.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace iostats {
namespace proto {
class IOStats;
class PipeLine;
}  // namespace proto
}  // namespace iostats

namespace player {

// The integrity value of the engine's own classes.
constexpr uint32_t kEngineMagic = 0x57695D9C;

class Engine : private NonCopyable {
 public:
  static constexpr int32_t STREAM_MODE_AUTO = -1;
  static constexpr int32_t STREAM_MODE_LIVE = 1;
  static constexpr int32_t STREAM_MODE_ON_DEMAND = 2;

  class ProgramMapInfo {
   public:
    ProgramMapInfo() = default;
    ProgramMapInfo(const ProgramMapInfo& other);
    ProgramMapInfo& operator=(const ProgramMapInfo& other);
    ~ProgramMapInfo();

    media::PMT pmt;
    int32_t selectedAudioStreamID = -1;
    int32_t selectedVideoStreamID = -1;
    uint32_t magic_ = kEngineMagic;
  };

  class ProgramAssociationInfo {
   public:
    ProgramAssociationInfo();
    ProgramAssociationInfo(const ProgramAssociationInfo& other);
    ProgramAssociationInfo& operator=(const ProgramAssociationInfo& other);
    ~ProgramAssociationInfo();

    // Made with the record and never null; copies copy it. Held apart so that this header
    // needs only the schema's names.
    std::unique_ptr<media::proto::PAT> pat;
    std::list<SharedPointer<ProgramMapInfo>> programMapInfos;
    int32_t selectedProgramNumber = -1;
    uint32_t magic_ = kEngineMagic;
  };

  using SampleCallback = std::function<void(const media::Sample& sample)>;
  using ProgramInfoCallback = std::function<void(const ProgramAssociationInfo& info)>;

  class OpenParams {
   public:
    OpenParams() = default;
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams();

    std::string url;
    std::string decoderName;
    int32_t deviceID = -1;
    bool noAudio = false;
    int32_t containerFormat = 0;
    int32_t streamMode = STREAM_MODE_AUTO;
    int32_t probeSize = 2500000;
    float analyzeDuration = 20.0f;
    int32_t scanAllPMTs = 1;
    SampleCallback renderVideoCB;
    int32_t pictureFormat = 0;
    bool deinterlace = true;
    SharedPointer<audioio::Mixer> audioMixer;
    ProgramInfoCallback programInfoCB;
    SharedPointer<Logger> logger;
    // The time source of the player's clock, pacing and timers; the steady clock when empty.
    SharedPointer<::zvmaf::Clock> timeSource;
    uint32_t magic_ = kEngineMagic;
  };

  class PIMPL;

  static int Create(SharedPointer<Engine>& out);
  static int Create(SharedPointer<Engine>& out, const OpenParams& params);

  Engine();
  virtual ~Engine();

  virtual int Open(const OpenParams& params);
  virtual int Close();
  virtual int Start();
  virtual int Stop();
  virtual int Pause();
  virtual int UnPause();

  int32_t GetState();
  int SetVolume(int32_t volume);
  int32_t GetVolume();
  int Mute();
  int UnMute();
  bool GetMute();
  int SetLatency(uint32_t latencyMS);
  uint32_t GetLatency();
  int SetNoAudio(bool noAudio);

  int SetProgramNumber(int32_t programNumber);
  int SetVideoStreamID(int32_t programNumber, int32_t streamID);
  int SetVideoStreamID(int32_t streamID);
  int SetAudioStreamID(int32_t programNumber, int32_t streamID);
  int SetAudioStreamID(int32_t streamID);
  int GetProgramAssociationInfo(ProgramAssociationInfo& out);

  int ClearInputSRTStats();
  int ClearInputStats();
  int ClearIOStats(int32_t nodeID);
  int ClearPipeLineIOStats();
  int GetInputStats(iostats::proto::IOStats& out);
  int GetIOStats(iostats::proto::IOStats& out, int32_t nodeID);
  int GetPipeLineIOStats(iostats::proto::PipeLine& out);

 private:
  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  // Loads FFmpeg's filter library beside the open, so that the first sound does not wait for it
  // (the picture would start a moment ahead of it); joined when the engine goes.
  std::thread filterLoad_;
  uint32_t magic_ = kEngineMagic;
};

// 1 live, 2 on-demand, -1 for an empty text, by the URL's scheme.
int32_t ClassifyStreamMode(const std::string& url);
// Whether a server reads the URL out on demand (http(s), hls, ftp, rtmp): an input that may
// be away for a while and come back, unlike a file or a scheme nobody serves.
bool IsServedOnDemand(const std::string& url);

}  // namespace player
}  // namespace zvmaf
