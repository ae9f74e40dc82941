// Program tables read from transport-stream bytes and PMTs rewritten: a two-program stream
// ffmpeg made, read as ffprobe and tshark show it; hand-made packets for sections split
// over packets, broken CRCs, continuity breaks and lost sync; the rewriter's PMTs read back
// by our parser and by ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_format_fields.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_psi.h"
#include "zvmaf/media/zvmaf_media_input_break.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_qvav.h"
#include "zvmaf_command.h"
#include "zvmaf_tshark.h"

namespace {

using namespace zvmaf::FFMPEG;  // NOLINT: the parser and the rewriter are the subject here.

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A long-form section with its CRC.
std::string Section(uint8_t table, uint16_t extension, int version, const std::string& body,
                    uint8_t number = 0, uint8_t last = 0) {
  std::string s;
  const size_t length = 5 + body.size() + 4;
  s.push_back(static_cast<char>(table));
  s.push_back(static_cast<char>(0xB0 | (length >> 8)));
  s.push_back(static_cast<char>(length & 0xFF));
  s.push_back(static_cast<char>(extension >> 8));
  s.push_back(static_cast<char>(extension & 0xFF));
  s.push_back(static_cast<char>(0xC1 | (version << 1)));
  s.push_back(static_cast<char>(number));
  s.push_back(static_cast<char>(last));
  s += body;
  const uint32_t crc = QVAVUtil_CalculateCRC_IEEE32(Bytes(s), s.size());
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((crc >> shift) & 0xFF));
  return s;
}

std::string Word(int value) { return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)}; }

std::string PAT(int version, const std::vector<std::pair<int, int>>& programs) {
  std::string body;
  for (const auto& p : programs) body += Word(p.first) + Word(0xE000 | p.second);
  return Section(0x00, 1, version, body);
}

std::string PMT(int program, int version, int pcrPID, const std::string& programDescriptors,
                const std::vector<PSIElementaryStream>& streams) {
  std::string body = Word(0xE000 | pcrPID) + Word(0xF000 | static_cast<int>(programDescriptors.size())) +
                     programDescriptors;
  for (const PSIElementaryStream& s : streams) {
    body.push_back(static_cast<char>(s.streamType));
    body += Word(0xE000 | s.pid) + Word(0xF000 | static_cast<int>(s.descriptors.size())) + s.descriptors;
  }
  return Section(0x02, static_cast<uint16_t>(program), version, body);
}

// The section's packets on `pid`, continuity counts from `cc`, stuffed with 0xFF.
std::string Packets(int pid, const std::string& section, int& cc) {
  std::string out;
  std::string payload = std::string(1, '\0') + section;
  bool first = true;
  for (size_t position = 0; position < payload.size(); position += 184) {
    std::string packet(188, static_cast<char>(0xFF));
    packet[0] = 0x47;
    packet[1] = static_cast<char>((first ? 0x40 : 0) | (pid >> 8));
    packet[2] = static_cast<char>(pid & 0xFF);
    packet[3] = static_cast<char>(0x10 | (cc++ & 0x0F));
    packet.replace(4, std::min<size_t>(184, payload.size() - position), payload, position, 184);
    out += packet;
    first = false;
  }
  return out;
}

std::string ReadPSIFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fed in chunks that never line up with packets.
zvmaf::Status FeedInChunks(PSIParser& parser, const std::string& bytes, size_t chunk) {
  zvmaf::Status last = zvmaf::STATUS_SUCCESS;
  for (size_t i = 0; i < bytes.size(); i += chunk) {
    const zvmaf::Status status = parser.Feed(Bytes(bytes) + i, std::min(chunk, bytes.size() - i));
    if (status != zvmaf::STATUS_SUCCESS) last = status;
  }
  return last;
}

class FFmpegTwoProgramTS : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const zvmaf_test::CommandResult made = zvmaf_test::RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 "
        "-map 0:v -map 1:a -map 0:v -map 1:a -c:v:0 libx264 -c:a:0 mp2 -c:v:1 mpeg2video -c:a:1 ac3 "
        "-program title=A:st=0:st=1 -program title=B:st=2:st=3 -mpegts_pmt_start_pid 480 "
        "-mpegts_start_pid 768 -tables_version 7 -f mpegts " + path_);
    ASSERT_EQ(made.exitCode, 0);
    bytes_ = new std::string(ReadPSIFile(path_));
  }
  static void TearDownTestSuite() {
    std::remove(path_.c_str());
    delete bytes_;
  }
  static inline const std::string path_ = "/tmp/zvmaf_psi_two_programs_" + std::to_string(::getpid()) + ".ts";
  static inline std::string* bytes_ = nullptr;
};

