/*
 * Wraps two transport stream tables, the PAT with its program map and the PMT with its stream
 * table, in objects that each own one protobuf message and an integrity mark. Data comes in by
 * copying a message or through setters, and whole-table copies are compared with their source.
 * Stream lookups by index or PID meet in FindStream, while the many transport setters narrow down
 * to two methods that write by checked index. A PMT needs its program number and PMT PID before
 * AddStream, which copies both into the new stream. Comparisons run through one masked Compare per
 * class, and macros generate the named presets.
 */
#include "zvmaf/media/zvmaf_media_psi.h"

#include <cstring>
#include <memory>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/media/zvmaf_media_ascii.h"
#include "zvmaf/media/zvmaf_media_programid.h"
#include "zvmaf/media/zvmaf_media_proto.h"

namespace zvmaf {
namespace media {

namespace {

using String::CatF;

// Two rows under a line prefix: the bytes in hexadecimal, and under the second digit of
// each pair the byte itself when it is printable ("." when not).
void CatByteDump(std::string& out, const std::string& bytes, const char* linePrefix) {
  // Each byte forms its own group, so a byte takes two digits and a separator. The text row below
  // depends on that three-column step: bytes 0x41 0x00 give "41 00" and under it " A  .". Changing
  // the grouping here means changing the padding in the loop as well.
  String::PrintBinaryParams hex;
  hex.append_ = true;
  hex.groupSize_ = 1;
  hex.groupsPerLine_ = 0;
  out.append(linePrefix);
  String::PrintBinaryData(out, bytes, hex);
  out.append(linePrefix);
  // Printable means printable ASCII, whatever locale the host program chose.
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Plain char may be signed, so a byte such as 0x80 could arrive as a negative number; the cast
    // keeps the value in 0 to 255 for the test.
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (i > 0) out.push_back(' ');
    out.push_back(' ');
    out.push_back(ascii::IsPrint(c) ? static_cast<char>(c) : '.');
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// PAT

PAT::PAT() : pat_(std::make_unique<proto::PAT>()) {}

// A null source gives an empty table, whereas Set with a null pointer fails an assertion.
// Delegating to the default constructor first matters, because Set writes into the message that
// pat_ already has to own.
PAT::PAT(const PAT* pat) : PAT() {
  if (pat != nullptr) Set(pat);
}

// The check needs the fully qualified name. Inside the class a plain IsEqual finds the members,
// and the members that take a message build a PAT through this very constructor.
PAT::PAT(const proto::PAT& pat) : PAT() {
  pat_->CopyFrom(pat);
  if (!::zvmaf::media::IsEqual(*pat_, pat)) ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual(pat_, pat)");
}

PAT::PAT(const proto::PAT* pat) : PAT() {
  if (pat != nullptr) Set(pat);
}

// The mark is tested before it is wiped. It is the same mark that the pointer overloads of Set and
// Compare demand of the objects handed to them.
PAT::~PAT() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Whatever the pointer held before is released in favour of a new, empty table.
bool PAT::Create(SharedPointer<PAT>& pat) {
  pat.reset(new PAT());
  return pat.HasObject();
}

// Resets the message and leaves magic_ alone, so a cleared table still passes the integrity checks
// and can be filled again.
void PAT::Clear() { pat_->Clear(); }
void PAT::ClearProgramMap() { pat_->clear_program_map(); }
void PAT::SetPSIVersion(int32_t psiVersion) { pat_->set_psi_version(psiVersion); }
void PAT::SetPATSequenceCounter(int64_t counter) { pat_->set_pat_sequence_counter(counter); }
void PAT::ClearPSIVersion() { pat_->clear_psi_version(); }
void PAT::ClearDescription() { pat_->clear_description(); }
void PAT::ClearPATSequenceCounter() { pat_->clear_pat_sequence_counter(); }
int32_t PAT::GetPSIVersion() const { return pat_->psi_version(); }
// The reference points into the message, so it must not be kept across a call that changes the
// description, clears the table or destroys it.
const std::string& PAT::GetDescription() const { return pat_->description(); }
int64_t PAT::GetPATSequenceCounter() const { return pat_->pat_sequence_counter(); }
int32_t PAT::GetNumPrograms() const { return pat_->program_map_size(); }
std::string PAT::ToDebugString() const { return pat_->DebugString(); }

// Copies the message and the mark, then verifies the copy with the member IsEqual, whose preset
// looks at the program map and not at the version, description or sequence counter. A mismatch is
// reported through the assertion, not the return value, which is true whenever the method returns.
bool PAT::Set(const PAT& pat) {
  pat_->CopyFrom(*pat.pat_);
  magic_ = pat.magic_;
  AssertStaticConstructorsFinishedOrDie();
  if (!IsEqual(pat)) ZVMAF_ASSERT_FAILED("IsEqual(pat)");
  return true;
}

// The source's mark is tested before anything is copied, so the current contents are still
// untouched when that check fails.
bool PAT::Set(const PAT* pat) {
  ZVMAF_ASSERT(pat != NULL);
  ZVMAF_INTEGRITY_CHECK(pat->magic_ == MAGIC);
  return Set(*pat);
}

bool PAT::Set(const proto::PAT& pat) {
  pat_->CopyFrom(pat);
  if (!::zvmaf::media::IsEqual(*pat_, pat)) ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual(pat_, pat)");
  return true;
}

// Null is a caller's error here; the constructor that takes the same pointer type filters null out
// before it calls this.
bool PAT::Set(const proto::PAT* pat) {
  ZVMAF_ASSERT(pat != NULL);
  pat_->CopyFrom(*pat);
  if (!::zvmaf::media::IsEqual(*pat_, *pat)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual(pat_, *pat)");
  }
  return true;
}

void PAT::SetDescription(const std::string& description) {
  pat_->set_description(description);
  ZVMAF_ASSERT(pat_->description().length() == description.length());
}

// The text ends at its first zero byte, both for the stored copy and for the strlen check. A
// description with embedded zeros has to go through the std::string overload.
void PAT::SetDescription(const char* description) {
  ZVMAF_ASSERT(description != NULL);
  pat_->set_description(description);
  ZVMAF_ASSERT(strlen(description) == pat_->description().length());
}

// Keeps one entry per program number for tables built with this method. With 1 at PID 100 and 2 at
// PID 200, adding 1 with PID 300 rewrites index 0 and the count stays 2, while adding 3 appends at
// index 2. The search stops at the first match, so if a copied-in message holds duplicates, the
// later ones stay as they are.
bool PAT::AddProgram(int32_t programNumber, int32_t pmtPid) {
  proto::PATProgramMapEntry* entry = nullptr;
  for (proto::PATProgramMapEntry& existing : *pat_->mutable_program_map()) {
    if (existing.program_number() == programNumber) {
      entry = &existing;
      // The old entry is emptied before reuse, so nothing of it survives beside the two fields set
      // below, while its position in the map is kept.
      entry->Clear();
      break;
    }
  }
  if (entry == nullptr) entry = pat_->add_program_map();
  if (entry == nullptr) return false;
  entry->set_program_number(programNumber);
  entry->set_pmt_program_id(pmtPid);
  return true;
}

// Valid indexes run from 0 to GetNumPrograms() - 1; anything else, including every index of an
// empty table, gives -1. GetPMTProgramID uses the same index, so the two calls together read one
// map entry.
int32_t PAT::GetProgramNumber(int32_t index) const {
  return index >= 0 && index < pat_->program_map_size() ? pat_->program_map(index).program_number() : -1;
}

int32_t PAT::GetPMTProgramID(int32_t index) const {
  return index >= 0 && index < pat_->program_map_size() ? pat_->program_map(index).pmt_program_id() : -1;
}

// Replaces the contents of pbMessage. Unlike Set, which asserts, it leaves a failed comparison to
// the caller as a false result.
bool PAT::ToProtobufMessage(proto::PAT& pbMessage) const {
  pbMessage.CopyFrom(*pat_);
  return ::zvmaf::media::IsEqual(pbMessage, *pat_);
}

bool PAT::ToProtobufMessage(proto::PAT* pbMessage) const {
  ZVMAF_ASSERT(pbMessage != NULL);
  return ToProtobufMessage(*pbMessage);
}

void PAT::ToString(std::string& out) const {
  // The counter is cast because %lld expects long long, and int64_t is plain long on some
  // platforms.
  String::SetF(out, "PAT: PSIVersion:%d PATSeqNo:%lld\n    NumPrograms:%d", pat_->psi_version(),
               static_cast<long long>(pat_->pat_sequence_counter()), pat_->program_map_size());
  for (int i = 0; i < pat_->program_map_size(); ++i) {
    const proto::PATProgramMapEntry& entry = pat_->program_map(i);
    // Indexes are padded to three digits so the rows line up: entry 7 prints as "007:". An empty
    // map leaves just the header with NumPrograms:0.
    CatF(out, "\n        %03d:", i);
    CatIdentifier(out, " ProgNo:", entry.program_number());
    CatIdentifier(out, " PMTPID:", entry.pmt_program_id());
  }
}

std::string PAT::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

// Fields whose flag is off are skipped, so a mask with no flag set calls any two tables equal. The
// getters return the default for an unset field, which means an unset field equals one set
// explicitly to that default.
bool PAT::Compare(const PAT& lhs, const PAT& rhs, const CompareFields& mask) {
  const proto::PAT& l = *lhs.pat_;
  const proto::PAT& r = *rhs.pat_;
  if (mask.psiVersion && l.psi_version() != r.psi_version()) return false;
  if (mask.description && l.description() != r.description()) return false;
  if (mask.patSequenceCounter && l.pat_sequence_counter() != r.pat_sequence_counter()) return false;
  if (mask.programMap && !::zvmaf::media::IsEqualProgramMap(l, r)) return false;
  return true;
}

// Both pointers are tested before either is dereferenced for the comparison. The mixed overloads
// below test just the side that comes in as a pointer.
bool PAT::Compare(const PAT* lhs, const PAT* rhs, const CompareFields& mask) {
  ZVMAF_ASSERT(lhs != NULL);
  ZVMAF_INTEGRITY_CHECK(lhs->magic_ == MAGIC);
  ZVMAF_ASSERT(rhs != NULL);
  ZVMAF_INTEGRITY_CHECK(rhs->magic_ == MAGIC);
  return Compare(*lhs, *rhs, mask);
}

bool PAT::Compare(const PAT& lhs, const PAT* rhs, const CompareFields& mask) {
  ZVMAF_ASSERT(rhs != NULL);
  ZVMAF_INTEGRITY_CHECK(rhs->magic_ == MAGIC);
  return Compare(lhs, *rhs, mask);
}

bool PAT::Compare(const PAT* lhs, const PAT& rhs, const CompareFields& mask) {
  ZVMAF_ASSERT(lhs != NULL);
  ZVMAF_INTEGRITY_CHECK(lhs->magic_ == MAGIC);
  return Compare(*lhs, rhs, mask);
}

// Compares this table, as the left side, with the one pointed to. The mark of this object itself
// is not tested, just that of rhs.
bool PAT::Compare(const PAT* rhs, const CompareFields& mask) const {
  ZVMAF_ASSERT(rhs != NULL);
  ZVMAF_INTEGRITY_CHECK(rhs->magic_ == MAGIC);
  return Compare(*this, *rhs, mask);
}

namespace {
// The values are positional and must follow the order in which CompareFields declares its flags.
// Swapping two flags there would still compile and would quietly change what the presets compare.
constexpr PAT::CompareFields kPATAll{true, true, true, true};
constexpr PAT::CompareFields kPATProgramMap{false, false, false, true};
}  // namespace

// Generates six members for one preset: against an object or a message, by reference or pointer,
// plus two static forms. A message is first copied into a temporary PAT so that the same Compare
// serves it, which costs a full copy per call. The overload for a message pointer has no guard of
// its own but reaches the one in name(*rhs).
#define ZVMAF_MEDIA_PAT_PRESET_DEF_(name, preset)                         \
  bool PAT::name(const PAT& rhs) const {                                  \
    AssertStaticConstructorsFinishedOrDie();                              \
    return Compare(*this, rhs, preset);                                   \
  }                                                                       \
  bool PAT::name(const PAT* rhs) const {                                  \
    AssertStaticConstructorsFinishedOrDie();                              \
    return Compare(rhs, preset);                                          \
  }                                                                       \
  bool PAT::name(const proto::PAT& rhs) const {                           \
    AssertStaticConstructorsFinishedOrDie();                              \
    const PAT table(rhs);                                                 \
    return Compare(*this, table, preset);                                 \
  }                                                                       \
  bool PAT::name(const proto::PAT* rhs) const {                           \
    ZVMAF_ASSERT(rhs != NULL);                                            \
    return name(*rhs);                                                    \
  }                                                                       \
  bool PAT::name(const PAT& lhs, const PAT& rhs) {                        \
    AssertStaticConstructorsFinishedOrDie();                              \
    return Compare(lhs, rhs, preset);                                     \
  }                                                                       \
  bool PAT::name(const PAT* lhs, const PAT* rhs) {                        \
    AssertStaticConstructorsFinishedOrDie();                              \
    return Compare(lhs, rhs, preset);                                     \
  }
// IsEqual and IsEqualProgramMap share a preset and so give the same answer. Two tables that differ
// in version, description or sequence counter still count as equal; IsEqualAll is the one that
// tells them apart.
ZVMAF_MEDIA_PAT_PRESET_DEF_(IsEqualAll, kPATAll)
ZVMAF_MEDIA_PAT_PRESET_DEF_(IsEqualProgramMap, kPATProgramMap)
ZVMAF_MEDIA_PAT_PRESET_DEF_(IsEqual, kPATProgramMap)
#undef ZVMAF_MEDIA_PAT_PRESET_DEF_

// ---------------------------------------------------------------------------------------
// PMT

PMT::StreamPEInfo::StreamPEInfo() : peParseSuccess_(::zvmaf::proto::TRISTATE_UNSET) { ConstructorInit(); }

// Tests the mark before clearing it, as the table classes do in their destructors.
PMT::StreamPEInfo::~StreamPEInfo() {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_MEDIA_MPEG_PEDESC_MAGIC);
  magic_ = 0;
}

// Called from the constructor body, when the members are already initialized, to confirm that the
// mark has its expected value from the start.
void PMT::StreamPEInfo::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_MEDIA_MPEG_PEDESC_MAGIC);
}

// Stores the type and the raw bytes even when parsing fails, so a caller can still show what was
// received. The flag then records the failure, and the list holds whatever Parse left in it.
// Before the first call the flag is unset, which keeps "not parsed yet" apart from "parsed and
// failed".
bool PMT::StreamPEInfo::Set(int32_t tsStreamType, const std::string& descriptor) {
  MPEGPEDesc::List descs;
  const bool parsed = MPEGPEDesc::Parse(descs, descriptor);
  tsStreamType_ = tsStreamType;
  tsStreamDescriptor_ = descriptor;
  // Swapping hands over the parsed list without copying its entries; the previous list goes away
  // with the local variable.
  peDescs_.swap(descs);
  peParseSuccess_ = ::zvmaf::ToTriState(parsed);
  return parsed;
}

PMT::PMT() : pmt_(std::make_unique<proto::PMT>()) {}

// Null gives an empty table. The delegated constructor has to run first, since Set copies into an
// existing message.
PMT::PMT(const PMT* pmt) : PMT() {
  if (pmt != nullptr) Set(pmt);
}

// Compares the messages with the qualified function. The member IsEqual for a message builds a PMT
// through this constructor and would be no use for checking it.
PMT::PMT(const proto::PMT& pmt) : PMT() {
  pmt_->CopyFrom(pmt);
  if (!::zvmaf::media::IsEqual(*pmt_, pmt)) ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual(pmt_, pmt)");
}

PMT::PMT(const proto::PMT* pmt) : PMT() {
  if (pmt != nullptr) Set(pmt);
}

// The mark is tested first and then wiped, the same order as in PAT.
PMT::~PMT() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

bool PMT::Create(SharedPointer<PMT>& pmt) {
  pmt.reset(new PMT());
  return pmt.HasObject();
}

void PMT::Clear() { pmt_->Clear(); }
void PMT::ClearStreamTable() { pmt_->clear_pmt_stream(); }
void PMT::SetPSIVersion(int32_t value) { pmt_->set_psi_version(value); }
// Changes the table's own number and nothing else. Streams already in the table keep the number
// that AddStream gave them, so set this first. The same holds for the PMT PID.
void PMT::SetProgramNumber(int32_t value) { pmt_->set_program_number(value); }
void PMT::SetPMTProgramID(int32_t value) { pmt_->set_pmt_program_id(value); }
void PMT::SetPCRProgramID(int32_t value) { pmt_->set_pcr_program_id(value); }
void PMT::SetPATSequenceCounter(int64_t value) { pmt_->set_pat_sequence_counter(value); }
void PMT::SetPMTSequenceCounter(int64_t value) { pmt_->set_pmt_sequence_counter(value); }
int32_t PMT::GetPSIVersion() const { return pmt_->psi_version(); }
int32_t PMT::GetProgramNumber() const { return pmt_->program_number(); }
int32_t PMT::GetPMTProgramID() const { return pmt_->pmt_program_id(); }
int32_t PMT::GetPCRProgramID() const { return pmt_->pcr_program_id(); }
// Refers to storage inside the message, like GetTSProgramDescriptor; copy the string if it must
// outlast a later change to the table.
const std::string& PMT::GetDescription() const { return pmt_->description(); }
int64_t PMT::GetPATSequenceCounter() const { return pmt_->pat_sequence_counter(); }
int64_t PMT::GetPMTSequenceCounter() const { return pmt_->pmt_sequence_counter(); }
const std::string& PMT::GetTSProgramDescriptor() const { return pmt_->ts_program_descriptor(); }
void PMT::ClearPSIVersion() { pmt_->clear_psi_version(); }
void PMT::ClearProgramNumber() { pmt_->clear_program_number(); }
void PMT::ClearPMTProgramID() { pmt_->clear_pmt_program_id(); }
void PMT::ClearPCRProgramID() { pmt_->clear_pcr_program_id(); }
void PMT::ClearDescription() { pmt_->clear_description(); }
void PMT::ClearPATSequenceCounter() { pmt_->clear_pat_sequence_counter(); }
void PMT::ClearPMTSequenceCounter() { pmt_->clear_pmt_sequence_counter(); }
void PMT::ClearTSProgramDescriptor() { pmt_->clear_ts_program_descriptor(); }
int32_t PMT::GetNumStreams() const { return pmt_->pmt_stream_size(); }
std::string PMT::ToDebugString() const { return pmt_->DebugString(); }
// Gives -1 for an empty table. IsStreamIndex refuses that value, which is how the setters for the
// last stream come to return false when there is no stream.
int32_t PMT::LastStreamIndex() const { return pmt_->pmt_stream_size() - 1; }
bool PMT::IsStreamIndex(int32_t index) const { return index >= 0 && index < pmt_->pmt_stream_size(); }

// The verification uses the IsEqual preset: program number, PMT PID, program descriptor and the
// stream table. Version, PCR PID, description and both sequence counters are copied too, but a
// difference in them would not be noticed here.
bool PMT::Set(const PMT& pmt) {
  pmt_->CopyFrom(*pmt.pmt_);
  magic_ = pmt.magic_;
  AssertStaticConstructorsFinishedOrDie();
  if (!IsEqual(pmt)) ZVMAF_ASSERT_FAILED("IsEqual(pmt)");
  return true;
}

// Tests the mark before copying, so a failed check leaves this table as it was.
bool PMT::Set(const PMT* pmt) {
  ZVMAF_ASSERT(pmt != NULL);
  ZVMAF_INTEGRITY_CHECK(pmt->magic_ == MAGIC);
  return Set(*pmt);
}

bool PMT::Set(const proto::PMT& pmt) {
  pmt_->CopyFrom(pmt);
  if (!::zvmaf::media::IsEqual(*pmt_, pmt)) ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual(pmt_, pmt)");
  return true;
}

// Null fails the assertion here, while the constructor for the same pointer type turns null into
// an empty table.
bool PMT::Set(const proto::PMT* pmt) {
  ZVMAF_ASSERT(pmt != NULL);
  pmt_->CopyFrom(*pmt);
  if (!::zvmaf::media::IsEqual(*pmt_, *pmt)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual(pmt_, *pmt)");
  }
  return true;
}

void PMT::SetDescription(const std::string& description) {
  pmt_->set_description(description);
  ZVMAF_ASSERT(pmt_->description().length() == description.length());
}

void PMT::SetDescription(const char* description) {
  ZVMAF_ASSERT(description != NULL);
  pmt_->set_description(description);
  ZVMAF_ASSERT(strlen(description) == pmt_->description().length());
}

void PMT::SetTSProgramDescriptor(const std::string& tsProgramDesc) {
  pmt_->set_ts_program_descriptor(tsProgramDesc);
  ZVMAF_ASSERT(pmt_->ts_program_descriptor().length() == tsProgramDesc.length());
}

// Takes a C string, so the descriptor stops at the first zero byte. Binary descriptors, where zero
// is an ordinary value, need an overload with a size or the std::string one.
void PMT::SetTSProgramDescriptor(const char* tsProgramDesc) {
  ZVMAF_ASSERT(tsProgramDesc != NULL);
  pmt_->set_ts_program_descriptor(tsProgramDesc);
  ZVMAF_ASSERT(pmt_->ts_program_descriptor().length() == strlen(tsProgramDesc));
}

// Stores exactly size bytes, embedded zeros included. A null pointer fails the assertion even when
// size is 0; use ClearTSProgramDescriptor to empty the field.
void PMT::SetTSProgramDescriptor(const char* tsProgramDesc, size_t size) {
  ZVMAF_ASSERT(tsProgramDesc != NULL);
  pmt_->set_ts_program_descriptor(tsProgramDesc, size);
  ZVMAF_ASSERT(pmt_->ts_program_descriptor().length() == size);
}

void PMT::SetTSProgramDescriptor(const uint8_t* tsProgramDesc, size_t size) {
  ZVMAF_ASSERT(tsProgramDesc != NULL);
  pmt_->set_ts_program_descriptor(tsProgramDesc, size);
  ZVMAF_ASSERT(pmt_->ts_program_descriptor().length() == size);
}

// ---- The stream table.

bool PMT::AddStream(const Sample::Desc& mediaDesc) {
  // The new stream goes to the end, so it becomes the one that the setters for the last stream
  // address. No search for an equal PID is made: adding the same description twice gives two
  // entries. Its transport type and descriptor are not set here and have to follow through the
  // SetTSStream calls.
  proto::PMTStream* pmtStream = pmt_->add_pmt_stream();
  pmtStream->Clear();
  if (!mediaDesc.ToProtobufMessage(pmtStream->mutable_stream_desc())) {
    ZVMAF_ASSERT_FAILED("mediaDesc->ToProtobufMessage( pmtStream->mutable_stream_desc())");
  }
  // Written after the conversion, so that the table's program number and PMT PID replace those
  // that mediaDesc brought along. The stream's own PID is left as converted; GetStreamPID reads it
  // from this place.
  proto::ProgramID* programID = pmtStream->mutable_stream_desc()->mutable_program_id();
  programID->set_program_number(pmt_->program_number());
  ZVMAF_ASSERT(pmtStream->stream_desc().program_id().program_number() == pmt_->program_number());
  programID->set_pmt_program_id(pmt_->pmt_program_id());
  ZVMAF_ASSERT(pmtStream->stream_desc().program_id().pmt_program_id() == pmt_->pmt_program_id());
  return ::zvmaf::media::ClearDefaults(*pmtStream);
}

// Turns a key into a position, with a negative result meaning no such stream. In a table of three
// streams, key 2 in index mode gives 2 and key 3 gives -1. An unknown mode also ends as -1, so
// callers see it as a missing stream rather than an error of its own.
int32_t PMT::FindStream(int32_t key, int32_t mode) const {
  switch (mode) {
    case KEY_MODE_INDEX: return IsStreamIndex(key) ? key : -1;
    case KEY_MODE_PID: return FindPMTStreamIndex(*pmt_, key);
    default: return -1;
  }
}

int32_t PMT::GetStreamIndex(int32_t pid) const { return FindPMTStreamIndex(*pmt_, pid); }

// The PID comes from the stream description, the part filled by AddStream, not from the transport
// descriptor. An index outside the table gives -1.
int32_t PMT::GetStreamPID(int32_t index) const {
  return IsStreamIndex(index) ? pmt_->pmt_stream(index).stream_desc().program_id().program_id() : -1;
}

// The stream belongs to the table, so the caller must not delete it, nor use it after the table is
// cleared, overwritten or destroyed. Null means that the key matched nothing or the mode is
// unknown.
const proto::PMTStream* PMT::GetStream(int32_t key, int32_t mode) const {
  const int32_t index = FindStream(key, mode);
  return index >= 0 ? &pmt_->pmt_stream(index) : nullptr;
}

// Gives direct write access. Changes made through this pointer skip the ClearDefaults call and the
// read-back checks that the SetTSStream methods perform.
proto::PMTStream* PMT::GetStream(int32_t key, int32_t mode) {
  const int32_t index = FindStream(key, mode);
  return index >= 0 ? pmt_->mutable_pmt_stream(index) : nullptr;
}

// A missing stream gives -1, the value that ToString prints as UNSET for a stream without a type.
// A caller who must tell the two cases apart should ask GetStream first.
int32_t PMT::GetTSStreamType(int32_t key, int32_t mode) const {
  const proto::PMTStream* stream = GetStream(key, mode);
  return stream != nullptr ? stream->ts_stream_descriptor().stream_type() : -1;
}

// Without the stream: the empty bytes and the default message that live as long as the
// protobuf runtime.
const std::string& PMT::GetTSStreamDescriptor(int32_t key, int32_t mode) const {
  const proto::PMTStream* stream = GetStream(key, mode);
  if (stream != nullptr) return stream->ts_stream_descriptor().stream_descriptor();
  AssertStaticConstructorsFinishedOrDie();
  // The return type is a reference, so a local empty string would dangle as soon as the method
  // returned.
  return proto::TSStreamDescriptor::default_instance().stream_descriptor();
}

const proto::TSStreamDescriptor& PMT::GetTSStreamDescriptorMessage(int32_t key, int32_t mode) const {
  const proto::PMTStream* stream = GetStream(key, mode);
  if (stream != nullptr) return stream->ts_stream_descriptor();
  AssertStaticConstructorsFinishedOrDie();
  return proto::TSStreamDescriptor::default_instance();
}

// Describes the kind of sample from the media description; GetTSStreamType answers from the
// transport side, and nothing in these getters checks that the two agree.
proto::SampleType PMT::GetMediaType(int32_t key, int32_t mode) const {
  const proto::PMTStream* stream = GetStream(key, mode);
  return stream != nullptr ? stream->stream_desc().sample_type() : proto::SAMPLE_TYPE_UNSET;
}

// The sample type is tested before the field of that kind is read. Asking an audio stream for its
// video type therefore gives 0, the same answer as for a missing stream, and not the default of an
// unset video description.
#define ZVMAF_MEDIA_PMT_KIND_FIELD_(getter, sampleType, kind, field)      \
  int32_t PMT::getter(int32_t key, int32_t mode) const {                  \
    const proto::PMTStream* stream = GetStream(key, mode);                \
    if (stream == nullptr || stream->stream_desc().sample_type() != proto::sampleType) return 0; \
    return stream->stream_desc().kind().field();                          \
  }
// Each pair of getters is tied to one sample type, and a stream with any other sample type yields
// 0 from both. A new kind needs its sample type, its description field and the two type fields
// named here.
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetAudioType, SAMPLE_TYPE_AUDIO_CES, audio_desc, audio_type)
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetAudioSubType, SAMPLE_TYPE_AUDIO_CES, audio_desc, audio_subtype)
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetDataType, SAMPLE_TYPE_DATA_CES, data_desc, data_type)
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetDataSubType, SAMPLE_TYPE_DATA_CES, data_desc, data_subtype)
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetImageType, SAMPLE_TYPE_IMAGE_CES, image_desc, image_type)
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetImageSubType, SAMPLE_TYPE_IMAGE_CES, image_desc, image_subtype)
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetStreamType, SAMPLE_TYPE_MUXED_STREAM, stream_desc, stream_type)
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetStreamSubType, SAMPLE_TYPE_MUXED_STREAM, stream_desc, stream_subtype)
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetSubtitleType, SAMPLE_TYPE_SUBTITLE_CES, subtitle_desc, subtitle_type)
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetSubtitleSubType, SAMPLE_TYPE_SUBTITLE_CES, subtitle_desc,
                            subtitle_subtype)
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetVideoType, SAMPLE_TYPE_VIDEO_CES, video_desc, video_type)
ZVMAF_MEDIA_PMT_KIND_FIELD_(GetVideoSubType, SAMPLE_TYPE_VIDEO_CES, video_desc, video_subtype)
#undef ZVMAF_MEDIA_PMT_KIND_FIELD_

