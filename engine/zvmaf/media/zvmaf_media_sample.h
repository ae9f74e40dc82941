// zvmaf::media::Sample and zvmaf::media::MutableSample: the shared handles through which
// every pipeline stage holds and passes on a sample object. Readers and demultiplexers make
// samples, decoders consume and make them, statistics inspect them, the player renders them
// and the router forwards them; they cross threads only through the sample queues.
//
// A sample object is one of four kinds behind SampleBase: a media sample (an access unit, a
// decoded picture or audio frame, a data or subtitle unit or a piece of a multiplexed stream,
// with its description), a sample buffer (a bare payload, the byte store of media samples), a
// PAT sample or a PMT sample. Handles share the object (atomic counts); every handle
// operation asks the object for the one that stands for it (GetThis) and calls its kind's
// virtual operation, and an empty handle answers a fixed default (TYPE_UNSET, null, 0, -1,
// false, "INVALID", the invalid tick value, or -1004 for payload changes). Payload
// operations on PAT and PMT samples answer -1016.
//
// Payloads are shared, never copied on the way: a sample buffer keeps its bytes alive
// through exactly one owner (an engine Buffer, another sample, or a caller's free callback
// run once at release), and wrapping bytes of another sample keeps the deepest owner alive,
// so chains of samples do not grow. A sample object carries no lock: one stage writes it at
// a time and hands it on through a queue.
//
// The live-sample tracker counts every construction and destruction of a sample object
// while its library-wide switch (ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG) is on, and reports the
// counts at exit.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "zvmaf/common/zvmaf_buffer.h"
#include "zvmaf/common/zvmaf_callback.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_object_list_impl.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_proto_fwd.h"

