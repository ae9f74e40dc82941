// Live inputs that change under the player, with ffmpeg as the sender on loopback: a sender
// replaced by another (the same PIDs, others and another program number, another picture
// size, stamps that leap forward, no sound, HEVC with MP2 in place of H.264 with AAC on the
// same and on other PIDs, one that takes over as the first stops, and with the encoder's
// default B-frames) over every live transport, a sender that stops, a stream opened shortly
// before its stamps wrap, one encoder whose clock is set back or ahead while it sends, a clip
// our router loops, joined in the middle of a pass, and what our router's RTP and MP4 outputs
// make of a live sender from its first packets. Each case asserts
// when the new sender's first picture and tone came, that nothing of the old one followed,
// and that every picture showed one sender's frame, the frame its stamp names. The bounds are far past the figures (printed, and measured in
// the benchmark) so that a loaded two-core machine passes; what they catch is the player
// holding the old timeline, which took about ten seconds.
#include "zvmaf_live_change.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_crc.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader_factory.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_reader_factory.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"
#include "zvmaf_files.h"
#include "zvmaf_sanitizer.h"
#include "zvmaf_ts_captures.h"
#include "zvmaf_udp_peer.h"
#include "zvmaf_udp_relay.h"

namespace {

using zvmaf_test::live::Content;
using zvmaf_test::live::Replacement;
using zvmaf_test::live::Scheme;
using zvmaf_test::live::Sender;

// The new sender's first picture and tone: the player held the old timeline for ten seconds.
constexpr double kFirstNewLimitS = 5.0;

const zvmaf_test::live::Programs& OurPrograms() {
  static const zvmaf_test::live::Programs programs{ZVMAF_STREAM_RELAY, ZVMAF_KOVIQVTP_FEED};
  return programs;
}

class LiveChange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zvmaf::kovisrt::RegisterReaders();
    zvmaf::librist::RegisterReaders();
    zvmaf::koviqvtp::RegisterReaders();
    zvmaf::prompeg::RegisterReaders();
  }
};

Sender WithOptions(std::vector<std::string> extra) {
  Sender sender;
  sender.extra = std::move(extra);
  return sender;
}

Sender OfSize(const char* size) {
  Sender sender;
  sender.size = size;
  return sender;
}

Sender PictureOnly() {
  Sender sender;
  sender.sound = false;
  return sender;
}

// The encoder's own defaults, B-frames sent out of their order among them: the decoder holds
// the last pictures it took until the pictures after them come.
Sender WithBFrames(Sender sender = {}) {
  sender.lowLatency = false;
  return sender;
}

// A backup encoder of another kind: HEVC pictures with MPEG-1 layer II sound.
Sender HevcAndMp2(std::vector<std::string> extra = {}) {
  Sender sender;
  sender.videoCodec = "libx265";
  sender.soundCodec = "mp2";
  sender.extra = std::move(extra);
  return sender;
}

const Replacement kReplacements[] = {
    {"UdpSamePids", Scheme::kUdp, {}, {}},
    {"UdpOtherPidsAndProgram",
     Scheme::kUdp,
     {},
     WithOptions(
         {"-mpegts_service_id", "7", "-mpegts_pmt_start_pid", "0x200", "-mpegts_start_pid", "0x300"})},
    {"UdpNewPictureSize", Scheme::kUdp, {}, OfSize("1280x720")},
    {"UdpStampsLeapForward", Scheme::kUdp, {}, WithOptions({"-output_ts_offset", "3000"})},
    {"UdpPictureOnly", Scheme::kUdp, PictureOnly(), PictureOnly()},
    {"UdpToHevcAndMp2SamePids", Scheme::kUdp, {}, HevcAndMp2()},
    {"UdpToHevcAndMp2OtherPidsAndProgram",
     Scheme::kUdp,
     {},
     HevcAndMp2({"-mpegts_start_pid", "0x400", "-mpegts_service_id", "3"})},
    // A backup encoder that takes over as the first stops: the reader still follows the
    // first for half a second, and the second's first GOP came in meanwhile.
    {"UdpReplacedAtOnce", Scheme::kUdp, {}, {}, 0.02},
    // A backup encoder that sends all along beside the first: followed once the first has
    // stopped, in the middle of its GOP.
    {"UdpBackupAlreadyRunning", Scheme::kUdp, {}, {}, 0.02, 1.5},
    {"RtpWithFec", Scheme::kRtpFec, {}, {}},
    {"Rist", Scheme::kRist, {}, {}},
    {"Qvtp", Scheme::kQvtp, {}, {}},
    {"SrtPeer", Scheme::kSrt, {}, {}},
    {"BehindARouterSessionToSrt", Scheme::kRouterSrt, {}, {}},
    {"UdpSamePidsBFrames", Scheme::kUdp, WithBFrames(), WithBFrames()},
    {"UdpOtherPidsAndProgramBFrames",
     Scheme::kUdp,
     WithBFrames(),
     WithBFrames(
         WithOptions({"-mpegts_service_id", "7", "-mpegts_pmt_start_pid", "0x200", "-mpegts_start_pid", "0x300"}))},
    {"UdpNewPictureSizeBFrames", Scheme::kUdp, WithBFrames(), WithBFrames(OfSize("1280x720"))},
    {"BehindARouterSessionToSrtBFrames", Scheme::kRouterSrt, WithBFrames(), WithBFrames()},
};

}  // namespace

namespace zvmaf_test {
namespace live {
void PrintTo(const Replacement& replacement, std::ostream* out) { *out << replacement.name; }
}  // namespace live
}  // namespace zvmaf_test

namespace {

class LiveSenderReplaced : public LiveChange, public ::testing::WithParamInterface<Replacement> {};

TEST_P(LiveSenderReplaced, ShowsTheNewSenderAtOnceAndNothingOfTheOld) {
  const Replacement& replacement = GetParam();
  const zvmaf_test::live::ReplacementFigures figures =
      zvmaf_test::live::RunReplacement(replacement, OurPrograms());
  ASSERT_EQ(figures.failure, "") << figures.log;
  std::printf(
      "%s: gap %.3f s; first picture at the open %.3f s; first new picture %.3f s (frame %d), first new tone "
      "%.3f s, then %.1f pictures/s; %d pictures, %d unlike the senders' frames (%d misnumbered), %d of the old "
      "sender after the new one's first datagram; %llu datagrams lost on the way\n",
      replacement.name, figures.gapS, figures.firstPictureAtOpenS, figures.firstPictureS, figures.firstNewNumber,
      figures.firstSoundS, figures.newRate, figures.pictures, figures.neitherPictures,
      figures.misnumberedPictures, figures.oldPicturesAfterNewData,
      static_cast<unsigned long long>(figures.droppedDatagrams));
  if (replacement.gapS < 1.0) {
    // Past the reader's half second of silence the case is an ordinary replacement.
    ASSERT_LT(figures.gapS, 0.45) << "the second sender came too late for the case";
  }
  EXPECT_GE(figures.firstNewNumber, 0);
  if (replacement.backupLeadS > 0) {
    // Taken in the middle of its stream: its first picture is its next key frame, a GOP a
    // second.
    EXPECT_EQ(figures.firstNewNumber % 25, 0) << "the backup's first picture shown was no key frame\n"
                                              << figures.log;
  } else {
    // The second sender starts with a key frame, and nothing of it need be lost: a new codec
    // seen only at a repeat of its tables showed it from its second GOP.
    EXPECT_LT(figures.firstNewNumber, 25) << "the second sender's first GOP was lost\n" << figures.log;
  }
  EXPECT_GE(figures.firstPictureS, 0) << "no picture of the new sender\n" << figures.log;
  EXPECT_LE(figures.firstPictureS, kFirstNewLimitS) << figures.log;
  if (replacement.second.sound) {
    EXPECT_GE(figures.firstSoundS, 0) << "no tone of the new sender\n" << figures.log;
    EXPECT_LE(figures.firstSoundS, kFirstNewLimitS) << figures.log;
    EXPECT_EQ(figures.oldSoundAfter, 0) << "the old tone after the new one";
  }
  EXPECT_EQ(figures.oldPicturesAfter, 0) << "pictures of the old sender after the new one's";
  if (replacement.gapS >= 1.0) {
    // The old sender's pictures belong to the moment it went quiet: shown then, or not at all.
    EXPECT_EQ(figures.oldPicturesAfterNewData, 0) << "pictures of the old sender brought by the new one's data\n"
                                                  << figures.log;
  }
  EXPECT_EQ(figures.successErrors, 0) << "a change of the tables told as an error\n" << figures.log;
  if (figures.droppedDatagrams == 0) {
    EXPECT_EQ(figures.neitherPictures, 0) << "pictures that are neither sender's";
  }
  // 25 a second from the sender: well below it when pictures are held or thrown away, well
  // above it when a backlog goes out at once.
  EXPECT_GE(figures.newRate, 15.0);
  EXPECT_LE(figures.newRate, 35.0);
  const int width = replacement.second.size == "1280x720" ? 1280 : 640;
  EXPECT_EQ(figures.newWidthLeast, width);
  EXPECT_EQ(figures.newWidthMost, width);
}

INSTANTIATE_TEST_SUITE_P(Transports, LiveSenderReplaced, ::testing::ValuesIn(kReplacements),
                         [](const ::testing::TestParamInfo<Replacement>& info) {
                           return std::string(info.param.name);
                         });

// A sender that stops: its last second is shown as it comes, each picture of it, its last
// picture within a latency of its last datagram. The player held its last pictures until more
// data came, which a stopped sender never sends, and the transports that repair a group or a
// matrix at a time held the last one back for the repair data that would have followed it.
struct Stop {
  const char* name;
  Scheme scheme;
  bool bFrames = false;
};

void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.name; }

const Stop kStops[] = {
    {"Udp", Scheme::kUdp},     {"RtpWithFec", Scheme::kRtpFec},
    {"Rist", Scheme::kRist},   {"Qvtp", Scheme::kQvtp},
    {"SrtPeer", Scheme::kSrt}, {"BehindARouterSessionToSrt", Scheme::kRouterSrt},
    {"UdpBFrames", Scheme::kUdp, true},
};

class LiveSenderStops : public LiveChange, public ::testing::WithParamInterface<Stop> {};

