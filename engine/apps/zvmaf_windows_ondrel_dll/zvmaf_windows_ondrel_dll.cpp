// The engine library's exported C interface. Loading the library runs the engine's start-up
// (the load-time construction of zvmaf/common) in whatever host loads it. No C++ exception
// leaves an export: each one catches, logs to standard error and answers -1 or NULL. A NULL
// handle, record or out-pointer is answered the same way (-1, NULL, or nothing done), never
// followed.
#include "zvmaf_windows_ondrel_dll.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <new>

#include "zvmaf/audioio/zvmaf_audioio_mixer.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_globals.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_frame.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader_factory.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_reader_factory.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"
#include "zvmaf_logger_win_frontend.h"

// What a player handle holds: its engine and the caller's callbacks with their user data.
struct ZVMAFPlayer {
  // The engine's callbacks hold a plain pointer to this struct, so the struct has to outlive any
  // call the engine can still make.
  zvmaf::SharedPointer<zvmaf::player::Engine> engine;
  ZVMAFSampleCallback sampleCallback = nullptr;
  ZVMAFProgramInfoCallback programInfoCallback = nullptr;
  ZVMAFLogCallback logCallback = nullptr;
  void* userData = nullptr;
  // Pictures not handed over because their buffer does not hold them whole.
  std::atomic<uint64_t> refusedPictures{0};
  // ZVMAF_PICTURE_LAYOUT_PACKED or ZVMAF_PICTURE_LAYOUT_PLANES; read by the render thread.
  std::atomic<int32_t> pictureLayout{ZVMAF_PICTURE_LAYOUT_PACKED};
  // The packed copies' memory, used again once their record has gone.
  zvmaf::FFMPEG::Frame::PictureBufferPool packedPictures{4};
};

