/*
 * Gives printable forms of status codes, URLs and endpoints. RedactEndPoint changes its argument
 * in place, so EndPointText runs it on a copy and the caller's endpoint keeps its real passphrase.
 */
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"

#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_uri_mask.h"

namespace zvmaf {
namespace zviorouter {

const char* StatusName(int status) { return StatusToCString(static_cast<Status>(status)); }

std::string MaskedURL(const std::string& url) { return URI::MaskSecrets(url); }

void RedactEndPoint(proto::IOEndPoint& endPoint) {
  if (endPoint.has_url() && endPoint.url().has_url()) {
    endPoint.mutable_url()->set_url(URI::MaskSecrets(endPoint.url().url()));
  }
  // An empty passphrase stays empty, so the text still shows that none was set.
  if (endPoint.has_srt() && !endPoint.srt().passphrase().empty()) {
    endPoint.mutable_srt()->set_passphrase(kObscured);
  }
}

std::string EndPointText(const proto::IOEndPoint& endPoint) {
  proto::IOEndPoint shown;
  shown.CopyFrom(endPoint);
  RedactEndPoint(shown);
  return shown.ShortDebugString();
}

}  // namespace zviorouter
}  // namespace zvmaf
