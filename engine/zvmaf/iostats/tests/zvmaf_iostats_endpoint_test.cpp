/*
 * Tests the statistics end point through its exported protobuf message: what appears there, what
 * is left out and what is hidden from URLs. Fake sources stand in for the transports and answer
 * success or failure as a test sets them. Most tests build an end point with NewEndPoint, change
 * it, and export it again with Export, which starts from a new message each time. Status codes are
 * compared as plain numbers, and refusals are also checked by their text on the error output.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "iostats/zvmaf_kovisrt.pb.h"
#include "iostats/zvmaf_prompeg.pb.h"
#include "iostats/zvmaf_socketio.pb.h"
#include "zvmaf/iostats/zvmaf_iostats_source.h"
#include "zvmaf_iostats_test_util.h"

namespace zvmaf {
namespace {

using zvmaf_test::Json;
using EndPointMessage = iostats::proto::EndPoint;

// Statistics sources that answer as told, each filling its part as the transports' do.
class FakeSessionStats : public iostats::Source {
 public:
  int EndPointField() const override { return EndPointMessage::kSocketioStatsFieldNumber; }
  bool FillEndPoint(EndPointMessage& out) override {
    // The part is filled even when the answer will be false. A test can then tell that the end
    // point itself removes what a failing source has written.
    out.mutable_socketio_stats()->set_description("UDPListener");
    return answer;
  }
  bool answer = true;
};

class FakeFecStats : public iostats::Source {
 public:
  int EndPointField() const override { return EndPointMessage::kFecStatsFieldNumber; }
  bool FillEndPoint(EndPointMessage& out) override {
    out.mutable_fec_stats()->set_num_columns(5);
    return answer;
  }
  bool answer = true;
};

class FakeSRTStats : public iostats::Source {
 public:
  // The field can be changed, so that a test can offer a source for a part that does not belong to
  // a transport.
  int EndPointField() const override { return field; }
  bool FillEndPoint(EndPointMessage& out) override {
    // Asking for the mutable part creates it, so has_srt_stats() becomes true although no figure
    // is set.
    out.mutable_srt_stats()->Clear();
    return status == 0;
  }
  void ClearFigures() override { ++clears; }
  int32_t status = 0;
  int field = EndPointMessage::kSrtStatsFieldNumber;
  std::atomic<int> clears{0};
};

// A failed creation is recorded by EXPECT_TRUE but does not end the test, and the returned handle
// would then be used by the caller.
IOStats::EndPointHandle NewEndPoint(IOStats::Path path = IOStats::PATH_IN,
                                    const IOStats::EndPoint::Desc* desc = nullptr) {
  IOStats::EndPointHandle endPoint;
  EXPECT_TRUE(IOStats::EndPoint::Create(endPoint, IOStats::EndPoint::CreateParams(desc, path, false)));
  return endPoint;
}

iostats::proto::EndPoint Export(const IOStats::EndPoint& endPoint, bool overRide = false) {
  iostats::proto::EndPoint message;
  EXPECT_TRUE(endPoint.ToProtobufMessage(message, overRide));
  return message;
}

// The expected texts fix which values are replaced. Parameter names match regardless of case and
// of percent-encoding, so Passphrase and %70assphrase are both covered. A longer name such as
// secret-bits keeps its value, an empty value stays empty, and the fragment and outer blanks are
// gone.
TEST(IOStatsEndPoint, StoredURLsCarryNoSecrets) {
  struct Case {
    const char* url;
    const char* stored;
  };
  const Case cases[] = {
      {"  SRT://10.0.0.1:9000?mode=caller&Passphrase=top1&%70assphrase=x&latency=200#passphrase=y ",
       "SRT://10.0.0.1:9000?mode=caller&Passphrase=OBSCURED&%70assphrase=OBSCURED&latency=OBSCURED"},
      {"rist://h:5000?secret=abc&secret-bits=128&encryption-type=2&pw=x&passphrase=",
       "rist://h:5000?secret=OBSCURED&secret-bits=128&encryption-type=2&pw=OBSCURED&passphrase="},
      {"qvtp://239.1.1.1:5000?key=0123abcd&fec=1&ttl=4", "qvtp://239.1.1.1:5000?key=OBSCURED&fec=OBSCURED&ttl=4"},
      {"srt://h:1?mode=listener", "srt://h:1?mode=listener"},
      {"udp://127.0.0.1:5000", "udp://127.0.0.1:5000"},
      {"   ", ""},
  };
  // One end point serves all cases, so each URL also has to replace the one before it completely.
  const IOStats::EndPointHandle endPoint = NewEndPoint();
  for (const Case& c : cases) {
    endPoint->SetURL(c.url);
    EXPECT_EQ(endPoint->GetURL(), c.stored) << c.url;
    EXPECT_EQ(Export(*endPoint).url(), c.stored);
  }
  // A null URL leaves the field out of the message altogether.
  endPoint->SetURL(static_cast<const char*>(nullptr));
  EXPECT_FALSE(Export(*endPoint).has_url());
}

TEST(IOStatsEndPoint, ExportsCountersRateAndLastSeenOnceItCounted) {
  const IOStats::EndPointHandle endPoint = NewEndPoint();
  // Before anything is counted the counters are absent, not zero, so a reader can tell an unused
  // end point from an idle one.
  iostats::proto::EndPoint message = Export(*endPoint);
  EXPECT_EQ(message.runtime_seconds(), 0);
  EXPECT_FALSE(message.has_add_counter());
  EXPECT_FALSE(message.has_last_seen_seconds());

  EXPECT_EQ(endPoint->AddBytes(1316, 7), 0);
  message = Export(*endPoint);
  // Searching backwards from position 0 tests whether the text starts this way. The comparison
  // stops before the bit rate's value, which depends on timing. Protobuf's JSON writes 64-bit
  // numbers as strings, hence the quotes.
  EXPECT_EQ(Json(message.add_counter()).rfind(R"({"count":"7","bytes":"1316","bitrate_bps":")", 0),
            0u)
      << Json(message.add_counter());
  EXPECT_TRUE(message.add_counter().has_bitrate_str());
  EXPECT_EQ(message.last_seen_seconds(), 0);
  EXPECT_FALSE(message.has_drop_counter());

  // The added bytes and count come first, then the dropped ones: 20 bytes in 2 packets, as the
  // next check shows.
  EXPECT_EQ(endPoint->AddAndDropBytes(10, 1, 20, 2), 0);
  EXPECT_EQ(endPoint->GetDropBitrateTracker()->GetTotalBytes(), 20);
  EXPECT_EQ(endPoint->ClearBytes(), 0);
  EXPECT_EQ(endPoint->GetAddBitrateTracker()->GetCount(), 0);
  EXPECT_EQ(endPoint->GetDropBitrateTracker()->GetTotalBytes(), 0);
}

TEST(IOStatsEndPoint, SourcesThatCannotDeliverLeaveTheirPartOut) {
  const IOStats::EndPointHandle endPoint = NewEndPoint();
  const SharedPointer<FakeSessionStats> session(new FakeSessionStats());
  const SharedPointer<FakeFecStats> fec(new FakeFecStats());
  const SharedPointer<FakeSRTStats> srt(new FakeSRTStats());
  EXPECT_EQ(endPoint->SetStatsSource(session), 0);
  EXPECT_EQ(endPoint->SetStatsSource(fec), 0);
  EXPECT_EQ(endPoint->SetStatsSource(srt), 0);
  iostats::proto::EndPoint message = Export(*endPoint);
  EXPECT_EQ(message.socketio_stats().description(), "UDPListener");
  EXPECT_EQ(message.fec_stats().num_columns(), 5u);
  EXPECT_TRUE(message.has_srt_stats());

  // The fakes still write their parts from here on, so the missing parts below show that the end
  // point takes them out again. The runtime is still exported.
  session->answer = false;
  fec->answer = false;
  srt->status = -1001;
  message = Export(*endPoint);
  EXPECT_FALSE(message.has_socketio_stats());
  EXPECT_FALSE(message.has_fec_stats());
  EXPECT_FALSE(message.has_srt_stats());
  EXPECT_GE(message.runtime_seconds(), 0);

  EXPECT_EQ(endPoint->ClearSourceFigures(), 0);
  EXPECT_EQ(srt->clears.load(), 1);
  // A source is removed by the number of the part it fills. ClearStats afterwards must not reach
  // it, so its count of clears stays at 1.
  EXPECT_EQ(endPoint->RemoveStatsSource(EndPointMessage::kSrtStatsFieldNumber), 0);
  EXPECT_EQ(endPoint->ClearStats(), 0);
  EXPECT_EQ(srt->clears.load(), 1);
  EXPECT_FALSE(Export(*endPoint).has_srt_stats());
}

// One source per part: a later source of the same part takes the earlier one's place, and a
// source that names no part of transport figures is refused, so a failing one can never clear
// the URL or the counters.
TEST(IOStatsEndPoint, EachPartHasOneSourceAndOnlyTransportPartsHaveAny) {
  const IOStats::EndPointHandle endPoint = NewEndPoint();
  endPoint->SetURL("srt://h:1");
  EXPECT_EQ(endPoint->AddBytes(188, 1), 0);
  const SharedPointer<FakeSRTStats> first(new FakeSRTStats());
  const SharedPointer<FakeSRTStats> second(new FakeSRTStats());
  EXPECT_EQ(endPoint->SetStatsSource(first), 0);
  EXPECT_EQ(endPoint->SetStatsSource(second), 0);
  // Only the source set last is asked to clear, which shows that it replaced the first instead of
  // joining it.
  EXPECT_EQ(endPoint->ClearSourceFigures(), 0);
  EXPECT_EQ(first->clears.load(), 0);
  EXPECT_EQ(second->clears.load(), 1);

  struct Case {
    int field;
    int status;
  };
  const Case refused[] = {
      {EndPointMessage::kUrlFieldNumber, -1004},
      {EndPointMessage::kAddCounterFieldNumber, -1004},
      {EndPointMessage::kDropCounterFieldNumber, -1004},
      {99, -1004},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : refused) {
    const SharedPointer<FakeSRTStats> wrong(new FakeSRTStats());
    wrong->field = c.field;
    // These sources would also fail to deliver. Had one been accepted, the export could lose the
    // URL or the counter, which the checks at the end of the test look for.
    wrong->status = -1;
    EXPECT_EQ(endPoint->SetStatsSource(wrong), c.status) << c.field;
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("holds no transport figures"), std::string::npos);
  // A handle without an object has its own status, different from that of a source for the wrong
  // part.
  EXPECT_EQ(endPoint->SetStatsSource(SharedPointer<iostats::Source>()), -1008);
  const iostats::proto::EndPoint message = Export(*endPoint);
  EXPECT_EQ(message.url(), "srt://h:1");
  EXPECT_EQ(message.add_counter().bytes(), 188u);
  EXPECT_TRUE(message.has_srt_stats());
}

TEST(IOStatsEndPoint, HiddenEndPointsAreLeftOutOnRequest) {
  const IOStats::EndPointHandle endPoint = NewEndPoint();
  endPoint->SetHidden(true);
  iostats::proto::EndPoint message;
  // The message starts with old content, because a refused export must also empty what it was
  // given, not just return false.
  message.set_url("stale");
  EXPECT_FALSE(endPoint->ToProtobufMessage(message, true));
  EXPECT_EQ(message.ByteSizeLong(), 0u);
  EXPECT_EQ(endPoint->ToString(true), "");
  EXPECT_TRUE(Export(*endPoint, false).hidden());
  EXPECT_TRUE(endPoint->IsEndPoint());
}

// Path 0 and a path with an unknown value are both refused, each with its own text, and the handle
// stays without an object.
TEST(IOStatsEndPoint, CreationChecksThePathAndTakesTheDescription) {
  IOStats::EndPointHandle endPoint;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(IOStats::EndPoint::Create(endPoint, IOStats::EndPoint::CreateParams(nullptr, 0, true)));
  EXPECT_FALSE(
      IOStats::EndPoint::Create(endPoint, IOStats::EndPoint::CreateParams(nullptr, 'ABCD', true)));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Invalid/Unsupported Path 'UNSET'."), std::string::npos);
  EXPECT_NE(err.find("Invalid/Unsupported Path 'UNKNOWN:FIXME!!!'."), std::string::npos);
  EXPECT_FALSE(endPoint.HasObject());

  // The blanks around the name are trimmed and the passphrase is hidden on the way into the end
  // point. The source attached to the description is taken over too, without a call to
  // SetStatsSource.
  const SharedPointer<IOStats::EndPoint::Desc> desc = IOStats::EndPoint::Desc::MakeNew(
      true, "", " Peer ", nullptr, "srt://h:1?passphrase=abcdefghij", 102, nullptr);
  desc->statsSources.emplace_back(new FakeSRTStats());
  endPoint = NewEndPoint(IOStats::PATH_OUT, desc.Get());
  EXPECT_EQ(endPoint->GetPath(), IOStats::PATH_OUT);
  // The ID is generated, so only its length can be compared. An end point made without a
  // description has an empty one.
  EXPECT_EQ(endPoint->GetID().size(), 36u);
  EXPECT_EQ(endPoint->GetName(), "Peer");
  EXPECT_EQ(endPoint->GetURL(), "srt://h:1?passphrase=OBSCURED");
  EXPECT_TRUE(Export(*endPoint).has_srt_stats());
  EXPECT_EQ(NewEndPoint()->GetID(), "");
}

// Unlike the description in the test before, one filled by Set keeps the blanks of the name. An ID
// missing from the message is generated only when the description was made with true, and a
// missing iid reads as -1.
TEST(IOStatsEndPoint, ADescriptionIsFilledFromAMessageAsItStands) {
  iostats::proto::EndPoint message;
  message.set_name("  spaced ");
  message.set_url("u");
  const SharedPointer<IOStats::EndPoint::Desc> generating = IOStats::EndPoint::Desc::MakeNew(true);
  generating->Set(message);
  EXPECT_EQ(generating->id.size(), 36u);
  EXPECT_EQ(generating->name, "  spaced ");
  EXPECT_EQ(generating->iid, -1);
  const SharedPointer<IOStats::EndPoint::Desc> plain = IOStats::EndPoint::Desc::MakeNew(false);
  plain->Set(message);
  EXPECT_EQ(plain->id, "");
  EXPECT_EQ(plain->url, "u");
}

}  // namespace
}  // namespace zvmaf