TEST_P(LiveSenderStops, ItsLastPicturesAreShownAtTheirTime) {
  const zvmaf_test::live::StopFigures figures =
      zvmaf_test::live::RunStop(GetParam().scheme, OurPrograms(), GetParam().bFrames);
  ASSERT_EQ(figures.failure, "") << figures.log;
  std::printf("%s: last picture %.3f s after the last datagram; the last second shown over %.3f s, %d of its "
              "pictures missing (%s)\n",
              GetParam().name, figures.lastPictureS, figures.lastSecondSpanS, figures.lastSecondMissing,
              figures.lastSecondGaps.empty() ? "no gap" : ("gaps" + figures.lastSecondGaps).c_str());
  EXPECT_EQ(figures.lastShownPts, figures.lastSentPts) << "the sender's last picture was not shown\n"
                                                       << figures.log;
  // The pictures the decoder held come out together once the input has gone quiet: all but
  // the newest were dropped as late.
  EXPECT_EQ(figures.lastSecondMissing, 0) << figures.log;
  EXPECT_LE(figures.lastPictureS, 2.0) << figures.log;
  EXPECT_GE(figures.lastSecondSpanS, 0.5) << "the last pictures came at once";
}

INSTANTIATE_TEST_SUITE_P(Transports, LiveSenderStops, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                           return std::string(info.param.name);
                         });

// A sender that pauses (an encoder or a link that stalls) and goes on with its next packet,
// nothing lost, its stamps running on, with the encoder's default B-frames: every picture is
// shown in its order, the picture moves again as soon as the stream does, and the stream is
// shown as far behind its sender as before the pause. The decoder, drained of what it held when
// the input went quiet, had given out a picture the B-frames still to come are shown before;
// those were then dropped as given out already, and after a longer pause the next ones as
// incongruous; and its decoding again of the pictures since the key frame held the live ones
// back for seconds at 1080p with a 10 s GOP.
struct Pause {
  const char* name;
  Scheme scheme;
  zvmaf_test::live::PauseRun run;
};

void PrintTo(const Pause& pause, std::ostream* out) { *out << pause.name; }

zvmaf_test::live::PauseRun PauseOf(double gopS, double clipS, double pauseAtS, double pauseS, const char* size = "640x360",
                                   int rate = 25, int64_t muxBitsPerSecond = 2000000) {
  zvmaf_test::live::PauseRun run;
  run.sender.size = size;
  run.sender.rate = rate;
  run.sender.extra = {"-g", std::to_string(static_cast<int>(gopS * rate))};
  run.muxBitsPerSecond = muxBitsPerSecond;
  run.clipS = clipS;
  run.pauseAtS = pauseAtS;
  run.pauseS = pauseS;
  return run;
}

const Pause kPauses[] = {
    {"UdpGop2sPaused600ms", Scheme::kUdp, PauseOf(2, 5, 2.7, 0.6)},
    {"UdpGop2sPaused800ms", Scheme::kUdp, PauseOf(2, 5, 2.7, 0.8)},
    {"UdpGop2sPaused3s", Scheme::kUdp, PauseOf(2, 5, 2.3, 3)},
    {"UdpGop10sPaused1s", Scheme::kUdp, PauseOf(10, 5, 2.5, 1)},
    {"SrtGop10sPaused1500ms", Scheme::kRouterSrt, PauseOf(10, 5, 2.5, 1.5)},
    {"Udp1080p60Gop10sPaused1s", Scheme::kUdp, PauseOf(10, 7.5, 5, 1, "1920x1080", 60, 4000000)},
};

class LiveSenderPauses : public LiveChange, public ::testing::WithParamInterface<Pause> {};

TEST_P(LiveSenderPauses, EveryPictureIsShownAndTheStreamGoesOnAsBefore) {
  const Pause& pause = GetParam();
  // The checker's build decodes 1080p slower than 60 pictures a second: after the pause, the
  // pictures it falls behind by are dropped late, whatever the drain does.
  if (pause.run.sender.rate > 30) ZVMAF_SKIP_UNDER_THREAD_SANITIZER("1080p60 decodes slower than its pace");
  const zvmaf_test::live::PauseFigures figures = zvmaf_test::live::RunPause(pause.scheme, OurPrograms(), pause.run);
  ASSERT_EQ(figures.failure, "") << figures.log;
  const zvmaf_test::live::SequenceFigures& sequence = figures.sequence;
  std::printf("%s: paused %.3f s; moves again %.3f s after the sender; %d pictures in %.1f s, none on the screen "
              "longer than %.3f s, %d missing (%s), %d unlike the clip's; delay %.3f s before the pause, %.3f s "
              "for the first picture after it, %.3f s a second later, no picture still longer than %.3f s once it "
              "moved again; shown %.3f s after its data went before the pause, %.3f s for the first picture after "
              "it; %llu datagrams lost on the way\n",
              pause.name, zvmaf_test::live::Seconds(figures.pause.stopped, figures.pause.resumed), figures.movesAgainS,
              sequence.shown, sequence.seconds, sequence.longestOnScreenS, sequence.missing,
              sequence.gaps.empty() ? "no gap" : ("gaps" + sequence.gaps).c_str(), sequence.unlike,
              figures.delayBeforeS, figures.firstDelayAfterS, figures.delayAfterS, figures.stillAfterS,
              figures.sentToShownBeforeS, figures.sentToShownAfterS,
              static_cast<unsigned long long>(figures.droppedDatagrams));
  ASSERT_GE(figures.movesAgainS, 0) << "no picture after the pause\n" << figures.log;
  if (figures.droppedDatagrams != 0) return;
  EXPECT_EQ(sequence.missing, 0) << figures.log;
  EXPECT_EQ(sequence.unlike, 0) << figures.log;
  EXPECT_LE(figures.movesAgainS, 1.0) << figures.log;
  EXPECT_LE(sequence.longestOnScreenS, pause.run.pauseS + 1.0) << figures.log;
  // Once it moves, it runs at its rate: the first pictures after the pause shown at once and
  // then a still while the clock went back to the sound stood 0.33-0.35 s.
  const double frameS = 1.0 / pause.run.sender.rate;
  EXPECT_LE(figures.stillAfterS, std::max(0.2, 5 * frameS)) << figures.log;
  EXPECT_NEAR(figures.firstDelayAfterS, figures.delayBeforeS, 0.15) << figures.log;
  EXPECT_NEAR(figures.delayAfterS, figures.delayBeforeS, 0.25) << figures.log;
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveSenderPauses, ::testing::ValuesIn(kPauses),
                         [](const ::testing::TestParamInfo<Pause>& info) { return std::string(info.param.name); });

// A sender that stops in the middle of a picture (an encoder killed as it sent one, or its RTP
// muxer's unsent tail): the transport stream cannot tell that picture from one that fills its
// last packet exactly, so the demuxer lets it go to the decoder after a second of silence, which
// conceals what is missing. That concealed picture, a second late, is not shown; the whole one
// before it is, as a stopped sender's last picture is. It was shown, one picture of neither the
// sender's frames, as the old sender's last in the replacement over RTP with FEC.
TEST_F(LiveChange, ASenderCutInTheMiddleOfItsLastPictureLeavesItsLastWholePictureShown) {
  // 51 pictures, the last a key frame of several transport packets; one encoder thread.
  Sender sender;
  sender.extra = {"-frames:v", "51", "-threads", "1", "-y"};
  const std::string clip = zvmaf_test::ScratchFolder("zvmaf_live_change") + "/cut_last.ts";
  ASSERT_TRUE(zvmaf_test::live::EncodeToFile(sender, clip));
  const std::string whole = zvmaf_test::ReadFile(clip);
  // The packets of the video PID (ffmpeg's first, 0x100) that carry payload, and where the last
  // PES on it starts; the stream is sent up to the middle of that PES's payload packets, and
  // nothing after.
  std::vector<size_t> payloads;
  size_t lastStart = 0;
  for (size_t at = 0; at + 188 <= whole.size(); at += 188) {
    const auto* packet = reinterpret_cast<const uint8_t*>(whole.data() + at);
    if ((((packet[1] & 0x1F) << 8) | packet[2]) != 0x100 || (packet[3] & 0x10) == 0) continue;
    if ((packet[1] & 0x40) != 0) lastStart = payloads.size();
    payloads.push_back(at);
  }
  ASSERT_GE(payloads.size() - lastStart, 4u) << "the last picture fits a packet or two";
  const size_t cutAt = payloads[lastStart + (payloads.size() - lastStart) / 2];
  const std::string sent = whole.substr(0, cutAt);

  // Past the demuxer's second of silence and the live delay.
  const zvmaf_test::live::UdpPlay play = zvmaf_test::live::PlayOverUdp(sent, 3, OurPrograms());
  ASSERT_EQ(play.failure, "");
  const std::vector<zvmaf_test::live::Picture>& pictures = play.pictures;
  const uint64_t dropped = play.dropped;
  int neither = zvmaf_test::live::MisnumberedPictures(pictures);
  for (const auto& picture : pictures) {
    if (picture.content != Content::kFirst) ++neither;
  }
  std::printf("sender cut in its last picture: %zu pictures, %d unlike its frames, last frame shown %d; %llu "
              "datagrams lost\n",
              pictures.size(), neither, pictures.empty() ? -1 : pictures.back().number,
              static_cast<unsigned long long>(dropped));
  ASSERT_GE(pictures.size(), 25u) << play.log;
  if (dropped == 0) {
    EXPECT_EQ(neither, 0) << "the cut picture was shown\n" << play.log;
    EXPECT_EQ(pictures.back().number, 49) << "the last whole picture was not shown last\n" << play.log;
  }
}

// One encoder whose clock is set back or ahead while it sends, in the middle of a ten-second
// GOP, every packet kept: the pictures after the step are decoded on the references before it,
// which are whole, and show at once on the new timeline. The decoder started again at the next
// key frame at any such step, and the picture stood still for the rest of the GOP. Where
// packets were lost at the step, the pictures after it have no whole references: nothing is
// shown until the next key frame, and no picture made of the damage.
struct StampStep {
  const char* name;
  double stepS;
  // Packets of the pictures lost on the way just after the step: a gap in their continuity.
  int lostPackets = 0;
  // The stamps step at a packet of the multiplex, not at a time: the sound muxed beside the
  // picture there steps with it, some frames before or after it in time.
  bool atAPacket = false;
  // The encoder's default B-frames, sent out of their order.
  bool bFrames = false;
};

void PrintTo(const StampStep& step, std::ostream* out) { *out << step.name; }

