// Live inputs that change on air, for the tests and the benchmark of a player following them:
// ffmpeg encodes a blue picture with a low tone (the first sender) or a red one with a high
// tone (the one that replaces it), its lower half striped with its own frame number, so that
// a picture shows which of a sender's frames it is and one decoded on another's references
// shows none; into the transport of the case, through a UDP
// tap that notes when each sender's first and last datagram came; a player engine plays the
// input with its sound on a mixer whose output is read back, and every picture and every
// 20 ms of sound it delivered is noted with its time and which sender it shows. The figures
// of a run are what the two ask of it: how long after the new sender's first datagram its
// first picture and its tone came, whether anything of the old sender followed, whether any
// picture was neither sender's, and at what rate the new stream played.
//
// Transports ffmpeg must not speak for us (SRT, qvtp) go through our own programs: the tests'
// router session and the qvtp feed; RIST through librist's ristsender.
#pragma once

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/audioio/zvmaf_audioio_mixer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf_await.h"
#include "zvmaf_background_program.h"
#include "zvmaf_command.h"
#include "zvmaf_free_port.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_ts_captures.h"
#include "zvmaf_udp_peer.h"
#include "zvmaf_udp_tap.h"

namespace zvmaf_test {
namespace live {

using Steady = std::chrono::steady_clock;
using Time = Steady::time_point;

inline double Seconds(Time from, Time to) { return std::chrono::duration<double>(to - from).count(); }

// What a picture or a stretch of sound shows: the first sender, the one after it, or neither.
enum class Content { kFirst, kSecond, kNeither };

// The stamp of the time-stamp wrap, in seconds: 2^33 ticks of 90 kHz.
constexpr double kWrapSeconds = 8589934592.0 / 90000.0;
// ffmpeg's MPEG-TS muxer starts its stamps this far after the offset it is given.
constexpr double kMuxerStartSeconds = 1.4;
constexpr const char* kMuxRate = "2000000";

// One sender: ffmpeg's picture (blue for the first, red for the second) and tone (440 or
// 1000 Hz) at 25 pictures a second with a one-second GOP, its transport stream padded to a
// constant 2 Mbit/s as a broadcast encoder sends it. Unpadded, a solid picture makes about ten
// datagrams a second, and the transports that repair a group or a matrix of datagrams at a
// time hold each for seconds. The lower half of the picture holds eight stripes, the bits of
// the frame's number (white for a set bit).
struct Sender {
  Content content = Content::kFirst;
  std::string size = "640x360";
  int rate = 25;
  bool sound = true;
  // The encoders: H.264 and AAC, or another pair (libx265 and mp2).
  std::string videoCodec = "libx264";
  std::string soundCodec = "aac";
  // The encoder's fastest preset without reordering; off, its own defaults, which send
  // B-frames out of their order as a broadcast encoder does.
  bool lowLatency = true;
  // A grain over the picture, the same every frame: its key frames fill many packets, as a
  // camera's do, and the pictures between them stay small.
  bool grain = false;
  // More output options (other PIDs, a time-stamp offset, a length).
  std::vector<std::string> extra;
};

// The stripes of the frame number: bit i of ffmpeg's frame count lights stripe i.
inline std::string NumberStripes() {
  std::string filters;
  for (int bit = 0; bit < 8; ++bit) {
    if (bit > 0) filters += ",";
    filters += "drawbox=x=" + std::to_string(bit) + "*iw/8:y=ih/2:w=iw/8:h=ih/2:color=white:t=fill:enable='bitand(n," +
               std::to_string(1 << bit) + ")'";
  }
  return filters;
}

inline std::vector<std::string> FFmpegArgs(const Sender& sender, const std::vector<std::string>& output,
                                           bool paced = true) {
  const bool first = sender.content == Content::kFirst;
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-loglevel", "error"};
  if (paced) args.push_back("-re");
  args.insert(args.end(),
              {"-f", "lavfi", "-i",
               std::string("color=c=") + (first ? "blue" : "red") + ":s=" + sender.size + ":r=" +
                   std::to_string(sender.rate)});
  if (sender.sound) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i", std::string("sine=f=") + (first ? "440" : "1000") + ":r=48000"});
  }
  args.insert(args.end(), {"-vf", NumberStripes() + (sender.grain ? ",noise=alls=10" : ""), "-c:v", sender.videoCodec});
  if (sender.lowLatency) args.insert(args.end(), {"-preset", "ultrafast", "-tune", "zerolatency"});
  args.insert(args.end(), {"-g", "25", "-pix_fmt", "yuv420p"});
  if (sender.videoCodec == "libx265") args.insert(args.end(), {"-x265-params", "log-level=error"});
  if (sender.sound) {
    args.insert(args.end(), {"-c:a", sender.soundCodec, "-b:a", sender.soundCodec == "mp2" ? "128k" : "64k"});
  }
  args.insert(args.end(), sender.extra.begin(), sender.extra.end());
  args.insert(args.end(), output.begin(), output.end());
  return args;
}

struct Picture {
  Time at;
  int64_t pts;
  Content content;
  int width;
  // The frame number the stripes show (modulo 256); -1 for a picture of neither sender.
  int number = -1;
};

struct Sound {
  Time at;
  Content content;
};

// The colours after the decoder and the conversion to RGBA, at 64 points of the picture: the
// upper half all of one sender's colour, each stripe of the lower half all of it or all white.
// `number` gets the stripes' frame number.
inline Content ClassifyPicture(const uint8_t* rgba, int width, int height, int& number) {
  number = -1;
  const auto colour = [&](int x, int y) {
    const uint8_t* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
    if (p[2] > 180 && p[0] < 70 && p[1] < 70) return 'b';
    if (p[0] > 180 && p[1] < 70 && p[2] < 70) return 'r';
    if (p[0] > 180 && p[1] > 180 && p[2] > 180) return 'w';
    return '?';
  };
  char sender = 0;
  for (int y = height / 16; y < height / 2; y += height / 8) {
    for (int x = width / 16; x < width; x += width / 8) {
      const char seen = colour(x, y);
      if (seen == 'w' || seen == '?' || (sender != 0 && seen != sender)) return Content::kNeither;
      sender = seen;
    }
  }
  int bits = 0;
  for (int bit = 0; bit < 8; ++bit) {
    char stripe = 0;
    for (int y = height / 2 + height / 16; y < height; y += height / 8) {
      const char seen = colour(bit * width / 8 + width / 16, y);
      if ((seen != 'w' && seen != sender) || (stripe != 0 && seen != stripe)) return Content::kNeither;
      stripe = seen;
    }
    if (stripe == 'w') bits |= 1 << bit;
  }
  number = bits;
  return sender == 'b' ? Content::kFirst : Content::kSecond;
}

// The frame number a picture of a sender should show at its stamp, less the sender's own
// offset: constant over one sender's pictures, whatever its stamps start at.
inline int NumberOffset(const Picture& picture) {
  const int64_t frame = (picture.pts + 1800) / 3600;
  return static_cast<int>(((picture.number - frame) % 256 + 256) % 256);
}

// Pictures whose number does not fit their sender's stamps: a sender's later picture decoded
// on the references of another, or frames of one shown at another's stamps. The offset most
// of a sender's pictures share is taken for that sender.
inline int MisnumberedPictures(const std::vector<Picture>& pictures) {
  int misnumbered = 0;
  for (Content content : {Content::kFirst, Content::kSecond}) {
    int counts[256] = {};
    for (const Picture& picture : pictures) {
      if (picture.content == content) ++counts[NumberOffset(picture)];
    }
    const int common = static_cast<int>(std::max_element(counts, counts + 256) - counts);
    for (const Picture& picture : pictures) {
      if (picture.content == content && NumberOffset(picture) != common) ++misnumbered;
    }
  }
  return misnumbered;
}

// 20 ms of the mixer's left channel at 48 kHz: the tone by its sign changes in each quarter
// (4.4 for 440 Hz, 10 for 1000 Hz); silence, and a stretch with both or a step in it, are
// neither.
inline Content ClassifySound(const int16_t* left, size_t count) {
  const size_t quarter = count / 4;
  Content tone = Content::kNeither;
  for (size_t q = 0; q < 4; ++q) {
    int peak = 0;
    int changes = 0;
    for (size_t i = q * quarter; i < (q + 1) * quarter; ++i) {
      peak = std::max(peak, std::abs(static_cast<int>(left[i])));
      if (i > q * quarter && (left[i] < 0) != (left[i - 1] < 0)) ++changes;
    }
    Content heard = Content::kNeither;
    if (peak >= 1000 && changes >= 3 && changes <= 6) heard = Content::kFirst;
    if (peak >= 1000 && changes >= 8 && changes <= 12) heard = Content::kSecond;
    if (heard == Content::kNeither || (q > 0 && heard != tone)) return Content::kNeither;
    tone = heard;
  }
  return tone;
}

// An outage of a UDP sender at one of its datagrams (the first is 0): the datagrams of the
// `lostS` from it are lost on the way, the stream's timing going on, or the sender stops for
// `pauseS` before it and goes on with it, nothing lost.
struct Outage {
  size_t datagram = 0;
  double lostS = 0;
  double pauseS = 0;
};

// A sender that stops for `seconds` before the datagram that holds byte `atByte` of its
// stream and then goes on with it, as an encoder or a link that stalls does: nothing is lost
// and the stamps run on. When it stopped and went on, by the clock of the sending.
struct SendPause {
  size_t atByte = 0;
  double seconds = 0;
  Time stopped;
  Time resumed;
};

// How long ffmpeg's UDP output takes for one datagram of seven packets at kMuxRate.
constexpr int64_t kDatagramUS = 5264;

// Sends the transport stream `ts` to `port` on loopback as ffmpeg's UDP output does, seven
// packets a datagram, at `bitsPerSecond` (kMuxRate: 1316 bytes every 5.264 ms), with the
// outages and the pause given.
inline void SendAtRate(const std::string& ts, uint16_t port, int64_t bitsPerSecond,
                       const std::vector<Outage>& outages = {}, SendPause* pause = nullptr) {
  UdpPeer peer;
  Time began = Steady::now();
  const int64_t datagramNS = int64_t{1316} * 8 * 1000000000 / bitsPerSecond;
  bool paused = pause == nullptr || pause->seconds <= 0;
  for (size_t at = 0, n = 0; at < ts.size(); ++n) {
    bool lost = false;
    for (const Outage& outage : outages) {
      if (n == outage.datagram && outage.pauseS > 0) {
        began += std::chrono::microseconds(static_cast<int64_t>(outage.pauseS * 1e6));
      }
      lost = lost || (n >= outage.datagram && n < outage.datagram + static_cast<size_t>(outage.lostS * 1e9 / datagramNS));
    }
    Time due = began + std::chrono::nanoseconds(datagramNS * static_cast<int64_t>(n));
    if (!paused && at >= pause->atByte) {
      paused = true;
      pause->stopped = Steady::now();
      began += std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(pause->seconds));
      due = began + std::chrono::nanoseconds(datagramNS * static_cast<int64_t>(n));
    }
    std::this_thread::sleep_until(due);
    if (pause != nullptr && paused && pause->resumed == Time()) pause->resumed = Steady::now();
    // The datagram before the pause ends at its byte: the stream stops between two packets.
    size_t size = std::min<size_t>(1316, ts.size() - at);
    if (!paused && at < pause->atByte && at + size > pause->atByte) size = pause->atByte - at;
    if (!lost) peer.SendTo(port, ts.data() + at, size);
    at += size;
  }
}

