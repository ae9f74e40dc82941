// Sample::Desc: the kind it owns and how it changes, copies, comparison masks, its order in
// maps, time-stamp deltas, messages and the stream-type guess.
#include <gtest/gtest.h>

#include <map>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_timestamp_wallet.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace {

using namespace zvmaf::media;  // NOLINT: the description is the subject here.
using zvmaf::TimeStamp;

TEST(SampleDescription, KindlessDefaultsAndTypeSwitches) {
  Sample::Desc desc;
  EXPECT_EQ(desc.GetSampleType(), proto::SAMPLE_TYPE_UNSET);
  EXPECT_TRUE(desc.IsSampleType(proto::SAMPLE_TYPE_UNSET));
  EXPECT_FALSE(desc.IsAudio() || desc.IsVideo() || desc.IsStream() || desc.IsPicture());
  EXPECT_EQ(desc.GetVideoSampleDesc(), nullptr);
  EXPECT_EQ(desc.GetStreamType(), 0);
  EXPECT_STREQ(desc.GetMediaTypeName(), "UNSET");
  EXPECT_STREQ(desc.GetSampleTypeName(), "UNSET");
  // The stamps live in the kind object. Without one the getter returns null, the setter refuses,
  // and the copying getter invalidates its output.
  EXPECT_EQ(desc.GetTimeStamp(), nullptr);
  EXPECT_FALSE(desc.SetTimeStamp(TimeStamp(1, 1, 1)));
  TimeStamp out(1, 1, 1);
  EXPECT_FALSE(desc.GetPTSorDTSorOther(out));
  EXPECT_FALSE(out.IsValid());
  EXPECT_EQ(desc.GetDurationMS(), TimeStamp::kInValidValue);

  VideoSampleDesc* video = desc.SetSampleTypeToVideoCES();
  video->SetBitrate(5000);
  // Choosing the kind the description already has keeps the object and resets its fields. Pointers
  // to it stay usable, but the bitrate of 5000 is gone.
  EXPECT_EQ(desc.SetSampleTypeToVideoCES(), video);  // the same object, wiped
  EXPECT_EQ(video->GetBitrate(), -1);
  desc.SetProgramID(1, 2, 3);
  // Another kind replaces the object, so the pointer held in video must not be followed from here
  // on.
  ASSERT_NE(desc.SetSampleTypeToAudioCES(), nullptr);
  EXPECT_EQ(desc.GetVideoSampleDesc(), nullptr);
  // Type 0 is a legal request that removes the kind; the ids belong to the description and
  // survive.
  EXPECT_TRUE(desc.SetSampleType(proto::SAMPLE_TYPE_UNSET));
  EXPECT_TRUE(desc.GetProgramID().IsEqual(1, 2, 3));
  // The number 2 lies within the range of sample types but has no kind, and 9 lies beyond the last
  // one, 8. Both end the process instead of returning false.
  EXPECT_DEATH(desc.SetSampleType(proto::SampleType(2)), "InValid/UnSupported Sample Type. FIX ME!");
  EXPECT_DEATH(desc.SetSampleType(proto::SampleType(9)), "InValid/UnSupported Sample Type. FIX ME!");

  desc.SetSampleTypeToAudioCES();
  const AudioSampleDesc* audio = nullptr;
  // The old address serves merely as a non-null starting value: asking for the wrong kind must
  // overwrite it with null.
  const VideoSampleDesc* wrong = video;
  EXPECT_TRUE(desc.GetSampleDesc(&audio));
  EXPECT_FALSE(desc.GetSampleDesc(&wrong));
  EXPECT_EQ(wrong, nullptr);
  // DeleteSampleDesc drops the kind and leaves the ids alone, while Clear resets the ids to -1
  // too.
  desc.DeleteSampleDesc();
  EXPECT_TRUE(desc.GetProgramID().IsEqual(1, 2, 3));
  desc.Clear();
  EXPECT_TRUE(desc.GetProgramID().IsEqual(-1, -1, -1));
}