namespace {

using zvmaf::player::Engine;

// One mixer for all players, made by ZVMAFInitialize. A player opened before that gets an empty
// pointer.
zvmaf::SharedPointer<zvmaf::audioio::Mixer> playerAudioMixer;

// The library links every transport, and a player reads its input through the reader
// factory: their readers are registered once, at initialisation or, for a host that opens a
// player without it, at the first player.
void RegisterTransports() {
  // Simultaneous first callers wait until registration is done. If a registration throws, the flag
  // stays unset and the next call starts again from the first transport.
  static std::once_flag registered;
  std::call_once(registered, [] {
    zvmaf::kovisrt::RegisterReaders();
    zvmaf::librist::RegisterReaders();
    zvmaf::koviqvtp::RegisterReaders();
    zvmaf::prompeg::RegisterReaders();
  });
}

constexpr uint32_t kMetaDataTypeApplicationDefined = 10;
constexpr uint32_t kMetaDataSubTypeApplicationDefined13 = 13;
constexpr int32_t kDataTypeKLV = 3;

// Copies by length, so NUL bytes inside the text survive. "abc" takes 4 bytes with the terminator
// and 3 without, in which case the caller has to pass the length along. The copy must be released
// with delete[].
char* CopyText(const std::string& text, bool terminate) {
  char* copy = new char[text.size() + (terminate ? 1 : 0)];
  std::memcpy(copy, text.data(), text.size());
  if (terminate) {
    copy[text.size()] = '\0';
  }
  return copy;
}

// Turns an engine sample into a heap record for the host. A KLV data sample delivers its metadata
// text, a picture sample delivers pointers into its buffer, and anything else is dropped without a
// record. The callback runs on the thread that calls this function and takes over the record,
// which goes back through ZVMAFDeleteSample.
void DeliverSample(ZVMAFPlayer* player, const zvmaf::media::Sample& sample) {
  if (player->sampleCallback == nullptr) {
    return;
  }
  const zvmaf::media::Sample::Desc* desc = sample.GetSampleDesc();
  if (desc == nullptr) {
    return;
  }
  const zvmaf::media::DataSampleDesc* dataDesc = desc->GetDataSampleDesc();
  // This branch always returns, so a KLV sample without usable text is dropped and never tried as
  // a picture.
  if (dataDesc != nullptr && desc->GetDataType() == kDataTypeKLV) {
    const std::string* text = nullptr;
    for (int i = 0; i < sample.GetMetaDataCount(); ++i) {
      const zvmaf::media::MetaData::Entry* entry = sample.GetMetaDataEntry(i);
      if (entry != nullptr &&
          static_cast<uint32_t>(entry->metadata_type()) == kMetaDataTypeApplicationDefined &&
          static_cast<uint32_t>(entry->metadata_subtype()) ==
              kMetaDataSubTypeApplicationDefined13) {
        // The first matching entry wins. The pointer refers to text inside the sample, which stays
        // in place until CopyText has run.
        text = &entry->metadata();
        break;
      }
    }
    if (text == nullptr || text->empty()) {
      return;
    }
    // The parentheses value-initialise the record, so the picture fields that are not set here do
    // not carry leftover heap contents.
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
  // The host reads the whole picture the description claims: a buffer that cannot hold it
  // is refused here rather than read past there.
  zvmaf::FFMPEG::Frame::PicturePlanes planes;
  // Starts as the decoder's own sample and is replaced only if a packed copy is made. Whichever it
  // ends up as must own the memory that the planes point to.
  zvmaf::media::Sample delivered = sample;
  bool whole = zvmaf::FFMPEG::Frame::GetPicturePlanes(sample, planes);
  // The layout is read afresh for each picture, so a change applies from the next one. A picture
  // that is already packed goes out without a copy in either layout.
  if (whole && !planes.packed && player->pictureLayout.load() == ZVMAF_PICTURE_LAYOUT_PACKED) {
    // The decoder's buffer has padded rows: the packed form is a copy.
    zvmaf::media::MutableSample packed;
    // On success this call fills the planes again, now pointing into the packed copy. If either
    // step fails, the picture is refused below.
    whole = zvmaf::FFMPEG::Frame::CreatePackedPicture(packed, sample, &player->packedPictures) ==
                zvmaf::STATUS_SUCCESS &&
            zvmaf::FFMPEG::Frame::GetPicturePlanes(zvmaf::media::Sample(packed), planes);
    delivered = zvmaf::media::Sample(packed);
  }
  const uint8_t* pixels = planes.data[0];
  // Counts the bytes from the first pixel to the end of the buffer, as the pixels may start some
  // way in: with a buffer of 1000 bytes and pixels at offset 64 this gives 936. For a refused
  // picture it is the whole buffer size, used only in the message.
  const uint64_t bytes =
      whole ? delivered.GetSampleBufferSize() -
                  static_cast<uint64_t>(pixels - static_cast<const uint8_t*>(delivered.GetSampleBuffer()))
            : sample.GetSampleBufferSize();
  // The record's dataLength is an int32_t, so a picture of more than 2147483647 bytes could not be
  // described and is refused too.
  if (!whole || bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    // fetch_add returns the count before this refusal, so only a player's first refusal (0) is
    // printed; later ones are just counted, which keeps a bad stream from flooding standard error.
    if (player->refusedPictures.fetch_add(1) == 0) {
      ZVMAF_ERROR_PRINTF_IN("DeliverSample", "Picture %dx%d of Format %d Refused: its Buffer Holds %llu Bytes.\n",
                            picture->GetResolution().GetWidth(), picture->GetResolution().GetHeight(),
                            static_cast<int>(picture->GetPixelFormat()), static_cast<unsigned long long>(bytes));
    }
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
  record->pixels = pixels;
  // Set in both layouts: in the packed layout these describe the packed picture, whose first plane
  // is also what pixels points to.
  for (int i = 0; i < 4; ++i) {
    record->planes[i] = planes.data[i];
    record->strides[i] = planes.strides[i];
  }
  // The pixel and plane pointers are borrowed from this copy of the sample, so they are valid only
  // as long as the record exists.
  record->holder = new zvmaf::media::Sample(delivered);
  record->dataLength = static_cast<int32_t>(bytes);
  record->data = nullptr;
  player->sampleCallback(record, player->userData);
}

// Builds one record with parallel arrays: index i in pmts, selectedAudioStreamIds and
// selectedVideoStreamIds is the same program. The callback takes over the record, which goes back
// through ZVMAFDeleteProgramInfo.
void DeliverProgramInfo(ZVMAFPlayer* player, const Engine::ProgramAssociationInfo& info) {
  if (player->programInfoCallback == nullptr) {
    return;
  }
  ZVMAFProgramInfo* record = new ZVMAFProgramInfo();
  record->selectedProgramNumber = info.selectedProgramNumber;
  record->count = static_cast<int32_t>(info.programMapInfos.size());
  std::string text;
  zvmaf::Protobuf::SerializeToJSONString(text, *info.pat);
  // Without any text, pat stays null instead of becoming an empty string.
  if (!text.empty()) {
    record->pat = CopyText(text, true);
  }
  // The trailing parentheses set every pointer to null. Entries that get no text below stay null,
  // and the delete[] in ZVMAFDeleteProgramInfo does nothing for them.
  record->pmts = new char*[record->count]();
  // Entries without a PMT text say "no stream" rather than whatever the heap held.
  record->selectedAudioStreamIds = new int32_t[record->count];
  record->selectedVideoStreamIds = new int32_t[record->count];
  int32_t i = 0;
  for (const auto& programMapInfo : info.programMapInfos) {
    record->selectedAudioStreamIds[i] = -1;
    record->selectedVideoStreamIds[i] = -1;
    zvmaf::media::proto::PMT pmt;
    // The string is reused between programs; without the clear, an entry that has no PMT would be
    // given the previous program's text.
    text.clear();
    if (programMapInfo.HasObject() && programMapInfo->pmt.ToProtobufMessage(pmt)) {
      zvmaf::Protobuf::SerializeToJSONString(text, pmt);
    }
    if (!text.empty()) {
      record->pmts[i] = CopyText(text, true);
      record->selectedAudioStreamIds[i] = programMapInfo->selectedAudioStreamID;
      record->selectedVideoStreamIds[i] = programMapInfo->selectedVideoStreamID;
    }
    // Advances for entries without a PMT too, so the arrays keep the order and length of
    // programMapInfos.
    ++i;
  }
  player->programInfoCallback(record, player->userData);
}

// Unlike samples and program infos, the record is on the stack and its texts are borrowed from the
// logger's caller. The host must copy what it needs before returning and has nothing to free.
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
  // The text has no terminator, so without a place for its length the caller could not use it.
  if (length == nullptr) {
    return nullptr;
  }
  std::string text;
  zvmaf::Protobuf::SerializeToJSONString(text, message);
  // On this path *length is left as the caller had it, so the returned pointer has to be checked
  // first.
  if (text.empty()) {
    return nullptr;
  }
  char* copy = CopyText(text, false);
  *length = static_cast<int32_t>(text.size());
  return copy;
}

// The last stop for exceptions caught at the C boundary; `function` is the name of the export that
// caught it.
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

// Runs `operation` on the handle's engine, guarded; `failed` for a NULL handle.
template <typename Result, typename Operation>
Result CallPlayer(const char* function, ZVMAFPlayer* player, Result failed, Operation&& operation) {
  // A handle whose engine pointer is empty is treated like a NULL handle, so the dereference below
  // always has an object.
  if (player == nullptr || !player->engine.HasObject()) {
    return failed;
  }
  // The explicit Result return type converts whatever the engine method returns, such as a status,
  // to the type of the export.
  return Guarded(function, failed, [&]() -> Result { return operation(*player->engine); });
}

// The counterpart of Guarded for exports that return nothing: the exception is reported and the
// call simply ends.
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

// Registers the transports, starts the library, then creates and starts the shared mixer. The
// first step that fails ends the sequence and its status is returned; -1 stands for an exception.
int32_t ZVMAFInitialize(void) {
  return Guarded(__func__, -1, [&]() -> int32_t {
    RegisterTransports();
    int status = zvmaf::InitializeActual(nullptr, 1);
    if (status != zvmaf::STATUS_SUCCESS) {
      return status;
    }
    // Players take this pointer when they are opened, so a host that wants them on the shared
    // mixer has to initialise first.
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

// Returns a handle, or NULL for missing parameters, a logger or engine that could not be created,
// or an exception. The callbacks in params may be NULL; their events are then dropped.
ZVMAFPlayer* ZVMAFOpenPlayer(const ZVMAFOpenPlayerParams* params) {
  if (params == nullptr || params->url == nullptr || params->decoderName == nullptr) {
    // Names the first missing item only, in the order params, url, decoderName.
    ZVMAF_ERROR_PRINTF_IN(__func__, "Invalid Parameters: %s is NULL.\n",
                          params == nullptr ? "params" : (params->url == nullptr ? "url" : "decoderName"));
    return nullptr;
  }
  // Declared outside the try block so that the clean-up after the handlers can see a player that
  // was already allocated when something threw.
  ZVMAFPlayer* player = nullptr;
  try {
    RegisterTransports();
    Engine::OpenParams openParams;
    openParams.probeSize = params->probeSizeBytes;
    openParams.analyzeDuration = static_cast<float>(params->maxAnalyzeDuration);
    openParams.scanAllPMTs = params->scanAllPmts;
    openParams.url = params->url;
    openParams.decoderName = params->decoderName;
    openParams.deviceID = params->deviceId;
    openParams.pictureFormat = params->pixelFormat;

    // The handle is filled in before Engine::Create, so a callback that fires while the engine is
    // still being created already finds its function and user data.
    player = new ZVMAFPlayer();
    player->sampleCallback = params->sampleCallback;
    player->programInfoCallback = params->programInfoCallback;
    player->logCallback = params->logCallback;
    player->userData = params->userData;

    openParams.audioMixer = playerAudioMixer;
    // Captures the raw handle, not a counted reference: the lambda does not keep the player alive.
    openParams.renderVideoCB = [player](const zvmaf::media::Sample& sample) {
      DeliverSample(player, sample);
    };
    openParams.programInfoCB = [player](const Engine::ProgramAssociationInfo& info) {
      DeliverProgramInfo(player, info);
    };
    openParams.logger = zvmaf::WinFrontEndLogger::Create(
        [player](const zvmaf::WinFrontEndLogger::LoggerInfo& line) { DeliverLogLine(player, line); });
    // No engine exists yet at this point, so deleting the handle is enough.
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
  // Reached only after an exception. The engine is the first member and would be destroyed last,
  // after the picture pool and the callbacks; resetting it first gives up this reference while the
  // members its callbacks use still exist.
  if (player != nullptr) {
    player->engine.reset();
    delete player;
  }
  return nullptr;
}

// Like the exports below, this only forwards to the engine: the answer is the engine's own result,
// or -1 for a missing handle or engine and for an exception.
int32_t ZVMAFClosePlayer(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1, [&](Engine& engine) { return engine.Close(); });
}
int32_t ZVMAFStartPlayer(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1, [&](Engine& engine) { return engine.Start(); });
}
int32_t ZVMAFStopPlayer(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1, [&](Engine& engine) { return engine.Stop(); });
}
int32_t ZVMAFPausePlayer(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1, [&](Engine& engine) { return engine.Pause(); });
}
int32_t ZVMAFUnpausePlayer(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1, [&](Engine& engine) { return engine.UnPause(); });
}
// The engine's state as a number; -1 is not a state but the sign of a failed call.
int32_t ZVMAFGetPlayerState(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1, [&](Engine& engine) { return engine.GetState(); });
}