bool PMT::GetMediaDesc(Sample::Desc& mediaDesc, int32_t key, int32_t mode) const {
  const proto::PMTStream* stream = GetStream(key, mode);
  // The output is cleared on a miss, so a caller who ignores the result does not go on with the
  // description from an earlier call.
  if (stream == nullptr) {
    mediaDesc.Clear();
    return false;
  }
  // True tells the caller that the stream was found. The result of Set is not part of that answer.
  mediaDesc.Set(stream->stream_desc());
  return true;
}

bool PMT::GetMediaDesc(Sample::Desc* mediaDesc, int32_t key, int32_t mode) const {
  ZVMAF_ASSERT(mediaDesc != NULL);
  return GetMediaDesc(*mediaDesc, key, mode);
}

// Tells three outcomes apart: no such stream, a descriptor that did not parse, and success. After
// STATUS_ERROR, info still holds the stream type and raw bytes, because StreamPEInfo::Set stores
// them either way.
int32_t PMT::GetStreamPEInfo(StreamPEInfo& info, int32_t key, int32_t mode) const {
  // Resetting first keeps a reused info from showing an earlier stream's data when the lookup
  // below fails.
  info = StreamPEInfo();
  const proto::PMTStream* stream = GetStream(key, mode);
  if (stream == nullptr) return STATUS_NOT_FOUND;
  const proto::TSStreamDescriptor& ts = stream->ts_stream_descriptor();
  return info.Set(ts.stream_type(), ts.stream_descriptor()) ? STATUS_SUCCESS : STATUS_ERROR;
}

