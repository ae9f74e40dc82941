/*
 * Moves a stream identifier between its native value, its protobuf message and two kinds of text,
 * one for people and one for keys. Conversions check themselves: what is read from or written to a
 * message is compared with the native value through the free IsEqual. Pointer overloads deal with
 * null first and then pass on to the reference forms. For an identifier that is not null, the key
 * text overloads end in the one taking a program number, a PID and a mode.
 */
#include "zvmaf/media/zvmaf_media_programid.h"

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/media/zvmaf_media_proto.h"

namespace zvmaf {
namespace media {

// The hexadecimal form is that of the 32-bit value, so -2 reads 0xFFFFFFFE on every platform.
void CatIdentifier(std::string& out, const char* name, int32_t value) {
  // -1 is caught before formatting, so it prints as "PID:UNSET" and not as 0xFFFFFFFF. Other
  // negative values still take the numeric form.
  if (value == -1) {
    String::CatF(out, "%sUNSET", name);
  } else {
    // Three hexadecimal digits are a minimum, not a limit: 17 prints as 17[0x011] and 4096 as
    // 4096[0x1000].
    String::CatF(out, "%s%d[0x%03X]", name, value, static_cast<uint32_t>(value));
  }
}

ProgramID::ProgramID(const ProgramID* programID_) {
  if (programID_ == nullptr) ZVMAF_ASSERT_FAILED("programID_ != NULL");
  Set(*programID_);
}

ProgramID::ProgramID(const proto::ProgramID& programID_) { Set(programID_); }

ProgramID::ProgramID(const proto::ProgramID* programID_) {
  if (programID_ == nullptr) ZVMAF_ASSERT_FAILED("programID_ != NULL");
  Set(*programID_);
}

ProgramID& ProgramID::operator=(const proto::ProgramID* message) {
  if (message == nullptr) ZVMAF_ASSERT_FAILED("programID_ != NULL");
  Set(*message);
  return *this;
}

bool ProgramID::Set(const proto::ProgramID& tprogramID) {
  Set(tprogramID.program_number(), tprogramID.program_id(), tprogramID.pmt_program_id());
  // This has to be the free IsEqual, which compares the three integers. The member IsEqual for
  // messages builds a ProgramID from the message, which calls this Set again and would never end.
  if (!::zvmaf::media::IsEqual(tprogramID, *this)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual(tprogramID, *this)");
  }
  return true;
}

bool ProgramID::IsEqual(const proto::ProgramID& message) const {
  return IsEqual(ProgramID(message));
}

bool ProgramID::ToProtobufMessage(proto::ProgramID& pbMessage) const {
  pbMessage.Clear();
  pbMessage.set_program_number(programNumber_);
  pbMessage.set_program_id(pid_);
  pbMessage.set_pmt_program_id(pmtPid_);
  // The setters above mark all three fields present, -1 included. This step drops those: 1, 256
  // and -1 leave a message without a PMT PID.
  if (!::zvmaf::media::ClearDefaults(pbMessage)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::ClearDefaults(pbMessage)");
  }
  return ::zvmaf::media::IsEqual(pbMessage, *this);
}

bool ProgramID::ToProtobufMessage(proto::ProgramID* pbMessage) const {
  if (pbMessage == nullptr) ZVMAF_ASSERT_FAILED("pbMessage != NULL");
  return ToProtobufMessage(*pbMessage);
}

void ProgramID::ToString(std::string& out) const {
  out.clear();
  CatIdentifier(out, "PNo:", programNumber_);
  CatIdentifier(out, " PMTPID:", pmtPid_);
  CatIdentifier(out, " PID:", pid_);
}

std::string ProgramID::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

void ProgramID::ToKeyString(std::string& out, int32_t programNumber, int32_t pid, int32_t mode) {
  out.clear();
  // Only KEY_MODE_PID shortens the key. Any other mode value, known or not, gives the full form.
  if (mode != KEY_MODE_PID) {
    out.append(":PNo=");
    out.append(std::to_string(programNumber));
  }
  out.append(":PID=");
  out.append(std::to_string(pid));
}

void ProgramID::ToKeyString(std::string& out, const ProgramID& programID, int32_t mode) {
  ToKeyString(out, programID.programNumber_, programID.pid_, mode);
}

void ProgramID::ToKeyString(std::string& out, const ProgramID* programID, int32_t mode) {
  // The text is emptied here as well, so a string reused between calls does not keep the previous
  // key.
  if (programID == nullptr) {
    out.clear();
    return;
  }
  ToKeyString(out, *programID, mode);
}

void ProgramID::ToKeyString(std::string& out, const proto::ProgramID& programID, int32_t mode) {
  ToKeyString(out, programID.program_number(), programID.program_id(), mode);
}

void ProgramID::ToKeyString(std::string& out, const proto::ProgramID* programID, int32_t mode) {
  if (programID == nullptr) {
    out.clear();
    return;
  }
  ToKeyString(out, *programID, mode);
}

std::string ProgramID::ToKeyString(int32_t programNumber, int32_t pid, int32_t mode) {
  std::string out;
  ToKeyString(out, programNumber, pid, mode);
  return out;
}

std::string ProgramID::ToKeyString(const ProgramID* programID, int32_t mode) {
  std::string out;
  ToKeyString(out, programID, mode);
  return out;
}

void ProgramID::ToKeyString(std::string& out, int32_t mode) const {
  ToKeyString(out, *this, mode);
}

std::string ProgramID::ToKeyString(int32_t mode) const {
  std::string out;
  ToKeyString(out, mode);
  return out;
}

}  // namespace media
}  // namespace zvmaf
