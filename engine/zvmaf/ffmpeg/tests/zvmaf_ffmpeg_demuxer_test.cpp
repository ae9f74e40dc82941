// The FFmpeg demuxer against clips ffmpeg made: what it pulls or pushes is held against what
// ffprobe shows of the same file (programs, PIDs, packets), and the stream types against the
// PMT bytes. Also its life cycle: end of stream, unopenable inputs, stop and start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "iostats/zvmaf_iostats.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/io/zvmaf_cbuffer_reader.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_psi.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/media/zvmaf_media_input_break.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf_await.h"
#include "zvmaf_command.h"
#include "zvmaf_files.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_ts_captures.h"
#include "zvmaf_threads.h"

namespace {

using zvmaf::FFMPEG::DeMuxer;
using zvmaf::media::Sample;

using zvmaf_test::ReadFile;

std::string TempPath(const std::string& name) {
  return "/tmp/zvmaf_demuxer_" + std::to_string(::getpid()) + "_" + name;
}

// Serves a byte string to the demuxer's read and seek callbacks, as a file reader would.
struct MemorySource {
  explicit MemorySource(std::string b) : bytes(std::move(b)) {}
  int64_t Read(uint8_t* buffer, int64_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    // From pauseFrom on, each read waits, as a network that hands out the bytes slowly.
    if (position >= pauseFrom) std::this_thread::sleep_for(pause);
    const int64_t n = std::min<int64_t>(size, static_cast<int64_t>(bytes.size() - position));
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
    position += static_cast<size_t>(n);
    served += static_cast<size_t>(n);
    return n;
  }
  int64_t Seek(int64_t offset, int32_t whence) {
    std::lock_guard<std::mutex> lock(mutex);
    const int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(position)
                         : whence == SEEK_END ? static_cast<int64_t>(bytes.size()) : 0;
    if (whence > SEEK_END || base + offset < 0 || base + offset > static_cast<int64_t>(bytes.size())) return -1;
    position = static_cast<size_t>(base + offset);
    return base + offset;
  }
  std::string bytes;
  size_t position = 0;
  size_t served = 0;  // read again after a seek back counts again
  size_t pauseFrom = std::string::npos;
  std::chrono::milliseconds pause{0};
  std::mutex mutex;
};

DeMuxer::OpenParams FromMemory(MemorySource& source) {
  DeMuxer::OpenParams params;
  params.readCB = [&source](uint8_t* buffer, int64_t size) { return source.Read(buffer, size); };
  params.seekCB = [&source](int64_t offset, int32_t whence) { return source.Seek(offset, whence); };
  return params;
}

DeMuxer::OpenParams FromURL(const std::string& url) {
  DeMuxer::OpenParams params;
  params.url = url;
  return params;
}

// An engine reader over a byte string that cannot seek, as a live input's cannot; it may fail
// one read, at a given offset, with a given status, and serve the rest afterwards.
class BytesReader : public zvmaf::Reader {
 public:
  explicit BytesReader(std::string bytes, size_t failAt = std::string::npos,
                       zvmaf::Status failure = zvmaf::STATUS_SUCCESS)
      : bytes_(std::move(bytes)), failAt_(failAt), failure_(failure) {}
  int GetType() override { return TYPE_FILE; }
  zvmaf::Status Start() override { return zvmaf::STATUS_SUCCESS; }
  zvmaf::Status Pause() override { return zvmaf::STATUS_SUCCESS; }
  zvmaf::Status UnPause() override { return zvmaf::STATUS_SUCCESS; }
  int64_t Read(void* buffer, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_ && position_ >= failAt_) {
      failed_ = true;
      status_ = failure_;
      return -1;
    }
    const size_t limit = failed_ ? bytes_.size() : std::min(bytes_.size(), failAt_);
    const size_t n = std::min(size, limit - position_);
    if (n == 0) {
      status_ = zvmaf::STATUS_EOS;
      return -1;
    }
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    status_ = zvmaf::STATUS_SUCCESS;
    return static_cast<int64_t>(n);
  }
  const OutputHandle* Read() override { return nullptr; }
  zvmaf::Status ReadNonBlocking(const OutputHandle** handle) override {
    *handle = nullptr;
    return zvmaf::STATUS_ERROR;
  }
  zvmaf::Status GetStatus() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }
  int64_t Seek(int64_t, int) override { return -1; }
  zvmaf::Status Close() override { return zvmaf::STATUS_SUCCESS; }

 private:
  std::mutex mutex_;
  std::string bytes_;
  size_t position_ = 0;
  size_t failAt_;
  zvmaf::Status failure_;
  bool failed_ = false;
  zvmaf::Status status_ = zvmaf::STATUS_SUCCESS;
};

// Every sample up to the first status other than 0, which is returned.
zvmaf::Status PullAll(DeMuxer& deMuxer, std::vector<Sample>& samples, int64_t timeOutMS = 1500,
                      std::chrono::milliseconds between = {}) {
  for (int guard = 0; guard < 100000; ++guard) {
    if (guard > 0) std::this_thread::sleep_for(between);
    Sample sample;
    const zvmaf::Status status = deMuxer.GetBitStream(sample, timeOutMS);
    if (status != zvmaf::STATUS_SUCCESS) return status;
    samples.push_back(sample);
  }
  return zvmaf::STATUS_ERROR;
}

// "size|pts|dts|K" per packet, by PID, as ffprobe shows the file (one run per file).
std::map<int, std::vector<std::string>> ProbePackets(const std::string& path) {
  static std::map<std::string, std::map<int, std::vector<std::string>>> cache;
  if (cache.count(path) != 0) return cache[path];
  const zvmaf_test::CommandResult probe = zvmaf_test::RunCommand(
      "ffprobe -v error -show_entries stream=index,id:packet=stream_index,pts,dts,size,flags -of flat " + path);
  std::map<int, int> pidOfIndex;
  std::map<int, std::map<std::string, std::string>> fields;  // by packet number
  const std::regex stream("^streams\\.stream\\.(\\d+)\\.id=\"0x([0-9a-fA-F]+)\"");
  const std::regex packet("^packets\\.packet\\.(\\d+)\\.(\\w+)=\"?([^\"]*)\"?");
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, stream)) {
      pidOfIndex[std::stoi(m[1])] = std::stoi(m[2], nullptr, 16);
    } else if (std::regex_search(line, m, packet)) {
      fields[std::stoi(m[1])][m[2]] = m[3];
    }
  }
  std::map<int, std::vector<std::string>> packets;
  for (auto& entry : fields) {
    auto& f = entry.second;
    const std::string key = f["flags"].find('K') != std::string::npos ? "K" : "";
    packets[pidOfIndex[std::stoi(f["stream_index"])]].push_back(f["size"] + "|" + f["pts"] + "|" + f["dts"] + "|" + key);
  }
  cache[path] = packets;
  return packets;
}

std::string Stamp(bool valid, const zvmaf::TimeStamp& stamp) {
  return valid ? std::to_string(stamp.GetValue()) : "N/A";
}

// The same rows from our samples: video carries pts and dts, the other kinds one stamp.
std::map<int, std::vector<std::string>> SamplePackets(const std::vector<Sample>& samples) {
  std::map<int, std::vector<std::string>> packets;
  for (const Sample& sample : samples) {
    if (!sample.IsMediaSample()) continue;
    zvmaf::TimeStamp pts, dts;
    const bool hasPTS = sample.GetPresentationTimeStamp(pts) && pts.IsValid();
    std::string row = std::to_string(sample.GetSampleBufferSize()) + "|" + Stamp(hasPTS, pts) + "|";
    if (sample.IsVideo()) {
      const bool hasDTS = sample.GetDecodeTimeStamp(dts) && dts.IsValid();
      row += Stamp(hasDTS, dts) + "|" + (sample.GetVideoSampleDesc()->GetKeyFrame() ? "K" : "");
    } else {
      // Audio of a transport stream: every frame a key frame, dts equal to pts.
      row += Stamp(hasPTS, pts) + "|K";
    }
    packets[sample.GetPID()].push_back(row);
  }
  return packets;
}

struct ProgramRow {
  int number, pmtPID, pcrPID;
  std::vector<int> pids;
  std::vector<int> types;
  bool operator==(const ProgramRow& o) const {
    return number == o.number && pmtPID == o.pmtPID && pcrPID == o.pcrPID && pids == o.pids && types == o.types;
  }
};

std::ostream& operator<<(std::ostream& os, const ProgramRow& r) {
  os << r.number << "/" << r.pmtPID << "/" << r.pcrPID << " pids";
  for (int p : r.pids) os << " " << p;
  os << " types";
  for (int t : r.types) os << " " << t;
  return os;
}

// The programs as the file's own PMTs carry them (our parser, itself held against tshark).
std::vector<ProgramRow> TablesOf(const std::string& bytes) {
  zvmaf::FFMPEG::PSIParser parser;
  parser.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<ProgramRow> rows;
  for (const auto& entry : parser.GetProgramMaps()) {
    ProgramRow row{entry.first, entry.second.pmtPID, entry.second.pcrPID, {}, {}};
    for (const auto& s : entry.second.streams) {
      row.pids.push_back(s.pid);
      row.types.push_back(s.streamType);
    }
    rows.push_back(row);
  }
  return rows;
}

// The programs as the demuxer reported them: the PAT's entries and the PMTs that follow.
std::vector<ProgramRow> TablesOf(const std::vector<Sample>& samples) {
  std::vector<ProgramRow> rows;
  for (const Sample& sample : samples) {
    if (!sample.IsPMT()) continue;
    const zvmaf::media::proto::PMT& pmt = sample.GetPMT()->GetProtobufMessage();
    ProgramRow row{pmt.program_number(), pmt.pmt_program_id(), pmt.pcr_program_id(), {}, {}};
    for (const auto& s : pmt.pmt_stream()) {
      row.pids.push_back(s.stream_desc().program_id().program_id());
      row.types.push_back(s.ts_stream_descriptor().stream_type());
    }
    rows.push_back(row);
  }
  return rows;
}

