// The program information of the open stream: its PAT, one VideoPlayerProgramMapInfo per
// program (its PMT, the engine's selected video and audio stream, the PMT as indented JSON
// and a short description of each elementary stream), and the selection the screens show.
// It also finds an audio stream in the user's language and checks remembered audio stream
// ids. Plain values on the UI thread; the player front replaces them whole, except that it
// may change the selected program of the current one in place.
#pragma once

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

#include "ondrel_glint/messages/media/zvmaf_media_messages.h"

namespace lumenar {

// The index of the first byte 10 (the ISO 639 language descriptor's tag), scanned plainly.
std::optional<qsizetype> findISO639LanguageCodeOffset(const QByteArray& descriptors);
// The three-letter code of that descriptor when it has the length 4 and six bytes remain.
std::optional<QString> findISO639LanguageCode(const QByteArray& descriptors);

class VideoPlayerProgramMapInfo {
 public:
  // The placeholder: an empty PMT, ids 0, no text.
  VideoPlayerProgramMapInfo();
  VideoPlayerProgramMapInfo(ondrel_glint::media::PMT pmt, int64_t selectedVideoStreamID,
                            int64_t selectedAudioStreamID, QString pmtJson);

  // The language of an audio stream: the ISO 639 table's name of its code, the code itself
  // when the table lacks it, "Untitled" without one.
  static QString parseAudioStreamDescription(const ondrel_glint::media::PMTStream& stream);

  ondrel_glint::media::PMT pmt;
  int64_t selectedVideoStreamID = 0;
  int64_t selectedAudioStreamID = 0;
  QString pmtJson;
  QList<QString> streamDescriptions;
  int64_t videoStreamCount = 0;
  int64_t audioStreamCount = 0;
};

class VideoPlayerProgramInfoState {
 public:
  VideoPlayerProgramInfoState();  // an empty PAT, program 0
  VideoPlayerProgramInfoState(ondrel_glint::media::PAT pat, int64_t selectedProgramNumber);

  const VideoPlayerProgramMapInfo* getProgramMapInfoFromProgramNumber(int64_t programNumber) const;
  // Refreshes the current-program fields from selectedProgramNumber.
  void updateInfo();
  bool validateAudioStreamID(int64_t programNumber, int64_t pid) const;
  // The PID of the first audio stream of the current PMT in the locale's language.
  std::optional<int64_t> getAudioProgramIDThatMatchesOurLocale(const QLocale& locale = QLocale()) const;

  ondrel_glint::media::PAT pat;
  int64_t selectedProgramNumber = 0;
  QList<VideoPlayerProgramMapInfo> programMapInfos;
  VideoPlayerProgramMapInfo currentProgramMapInfo;
  ondrel_glint::media::PMT currentPMT;
  int64_t selectedVideoStreamID = -1;
  int64_t selectedAudioStreamID = -1;
  int64_t videoStreamCount = 0;
  int64_t audioStreamCount = 0;
  QList<QString> streamDescriptions;
};

}  // namespace lumenar
