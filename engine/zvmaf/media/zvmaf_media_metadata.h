// zvmaf::media::MetaData: the ordered list of metadata entries that travels with every media
// sample. Demultiplexers append the user data of video streams and the codec's extradata,
// the framework adds its sequence and debug records, the recording format stores the list as
// one message, and the router copies lists between samples. An entry is the media schema's
// MetaData message, told apart by its (type, subtype) pair; several entries may share a pair.
//
// The same class reads and writes video user data: SEI user data of H.264 and H.265 (and
// MPEG-2 user-data blocks) to and from entries of type METADATA_TYPE_MPEG_USER_DATA, and the
// MISB ST 0604 precision time stamp inside unregistered user data. Report prints a list for
// people (the sample reports and the sample writer use it).
//
// A list belongs to one sample and is used by one thread at a time; iterators and Output
// views stay valid only while the list is left unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/media/zvmaf_media_proto_fwd.h"

namespace zvmaf {
namespace media {

class MetaData {
 public:
  using Entry = proto::MetaData;
  using EntryList = google::protobuf::RepeatedPtrField<proto::MetaData>;
  using EntryCB = std::function<bool(const Entry& entry)>;

  class Iterator;
  class CIterator;
  class ReportParams;

  MetaData();
  explicit MetaData(const Entry& metaData);
  explicit MetaData(const Entry* metaData);
  explicit MetaData(const EntryList& metaDataList);
  explicit MetaData(const EntryList* metaDataList);
  explicit MetaData(const MetaData* metaData);
  MetaData(const MetaData& other);
  ~MetaData();
  MetaData& operator=(const MetaData& other);
  MetaData& operator=(const Entry& metaData);

  void CopyFrom(const MetaData& other) { *this = other; }
  void CopyFrom(const Entry& metaData) { *this = metaData; }
  void CopyFrom(const proto::MetaDataListTransport& message);

  int GetCount() const;
  // Null for an index outside the list.
  const Entry* GetEntry(int index) const;
  Entry* GetEntry(int index);
  const EntryList& GetList() const { return *list_; }
  EntryList& GetList() { return *list_; }

  // Answers whether there were entries.
  bool Clear();

  // ---- Adding entries.
  Entry* Append();
  bool Append(const Entry& metaData);
  bool Append(const Entry* metaData);
  bool Append(const MetaData& other);
  Entry* Prepend();
  bool Prepend(const Entry& metaData);
  bool Prepend(const Entry* metaData);
  bool Prepend(const MetaData& other);

  // The bytes are copied only when there are some: a null pointer or a size of 0 gives an
  // entry with type and subtype and no bytes. Type and subtype must be schema values.
  bool AppendFromBuffer(const void* data, uint64_t size, proto::MetaDataType type,
                        proto::MetaDataSubType subType);
  bool AppendFromBuffer(const std::string& data, proto::MetaDataType type, proto::MetaDataSubType subType);
  // A message is serialised first; one that fails to serialise adds nothing.
  bool AppendFromBuffer(const google::protobuf::Message& message, proto::MetaDataType type,
                        proto::MetaDataSubType subType);
  // Codec extradata: (FFMPEG_HINTS, FFMPEG_EXTRADATA).
  bool AppendFromBuffer(const void* data, uint64_t size);
  bool AppendFromBuffer(const ::zvmaf::proto::SequenceInfo& sequenceInfo);
  bool AppendFromBuffer(const ::zvmaf::proto::DebugInfo& debugInfo);

  bool PrependFromBuffer(const void* data, uint64_t size, proto::MetaDataType type,
                         proto::MetaDataSubType subType);
  bool PrependFromBuffer(const std::string& data, proto::MetaDataType type, proto::MetaDataSubType subType);
  bool PrependFromBuffer(const google::protobuf::Message& message, proto::MetaDataType type,
                         proto::MetaDataSubType subType);
  bool PrependFromBuffer(const void* data, uint64_t size);
  bool PrependFromBuffer(const ::zvmaf::proto::SequenceInfo& sequenceInfo);
  bool PrependFromBuffer(const ::zvmaf::proto::DebugInfo& debugInfo);

