// Our SRT output against our SRT reader over loopback: an ffmpeg-made transport stream in
// each connection mode, plain and encrypted, arrives whole and in order; a wrong passphrase
// or stream id delivers nothing and says why; a listener serves at most maxclients callers;
// loss on the path (our UDP relay) is repaired; and the packets carry the type of service
// and time to live the end points ask for, as tshark sees them on the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_kovisrt.pb.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader.h"
#include "zvmaf_command.h"
#include "zvmaf_free_port.h"
#include "zvmaf_kovisrt_test_support.h"
#include "zvmaf_tshark.h"
#include "zvmaf_udp_relay.h"

namespace {

namespace io = zvmaf::kovisrt::io;
namespace kp = zvmaf::kovisrt::proto;
using PeerReader = zvmaf::kovisrt::Reader;
using zvmaf_test::CapturingLogger;

// `text` with each "{name}" replaced.
std::string PeerFill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    const std::string mark = "{" + name + "}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

// SRT runs over UDP, so the port has to be free for datagram sockets; one that is free for TCP
// would prove nothing.
std::string PeerPort() { return std::to_string(zvmaf_test::FreePort(SOCK_DGRAM)); }

// One end of each kind, opened from URLs.
struct PeerLink {
  // A constructor cannot use gtest's ASSERT macros, so failures are left in outputOK and readerOK,
  // and a test has to check both before it uses the link.
  PeerLink(const std::string& outputURL, const std::string& readerURL)
      : outputLog(CapturingLogger::Create()), readerLog(CapturingLogger::Create()) {
    io::SrtOutput::OpenParams outputParams;
    outputOK = outputParams.SetUri(outputURL);
    outputParams.LogTarget = outputLog;
    PeerReader::OpenParams readerParams;
    readerParams.url = readerURL;
    readerParams.SetLogger(readerLog);
    readerOK = readerParams.SetUri(readerURL);
    // If either URL is refused, neither end is opened, though the flag of the end whose URL was
    // good may still be true.
    if (!outputOK || !readerOK) return;
    readerOK = reader.Open(readerParams) == zvmaf::STATUS_SUCCESS;
    outputOK = output.Open(outputParams) == zvmaf::STATUS_SUCCESS;
  }
  // This also runs after the early return above and after a test has closed the ends itself, so
  // Close here can meet an end that was never opened or is closed already.
  ~PeerLink() {
    reader.Close();
    output.Close();
  }

  // Only the output's state is asked. What the reader has seen of the connection shows in the
  // bytes it delivers.
  bool AwaitConnected() {
    return zvmaf_test::AwaitTrue([&] { return output.GetState() == io::CONNECTED_STATE; });
  }

  // Writes `data` as the router does (whole payloads, then the rest as one unit) and reads
  // until as many bytes came or 8 s passed: the first bytes read.
  std::string Transfer(const std::vector<uint8_t>& data, bool filler = false) {
    // 1316 bytes are seven transport stream packets of 188. For 376000 bytes, whole is 285 * 1316
    // = 375060 and the remaining 940 bytes, five packets, go out with the single Write below.
    const size_t whole = data.size() / 1316 * 1316;
    EXPECT_EQ(output.WriteMSSBuffered(data.data(), whole), zvmaf::STATUS_SUCCESS);
    if (whole < data.size()) {
      EXPECT_EQ(output.Write(data.data() + whole, data.size() - whole), zvmaf::STATUS_SUCCESS);
    }
    return Read(data.size(), std::chrono::seconds(8), filler);
  }