int32_t ZVMAFSetPlayerProgramNumber(ZVMAFPlayer* player, int32_t programNumber) {
  return CallPlayer<int32_t>(__func__, player, -1,
                            [&](Engine& engine) { return engine.SetProgramNumber(programNumber); });
}
int32_t ZVMAFSetPlayerVideoStream(ZVMAFPlayer* player, int32_t programNumber, int32_t streamId) {
  return CallPlayer<int32_t>(__func__, player, -1,
                            [&](Engine& engine) { return engine.SetVideoStreamID(programNumber, streamId); });
}
int32_t ZVMAFSetPlayerAudioStream(ZVMAFPlayer* player, int32_t programNumber, int32_t streamId) {
  return CallPlayer<int32_t>(__func__, player, -1,
                            [&](Engine& engine) { return engine.SetAudioStreamID(programNumber, streamId); });
}

int32_t ZVMAFGetPlayerVolume(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1, [&](Engine& engine) { return engine.GetVolume(); });
}
int32_t ZVMAFSetPlayerVolume(ZVMAFPlayer* player, int32_t volume) {
  return CallPlayer<int32_t>(__func__, player, -1, [&](Engine& engine) { return engine.SetVolume(volume); });
}
int32_t ZVMAFMutePlayer(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1, [&](Engine& engine) { return engine.Mute(); });
}
int32_t ZVMAFUnMutePlayer(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1, [&](Engine& engine) { return engine.UnMute(); });
}
// Has no separate error value: a NULL handle and an exception also read as not muted.
bool ZVMAFGetPlayerMute(ZVMAFPlayer* player) {
  return CallPlayer<bool>(__func__, player, false, [&](Engine& engine) { return engine.GetMute(); });
}
// The result is unsigned, so failure is reported as 0 rather than -1.
uint32_t ZVMAFGetPlayerLatency(ZVMAFPlayer* player) {
  return CallPlayer<uint32_t>(__func__, player, 0u, [&](Engine& engine) { return engine.GetLatency(); });
}
int32_t ZVMAFSetPlayerLatency(ZVMAFPlayer* player, uint32_t latencyMs) {
  return CallPlayer<int32_t>(__func__, player, -1,
                            [&](Engine& engine) { return engine.SetLatency(latencyMs); });
}
int32_t ZVMAFSetPlayerNoAudio(ZVMAFPlayer* player, bool noAudio) {
  return CallPlayer<int32_t>(__func__, player, -1,
                            [&](Engine& engine) { return engine.SetNoAudio(noAudio); });
}