class DeMuxerTSClips : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string base =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 ";
    const zvmaf_test::CommandResult two = zvmaf_test::RunCommand(
        base + "-map 0:v -map 1:a -map 0:v -map 1:a -c:v:0 libx264 -c:a:0 mp2 -c:v:1 mpeg2video -c:a:1 ac3 "
               "-program title=A:st=0:st=1 -program title=B:st=2:st=3 -mpegts_pmt_start_pid 480 "
               "-mpegts_start_pid 768 -f mpegts " + twoPrograms_);
    ASSERT_EQ(two.exitCode, 0);
    const zvmaf_test::CommandResult hevc = zvmaf_test::RunCommand(
        base + "-c:v libx265 -x265-params log-level=none -c:a aac -mpegts_pmt_start_pid 480 -mpegts_start_pid 768 "
               "-f mpegts " + hevcAAC_);
    ASSERT_EQ(hevc.exitCode, 0);
  }
  static void TearDownTestSuite() {
    std::remove(twoPrograms_.c_str());
    std::remove(hevcAAC_.c_str());
  }
  static inline const std::string twoPrograms_ = TempPath("two.ts");
  static inline const std::string hevcAAC_ = TempPath("hevc.ts");
};

// Pulled through the read callback and through FFmpeg's own file protocol: PSI first, with
// the file's program tables, then the very packets ffprobe lists, per stream in order. Also
// through a reader that cannot seek with the stream guess of the router's live inputs, which
// ends once the sound's first frame is decoded: the frames FFmpeg split from the sound's first
// packet before that keep their stamps.
TEST_F(DeMuxerTSClips, PullsPSIThenEveryPacketAsFFprobeShowsThem) {
  enum class Way { kReadCallback, kURL, kLiveReader };
  for (const std::string& path : {twoPrograms_, hevcAAC_}) {
    const std::string bytes = ReadFile(path);
    MemorySource source(bytes);
    for (const Way way : {Way::kReadCallback, Way::kURL, Way::kLiveReader}) {
      SCOPED_TRACE(path + (way == Way::kReadCallback ? " by read callback"
                           : way == Way::kURL        ? " by URL"
                                                     : " by a live reader, the guess ended early"));
      DeMuxer::OpenParams params = way == Way::kURL ? FromURL(path) : FromMemory(source);
      if (way == Way::kLiveReader) {
        params = DeMuxer::OpenParams();
        params.zvReader.reset(new BytesReader(bytes));
        params.streamType = zvmaf::media::proto::STREAM_TYPE_MPEG2TS;
        params.endProbeOnceStreamsAreKnown = true;
      }
      zvmaf::SharedPointer<DeMuxer> deMuxer;
      ASSERT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_SUCCESS);
      ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
      std::vector<Sample> samples;
      EXPECT_EQ(PullAll(*deMuxer, samples), zvmaf::STATUS_EOS);
      ASSERT_GT(samples.size(), 3u);

      // The PAT, then one PMT per program, then media.
      ASSERT_TRUE(samples[0].IsPAT());
      const std::vector<ProgramRow> fileTables = TablesOf(bytes);
      const zvmaf::media::PAT* pat = samples[0].GetPAT();
      ASSERT_EQ(pat->GetNumPrograms(), static_cast<int>(fileTables.size()));
      for (size_t i = 0; i < fileTables.size(); ++i) {
        EXPECT_EQ(pat->GetProgramNumber(static_cast<int>(i)), fileTables[i].number);
        EXPECT_EQ(pat->GetPMTProgramID(static_cast<int>(i)), fileTables[i].pmtPID);
        EXPECT_TRUE(samples[1 + i].IsPMT());
      }
      EXPECT_TRUE(samples[1 + fileTables.size()].IsMediaSample());
      // Also when FFmpeg opens the file itself, its bytes pass our table parser: the PMTs
      // carry the stream types the file has.
      std::vector<ProgramRow> ours = TablesOf(samples);
      ours.resize(fileTables.size());
      EXPECT_EQ(ours, fileTables);
      EXPECT_EQ(SamplePackets(samples), ProbePackets(path));
      source.position = 0;
    }
  }
}

TEST_F(DeMuxerTSClips, PushesEverySampleThenEndOfStream) {
  std::mutex mutex;
  std::vector<Sample> samples;
  std::vector<int32_t> statuses;
  DeMuxer::OpenParams params = FromURL(twoPrograms_);
  params.outputCB = [&](const Sample& sample, int32_t status) {
    std::lock_guard<std::mutex> lock(mutex);
    if (sample.GetKind() != 0) samples.push_back(sample);
    statuses.push_back(status);
  };
  zvmaf::SharedPointer<DeMuxer> deMuxer;
  ASSERT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_SUCCESS);
  Sample pulled;
  ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(deMuxer->GetBitStream(pulled, 0), zvmaf::STATUS_OPERATION_NOT_PERMITTED);
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!statuses.empty() && statuses.back() != 0) break;
    }
    ::usleep(10000);
  }
  deMuxer->Close();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), zvmaf::STATUS_EOS);
  EXPECT_EQ(statuses.size(), samples.size() + 1);
  EXPECT_TRUE(samples.front().IsPAT());
  EXPECT_EQ(SamplePackets(samples), ProbePackets(twoPrograms_));
}

// End of stream stays until a new Start, which reads on (and ends again at once); a Stop,
// Flush and Start in the middle resumes where the stream stood, the waiting sample kept.
TEST_F(DeMuxerTSClips, EndOfStreamAndStopFlushStartResume) {
  const std::string bytes = ReadFile(twoPrograms_);
  MemorySource source(bytes);
  zvmaf::SharedPointer<DeMuxer> deMuxer;
  ASSERT_EQ(DeMuxer::Create(deMuxer, FromMemory(source)), zvmaf::STATUS_SUCCESS);
  Sample sample;
  EXPECT_EQ(deMuxer->GetBitStream(sample, 0), zvmaf::STATUS_INVALID_STATE);
  ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
  std::vector<Sample> first;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(deMuxer->GetBitStream(sample, 1500), zvmaf::STATUS_SUCCESS);
    first.push_back(sample);
  }
  ASSERT_EQ(deMuxer->Stop(), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(deMuxer->Flush(), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
  std::vector<Sample> rest;
  EXPECT_EQ(PullAll(*deMuxer, rest), zvmaf::STATUS_EOS);
  EXPECT_EQ(deMuxer->GetBitStream(sample, 0), zvmaf::STATUS_EOS);
  EXPECT_EQ(deMuxer->GetBitStream(sample, 1500), zvmaf::STATUS_EOS);
  EXPECT_FALSE(sample.HasObject());
  // Past the stopped point nothing was lost but what FFmpeg had buffered: the flush drops it.
  const std::map<int, std::vector<std::string>> all = ProbePackets(twoPrograms_);
  size_t total = 0;
  for (const auto& entry : all) total += entry.second.size();
  std::vector<Sample> both = first;
  both.insert(both.end(), rest.begin(), rest.end());
  size_t media = 0;
  for (const Sample& s : both) media += s.IsMediaSample() ? 1 : 0;
  EXPECT_LE(media, total);
  EXPECT_GT(media, total / 2);

  ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(deMuxer->GetBitStream(sample, 1500), zvmaf::STATUS_EOS);
}

// A caller slower than the worker: with a read-ahead of one the worker is woken by every take
// to read the next sample; with a read-ahead it fills it, then sleeps until half of it has
// been taken. Each sample is taken only once the worker is asleep, and every one still comes,
// in the file's order, either way.
TEST_F(DeMuxerTSClips, AWorkerReadingAheadIsWokenOncePerManySamplesTaken) {
  const std::string bytes = ReadFile(twoPrograms_);
  for (const int32_t readAhead : {1, 32}) {
    SCOPED_TRACE(readAhead);
    MemorySource source(bytes);
    DeMuxer::OpenParams params = FromMemory(source);
    params.readAheadSamples = readAhead;
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    ASSERT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
    const char* worker = "FFMPEGDeMuxer";
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return zvmaf_test::ThreadsAsleep(worker); }));
    const uint64_t before = zvmaf_test::VoluntarySwitches(worker);
    std::vector<Sample> samples;
    Sample sample;
    zvmaf::Status status = zvmaf::STATUS_SUCCESS;
    for (int i = 0; i < 100000 && (status = deMuxer->GetBitStream(sample, 1500)) == zvmaf::STATUS_SUCCESS; ++i) {
      samples.push_back(sample);
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return zvmaf_test::ThreadsAsleep(worker); }));
    }
    const uint64_t switches = zvmaf_test::VoluntarySwitches(worker) - before;
    EXPECT_EQ(status, zvmaf::STATUS_EOS);
    std::printf("read-ahead %d: %llu switches of the worker for %zu samples\n", readAhead,
                static_cast<unsigned long long>(switches), samples.size());
    ASSERT_GT(samples.size(), 100u);
    if (readAhead == 1) {
      EXPECT_GE(switches, samples.size() / 2);
    } else {
      EXPECT_LE(switches, samples.size() / 4);
    }
    EXPECT_EQ(SamplePackets(samples), ProbePackets(twoPrograms_));
  }
}