namespace zvmaf {
namespace media {

class PAT;
class PMT;
class ProgramID;
class SampleBase;
class MutableSampleBase;
class MutableSample;
class AudioSampleDesc;
class DataSampleDesc;
class ImageSampleDesc;
class PictureSampleDesc;
class StreamSampleDesc;
class SubtitleSampleDesc;
class VideoSampleDesc;

// The read queries that both handles answer alike (a MutableSample answers each through a
// temporary Sample of the same object). X(result, name, parameters, arguments).
#define ZVMAF_MEDIA_SAMPLE_TIMESTAMP_QUERIES_(X, Role, Test)          \
  X(int64_t, Get##Role##MS, (), ())                                     \
  X(int64_t, Get##Role##90KHz, (), ())                                  \
  X(double, Get##Role##Seconds, (), ())                                 \
  X(bool, Is##Test##Valid, (), ())                                     \
  X(bool, Is##Test##Positive, (), ())                                  \
  X(bool, Is##Test##NonNegative, (), ())
#define ZVMAF_MEDIA_SAMPLE_QUERIES_(X)                                                           \
  X(uint32_t, GetType, (), ())                                                                    \
  X(const char*, GetTypeName, (), ())                                                             \
  X(bool, IsMediaSample, (), ())                                                                  \
  X(bool, IsSampleBuffer, (), ())                                                                 \
  X(bool, IsPAT, (), ())                                                                          \
  X(bool, IsPMT, (), ())                                                                          \
  X(bool, IsPATorPMT, (), ())                                                                     \
  X(const void*, GetSampleBuffer, (), ())                                                         \
  X(uint64_t, GetSampleBufferSize, (), ())                                                        \
  X(bool, GetSampleBufferReference, (::zvmaf::media::Sample & out), (out))                        \
  X(bool, GetBufferManagerMediaSampleReference, (::zvmaf::media::Sample & out), (out))            \
  X(bool, GetBufferManagerSharedBufferReference, (::zvmaf::SharedPointer<::zvmaf::Buffer> & out), \
    (out))                                                                                        \
  X(int, GetMetaDataCount, (), ())                                                                \
  X(bool, HasMetaData, (), ())                                                                    \
  X(const ::zvmaf::media::MetaData::Entry*, GetMetaDataEntry, (int index), (index))               \
  X(const ::zvmaf::media::MetaData::Entry*, GetMetaDataEntry, (uint64_t index), (index))          \
  X(bool, CreateIterator, (::zvmaf::SharedPointer<::zvmaf::media::MetaData::CIterator> & it),     \
    (it))                                                                                         \
  X(int32_t, GetProgramNumber, (), ())                                                            \
  X(int32_t, GetPID, (), ())                                                                      \
  X(int32_t, GetPMTPID, (), ())                                                                   \
  X(bool, IsEqualProgramID, (const ::zvmaf::media::ProgramID& programID), (programID))            \
  X(bool, IsEqualProgramID, (const ::zvmaf::media::ProgramID* programID), (programID))            \
  X(bool, IsEqualProgramID, (const ::zvmaf::media::Sample& other), (other))                       \
  X(::zvmaf::media::proto::SampleType, GetSampleType, (), ())                                     \
  X(const char*, GetSampleTypeFullName, (), ())                                                   \
  X(const char*, GetSampleTypeName, (), ())                                                       \
  X(bool, IsAudio, (), ())                                                                        \
  X(bool, IsData, (), ())                                                                         \
  X(bool, IsImage, (), ())                                                                        \
  X(bool, IsPicture, (), ())                                                                      \
  X(bool, IsStream, (), ())                                                                       \
  X(bool, IsSubtitle, (), ())                                                                     \
  X(bool, IsVideo, (), ())                                                                        \
  X(int32_t, GetAudioType, (), ())                                                                \
  X(int32_t, GetDataType, (), ())                                                                 \
  X(int32_t, GetImageType, (), ())                                                                \
  X(int32_t, GetStreamType, (), ())                                                               \
  X(int32_t, GetSubtitleType, (), ())                                                             \
  X(int32_t, GetVideoType, (), ())                                                                \
  X(int32_t, GetAudioSubType, (), ())                                                             \
  X(int32_t, GetDataSubType, (), ())                                                              \
  X(int32_t, GetImageSubType, (), ())                                                             \
  X(int32_t, GetStreamSubType, (), ())                                                            \
  X(int32_t, GetSubtitleSubType, (), ())                                                          \
  X(int32_t, GetVideoSubType, (), ())                                                             \
  X(void, GetTimeStamp, (::zvmaf::TimeStamp & out), (out))                                        \
  X(bool, GetDecodeTimeStamp, (::zvmaf::TimeStamp & out), (out))                                  \
  X(bool, GetPresentationTimeStamp, (::zvmaf::TimeStamp & out), (out))                            \
  X(bool, GetDuration, (::zvmaf::TimeStamp & out), (out))                                         \
  ZVMAF_MEDIA_SAMPLE_TIMESTAMP_QUERIES_(X, TimeStamp, TimeStamp)                                  \
  ZVMAF_MEDIA_SAMPLE_TIMESTAMP_QUERIES_(X, DecodeTimeStamp, DecodeTimeStamp)                      \
  ZVMAF_MEDIA_SAMPLE_TIMESTAMP_QUERIES_(X, PresentationTimeStamp, PresentationTimeStamp)          \
  ZVMAF_MEDIA_SAMPLE_TIMESTAMP_QUERIES_(X, Duration, Duration)                                    \
  X(int64_t, GetTimeStampValue, (), ())                                                           \
  X(int64_t, GetTimeStampValueInTimeBase, (const ::zvmaf::TimeBase& timeBase), (timeBase))        \
  X(int64_t, GetTimeStampValueInTimeBase, (int32_t numerator, int32_t denominator),               \
    (numerator, denominator))                                                                     \
  X(int64_t, GetEarliestTimeStampMS, (), ())                                                      \
  X(int64_t, GetLatestTimeStampMS, (), ())                                                        \
  X(int64_t, GetTimeStampDelta,                                                                   \
    (const ::zvmaf::media::Sample& other, const ::zvmaf::TimeBase& timeBase, int32_t qualifier),  \
    (other, timeBase, qualifier))                                                                 \
  X(int64_t, GetTimeStampDelta,                                                                   \
    (const ::zvmaf::media::Sample& other, int32_t numerator, int32_t denominator,                 \
     int32_t qualifier),                                                                          \
    (other, numerator, denominator, qualifier))                                                   \
  X(int64_t, GetTimeStampDeltaMS, (const ::zvmaf::media::Sample& other, int32_t qualifier),       \
    (other, qualifier))                                                                           \
  X(int64_t, GetTimeStampDeltaUS, (const ::zvmaf::media::Sample& other, int32_t qualifier),       \
    (other, qualifier))                                                                           \
  X(int64_t, GetTimeStampDeltaNS, (const ::zvmaf::media::Sample& other, int32_t qualifier),       \
    (other, qualifier))                                                                           \
  X(int64_t, GetTimeStampDelta90KHz, (const ::zvmaf::media::Sample& other, int32_t qualifier),    \
    (other, qualifier))                                                                           \
  X(int64_t, GetTimeStampDelta180KHz, (const ::zvmaf::media::Sample& other, int32_t qualifier),   \
    (other, qualifier))                                                                           \
  X(bool, CheckPlanes, (), ())                                                                    \
  X(void, ToString, (std::string & out, const ::zvmaf::media::Sample::ReportParams& params),      \
    (out, params))                                                                                \
  X(std::string, ToString, (const ::zvmaf::media::Sample::ReportParams& params), (params))        \
  X(void, ToString, (std::string & out), (out))                                                   \
  X(std::string, ToString, (), ())                                                                \
  X(void, MediaSampleObjectToString, (std::string & out), (out))                                  \
  X(std::string, MediaSampleObjectToString, (), ())                                               \
  X(void, DescToString, (std::string & out, int32_t mode), (out, mode))                           \
  X(std::string, DescToString, (int32_t mode), (mode))                                            \
  X(void, TimeStampsToString, (std::string & out, int32_t format), (out, format))                 \
  X(std::string, TimeStampsToString, (int32_t format), (format))                                  \
  X(bool, ToProtobufMessage, (::zvmaf::media::proto::SampleTransport * pbMessage,                 \
                              bool withSampleData),                                               \
    (pbMessage, withSampleData))                                                                  \
  X(bool, ToProtobufMessage, (::zvmaf::media::proto::SampleTransport & pbMessage,                 \
                              bool withSampleData),                                               \
    (pbMessage, withSampleData))                                                                  \
  X(bool, ToProtobufString, (std::string & out, bool withSampleData), (out, withSampleData))

#define ZVMAF_MEDIA_SAMPLE_QUERY_DECL_(R, name, params, args) R name params const;

// The read-only handle.
class Sample : public SharedPointer<const SampleBase> {
 public:
  // The sample description (zvmaf_media_sample_desc.h), the thread-safe holder of one
  // sample, the debug sample writer (zvmaf_media_sample_writer.h) and the report options.
  class Desc;
  class Wallet;
  class Writer;
  class ReportParams;

  // The four-character code of an object's kind.
  enum Type : uint32_t {
    TYPE_UNSET = 0,
    TYPE_MEDIA_SAMPLE = 'SAMP',
    TYPE_SAMPLE_BUFFER = 'BUFF',
    TYPE_PAT = 'PAT\0',
    TYPE_PMT = 'PMT\0',
  };
  // The names the program-table code knows the kinds by.
  static constexpr uint32_t KIND_UNSET = TYPE_UNSET;
  static constexpr uint32_t KIND_MEDIA_SAMPLE = TYPE_MEDIA_SAMPLE;
  static constexpr uint32_t KIND_SAMPLE_BUFFER = TYPE_SAMPLE_BUFFER;
  static constexpr uint32_t KIND_PAT = TYPE_PAT;
  static constexpr uint32_t KIND_PMT = TYPE_PMT;

  // Key-text modes of DescToString.
  static constexpr int32_t PRINT_MODE_DFLT = 'DFLT';
  static constexpr int32_t PRINT_MODE_PMST = 'PMST';
  static constexpr int32_t PRINT_MODE_PMSU = 'PMSU';

  // "UNSET", "MEDIA_SAMPLE", "SAMPLE_BUFFER", "PAT", "PMT"; "UNKNOWN" for any other code.
  static const char* TypeToString(uint32_t type);
  static const char* KindToString(uint32_t kind) { return TypeToString(kind); }
  // Appends ":SOType=" and the kind's name.
  static void TypeToSOTypeString(std::string& out, uint32_t type);
  static std::string TypeToSOTypeString(uint32_t type);
  // The key text of a kind and a description (null: none), which statistics and the router
  // label what they count with.
  static void DescToString(std::string& out, uint32_t type, const Desc* desc, int32_t mode);
  static std::string DescToString(uint32_t type, const Desc* desc, int32_t mode);
  static void DescToString(std::string& out, const Sample& sample, int32_t mode);
  static std::string DescToString(const Sample& sample, int32_t mode);
  static void DescToString(std::string& out, const Desc& desc, int32_t mode);
  static std::string DescToString(const Desc& desc, int32_t mode);
  static void DescToString(std::string& out, const Desc* desc, int32_t mode);
  static std::string DescToString(const Desc* desc, int32_t mode);

  // Release what `newObject` held and make it the only holder of a new PAT (PMT) sample
  // with an empty table. True on success.
  static bool CreatePAT(MutableSample& newObject);
  static bool CreatePMT(MutableSample& newObject);

  Sample() = default;
  Sample(const Sample&) = default;
  Sample(Sample&&) noexcept = default;
  Sample(const MutableSample& other);  // NOLINT: a writable handle reads as a read-only one.
  explicit Sample(const SharedPointer<const SampleBase>& object)
      : SharedPointer<const SampleBase>(object) {}
  Sample& operator=(const Sample&) = default;
  Sample& operator=(Sample&&) noexcept = default;
  Sample& operator=(const MutableSample& other);

  // The object that stands for the held one, null for an empty handle.
  const SampleBase* Get() const;
  const Sample& GetSample() const { return *this; }

  uint32_t GetKind() const { return GetType(); }
  const char* GetKindName() const { return GetTypeName(); }
  bool GetMediaSampleReference(Sample& out) const { return GetBufferManagerMediaSampleReference(out); }
  bool GetSharedBufferReference(SharedPointer<Buffer>& out) const {
    return GetBufferManagerSharedBufferReference(out);
  }

  const PAT* GetPAT() const;
  const PMT* GetPMT() const;
  const Desc* GetSampleDesc() const;
  const MetaData* GetMetaData() const;
  const ProgramID* GetProgramID() const;
  const AudioSampleDesc* GetAudioSampleDesc() const;
  const DataSampleDesc* GetDataSampleDesc() const;
  const ImageSampleDesc* GetImageSampleDesc() const;
  const PictureSampleDesc* GetPictureSampleDesc() const;
  const StreamSampleDesc* GetStreamSampleDesc() const;
  const SubtitleSampleDesc* GetSubtitleSampleDesc() const;
  const VideoSampleDesc* GetVideoSampleDesc() const;
  const TimeStamp* GetTimeStamp() const;
  const TimeStamp* GetDecodeTimeStamp() const;
  const TimeStamp* GetPresentationTimeStamp() const;
  const TimeStamp* GetDuration() const;

  ZVMAF_MEDIA_SAMPLE_QUERIES_(ZVMAF_MEDIA_SAMPLE_QUERY_DECL_)
};

// The writable handle. It answers every query of Sample the same way, and creates, fills
// and changes sample objects.
class MutableSample : public SharedPointer<MutableSampleBase> {
 public:
  MutableSample() = default;
  MutableSample(const MutableSample&) = default;
  MutableSample(MutableSample&&) noexcept = default;
  explicit MutableSample(const SharedPointer<MutableSampleBase>& object)
      : SharedPointer<MutableSampleBase>(object) {}
  // A new program-table sample; the handle stays empty when that fails.
  explicit MutableSample(const PAT& pat);
  explicit MutableSample(const proto::PAT& pat);
  explicit MutableSample(const PMT& pmt);
  explicit MutableSample(const proto::PMT& pmt);
  MutableSample& operator=(const MutableSample&) = default;
  MutableSample& operator=(MutableSample&&) noexcept = default;

  MutableSampleBase* Get() const;
  const MutableSample& GetMutableSample() const { return *this; }

  uint32_t GetKind() const { return GetType(); }
  const char* GetKindName() const { return GetTypeName(); }
  bool GetMediaSampleReference(Sample& out) const { return GetBufferManagerMediaSampleReference(out); }
  bool GetSharedBufferReference(SharedPointer<Buffer>& out) const {
    return GetBufferManagerSharedBufferReference(out);
  }

  ZVMAF_MEDIA_SAMPLE_QUERIES_(ZVMAF_MEDIA_SAMPLE_QUERY_DECL_)

  // ---- Creation (zvmaf_media_sample_create.cpp). Each releases what the handle held and
  // binds it to a new object; true when the handle holds the new, filled object.
  bool NewPAT(const PAT& pat);
  bool NewPAT(const proto::PAT& pat);
  bool NewPMT(const PMT& pmt);
  bool NewPMT(const proto::PMT& pmt);

  bool NewMediaSample();
  bool NewMediaSample(proto::SampleType sampleType);
  bool NewMediaSample(proto::SampleType sampleType, const SharedPointer<Buffer>& buffer);
  bool NewMediaSample(proto::SampleType sampleType, uint64_t size, uint64_t align, uint64_t padding);
  bool NewMediaSample(proto::SampleType sampleType, const void* data, uint64_t size, uint64_t align,
                      uint64_t padding);
  bool NewMediaSample(const Sample::Desc& sampleDesc);
  bool NewMediaSample(const Sample::Desc* sampleDesc);
  bool NewMediaSample(const Sample::Desc& sampleDesc, const SharedPointer<Buffer>& buffer);
  bool NewMediaSample(const Sample::Desc& sampleDesc, uint64_t size, uint64_t align, uint64_t padding);
  bool NewMediaSample(const Sample::Desc& sampleDesc, const void* data, uint64_t size, uint64_t align,
                      uint64_t padding);
  bool NewMediaSample(const proto::SampleDesc& sampleDesc);
  // The media-sample copy: own description and metadata, the payload shared.
  bool NewMediaSample(const Sample& source);

  Sample::Desc* NewMediaSampleDesc();
  Sample::Desc* NewMediaSampleDesc(proto::SampleType sampleType);
  Sample::Desc* NewMediaSampleDesc(proto::SampleType sampleType, const SharedPointer<Buffer>& buffer);
  Sample::Desc* NewMediaSampleDesc(const Sample::Desc& sampleDesc);
  Sample::Desc* NewMediaSampleDesc(const Sample::Desc* sampleDesc);
  Sample::Desc* NewMediaSampleDesc(const Sample::Desc& sampleDesc, const SharedPointer<Buffer>& buffer);
  Sample::Desc* NewMediaSampleDesc(const proto::SampleDesc& sampleDesc);
  Sample::Desc* NewMediaSampleDesc(const Sample& source);

#define ZVMAF_MEDIA_SAMPLE_KIND_CREATORS_(K)                                                  \
  bool NewMediaSample(const K##SampleDesc& sampleDesc);                                       \
  bool NewMediaSample(const ProgramID& programID, const K##SampleDesc& sampleDesc);           \
  bool NewMediaSample(const proto::K##SampleDesc* sampleDesc);                                \
  bool NewMediaSample(const proto::ProgramID* programID, const proto::K##SampleDesc* sampleDesc); \
  K##SampleDesc* NewMediaSampleDesc(const K##SampleDesc& sampleDesc);                         \
  K##SampleDesc* NewMediaSampleDesc(const ProgramID& programID, const K##SampleDesc& sampleDesc); \
  K##SampleDesc* NewMediaSampleDesc(const proto::K##SampleDesc* sampleDesc);                  \
  K##SampleDesc* NewMediaSampleDesc(const proto::ProgramID* programID,                        \
                                    const proto::K##SampleDesc* sampleDesc);
  ZVMAF_MEDIA_SAMPLE_KIND_CREATORS_(Audio)
  ZVMAF_MEDIA_SAMPLE_KIND_CREATORS_(Data)
  ZVMAF_MEDIA_SAMPLE_KIND_CREATORS_(Image)
  ZVMAF_MEDIA_SAMPLE_KIND_CREATORS_(Picture)
  ZVMAF_MEDIA_SAMPLE_KIND_CREATORS_(Stream)
  ZVMAF_MEDIA_SAMPLE_KIND_CREATORS_(Subtitle)
  ZVMAF_MEDIA_SAMPLE_KIND_CREATORS_(Video)
#undef ZVMAF_MEDIA_SAMPLE_KIND_CREATORS_

  // An empty object of a kind (0 leaves the handle as it is); any other code is fatal.
  bool CreateFrom(uint32_t type);
  // An object of the source's kind sharing its payload, with copies of its description,
  // table and metadata. An empty source empties the handle.
  bool CreateFrom(const Sample& source);
  bool NewFrom(const Sample& source) { return CreateFrom(source); }
  // As NewFrom, made aside first so that a failure leaves the handle unchanged. When the
  // handle held a payload, the new object gets a private copy of the source's payload.
  bool CopyFrom(const Sample& source);
  // A sample from its transport message (zvmaf_media_sample_transport.cpp).
  bool CreateFrom(const proto::SampleTransport& pbMessage);
  bool CreateFrom(const proto::SampleTransport* pbMessage);

  // Handle-returning forms: a new handle, empty when the form fails.
  template <typename... A>
  static MutableSample MakeMediaSample(A&&... args) {
    MutableSample sample;
    if (!sample.NewMediaSample(std::forward<A>(args)...)) sample.reset();
    return sample;
  }
  template <typename... A>
  static MutableSample MakeCreateFrom(A&&... args) {
    MutableSample sample;
    if (!sample.CreateFrom(std::forward<A>(args)...)) sample.reset();
    return sample;
  }
  static MutableSample MakeNewFrom(const Sample& source) { return MakeCreateFrom(source); }
  static MutableSample MakeCopyFrom(const Sample& source) {
    MutableSample sample;
    if (!sample.CopyFrom(source)) sample.reset();
    return sample;
  }
  template <typename... A>
  static MutableSample MakeSampleBuffer(A&&... args);

  // ---- Writable views; a change is seen through every handle of the same object.
  PAT* GetPAT() const;
  PMT* GetPMT() const;
  Sample::Desc* GetSampleDesc() const;
  MetaData* GetMetaData() const;
  AudioSampleDesc* GetAudioSampleDesc() const;
  DataSampleDesc* GetDataSampleDesc() const;
  ImageSampleDesc* GetImageSampleDesc() const;
  PictureSampleDesc* GetPictureSampleDesc() const;
  StreamSampleDesc* GetStreamSampleDesc() const;
  SubtitleSampleDesc* GetSubtitleSampleDesc() const;
  VideoSampleDesc* GetVideoSampleDesc() const;
  void* GetMutableSampleBuffer() const;

  // ---- Payload (zvmaf_media_sample_buffer.cpp); STATUS_INVALID_PARAMETERS for an empty
  // handle, STATUS_OPERATION_NOT_PERMITTED for a program-table sample.
  Status SetSampleBuffer(const Sample& source) const;
  Status SetSampleBuffer(const MutableSample& existingSample) const;
  Status SetSampleBuffer(const void* data, uint64_t size, const Sample& owner) const;
  Status SetSampleBuffer(const SharedPointer<Buffer>& buffer) const;
  Status SetSampleBuffer(const void* data, uint64_t size, const SharedPointer<Buffer>& buffer) const;
  Status SetSampleBuffer(void* data, uint64_t size, FreeCB freeCB) const;
  Status ReleaseSampleBuffer() const;
  // A new heap buffer owned by this sample alone, at least as aligned as the sample type
  // suggests; the copying forms copy `size` bytes of `data` into it (none for null data).
  Status AllocateSampleBuffer(uint64_t size, uint64_t align, uint64_t padding) const;
  Status AllocateSampleBuffer(const void* data, uint64_t size, uint64_t align, uint64_t padding) const;
  Status AllocateSampleBuffer(const std::string& data, uint64_t align, uint64_t padding) const;

  // ---- Description writers; false (null) without a description.
  ProgramID* GetProgramID() const;
  bool ClearProgramID() const;
  bool SetProgramID(int32_t programNumber, int32_t pid, int32_t pmtPid) const;
  bool SetProgramID(const ProgramID* programID) const;
  bool SetProgramID(const Sample& other) const;
  bool SetProgramID(const proto::ProgramID* programID) const;
  bool SetProgramID(const proto::ProgramID& programID) const;
  TimeStamp* GetTimeStamp() const;
  TimeStamp* GetDecodeTimeStamp() const;
  TimeStamp* GetPresentationTimeStamp() const;
  TimeStamp* GetDuration() const;
  bool SetTimeStamp(const TimeStamp& timeStamp) const;
  bool SetDecodeTimeStamp(const TimeStamp& timeStamp) const;
  bool SetPresentationTimeStamp(const TimeStamp& timeStamp) const;
  bool SetDuration(const TimeStamp& timeStamp) const;
  // Fatal without a description.
  bool SetSampleType(proto::SampleType sampleType) const;

  // ---- Metadata writers: the MetaData operations on this sample's own list; an empty
  // handle does nothing and answers false, 0 or null.
  bool CreateIterator(SharedPointer<MetaData::Iterator>& it) const;
  bool CopyFrom(const MetaData& metaData) const;
  bool CopyFrom(const MetaData::Entry& metaData) const;
  bool CopyFrom(const proto::MetaDataListTransport& message) const;
#define ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(name)                                  \
  template <typename... A>                                                          \
  auto name(A&&... args) const -> decltype(std::declval<MetaData&>().name(std::forward<A>(args)...)) { \
    using Result = decltype(std::declval<MetaData&>().name(std::forward<A>(args)...)); \
    MetaData* metaData = GetMetaData();                                             \
    return metaData != nullptr ? metaData->name(std::forward<A>(args)...) : Result{}; \
  }
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(Clear)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(DeleteIndex)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(DeleteIndexes)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(DeleteRange)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(DeleteFirst)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(DeleteLast)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(DeleteAll)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(Append)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(Prepend)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(AppendFromBuffer)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(PrependFromBuffer)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(ReplaceOrAppendFromBuffer)
  ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_(ReplaceOrPrependFromBuffer)
#undef ZVMAF_MEDIA_SAMPLE_METADATA_FORWARD_
  // Replace this sample's list by a copy of the other's, or add the other's entries at the
  // back or the front; an empty other clears this sample's list.
  bool CopyMetaDataFrom(const Sample& other) const;
  bool AppendMetaDataFrom(const Sample& other) const;
  bool PrependMetaDataFrom(const Sample& other) const;
};

// Handles compare by identity: equal when both refer to the same object (or both are empty).
bool operator==(const Sample& lhs, const Sample& rhs);
bool operator==(const MutableSample& lhs, const Sample& rhs);
bool operator==(const Sample& lhs, const MutableSample& rhs);
bool operator==(const MutableSample& lhs, const MutableSample& rhs);
inline bool operator!=(const Sample& lhs, const Sample& rhs) { return !(lhs == rhs); }
inline bool operator!=(const MutableSample& lhs, const Sample& rhs) { return !(lhs == rhs); }
inline bool operator!=(const Sample& lhs, const MutableSample& rhs) { return !(lhs == rhs); }
inline bool operator!=(const MutableSample& lhs, const MutableSample& rhs) { return !(lhs == rhs); }

// What a sample report prints (Sample::ToString). The sample writer's open parameters carry
// one.
class Sample::ReportParams {
 public:
  static constexpr uint32_t MAGIC = 'SOBJ';
  ReportParams() { ConstructorInit(); }
  ReportParams(const ReportParams& other) = default;
  ReportParams& operator=(const ReportParams& other) = default;
  virtual ~ReportParams();
  void ConstructorInit();

  bool printDetails = true;
  bool printBufferCRC = true;
  uint64_t bufferHexMaxGroups = 23;
  uint64_t bufferHexGroupSize = 4;
  uint64_t bufferHexGroupsPerLine = 8;
  // Carried for the callers' sake: metadata entries always print their checksum.
  bool printMetaDataCRC = true;
  uint64_t metaDataHexMaxGroups = 23;
  uint64_t metaDataHexGroupSize = 4;
  uint64_t metaDataHexGroupsPerLine = 8;
  bool printNALUnitCRC = true;
  uint64_t nalUnitHexMaxGroups = 7;
  uint64_t nalUnitHexGroupSize = 4;
  uint64_t nalUnitHexGroupsPerLine = 8;
  uint32_t magic_ = MAGIC;
};

// One published sample shared between threads: one thread sets the latest, others take
// shared copies out; each access holds the wallet's mutex for one handle copy only.
class Sample::Wallet : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'SOBJ';

  static bool Create(SharedPointer<Wallet>& wallet);
  static bool Create(SharedPointer<Wallet>& wallet, const Sample& sample);

  virtual ~Wallet();
  void ConstructorInit();

  void Get(Sample& out);
  Sample Get();
  void Set(const Sample& sample);
  void Clear();

 private:
  explicit Wallet(const Sample& sample);

  Mutex mutex_;
  Sample sample_;
  uint32_t magic_ = MAGIC;
};

// The root of every sample object: its magic and the two operations that hand out handles.
class SampleBase : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'SOBJ';

  // The implementation base of the four kinds (zvmaf_media_sample_impl.h).
  class PIMPL;

  virtual ~SampleBase();

  // Puts a new handle to this very object into `sample`.
  virtual bool GetMediaSample(Sample& sample) const = 0;
  // The object that stands for this one.
  virtual const PIMPL* GetThis() const = 0;

  bool CheckMagicOrDie() const;

 protected:
  SampleBase();

 private:
  uint32_t magic_;
};

class MutableSampleBase : public SampleBase {
 public:
  ~MutableSampleBase() override;

  virtual bool GetMediaSample(MutableSample& sample) = 0;
  virtual PIMPL* GetThis() = 0;

  using SampleBase::GetMediaSample;
  using SampleBase::GetThis;

 protected:
  MutableSampleBase() = default;
};

// ---- Sample-buffer creation (zvmaf_media_sample_buffer.cpp): a new sample buffer in
// `newObject`, which is emptied when the payload step fails. The source and owner handles
// may be the handle being rebound.
bool CreateSampleBuffer(MutableSample& newObject);
bool CreateSampleBuffer(MutableSample& newObject, const Sample& source);
bool CreateSampleBuffer(MutableSample& newObject, const void* data, uint64_t size, const Sample& owner);
bool CreateSampleBuffer(MutableSample& newObject, void* data, uint64_t size, FreeCB freeCB);
bool CreateSampleBuffer(MutableSample& newObject, const SharedPointer<Buffer>& buffer);
bool CreateSampleBuffer(MutableSample& newObject, uint64_t size, uint64_t align, uint64_t padding);
bool CreateSampleBuffer(MutableSample& newObject, const void* data, uint64_t size, uint64_t align,
                        uint64_t padding);

template <typename... A>
MutableSample MutableSample::MakeSampleBuffer(A&&... args) {
  MutableSample sample;
  if (!CreateSampleBuffer(sample, std::forward<A>(args)...)) sample.reset();
  return sample;
}

// The sample queues between pipeline stages.
using SampleList = SharedObjectList<Sample, Sample>;
using MutableSampleList = SharedObjectList<MutableSample, MutableSample>;

// The live-sample tracker. The construction and the destruction of every sample object call
// the first two while the library-wide switch is on; the first counted construction
// registers the report with atexit.
void TrackMediaSamplesCTor();
void TrackMediaSamplesDTor();
void PrintTrackMediaSamples();

}  // namespace media
}  // namespace zvmaf

#undef ZVMAF_MEDIA_SAMPLE_QUERY_DECL_