TEST_F(FFmpegTwoProgramTS, ReadAsFFprobeAndTsharkShowIt) {
  PSIParser parser;
  EXPECT_EQ(FeedInChunks(parser, *bytes_, 1000), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(parser.GetErrorCount(), 0u);
  EXPECT_EQ(parser.GetPATVersion(), 7);

  // ffprobe: program number, PMT PID, PCR PID and the elementary PIDs.
  std::ostringstream ours;
  for (const auto& entry : parser.GetProgramMaps()) {
    ours << entry.first << "|" << entry.second.pmtPID << "|" << entry.second.pcrPID;
    for (const PSIElementaryStream& s : entry.second.streams) ours << "|" << s.pid;
    ours << "\n";
  }
  const zvmaf_test::CommandResult probe = zvmaf_test::RunCommand(
      "(ffprobe -v error -show_entries program=program_num,pmt_pid,pcr_pid:program_stream=id -of csv=p=0 " + path_ +
      " | grep -v '^$')");
  // "1,480,768,0x300" then "0x301": a program's numbers, then its streams' PIDs, in any
  // line layout; blank lines and empty fields left aside.
  std::string expected;
  std::string token;
  std::istringstream fields(probe.out);
  int numbers = 0;
  while (std::getline(fields, token, ',')) {
    std::istringstream parts(token);
    for (std::string part; std::getline(parts, part);) {
      if (part.empty()) continue;
      if (part.rfind("0x", 0) == 0) {
        expected += "|" + std::to_string(std::stoi(part, nullptr, 16));
        numbers = 0;
      } else {
        if (numbers == 0 && !expected.empty()) expected += "\n";
        expected += (numbers == 0 ? "" : "|") + part;
        ++numbers;
      }
    }
  }
  EXPECT_EQ(ours.str(), expected + "\n");

  // tshark: per program the PMT version and the stream types by PID.
  const zvmaf_test::CommandResult shark = zvmaf_test::ReadCapture(
      path_, "-Y mpeg_pmt -T fields -e mpeg_pmt.pg_num -e mpeg_pmt.version -e mpeg_pmt.stream.type"
             " -e mpeg_pmt.stream.elementary_pid");
  ASSERT_EQ(shark.exitCode, 0);
  const std::vector<std::string> lines = zvmaf_test::Lines(shark.out);
  std::string sharkLines;  // each distinct line once, in order
  for (const std::string& line : std::set<std::string>(lines.begin(), lines.end())) sharkLines += line + "\n";
  std::string fromShark;
  char text[64];
  for (const auto& entry : parser.GetProgramMaps()) {
    std::string types, pids;
    for (const PSIElementaryStream& s : entry.second.streams) {
      std::snprintf(text, sizeof(text), "%s0x%02x", types.empty() ? "" : ",", s.streamType);
      types += text;
      std::snprintf(text, sizeof(text), "%s0x%04x", pids.empty() ? "" : ",", s.pid);
      pids += text;
    }
    std::snprintf(text, sizeof(text), "0x%04x\t0x%02x\t", entry.first, entry.second.version);
    fromShark += text + types + "\t" + pids + "\n";
  }
  EXPECT_EQ(fromShark, sharkLines);
  ASSERT_NE(parser.FindStream(0x303), nullptr);
  EXPECT_EQ(parser.FindStream(0x303)->streamType, 0x81);
  EXPECT_EQ(parser.FindStream(0x200), nullptr);
}

TEST_F(FFmpegTwoProgramTS, RewrittenPMTsCarryOurTypesAndDescriptorsAndStillRead) {
  PMTRewriter rewriter;
  const std::string registration("\x05\x04KLVA", 6);
  rewriter.SetProgramDescriptors(2, registration);
  PMTStreamOverride audio;
  audio.streamType = 0x04;  // MPEG-2 audio for the MP2 stream: still read as mp2
  audio.replaceDescriptors = true;
  audio.descriptors = std::string("\x0A\x04" "eng\x00", 6);
  rewriter.SetStream(0x301, audio);

  std::string out;
  for (size_t i = 0; i < bytes_->size(); i += 777) {
    EXPECT_EQ(rewriter.Process(Bytes(*bytes_) + i, std::min<size_t>(777, bytes_->size() - i), out),
              zvmaf::STATUS_SUCCESS);
  }
  rewriter.Flush(out);
  EXPECT_EQ(out.size(), bytes_->size());

  PSIParser parser;
  EXPECT_EQ(parser.Feed(Bytes(out), out.size()), zvmaf::STATUS_SUCCESS);
  ASSERT_NE(parser.FindProgram(2), nullptr);
  EXPECT_EQ(parser.FindProgram(2)->descriptors, registration);
  EXPECT_EQ(parser.FindProgram(1)->descriptors, "");
  ASSERT_NE(parser.FindStream(0x301), nullptr);
  EXPECT_EQ(parser.FindStream(0x301)->streamType, 0x04);
  EXPECT_EQ(parser.FindStream(0x301)->descriptors, audio.descriptors);
  EXPECT_EQ(parser.FindStream(0x300)->streamType, 0x1B);

  const std::string rewritten = path_ + ".rewritten.ts";
  std::ofstream(rewritten, std::ios::binary) << out;
  const zvmaf_test::CommandResult probe = zvmaf_test::RunCommand(
      "ffprobe -v error -show_entries stream=id,codec_name -of csv=p=0 " + rewritten);
  std::remove(rewritten.c_str());
  // Each stream is listed under its program and again on its own; side data adds blank lines.
  std::set<std::string> read;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == ',') line.pop_back();
    if (!line.empty()) read.insert(line);
  }
  EXPECT_EQ(read, (std::set<std::string>{"h264,0x300", "mp2,0x301", "mpeg2video,0x302", "ac3,0x303"}));
}

