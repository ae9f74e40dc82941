// zvmaf::media::ProgramID: where an elementary stream sits in a transport stream, as the
// number of its program, its own PID and the PID that carries its program's PMT. Every
// sample description carries one, so samples, PMT streams, statistics and stream selection
// all name streams through it. A plain value of three int32, -1 meaning unset; no range is
// enforced (streams outside every program use 65536).
#pragma once

#include <cstdint>
#include <string>

namespace zvmaf {
namespace media {

namespace proto {
class ProgramID;
}  // namespace proto

class ProgramID {
 public:
  // Modes of the key text: the full form, and the PID alone.
  static constexpr int32_t KEY_MODE_DEFAULT = 'DFLT';
  static constexpr int32_t KEY_MODE_PID = 'PID\0';

  ProgramID() = default;
  ProgramID(int32_t programNumber, int32_t pid, int32_t pmtPid)
      : programNumber_(programNumber), pid_(pid), pmtPid_(pmtPid) {}
  ProgramID(const ProgramID&) = default;
  explicit ProgramID(const ProgramID* programID_);
  explicit ProgramID(const proto::ProgramID& programID_);
  explicit ProgramID(const proto::ProgramID* programID_);

  ProgramID& operator=(const ProgramID& other) {
    Set(other);
    return *this;
  }
  ProgramID& operator=(const proto::ProgramID& message) {
    Set(message);
    return *this;
  }
  ProgramID& operator=(const proto::ProgramID* message);

  void Set(const ProgramID& other) {
    if (&other != this) Set(other.programNumber_, other.pid_, other.pmtPid_);
  }
  void Set(int32_t programNumber, int32_t pid, int32_t pmtPid) {
    programNumber_ = programNumber;
    pid_ = pid;
    pmtPid_ = pmtPid;
  }
  // An absent field reads as its default, -1.
  bool Set(const proto::ProgramID& tprogramID);
  void SetProgramNumber(int32_t programNumber) { programNumber_ = programNumber; }
  void SetPID(int32_t pid) { pid_ = pid; }
  void SetPMTPID(int32_t pmtPid) { pmtPid_ = pmtPid; }

  void Clear() { Set(-1, -1, -1); }
  void ClearProgramNumber() { programNumber_ = -1; }
  void ClearPID() { pid_ = -1; }
  void ClearPMTPID() { pmtPid_ = -1; }

  int32_t GetProgramNumber() const { return programNumber_; }
  int32_t GetPID() const { return pid_; }
  int32_t GetPMTPID() const { return pmtPid_; }

  bool IsEqual(const ProgramID& other) const {
    return IsEqual(other.programNumber_, other.pid_, other.pmtPid_);
  }
  bool IsEqual(const proto::ProgramID& message) const;
  bool IsEqual(int32_t programNumber, int32_t pid, int32_t pmtPid) const {
    return programNumber_ == programNumber && pid_ == pid && pmtPid_ == pmtPid;
  }
  bool IsEqualProgramNumber(int32_t programNumber) const { return programNumber_ == programNumber; }
  bool IsEqualPID(int32_t pid) const { return pid_ == pid; }
  bool IsEqualPMTPID(int32_t pmtPid) const { return pmtPid_ == pmtPid; }

  // The order of stream descriptions: program number, then PID. The PMT PID takes no part,
  // so two identifiers differing only there order as equal.
  bool Compare(const ProgramID& rhs) const {
    return programNumber_ < rhs.programNumber_ ||
           (programNumber_ == rhs.programNumber_ && pid_ < rhs.pid_);
  }

  // Every field that holds -1 is left absent. The pointer form aborts on null.
  bool ToProtobufMessage(proto::ProgramID& pbMessage) const;
  bool ToProtobufMessage(proto::ProgramID* pbMessage) const;

  // "PNo:1[0x001] PMTPID:4096[0x1000] PID:256[0x100]"; -1 prints as UNSET.
  void ToString(std::string& out) const;
  std::string ToString() const;

  // ":PNo=1:PID=256", or ":PID=256" in KEY_MODE_PID; the PMT PID never takes part. A null
  // identifier gives the empty text.
  static void ToKeyString(std::string& out, int32_t programNumber, int32_t pid, int32_t mode);
  static void ToKeyString(std::string& out, const ProgramID& programID, int32_t mode);
  static void ToKeyString(std::string& out, const ProgramID* programID, int32_t mode);
  static void ToKeyString(std::string& out, const proto::ProgramID& programID, int32_t mode);
  static void ToKeyString(std::string& out, const proto::ProgramID* programID, int32_t mode);
  static std::string ToKeyString(int32_t programNumber, int32_t pid, int32_t mode);
  static std::string ToKeyString(const ProgramID* programID, int32_t mode);
  void ToKeyString(std::string& out, int32_t mode) const;
  std::string ToKeyString(int32_t mode) const;

 private:
  int32_t programNumber_ = -1;
  int32_t pid_ = -1;
  int32_t pmtPid_ = -1;
};

inline bool Compare(const ProgramID& lhs, const ProgramID& rhs) { return lhs.Compare(rhs); }

// Appends `name` and a program number or PID in decimal and hexadecimal ("PID:256[0x100]"),
// or "UNSET" for -1: how program ids and program tables print them.
void CatIdentifier(std::string& out, const char* name, int32_t value);

}  // namespace media
}  // namespace zvmaf
