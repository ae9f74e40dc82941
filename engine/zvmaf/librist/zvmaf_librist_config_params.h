// zvmaf::librist::ConfigParams: the parameter record of one RIST endpoint, input or output.
// SetURI fills it from a rist:// URL, ToURI writes it back as the canonical rist:// text and
// Dump prints it. It is plain data: it touches no network and no library. The receiver's and
// the sender's open parameters derive from it; the peer configuration helper turns it into
// librist's peer configuration.
//
// The enumerations are the engine's own numbers; the peer configuration helper maps them to
// librist's. "Unset" values (UNSET, -1, 0, empty) are replaced by defaults there.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

class Logger;

namespace librist {

enum SideMode : int32_t {
  SIDE_MODE_UNSET = 0,
  SIDE_MODE_SENDER = 1,
  SIDE_MODE_RECEIVER = 2,
};

enum ConnectionMode : int32_t {
  CONNECTION_MODE_UNSET = 0,
  CONNECTION_MODE_CALLER = 1,
  CONNECTION_MODE_LISTENER = 2,
};

enum RistProfile : int32_t {
  PROFILE_UNSET = 0,
  PROFILE_SIMPLE = 1,
  PROFILE_MAIN = 2,
  PROFILE_ADVANCED = 3,
};

enum RecoveryMode : int32_t {
  RECOVERY_MODE_UNSET = 0,
  RECOVERY_MODE_OFF = 1,
  RECOVERY_MODE_BYTES = 2,
  RECOVERY_MODE_TIME = 3,
};

enum CongestionControlMode : int32_t {
  CONGESTION_CONTROL_UNSET = 0,
  CONGESTION_CONTROL_OFF = 1,
  CONGESTION_CONTROL_NORMAL = 2,
  CONGESTION_CONTROL_AGGRESSIVE = 3,
};

enum TimingMode : int32_t {
  TIMING_MODE_UNSET = 0,
  TIMING_MODE_SOURCE = 1,
  TIMING_MODE_ARRIVAL = 2,
  TIMING_MODE_RTC = 3,
};

enum LogLevel : int32_t {
  LOG_LEVEL_UNSET = 0,
  LOG_LEVEL_DISABLE = 1,
  LOG_LEVEL_ERROR = 3,
  LOG_LEVEL_WARN = 4,
  LOG_LEVEL_NOTICE = 5,
  LOG_LEVEL_INFO = 6,
  LOG_LEVEL_DEBUG = 7,
  LOG_LEVEL_SIMULATE = 100,
};

// Upper-case names; "INVALID" for any other value.
const char* SideModeToString(int32_t value);
const char* ConnectionModeToString(int32_t value);
const char* RistProfileToString(int32_t value);
const char* RecoveryModeToString(int32_t value);
const char* CongestionControlModeToString(int32_t value);
const char* TimingModeToString(int32_t value);
const char* LogLevelToString(int32_t value);

// The words of the URL; nothing is trimmed, a null or empty text and any unknown word give
// UNSET. The numeric words of the profile, congestion, timing and log-level parsers follow
// librist's numbering of those settings.
int32_t SideModeFromString(const char* text);
int32_t SideModeFromString(const std::string& text);
int32_t ConnectionModeFromString(const char* text);
int32_t ConnectionModeFromString(const std::string& text);
int32_t RistProfileFromString(const char* text);
int32_t RistProfileFromString(const std::string& text);
int32_t RecoveryModeFromString(const char* text);
int32_t RecoveryModeFromString(const std::string& text);
int32_t CongestionControlModeFromString(const char* text);
int32_t CongestionControlModeFromString(const std::string& text);
int32_t TimingModeFromString(const char* text);
int32_t TimingModeFromString(const std::string& text);
int32_t LogLevelFromString(const char* text);
int32_t LogLevelFromString(const std::string& text);

// The options of ToURI.
struct ConstructURIParams {
  // The passphrase is written as "OBSCURED".
  bool ObscurePassphrase = false;
  // The mode is written even where the address alone implies it.
  bool AlwaysIncludeMode = false;
};

class ConfigParams {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RIST');

  ConfigParams() { ConstructorInit(); }
  ConfigParams(const ConfigParams&) = default;
  ConfigParams& operator=(const ConfigParams&) = default;
  virtual ~ConfigParams();
  void ConstructorInit() const;

  // Starts from the defaults (LogTarget kept) and parses `url`; false when the URL is not a
  // usable rist:// URL. A value that does not parse only warns and keeps the field as it was.
  bool SetURI(const std::string& url);
  // The rist:// text of the record; false (and `out` empty) when the mode is neither caller
  // nor listener or a parameter cannot be written.
  bool ToURI(std::string& out, const ConstructURIParams& options) const;
  bool ToURI(std::string& out) const;
  // The multi-line dump; the passphrase shows as "***".
  void Dump(std::string& out) const;
  std::string Dump() const;

  // Printed only; no URL key sets it.
  int32_t SideMode = SIDE_MODE_UNSET;
  int32_t ConnectionMode = CONNECTION_MODE_UNSET;
  std::string LocalAddress;
  // Ports stay texts: they are checked where the record is applied.
  std::string LocalPort;
  std::string RemoteHost;
  std::string RemotePort;
  std::string MIface;
  // Carried and written to URLs; the endpoints always run the main profile.
  int32_t RistProfile = PROFILE_UNSET;
  std::string CName;
  int32_t RecoveryReorderBuffer = -1;
  int32_t RecoveryRTTMSMin = -1;
  int32_t RecoveryRTTMSMax = -1;
  int32_t RecoveryMode = RECOVERY_MODE_UNSET;
  int32_t RecoveryBitrateMax = -1;
  int32_t RecoveryBitrateReturn = -1;
  int32_t RecoveryMSMin = -1;
  int32_t RecoveryMSMax = -1;
  int32_t Weight = -1;
  int32_t CongestionControlMode = CONGESTION_CONTROL_UNSET;
  int32_t RetryMin = -1;
  int32_t RetryMax = -1;
  int32_t TimingMode = TIMING_MODE_UNSET;
  // Bits: 0, 128 or 256 once set from a URL.
  int32_t KeyLength = -1;
  // Empty: no encryption.
  std::string Passphrase;
  uint32_t FlowID = 0;
  uint16_t VirtSrcPort = 0;
  uint16_t VirtDstPort = 0;
  uint32_t SessionTimeOutMS = 0;
  uint32_t KeepAliveIntervalMS = 0;
  // The most peers a listener admits; 0 or less: no limit.
  int32_t MaxClients = -1;
  // Carried and written to URLs; the endpoints log at their own level.
  int32_t LogLevel = LOG_LEVEL_UNSET;
  // Where this record's warnings and errors go besides the console.
  SharedPointer<Logger> LogTarget;
  uint32_t magic_ = MAGIC;
};

}  // namespace librist
}  // namespace zvmaf
