// zvmaf::media::PAT and zvmaf::media::PMT: the program tables of a transport stream as the
// demultiplexers build them, the player hands them to the UI (as the JSON text of the held
// message) and the router compares them. Each keeps its whole state in one message of the
// media schema. A table is built by one thread and then shared read-only through a
// SharedPointer; a holder that needs its own copies it with Set. No locks.
//
// Comparisons are masked: the tables carry fields that change with every publication
// (sequence counters, versions) beside the ones that define the program, and the named
// presets choose which count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zvmaf/common/zvmaf_common_proto_fwd.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/media/zvmaf_media_mpeg_pedesc.h"
#include "zvmaf/media/zvmaf_media_proto_fwd.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

class PAT {
 public:
  static constexpr uint32_t MAGIC = 'PAT\0';

  struct CompareFields {
    bool psiVersion;
    bool description;
    bool patSequenceCounter;
    bool programMap;
  };

  PAT();
  explicit PAT(const PAT* pat);
  explicit PAT(const proto::PAT& pat);
  explicit PAT(const proto::PAT* pat);
  PAT(const PAT&) = delete;
  PAT& operator=(const PAT&) = delete;
  ~PAT();

  // A new empty table into `pat`; true when the handle holds it.
  static bool Create(SharedPointer<PAT>& pat);

  bool Set(const PAT& pat);
  bool Set(const PAT* pat);
  bool Set(const proto::PAT& pat);
  bool Set(const proto::PAT* pat);
  PAT& operator=(const proto::PAT& pat) {
    Set(pat);
    return *this;
  }

  void Clear();
  void ClearProgramMap();
  void SetPSIVersion(int32_t psiVersion);
  void SetPATSequenceCounter(int64_t counter);
  void SetDescription(const std::string& description);
  void SetDescription(const char* description);
  void ClearPSIVersion();
  void ClearDescription();
  void ClearPATSequenceCounter();
  // Program numbers stay unique: a known number takes the new PMT PID in its place.
  bool AddProgram(int32_t programNumber, int32_t pmtPid);

  int32_t GetPSIVersion() const;
  const std::string& GetDescription() const;
  int64_t GetPATSequenceCounter() const;
  int32_t GetNumPrograms() const;
  // -1 for an index past the end.
  int32_t GetProgramNumber(int32_t index) const;
  int32_t GetPMTProgramID(int32_t index) const;

  const proto::PAT& GetProtobufMessage() const { return *pat_; }
  proto::PAT& GetProtobufMessage() { return *pat_; }
  bool ToProtobufMessage(proto::PAT& pbMessage) const;
  bool ToProtobufMessage(proto::PAT* pbMessage) const;
  std::string ToDebugString() const;
  void ToString(std::string& out) const;
  std::string ToString() const;

  // ---- Comparison (true: equal in every chosen field).
  static bool Compare(const PAT& lhs, const PAT& rhs, const CompareFields& mask);
  static bool Compare(const PAT* lhs, const PAT* rhs, const CompareFields& mask);
  static bool Compare(const PAT& lhs, const PAT* rhs, const CompareFields& mask);
  static bool Compare(const PAT* lhs, const PAT& rhs, const CompareFields& mask);
  bool Compare(const PAT& rhs, const CompareFields& mask) const { return Compare(*this, rhs, mask); }
  bool Compare(const PAT* rhs, const CompareFields& mask) const;

#define ZVMAF_MEDIA_PAT_PRESET_DECL_(name)             \
  bool name(const PAT& rhs) const;                     \
  bool name(const PAT* rhs) const;                     \
  bool name(const proto::PAT& rhs) const;              \
  bool name(const proto::PAT* rhs) const;              \
  static bool name(const PAT& lhs, const PAT& rhs);    \
  static bool name(const PAT* lhs, const PAT* rhs);
  ZVMAF_MEDIA_PAT_PRESET_DECL_(IsEqualAll)
  ZVMAF_MEDIA_PAT_PRESET_DECL_(IsEqualProgramMap)
  ZVMAF_MEDIA_PAT_PRESET_DECL_(IsEqual)
#undef ZVMAF_MEDIA_PAT_PRESET_DECL_

