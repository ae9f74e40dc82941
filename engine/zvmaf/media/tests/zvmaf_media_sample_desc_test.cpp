// The descriptor kinds: defaults, partial copies, comparison levels with their tolerances,
// the time-stamp roles, messages, and the plain-value helpers of the audio kind.
#include <gtest/gtest.h>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace {

using namespace zvmaf::media;  // NOLINT: the kinds are the subject here.
using zvmaf::TimeStamp;

// The kinds are asked through base-class pointers, so these answers come from the common interface
// that all seven share. A new kind needs an entry in both arrays, since kinds and types are paired
// by index.
TEST(SampleDescKinds, DefaultsAndTheirSampleTypes) {
  const StreamSampleDesc stream;
  const AudioSampleDesc audio;
  const VideoSampleDesc video;
  const ImageSampleDesc image;
  const SubtitleSampleDesc subtitle;
  const DataSampleDesc data;
  const PictureSampleDesc picture;
  const SampleDescBase* kinds[] = {&stream, &audio, &video, &image, &subtitle, &data, &picture};
  // The number 2 is skipped because no kind here reports it; the alignment test below expects the
  // process to die when asked about it.
  const int types[] = {1, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(kinds[i]->GetSampleType(), types[i]);
    EXPECT_FALSE(kinds[i]->GetTimeStamp()->IsValid());
    EXPECT_EQ(kinds[i]->GetStreamType(), 0);
  }
  // The unset value depends on the field: a channel count or resolution starts at -1, a frame rate
  // at 0/0. Code that tests for "unset" must use the right one.
  EXPECT_EQ(audio.GetChannels(), -1);
  EXPECT_TRUE(video.GetResolution().IsEqual(-1, -1));
  EXPECT_TRUE(video.GetFrameRate().IsEqual(0, 0));
  // A picture has no media type of its own, so all four name getters answer with the name of the
  // kind.
  for (const char* name : {picture.GetMediaTypeFullName(), picture.GetMediaTypeName(),
                           picture.GetMediaSubTypeFullName(), picture.GetMediaSubTypeName()}) {
    EXPECT_STREQ(name, "PICTURE");
  }
  // The type pair given to the constructor must be visible through the base reference, where the
  // stream type is a plain number: MPEG2TS is 15.
  StreamSampleDesc typed(StreamSampleDesc::TypeSubType{proto::STREAM_TYPE_MPEG2TS, 1});
  const SampleDescBase& base = typed;
  EXPECT_EQ(base.GetStreamType(), 15);
  EXPECT_EQ(base.GetStreamSubType(), 1);
  EXPECT_STREQ(base.GetMediaTypeName(), "MPEG2TS");
}

TEST(SampleDescKinds, SetMediaDescKeepsTheFormatAndDropsPerSampleValues) {
  VideoSampleDesc::FullDesc record;
  record.media.video_type = proto::VIDEO_TYPE_H264;
  record.media.resolution.Set(1920, 1080);
  record.media.framerate = {30000, 1001};
  record.key_frame = true;
  // The record lists ticks, then the time base: 900 ticks of 1/90000 s are 900 * 1000 / 90000 = 10
  // ms.
  record.decode_timestamp = {900, 1, 90000};
  const VideoSampleDesc source(record);
  EXPECT_TRUE(source.IsKeyFrame());
  EXPECT_EQ(source.GetDecodeTimeStampMS(), 10);

  VideoSampleDesc copy;
  // SetMediaDesc takes over what sits in record.media. The key-frame flag and the decode stamp lie
  // outside it, so the two agree at the media level and differ at the level that compares
  // everything.
  copy.SetMediaDesc(source);
  EXPECT_TRUE(copy.IsEqualMediaDesc(source));
  EXPECT_FALSE(copy.IsEqualAll(source));
  EXPECT_FALSE(copy.IsKeyFrame());
  EXPECT_FALSE(copy.GetDecodeTimeStamp()->IsValid());

  // SetMediaType is narrower still: the codec arrives, while the resolution stays at its unset
  // -1x-1 and so is not valid.
  VideoSampleDesc typeOnly;
  typeOnly.SetMediaType(source);
  EXPECT_EQ(typeOnly.GetVideoType(), proto::VIDEO_TYPE_H264);
  EXPECT_FALSE(typeOnly.GetResolution().IsValid());
}

