// Live inputs that change under the player, measured: ffmpeg's sender on loopback replaced by
// another (the same PIDs, other PIDs and program number, another picture size, HEVC with MP2
// sound in place of H.264 with AAC on the same and on other PIDs, one that takes over 0.02 s
// after the first stopped; direct over UDP, RTP with FEC, RIST, with the SRT peer replaced,
// and behind a router session to SRT),
// a sender that stops, and a stream opened 20 s before its stamps wrap against one far from
// it. The figures are the live-change tests' own (tests/zvmaf_live_change.h), five runs of
// each with their median:
//  - first_new_picture_s, first_new_tone_s: after the new sender's first datagram;
//  - new_rate: the new sender's pictures a second, from a second after its first on;
//  - old_after_new, neither: pictures of the old sender after the new one's, and of neither
//    (a picture whose frame number does not fit its stamp counts as neither);
//  - first_new_frame: the new sender's first picture's frame number (below 25: its first GOP);
//  - gap_s: from the old sender's last datagram to the new one's first;
//  - conversions_made: the picture conversions the player made over the run: one for each
//    picture format and size and each start of the decoders; one made again at every pause
//    between pictures shows as dozens;
//  - last_picture_s: a stopped sender's last picture after its last datagram, and
//    last_shown_is_last_sent whether it was the last one the sender encoded;
//  - first_picture_s: at the open (the player waiting on the address, the sender starting with
//    a key frame), near the wrap and far from it, and first_is_the_senders_first whether that
//    picture was the sender's first (far from the wrap; the stamps are unwrapped near it);
//    first_held_s how long it stayed alone, waiting for the sound, and rate the pictures a
//    second from the second on.
#include <benchmark/benchmark.h>

#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader_factory.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_reader_factory.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"
#include "zvmaf_live_change.h"

namespace {

namespace live = zvmaf_test::live;

const live::Programs& OurPrograms() {
  static const live::Programs programs = [] {
    zvmaf::kovisrt::RegisterReaders();
    zvmaf::librist::RegisterReaders();
    zvmaf::koviqvtp::RegisterReaders();
    zvmaf::prompeg::RegisterReaders();
    return live::Programs{ZVMAF_STREAM_RELAY, ""};
  }();
  return programs;
}

void Replaced(benchmark::State& state, live::Replacement replacement) {
  live::ReplacementFigures figures;
  for (auto _ : state) figures = live::RunReplacement(replacement, OurPrograms());
  if (!figures.failure.empty()) {
    state.SkipWithError(figures.failure.c_str());
    return;
  }
  state.counters["first_picture_at_open_s"] = figures.firstPictureAtOpenS;
  state.counters["first_new_picture_s"] = figures.firstPictureS;
  state.counters["first_new_tone_s"] = figures.firstSoundS;
  state.counters["new_rate"] = figures.newRate;
  state.counters["old_after_new"] = figures.oldPicturesAfter;
  state.counters["neither"] = figures.neitherPictures;
  state.counters["first_new_frame"] = figures.firstNewNumber;
  state.counters["gap_s"] = figures.gapS;
  state.counters["conversions_made"] = figures.conversionsMade;
}

live::Sender HevcAndMp2(std::vector<std::string> extra = {}) {
  live::Sender sender;
  sender.videoCodec = "libx265";
  sender.soundCodec = "mp2";
  sender.extra = std::move(extra);
  return sender;
}

live::Sender WithOptions(std::vector<std::string> extra) {
  live::Sender sender;
  sender.extra = std::move(extra);
  return sender;
}

live::Sender OfSize(const char* size) {
  live::Sender sender;
  sender.size = size;
  return sender;
}

void Stopped(benchmark::State& state) {
  live::StopFigures figures;
  for (auto _ : state) figures = live::RunStop(live::Scheme::kUdp, OurPrograms());
  if (!figures.failure.empty()) {
    state.SkipWithError(figures.failure.c_str());
    return;
  }
  state.counters["last_picture_s"] = figures.lastPictureS;
  state.counters["last_shown_is_last_sent"] = figures.lastShownPts == figures.lastSentPts ? 1 : 0;
  state.counters["last_second_span_s"] = figures.lastSecondSpanS;
}

void Opened(benchmark::State& state, double secondsBeforeWrap) {
  live::OpenFigures figures;
  for (auto _ : state) figures = live::RunOpen(secondsBeforeWrap, 4, OurPrograms());
  if (!figures.failure.empty()) {
    state.SkipWithError(figures.failure.c_str());
    return;
  }
  state.counters["first_picture_s"] = figures.firstPictureS;
  state.counters["first_is_the_senders_first"] = figures.firstShownPts == figures.firstSentPts ? 1 : 0;
  state.counters["first_held_s"] = figures.firstHeldS;
  state.counters["rate"] = figures.rate;
  state.counters["conversions_made"] = figures.conversionsMade;
}

void Configure(benchmark::internal::Benchmark* bench) {
  bench->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond)->UseRealTime();
}

