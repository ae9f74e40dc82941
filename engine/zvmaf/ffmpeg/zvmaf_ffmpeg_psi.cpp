/*
 * Follows the PAT and PMT tables of an MPEG transport stream, and can replace PMTs as the stream
 * passes through. PSIParser cuts input of arbitrary size into packets and gives those on table
 * PIDs to one PSISectionAssembler per PID; each finished section is checked before it changes the
 * program maps. The PAT has to arrive first, since it names the PIDs on which PMTs are looked for.
 * ApplyPSIToFormatContext copies the result into the fields attached to an FFmpeg context.
 * PMTRewriter uses a parser of its own to learn the PMT PIDs, holds back the packets of a PMT
 * until it is complete, and sends newly built packets in their place.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_psi.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_format_fields.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_qvav.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

// The length field counts the bytes after itself, so with the 3 bytes before them a whole section
// has at most 1024.
constexpr size_t kMaxSectionLength = 1021;
constexpr uint8_t kTablePAT = 0x00;
constexpr uint8_t kTablePMT = 0x02;

// The cast matters where char is signed: 0xFF would otherwise read as -1. Neither At nor Word
// checks the index, so callers compare sizes first.
uint8_t At(const std::string& bytes, size_t index) { return static_cast<uint8_t>(bytes[index]); }
uint16_t Word(const std::string& bytes, size_t index) {
  return static_cast<uint16_t>((At(bytes, index) << 8) | At(bytes, index + 1));
}

uint32_t SectionCRC(const std::string& bytes) {
  return QVAVUtil_CalculateCRC_IEEE32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The program number is left out because it is the key the two maps were matched by, and
// changeCount because a freshly read map has not been given one yet.
bool SameMap(const PSIProgramMap& a, const PSIProgramMap& b) {
  return a.pmtPID == b.pmtPID && a.version == b.version && a.pcrPID == b.pcrPID &&
         a.descriptors == b.descriptors && a.streams == b.streams;
}

// A PMT section read into its parts; false when its loops do not fit it.
bool SplitPMT(const std::string& section, PSIProgramMap& map) {
  // The CRC's 4 bytes are not part of the loops. CheckPSISection must have passed first: it
  // ensures 12 bytes, so the fixed reads up to index 11 stay inside. For exactly 12 bytes end is
  // 8, and the test of programInfo refuses the section.
  const size_t end = section.size() - 4;
  map.programNumber = Word(section, 3);
  // The version is the middle five bits, between two reserved bits and the current flag: 0xC3
  // gives 0x61 after the shift and version 1 after the mask.
  map.version = (At(section, 5) >> 1) & 0x1F;
  map.pcrPID = Word(section, 8) & 0x1FFF;
  const size_t programInfo = Word(section, 10) & 0x0FFF;
  size_t offset = 12;
  if (offset + programInfo > end) return false;
  map.descriptors.assign(section, offset, programInfo);
  offset += programInfo;
  // An entry is 5 bytes and its descriptors. The bytes 1B E1 00 F0 00 read as type 0x1B on PID
  // 0x100 with no descriptors, and offset moves on by 5. After a false return the map may be
  // partly filled, so callers drop it.
  while (offset < end) {
    if (offset + 5 > end) return false;
    PSIElementaryStream stream;
    stream.streamType = At(section, offset);
    stream.pid = Word(section, offset + 1) & 0x1FFF;
    const size_t esInfo = Word(section, offset + 3) & 0x0FFF;
    offset += 5;
    if (offset + esInfo > end) return false;
    stream.descriptors.assign(section, offset, esInfo);
    offset += esInfo;
    map.streams.push_back(std::move(stream));
  }
  return true;
}

}  // namespace

// ---- Sections out of packets.

void PSISectionAssembler::Reset() {
  pending_.clear();
  collecting_ = false;
  lastCC_ = -1;
  lastPayload_.clear();
}

// Adds one packet's payload to the section being collected and appends those completed to
// `sections`. An error status can come together with sections, because a packet that follows a gap
// may still hold whole ones.
Status PSISectionAssembler::Push(const uint8_t* packet, std::vector<std::string>& sections) {
  TSPacket header;
  if (!ReadTSPacket(packet, header) || header.transportError) {
    Reset();
    return STATUS_DATA_INTEGRITY_FAILURE;
  }
  // Packets without payload do not advance the continuity counter, so they must leave lastCC_
  // alone.
  if (!header.HasPayload()) return STATUS_SUCCESS;
  Status status = STATUS_SUCCESS;
  const char* payload = reinterpret_cast<const char*>(header.payload);
  if (lastCC_ >= 0) {
    // A packet sent twice carries nothing new. One that only shares its counter is another
    // packet: a sender that started again counts from 0, and where the last one stopped at 0
    // its first tables would be skipped.
    if (header.continuity == lastCC_ &&
        lastPayload_.compare(0, std::string::npos, payload, header.payloadSize) == 0) {
      return STATUS_SUCCESS;
    }
    // The counter wraps from 15 to 0. A gap costs something only while a section is half
    // collected; that section is dropped, but the present packet is still read.
    if (header.continuity != ((lastCC_ + 1) & 0x0F) && collecting_) {
      pending_.clear();
      collecting_ = false;
      status = STATUS_DATA_INTEGRITY_FAILURE;
    }
  }
  lastCC_ = header.continuity;
  lastPayload_.assign(payload, header.payloadSize);
  if (header.unitStart) {
    // The first payload byte counts the bytes that still belong to the previous section. With a
    // pointer of 10, bytes 1 to 10 finish the old section and the new one starts at byte 11.
    const size_t pointer = header.payload[0];
    if (1 + pointer > header.payloadSize) {
      pending_.clear();
      collecting_ = false;
      return STATUS_DATA_INTEGRITY_FAILURE;
    }
    if (collecting_) {
      // The end of the section begun in earlier packets.
      pending_.append(payload + 1, pointer);
      const Status gathered = Gather(sections);
      if (gathered != STATUS_SUCCESS) status = gathered;
    }
    // Assigned, not appended: what Gather left of the old section is incomplete and must not run
    // into the new one. Gather may also have ended the collecting, so it is switched on again.
    pending_.assign(payload + 1 + pointer, header.payloadSize - 1 - pointer);
    collecting_ = true;
  } else if (collecting_) {
    pending_.append(payload, header.payloadSize);
  } else {
    return status;
  }
  const Status gathered = Gather(sections);
  return gathered != STATUS_SUCCESS ? gathered : status;
}

// Cuts complete sections off the front of pending_, as one packet can hold several. An incomplete
// rest stays there, with collecting_ still true, until Push adds more.
Status PSISectionAssembler::Gather(std::vector<std::string>& sections) {
  while (collecting_) {
    // Stuffing, or nothing left: the next section starts in a packet that says so.
    if (pending_.empty() || At(pending_, 0) == 0xFF) {
      pending_.clear();
      collecting_ = false;
      break;
    }
    if (pending_.size() < 3) break;
    // The length bytes B0 0D give 13, so the whole section is 16 bytes.
    const size_t length = 3 + (Word(pending_, 1) & 0x0FFF);
    // The 12-bit field can say up to 4095. Refusing too large a value at once keeps pending_ from
    // growing while it waits for those bytes.
    if (length > 3 + kMaxSectionLength) {
      pending_.clear();
      collecting_ = false;
      return STATUS_DATA_INTEGRITY_FAILURE;
    }
    if (pending_.size() < length) break;
    sections.push_back(pending_.substr(0, length));
    pending_.erase(0, length);
  }
  return STATUS_SUCCESS;
}

Status CheckPSISection(const std::string& section) {
  // Table id, length, the five bytes of the long form and the CRC.
  if (section.size() < 12) return STATUS_DATA_INTEGRITY_FAILURE;
  // Without this bit the section has the short form, in which the version and section numbers read
  // later are not present.
  if ((At(section, 1) & 0x80) == 0) return STATUS_DATA_INTEGRITY_FAILURE;
  const size_t length = Word(section, 1) & 0x0FFF;
  if (length > kMaxSectionLength || length + 3 != section.size()) return STATUS_DATA_INTEGRITY_FAILURE;
  // Over the whole section, its own CRC included, CRC-32/MPEG-2 leaves 0.
  if (SectionCRC(section) != 0) return STATUS_DATA_INTEGRITY_FAILURE;
  return STATUS_SUCCESS;
}

// ---- The parser.

void PSIParser::Reset() { *this = PSIParser(); }

// Takes input cut at arbitrary places; an unfinished packet waits in carry_ for the next call.
// Reading goes on after an error, and the status tells that some part of this input was bad.
// Offsets count from the first byte fed, through bytes_.
Status PSIParser::Feed(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return STATUS_SUCCESS;
  const uint64_t start = bytes_;
  bytes_ += size;
  Status status = STATUS_SUCCESS;
  size_t i = 0;
  if (!carry_.empty() && static_cast<uint8_t>(carry_[0]) != kTSSyncByte) {
    // Bytes between packets that were too few to tell what they are: read again with these.
    std::string joined = std::move(carry_);
    carry_.clear();
    joined.append(reinterpret_cast<const char*>(data), size);
    // The start is that of the oldest carried byte: 10 carried bytes joined with 100 new ones fed
    // at offset 500 give 500 + 100 - 110 = 490. Scan may fill carry_ again, which is why the bytes
    // are read from joined.
    return Scan(reinterpret_cast<const uint8_t*>(joined.data()), joined.size(), start + size - joined.size());
  }
  if (!carry_.empty()) {
    // This carry begins with a sync byte, so it is a cut packet and takes only what it lacks: with
    // 100 of 188 bytes held, at most 88 more.
    const size_t take = std::min(kTSPacketSize - carry_.size(), size);
    carry_.append(reinterpret_cast<const char*>(data), take);
    i = take;
    if (carry_.size() < kTSPacketSize) return status;
    // Fed where it lies and then emptied, so that the carry keeps its room for the next read.
    packetEnd_ = start + take;
    status = FeedPacket(reinterpret_cast<const uint8_t*>(carry_.data()));
    carry_.clear();
  }
  const Status scanned = Scan(data + i, size - i, start + i);
  return scanned != STATUS_SUCCESS ? scanned : status;
}

namespace {

constexpr size_t kMoreBytes = SIZE_MAX;
// Beyond this an RTP header's extension is taken for bytes that only look like one.
constexpr size_t kRTPHeaderMost = 512;

// The length of an RTP header (version 2, its CSRCs and extension) at `bytes` that a sync
// byte follows; 0 where the bytes are no such header, kMoreBytes while they are too few to
// tell.
size_t RTPHeaderBeforeAPacket(const uint8_t* bytes, size_t count) {
  // A first byte of 0x90 means version 2 with an extension and no CSRCs. The length starts at 12,
  // and 16 bytes are needed to read the extension's size; a size of 3 words makes 12 + 4 + 12 =
  // 28, and byte 28 must then be the sync byte.
  if ((bytes[0] & 0xC0) != 0x80) return 0;
  size_t length = 12 + 4 * static_cast<size_t>(bytes[0] & 0x0F);
  if ((bytes[0] & 0x10) != 0) {
    if (count < length + 4) return kMoreBytes;
    length += 4 + 4 * ((static_cast<size_t>(bytes[length + 2]) << 8) | bytes[length + 3]);
  }
  // Tested before more bytes are asked for, so that a huge false extension does not hold the input
  // back.
  if (length > kRTPHeaderMost) return 0;
  if (count <= length) return kMoreBytes;
  return bytes[length] == kTSSyncByte ? length : 0;
}

}  // namespace

// Walks the bytes packet by packet and leaves an undecided or cut tail in carry_. Callers have to
// empty carry_ first, since it is overwritten here.
Status PSIParser::Scan(const uint8_t* data, size_t size, uint64_t start) {
  Status status = STATUS_SUCCESS;
  size_t i = 0;
  while (i < size) {
    if (data[i] != kTSSyncByte) {
      // An RTP input hands its datagrams on whole: a header between packets, whose bytes may
      // hold a sync byte that begins no packet.
      if (!lostSync_) {
        const size_t header = RTPHeaderBeforeAPacket(data + i, size - i);
        if (header == kMoreBytes) {
          // The first byte kept is not a sync byte, which is how Feed tells this carry from a cut
          // packet.
          carry_.assign(reinterpret_cast<const char*>(data + i), size - i);
          break;
        }
        if (header != 0) {
          i += header;
          continue;
        }
        // Set until the next sync byte, across calls too, so one stretch of stray bytes counts as
        // one error however it is split.
        lostSync_ = true;
        ++errors_;
        status = STATUS_RANGE_ERROR;
      }
      while (i < size && data[i] != kTSSyncByte) ++i;
      continue;
    }
    lostSync_ = false;
    if (size - i < kTSPacketSize) {
      carry_.assign(reinterpret_cast<const char*>(data + i), size - i);
      break;
    }
    packetEnd_ = start + i + kTSPacketSize;
    const Status packetStatus = FeedPacket(data + i);
    if (packetStatus != STATUS_SUCCESS) status = packetStatus;
    i += kTSPacketSize;
  }
  return status;
}

// Also called directly by PMTRewriter, without Feed or Scan, and so without a packetEnd_ for the
// packet.
Status PSIParser::FeedPacket(const uint8_t* packet) {
  ++packets_;
  if (packet[0] != kTSSyncByte) {
    ++errors_;
    return STATUS_RANGE_ERROR;
  }
  const int32_t pid = ((packet[1] & 0x1F) << 8) | packet[2];
  TSPacket read;
  // The guard keeps the packet's start from going below 0 when packetEnd_ was not set. This runs
  // before the tables are read, so that NoteTableChange sees the open PES as they are after this
  // packet.
  if (ReadTSPacket(packet, read)) pes_.Take(read, packetEnd_ >= kTSPacketSize ? packetEnd_ - kTSPacketSize : 0);
  // PID 0 carries the PAT; the other PIDs count once a PAT has named them, so a PMT that comes
  // before it is passed over.
  bool wanted = pid == 0;
  for (const auto& entry : programs_) wanted = wanted || entry.second == pid;
  if (!wanted) return STATUS_SUCCESS;
  std::vector<std::string> sections;
  Status status = assemblers_[pid].Push(packet, sections);
  for (const std::string& section : sections) {
    const Status taken = TakeSection(pid, section);
    if (taken != STATUS_SUCCESS) status = taken;
  }
  // Counted once for the packet, even when several of its sections fail.
  if (status != STATUS_SUCCESS) ++errors_;
  return status;
}

// Remembers where the newest table took effect, as the end of the packet that completed it, and
// which PES were open then. Each change replaces the record of the one before.
void PSIParser::NoteTableChange() {
  tableChangeEnd_ = packetEnd_;
  openAtChange_.clear();
  pes_.ForEachOpen([this](int32_t pid, bool sized) {
    OpenPES open;
    open.pid = pid;
    open.sized = sized;
    openAtChange_.push_back(open);
  });
}

Status PSIParser::TakeSection(int32_t pid, const std::string& section) {
  const Status checked = CheckPSISection(section);
  if (checked != STATUS_SUCCESS) return checked;
  // A table that is not yet in force.
  if ((At(section, 5) & 0x01) == 0) return STATUS_SUCCESS;
  // Other tables may share these PIDs; they are skipped without counting as errors.
  if (pid == 0) return At(section, 0) == kTablePAT ? TakePAT(section) : STATUS_SUCCESS;
  return At(section, 0) == kTablePMT ? TakePMT(pid, section) : STATUS_SUCCESS;
}

Status PSIParser::TakePAT(const std::string& section) {
  const size_t end = section.size() - 4;
  // After the 8 header bytes come entries of 4 bytes, a program number and a PID. A section of 16
  // bytes has end 12 and so one entry. The size check made before keeps end - 8 from going below
  // 0.
  if ((end - 8) % 4 != 0) return STATUS_DATA_INTEGRITY_FAILURE;
  // Several sections of one PAT are joined while they come in order; any other order
  // starts over with section 0.
  const int32_t version = (At(section, 5) >> 1) & 0x1F;
  const int32_t number = At(section, 6);
  const int32_t last = At(section, 7);
  if (number > last) return STATUS_DATA_INTEGRITY_FAILURE;
  // patSection_ begins with two bytes of its own, the version and the number of the last section
  // joined, and then holds the entries. After section 0 of version 5 it starts with 5, 0, and only
  // section 1 of version 5 may follow. Working on a copy leaves it untouched when a section out of
  // order is ignored.
  std::string entries = number == 0 ? std::string() : patSection_;
  if (number != 0 && (patSection_.empty() || At(patSection_, 0) != version || At(patSection_, 1) + 1 != number)) {
    return STATUS_SUCCESS;
  }
  if (number == 0) entries.assign({static_cast<char>(version), 0});
  entries[1] = static_cast<char>(number);
  entries.append(section, 8, end - 8);
  if (number != last) {
    patSection_ = std::move(entries);
    return STATUS_SUCCESS;
  }
  patSection_.clear();
  std::map<int32_t, int32_t> programs;
  // Starts at 2 to pass over the version and section number kept in front.
  for (size_t offset = 2; offset + 4 <= entries.size(); offset += 4) {
    const int32_t programNumber = Word(entries, offset);
    const int32_t pmtPID = Word(entries, offset + 2) & 0x1FFF;
    // Program number 0 gives the network PID, not a PMT.
    if (programNumber != 0) programs[programNumber] = pmtPID;
  }
  const int32_t transportStreamID = Word(section, 3);
  // The PAT is repeated all the time; a repeat must not raise the change count or move the
  // recorded change.
  if (version == patVersion_ && transportStreamID == transportStreamID_ && programs == programs_) {
    return STATUS_SUCCESS;
  }
  // PMTs of programs that left, or moved to another PID, are read again.
  std::set<int32_t> pmtPIDs;
  for (const auto& entry : programs) pmtPIDs.insert(entry.second);
  for (auto it = programMaps_.begin(); it != programMaps_.end();) {
    const auto found = programs.find(it->first);
    it = found == programs.end() || found->second != it->second.pmtPID ? programMaps_.erase(it) : std::next(it);
  }
  // A half-collected section on a PID that is no longer a PMT's goes with its assembler. PID 0 is
  // spared because the programs do not list it, yet the next PAT needs its continuity state.
  for (auto it = assemblers_.begin(); it != assemblers_.end();) {
    it = it->first != 0 && pmtPIDs.count(it->first) == 0 ? assemblers_.erase(it) : std::next(it);
  }
  programs_ = std::move(programs);
  patVersion_ = version;
  transportStreamID_ = transportStreamID;
  ++patChangeCount_;
  NoteTableChange();
  return STATUS_SUCCESS;
}

Status PSIParser::TakePMT(int32_t pid, const std::string& section) {
  PSIProgramMap map;
  if (!SplitPMT(section, map)) return STATUS_DATA_INTEGRITY_FAILURE;
  const auto program = programs_.find(map.programNumber);
  // A PID may carry the PMTs of several programs; only those the PAT names there count.
  if (program == programs_.end() || program->second != pid) return STATUS_SUCCESS;
  map.pmtPID = pid;
  // Learnt from every PMT, a repeat too: after a seek the types are learnt again from the
  // tables that follow, which may repeat the map already taken.
  bool retyped = false;
  for (const PSIElementaryStream& stream : map.streams) {
    const auto known = pidStreamTypes_.find(stream.pid);
    // Compared before the type is overwritten. TakePAT does not clear these types, so a PID is
    // recognised as retyped even after its program's map was erased.
    retyped = retyped || (known != pidStreamTypes_.end() && known->second != stream.streamType);
    pidStreamTypes_[stream.pid] = stream.streamType;
  }
  // Creates a blank entry for a program seen for the first time; its negative programNumber keeps
  // it from being taken for a repeat.
  PSIProgramMap& current = programMaps_[map.programNumber];
  if (current.programNumber >= 0 && SameMap(current, map)) return STATUS_SUCCESS;
  // Taken from the old map before the move below overwrites it.
  map.changeCount = current.changeCount + 1;
  if (retyped) ++streamTypeChangeCount_;
  current = std::move(map);
  NoteTableChange();
  return STATUS_SUCCESS;
}

// The pointer leads into programMaps_, so it must not be kept across further feeding: a new PAT
// may erase the entry and a new PMT may replace its contents.
const PSIProgramMap* PSIParser::FindProgram(int32_t programNumber) const {
  const auto found = programMaps_.find(programNumber);
  return found == programMaps_.end() ? nullptr : &found->second;
}

// If several programs list the PID, the first one met in programMaps_ answers.
const PSIElementaryStream* PSIParser::FindStream(int32_t pid) const {
  for (const auto& entry : programMaps_) {
    for (const PSIElementaryStream& stream : entry.second.streams) {
      if (stream.pid == pid) return &stream;
    }
  }
  return nullptr;
}

// Programs are matched by AVProgram id against the PAT's program number, and streams by AVStream
// id against the PID. Where the tables have no match, -1, 0 or an empty string is written, so
// values from an earlier call do not linger.
void ApplyPSIToFormatContext(const PSIParser& parser, AVFormatContext* context) {
  FormatFields* fields = AttachFormatFields(context);
  if (fields == nullptr) return;
  fields->qv_pat_psi_version = parser.GetPATVersion();
  fields->qv_pat_assert_seq = parser.GetPATChangeCount();
  for (unsigned i = 0; i < context->nb_programs; ++i) {
    const AVProgram* program = context->programs[i];
    ProgramFields& programFields = fields->Program(program->id);
    const PSIProgramMap* map = parser.FindProgram(program->id);
    programFields.qv_pat_assert_seq = parser.GetPATChangeCount();
    programFields.qv_pmt_psi_version = map != nullptr ? map->version : -1;
    programFields.qv_pmt_assert_seq = map != nullptr ? map->changeCount : 0;
    programFields.qv_pmt_program_descriptor = map != nullptr ? map->descriptors : std::string();
  }
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    StreamFields& streamFields = fields->Stream(static_cast<int>(i));
    const PSIElementaryStream* stream = parser.FindStream(context->streams[i]->id);
    streamFields.qv_pmt_stream_type = stream != nullptr ? stream->streamType : -1;
    streamFields.qv_pmt_stream_descriptor = stream != nullptr ? stream->descriptors : std::string();
  }
}

// ---- The rewriter.

void PMTRewriter::SetProgramDescriptors(int32_t programNumber, const std::string& descriptors) {
  // Replaces the whole program loop, so an empty string removes its descriptors. The size is not
  // checked until RewriteSection builds the section.
  programDescriptors_[programNumber] = descriptors;
}

void PMTRewriter::SetStream(int32_t pid, const PMTStreamOverride& change) { streams_[pid] = change; }

// Starts with `rewritten` as a copy of the section and replaces it only at the very end.
// ProcessPacket relies on this: after a failure it still has the original section to send on.
Status PMTRewriter::RewriteSection(const std::string& section, std::string& rewritten) const {
  rewritten = section;
  if (CheckPSISection(section) != STATUS_SUCCESS || At(section, 0) != kTablePMT) {
    return STATUS_DATA_INTEGRITY_FAILURE;
  }
  PSIProgramMap map;
  if (!SplitPMT(section, map)) return STATUS_DATA_INTEGRITY_FAILURE;
  const auto program = programDescriptors_.find(map.programNumber);
  if (program != programDescriptors_.end()) map.descriptors = program->second;
  for (PSIElementaryStream& stream : map.streams) {
    const auto change = streams_.find(stream.pid);
    if (change == streams_.end()) continue;
    // A negative type means that the stream keeps its own.
    if (change->second.streamType >= 0) stream.streamType = change->second.streamType & 0xFF;
    if (change->second.replaceDescriptors) stream.descriptors = change->second.descriptors;
  }
  // Both loop lengths have 10 bits.
  if (map.descriptors.size() > 0x3FF) return STATUS_RANGE_ERROR;
  // The first 10 bytes, table id to PCR PID, are taken over, the version number included; the
  // length among them is corrected below.
  std::string out(section, 0, 10);
  // The upper four bits are set reserved bits: a size of 300, or 0x12C, is written as F1 2C.
  out.push_back(static_cast<char>(0xF0 | (map.descriptors.size() >> 8)));
  out.push_back(static_cast<char>(map.descriptors.size() & 0xFF));
  out += map.descriptors;
  for (const PSIElementaryStream& stream : map.streams) {
    if (stream.descriptors.size() > 0x3FF) return STATUS_RANGE_ERROR;
    out.push_back(static_cast<char>(stream.streamType));
    out.push_back(static_cast<char>(0xE0 | (stream.pid >> 8)));
    out.push_back(static_cast<char>(stream.pid & 0xFF));
    out.push_back(static_cast<char>(0xF0 | (stream.descriptors.size() >> 8)));
    out.push_back(static_cast<char>(stream.descriptors.size() & 0xFF));
    out += stream.descriptors;
  }
  // Adds the CRC still to come and leaves out the 3 bytes up to the length field: 20 bytes so far
  // give 21.
  const size_t length = out.size() + 4 - 3;
  if (length > kMaxSectionLength) return STATUS_RANGE_ERROR;
  out[1] = static_cast<char>((At(section, 1) & 0xF0) | (length >> 8));
  out[2] = static_cast<char>(length & 0xFF);
  // The length must be in place by now, because the CRC covers it. It is appended highest byte
  // first, so that the CRC over the whole section comes to 0, as CheckPSISection expects.
  const uint32_t crc = SectionCRC(out);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((crc >> shift) & 0xFF));
  rewritten = std::move(out);
  return STATUS_SUCCESS;
}

// Cuts a section into packets of its own. With 188-byte packets a section of 200 bytes puts 183
// into the first, after 4 header bytes and the pointer, and 17 into the second; the rest stays
// 0xFF, which readers take as stuffing.
void PMTRewriter::Packetize(int32_t pid, const std::string& section, std::string& out) {
  size_t position = 0;
  bool first = true;
  while (first || position < section.size()) {
    uint8_t packet[kTSPacketSize];
    std::memset(packet, 0xFF, sizeof(packet));
    int& cc = outCC_[pid];
    cc = (cc + 1) & 0x0F;
    packet[0] = kTSSyncByte;
    packet[1] = static_cast<uint8_t>((first ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
    packet[2] = static_cast<uint8_t>(pid & 0xFF);
    packet[3] = static_cast<uint8_t>(0x10 | cc);
    size_t offset = 4;
    if (first) packet[offset++] = 0;  // the section starts right after the pointer
    const size_t count = std::min(kTSPacketSize - offset, section.size() - position);
    std::memcpy(packet + offset, section.data() + position, count);
    position += count;
    first = false;
    out.append(reinterpret_cast<const char*>(packet), sizeof(packet));
  }
}

// Copies a packet through, or holds it while its PMT section is still being collected. Only PID 0
// is fed to pat_, which is enough to know the PMT PIDs.
Status PMTRewriter::ProcessPacket(const uint8_t* packet, std::string& out) {
  const char* bytes = reinterpret_cast<const char*>(packet);
  TSPacket header;
  if (!ReadTSPacket(packet, header)) {
    out.append(bytes, kTSPacketSize);
    return STATUS_DATA_INTEGRITY_FAILURE;
  }
  if (header.pid == 0) pat_.FeedPacket(packet);
  bool isPMT = false;
  for (const auto& entry : pat_.GetPrograms()) isPMT = isPMT || entry.second == header.pid;
  if (!isPMT || !HasChanges()) {
    out.append(bytes, kTSPacketSize);
    return STATUS_SUCCESS;
  }
  // One below the incoming counter, because Packetize adds 1 first: an incoming 0 gives 15 here
  // and 0 in the first packet sent.
  if (outCC_.count(header.pid) == 0) outCC_[header.pid] = (header.continuity - 1) & 0x0F;
  // The originals wait here until the section is complete; then they are dropped for the new
  // packets, or released unchanged if nothing comes of them.
  std::string& held = heldPackets_[header.pid];
  held.append(bytes, kTSPacketSize);
  std::vector<std::string> sections;
  PSISectionAssembler& assembler = pmtAssemblers_[header.pid];
  Status status = assembler.Push(packet, sections);
  if (sections.empty()) {
    // A broken section, or packets that complete none, pass as they came; the continuity
    // count of our packets on that PID follows theirs.
    if (status != STATUS_SUCCESS || !assembler.Collecting()) {
      out += held;
      held.clear();
      outCC_[header.pid] = header.continuity;
    }
    return status;
  }
  held.clear();
  for (const std::string& section : sections) {
    std::string rewritten;
    const Status rewrite = RewriteSection(section, rewritten);
    // The error is reported, but the section is still sent below, in its original form.
    if (rewrite != STATUS_SUCCESS) status = rewrite;
    Packetize(header.pid, rewritten, out);
  }
  return status;
}

Status PMTRewriter::Process(const uint8_t* data, size_t size, std::string& out) {
  if (data == nullptr || size == 0) return STATUS_SUCCESS;
  Status status = STATUS_SUCCESS;
  size_t i = 0;
  // Only cut packets are put into this carry, so it begins with a sync byte and just needs filling
  // up.
  if (!carry_.empty()) {
    const size_t take = std::min(kTSPacketSize - carry_.size(), size);
    carry_.append(reinterpret_cast<const char*>(data), take);
    i = take;
    if (carry_.size() < kTSPacketSize) return status;
    const std::string packet = std::move(carry_);
    carry_.clear();
    status = ProcessPacket(reinterpret_cast<const uint8_t*>(packet.data()), out);
  }
  while (i < size) {
    if (data[i] != kTSSyncByte) {
      // Bytes out of step pass unchanged up to the next sync byte.
      const size_t start = i;
      while (i < size && data[i] != kTSSyncByte) ++i;
      out.append(reinterpret_cast<const char*>(data + start), i - start);
      status = STATUS_RANGE_ERROR;
      continue;
    }
    if (size - i < kTSPacketSize) {
      carry_.assign(reinterpret_cast<const char*>(data + i), size - i);
      break;
    }
    const Status packetStatus = ProcessPacket(data + i, out);
    if (packetStatus != STATUS_SUCCESS) status = packetStatus;
    i += kTSPacketSize;
  }
  return status;
}

// For the end of the input: held packets whose section was not completed come out unchanged,
// grouped by PID, and the cut packet last. Without this call those bytes would be missing from the
// output.
void PMTRewriter::Flush(std::string& out) {
  for (auto& entry : heldPackets_) {
    out += entry.second;
    entry.second.clear();
  }
  out += carry_;
  carry_.clear();
}

}  // namespace FFMPEG
}  // namespace zvmaf
