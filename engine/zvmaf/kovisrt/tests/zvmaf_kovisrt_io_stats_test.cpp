// The connection statistics: each figure of the library's record in its field, the baseline a
// clear takes, the key fields of a real connection, the handle that outlives its input, and
// that handle as the source of a statistics end point.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "iostats/zvmaf_iostats.pb.h"
#include "iostats/zvmaf_kovisrt.pb.h"
#include "srtcore/srt.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_stats.h"
#include "zvmaf_kovisrt_test_support.h"

namespace {

namespace io = zvmaf::kovisrt::io;
namespace kp = zvmaf::kovisrt::proto;

// A record whose every figure differs from every other.
CBytePerfMon NumberedRecord() {
  CBytePerfMon r{};
  r.elapsedMs = 1; r.sentPacketsTotal = 2; r.receivedPacketsTotal = 3; r.sendLossPacketsTotal = 4;
  r.receiveLossPacketsTotal = 5; r.retransmittedPacketsTotal = 6; r.sentAckPacketsTotal = 7;
  r.receivedAckPacketsTotal = 8; r.sentNakPacketsTotal = 9; r.receivedNakPacketsTotal = 10;
  r.sendBusyUsTotal = 11; r.sendDropPacketsTotal = 12; r.receiveDropPacketsTotal = 13;
  r.undecryptedPacketsTotal = 14; r.sentBytesTotal = 15; r.receivedBytesTotal = 16;
  r.receiveLossBytesTotal = 17; r.retransmittedBytesTotal = 18; r.sendDropBytesTotal = 19;
  r.receiveDropBytesTotal = 20; r.undecryptedBytesTotal = 21; r.sentPackets = 22;
  r.receivedPackets = 23; r.sendLossPackets = 24; r.receiveLossPackets = 25;
  r.retransmittedPackets = 26; r.receivedRetransmittedPackets = 27; r.sentAckPackets = 28;
  r.receivedAckPackets = 29; r.sentNakPackets = 30; r.receivedNakPackets = 31;
  r.sendRateMbps = 32.5; r.receiveRateMbps = 33.5; r.sendBusyUs = 34; r.reorderDistancePackets = 35;
  r.belatedAverageMs = 36.5; r.belatedPackets = 37; r.sendDropPackets = 38;
  r.receiveDropPackets = 39; r.undecryptedPackets = 40; r.sentBytes = 41; r.receivedBytes = 42;
  r.receiveLossBytes = 43; r.retransmittedBytes = 44; r.sendDropBytes = 45;
  r.receiveDropBytes = 46; r.undecryptedBytes = 47; r.sendPeriodUs = 48.5;
  r.flowWindowPackets = 49; r.congestionWindowPackets = 50; r.inFlightPackets = 51;
  r.rttMs = 52.9; r.bandwidthMbps = 53.7; r.availableSendBufferBytes = 54;
  r.availableReceiveBufferBytes = 55; r.maxBandwidthMbps = 56.5; r.mssBytes = 57;
  r.sendBufferPackets = 58; r.sendBufferBytes = 59; r.sendBufferMs = 60; r.sendDelayMs = 61;
  r.receiveBufferPackets = 62; r.receiveBufferBytes = 63; r.receiveBufferMs = 64;
  r.receiveDelayMs = 65; r.filterExtraSentTotal = -66; r.filterExtraReceivedTotal = 67;
  r.filterRebuiltTotal = 68; r.filterLostTotal = 69; r.filterExtraSent = 70;
  r.filterExtraReceived = 71; r.filterRebuilt = 72; r.filterLost = 73;
  r.reorderTolerancePackets = 74; r.uniqueSentPacketsTotal = 75; r.uniqueReceivedPacketsTotal = 76;
  r.uniqueSentBytesTotal = 77; r.uniqueReceivedBytesTotal = 78; r.uniqueSentPackets = 79;
  r.uniqueReceivedPackets = 80; r.uniqueSentBytes = 81; r.uniqueReceivedBytes = 82;
  return r;
}

// Every present field of an entry, by name, as a number.
std::map<std::string, double> Present(const kp::ConnectionStats& entry) {
  std::map<std::string, double> out;
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  const google::protobuf::Reflection* reflection = entry.GetReflection();
  reflection->ListFields(entry, &fields);
  for (const auto* field : fields) {
    double value = 0;
    switch (field->cpp_type()) {
      case google::protobuf::FieldDescriptor::CPPTYPE_INT32: value = reflection->GetInt32(entry, field); break;
      case google::protobuf::FieldDescriptor::CPPTYPE_INT64: value = static_cast<double>(reflection->GetInt64(entry, field)); break;
      case google::protobuf::FieldDescriptor::CPPTYPE_UINT64: value = static_cast<double>(reflection->GetUInt64(entry, field)); break;
      case google::protobuf::FieldDescriptor::CPPTYPE_DOUBLE: value = reflection->GetDouble(entry, field); break;
      case google::protobuf::FieldDescriptor::CPPTYPE_ENUM: value = reflection->GetEnumValue(entry, field); break;
      default: value = -999;
    }
    out[field->name()] = value;
  }
  return out;
}

const std::map<std::string, double> kNumberedFields = {
    {"conn_time", 1}, {"pkt_sent", 2}, {"pkt_recv", 3}, {"pkt_lost_send", 4}, {"pkt_lost_recv", 5},
    {"pkt_retrans", 6}, {"ack_sent", 7}, {"ack_recv", 8}, {"nak_sent", 9}, {"nak_recv", 10},
    {"send_duration", 11}, {"pkt_drop_send", 12}, {"pkt_drop_recv", 13}, {"pkt_undecrypt_recv", 14},
    {"byte_sent", 15}, {"byte_recv", 16}, {"byte_lost_recv", 17}, {"byte_retrans", 18},
    {"byte_drop_send", 19}, {"byte_drop_recv", 20}, {"byte_undecrypt_recv", 21},
    {"pkt_retrans_recv", 27}, {"mbps_send_rate", 32.5}, {"mbps_recv_rate", 33.5},
    {"reorder_distance", 35}, {"reorder_belated_delay", 36.5}, {"pkt_reorder_belated", 37},
    {"send_period", 48.5}, {"flow_window", 49}, {"congestion_window", 50}, {"flight_size", 51},
    {"rtt", 52}, {"bandwidth", 53}, {"avail_send_buf_sz", 54}, {"avail_recv_buf_sz", 55},
    {"max_bw", 56.5}, {"mss", 57}, {"pkt_send_buf", 58}, {"byte_send_buf", 59},
    {"msec_send_buf", 60}, {"msec_send_delay", 61}, {"pkt_recv_buf", 62}, {"byte_recv_buf", 63},
    {"msec_recv_buf", 64}, {"msec_recv_delay", 65}, {"filter_pkt_sent", -66},
    {"filter_pkt_recv", 67}, {"filter_pkt_rebuilt", 68}, {"filter_pkt_lost", 69},
    {"reorder_tolerance", 74}, {"data_pkt_sent", 75}, {"data_pkt_recv", 76},
    {"data_byte_sent", 77}, {"data_byte_recv", 78},
};

TEST(SrtStats, EveryFigureLandsInItsField) {
  kp::ConnectionStats entry;
  entry.set_reconn_count(3);
  io::FillConnectionStats(NumberedRecord(), &entry);
  EXPECT_EQ(Present(entry), kNumberedFields);
}

TEST(SrtStats, ABaselineLowersTheRunningTotalsOnly) {
  CBytePerfMon current = NumberedRecord();
  CBytePerfMon baseline{};
  baseline.sentPacketsTotal = 1;
  baseline.receivedPacketsTotal = 3;
  baseline.sentBytesTotal = 10;
  baseline.filterExtraSentTotal = -70;  // signed: -66 is above it
  baseline.belatedPackets = 30;
  baseline.elapsedMs = 1000;   // not a running total: ignored
  baseline.rttMs = 50;
  EXPECT_TRUE(io::ApplyStatsBaseline(current, baseline));
  kp::ConnectionStats entry;
  io::FillConnectionStats(current, &entry);
  std::map<std::string, double> expected = kNumberedFields;
  expected["pkt_sent"] = 1;
  expected["pkt_recv"] = 0;
  expected["byte_sent"] = 5;
  expected["filter_pkt_sent"] = 4;
  expected["pkt_reorder_belated"] = 7;
  EXPECT_EQ(Present(entry), expected);

  // A total below its baseline is left as it is and marks the entry; the others are still
  // lowered.
  current = NumberedRecord();
  baseline = CBytePerfMon{};
  baseline.receivedBytesTotal = 17;
  baseline.sentAckPacketsTotal = 2;
  EXPECT_FALSE(io::ApplyStatsBaseline(current, baseline));
  EXPECT_EQ(current.receivedBytesTotal, 16u);
  EXPECT_EQ(current.sentAckPacketsTotal, 5);
}

TEST(SrtStats, AnEntryOfARealConnection) {
  struct Case {
    const char* settings;
    kp::KeyState keyState;
    kp::KeyLength keyLength;
  };
  const Case cases[] = {
      {"", kp::KEY_STATE_UNSECURED, kp::KEY_LENGTH_UNSET},
      {"&keylength=256", kp::KEY_STATE_SECURED, kp::KEY_LENGTH_256_BITS},
      {"&keylength=128", kp::KEY_STATE_SECURED, kp::KEY_LENGTH_128_BITS},
  };
  for (const Case& c : cases) {
    const bool encrypted = c.keyState == kp::KEY_STATE_SECURED;
    zvmaf_test::SrtSocketPair pair(
        c.settings + (encrypted ? "&passphrase=" + zvmaf_test::RandomPassphrase() : std::string()));
    const char payload[1316] = {};
    ASSERT_EQ(io::Send(pair.caller, payload, sizeof(payload), nullptr), zvmaf::STATUS_SUCCESS);
    kp::ConnectionStats entry;
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
      return io::PopulateConnectionStats(pair.accepted, &entry, nullptr) == zvmaf::STATUS_SUCCESS &&
             entry.pkt_recv() >= 1;
    })) << c.settings;
    EXPECT_EQ(entry.key_state(), c.keyState) << c.settings;
    EXPECT_TRUE(entry.has_key_length()) << c.settings;
    EXPECT_EQ(entry.key_length(), c.keyLength) << c.settings;
    EXPECT_FALSE(entry.has_history_was_cleared());
    EXPECT_FALSE(entry.has_reconn_count());
    EXPECT_FALSE(entry.has_remote_address());

    // A baseline taken now makes the figures start over.
    io::StatsBaselineMap baselines;
    io::MakeSRTTraceStatsHandle(pair.accepted, baselines);
    ASSERT_TRUE(baselines[pair.accepted].HasObject());
    ASSERT_EQ(io::PopulateConnectionStats(pair.accepted, &entry, baselines[pair.accepted].get()),
              zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(entry.pkt_recv(), 0);
    EXPECT_EQ(entry.history_was_cleared(), zvmaf::proto::TRISTATE_TRUE);
    EXPECT_EQ(entry.history_was_consistent(), zvmaf::proto::TRISTATE_TRUE);
  }
}