// A file whose tables drop a stream and list it again (the fuzz target made it, 8,709 bytes):
// the flush at the table that drops the stream had FFmpeg go back over the file and meet that
// table again, and flush there again, without end, handing out the same first picture each
// time (100,000 samples in a minute, as far as the test would take them).
TEST(DeMuxer, AFileWhoseTablesDropAStreamAndListItAgainIsReadToItsEndOnce) {
  MemorySource source(ReadFile(ZVMAF_DEMUXER_SEEDS "/tables_drop_and_list_again"));
  ASSERT_EQ(source.bytes.size(), 8709u);
  DeMuxer::OpenParams params = FromMemory(source);
  params.streamType = zvmaf::media::proto::STREAM_TYPE_MPEG2TS;
  params.probeSize = 32768;
  params.analyzeDuration = 1;
  zvmaf::SharedPointer<DeMuxer> deMuxer;
  ASSERT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
  zvmaf::media::Sample sample;
  int samples = 0;
  zvmaf::Status status = zvmaf::STATUS_SUCCESS;
  while (samples < 10000 && (status = deMuxer->GetBitStream(sample, 2000)) == zvmaf::STATUS_SUCCESS) ++samples;
  deMuxer->Close();
  std::printf("%d samples, %zu bytes served of %zu\n", samples, source.served, source.bytes.size());
  EXPECT_EQ(status, zvmaf::STATUS_EOS);
  EXPECT_LT(samples, 100);
  EXPECT_LT(source.served, 40 * source.bytes.size());
}

TEST(DeMuxer, RefusesMissingInputsAndAnswersUnopenedWhenClosed) {
  zvmaf::SharedPointer<DeMuxer> deMuxer;
  EXPECT_EQ(DeMuxer::Create(deMuxer, DeMuxer::OpenParams()), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_FALSE(deMuxer.HasObject());

  ASSERT_EQ(DeMuxer::Create(deMuxer, FromURL(TempPath("missing.ts"))), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(deMuxer->Start(), zvmaf::STATUS_IO_ERROR);
  // The input failed: the demuxer answers as not open until it is closed or opened again.
  EXPECT_EQ(deMuxer->Start(), zvmaf::STATUS_UNOPENED);
  Sample sample;
  EXPECT_EQ(deMuxer->GetBitStream(sample, 0), zvmaf::STATUS_INVALID_STATE);

  EXPECT_EQ(deMuxer->Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(deMuxer->Start(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(deMuxer->Stop(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(deMuxer->Flush(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(deMuxer->SetTimePosition(0), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(deMuxer->GetBitStream(sample, 0), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(deMuxer->GetSourceKind(), 0);
  EXPECT_EQ(deMuxer->Close(), zvmaf::STATUS_SUCCESS);
}

// An srtp address naming no suite we know is refused before FFmpeg sees it.
TEST(DeMuxer, RefusesAnUnknownSRTPMode) {
  zvmaf::SharedPointer<DeMuxer> deMuxer;
  ASSERT_EQ(DeMuxer::Create(deMuxer, FromURL("srtp://127.0.0.1:9?mode=4")), zvmaf::STATUS_SUCCESS);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(deMuxer->Start(), zvmaf::STATUS_ERROR);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("Error 'Invalid SRTP Encryption Mode.' Processing SRTP URI"), std::string::npos) << lines;
}

// Which addresses only the engine's own readers serve: their schemes, and rtp with our
// reader's FEC key, which FFmpeg's rtp input would open and read without the FEC. Plain rtp,
// and the FEC key on any other scheme, stay FFmpeg's.
TEST(DeMuxer, TellsTheAddressesOnlyTheEnginesReadersServe) {
  const struct {
    const char* url;
    bool engineOnly;
  } cases[] = {
      {"srt://127.0.0.1:9", true},
      {" RIST://127.0.0.1:9", true},
      {"crypto+qvtp://127.0.0.1:9", true},
      {"rtp://127.0.0.1:9?fec=prompeg", true},
      {"RTP://127.0.0.1:9?ttl=4&FEC", true},
      {"rtp://:9?fecmode=1", true},
      {"rtp://127.0.0.1:9", false},
      {"rtp://127.0.0.1:9?ttl=4&delay=500", false},
      {"srtp://127.0.0.1:9?fec=prompeg", false},
      {"udp://127.0.0.1:9?fec=prompeg", false},
      {"/tmp/rtp.ts", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DeMuxer::IsEngineOnlyURL(c.url), c.engineOnly) << c.url;
}

// FFmpeg never sees an address of the engine's own transports: the demuxer refuses it
// itself, with the address masked; FFmpeg's own open (its error line) never comes.
TEST(DeMuxer, RefusesTheEnginesOwnTransportsBeforeFFmpegSeesThem) {
  for (const char* url : {"srt://127.0.0.1:9?mode=caller&passphrase=topsecret123", "SRT://127.0.0.1:9",
                          " rist://127.0.0.1:9", "qvtp://127.0.0.1:9", "crypto+srt://127.0.0.1:9",
                          "rtp://127.0.0.1:9?fec=prompeg&passphrase=topsecret123"}) {
    SCOPED_TRACE(url);
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    DeMuxer::OpenParams params = FromURL(url);
    params.streamType = zvmaf::media::proto::STREAM_TYPE_MPEG2TS;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_NOT_FOUND);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(deMuxer.HasObject());
    EXPECT_NE(lines.find("Is Read By The Engine's Own Reader Only."), std::string::npos) << lines;
    EXPECT_EQ(lines.find("topsecret123"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("' Opening URL '"), std::string::npos) << "FFmpeg opened it: " << lines;
  }
}

}  // namespace

namespace {

// MP4 keeps H.264 in length-prefixed form and AAC raw: the engine's decoders get Annex B
// video and ADTS audio, each readable on its own by ffprobe's raw demuxers.
TEST(DeMuxer, TurnsMP4VideoToAnnexBAndAACToADTS) {
  const std::string path = TempPath("avc.mp4");
  const zvmaf_test::CommandResult made = zvmaf_test::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 "
      "-c:v libx264 -c:a aac -f mp4 " + path);
  ASSERT_EQ(made.exitCode, 0);
  zvmaf::SharedPointer<DeMuxer> deMuxer;
  ASSERT_EQ(DeMuxer::Create(deMuxer, FromURL(path)), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
  std::vector<Sample> samples;
  EXPECT_EQ(PullAll(*deMuxer, samples), zvmaf::STATUS_EOS);
  std::remove(path.c_str());

  std::string video, audio;
  int videoCount = 0, audioCount = 0;
  for (const Sample& sample : samples) {
    if (!sample.IsMediaSample()) continue;
    const auto* bytes = static_cast<const uint8_t*>(sample.GetSampleBuffer());
    const size_t size = sample.GetSampleBufferSize();
    ASSERT_GE(size, 4u);
    if (sample.IsVideo()) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), std::string("\0\0\0\1", 4));
      video.append(reinterpret_cast<const char*>(bytes), size);
      ++videoCount;
    } else if (sample.IsAudio()) {
      EXPECT_EQ(bytes[0], 0xFF);
      EXPECT_EQ(bytes[1] & 0xF0, 0xF0);
      audio.append(reinterpret_cast<const char*>(bytes), size);
      ++audioCount;
    }
  }
  EXPECT_EQ(videoCount, 25);
  EXPECT_GT(audioCount, 40);
  const std::string count = "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 ";
  EXPECT_EQ(zvmaf_test::RunCommand(count + "-f h264 -", video).out, "25\n");
  EXPECT_EQ(zvmaf_test::RunCommand(count + "-f aac -", audio).out, std::to_string(audioCount) + "\n");
}

}  // namespace
namespace {

// The PMTs that a player would take as changed: each one that differs from the one before.
std::vector<const zvmaf::media::PMT*> ChangedPMTs(const std::vector<Sample>& samples) {
  std::vector<const zvmaf::media::PMT*> pmts;
  for (const Sample& sample : samples) {
    if (sample.IsPMT() && (pmts.empty() || !pmts.back()->IsEqual(*sample.GetPMT()))) pmts.push_back(sample.GetPMT());
  }
  return pmts;
}

const zvmaf::media::proto::AudioSampleDesc* AudioOf(const zvmaf::media::PMT& pmt) {
  for (const auto& s : pmt.GetProtobufMessage().pmt_stream()) {
    if (s.stream_desc().has_audio_desc()) return &s.stream_desc().audio_desc();
  }
  return nullptr;
}

// FFmpeg's running estimate of an AAC stream's bit rate moves by more than 5 % in the first
// second: the stream itself does not change, so its PMT must not either (a player
// restarts its decoders on a changed one). The whole pass still comes out.
TEST(DeMuxer, KeepsThePMTOfAStreamWhoseBitRateEstimateWanders) {
  const std::string path = TempPath("aac.ts");
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x180:r=25:d=3 -f lavfi -i "
                                   "sine=f=440:d=3 -c:v libx264 -preset ultrafast -g 25 -c:a aac -f mpegts " + path)
                .exitCode,
            0);
  const std::string bytes = ReadFile(path);
  MemorySource source(bytes);
  const std::map<int, std::vector<std::string>> probed = ProbePackets(path);
  for (const bool byCallback : {true, false}) {
    SCOPED_TRACE(byCallback ? "by read callback" : "by URL");
    source.position = 0;
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    ASSERT_EQ(DeMuxer::Create(deMuxer, byCallback ? FromMemory(source) : FromURL(path)), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
    std::vector<Sample> samples;
    EXPECT_EQ(PullAll(*deMuxer, samples), zvmaf::STATUS_EOS);
    const std::vector<const zvmaf::media::PMT*> pmts = ChangedPMTs(samples);
    ASSERT_EQ(pmts.size(), 1u);
    ASSERT_NE(AudioOf(*pmts[0]), nullptr);
    EXPECT_GT(AudioOf(*pmts[0])->bitrate(), 0);
    EXPECT_EQ(SamplePackets(samples), probed);
  }
  std::remove(path.c_str());
}

// The offset in `ts` of its first picture's bytes (the payload after the first video PES
// header): a stream joined there begins with a picture, as a live sender's may.
size_t FirstPicturePayload(const std::string& ts) {
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const auto* packet = reinterpret_cast<const uint8_t*>(ts.data() + at);
    if (packet[0] != 0x47 || (packet[1] & 0x40) == 0) continue;
    size_t payload = 4;
    if ((packet[3] & 0x20) != 0) payload += 1 + packet[4];
    if (payload + 9 > 188) continue;
    const uint8_t* pes = packet + payload;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[3] & 0xF0) != 0xE0) continue;
    return at + payload + 9 + pes[8];
  }
  return std::string::npos;
}

// A live stream of the engine's own transports is a transport stream also when it is joined
// in the middle of a packet whose payload is a picture's start, which FFmpeg alone would take
// for raw H.264: its programs, video and sound come out.
TEST(DeMuxer, ReadsTheEnginesTransportsAsTransportStreamsJoinedAnywhere) {
  const std::string path = TempPath("joined.ts");
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x180:r=25:d=3 -f lavfi -i "
                                   "sine=f=440:d=3 -c:v libx264 -preset ultrafast -g 25 -c:a mp2 -f mpegts " + path)
                .exitCode,
            0);
  const std::string whole = ReadFile(path);
  std::remove(path.c_str());
  const size_t from = FirstPicturePayload(whole);
  ASSERT_NE(from, std::string::npos);
  for (const char* url : {"srt://127.0.0.1:9", "rist://127.0.0.1:9", "qvtp://127.0.0.1:9"}) {
    SCOPED_TRACE(url);
    MemorySource source(whole.substr(from));
    DeMuxer::OpenParams params = FromMemory(source);
    params.url = url;
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    ASSERT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
    std::vector<Sample> samples;
    EXPECT_EQ(PullAll(*deMuxer, samples), zvmaf::STATUS_EOS);
    deMuxer->Close();
    const std::vector<const zvmaf::media::PMT*> pmts = ChangedPMTs(samples);
    ASSERT_FALSE(pmts.empty());
    EXPECT_NE(AudioOf(*pmts.back()), nullptr);
    int video = 0, audio = 0;
    for (const Sample& sample : samples) {
      if (sample.GetSampleType() == zvmaf::media::proto::SAMPLE_TYPE_VIDEO_CES && sample.GetPID() == 0x100) ++video;
      if (sample.GetSampleType() == zvmaf::media::proto::SAMPLE_TYPE_AUDIO_CES && sample.GetPID() == 0x101) ++audio;
    }
    // Three seconds at 25 pictures a second, less those before the first key frame the cut
    // left whole.
    EXPECT_GE(video, 70);
    EXPECT_GT(audio, 0);
  }
}

// An open that its caller calls off while the input gives nothing: what FFmpeg then says of
// the missing stream is not printed; an input that fails on its own still has FFmpeg's word.
TEST(DeMuxer, SaysNothingOfFFmpegsAfterItsOpenIsCalledOff) {
  for (const bool calledOff : {true, false}) {
    SCOPED_TRACE(calledOff ? "called off" : "failed");
    std::atomic<bool> stopped{false};
    DeMuxer::OpenParams params;
    params.url = "srt://127.0.0.1:9";
    params.readCB = [&](uint8_t*, int64_t) {
      if (calledOff) stopped = true;
      return int64_t{-1};
    };
    params.seekCB = [](int64_t, int32_t) { return int64_t{-1}; };
    params.interruptCB = [&] { return stopped.load(); };
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    ASSERT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_SUCCESS);
    ::testing::internal::CaptureStderr();
    const zvmaf::Status started = deMuxer->Start();
    const std::string lines = ::testing::internal::GetCapturedStderr();
    deMuxer->Close();
    if (calledOff) {
      EXPECT_EQ(started, zvmaf::STATUS_INTERRUPTED);
      EXPECT_EQ(lines.find("[mpegts"), std::string::npos) << lines;
    } else {
      EXPECT_NE(lines.find("[mpegts"), std::string::npos) << lines;
    }
  }
}

// A real change of the audio format still gives a changed PMT.
// Every sample of two clips read one after the other from memory, as an input that changes
// on the way, to the end.
// With `pause`, each read of the second clip waits that long, and the samples are taken 5 ms
// apart, so that the reader comes while the demuxer opens the input again.
std::vector<Sample> ReadJoined(const std::string& first, const std::string& second,
                               std::chrono::milliseconds pause = {}) {
  const std::string head = ReadFile(first);
  MemorySource source(head + ReadFile(second));
  if (pause.count() > 0) {
    source.pauseFrom = head.size();
    source.pause = pause;
  }
  std::vector<Sample> samples;
  zvmaf::SharedPointer<DeMuxer> deMuxer;
  EXPECT_EQ(DeMuxer::Create(deMuxer, FromMemory(source)), zvmaf::STATUS_SUCCESS);
  if (!deMuxer.HasObject() || deMuxer->Start() != zvmaf::STATUS_SUCCESS) {
    ADD_FAILURE() << "the demuxer did not start";
    return samples;
  }
  EXPECT_EQ(PullAll(*deMuxer, samples, 1500, pause.count() > 0 ? std::chrono::milliseconds(5)
                                                                : std::chrono::milliseconds(0)),
            zvmaf::STATUS_EOS);
  return samples;
}

TEST(DeMuxer, GivesANewPMTWhenTheAudioFormatChanges) {
  const std::string first = TempPath("mp2a.ts"), second = TempPath("mp2b.ts");
  for (const auto& [path, rate] : {std::pair{first, "48000"}, std::pair{second, "32000"}}) {
    ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i sine=d=1 -c:a mp2 -ar " + std::string(rate) +
                                     " -f mpegts " + path)
                  .exitCode,
              0);
  }
  const std::vector<Sample> samples = ReadJoined(first, second);
  const std::vector<const zvmaf::media::PMT*> pmts = ChangedPMTs(samples);
  ASSERT_EQ(pmts.size(), 2u);
  ASSERT_NE(AudioOf(*pmts[0]), nullptr);
  ASSERT_NE(AudioOf(*pmts[1]), nullptr);
  EXPECT_EQ(AudioOf(*pmts[0])->samplerate(), 48000);
  EXPECT_EQ(AudioOf(*pmts[1])->samplerate(), 32000);
  std::remove(first.c_str());
  std::remove(second.c_str());
}