  uint32_t magic_ = MAGIC;

 private:
  // Made with the table and never null; held apart so that this header needs only the
  // schema's names.
  std::unique_ptr<proto::PAT> pat_;
};

class PMT {
 public:
  static constexpr uint32_t MAGIC = 'PMT\0';
  // Modes of a stream key: an index into the table, or a PID (first stream that has it).
  static constexpr int32_t KEY_MODE_INDEX = 'INDX';
  static constexpr int32_t KEY_MODE_PID = 'PROG';

  struct CompareFields {
    bool psiVersion;
    bool programNumber;
    bool pmtProgramID;
    bool pcrProgramID;
    bool description;
    bool patSequenceCounter;
    bool pmtSequenceCounter;
    bool tsProgramDescriptor;
    bool streamTable;
    bool tsStreamType;
    bool tsStreamDescriptor;
    Sample::Desc::CompareMask mediaDesc;
  };

  // The parsed view of one stream's descriptor loop.
  class StreamPEInfo {
   public:
    static constexpr uint32_t ZVMAF_MEDIA_MPEG_PEDESC_MAGIC = MPEGPEDesc::MAGIC;

    StreamPEInfo();
    StreamPEInfo(const StreamPEInfo&) = default;
    StreamPEInfo& operator=(const StreamPEInfo&) = default;
    ~StreamPEInfo();
    void ConstructorInit() const;
    // Parses `descriptor` and takes the type, the bytes, the list and the outcome; true
    // when the loop parsed.
    bool Set(int32_t tsStreamType, const std::string& descriptor);

    int32_t tsStreamType_ = -1;
    std::string tsStreamDescriptor_;
    MPEGPEDesc::List peDescs_;
    // TRISTATE_UNSET until Set.
    ::zvmaf::proto::TriState peParseSuccess_;
    uint32_t magic_ = ZVMAF_MEDIA_MPEG_PEDESC_MAGIC;
  };

  PMT();
  explicit PMT(const PMT* pmt);
  explicit PMT(const proto::PMT& pmt);
  explicit PMT(const proto::PMT* pmt);
  PMT(const PMT&) = delete;
  PMT& operator=(const PMT&) = delete;
  ~PMT();

  static bool Create(SharedPointer<PMT>& pmt);

  bool Set(const PMT& pmt);
  bool Set(const PMT* pmt);
  bool Set(const proto::PMT& pmt);
  bool Set(const proto::PMT* pmt);
  PMT& operator=(const proto::PMT& pmt) {
    Set(pmt);
    return *this;
  }

  void Clear();
  void ClearStreamTable();

  void SetPSIVersion(int32_t value);
  void SetProgramNumber(int32_t value);
  void SetPMTProgramID(int32_t value);
  void SetPCRProgramID(int32_t value);
  void SetDescription(const std::string& description);
  void SetDescription(const char* description);
  void SetPATSequenceCounter(int64_t value);
  void SetPMTSequenceCounter(int64_t value);
  void SetTSProgramDescriptor(const std::string& tsProgramDesc);
  void SetTSProgramDescriptor(const char* tsProgramDesc);
  void SetTSProgramDescriptor(const char* tsProgramDesc, size_t size);
  void SetTSProgramDescriptor(const uint8_t* tsProgramDesc, size_t size);
  int32_t GetPSIVersion() const;
  int32_t GetProgramNumber() const;
  int32_t GetPMTProgramID() const;
  int32_t GetPCRProgramID() const;
  const std::string& GetDescription() const;
  int64_t GetPATSequenceCounter() const;
  int64_t GetPMTSequenceCounter() const;
  const std::string& GetTSProgramDescriptor() const;
  void ClearPSIVersion();
  void ClearProgramNumber();
  void ClearPMTProgramID();
  void ClearPCRProgramID();
  void ClearDescription();
  void ClearPATSequenceCounter();
  void ClearPMTSequenceCounter();
  void ClearTSProgramDescriptor();