TEST(SrtStats, NoSocketGivesNoEntryAndNoBaseline) {
  kp::ConnectionStats entry;
  entry.set_pkt_recv(5);
  EXPECT_EQ(io::PopulateConnectionStats(SRT_INVALID_SOCK, &entry, nullptr), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(entry.ByteSizeLong(), 0u);
  io::StatsBaselineMap baselines;
  baselines[SRT_INVALID_SOCK] = io::StatsBaseline(new CBytePerfMon());
  io::MakeSRTTraceStatsHandle(SRT_INVALID_SOCK, baselines);
  EXPECT_FALSE(baselines[SRT_INVALID_SOCK].HasObject());
  // A socket the library does not know: no record, no baseline.
  EXPECT_NE(io::PopulateConnectionStats(123456, &entry, nullptr), zvmaf::STATUS_SUCCESS);
  io::MakeSRTTraceStatsHandle(123456, baselines);
  EXPECT_EQ(baselines.count(123456), 1u);
  EXPECT_FALSE(baselines[123456].HasObject());
}

TEST(SrtStats, AHandleThatOutlivesItsTransportIsDetached) {
  zvmaf::SharedPointer<zvmaf::kovisrt::Stats> fromInput;
  zvmaf::SharedPointer<zvmaf::kovisrt::Stats> fromOutput;
  {
    io::SrtInput input;
    io::SrtOutput output;
    ASSERT_EQ(input.GetStats(fromInput), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(output.GetStats(fromOutput), zvmaf::STATUS_SUCCESS);
    kp::ConnectionInfo info;
    // An input that was never opened has published an empty message; an output without its
    // implementation object has nothing to say.
    EXPECT_EQ(fromInput->GetConnectionInfo(&info), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(info.ByteSizeLong(), 0u);
    info.set_url("untouched");
    EXPECT_EQ(fromOutput->GetConnectionInfo(&info), zvmaf::STATUS_UNINITIALIZED);
    EXPECT_EQ(info.url(), "untouched");
    EXPECT_EQ(fromInput->ClearStats(), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(fromOutput->ClearStats(), zvmaf::STATUS_UNINITIALIZED);
  }
  for (auto* stats : {&fromInput, &fromOutput}) {
    kp::ConnectionInfo info;
    info.set_url("stale");
    EXPECT_EQ((*stats)->GetConnectionInfo(&info), zvmaf::STATUS_UNOPENED);
    EXPECT_FALSE(info.has_url());
    EXPECT_EQ((*stats)->ClearStats(), zvmaf::STATUS_UNOPENED);
  }
}

// An end point shows what the handle answers as its srt_stats, and leaves the part out when
// the handle has nothing to say: an output without its implementation object, any handle once
// its transport is gone. A clear of the end point's figures passes through the handle, with its
// transport or without.
TEST(SrtStats, AHandleIsTheSRTPartOfAStatisticsEndPoint) {
  using zvmaf::IOStats;
  auto newEndPoint = [] {
    IOStats::EndPointHandle endPoint;
    EXPECT_TRUE(IOStats::EndPoint::Create(endPoint, IOStats::EndPoint::CreateParams(nullptr, IOStats::PATH_IN, false)));
    return endPoint;
  };
  auto hasSRTPart = [](const IOStats::EndPointHandle& endPoint) {
    zvmaf::iostats::proto::EndPoint message;
    EXPECT_TRUE(endPoint->ToProtobufMessage(message, false));
    return message.has_srt_stats();
  };
  const IOStats::EndPointHandle inputEndPoint = newEndPoint();
  const IOStats::EndPointHandle outputEndPoint = newEndPoint();
  {
    io::SrtInput input;
    io::SrtOutput output;
    zvmaf::SharedPointer<zvmaf::kovisrt::Stats> fromInput;
    zvmaf::SharedPointer<zvmaf::kovisrt::Stats> fromOutput;
    ASSERT_EQ(input.GetStats(fromInput), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(output.GetStats(fromOutput), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(inputEndPoint->SetStatsSource(fromInput), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(outputEndPoint->SetStatsSource(fromOutput), zvmaf::STATUS_SUCCESS);
    EXPECT_TRUE(hasSRTPart(inputEndPoint));
    EXPECT_FALSE(hasSRTPart(outputEndPoint));
    EXPECT_EQ(inputEndPoint->ClearStats(), zvmaf::STATUS_SUCCESS);
  }
  EXPECT_FALSE(hasSRTPart(inputEndPoint));
  EXPECT_FALSE(hasSRTPart(outputEndPoint));
  EXPECT_EQ(inputEndPoint->ClearSourceFigures(), zvmaf::STATUS_SUCCESS);
}

}  // namespace