// ---- The transport view.

bool PMT::SetTSStreamTypeAt(int32_t streamIndex, int32_t tsStreamType) {
  // The index must already be valid, since nothing here tests it; SetTSStreamType does so before
  // calling. The mutable accessors create the transport descriptor if the stream has none yet.
  pmt_->mutable_pmt_stream(streamIndex)->mutable_ts_stream_descriptor()->set_stream_type(tsStreamType);
  if (!::zvmaf::media::ClearDefaults(pmt_->mutable_pmt_stream(streamIndex))) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::ClearDefaults( pmt_->mutable_pmt_stream(streamIndex))");
  }
  // Read back after ClearDefaults on purpose: a field dropped because it equals its default must
  // still read as the value that was asked for.
  ZVMAF_ASSERT(pmt_->pmt_stream(streamIndex).ts_stream_descriptor() .stream_type() == tsStreamType);
  return true;
}

bool PMT::SetTSStreamDescriptorAt(int32_t streamIndex, const uint8_t* tsStreamDesc, size_t size) {
  proto::TSStreamDescriptor* ts = pmt_->mutable_pmt_stream(streamIndex)->mutable_ts_stream_descriptor();
  // Null or a zero size means "remove the descriptor", not an error. The decision is kept in a
  // variable because the length check after ClearDefaults applies just to the storing case.
  const bool store = tsStreamDesc != nullptr && size != 0;
  if (store) {
    ts->set_stream_descriptor(tsStreamDesc, size);
  } else {
    ts->clear_stream_descriptor();
  }
  if (!::zvmaf::media::ClearDefaults(pmt_->mutable_pmt_stream(streamIndex))) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::ClearDefaults( pmt_->mutable_pmt_stream(streamIndex))");
  }
  if (store) {
    ZVMAF_ASSERT(pmt_->pmt_stream(streamIndex).ts_stream_descriptor() .stream_descriptor().length() ==
                 size);
  }
  return true;
}

