// The FFmpeg muxer: samples our demuxer read from ffmpeg's clips written again, and KLV of
// our own, read back by ffprobe, tshark and our own parsers; the option lists of the rtp,
// HLS and DASH outputs; a Pro-MPEG FEC output received on real sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_muxer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_muxer_options.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_psi.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf_command.h"

namespace {

using zvmaf::FFMPEG::DeMuxer;
using zvmaf::FFMPEG::Muxer;
using zvmaf::media::Sample;
namespace mp = zvmaf::media::proto;

std::string ReadMuxedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MuxerTempPath(const std::string& name) { return "/tmp/zvmaf_muxer_" + std::to_string(::getpid()) + "_" + name; }

// Every sample of a file as our demuxer reads it.
std::vector<Sample> Demux(const std::string& path) {
  DeMuxer::OpenParams params;
  params.url = path;
  zvmaf::SharedPointer<DeMuxer> deMuxer;
  std::vector<Sample> samples;
  if (DeMuxer::Create(deMuxer, params) != zvmaf::STATUS_SUCCESS || deMuxer->Start() != zvmaf::STATUS_SUCCESS) {
    return samples;
  }
  Sample sample;
  while (deMuxer->GetBitStream(sample, 1500) == zvmaf::STATUS_SUCCESS) samples.push_back(sample);
  return samples;
}

// A copy of the sample whose time stamps lie `ticks` later.
Sample Shifted(const Sample& sample, int64_t ticks) {
  zvmaf::media::MutableSample copy = zvmaf::media::MutableSample::MakeNewFrom(sample);
  zvmaf::media::SampleDescBase* desc = copy.GetSampleDesc()->GetSampleDescBase();
  // A kind's time stamp may be one of its other two: each is moved once.
  std::set<zvmaf::TimeStamp*> stamps = {desc->GetPresentationTimeStamp(), desc->GetDecodeTimeStamp(),
                                        desc->GetTimeStamp()};
  for (zvmaf::TimeStamp* stamp : stamps) {
    if (stamp != nullptr && stamp->IsValid()) stamp->Set(stamp->GetValue() + ticks, stamp->GetTimeBase());
  }
  return Sample(copy);
}

struct RemuxParams {
  // Given to every added stream's program id when not -1; the elementary PIDs then count
  // from `firstPID`.
  int pmtPID = -1;
  int firstPID = -1;
  int64_t shiftTicks = 0;
};

// Streams from the demuxed PMTs (once per program), then every media sample to its stream.
std::map<int, zvmaf::media::Muxer::Stream*> AddStreams(Muxer& muxer, const std::vector<Sample>& samples,
                                                       const RemuxParams& how = {}) {
  std::map<int, zvmaf::media::Muxer::Stream*> handles;
  for (const Sample& sample : samples) {
    if (!sample.IsPMT()) continue;
    for (const auto& stream : sample.GetPMT()->GetProtobufMessage().pmt_stream()) {
      const int pid = stream.stream_desc().program_id().program_id();
      if (handles.count(pid) != 0) continue;
      Muxer::AddStreamParams params;
      params.mediaDesc = zvmaf::media::Sample::Desc(stream.stream_desc());
      if (how.pmtPID != -1) {
        params.mediaDesc.SetProgramID(1, how.firstPID + static_cast<int>(handles.size()), how.pmtPID);
      }
      zvmaf::media::Muxer::Stream* handle = nullptr;
      EXPECT_EQ(muxer.AddStream(&handle, params), zvmaf::STATUS_SUCCESS);
      handles[pid] = handle;
    }
  }
  return handles;
}

void MuxAll(Muxer& muxer, const std::vector<Sample>& samples, std::map<int, zvmaf::media::Muxer::Stream*>& handles,
            int64_t shiftTicks = 0) {
  for (const Sample& sample : samples) {
    if (!sample.IsMediaSample()) continue;
    ASSERT_EQ(muxer.MuxStream(handles[sample.GetPID()], shiftTicks != 0 ? Shifted(sample, shiftTicks) : sample),
              zvmaf::STATUS_SUCCESS);
  }
}

void Remux(Muxer& muxer, const std::vector<Sample>& samples, const RemuxParams& how = {}) {
  std::map<int, zvmaf::media::Muxer::Stream*> handles = AddStreams(muxer, samples, how);
  MuxAll(muxer, samples, handles, how.shiftTicks);
}

// ffprobe's csv without the empty fields and lines its sections leave.
std::string Squeeze(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == ',') line.pop_back();
    if (!line.empty()) out += line + "\n";
  }
  return out;
}