// A backup encoder of another codec on the same PIDs (HEVC with MP2 after H.264 with AAC):
// FFmpeg's demuxer would go on parsing and describing the PIDs as the first codecs; the input
// is opened again where the new program table came, and the new stream comes out whole, as
// its own codecs, from its first key frame. Also where the new open waits on its input and
// its reader comes meanwhile: it was told the demuxer was not open, and the player took that
// for a failed input.
// A file joined from two recordings of one encoder whose PID plan changed between them, read
// on demand: FFmpeg completes a picture that has no length only once another of its stream
// begins, so the last pictures of the first recording came at the file's end, after all the
// second's. They come before the table that drops their stream now, and every packet comes
// once and whole, as ffprobe shows them.
TEST(DeMuxer, HandsOutTheLastPicturesOfStreamsATableDropsBeforeThatTable) {
  const std::string first = TempPath("plan_a.ts"), second = TempPath("plan_b.ts"), joined = TempPath("plans.ts");
  const std::string input = "-f lavfi -i testsrc2=s=160x90:r=25:d=1 -f lavfi -i sine=r=48000:d=1 -c:v libx264 -c:a aac ";
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y " + input + "-f mpegts " + first).exitCode, 0);
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y " + input + "-mpegts_start_pid 0x200 -output_ts_offset 1 "
                                   "-f mpegts " + second)
                .exitCode,
            0);
  ASSERT_TRUE(zvmaf_test::WriteFile(joined, ReadFile(first) + ReadFile(second)));
  const std::vector<Sample> samples = ReadJoined(first, second);
  size_t table = samples.size(), lastOfFirst = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].IsMediaSample() && samples[i].GetPID() < 0x200) lastOfFirst = i;
    if (table == samples.size() && samples[i].IsPMT()) {
      for (const auto& stream : samples[i].GetPMT()->GetProtobufMessage().pmt_stream()) {
        if (stream.stream_desc().program_id().program_id() == 0x200) table = i;
      }
    }
  }
  ASSERT_LT(table, samples.size()) << "no table of the second recording";
  EXPECT_LT(lastOfFirst, table) << "the first recording's last packet came " << lastOfFirst - table
                                << " samples after the table that dropped its streams";
  // Each packet's size, and the pictures' stamps (the sound's that FFmpeg leaves out of a PES
  // of several frames are none of this).
  std::map<int, std::vector<std::string>> read = SamplePackets(samples), probed = ProbePackets(joined);
  for (auto* packets : {&read, &probed}) {
    for (const int pid : {0x101, 0x201}) {
      for (std::string& row : (*packets)[pid]) row = row.substr(0, row.find('|'));
    }
  }
  EXPECT_EQ(read, probed);
  std::remove(first.c_str());
  std::remove(second.c_str());
  std::remove(joined.c_str());
}

