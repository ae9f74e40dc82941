// The engine library's exported C interface. Loading the library runs the engine's start-up
// (the load-time construction of zvmaf/common) in whatever host loads it. No C++ exception
// leaves an export: each one catches, logs to standard error and answers -1 or NULL.
#include "zvmaf_windows_ondrel_dll.h"

#include <cstring>
#include <exception>
#include <string>
#include <new>

#include "zvmaf/audioio/zvmaf_audioio_mixer.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_globals.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_status.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf_logger_win_frontend.h"

// What a player handle holds: its engine and the caller's callbacks with their user data.
struct ZVMAFPlayer {
  zvmaf::SharedPointer<zvmaf::player::Engine> engine;
  ZVMAFSampleCallback sampleCallback = nullptr;
  ZVMAFProgramInfoCallback programInfoCallback = nullptr;
  ZVMAFLogCallback logCallback = nullptr;
  void* userData = nullptr;
};

namespace {

using zvmaf::player::Engine;

zvmaf::SharedPointer<zvmaf::audioio::Mixer> playerAudioMixer;

constexpr uint32_t kMetaDataTypeApplicationDefined = 10;
constexpr uint32_t kMetaDataSubTypeApplicationDefined13 = 13;
constexpr int32_t kDataTypeKLV = 3;

char* CopyText(const std::string& text, bool terminate) {
  char* copy = new char[text.size() + (terminate ? 1 : 0)];
  std::memcpy(copy, text.data(), text.size());
  if (terminate) {
    copy[text.size()] = '\0';
  }
  return copy;
}

void DeliverSample(ZVMAFPlayer* player, const zvmaf::media::Sample& sample) {
  if (player->sampleCallback == nullptr) {
    return;
  }
  const zvmaf::media::Sample::Desc* desc = sample.GetSampleDesc();
  if (desc == nullptr) {
    return;
  }
  const zvmaf::media::DataSampleDesc* dataDesc = desc->GetDataSampleDesc();
  if (dataDesc != nullptr && desc->GetDataType() == kDataTypeKLV) {
    const std::string* text = nullptr;
    for (int i = 0; i < sample.GetMetaDataCount(); ++i) {
      const zvmaf::media::MetaData::Entry* entry = sample.GetMetaDataEntry(i);
      if (entry != nullptr &&
          static_cast<uint32_t>(entry->metadata_type()) == kMetaDataTypeApplicationDefined &&
          static_cast<uint32_t>(entry->metadata_subtype()) ==
              kMetaDataSubTypeApplicationDefined13) {
        text = &entry->metadata();
        break;
      }
    }
    if (text == nullptr || text->empty()) {
      return;
    }
    ZVMAFSample* record = new ZVMAFSample();
    record->holder = new zvmaf::media::Sample(sample);
    record->pixels = nullptr;
    record->data = CopyText(*text, false);
    record->dataLength = static_cast<int32_t>(text->size());
    record->pid = desc->GetPID();
    record->dataType = desc->GetDataType();
    record->dataSubType = desc->GetDataSubType();
    player->sampleCallback(record, player->userData);
    return;
  }
  const zvmaf::media::PictureSampleDesc* picture = desc->GetPictureSampleDesc();
  if (picture == nullptr) {
    return;
  }
  ZVMAFSample* record = new ZVMAFSample();
  record->width = picture->GetResolution().GetWidth();
  record->height = picture->GetResolution().GetHeight();
  record->aspectWidth = picture->GetPixelAspectRatio().GetWidth();
  record->aspectHeight = picture->GetPixelAspectRatio().GetHeight();
  record->frameRateDen = picture->GetFrameRate().GetDenominator();
  record->frameRateNum = picture->GetFrameRate().GetNumerator();
  record->pixelFormat = static_cast<int32_t>(picture->GetPixelFormat());
  record->pixels = static_cast<const uint8_t*>(sample.GetSampleBuffer());
  record->holder = new zvmaf::media::Sample(sample);
  record->data = nullptr;
  player->sampleCallback(record, player->userData);
}

void DeliverProgramInfo(ZVMAFPlayer* player, const Engine::ProgramAssociationInfo& info) {
  if (player->programInfoCallback == nullptr) {
    return;
  }
  ZVMAFProgramInfo* record = new ZVMAFProgramInfo();
  record->selectedProgramNumber = info.selectedProgramNumber;
  record->count = static_cast<int32_t>(info.programMapInfos.size());
  std::string text;
  zvmaf::Protobuf::SerializeToJSONString(text, *info.pat);
  if (!text.empty()) {
    record->pat = CopyText(text, true);
  }
  record->pmts = new char*[record->count]();
  // Entries without a PMT text say "no stream" rather than whatever the heap held.
  record->selectedAudioStreamIds = new int32_t[record->count];
  record->selectedVideoStreamIds = new int32_t[record->count];
  int32_t i = 0;
  for (const auto& programMapInfo : info.programMapInfos) {
    record->selectedAudioStreamIds[i] = -1;
    record->selectedVideoStreamIds[i] = -1;
    zvmaf::media::proto::PMT pmt;
    text.clear();
    if (programMapInfo.HasObject() && programMapInfo->pmt.ToProtobufMessage(pmt)) {
      zvmaf::Protobuf::SerializeToJSONString(text, pmt);
    }
    if (!text.empty()) {
      record->pmts[i] = CopyText(text, true);
      record->selectedAudioStreamIds[i] = programMapInfo->selectedAudioStreamID;
      record->selectedVideoStreamIds[i] = programMapInfo->selectedVideoStreamID;
    }
    ++i;
  }
  player->programInfoCallback(record, player->userData);
}

void DeliverLogLine(ZVMAFPlayer* player, const zvmaf::WinFrontEndLogger::LoggerInfo& line) {
  if (player->logCallback == nullptr) {
    return;
  }
  ZVMAFLogInfo info;
  info.level = line.level;
  info.message = line.message;
  info.errorValue = line.errorValue;
  info.errorText = line.errorText;
  player->logCallback(&info, player->userData);
}

// A statistics message as the caller's text: exactly its bytes, no terminating NUL.
template <typename Message>
const char* StatsText(const Message& message, int32_t* length) {
  std::string text;
  zvmaf::Protobuf::SerializeToJSONString(text, message);
  if (text.empty()) {
    return nullptr;
  }
  char* copy = CopyText(text, false);
  *length = static_cast<int32_t>(text.size());
  return copy;
}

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

ZVMAFPlayer* ZVMAFOpenPlayer(const ZVMAFOpenPlayerParams* params) {
  ZVMAFPlayer* player = nullptr;
  try {
    Engine::OpenParams openParams;
    openParams.probeSize = params->probeSizeBytes;
    openParams.analyzeDuration = static_cast<float>(params->maxAnalyzeDuration);
    openParams.scanAllPMTs = params->scanAllPmts;
    openParams.url = params->url;
    openParams.decoderName = params->decoderName;
    openParams.deviceID = params->deviceId;
    openParams.pictureFormat = params->pixelFormat;

    player = new ZVMAFPlayer();
    player->sampleCallback = params->sampleCallback;
    player->programInfoCallback = params->programInfoCallback;
    player->logCallback = params->logCallback;
    player->userData = params->userData;

    openParams.audioMixer = playerAudioMixer;
    openParams.renderVideoCB = [player](const zvmaf::media::Sample& sample) {
      DeliverSample(player, sample);
    };
    openParams.programInfoCB = [player](const Engine::ProgramAssociationInfo& info) {
      DeliverProgramInfo(player, info);
    };
    openParams.logger = zvmaf::WinFrontEndLogger::Create(
        [player](const zvmaf::WinFrontEndLogger::LoggerInfo& line) { DeliverLogLine(player, line); });
    if (!openParams.logger.HasObject()) {
      delete player;
      return nullptr;
    }
    if (Engine::Create(player->engine, openParams) != zvmaf::STATUS_SUCCESS) {
      // A handle nobody was given is freed with its engine, which has nothing open.
      player->engine.reset();
      delete player;
      return nullptr;
    }
    return player;
  } catch (const std::exception& e) {
    ReportException(__func__, e.what());
  } catch (...) {
    ReportException(__func__, "unknown");
  }
  if (player != nullptr) {
    player->engine.reset();
    delete player;
  }
  return nullptr;
}

#define ZVMAF_PLAYER_CALL(failed, call) \
  return Guarded(__func__, failed, [&]() { return player->engine->call; })

int32_t ZVMAFClosePlayer(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(-1, Close()); }
int32_t ZVMAFStartPlayer(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(-1, Start()); }
int32_t ZVMAFStopPlayer(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(-1, Stop()); }
int32_t ZVMAFPausePlayer(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(-1, Pause()); }
int32_t ZVMAFUnpausePlayer(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(-1, UnPause()); }
int32_t ZVMAFGetPlayerState(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(-1, GetState()); }

int32_t ZVMAFSetPlayerProgramNumber(ZVMAFPlayer* player, int32_t programNumber) {
  ZVMAF_PLAYER_CALL(-1, SetProgramNumber(programNumber));
}
int32_t ZVMAFSetPlayerVideoStream(ZVMAFPlayer* player, int32_t programNumber, int32_t streamId) {
  ZVMAF_PLAYER_CALL(-1, SetVideoStreamID(programNumber, streamId));
}
int32_t ZVMAFSetPlayerAudioStream(ZVMAFPlayer* player, int32_t programNumber, int32_t streamId) {
  ZVMAF_PLAYER_CALL(-1, SetAudioStreamID(programNumber, streamId));
}

int32_t ZVMAFGetPlayerVolume(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(-1, GetVolume()); }
int32_t ZVMAFSetPlayerVolume(ZVMAFPlayer* player, int32_t volume) {
  ZVMAF_PLAYER_CALL(-1, SetVolume(volume));
}
int32_t ZVMAFMutePlayer(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(-1, Mute()); }
int32_t ZVMAFUnMutePlayer(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(-1, UnMute()); }
bool ZVMAFGetPlayerMute(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(false, GetMute()); }
uint32_t ZVMAFGetPlayerLatency(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(0u, GetLatency()); }
int32_t ZVMAFSetPlayerLatency(ZVMAFPlayer* player, uint32_t latencyMs) {
  ZVMAF_PLAYER_CALL(-1, SetLatency(latencyMs));
}
int32_t ZVMAFSetPlayerNoAudio(ZVMAFPlayer* player, bool noAudio) {
  ZVMAF_PLAYER_CALL(-1, SetNoAudio(noAudio));
}

const char* ZVMAFGetPlayerInputStats(ZVMAFPlayer* player, int32_t* length) {
  return Guarded(__func__, static_cast<const char*>(nullptr), [&]() {
    zvmaf::iostats::proto::IOStats message;
    player->engine->GetInputStats(message);
    return StatsText(message, length);
  });
}
void ZVMAFDeletePlayerInputStats(const char* text) { delete[] text; }
int32_t ZVMAFResetPlayerInputStats(ZVMAFPlayer* player) { ZVMAF_PLAYER_CALL(-1, ClearInputStats()); }
int32_t ZVMAFResetPlayerInputSRTStats(ZVMAFPlayer* player) {
  ZVMAF_PLAYER_CALL(-1, ClearInputSRTStats());
}

const char* ZVMAFGetPlayerIOStats(ZVMAFPlayer* player, int32_t* length, int32_t nodeId) {
  return Guarded(__func__, static_cast<const char*>(nullptr), [&]() {
    zvmaf::iostats::proto::IOStats message;
    player->engine->GetIOStats(message, nodeId);
    return StatsText(message, length);
  });
}
void ZVMAFDeletePlayerIOStats(const char* text) { delete[] text; }
int32_t ZVMAFResetPlayerIOStats(ZVMAFPlayer* player, int32_t nodeId) {
  ZVMAF_PLAYER_CALL(-1, ClearIOStats(nodeId));
}

const char* ZVMAFGetPlayerPipeLineIOStats(ZVMAFPlayer* player, int32_t* length) {
  return Guarded(__func__, static_cast<const char*>(nullptr), [&]() {
    zvmaf::iostats::proto::PipeLine message;
    player->engine->GetPipeLineIOStats(message);
    return StatsText(message, length);
  });
}
void ZVMAFDeletePlayerPipeLineIOStats(const char* text) { delete[] text; }
int32_t ZVMAFResetPlayerPipeLineIOStats(ZVMAFPlayer* player) {
  ZVMAF_PLAYER_CALL(-1, ClearPipeLineIOStats());
}

void ZVMAFDeleteSample(ZVMAFSample* sample) {
  GuardedVoid(__func__, [&] {
    delete[] sample->data;
    delete static_cast<zvmaf::media::Sample*>(sample->holder);
    delete sample;
  });
}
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