  // ---- The stream table. Program number and PMT PID go into each stream as they are when
  // it is added, so set them first.
  bool AddStream(const Sample::Desc& mediaDesc);
  int32_t GetNumStreams() const;
  int32_t GetStreamIndex(int32_t pid) const;
  int32_t GetStreamPID(int32_t index) const;
  const proto::PMTStream* GetStream(int32_t key, int32_t mode) const;
  proto::PMTStream* GetStream(int32_t key, int32_t mode);
  int32_t GetTSStreamType(int32_t key, int32_t mode) const;
  const std::string& GetTSStreamDescriptor(int32_t key, int32_t mode) const;
  const proto::TSStreamDescriptor& GetTSStreamDescriptorMessage(int32_t key, int32_t mode) const;
  proto::SampleType GetMediaType(int32_t key, int32_t mode) const;
  int32_t GetAudioType(int32_t key, int32_t mode) const;
  int32_t GetAudioSubType(int32_t key, int32_t mode) const;
  int32_t GetDataType(int32_t key, int32_t mode) const;
  int32_t GetDataSubType(int32_t key, int32_t mode) const;
  int32_t GetImageType(int32_t key, int32_t mode) const;
  int32_t GetImageSubType(int32_t key, int32_t mode) const;
  int32_t GetStreamType(int32_t key, int32_t mode) const;
  int32_t GetStreamSubType(int32_t key, int32_t mode) const;
  int32_t GetSubtitleType(int32_t key, int32_t mode) const;
  int32_t GetSubtitleSubType(int32_t key, int32_t mode) const;
  int32_t GetVideoType(int32_t key, int32_t mode) const;
  int32_t GetVideoSubType(int32_t key, int32_t mode) const;
  // The stream's description; cleared, and false, when there is no such stream.
  bool GetMediaDesc(Sample::Desc& mediaDesc, int32_t key, int32_t mode) const;
  bool GetMediaDesc(Sample::Desc* mediaDesc, int32_t key, int32_t mode) const;
  // 0, STATUS_NOT_FOUND without the stream, STATUS_ERROR when its loop does not parse.
  int32_t GetStreamPEInfo(StreamPEInfo& info, int32_t key, int32_t mode) const;

  // ---- The transport view of a stream, by index, by PID, or of the last stream; false
  // when the stream does not exist. A null or empty descriptor clears it.
  bool SetTSStreamType(int32_t index, int32_t tsStreamType);
  bool SetTSStreamTypeByPID(int32_t pid, int32_t tsStreamType);
  bool SetTSStreamTypeLast(int32_t tsStreamType);
  bool SetTSStreamDescriptor(int32_t index, const uint8_t* tsStreamDesc, size_t size);
  bool SetTSStreamDescriptor(int32_t index, const char* tsStreamDesc, size_t size);
  bool SetTSStreamDescriptor(int32_t index, const char* tsStreamDesc);
  bool SetTSStreamDescriptor(int32_t index, const std::string& tsStreamDesc);
  bool SetTSStreamDescriptorByPID(int32_t pid, const uint8_t* tsStreamDesc, size_t size);
  bool SetTSStreamDescriptorByPID(int32_t pid, const char* tsStreamDesc, size_t size);
  bool SetTSStreamDescriptorByPID(int32_t pid, const char* tsStreamDesc);
  bool SetTSStreamDescriptorByPID(int32_t pid, const std::string& tsStreamDesc);
  bool SetTSStreamDescriptorLast(const uint8_t* tsStreamDesc, size_t size);
  bool SetTSStreamDescriptorLast(const char* tsStreamDesc, size_t size);
  bool SetTSStreamDescriptorLast(const char* tsStreamDesc);
  bool SetTSStreamDescriptorLast(const std::string& tsStreamDesc);
  bool SetTSStreamInfo(int32_t index, int32_t tsStreamType, const uint8_t* tsStreamDesc, size_t size);
  bool SetTSStreamInfo(int32_t index, int32_t tsStreamType, const char* tsStreamDesc, size_t size);
  bool SetTSStreamInfo(int32_t index, int32_t tsStreamType, const char* tsStreamDesc);
  bool SetTSStreamInfo(int32_t index, int32_t tsStreamType, const std::string& tsStreamDesc);
  bool SetTSStreamInfoByPID(int32_t pid, int32_t tsStreamType, const uint8_t* tsStreamDesc,
                            size_t size);
  bool SetTSStreamInfoByPID(int32_t pid, int32_t tsStreamType, const char* tsStreamDesc, size_t size);
  bool SetTSStreamInfoByPID(int32_t pid, int32_t tsStreamType, const char* tsStreamDesc);
  bool SetTSStreamInfoByPID(int32_t pid, int32_t tsStreamType, const std::string& tsStreamDesc);
  bool SetTSStreamInfoLast(int32_t tsStreamType, const uint8_t* tsStreamDesc, size_t size);
  bool SetTSStreamInfoLast(int32_t tsStreamType, const char* tsStreamDesc, size_t size);
  bool SetTSStreamInfoLast(int32_t tsStreamType, const char* tsStreamDesc);
  bool SetTSStreamInfoLast(int32_t tsStreamType, const std::string& tsStreamDesc);