struct Collector {
  std::string bytes;
  int64_t limit = 0;  // above 0: take at most this many bytes per call
};

Muxer::OpenParams ToCallback(Collector& out) {
  Muxer::OpenParams params;
  params.streamType = mp::STREAM_TYPE_MPEG2TS;
  params.writeCB = [&out](const uint8_t* data, int64_t size) {
    const int64_t n = out.limit > 0 ? std::min(out.limit, size) : size;
    out.bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    return n;
  };
  return params;
}

std::string Probe(const std::string& args, const std::string& input = "") {
  return zvmaf_test::RunCommand("ffprobe -v error " + args, input).out;
}

class MuxerTS : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const zvmaf_test::CommandResult made = zvmaf_test::RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 "
        "-c:v libx264 -c:a mp2 -mpegts_pmt_start_pid 480 -mpegts_start_pid 768 -f mpegts " + clip_);
    ASSERT_EQ(made.exitCode, 0);
    samples_ = new std::vector<Sample>(Demux(clip_));
    ASSERT_GT(samples_->size(), 10u);
  }
  static void TearDownTestSuite() {
    std::remove(clip_.c_str());
    delete samples_;
  }
  static inline const std::string clip_ = MuxerTempPath("clip.ts");
  static inline std::vector<Sample>* samples_ = nullptr;
};

