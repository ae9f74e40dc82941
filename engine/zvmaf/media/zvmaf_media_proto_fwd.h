// The names of the media schema (media/zvmaf_media.proto); see
// common/zvmaf_protobuf_fwd.h. Its values and members need "media/zvmaf_media.pb.h".
#pragma once

#include "zvmaf/common/zvmaf_common_proto_fwd.h"
#include "zvmaf/common/zvmaf_protobuf_fwd.h"

// Names each schema message once and hands it to the macro X, so the same list can serve other
// expansions. Here it yields forward declarations, enough for headers that pass these types only
// by reference or pointer.
#define ZVMAF_MEDIA_PROTO_MESSAGES_(X)                                                      \
  X(Dimensions) X(Plane) X(Planes) X(ProgramID) X(AudioSampleDesc) X(AACInfo)               \
  X(DataSampleDesc) X(ImageSampleDesc) X(StreamSampleDesc) X(SubtitleSampleDesc)            \
  X(PictureSampleDesc) X(VideoSampleDesc) X(MetaData) X(InputBreak) X(MetaDataListTransport) \
  X(SampleDesc) X(SampleData) X(PATProgramMapEntry) X(PAT) X(TSStreamDescriptor)            \
  X(PMTStream) X(PMT) X(SampleTransport) X(VideoEnCoderParams) X(AudioEnCoderParams)        \
  X(SMPTE12MTimecode) X(CDPCCData) X(CDPCCServiceInfo) X(CDPCCServiceInfoList)              \
  X(CCChannelData)
// AudioChannelPosition is declared here but is the one entry absent from ZVMAF_MEDIA_NAMED_ENUMS_,
// so it gets no ToString or ToFullString from that list.
#define ZVMAF_MEDIA_PROTO_ENUMS_(X)                                                         \
  X(InterlaceMode) X(FieldOrder) X(FieldType) X(RepeatField) X(RotationType)                \
  X(PositionType) X(BitMode) X(BufferLayout) X(AudioType) X(AudioSubType)                   \
  X(AudioChannelMode) X(AudioChannelPosition) X(AACVersion) X(AACPacketFormat) X(AACAOT)    \
  X(DataType) X(DataSubType) X(DataFormat) X(ImageType) X(ImageSubType) X(StreamType)       \
  X(StreamSubType) X(SubtitleType) X(SubtitleSubType) X(PixelFormat) X(PixelChroma)         \
  X(VideoType) X(VideoSubType) X(VideoProfile) X(MetaDataType) X(MetaDataSubType)           \
  X(SampleType)

namespace zvmaf {
namespace media {
namespace proto {
// Both expansions must stay inside zvmaf::media::proto, because a declaration in another namespace
// would introduce a different type from the one the conversion functions name.
ZVMAF_MEDIA_PROTO_MESSAGES_(ZVMAF_PROTO_DECLARE_MESSAGE_)
ZVMAF_MEDIA_PROTO_ENUMS_(ZVMAF_PROTO_DECLARE_ENUM_)
}  // namespace proto
}  // namespace media
}  // namespace zvmaf
