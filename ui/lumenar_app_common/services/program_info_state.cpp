/*
 * Turns a program's PMT into the stream descriptions and counts the screens show, and answers
 * lookups by program number, audio stream id and language. A VideoPlayerProgramMapInfo works out
 * its descriptions once, in its constructor. VideoPlayerProgramInfoState::updateInfo() then copies
 * the entry of the selected program into the current-program fields, so it has to run again after
 * the list or the selection changes. The language search reads that copied PMT, while
 * validateAudioStreamID() goes to the list itself.
 */
#include "lumenar_app_common/services/program_info_state.h"

namespace lumenar {

using ondrel_glint::media::PMT;
using ondrel_glint::media::PMTStream;
using ondrel_glint::media::SampleType;

namespace {

constexpr char kLanguageDescriptorTag = 10;

bool IsType(const PMTStream& stream, int32_t type) { return stream.streamDesc().sampleType().number() == type; }

// Qt answers AnyLanguage for a code it does not know, which becomes an empty result here.
// ISO639Part2 accepts both three-letter variants, so "ger" and "deu" both give German.
std::optional<QLocale::Language> LanguageOf(const QString& code) {
  const QLocale::Language language = QLocale::codeToLanguage(code.toLower(), QLocale::ISO639Part2);
  if (language == QLocale::AnyLanguage) return std::nullopt;
  return language;
}

}  // namespace

std::optional<qsizetype> findISO639LanguageCodeOffset(const QByteArray& descriptors) {
  const qsizetype index = descriptors.indexOf(kLanguageDescriptorTag);
  if (index < 0) return std::nullopt;
  return index;
}

std::optional<QString> findISO639LanguageCode(const QByteArray& descriptors) {
  const auto offset = findISO639LanguageCodeOffset(descriptors);
  // The size test stands before the byte reads, so short data ends the chain before an index can
  // run past the end. The bytes 10, 4, 'e', 'n', 'g', 0 pass with exactly six left and give "eng";
  // the same descriptor cut to five bytes gives nothing.
  if (!offset || descriptors.size() - *offset < 6 || descriptors[*offset] != kLanguageDescriptorTag ||
      descriptors[*offset + 1] != 4) {
    return std::nullopt;
  }
  // Malformed bytes read as replacement characters rather than failing the whole event.
  return QString::fromUtf8(descriptors.mid(*offset + 2, 3));
}

VideoPlayerProgramMapInfo::VideoPlayerProgramMapInfo() = default;

VideoPlayerProgramMapInfo::VideoPlayerProgramMapInfo(PMT pmtMessage, int64_t videoStreamID, int64_t audioStreamID,
                                                     QString pmtText)
    : pmt(std::move(pmtMessage)),
      selectedVideoStreamID(videoStreamID),
      selectedAudioStreamID(audioStreamID),
      pmtJson(std::move(pmtText)) {
  // Reads the member, since the parameter has been moved from. Each stream appends exactly one
  // entry, an empty one if it is neither audio nor video, so an index into streamDescriptions is
  // also the index into pmtStream().
  for (const PMTStream& stream : pmt.pmtStream()) {
    if (IsType(stream, SampleType::SAMPLE_TYPE_AUDIO_CES)) {
      streamDescriptions.append(parseAudioStreamDescription(stream));
      ++audioStreamCount;
    } else if (IsType(stream, SampleType::SAMPLE_TYPE_VIDEO_CES)) {
      const auto videoType = stream.streamDesc().videoDesc().videoType();
      QString name = videoType.name();
      if (name.isEmpty()) name = QString::number(videoType.number());
      // Keeps what follows the last underscore: for "A_B_XYZ" the underscore is at 3 and mid(4)
      // gives "XYZ". A name without one, or the number used for an unnamed type, is kept whole.
      const qsizetype underscore = name.lastIndexOf(QLatin1Char('_'));
      streamDescriptions.append(underscore < 0 ? name : name.mid(underscore + 1));
      ++videoStreamCount;
    } else {
      streamDescriptions.append(QString());
    }
  }
}

QString VideoPlayerProgramMapInfo::parseAudioStreamDescription(const PMTStream& stream) {
  const auto code = findISO639LanguageCode(stream.tsStreamDescriptor().streamDescriptor());
  if (!code) return "Untitled";
  const auto language = LanguageOf(*code);
  return language ? QLocale::languageToString(*language) : *code;
}

VideoPlayerProgramInfoState::VideoPlayerProgramInfoState()
    : VideoPlayerProgramInfoState(ondrel_glint::media::PAT::create(), 0) {}

VideoPlayerProgramInfoState::VideoPlayerProgramInfoState(ondrel_glint::media::PAT patMessage, int64_t programNumber)
    : pat(std::move(patMessage)), selectedProgramNumber(programNumber), currentPMT(PMT::create()) {}

// The result points into programMapInfos, so it must not be kept across a change of that list. The
// first entry with the number wins, and null means the program has no entry.
const VideoPlayerProgramMapInfo* VideoPlayerProgramInfoState::getProgramMapInfoFromProgramNumber(
    int64_t programNumber) const {
  for (const auto& info : programMapInfos) {
    if (info.pmt.programNumber() == programNumber) return &info;
  }
  return nullptr;
}

void VideoPlayerProgramInfoState::updateInfo() {
  const VideoPlayerProgramMapInfo* info = getProgramMapInfoFromProgramNumber(selectedProgramNumber);
  if (info == nullptr) {
    // Without an entry for the selected program the ids become -1, and the counts go to zero
    // together with the descriptions they belong to.
    selectedVideoStreamID = -1;
    selectedAudioStreamID = -1;
    streamDescriptions.clear();
    videoStreamCount = 0;
    audioStreamCount = 0;
    return;
  }
  const VideoPlayerProgramMapInfo copy = *info;
  currentProgramMapInfo = copy;
  currentPMT = copy.pmt;
  selectedVideoStreamID = copy.selectedVideoStreamID;
  selectedAudioStreamID = copy.selectedAudioStreamID;
  streamDescriptions = copy.streamDescriptions;
  videoStreamCount = copy.videoStreamCount;
  audioStreamCount = copy.audioStreamCount;
}

bool VideoPlayerProgramInfoState::validateAudioStreamID(int64_t programNumber, int64_t pid) const {
  const VideoPlayerProgramMapInfo* info = getProgramMapInfoFromProgramNumber(programNumber);
  if (info == nullptr) return false;
  for (const PMTStream& stream : info->pmt.pmtStream()) {
    // The id has to belong to an audio stream; a video stream with the same id does not count.
    if (IsType(stream, SampleType::SAMPLE_TYPE_AUDIO_CES) && stream.streamDesc().programId().programId() == pid) {
      return true;
    }
  }
  return false;
}

std::optional<int64_t> VideoPlayerProgramInfoState::getAudioProgramIDThatMatchesOurLocale(const QLocale& locale) const {
  // Both sides are reduced to the two-letter code before they are compared: a stream marked "eng"
  // becomes English and then "en", which matches a British or an American English locale alike.
  const QString ours = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1).toLower();
  for (const PMTStream& stream : currentPMT.pmtStream()) {
    if (!IsType(stream, SampleType::SAMPLE_TYPE_AUDIO_CES)) continue;
    const auto code = findISO639LanguageCode(stream.tsStreamDescriptor().streamDescriptor());
    if (!code) continue;
    const auto language = LanguageOf(*code);
    if (!language) continue;
    if (QLocale::languageToCode(*language, QLocale::ISO639Part1).toLower() == ours) {
      return stream.streamDesc().programId().programId();
    }
  }
  return std::nullopt;
}

}  // namespace lumenar