namespace {
// Besides fitting the byte parameter, the cast selects the overload. A char pointer passed on
// unchanged would match the calling char overload again, and the call would recurse without end.
// The length is not carried along and must be passed separately.
const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }
}  // namespace

// The range test stands left of &&, so SetTSStreamTypeAt does not run with a bad index. The PID
// and last-stream forms pass their lookup result through here, and a failed lookup simply returns
// false.
bool PMT::SetTSStreamType(int32_t index, int32_t tsStreamType) {
  return IsStreamIndex(index) && SetTSStreamTypeAt(index, tsStreamType);
}
bool PMT::SetTSStreamTypeByPID(int32_t pid, int32_t tsStreamType) {
  return SetTSStreamType(GetStreamIndex(pid), tsStreamType);
}
bool PMT::SetTSStreamTypeLast(int32_t tsStreamType) {
  return SetTSStreamType(LastStreamIndex(), tsStreamType);
}

// The gate for the descriptor setters: those by PID, for the last stream and with other argument
// types end here. Null or size 0 removes the stored descriptor, provided the index is valid.
bool PMT::SetTSStreamDescriptor(int32_t index, const uint8_t* tsStreamDesc, size_t size) {
  return IsStreamIndex(index) && SetTSStreamDescriptorAt(index, tsStreamDesc, size);
}
// Null is refused here, although the byte overload accepts it as a request to clear. To clear
// through this form, pass a valid pointer with size 0.
bool PMT::SetTSStreamDescriptor(int32_t index, const char* tsStreamDesc, size_t size) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamDescriptor(index, Bytes(tsStreamDesc), size);
}
// Measures with strlen, so the bytes 05 02 00 41 would be stored as the two bytes 05 02. Data that
// may contain zeros needs an explicit size or a std::string.
bool PMT::SetTSStreamDescriptor(int32_t index, const char* tsStreamDesc) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamDescriptor(index, Bytes(tsStreamDesc), std::strlen(tsStreamDesc));
}
// Uses the string's own size, so embedded zeros survive. An empty string reaches the writer with
// size 0 and therefore removes the descriptor.
bool PMT::SetTSStreamDescriptor(int32_t index, const std::string& tsStreamDesc) {
  return SetTSStreamDescriptor(index, Bytes(tsStreamDesc.data()), tsStreamDesc.size());
}
// The PID is turned into an index on each call, so the setter keeps working when streams have been
// added in between. An unknown PID gives false and changes nothing.
bool PMT::SetTSStreamDescriptorByPID(int32_t pid, const uint8_t* tsStreamDesc, size_t size) {
  return SetTSStreamDescriptor(GetStreamIndex(pid), tsStreamDesc, size);
}
bool PMT::SetTSStreamDescriptorByPID(int32_t pid, const char* tsStreamDesc, size_t size) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamDescriptorByPID(pid, Bytes(tsStreamDesc), size);
}
bool PMT::SetTSStreamDescriptorByPID(int32_t pid, const char* tsStreamDesc) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamDescriptorByPID(pid, Bytes(tsStreamDesc), std::strlen(tsStreamDesc));
}
bool PMT::SetTSStreamDescriptorByPID(int32_t pid, const std::string& tsStreamDesc) {
  return SetTSStreamDescriptorByPID(pid, Bytes(tsStreamDesc.data()), tsStreamDesc.size());
}
// Meant to follow AddStream directly; after another AddStream it addresses the newer stream. On an
// empty table it returns false.
bool PMT::SetTSStreamDescriptorLast(const uint8_t* tsStreamDesc, size_t size) {
  return SetTSStreamDescriptor(LastStreamIndex(), tsStreamDesc, size);
}
bool PMT::SetTSStreamDescriptorLast(const char* tsStreamDesc, size_t size) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamDescriptorLast(Bytes(tsStreamDesc), size);
}
bool PMT::SetTSStreamDescriptorLast(const char* tsStreamDesc) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamDescriptorLast(Bytes(tsStreamDesc), std::strlen(tsStreamDesc));
}
bool PMT::SetTSStreamDescriptorLast(const std::string& tsStreamDesc) {
  return SetTSStreamDescriptorLast(Bytes(tsStreamDesc.data()), tsStreamDesc.size());
}