TEST_F(FFmpegTwoProgramTS, FormatContextRecordGetsVersionsTypesAndDescriptors) {
  PSIParser parser;
  PMTRewriter rewriter;
  rewriter.SetProgramDescriptors(1, std::string("\x05\x04KLVA", 6));
  std::string out;
  rewriter.Process(Bytes(*bytes_), bytes_->size(), out);
  rewriter.Flush(out);
  parser.Feed(Bytes(out), out.size());

  AVFormatContext* context = nullptr;
  ASSERT_EQ(avformat_open_input(&context, path_.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(context, nullptr), 0);
  ApplyPSIToFormatContext(parser, context);
  const FormatFields* fields = GetFormatFields(context);
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(fields->qv_pat_psi_version, 7);
  EXPECT_EQ(fields->qv_pat_assert_seq, 1);
  ASSERT_NE(fields->FindProgram(1), nullptr);
  EXPECT_EQ(fields->FindProgram(1)->qv_pmt_psi_version, 7);
  EXPECT_EQ(fields->FindProgram(1)->qv_pmt_program_descriptor, std::string("\x05\x04KLVA", 6));
  const int expectedTypes[] = {0x1B, 0x03, 0x02, 0x81};
  ASSERT_EQ(context->nb_streams, 4u);
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(fields->FindStream(i), nullptr);
    EXPECT_EQ(fields->FindStream(i)->qv_pmt_stream_type, expectedTypes[i]);
  }
  // A stream no PMT names is unknown.
  PSIParser empty;
  ApplyPSIToFormatContext(empty, context);
  EXPECT_EQ(fields->FindStream(0)->qv_pmt_stream_type, -1);
  EXPECT_EQ(fields->qv_pat_psi_version, -1);
  DetachFormatFields(context);
  avformat_close_input(&context);
  ApplyPSIToFormatContext(parser, nullptr);
}