// The same at kMuxRate.
inline void SendAtMuxRate(const std::string& ts, uint16_t port, const std::vector<Outage>& outages = {}) {
  SendAtRate(ts, port, std::atoll(kMuxRate), outages);
}

// ffmpeg's encode of `sender` at its fastest into the transport-stream file `path`, padded to
// kMuxRate; false when it failed.
inline bool EncodeToFile(const Sender& sender, const std::string& path) {
  return BackgroundProgram(FFmpegArgs(sender, {"-y", "-f", "mpegts", "-muxrate", kMuxRate, path}, false))
             .Wait(std::chrono::seconds(60))
             .exitCode == 0;
}

// A sequence of one sender's pictures as the player showed it, from `from` on: each picture
// the one after the picture before by its stripes (modulo `modulus`, the frames of a pass of a
// looped clip or the stripes' 256).
struct SequenceFigures {
  int shown = 0;
  // Pictures left out between those shown, and where ("12->20"); pictures of neither sender.
  int missing = 0;
  std::string gaps;
  int unlike = 0;
  // The longest a picture stayed on the screen (the picture stood still), and the span of all.
  double longestOnScreenS = 0;
  double seconds = 0;
};

inline SequenceFigures FollowSequence(const std::vector<Picture>& pictures, Time from, int modulus) {
  SequenceFigures figures;
  const Picture* before = nullptr;
  // The last picture whose number was read: a picture without one (unlike the clip) between
  // two hides no gap.
  const Picture* numbered = nullptr;
  for (const Picture& picture : pictures) {
    if (picture.at < from) continue;
    ++figures.shown;
    if (picture.content != Content::kFirst) ++figures.unlike;
    if (before != nullptr) {
      figures.longestOnScreenS = std::max(figures.longestOnScreenS, Seconds(before->at, picture.at));
      figures.seconds = Seconds(from, picture.at);
    }
    if (numbered != nullptr && picture.number >= 0 && picture.number != (numbered->number + 1) % modulus) {
      figures.missing += ((picture.number - numbered->number - 1) % modulus + modulus) % modulus;
      figures.gaps += " " + std::to_string(numbered->number) + "->" + std::to_string(picture.number);
    }
    before = &picture;
    if (picture.number >= 0) numbered = &picture;
  }
  return figures;
}