// Sets the type first, and a bad index stops there with nothing changed. With a valid index both
// parts are replaced: passing null or size 0 stores the new type and drops the old descriptor
// instead of keeping it.
bool PMT::SetTSStreamInfo(int32_t index, int32_t tsStreamType, const uint8_t* tsStreamDesc,
                          size_t size) {
  return SetTSStreamType(index, tsStreamType) && SetTSStreamDescriptor(index, tsStreamDesc, size);
}
bool PMT::SetTSStreamInfo(int32_t index, int32_t tsStreamType, const char* tsStreamDesc, size_t size) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamInfo(index, tsStreamType, Bytes(tsStreamDesc), size);
}
bool PMT::SetTSStreamInfo(int32_t index, int32_t tsStreamType, const char* tsStreamDesc) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamInfo(index, tsStreamType, Bytes(tsStreamDesc), std::strlen(tsStreamDesc));
}
bool PMT::SetTSStreamInfo(int32_t index, int32_t tsStreamType, const std::string& tsStreamDesc) {
  return SetTSStreamInfo(index, tsStreamType, Bytes(tsStreamDesc.data()), tsStreamDesc.size());
}
// Looks the PID up once and writes both parts by index, so type and descriptor land in the same
// stream.
bool PMT::SetTSStreamInfoByPID(int32_t pid, int32_t tsStreamType, const uint8_t* tsStreamDesc,
                               size_t size) {
  return SetTSStreamInfo(GetStreamIndex(pid), tsStreamType, tsStreamDesc, size);
}
bool PMT::SetTSStreamInfoByPID(int32_t pid, int32_t tsStreamType, const char* tsStreamDesc,
                               size_t size) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamInfoByPID(pid, tsStreamType, Bytes(tsStreamDesc), size);
}
bool PMT::SetTSStreamInfoByPID(int32_t pid, int32_t tsStreamType, const char* tsStreamDesc) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamInfoByPID(pid, tsStreamType, Bytes(tsStreamDesc), std::strlen(tsStreamDesc));
}
bool PMT::SetTSStreamInfoByPID(int32_t pid, int32_t tsStreamType, const std::string& tsStreamDesc) {
  return SetTSStreamInfoByPID(pid, tsStreamType, Bytes(tsStreamDesc.data()), tsStreamDesc.size());
}
// Completes a stream just added: AddStream supplies the media description, and this call adds the
// transport type and descriptor to the same entry.
bool PMT::SetTSStreamInfoLast(int32_t tsStreamType, const uint8_t* tsStreamDesc, size_t size) {
  return SetTSStreamInfo(LastStreamIndex(), tsStreamType, tsStreamDesc, size);
}
bool PMT::SetTSStreamInfoLast(int32_t tsStreamType, const char* tsStreamDesc, size_t size) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamInfoLast(tsStreamType, Bytes(tsStreamDesc), size);
}
bool PMT::SetTSStreamInfoLast(int32_t tsStreamType, const char* tsStreamDesc) {
  ZVMAF_ASSERT(tsStreamDesc != NULL);
  return SetTSStreamInfoLast(tsStreamType, Bytes(tsStreamDesc), std::strlen(tsStreamDesc));
}
bool PMT::SetTSStreamInfoLast(int32_t tsStreamType, const std::string& tsStreamDesc) {
  return SetTSStreamInfoLast(tsStreamType, Bytes(tsStreamDesc.data()), tsStreamDesc.size());
}