TEST(DeMuxer, OpensTheInputAgainForAnotherCodecOnTheSamePIDs) {
  const std::string first = TempPath("main_encoder.ts"), second = TempPath("backup_encoder.ts");
  const std::string input = "-f lavfi -i testsrc2=s=160x90:r=25 -f lavfi -i sine=r=48000 -t 4 -g 25 -preset ultrafast ";
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y " + input + "-c:v libx264 -c:a aac -f mpegts " + first).exitCode, 0);
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y " + input +
                                   "-c:v libx265 -x265-params log-level=error -c:a mp2 -f mpegts " + second)
                .exitCode,
            0);
  const std::map<int, std::vector<std::string>> sent = ProbePackets(second);
  ASSERT_EQ(sent.count(0x100), 1u);
  ASSERT_EQ(sent.count(0x101), 1u);
  namespace mp = zvmaf::media::proto;
  for (const std::chrono::milliseconds pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(10)}) {
    SCOPED_TRACE(pause.count() > 0 ? "the new open waits on its input" : "at once");
    const std::vector<Sample> samples = ReadJoined(first, second, pause);
    std::map<int32_t, int> videoOfType, audioOfType;
    std::vector<bool> hevcKeys;
    for (const Sample& sample : samples) {
      const zvmaf::media::Sample::Desc* desc = sample.GetSampleDesc();
      if (desc == nullptr) continue;
      if (desc->IsVideo()) {
        ++videoOfType[desc->GetVideoType()];
        if (desc->GetVideoType() == mp::VIDEO_TYPE_HEVC) hevcKeys.push_back(desc->GetVideoSampleDesc()->IsKeyFrame());
      }
      if (desc->IsAudio()) ++audioOfType[desc->GetAudioType()];
    }
    EXPECT_GT(videoOfType[mp::VIDEO_TYPE_H264], 0);
    EXPECT_GT(audioOfType[mp::AUDIO_TYPE_MPEG4_AAC_ADTS], 0);
    EXPECT_EQ(videoOfType[mp::VIDEO_TYPE_HEVC], static_cast<int>(sent.at(0x100).size()));
    EXPECT_EQ(audioOfType[mp::AUDIO_TYPE_MPEG1_LAYER2], static_cast<int>(sent.at(0x101).size()));
    ASSERT_FALSE(hevcKeys.empty());
    EXPECT_TRUE(hevcKeys.front());
  }
  std::remove(first.c_str());
  std::remove(second.c_str());
}

}  // namespace
namespace {

// A UDP port P on the loopback with P+1 free as well (RTP and its RTCP).
int FreeRTPPort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    const int port = ntohs(address.sin_port) & ~1;
    bool free = port > 1024;
    for (int p = port; free && p <= port + 1; ++p) {
      const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
      address.sin_port = htons(static_cast<uint16_t>(p));
      free = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
      ::close(s);
    }
    if (free) return port;
  }
  return -1;
}

// ffmpeg sends MPEG-2 video as SRTP-protected RTP/MPEG-TS; the demuxer takes the suite and
// key from the address. With the sender's key every picture it receives is whole (ffprobe
// reads the joined samples as as many pictures); with another key nothing gets through and
// the open ends when the caller interrupts it. The key never shows in what is printed.
TEST(DeMuxer, ReceivesSRTPFromFFmpegWithTheSendersKeyOnly) {
  const std::string key = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk";  // 30 bytes: master key and salt
  const std::string otherKey = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNX";
  for (const bool sendersKey : {true, false}) {
    SCOPED_TRACE(sendersKey ? "sender's key" : "other key");
    const int port = FreeRTPPort();
    ASSERT_GT(port, 0);
    std::atomic<bool> sent{false};
    DeMuxer::OpenParams params =
        FromURL("srtp://127.0.0.1:" + std::to_string(port) + "?key=" + (sendersKey ? key : otherKey));
    params.interruptCB = [&sent] { return sent.load(); };
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    ASSERT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_SUCCESS);
    // Captured before the sender starts: the capture moves descriptors that its pipe may use.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    zvmaf_test::CommandResult sending;
    std::thread sender([&] {
      sending = zvmaf_test::RunCommand(
          "timeout 20 ffmpeg -nostdin -v error -re -f lavfi -i testsrc=s=64x48:r=25 -t 3 -c:v mpeg2video "
          "-f rtp_mpegts -srtp_out_suite AES_CM_128_HMAC_SHA1_80 -srtp_out_params " + key + " srtp://127.0.0.1:" +
          std::to_string(port) + " 2>&1");
      sent = true;
    });
    const zvmaf::Status started = deMuxer->Start();
    std::vector<Sample> samples;
    if (started == zvmaf::STATUS_SUCCESS) PullAll(*deMuxer, samples);
    deMuxer->Close();
    sender.join();
    const std::string lines = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines.find(key.substr(0, 20)), std::string::npos) << lines;
    EXPECT_EQ(lines.find(otherKey.substr(0, 20)), std::string::npos) << lines;

    std::string video;
    size_t pictures = 0;
    for (const Sample& sample : samples) {
      if (!sample.IsVideo()) continue;
      video.append(static_cast<const char*>(sample.GetSampleBuffer()), sample.GetSampleBufferSize());
      ++pictures;
    }
    if (!sendersKey) {
      EXPECT_NE(started, zvmaf::STATUS_SUCCESS);
      EXPECT_EQ(pictures, 0u);
      continue;
    }
    ASSERT_EQ(started, zvmaf::STATUS_SUCCESS) << lines << sending.out;
    ASSERT_FALSE(samples.empty());
    EXPECT_TRUE(samples.front().IsPAT());
    EXPECT_GT(pictures, 50u);  // of 75 sent; the open's probing takes the first ones
    const zvmaf_test::CommandResult probe = zvmaf_test::RunCommand(
        "ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of default=nw=1:nk=1 -f mpegvideo -",
        video);
    EXPECT_EQ(probe.out, "mpeg2video\n" + std::to_string(pictures) + "\n");
  }
}

}  // namespace

namespace {

// The video rows of the samples, pass by pass: a pass ends where the time goes back.
std::vector<std::vector<std::string>> Passes(const std::vector<Sample>& samples) {
  std::vector<std::vector<std::string>> passes;
  int64_t last = INT64_MIN;
  for (const Sample& sample : samples) {
    if (!sample.IsVideo()) continue;
    zvmaf::TimeStamp dts;
    const int64_t t = sample.GetDecodeTimeStamp(dts) && dts.IsValid() ? dts.GetValue() : last + 1;
    if (passes.empty() || t <= last) passes.emplace_back();
    last = t;
    passes.back().push_back(SamplePackets({sample}).begin()->second.front());
  }
  return passes;
}

// A loop count of 2 plays the file three times, through the read callback and through
// FFmpeg's own file protocol, each pass the very packets of the file.
TEST(DeMuxer, LoopCountRewindsToTheStartAsOftenAsAsked) {
  const std::string path = TempPath("loop.ts");
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 1 -c:v mpeg2video "
                                   "-g 5 -f mpegts " + path)
                .exitCode,
            0);
  const std::vector<std::string> file = ProbePackets(path).begin()->second;
  MemorySource source(ReadFile(path));
  for (const bool byCallback : {true, false}) {
    SCOPED_TRACE(byCallback ? "by read callback" : "by URL");
    source.position = 0;
    DeMuxer::OpenParams params = byCallback ? FromMemory(source) : FromURL(path);
    params.loopCount = 2;
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    ASSERT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_SUCCESS);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
    std::vector<Sample> samples;
    const zvmaf::Status status = PullAll(*deMuxer, samples);
    deMuxer->Close();
    const std::string lines = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, zvmaf::STATUS_EOS);
    EXPECT_EQ(Passes(samples), std::vector<std::vector<std::string>>(3, file));
    const size_t two = lines.find("Rewinding Stream to first Keyframe (2 loops to go).");
    const size_t one = lines.find("Rewinding Stream to first Keyframe (1 loops to go).");
    EXPECT_NE(two, std::string::npos) << lines;
    EXPECT_NE(one, std::string::npos) << lines;
    EXPECT_LT(two, one);
    EXPECT_EQ(lines.find("(0 loops to go)"), std::string::npos) << lines;
  }
  std::remove(path.c_str());
}

