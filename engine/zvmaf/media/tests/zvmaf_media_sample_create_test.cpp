// Media samples: the empty handle's defaults, creation and copying, time-stamp queries, the
// transport message against protoc, the text reports, the wallet and the queues.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_crc.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf_command.h"

namespace {

using zvmaf::TimeStamp;
using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
namespace proto = zvmaf::media::proto;

// The time queries answer this when there is nothing to read. It has to differ from 0, which these
// tests use as an ordinary time.
constexpr int64_t kInvalid = TimeStamp::kInValidValue;

// Builds the H.264 sample used by most tests here. Callers pass temporaries as payload, so the
// bytes must be copied into the sample's own buffer. The check is EXPECT because ASSERT macros
// need a function returning void.
MutableSample MakeVideo(int64_t dtsMS, const std::string& payload) {
  MutableSample sample;
  EXPECT_TRUE(sample.NewMediaSample(proto::SAMPLE_TYPE_VIDEO_CES, payload.data(), payload.size(), 0, 0));
  sample.GetVideoSampleDesc()->SetVideoType(proto::VIDEO_TYPE_H264);
  sample.SetDecodeTimeStamp(TimeStamp(dtsMS, 1, 1000));
  // Presentation lies 40 ms after decoding, so the two roles can be told apart in results: a
  // decode time of 2000 goes with a presentation time of 2040.
  sample.SetPresentationTimeStamp(TimeStamp(dtsMS + 40, 1, 1000));
  sample.SetProgramID(1, 256, 4096);
  return sample;
}

TEST(SampleHandles, EmptyHandlesAnswerTheirDefaults) {
  const Sample empty;
  const MutableSample mutableEmpty;
  // The mutable handle is converted so that both kinds run through the same list of defaults.
  for (const Sample& s : {empty, Sample(mutableEmpty)}) {
    EXPECT_EQ(s.GetType(), Sample::TYPE_UNSET);
    EXPECT_STREQ(s.GetTypeName(), "UNSET");
    EXPECT_EQ(s.GetSampleDesc(), nullptr);
    EXPECT_EQ(s.GetSampleBuffer(), nullptr);
    EXPECT_EQ(s.GetSampleBufferSize(), 0u);
    EXPECT_EQ(s.GetProgramNumber(), -1);
    EXPECT_STREQ(s.GetSampleTypeName(), "INVALID");
    EXPECT_STREQ(s.GetSampleTypeFullName(), "INVALID");
    EXPECT_EQ(s.GetTimeStampMS(), kInvalid);
    EXPECT_EQ(s.GetDecodeTimeStamp90KHz(), kInvalid);
    EXPECT_EQ(s.GetPresentationTimeStamp90KHz(), kInvalid);
    EXPECT_EQ(s.GetDurationMS(), kInvalid);
    EXPECT_EQ(s.GetTimeStampValue(), kInvalid);
    EXPECT_FALSE(s.IsTimeStampValid());
    EXPECT_EQ(s.GetMetaData(), nullptr);
    EXPECT_EQ(s.GetMetaDataEntry(0), nullptr);
  }
  EXPECT_EQ(mutableEmpty.GetProgramNumber(), -1);
  EXPECT_EQ(mutableEmpty.GetSampleDesc(), nullptr);
  // Setters do not create an object on demand. They report failure, and the pointer form of Append
  // returns null, which callers have to check.
  EXPECT_FALSE(mutableEmpty.SetProgramID(1, 2, 3));
  EXPECT_FALSE(mutableEmpty.Append(proto::MetaData()));
  EXPECT_EQ(mutableEmpty.Append(), nullptr);
  EXPECT_TRUE(mutableEmpty == empty);
  EXPECT_EQ(std::string(empty.ToString()), "MEDIA_SAMPLE: TYPE=UNSET\n");
  EXPECT_EQ(empty.MediaSampleObjectToString(), "MediaSampleObject:\nTYPE: UNSET\n");
}

TEST(SampleCreation, NewMediaSampleOfATypeHasAnUnsetKindAndNoPayload) {
  MutableSample video;
  ASSERT_TRUE(video.NewMediaSample(proto::SAMPLE_TYPE_VIDEO_CES));
  EXPECT_TRUE(video.IsMediaSample());
  ASSERT_NE(video.GetVideoSampleDesc(), nullptr);
  // Unset has no single marker: the type reads 0 while the bitrate reads -1.
  EXPECT_EQ(video.GetVideoType(), 0);
  EXPECT_EQ(video.GetVideoSampleDesc()->GetBitrate(), -1);
  EXPECT_EQ(video.GetSampleBufferSize(), 0u);
  Sample store;
  EXPECT_TRUE(video.GetSampleBufferReference(store)) << "every media sample owns a sample buffer";
  EXPECT_TRUE(store.IsSampleBuffer());

  // From its own description: a new object with an equal description; the old one stays for
  // its other handles.
  video.GetVideoSampleDesc()->SetVideoType(proto::VIDEO_TYPE_HEVC);
  // This handle keeps the old object, and with it the description passed by reference below, alive
  // while video moves on to its new object.
  const Sample before(video);
  ASSERT_TRUE(video.NewMediaSample(*video.GetSampleDesc()));
  // The descriptions are equal, so the handles differ because they refer to different objects.
  EXPECT_NE(video, before);
  EXPECT_EQ(video.GetVideoType(), proto::VIDEO_TYPE_HEVC);
  EXPECT_EQ(before.GetVideoType(), proto::VIDEO_TYPE_HEVC);

  // From a kind descriptor with a program id, and from a kind message.
  zvmaf::media::AudioSampleDesc audio;
  audio.SetChannels(2);
  MutableSample fromKind;
  // The descriptor's C++ type selects the kind, so no sample type is passed. A null result would
  // mean failure. The middle number of the ProgramID is the PID, as the 300 below shows.
  zvmaf::media::AudioSampleDesc* made = fromKind.NewMediaSampleDesc(zvmaf::media::ProgramID(3, 300, 30), audio);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetChannels(), 2);
  EXPECT_EQ(fromKind.GetPID(), 300);
  proto::SubtitleSampleDesc subtitle;
  subtitle.set_subtitle_type(proto::SUBTITLE_TYPE_EIA_608);
  MutableSample fromMessage;
  ASSERT_TRUE(fromMessage.NewMediaSample(&subtitle));
  EXPECT_EQ(fromMessage.GetSubtitleType(), proto::SUBTITLE_TYPE_EIA_608);
}