TEST(SampleDescKinds, LevelsAndTolerancesOfTheComparison) {
  VideoSampleDesc left;
  VideoSampleDesc right;
  EXPECT_TRUE(left.IsEqualAll(right));  // invalid stamps are identical
  // The bitrate margin fits 5 percent of the smaller value, in either order: 1000 allows 50, so
  // 1050 passes and 1051 fails, and 100 against 106 exceeds its 5. Two unset rates (-1) are equal,
  // while 0 against 1 is not.
  struct Case {
    int32_t left, right;
    bool equal;
  } bitrates[] = {{1000, 1050, true}, {1000, 1051, false}, {1050, 1000, true},
                  {100, 106, false},  {-1, -1, true},      {0, 1, false}};
  for (const Case& c : bitrates) {
    left.SetBitrate(c.left);
    right.SetBitrate(c.right);
    EXPECT_EQ(left.IsEqualMediaDesc(right), c.equal) << c.left << " " << c.right;
    // Bitrate has no say at the type level, so this must hold even for the rows whose media
    // descriptions differ.
    EXPECT_TRUE(left.IsEqualTypeSubType(right));
  }
  // The loop leaves the bitrates at 0 and 1. Copying left over right removes that difference, so
  // the subtype is the one thing that differs; the later blocks reset in the same way.
  right = left;
  right.SetVideoSubType(3);
  EXPECT_TRUE(left.IsEqualType(right));
  EXPECT_FALSE(left.IsEqualTypeSubType(right));

  right = left;
  // The key-frame flag belongs to the single sample, so IsEqual ignores it and IsEqualAll does
  // not.
  right.SetKeyFrame(true);
  EXPECT_TRUE(left.IsEqual(right));
  EXPECT_FALSE(left.IsEqualAll(right));
  // Stamps compare raw: the same instant in another time base is another stamp.
  right = left;
  right.SetPresentationTimeStamp(TimeStamp(1000, 1, 1000));
  left.SetPresentationTimeStamp(TimeStamp(90000, 1, 90000));
  EXPECT_TRUE(left.IsEqual(right));
  EXPECT_FALSE(left.IsEqualAll(right));

  AudioSampleDesc a;
  AudioSampleDesc b;
  // Sample rates get no margin, unlike bitrates: a difference of 1 in 48000 already makes the
  // formats unequal.
  a.SetSampleRate(48000);
  b.SetSampleRate(48001);
  EXPECT_FALSE(a.IsEqualMediaDesc(b));

  PictureSampleDesc p;
  PictureSampleDesc q;
  q.SetPlane(0, 0, 1920);
  EXPECT_TRUE(p.IsEqualAll(q));  // planes never compare
  // 50/2 and 25/1 are both 25 frames per second, but numerator and denominator are compared as
  // stored.
  q.SetFrameRate(50, 2);
  p.SetFrameRate(25, 1);
  EXPECT_FALSE(p.IsEqualMediaDesc(q));  // no reduction
  EXPECT_TRUE(p.IsEqualTypeSubType(q));

  // The cast gives the null pointer a type, so that the pointer overload of Compare is chosen.
  EXPECT_DEATH(left.Compare(static_cast<const VideoSampleDesc*>(nullptr),
                            GetCompareMask<VideoSampleDesc>(SampleDescCompareLevels::kAll)),
               "rhs != NULL");
}