// Does not go through CallPlayer, as it touches only the handle's atomic and never the engine. It
// can therefore be called while the render thread is delivering; an unknown layout leaves the
// current one in place.
int32_t ZVMAFSetPlayerPictureLayout(ZVMAFPlayer* player, int32_t layout) {
  if (player == nullptr) {
    return -1;
  }
  if (layout != ZVMAF_PICTURE_LAYOUT_PACKED && layout != ZVMAF_PICTURE_LAYOUT_PLANES) {
    return zvmaf::STATUS_INVALID_PARAMETERS;
  }
  player->pictureLayout.store(layout);
  return 0;
}

// Takes a snapshot of the statistics as JSON. The caller owns the text and must use *length, since
// no NUL follows it.
const char* ZVMAFGetPlayerInputStats(ZVMAFPlayer* player, int32_t* length) {
  return CallPlayer(__func__, player, static_cast<const char*>(nullptr), [&](Engine& engine) {
    zvmaf::iostats::proto::IOStats message;
    engine.GetInputStats(message);
    return StatsText(message, length);
  });
}
// The text came from new[] inside this library, so it has to be released here and not with the
// host's free. NULL is accepted.
void ZVMAFDeletePlayerInputStats(const char* text) { delete[] text; }
int32_t ZVMAFResetPlayerInputStats(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1, [&](Engine& engine) { return engine.ClearInputStats(); });
}
int32_t ZVMAFResetPlayerInputSRTStats(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1,
                            [&](Engine& engine) { return engine.ClearInputSRTStats(); });
}