  // Refills the last (append) or the first (prepend) entry of the pair in place, or adds one.
  bool ReplaceOrAppendFromBuffer(const void* data, uint64_t size, proto::MetaDataType type,
                                 proto::MetaDataSubType subType);
  bool ReplaceOrAppendFromBuffer(const std::string& data, proto::MetaDataType type,
                                 proto::MetaDataSubType subType);
  bool ReplaceOrAppendFromBuffer(const google::protobuf::Message& message, proto::MetaDataType type,
                                 proto::MetaDataSubType subType);
  bool ReplaceOrAppendFromBuffer(const void* data, uint64_t size);
  bool ReplaceOrAppendFromBuffer(const ::zvmaf::proto::SequenceInfo& sequenceInfo);
  bool ReplaceOrAppendFromBuffer(const ::zvmaf::proto::DebugInfo& debugInfo);
  bool ReplaceOrPrependFromBuffer(const void* data, uint64_t size, proto::MetaDataType type,
                                  proto::MetaDataSubType subType);
  bool ReplaceOrPrependFromBuffer(const std::string& data, proto::MetaDataType type,
                                  proto::MetaDataSubType subType);
  bool ReplaceOrPrependFromBuffer(const void* data, uint64_t size);

  // ---- Removing entries.
  bool DeleteIndex(int index);
  bool DeleteRange(int start, int count);
  bool DeleteFirst() { return DeleteRange(0, 1); }
  bool DeleteLast() { return DeleteRange(GetCount() - 1, 1); }
  bool DeleteIndexes(std::list<int> indexes);
  bool DeleteAll(proto::MetaDataType type);
  bool DeleteAll(proto::MetaDataType type, proto::MetaDataSubType subType);

  // ---- Transport.
  bool ToProtobufMessage(EntryList* pbMessage) const;
  bool ToProtobufMessage(proto::MetaDataListTransport* pbMessage) const;
  bool ToBuffer(std::string& out) const;
  // Clears the list first; empty input is an empty list. Bytes that do not parse leave the
  // list empty and answer false.
  bool FromBuffer(const void* data, uint64_t size);
  bool FromBuffer(const std::string& data) { return FromBuffer(data.data(), data.size()); }

  // ---- Reading entries.
  static bool ParseEntry(google::protobuf::Message& message, const Entry& entry);
  static bool ParseEntry(google::protobuf::Message* message, const Entry* entry);
  // True for an entry of (10, 900) resp. (10, 901) whose bytes parse; else the message is
  // cleared.
  static bool GetSequenceInfo(::zvmaf::proto::SequenceInfo& out, const Entry& entry);
  static bool GetSequenceInfo(::zvmaf::proto::SequenceInfo& out, const Entry* entry);
  static bool GetDebugInfo(::zvmaf::proto::DebugInfo& out, const Entry& entry);
  static bool GetDebugInfo(::zvmaf::proto::DebugInfo& out, const Entry* entry);
  // Visits the entries of a type that have bytes, in list order, until the callback answers
  // false. 0, or -1 when no iterator could be made.
  int ForEachEntry(proto::MetaDataType type, const EntryCB& callback) const;

  bool CreateIterator(SharedPointer<Iterator>& it);
  bool CreateIterator(SharedPointer<CIterator>& it) const;

  // ---- Reports (zvmaf_media_metadata_report.cpp).
  void Report(std::string& out, const ReportParams& params) const;
  std::string Report(const ReportParams& params) const;
  void Report(std::string& out) const;
  std::string Report() const;

  // ---- Video user data (zvmaf_media_metadata_sei.cpp).

  // Appends one entry per SEI NAL unit of an Annex B buffer whose first SEI message is user
  // data (T.35 or unregistered). The entry holds the payload without emulation-prevention
  // bytes. False for a source codec other than H.264 and H.265.
  static bool UserDataFromSEINALUnit(MetaData* dst, const void* data, uint64_t size,
                                     int32_t srcVideoType);
  // Appends one SEI NAL unit (H.264, H.265) or MPEG user-data block (the MPEG family) made of
  // one user-data entry; false when the entry cannot be written for that destination.
  static bool AppendSEIUserDataNALUnit(std::string& out, const Entry& entry, int32_t dstVideoType,
                                       int32_t fieldType);
  // The user-data entries of the list as NAL units; true when something was written.
  bool ToSEINALUnit(std::string& out, int32_t dstVideoType, int32_t fieldType) const;
  static bool ToSEINALUnit(std::string& out, const MetaData& list, int32_t dstVideoType,
                           int32_t fieldType);
  // The MISB ST 0604 time in microseconds, or 0 when the entry carries none.
  static uint64_t GetPrecisionTimeStampUS(const Entry& entry);