const StampStep kStampSteps[] = {
    {"BackNineHundredSeconds", -900},
    {"AheadAHundredSeconds", 100},
    {"BackNineHundredSecondsAtAPacket", -900, 0, true},
    {"AheadAHundredSecondsWithPacketsLost", 100, 6},
    {"BackNineHundredSecondsAtAPacketBFrames", -900, 0, true, true},
};

class LiveStampStep : public LiveChange, public ::testing::WithParamInterface<StampStep> {};

TEST_P(LiveStampStep, PlaysOnAtOnceUnlessPicturesWereLost) {
  const StampStep& step = GetParam();
  constexpr int kVideoPID = 0x100;
  // Twelve seconds, a key frame at 0 s and at 10 s; stamps far from zero and from the wrap.
  Sender sender;
  sender.lowLatency = !step.bFrames;
  sender.extra = {"-t", "12", "-g", "250", "-output_ts_offset", "1000", "-threads", "1"};
  const std::string clip =
      zvmaf_test::ScratchFolder("zvmaf_live_change") + (step.bFrames ? "/gop10_bframes.ts" : "/gop10.ts");
  ASSERT_TRUE(zvmaf_test::live::EncodeToFile(sender, clip));
  const std::string whole = zvmaf_test::ReadFile(clip);
  // The stamps step at a picture halfway through, some 6 s in.
  size_t stepPacket = whole.size() / 188 / 2;
  while ((stepPacket + 1) * 188 <= whole.size() && (zvmaf_test::PacketPID(whole, stepPacket * 188) != kVideoPID ||
                                                    zvmaf_test::PESStampAt(whole, stepPacket) < 0)) {
    ++stepPacket;
  }
  ASSERT_LE((stepPacket + 1) * 188, whole.size());
  const int64_t step90KHz = static_cast<int64_t>(step.stepS * 90000);
  const std::string stepped =
      step.atAPacket ? zvmaf_test::StampsSteppedAtPacket(whole, stepPacket, step90KHz)
                     : zvmaf_test::StampsSteppedFrom(whole, zvmaf_test::PESStampAt(whole, stepPacket), step90KHz);
  // The packets lost are those of the pictures that follow that picture's first.
  std::string sent;
  int lost = 0;
  for (size_t at = 0; at + 188 <= stepped.size(); at += 188) {
    if (at > stepPacket * 188 && zvmaf_test::PacketPID(stepped, at) == kVideoPID && lost < step.lostPackets) {
      ++lost;
      continue;
    }
    sent.append(stepped, at, 188);
  }

  const zvmaf_test::live::UdpPlay play = zvmaf_test::live::PlayOverUdp(sent, 2, OurPrograms());
  ASSERT_EQ(play.failure, "");
  const std::vector<zvmaf_test::live::Picture>& pictures = play.pictures;
  const uint64_t dropped = play.dropped;
  ASSERT_FALSE(pictures.empty()) << play.log;
  const zvmaf_test::live::SequenceFigures sequence =
      zvmaf_test::live::FollowSequence(pictures, pictures.front().at + std::chrono::seconds(1), 256);
  std::printf("%s: %d pictures in %.1f s from a second after the first, none on the screen longer than %.3f s, %d "
              "missing (%s), %d unlike the clip's, the last frame %d; %llu datagrams lost on the way\n",
              step.name, sequence.shown, sequence.seconds, sequence.longestOnScreenS, sequence.missing,
              sequence.gaps.empty() ? "no gap" : ("gaps" + sequence.gaps).c_str(), sequence.unlike,
              pictures.back().number, static_cast<unsigned long long>(dropped));
  // The clip's last frame, 299, is shown: the pictures after the next key frame at least.
  EXPECT_EQ(pictures.back().number, 299 % 256) << play.log;
  if (dropped != 0) return;
  EXPECT_EQ(sequence.unlike, 0) << play.log;
  if (step.lostPackets == 0) {
    EXPECT_EQ(sequence.missing, 0) << play.log;
    EXPECT_LE(sequence.longestOnScreenS, 0.5) << play.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveStampStep, ::testing::ValuesIn(kStampSteps),
                         [](const ::testing::TestParamInfo<StampStep>& info) {
                           return std::string(info.param.name);
                         });

// One encoder of a multiplex restarted on a clock of its own while the rest goes on: the
// stamps of the sound alone, or of the pictures alone, leap ahead or back at 4 s (at a key
// frame, as a restarted picture encoder starts, or between two), the PCR running on. That
// stream's step is its own break: the pictures go on being shown, each one, and the tone
// heard. With the sound's stamps stepped every picture after the step was discarded as too far
// from the clock, for as long as the stream ran.
struct OneStreamStep {
  const char* name;
  int pid;
  double atS;
  double stepS;
};

void PrintTo(const OneStreamStep& step, std::ostream* out) { *out << step.name; }

const OneStreamStep kOneStreamSteps[] = {
    {"SoundAheadAHundredSeconds", 0x101, 4, 100},
    {"SoundBackNineHundredSeconds", 0x101, 4, -900},
    {"PicturesAheadAHundredSecondsBetweenKeyFrames", 0x100, 4.48, 100},
    {"PicturesBackNineHundredSecondsAtAKeyFrame", 0x100, 4, -900},
};

class LiveOneStreamSteps : public LiveChange, public ::testing::WithParamInterface<OneStreamStep> {};

TEST_P(LiveOneStreamSteps, PicturesAndSoundGoOn) {
  const OneStreamStep& step = GetParam();
  // Eight seconds, a key frame each second; stamps far from zero and from the wrap.
  Sender sender;
  sender.extra = {"-t", "8", "-sc_threshold", "0", "-output_ts_offset", "1000", "-threads", "1"};
  const std::string clip = zvmaf_test::ScratchFolder("zvmaf_live_change") + "/one_stream_step.ts";
  ASSERT_TRUE(zvmaf_test::live::EncodeToFile(sender, clip));
  const std::string whole = zvmaf_test::ReadFile(clip);
  int64_t first = -1;
  for (size_t at = 0; at + 188 <= whole.size() && first < 0; at += 188) {
    if (zvmaf_test::PacketPID(whole, at) == 0x100) first = zvmaf_test::PESStampAt(whole, at / 188);
  }
  ASSERT_GE(first, 0);
  const std::string sent = zvmaf_test::StampsOfOnePIDSteppedFrom(
      whole, step.pid, first + static_cast<int64_t>(step.atS * 90000), static_cast<int64_t>(step.stepS * 90000));

  const zvmaf_test::live::UdpPlay play = zvmaf_test::live::PlayOverUdp(sent, 2, OurPrograms());
  ASSERT_EQ(play.failure, "");
  const std::vector<zvmaf_test::live::Picture>& pictures = play.pictures;
  ASSERT_FALSE(pictures.empty()) << play.log;
  const zvmaf_test::live::SequenceFigures sequence =
      zvmaf_test::live::FollowSequence(pictures, pictures.front().at + std::chrono::seconds(1), 256);
  // The tone over the last two seconds of pictures, the step some seconds behind.
  int toneStretches = 0;
  for (const zvmaf_test::live::Sound& sound : play.sounds) {
    if (sound.content == Content::kFirst && sound.at > pictures.back().at - std::chrono::seconds(2) &&
        sound.at <= pictures.back().at) {
      ++toneStretches;
    }
  }
  std::printf("%s: %d pictures in %.1f s from a second after the first, none on the screen longer than %.3f s, %d "
              "missing (%s), %d unlike the clip's, the last frame %d; %d of the last 100 stretches of 20 ms the tone; "
              "%llu datagrams lost on the way\n",
              step.name, sequence.shown, sequence.seconds, sequence.longestOnScreenS, sequence.missing,
              sequence.gaps.empty() ? "no gap" : ("gaps" + sequence.gaps).c_str(), sequence.unlike,
              pictures.back().number, toneStretches, static_cast<unsigned long long>(play.dropped));
  EXPECT_EQ(pictures.back().number, 199 % 256) << play.log;
  EXPECT_GE(toneStretches, 50) << play.log;
  if (play.dropped != 0) return;
  EXPECT_EQ(sequence.unlike, 0) << play.log;
  EXPECT_EQ(sequence.missing, 0) << play.log;
  EXPECT_LE(sequence.longestOnScreenS, 0.5) << play.log;
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveOneStreamSteps, ::testing::ValuesIn(kOneStreamSteps),
                         [](const ::testing::TestParamInfo<OneStreamStep>& info) {
                           return std::string(info.param.name);
                         });

// Stamps near the wrap come from FFmpeg's demuxer below zero until the wrap: opened 20 s before
// it, the stream shows its first picture as a stream far from it does, where it showed nothing
// until the wrap; opened 3 s before it, it plays on through it.
TEST_F(LiveChange, AStreamNearItsStampsWrapPlaysFromTheOpenAndThroughTheWrap) {
  struct Case {
    double secondsBeforeWrap;
    double playS;
  };
  for (const Case& row : {Case{20, 5}, Case{3, 7}}) {
    SCOPED_TRACE(std::to_string(row.secondsBeforeWrap) + " s before the wrap");
    const zvmaf_test::live::OpenFigures figures =
        zvmaf_test::live::RunOpen(row.secondsBeforeWrap, row.playS, OurPrograms());
    ASSERT_EQ(figures.failure, "") << figures.log;
    std::printf("%.0f s before the wrap: first picture %.3f s, longest gap %.3f s, %.1f pictures/s\n",
                row.secondsBeforeWrap, figures.firstPictureS, figures.longestGapS, figures.rate);
    EXPECT_GE(figures.firstPictureS, 0) << "no picture\n" << figures.log;
    EXPECT_LE(figures.firstPictureS, kFirstNewLimitS) << figures.log;
    EXPECT_LE(figures.longestGapS, 1.0) << figures.log;
    EXPECT_GE(figures.rate, 15.0);
  }
}

// What the player made of a clip our router relayed to qvtp through a relay that loses
// `lossRate` of the datagrams and holds the stream up for a quarter of a second every second
// (as a sender's stall, or our router's own output once did), until `wanted` pictures came.
struct QvtpRun {
  size_t pictures = 0;
  int damaged = 0;
  uint64_t dropped = 0;
  uint64_t received = 0;
  std::string log;
  std::string printed;
};

QvtpRun PlayARoutersQvtpStream(double lossRate, size_t wanted) {
  QvtpRun run;
  const std::string clip = zvmaf_test::ScratchFolder("zvmaf_live_change") + "/blue.ts";
  zvmaf_test::live::Sender blue;
  // Longer than any run: the router's loop joint is not what these tests look at.
  blue.extra = {"-t", "12", "-y"};
  const std::vector<std::string> make =
      zvmaf_test::live::FFmpegArgs(blue, {"-f", "mpegts", "-muxrate", "1500000", clip}, false);
  if (zvmaf_test::BackgroundProgram(make).Wait(std::chrono::seconds(60)).exitCode != 0) return run;

  const uint16_t playerPort = zvmaf_test::FreePort(SOCK_DGRAM);
  const std::string key = "00112233445566778899aabbccddeeff";
  zvmaf_test::UdpRelay relay;
  if (!relay.Start(zvmaf_test::LoopbackAddress(playerPort))) return run;
  relay.SetLossRate(zvmaf_test::UdpRelay::Direction::kToServer, lossRate, 86);
  zvmaf_test::live::Watch watch;
  std::string error;
  testing::internal::CaptureStdout();
  if (watch.Open("qvtp://127.0.0.1:" + std::to_string(playerPort) + "?key=" + key, error)) {
    zvmaf_test::BackgroundProgram router(
        {ZVMAF_STREAM_RELAY, clip, "qvtp://127.0.0.1:" + std::to_string(relay.port()) + "?key=" + key});
    // The bound is for a player that shows nothing. The datagrams of 20 ms each second wait
    // 250 ms, and those behind them wait with them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int step = 1; watch.Pictures().size() < wanted && std::chrono::steady_clock::now() < until; ++step) {
      if (step % 10 == 0) {
        relay.SetDelay(zvmaf_test::UdpRelay::Direction::kToServer, 250000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        relay.SetDelay(zvmaf_test::UdpRelay::Direction::kToServer, 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const std::vector<zvmaf_test::live::Picture> pictures = watch.Pictures();
  run.log = watch.LogTail(1000000);
  watch.Close();
  run.printed = testing::internal::GetCapturedStdout();
  run.pictures = pictures.size();
  for (const auto& picture : pictures) {
    if (picture.content != Content::kFirst) ++run.damaged;
  }
  const zvmaf_test::UdpRelay::Counts counts = relay.counts(zvmaf_test::UdpRelay::Direction::kToServer);
  run.dropped = counts.dropped;
  run.received = counts.received;
  std::printf("%zu pictures, %d unlike the clip's; %llu of %llu datagrams lost on the way\n", run.pictures,
              run.damaged, static_cast<unsigned long long>(run.dropped),
              static_cast<unsigned long long>(run.received));
  return run;
}

// One datagram in a hundred lost: no picture unlike the clip's. A single loss in a column is
// repaired by its parity, and two (a few times a minute at this rate) cost padding, not a
// picture. The player's 200 ms wait for data let every group held up by a pause out before
// its parity came, and damaged pictures showed about once a second.
TEST_F(LiveChange, ARoutersQvtpStreamWithLossAndPausesPlaysWithoutADamagedPicture) {
  const QvtpRun run = PlayARoutersQvtpStream(0.01, 250);
  EXPECT_GT(run.dropped, 0u) << "the relay lost nothing";
  EXPECT_GE(run.pictures, 250u) << run.log;
  // Two losses in one column are past its parity; where the datagrams fall in the groups
  // depends on the pacing, so a run now and then meets such a group, and then the decoder
  // conceals until the next key frame. A damaged picture is a fault only where every group
  // was whole or repaired.
  if (run.log.find(" lost ") == std::string::npos) {
    EXPECT_EQ(run.damaged, 0) << run.log;
  }
}

// Nothing lost: nothing reported lost, in the engine's log or on its console, however the
// pauses fall in the groups.
TEST_F(LiveChange, ARoutersQvtpStreamWithPausesAndNoLossReportsNoLoss) {
  const QvtpRun run = PlayARoutersQvtpStream(0, 150);
  EXPECT_GE(run.pictures, 150u) << run.log;
  EXPECT_EQ(run.damaged, 0) << run.log;
  EXPECT_EQ(run.log.find(" lost "), std::string::npos) << run.log;
  EXPECT_EQ(run.printed.find(" lost "), std::string::npos);
}

// A 3 s clip our router loops with its one key frame a pass, to the player's UDP address, from
// an SRT listener the player calls, or over RTP with Pro-MPEG FEC, the player joining it in the
// middle of a pass: its pictures start at the next pass, while the sound it hears is still the
// pass before. From a second after the first picture on, every picture of each pass is shown in
// its order. The pictures took the sound's count of its timelines, one short: once the sound
// started a pass they were taken for the pass before and dropped, and only the first 0.6 s of
// each pass, shown late before it, came (3 to 5 pictures a second). With the encoder's default
// B-frames, the decoder threw away the two pictures it held for reordering at each seam. The
// RTP output stamped the key frame that opens a pass as the pass's last picture, and its muxer
// refused it ("non monotonically increasing dts"): with one key frame a pass, nothing played.
// That output is not padded to a rate: with the encoder's defaults it sends a dozen datagrams a
// second, an FEC matrix takes two, and the player's rtp:// reader holds a packet for up to three
// and a half. The reader's delay, set by the first matrix it held, grew by 1.4 s a matrix
// later (the picture stood still that long), and a pause of 300 ms let the seconds it held go
// at once: 220 pictures in ten seconds, none missing.
enum class LoopTransport { kUdp, kSrtListener, kRtpFec };

struct LoopOutput {
  const char* name;
  LoopTransport transport;
  // The encoder's defaults, B-frames among them, in place of its low-latency settings.
  bool bFrames = false;
};

void PrintTo(const LoopOutput& output, std::ostream* out) { *out << output.name; }

class RouterLoopJoined : public LiveChange, public ::testing::WithParamInterface<LoopOutput> {};

TEST_P(RouterLoopJoined, ShowsEveryPictureOfEachPass) {
  constexpr int kPassPictures = 75;
  const LoopOutput& output = GetParam();
  const std::string clip =
      zvmaf_test::ScratchFolder("zvmaf_live_change") + "/loop" + (output.bFrames ? "_bframes" : "") + ".ts";
  Sender blue;
  blue.lowLatency = !output.bFrames;
  blue.extra = {"-t", "3", "-g", std::to_string(kPassPictures), "-y"};
  const std::vector<std::string> make =
      zvmaf_test::live::FFmpegArgs(blue, {"-f", "mpegts", "-muxrate", zvmaf_test::live::kMuxRate, clip}, false);
  ASSERT_EQ(zvmaf_test::BackgroundProgram(make).Wait(std::chrono::seconds(60)).exitCode, 0);

  const bool rtp = output.transport == LoopTransport::kRtpFec;
  const uint16_t port = rtp ? zvmaf_test::FreeUdpPortRange(6) : zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  zvmaf_test::UdpTap tap;
  std::unique_ptr<zvmaf_test::BackgroundProgram> router;
  std::string url;
  const auto started = std::chrono::steady_clock::now();
  if (output.transport == LoopTransport::kSrtListener) {
    url = "srt://127.0.0.1:" + std::to_string(port);
    router.reset(new zvmaf_test::BackgroundProgram(
        {ZVMAF_STREAM_RELAY, clip, "srt://:" + std::to_string(port) + "?mode=listener"}));
    // About a second into the router's first pass, its start-up (the file's probe) counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  } else {
    const std::string loopback = "127.0.0.1:" + std::to_string(port);
    url = rtp ? "rtp://" + loopback + "?fec=prompeg" : "udp://" + loopback;
    ASSERT_TRUE(rtp ? tap.Start(port, {0, 2, 4}, 6) : tap.Start(port));
    const std::string tapped = "127.0.0.1:" + std::to_string(tap.port());
    router.reset(new zvmaf_test::BackgroundProgram(
        {ZVMAF_STREAM_RELAY, clip, rtp ? "rtp://" + tapped + "?fecl=5&fecd=5" : "udp://" + tapped + "?pkt_size=1316"}));
    zvmaf_test::live::Time first;
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return tap.FirstDatagramAfter(started, first); },
                                      std::chrono::seconds(10)))
        << router->Output();
    // The router's first datagram starts a pass: the player opens within it, early enough
    // that its open is done before the pass ends.
    std::this_thread::sleep_until(first + std::chrono::milliseconds(800));
  }
  zvmaf_test::live::Watch watch;
  std::string error;
  ASSERT_TRUE(watch.Open(url, error)) << error;
  const auto opened = std::chrono::steady_clock::now();
  // Three whole passes after the first second; the bound is for a player that shows few.
  const auto enough = [&] {
    const std::vector<zvmaf_test::live::Picture> pictures = watch.Pictures();
    return !pictures.empty() && pictures.back().at > pictures.front().at + std::chrono::seconds(11);
  };
  zvmaf_test::AwaitTrue(enough, std::chrono::seconds(25));
  uint64_t dropped = 0;
  if (output.transport != LoopTransport::kSrtListener) {
    dropped = tap.Dropped();
    for (int i = 0; i < (rtp ? 6 : 1); ++i) dropped += zvmaf_test::UdpDatagramsDropped(static_cast<uint16_t>(port + i));
  }
  const std::vector<zvmaf_test::live::Picture> pictures = watch.Pictures();
  const std::string log = watch.LogTail(60);
  const int discarded = watch.CountLines("discard");
  watch.Close();
  // The router's error output, which tells of a packet its output's muxer refused.
  const std::string routerOutput = router->Output();
  router.reset();
  ASSERT_FALSE(pictures.empty()) << log;
  // From a second after the first picture on: each picture the one after the picture before
  // in its pass (its stripes), or the first of the next pass after the last.
  const zvmaf_test::live::SequenceFigures sequence = zvmaf_test::live::FollowSequence(
      pictures, pictures.front().at + std::chrono::seconds(1), kPassPictures);
  std::printf(
      "%s: first picture %.3f s after the open; then %d pictures in %.1f s, none on the screen longer than %.3f s, "
      "%d missing from their pass, %d unlike the clip's (%s); %d lines of a discard in all; %llu datagrams lost on "
      "the way\n",
      output.name, zvmaf_test::live::Seconds(opened, pictures.front().at), sequence.shown, sequence.seconds,
      sequence.longestOnScreenS, sequence.missing, sequence.unlike,
      sequence.gaps.empty() ? "no gap" : ("gaps" + sequence.gaps).c_str(), discarded,
      static_cast<unsigned long long>(dropped));
  EXPECT_GE(sequence.shown, 3 * kPassPictures) << log;
  EXPECT_EQ(routerOutput.find("non monotonically increasing"), std::string::npos) << routerOutput;
  if (dropped == 0) {
    EXPECT_EQ(sequence.missing, 0) << log;
    EXPECT_EQ(sequence.unlike, 0) << log;
  }
}

const LoopOutput kLoopOutputs[] = {
    {"Udp", LoopTransport::kUdp},
    {"SrtListener", LoopTransport::kSrtListener},
    {"UdpBFrames", LoopTransport::kUdp, true},
    {"RtpFec", LoopTransport::kRtpFec, true},
};

INSTANTIATE_TEST_SUITE_P(RouterOutputs, RouterLoopJoined, ::testing::ValuesIn(kLoopOutputs),
                         [](const ::testing::TestParamInfo<LoopOutput>& info) {
                           return std::string(info.param.name);
                         });

// The RTP datagrams that reach a port, each with when it came, its source's SSRC and its RTP
// stamp; the ports above it that a sender of FEC and RTCP sends to are bound too.
class RtpArrivals {
 public:
  struct Datagram {
    zvmaf_test::live::Time at;
    uint32_t ssrc;
    uint32_t stamp;
  };

  ~RtpArrivals() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : fds_) ::close(fd);
  }

  bool Start(uint16_t port, int span) {
    for (int i = 0; i < span; ++i) {
      const int fd = zvmaf_test::BindLoopbackUdp(static_cast<uint16_t>(port + i));
      if (fd < 0) return false;
      fds_.push_back(fd);
    }
    zvmaf_test::GrowReceiveBuffer(fds_[0]);
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  std::vector<Datagram> Datagrams() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return datagrams_;
  }

  // The transport stream the datagrams carried, their RTP headers taken off.
  std::string Payload() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return payload_;
  }

 private:
  void Run() {
    std::vector<uint8_t> datagram(65536);
    while (!stop_) {
      pollfd ready{fds_[0], POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fds_[0], datagram.data(), datagram.size(), MSG_DONTWAIT);
      if (n < 12 || (datagram[0] >> 6) != 2) continue;
      const auto word = [&](size_t at) {
        return static_cast<uint32_t>(datagram[at]) << 24 | static_cast<uint32_t>(datagram[at + 1]) << 16 |
               static_cast<uint32_t>(datagram[at + 2]) << 8 | datagram[at + 3];
      };
      const size_t header = 12 + 4 * static_cast<size_t>(datagram[0] & 0x0F);
      std::lock_guard<std::mutex> guard(mutex_);
      datagrams_.push_back({std::chrono::steady_clock::now(), word(8), word(4)});
      if (static_cast<size_t>(n) > header) {
        payload_.append(reinterpret_cast<const char*>(&datagram[header]), static_cast<size_t>(n) - header);
      }
    }
  }

  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Datagram> datagrams_;
  std::string payload_;
};