TEST(SampleCreation, NewFromSharesThePayloadAndCopiesDescriptionAndMetaData) {
  MutableSample source = MakeVideo(1000, "abcd");
  // One entry is added so that the copy has metadata to duplicate; the count of 1 and the
  // differing pointers below rest on it.
  source.AppendFromBuffer("x", proto::METADATA_TYPE_PROGRAM, proto::METADATA_SUBTYPE_UNSET);
  MutableSample copy;
  ASSERT_TRUE(copy.NewFrom(Sample(source)));
  EXPECT_EQ(copy.GetSampleBuffer(), source.GetSampleBuffer());
  EXPECT_NE(copy.GetSampleDesc(), source.GetSampleDesc());
  EXPECT_TRUE(copy.GetSampleDesc()->IsEqualAll(*source.GetSampleDesc()));
  ASSERT_EQ(copy.GetMetaDataCount(), 1);
  EXPECT_NE(copy.GetMetaData(), source.GetMetaData());
  // Changing the copy's decode time to 5 ms leaves the source at 1000, because only the payload is
  // shared, not the description.
  copy.SetDecodeTimeStamp(TimeStamp(5, 1, 1000));
  EXPECT_EQ(source.GetDecodeTimeStampMS(), 1000);

  // Every kind: the copy is of the source's kind; an empty source gives an empty handle.
  MutableSample pat;
  zvmaf::media::PAT table;
  table.AddProgram(1, 4096);
  ASSERT_TRUE(pat.NewPAT(table));
  // copy still holds the video sample here. NewFrom replaces it whole, so the handle changes kind
  // as well as content.
  ASSERT_TRUE(copy.NewFrom(Sample(pat)));
  EXPECT_TRUE(copy.IsPAT());
  EXPECT_NE(copy.GetPAT(), pat.GetPAT());
  EXPECT_EQ(copy.GetPAT()->GetNumPrograms(), 1);
  // An empty source counts as success, so the return value alone does not promise an object;
  // HasObject has to be asked. The same goes for creating from TYPE_UNSET.
  ASSERT_TRUE(copy.NewFrom(Sample()));
  EXPECT_FALSE(copy.HasObject());
  ASSERT_TRUE(copy.CreateFrom(Sample::TYPE_UNSET));
  EXPECT_FALSE(copy.HasObject());
  for (const uint32_t type : {Sample::TYPE_SAMPLE_BUFFER, Sample::TYPE_PAT, Sample::TYPE_PMT, Sample::TYPE_MEDIA_SAMPLE}) {
    ASSERT_TRUE(copy.CreateFrom(type));
    EXPECT_EQ(copy.GetType(), type);
  }
}

