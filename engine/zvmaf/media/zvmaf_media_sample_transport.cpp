// A whole sample as the media schema's SampleTransport message and its wire bytes.
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/media/zvmaf_media_sample_impl.h"

namespace zvmaf {
namespace media {

bool Sample::ToProtobufMessage(proto::SampleTransport* pbMessage, bool withSampleData) const {
  ZVMAF_ASSERT(pbMessage != NULL);
  return ToProtobufMessage(*pbMessage, withSampleData);
}

bool Sample::ToProtobufMessage(proto::SampleTransport& pbMessage, bool withSampleData) const {
  pbMessage.Clear();
  bool result = true;
  // The kind is required by the schema: it is written even when it is unset.
  pbMessage.set_sample_type(proto::SampleTransport::SAMPLE_TYPE_UNSET);
  switch (GetType()) {
    case TYPE_UNSET:
      break;
    case TYPE_SAMPLE_BUFFER:
      pbMessage.set_sample_type(proto::SampleTransport::SAMPLE_TYPE_SAMPLE_BUFFER);
      break;
    case TYPE_PAT: {
      const PAT* pat = GetPAT();
      ZVMAF_ASSERT(pat != NULL);
      const bool written = pat->ToProtobufMessage(pbMessage.mutable_pat());
      if (!written) ZVMAF_ASSERT_FAILED("pat->ToProtobufMessage(pbMessage.mutable_pat())");
      pbMessage.set_sample_type(proto::SampleTransport::SAMPLE_TYPE_PAT);
      break;
    }
    case TYPE_PMT: {
      const PMT* pmt = GetPMT();
      ZVMAF_ASSERT(pmt != NULL);
      const bool written = pmt->ToProtobufMessage(pbMessage.mutable_pmt());
      if (!written) ZVMAF_ASSERT_FAILED("pmt->ToProtobufMessage(pbMessage.mutable_pmt())");
      pbMessage.set_sample_type(proto::SampleTransport::SAMPLE_TYPE_PMT);
      break;
    }
    case TYPE_MEDIA_SAMPLE: {
      const Desc* sDesc = GetSampleDesc();
      ZVMAF_ASSERT(sDesc != NULL);
      const bool written = sDesc->ToProtobufMessage(pbMessage.mutable_sample_desc());
      if (!written) ZVMAF_ASSERT_FAILED("sDesc->ToProtobufMessage( pbMessage.mutable_sample_desc())");
      pbMessage.set_sample_type(proto::SampleTransport::SAMPLE_TYPE_MEDIA_SAMPLE);
      break;
    }
    default:
      ZVMAF_ERROR_PRINTF_IN("ToProtobufMessage", "FIXME: Support Sample Type '%s'.\n", GetTypeName());
      result = false;
      break;
  }
  const void* payload = GetSampleBuffer();
  const uint64_t size = GetSampleBufferSize();
  if (withSampleData && payload != nullptr && size > 0) {
    pbMessage.mutable_sample_data()->set_sample_buffer(payload, size);
  }
  if (const MetaData* mData = GetMetaData()) {
    const bool written = mData->ToProtobufMessage(pbMessage.mutable_metadata());
    if (!written) ZVMAF_ASSERT_FAILED("mData->ToProtobufMessage(pbMessage.mutable_metadata())");
  }
  return result;
}

bool Sample::ToProtobufString(std::string& out, bool withSampleData) const {
  proto::SampleTransport message;
  if (!ToProtobufMessage(message, withSampleData)) return false;
  return Protobuf::SerializeToString(out, message);
}

bool MutableSample::CreateFrom(const proto::SampleTransport* pbMessage) {
  if (pbMessage == nullptr) {
    reset();
    return false;
  }
  return CreateFrom(*pbMessage);
}

bool MutableSample::CreateFrom(const proto::SampleTransport& pbMessage) {
  bool created = true;
  switch (pbMessage.sample_type()) {
    case proto::SampleTransport::SAMPLE_TYPE_UNSET:
      break;
    case proto::SampleTransport::SAMPLE_TYPE_SAMPLE_BUFFER:
      created = ::zvmaf::media::CreateSampleBuffer(*this);
      break;
    case proto::SampleTransport::SAMPLE_TYPE_MEDIA_SAMPLE:
      created = NewMediaSample(pbMessage.sample_desc());
      break;
    case proto::SampleTransport::SAMPLE_TYPE_PAT:
      created = NewPAT(pbMessage.pat());
      break;
    case proto::SampleTransport::SAMPLE_TYPE_PMT:
      created = NewPMT(pbMessage.pmt());
      break;
    default:
      ZVMAF_ERROR_PRINTF_IN("CreateFrom", "FIXME: Support Sample Type '%s'.\n",
                            proto::SampleTransport::SampleType_Name(pbMessage.sample_type()).c_str());
      created = false;
      break;
  }
  if (!created) {
    reset();
    return false;
  }
  const std::string& payload = pbMessage.sample_data().sample_buffer();
  if (!payload.empty() && AllocateSampleBuffer(payload, 0, 32) != STATUS_SUCCESS) {
    reset();
    return false;
  }
  if (pbMessage.metadata_size() > 0) {
    if (MetaData* metaData = GetMetaData()) metaData->GetList() = pbMessage.metadata();
  }
  return true;
}

}  // namespace media
}  // namespace zvmaf
