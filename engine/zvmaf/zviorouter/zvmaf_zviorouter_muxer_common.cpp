#include "zvmaf/zviorouter/zvmaf_zviorouter_muxer_common.h"

#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace zviorouter {

std::string MuxerStreamKey(const media::Sample& sample) {
  return media::Sample::DescToString(sample, media::Sample::PRINT_MODE_PMST);
}

std::string MuxerStreamKey(const media::Sample::Desc& desc) {
  return media::Sample::DescToString(desc, media::Sample::PRINT_MODE_PMST);
}

}  // namespace zviorouter
}  // namespace zvmaf