TEST(FFmpegPSIParser, SectionsOverPacketsVersionsAndChanges) {
  // The check value of CRC-32/MPEG-2, and a whole section with its CRC leaves 0.
  EXPECT_EQ(QVAVUtil_CalculateCRC_IEEE32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x0376E6E7u);
  EXPECT_EQ(QVAVUtil_CalculateCRCBlock_IEEE32(QVAVUtil_CalculateCRC_IEEE32(reinterpret_cast<const uint8_t*>("1234"), 4),
                                              reinterpret_cast<const uint8_t*>("56789"), 5),
            0x0376E6E7u);
  int patCC = 0, pmtCC = 0;
  // A PMT long enough to need two packets.
  std::vector<PSIElementaryStream> streams;
  for (int i = 0; i < 12; ++i) streams.push_back({0x100 + i, 0x06, std::string(12, static_cast<char>('a' + i))});
  const std::string pmt = PMT(5, 3, 0x100, "", streams);
  ASSERT_GT(pmt.size(), 184u);

  PSIParser parser;
  EXPECT_EQ(parser.GetPATVersion(), -1);
  std::string bytes = Packets(0, PAT(2, {{0, 0x10}, {5, 0x1E0}}), patCC) + Packets(0x1E0, pmt, pmtCC);
  EXPECT_EQ(FeedInChunks(parser, bytes, 7), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(parser.GetPATVersion(), 2);
  EXPECT_EQ(parser.GetPrograms().size(), 1u);  // the network PID is no program
  ASSERT_NE(parser.FindProgram(5), nullptr);
  EXPECT_EQ(parser.FindProgram(5)->streams.size(), 12u);
  EXPECT_EQ(parser.FindStream(0x10B)->descriptors, std::string(12, 'l'));
  EXPECT_EQ(parser.GetPATChangeCount(), 1);
  EXPECT_EQ(parser.FindProgram(5)->changeCount, 1);

  // Repeats change nothing; a new version of each table is taken and counted.
  bytes = Packets(0, PAT(2, {{0, 0x10}, {5, 0x1E0}}), patCC) + Packets(0x1E0, pmt, pmtCC);
  parser.Feed(Bytes(bytes), bytes.size());
  EXPECT_EQ(parser.GetPATChangeCount(), 1);
  EXPECT_EQ(parser.FindProgram(5)->changeCount, 1);
  bytes = Packets(0x1E0, PMT(5, 4, 0x101, "", {{0x101, 0x1B, ""}}), pmtCC);
  parser.Feed(Bytes(bytes), bytes.size());
  EXPECT_EQ(parser.FindProgram(5)->changeCount, 2);
  EXPECT_EQ(parser.FindProgram(5)->version, 4);
  // The program moves: its PMT is forgotten until read on the new PID.
  bytes = Packets(0, PAT(3, {{5, 0x1F0}}), patCC);
  parser.Feed(Bytes(bytes), bytes.size());
  EXPECT_EQ(parser.GetPATChangeCount(), 2);
  EXPECT_EQ(parser.FindProgram(5), nullptr);
}

// A backup encoder of another codec on the same PIDs: FFmpeg's demuxer keeps decoding a PID
// as what it first carried, so another stream type on a PID already known is counted, in
// whatever program it comes back; a new PID, a new version or a repeat is not. After a seek
// the types are forgotten and learnt again from the tables that follow, repeats included.
TEST(FFmpegPSIParser, CountsAnotherStreamTypeOnAKnownPID) {
  struct Step {
    bool forgetFirst;
    int patVersion;
    int program;
    int pmtPID;
    int version;
    std::vector<PSIElementaryStream> streams;
    int changes;
  };
  const Step steps[] = {
      {false, 0, 1, 0x1000, 0, {{0x100, 0x1B, ""}, {0x101, 0x0F, ""}}, 0},
      {false, 0, 1, 0x1000, 1, {{0x100, 0x1B, ""}, {0x101, 0x0F, ""}, {0x102, 0x06, ""}}, 0},
      {false, 0, 1, 0x1000, 1, {{0x100, 0x1B, ""}, {0x101, 0x0F, ""}, {0x102, 0x06, ""}}, 0},
      {false, 0, 1, 0x1000, 2, {{0x100, 0x24, ""}, {0x101, 0x03, ""}}, 1},
      {true, 0, 1, 0x1000, 2, {{0x100, 0x24, ""}, {0x101, 0x03, ""}}, 1},
      {false, 0, 1, 0x1000, 3, {{0x100, 0x1B, ""}, {0x101, 0x03, ""}}, 2},
      {false, 1, 3, 0x1010, 0, {{0x100, 0x24, ""}, {0x400, 0x0F, ""}}, 3},
  };
  PSIParser parser;
  int patCC = 0, pmtCC = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("program " + std::to_string(step.program) + " version " + std::to_string(step.version));
    if (step.forgetFirst) parser.ForgetStreamTypes();
    const std::string bytes = Packets(0, PAT(step.patVersion, {{step.program, step.pmtPID}}), patCC) +
                              Packets(step.pmtPID, PMT(step.program, step.version, 0x100, "", step.streams), pmtCC);
    EXPECT_EQ(FeedInChunks(parser, bytes, 100), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(parser.GetStreamTypeChangeCount(), step.changes);
  }
}

// A backup encoder that starts after the first stopped sends its first tables with counters
// from 0, its table versions those of the first. Where the first's counters stopped at 0 too,
// its first PMT was taken for the first's last packet sent twice and skipped, and the new
// codec was seen only at the next repeat, after the new sender's first key frame had gone
// into the old decoder. A packet that is sent twice, its bytes the same, still counts once.
TEST(FFmpegPSIParser, ANewSendersFirstTablesAreReadWhereverItsCountersStart) {
  const std::string pat = PAT(0, {{1, 0x1000}});
  const std::string oldPMT = PMT(1, 0, 0x100, "", {{0x100, 0x1B, ""}, {0x101, 0x0F, ""}});
  const std::string newPMT = PMT(1, 0, 0x100, "", {{0x100, 0x24, ""}, {0x101, 0x03, ""}});
  for (int oldLast : {0, 7, 15}) {
    SCOPED_TRACE("the first sender's last counter " + std::to_string(oldLast));
    PSIParser parser;
    int patCC = oldLast, pmtCC = oldLast;
    std::string bytes = Packets(0, pat, patCC) + Packets(0x1000, oldPMT, pmtCC);
    EXPECT_EQ(parser.Feed(Bytes(bytes), bytes.size()), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(parser.GetStreamTypeChangeCount(), 0);
    patCC = pmtCC = 0;
    bytes = Packets(0, pat, patCC) + Packets(0x1000, newPMT, pmtCC);
    parser.Feed(Bytes(bytes), bytes.size());
    EXPECT_EQ(parser.GetStreamTypeChangeCount(), 1);
    ASSERT_NE(parser.FindStream(0x100), nullptr);
    EXPECT_EQ(parser.FindStream(0x100)->streamType, 0x24);
  }

  // A two-packet PMT whose first packet comes twice: gathered once, no fault.
  std::vector<PSIElementaryStream> many;
  for (int i = 0; i < 20; ++i) many.push_back({0x101 + i, 0x06, std::string(10, 'd')});
  int patCC = 0, pmtCC = 0;
  const std::string split = Packets(0x1000, PMT(1, 0, 0x101, "", many), pmtCC);
  ASSERT_EQ(split.size(), 2 * kTSPacketSize);
  const std::string bytes = Packets(0, pat, patCC) + split.substr(0, kTSPacketSize) + split;
  PSIParser parser;
  EXPECT_EQ(parser.Feed(Bytes(bytes), bytes.size()), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(parser.GetErrorCount(), 0u);
  ASSERT_NE(parser.FindProgram(1), nullptr);
  EXPECT_EQ(parser.FindProgram(1)->streams.size(), 20u);
}

TEST(FFmpegPSIParser, BadBytesGiveAStatusAndAreSkipped) {
  const std::string pat = PAT(1, {{1, 0x100}});
  struct Case {
    const char* name;
    std::string bytes;
    zvmaf::Status status;
  };
  int cc = 0;
  std::string badCRC = Packets(0, pat, cc);
  badCRC[5 + 9] ^= 0x01;
  std::string tooLong = Packets(0, pat, cc);
  tooLong[6] = static_cast<char>(0xBF);  // section length 0xF..: beyond 1021
  std::string pointerOut = Packets(0, pat, cc);
  pointerOut[4] = static_cast<char>(200);
  std::string adaptationOut = Packets(0, pat, cc);
  adaptationOut[3] = 0x30;
  adaptationOut[4] = static_cast<char>(190);
  const std::string noSync = std::string(100, 'x') + Packets(0, pat, cc);
  std::vector<PSIElementaryStream> streams = {{0x101, 0x1B, ""}};
  std::string pmtOver = PMT(1, 0, 0x101, "", streams);
  pmtOver[11] = 0x40;  // the program-info length runs past the section; CRC renewed below
  pmtOver.resize(pmtOver.size() - 4);
  const uint32_t crc = QVAVUtil_CalculateCRC_IEEE32(Bytes(pmtOver), pmtOver.size());
  for (int shift = 24; shift >= 0; shift -= 8) pmtOver.push_back(static_cast<char>((crc >> shift) & 0xFF));
  int pmtCC = 0;
  const Case cases[] = {
      {"bad CRC", badCRC, zvmaf::STATUS_DATA_INTEGRITY_FAILURE},
      {"section too long", tooLong, zvmaf::STATUS_DATA_INTEGRITY_FAILURE},
      {"pointer past payload", pointerOut, zvmaf::STATUS_DATA_INTEGRITY_FAILURE},
      {"adaptation past packet", adaptationOut, zvmaf::STATUS_DATA_INTEGRITY_FAILURE},
      {"lost sync", noSync, zvmaf::STATUS_RANGE_ERROR},
      {"PMT loop past its end", Packets(0, pat, cc) + Packets(0x100, pmtOver, pmtCC),
       zvmaf::STATUS_DATA_INTEGRITY_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PSIParser parser;
    EXPECT_EQ(parser.Feed(Bytes(c.bytes), c.bytes.size()), c.status);
    EXPECT_GT(parser.GetErrorCount(), 0u);
    EXPECT_EQ(parser.FindProgram(1), nullptr);
  }
  // After lost sync the table is still read.
  PSIParser parser;
  parser.Feed(Bytes(noSync), noSync.size());
  EXPECT_EQ(parser.GetPATVersion(), 1);

  // A continuity break drops the section being gathered; the next one is read.
  std::vector<PSIElementaryStream> many;
  for (int i = 0; i < 20; ++i) many.push_back({0x101 + i, 0x06, std::string(10, 'd')});
  int patCC = 0;
  pmtCC = 0;
  std::string split = Packets(0x100, PMT(1, 0, 0x101, "", many), pmtCC);
  split[188 + 3] = static_cast<char>(0x10 | ((split[188 + 3] + 2) & 0x0F));
  std::string bytes = Packets(0, pat, patCC) + split;
  PSIParser broken;
  EXPECT_EQ(broken.Feed(Bytes(bytes), bytes.size()), zvmaf::STATUS_DATA_INTEGRITY_FAILURE);
  EXPECT_EQ(broken.FindProgram(1), nullptr);
  pmtCC = 5;
  bytes = Packets(0x100, PMT(1, 0, 0x101, "", many), pmtCC);
  EXPECT_EQ(broken.Feed(Bytes(bytes), bytes.size()), zvmaf::STATUS_SUCCESS);
  ASSERT_NE(broken.FindProgram(1), nullptr);
}

TEST(FFmpegPMTRewriter, SectionTooLargeStaysAsItWas) {
  PMTRewriter rewriter;
  PMTStreamOverride huge;
  huge.replaceDescriptors = true;
  huge.descriptors = std::string(1000, 'x');
  rewriter.SetStream(0x101, huge);
  rewriter.SetStream(0x102, huge);
  const std::string pmt = PMT(1, 0, 0x101, "", {{0x101, 0x1B, ""}, {0x102, 0x0F, ""}});
  std::string out;
  EXPECT_EQ(rewriter.RewriteSection(pmt, out), zvmaf::STATUS_RANGE_ERROR);
  EXPECT_EQ(out, pmt);
  PMTStreamOverride type;
  type.streamType = 0x15;
  rewriter.SetStream(0x101, type);
  rewriter.SetStream(0x102, type);
  EXPECT_EQ(rewriter.RewriteSection(pmt, out), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(CheckPSISection(out), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(out.size(), pmt.size());
  EXPECT_EQ(static_cast<uint8_t>(out[12]), 0x15);
}

}  // namespace

namespace {

// A PES of `size` payload bytes on `pid` as a multiplexer packs it: with its length for
// sound (`bounded`) or none for video, the last packet filled out by its adaptation field.
std::string PESPackets(int pid, size_t size, bool bounded, int& cc) {
  std::string pes = {0, 0, 1, static_cast<char>(bounded ? 0xC0 : 0xE0)};
  pes += bounded ? Word(static_cast<int>(size + 3)) : Word(0);
  pes += std::string({static_cast<char>(0x80), 0, 0}) + std::string(size, 'p');
  std::string out;
  for (size_t position = 0; position < pes.size(); position += 184) {
    const size_t left = std::min<size_t>(184, pes.size() - position);
    std::string packet = {0x47, static_cast<char>((position == 0 ? 0x40 : 0) | (pid >> 8)),
                          static_cast<char>(pid & 0xFF), 0};
    if (left < 184) {
      const size_t field = 183 - left;
      packet[3] = static_cast<char>(0x30 | (cc++ & 0x0F));
      packet.push_back(static_cast<char>(field));
      if (field > 0) packet += std::string(1, '\0') + std::string(field - 1, static_cast<char>(0xFF));
    } else {
      packet[3] = static_cast<char>(0x10 | (cc++ & 0x0F));
    }
    out += packet + pes.substr(position, left);
  }
  return out;
}

}  // namespace

// A silence of a live input may flush FFmpeg's demuxer only between frames: the parser tells
// whether some PES is still short of its end.
TEST(FFmpegPSIParser, TellsWhetherAPESIsStillShortOfItsEnd) {
  int video = 0, sound = 0, tables = 0, none = 0;
  const std::string picture = PESPackets(0x100, 1000, false, video);
  const std::string tone = PESPackets(0x101, 500, true, sound);
  std::string nulls = PESPackets(0x1FFF, 300, false, none);
  const std::string pat = Packets(0, PAT(1, {{1, 0x1000}}), tables);
  const struct {
    const char* name;
    std::string bytes;
    bool open;
  } cases[] = {
      {"a whole picture", picture, false},
      {"a picture's first two packets", picture.substr(0, 2 * 188), true},
      {"a whole sound frame", tone, false},
      {"a sound frame's first packet", tone.substr(0, 188), true},
      {"a picture, then the next sound frame's start", picture + tone.substr(0, 188), true},
      {"a sound frame's start, then a whole picture", tone.substr(0, 188) + picture, true},
      {"null packets and tables after a picture's start", picture.substr(0, 188) + nulls + pat, true},
      {"both whole, then tables", tone + picture + pat, false},
      {"a picture's start, then a table on its PID", picture.substr(0, 188) + Packets(0x100, PAT(1, {{1, 0x1000}}), video), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PSIParser parser;
    // In reads that split the packets.
    for (size_t at = 0; at < c.bytes.size(); at += 100) {
      parser.Feed(Bytes(c.bytes) + at, std::min<size_t>(100, c.bytes.size() - at));
    }
    EXPECT_EQ(parser.PESOpen(), c.open);
  }
}

// Where a table change comes in the bytes, and which PES are open there: the demuxer lets
// FFmpeg meet an end at a table that drops a stream only where that cuts no frame.
TEST(FFmpegPSIParser, NotesWhereTheTablesChangeAndWhatIsOpenThere) {
  int video = 0, sound = 0, tables = 0;
  const std::string picture = PESPackets(0x100, 1000, false, video);
  const std::string tone = PESPackets(0x101, 500, true, sound);
  const struct {
    const char* name;
    std::string bytes;
    int openPID;  // -1: none
  } cases[] = {
      {"after whole frames", tone + picture, -1},
      {"within a picture", picture.substr(0, 2 * 188), 0x100},
      {"within a sound frame", picture + tone.substr(0, 188), 0x101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = Packets(0, PAT(tables % 32, {{1, 0x1000}}), tables);
    const std::string bytes = c.bytes + table + tone;
    PSIParser parser;
    for (size_t at = 0; at < bytes.size(); at += 100) {
      parser.Feed(Bytes(bytes) + at, std::min<size_t>(100, bytes.size() - at));
    }
    EXPECT_EQ(parser.GetBytes(), bytes.size());
    EXPECT_EQ(parser.GetTableChangeEnd(), c.bytes.size() + table.size());
    const std::vector<PSIParser::OpenPES>& open = parser.GetPESOpenAtTableChange();
    ASSERT_EQ(open.size(), c.openPID < 0 ? 0u : 1u);
    if (c.openPID >= 0) {
      EXPECT_EQ(open[0].pid, c.openPID);
      EXPECT_EQ(open[0].sized, c.openPID == 0x101) << "the sound's PES gives its length, the picture's none";
    }
  }
}

namespace {

using zvmaf::media::InputBreaks;

// The packets of `ts` but the `index`-th (the first is 0) of `pid`.
std::string WithoutPacket(const std::string& ts, int pid, int index) {
  std::string out;
  int seen = 0;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const int packetPID = ((static_cast<uint8_t>(ts[at + 1]) & 0x1F) << 8) | static_cast<uint8_t>(ts[at + 2]);
    if (packetPID == pid && seen++ == index) continue;
    out.append(ts, at, 188);
  }
  return out;
}

// `ts` with the packet at `at` given the counter `cc`.
std::string WithCounter(std::string ts, size_t at, int cc) {
  ts[at + 3] = static_cast<char>((ts[at + 3] & 0xF0) | (cc & 0x0F));
  return ts;
}

}  // namespace

// The breaks each PES of a picture stream takes, as the demultiplexer asks for them by the
// position of its first packet: packets lost inside one damage it, a whole one lost leaves the
// next with packets lost before it, a packet sent twice or a counter set anew by the
// discontinuity flag loses nothing; another source marks its first PES, and damages the PES
// the one before it cut short; a silence marks the PES after it, not the one it fell in; the
// rest of a PES FFmpeg handed out at an end of input is lost to the next. The marks of a PES
// never asked for go to the next one asked for, its damage as packets lost before it. The
// sync bytes of RTP headers between packets lose no packet.
TEST(FFmpegPESTracker, MarksThePicturesThatLostPacketsAndWhatTheInputTold) {
  constexpr int kVideo = 0x100;
  struct Step {
    Step(std::string fed, InputBreaks before = {}, bool thenAnEnd = false)
        : bytes(std::move(fed)), told(before), endOfInput(thenAnEnd) {}
    std::string bytes;
    // What the input told before the bytes, and whether FFmpeg met an end of input after them.
    InputBreaks told;
    bool endOfInput;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // The kinds of each picture's PES, in order; with `askFirst` false the first is not asked
    // for.
    std::vector<uint32_t> kinds;
    bool askFirst = true;
  };
  int cc = 0;
  const std::string a = PESPackets(kVideo, 800, false, cc);
  const std::string b = PESPackets(kVideo, 800, false, cc);
  const std::string c = PESPackets(kVideo, 800, false, cc);
  const std::string d = PESPackets(kVideo, 800, false, cc);
  // Another source's pictures, their counters elsewhere.
  int other = 7;
  const std::string b2 = PESPackets(kVideo, 800, false, other);
  const std::string c2 = PESPackets(kVideo, 800, false, other);
  const std::string d2 = PESPackets(kVideo, 800, false, other);
  // b's last packet (stuffed: it has an adaptation field) with the discontinuity flag and the
  // counter set to 3, and a picture whose counters go on from there.
  std::string flaggedB = WithCounter(b, b.size() - 188, 3);
  flaggedB[b.size() - 188 + 5] = static_cast<char>(flaggedB[b.size() - 188 + 5] | 0x80);
  int fromFour = 4;
  const std::string afterFlag = PESPackets(kVideo, 800, false, fromFour);
  const uint32_t lost = InputBreaks::kPacketsLost, damaged = InputBreaks::kDamaged;
  const uint32_t source = InputBreaks::kNewSource, silence = InputBreaks::kSilence;
  const Case cases[] = {
      {"whole pictures", {{a + b + c + d}}, {0, 0, 0, 0}},
      {"a packet lost inside the second", {{a + WithoutPacket(b, kVideo, 2) + c + d}}, {0, damaged, 0, 0}},
      {"the second lost whole", {{a + c + d}}, {0, lost, 0}},
      {"the first's last packet lost", {{WithoutPacket(a, kVideo, 4) + b + c}}, {damaged, lost, 0}},
      // FFmpeg takes the payload of a packet sent twice twice.
      {"a packet sent twice", {{a + b.substr(0, 2 * 188) + b.substr(188) + c}}, {0, damaged, 0}},
      {"counters set anew behind the discontinuity flag", {{a + flaggedB + afterFlag}}, {0, 0, 0}},
      {"another source after a whole picture", {{a}, {b2 + c2, {source, 0}}}, {0, source, 0}},
      {"another source after a picture cut short",
       {{a + b.substr(0, 2 * 188)}, {c2 + d2, {source, 0}}},
       {0, damaged, source, 0}},
      {"another source going on with the picture before",
       {{a + b.substr(0, 2 * 188)}, {c2.substr(188) + d2, {source, 0}}},
       {0, damaged | source, source}},
      {"a silence in a picture and after it",
       {{a + b.substr(0, 2 * 188)}, {b.substr(2 * 188), {silence, 700}}, {c + d, {silence, 300}}},
       {0, 0, silence, 0}},
      {"the rest of a picture handed out at an end of input",
       {{a + b.substr(0, 2 * 188), {}, true}, {b.substr(2 * 188) + c + d}},
       {0, 0, lost, 0}},
      {"a picture handed out whole at an end of input", {{a + b, {}, true}, {c + d}}, {0, 0, 0, 0}},
      {"a damaged picture never asked for", {{WithoutPacket(a, kVideo, 2) + b + c}}, {lost, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PSIParser parser;
    std::string all;
    for (const Step& step : c.steps) {
      parser.PES().TellBreaks(step.told);
      for (size_t at = 0; at < step.bytes.size(); at += 100) {
        parser.Feed(Bytes(step.bytes) + at, std::min<size_t>(100, step.bytes.size() - at));
      }
      all += step.bytes;
      if (step.endOfInput) parser.PES().TellEndOfInput();
    }
    std::vector<uint32_t> kinds;
    bool first = true;
    for (size_t at = 0; at + 188 <= all.size(); at += 188) {
      const bool start = (static_cast<uint8_t>(all[at + 1]) & 0x40) != 0;
      if (!start) continue;
      if (first && !c.askFirst) {
        first = false;
        continue;
      }
      first = false;
      kinds.push_back(parser.PES().TakeBreaks(kVideo, static_cast<int64_t>(at)).kinds);
    }
    EXPECT_EQ(kinds, c.kinds);
    // Each is given once.
    EXPECT_FALSE(parser.PES().TakeBreaks(kVideo, static_cast<int64_t>(all.size())).Any());
  }

  // FFmpeg's rewind to the start of what it probed: the bytes read again lose nothing, and
  // its positions count from where it went.
  PSIParser parser;
  parser.Feed(Bytes(a + b), a.size() + b.size());
  parser.PES().Restart(parser.GetBytes(), 0);
  const std::string again = a + WithoutPacket(b, kVideo, 2) + c;
  parser.Feed(Bytes(again), again.size());
  EXPECT_FALSE(parser.PES().TakeBreaks(kVideo, 0).Any());
  EXPECT_EQ(parser.PES().TakeBreaks(kVideo, static_cast<int64_t>(a.size())).kinds, damaged);
  EXPECT_FALSE(parser.PES().TakeBreaks(kVideo, static_cast<int64_t>(again.size() - c.size())).Any());

  // An RTP input's datagrams as they came, seven packets after each header, whose sequence
  // number, time stamp and source hold sync bytes: no packet is lost to them, and a packet that
  // is lost still shows.
  for (const bool lose : {false, true}) {
    SCOPED_TRACE(lose ? "a packet lost inside the second" : "none lost");
    const std::string ts = a + (lose ? WithoutPacket(b, kVideo, 2) : b) + c;
    std::string datagrams;
    std::vector<int64_t> starts;
    for (size_t at = 0; at < ts.size(); at += 7 * 188) {
      datagrams += std::string("\x80\x21\x47\x05\x47\x47\x00\x47\x47\x12\x34\x47", 12);
      for (size_t packet = at; packet < std::min(ts.size(), at + 7 * 188); packet += 188) {
        if ((static_cast<uint8_t>(ts[packet + 1]) & 0x40) != 0) starts.push_back(static_cast<int64_t>(datagrams.size()));
        datagrams.append(ts, packet, 188);
      }
    }
    PSIParser rtp;
    for (size_t at = 0; at < datagrams.size(); at += 100) {
      rtp.Feed(Bytes(datagrams) + at, std::min<size_t>(100, datagrams.size() - at));
    }
    std::vector<uint32_t> kinds;
    for (const int64_t start : starts) kinds.push_back(rtp.PES().TakeBreaks(kVideo, start).kinds);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{0, lose ? damaged : 0, 0}));
    EXPECT_EQ(rtp.GetPacketCount(), ts.size() / 188);
  }
}

// A picture FFmpeg handed out at an end of input (a live input's silence) in the middle of its
// packets is held back by the demultiplexer, and the tracker keeps its rest: whole when the next
// picture begins or its stuffing ends it, and the next picture then lost nothing; cut off by a
// loss or another source, and the next picture has lost the one before it.
TEST(FFmpegPESTracker, KeepsTheRestOfAPictureHandedOutAtASilence) {
  constexpr int kVideo = 0x100;
  using Rest = PESTracker::Rest;
  int cc = 0;
  const std::string a = PESPackets(kVideo, 800, false, cc);
  const std::string b = PESPackets(kVideo, 800, false, cc);
  const std::string c = PESPackets(kVideo, 800, false, cc);
  int other = 9;
  const std::string c2 = PESPackets(kVideo, 800, false, other);
  // b's payload after its first two packets (its PES header of nine bytes in the first).
  const std::string bRest(800 + 9 - 2 * 184, 'p');
  const uint32_t lost = InputBreaks::kPacketsLost, source = InputBreaks::kNewSource;
  struct Case {
    const char* name;
    InputBreaks told;
    std::string after;
    Rest rest;
    // The kinds of the picture after b, where one came.
    uint32_t next;
  };
  const Case cases[] = {
      {"its rest whole, the next picture begun", {}, b.substr(2 * 188) + c, Rest::kWhole, 0},
      {"its rest whole, ended by its stuffing", {}, b.substr(2 * 188), Rest::kWhole, 0},
      {"its rest still to come", {}, "", Rest::kAwaited, 0},
      {"a packet of its rest lost", {}, b.substr(3 * 188) + c, Rest::kCutOff, lost},
      {"another source before its rest", {source, 0}, c2, Rest::kCutOff, source | lost},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    PSIParser parser;
    const std::string before = a + b.substr(0, 2 * 188);
    parser.Feed(Bytes(before), before.size());
    parser.PES().TellEndOfInput();
    bool cut = false;
    EXPECT_FALSE(parser.PES().TakeBreaks(kVideo, 0, &cut).Any());
    EXPECT_FALSE(cut) << "a whole picture taken for a cut one";
    parser.PES().TakeBreaks(kVideo, static_cast<int64_t>(a.size()), &cut);
    EXPECT_TRUE(cut);
    parser.PES().TellBreaks(row.told);
    parser.Feed(Bytes(row.after), row.after.size());
    std::string rest;
    EXPECT_EQ(parser.PES().TakeRest(kVideo, rest), row.rest);
    EXPECT_EQ(rest, row.rest == Rest::kWhole ? bRest : "");
    // The next picture, c or the other source's, begins where the rest ends.
    const size_t next = row.after.size() >= c.size() ? before.size() + row.after.size() - c.size() : 0;
    if (next > 0) EXPECT_EQ(parser.PES().TakeBreaks(kVideo, static_cast<int64_t>(next)).kinds, row.next);
  }
}