// A player engine on a live input, as the program opens one (no scan of every program
// table, RGBA pictures), its sound on a mixer of its own whose output is read back. Not
// movable: the engine's callbacks hold it.
class Watch {
 public:
  Watch() = default;
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() { Close(); }

  // False, with the reason in `error`, when the mixer or the engine would not start.
  bool Open(const std::string& url, std::string& error) {
    zvmaf::audioio::Mixer::InitParams init;
    init.samplerate = 48000;
    zvmaf::audioio::render::CallbackDevice::InitParams output;
    output.renderCBFunction = &Watch::Heard;
    output.renderCBData = this;
    if (zvmaf::audioio::Mixer::Create(mixer_, init, output) != zvmaf::STATUS_SUCCESS ||
        mixer_->Start() != zvmaf::STATUS_SUCCESS) {
      error = "the mixer did not start";
      return false;
    }
    zvmaf::player::Engine::OpenParams params;
    params.url = url;
    params.logger = logger_;
    params.audioMixer = mixer_;
    params.pictureFormat = kPictureFormatRGBA;
    params.scanAllPMTs = -1;
    params.renderVideoCB = [this](const zvmaf::media::Sample& sample) { Shown(sample); };
    if (zvmaf::player::Engine::Create(engine_, params) != zvmaf::STATUS_SUCCESS ||
        engine_->Start() != zvmaf::STATUS_SUCCESS) {
      error = "the player did not open " + url;
      return false;
    }
    return true;
  }

  void Close() {
    if (engine_) {
      engine_->Stop();
      engine_->Close();
      engine_ = {};
    }
    if (mixer_) {
      mixer_->Stop();
      mixer_ = {};
    }
  }

