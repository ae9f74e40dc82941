#include "ondrel_engine_api.h"

namespace ondrel_glint {

const EngineApi& RealEngineApi() {
  static const EngineApi api = {
      &ZVMAFInitialize,
      &ZVMAFOpenPlayer,
      &ZVMAFClosePlayer,
      &ZVMAFStartPlayer,
      &ZVMAFStopPlayer,
      &ZVMAFPausePlayer,
      &ZVMAFUnpausePlayer,
      &ZVMAFGetPlayerState,
      &ZVMAFSetPlayerProgramNumber,
      &ZVMAFSetPlayerVideoStream,
      &ZVMAFSetPlayerAudioStream,
      &ZVMAFGetPlayerVolume,
      &ZVMAFSetPlayerVolume,
      &ZVMAFMutePlayer,
      &ZVMAFUnMutePlayer,
      &ZVMAFGetPlayerMute,
      &ZVMAFGetPlayerLatency,
      &ZVMAFSetPlayerLatency,
      &ZVMAFSetPlayerNoAudio,
      &ZVMAFGetPlayerInputStats,
      &ZVMAFDeletePlayerInputStats,
      &ZVMAFResetPlayerInputStats,
      &ZVMAFResetPlayerInputSRTStats,
      &ZVMAFGetPlayerIOStats,
      &ZVMAFDeletePlayerIOStats,
      &ZVMAFResetPlayerIOStats,
      &ZVMAFGetPlayerPipeLineIOStats,
      &ZVMAFDeletePlayerPipeLineIOStats,
      &ZVMAFResetPlayerPipeLineIOStats,
      &ZVMAFDeleteSample,
      &ZVMAFDeleteProgramInfo,
  };
  return api;
}

}  // namespace ondrel_glint