// A handle that already holds a payload gets a private copy of the source's payload.
TEST(SampleCreation, CopyFromIntoAHoldingHandleCopiesTheSourcesPayload) {
  const MutableSample source = MakeVideo(0, "source bytes");
  MutableSample holding = MakeVideo(0, "held");
  // The four bytes of "held" give way to the twelve of "source bytes", in storage separate from
  // the source's. Later writes through one handle do not reach the other.
  ASSERT_TRUE(holding.CopyFrom(Sample(source)));
  EXPECT_NE(holding.GetSampleBuffer(), source.GetSampleBuffer());
  ASSERT_EQ(holding.GetSampleBufferSize(), 12u);
  EXPECT_EQ(std::memcmp(holding.GetSampleBuffer(), "source bytes", 12), 0);

  // The result starts out holding no payload, so this copy shares the source's bytes, unlike the
  // one above.
  const MutableSample shared = MutableSample::MakeCopyFrom(Sample(source));
  EXPECT_EQ(shared.GetSampleBuffer(), source.GetSampleBuffer());
}

TEST(SampleTimeStamps, DeltasAndSecondsOfTheRoles) {
  const MutableSample later = MakeVideo(2000, "");
  const MutableSample earlier = MakeVideo(1000, "");
  // The decode times are 2000 and 1000 ms apart by 1000 ms, and at 90 ticks per millisecond that
  // makes 90000.
  EXPECT_EQ(Sample(later).GetTimeStampDelta90KHz(Sample(earlier), 0), 90000);
  EXPECT_EQ(later.GetTimeStampDeltaMS(Sample(earlier), 0), 1000);
  // Without a second sample there is no difference to give, and the answer is the invalid value,
  // not 0.
  EXPECT_EQ(later.GetTimeStampDelta90KHz(Sample(), 0), kInvalid);
  EXPECT_DOUBLE_EQ(later.GetPresentationTimeStampSeconds(), 2.04);
  // 2000 ms times 90 is 180000, so the general time stamp is the decode time; the presentation
  // time of 2040 ms would give 183600.
  EXPECT_EQ(later.GetTimeStampValueInTimeBase(1, 90000), 180000);
  // The stamp starts with a value so that the failed query is seen to overwrite it with an invalid
  // one.
  TimeStamp copy(7, 1, 1);
  EXPECT_FALSE(MutableSample().GetDuration(copy));
  EXPECT_FALSE(copy.IsValid());
}

TEST(SampleTransport, ASampleBufferAsBytesAndAsProtocReadsThem) {
  MutableSample buffer;
  const uint8_t payload[4] = {1, 2, 3, 4};
  ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(buffer, payload, 4, 0, 0));
  std::string bytes;
  ASSERT_TRUE(buffer.ToProtobufString(bytes, true));
  // Read as protobuf, 08 0A is field 1 with the value 10. 5A is field 11 as a length-delimited
  // message (11 * 8 + 2 = 90) of 06 bytes. In it, 0A 04 opens field 1 with the four payload bytes.
  EXPECT_EQ(zvmaf::String::PrintBinaryData(bytes, zvmaf::String::PrintBinaryParams(
                                                      zvmaf::String::PrintBinaryParams::CONFIG_NGHU)),
            "080A5A060A0401020304");
  // Raw decoding needs no schema, so it checks the bytes independently of the generated classes.
  // protoc must be installed where the test runs, or the exit code check fails.
  const zvmaf_test::CommandResult decoded = zvmaf_test::RunCommand("protoc --decode_raw", bytes);
  ASSERT_EQ(decoded.exitCode, 0);
  EXPECT_NE(decoded.out.find("1: 10\n"), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("11 {\n  1: \"\\001\\002\\003\\004\"\n}"), std::string::npos) << decoded.out;

  std::string withoutData;
  // Without data only the type is written, so the reader learns the kind but gets no payload field
  // at all.
  ASSERT_TRUE(buffer.ToProtobufString(withoutData, false));
  EXPECT_EQ(withoutData, std::string("\x08\x0A", 2));
  std::string empty;
  ASSERT_TRUE(Sample().ToProtobufString(empty, true));
  // The length is given because the second byte is zero and a plain C string would end there. The
  // type is written even when it is 0.
  EXPECT_EQ(empty, std::string("\x08\x00", 2));
}

