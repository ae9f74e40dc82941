// Report and key texts of descriptions, byte for byte: callers compare key texts and tools
// read the reports.
#include <gtest/gtest.h>

#include <clocale>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace {

using namespace zvmaf::media;  // NOLINT: the kinds are the subject here.
using zvmaf::TimeStamp;

// The arguments are a switch for the time part, then prefix, separator and suffix. With the switch
// off the separator is not printed either, so the "\n" here does not show up in the texts below.
const SampleDescReportParams kNoStamps(false, "", "\n", "");

TEST(SampleDescReports, AudioReportLeavesOutUnsetNamesAndPrintsUnsetCounts) {
  // An unset type still prints as UNSET at the head, while an unset sample format or buffer layout
  // is left out altogether.
  AudioSampleDesc audio;
  EXPECT_EQ(audio.ToString(GetDefaultReportParams()),
            "UNSET Channels:UNSET Samplerate:UNSET Bitrate:UNSET BlockAlign:UNSET\n"
            "PTS:UNDEF PTSMS:UNDEF PTS:UNDEF DurationMS:UNDEF");
  audio.SetAudioType(proto::AUDIO_TYPE_AC3);
  audio.SetSampleFormat(zvmaf::proto::BYTE_ORDER_S16LE);
  audio.SetBufferLayout(proto::BUFFER_LAYOUT_PLANAR);
  // The value -1 prints as UNSET, but -2 is printed as the number it is.
  audio.SetChannels(-2);
  // One stamp appears in three forms: 90000 ticks of 1/90000 are 1.00 seconds, 1000 ms, and the
  // raw ticks with their base.
  audio.SetPresentationTimeStamp(TimeStamp(90000, 1, 90000));
  EXPECT_EQ(audio.ToString(GetDefaultReportParams()),
            "AC3 SampleFmt:S16LEP Channels:-2 Samplerate:UNSET Bitrate:UNSET BlockAlign:UNSET "
            "BufferLayout:PLANAR\nPTS:1.00 PTSMS:1000 PTS:90000(1/90000) DurationMS:UNDEF");
  // Planar layout added a "P" to the format name and a BufferLayout entry; interleaved brings
  // neither.
  audio.SetBufferLayout(proto::BUFFER_LAYOUT_INTERLEAVED);
  EXPECT_EQ(audio.ToString(kNoStamps),
            "AC3 SampleFmt:S16LE Channels:-2 Samplerate:UNSET Bitrate:UNSET BlockAlign:UNSET");
  // The key leaves out the channel count of -2 and the unset rate. Both join once they hold real
  // values, at fixed places ahead of the sample format.
  EXPECT_EQ(audio.ToKeyString(0), ":AudioType=AC3,SampleFormat=S16LE");
  audio.SetChannels(2);
  audio.SetSampleRate(48000);
  EXPECT_EQ(audio.ToKeyString(0), ":AudioType=AC3,Channels=2,Samplerate=48000,SampleFormat=S16LE");
}

TEST(SampleDescReports, VideoAndPictureReportsWithTheirTimeParts) {
  VideoSampleDesc video;
  video.SetVideoType(proto::VIDEO_TYPE_H264);
  video.SetResolution(1920, 1080);
  video.SetFrameRate(30000, 1001);
  video.SetDecodeTimeStamp(TimeStamp(90000, 1, 90000));
  video.SetKeyFrame(true);
  // Distinct marks show where each parameter lands: the prefix before the head, the separator
  // between head and time part, the suffix at the very end.
  const SampleDescReportParams framed(true, "<", " | ", ">");
  EXPECT_EQ(video.ToString(framed),
            "<H264 Resolution(1920x1080) PAR(-1x-1) Bitrate:UNSET Framerate:29.97(30000/1001) | "
            "DTS:1.00 DTSMS:1000 DTS:90000(1/90000)PTS:UNDEF PTSMS:UNDEF PTS:UNDEF "
            "DurationMS:UNDEF Key:Yes>");
  // The key-frame flag is part of the time part, so it disappears with the stamps.
  EXPECT_EQ(video.ToString(kNoStamps),
            "H264 Resolution(1920x1080) PAR(-1x-1) Bitrate:UNSET Framerate:29.97(30000/1001)");
  // The frame rate is set but does not enter the key: two videos that differ in it alone share one
  // key text.
  EXPECT_EQ(video.ToKeyString(0), ":VideoType=H264,Resolution=1920x1080");

  PictureSampleDesc picture;
  // With both strides given as 0 they follow from the width: plane 0 has stride 64 and takes 64 *
  // 32 = 2048 bytes, so plane 1 starts at 2048. NV12 has two planes, and the other two stay 0:0.
  ASSERT_TRUE(picture.SetPlanes(proto::PIXEL_FORMAT_NV12, 64, 32, 0, 0));
  const SampleDescReportParams noSeparator(true, "", "", "");
  // The frame rate was not set, and its 0/0 prints as inf.
  EXPECT_EQ(picture.ToString(noSeparator),
            "PICTURE PixelFmt:NV12 Resolution(64x32) PAR(-1x-1) Framerate:inf(0/0)"
            "PTS:UNDEF PTSMS:UNDEF PTS:UNDEF DurationMS:UNDEF FieldType:UNSET RF:UNSET"
            "[PlaneNo]:Offset:Stride [0]:0:64 [1]:2048:64 [2]:0:0 [3]:0:0");
  EXPECT_EQ(picture.ToKeyString(0), ":PixelFormat=NV12,Resolution=64x32");
  EXPECT_EQ(PictureSampleDesc().ToKeyString(0), ":PixelFormat=UNSET");
}

