// Our reading and rewriting of MPEG-2 transport-stream program tables. FFmpeg's demuxer keeps
// the PAT version, the PMT stream types and the descriptors to itself; the demuxer's read
// callback passes every byte FFmpeg reads through a PSIParser, which gives them back. The
// muxer's output passes through a PMTRewriter, which puts the stream types and descriptors
// the engine wants into the PMTs FFmpeg's muxer wrote.
//
// Both work on bytes alone, in chunks of any size, and never read outside them: a lost sync
// byte, a continuity break, a bad CRC or a malformed section gives a status and is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_pes_tracker.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_ts_packet.h"

namespace zvmaf {
namespace FFMPEG {


struct PSIElementaryStream {
  int32_t pid = -1;
  int32_t streamType = -1;
  std::string descriptors;

  bool operator==(const PSIElementaryStream& other) const {
    return pid == other.pid && streamType == other.streamType && descriptors == other.descriptors;
  }
};

struct PSIProgramMap {
  int32_t programNumber = -1;
  int32_t pmtPID = -1;
  // -1 until a PMT of the program was read.
  int32_t version = -1;
  int32_t pcrPID = -1;
  std::string descriptors;
  // In the order of the PMT.
  std::vector<PSIElementaryStream> streams;
  // Advanced each time a PMT of another version or content is taken.
  int32_t changeCount = 0;
};

// Gathers sections of one PID from its transport packets.
class PSISectionAssembler {
 public:
  // Sections that ended in this packet are appended to `sections`. SUCCESS, or
  // DATA_INTEGRITY_FAILURE for a continuity break or a malformed start (what was gathered is
  // dropped).
  Status Push(const uint8_t* packet, std::vector<std::string>& sections);
  void Reset();
  // True while a section begun in an earlier packet is not complete.
  bool Collecting() const { return collecting_; }

 private:
  Status Gather(std::vector<std::string>& sections);

  std::string pending_;
  bool collecting_ = false;
  int lastCC_ = -1;
  // The last packet's payload, to tell a packet sent twice from one that shares its counter.
  std::string lastPayload_;
};

// The checks every table section passes: a syntax-indicated long section of at most 1021
// bytes after the length field whose CRC-32/MPEG-2 is right.
Status CheckPSISection(const std::string& section);

class PSIParser {
 public:
  PSIParser() = default;

  // Bytes as they were read, in any chunking. SUCCESS, or the status of the last fault seen
  // in them (RANGE_ERROR lost sync, DATA_INTEGRITY_FAILURE a broken or malformed section);
  // parsing goes on after a fault. An RTP header between packets (an RTP input's datagrams
  // handed on whole) is passed over, a sync byte in it taken for none; other bytes between
  // packets lose the sync until the next sync byte.
  Status Feed(const uint8_t* data, size_t size);
  // One 188-byte transport packet.
  Status FeedPacket(const uint8_t* packet);
  // Forgets every table and every partial packet.
  void Reset();

  // -1 before a PAT was read.
  int32_t GetPATVersion() const { return patVersion_; }
  int32_t GetTransportStreamID() const { return transportStreamID_; }
  // Advanced each time a PAT of another version or content is taken.
  int32_t GetPATChangeCount() const { return patChangeCount_; }
  // Program number to PMT PID, from the PAT (program 0, the network PID, is left out).
  const std::map<int32_t, int32_t>& GetPrograms() const { return programs_; }
  // By program number; only programs of the PAT whose PMT was read.
  const std::map<int32_t, PSIProgramMap>& GetProgramMaps() const { return programMaps_; }
  const PSIProgramMap* FindProgram(int32_t programNumber) const;
  // The stream of that PID in any program read, or null.
  const PSIElementaryStream* FindStream(int32_t pid) const;

  // Advanced each time a PMT gives an elementary PID another stream type than the last PMT
  // that named it (in any program): another codec on the same PID, which FFmpeg's demuxer
  // keeps decoding as the first.
  int32_t GetStreamTypeChangeCount() const { return streamTypeChangeCount_; }
  // Forgets the stream types seen, for bytes that do not follow on from those before (a seek).
  void ForgetStreamTypes() { pidStreamTypes_.clear(); }