TEST(SampleTransport, AMediaSampleReadsBackEqualInABufferOfItsOwn) {
  MutableSample source = MakeVideo(1234, "payload");
  source.AppendFromBuffer("meta", proto::METADATA_TYPE_MPEG_PRIVATE_DATA, proto::METADATA_SUBTYPE_UNSET);
  proto::SampleTransport message;
  // The message carries its own copy of the payload, so the sample built from it cannot share the
  // source's buffer, as the pointer check below confirms.
  ASSERT_TRUE(source.ToProtobufMessage(&message, true));
  MutableSample copy;
  ASSERT_TRUE(copy.CreateFrom(message));
  ASSERT_TRUE(copy.IsMediaSample());
  EXPECT_TRUE(copy.GetSampleDesc()->IsEqualAll(*source.GetSampleDesc()));
  EXPECT_NE(copy.GetSampleBuffer(), source.GetSampleBuffer());
  ASSERT_EQ(copy.GetSampleBufferSize(), 7u);
  EXPECT_EQ(std::memcmp(copy.GetSampleBuffer(), "payload", 7), 0);
  EXPECT_TRUE(zvmaf::media::IsEqual(*copy.GetMetaData(), *source.GetMetaData()));

  // Payload bytes without a kind have nowhere to go; a PAT kind without its table gets the
  // empty one.
  proto::SampleTransport orphan;
  orphan.set_sample_type(proto::SampleTransport::SAMPLE_TYPE_UNSET);
  orphan.mutable_sample_data()->set_sample_buffer("x");
  MutableSample none;
  // A failed read leaves the handle empty, and the same handle is then used again for the PAT.
  EXPECT_FALSE(none.CreateFrom(orphan));
  EXPECT_FALSE(none.HasObject());
  proto::SampleTransport pat;
  pat.set_sample_type(proto::SampleTransport::SAMPLE_TYPE_PAT);
  ASSERT_TRUE(none.CreateFrom(pat));
  ASSERT_TRUE(none.IsPAT());
  EXPECT_EQ(none.GetPAT()->GetNumPrograms(), 0);
}

TEST(SampleReports, SampleBufferReportAndTimeLine) {
  MutableSample buffer;
  const uint8_t payload[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(buffer, payload, 4, 0, 0));
  std::string crc;
  // The checksum comes from the library's own function, so the report check covers the layout and
  // which bytes are summed, not the algorithm.
  zvmaf::String::SetF(crc, "%X", zvmaf::CRC::Compute(payload, 4, zvmaf::CRC::TYPE_32_CRC));
  EXPECT_EQ(buffer.ToString(), "MEDIA_SAMPLE: TYPE=SAMPLE_BUFFER\n\n    BufferSize:4 CRC:" + crc + "\n       DEADBEEF\n");

  Sample::ReportParams brief;
  // Without details the payload part is left out, yet the text still ends in a newline.
  brief.printDetails = false;
  const std::string briefText = MakeVideo(0, "zz").ToString(brief);
  EXPECT_EQ(briefText.find("BufferSize"), std::string::npos);
  EXPECT_EQ(briefText.back(), '\n');

  // A video payload without start codes lists no NAL units.
  EXPECT_EQ(MakeVideo(0, "no start code").ToString().find("NALUnit"), std::string::npos);
  // The length 10 is explicit because the bytes contain zeros. Each unit is a three-byte start
  // code plus two bytes, so Size:5 includes the start code. The low five bits of 0x09 and 0x67
  // give the types 9 and 7.
  const std::string units = MakeVideo(0, std::string("\x00\x00\x01\x09\xF0\x00\x00\x01\x67\x42", 10)).ToString();
  EXPECT_NE(units.find("NALUnit: Type:9:AUD Size:5"), std::string::npos) << units;
  EXPECT_NE(units.find("NALUnit: Type:7:SPS Size:5"), std::string::npos) << units;

  EXPECT_EQ(Sample().TimeStampsToString(0), "");
  EXPECT_EQ(Sample().TimeStampsToString(2), "");
  MutableSample plain;
  ASSERT_TRUE(plain.NewMediaSample(proto::SAMPLE_TYPE_DATA_CES));
  // With no stamp set, each time prints as UNDEF, the time bases as 0/0, and the seconds as nan.
  EXPECT_EQ(plain.TimeStampsToString(1), "DTSMS:UNDEF DurMS:UNDEF DTS:UNDEF(0/0) PTS:UNDEF(0/0) PTDTDelta:UNDEF(0/0) S:nan");
  MutableSample audio;
  ASSERT_TRUE(audio.NewMediaSample(proto::SAMPLE_TYPE_AUDIO_CES));
  // Only the presentation time is set. The report then shows 1500 as the decode time as well,
  // which makes the difference between the two 0.
  audio.SetPresentationTimeStamp(TimeStamp(1500, 1, 1000));
  EXPECT_EQ(audio.TimeStampsToString(1), "DTSMS:1500 DurMS:UNDEF DTS:1500(1/1000) PTS:1500(1/1000) PTDTDelta:0(1/1000) S:1.5000");

  const Sample video(MakeVideo(0, ""));
  // A mode that is not known prints like the default one instead of failing.
  EXPECT_EQ(video.DescToString('XXXX'), video.DescToString(Sample::PRINT_MODE_DFLT));
  EXPECT_NE(video.DescToString(Sample::PRINT_MODE_PMSU), video.DescToString(Sample::PRINT_MODE_PMST));
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(video.DescToString(Sample::PRINT_MODE_DFLT).rfind(":SOType=MEDIA_SAMPLE", 0), 0u);
}