// A reader of rtp:// (the Pro-MPEG one) hands out whole RTP packets of seven TS packets: the
// demuxer reads them as a transport stream, giving the frames of the stream without the RTP
// headers, where FFmpeg's own rtp input would have opened the address and read nothing.
TEST(DeMuxer, ReadsAReadersRTPPacketsAsTheTransportStreamTheyCarry) {
  const std::string path = TempPath("rtp.ts");
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v mpeg2video "
                                   "-f mpegts " + path)
                .exitCode,
            0);
  const std::string stripped = ReadFile(path);
  std::remove(path.c_str());
  ASSERT_EQ(stripped.size() % 188, 0u);

  zvmaf::CBufferReader::OpenParams bufferParams;
  bufferParams.writeMode = zvmaf::CBufferReader::WRITE_MODE_FRAG;
  bufferParams.bufferEntryCount = static_cast<int64_t>(stripped.size() / 1316 + 8);
  zvmaf::SharedPointer<zvmaf::CBufferReader> buffer;
  ASSERT_TRUE(zvmaf::CBufferReader::Create(buffer, bufferParams));
  // Headers as a sender writes them: a sequence number and a 90 kHz time that move on with
  // every packet, and a random source id. Any of their bytes may be 0x47, the TS sync byte,
  // as this source id's are.
  uint16_t sn = 0x4700;
  uint32_t ts = 0x47000000;
  for (size_t at = 0; at < stripped.size(); at += 1316, ++sn, ts += 0x47) {
    std::string packet = {'\x80', '\x21', static_cast<char>(sn >> 8), static_cast<char>(sn)};
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<char>(ts >> (24 - 8 * i)));
    packet.append("\x47\x1f\x47\x47", 4);
    packet.append(stripped, at, 1316);
    ASSERT_EQ(buffer->Write(packet.data(), packet.size()), zvmaf::STATUS_SUCCESS);
  }
  buffer->SetEOS();

  DeMuxer::OpenParams params;
  params.url = "rtp://127.0.0.1:5000?fec=prompeg";
  params.zvReader = buffer;
  zvmaf::SharedPointer<DeMuxer> fromRTP;
  ASSERT_EQ(DeMuxer::Create(fromRTP, params), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(fromRTP->Start(), zvmaf::STATUS_SUCCESS);
  std::vector<Sample> samples;
  EXPECT_EQ(PullAll(*fromRTP, samples), zvmaf::STATUS_EOS);
  fromRTP->Close();

  MemorySource source(stripped);
  zvmaf::SharedPointer<DeMuxer> fromTS;
  ASSERT_EQ(DeMuxer::Create(fromTS, FromMemory(source)), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(fromTS->Start(), zvmaf::STATUS_SUCCESS);
  std::vector<Sample> expected;
  EXPECT_EQ(PullAll(*fromTS, expected), zvmaf::STATUS_EOS);
  const auto frames = SamplePackets(samples);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_GE(frames.begin()->second.size(), 48u);
  EXPECT_EQ(frames, SamplePackets(expected));
}

// The demuxer's statistics count each byte it read once: not again as the packets FFmpeg
// buffered while probing come out, and not again after a flush before the first sample (as
// a player does for a live input, to start at the stream's edge rather than behind it). A
// flush drops what probing buffered: what comes out is each stream's own packets, in order,
// from where the reading stood.
TEST(DeMuxer, WhatTheProbeReadCountsOnceWithOrWithoutAFlushBeforeTheFirstRead) {
  const std::string path = TempPath("probed.ts");
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v mpeg2video "
                                   "-g 5 -f mpegts " + path)
                .exitCode,
            0);
  const std::map<int, std::vector<std::string>> file = ProbePackets(path);
  MemorySource source(ReadFile(path));
  std::remove(path.c_str());
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flushed before the first read" : "not flushed");
    source.position = 0;
    source.served = 0;
    DeMuxer::OpenParams params = FromMemory(source);
    zvmaf::SharedPointer<zvmaf::IOStats> node;
    ASSERT_TRUE(zvmaf::IOStats::MakeNew(node, true));
    params.ioStats = node;
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
    if (flush) {
      ASSERT_EQ(deMuxer->Stop(), zvmaf::STATUS_SUCCESS);
      ASSERT_EQ(deMuxer->Flush(), zvmaf::STATUS_SUCCESS);
      ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
    }
    std::vector<Sample> samples;
    EXPECT_EQ(PullAll(*deMuxer, samples), zvmaf::STATUS_EOS);
    deMuxer->Close();
    ::testing::internal::GetCapturedStdout();
    const std::map<int, std::vector<std::string>> out = SamplePackets(samples);
    if (!flush) {
      EXPECT_EQ(out, file);
    } else {
      // The first packet after the flush may be the rest of one the flush cut.
      for (const auto& [stream, packets] : out) {
        const std::vector<std::string>& all = file.at(stream);
        ASSERT_LE(packets.size(), all.size());
        if (packets.empty()) continue;
        EXPECT_TRUE(std::equal(packets.begin() + 1, packets.end(), all.end() - (packets.size() - 1)))
            << "stream " << stream << ": not a tail of the file's packets";
      }
    }
    const auto inputBytes = [&node] {
      zvmaf::iostats::proto::IOStats message;
      node->ToProtobufMessage(message, false);
      return message.input_stats().add_counter().bytes();
    };
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return inputBytes() >= source.served; }))
        << inputBytes() << " of " << source.served;
    EXPECT_EQ(inputBytes(), source.served);
  }
}

// Serves `head`, then `unit` again and again up to `size` bytes, to the demuxer's read and seek
// callbacks: a file far larger than the test writes.
struct PatternSource {
  int64_t Read(uint8_t* buffer, int64_t size) {
    int64_t n = 0;
    for (; n < size && position < total; ++n, ++position) {
      buffer[n] = static_cast<uint8_t>(position < head.size() ? head[position] : unit[(position - head.size()) % unit.size()]);
    }
    served += static_cast<size_t>(n);
    return n;
  }
  int64_t Seek(int64_t offset, int32_t whence) {
    const int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(position)
                         : whence == SEEK_END ? static_cast<int64_t>(total) : 0;
    if (whence > SEEK_END || base + offset < 0 || base + offset > static_cast<int64_t>(total)) return -1;
    position = static_cast<size_t>(base + offset);
    return base + offset;
  }
  std::string head;
  std::string unit;
  size_t total = 0;
  size_t position = 0;
  size_t served = 0;
};

// A transport stream read on demand through the read callback (a file, or a host handing in a
// live stream's bytes) is probed past its probe size while media packets pass, whatever FFmpeg
// has made of it so far: FFmpeg makes such a stream's streams from its packets only after its
// header read. A 60 Mbit/s capture whose first tables come 3.75 MB in, and a PID filter's
// output with no table at all, open with their streams; the probe ended at 2.5 MB with none.
// Before its first media packet a stream in sync whose tables name streams is read on for a
// few probe sizes: a 20 Mbit/s multiplex captured 1.5 s before its encoder's first picture, 3.75
// MB of tables and null packets, opens; it was given up at 2.5 MB. What carries no media is
// still given up: zeros and null packets alone at the probe size, and tables alone, whose
// streams FFmpeg took from the PMT and waited for through the whole input, at that wait.
TEST(DeMuxer, ProbesATransportStreamOnWhileMediaPacketsPassAndNoFurther) {
  const std::string rate = TempPath("rate.ts");
  const std::string noisy = TempPath("noisy.ts");
  const std::string constant = TempPath("constant.ts");
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=160x90:r=25:d=2 -f lavfi -i sine=d=2 "
                                   "-c:v libx264 -preset ultrafast -c:a aac -muxrate 60000000 -pat_period 0.5 "
                                   "-f mpegts " + rate)
                .exitCode,
            0);
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=160x90:r=25:d=2 -f lavfi -i sine=d=2 "
                                   "-c:v libx264 -c:a aac -muxrate 20000000 -f mpegts " + constant)
                .exitCode,
            0);
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x180:r=25:d=2 -f lavfi -i sine=d=2 "
                                   "-vf noise=alls=60:allf=t -c:v libx264 -preset ultrafast -qp 0 -c:a aac "
                                   "-f mpegts " + noisy)
                .exitCode,
            0);
  const std::string fast = ReadFile(rate);
  const std::string filtered =
      zvmaf_test::PacketsOf(ReadFile(noisy), [](int pid) { return pid == 0x100 || pid == 0x101; });
  const std::string early = zvmaf_test::StartedBeforeItsPictures(ReadFile(constant), 20000000, 1.5);
  const std::string nulls = zvmaf_test::PacketsOf(early.substr(0, 64 * 188), [](int pid) { return pid == 0x1FFF; });
  std::remove(rate.c_str());
  std::remove(noisy.c_str());
  std::remove(constant.c_str());
  ASSERT_FALSE(nulls.empty());
  const std::string late = fast.substr(3 * 188);
  const std::string tables = zvmaf_test::PacketsOf(fast.substr(0, 8 * 188), zvmaf_test::IsTablePID);
  ASSERT_EQ(tables.size(), 3u * 188);
  ASSERT_GT(filtered.size(), 4u << 20);
  constexpr size_t kLarge = size_t{256} << 20;
  struct Case {
    const char* name;
    std::string head;
    std::string unit;
    size_t size;
    const char* reason;  // none: it opens
  };
  for (const Case& c : {Case{"tables 3.75 MB in", late, "", late.size(), nullptr},
                        Case{"no tables", filtered, "", filtered.size(), nullptr},
                        Case{"tables and nulls 3.75 MB before the first picture", early, "", early.size(), nullptr},
                        Case{"tables alone", "", tables, kLarge,
                             "No Stream Found in the Input: Program Tables but No Media Packet in the First 7.5 MB."},
                        Case{"nulls alone", "", nulls, kLarge, "No Stream Found in the Input."},
                        // FFmpeg's guess of the format gives up on them itself.
                        Case{"zeros", "", std::string(188, '\0'), kLarge,
                             "Error 'Invalid data found when processing input' Opening URL ''."}}) {
    SCOPED_TRACE(c.name);
    PatternSource source{c.head, c.unit, c.size};
    DeMuxer::OpenParams params;
    params.readCB = [&source](uint8_t* buffer, int64_t size) { return source.Read(buffer, size); };
    params.seekCB = [&source](int64_t offset, int32_t whence) { return source.Seek(offset, whence); };
    const auto logger = zvmaf_test::CapturingLogger::Create();
    params.logger = logger;
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    ASSERT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_SUCCESS);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const auto began = std::chrono::steady_clock::now();
    const zvmaf::Status started = deMuxer->Start();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::set<bool> kinds;  // video: true, sound: false
    for (int i = 0; i < 400 && started == zvmaf::STATUS_SUCCESS && kinds.size() < 2; ++i) {
      Sample sample;
      if (deMuxer->GetBitStream(sample, 1500) != zvmaf::STATUS_SUCCESS) break;
      if (sample.IsMediaSample()) kinds.insert(sample.IsVideo());
    }
    deMuxer->Close();
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    std::printf("%s: %s after %zu bytes in %lld ms\n", c.name, zvmaf::StatusToCString(started), source.served,
                static_cast<long long>(took.count()));
    if (c.reason == nullptr) {
      EXPECT_EQ(started, zvmaf::STATUS_SUCCESS) << logger->All();
      EXPECT_EQ(kinds.size(), 2u) << "pictures and sound";
    } else {
      EXPECT_NE(started, zvmaf::STATUS_SUCCESS);
      EXPECT_EQ(logger->Count(std::string("ZVMAF:FFMPEG:DEMUXER: ") + c.reason + "\n"), 1u) << logger->All();
      // The probe size and FFmpeg's reading ahead of it, not the input.
      EXPECT_LT(source.served, size_t{8} << 20);
    }
  }
}

