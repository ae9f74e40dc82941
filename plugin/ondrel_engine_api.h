// The engine functions the plugin calls, as one table of C function pointers. The plugin
// reaches the engine only through such a table: the real one holds the engine library's
// exports, and tests give a table of their own to count calls and frees.
#pragma once

#include <string>

#include "zvmaf_windows_ondrel_dll.h"

namespace ondrel_glint {

struct EngineApi {
  int32_t (*Initialize)();
  ZVMAFPlayer* (*OpenPlayer)(const ZVMAFOpenPlayerParams* params);
  int32_t (*ClosePlayer)(ZVMAFPlayer* player);
  int32_t (*StartPlayer)(ZVMAFPlayer* player);
  int32_t (*StopPlayer)(ZVMAFPlayer* player);
  int32_t (*PausePlayer)(ZVMAFPlayer* player);
  int32_t (*UnpausePlayer)(ZVMAFPlayer* player);
  int32_t (*GetPlayerState)(ZVMAFPlayer* player);
  int32_t (*SetPlayerProgramNumber)(ZVMAFPlayer* player, int32_t programNumber);
  int32_t (*SetPlayerVideoStream)(ZVMAFPlayer* player, int32_t programNumber, int32_t streamId);
  int32_t (*SetPlayerAudioStream)(ZVMAFPlayer* player, int32_t programNumber, int32_t streamId);
  int32_t (*GetPlayerVolume)(ZVMAFPlayer* player);
  int32_t (*SetPlayerVolume)(ZVMAFPlayer* player, int32_t volume);
  int32_t (*MutePlayer)(ZVMAFPlayer* player);
  int32_t (*UnMutePlayer)(ZVMAFPlayer* player);
  bool (*GetPlayerMute)(ZVMAFPlayer* player);
  uint32_t (*GetPlayerLatency)(ZVMAFPlayer* player);
  int32_t (*SetPlayerLatency)(ZVMAFPlayer* player, uint32_t latencyMs);
  int32_t (*SetPlayerNoAudio)(ZVMAFPlayer* player, bool noAudio);
  int32_t (*SetPlayerPictureLayout)(ZVMAFPlayer* player, int32_t layout);
  const char* (*GetPlayerInputStats)(ZVMAFPlayer* player, int32_t* length);
  void (*DeletePlayerInputStats)(const char* text);
  int32_t (*ResetPlayerInputStats)(ZVMAFPlayer* player);
  int32_t (*ResetPlayerInputSRTStats)(ZVMAFPlayer* player);
  const char* (*GetPlayerIOStats)(ZVMAFPlayer* player, int32_t* length, int32_t nodeId);
  void (*DeletePlayerIOStats)(const char* text);
  int32_t (*ResetPlayerIOStats)(ZVMAFPlayer* player, int32_t nodeId);
  const char* (*GetPlayerPipeLineIOStats)(ZVMAFPlayer* player, int32_t* length);
  void (*DeletePlayerPipeLineIOStats)(const char* text);
  int32_t (*ResetPlayerPipeLineIOStats)(ZVMAFPlayer* player);
  void (*DeleteSample)(ZVMAFSample* sample);
  void (*DeleteProgramInfo)(ZVMAFProgramInfo* programInfo);
};

// The engine library's own functions. The library (with FFmpeg and everything else it needs)
// is not a start-up dependency of the program: it is loaded on a thread of its own, begun when
// the plugin library is loaded, while the window and the UI come up. Each function of this
// table waits for that load on its first call; a library that cannot be loaded ends the
// process with the loader's reason, as a missing start-up library would.
const EngineApi& RealEngineApi();

// Begins loading the engine library in the background; later calls do nothing.
void StartLoadingEngineLibrary();

// Loads the library `name` (a file name found on the plugin's library path, or a path) and
// fills `api` with its functions. False with the reason in `error` when the library or one of
// the functions is missing; the library is then not kept.
bool LoadEngineLibrary(const char* name, EngineApi& api, std::string& error);

// The engine library's file name.
constexpr const char* kEngineLibraryName = "libzvmaf_windows_ondrel_dll.so";

// The picture formats the texture shows: 4:2:0 YUV, which the plugin asks the engine for (the
// texture converts each picture at the size it is shown at, never at full size first), and
// RGBA. Pictures come in the decoder's own buffers (ZVMAF_PICTURE_LAYOUT_PLANES), so the
// only pass over a picture is the one that makes it at the shown size.
constexpr int32_t kPixelFormatYuv420 = 30;
constexpr int32_t kPixelFormatRgba = 671;

}  // namespace ondrel_glint