TEST(SampleDescKinds, TimeStampRolesAndFallbacks) {
  VideoSampleDesc video;
  // Decoding at 100 ms is put after presentation at 80 ms on purpose: earliest and latest must
  // then come from comparing the values, not from a fixed order of the two roles.
  video.SetDecodeTimeStamp(TimeStamp(100, 1, 1000));
  video.SetPresentationTimeStamp(TimeStamp(80, 1, 1000));
  // These compare addresses: the getters return the descriptor's own stamp object, and the primary
  // stamp of a video is its decode stamp.
  EXPECT_EQ(video.GetTimeStamp(), video.GetDecodeTimeStamp());
  EXPECT_EQ(video.GetDTSorPTSorOther(), video.GetDecodeTimeStamp());
  EXPECT_EQ(video.GetPTSorDTSorOther(), video.GetPresentationTimeStamp());
  EXPECT_EQ(video.GetEarliestTimeStampMS(), 80);
  EXPECT_EQ(video.GetLatestTimeStampMS(), 100);
  // The pointer leads into the descriptor, so this invalidates the stored stamp. An invalid stamp
  // drops out of the search, and 80 is then both earliest and latest.
  video.GetDecodeTimeStamp()->InValidate();
  EXPECT_EQ(video.GetEarliestTimeStampMS(), 80);
  EXPECT_EQ(video.GetLatestTimeStampMS(), 80);

  TimeStamp converted;
  // The conversion goes into the caller's object: 80 ms * 90 ticks per ms = 7200. The stored stamp
  // keeps its base of 1000, as checked next.
  ASSERT_TRUE(video.GetPresentationTimeStamp(converted, 1, 90000));
  EXPECT_TRUE(converted.IsIdentical(7200, 1, 90000));
  EXPECT_EQ(video.GetPresentationTimeStamp()->GetTimeBaseDenominator(), 1000);
  EXPECT_EQ(video.GetPresentationTimeStamp90KHz(), 7200);

  AudioSampleDesc audio;
  audio.SetPresentationTimeStamp(TimeStamp(5, 1, 1));
  // Audio has no decode stamp at all, which shows as a null pointer and not as an invalid stamp.
  // The setter refuses, and the decode-first getter falls back to presentation.
  EXPECT_EQ(audio.GetDecodeTimeStamp(), nullptr);
  EXPECT_EQ(audio.GetDTSorPTSorOther(), audio.GetPresentationTimeStamp());
  EXPECT_FALSE(audio.SetDecodeTimeStamp(TimeStamp(1, 1, 1)));

  StreamSampleDesc stream;
  // The output starts out valid, so that the failed call can be seen to invalidate it as well as
  // return false.
  TimeStamp out(1, 1, 1);
  EXPECT_FALSE(stream.GetDuration(out));
  EXPECT_FALSE(out.IsValid());
  EXPECT_FALSE(stream.SetDuration(TimeStamp(1, 1, 1)));
  EXPECT_EQ(stream.GetDurationMS(), TimeStamp::kInValidValue);
  EXPECT_EQ(DataSampleDesc().GetEarliestTimeStampMS(), TimeStamp::kInValidValue);
  EXPECT_DEATH(stream.GetTimeStamp(static_cast<TimeStamp*>(nullptr)), "timeStamp != NULL");
}

TEST(SampleDescKinds, MessagesCarryTheNonDefaultFieldsAndReadBackEqual) {
  VideoSampleDesc video;
  video.SetVideoType(proto::VIDEO_TYPE_H264);
  video.SetResolution(1920, 1080);
  video.SetFieldType(proto::FIELD_TYPE_TOP_FIELD_FIRST);
  video.SetPresentationTimeStamp(TimeStamp(3003, 1, 90000));
  proto::VideoSampleDesc message;
  ASSERT_TRUE(video.ToProtobufMessage(message));
  // Fields at their defaults, such as the bitrate of -1, are absent from the text. The ticks are
  // quoted because protobuf's JSON form writes 64-bit integers as strings.
  std::string json;
  ASSERT_TRUE(zvmaf::Protobuf::SerializeToJSONString(json, message));
  EXPECT_EQ(json,
            R"({"video_type":"VIDEO_TYPE_H264","resolution":{"width":1920,"height":1080},)"
            R"("presentation_timestamp":{"ticks":"3003","timebase":{"num":1,"den":90000}},)"
            R"("field_type":"FIELD_TYPE_TOP_FIELD_FIRST"})");
  EXPECT_TRUE(VideoSampleDesc(message).IsEqualAll(video));

  // A number the schema does not define never reaches a message, in any build.
  VideoSampleDesc bogus;
  // The setter accepts the number as it is; the check strikes when the message is built.
  bogus.SetPixelFormat(-7);
  EXPECT_DEATH(bogus.ToProtobufMessage(message), "PixelFormat_IsValid\\(value\\)");
}