// The presentation stamps (seconds) of a file's pictures and sound frames as ffprobe reads
// them, each in order.
struct MediaStamps {
  std::vector<double> pictures;
  std::vector<double> sound;
};

MediaStamps ProbeStamps(const std::string& file) {
  zvmaf_test::BackgroundProgram ffprobe(
      {"ffprobe", "-v", "error", "-show_entries", "packet=codec_type,pts_time", "-of", "csv=p=0", file},
      zvmaf_test::BackgroundProgram::Streams::kApart);
  const std::string out = ffprobe.Wait().out;
  MediaStamps stamps;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    char type[16] = {};
    double pts = 0;
    if (std::sscanf(out.substr(start, end - start).c_str(), "%15[a-z],%lf", type, &pts) == 2) {
      if (std::string(type) == "video") stamps.pictures.push_back(pts);
      if (std::string(type) == "audio") stamps.sound.push_back(pts);
    }
    start = end + 1;
  }
  std::sort(stamps.pictures.begin(), stamps.pictures.end());
  std::sort(stamps.sound.begin(), stamps.sound.end());
  return stamps;
}

// What a stream holds from its first picture on: how many pictures and sound frames have
// stamps within `spanS` of it, where its first sound frame stands from it, and the longest
// step between two pictures within the span.
struct MediaStart {
  size_t pictures = 0;
  size_t sound = 0;
  double firstSoundS = 0;
  double longestPictureStepS = 0;
};

