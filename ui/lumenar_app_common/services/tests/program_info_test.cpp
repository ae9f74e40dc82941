// Program information: language codes in descriptor bytes, stream descriptions, the selected
// program's fields and the audio stream in the user's language.
#include <QLocale>

#include "services_fixture.h"

using namespace lumenar;
using ondrel_glint::media::PAT;
using ondrel_glint::media::PMT;
using services_testing::AudioStream;
using services_testing::Pat;
using services_testing::Pmt;
using services_testing::VideoStream;

TEST(ISO639Code, PlainScanOfTheDescriptorBytes) {
  struct Case {
    QByteArray bytes;
    std::optional<QString> code;
  };
  // Six bytes are needed counting from the tag: 0a, a length of 04, three letters and a closing
  // byte. A length of 08 therefore yields nothing. The literals are split before the letters
  // because e and f are hex digits, so "\x04eng" would take the e into the escape. The explicit
  // sizes keep a trailing zero byte that a plain C string would lose.
  const Case cases[] = {
      {QByteArray("\x0a\x04""eng\x00", 6), QString("eng")},
      {QByteArray("\x0a\x08""engXdeuY", 10), std::nullopt},         // two languages
      {QByteArray("\x0a\x04""eng", 5), std::nullopt},               // five bytes from the tag
      {QByteArray("\x05\x0a\x04""fra\x01", 7), QString("fra")},     // tag inside another descriptor
      {QByteArray("\x52\x01\x0a", 3), std::nullopt},
      {QByteArray(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(findISO639LanguageCode(c.bytes), c.code) << c.bytes.toHex().toStdString();
  // The offset is the index of the tag byte alone. Two bytes are enough here, though too few for a
  // code.
  EXPECT_EQ(findISO639LanguageCodeOffset(QByteArray("\x05\x0a", 2)), 1);
  EXPECT_FALSE(findISO639LanguageCodeOffset(QByteArray("\x05", 1)).has_value());
}

TEST(ProgramMapInfo, DescriptionsAndCounts) {
  // The data stream still takes a slot in the descriptions, as an empty string, so the list index
  // equals the stream's index in the PMT. An unknown code such as xqz is shown as it is, and audio
  // without a descriptor becomes Untitled.
  const PMT pmt = PMT::fromJsonText(Pmt(1, {VideoStream(256, "VIDEO_TYPE_HEVC"), AudioStream(257, "eng"),
                                           AudioStream(258, ""), AudioStream(259, "xqz"),
                                           R"({"stream_desc":{"sample_type":"SAMPLE_TYPE_DATA_CES"}})",
                                           VideoStream(260, "VIDEO_TYPE_RAW")}));
  VideoPlayerProgramMapInfo info(pmt, 256, 257, "{}");
  EXPECT_EQ(info.streamDescriptions, (QList<QString>{"HEVC", "English", "Untitled", "xqz", "", "RAW"}));
  // Of the six streams, the data stream is in neither count.
  EXPECT_EQ(info.videoStreamCount, 2);
  EXPECT_EQ(info.audioStreamCount, 3);
}

TEST(ProgramInfoState, SelectedProgramAndAudioChoices) {
  VideoPlayerProgramInfoState state(PAT::fromJsonText(Pat({1, 2})), 1);
  state.programMapInfos.append(VideoPlayerProgramMapInfo(
      PMT::fromJsonText(Pmt(1, {VideoStream(256), AudioStream(257, "deu"), AudioStream(258, "eng"), AudioStream(259, "eng")})),
      256, 257, ""));
  state.programMapInfos.append(VideoPlayerProgramMapInfo(PMT::fromJsonText(Pmt(2, {VideoStream(512)})), 512, -1, ""));
  // The selected IDs and counts are derived from programMapInfos here, so this call has to follow
  // the appends and any change of the selected program.
  state.updateInfo();
  EXPECT_EQ(state.selectedVideoStreamID, 256);
  EXPECT_EQ(state.selectedAudioStreamID, 257);
  EXPECT_EQ(state.audioStreamCount, 3);
  EXPECT_EQ(state.getAudioProgramIDThatMatchesOurLocale(QLocale("en_US")), 258);  // the first in PMT order
  EXPECT_EQ(state.getAudioProgramIDThatMatchesOurLocale(QLocale("de_DE")), 257);
  EXPECT_FALSE(state.getAudioProgramIDThatMatchesOurLocale(QLocale("fr_FR")).has_value());
  EXPECT_TRUE(state.validateAudioStreamID(1, 259));
  EXPECT_FALSE(state.validateAudioStreamID(1, 256));  // a video stream
  EXPECT_FALSE(state.validateAudioStreamID(3, 257));

  // Program 9 is in neither table, so the lookup fails: counts go to 0, IDs to -1 and the
  // descriptions are emptied. Only currentPMT stays at program 1, so it can't be used to tell
  // whether the selection was found.
  state.selectedProgramNumber = 9;
  state.updateInfo();
  EXPECT_EQ(state.videoStreamCount, 0);
  EXPECT_EQ(state.audioStreamCount, 0);
  EXPECT_EQ(state.selectedVideoStreamID, -1);
  EXPECT_EQ(state.selectedAudioStreamID, -1);
  EXPECT_TRUE(state.streamDescriptions.isEmpty());
  EXPECT_EQ(state.currentPMT.programNumber(), 1);  // kept
}