BENCHMARK_CAPTURE(Replaced, UdpSamePids, live::Replacement{"UdpSamePids", live::Scheme::kUdp, {}, {}})
    ->Apply(Configure);
BENCHMARK_CAPTURE(Replaced, UdpOtherPidsAndProgram,
                  live::Replacement{"UdpOtherPidsAndProgram",
                                    live::Scheme::kUdp,
                                    {},
                                    WithOptions({"-mpegts_service_id", "7", "-mpegts_pmt_start_pid", "0x200",
                                                 "-mpegts_start_pid", "0x300"})})
    ->Apply(Configure);
BENCHMARK_CAPTURE(Replaced, UdpNewPictureSize,
                  live::Replacement{"UdpNewPictureSize", live::Scheme::kUdp, {}, OfSize("1280x720")})
    ->Apply(Configure);
BENCHMARK_CAPTURE(Replaced, UdpToHevcAndMp2SamePids,
                  live::Replacement{"UdpToHevcAndMp2SamePids", live::Scheme::kUdp, {}, HevcAndMp2()})
    ->Apply(Configure);
BENCHMARK_CAPTURE(Replaced, UdpToHevcAndMp2OtherPidsAndProgram,
                  live::Replacement{"UdpToHevcAndMp2OtherPidsAndProgram",
                                    live::Scheme::kUdp,
                                    {},
                                    HevcAndMp2({"-mpegts_start_pid", "0x400", "-mpegts_service_id", "3"})})
    ->Apply(Configure);
BENCHMARK_CAPTURE(Replaced, UdpReplacedAtOnce,
                  live::Replacement{"UdpReplacedAtOnce", live::Scheme::kUdp, {}, {}, 0.02})
    ->Apply(Configure);
BENCHMARK_CAPTURE(Replaced, RtpWithFec, live::Replacement{"RtpWithFec", live::Scheme::kRtpFec, {}, {}})
    ->Apply(Configure);
BENCHMARK_CAPTURE(Replaced, Rist, live::Replacement{"Rist", live::Scheme::kRist, {}, {}})->Apply(Configure);
BENCHMARK_CAPTURE(Replaced, SrtPeer, live::Replacement{"SrtPeer", live::Scheme::kSrt, {}, {}})
    ->Apply(Configure);
BENCHMARK_CAPTURE(Replaced, BehindARouterSessionToSrt,
                  live::Replacement{"BehindARouterSessionToSrt", live::Scheme::kRouterSrt, {}, {}})
    ->Apply(Configure);
BENCHMARK(Stopped)->Apply(Configure);
BENCHMARK_CAPTURE(Opened, FarFromTheWrap, -1.0)->Apply(Configure);
BENCHMARK_CAPTURE(Opened, TwentySecondsBeforeTheWrap, 20.0)->Apply(Configure);

}  // namespace