// ---- Copying out and printing.

bool PMT::ToProtobufMessage(proto::PMT& pbMessage) const {
  // Overwrites whatever the caller's message held; a copy that does not compare equal is reported
  // as false and not asserted.
  pbMessage.CopyFrom(*pmt_);
  return ::zvmaf::media::IsEqual(pbMessage, *pmt_);
}

bool PMT::ToProtobufMessage(proto::PMT* pbMessage) const {
  ZVMAF_ASSERT(pbMessage != NULL);
  return ToProtobufMessage(*pbMessage);
}

void PMT::ToString(std::string& out) const {
  std::string programNumber;
  std::string pmtPid;
  std::string pcrPid;
  // The identifiers are built in separate strings first, because the single format line below
  // takes them as ready text through %s.
  CatIdentifier(programNumber, "PNo:", pmt_->program_number());
  CatIdentifier(pmtPid, "PMTPID:", pmt_->pmt_program_id());
  CatIdentifier(pcrPid, "PCRPID:", pmt_->pcr_program_id());
  String::SetF(out, "PMT: %s %s %s PSIVersion:%d PATSeq:%lld PMTSeq:%lld", programNumber.c_str(),
               pmtPid.c_str(), pcrPid.c_str(), pmt_->psi_version(),
               static_cast<long long>(pmt_->pat_sequence_counter()),
               static_cast<long long>(pmt_->pmt_sequence_counter()));
  const std::string& programDescriptor = pmt_->ts_program_descriptor();
  if (!programDescriptor.empty()) {
    CatF(out, "\n    Program Descriptor: Size:%llu",
         static_cast<unsigned long long>(programDescriptor.size()));
    CatByteDump(out, programDescriptor, "\n        ");
  }
  // A table without streams ends after its header and program descriptor, with no stream heading.
  if (pmt_->pmt_stream_size() == 0) return;
  CatF(out, "\n    Program Streams: NumStreams:%d", pmt_->pmt_stream_size());
  const SampleDescReportParams params(false, "", "\n            ", "");
  for (int i = 0; i < pmt_->pmt_stream_size(); ++i) {
    const proto::PMTStream& stream = pmt_->pmt_stream(i);
    const int32_t tsType = stream.ts_stream_descriptor().stream_type();
    if (tsType == -1) {
      CatF(out, "\n        %03d: TSType:UNSET", i);
    } else {
      // Shows the type in decimal and hexadecimal, so 27 appears as 27[0x1B]. %X takes an unsigned
      // argument, hence the cast.
      CatF(out, "\n        %03d: TSType:%d[0x%X]", i, tsType, static_cast<uint32_t>(tsType));
    }
    Sample::Desc mediaDesc;
    // A description that cannot be converted puts a marker in the row, and the loop carries on, so
    // one bad stream does not hide the others or its own descriptor bytes.
    if (mediaDesc.Set(stream.stream_desc())) {
      out.append(" ");
      out.append(mediaDesc.ToString(params));
    } else {
      out.append(" MEDIA_DESC_ERROR");
    }
    const std::string& loop = stream.ts_stream_descriptor().stream_descriptor();
    if (loop.empty()) continue;
    MPEGPEDesc::List descs;
    // A failed parse does not end the output. The raw bytes are dumped in any case, followed by
    // the entries that Parse put into the list.
    const bool parsed = MPEGPEDesc::Parse(descs, loop);
    CatF(out, "\n            Stream Descriptor: Size:%llu PEParseSuccess=%s",
         static_cast<unsigned long long>(loop.size()), String::BoolToYesNo(parsed));
    CatByteDump(out, loop, "\n                ");
    // Declared as unsigned long long to match %llu exactly, since variadic arguments are not
    // converted to fit the format.
    unsigned long long k = 0;
    for (const MPEGPEDesc& desc : descs) {
      CatF(out, "\n                PED[%03llu]: Tag:0x%02X Size:%u", k++, desc.tag_,
           static_cast<unsigned>(desc.length_));
      CatByteDump(out, desc.payload_, "\n                    ");
    }
  }
}