  // With `filler` the sender goes on with units of null packets while it waits, as a live
  // stream does: a loss is found only once a later packet has come.
  std::string Read(size_t size, std::chrono::milliseconds limit, bool keepSending = false) {
    // The filler unit is built to the same size as a payload: 7 * (4 + 184) = 1316 bytes.
    std::string received;
    std::string nulls;
    for (int i = 0; i < 7; ++i) nulls += std::string("\x47\x1F\xFF\x10", 4) + std::string(184, '\xFF');
    auto nextFiller = std::chrono::steady_clock::now();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Any status but success counts as "nothing yet", so a reader that failed shows up as a short
    // result at the deadline, not as an error from here.
    while (received.size() < size && std::chrono::steady_clock::now() < deadline) {
      if (keepSending && std::chrono::steady_clock::now() >= nextFiller) {
        output.Write(nulls.data(), nulls.size());
        // The next time is counted from the planned one, not from now, so after a stall the missed
        // units are made up for, one on each turn of the loop. The result of the Write is not
        // looked at, because filler is no part of what a test compares.
        nextFiller += std::chrono::milliseconds(20);
      }
      const PeerReader::OutputHandle* handle = nullptr;
      if (reader.ReadNonBlocking(&handle) == zvmaf::STATUS_SUCCESS) {
        // The bytes are copied out before the next read, so nothing here depends on how long the
        // handle stays valid.
        received.append(reinterpret_cast<const char*>(handle->GetDataPointer()),
                        static_cast<size_t>(handle->GetDataSize()));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    // Filler written behind the data may have arrived in the last message; cutting to size leaves
    // just the bytes that were asked for.
    return received.substr(0, size);
  }

  // Members are destroyed in reverse order, so the reader and the output go before this struct
  // lets go of the logs they were given.
  zvmaf::SharedPointer<CapturingLogger> outputLog;
  zvmaf::SharedPointer<CapturingLogger> readerLog;
  io::SrtOutput output;
  PeerReader reader;
  bool outputOK = false;
  bool readerOK = false;
};

// Callers compare inside EXPECT_TRUE rather than with EXPECT_EQ, so that a mismatch does not print
// a whole clip of binary data.
std::string AsText(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

// One way of connecting the two ends. The settings are appended to both URLs, so they begin with
// "&" and need a URL that already has a "?"; the one row whose URLs have none has empty settings.
// keyLength is what both ends must report afterwards, with KEY_LENGTH_UNSET standing for a plain
// connection.
struct PeerMode {
  const char* name;
  const char* output;  // {P} and {Q}: two free ports; {K}: a passphrase
  const char* reader;
  const char* settings;
  kp::KeyLength keyLength;
};

// gtest finds this through the namespace of PeerMode and prints the name in place of the struct's
// raw bytes.
void PrintTo(const PeerMode& mode, std::ostream* out) { *out << mode.name; }

class SrtPeers : public ::testing::TestWithParam<PeerMode> {};

TEST_P(SrtPeers, AnFfmpegStreamArrivesWholeAndInOrder) {
  const PeerMode& mode = GetParam();
  const std::vector<uint8_t>& clip = zvmaf_test::FfmpegTransportStream();
  // An empty clip would compare equal to an empty result, so the test stops here if there is
  // nothing worth sending.
  ASSERT_GT(clip.size(), 100000u) << "ffmpeg made no clip";
  // The map is built once and fills both URLs, because the two ends must agree on the ports and
  // the passphrase; a second draw could give other values.
  const std::map<std::string, std::string> values = {
      {"P", PeerPort()}, {"Q", PeerPort()}, {"K", zvmaf_test::RandomPassphrase()}};
  const std::string settings = PeerFill(mode.settings, values);
  PeerLink link(PeerFill(mode.output, values) + settings, PeerFill(mode.reader, values) + settings);
  ASSERT_TRUE(link.outputOK && link.readerOK);
  ASSERT_TRUE(link.AwaitConnected()) << link.outputLog->All() << link.readerLog->All();
  EXPECT_TRUE(link.Transfer(clip) == AsText(clip));

  kp::ConnectionInfo sent;
  ASSERT_EQ(link.output.GetConnectionInfo(&sent), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(sent.state(), kp::CONNECTION_STATE_CONNECTED);
  ASSERT_EQ(sent.stats_size(), 1);
  // There is at least one packet for each whole payload. A rest shorter than 1316 bytes adds one
  // more, hence the lower bound instead of equality.
  EXPECT_GE(sent.stats(0).data_pkt_sent(), static_cast<int64_t>(clip.size() / 1316));
  EXPECT_EQ(sent.stats(0).key_length(), mode.keyLength);
  EXPECT_EQ(sent.stats(0).key_state(),
            mode.keyLength == kp::KEY_LENGTH_UNSET ? kp::KEY_STATE_UNSECURED : kp::KEY_STATE_SECURED);
  kp::ConnectionInfo received;
  // The reader's figures may lag behind the bytes it has handed out, so they are awaited. The sent
  // figure is a fixed target because Transfer ran without filler and nothing is written after the
  // snapshot.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    return link.reader.GetConnectionInfo(&received) == 0 && received.stats_size() == 1 &&
           received.stats(0).data_pkt_recv() == sent.stats(0).data_pkt_sent();
  }));
  EXPECT_EQ(received.stats(0).key_length(), mode.keyLength);
  // The first opening is counted too, so 1 means that the connection was never reopened.
  EXPECT_EQ(received.reconnect_counter(), 1u);
}

// The rows cover listener, caller and rendezvous, each plain and encrypted. "OutputCalls" names no
// mode: a URL with a host calls and one without listens. In rendezvous the ports are crossed, each
// end calling the port the other is bound to. "OutputListensAes128" gives a passphrase without a
// keylength and expects 128 bits.
INSTANTIATE_TEST_SUITE_P(
    Modes, SrtPeers,
    ::testing::Values(
        PeerMode{"OutputListens", "srt://:{P}?mode=listener", "srt://127.0.0.1:{P}?mode=caller", "",
                 kp::KEY_LENGTH_UNSET},
        PeerMode{"OutputCalls", "srt://127.0.0.1:{P}", "srt://:{P}", "", kp::KEY_LENGTH_UNSET},
        PeerMode{"Rendezvous", "srt://127.0.0.1:{P}?mode=rendezvous&localport={Q}",
                 "srt://127.0.0.1:{Q}?mode=rendezvous&localport={P}", "", kp::KEY_LENGTH_UNSET},
        PeerMode{"OutputListensAes128", "srt://:{P}?mode=listener", "srt://127.0.0.1:{P}?mode=caller",
                 "&passphrase={K}", kp::KEY_LENGTH_128_BITS},
        PeerMode{"OutputCallsAes192", "srt://127.0.0.1:{P}?mode=caller", "srt://:{P}?mode=listener",
                 "&passphrase={K}&keylength=192", kp::KEY_LENGTH_192_BITS},
        PeerMode{"RendezvousAes256", "srt://127.0.0.1:{P}?mode=rendezvous&localport={Q}",
                 "srt://127.0.0.1:{Q}?mode=rendezvous&localport={P}",
                 "&passphrase={K}&keylength=256", kp::KEY_LENGTH_256_BITS}),
    [](const ::testing::TestParamInfo<PeerMode>& info) { return std::string(info.param.name); });

TEST(SrtPeerRefusals, AWrongPassphraseDeliversNothingAndSaysWhy) {
  struct Case {
    const char* output;
    const char* reader;
    bool outputCalls;
  };
  // K and L are drawn separately, so the two ends hold different passphrases. The connect time-out
  // is set on the calling end, which is the output in the first row and the reader in the second.
  const Case cases[] = {
      {"srt://127.0.0.1:{P}?passphrase={K}&conntimeo=1000", "srt://:{P}?passphrase={L}", true},
      {"srt://:{P}?passphrase={K}", "srt://127.0.0.1:{P}?passphrase={L}&conntimeo=1000", false},
  };
  for (const Case& c : cases) {
    const std::map<std::string, std::string> values = {
        {"P", PeerPort()}, {"K", zvmaf_test::RandomPassphrase()}, {"L", zvmaf_test::RandomPassphrase()}};
    PeerLink link(PeerFill(c.output, values), PeerFill(c.reader, values));
    ASSERT_TRUE(link.outputOK && link.readerOK);
    // The refusal is reported at the end that called, so that end's log is the one to search.
    CapturingLogger& caller = c.outputCalls ? *link.outputLog : *link.readerLog;
    EXPECT_TRUE(caller.AwaitCount("SRT connection rejected by the listener 127.0.0.1:" + values.at("P") +
                                  ": 1010 Incorrect passphrase.",
                                  1))
        << caller.All();
    // The reason travels as the line's error too, for a host to show.
    bool carried = false;
    for (const auto& line : caller.Lines()) {
      carried = carried || (line.message.find("rejected") != std::string::npos && line.errorValue == 1010);
    }
    EXPECT_TRUE(carried);
    const std::string payload(1316, 'x');
    // Without a peer the output has to report the failure to its writer and not take the bytes as
    // if they had been sent.
    EXPECT_NE(link.output.Write(payload.data(), payload.size()), zvmaf::STATUS_SUCCESS);
    // Asking for one byte makes any delivery at all end the wait and fail the comparison.
    EXPECT_EQ(link.Read(1, std::chrono::milliseconds(300)), "");
    EXPECT_NE(link.output.GetState(), io::CONNECTED_STATE);
  }
}

TEST(SrtPeerRefusals, AListeningOutputServesOnlyItsStreamIdAndItsMaximum) {
  const std::string port = PeerPort();
  auto log = CapturingLogger::Create();
  io::SrtOutput output;
  io::SrtOutput::OpenParams params;
  ASSERT_TRUE(params.SetUri("srt://:" + port + "?streamid=cam1&maxclients=1"));
  params.LogTarget = log;
  ASSERT_EQ(output.Open(params), zvmaf::STATUS_SUCCESS);
  kp::ConnectionInfo info;
  // Open returns before the listening socket is reported, so both the state and the log line are
  // awaited. The callers below need a listener that is already there.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    return output.GetConnectionInfo(&info) == 0 && info.state() == kp::CONNECTION_STATE_CONNECTING &&
           log->Count("Listening on SRT socket") == 1;
  }));
  EXPECT_EQ(info.url(), "srt://:" + port);
  EXPECT_EQ(info.reconnect_counter(), 1u);
  EXPECT_EQ(info.stats_size(), 0);
  const std::string payload(1316, 'y');
  EXPECT_EQ(output.Write(payload.data(), payload.size()), zvmaf::STATUS_ERROR) << "no caller yet";

  // Open succeeds even for a caller that will be refused, since the connection is made later. The
  // outcome is therefore read from the listener's log.
  const auto open = [&](PeerReader& reader, const char* streamId) {
    PeerReader::OpenParams readerParams;
    readerParams.url = "srt://127.0.0.1:" + port + "?conntimeo=1000&streamid=" + streamId;
    EXPECT_TRUE(readerParams.SetUri(readerParams.url));
    EXPECT_EQ(reader.Open(readerParams), zvmaf::STATUS_SUCCESS);
  };
  // The order gives each refusal a single possible cause. The stranger calls while the one place
  // is free, so only its stream id can be at fault; "second" has the right id but calls after
  // "first" has taken the place, so only the maximum can turn it away.
  PeerReader stranger;
  open(stranger, "cam2");
  ASSERT_TRUE(log->AwaitCount("Rejecting Connection Remote StreamID (cam1 != cam2).", 1));
  PeerReader first;
  open(first, "cam1");
  ASSERT_TRUE(log->AwaitCount("New Output connection: clienthost 127.0.0.1, clientservice", 1));
  PeerReader second;
  open(second, "cam1");
  ASSERT_TRUE(log->AwaitCount("Maximum server clients reached (1), rejecting incoming connection", 1));

  ASSERT_EQ(output.Write(payload.data(), payload.size()), zvmaf::STATUS_SUCCESS);
  // This read waits for the payload, so by the time the refused readers are checked the data has
  // gone out.
  const PeerReader::OutputHandle* handle = first.Read();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->GetDataSize(), 1316);
  for (PeerReader* refused : {&stranger, &second}) {
    EXPECT_EQ(refused->ReadNonBlocking(&handle), zvmaf::STATUS_AGAIN);
  }
  ASSERT_EQ(output.GetConnectionInfo(&info), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(info.state(), kp::CONNECTION_STATE_CONNECTED);
  // Refused callers leave no entry in the figures; there is one for the caller being served.
  ASSERT_EQ(info.stats_size(), 1);
  EXPECT_EQ(info.stats(0).remote_address(), "127.0.0.1");
  EXPECT_FALSE(info.stats(0).remote_port().empty());
  for (PeerReader* reader : {&stranger, &first, &second}) reader->Close();
  output.Close();
}