TEST(SampleDescription, CopiesAreDeepAndPartialCopiesTakeALevel) {
  Sample::Desc source(ProgramID(1, 256, 4096), proto::SAMPLE_TYPE_VIDEO_CES);
  VideoSampleDesc* video = source.GetVideoSampleDesc();
  video->SetVideoType(proto::VIDEO_TYPE_MPEG4);
  video->SetVideoSubType(2);
  video->SetResolution(720, 576);
  video->SetDecodeTimeStamp(TimeStamp(5, 1, 25));

  Sample::Desc copy(source);
  ASSERT_NE(copy.GetVideoSampleDesc(), video);
  // Writing to the copy must not reach the source, whose bitrate is still unset afterwards.
  copy.GetVideoSampleDesc()->SetBitrate(1);
  EXPECT_EQ(video->GetBitrate(), -1);
  EXPECT_TRUE(copy.GetDecodeTimeStamp()->IsIdentical(5, 1, 25));
  copy = copy;  // NOLINT: self-assignment changes nothing
  EXPECT_TRUE(copy.IsVideo());

  // The target starts as audio with ids of 7, so each partial copy shows both what it replaces and
  // what it leaves.
  Sample::Desc target(ProgramID(7, 7, 7), proto::SAMPLE_TYPE_AUDIO_CES);
  ASSERT_TRUE(target.SetMediaType(source));
  EXPECT_EQ(target.GetVideoType(), proto::VIDEO_TYPE_MPEG4);
  // The source has subtype 2, but a copy of the type alone leaves the default 0 until
  // SetMediaTypeSubType brings it.
  EXPECT_EQ(target.GetVideoSubType(), 0);
  EXPECT_TRUE(target.GetProgramID().IsEqual(7, 7, 7));
  ASSERT_TRUE(target.SetMediaTypeSubType(source));
  EXPECT_EQ(target.GetVideoSubType(), 2);
  // This level adds the ids and the whole format. The source's decode stamp of 5/25 s is a
  // per-sample value and stays behind.
  ASSERT_TRUE(target.SetProgramIDMediaDesc(source));
  EXPECT_TRUE(target.GetVideoSampleDesc()->GetResolution().IsEqual(720, 576));
  EXPECT_FALSE(target.GetDecodeTimeStamp()->IsValid());
  EXPECT_TRUE(target.GetProgramID().IsEqual(1, 256, 4096));
  // Setting a kind again wipes its fields, so a copy onto itself must not lose the type before it
  // has been read.
  ASSERT_TRUE(target.SetMediaType(target));  // onto itself
  EXPECT_EQ(target.GetVideoType(), proto::VIDEO_TYPE_MPEG4);

  const Sample::Desc none;
  target.SetProgramID(9, 9, 9);
  // A kindless source is a valid one: the target loses its kind and keeps its ids. Full
  // assignment, further down, takes the unset ids as well.
  ASSERT_TRUE(target.SetMediaType(none));
  EXPECT_FALSE(target.HasSampleDesc());
  EXPECT_TRUE(target.GetProgramID().IsEqual(9, 9, 9));
  target = none;
  EXPECT_TRUE(target.GetProgramID().IsEqual(-1, -1, -1));

  Sample::Desc records;
  AudioSampleDesc::MediaDesc audio;
  audio.audio_type = proto::AUDIO_TYPE_AC3;
  audio.channels = 6;
  // The kind follows from the record's C++ type, so no sample type has to be set first.
  ASSERT_NE(records.SetSampleDesc(&audio), nullptr);
  EXPECT_EQ(records.GetAudioSampleDesc()->GetChannels(), 6);
  // A null record gives the kind with its defaults, while a null description passed to Set below
  // ends the process.
  EXPECT_EQ(records.SetSampleDesc(static_cast<const AudioSampleDesc::MediaDesc*>(nullptr))->GetChannels(), -1);
  EXPECT_DEATH(target.Set(static_cast<const Sample::Desc*>(nullptr)), "sampleDesc != NULL");
}

