// SRT end-point parameters from an srt:// URL.
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace kovisrt {
namespace io {
namespace {

constexpr const char* kKoviSRTIOTag = "ZVMAF:KOVISRTIO";

int32_t ModeFromText(const std::string& text) {
  for (const char* word : {"client", "call", "cal", "caller", "c"}) {
    if (String::CaseIsEqual(text, word)) return CALLER;
  }
  for (const char* word : {"server", "serv", "ser", "s", "list", "listen", "listener", "l"}) {
    if (String::CaseIsEqual(text, word)) return LISTENER;
  }
  for (const char* word : {"rendez-vous", "rendezvous", "rendevous", "rend", "ren", "r"}) {
    if (String::CaseIsEqual(text, word)) return RENDEZVOUS;
  }
  return UNSET;
}

}  // namespace

BaseOpenParams::~BaseOpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void BaseOpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

bool BaseOpenParams::SetUri(const ::zvmaf::proto::ParsedURI& uri) {
  ConstructorInit();
  SharedPointer<Logger> logTarget = LogTarget;
  *this = BaseOpenParams();
  LogTarget = logTarget;
  if (!String::CaseIsEqual(uri.scheme(), "srt")) {
    ZVMAF_ERROR_PRINTF("%s: Invalid SRT URI scheme: %s\n", kKoviSRTIOTag, uri.scheme().c_str());
    return false;
  }
  if (uri.port_number() < 1 || uri.port_number() > 65535) {
    ZVMAF_ERROR_PRINTF("%s: SRT URI has missing or invalid port number\n", kKoviSRTIOTag);
    return false;
  }
  const std::string& host = uri.host();
  ConnectionMode = host.empty() || host == "0.0.0.0" || host == "::" ? LISTENER : CALLER;
  for (const auto& pair : uri.query_pair()) {
    std::string key = pair.key();
    String::ToLower(key);
    if (key == "mode") {
      const int32_t mode = ModeFromText(pair.value());
      if (mode != UNSET) ConnectionMode = mode;
    } else if (String::StartsWith(key, "pass") && !pair.value().empty()) {
      Passphrase = pair.value();
    }
  }
  const uint16_t port = static_cast<uint16_t>(uri.port_number());
  if (ConnectionMode == LISTENER) {
    LocalAddress = host;
    LocalPort = port;
  } else {
    RemoteHost = host;
    RemotePort = port;
  }
  return true;
}

}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