// The program's PIDs follow the program id the muxer was opened with, else 4096 and 256
// upwards; the service gets the default name; a writer that takes a few bytes at a time
// still gets every byte.
TEST_F(MuxerTS, WritesPIDsAndServiceAsAskedThroughAShortWriter) {
  struct Case {
    int openPMTPID;    // the muxer's program id
    int streamPMTPID;  // the streams' program ids
    int firstPID;
    const char* expected;  // ffprobe: PMT PID, the default service name, the elementary PIDs
  } cases[] = {
      {480, -1, -1, "pmt_pid=480\ntags.service_name=\"Varnholt Network Video Media Server\"\nstreams.stream.0.id=\"0x300\"\nstreams.stream.1.id=\"0x301\"\n"},
      // No PMT PID anywhere: 4096, and PIDs from 256, also for PIDs FFmpeg 5.1 refuses (< 32).
      {0, 0, 20, "pmt_pid=4096\ntags.service_name=\"Varnholt Network Video Media Server\"\nstreams.stream.0.id=\"0x100\"\nstreams.stream.1.id=\"0x101\"\n"},
      {20, 20, 5000, "pmt_pid=4096\ntags.service_name=\"Varnholt Network Video Media Server\"\nstreams.stream.0.id=\"0x1388\"\nstreams.stream.1.id=\"0x1389\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.openPMTPID);
    Collector out;
    out.limit = 1000;
    Muxer::OpenParams params = ToCallback(out);
    params.programID.SetPMTPID(c.openPMTPID);
    zvmaf::SharedPointer<zvmaf::media::Muxer> muxer;
    ASSERT_EQ(Muxer::Create(muxer, params), zvmaf::STATUS_SUCCESS);
    RemuxParams how;
    how.pmtPID = c.streamPMTPID;
    how.firstPID = c.firstPID;
    Remux(static_cast<Muxer&>(*muxer.Get()), *samples_, how);
    ASSERT_EQ(muxer->Close(), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(out.bytes.size() % 188, 0u);
    const std::string flat =
        Probe("-show_entries program=pmt_pid:program_stream=id:program_tags=service_name:packet=size -of flat -",
              out.bytes);
    std::string programs;
    int packets = 0;
    std::istringstream lines(flat);
    for (std::string line; std::getline(lines, line);) {
      // "programs.program.0.pmt_pid=480" and the like, without the section's path.
      if (line.rfind("programs.program.", 0) == 0) programs += line.substr(line.find('.', 17) + 1) + "\n";
      if (line.rfind("packets.", 0) == 0 && line.find(".size=") != std::string::npos) ++packets;
    }
    EXPECT_EQ(programs, c.expected);
    // Every packet of the clip made it through.
    int media = 0;
    for (const Sample& s : *samples_) media += s.IsMediaSample() ? 1 : 0;
    EXPECT_EQ(packets, media);
  }
}

// PAT and PMT version_number of a transport-stream output, from its section bytes.
std::pair<int, int> TableVersions(const std::string& bytes) {
  zvmaf::FFMPEG::PSIParser parser;
  parser.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const int pmt = parser.GetProgramMaps().empty() ? -1 : parser.GetProgramMaps().begin()->second.version;
  return {parser.GetPATVersion(), pmt};
}

// Each muxer of the process starts one version after the one before; a restart after a new
// stream announces the next version again, 31 followed by 0.
TEST_F(MuxerTS, SecondMuxerAndRestartStepTheTableVersion) {
  Collector first, second;
  zvmaf::SharedPointer<zvmaf::media::Muxer> a, b;
  ASSERT_EQ(Muxer::Create(a, ToCallback(first)), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(Muxer::Create(b, ToCallback(second)), zvmaf::STATUS_SUCCESS);
  Remux(static_cast<Muxer&>(*a.Get()), *samples_);
  Remux(static_cast<Muxer&>(*b.Get()), *samples_);
  a->Close();
  b->Close();
  const auto va = TableVersions(first.bytes);
  const auto vb = TableVersions(second.bytes);
  ASSERT_GE(va.first, 0);
  EXPECT_EQ(va.first, va.second);
  EXPECT_EQ(vb.first, (va.first + 1) % 32);
  EXPECT_EQ(vb.second, (va.second + 1) % 32);

  // A restart: after the first output a new stream, then samples again.
  Collector out;
  zvmaf::SharedPointer<zvmaf::media::Muxer> c;
  ASSERT_EQ(Muxer::Create(c, ToCallback(out)), zvmaf::STATUS_SUCCESS);
  Muxer& muxer = static_cast<Muxer&>(*c.Get());
  std::map<int, zvmaf::media::Muxer::Stream*> handles = AddStreams(muxer, *samples_);
  MuxAll(muxer, *samples_, handles);
  const size_t before = out.bytes.size();
  Muxer::AddStreamParams extra;
  extra.mediaDesc.SetSampleTypeToDataCES()->SetDataType(mp::DATA_TYPE_KLV);
  extra.mediaDesc.SetProgramID(1, 1000, 480);
  ASSERT_EQ(muxer.AddStream(nullptr, extra), zvmaf::STATUS_SUCCESS);
  // The stream goes on in time after the restart.
  MuxAll(muxer, *samples_, handles, 2 * 90000);
  muxer.Close();
  const auto firstRun = TableVersions(out.bytes.substr(0, before));
  const auto restart = TableVersions(out.bytes.substr(before));
  EXPECT_EQ(restart.first, (firstRun.first + 1) % 32);
  EXPECT_EQ(restart.second, (firstRun.second + 1) % 32);
}

// The (stream id, has PTS) pairs of the PES packets that begin on `pid`.
std::set<std::pair<int, bool>> PESHeaders(const std::string& ts, int pid) {
  std::set<std::pair<int, bool>> headers;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const auto* p = reinterpret_cast<const uint8_t*>(ts.data() + at);
    if (p[0] != 0x47 || (p[1] & 0x40) == 0 || (((p[1] & 0x1F) << 8) | p[2]) != pid) continue;
    size_t payload = 4;
    if ((p[3] & 0x20) != 0) payload += 1 + p[4];
    if (payload + 9 > 188 || p[payload] != 0 || p[payload + 1] != 0 || p[payload + 2] != 1) continue;
    headers.insert({p[payload + 3], (p[payload + 7] & 0x80) != 0});
  }
  return headers;
}

// The payloads of the PES packets on `pid`, each behind its header.
std::vector<std::string> PESPayloads(const std::string& ts, int pid) {
  std::vector<std::string> payloads;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const auto* p = reinterpret_cast<const uint8_t*>(ts.data() + at);
    if (p[0] != 0x47 || (((p[1] & 0x1F) << 8) | p[2]) != pid || (p[3] & 0x10) == 0) continue;
    size_t payload = 4;
    if ((p[3] & 0x20) != 0) payload += 1 + p[4];
    if ((p[1] & 0x40) != 0) {
      if (payload + 9 > 188) continue;
      payload += 9 + p[payload + 8];
      payloads.emplace_back();
    }
    if (!payloads.empty() && payload < 188) payloads.back().append(reinterpret_cast<const char*>(p) + payload, 188 - payload);
  }
  return payloads;
}

// The lines of a text, each once, in order.
std::string UniqueLines(const std::string& text) {
  std::set<std::string> seen;
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (seen.insert(line).second) out += line + "\n";
  }
  return out;
}

