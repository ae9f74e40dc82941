// OndrelGlintMessor: the implementation of OndrelGlintPlatform. It owns one host-API client
// (default messenger, no channel suffix) and hands each call to it unchanged.
#pragma once

#include "ondrel_glint/ondrel_glint_platform_interface.h"
#include "ondrel_glint/src/messages.g.h"

namespace ondrel_glint {

// Each override returns the client's future as it is: the client sends the arguments over a
// channel, turns the reply into a value or an exception, and settles the future with it. No
// argument is checked here, and a failed reply reaches the caller as the future's error, not as a
// throw from these methods. OndrelGlintPlatform::instance() builds the object and keeps it for the
// life of the process.
class OndrelGlintMessor : public OndrelGlintPlatform {
 public:
  // Defined in the platform interface's source file, beside the instance() that calls it.
  OndrelGlintMessor();

  Future<int64_t> initialize() override { return api_.initialize(); }
  Future<int64_t> open(const std::string& url, const std::string& decoderName, int64_t deviceID) override {
    return api_.open(url, decoderName, deviceID);
  }
  Future<int64_t> close(int64_t pID) override { return api_.close(pID); }
  Future<int64_t> start(int64_t pID) override { return api_.start(pID); }
  Future<int64_t> stop(int64_t pID) override { return api_.stop(pID); }
  Future<int64_t> getState(int64_t pID) override { return api_.getState(pID); }
  Future<int64_t> resetSRTStats(int64_t pID) override { return api_.resetSRTStats(pID); }
  Future<int64_t> resetIOStats(int64_t pID, int64_t node) override { return api_.resetIOStats(pID, node); }
  // The one call whose future carries text; a result of any other type fails it.
  Future<std::string> getIOStats(int64_t pID, int64_t node) override { return api_.getIOStats(pID, node); }
  Future<int64_t> resetPipeLineIOStats(int64_t pID) override { return api_.resetPipeLineIOStats(pID); }
  Future<int64_t> setProgramNumber(int64_t pID, int64_t sNum) override { return api_.setProgramNumber(pID, sNum); }
  Future<int64_t> setAudioStreamID(int64_t pID, int64_t programNum, int64_t sID) override {
    return api_.setAudioStreamID(pID, programNum, sID);
  }
  Future<int64_t> setVolume(int64_t pID, int64_t vol) override { return api_.setVolume(pID, vol); }
  Future<int64_t> setLatency(int64_t pID, int64_t lat) override { return api_.setLatency(pID, lat); }
  Future<int64_t> setNoAudio(int64_t pID, bool audio) override { return api_.setNoAudio(pID, audio); }
  Future<int64_t> getLinkRate() override { return api_.getLinkRate(); }
  Future<int64_t> getMemoryUsage() override { return api_.getMemoryUsage(); }
  Future<int64_t> getCPUUsage() override { return api_.getCPUUsage(); }
  Future<int64_t> getAvgRenderTime(int64_t pID) override { return api_.getAvgRenderTime(pID); }
  Future<int64_t> rearmFirstFrame(int64_t pID) override { return api_.rearmFirstFrame(pID); }
  Future<void> shutdownApp() override { return api_.shutdownApp(); }

  const OndrelVideoPlayerApi& api() const { return api_; }

 private:
  // Without a messenger of its own the client looks up the default one on each call, so this
  // object may be built before that is set; a call made too early fails with channel-error.
  OndrelVideoPlayerApi api_;
};

}  // namespace ondrel_glint