TEST(SampleDescription, PredefinedMasks) {
  Sample::Desc a(ProgramID(1, 256, 4096), proto::SAMPLE_TYPE_VIDEO_CES);
  Sample::Desc b(a);
  EXPECT_TRUE(Sample::Desc().IsEqualAll(Sample::Desc()));
  EXPECT_TRUE(a.IsEqualAll(b));

  // The subtype is the finest part of the type: the type and sample-type masks ignore the change
  // and the type-subtype mask reports it.
  b.GetVideoSampleDesc()->SetVideoSubType(3);
  EXPECT_TRUE(a.IsEqualMediaType(b));
  EXPECT_TRUE(a.IsEqualSampleType(b));
  EXPECT_FALSE(a.IsEqualMediaTypeSubType(b));

  b = a;
  // The PMT PID is part of the program ID here, so 4097 against 4096 breaks equality even though
  // the formats agree. The map order below treats this id differently.
  b.SetPMTPID(4097);
  EXPECT_TRUE(a.IsEqualMediaDesc(b));
  EXPECT_FALSE(a.IsEqual(b));
  EXPECT_FALSE(a.IsEqualProgramID(b));

  b = a;
  // Stamps count under IsEqualAll and not under IsEqual, the same split as in the kinds
  // themselves.
  b.SetPresentationTimeStamp(TimeStamp(1, 1, 1));
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a.IsEqualAll(b));

  Sample::Desc kindless;
  kindless.SetProgramID(a.GetProgramID());
  EXPECT_TRUE(a.IsEqualProgramID(kindless));
  EXPECT_FALSE(a.IsEqualSampleType(kindless));
  // The sample types match, but the temporary has ids of -1, and this mask needs both parts to
  // agree.
  EXPECT_FALSE(a.IsEqualProgramIDAndMediaType(Sample::Desc(proto::SAMPLE_TYPE_VIDEO_CES)));
  EXPECT_DEATH(a.IsEqual(static_cast<const Sample::Desc*>(nullptr)), "rhs != NULL");
}

TEST(SampleDescription, MapOrderByProgramIDSampleTypeAndKindType) {
  // a and b differ in their PMT PID alone, and the order ignores it. As map keys they are the
  // same, although IsEqualProgramID would tell them apart.
  Sample::Desc a(ProgramID(1, 256, 10), proto::SAMPLE_TYPE_VIDEO_CES);
  Sample::Desc b(ProgramID(1, 256, 20), proto::SAMPLE_TYPE_VIDEO_CES);
  EXPECT_TRUE(StdMapKeyCompareSame(&a, &b));
  // Now the video type decides: a still has type 0, which sorts before H264.
  b.GetVideoSampleDesc()->SetVideoType(proto::VIDEO_TYPE_H264);
  EXPECT_TRUE(StdMapKeyCompare(a, b));
  EXPECT_FALSE(StdMapKeyCompare(b, a));
  // With equal ids the sample type comes next, and audio (3) sorts before video (4).
  Sample::Desc audio(ProgramID(1, 256, 10), proto::SAMPLE_TYPE_AUDIO_CES);
  EXPECT_TRUE(StdMapKeyCompare(audio, a));
  // The ids outrank the sample type: PID 257 goes last although its sample type is 0, the lowest.
  Sample::Desc later(ProgramID(1, 257, 10), proto::SAMPLE_TYPE_UNSET);
  EXPECT_TRUE(StdMapKeyCompare(b, later));
  Sample::Desc p(ProgramID(1, 256, 10), proto::SAMPLE_TYPE_PICTURE);
  Sample::Desc q(p);
  // The pixel format of a picture takes no part in the order, so pictures with equal ids collapse
  // into one key.
  q.GetPictureSampleDesc()->SetPixelFormat(proto::PIXEL_FORMAT_NV12);
  EXPECT_TRUE(StdMapKeyCompareSame(&p, &q));

  std::map<Sample::Desc, int, SampleDescKeyCompare> streams;
  streams[a] = 1;
  streams[b] = 2;
  streams[audio] = 3;
  // The PMT PID of 99 makes no new key: this finds the entry of a and replaces its value 1 by 4.
  // The map stays at three entries and keeps the key that was inserted first.
  streams[Sample::Desc(ProgramID(1, 256, 99), proto::SAMPLE_TYPE_VIDEO_CES)] = 4;
  EXPECT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams[a], 4);
}

