// Any text handed to the RIST endpoint parameters is accepted or refused, never a crash: what
// parses is dumped, written back as a rist:// URL (the passphrase obscured on request), parsed
// again, and turned into librist's peer configuration.
#include <cstdint>
#include <string>

#include "zvmaf/librist/zvmaf_librist_config_params.h"
#include "zvmaf/librist/zvmaf_librist_internals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks a whole URL or a query behind a fixed address, where most keys live.
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string url = (data[0] & 1) != 0 ? rest : "rist://10.0.0.1:5000?" + rest;
  zvmaf::librist::ConfigParams params;
  if (!params.SetURI(url)) return 0;
  (void)params.Dump();
  zvmaf::librist::ConstructURIParams obscured;
  obscured.ObscurePassphrase = true;
  std::string text;
  if (params.ToURI(text, obscured) && !params.Passphrase.empty() &&
      text.find("passphrase=OBSCURED") == std::string::npos) {
    __builtin_trap();
  }
  std::string canonical;
  if (params.ToURI(canonical)) {
    zvmaf::librist::ConfigParams again;
    if (again.SetURI(canonical)) {
      std::string twice;
      (void)again.ToURI(twice);
    }
  }
  zvmaf::librist::internals::RistPeerConfigHelper helper;
  (void)helper.Init(params, (data[0] & 2) != 0, false);
  return 0;
}