  // True while a PES begun on some PID is not known to have ended: one with a length still
  // short of it, or one without (video) whose last packet was not filled out with stuffing,
  // as a multiplexer fills out the last packet of a PES. A live input's silence then fell in
  // the middle of a frame.
  bool PESOpen() const { return pes_.OpenCount() > 0; }
  // Where each PID's PES stands and breaks, in the positions of the bytes fed.
  PESTracker& PES() { return pes_; }
  const PESTracker& PES() const { return pes_; }
  // Where in the bytes fed (the offset just past its last packet) the last PAT or PMT that
  // changed the tables was taken, 0 before any, and the PES open then.
  struct OpenPES {
    int32_t pid = -1;
    // Its header gave its length.
    bool sized = false;
  };
  uint64_t GetTableChangeEnd() const { return tableChangeEnd_; }
  const std::vector<OpenPES>& GetPESOpenAtTableChange() const { return openAtChange_; }
  uint64_t GetBytes() const { return bytes_; }
  uint64_t GetPacketCount() const { return packets_; }
  uint64_t GetErrorCount() const { return errors_; }

 private:
  // The packets of `size` bytes from `start` of the bytes fed on.
  Status Scan(const uint8_t* data, size_t size, uint64_t start);
  Status TakeSection(int32_t pid, const std::string& section);
  Status TakePAT(const std::string& section);
  Status TakePMT(int32_t pid, const std::string& section);

  // The bytes of the last feed that the next one completes: a packet's first, or bytes between
  // packets too few to tell; and whether the bytes scanned last lost the packets' sync.
  std::string carry_;
  bool lostSync_ = false;
  std::map<int32_t, PSISectionAssembler> assemblers_;
  std::map<int32_t, int32_t> programs_;
  std::map<int32_t, PSIProgramMap> programMaps_;
  std::string patSection_;
  int32_t patVersion_ = -1;
  int32_t transportStreamID_ = -1;
  int32_t patChangeCount_ = 0;
  // The stream type each elementary PID had in the last PMT that named it.
  std::map<int32_t, int32_t> pidStreamTypes_;
  int32_t streamTypeChangeCount_ = 0;
  uint64_t packets_ = 0;
  uint64_t errors_ = 0;
  PESTracker pes_;
  // Bytes fed, the end of the packet being taken, and what a table change found.
  uint64_t bytes_ = 0;
  uint64_t packetEnd_ = 0;
  uint64_t tableChangeEnd_ = 0;
  std::vector<OpenPES> openAtChange_;
  void NoteTableChange();
};

// Copies what the parser read into the context's side record (zvmaf_ffmpeg_format_fields.h):
// the PAT version and its change count as the PAT's assert sequence, and per FFmpeg program
// (by program number) and stream (by PID) the PMT version, stream type and descriptors.
// Streams of no PMT read get stream type -1 and no descriptors. Nothing for a null context.
void ApplyPSIToFormatContext(const PSIParser& parser, AVFormatContext* context);

// What a PMT rewriter puts into the PMTs it passes.
struct PMTStreamOverride {
  // -1 keeps the muxer's stream type.
  int32_t streamType = -1;
  bool replaceDescriptors = false;
  std::string descriptors;
};

class PMTRewriter {
 public:
  PMTRewriter() = default;

  // Changes for the PMT of one program (by program number), and for one elementary PID.
  void SetProgramDescriptors(int32_t programNumber, const std::string& descriptors);
  void SetStream(int32_t pid, const PMTStreamOverride& change);
  bool HasChanges() const { return !programDescriptors_.empty() || !streams_.empty(); }

  // Bytes as the muxer wrote them, in any chunking; whole packets leave through `out`, the
  // packets of a PMT once its section is complete, rewritten, on the PMT's PID with a
  // continuity count of their own. SUCCESS, or the status of the last fault (the packets
  // concerned pass unchanged).
  Status Process(const uint8_t* data, size_t size, std::string& out);
  // The partial packet held back, unchanged.
  void Flush(std::string& out);

  // A PMT section with the changes applied and its CRC renewed; RANGE_ERROR (the section
  // unchanged) when the result would not fit a section.
  Status RewriteSection(const std::string& section, std::string& rewritten) const;

 private:
  Status ProcessPacket(const uint8_t* packet, std::string& out);
  void Packetize(int32_t pid, const std::string& section, std::string& out);

  std::map<int32_t, std::string> programDescriptors_;
  std::map<int32_t, PMTStreamOverride> streams_;
  PSIParser pat_;
  std::map<int32_t, PSISectionAssembler> pmtAssemblers_;
  std::map<int32_t, std::string> heldPackets_;
  std::map<int32_t, int> outCC_;
  std::string carry_;
};

}  // namespace FFMPEG
}  // namespace zvmaf