TEST(SrtPeerPath, LossOnThePathIsRepaired) {
  const std::vector<uint8_t>& clip = zvmaf_test::FfmpegTransportStream();
  ASSERT_GT(clip.size(), 100000u);
  const uint16_t readerPort = zvmaf_test::FreePort(SOCK_DGRAM);
  zvmaf_test::UdpRelay relay;
  ASSERT_TRUE(relay.Start(zvmaf_test::LoopbackAddress(readerPort)));
  // Losing 5% each way hits the data in one direction and the receiver's reports in the other. The
  // latency of 1000 ms below leaves time to send a lost packet again before it is due.
  relay.SetLossRate(zvmaf_test::UdpRelay::Direction::kToServer, 0.05, 47);
  relay.SetLossRate(zvmaf_test::UdpRelay::Direction::kToClient, 0.05, 48);
  PeerLink link("srt://127.0.0.1:" + std::to_string(relay.port()) + "?latency=1000",
                "srt://:" + std::to_string(readerPort) + "?latency=1000");
  ASSERT_TRUE(link.outputOK && link.readerOK);
  ASSERT_TRUE(link.AwaitConnected()) << link.outputLog->All();
  EXPECT_TRUE(link.Transfer(clip, true) == AsText(clip));
  // Without a drop on the way to the reader, the whole arrival above would prove nothing about
  // repair.
  EXPECT_GT(relay.counts(zvmaf_test::UdpRelay::Direction::kToServer).dropped, 0u);
  kp::ConnectionInfo sent;
  ASSERT_EQ(link.output.GetConnectionInfo(&sent), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(sent.stats_size(), 1);
  EXPECT_GT(sent.stats(0).pkt_retrans(), 0);
  // Both ends close while the relay still forwards, so that their last packets have a path.
  link.reader.Close();
  link.output.Close();
  relay.Stop();
}

// The type of service and the time to live of every packet of both ends, read by tshark
// from loopback.
std::vector<std::string> WireMarks(const std::string& settings) {
  const std::string port = PeerPort();
  // The capture has to run before the link is opened, or the first packets would be missed. It
  // ends after 40 packets or 8 s, whichever comes first.
  zvmaf_test::LiveCapture tshark("udp port " + port,
                                 {"-c", "40", "-a", "duration:8", "-T", "fields", "-e", "ip.dsfield", "-e", "ip.ttl"});
  const bool started = tshark.started();
  std::vector<std::string> marks;
  // A capture that did not start skips the traffic, but its output is still collected so that the
  // failure below can show what tshark said.
  if (started) {
    PeerLink link("srt://:" + port + "?mode=listener" + settings, "srt://127.0.0.1:" + port + "?mode=caller" + settings);
    EXPECT_TRUE(link.AwaitConnected());
    // Forty payloads give at least forty data packets, enough to reach the capture's packet count
    // without waiting for its time limit.
    const std::vector<uint8_t> data(1316 * 40, 0x47);
    EXPECT_TRUE(link.Transfer(data) == AsText(data));
  }
  const zvmaf_test::CommandResult capture = tshark.Wait(std::chrono::seconds(15));
  EXPECT_TRUE(started) << "tshark did not start capturing: " << tshark.Errors();
  std::istringstream lines(capture.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) marks.push_back(line);
  }
  return marks;
}

TEST(SrtPeerPath, PacketsCarryTheDefaultTypeOfServiceAndTimeToLive) {
  const std::vector<std::string> marks = WireMarks("");
  // The loop below would pass on an empty list, so a minimum number of packets is required first.
  ASSERT_GE(marks.size(), 10u);
  for (const std::string& mark : marks) EXPECT_EQ(mark, "0xb8\t64");
}

TEST(SrtPeerPath, PacketsCarryTheTypeOfServiceAndTimeToLiveAskedFor) {
  // The default above is 0xb8, so asking for 0 also shows that a zero is taken as a value and not
  // as "not given". tshark prints the first field in hexadecimal and the second in decimal.
  const std::vector<std::string> marks = WireMarks("&iptos=0&ipttl=16");
  ASSERT_GE(marks.size(), 10u);
  for (const std::string& mark : marks) EXPECT_EQ(mark, "0x00\t16");
}

}  // namespace
