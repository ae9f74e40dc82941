/*
 * Turns an RTP address into what an FFmpeg open needs: a URL without its query and, for srtp, a
 * suite and a key. ParseRTPURI parses and checks the address, fills in a missing host, reads the
 * query, then strips it and rebuilds the URL. SelectSuite maps the query's values to suite names.
 * The default key is state shared by the whole process, guarded by its own mutex, and ParseRTPURI
 * copies it before a key in the query may replace it.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_rtp.h"

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

namespace {

constexpr char kDefaultSuite[] = "AES_CM_128_HMAC_SHA1_80";

// Made on first use, so that a caller's static construction may already set the key.
struct DefaultKeySetting {
  DefaultKeySetting() { mutex.ConstructorInit(); }
  Mutex mutex;
  std::string key;
};

// The setting is allocated once and not deleted, so it can still be used while other static
// objects are being destroyed.
DefaultKeySetting& DefaultKey() {
  static DefaultKeySetting* const setting = new DefaultKeySetting();
  return *setting;
}

// The suite an enc or mode value selects; false for a value no suite answers to.
bool SelectSuite(const std::string& value, std::string& suite) {
  if (String::CaseStartsWith(value, "AES")) {
    // Only the prefix and the last two characters count, so "aes" selects the suite ending in 80
    // and "AES_CM_128_HMAC_SHA1_32" the one ending in 32.
    suite = String::CaseEndsWith(value, "32") ? "AES_CM_128_HMAC_SHA1_32" : "AES_CM_128_HMAC_SHA1_80";
  } else if (String::CaseStartsWith(value, "SRTP")) {
    suite = String::CaseEndsWith(value, "32") ? "SRTP_AES128_CM_HMAC_SHA1_32" : "SRTP_AES128_CM_HMAC_SHA1_80";
  } else if (value == "0") {
    suite = "AES_CM_128_HMAC_SHA1_80";
  } else if (value == "1") {
    suite = "SRTP_AES128_CM_HMAC_SHA1_80";
  } else if (value == "2") {
    suite = "AES_CM_128_HMAC_SHA1_32";
  } else if (value == "3") {
    suite = "SRTP_AES128_CM_HMAC_SHA1_32";
  } else {
    return false;
  }
  return true;
}

}  // namespace

void SetDefaultSRTPKey(const std::string& key) {
  DefaultKeySetting& setting = DefaultKey();
  Mutex::LockGuard lock(setting.mutex);
  setting.key = key;
}

std::string GetDefaultSRTPKey() {
  DefaultKeySetting& setting = DefaultKey();
  Mutex::LockGuard lock(setting.mutex);
  // The returned copy is made before the lock is released, so a concurrent set cannot change it
  // halfway.
  return setting.key;
}

bool ParseRTPURI(RTPURIDesc& desc, const std::string& address) {
  desc.encryptionMode.clear();
  desc.encryptionKey.clear();
  desc.errorString.clear();
  desc.parsedURI.Clear();
  desc.url = address;
  String::Trim(desc.url);

  if (String::IsNotEmpty(desc.url) && !URI::Parse(&desc.parsedURI, desc.url)) {
    desc.errorString = "Error Parsing URI.";
    return false;
  }
  const bool srtp = String::CaseIsEqual(desc.parsedURI.scheme(), "srtp");
  if (!srtp && !String::CaseIsEqual(desc.parsedURI.scheme(), "rtp")) {
    desc.errorString = "Unsupported RTP/SRTP URI.";
    return false;
  }

  // A port without a host is a listening address.
  if (desc.parsedURI.port_number() > 0 && String::IsEmpty(desc.parsedURI.host())) {
    desc.parsedURI.set_host("0.0.0.0");
    std::string rebuilt;
    if (!URI::ToString(&rebuilt, desc.parsedURI)) {
      desc.errorString = "Error Reconstructing URI.";
      return false;
    }
    ::zvmaf::proto::ParsedURI reparsed;
    if (!URI::Parse(&reparsed, rebuilt)) {
      desc.errorString = "Error Parsing Reconstructed URI.";
      return false;
    }
    desc.parsedURI.CopyFrom(reparsed);
  }

  bool result = true;
  if (srtp) {
    // Set before the query is read, so these defaults hold where no pair replaces them; an empty
    // key value leaves the default key.
    desc.encryptionMode = kDefaultSuite;
    desc.encryptionKey = GetDefaultSRTPKey();
    for (const ::zvmaf::proto::KeyValuePair& pair : desc.parsedURI.query_pair()) {
      if (String::CaseStartsWith(pair.key(), "enc") || String::CaseStartsWith(pair.key(), "mode")) {
        std::string suite;
        if (SelectSuite(pair.value(), suite)) {
          desc.encryptionMode = suite;
        } else {
          desc.errorString = "Invalid SRTP Encryption Mode.";
          // The loop goes on instead of returning, so that the URL below is still rebuilt without
          // its query.
          result = false;
        }
      } else if ((String::CaseStartsWith(pair.key(), "key") || String::CaseStartsWith(pair.key(), "pas")) &&
                 String::IsNotEmpty(pair.value())) {
        desc.encryptionKey = pair.value();
      }
    }
  }

  // FFmpeg gets the address without any query, its own rtp options included, or none: the
  // query may hold the key.
  desc.parsedURI.clear_query_pair();
  std::string withoutQuery;
  if (URI::ToString(&withoutQuery, desc.parsedURI)) {
    desc.url = withoutQuery;
  } else {
    // The url still holds the caller's address with its query here, so it is emptied rather than
    // handed on.
    desc.url.clear();
    desc.errorString = "Error Recomposing URL.";
    result = false;
  }
  return result;
}

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