  const proto::PMT& GetProtobufMessage() const { return *pmt_; }
  proto::PMT& GetProtobufMessage() { return *pmt_; }
  bool ToProtobufMessage(proto::PMT& pbMessage) const;
  bool ToProtobufMessage(proto::PMT* pbMessage) const;
  std::string ToDebugString() const;
  void ToString(std::string& out) const;
  std::string ToString() const;

  // ---- Comparison.
  static bool Compare(const PMT& lhs, const PMT& rhs, const CompareFields& mask);
  static bool Compare(const PMT* lhs, const PMT* rhs, const CompareFields& mask);
  static bool Compare(const PMT& lhs, const PMT* rhs, const CompareFields& mask);
  static bool Compare(const PMT* lhs, const PMT& rhs, const CompareFields& mask);
  bool Compare(const PMT& rhs, const CompareFields& mask) const { return Compare(*this, rhs, mask); }
  bool Compare(const PMT* rhs, const CompareFields& mask) const;

#define ZVMAF_MEDIA_PMT_PRESET_DECL_(name)             \
  bool name(const PMT& rhs) const;                     \
  bool name(const PMT* rhs) const;                     \
  bool name(const proto::PMT& rhs) const;              \
  bool name(const proto::PMT* rhs) const;              \
  static bool name(const PMT& lhs, const PMT& rhs);    \
  static bool name(const PMT* lhs, const PMT* rhs);
  ZVMAF_MEDIA_PMT_PRESET_DECL_(IsEqualAll)
  ZVMAF_MEDIA_PMT_PRESET_DECL_(IsEqualPNoPMTPIDTSDescStreamTableMediaDesc)
  ZVMAF_MEDIA_PMT_PRESET_DECL_(IsEqual)
  ZVMAF_MEDIA_PMT_PRESET_DECL_(IsEqualPNoPMTPIDTSDescStreamTableMediaType)
  ZVMAF_MEDIA_PMT_PRESET_DECL_(IsEqualTSDescStreamTableMediaDesc)
  ZVMAF_MEDIA_PMT_PRESET_DECL_(IsEqualTSDescStreamTableMediaType)
  ZVMAF_MEDIA_PMT_PRESET_DECL_(IsEqualStreamTableMediaDesc)
  ZVMAF_MEDIA_PMT_PRESET_DECL_(IsEqualStreamTableMediaType)
#undef ZVMAF_MEDIA_PMT_PRESET_DECL_

  uint32_t magic_ = MAGIC;

 private:
  int32_t FindStream(int32_t key, int32_t mode) const;
  bool SetTSStreamTypeAt(int32_t streamIndex, int32_t tsStreamType);
  bool SetTSStreamDescriptorAt(int32_t streamIndex, const uint8_t* tsStreamDesc, size_t size);
  int32_t LastStreamIndex() const;
  bool IsStreamIndex(int32_t index) const;

  // Made with the table and never null, as the PAT's.
  std::unique_ptr<proto::PMT> pmt_;
};

}  // namespace media
}  // namespace zvmaf
