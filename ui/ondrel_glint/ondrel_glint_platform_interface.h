// OndrelGlintPlatform: the platform interface of the player plugin, the one door through
// which the UI calls the host API. Its instance is made on first use (an OndrelGlintMessor,
// which forwards every call to the host-API client) and lives as long as the process.
//
// PlatformInterface is the common base of plugins' platform interfaces: an implementation
// proves itself legitimate with the token of the interface it implements.
#pragma once

#include <cstdint>
#include <string>

#include "ondrel_glint/ondrel_future.h"

namespace ondrel_glint {

class PlatformInterface {
 public:
  virtual ~PlatformInterface();

 protected:
  explicit PlatformInterface(const void* token);
  // True when instance was made with token.
  static bool Verify(const PlatformInterface& instance, const void* token) { return instance.token_ == token; }

 private:
  const void* token_;
};

class OndrelGlintPlatform : public PlatformInterface {
 public:
  // The one instance, made on first use.
  static OndrelGlintPlatform& instance();

  virtual Future<int64_t> initialize() = 0;
  virtual Future<int64_t> open(const std::string& url, const std::string& decoderName, int64_t deviceID) = 0;
  virtual Future<int64_t> close(int64_t pID) = 0;
  virtual Future<int64_t> start(int64_t pID) = 0;
  virtual Future<int64_t> stop(int64_t pID) = 0;
  virtual Future<int64_t> getState(int64_t pID) = 0;
  virtual Future<int64_t> resetSRTStats(int64_t pID) = 0;
  virtual Future<int64_t> resetIOStats(int64_t pID, int64_t node) = 0;
  virtual Future<std::string> getIOStats(int64_t pID, int64_t node) = 0;
  virtual Future<int64_t> resetPipeLineIOStats(int64_t pID) = 0;
  virtual Future<int64_t> setProgramNumber(int64_t pID, int64_t sNum) = 0;
  virtual Future<int64_t> setAudioStreamID(int64_t pID, int64_t programNum, int64_t sID) = 0;
  virtual Future<int64_t> setVolume(int64_t pID, int64_t vol) = 0;
  virtual Future<int64_t> setLatency(int64_t pID, int64_t lat) = 0;
  virtual Future<int64_t> setNoAudio(int64_t pID, bool audio) = 0;
  virtual Future<int64_t> getLinkRate() = 0;
  virtual Future<int64_t> getMemoryUsage() = 0;
  virtual Future<int64_t> getCPUUsage() = 0;
  virtual Future<int64_t> getAvgRenderTime(int64_t pID) = 0;
  // The player's next picture is told as a first frame again.
  virtual Future<int64_t> rearmFirstFrame(int64_t pID) = 0;
  virtual Future<void> shutdownApp() = 0;

 protected:
  OndrelGlintPlatform();

 private:
  static const void* Token();
};

}  // namespace ondrel_glint