MediaStart StartOf(const MediaStamps& stamps, double spanS) {
  MediaStart start;
  if (stamps.pictures.empty()) return start;
  const double first = stamps.pictures.front();
  const double end = first + spanS;
  for (size_t i = 0; i < stamps.pictures.size() && stamps.pictures[i] < end; ++i) {
    ++start.pictures;
    if (i == 0) continue;
    start.longestPictureStepS = std::max(start.longestPictureStepS, stamps.pictures[i] - stamps.pictures[i - 1]);
  }
  for (double pts : stamps.sound) start.sound += pts < end ? 1 : 0;
  if (!stamps.sound.empty()) start.firstSoundS = stamps.sound.front() - first;
  return start;
}

// The span from a stream's first picture that its end leaves whole: a stop cuts the last
// second of it anywhere, the sound (which a multiplexer sends behind the pictures) sooner.
// It ends a quarter of a picture's time (the sender's 25 a second) past one, where no picture
// and no frame of the sender's sound stands, late or not.
double WholeSpanS(const MediaStamps& stamps) {
  constexpr double kPictureS = 0.04;
  if (stamps.pictures.empty()) return 0;
  double last = stamps.pictures.back();
  if (!stamps.sound.empty()) last = std::min(last, stamps.sound.back());
  const double span = last - stamps.pictures.front() - 1.0;
  return span <= 0 ? 0 : (std::floor(span / kPictureS) + 0.25) * kPictureS;
}

// The sender's own stream of `seconds`, encoded as it encodes it live: what its outputs ought
// to hold.
MediaStamps SentStamps(Sender sender, double seconds, const std::string& name, std::string& error) {
  const std::string file = zvmaf_test::ScratchFolder("zvmaf_live_change") + "/sent_" + name + ".ts";
  sender.lowLatency = false;
  sender.extra.insert(sender.extra.end(), {"-t", std::to_string(seconds), "-y"});
  if (zvmaf_test::BackgroundProgram(
          zvmaf_test::live::FFmpegArgs(sender, {"-f", "mpegts", "-muxrate", zvmaf_test::live::kMuxRate, file}, false))
          .Wait(std::chrono::seconds(60))
          .exitCode != 0) {
    error = "ffmpeg did not encode the sender's stream";
    return {};
  }
  MediaStamps stamps = ProbeStamps(file);
  ::unlink(file.c_str());
  return stamps;
}

// Our router's session from a live sender (ffmpeg, its encoder's defaults) over UDP, through a
// tap that notes when its first datagram came, or from a clip it loops, into `output`.
class RouterInput {
 public:
  // False, with the reason in `error`, when the encoder sent nothing within 10 s.
  bool StartLive(Sender sender, const std::string& output, std::string& error) {
    const uint16_t in = zvmaf_test::FreePort(SOCK_DGRAM);
    if (in == 0 || !tap_.Start(in)) {
      error = "no free port";
      return false;
    }
    router_.reset(new zvmaf_test::BackgroundProgram({ZVMAF_STREAM_RELAY, "udp://127.0.0.1:" + std::to_string(in), output}));
    sender.lowLatency = false;
    const auto started = zvmaf_test::live::Steady::now();
    encoder_.reset(new zvmaf_test::BackgroundProgram(zvmaf_test::live::FFmpegArgs(
        sender, {"-f", "mpegts", "-muxrate", zvmaf_test::live::kMuxRate,
                 "udp://127.0.0.1:" + std::to_string(tap_.port()) + "?pkt_size=1316"})));
    if (!zvmaf_test::AwaitTrue([&] { return tap_.FirstDatagramAfter(started, first_); }, std::chrono::seconds(10))) {
      error = "the encoder sent nothing";
      return false;
    }
    return true;
  }

  // False, with the reason in `error`, when ffmpeg did not make the clip of `sender`, 3 s long.
  bool StartClip(Sender sender, const std::string& output, std::string& error) {
    const std::string clip = zvmaf_test::ScratchFolder("zvmaf_live_change") + "/router_input_clip.ts";
    sender.lowLatency = false;
    sender.extra = {"-t", "3", "-y"};
    if (zvmaf_test::BackgroundProgram(
            zvmaf_test::live::FFmpegArgs(sender, {"-f", "mpegts", "-muxrate", zvmaf_test::live::kMuxRate, clip}, false))
            .Wait(std::chrono::seconds(60))
            .exitCode != 0) {
      error = "ffmpeg did not make the clip";
      return false;
    }
    first_ = zvmaf_test::live::Steady::now();
    router_.reset(new zvmaf_test::BackgroundProgram({ZVMAF_STREAM_RELAY, clip, output}));
    return true;
  }

  // A live sender made of a clip: our router passes it through to UDP at the pace of its
  // clock references, as a file played out on air. False, with the reason in `error`, when
  // nothing came within 10 s.
  bool StartRelayed(const std::string& clip, const std::string& output, std::string& error) {
    const uint16_t in = zvmaf_test::FreePort(SOCK_DGRAM);
    if (in == 0 || !tap_.Start(in)) {
      error = "no free port";
      return false;
    }
    router_.reset(new zvmaf_test::BackgroundProgram({ZVMAF_STREAM_RELAY, "udp://127.0.0.1:" + std::to_string(in), output}));
    const auto started = zvmaf_test::live::Steady::now();
    encoder_.reset(new zvmaf_test::BackgroundProgram(
        {ZVMAF_STREAM_RELAY, clip, "udp://127.0.0.1:" + std::to_string(tap_.port()) + "?pkt_size=1316"}));
    if (!zvmaf_test::AwaitTrue([&] { return tap_.FirstDatagramAfter(started, first_); }, std::chrono::seconds(10))) {
      error = "the relay sent nothing";
      return false;
    }
    return true;
  }