// Works like ZVMAFGetPlayerInputStats, but for the node that nodeId selects in the engine.
const char* ZVMAFGetPlayerIOStats(ZVMAFPlayer* player, int32_t* length, int32_t nodeId) {
  return CallPlayer(__func__, player, static_cast<const char*>(nullptr), [&](Engine& engine) {
    zvmaf::iostats::proto::IOStats message;
    engine.GetIOStats(message, nodeId);
    return StatsText(message, length);
  });
}
void ZVMAFDeletePlayerIOStats(const char* text) { delete[] text; }
int32_t ZVMAFResetPlayerIOStats(ZVMAFPlayer* player, int32_t nodeId) {
  return CallPlayer<int32_t>(__func__, player, -1,
                            [&](Engine& engine) { return engine.ClearIOStats(nodeId); });
}

// The same contract for the pipeline's message: NULL on failure, otherwise text to be returned
// through ZVMAFDeletePlayerPipeLineIOStats.
const char* ZVMAFGetPlayerPipeLineIOStats(ZVMAFPlayer* player, int32_t* length) {
  return CallPlayer(__func__, player, static_cast<const char*>(nullptr), [&](Engine& engine) {
    zvmaf::iostats::proto::PipeLine message;
    engine.GetPipeLineIOStats(message);
    return StatsText(message, length);
  });
}
void ZVMAFDeletePlayerPipeLineIOStats(const char* text) { delete[] text; }
int32_t ZVMAFResetPlayerPipeLineIOStats(ZVMAFPlayer* player) {
  return CallPlayer<int32_t>(__func__, player, -1,
                            [&](Engine& engine) { return engine.ClearPipeLineIOStats(); });
}

// Ends the life of a record handed to the sample callback. The host must not touch pixels or
// planes afterwards, as they pointed into the held sample's buffer.
void ZVMAFDeleteSample(ZVMAFSample* sample) {
  if (sample == nullptr) {
    return;
  }
  GuardedVoid(__func__, [&] {
    // Only KLV records own this text; for pictures it is null and the delete[] does nothing.
    delete[] sample->data;
    // The cast restores the type the holder was created with, so that the sample's destructor
    // runs. Pixels and planes are not freed separately because they belong to this sample.
    delete static_cast<zvmaf::media::Sample*>(sample->holder);
    delete sample;
  });
}
void ZVMAFDeleteProgramInfo(ZVMAFProgramInfo* info) {
  if (info == nullptr) {
    return;
  }
  GuardedVoid(__func__, [&] {
    // The texts must go before the array that holds their pointers. The count has to be the one
    // that was delivered: a host that changes it would make this loop skip texts or run past the
    // array.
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