TEST(SampleDescKinds, AudioFormatAndAACHelpers) {
  // The bitrate is bits per sample * channels * rate: 16 * 2 * 48000 = 1536000. With zero channels
  // the result is 0.
  EXPECT_EQ(AudioSampleDesc::GetPCMBitrate(zvmaf::proto::BYTE_ORDER_S16LE, 2, 48000), 16 * 2 * 48000);
  EXPECT_EQ(AudioSampleDesc::GetPCMBitrate(zvmaf::proto::BYTE_ORDER_S16LE, 0, 48000), 0);
  EXPECT_EQ(AudioSampleDesc::GetAACVersion(proto::AUDIO_TYPE_MPEG2_AAC_LATM), 2);
  EXPECT_EQ(AudioSampleDesc::GetAACVersion(proto::AUDIO_TYPE_MPEG4_AAC_ADIF), 4);
  // ALS is an MPEG-4 type but not AAC, so the helpers answer 0 for it, whatever subtype comes
  // along.
  EXPECT_EQ(AudioSampleDesc::GetAACVersion(proto::AUDIO_TYPE_MPEG4_ALS), 0);
  // A nonzero subtype is returned unchanged as the object type; with subtype 0 this LATM type
  // falls back to 10.
  EXPECT_EQ(AudioSampleDesc::GetAACAOT(proto::AUDIO_TYPE_MPEG2_AAC_LATM, 15), 15);
  EXPECT_EQ(AudioSampleDesc::GetAACAOT(proto::AUDIO_TYPE_MPEG2_AAC_LATM, 0), 10);
  EXPECT_EQ(AudioSampleDesc::GetAACAOT(proto::AUDIO_TYPE_MPEG4_ALS, 15), 0);
  EXPECT_EQ(AudioSampleDesc::GetAACPacketFormat(proto::AUDIO_TYPE_MPEG4_AAC_LOAS),
            proto::AAC_PACKET_FORMAT_LOAS);

  proto::AACInfo info;
  // A field is set beforehand to show that a refused type also empties the message: its size drops
  // to 0.
  info.set_audio_type(proto::AUDIO_TYPE_AC3);
  EXPECT_FALSE(FillAACInfo(&info, proto::AUDIO_TYPE_AC3, 0));
  EXPECT_EQ(info.ByteSizeLong(), 0u);
  ASSERT_TRUE(FillAACInfo(&info, proto::AUDIO_TYPE_MPEG2_AAC_ADTS, proto::AUDIO_SUBTYPE_AAC_HEV2));
  EXPECT_EQ(info.version(), proto::AAC_VERSION_MPEG2);
  EXPECT_EQ(info.packet_format(), proto::AAC_PACKET_FORMAT_ADTS);
  EXPECT_EQ(info.aot(), proto::AAC_AOT_HEV2);
  EXPECT_FALSE(info.has_audio_type());
  info.set_audio_type(proto::AUDIO_TYPE_AC3);
  // An empty sample is a different failure from a wrong type: GetAACInfo returns false before it
  // clears anything.
  EXPECT_FALSE(GetAACInfo(&info, zvmaf::media::Sample()));
  EXPECT_TRUE(info.has_audio_type());  // untouched without a description
}

TEST(SampleDescKinds, SuggestedBufferAlignments) {
  // Type 0 has no suggestion and yields 0, pictures ask for 128, and 2 is kept out of the table
  // because it ends the process.
  const int32_t types[] = {0, 1, 3, 4, 5, 6, 7, 8};
  const uint32_t alignments[] = {0, 4, 32, 32, 32, 32, 32, 128};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(GetSuggestedSampleBufferAlignment(types[i]), alignments[i]);
  EXPECT_DEATH(GetSuggestedSampleBufferAlignment(2), "FIXME: Invalid Sample Type.");
}

}  // namespace