  // The sender's first datagram, or the router's start on a clip.
  zvmaf_test::live::Time first() const { return first_; }
  uint64_t Dropped() const { return tap_.Dropped(); }
  // Stops the encoder, then the router, which ends its outputs; what the router wrote.
  std::string Stop() {
    encoder_.reset();
    if (!router_) return std::string();
    router_->Stop();
    const std::string output = router_->Output();
    router_.reset();
    return output;
  }

 private:
  zvmaf_test::UdpTap tap_;
  std::unique_ptr<zvmaf_test::BackgroundProgram> router_;
  std::unique_ptr<zvmaf_test::BackgroundProgram> encoder_;
  zvmaf_test::live::Time first_;
};

// A clip of `sender`, 10 s long, whose program table lists beside its pictures and sound a
// teletext stream (PID 0x1FF0, English, page 100) of which no packet is ever sent, as a
// broadcaster's table names a service it does not carry. False, with the reason in `error`,
// when ffmpeg made no clip or its table had no room.
bool ClipListingTeletextNeverSent(Sender sender, const std::string& path, std::string& error) {
  constexpr size_t kPacket = 188;
  constexpr int kTablePID = 0x1000;  // ffmpeg's program table
  const std::string made = path + ".made.ts";
  sender.lowLatency = false;
  sender.extra = {"-t", "10", "-y"};
  if (zvmaf_test::BackgroundProgram(
          zvmaf_test::live::FFmpegArgs(sender, {"-f", "mpegts", "-muxrate", zvmaf_test::live::kMuxRate, made}, false))
          .Wait(std::chrono::seconds(60))
          .exitCode != 0) {
    error = "ffmpeg did not make the clip";
    return false;
  }
  std::string ts = zvmaf_test::ReadFile(made);
  ::unlink(made.c_str());
  const std::string teletext("\x06\xFF\xF0\xF0\x07\x56\x05" "eng\x09\x00", 12);
  size_t tables = 0;
  for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
    uint8_t* packet = reinterpret_cast<uint8_t*>(&ts[at]);
    if (packet[0] != 0x47 || zvmaf_test::PacketPID(ts, at) != kTablePID || (packet[1] & 0x40) == 0) continue;
    const size_t section = 5 + packet[4];
    const size_t length = ((packet[section + 1] & 0x0F) << 8) | packet[section + 2];
    std::string table(reinterpret_cast<const char*>(packet + section), 3 + length - 4);
    table += teletext;
    const size_t newLength = table.size() - 3 + 4;
    table[1] = static_cast<char>((table[1] & 0xF0) | (newLength >> 8));
    table[2] = static_cast<char>(newLength & 0xFF);
    const uint32_t crc = zvmaf::CRC::Compute(table, zvmaf::CRC::TYPE_32_VTARVEL);
    for (int shift = 24; shift >= 0; shift -= 8) table += static_cast<char>((crc >> shift) & 0xFF);
    if (section + table.size() > kPacket) {
      error = "no room for the teletext stream in the program table";
      return false;
    }
    std::copy(table.begin(), table.end(), packet + section);
    std::fill(packet + section + table.size(), packet + kPacket, 0xFF);
    ++tables;
  }
  if (tables == 0 || !zvmaf_test::WriteFile(path, ts)) {
    error = "no program table to list the teletext stream in";
    return false;
  }
  return true;
}

// Our router remuxes an input to RTP and sends each datagram when its stamp says, from soon
// after the input's first packets on: a live sender over UDP with and without Pro-MPEG FEC on
// the output, with pictures alone, with HEVC and MPEG audio, and a clip it loops. A live
// input is held for FFmpeg's stream guess, and what the guess read goes out at once when it
// ends: a file's span of 20 s (or its probe size, some 13 s of an encoder's stream) would
// hold the output that far behind the sender for good, and a span of a second would send
// that second at once. The guess of a live input ends once it has decoded a frame of each
// stream, the sound's first some hundred milliseconds after the pictures, so the output's
// stamps are judged from its first datagram on.
struct RtpRemux {
  const char* name;
  bool fec = false;
  bool sound = true;
  // A clip looped in place of the live sender.
  bool clip = false;
  const char* videoCodec = "libx264";
  const char* soundCodec = "aac";
  // The sender's sound begins this long after its first picture (its tables list it from the
  // start): the router holds the output until it comes, then sends what it held at once, and
  // its pace is judged from then on.
  double soundLateS = 0;
  // The pictures and sound the output carries are counted against the sender's own stream
  // (one ffmpeg encodes again to a file; skipped for the slow HEVC encoder).
  bool counted = true;
};

void PrintTo(const RtpRemux& remux, std::ostream* out) { *out << remux.name; }

class RouterRemuxedToRtp : public LiveChange, public ::testing::WithParamInterface<RtpRemux> {};

TEST_P(RouterRemuxedToRtp, SendsFromTheInputsFirstPacketsAtThePaceOfItsStamps) {
  const RtpRemux& remux = GetParam();
  // The output's stamps are judged from its first datagram on, over six seconds.
  constexpr double kJudgedS = 6.0;
  Sender sender;
  sender.sound = remux.sound;
  sender.videoCodec = remux.videoCodec;
  sender.soundCodec = remux.soundCodec;
  if (remux.soundLateS > 0) sender.extra = {"-af", "asetpts=PTS+" + std::to_string(remux.soundLateS) + "/TB"};
  const uint16_t out = zvmaf_test::FreeUdpPortRange(6);
  ASSERT_NE(out, 0);
  RtpArrivals arrivals;
  ASSERT_TRUE(arrivals.Start(out, 6));
  std::string url = "rtp://127.0.0.1:" + std::to_string(out);
  if (remux.fec) url += "?fecl=5&fecd=5";
  RouterInput input;
  std::string error;
  ASSERT_TRUE(remux.clip ? input.StartClip(sender, url, error) : input.StartLive(sender, url, error)) << error;
  const auto judgedEnough = [&] {
    const std::vector<RtpArrivals::Datagram> datagrams = arrivals.Datagrams();
    return !datagrams.empty() &&
           zvmaf_test::live::Seconds(datagrams.front().at, datagrams.back().at) > kJudgedS;
  };
  // Well past what the old hold took for a burst to come, and within a test's time.
  zvmaf_test::AwaitTrue(judgedEnough, std::chrono::seconds(20));
  const std::vector<RtpArrivals::Datagram> datagrams = arrivals.Datagrams();
  const uint64_t dropped = input.Dropped() + zvmaf_test::UdpDatagramsDropped(out);
  const std::string routerOutput = input.Stop();
  ASSERT_FALSE(datagrams.empty()) << "no datagram within 20 s of the input's first packets\n"
                                  << routerOutput.substr(0, 4000);
  const double firstS = zvmaf_test::live::Seconds(input.first(), datagrams.front().at);
  // Each datagram's arrival less its stamp, against the first of its source: a burst sends
  // many seconds of stamps at once, a hold lets them fall behind. A new source (the muxer made
  // again as the sound's first frame comes) starts its stamps afresh. The sender itself sends
  // its sound some hundred milliseconds after pictures of the same stamps.
  std::map<uint32_t, std::pair<zvmaf_test::live::Time, uint32_t>> firstOf;
  double least = 0;
  double most = 0;
  size_t judged = 0;
  const double judgedFromS = remux.soundLateS > 0 ? remux.soundLateS + 1.0 : 0;
  for (const RtpArrivals::Datagram& datagram : datagrams) {
    if (zvmaf_test::live::Seconds(datagrams.front().at, datagram.at) < judgedFromS) continue;
    const auto first = firstOf.emplace(datagram.ssrc, std::make_pair(datagram.at, datagram.stamp)).first->second;
    const double stampS = static_cast<int32_t>(datagram.stamp - first.second) / 90000.0;
    const double lagS = zvmaf_test::live::Seconds(first.first, datagram.at) - stampS;
    least = std::min(least, lagS);
    most = std::max(most, lagS);
    ++judged;
  }
  std::printf(
      "%s: first datagram %.3f s after the input's first packets; %zu datagrams in %.1f s: their arrival "
      "less their stamp within %.3f .. %.3f s (a band of %.3f s), %zu sources; %llu datagrams lost on the "
      "way\n",
      remux.name, firstS, datagrams.size(),
      zvmaf_test::live::Seconds(datagrams.front().at, datagrams.back().at), least, most, most - least,
      firstOf.size(), static_cast<unsigned long long>(dropped));
  EXPECT_LE(firstS, 1.0 + remux.soundLateS) << routerOutput.substr(0, 4000);
  EXPECT_GE(judged, 20u) << "too few datagrams to judge";
  EXPECT_LE(most - least, 0.75) << "the datagrams did not go out at the pace of their stamps";
  EXPECT_EQ(firstOf.size(), 1u) << "the output was made again as it went: a new source";
  if (remux.clip || !remux.counted) return;

  // Every picture and sound frame of the sender from its first on, the first sound where
  // the sender has it. A muxer made again as the sound's first frame came lost the pictures
  // it held, and a muxer made without the sound lost its first frames.
  const std::string received = zvmaf_test::ScratchFolder("zvmaf_live_change") + "/rtp_" + remux.name + ".ts";
  ASSERT_TRUE(zvmaf_test::WriteFile(received, arrivals.Payload()));
  const MediaStamps output = ProbeStamps(received);
  ASSERT_FALSE(output.pictures.empty()) << "no picture in the RTP output";
  const double countedS = WholeSpanS(output);
  const MediaStamps sent = SentStamps(sender, countedS + 3.0, remux.name, error);
  ASSERT_EQ(error, "");
  const MediaStart had = StartOf(output, countedS);
  const MediaStart ought = StartOf(sent, countedS);
  std::printf("%s: over the first %.1f s of pictures the output carries %zu pictures and %zu sound frames, its "
              "first sound %.3f s after its first picture; the sender %zu, %zu and %.3f s\n",
              remux.name, countedS, had.pictures, had.sound, had.firstSoundS, ought.pictures, ought.sound,
              ought.firstSoundS);
  if (dropped != 0) return;  // what was lost on the way is no fault of the router's
  EXPECT_EQ(had.pictures, ought.pictures);
  EXPECT_EQ(had.sound, ought.sound);
  if (remux.sound) {
    EXPECT_NEAR(had.firstSoundS, ought.firstSoundS, 0.005);
  }
}

const RtpRemux kRtpRemuxes[] = {
    {"Live"},
    {"LiveWithFec", true},
    {"LivePicturesAlone", false, false},
    {"LiveHevcWithMp2", false, true, false, "libx265", "mp2", 0, false},
    {"LoopedClip", false, true, true},
    {"LiveSoundLate", false, true, false, "libx264", "aac", 1.5},
};