std::string PMT::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

// ---- Comparison.

bool PMT::Compare(const PMT& lhs, const PMT& rhs, const CompareFields& mask) {
  // The single fields are compared first, so a difference there ends the work before any stream
  // description is converted. As in PAT, an unset field equals one that holds its default.
  const proto::PMT& l = *lhs.pmt_;
  const proto::PMT& r = *rhs.pmt_;
  if (mask.psiVersion && l.psi_version() != r.psi_version()) return false;
  if (mask.programNumber && l.program_number() != r.program_number()) return false;
  if (mask.pmtProgramID && l.pmt_program_id() != r.pmt_program_id()) return false;
  if (mask.pcrProgramID && l.pcr_program_id() != r.pcr_program_id()) return false;
  if (mask.description && l.description() != r.description()) return false;
  if (mask.patSequenceCounter && l.pat_sequence_counter() != r.pat_sequence_counter()) return false;
  if (mask.pmtSequenceCounter && l.pmt_sequence_counter() != r.pmt_sequence_counter()) return false;
  if (mask.tsProgramDescriptor && l.ts_program_descriptor() != r.ts_program_descriptor()) {
    return false;
  }
  // With the stream table switched off, the flags for stream type, stream descriptor and media
  // description have no effect.
  if (!mask.streamTable) return true;
  const int pmtStreamTableSize = l.pmt_stream_size();
  // Streams are matched by position, not by PID, so the counts must agree and order matters: a
  // table with streams A, B differs from one with B, A when the mask covers something in which A
  // and B differ.
  if (r.pmt_stream_size() != pmtStreamTableSize) return false;
  for (int i = 0; i < pmtStreamTableSize; ++i) {
    const proto::PMTStream& ls = l.pmt_stream(i);
    const proto::PMTStream& rs = r.pmt_stream(i);
    if (mask.tsStreamType &&
        ls.ts_stream_descriptor().stream_type() != rs.ts_stream_descriptor().stream_type()) {
      return false;
    }
    if (mask.tsStreamDescriptor && ls.ts_stream_descriptor().stream_descriptor() !=
                                       rs.ts_stream_descriptor().stream_descriptor()) {
      return false;
    }
    // A description that does not convert (a table read from a file may carry anything) is
    // compared as an empty one rather than stopping the process.
    Sample::Desc lDesc;
    // Both descriptions are created anew for each pair, so a failed conversion cannot leave the
    // previous stream's data in the comparison.
    Sample::Desc rDesc;
    lDesc.Set(ls.stream_desc());
    rDesc.Set(rs.stream_desc());
    if (!Sample::Desc::Compare(lDesc, rDesc, mask.mediaDesc)) return false;
  }
  // Confirms that neither table gained or lost streams while the loop was using the remembered
  // count. Nothing here locks the tables, so callers must keep them unchanged during the
  // comparison.
  ZVMAF_ASSERT(pmtStreamTableSize == lhs.pmt_->pmt_stream_size());
  ZVMAF_ASSERT(pmtStreamTableSize == rhs.pmt_->pmt_stream_size());
  return true;
}

// Null and the mark are tested for the left side and then the right, before the reference form
// does the work.
bool PMT::Compare(const PMT* lhs, const PMT* rhs, const CompareFields& mask) {
  ZVMAF_ASSERT(lhs != NULL);
  ZVMAF_INTEGRITY_CHECK(lhs->magic_ == MAGIC);
  ZVMAF_ASSERT(rhs != NULL);
  ZVMAF_INTEGRITY_CHECK(rhs->magic_ == MAGIC);
  return Compare(*lhs, *rhs, mask);
}

bool PMT::Compare(const PMT& lhs, const PMT* rhs, const CompareFields& mask) {
  ZVMAF_ASSERT(rhs != NULL);
  ZVMAF_INTEGRITY_CHECK(rhs->magic_ == MAGIC);
  return Compare(lhs, *rhs, mask);
}

bool PMT::Compare(const PMT* lhs, const PMT& rhs, const CompareFields& mask) {
  ZVMAF_ASSERT(lhs != NULL);
  ZVMAF_INTEGRITY_CHECK(lhs->magic_ == MAGIC);
  return Compare(*lhs, rhs, mask);
}

// This table is the left side. Just the argument's mark is tested, so the call relies on being
// made on a live object.
bool PMT::Compare(const PMT* rhs, const CompareFields& mask) const {
  ZVMAF_ASSERT(rhs != NULL);
  ZVMAF_INTEGRITY_CHECK(rhs->magic_ == MAGIC);
  return Compare(*this, *rhs, mask);
}

