// The engine library's exported C interface. Loading the library runs the engine's start-up
// (the load-time construction of zvmaf/common) in whatever host loads it. No C++ exception
// leaves an export: each one catches, logs to standard error and answers -1 or NULL.
#include "zvmaf_windows_ondrel_dll.h"

#include <exception>
#include <new>

#include "zvmaf/audioio/zvmaf_audioio_mixer.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_globals.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace {

zvmaf::SharedPointer<zvmaf::audioio::Mixer> playerAudioMixer;

void ReportException(const char* function, const char* what) {
  ZVMAF_ERROR_PRINTF_IN(function, "Exception: %s\n", what);
}

// Runs `body`; an escaping exception is reported and becomes `failed`.
template <typename Result, typename Body>
Result Guarded(const char* function, Result failed, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    ReportException(function, e.what());
  } catch (...) {
    ReportException(function, "unknown");
  }
  return failed;
}

template <typename Body>
void GuardedVoid(const char* function, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ReportException(function, e.what());
  } catch (...) {
    ReportException(function, "unknown");
  }
}

}  // namespace

extern "C" {

int32_t ZVMAFInitialize(void) {
  return Guarded(__func__, -1, [&]() -> int32_t {
    int status = zvmaf::InitializeActual(nullptr, 1);
    if (status != zvmaf::STATUS_SUCCESS) {
      return status;
    }
    playerAudioMixer.reset(new zvmaf::audioio::Mixer());
    ZVMAF_ASSERT_TEXT(playerAudioMixer.HasObject(), "playerAudioMixer.HasObject()");
    zvmaf::audioio::Mixer::InitParams initParams;
    initParams.samplerate = 48000;
    status = playerAudioMixer->Init(initParams);
    if (status == zvmaf::STATUS_SUCCESS) {
      status = playerAudioMixer->Start();
    }
    return status;
  });
}

const char* ZVMAFStatusToString(int32_t status) {
  return zvmaf::StatusToCString(static_cast<zvmaf::Status>(status));
}

ZVMAFPlayer* ZVMAFOpenPlayer(const ZVMAFOpenPlayerParams*) { return nullptr; }
int32_t ZVMAFClosePlayer(ZVMAFPlayer*) { return 0; }
int32_t ZVMAFStartPlayer(ZVMAFPlayer*) { return -1; }
int32_t ZVMAFStopPlayer(ZVMAFPlayer*) { return -1; }
int32_t ZVMAFPausePlayer(ZVMAFPlayer*) { return -1; }
int32_t ZVMAFUnpausePlayer(ZVMAFPlayer*) { return -1; }
int32_t ZVMAFGetPlayerState(ZVMAFPlayer*) { return 0; }
int32_t ZVMAFSetPlayerProgramNumber(ZVMAFPlayer*, int32_t) { return -1; }
int32_t ZVMAFSetPlayerVideoStream(ZVMAFPlayer*, int32_t, int32_t) { return -1; }
int32_t ZVMAFSetPlayerAudioStream(ZVMAFPlayer*, int32_t, int32_t) { return -1; }
int32_t ZVMAFGetPlayerVolume(ZVMAFPlayer*) { return -1; }
int32_t ZVMAFSetPlayerVolume(ZVMAFPlayer*, int32_t) { return -1; }
int32_t ZVMAFMutePlayer(ZVMAFPlayer*) { return -1; }
int32_t ZVMAFUnMutePlayer(ZVMAFPlayer*) { return -1; }
bool ZVMAFGetPlayerMute(ZVMAFPlayer*) { return false; }
uint32_t ZVMAFGetPlayerLatency(ZVMAFPlayer*) { return 0; }
int32_t ZVMAFSetPlayerLatency(ZVMAFPlayer*, uint32_t) { return -1; }
int32_t ZVMAFSetPlayerNoAudio(ZVMAFPlayer*, bool) { return -1; }
const char* ZVMAFGetPlayerInputStats(ZVMAFPlayer*, int32_t*) { return nullptr; }
void ZVMAFDeletePlayerInputStats(const char* text) { delete[] text; }
int32_t ZVMAFResetPlayerInputStats(ZVMAFPlayer*) { return -1; }
int32_t ZVMAFResetPlayerInputSRTStats(ZVMAFPlayer*) { return -1; }
const char* ZVMAFGetPlayerIOStats(ZVMAFPlayer*, int32_t*, int32_t) { return nullptr; }
void ZVMAFDeletePlayerIOStats(const char* text) { delete[] text; }
int32_t ZVMAFResetPlayerIOStats(ZVMAFPlayer*, int32_t) { return -1; }
const char* ZVMAFGetPlayerPipeLineIOStats(ZVMAFPlayer*, int32_t*) { return nullptr; }
void ZVMAFDeletePlayerPipeLineIOStats(const char* text) { delete[] text; }
int32_t ZVMAFResetPlayerPipeLineIOStats(ZVMAFPlayer*) { return -1; }
void ZVMAFDeleteSample(ZVMAFSample* sample) { delete sample; }

void ZVMAFDeleteProgramInfo(ZVMAFProgramInfo* info) {
  GuardedVoid(__func__, [&] {
    for (int32_t i = 0; info->pmts != nullptr && i < info->count; ++i) {
      delete[] info->pmts[i];
    }
    delete[] info->pat;
    delete[] info->pmts;
    delete[] info->selectedAudioStreamIds;
    delete[] info->selectedVideoStreamIds;
    delete info;
  });
}

}  // extern "C"