// KLV of our own (FFmpeg 5.1 cannot make KLV from a data file): synchronous KLV goes in PES
// with stream id 0xFC and a time stamp under PMT stream type 0x15, asynchronous in private
// stream 1 (0xBD) under 0x06; ffprobe reads both as klv and our demuxer as sync and async,
// each unit whole.
TEST(Muxer, WritesSynchronousAndAsynchronousKLV) {
  Collector out;
  zvmaf::SharedPointer<zvmaf::media::Muxer> handle;
  Muxer::OpenParams params = ToCallback(out);
  params.programID.SetPMTPID(480);
  ASSERT_EQ(Muxer::Create(handle, params), zvmaf::STATUS_SUCCESS);
  Muxer& muxer = static_cast<Muxer&>(*handle.Get());
  const int pids[] = {768, 769};
  const int subtypes[] = {mp::DATA_SUBTYPE_KLV_SYNC, mp::DATA_SUBTYPE_KLV_ASYNC};
  for (int i = 0; i < 2; ++i) {
    Muxer::AddStreamParams stream;
    zvmaf::media::DataSampleDesc* data = stream.mediaDesc.SetSampleTypeToDataCES();
    data->SetDataType(mp::DATA_TYPE_KLV);
    data->SetDataSubType(subtypes[i]);
    stream.mediaDesc.SetProgramID(1, pids[i], 480);
    ASSERT_EQ(muxer.AddStream(nullptr, stream), zvmaf::STATUS_SUCCESS);
  }
  // A universal-label key, a BER length and a small value.
  std::string klv("\x06\x0e\x2b\x34\x02\x0b\x01\x01\x0e\x01\x03\x01\x01\x00\x00\x00", 16);
  klv += std::string("\x04\x02\x02\x01\x00", 5);
  for (int n = 0; n < 10; ++n) {
    for (int i = 0; i < 2; ++i) {
      zvmaf::media::Sample::Desc desc;
      zvmaf::media::DataSampleDesc* data = desc.SetSampleTypeToDataCES();
      data->SetDataType(mp::DATA_TYPE_KLV);
      data->SetDataSubType(subtypes[i]);
      desc.SetProgramID(1, pids[i], 480);
      if (i == 0) data->GetTimeStamp()->Set(90000 + 3600 * n, 1, 90000);
      zvmaf::media::MutableSample sample;
      ASSERT_TRUE(sample.NewMediaSample(desc, klv.data(), klv.size(), 16, 64));
      ASSERT_EQ(muxer.MuxStream(Sample(sample)), zvmaf::STATUS_SUCCESS);
    }
  }
  muxer.Close();
  const std::string path = MuxerTempPath("klv.ts");
  { std::ofstream(path, std::ios::binary) << out.bytes; }

  EXPECT_EQ(UniqueLines(Squeeze(Probe("-show_entries stream=codec_name -of csv=p=0 " + path))), "klv\n");
  zvmaf::FFMPEG::PSIParser parser;
  parser.Feed(reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size());
  ASSERT_NE(parser.FindStream(768), nullptr);
  ASSERT_NE(parser.FindStream(769), nullptr);
  EXPECT_EQ(parser.FindStream(768)->streamType, 0x15);
  EXPECT_EQ(parser.FindStream(769)->streamType, 0x06);

  // The PES headers: stream id and whether a PTS is there, per PID.
  EXPECT_EQ(PESHeaders(out.bytes, 768), (std::set<std::pair<int, bool>>{{0xFC, true}}));
  EXPECT_EQ(PESHeaders(out.bytes, 769), (std::set<std::pair<int, bool>>{{0xBD, false}}));

  DeMuxer::OpenParams read;
  std::string bytes = out.bytes;
  size_t position = 0;
  read.readCB = [&](uint8_t* buffer, int64_t size) {
    const int64_t n = std::min<int64_t>(size, static_cast<int64_t>(bytes.size() - position));
    std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(std::max<int64_t>(n, 0)));
    position += static_cast<size_t>(std::max<int64_t>(n, 0));
    return n;
  };
  read.seekCB = [&](int64_t offset, int32_t whence) -> int64_t {
    if (whence != SEEK_SET || offset < 0 || offset > static_cast<int64_t>(bytes.size())) return -1;
    position = static_cast<size_t>(offset);
    return offset;
  };
  zvmaf::SharedPointer<DeMuxer> deMuxer;
  ASSERT_EQ(DeMuxer::Create(deMuxer, read), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
  std::map<int, int> subtypeByPID;
  std::map<int, std::vector<std::string>> unitsByPID;
  Sample sample;
  while (deMuxer->GetBitStream(sample, 1500) == zvmaf::STATUS_SUCCESS) {
    if (sample.IsMediaSample() && sample.IsData()) subtypeByPID[sample.GetPID()] = sample.GetDataSubType();
    if (sample.IsMediaSample() && sample.IsData()) {
      unitsByPID[sample.GetPID()].emplace_back(static_cast<const char*>(sample.GetSampleBuffer()),
                                               sample.GetSampleBufferSize());
    }
  }
  EXPECT_EQ(subtypeByPID, (std::map<int, int>{{768, mp::DATA_SUBTYPE_KLV_SYNC}, {769, mp::DATA_SUBTYPE_KLV_ASYNC}}));
  // Whole units on both: a reader takes the cell header off the synchronous ones.
  const std::vector<std::string> sent(10, klv);
  EXPECT_EQ(unitsByPID, (std::map<int, std::vector<std::string>>{{768, sent}, {769, sent}}));
  std::remove(path.c_str());
}