 private:
  Entry* NewEntry(bool atFront);
  static bool FillEntry(Entry* entry, const void* data, uint64_t size, proto::MetaDataType type,
                        proto::MetaDataSubType subType);
  // The last (or first) entry of the pair, or null.
  Entry* FindEntry(proto::MetaDataType type, proto::MetaDataSubType subType, bool last);
  bool ReplaceOrAdd(const void* data, uint64_t size, proto::MetaDataType type,
                    proto::MetaDataSubType subType, bool append);

  // Made with the list and never null; held apart so that this header needs only the
  // schema's names.
  std::unique_ptr<EntryList> list_;
};

bool IsEqual(const MetaData& lhs, const MetaData& rhs);

// The read-write walk over a list.
class MetaData::Iterator : private NonCopyable {
 public:
  class PIMPL;
  virtual ~Iterator() = 0;
  virtual bool Reset() = 0;
  virtual Entry* Current() = 0;
  virtual Entry* Next() = 0;
  virtual Entry* NextOfType(proto::MetaDataType type) = 0;
  virtual Entry* NextOfType(proto::MetaDataType type, proto::MetaDataSubType subType) = 0;
};

// The read-only walk, with readers that copy, view, take the bytes of or parse the next entry
// of a type.
class MetaData::CIterator : private NonCopyable {
 public:
  class PIMPL;

  // A view of one entry; the bytes are not copied and live as long as the entry.
  class Output {
   public:
    static constexpr uint32_t MAGIC = 'META';
    Output();
    Output(const Output& other) = default;
    Output& operator=(const Output& other) = default;
    virtual ~Output();

    int32_t metaDataType = 0;
    int32_t metaDataSubType = 0;
    int32_t oobType = -1;
    int32_t oobSubType = -1;
    int32_t oobFormat = -1;
    const void* data = nullptr;
    uint64_t size = 0;
    uint32_t magic_ = MAGIC;
  };

  virtual ~CIterator() = 0;
  virtual bool Reset() = 0;
  virtual const Entry* Current() = 0;
  virtual const Entry* Next() = 0;
  virtual const Entry* NextOfType(proto::MetaDataType type) = 0;
  virtual const Entry* NextOfType(proto::MetaDataType type, proto::MetaDataSubType subType) = 0;
  virtual bool CopyNextOfType(Entry& out, proto::MetaDataType type) = 0;
  virtual bool CopyNextOfType(Entry& out, proto::MetaDataType type, proto::MetaDataSubType subType) = 0;
  virtual bool ViewNextOfType(Output& out, proto::MetaDataType type) = 0;
  virtual bool ViewNextOfType(Output& out, proto::MetaDataType type, proto::MetaDataSubType subType) = 0;
  virtual bool GetNextBytesOfType(std::string& out, proto::MetaDataType type) = 0;
  virtual bool GetNextBytesOfType(std::string& out, proto::MetaDataType type,
                                  proto::MetaDataSubType subType) = 0;
  virtual bool ParseNextOfType(google::protobuf::Message& out, proto::MetaDataType type) = 0;
  virtual bool ParseNextOfType(google::protobuf::Message& out, proto::MetaDataType type,
                               proto::MetaDataSubType subType) = 0;
};

// What Report prints and how it indents; an indent outside 1 to 1024 means none.
class MetaData::ReportParams {
 public:
  static constexpr uint32_t MAGIC = 'META';
  ReportParams();
  ReportParams(const ReportParams& other) = default;
  ReportParams& operator=(const ReportParams& other) = default;
  virtual ~ReportParams();

  bool append = false;
  bool printCRC = true;
  int64_t indent = 4;
  int64_t entryIndent = 8;
  int64_t detailIndent = 12;
  int64_t hexMaxGroups = 23;
  int64_t hexGroupSize = 4;
  int64_t hexGroupsPerLine = 8;
  uint32_t magic_ = MAGIC;
};

}  // namespace media
}  // namespace zvmaf
