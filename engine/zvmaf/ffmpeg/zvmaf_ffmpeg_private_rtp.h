// rtp:// and srtp:// addresses as FFmpeg takes them: the scheme checked, a port-only address
// given the listen host 0.0.0.0, the SRTP crypto suite and master key read from the query,
// and the address handed back without any query. The demuxer's and the muxer's open call it
// and set the suite and key as FFmpeg's SRTP options.
//
// DefaultSRTPKey is the process's setting for srtp addresses that name no key: Base64 of
// the 30 bytes of master key and salt. It is empty unless the engine's caller sets it, and
// it is a secret: nothing here prints it.
#pragma once

#include <string>

#include "common/zvmaf_uri.pb.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

struct RTPURIDesc {
  // The SRTP crypto suite and the Base64 master key and salt; empty for rtp.
  std::string encryptionMode;
  std::string encryptionKey;
  // The address to hand to FFmpeg.
  std::string url;
  // The parsed address, its query emptied.
  ::zvmaf::proto::ParsedURI parsedURI;
  // The last error met; empty when none.
  std::string errorString;
};

// False with `errorString` set when the address is no rtp or srtp address or names an
// unknown suite; `url` is rebuilt all the same after an unknown suite.
bool ParseRTPURI(RTPURIDesc& desc, const std::string& address);

void SetDefaultSRTPKey(const std::string& key);
std::string GetDefaultSRTPKey();

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