  std::vector<Picture> Pictures() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return pictures_;
  }

  std::vector<Sound> Sounds() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return sounds_;
  }

  // Waits until a picture of `content` has been shown after `after`, at most until `until`.
  bool AwaitPicture(Content content, Time after, Time until) const {
    while (Steady::now() < until) {
      for (const Picture& picture : Pictures()) {
        if (picture.content == content && picture.at > after) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // How many lines the engine wrote that hold `text`.
  int CountLines(const std::string& text) const {
    int count = 0;
    for (const CapturingLogger::Line& line : logger_->Lines()) {
      if (line.message.find(text) != std::string::npos) ++count;
    }
    return count;
  }

  // The error lines the engine wrote that name a success: a change told as a failure.
  int SuccessErrors() {
    int count = 0;
    for (const CapturingLogger::Line& line : logger_->Lines()) {
      if (line.level == zvmaf::Logger::LEVEL_ERROR && line.message.find("SUCCESS") != std::string::npos) ++count;
    }
    return count;
  }

  // The last lines the engine wrote, for a failure's message.
  std::string LogTail(size_t lines = 30) {
    const std::vector<CapturingLogger::Line> all = logger_->Lines();
    std::string text;
    for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
      text += all[i].message + "\n";
    return text;
  }

 private:
  static constexpr int32_t kPictureFormatRGBA = 671;
  static constexpr size_t kSoundStretch = 960;

  void Shown(const zvmaf::media::Sample& sample) {
    const zvmaf::media::PictureSampleDesc* picture = sample.GetPictureSampleDesc();
    if (picture == nullptr) return;
    const int width = picture->GetResolution().GetWidth();
    const int height = picture->GetResolution().GetHeight();
    const Time now = Steady::now();
    Content content = Content::kNeither;
    int number = -1;
    if (width >= 16 && height >= 16 &&
        sample.GetSampleBufferSize() >= static_cast<uint64_t>(width) * height * 4) {
      content = ClassifyPicture(static_cast<const uint8_t*>(sample.GetSampleBuffer()), width, height, number);
    }
    const int64_t pts = sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz();
    std::lock_guard<std::mutex> guard(mutex_);
    pictures_.push_back({now, pts, content, width, number});
  }

  static int Heard(int32_t* frames, uint64_t count, uint32_t, void* data) {
    auto* self = static_cast<Watch*>(data);
    const Time now = Steady::now();
    std::lock_guard<std::mutex> guard(self->mutex_);
    for (uint64_t i = 0; i < count; ++i) {
      int16_t pair[2];
      std::memcpy(pair, &frames[i], sizeof(pair));
      self->left_.push_back(pair[0]);
      if (self->left_.size() == kSoundStretch) {
        self->sounds_.push_back({now, ClassifySound(self->left_.data(), self->left_.size())});
        self->left_.clear();
      }
    }
    return 0;
  }

  zvmaf::SharedPointer<CapturingLogger> logger_ = CapturingLogger::Create();
  zvmaf::SharedPointer<zvmaf::audioio::Mixer> mixer_;
  zvmaf::SharedPointer<zvmaf::player::Engine> engine_;
  mutable std::mutex mutex_;
  std::vector<Picture> pictures_;
  std::vector<Sound> sounds_;
  std::vector<int16_t> left_;
};

// The transports a replaced sender is followed through. kSrt replaces the SRT peer (a router
// session of its own for each sender, the player calling it); kRouterSrt keeps one router
// session and replaces the encoder behind it.
enum class Scheme { kUdp, kRtpFec, kRist, kQvtp, kSrt, kRouterSrt };

// Our own programs some transports need; empty where the caller has none.
struct Programs {
  std::string streamRelay;
  std::string qvtpFeed;
};

// A sender's programs as they run: its transport's own (started first) and ffmpeg.
class RunningSender {
 public:
  void Add(std::unique_ptr<BackgroundProgram> program) { programs_.push_back(std::move(program)); }
  bool Started() const {
    for (const auto& program : programs_) {
      if (!program->Started()) return false;
    }
    return !programs_.empty();
  }
  // Waits for ffmpeg to end by itself (a sender given a length); false when it did not.
  bool AwaitEnd(std::chrono::milliseconds limit) {
    return !programs_.empty() && programs_.back()->Wait(limit).exitCode == 0;
  }
  // Stops ffmpeg first, then what carries its stream.
  ~RunningSender() {
    while (!programs_.empty()) programs_.pop_back();
  }

 private:
  std::vector<std::unique_ptr<BackgroundProgram>> programs_;
};

// The path from ffmpeg to the player for one scheme: the player's address, the tap before the
// transport, and what each sender starts.
class Link {
 public:
  bool Open(Scheme scheme, const Programs& programs, std::string& error) {
    scheme_ = scheme;
    programs_ = programs;
    const uint16_t port = scheme == Scheme::kRtpFec ? FreeUdpPortRange(6) : FreePort(SOCK_DGRAM);
    const uint16_t feed = FreePort(SOCK_DGRAM);
    if (port == 0 || feed == 0) {
      error = "no free port";
      return false;
    }
    const std::string loopback = "127.0.0.1:" + std::to_string(port);
    port_ = port;
    feedAddress_ = "udp://127.0.0.1:" + std::to_string(feed);
    feedPort_ = feed;
    bool tapped = false;
    switch (scheme) {
      case Scheme::kUdp:
        url_ = "udp://" + loopback;
        tapped = tap_.Start(port);
        break;
      case Scheme::kRtpFec:
        url_ = "rtp://" + loopback + "?fec=prompeg";
        tapped = tap_.Start(port, {0, 2, 4}, 6);
        break;
      case Scheme::kRist:
        secret_ = RandomHex(12);
        url_ = "rist://0.0.0.0:" + std::to_string(port) + "?secret=" + secret_ +
               "&recovery-msmin=300&recovery-msmax=300";
        ristAddress_ = "rist://" + loopback;
        tapped = tap_.Start(feed);
        break;
      case Scheme::kQvtp:
        url_ = "qvtp://" + loopback + "?key=" + RandomHex(16);
        tapped = !programs.qvtpFeed.empty() && tap_.Start(feed);
        break;
      case Scheme::kSrt:
      case Scheme::kRouterSrt:
        url_ = "srt://" + loopback;
        srtListener_ = "srt://:" + std::to_string(port) + "?mode=listener";
        tapped = !programs.streamRelay.empty() && tap_.Start(feed);
        break;
    }
    if (!tapped) {
      error = "the tap or a program of the transport is missing";
      return false;
    }
    if (scheme == Scheme::kRouterSrt) {
      router_.reset(new BackgroundProgram({programs.streamRelay, feedAddress_, srtListener_}));
      if (!router_->Started() || !AwaitBound(feedPort_)) {
        error = "the router session did not start: " + router_->Output();
        return false;
      }
    }
    return true;
  }

  const std::string& url() const { return url_; }
  UdpTap& tap() { return tap_; }

  // The datagrams lost on the way so far, while the player is open: the tap's, and where the
  // player takes the tap's datagrams with no repair of its own (UDP, RTP), its socket's. A
  // picture decoded after a loss is damaged by it, whatever the player does.
  uint64_t DatagramsDropped() const {
    uint64_t dropped = tap_.Dropped();
    if (scheme_ == Scheme::kUdp) dropped += UdpDatagramsDropped(port_);
    if (scheme_ == Scheme::kRtpFec) {
      for (int i = 0; i < 6; ++i) dropped += UdpDatagramsDropped(static_cast<uint16_t>(port_ + i));
    }
    return dropped;
  }

  // For UDP: waits until the player has bound its address, so that a sender started then
  // finds it listening, as a player left waiting on an address does.
  bool AwaitPlayerListening() const { return scheme_ != Scheme::kUdp || AwaitBound(port_); }

  // Starts the sender's transport programs, then ffmpeg once they take its stream.
  std::unique_ptr<RunningSender> Start(const Sender& sender, bool paced = true) {
    std::unique_ptr<RunningSender> running(new RunningSender());
    const std::string tapped = "udp://127.0.0.1:" + std::to_string(tap_.port());
    switch (scheme_) {
      case Scheme::kUdp:
        running->Add(Program(
            FFmpegArgs(sender, {"-f", "mpegts", "-muxrate", kMuxRate, tapped + "?pkt_size=1316"}, paced)));
        break;
      case Scheme::kRtpFec:
        running->Add(Program(
            FFmpegArgs(sender,
                       {"-f", "rtp_mpegts", "-mpegts_muxer_options", std::string("muxrate=") + kMuxRate,
                        "-fec", "prompeg=l=5:d=5", "rtp://127.0.0.1:" + std::to_string(tap_.port())},
                       paced)));
        break;
      case Scheme::kRist:
        running->Add(Program({"ristsender", "-p", "1", "-S", "0", "-v", "3", "-s", secret_, "-e", "128", "-i",
                              "udp://@127.0.0.1:" + std::to_string(feedPort_), "-o", ristAddress_}));
        AwaitBound(feedPort_);
        running->Add(Program(
            FFmpegArgs(sender, {"-f", "mpegts", "-muxrate", kMuxRate, tapped + "?pkt_size=1316"}, paced)));
        break;
      case Scheme::kQvtp:
        // One TS packet a datagram: the reader lets a group out once about 125 more datagrams
        // have come, and this keeps that wait short at the stream's rate.
        running->Add(Program({programs_.qvtpFeed, std::to_string(feedPort_), url_}));
        AwaitBound(feedPort_);
        running->Add(Program(
            FFmpegArgs(sender, {"-f", "mpegts", "-muxrate", kMuxRate, tapped + "?pkt_size=188"}, paced)));
        break;
      case Scheme::kSrt: {
        std::unique_ptr<BackgroundProgram> session = Program({programs_.streamRelay, feedAddress_, srtListener_});
        const BackgroundProgram& peer = *session;
        running->Add(std::move(session));
        AwaitBound(feedPort_);
        // The peer is up and the player has called it before its encoder feeds it, as a backup
        // peer stands ready: what an encoder sends before any caller is there goes nowhere.
        AwaitTrue([&] { return peer.Output().find("Accept SRT Output Connection") != std::string::npos; },
                  std::chrono::seconds(5));
        running->Add(Program(
            FFmpegArgs(sender, {"-f", "mpegts", "-muxrate", kMuxRate, tapped + "?pkt_size=1316"}, paced)));
        break;
      }
      case Scheme::kRouterSrt:
        running->Add(Program(
            FFmpegArgs(sender, {"-f", "mpegts", "-muxrate", kMuxRate, tapped + "?pkt_size=1316"}, paced)));
        break;
    }
    return running;
  }

 private:
  static std::unique_ptr<BackgroundProgram> Program(const std::vector<std::string>& args) {
    return std::unique_ptr<BackgroundProgram>(new BackgroundProgram(args));
  }

  // Whether a program has bound the loopback port by now (a bind of our own is refused).
  static bool AwaitBound(uint16_t port) {
    const Time until = Steady::now() + std::chrono::seconds(10);
    while (Steady::now() < until) {
      const int fd = BindLoopbackUdp(port);
      if (fd < 0) return true;
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static std::string RandomHex(int bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string text;
    for (int i = 0; i < bytes; ++i) {
      const unsigned value = random() & 0xff;
      text += kDigits[value >> 4];
      text += kDigits[value & 15];
    }
    return text;
  }

  Scheme scheme_ = Scheme::kUdp;
  Programs programs_;
  std::string url_;
  uint16_t port_ = 0;
  std::string feedAddress_;
  uint16_t feedPort_ = 0;
  std::string secret_;
  std::string ristAddress_;
  std::string srtListener_;
  UdpTap tap_;
  std::unique_ptr<BackgroundProgram> router_;
};

// What the player showed of the transport stream `ts` sent to its UDP address at kMuxRate
// (SendAtMuxRate), watched for `afterS` past the last datagram; the datagrams lost on the way
// (Link::DatagramsDropped) and the engine's last lines.
struct UdpPlay {
  std::string failure;
  std::vector<Picture> pictures;
  std::vector<Sound> sounds;
  uint64_t dropped = 0;
  std::string log;
};

inline UdpPlay PlayOverUdp(const std::string& ts, double afterS, const Programs& programs,
                           const std::vector<Outage>& outages = {}) {
  UdpPlay play;
  Link link;
  Watch watch;
  if (!link.Open(Scheme::kUdp, programs, play.failure) || !watch.Open(link.url(), play.failure)) return play;
  if (!link.AwaitPlayerListening()) {
    play.failure = "the player did not bind its address";
    return play;
  }
  SendAtMuxRate(ts, link.tap().port(), outages);
  std::this_thread::sleep_for(std::chrono::duration<double>(afterS));
  watch.Close();
  play.pictures = watch.Pictures();
  play.sounds = watch.Sounds();
  play.dropped = link.DatagramsDropped();
  play.log = watch.LogTail(60);
  return play;
}

// A sender replaced on air: the first plays for a few seconds, stops, and two seconds later
// the second begins on the same address (its stamps starting again, its continuity counters
// elsewhere, and whatever else the case changes). With a shorter gap, as a backup encoder
// takes over at once, the second is started so that its first datagram follows the first's
// last by about that gap (ffmpeg's own start-up, as the first sender's showed it, is allowed
// for).
struct Replacement {
  const char* name;
  Scheme scheme;
  Sender first;
  Sender second;
  double gapS = 2.0;
  // A backup encoder already running: the second sends this long before the first stops,
  // from a source of its own, and takes over in the middle of its stream.
  double backupLeadS = 0;
};

struct ReplacementFigures {
  // Set when the run could not be made; no figure counts then.
  std::string failure;
  // The first sender's first picture after its first datagram: how long the transport and
  // the player take at the open, for comparison.
  double firstPictureAtOpenS = -1;
  // After the second sender's first datagram: its first picture and its tone; -1 when none came.
  double firstPictureS = -1;
  double firstSoundS = -1;
  // Of the first sender, after the second's first picture or tone.
  int oldPicturesAfter = 0;
  int oldSoundAfter = 0;
  // Of the first sender, shown once the second's first datagram had come: the pictures the
  // player held of the first until the second's data made it let them go.
  int oldPicturesAfterNewData = 0;
  // Pictures that showed neither sender, and those of the senders whose frame number did not
  // fit their stamps (counted in neitherPictures too).
  int neitherPictures = 0;
  int misnumberedPictures = 0;
  int pictures = 0;
  // Datagrams lost before the player (Link::DatagramsDropped).
  uint64_t droppedDatagrams = 0;
  // The frame number of the second sender's first picture: below 25 when it came from the
  // sender's first GOP.
  int firstNewNumber = -1;
  // From the first sender's last datagram to the second's first, as the tap saw them.
  double gapS = -1;
  // Error lines that told of a success.
  int successErrors = 0;
  // The picture conversions (to the watch's RGBA) the player made over the whole run.
  int conversionsMade = 0;
  // The second sender's pictures a second from a second after its first on, and their widths.
  double newRate = 0;
  int newWidthLeast = 0;
  int newWidthMost = 0;
  std::string log;
};

inline ReplacementFigures RunReplacement(const Replacement& replacement, const Programs& programs) {
  ReplacementFigures figures;
  Link link;
  Watch watch;
  if (!link.Open(replacement.scheme, programs, figures.failure) || !watch.Open(link.url(), figures.failure)) {
    return figures;
  }
  // A sender started before the player bound its address loses its first key frame, and the
  // open's figure would count a GOP of the start-up.
  if (!link.AwaitPlayerListening()) {
    figures.failure = "the player did not bind its address";
    return figures;
  }
  Sender first = replacement.first;
  first.content = Content::kFirst;
  Sender second = replacement.second;
  second.content = Content::kSecond;
  // One encoder thread each, so that the streams are the same on every machine: the encoder
  // cuts a picture into a slice per thread, and where the first sender's stream ends in the
  // middle of a picture when it is stopped changes with them.
  for (Sender* sender : {&first, &second}) sender->extra.insert(sender->extra.end(), {"-threads", "1"});
  const Time opened = Steady::now();
  Time replaced;
  {
    std::unique_ptr<RunningSender> sender = link.Start(first);
    if (!sender->Started() ||
        !watch.AwaitPicture(Content::kFirst, opened, opened + std::chrono::seconds(20))) {
      figures.failure = "no picture of the first sender";
      figures.log = watch.LogTail();
      return figures;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Time firstSent;
    const bool atOnce = replacement.gapS < 1.0 && link.tap().FirstDatagramAfter(opened, firstSent);
    if (replacement.backupLeadS > 0) {
      replaced = Steady::now();
      std::unique_ptr<RunningSender> backup = link.Start(second);
      std::this_thread::sleep_for(std::chrono::duration<double>(replacement.backupLeadS));
      sender.reset();
      watch.AwaitPicture(Content::kSecond, replaced, replaced + std::chrono::seconds(12));
      std::this_thread::sleep_for(std::chrono::seconds(3));
    } else if (atOnce) {
      // The second starts while the first still sends; the first stops as the second's
      // first datagram is due, less the gap.
      const auto startUp = firstSent - opened;
      replaced = Steady::now();
      std::unique_ptr<RunningSender> next = link.Start(second);
      std::this_thread::sleep_until(replaced + startUp - std::chrono::duration<double>(replacement.gapS));
      sender.reset();
      watch.AwaitPicture(Content::kSecond, replaced, replaced + std::chrono::seconds(12));
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
  }
  // Packets of the first sender's stream the player's demultiplexer found missing: lost on a
  // hop the link does not count (a router's input socket, its SRT output on a loaded machine).
  uint64_t lostBeforeTheSecond = 0;
  if (replacement.gapS >= 1.0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(replacement.gapS));
    lostBeforeTheSecond = static_cast<uint64_t>(watch.CountLines("Packet corrupt"));
    replaced = Steady::now();
    std::unique_ptr<RunningSender> sender = link.Start(second);
    watch.AwaitPicture(Content::kSecond, replaced, replaced + std::chrono::seconds(12));
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  figures.droppedDatagrams = link.DatagramsDropped() + lostBeforeTheSecond;
  watch.Close();
  figures.log = watch.LogTail();
  figures.successErrors = watch.SuccessErrors();
  figures.conversionsMade = watch.CountLines("Created Video Processing Filter");
  Time firstDatagram;
  if (!link.tap().FirstDatagramAfter(replaced, firstDatagram)) {
    figures.failure = "the second sender sent nothing";
    return figures;
  }
  Time lastOld;
  if (link.tap().LastDatagramBefore(firstDatagram, lastOld)) figures.gapS = Seconds(lastOld, firstDatagram);
  const std::vector<Picture> pictures = watch.Pictures();
  figures.pictures = static_cast<int>(pictures.size());
  figures.misnumberedPictures = MisnumberedPictures(pictures);
  figures.neitherPictures = figures.misnumberedPictures;
  const Picture* firstNew = nullptr;
  for (const Picture& picture : pictures) {
    if (picture.content == Content::kNeither) ++figures.neitherPictures;
    if (picture.content == Content::kSecond) {
      if (firstNew == nullptr) {
        firstNew = &picture;
        figures.firstNewNumber = picture.number;
        figures.newWidthLeast = figures.newWidthMost = picture.width;
      }
      figures.newWidthLeast = std::min(figures.newWidthLeast, picture.width);
      figures.newWidthMost = std::max(figures.newWidthMost, picture.width);
    }
    if (picture.content == Content::kFirst && firstNew != nullptr) ++figures.oldPicturesAfter;
    if (picture.content == Content::kFirst && picture.at > firstDatagram) ++figures.oldPicturesAfterNewData;
  }
  if (firstNew != nullptr) figures.firstPictureS = Seconds(firstDatagram, firstNew->at);
  Time openDatagram;
  if (!pictures.empty() && link.tap().FirstDatagramAfter(opened, openDatagram)) {
    figures.firstPictureAtOpenS = Seconds(openDatagram, pictures.front().at);
  }
  // From a second after the first on, when any catching up on the switch is over.
  if (firstNew != nullptr) {
    int shown = 0;
    Time from = firstNew->at + std::chrono::seconds(1);
    Time last = from;
    for (const Picture& picture : pictures) {
      if (picture.content != Content::kSecond || picture.at < from) continue;
      if (shown++ == 0) from = picture.at;
      last = picture.at;
    }
    if (shown > 1) figures.newRate = (shown - 1) / Seconds(from, last);
  }
  bool heardNew = false;
  for (const Sound& sound : watch.Sounds()) {
    if (sound.content == Content::kSecond && !heardNew && sound.at > replaced) {
      heardNew = true;
      figures.firstSoundS = Seconds(firstDatagram, sound.at);
    }
    if (sound.content == Content::kFirst && heardNew) ++figures.oldSoundAfter;
  }
  return figures;
}

// A sender that stops: the first sends four seconds of pictures and ends.
struct StopFigures {
  std::string failure;
  // The last picture shown after the sender's last datagram, and its stamp against the
  // stamp of the last picture the sender encoded.
  double lastPictureS = -1;
  int64_t lastShownPts = -1;
  int64_t lastSentPts = -1;
  // Between the times the last 25 pictures (a second of the stream) were shown: 0 when they
  // came all at once; and the pictures left out among them.
  double lastSecondSpanS = 0;
  int lastSecondMissing = 0;
  std::string lastSecondGaps;
  std::string log;
};

// The stamp of the last picture in an ffmpeg encode of `sender` (unpaced), as `scheme`'s
// sender puts it out: ffmpeg's RTP muxer sends one picture less than its file muxer writes,
// so for RTP the packets are taken from a socket, their payloads the transport stream. The
// stamp of the first picture goes to `first` when given.
inline int64_t LastVideoStamp(const Sender& sender, Scheme scheme = Scheme::kUdp, int64_t* first = nullptr) {
  char path[] = "/tmp/zvmaf_live_sender_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return -1;
  ::close(fd);
  bool encoded = false;
  if (scheme == Scheme::kRtpFec) {
    // Taken as they come, ffmpeg unpaced sending faster than a socket's buffer is emptied on a
    // loaded machine: a datagram missing from the capture (a gap in the RTP sequence numbers)
    // could be the last picture's, so the encode is made again rather than measured short.
    for (int attempt = 0; attempt < 3 && !encoded; ++attempt) {
      const uint16_t port = FreeUdpPortRange(6);
      const int socket = port == 0 ? -1 : BindLoopbackUdp(port);
      if (socket < 0) continue;
      GrowReceiveBuffer(socket);
      std::atomic<bool> ended{false};
      bool whole = true;
      std::thread receive([&] {
        FILE* out = std::fopen(path, "wb");
        std::vector<uint8_t> datagram(65536);
        int lastSequence = -1;
        for (;;) {
          pollfd ready{socket, POLLIN, 0};
          if (::poll(&ready, 1, 100) <= 0) {
            if (ended.load()) break;
            continue;
          }
          const ssize_t n = ::recv(socket, datagram.data(), datagram.size(), MSG_DONTWAIT);
          if (n <= 12) continue;
          const int sequence = (datagram[2] << 8) | datagram[3];
          if (lastSequence >= 0 && sequence != ((lastSequence + 1) & 0xffff)) whole = false;
          lastSequence = sequence;
          if (out != nullptr) std::fwrite(datagram.data() + 12, 1, static_cast<size_t>(n - 12), out);
        }
        if (out == nullptr || std::fclose(out) != 0) whole = false;
      });
      BackgroundProgram encode(
          FFmpegArgs(sender,
                     {"-f", "rtp_mpegts", "-mpegts_muxer_options", std::string("muxrate=") + kMuxRate,
                      "rtp://127.0.0.1:" + std::to_string(port)},
                     false));
      const bool ran = encode.Wait().exitCode == 0;
      ended = true;
      receive.join();
      ::close(socket);
      encoded = ran && whole;
    }
  } else {
    encoded = EncodeToFile(sender, path);
  }
  int64_t last = -1;
  if (encoded) {
    BackgroundProgram ffprobe({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=pts", "-of", "csv=p=0", path},
                              BackgroundProgram::Streams::kApart);
    const CommandResult probe = ffprobe.Wait();
    size_t start = 0;
    while (start < probe.out.size()) {
      const size_t end = probe.out.find('\n', start);
      const std::string line =
          probe.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty()) {
        const int64_t pts = std::atoll(line.c_str());
        last = std::max<int64_t>(last, pts);
        if (first != nullptr && (*first < 0 || pts < *first)) *first = pts;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  ::unlink(path);
  return last;
}

// With `bFrames`, the encoder's own defaults: the decoder holds the last pictures it took for
// reordering, and only the stop tells it that nothing comes after them.
inline StopFigures RunStop(Scheme scheme, const Programs& programs, bool bFrames = false) {
  StopFigures figures;
  Sender sender;
  sender.lowLatency = !bFrames;
  // One encoder thread, so that the stream is the same on every machine (the encoder cuts a
  // picture into a slice per thread). So made, ffmpeg's RTP sender ends in the middle of a
  // picture it never finishes, which the player waits a second for; the pictures before it
  // then come late.
  sender.extra = {"-t", "4", "-threads", "1"};
  figures.lastSentPts = LastVideoStamp(sender, scheme);
  Link link;
  Watch watch;
  if (figures.lastSentPts < 0) {
    figures.failure = "ffmpeg's encode to a file gave no stamps";
    return figures;
  }
  if (!link.Open(scheme, programs, figures.failure) || !watch.Open(link.url(), figures.failure))
    return figures;
  const Time opened = Steady::now();
  // The encoder stops; the transport's own program (the SRT peer, the router) stays up, as a
  // gateway outlives the encoder behind it. An SRT peer that closes at once takes with it what
  // the receiver held for its latency.
  std::unique_ptr<RunningSender> running = link.Start(sender);
  if (!running->AwaitEnd(std::chrono::seconds(20))) {
    figures.failure = "the sender did not end by itself";
    return figures;
  }
  const Time stopped = Steady::now();
  // Longer than any latency: the pictures that are still to come come now.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  watch.Close();
  running.reset();
  figures.log = watch.LogTail();
  Time lastDatagram;
  if (!link.tap().LastDatagramBefore(stopped, lastDatagram)) {
    figures.failure = "the sender sent nothing";
    return figures;
  }
  std::vector<Picture> pictures = watch.Pictures();
  if (pictures.empty() || pictures.front().at < opened) {
    figures.failure = "no picture";
    return figures;
  }
  figures.lastPictureS = Seconds(lastDatagram, pictures.back().at);
  figures.lastShownPts = pictures.back().pts;
  if (pictures.size() >= 25) {
    figures.lastSecondSpanS = Seconds(pictures[pictures.size() - 25].at, pictures.back().at);
    const SequenceFigures last = FollowSequence(pictures, pictures[pictures.size() - 25].at, 256);
    figures.lastSecondMissing = last.missing;
    figures.lastSecondGaps = last.gaps;
  }
  return figures;
}

// A sender that pauses and goes on: one encoder's stream with the encoder's default B-frames,
// sent at its multiplex rate, stopping for `pause.seconds` at the start of the picture whose
// data begins `pauseAtS` into the stream, and going on with it; nothing is lost and its stamps
// run on.
struct PauseRun {
  Sender sender;
  int64_t muxBitsPerSecond = 2000000;
  double clipS = 5;
  double pauseAtS = 2.5;
  double pauseS = 1;
};

struct PauseFigures {
  std::string failure;
  std::vector<Picture> pictures;
  // As the sender paused and went on.
  SendPause pause;
  // From a second after the first picture on.
  SequenceFigures sequence;
  // How long after the sender went on the first picture of those it sent then was shown (the
  // pictures the decoder held at the pause may come before it, late), and the longest a
  // picture stayed on the screen over the two seconds from that picture on.
  double movesAgainS = -1;
  double stillAfterS = 0;
  // How long after its last packet went a picture was shown: the median of the second before
  // the pause, and the picture that moved again. A stream paced as before moves again that
  // long after the sender.
  double sentToShownBeforeS = 0;
  double sentToShownAfterS = 0;
  // How long after its data went a picture was shown, less the same of the first picture
  // shown, the median of the pictures of the second before the pause and of the second from a
  // second after it, and of the first picture shown after the pause: a stream paced as before
  // keeps its delay, from the first picture after the pause on.
  double delayBeforeS = 0;
  double delayAfterS = 0;
  double firstDelayAfterS = 0;
  uint64_t droppedDatagrams = 0;
  std::string log;
};

inline PauseFigures RunPause(Scheme scheme, const Programs& programs, const PauseRun& run) {
  PauseFigures figures;
  Sender sender = run.sender;
  sender.lowLatency = false;
  char length[32];
  std::snprintf(length, sizeof(length), "%.3f", run.clipS);
  sender.extra.insert(sender.extra.end(), {"-t", length, "-y"});
  char path[] = "/tmp/zvmaf_live_pause_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    figures.failure = "no scratch file";
    return figures;
  }
  ::close(fd);
  const std::string rate = std::to_string(run.muxBitsPerSecond);
  const bool encoded =
      BackgroundProgram(FFmpegArgs(sender, {"-f", "mpegts", "-muxrate", rate, path}, false))
          .Wait(std::chrono::seconds(60))
          .exitCode == 0;
  std::string ts;
  if (encoded) {
    std::ifstream in(path, std::ios::binary);
    ts.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ::unlink(path);
  if (ts.size() < 188 * 100) {
    figures.failure = "ffmpeg's encode gave no stream";
    return figures;
  }
  // From the pause's time on (the multiplex runs at its constant rate), the first picture of
  // the pictures' PID (ffmpeg's first, 0x100) shown before the one sent before it: the decoder
  // then holds a picture that the pictures still to come are shown before.
  int64_t previousPts = -1;
  size_t packet = 0;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    if (PacketPID(ts, at) != 0x100) continue;
    const int64_t pts = PESStampAt(ts, at / 188);
    if (pts < 0) continue;
    if (at >= static_cast<size_t>(run.pauseAtS * run.muxBitsPerSecond / 8) && previousPts >= 0 && pts < previousPts) {
      packet = at / 188;
      break;
    }
    previousPts = pts;
  }
  if (packet == 0) {
    figures.failure = "no picture sent out of its order after the pause's time";
    return figures;
  }
  const int64_t firstAfterPts = PESStampAt(ts, packet);
  // Where each picture's last packet ends.
  std::map<int64_t, size_t> pictureEnds;
  int64_t pictureAt = -1;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    if (PacketPID(ts, at) != 0x100) continue;
    if (const int64_t begun = PESStampAt(ts, at / 188); begun >= 0) pictureAt = begun;
    if (pictureAt >= 0) pictureEnds[pictureAt] = at + 188;
  }
  figures.pause.atByte = packet * 188;
  figures.pause.seconds = run.pauseS;
  Link link;
  Watch watch;
  if (!link.Open(scheme, programs, figures.failure) || !watch.Open(link.url(), figures.failure)) return figures;
  if (!link.AwaitPlayerListening()) {
    figures.failure = "the player did not bind its address";
    return figures;
  }
  if (scheme == Scheme::kRouterSrt) {
    // The player has called the router's listener before the stream begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  SendAtRate(ts, link.tap().port(), run.muxBitsPerSecond, {}, &figures.pause);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  figures.droppedDatagrams = link.DatagramsDropped();
  watch.Close();
  figures.log = watch.LogTail(60);
  figures.pictures = watch.Pictures();
  const std::vector<Picture>& pictures = figures.pictures;
  if (pictures.empty()) {
    figures.failure = "no picture";
    return figures;
  }
  figures.sequence = FollowSequence(pictures, pictures.front().at + std::chrono::seconds(1), 256);
  const double pausedS = Seconds(figures.pause.stopped, figures.pause.resumed);
  std::vector<double> before;
  std::vector<double> after;
  std::vector<double> sentBefore;
  // After the sender stopped, when the picture's last packet went (the time of the pause left
  // out after it); < -1e9 when not known.
  const auto sentToShownS = [&](const Picture& picture) {
    const auto end = pictureEnds.find(picture.pts);
    if (end == pictureEnds.end()) return -2e9;
    const double bytesPerS = static_cast<double>(run.muxBitsPerSecond) / 8;
    const double offset = (static_cast<double>(end->second) - static_cast<double>(figures.pause.atByte)) / bytesPerS;
    return Seconds(figures.pause.stopped, picture.at) - (offset <= 0 ? offset : offset + pausedS);
  };
  const Picture* moved = nullptr;
  const Picture* previous = nullptr;
  for (const Picture& picture : pictures) {
    if (figures.movesAgainS < 0 && picture.at > figures.pause.resumed && picture.pts >= firstAfterPts) {
      figures.movesAgainS = Seconds(figures.pause.resumed, picture.at);
      moved = &picture;
      figures.firstDelayAfterS =
          Seconds(pictures.front().at, picture.at) - (picture.pts - pictures.front().pts) / 90000.0 - pausedS;
      figures.sentToShownAfterS = sentToShownS(picture);
    }
    if (moved != nullptr && previous != nullptr && picture.at > moved->at &&
        picture.at <= moved->at + std::chrono::seconds(2)) {
      figures.stillAfterS = std::max(figures.stillAfterS, Seconds(previous->at, picture.at));
    }
    previous = &picture;
    const double streamS = (picture.pts - pictures.front().pts) / 90000.0;
    const double shownS = Seconds(pictures.front().at, picture.at);
    const double stopS = Seconds(pictures.front().at, figures.pause.stopped);
    const double resumeS = Seconds(pictures.front().at, figures.pause.resumed);
    if (shownS > stopS - 1 && shownS < stopS - 0.3) {
      before.push_back(shownS - streamS);
      if (const double sent = sentToShownS(picture); sent > -1e9) sentBefore.push_back(sent);
    }
    if (shownS > resumeS + 1 && shownS < resumeS + 2) after.push_back(shownS - streamS - pausedS);
  }
  const auto median = [](std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  figures.delayBeforeS = median(before);
  figures.delayAfterS = median(after);
  figures.sentToShownBeforeS = median(sentBefore);
  return figures;
}

// A stream opened some seconds before its stamps wrap (or far from the wrap, with
// `secondsBeforeWrap` below 0), played for `playS`.
struct OpenFigures {
  std::string failure;
  // The first picture after the first datagram; -1 when none came.
  double firstPictureS = -1;
  // The stamps of the first picture shown and of the sender's first picture (its key frame),
  // and the pictures shown that were not the sender's, or came out of their order.
  int64_t firstShownPts = -1;
  int64_t firstSentPts = -1;
  int neitherPictures = 0;
  int outOfOrder = 0;
  int pictures = 0;
  // Pictures whose stripes do not fit their stamp, and the sender's pictures missing between
  // the first shown and the last.
  int misnumberedPictures = 0;
  int lostPictures = 0;
  // The first 20 ms of the sender's tone after the first datagram; -1 when none was heard.
  double firstSoundS = -1;
  // Datagrams lost before the player (Link::DatagramsDropped).
  uint64_t droppedDatagrams = 0;
  // The picture conversions (to the RGBA the watch asks for) the player made.
  int conversionsMade = 0;
  // The longest time between two pictures shown after the first; the time the first stayed
  // alone (shown as soon as it is decoded, it waits for the sound to set the clock, which
  // holds the pictures after it at the live delay); the pictures a second from the second on.
  double longestGapS = 0;
  double firstHeldS = 0;
  double rate = 0;
  std::string log;
};

// Plays for playS; with `enough`, only until that many pictures came (playS is then the
// bound), so that a slow start on a loaded machine does not leave too few.
inline OpenFigures RunOpen(double secondsBeforeWrap, double playS, const Programs& programs,
                           const std::vector<std::string>& extra = {}, size_t enough = 0,
                           const std::string& soundCodec = "aac") {
  OpenFigures figures;
  Sender sender;
  sender.soundCodec = soundCodec;
  if (secondsBeforeWrap >= 0) {
    char offset[32];
    std::snprintf(offset, sizeof(offset), "%.3f", kWrapSeconds - kMuxerStartSeconds - secondsBeforeWrap);
    sender.extra = {"-output_ts_offset", offset};
  }
  sender.extra.insert(sender.extra.end(), extra.begin(), extra.end());
  Sender encoded = sender;
  encoded.extra.insert(encoded.extra.end(), {"-t", "1"});
  LastVideoStamp(encoded, Scheme::kUdp, &figures.firstSentPts);
  Link link;
  Watch watch;
  if (!link.Open(Scheme::kUdp, programs, figures.failure) || !watch.Open(link.url(), figures.failure))
    return figures;
  if (!link.AwaitPlayerListening()) {
    figures.failure = "the player did not bind its address";
    return figures;
  }
  const Time opened = Steady::now();
  {
    std::unique_ptr<RunningSender> running = link.Start(sender);
    const Time until = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(playS));
    while (Steady::now() < until && (enough == 0 || watch.Pictures().size() < enough)) {
      std::this_thread::sleep_until(std::min(until, Steady::now() + std::chrono::milliseconds(50)));
    }
  }
  figures.droppedDatagrams = link.DatagramsDropped();
  watch.Close();
  figures.log = watch.LogTail();
  figures.conversionsMade = watch.CountLines("Created Video Processing Filter");
  Time firstDatagram;
  const std::vector<Picture> pictures = watch.Pictures();
  if (!link.tap().FirstDatagramAfter(opened, firstDatagram)) {
    figures.failure = "the sender sent nothing";
    return figures;
  }
  figures.pictures = static_cast<int>(pictures.size());
  if (pictures.empty()) return figures;
  figures.firstPictureS = Seconds(firstDatagram, pictures.front().at);
  figures.firstShownPts = pictures.front().pts;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].content != Content::kFirst) ++figures.neitherPictures;
    if (i == 0) continue;
    figures.longestGapS = std::max(figures.longestGapS, Seconds(pictures[i - 1].at, pictures[i].at));
    if (pictures[i].pts <= pictures[i - 1].pts) ++figures.outOfOrder;
    // 25 pictures a second: a step of more than one picture's 3600 ticks left pictures out.
    const int64_t step = pictures[i].pts - pictures[i - 1].pts;
    if (step > 5400) figures.lostPictures += static_cast<int>((step + 1800) / 3600 - 1);
  }
  figures.misnumberedPictures = MisnumberedPictures(pictures);
  for (const Sound& sound : watch.Sounds()) {
    if (sound.content == Content::kFirst && sound.at > firstDatagram) {
      figures.firstSoundS = Seconds(firstDatagram, sound.at);
      break;
    }
  }
  if (pictures.size() < 3) return figures;
  figures.firstHeldS = Seconds(pictures[0].at, pictures[1].at);
  const double shownS = Seconds(pictures[1].at, pictures.back().at);
  if (shownS > 0) figures.rate = (pictures.size() - 2) / shownS;
  return figures;
}

}  // namespace live
}  // namespace zvmaf_test