TEST(SampleDescription, TimeStampDeltasOfThePrimaryStamps) {
  Sample::Desc later(proto::SAMPLE_TYPE_VIDEO_CES);
  Sample::Desc earlier(proto::SAMPLE_TYPE_AUDIO_CES);
  // The stamps are 2 s and 1000/1000 = 1 s in different bases. The result is the first minus the
  // second: 1 s is 90000 ticks, and the swapped call gives -1000 ms.
  later.SetTimeStamp(TimeStamp(2, 1, 1));
  earlier.SetTimeStamp(TimeStamp(1000, 1, 1000));
  EXPECT_EQ(later.GetTimeStampDelta90KHz(earlier, 0), 90000);
  EXPECT_EQ(GetTimeStampDeltaMS(&earlier, &later, 0), -1000);
  // The plain difference would be -1000 ms here; with this last argument the invalid value comes
  // back instead.
  EXPECT_EQ(earlier.GetTimeStampDeltaMS(later, 'LGER'), TimeStamp::kInValidValue);
  EXPECT_EQ(later.GetTimeStampDeltaMS(Sample::Desc(), 0), TimeStamp::kInValidValue);
  // A null description yields this fixed number, one above the smallest 64-bit integer.
  EXPECT_EQ(GetTimeStampDeltaMS(&later, nullptr, 0), -9223372036854775807LL);

  // A description is a sample form of the shared time-stamp wallet.
  EXPECT_EQ(TimeStamp::Wallet::Create(later)->GetMS(), 2000);
  // A description without a kind still gives a wallet object, and the stamp inside it is invalid.
  EXPECT_FALSE(TimeStamp::Wallet::Create(Sample::Desc())->Get().IsValid());
}

TEST(SampleDescription, MessagesRoundTripAndRejectUnsupportedTypes) {
  Sample::Desc desc(ProgramID(1, 256, 4096), proto::SAMPLE_TYPE_VIDEO_CES);
  desc.GetVideoSampleDesc()->SetVideoType(proto::VIDEO_TYPE_H264);
  desc.GetVideoSampleDesc()->SetFieldType(proto::FIELD_TYPE_TOP_FIELD_FIRST);
  proto::SampleDesc message;
  ASSERT_TRUE(desc.ToProtobufMessage(message));
  EXPECT_EQ(message.video_desc().field_type(), proto::FIELD_TYPE_TOP_FIELD_FIRST);
  EXPECT_TRUE(Sample::Desc(message).IsEqualAll(desc));

  proto::SampleDesc unsupported;
  unsupported.set_sample_type(proto::SampleType(2));
  unsupported.mutable_program_id()->set_program_id(5);
  // The target starts as a full description, so that a refused message can be seen to clear it.
  // Neither the old ids nor the 5 from the message remain.
  Sample::Desc target(desc);
  // Capturing has to begin before the call and ends when the text is fetched; the report is
  // expected to name the refused type and to introduce the message it came from.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(target.Set(unsupported));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("InValid/UnSupported Stream Type '__DEPRECATED_SAMPLE_TYPE_METADATA'"),
            std::string::npos);
  EXPECT_NE(report.find("Setting Sample Description from ProtoBuf Message:\n"), std::string::npos);
  EXPECT_FALSE(target.HasSampleDesc());
  EXPECT_TRUE(target.GetProgramID().IsEqual(-1, -1, -1));

  // The kindless description keeps its required type in its message and debug text.
  EXPECT_NE(Sample::Desc().GetDebugString().find("sample_type: SAMPLE_TYPE_UNSET"), std::string::npos);
}

TEST(SampleDescription, StreamTypeGuessFromSchemesAndExtensions) {
  struct Case {
    const char* url;
    int32_t type;
  } cases[] = {
      {"UDP://127.0.0.1:1234", proto::STREAM_TYPE_MPEG2TS},
      {"tcp://127.0.0.1:1234", proto::STREAM_TYPE_MPEG2TS},
      {"rtmps://127.0.0.1/live", proto::STREAM_TYPE_RTMP},
      {"rtsp://127.0.0.1/a.mp4", proto::STREAM_TYPE_RTSP},
      {"rtp://127.0.0.1:5000", proto::STREAM_TYPE_RTP},
      {"/media/clip.M2TS", proto::STREAM_TYPE_MPEG2TS},
      {"/media/clip.mkv", proto::STREAM_TYPE_MKV},
      {"file:///media/clip.webm", proto::STREAM_TYPE_WEBM},
      {"/media/record.ZVMF", proto::STREAM_TYPE_ZVMF},
      {"/media/record.qva", proto::STREAM_TYPE_QVA},
      {"/media/clip.mp4.part", proto::STREAM_TYPE_UNSET},
      {"", proto::STREAM_TYPE_UNSET},
  };
  // The URL is added to the failure text, since the loop would otherwise not tell which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(GuessStreamTypeFromURL(c.url), c.type) << c.url;
  EXPECT_EQ(GuessStreamTypeFromURL(static_cast<const char*>(nullptr)), 0);
}

}  // namespace