// A read the engine reader reports as interrupted or failed ends the pass; after Stop and
// Start the demuxer reads on from where the reader stands, and nothing that came after the
// failure is lost. A time-out is no end: the demuxer reads on at once.
TEST(DeMuxer, ResumesAfterAFailedReaderReadOnStopAndStart) {
  const std::string path = TempPath("reader.ts");
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v mpeg2video "
                                   "-f mpegts " + path)
                .exitCode,
            0);
  const std::string bytes = ReadFile(path);
  std::remove(path.c_str());
  struct Case {
    zvmaf::Status failure;
    const char* line;
    bool endsPass;
  };
  for (const Case& c : {Case{zvmaf::STATUS_INTERRUPTED, "FFMPEGZVReader: Reader Interrupted.", true},
                        Case{zvmaf::STATUS_IO_ERROR, "FFMPEGZVReader: Reader IOError.", true},
                        Case{zvmaf::STATUS_TIMEDOUT, "FFMPEGZVReader: UnExpected Read Results.", false}}) {
    SCOPED_TRACE(zvmaf::StatusToCString(c.failure));
    // Past what the open's probing reads, on a packet boundary.
    const size_t failAt = (bytes.size() / 2) / 188 * 188;
    DeMuxer::OpenParams params;
    params.zvReader.reset(new BytesReader(bytes, failAt, c.failure));
    params.streamType = zvmaf::media::proto::STREAM_TYPE_MPEG2TS;
    params.probeSize = 32 * 188;
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    ASSERT_EQ(DeMuxer::Create(deMuxer, params), zvmaf::STATUS_SUCCESS);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
    std::vector<Sample> first, second;
    const zvmaf::Status ended = PullAll(*deMuxer, first);
    ASSERT_EQ(deMuxer->Stop(), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
    const zvmaf::Status endedAgain = PullAll(*deMuxer, second);
    deMuxer->Close();
    const std::string lines = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ended, zvmaf::STATUS_EOS);
    EXPECT_EQ(endedAgain, zvmaf::STATUS_EOS);
    EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
    size_t before = 0, after = 0;
    for (const Sample& s : first) before += s.IsVideo() ? 1 : 0;
    for (const Sample& s : second) after += s.IsVideo() ? 1 : 0;
    if (c.endsPass) {
      EXPECT_GT(before, 10u);
      EXPECT_GT(after, 10u);
    } else {
      EXPECT_EQ(after, 0u);
    }
    // The pictures around the failure may be cut; all others come, in order.
    EXPECT_GE(before + after, 48u);
    EXPECT_LE(before + after, 50u);
  }
}

// What a live encoder sends: H.264 with no frame held back in the encoder, a key frame
// every second.
std::string LiveClip(const std::string& name, int frames, const std::string& size = "64x48") {
  const std::string path = TempPath(name);
  const zvmaf_test::CommandResult made = zvmaf_test::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " + std::to_string(frames) +
      " -c:v libx264 -tune zerolatency -g 25 -f mpegts " + path);
  EXPECT_EQ(made.exitCode, 0) << made.out;
  std::string bytes = ReadFile(path);
  std::remove(path.c_str());
  return bytes;
}

// The video rows of the samples, as SamplePackets writes them, in order.
std::vector<std::string> VideoRows(const std::vector<Sample>& samples) {
  std::vector<std::string> rows;
  for (const auto& entry : SamplePackets(samples)) {
    rows.insert(rows.end(), entry.second.begin(), entry.second.end());
  }
  return rows;
}

// A clip's video rows as the demuxer gives them when the clip ends with the input.
std::vector<std::string> RowsToTheEnd(const std::string& clip) {
  MemorySource source(clip);
  zvmaf::SharedPointer<DeMuxer> deMuxer;
  EXPECT_EQ(DeMuxer::Create(deMuxer, FromMemory(source)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
  std::vector<Sample> samples;
  EXPECT_EQ(PullAll(*deMuxer, samples), zvmaf::STATUS_EOS);
  return VideoRows(samples);
}

// Pulls until `samples` holds `videos` video samples; false when they did not come.
bool PullVideos(DeMuxer& deMuxer, std::vector<Sample>& samples, size_t videos) {
  const auto count = [&] {
    return static_cast<size_t>(
        std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.IsVideo(); }));
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (count() < videos && std::chrono::steady_clock::now() < deadline) {
    Sample sample;
    const zvmaf::Status status = deMuxer.GetBitStream(sample, 100);
    if (status == zvmaf::STATUS_SUCCESS) {
      samples.push_back(sample);
    } else if (status != zvmaf::STATUS_TIMEDOUT) {
      return false;
    }
  }
  return count() == videos;
}

// A live input as a player reads it: a circular buffer that a sender's datagrams of seven
// packets go into, and the demuxer's callbacks over it, with the reader's breaks: plain reads
// (counted), timed reads (counting those that found nothing in their time), a silence of
// 100 ms ending FFmpeg's read. Every wait for data ends at last, so that a demuxer that holds
// frames back fails the test instead of hanging it.
struct LiveBuffer {
  bool Open() {
    zvmaf::CBufferReader::OpenParams bufferParams;
    bufferParams.writeMode = zvmaf::CBufferReader::WRITE_MODE_FRAG;
    bufferParams.bufferEntryCount = 1024;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bufferParams.interruptCB = [giveUp] { return std::chrono::steady_clock::now() > giveUp; };
    return zvmaf::CBufferReader::Create(buffer, bufferParams);
  }
  void Send(const std::string& bytes, size_t from, size_t to) {
    for (size_t at = from; at < to; at += 1316) {
      ASSERT_EQ(buffer->Write(bytes.data() + at, std::min<size_t>(1316, to - at)), zvmaf::STATUS_SUCCESS);
    }
  }
  DeMuxer::OpenParams Params() {
    DeMuxer::OpenParams params;
    params.readCB = [this](uint8_t* data, int64_t size) {
      ++plainReads;
      return buffer->Read(data, static_cast<size_t>(size));
    };
    params.seekCB = [this](int64_t offset, int32_t whence) { return buffer->Seek(offset, whence); };
    params.timedReadCB = [this](uint8_t* data, int64_t size, int64_t waitMS) {
      const int64_t n = buffer->ReadWithin(data, static_cast<size_t>(size), waitMS);
      if (n == 0) ++timeOuts;
      return n;
    };
    params.readBreakCB = [this] { return buffer->TakeReadBreak(); };
    params.idleFlushMS = 100;
    // Less than a sender's frames carry: the open's probing waits for data, as it does for
    // any live input, so it must end before the sender does.
    params.probeSize = 2048;
    return params;
  }

  zvmaf::SharedPointer<zvmaf::CBufferReader> buffer;
  std::atomic<int> timeOuts{0};
  std::atomic<int> plainReads{0};
};

// A live input that falls silent: the frames FFmpeg holds (the transport stream's last PES,
// the parser's last access unit) come out with no further data, every frame the sender sent
// whole. A silence in the middle of a transport packet is waited out until the packet is
// whole, since ending FFmpeg's read there would lose its first bytes. A stop during the
// silence is no end of the stream; when another sender's data comes, the same demuxer reads
// on without opening the input again, and the end of the input still ends the stream.
TEST(DeMuxer, HandsOutEveryFrameOfASilentLiveInputAndReadsOnWhenDataComesAgain) {
  const std::string first = LiveClip("live1.ts", 50);
  const std::string second = LiveClip("live2.ts", 20);
  const std::vector<std::string> firstRows = RowsToTheEnd(first);
  const std::vector<std::string> secondRows = RowsToTheEnd(second);
  ASSERT_EQ(firstRows.size(), 50u);
  ASSERT_EQ(secondRows.size(), 20u);
  struct Case {
    const char* name;
    // Where the first sender pauses before it sends the rest; its size for no pause.
    size_t pauseAt;
  };
  // Within the last transport packets, in the middle of one.
  for (const Case& c :
       {Case{"the sender stops", first.size()}, Case{"a pause in a packet", first.size() - 188 * 2 - 100}}) {
    SCOPED_TRACE(c.name);
    LiveBuffer live;
    ASSERT_TRUE(live.Open());
    const zvmaf::SharedPointer<zvmaf::CBufferReader>& buffer = live.buffer;
    std::atomic<int>& timeOuts = live.timeOuts;
    std::atomic<int>& plainReads = live.plainReads;
    const auto send = [&](const std::string& bytes, size_t from, size_t to) { live.Send(bytes, from, to); };
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    ASSERT_EQ(DeMuxer::Create(deMuxer, live.Params()), zvmaf::STATUS_SUCCESS);
    send(first, 0, c.pauseAt);
    ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
    // Only the open reads without a limit: a second open would probe through it again.
    plainReads = 0;
    std::vector<Sample> before, after;
    if (c.pauseAt < first.size()) {
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
        Sample sample;
        if (deMuxer->GetBitStream(sample, 10) == zvmaf::STATUS_SUCCESS) before.push_back(sample);
        return timeOuts.load() >= 3;
      }));
      EXPECT_LT(VideoRows(before).size(), firstRows.size()) << "nothing of the cut packet came out";
      send(first, c.pauseAt, first.size());
    }
    EXPECT_TRUE(PullVideos(*deMuxer, before, firstRows.size()));
    EXPECT_EQ(VideoRows(before), firstRows);

    // A stop while the input is silent returns, and the start after it reads on.
    const int waited = timeOuts.load();
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return timeOuts.load() > waited; }));
    ASSERT_EQ(deMuxer->Stop(), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
    send(second, 0, second.size());
    EXPECT_TRUE(PullVideos(*deMuxer, after, secondRows.size()));
    EXPECT_EQ(VideoRows(after), secondRows);

    buffer->SetEOS();
    Sample sample;
    zvmaf::Status ended = zvmaf::STATUS_SUCCESS;
    for (int i = 0; i < 1000 && ended == zvmaf::STATUS_SUCCESS; ++i) {
      ended = deMuxer->GetBitStream(sample, 5000);
    }
    EXPECT_EQ(ended, zvmaf::STATUS_EOS);
    deMuxer->Close();
    EXPECT_EQ(plainReads.load(), 0) << "read on from the same input";
  }
}