INSTANTIATE_TEST_SUITE_P(RouterOutputs, RouterRemuxedToRtp, ::testing::ValuesIn(kRtpRemuxes),
                         [](const ::testing::TestParamInfo<RtpRemux>& info) {
                           return std::string(info.param.name);
                         });

// The router's FFmpeg outputs take a live input the same way: an MP4 file of a live sender
// holds its pictures and its sound from soon after its first packets, each with its own time
// base and length, the sound with its rate and the stamps of its frames. A stream guess that
// ends before it has decoded the sound's first frames would leave the frames of each packet
// but the first without a stamp, and the file's sound would last days. A sound that begins
// after the pictures is held for: its header gave the sound the rate of 1 Hz, a time base of
// 1/1 and days of length. A stream the tables list and the sender never sends (teletext,
// which MP4 has no place for) is left out: the header failed on it, and the file stayed
// empty while the router ran and unplayable after.
struct MP4Recording {
  const char* name;
  double soundLateS = 0;
  // Our router sends a clip whose tables list a teletext stream it never carries.
  bool teletextListed = false;
};

void PrintTo(const MP4Recording& recording, std::ostream* out) { *out << recording.name; }

class RouterMP4OfALiveSender : public LiveChange, public ::testing::WithParamInterface<MP4Recording> {};