// Timed ID3 goes to FFmpeg as a data stream: FFmpeg writes it as timed_id3 under PMT
// stream type 0x15, in private stream 1 PES with a time stamp (FFmpeg's choice for ID3,
// whatever stream id we ask for), and our demuxer reads the very tags back.
TEST(Muxer, WritesTimedID3AsTimedMetadata) {
  Collector out;
  zvmaf::SharedPointer<zvmaf::media::Muxer> handle;
  Muxer::OpenParams params = ToCallback(out);
  params.programID.SetPMTPID(480);
  ASSERT_EQ(Muxer::Create(handle, params), zvmaf::STATUS_SUCCESS);
  Muxer& muxer = static_cast<Muxer&>(*handle.Get());
  Muxer::AddStreamParams stream;
  stream.mediaDesc.SetSampleTypeToDataCES()->SetDataType(mp::DATA_TYPE_ID3);
  stream.mediaDesc.SetProgramID(1, 768, 480);
  ASSERT_EQ(muxer.AddStream(nullptr, stream), zvmaf::STATUS_SUCCESS);
  std::vector<std::string> tags;
  for (int n = 0; n < 10; ++n) {
    // An ID3v2.4 tag with one TXXX frame whose text carries the tag's number.
    const std::string text = std::string("\x03", 1) + "n" + std::string(1, '\0') + std::to_string(n);
    std::string frame = "TXXX" + std::string("\0\0\0", 3) + static_cast<char>(text.size()) + std::string(2, '\0') + text;
    tags.push_back("ID3" + std::string("\x04\0\0\0\0\0", 6) + static_cast<char>(frame.size()) + frame);
    zvmaf::media::Sample::Desc desc;
    desc.SetSampleTypeToDataCES()->SetDataType(mp::DATA_TYPE_ID3);
    desc.GetDataSampleDesc()->GetTimeStamp()->Set(90000 + 3600 * n, 1, 90000);
    desc.SetProgramID(1, 768, 480);
    zvmaf::media::MutableSample sample;
    ASSERT_TRUE(sample.NewMediaSample(desc, tags.back().data(), tags.back().size(), 16, 64));
    ASSERT_EQ(muxer.MuxStream(Sample(sample)), zvmaf::STATUS_SUCCESS);
  }
  muxer.Close();
  const std::string path = MuxerTempPath("id3.ts");
  { std::ofstream(path, std::ios::binary) << out.bytes; }
  EXPECT_EQ(UniqueLines(Squeeze(Probe("-show_entries stream=codec_name -of csv=p=0 " + path))), "timed_id3\n");
  std::remove(path.c_str());
  zvmaf::FFMPEG::PSIParser parser;
  parser.Feed(reinterpret_cast<const uint8_t*>(out.bytes.data()), out.bytes.size());
  ASSERT_NE(parser.FindStream(768), nullptr);
  EXPECT_EQ(parser.FindStream(768)->streamType, 0x15);
  EXPECT_EQ(PESHeaders(out.bytes, 768), (std::set<std::pair<int, bool>>{{0xBD, true}}));

  // FFmpeg 5.1's demuxer takes five bytes off every PES of stream type 0x15 (the cell header of
  // metadata access units), which FFmpeg's muxer does not write for ID3: the tags are checked
  // where they travel, in the PES payloads.
  EXPECT_EQ(PESPayloads(out.bytes, 768), tags);
}