// What the input knows of a break reaches the samples after it, from the bytes the live
// reads give: a continuity counter that skips (the picture that lost packets is damaged),
// another source the reader tells, and a silence. A stall in the middle of a picture past the
// wait for its end hands that picture on as far as it came, marked provisional, and whole once
// its rest has come, unmarked: the pictures are those of the clip read without a stall. It went
// on cut, FFmpeg skipped its rest, and the picture after it had one lost before it. The first
// sample of each stream begins the input.
TEST(DeMuxer, MarksTheSamplesAfterABreakItsInputTellsOrItsCountersShow) {
  using zvmaf::media::InputBreaks;
  // Pictures of some packets each.
  const std::string first = LiveClip("marks1.ts", 50, "320x240");
  const std::string second = LiveClip("marks2.ts", 20);
  const std::vector<std::string> firstRows = RowsToTheEnd(first);
  ASSERT_EQ(firstRows.size(), 50u);
  // The video packets of the first clip's 30th picture, of three or more from there.
  std::vector<size_t> picture;
  int pictures = 0;
  size_t pictureIndex = 0;
  for (size_t at = 0; at + 188 <= first.size(); at += 188) {
    if (zvmaf_test::PacketPID(first, at) != 0x100) continue;
    if ((static_cast<uint8_t>(first[at + 1]) & 0x40) != 0) {
      if (picture.size() >= 3) break;
      picture.clear();
      pictureIndex = static_cast<size_t>(pictures++);
      if (pictureIndex < 30) continue;
    }
    if (pictureIndex >= 30) picture.push_back(at);
  }
  ASSERT_GE(picture.size(), 3u);
  enum class Break { kLoss, kNewSender, kStall };
  struct Case {
    const char* name;
    Break kind;
    // The marks of the video samples (by index) that carry some.
    std::map<size_t, uint32_t> marks;
  };
  const Case cases[] = {
      {"packets lost in a picture", Break::kLoss, {{0, InputBreaks::kNewSource}, {pictureIndex, InputBreaks::kDamaged}}},
      {"another sender the reader tells", Break::kNewSender, {{0, InputBreaks::kNewSource}, {50, InputBreaks::kNewSource}}},
      {"a stall in a picture",
       Break::kStall,
       {{0, InputBreaks::kNewSource}, {pictureIndex, InputBreaks::kProvisional}, {pictureIndex + 2, InputBreaks::kSilence}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveBuffer live;
    ASSERT_TRUE(live.Open());
    const zvmaf::SharedPointer<zvmaf::CBufferReader>& buffer = live.buffer;
    std::atomic<int>& timeOuts = live.timeOuts;
    // Datagrams of seven packets, the first of the stall's part its own.
    const auto send = [&](const std::string& bytes, size_t from, size_t to) { live.Send(bytes, from, to); };
    zvmaf::SharedPointer<DeMuxer> deMuxer;
    ASSERT_EQ(DeMuxer::Create(deMuxer, live.Params()), zvmaf::STATUS_SUCCESS);
    std::vector<Sample> samples;
    size_t videos = firstRows.size();
    if (c.kind == Break::kLoss) {
      // The picture's second packet lost on the way.
      const std::string lossy = first.substr(0, picture[1]) + first.substr(picture[1] + 188);
      send(lossy, 0, lossy.size());
      ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
    } else if (c.kind == Break::kNewSender) {
      send(first, 0, first.size());
      ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
      ASSERT_TRUE(PullVideos(*deMuxer, samples, firstRows.size()));
      ASSERT_EQ(buffer->MarkBreak(zvmaf::Reader::BREAK_NEW_SOURCE), zvmaf::STATUS_SUCCESS);
      send(second, 0, second.size());
      videos += 20;
    } else {
      const size_t stallAt = picture[picture.size() / 2];
      send(first, 0, stallAt);
      ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
      // Past the wait for the rest of a picture, a second.
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
        Sample sample;
        if (deMuxer->GetBitStream(sample, 10) == zvmaf::STATUS_SUCCESS) samples.push_back(sample);
        return timeOuts.load() >= 14;
      }));
      send(first, stallAt, first.size());
      ++videos;
    }
    ASSERT_TRUE(PullVideos(*deMuxer, samples, videos));
    std::map<size_t, uint32_t> marks;
    size_t video = 0;
    for (const Sample& sample : samples) {
      if (!sample.IsVideo()) continue;
      const InputBreaks breaks = zvmaf::media::InputBreaksOf(sample);
      // The reads wait in steps of 100 ms: the other cases have their short silences too.
      const uint32_t kinds = c.kind == Break::kStall ? breaks.kinds : breaks.kinds & ~InputBreaks::kSilence;
      if (kinds != 0) marks[video] = kinds;
      if (c.kind == Break::kStall && breaks.Has(InputBreaks::kSilence)) {
        EXPECT_GE(breaks.silenceMS, 1000u);
      }
      ++video;
    }
    EXPECT_EQ(marks, c.marks);
    if (c.kind == Break::kStall) {
      std::vector<Sample> whole;
      for (const Sample& sample : samples) {
        if (!zvmaf::media::InputBreaksOf(sample).Has(InputBreaks::kProvisional)) whole.push_back(sample);
      }
      EXPECT_EQ(VideoRows(whole), firstRows);
    }
    buffer->SetEOS();
    deMuxer->Close();
  }
}

}  // namespace

namespace {

struct NALUnit {
  int type;
  std::string bytes;  // from its start code on
};

// The NAL units of an H.264 byte stream, each with the start code before it.
std::vector<NALUnit> NALUnits(const std::string& stream) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<NALUnit> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    const size_t header = stream.find(std::string("\0\0\1", 3), starts[k]) + 3;
    units.push_back({header < stream.size() ? (stream[header] & 0x1F) : 0, stream.substr(starts[k], end - starts[k])});
  }
  return units;
}

// An encoder that sends SPS and PPS with its first IDR only: the demuxer puts the stream's
// parameter sets in front of every later IDR (behind its delimiter), so a decoder can start
// at any of them; the other pictures pass as they came.
TEST(DeMuxer, PutsTheParameterSetsInFrontOfIDRsThatLackThem) {
  const std::string es = TempPath("ps.h264"), ts = TempPath("ps.ts");
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -c:v libx264 "
                                   "-g 10 -bf 0 -x264-params aud=1 -f h264 " + es)
                .exitCode,
            0);
  // With its own delimiters the stream passes FFmpeg's transport stream muxer unchanged
  // (without them the muxer puts the parameter sets in itself).
  std::string stripped;
  bool sliceSeen = false;
  for (const NALUnit& unit : NALUnits(ReadFile(es))) {
    if ((unit.type == 7 || unit.type == 8) && sliceSeen) continue;
    sliceSeen = sliceSeen || unit.type == 1 || unit.type == 5;
    stripped += unit.bytes;
  }
  ASSERT_EQ(zvmaf_test::RunCommand("ffmpeg -v error -y -f h264 -r 25 -i - -c copy -f mpegts " + ts, stripped).exitCode, 0);
  MemorySource source(ReadFile(ts));
  std::remove(es.c_str());
  std::remove(ts.c_str());

  zvmaf::SharedPointer<DeMuxer> deMuxer;
  ASSERT_EQ(DeMuxer::Create(deMuxer, FromMemory(source)), zvmaf::STATUS_SUCCESS);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(deMuxer->Start(), zvmaf::STATUS_SUCCESS);
  std::vector<Sample> samples;
  EXPECT_EQ(PullAll(*deMuxer, samples), zvmaf::STATUS_EOS);
  const std::string lines = ::testing::internal::GetCapturedStderr();

  int idrs = 0;
  std::string fromSecondIDR;
  size_t picturesFromSecondIDR = 0;
  for (const Sample& sample : samples) {
    if (!sample.IsVideo()) continue;
    const std::string bytes(static_cast<const char*>(sample.GetSampleBuffer()), sample.GetSampleBufferSize());
    std::vector<int> types;
    for (const NALUnit& unit : NALUnits(bytes)) types.push_back(unit.type);
    const bool idr = std::find(types.begin(), types.end(), 5) != types.end();
    if (idr) {
      ++idrs;
      SCOPED_TRACE("IDR " + std::to_string(idrs));
      // Delimiter, SPS, PPS, then the slice (the first IDR has the encoder's own SEI too).
      ASSERT_GE(types.size(), 4u);
      EXPECT_EQ(types[0], 9);
      EXPECT_EQ(types[1], 7);
      EXPECT_EQ(types[2], 8);
      EXPECT_TRUE(sample.GetVideoSampleDesc()->GetKeyFrame());
    } else {
      EXPECT_EQ(std::count(types.begin(), types.end(), 7), 0);
    }
    if (idrs >= 2) {
      fromSecondIDR += bytes;
      ++picturesFromSecondIDR;
    }
  }
  EXPECT_EQ(idrs, 5);
  EXPECT_NE(lines.find("FIXME: Invalid State."), std::string::npos);
  // Decoding that starts at the second IDR, which came without parameter sets, decodes all.
  const std::string count = "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 -f h264 -";
  EXPECT_EQ(zvmaf_test::RunCommand(count, fromSecondIDR).out, std::to_string(picturesFromSecondIDR) + "\n");
}

}  // namespace