namespace {

// The two description masks of the presets: every field but time stamps, the stream offset
// and the key-frame flag; or only each kind's type. Both with the program-id numbers.
const Sample::Desc::CompareMask& FullDescription() { return GetProgramIDMediaDescCompareMask(); }

// Built once, on first use; the language makes that initialization of a local static thread-safe.
// Later calls return a reference to the same mask, which callers cannot change.
const Sample::Desc::CompareMask& TypeOnly() {
  static const Sample::Desc::CompareMask kTypeOnly = [] {
    // Works on a copy, so the program-id mask used by FullDescription stays as it is. The seven
    // kinds below are narrowed to their type, and the remaining parts of the mask carry over.
    Sample::Desc::CompareMask mask = GetProgramIDMediaDescCompareMask();
    constexpr auto kType = SampleDescCompareLevels::kType;
    mask.audio = GetCompareMask<AudioSampleDesc>(kType);
    mask.data = GetCompareMask<DataSampleDesc>(kType);
    mask.image = GetCompareMask<ImageSampleDesc>(kType);
    mask.picture = GetCompareMask<PictureSampleDesc>(kType);
    mask.stream = GetCompareMask<StreamSampleDesc>(kType);
    mask.subtitle = GetCompareMask<SubtitleSampleDesc>(kType);
    mask.video = GetCompareMask<VideoSampleDesc>(kType);
    return mask;
  }();
  return kTypeOnly;
}

// Three switches cover eleven flags. The header switch governs version, PCR PID, description and
// both counters; identity governs program number and PMT PID; tsDesc governs the program
// descriptor, stream type and stream descriptor. The stream table is on in every preset. For
// false, true, true the flags read F T T F F F F T T T T, and the order must match the declaration
// of CompareFields.
PMT::CompareFields Preset(bool header, bool identity, bool tsDesc, const Sample::Desc::CompareMask& desc) {
  // Flags: psi version, program number, PMT PID, PCR PID, description, PAT and PMT sequence
  // counters, program descriptor, stream table, stream type, stream descriptor.
  return PMT::CompareFields{header, identity, identity, header, header, header,
                            header, tsDesc,   true,     tsDesc, tsDesc, desc};
}

// The presets are functions with local statics, not globals, because they depend on masks obtained
// from other functions. Building them on first use avoids relying on the order in which source
// files initialize their globals.
const PMT::CompareFields& All() {
  static const PMT::CompareFields k = Preset(true, true, true, FullDescription());
  return k;
}
// Leaves out the header switch, so a new version, another PCR PID or advanced counters do not make
// two tables differ. The member IsEqual, and with it the check in Set, uses this preset.
const PMT::CompareFields& PNoPMTPIDTSDescMediaDesc() {
  static const PMT::CompareFields k = Preset(false, true, true, FullDescription());
  return k;
}
const PMT::CompareFields& PNoPMTPIDTSDescMediaType() {
  static const PMT::CompareFields k = Preset(false, true, true, TypeOnly());
  return k;
}
// Ignores the table's own program number and PMT PID. The stream descriptions are still compared
// with their program-id numbers, which AddStream copied from the table, so a difference in those
// can still show up there.
const PMT::CompareFields& TSDescMediaDesc() {
  static const PMT::CompareFields k = Preset(false, false, true, FullDescription());
  return k;
}
const PMT::CompareFields& TSDescMediaType() {
  static const PMT::CompareFields k = Preset(false, false, true, TypeOnly());
  return k;
}
// With tsDesc off, the program descriptor is ignored along with the transport type and descriptor
// of the streams, which leaves the media descriptions to decide.
const PMT::CompareFields& StreamTableMediaDesc() {
  static const PMT::CompareFields k = Preset(false, false, false, FullDescription());
  return k;
}
// The loosest preset: equal stream counts, and for each position a matching description under the
// type mask.
const PMT::CompareFields& StreamTableMediaType() {
  static const PMT::CompareFields k = Preset(false, false, false, TypeOnly());
  return k;
}

}  // namespace

// Generates the five overloads that do not depend on how a null message is treated; the two macros
// below add the sixth. The preset is passed as a function name and called at each use, so its mask
// is built at the first comparison. A message is copied into a temporary PMT before it is
// compared.
#define ZVMAF_MEDIA_PMT_PRESET_COMMON_(name, preset)                      \
  bool PMT::name(const PMT& rhs) const {                                  \
    AssertStaticConstructorsFinishedOrDie();                              \
    return Compare(*this, rhs, preset());                                 \
  }                                                                       \
  bool PMT::name(const PMT* rhs) const {                                  \
    AssertStaticConstructorsFinishedOrDie();                              \
    return Compare(rhs, preset());                                        \
  }                                                                       \
  bool PMT::name(const proto::PMT& rhs) const {                           \
    AssertStaticConstructorsFinishedOrDie();                              \
    const PMT table(rhs);                                                 \
    return Compare(*this, table, preset());                               \
  }                                                                       \
  bool PMT::name(const PMT& lhs, const PMT& rhs) {                        \
    AssertStaticConstructorsFinishedOrDie();                              \
    return Compare(lhs, rhs, preset());                                   \
  }                                                                       \
  bool PMT::name(const PMT* lhs, const PMT* rhs) {                        \
    AssertStaticConstructorsFinishedOrDie();                              \
    return Compare(lhs, rhs, preset());                                   \
  }
// A null message is a programming error here ...
#define ZVMAF_MEDIA_PMT_PRESET_DEF_(name, preset)                         \
  ZVMAF_MEDIA_PMT_PRESET_COMMON_(name, preset)                            \
  bool PMT::name(const proto::PMT* rhs) const {                           \
    ZVMAF_ASSERT(rhs != NULL);                                            \
    return name(*rhs);                                                    \
  }
// ... and an empty table here.
#define ZVMAF_MEDIA_PMT_PRESET_NULL_IS_EMPTY_DEF_(name, preset)           \
  ZVMAF_MEDIA_PMT_PRESET_COMMON_(name, preset)                            \
  bool PMT::name(const proto::PMT* rhs) const {                           \
    return rhs != nullptr ? name(*rhs) : name(proto::PMT::default_instance()); \
  }
// IsEqual and IsEqualPNoPMTPIDTSDescStreamTableMediaDesc use the same preset and differ for a null
// message pointer: the first fails an assertion, the second compares with an empty table. An empty
// PMT therefore equals null in the second form, and one with a stream does not. Pick the macro for
// a new preset by which of these its callers need.
ZVMAF_MEDIA_PMT_PRESET_DEF_(IsEqualAll, All)
ZVMAF_MEDIA_PMT_PRESET_NULL_IS_EMPTY_DEF_(IsEqualPNoPMTPIDTSDescStreamTableMediaDesc,
                                          PNoPMTPIDTSDescMediaDesc)
ZVMAF_MEDIA_PMT_PRESET_DEF_(IsEqual, PNoPMTPIDTSDescMediaDesc)
ZVMAF_MEDIA_PMT_PRESET_NULL_IS_EMPTY_DEF_(IsEqualPNoPMTPIDTSDescStreamTableMediaType,
                                          PNoPMTPIDTSDescMediaType)
ZVMAF_MEDIA_PMT_PRESET_DEF_(IsEqualTSDescStreamTableMediaDesc, TSDescMediaDesc)
ZVMAF_MEDIA_PMT_PRESET_DEF_(IsEqualTSDescStreamTableMediaType, TSDescMediaType)
ZVMAF_MEDIA_PMT_PRESET_DEF_(IsEqualStreamTableMediaDesc, StreamTableMediaDesc)
ZVMAF_MEDIA_PMT_PRESET_DEF_(IsEqualStreamTableMediaType, StreamTableMediaType)
#undef ZVMAF_MEDIA_PMT_PRESET_NULL_IS_EMPTY_DEF_
#undef ZVMAF_MEDIA_PMT_PRESET_DEF_
#undef ZVMAF_MEDIA_PMT_PRESET_COMMON_

}  // namespace media
}  // namespace zvmaf