TEST(MuxerOptions, RTPOutputKeepsTheProtocolKeysAndTurnsFECIntoAnOption) {
  struct Case {
    const char* url;
    const char* fec;  // null: no "fec" entry
    const char* rebuilt;
  } cases[] = {
      {"rtp://127.0.0.1:5000?fecl=10&fecd=5&localport=6000&foo=1", "prompeg=l=10:d=5",
       "rtp://127.0.0.1:5000?localrtpport=6000"},
      {"rtp://127.0.0.1:5000?fecl=5", "prompeg=l=5", "rtp://127.0.0.1:5000"},
      {"rtp://127.0.0.1:5000?fecl=3&fecd=10", "prompeg=d=10", "rtp://127.0.0.1:5000"},
      {"rtp://127.0.0.1:5000?fec=mpeg", "prompeg", "rtp://127.0.0.1:5000"},
      {"rtp://127.0.0.1:5000?fec=", "prompeg", "rtp://127.0.0.1:5000"},
      {"rtp://127.0.0.1:5000?fec=foo&buffer_size=9&ttl=4", nullptr, "rtp://127.0.0.1:5000?ttl=4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    zvmaf::proto::ParsedURI parsed;
    ASSERT_TRUE(zvmaf::URI::Parse(&parsed, c.url));
    std::string url = c.url;
    zvmaf::FFMPEG::OptionList options;
    zvmaf::FFMPEG::ApplyRTPOutputURL(parsed, url, options, {});
    const std::string* fec = zvmaf::FFMPEG::FindOption(options, "fec");
    if (c.fec == nullptr) {
      EXPECT_EQ(fec, nullptr);
    } else {
      ASSERT_NE(fec, nullptr);
      EXPECT_EQ(*fec, c.fec);
    }
    EXPECT_EQ(url, c.rebuilt);
  }
}

TEST(MuxerOptions, HLSAndDASHValues) {
  using zvmaf::FFMPEG::FindOption;
  struct Case {
    uint32_t strategy;
    int64_t maxSize;
    uint32_t playList;
    int64_t listSize;
    const char* hlsTime;
    const char* segmentSize;
    const char* listText;
  } cases[] = {
      {'TARG', 6000, 'LIVE', 5, "6.000", "0", "5"},
      {'SIZE', 0, 'LIVE', -1, "0.0", "1000000", "0"},
      {'TARG', 0, 'VOD\0', 5, "2.000", "0", "0"},
      {'XXXX', 0, 'XXXX', 3, "2.000", "0", "3"},
  };
  for (const Case& c : cases) {
    zvmaf::media::Muxer::HLSConfig config;
    config.segmentStrategy = c.strategy;
    config.segmentMaxSize = c.maxSize;
    config.playListType = c.playList;
    config.playListMaxNumSegments = c.listSize;
    zvmaf::FFMPEG::OptionList options;
    zvmaf::FFMPEG::BuildHLSOptions(config, "mpegts_copyts=1", options);
    EXPECT_EQ(*FindOption(options, "hls_time"), c.hlsTime);
    EXPECT_EQ(*FindOption(options, "hls_segment_size"), c.segmentSize);
    EXPECT_EQ(*FindOption(options, "hls_list_size"), c.listText);
    EXPECT_EQ(*FindOption(options, "hls_ts_options"), "mpegts_copyts=1");
    // Unknown codes are stored back as the defaults they were handled as.
    EXPECT_TRUE(config.segmentStrategy == 'TARG' || config.segmentStrategy == 'SIZE');
    EXPECT_TRUE(config.playListType == 'LIVE' || config.playListType == 'VOD\0');
  }
  zvmaf::media::Muxer::HLSConfig fmp4;
  fmp4.segmentFormat = 'FM@4';
  zvmaf::FFMPEG::OptionList options;
  const auto effects = zvmaf::FFMPEG::BuildHLSOptions(fmp4, "mpegts_copyts=1", options);
  EXPECT_EQ(FindOption(options, "hls_ts_options"), nullptr);
  EXPECT_TRUE(effects.dataStreamsUnsupported);

  zvmaf::media::Muxer::DASHConfig dash;
  dash.segmentDurationMS = 0;
  dash.segmentDeleteThreshold = 0;
  zvmaf::FFMPEG::OptionList dashOptions;
  zvmaf::FFMPEG::BuildDASHOptions(dash, dashOptions);
  EXPECT_EQ(*FindOption(dashOptions, "seg_duration"), "2.000");
  EXPECT_EQ(*FindOption(dashOptions, "extra_window_size"), "0");
}

// An HLS output whose target segment length is 6 s says so in its playlist.
TEST(Muxer, HLSTargetDurationFollowsTheSegmentLength) {
  const std::string dir = MuxerTempPath("hls");
  ASSERT_EQ(zvmaf_test::RunCommand("mkdir -p " + dir).exitCode, 0);
  // Long enough for a 6-second segment.
  const std::string clip = dir + "/clip.ts";
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=10 -t 13 -c:v mpeg2video "
                                   "-g 10 -f mpegts " + clip).exitCode, 0);
  const std::vector<Sample> samples = Demux(clip);
  Muxer::OpenParams params;
  params.url = dir + "/index.m3u8";
  params.hlsConfig.segmentMaxSize = 6000;
  zvmaf::SharedPointer<zvmaf::media::Muxer> muxer;
  ASSERT_EQ(Muxer::Create(muxer, params), zvmaf::STATUS_SUCCESS);
  Remux(static_cast<Muxer&>(*muxer.Get()), samples);
  muxer->Close();
  const std::string playlist = ReadMuxedFile(dir + "/index.m3u8");
  EXPECT_NE(playlist.find("#EXT-X-TARGETDURATION:6\n"), std::string::npos) << playlist;
  zvmaf_test::RunCommand("rm -rf " + dir);
}

