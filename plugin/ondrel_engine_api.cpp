#include "ondrel_engine_api.h"

#if ONDREL_ENGINE_EXPORTS_PENDING
#pragma weak ZVMAFInitialize
#pragma weak ZVMAFOpenPlayer
#pragma weak ZVMAFClosePlayer
#pragma weak ZVMAFStartPlayer
#pragma weak ZVMAFStopPlayer
#pragma weak ZVMAFPausePlayer
#pragma weak ZVMAFUnpausePlayer
#pragma weak ZVMAFGetPlayerState
#pragma weak ZVMAFSetPlayerProgramNumber
#pragma weak ZVMAFSetPlayerVideoStream
#pragma weak ZVMAFSetPlayerAudioStream
#pragma weak ZVMAFGetPlayerVolume
#pragma weak ZVMAFSetPlayerVolume
#pragma weak ZVMAFMutePlayer
#pragma weak ZVMAFUnMutePlayer
#pragma weak ZVMAFGetPlayerMute
#pragma weak ZVMAFGetPlayerLatency
#pragma weak ZVMAFSetPlayerLatency
#pragma weak ZVMAFSetPlayerNoAudio
#pragma weak ZVMAFGetPlayerInputStats
#pragma weak ZVMAFDeletePlayerInputStats
#pragma weak ZVMAFResetPlayerInputStats
#pragma weak ZVMAFResetPlayerInputSRTStats
#pragma weak ZVMAFGetPlayerIOStats
#pragma weak ZVMAFDeletePlayerIOStats
#pragma weak ZVMAFResetPlayerIOStats
#pragma weak ZVMAFGetPlayerPipeLineIOStats
#pragma weak ZVMAFDeletePlayerPipeLineIOStats
#pragma weak ZVMAFResetPlayerPipeLineIOStats
#pragma weak ZVMAFDeleteSample
#pragma weak ZVMAFDeleteProgramInfo
#endif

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