TEST(SampleDescReports, NumbersIgnoreTheLocale) {
  VideoSampleDesc video;
  video.SetFrameRate(30000, 1001);
  const std::string inC = video.ToString(kNoStamps);
  // German number format would turn 29.97 into 29,97. Where that locale is not installed,
  // setlocale returns null and the comparison is skipped.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
    EXPECT_EQ(video.ToString(kNoStamps), inC);
    // The locale belongs to the whole process and would leak into later tests. The check above is
    // an EXPECT, which does not return early, so this line is reached even when it fails.
    std::setlocale(LC_ALL, "C");
  }
  EXPECT_NE(inC.find("Framerate:29.97("), std::string::npos);
}

TEST(SampleDescReports, OtherKindsHeadsAndKeys) {
  StreamSampleDesc stream;
  stream.SetStreamType(proto::STREAM_TYPE_MPEG2TS);
  // The offset is printed when the time part is on and vanishes without it, although it stands in
  // the first line of the report.
  stream.SetOffset(188);
  EXPECT_EQ(stream.ToString(GetDefaultReportParams()),
            "MPEG2TS Bitrate:UNSET Offset:188\nTSMS:UNDEF TS:UNDEF");
  EXPECT_EQ(stream.ToString(kNoStamps), "MPEG2TS Bitrate:UNSET");
  EXPECT_EQ(stream.ToKeyString(0), ":StreamType=MPEG2TS");

  DataSampleDesc data;
  data.SetDataType(proto::DATA_TYPE_KLV);
  EXPECT_EQ(data.ToString(kNoStamps), "KLV Bitrate:UNSET");
  EXPECT_EQ(data.ToKeyString(0), ":DataType=KLV");

  SubtitleSampleDesc subtitle;
  // The report shows an unset resolution as -1x-1, whereas the key leaves it out.
  EXPECT_EQ(subtitle.ToString(kNoStamps), "UNSET Resolution(-1x-1) PAR(-1x-1)");
  EXPECT_EQ(subtitle.ToKeyString(0), ":SubtitleType=UNSET");

  ImageSampleDesc image;
  image.SetResolution(640, 480);
  EXPECT_EQ(image.ToKeyString(0), ":ImageType=UNSET,Resolution=640x480");
}

TEST(SampleDescKeys, DescriptionKeysByMode) {
  // Without a kind there is no media description to append, so the PMSU key comes out the same as
  // the PMST key.
  const Sample::Desc none;
  EXPECT_EQ(none.ToKeyString(Sample::Desc::KEY_MODE_DFLT), ":PNo=-1:PID=-1:MSType=UNSET:MType=UNSET");
  EXPECT_EQ(none.ToKeyString(Sample::Desc::KEY_MODE_PMST), ":PID=-1:MSType=UNSET");
  EXPECT_EQ(none.ToKeyString(Sample::Desc::KEY_MODE_PMSU), ":PID=-1:MSType=UNSET");
  // The static form accepts null and answers with an empty text.
  EXPECT_EQ(Sample::Desc::ToKeyString(nullptr, Sample::Desc::KEY_MODE_DFLT), "");

  // The ProgramID arguments are program number, PID and PMT PID, as the report below shows: 1, 256
  // (0x100) and 4096 (0x1000).
  Sample::Desc video(ProgramID(1, 256, 4096), proto::SAMPLE_TYPE_VIDEO_CES);
  video.GetVideoSampleDesc()->SetVideoType(proto::VIDEO_TYPE_HEVC);
  EXPECT_EQ(video.ToKeyString(Sample::Desc::KEY_MODE_DFLT), ":PNo=1:PID=256:MSType=VIDEO_CES:MType=HEVC");
  // The text after MDesc= is the kind's own key, including its leading colon.
  EXPECT_EQ(video.ToKeyString(Sample::Desc::KEY_MODE_PMSU), ":PID=256:MSType=VIDEO_CES:MDesc=:VideoType=HEVC");
  EXPECT_EQ(video.ToString(kNoStamps), "VIDEO_CES: PNo:1[0x001] PMTPID:4096[0x1000] PID:256[0x100]\n"
                                       "HEVC Resolution(-1x-1) PAR(-1x-1) Bitrate:UNSET Framerate:inf(0/0)");
  // The report writes UNSET for the ids that the keys write as -1.
  EXPECT_EQ(none.ToString(), "UNSET: PNo:UNSET PMTPID:UNSET PID:UNSET");
}

}  // namespace