TEST_P(RouterMP4OfALiveSender, HoldsItsPicturesAndSoundFromItsFirstSeconds) {
  const MP4Recording& recording = GetParam();
  constexpr double kSentS = 6.0;
  const std::string folder = zvmaf_test::ScratchFolder("zvmaf_live_change");
  const std::string file = folder + "/live_" + recording.name + ".mp4";
  ::unlink(file.c_str());
  RouterInput input;
  std::string error;
  Sender sender;
  if (recording.soundLateS > 0) sender.extra = {"-af", "asetpts=PTS+" + std::to_string(recording.soundLateS) + "/TB"};
  if (recording.teletextListed) {
    const std::string clip = folder + "/teletext_listed.ts";
    ASSERT_TRUE(ClipListingTeletextNeverSent(sender, clip, error)) << error;
    ASSERT_TRUE(input.StartRelayed(clip, file, error)) << error;
  } else {
    ASSERT_TRUE(input.StartLive(sender, file, error)) << error;
  }
  std::this_thread::sleep_until(input.first() + std::chrono::milliseconds(static_cast<int64_t>(kSentS * 1000)));
  // The header and the first frames are in the file while the router runs.
  struct stat written {};
  const bool begun = ::stat(file.c_str(), &written) == 0 && written.st_size > 0;
  const std::string routerOutput = input.Stop();
  const MediaStamps stamps = ProbeStamps(file);
  const MediaStart whole = StartOf(stamps, WholeSpanS(stamps));
  zvmaf_test::BackgroundProgram ffprobe({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_type,time_base,sample_rate,duration", "-of", "csv=p=0",
                                         file},
                                        zvmaf_test::BackgroundProgram::Streams::kApart);
  const zvmaf_test::CommandResult probe = ffprobe.Wait();
  double pictureS = 0;
  double soundS = 0;
  int soundRate = 0;
  std::string soundBase;
  size_t start = 0;
  while (start < probe.out.size()) {
    const size_t end = probe.out.find('\n', start);
    const std::string line = probe.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    char type[16] = {};
    char base[32] = {};
    int rate = 0;
    double seconds = 0;
    if (std::sscanf(line.c_str(), "%15[a-z],%d,%31[0-9/],%lf", type, &rate, base, &seconds) == 4 &&
        std::string(type) == "audio") {
      soundRate = rate;
      soundBase = base;
      soundS = seconds;
    } else if (std::sscanf(line.c_str(), "%15[a-z],%31[0-9/],%lf", type, base, &seconds) == 3 &&
               std::string(type) == "video") {
      pictureS = seconds;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::printf("%s: MP4 of a live sender stopped %.0f s after its first packets (%s while the router ran): %.3f s "
              "of pictures, %zu of them in its first %.1f s, none more than %.3f s after the one before; %.3f s of "
              "sound at %d Hz in time base %s, its first %.3f s after the first picture\n",
              recording.name, kSentS, begun ? "begun" : "empty", pictureS, whole.pictures, WholeSpanS(stamps),
              whole.longestPictureStepS, soundS, soundRate, soundBase.c_str(), whole.firstSoundS);
  EXPECT_TRUE(begun) << "nothing written while the router ran";
  EXPECT_GE(pictureS, kSentS - 2.5) << probe.out << routerOutput.substr(0, 4000);
  // The sender's 25 a second, none missing but where the stop cut them.
  EXPECT_GE(whole.pictures, 25 * (kSentS - 3.5));
  EXPECT_NEAR(whole.longestPictureStepS, 0.04, 0.002);
  // ffmpeg's AAC encoder starts a frame ahead of the pictures' first stamp.
  EXPECT_NEAR(whole.firstSoundS, recording.soundLateS - 1024.0 / 48000, 0.05);
  EXPECT_EQ(soundRate, 48000) << probe.out;
  EXPECT_EQ(soundBase, "1/48000") << probe.out;
  EXPECT_GE(soundS, kSentS - recording.soundLateS - 4.0) << probe.out;
  EXPECT_LE(soundS, pictureS - recording.soundLateS + 0.5) << probe.out;
}

const MP4Recording kMP4Recordings[] = {
    {"Live"},
    {"LiveSoundLate", 1.5},
    {"TeletextListedNeverSent", 0, true},
};

INSTANTIATE_TEST_SUITE_P(RouterOutputs, RouterMP4OfALiveSender, ::testing::ValuesIn(kMP4Recordings),
                         [](const ::testing::TestParamInfo<MP4Recording>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A sender that starts while the player waits on its address, with a key frame: the first
// picture shown is that key frame, soon after the first datagram, and from it on every
// picture of the sender comes in its order (none held back for the probe, none dropped
// against a clock set ahead of them), and its tone plays. With MPEG audio too, whose layer
// FFmpeg learns from its first frame after the open: that refines the sound's decoder alone
// and costs no picture.
TEST_F(LiveChange, ALiveOpenShowsTheSendersFirstPictureFirst) {
  for (const char* soundCodec : {"aac", "mp2"}) {
    SCOPED_TRACE(soundCodec);
    const zvmaf_test::live::OpenFigures figures =
        zvmaf_test::live::RunOpen(-1, 3, OurPrograms(), {}, 0, soundCodec);
    ASSERT_EQ(figures.failure, "") << figures.log;
    std::printf(
        "live open with %s: first picture %.3f s, first tone %.3f s after the first datagram, %d pictures in "
        "3 s, %llu datagrams lost\n",
        soundCodec, figures.firstPictureS, figures.firstSoundS, figures.pictures,
        static_cast<unsigned long long>(figures.droppedDatagrams));
    ASSERT_GE(figures.firstPictureS, 0) << "no picture\n" << figures.log;
    ASSERT_GE(figures.firstSentPts, 0) << "ffmpeg's encode to a file gave no stamps";
    EXPECT_EQ(figures.firstShownPts, figures.firstSentPts)
        << "the sender's first key frame was not shown first\n"
        << figures.log;
    if (figures.droppedDatagrams == 0) {
      EXPECT_EQ(figures.neitherPictures, 0);
      EXPECT_EQ(figures.misnumberedPictures, 0);
      // A clock anchored ahead of the pictures dropped two dozen of them; a picture late on a
      // slow machine (the thread checker's build) may go.
      EXPECT_LE(figures.lostPictures, 2) << figures.log;
    }
    EXPECT_EQ(figures.outOfOrder, 0);
    EXPECT_LE(figures.firstPictureS, 1.2) << figures.log;
    EXPECT_LE(figures.longestGapS, 0.5) << figures.log;
    EXPECT_EQ(figures.conversionsMade, 1) << figures.log;
    EXPECT_GE(figures.firstSoundS, 0) << "the tone was not heard\n" << figures.log;
    EXPECT_LE(figures.firstSoundS, kFirstNewLimitS) << figures.log;
  }
}

// Two pictures a second: a pause after each, as a transport that hands out datagrams in
// groups makes them. The conversion to the watch's RGBA is made once; made with a
// deinterlacer for these progressive pictures, it held each back until the pause drained it,
// and was made again for the next one. With a key frame every 12.5 s, a datagram lost on the
// way (a socket full while its thread waited for a core) damages every picture after it:
// the pictures are judged only where nothing was lost.
TEST_F(LiveChange, PausesBetweenPicturesDoNotMakeTheConversionAgain) {
  const zvmaf_test::live::OpenFigures figures = zvmaf_test::live::RunOpen(-1, 15, OurPrograms(), {"-r", "2"}, 4);
  ASSERT_EQ(figures.failure, "") << figures.log;
  std::printf("two pictures a second: %d pictures, %d conversions made, %llu datagrams lost\n", figures.pictures,
              figures.conversionsMade, static_cast<unsigned long long>(figures.droppedDatagrams));
  EXPECT_GE(figures.pictures, 4) << figures.log;
  if (figures.droppedDatagrams == 0) {
    EXPECT_EQ(figures.neitherPictures, 0);
  }
  EXPECT_EQ(figures.conversionsMade, 1) << figures.log;
}

}  // namespace

namespace {

// A UDP stream that breaks off without a word in its transport stream (no new stamps' start, no
// discontinuity flag), the encoder's defaults with B-frames and one encoder thread: a second of
// its datagrams lost on the way with x264's ten-second GOP, after a stall of 0.6 s it came back
// from (as a network holds a stream up now and then), or the sender stalled in the middle of a
// picture's packets for a second and a half or three, with a two-second GOP, and going on with
// the rest. No picture made of the break is shown. The loss was taken for a clock step (the
// first whole picture after it has no corrupt mark, and the stall before made the input's
// silence at the loss no longer than the pauses it came back from), and the pictures decoded
// on missing references were shown until the next key frame; the stall handed the picture cut
// to the decoder after a second, and the pictures after it were decoded on that, or none was
// shown until the next key frame. The cut picture now goes to the decoder whole once its rest
// has come.
struct Outage {
  const char* name;
  int gop;
  double lostS = 0;
  double pauseS = 0;
  // A stall nothing is lost in a second into the stream, before the outage.
  double stallBeforeS = 0;
};

void PrintTo(const Outage& outage, std::ostream* out) { *out << outage.name; }

class LiveOutage : public LiveChange, public ::testing::WithParamInterface<Outage> {};

TEST_P(LiveOutage, ShowsNoPictureMadeOfTheBreak) {
  const Outage& row = GetParam();
  constexpr int kVideoPID = 0x100;
  constexpr int kPictures = 175;
  // Seven seconds: the long GOP's one key frame after the loss is put at five, which the
  // encoder's own ten seconds would have left beyond the clip.
  Sender sender;
  sender.lowLatency = false;
  sender.grain = row.pauseS > 0;
  sender.extra = {"-frames:v", std::to_string(kPictures), "-g", std::to_string(row.gop), "-threads", "1"};
  if (row.gop > 100) sender.extra.insert(sender.extra.end(), {"-force_key_frames", "5"});
  const std::string clip = zvmaf_test::ScratchFolder("zvmaf_live_change") + "/outage_" + row.name + ".ts";
  ASSERT_TRUE(zvmaf_test::live::EncodeToFile(sender, clip));
  const std::string ts = zvmaf_test::ReadFile(clip);
  // The outage begins some 2.5 s in: a loss at a datagram, a stall at the datagram that holds
  // the middle packet of the first picture of four packets or more from there (a key frame of
  // the grain).
  std::vector<zvmaf_test::live::Outage> outages;
  if (row.stallBeforeS > 0) {
    zvmaf_test::live::Outage stall;
    stall.datagram = 1000000 / zvmaf_test::live::kDatagramUS;
    stall.pauseS = row.stallBeforeS;
    outages.push_back(stall);
  }
  zvmaf_test::live::Outage outage;
  size_t at = ts.size() * 25 / 70 / 188 * 188;
  if (row.pauseS > 0) {
    std::vector<size_t> packets;
    for (; at + 188 <= ts.size() && packets.size() < 4; at += 188) {
      if (zvmaf_test::PacketPID(ts, at) != kVideoPID || (static_cast<uint8_t>(ts[at + 1]) & 0x40) == 0) continue;
      packets.clear();
      for (size_t next = at; next + 188 <= ts.size(); next += 188) {
        if (zvmaf_test::PacketPID(ts, next) != kVideoPID) continue;
        if (next != at && (static_cast<uint8_t>(ts[next + 1]) & 0x40) != 0) break;
        packets.push_back(next);
      }
    }
    ASSERT_GE(packets.size(), 4u) << "no picture of four packets";
    at = packets[packets.size() / 2];
  }
  outage.datagram = at / 1316;
  outage.lostS = row.lostS;
  outage.pauseS = row.pauseS;
  outages.push_back(outage);

  const zvmaf_test::live::UdpPlay play = zvmaf_test::live::PlayOverUdp(ts, 2, OurPrograms(), outages);
  ASSERT_EQ(play.failure, "");
  const std::vector<zvmaf_test::live::Picture>& pictures = play.pictures;
  ASSERT_FALSE(pictures.empty()) << play.log;
  int unlike = zvmaf_test::live::MisnumberedPictures(pictures);
  for (const auto& picture : pictures) {
    if (picture.content != Content::kFirst) ++unlike;
  }
  const zvmaf_test::live::SequenceFigures sequence =
      zvmaf_test::live::FollowSequence(pictures, pictures.front().at, 256);
  std::printf("%s: %zu pictures, %d unlike the clip's frames, %d missing (%s), the last frame %d; %llu datagrams "
              "lost on the way\n",
              row.name, pictures.size(), unlike, sequence.missing,
              sequence.gaps.empty() ? "no gap" : ("gaps" + sequence.gaps).c_str(), pictures.back().number,
              static_cast<unsigned long long>(play.dropped));
  // The stream plays to its end: after a loss from the next key frame. After a stall the last
  // two, which the decoder holds for reordering, go out only once the input counts as quiet,
  // twice the stall it came back from, past the watch.
  EXPECT_GE(pictures.back().number, kPictures - 1 - (row.pauseS > 0 ? 2 : 0)) << play.log;
  if (play.dropped != 0) return;
  EXPECT_EQ(unlike, 0) << play.log;
  // Nothing is lost in a stall: every picture is shown but those last two.
  if (row.pauseS > 0) {
    EXPECT_GE(pictures.size(), static_cast<size_t>(kPictures - 2)) << play.log;
  }
}

const Outage kOutages[] = {
    {"SecondOfDatagramsLostWithATenSecondGop", 250, 1.0, 0, 0.6},
    {"StalledInAPictureForOneAndAHalfSeconds", 50, 0, 1.5},
    {"StalledInAPictureForThreeSeconds", 50, 0, 3.0},
};

INSTANTIATE_TEST_SUITE_P(Udp, LiveOutage, ::testing::ValuesIn(kOutages),
                         [](const ::testing::TestParamInfo<Outage>& info) { return std::string(info.param.name); });

// Our router calling the player's SRT listener with a looped clip, killed with no goodbye
// (SIGKILL) and started again half a second later, again and again: the new caller's stream
// begins in the middle of a GOP (its first second went out before the call was taken), and its
// stamps start where the old caller's were a moment before. Nothing of the new stream is
// decoded on the old one's pictures, and after each restart a clean picture comes. The first
// restart, a second into the stream, was taken for a stream that goes on: the old picture
// smeared with the new caller's changes until the next key frame.
struct CallerRestart {
  const char* name;
  int gop;
  int restarts;
};

constexpr int kRestartFramesASecond = 25;

void PrintTo(const CallerRestart& row, std::ostream* out) { *out << row.name; }

class SrtCallerRestarted : public LiveChange, public ::testing::WithParamInterface<CallerRestart> {};

TEST_P(SrtCallerRestarted, ShowsNoPictureMadeAcrossTheRestartAndACleanOneAfterEach) {
  const CallerRestart& row = GetParam();
  // 256 frames, the stripes' count, so that a pass of the loop keeps the frames' numbers.
  const std::string clip = zvmaf_test::ScratchFolder("zvmaf_live_change") + "/restart_" + row.name + ".ts";
  Sender blue;
  blue.lowLatency = false;
  blue.extra = {"-frames:v", "256", "-g", std::to_string(row.gop), "-threads", "1", "-y"};
  ASSERT_EQ(zvmaf_test::BackgroundProgram(
                zvmaf_test::live::FFmpegArgs(blue, {"-f", "mpegts", "-muxrate", zvmaf_test::live::kMuxRate, clip}, false))
                .Wait(std::chrono::seconds(60))
                .exitCode,
            0);
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  zvmaf_test::live::Watch watch;
  std::string error;
  ASSERT_TRUE(watch.Open("srt://:" + std::to_string(port) + "?mode=listener&latency=200", error)) << error;
  const std::vector<std::string> call{ZVMAF_STREAM_RELAY, clip, "srt://127.0.0.1:" + std::to_string(port)};
  std::unique_ptr<zvmaf_test::BackgroundProgram> router(new zvmaf_test::BackgroundProgram(call));
  std::vector<zvmaf_test::live::Time> starts{std::chrono::steady_clock::now()};
  // The bound is for a player that shows nothing: the next key frame of the long GOP is 250
  // frames in.
  const auto cleanAfter = [&](zvmaf_test::live::Time from, std::chrono::seconds within) {
    return zvmaf_test::AwaitTrue(
        [&] {
          int shown = 0;
          for (const auto& picture : watch.Pictures()) shown += picture.at > from && picture.content == Content::kFirst;
          return shown >= 20;
        },
        within);
  };
  for (int restart = 0; restart <= row.restarts; ++restart) {
    // A second of the new caller's pictures shown (the old caller's held ones come at once),
    // then the next restart.
    cleanAfter(starts.back() + std::chrono::milliseconds(restart == 0 ? 0 : 1000), std::chrono::seconds(15));
    if (restart == row.restarts) break;
    router->Kill(SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    router.reset(new zvmaf_test::BackgroundProgram(call));
    starts.push_back(std::chrono::steady_clock::now());
  }
  router.reset();
  const std::vector<zvmaf_test::live::Picture> pictures = watch.Pictures();
  const std::string log = watch.LogTail(60);
  watch.Close();
  for (size_t run = 0; run < starts.size(); ++run) {
    SCOPED_TRACE("router run " + std::to_string(run));
    const auto from = starts[run];
    const auto to = run + 1 < starts.size() ? starts[run + 1] : zvmaf_test::live::Time::max();
    std::vector<zvmaf_test::live::Picture> shown;
    int unlike = 0;
    int later = 0;
    for (const auto& picture : pictures) {
      if (picture.at < from || picture.at >= to) continue;
      shown.push_back(picture);
      if (picture.content != Content::kFirst) ++unlike;
      if (picture.at > from + std::chrono::seconds(1)) ++later;
    }
    // Each run's stamps and frames keep one offset: a picture decoded on another run's
    // references shows another.
    const int misnumbered = zvmaf_test::live::MisnumberedPictures(shown);
    const double firstLater = [&] {
      for (const auto& picture : shown) {
        if (picture.at > from + std::chrono::seconds(1)) return zvmaf_test::live::Seconds(from, picture.at);
      }
      return -1.0;
    }();
    std::printf("%s, router run %zu: %zu pictures, %d unlike the clip's frames, %d misnumbered, the first new one "
                "%.3f s after the start\n",
                row.name, run, shown.size(), unlike, misnumbered, firstLater);
    EXPECT_EQ(unlike, 0) << log;
    EXPECT_EQ(misnumbered, 0) << log;
    EXPECT_GE(later, 20) << "no clean picture after the restart\n" << log;
    if (run > 0) {
      // The new caller's next key frame, a GOP at most after its start (which takes about
      // two seconds): the picture stood still for seven seconds where the restart was taken
      // for a stream that goes on.
      EXPECT_LE(firstLater, row.gop / kRestartFramesASecond + 3.0) << log;
    }
  }
}

const CallerRestart kCallerRestarts[] = {
    {"TwoSecondGop", 50, 2},
    {"TenSecondGop", 250, 1},
};

INSTANTIATE_TEST_SUITE_P(Restarts, SrtCallerRestarted, ::testing::ValuesIn(kCallerRestarts),
                         [](const ::testing::TestParamInfo<CallerRestart>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