TEST(SampleWallet, HoldsOneSampleForTheReaders) {
  zvmaf::SharedPointer<Sample::Wallet> wallet;
  ASSERT_TRUE(Sample::Wallet::Create(wallet));
  EXPECT_FALSE(wallet->Get().HasObject());
  MutableSample sample = MakeVideo(0, "");
  // The weak reference is taken from a temporary handle that ends with the statement, so it adds
  // no owner.
  const std::weak_ptr<const zvmaf::media::SampleBase> watch{Sample(sample)};
  wallet->Set(Sample(sample));
  // Now the wallet is the only owner. The handle returned by Get below is a temporary too, so
  // Clear drops the last reference.
  sample.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(wallet->Get().IsVideo());
  wallet->Clear();
  EXPECT_TRUE(watch.expired());
}

TEST(SampleQueues, CapacityAndPendingStatusComeInThatOrder) {
  zvmaf::SharedPointer<zvmaf::media::SampleList> queue;
  ASSERT_EQ(zvmaf::media::SampleList::Create(queue, 1), zvmaf::STATUS_SUCCESS);
  const Sample sample(MakeVideo(0, ""));
  // The calls below run with the queue's condition locked by the test, and the guard holds it to
  // the end of the test.
  zvmaf::ConditionalVariable::LockGuard guard(queue->GetCond());
  // An empty handle is refused even though the queue still has room, so it never takes the single
  // place.
  EXPECT_EQ(queue->InsertListEntryActual(Sample(), true, false), zvmaf::STATUS_INVALID_REFERENCE);
  EXPECT_EQ(queue->InsertListEntryActual(sample, true, false), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(queue->InsertListEntryActual(sample, true, false), zvmaf::STATUS_BUFFER_QUEUE_FULL);
  // A full queue gives the same answer whether the last argument is true or false.
  EXPECT_EQ(queue->InsertListEntryActual(sample, true, true), zvmaf::STATUS_BUFFER_QUEUE_FULL);
  Sample out;
  EXPECT_EQ(queue->RemoveListEntryActual(out, true, false), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(out, sample);
  // out still holds the sample from the removal before. The failed removal empties it, so a caller
  // cannot mistake the old sample for a new one.
  EXPECT_EQ(queue->RemoveListEntryActual(out, true, false), zvmaf::STATUS_BUFFER_QUEUE_EMPTY);
  EXPECT_FALSE(out.HasObject());
}

TEST(SampleHandles, ReadQueriesLeaveTheReferenceCountAsItWas) {
  const MutableSample sample = MakeVideo(10, "ab");
  // The count is read before the queries. The temporary handle passed to one of them raises it
  // only until its statement ends, so the value must be the same afterwards.
  const long count = sample.GetReferenceCount();
  (void)sample.GetTimeStampMS();
  (void)sample.ToString();
  (void)sample.IsEqualProgramID(Sample(sample));
  EXPECT_EQ(sample.GetReferenceCount(), count);
  // This handle does add a reference, so it is made only after the count has been checked.
  const Sample view(sample);
  EXPECT_TRUE(view == sample);
}

}  // namespace