int BoundUDPSocket(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

int CountDatagrams(int fd) {
  int count = 0;
  char buffer[2048];
  while (::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) ++count;
  return count;
}

// Pro-MPEG FEC reaches FFmpeg's rtp protocol as its "fec" option: the media on P, column FEC
// on P+2 and row FEC on P+4, sent from the local port asked for.
TEST_F(MuxerTS, RTPWithProMPEGFECSendsMediaAndBothFECPorts) {
  int port = 0;
  int sockets[3] = {-1, -1, -1};
  for (int attempt = 0; attempt < 20 && sockets[2] < 0; ++attempt) {
    port = 20000 + (::getpid() * 7 + attempt * 16) % 20000;
    port &= ~1;
    for (int& fd : sockets) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    sockets[0] = BoundUDPSocket(port);
    sockets[1] = sockets[0] >= 0 ? BoundUDPSocket(port + 2) : -1;
    sockets[2] = sockets[1] >= 0 ? BoundUDPSocket(port + 4) : -1;
  }
  ASSERT_GE(sockets[2], 0);
  Muxer::OpenParams params;
  params.url = "rtp://127.0.0.1:" + std::to_string(port) + "?fecl=10&fecd=5&localport=" + std::to_string(port + 10) +
               "&foo=1";
  zvmaf::SharedPointer<zvmaf::media::Muxer> muxer;
  ASSERT_EQ(Muxer::Create(muxer, params), zvmaf::STATUS_SUCCESS);
  // Column FEC needs 50 media packets: the clip goes out three times, on in time.
  Muxer& rtp = static_cast<Muxer&>(*muxer.Get());
  std::map<int, zvmaf::media::Muxer::Stream*> handles = AddStreams(rtp, *samples_);
  for (int run = 0; run < 3; ++run) MuxAll(rtp, *samples_, handles, run * 90000);
  muxer->Close();
  ::usleep(100000);
  EXPECT_GT(CountDatagrams(sockets[0]), 10);
  EXPECT_GT(CountDatagrams(sockets[1]), 0);
  EXPECT_GT(CountDatagrams(sockets[2]), 0);
  for (int fd : sockets) ::close(fd);
}

TEST(Muxer, RefusesOutputsItCannotMake) {
  zvmaf::SharedPointer<zvmaf::media::Muxer> muxer;
  Muxer::OpenParams none;
  EXPECT_EQ(Muxer::Create(muxer, none), zvmaf::STATUS_INVALID_PARAMETERS);
  Collector out;
  Muxer::OpenParams guess = ToCallback(out);
  guess.streamType = 0;
  guess.url = "  ";
  EXPECT_EQ(Muxer::Create(muxer, guess), zvmaf::STATUS_UNSUPPORTED_MEDIA_TYPE);
  Muxer::OpenParams ts = ToCallback(out);
  ASSERT_EQ(Muxer::Create(muxer, ts), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(static_cast<Muxer&>(*muxer.Get()).Flush(), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(muxer->Start(), zvmaf::STATUS_UNINITIALIZED);
  muxer->Close();
  EXPECT_EQ(muxer->Start(), zvmaf::STATUS_UNOPENED);
}

// FFmpeg never sees an address of the engine's own transports, plain or inside a compound
// scheme: the muxer refuses it itself at its open, with the address masked.
TEST(Muxer, RefusesTheEnginesOwnTransportsBeforeFFmpegSeesThem) {
  for (const char* url : {"srt://127.0.0.1:9?mode=caller&passphrase=topsecret123", "SRT://127.0.0.1:9",
                          "rist://127.0.0.1:9", "qvtp://127.0.0.1:9", "crypto+srt://127.0.0.1:9"}) {
    SCOPED_TRACE(url);
    Muxer::OpenParams params;
    params.streamType = mp::STREAM_TYPE_MPEG2TS;
    params.url = url;
    zvmaf::SharedPointer<zvmaf::media::Muxer> muxer;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Muxer::Create(muxer, params), zvmaf::STATUS_NOT_FOUND);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find("Is Written By The Engine's Own Writer Only."), std::string::npos) << lines;
    EXPECT_EQ(lines.find("topsecret123"), std::string::npos) << lines;
  }
}

// An output that cannot be opened (nobody listens) is tried once: the samples after the
// first fail at once, without a new connection or new lines of their own.
TEST_F(MuxerTS, AnOutputThatCannotBeOpenedIsTriedOnce) {
  const int refusing = ::socket(AF_INET, SOCK_STREAM, 0);  // bound, not listening
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
  Muxer::OpenParams params;
  params.streamType = mp::STREAM_TYPE_MPEG2TS;
  params.url = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  zvmaf::SharedPointer<zvmaf::media::Muxer> muxer;
  ASSERT_EQ(Muxer::Create(muxer, params), zvmaf::STATUS_SUCCESS);
  auto& ffmpegMuxer = static_cast<Muxer&>(*muxer.Get());
  std::map<int, zvmaf::media::Muxer::Stream*> handles = AddStreams(ffmpegMuxer, *samples_);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int failed = 0;
  for (const Sample& sample : *samples_) {
    if (!sample.IsMediaSample()) continue;
    failed += ffmpegMuxer.MuxStream(handles[sample.GetPID()], sample) == zvmaf::STATUS_ERROR ? 1 : 0;
  }
  const std::string lines = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  ::close(refusing);
  EXPECT_GT(failed, 10);
  const auto count = [&lines](const std::string& what) {
    size_t n = 0;
    for (size_t at = lines.find(what); at != std::string::npos; at = lines.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Opening Output AVIO"), 1u) << lines;
  EXPECT_EQ(count("Error Starting Muxer Output."), 1u) << lines;
  EXPECT_EQ(ffmpegMuxer.Start(), zvmaf::STATUS_ERROR);
}

}  // namespace
