// The media descriptions of samples.
//
// A descriptor kind says what one sample carries: a piece of a multiplexed stream, audio,
// video, a still image, subtitles, data or a decoded picture, with its codec type and
// subtype, the format values of that kind and the sample's time stamps. The seven kinds
// derive from SampleDescBase, mirror the schema message of the same name, and compare with a
// sister description under a mask of fields (four fixed levels per kind).
//
// Sample::Desc, the sample description that every media sample carries, owns one kind (or
// none) together with the stream's ProgramID; its sample type is its kind's. It converts to
// and from the SampleDesc message, compares under masks, orders streams for maps, and prints
// a report and a key text that tells streams apart.
//
// Descriptions are plain values owned by their holder: copies are deep, and pointers into a
// kind stay valid until the kind is replaced or the description destroyed. Programming errors
// (null pointers, wrong magics, an unsupported sample type) end the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_dimensions.h"
#include "zvmaf/media/zvmaf_media_plane.h"
#include "zvmaf/media/zvmaf_media_programid.h"
#include "zvmaf/media/zvmaf_media_proto_fwd.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace media {

// Holds the fields that describe one media sample and lets callers reach them whether they know
// the kind or hold only a base pointer. The base's virtual functions hand out pointers to a kind's
// time stamps, or null, and the macro-made readers and setters work on those pointers, so one text
// serves the kinds and Sample::Desc alike. Sample::Desc keeps its kind behind a unique_ptr and
// reaches the concrete class through virtual casts. Comparisons take a mask of fields, and the
// fixed levels are masks prepared for the usual questions. A description needs a sample type
// before stamps or kind fields can be written through it, and setting the type again wipes them.
class SampleDescBase;
class AudioSampleDesc;
class DataSampleDesc;
class ImageSampleDesc;
class PictureSampleDesc;
class StreamSampleDesc;
class SubtitleSampleDesc;
class VideoSampleDesc;

// The kinds in the order their casts are declared, for the lists below.
#define ZVMAF_MEDIA_SAMPLE_DESC_KINDS_(X) \
  X(Audio) X(Data) X(Image) X(Picture) X(Stream) X(Subtitle) X(Video)

// The time-stamp roles of a description. DTSorPTSorOther asks the decode, the presentation
// and then the primary stamp; PTSorDTSorOther the presentation stamp first.
enum class TimeStampRole {
  // The stamp behind GetTimeStamp(). Each kind returns the address of a member for it, so this
  // role suits code that must work without knowing the kind.
  kPrimary,
  // Video alone has this role. For the other six kinds the base answers null, and the readers then
  // give false or the invalid value.
  kDecode,
  kPresentation,
  // A length of time and not a position, although it is held in the same TimeStamp class. The
  // stream kind has none.
  kDuration,
  // The two fallback orders can differ only for video, the one kind with both a decode and a
  // presentation stamp. On a 90 kHz clock at 25 frames a second a frame lasts 90000 / 25 = 3600
  // ticks; a frame decoded at 3600 and shown at 10800 gives 3600 here and 10800 under
  // kPTSorDTSorOther. Audio, image, picture and subtitle end at their presentation stamp either
  // way, data and stream at their time stamp.
  kDTSorPTSorOther,
  kPTSorDTSorOther,
};

// The copying and converting readers of one role, over RoleStamp(role) of the class that
// uses it. A role the description lacks invalidates the copy and answers false, or answers
// the invalid tick value.
#define ZVMAF_MEDIA_TIMESTAMP_ROLE_READERS_(Name, role)                                       \
  bool Get##Name(TimeStamp& timeStamp) const { return CopyRoleStamp(RoleStamp(role), timeStamp); } \
  bool Get##Name(TimeStamp* timeStamp) const {                                                \
    if (timeStamp == nullptr) ZVMAF_ASSERT_FAILED(NullTimeStampText());                      \
    return CopyRoleStamp(RoleStamp(role), *timeStamp);                                        \
  }                                                                                           \
  bool Get##Name(TimeStamp& timeStamp, const Quotient& timeBase) const {                      \
    return CopyRoleStamp(RoleStamp(role), timeStamp, &timeBase);                              \
  }                                                                                           \
  bool Get##Name(TimeStamp& timeStamp, int32_t numerator, int32_t denominator) const {        \
    const Quotient timeBase(numerator, denominator);                                          \
    return CopyRoleStamp(RoleStamp(role), timeStamp, &timeBase);                              \
  }                                                                                           \
  int64_t Get##Name##ValueInTimeBase(const Quotient& timeBase) const {                        \
    const TimeStamp* stamp = RoleStamp(role);                                                 \
    return stamp != nullptr ? stamp->GetValueIn(timeBase) : TimeStamp::GetInValidValue();     \
  }                                                                                           \
  int64_t Get##Name##ValueInTimeBase(int32_t numerator, int32_t denominator) const {          \
    return Get##Name##ValueInTimeBase(Quotient(numerator, denominator));                      \
  }                                                                                           \
  int64_t Get##Name##90KHz() const {                                                          \
    const TimeStamp* stamp = RoleStamp(role);                                                 \
    return stamp != nullptr ? stamp->Get90KHz() : TimeStamp::GetInValidValue();              \
  }                                                                                           \
  int64_t Get##Name##MS() const {                                                             \
    const TimeStamp* stamp = RoleStamp(role);                                                 \
    return stamp != nullptr ? stamp->GetMS() : TimeStamp::GetInValidValue();                 \
  }

// The setter writes through the pointer of MutableRoleStamp, so the value lands directly in the
// member of the kind. When the role is absent it returns false and stores nothing; a caller that
// ignores the result loses the stamp without notice. The stamp is assigned as given, with no time
// base to convert into, unlike the readers that take one.
#define ZVMAF_MEDIA_TIMESTAMP_ROLE_SETTER_(Name, role)  \
  bool Set##Name(const TimeStamp& timeStamp) {          \
    TimeStamp* stamp = MutableRoleStamp(role);          \
    if (stamp == nullptr) return false;                 \
    *stamp = timeStamp;                                 \
    return true;                                        \
  }

// Expands to eight readers for each of the six roles and to setters for four of them. The fallback
// roles get no setter; they are written through the pointer that GetDTSorPTSorOther() or
// GetPTSorDTSorOther() returns. The class that uses the macro must supply RoleStamp,
// MutableRoleStamp and NullTimeStampText, static or not, because the expansion calls them by their
// bare names. A new role needs a line here as well as an enumerator.
#define ZVMAF_MEDIA_TIMESTAMP_ROLES_(role_)                                                 \
  ZVMAF_MEDIA_TIMESTAMP_ROLE_READERS_(TimeStamp, role_::kPrimary)                           \
  ZVMAF_MEDIA_TIMESTAMP_ROLE_READERS_(DecodeTimeStamp, role_::kDecode)                      \
  ZVMAF_MEDIA_TIMESTAMP_ROLE_READERS_(PresentationTimeStamp, role_::kPresentation)          \
  ZVMAF_MEDIA_TIMESTAMP_ROLE_READERS_(Duration, role_::kDuration)                           \
  ZVMAF_MEDIA_TIMESTAMP_ROLE_READERS_(DTSorPTSorOther, role_::kDTSorPTSorOther)             \
  ZVMAF_MEDIA_TIMESTAMP_ROLE_READERS_(PTSorDTSorOther, role_::kPTSorDTSorOther)             \
  ZVMAF_MEDIA_TIMESTAMP_ROLE_SETTER_(TimeStamp, role_::kPrimary)                            \
  ZVMAF_MEDIA_TIMESTAMP_ROLE_SETTER_(DecodeTimeStamp, role_::kDecode)                       \
  ZVMAF_MEDIA_TIMESTAMP_ROLE_SETTER_(PresentationTimeStamp, role_::kPresentation)           \
  ZVMAF_MEDIA_TIMESTAMP_ROLE_SETTER_(Duration, role_::kDuration)

// Copies `stamp` into `out` (converted into `timeBase` when one is given); an absent stamp
// invalidates `out` and answers false.
bool CopyRoleStamp(const TimeStamp* stamp, TimeStamp& out, const Quotient* timeBase = nullptr);

// The options of a description report: whether its time part is written, and the texts
// written first, between the head and the time part, and last (each only when not empty).
class SampleDescReportParams {
 public:
  // A literal of four characters has type int and a value that the language leaves to the
  // implementation, so it is fit for checks inside one program and not for files or messages.
  // SampleDescBase and Sample::Desc use the same characters; the value therefore marks a
  // description object without telling which class it is.
  static constexpr uint32_t MAGIC = 'DESC';

  // The member initialisers below have already run when ConstructorInit is called, so it starts
  // from the defaults and not from raw memory.
  SampleDescReportParams() { ConstructorInit(); }
  // The three texts stand in the order in which they appear in the report. All are strings, so two
  // swapped arguments still compile.
  SampleDescReportParams(bool printTimeStamps, std::string prefix, std::string separator, std::string suffix);
  SampleDescReportParams(const SampleDescReportParams&) = default;
  SampleDescReportParams& operator=(const SampleDescReportParams&) = default;
  // Since the copy operations and the destructor are declared, the class has no implicit move:
  // std::move on an object of this class copies its three strings.
  virtual ~SampleDescReportParams();

  void ConstructorInit();

  bool printTimeStamps_ = true;
  std::string prefix_;
  std::string separator_ = "\n";
  std::string suffix_;
  uint32_t magic_ = MAGIC;
};

// The library's default report parameters: time stamps on, separator "\n".
const SampleDescReportParams& GetDefaultReportParams();

// ---------------------------------------------------------------------------------------
// The descriptor kinds.

class SampleDescBase {
 public:
  // The base supplies only the value. Each kind declares its own magic_ member and fills it from
  // here, which leaves the base without any data member.
  static constexpr uint32_t MAGIC = 'DESC';

  using ReportParams = SampleDescReportParams;

  SampleDescBase() = default;
  SampleDescBase(const SampleDescBase&) = default;
  // The base has no data of its own, so an assignment through two SampleDescBase references copies
  // no field of the kinds behind them. To copy a description, get the concrete class first and
  // assign that.
  SampleDescBase& operator=(const SampleDescBase&) = default;
  // Pure, which keeps the class abstract, but it still needs a definition because every derived
  // destructor calls it. It must stay virtual: Sample::Desc deletes its kind through a
  // SampleDescBase pointer.
  virtual ~SampleDescBase() = 0;

  virtual void Clear() = 0;
  // Each kind answers with its own fixed class of sample, so this is the value to switch on when
  // only a base pointer is at hand.
  virtual proto::SampleType GetSampleType() const = 0;
  virtual const char* GetMediaTypeFullName() const = 0;
  virtual const char* GetMediaTypeName() const = 0;
  virtual const char* GetMediaSubTypeFullName() const = 0;
  virtual const char* GetMediaSubTypeName() const = 0;

// A checked downcast without run-time type information. The base answers null for all seven
// classes and each kind overrides just its own pair to return itself. On a base pointer to an
// audio kind, GetAudioSampleDesc() gives the object and GetVideoSampleDesc() gives null. The
// forward declarations at the top are needed because these return types are named before the
// classes exist.
#define ZVMAF_MEDIA_SAMPLE_DESC_CAST_(K)                                      \
  virtual K##SampleDesc* Get##K##SampleDesc() { return nullptr; }             \
  virtual const K##SampleDesc* Get##K##SampleDesc() const { return nullptr; }
  // A kind added to the list gets its casts here, its constructors and accessors in Sample::Desc
  // and its mask function from the same list. The class itself, its forward declaration, and its
  // member in Sample::Desc::CompareMask have to be written by hand.
  ZVMAF_MEDIA_SAMPLE_DESC_KINDS_(ZVMAF_MEDIA_SAMPLE_DESC_CAST_)
#undef ZVMAF_MEDIA_SAMPLE_DESC_CAST_

  virtual int32_t GetAudioType() const { return 0; }
  // The answer 0 has two meanings: the description is of another kind, or it is of this kind and
  // the type has not been set, as the kinds start their type codes at 0. Use GetSampleType() to
  // tell them apart. A picture overrides none of these twelve functions and therefore gives 0 for
  // each.
  virtual int32_t GetDataType() const { return 0; }
  virtual int32_t GetImageType() const { return 0; }
  virtual int32_t GetStreamType() const { return 0; }
  virtual int32_t GetSubtitleType() const { return 0; }
  virtual int32_t GetVideoType() const { return 0; }
  virtual int32_t GetAudioSubType() const { return 0; }
  virtual int32_t GetDataSubType() const { return 0; }
  virtual int32_t GetImageSubType() const { return 0; }
  virtual int32_t GetStreamSubType() const { return 0; }
  virtual int32_t GetSubtitleSubType() const { return 0; }
  virtual int32_t GetVideoSubType() const { return 0; }

  // Touches the stamps only; the media fields stay, so the description can serve the next sample
  // of the same stream.
  virtual void InValidateTimeStamps() = 0;
  // The time stamps, and the video key-frame flag.
  virtual void ClearPerSampleValues() = 0;
  // The primary stamp: decode for video, presentation for audio, image, picture and
  // subtitle, the time stamp of data and stream. Never null.
  virtual TimeStamp* GetTimeStamp() = 0;
  virtual const TimeStamp* GetTimeStamp() const = 0;
  // The defaults for roles that a kind may lack. Decode exists for video only; presentation for
  // audio, video, image, subtitle and picture; duration for every kind except stream. A null
  // pointer means that the kind has no such role, which differs from a stamp that is there but
  // invalid, so callers have to test both.
  virtual TimeStamp* GetDecodeTimeStamp() { return nullptr; }
  virtual const TimeStamp* GetDecodeTimeStamp() const { return nullptr; }
  virtual TimeStamp* GetPresentationTimeStamp() { return nullptr; }
  virtual const TimeStamp* GetPresentationTimeStamp() const { return nullptr; }
  virtual TimeStamp* GetDuration() { return nullptr; }
  virtual const TimeStamp* GetDuration() const { return nullptr; }

  // Kinds implement only the form below that writes into a string given by the caller. This one is
  // virtual as well, but no kind here replaces it.
  virtual std::string ToString(const ReportParams& params) const;
  virtual void ToString(std::string& out, const ReportParams& params) const = 0;
  // `format` is not read by any kind.
  virtual std::string ToKeyString(uint32_t format) const;
  virtual void ToKeyString(std::string& out, uint32_t format) const = 0;

  // The fallback roles, through the pointers above.
  TimeStamp* GetDTSorPTSorOther() { return MutableRoleStamp(TimeStampRole::kDTSorPTSorOther); }
  // Const and non-const forms go through the two role lookups, so a new kind gets its fallbacks by
  // overriding the stamp pointers and needs no code here.
  const TimeStamp* GetDTSorPTSorOther() const { return RoleStamp(TimeStampRole::kDTSorPTSorOther); }
  TimeStamp* GetPTSorDTSorOther() { return MutableRoleStamp(TimeStampRole::kPTSorDTSorOther); }
  const TimeStamp* GetPTSorDTSorOther() const { return RoleStamp(TimeStampRole::kPTSorDTSorOther); }
  // Tells whether the role exists and not whether the stamp holds a time. It is true for every
  // kind here, even right after InValidateTimeStamps().
  bool HasTimeStamp() const { return GetTimeStamp() != nullptr; }
  // The readers share names with the pointer getters above and differ by their arguments:
  // GetDuration() gives a pointer, GetDuration(stamp) copies and returns a bool, and
  // GetDurationMS() gives a number.
  ZVMAF_MEDIA_TIMESTAMP_ROLES_(TimeStampRole)

  const char* GetSampleTypeFullName() const;
  const char* GetSampleTypeName() const;
  // Works on plain milliseconds, so two stamps with different time bases can be compared with each
  // other.
  int64_t GetEarliestTimeStampMS() const;
  int64_t GetLatestTimeStampMS() const;

  // The one place where a role turns into a pointer, and null is the answer for a role the kind
  // lacks. Each generated reader starts here, so a change to the order of the fallbacks reaches
  // all of them at once.
  const TimeStamp* RoleStamp(TimeStampRole role) const;
  TimeStamp* MutableRoleStamp(TimeStampRole role);

 protected:
  // The text reported when a reader is given a null pointer to write to. Sample::Desc has a
  // function of the same name, and the shared macro picks up whichever belongs to the class it is
  // expanded in.
  static const char* NullTimeStampText() { return "timeStamp != NULL"; }
};

// Every kind overrides some role pointers; these keep the base's role readers visible.
#define ZVMAF_MEDIA_SAMPLE_DESC_USING_ROLES_          \
  using SampleDescBase::GetTimeStamp;                 \
  using SampleDescBase::GetDecodeTimeStamp;           \
  using SampleDescBase::GetPresentationTimeStamp;     \
  using SampleDescBase::GetDuration;                  \
  using SampleDescBase::ToString;                     \
  using SampleDescBase::ToKeyString;

// The comparison family of a kind K over its CompareMask and its four levels.
#define ZVMAF_MEDIA_SAMPLE_DESC_COMPARE_(K)                                              \
  static bool Compare(const K& lhs, const K& rhs, const CompareMask& mask);              \
  static bool Compare(const K* lhs, const K* rhs, const CompareMask& mask);              \
  static bool Compare(const K& lhs, const K* rhs, const CompareMask& mask);              \
  static bool Compare(const K* lhs, const K& rhs, const CompareMask& mask);              \
  bool Compare(const K* rhs, const CompareMask& mask) const;                             \
  bool IsEqualType(const K& rhs) const;                                                  \
  bool IsEqualType(const K* rhs) const;                                                  \
  bool IsEqualMediaType(const K& rhs) const;                                             \
  bool IsEqualMediaType(const K* rhs) const;                                             \
  bool IsEqualTypeSubType(const K& rhs) const;                                           \
  bool IsEqualTypeSubType(const K* rhs) const;                                           \
  bool IsEqualMediaTypeSubType(const K& rhs) const;                                      \
  bool IsEqualMediaTypeSubType(const K* rhs) const;                                      \
  bool IsEqual(const K& rhs) const;                                                      \
  bool IsEqual(const K* rhs) const;                                                      \
  bool IsEqualMediaDesc(const K& rhs) const;                                             \
  bool IsEqualMediaDesc(const K* rhs) const;                                             \
  bool IsEqualAll(const K& rhs) const;                                                   \
  bool IsEqualAll(const K* rhs) const;

// Time stamps inside the plain records; invalid until set.
inline constexpr TimeStampValue kInValidTimeStampValue{TimeStamp::kInValidValue, 0, 0};

// The leanest kind: a container type and subtype, a bit rate, an offset and a single stamp, with
// no duration. Like the other kinds it can be filled from three plain records, from a message or
// field by field.
class StreamSampleDesc final : public SampleDescBase {
 public:
  using Message = proto::StreamSampleDesc;
  // A record of its own type for each amount of detail lets the overloads of Set and the
  // constructors tell how much the caller supplies.
  struct TypeSubType {
    int32_t stream_type = 0;
    int32_t stream_subtype = 0;
  };
  struct MediaDesc {
    int32_t stream_type = 0;
    int32_t stream_subtype = 0;
    // The value -1 marks a bit rate that is not known, while type codes use 0 for that.
    // ClearBitrate() goes back to the same -1, so code that divides by or adds up rates must test
    // for it first.
    int32_t bitrate = -1;
    // Assigns a fresh record, so the defaults written at the members are the only ones to
    // maintain.
    void Initialize() { *this = MediaDesc(); }
  };
  // Adds to the media description the values that change from one sample to the next. A new field
  // belongs in MediaDesc if it holds for the whole stream and here if it does not.
  struct FullDesc {
    MediaDesc media;
    // Set to 0 and read by nobody; the offset of a description set from a record stays -1.
    int64_t reserved = 0;
    TimeStampValue timestamp = kInValidTimeStampValue;
    void Initialize() { *this = FullDesc(); }
  };
  // The members have no defaults, so a mask declared without an initialiser holds indeterminate
  // values. Start from {} or copy one of the fixed masks. Whoever fills a mask by position depends
  // on the order of the members, so adding one in the middle shifts all that follow.
  struct CompareMask {
    bool stream_type;
    bool stream_subtype;
    bool bitrate;
    // Belongs to the bitrate switch just before it and has a meaning only when that switch is on.
    // It is a number among bools, which is easy to miss in a list filled by position.
    int32_t bitrateTolerance;
    bool offset;
    bool timestamp;
  };

  StreamSampleDesc() = default;
  // Explicit, so that a plain record does not turn into a full description unnoticed when it is
  // passed to a function that expects one.
  explicit StreamSampleDesc(const TypeSubType& record) { Set(record); }
  explicit StreamSampleDesc(const MediaDesc& record) { Set(record); }
  explicit StreamSampleDesc(const FullDesc& record) { Set(record); }
  // A constructor cannot return the bool of Set, so a message that was refused goes unnoticed
  // here. Code that must know builds an empty description and calls Set(message) itself.
  explicit StreamSampleDesc(const Message& message) { Set(message); }
  StreamSampleDesc(const StreamSampleDesc&) = default;
  StreamSampleDesc& operator=(const StreamSampleDesc& other) = default;
  StreamSampleDesc& operator=(const TypeSubType& record) { Set(record); return *this; }
  StreamSampleDesc& operator=(const MediaDesc& record) { Set(record); return *this; }
  StreamSampleDesc& operator=(const FullDesc& record) { Set(record); return *this; }
  // Returns the object so that assignments can be chained, which again drops the result of Set.
  StreamSampleDesc& operator=(const Message& message) { Set(message); return *this; }
  ~StreamSampleDesc() override;

  void Set(const TypeSubType& record);
  void Set(const MediaDesc& record);
  void Set(const FullDesc& record);
  bool Set(const Message& sampleDesc);
  // The three partial copies take ever more: the type, the type with its subtype, and then the
  // media fields. Both sides have to be of this class; a copy between descriptions of unknown kind
  // goes through the functions of the same names in Sample::Desc.
  void SetMediaType(const StreamSampleDesc& other);
  void SetMediaTypeSubType(const StreamSampleDesc& other);
  void SetMediaDesc(const StreamSampleDesc& other);

  void Clear() override;
  proto::SampleType GetSampleType() const override;
  const char* GetMediaTypeFullName() const override;
  const char* GetMediaTypeName() const override;
  const char* GetMediaSubTypeFullName() const override;
  const char* GetMediaSubTypeName() const override;
  // This pair is the only cast that a stream answers; the six others stay at the null of the base.
  StreamSampleDesc* GetStreamSampleDesc() override { return this; }
  const StreamSampleDesc* GetStreamSampleDesc() const override { return this; }
  int32_t GetStreamType() const override { return streamType_; }
  int32_t GetStreamSubType() const override { return streamSubType_; }
  void InValidateTimeStamps() override { timeStamp_.InValidate(); }
  // Only the stamp counts as a per-sample value here. The offset keeps its value until SetOffset
  // or ClearOffset is called.
  void ClearPerSampleValues() override { InValidateTimeStamps(); }
  // Gives the address of the member itself, so a write through the pointer changes the description
  // and the pointer lives no longer than it does.
  TimeStamp* GetTimeStamp() override { return &timeStamp_; }
  const TimeStamp* GetTimeStamp() const override { return &timeStamp_; }
  void ToString(std::string& out, const ReportParams& params) const override;
  void ToKeyString(std::string& out, uint32_t format) const override;
  // An override hides all base functions of the same name, whatever their arguments. Without these
  // lines stream.GetTimeStamp(stamp) would not compile on the concrete class, though it would on a
  // base reference. Names with a suffix, such as GetTimeStampMS, are not hidden and need no line.
  ZVMAF_MEDIA_SAMPLE_DESC_USING_ROLES_

  void SetStreamType(int32_t value) { streamType_ = value; }
  void SetStreamSubType(int32_t value) { streamSubType_ = value; }
  void SetBitrate(int32_t value) { bitrate_ = value; }
  // Takes 64 bits where the other numbers take 32, so offsets above 2147483647 fit. The unset
  // value is -1, because 0 is a usable offset.
  void SetOffset(int64_t value) { offset_ = value; }
  int32_t GetBitrate() const { return bitrate_; }
  int64_t GetOffset() const { return offset_; }
  void ClearStreamType() { streamType_ = 0; }
  void ClearStreamSubType() { streamSubType_ = 0; }
  void ClearBitrate() { bitrate_ = -1; }
  void ClearOffset() { offset_ = -1; }
  void ClearTimeStamp() { timeStamp_.InValidate(); }

  // The result tells whether the message could be filled; the pointer form beside it is for
  // callers that hold the message by address.
  bool ToProtobufMessage(Message& pbMessage) const;
  bool ToProtobufMessage(Message* pbMessage) const;
  // The static forms accept each mix of references and pointers. The member Compare takes only a
  // pointer, so two references are compared with Compare(a, b, mask). The IsEqual functions need
  // no mask; they ask one of the fixed questions.
  ZVMAF_MEDIA_SAMPLE_DESC_COMPARE_(StreamSampleDesc)

  uint32_t magic_ = MAGIC;

 private:
  void CheckMagic() const;

  // The two type codes and the numbers after them use different marks for an unset value, 0 and
  // -1. The defaults here, those of the records and those of the Clear functions have to stay the
  // same, or a cleared description would not equal a new one.
  int32_t streamType_ = 0;
  int32_t streamSubType_ = 0;
  int32_t bitrate_ = -1;
  int64_t offset_ = -1;
  TimeStamp timeStamp_;
};

// Describes one audio sample: the codec, the shape of the samples and how they lie in memory.
// Presentation time is its only position in time, so it doubles as the primary stamp.
class AudioSampleDesc final : public SampleDescBase {
 public:
  using Message = proto::AudioSampleDesc;
  struct TypeSubType {
    int32_t audio_type = 0;
    int32_t audio_subtype = 0;
  };
  struct MediaDesc {
    int32_t audio_type = 0;
    int32_t audio_subtype = 0;
    // The four counts from here to block_align start at -1. The three codes after them start at 0,
    // the value their Clear functions set as well.
    int32_t channels = -1;
    int32_t samplerate = -1;
    int32_t bitrate = -1;
    int32_t block_align = -1;
    int32_t sample_format = 0;
    int32_t buffer_layout = 0;
    int32_t channel_mode = 0;
    void Initialize() { *this = MediaDesc(); }
  };
  struct FullDesc {
    MediaDesc media;
    TimeStampValue presentation_timestamp = kInValidTimeStampValue;
    TimeStampValue duration = kInValidTimeStampValue;
    void Initialize() { *this = FullDesc(); }
  };
  // The only mask with two tolerances. Each follows the switch it belongs to, first for the sample
  // rate and then for the bit rate.
  struct CompareMask {
    bool audio_type;
    bool audio_subtype;
    bool channels;
    bool samplerate;
    int32_t samplerateTolerance;
    bool bitrate;
    int32_t bitrateTolerance;
    bool block_align;
    bool sample_format;
    bool buffer_layout;
    bool channel_mode;
    bool presentation_timestamp;
    bool duration;
  };

  AudioSampleDesc() = default;
  explicit AudioSampleDesc(const TypeSubType& record) { Set(record); }
  explicit AudioSampleDesc(const MediaDesc& record) { Set(record); }
  explicit AudioSampleDesc(const FullDesc& record) { Set(record); }
  explicit AudioSampleDesc(const Message& message) { Set(message); }
  AudioSampleDesc(const AudioSampleDesc&) = default;
  AudioSampleDesc& operator=(const AudioSampleDesc& other) = default;
  AudioSampleDesc& operator=(const TypeSubType& record) { Set(record); return *this; }
  AudioSampleDesc& operator=(const MediaDesc& record) { Set(record); return *this; }
  AudioSampleDesc& operator=(const FullDesc& record) { Set(record); return *this; }
  AudioSampleDesc& operator=(const Message& message) { Set(message); return *this; }
  ~AudioSampleDesc() override;

  void Set(const TypeSubType& record);
  void Set(const MediaDesc& record);
  void Set(const FullDesc& record);
  // Returns a bool, unlike the three forms above: a plain record always fits the fields, while a
  // message can be refused.
  bool Set(const Message& sampleDesc);
  void SetMediaType(const AudioSampleDesc& other);
  void SetMediaTypeSubType(const AudioSampleDesc& other);
  void SetMediaDesc(const AudioSampleDesc& other);

  void Clear() override;
  proto::SampleType GetSampleType() const override;
  const char* GetMediaTypeFullName() const override;
  const char* GetMediaTypeName() const override;
  const char* GetMediaSubTypeFullName() const override;
  const char* GetMediaSubTypeName() const override;
  AudioSampleDesc* GetAudioSampleDesc() override { return this; }
  const AudioSampleDesc* GetAudioSampleDesc() const override { return this; }
  int32_t GetAudioType() const override { return audioType_; }
  int32_t GetAudioSubType() const override { return audioSubType_; }
  void InValidateTimeStamps() override;
  void ClearPerSampleValues() override { InValidateTimeStamps(); }
  // The same object that GetPresentationTimeStamp() returns. Setting the primary stamp of an audio
  // sample therefore sets its presentation time too, and invalidating one invalidates the other.
  TimeStamp* GetTimeStamp() override { return &presentationTimeStamp_; }
  const TimeStamp* GetTimeStamp() const override { return &presentationTimeStamp_; }
  TimeStamp* GetPresentationTimeStamp() override { return &presentationTimeStamp_; }
  const TimeStamp* GetPresentationTimeStamp() const override { return &presentationTimeStamp_; }
  TimeStamp* GetDuration() override { return &duration_; }
  const TimeStamp* GetDuration() const override { return &duration_; }
  void ToString(std::string& out, const ReportParams& params) const override;
  void ToKeyString(std::string& out, uint32_t format) const override;
  ZVMAF_MEDIA_SAMPLE_DESC_USING_ROLES_

  void SetAudioType(int32_t value) { audioType_ = value; }
  void SetAudioSubType(int32_t value) { audioSubType_ = value; }
  // The setters store what they are given, with no range check and without adjusting related
  // fields. A new channel count, for example, leaves the block align and the bit rate as they
  // were, so the caller has to bring those up to date.
  void SetChannels(int32_t value) { channels_ = value; }
  void SetSampleRate(int32_t value) { sampleRate_ = value; }
  void SetBitrate(int32_t value) { bitrate_ = value; }
  void SetBlockAlign(int32_t value) { blockAlign_ = value; }
  void SetSampleFormat(int32_t value) { sampleFormat_ = value; }
  // Stores any number. CheckBufferLayout below is a separate step for callers that need one of the
  // known layouts.
  void SetBufferLayout(int32_t value) { bufferLayout_ = value; }
  void SetChannelMode(int32_t value) { channelMode_ = value; }
  int32_t GetChannels() const { return channels_; }
  int32_t GetSampleRate() const { return sampleRate_; }
  int32_t GetBitrate() const { return bitrate_; }
  int32_t GetBlockAlign() const { return blockAlign_; }
  int32_t GetSampleFormat() const { return sampleFormat_; }
  int32_t GetBufferLayout() const { return bufferLayout_; }
  int32_t GetChannelMode() const { return channelMode_; }
  void ClearAudioType() { audioType_ = 0; }
  void ClearAudioSubType() { audioSubType_ = 0; }
  void ClearChannels() { channels_ = -1; }
  void ClearSampleRate() { sampleRate_ = -1; }
  void ClearBitrate() { bitrate_ = -1; }
  void ClearBlockAlign() { blockAlign_ = -1; }
  void ClearSampleFormat() { sampleFormat_ = 0; }
  void ClearBufferLayout() { bufferLayout_ = 0; }
  void ClearChannelMode() { channelMode_ = 0; }
  void ClearPresentationTimeStamp() { presentationTimeStamp_.InValidate(); }
  void ClearDuration() { duration_.InValidate(); }

  // Forwards the stored code to the static function, so a format can also be named without
  // building a description.
  const char* GetSampleFormatFullName() const { return SampleFormatFullName(sampleFormat_); }
  const char* GetSampleFormatName() const { return SampleFormatName(sampleFormat_); }
  const char* GetChannelModeFullName() const;
  const char* GetChannelModeName() const;
  const char* GetBufferLayoutFullName() const;
  const char* GetBufferLayoutName() const;

  // Sample-format functions on plain values.
  static const char* SampleFormatFullName(int32_t sampleFormat);
  static const char* SampleFormatName(int32_t sampleFormat);
  static bool IsHostByteOrder(int32_t sampleFormat);
  static int32_t ToHostByteOrder(int32_t sampleFormat);
  // Bits of one sample in its container: 32 for the 24-in-32 formats.
  static int32_t GetBitsPerSample(int32_t sampleFormat);
  // Divides by eight in whole numbers. A 16-bit format gives 16 / 8 = 2; a 24-in-32 format gives
  // 32 / 8 = 4, the size of its container and not 3. An answer of 0 bits gives 0 bytes, so test
  // the result before dividing by it.
  static int32_t GetBytesPerSample(int32_t sampleFormat) { return GetBitsPerSample(sampleFormat) / 8; }
  static uint32_t GetSuggestedAlignment(int32_t sampleFormat);
  // Bits per sample x channels x sample rate; 0 when any of the three is 0 or less.
  static int32_t GetPCMBitrate(int32_t sampleFormat, int32_t channels, int32_t sampleRate);
  // The AAC version (2 or 4), packet format and object type of an audio type; 0 for audio
  // types that are not AAC.
  static int32_t GetAACVersion(int32_t audioType);
  static int32_t GetAACPacketFormat(int32_t audioType);
  // Needs the subtype as well, whereas the version and the packet format follow from the type
  // alone.
  static int32_t GetAACAOT(int32_t audioType, int32_t audioSubType);
  // 1 (interleaved) and 2 (planar) stay, any other value is 0.
  static int32_t CheckBufferLayout(int32_t bufferLayout);

  bool ToProtobufMessage(Message& pbMessage) const;
  bool ToProtobufMessage(Message* pbMessage) const;
  ZVMAF_MEDIA_SAMPLE_DESC_COMPARE_(AudioSampleDesc)

  uint32_t magic_ = MAGIC;

 private:
  void CheckMagic() const;

  int32_t audioType_ = 0;
  int32_t audioSubType_ = 0;
  int32_t channels_ = -1;
  int32_t sampleRate_ = -1;
  int32_t bitrate_ = -1;
  int32_t blockAlign_ = -1;
  int32_t sampleFormat_ = 0;
  int32_t bufferLayout_ = 0;
  int32_t channelMode_ = 0;
  // Serves two roles, the primary and the presentation stamp. The kind has no decode stamp.
  TimeStamp presentationTimeStamp_;
  TimeStamp duration_;
};

// The one kind with separate decode and presentation stamps and with a key-frame flag. Decoding
// order can differ from showing order when frames refer to later ones, which is why both times are
// kept.
class VideoSampleDesc final : public SampleDescBase {
 public:
  using Message = proto::VideoSampleDesc;
  struct TypeSubType {
    int32_t video_type = 0;
    int32_t video_subtype = 0;
  };
  struct MediaDesc {
    int32_t video_type = 0;
    int32_t video_subtype = 0;
    int32_t pixel_format = 0;
    Dimensions resolution;
    // A ratio kept in the same class as a size. It tells how wide a pixel is against its height:
    // 720 pixels at 64:45 are shown as wide as 720 * 64 / 45 = 1024 square ones. An unset ratio
    // must not be used as a factor.
    Dimensions pixel_aspect_ratio;
    int32_t field_type = 0;
    int32_t bitrate = -1;
    // The pair 0/0 is no rate at all, so check for it before using the denominator.
    RationalPair framerate = {0, 0};
    void Initialize() { *this = MediaDesc(); }
  };
  struct FullDesc {
    MediaDesc media;
    // Lies in the full record and not in the media description, since it changes from frame to
    // frame within one stream.
    bool key_frame = false;
    TimeStampValue decode_timestamp = kInValidTimeStampValue;
    TimeStampValue presentation_timestamp = kInValidTimeStampValue;
    TimeStampValue duration = kInValidTimeStampValue;
    void Initialize() { *this = FullDesc(); }
  };
  // Here the tolerance comes in the middle of the switches, right after bitrate. The key-frame
  // flag has its own switch and can be left out when streams and not single frames are compared.
  struct CompareMask {
    bool video_type;
    bool video_subtype;
    bool pixel_format;
    bool resolution;
    bool pixel_aspect_ratio;
    bool field_type;
    bool bitrate;
    int32_t bitrateTolerance;
    bool framerate;
    bool key_frame;
    bool decode_timestamp;
    bool presentation_timestamp;
    bool duration;
  };

  VideoSampleDesc() = default;
  explicit VideoSampleDesc(const TypeSubType& record) { Set(record); }
  explicit VideoSampleDesc(const MediaDesc& record) { Set(record); }
  explicit VideoSampleDesc(const FullDesc& record) { Set(record); }
  explicit VideoSampleDesc(const Message& message) { Set(message); }
  VideoSampleDesc(const VideoSampleDesc&) = default;
  VideoSampleDesc& operator=(const VideoSampleDesc& other) = default;
  VideoSampleDesc& operator=(const TypeSubType& record) { Set(record); return *this; }
  VideoSampleDesc& operator=(const MediaDesc& record) { Set(record); return *this; }
  VideoSampleDesc& operator=(const FullDesc& record) { Set(record); return *this; }
  VideoSampleDesc& operator=(const Message& message) { Set(message); return *this; }
  ~VideoSampleDesc() override;

  void Set(const TypeSubType& record);
  void Set(const MediaDesc& record);
  void Set(const FullDesc& record);
  bool Set(const Message& sampleDesc);
  void SetMediaType(const VideoSampleDesc& other);
  void SetMediaTypeSubType(const VideoSampleDesc& other);
  void SetMediaDesc(const VideoSampleDesc& other);

  void Clear() override;
  proto::SampleType GetSampleType() const override;
  const char* GetMediaTypeFullName() const override;
  const char* GetMediaTypeName() const override;
  const char* GetMediaSubTypeFullName() const override;
  const char* GetMediaSubTypeName() const override;
  VideoSampleDesc* GetVideoSampleDesc() override { return this; }
  const VideoSampleDesc* GetVideoSampleDesc() const override { return this; }
  int32_t GetVideoType() const override { return videoType_; }
  int32_t GetVideoSubType() const override { return videoSubType_; }
  void InValidateTimeStamps() override;
  // Defined outside the class because it does more than in most kinds: the key-frame flag has to
  // go along with the stamps, or the next frame described by the same object would inherit it.
  void ClearPerSampleValues() override;
  // The primary stamp of video is the decode time. Code that needs the moment a frame is shown has
  // to ask for the presentation stamp or the PTS-first fallback.
  TimeStamp* GetTimeStamp() override { return &decodeTimeStamp_; }
  const TimeStamp* GetTimeStamp() const override { return &decodeTimeStamp_; }
  TimeStamp* GetDecodeTimeStamp() override { return &decodeTimeStamp_; }
  const TimeStamp* GetDecodeTimeStamp() const override { return &decodeTimeStamp_; }
  TimeStamp* GetPresentationTimeStamp() override { return &presentationTimeStamp_; }
  const TimeStamp* GetPresentationTimeStamp() const override { return &presentationTimeStamp_; }
  TimeStamp* GetDuration() override { return &duration_; }
  const TimeStamp* GetDuration() const override { return &duration_; }
  void ToString(std::string& out, const ReportParams& params) const override;
  void ToKeyString(std::string& out, uint32_t format) const override;
  ZVMAF_MEDIA_SAMPLE_DESC_USING_ROLES_

  void SetVideoType(int32_t value) { videoType_ = value; }
  void SetVideoSubType(int32_t value) { videoSubType_ = value; }
  void SetPixelFormat(int32_t value) { pixelFormat_ = value; }
  void SetResolution(const Dimensions& value) { resolution_ = value; }
  // Takes width first and then height, as the aspect ratio setter does; both are plain integers,
  // so a swapped pair is not noticed.
  void SetResolution(int32_t width, int32_t height) { resolution_.Set(width, height); }
  void SetPixelAspectRatio(const Dimensions& value) { pixelAspectRatio_ = value; }
  void SetPixelAspectRatio(int32_t width, int32_t height) { pixelAspectRatio_.Set(width, height); }
  void SetFieldType(int32_t value) { fieldType_ = value; }
  void SetBitrate(int32_t value) { bitrate_ = value; }
  void SetFrameRate(const Quotient& value) { frameRate_.Set(value); }
  // The rate is given as a fraction, so 30000 over 1001 can be passed exactly, where the decimal
  // 29.97 would already be rounded.
  void SetFrameRate(int32_t numerator, int32_t denominator) { frameRate_.Set(numerator, denominator); }
  void SetKeyFrame(bool value) { keyFrame_ = value; }
  int32_t GetPixelFormat() const { return pixelFormat_; }
  const Dimensions& GetResolution() const { return resolution_; }
  // The non-const form hands out the member itself. Changes made through the reference take effect
  // at once and pass no setter, so anything that must react to a new size has to be told by the
  // caller.
  Dimensions& GetResolution() { return resolution_; }
  const Dimensions& GetPixelAspectRatio() const { return pixelAspectRatio_; }
  Dimensions& GetPixelAspectRatio() { return pixelAspectRatio_; }
  int32_t GetFieldType() const { return fieldType_; }
  int32_t GetBitrate() const { return bitrate_; }
  const FrameRate& GetFrameRate() const { return frameRate_; }
  FrameRate& GetFrameRate() { return frameRate_; }
  bool GetKeyFrame() const { return keyFrame_; }
  // The same answer as GetKeyFrame().
  bool IsKeyFrame() const { return keyFrame_; }
  void ClearVideoType() { videoType_ = 0; }
  void ClearVideoSubType() { videoSubType_ = 0; }
  void ClearPixelFormat() { pixelFormat_ = 0; }
  // Goes through InValidate and does not set 0 by 0 here, so what counts as an unset size is
  // decided by Dimensions alone. The aspect ratio is cleared the same way.
  void ClearResolution() { resolution_.InValidate(); }
  void ClearPixelAspectRatio() { pixelAspectRatio_.InValidate(); }
  void ClearFieldType() { fieldType_ = 0; }
  void ClearBitrate() { bitrate_ = -1; }
  void ClearFrameRate() { frameRate_.Clear(); }
  void ClearKeyFrame() { keyFrame_ = false; }
  void ClearDecodeTimeStamp() { decodeTimeStamp_.InValidate(); }
  void ClearPresentationTimeStamp() { presentationTimeStamp_.InValidate(); }
  void ClearDuration() { duration_.InValidate(); }

  const char* GetPixelFormatFullName() const;
  const char* GetPixelFormatName() const;
  const char* GetFieldTypeFullName() const;
  const char* GetFieldTypeName() const;

  bool ToProtobufMessage(Message& pbMessage) const;
  bool ToProtobufMessage(Message* pbMessage) const;
  ZVMAF_MEDIA_SAMPLE_DESC_COMPARE_(VideoSampleDesc)

  uint32_t magic_ = MAGIC;

 private:
  void CheckMagic() const;

  int32_t videoType_ = 0;
  int32_t videoSubType_ = 0;
  int32_t pixelFormat_ = 0;
  Dimensions resolution_;
  Dimensions pixelAspectRatio_;
  int32_t fieldType_ = 0;
  int32_t bitrate_ = -1;
  FrameRate frameRate_;
  bool keyFrame_ = false;
  // Both the primary and the decode role point to this member, so SetTimeStamp and
  // SetDecodeTimeStamp write the same place.
  TimeStamp decodeTimeStamp_;
  TimeStamp presentationTimeStamp_;
  TimeStamp duration_;
};

// Describes one coded still image. It has a size, an aspect ratio and a rotation, but no bit rate
// and no frame rate, as an image stands alone.
class ImageSampleDesc final : public SampleDescBase {
 public:
  using Message = proto::ImageSampleDesc;
  struct TypeSubType {
    int32_t image_type = 0;
    int32_t image_subtype = 0;
  };
  struct MediaDesc {
    int32_t image_type = 0;
    int32_t image_subtype = 0;
    Dimensions resolution;
    Dimensions pixel_aspect_ratio;
    int32_t rotation = 0;
    void Initialize() { *this = MediaDesc(); }
  };
  struct FullDesc {
    MediaDesc media;
    TimeStampValue presentation_timestamp = kInValidTimeStampValue;
    TimeStampValue duration = kInValidTimeStampValue;
    void Initialize() { *this = FullDesc(); }
  };
  // All members are switches; with no bit rate in this kind there is no tolerance to give.
  struct CompareMask {
    bool image_type;
    bool image_subtype;
    bool resolution;
    bool pixel_aspect_ratio;
    bool rotation;
    bool presentation_timestamp;
    bool duration;
  };

  ImageSampleDesc() = default;
  explicit ImageSampleDesc(const TypeSubType& record) { Set(record); }
  explicit ImageSampleDesc(const MediaDesc& record) { Set(record); }
  explicit ImageSampleDesc(const FullDesc& record) { Set(record); }
  explicit ImageSampleDesc(const Message& message) { Set(message); }
  ImageSampleDesc(const ImageSampleDesc&) = default;
  ImageSampleDesc& operator=(const ImageSampleDesc& other) = default;
  ImageSampleDesc& operator=(const TypeSubType& record) { Set(record); return *this; }
  ImageSampleDesc& operator=(const MediaDesc& record) { Set(record); return *this; }
  ImageSampleDesc& operator=(const FullDesc& record) { Set(record); return *this; }
  ImageSampleDesc& operator=(const Message& message) { Set(message); return *this; }
  ~ImageSampleDesc() override;

  void Set(const TypeSubType& record);
  void Set(const MediaDesc& record);
  void Set(const FullDesc& record);
  bool Set(const Message& sampleDesc);
  void SetMediaType(const ImageSampleDesc& other);
  void SetMediaTypeSubType(const ImageSampleDesc& other);
  void SetMediaDesc(const ImageSampleDesc& other);

  void Clear() override;
  proto::SampleType GetSampleType() const override;
  const char* GetMediaTypeFullName() const override;
  const char* GetMediaTypeName() const override;
  const char* GetMediaSubTypeFullName() const override;
  const char* GetMediaSubTypeName() const override;
  ImageSampleDesc* GetImageSampleDesc() override { return this; }
  const ImageSampleDesc* GetImageSampleDesc() const override { return this; }
  int32_t GetImageType() const override { return imageType_; }
  int32_t GetImageSubType() const override { return imageSubType_; }
  void InValidateTimeStamps() override;
  void ClearPerSampleValues() override { InValidateTimeStamps(); }
  // Primary and presentation stamp are one object here as well, so the two setters of these roles
  // overwrite each other's value.
  TimeStamp* GetTimeStamp() override { return &presentationTimeStamp_; }
  const TimeStamp* GetTimeStamp() const override { return &presentationTimeStamp_; }
  TimeStamp* GetPresentationTimeStamp() override { return &presentationTimeStamp_; }
  const TimeStamp* GetPresentationTimeStamp() const override { return &presentationTimeStamp_; }
  TimeStamp* GetDuration() override { return &duration_; }
  const TimeStamp* GetDuration() const override { return &duration_; }
  void ToString(std::string& out, const ReportParams& params) const override;
  void ToKeyString(std::string& out, uint32_t format) const override;
  ZVMAF_MEDIA_SAMPLE_DESC_USING_ROLES_

  void SetImageType(int32_t value) { imageType_ = value; }
  void SetImageSubType(int32_t value) { imageSubType_ = value; }
  void SetResolution(const Dimensions& value) { resolution_ = value; }
  void SetResolution(int32_t width, int32_t height) { resolution_.Set(width, height); }
  void SetPixelAspectRatio(const Dimensions& value) { pixelAspectRatio_ = value; }
  void SetPixelAspectRatio(int32_t width, int32_t height) { pixelAspectRatio_.Set(width, height); }
  // Changes the code only. Width and height are not exchanged, so a reader that needs the size as
  // shown must combine rotation and resolution itself.
  void SetRotation(int32_t value) { rotation_ = value; }
  const Dimensions& GetResolution() const { return resolution_; }
  Dimensions& GetResolution() { return resolution_; }
  const Dimensions& GetPixelAspectRatio() const { return pixelAspectRatio_; }
  Dimensions& GetPixelAspectRatio() { return pixelAspectRatio_; }
  int32_t GetRotation() const { return rotation_; }
  void ClearImageType() { imageType_ = 0; }
  void ClearImageSubType() { imageSubType_ = 0; }
  void ClearResolution() { resolution_.InValidate(); }
  void ClearPixelAspectRatio() { pixelAspectRatio_.InValidate(); }
  void ClearRotation() { rotation_ = 0; }
  void ClearPresentationTimeStamp() { presentationTimeStamp_.InValidate(); }
  void ClearDuration() { duration_.InValidate(); }

  // The rotation is a code with names, like the types. The full and the short name are two
  // separate texts for the same stored value.
  const char* GetRotationFullName() const;
  const char* GetRotationName() const;

  bool ToProtobufMessage(Message& pbMessage) const;
  bool ToProtobufMessage(Message* pbMessage) const;
  ZVMAF_MEDIA_SAMPLE_DESC_COMPARE_(ImageSampleDesc)

  uint32_t magic_ = MAGIC;

 private:
  void CheckMagic() const;

  int32_t imageType_ = 0;
  int32_t imageSubType_ = 0;
  Dimensions resolution_;
  Dimensions pixelAspectRatio_;
  int32_t rotation_ = 0;
  TimeStamp presentationTimeStamp_;
  TimeStamp duration_;
};

// Describes one subtitle sample. Besides the type it carries the size the subtitles are made for
// and codes for field type, position and rotation, which the image kind has only in part.
class SubtitleSampleDesc final : public SampleDescBase {
 public:
  using Message = proto::SubtitleSampleDesc;
  struct TypeSubType {
    int32_t subtitle_type = 0;
    int32_t subtitle_subtype = 0;
  };
  struct MediaDesc {
    int32_t subtitle_type = 0;
    int32_t subtitle_subtype = 0;
    Dimensions resolution;
    Dimensions pixel_aspect_ratio;
    // The three codes from here on start at 0, the value to which their Clear functions return.
    int32_t field_type = 0;
    int32_t position = 0;
    int32_t rotation = 0;
    void Initialize() { *this = MediaDesc(); }
  };
  struct FullDesc {
    MediaDesc media;
    TimeStampValue presentation_timestamp = kInValidTimeStampValue;
    TimeStampValue duration = kInValidTimeStampValue;
    void Initialize() { *this = FullDesc(); }
  };
  // Field type, position and rotation have separate switches, so a caller can treat two streams as
  // the same although only their placement differs.
  struct CompareMask {
    bool subtitle_type;
    bool subtitle_subtype;
    bool resolution;
    bool pixel_aspect_ratio;
    bool field_type;
    bool position;
    bool rotation;
    bool presentation_timestamp;
    bool duration;
  };

  SubtitleSampleDesc() = default;
  explicit SubtitleSampleDesc(const TypeSubType& record) { Set(record); }
  explicit SubtitleSampleDesc(const MediaDesc& record) { Set(record); }
  explicit SubtitleSampleDesc(const FullDesc& record) { Set(record); }
  explicit SubtitleSampleDesc(const Message& message) { Set(message); }
  SubtitleSampleDesc(const SubtitleSampleDesc&) = default;
  SubtitleSampleDesc& operator=(const SubtitleSampleDesc& other) = default;
  SubtitleSampleDesc& operator=(const TypeSubType& record) { Set(record); return *this; }
  SubtitleSampleDesc& operator=(const MediaDesc& record) { Set(record); return *this; }
  SubtitleSampleDesc& operator=(const FullDesc& record) { Set(record); return *this; }
  SubtitleSampleDesc& operator=(const Message& message) { Set(message); return *this; }
  ~SubtitleSampleDesc() override;

  void Set(const TypeSubType& record);
  void Set(const MediaDesc& record);
  void Set(const FullDesc& record);
  bool Set(const Message& sampleDesc);
  void SetMediaType(const SubtitleSampleDesc& other);
  void SetMediaTypeSubType(const SubtitleSampleDesc& other);
  void SetMediaDesc(const SubtitleSampleDesc& other);

  void Clear() override;
  proto::SampleType GetSampleType() const override;
  const char* GetMediaTypeFullName() const override;
  const char* GetMediaTypeName() const override;
  const char* GetMediaSubTypeFullName() const override;
  const char* GetMediaSubTypeName() const override;
  SubtitleSampleDesc* GetSubtitleSampleDesc() override { return this; }
  const SubtitleSampleDesc* GetSubtitleSampleDesc() const override { return this; }
  int32_t GetSubtitleType() const override { return subtitleType_; }
  int32_t GetSubtitleSubType() const override { return subtitleSubType_; }
  void InValidateTimeStamps() override;
  void ClearPerSampleValues() override { InValidateTimeStamps(); }
  // Subtitles have no decode time, so the primary stamp is the time at which the text is shown.
  TimeStamp* GetTimeStamp() override { return &presentationTimeStamp_; }
  const TimeStamp* GetTimeStamp() const override { return &presentationTimeStamp_; }
  TimeStamp* GetPresentationTimeStamp() override { return &presentationTimeStamp_; }
  const TimeStamp* GetPresentationTimeStamp() const override { return &presentationTimeStamp_; }
  TimeStamp* GetDuration() override { return &duration_; }
  const TimeStamp* GetDuration() const override { return &duration_; }
  void ToString(std::string& out, const ReportParams& params) const override;
  void ToKeyString(std::string& out, uint32_t format) const override;
  ZVMAF_MEDIA_SAMPLE_DESC_USING_ROLES_

  void SetSubtitleType(int32_t value) { subtitleType_ = value; }
  void SetSubtitleSubType(int32_t value) { subtitleSubType_ = value; }
  void SetResolution(const Dimensions& value) { resolution_ = value; }
  void SetResolution(int32_t width, int32_t height) { resolution_.Set(width, height); }
  void SetPixelAspectRatio(const Dimensions& value) { pixelAspectRatio_ = value; }
  void SetPixelAspectRatio(int32_t width, int32_t height) { pixelAspectRatio_.Set(width, height); }
  void SetFieldType(int32_t value) { fieldType_ = value; }
  void SetPosition(int32_t value) { position_ = value; }
  void SetRotation(int32_t value) { rotation_ = value; }
  const Dimensions& GetResolution() const { return resolution_; }
  Dimensions& GetResolution() { return resolution_; }
  const Dimensions& GetPixelAspectRatio() const { return pixelAspectRatio_; }
  Dimensions& GetPixelAspectRatio() { return pixelAspectRatio_; }
  int32_t GetFieldType() const { return fieldType_; }
  int32_t GetPosition() const { return position_; }
  int32_t GetRotation() const { return rotation_; }
  void ClearSubtitleType() { subtitleType_ = 0; }
  void ClearSubtitleSubType() { subtitleSubType_ = 0; }
  void ClearResolution() { resolution_.InValidate(); }
  void ClearPixelAspectRatio() { pixelAspectRatio_.InValidate(); }
  void ClearFieldType() { fieldType_ = 0; }
  void ClearPosition() { position_ = 0; }
  void ClearRotation() { rotation_ = 0; }
  void ClearPresentationTimeStamp() { presentationTimeStamp_.InValidate(); }
  void ClearDuration() { duration_.InValidate(); }

  const char* GetFieldTypeFullName() const;
  const char* GetFieldTypeName() const;
  const char* GetPositionFullName() const;
  const char* GetPositionName() const;
  const char* GetRotationFullName() const;
  const char* GetRotationName() const;

  bool ToProtobufMessage(Message& pbMessage) const;
  bool ToProtobufMessage(Message* pbMessage) const;
  ZVMAF_MEDIA_SAMPLE_DESC_COMPARE_(SubtitleSampleDesc)

  uint32_t magic_ = MAGIC;

 private:
  void CheckMagic() const;

  int32_t subtitleType_ = 0;
  int32_t subtitleSubType_ = 0;
  Dimensions resolution_;
  Dimensions pixelAspectRatio_;
  int32_t fieldType_ = 0;
  int32_t position_ = 0;
  int32_t rotation_ = 0;
  TimeStamp presentationTimeStamp_;
  TimeStamp duration_;
};

// Describes one sample of data that is neither picture nor sound. It has a plain time stamp and a
// duration but no presentation role: the presentation readers answer false or the invalid value,
// and both fallback orders end at the primary stamp.
class DataSampleDesc final : public SampleDescBase {
 public:
  using Message = proto::DataSampleDesc;
  struct TypeSubType {
    int32_t data_type = 0;
    int32_t data_subtype = 0;
  };
  struct MediaDesc {
    int32_t data_type = 0;
    int32_t data_subtype = 0;
    int32_t data_format = 0;
    int32_t bitrate = -1;
    void Initialize() { *this = MediaDesc(); }
  };
  struct FullDesc {
    MediaDesc media;
    TimeStampValue timestamp = kInValidTimeStampValue;
    TimeStampValue duration = kInValidTimeStampValue;
    void Initialize() { *this = FullDesc(); }
  };
  // The tolerance sits between bitrate and timestamp, as in the stream mask, but a duration switch
  // follows here.
  struct CompareMask {
    bool data_type;
    bool data_subtype;
    bool data_format;
    bool bitrate;
    int32_t bitrateTolerance;
    bool timestamp;
    bool duration;
  };

  DataSampleDesc() = default;
  explicit DataSampleDesc(const TypeSubType& record) { Set(record); }
  explicit DataSampleDesc(const MediaDesc& record) { Set(record); }
  explicit DataSampleDesc(const FullDesc& record) { Set(record); }
  explicit DataSampleDesc(const Message& message) { Set(message); }
  DataSampleDesc(const DataSampleDesc&) = default;
  // The only assignment of this kind. The others can also be assigned from records and messages;
  // here the constructors are explicit, so such an assignment does not compile and Set(...) has to
  // be called.
  DataSampleDesc& operator=(const DataSampleDesc& other) = default;
  ~DataSampleDesc() override;

  void Set(const TypeSubType& record);
  void Set(const MediaDesc& record);
  void Set(const FullDesc& record);
  bool Set(const Message& sampleDesc);
  void SetMediaType(const DataSampleDesc& other);
  void SetMediaTypeSubType(const DataSampleDesc& other);
  void SetMediaDesc(const DataSampleDesc& other);

  void Clear() override;
  proto::SampleType GetSampleType() const override;
  const char* GetMediaTypeFullName() const override;
  const char* GetMediaTypeName() const override;
  const char* GetMediaSubTypeFullName() const override;
  const char* GetMediaSubTypeName() const override;
  DataSampleDesc* GetDataSampleDesc() override { return this; }
  const DataSampleDesc* GetDataSampleDesc() const override { return this; }
  int32_t GetDataType() const override { return dataType_; }
  int32_t GetDataSubType() const override { return dataSubType_; }
  void InValidateTimeStamps() override;
  void ClearPerSampleValues() override { InValidateTimeStamps(); }
  // A stamp of its own and not an alias: this kind returns null for the decode and the
  // presentation pointer.
  TimeStamp* GetTimeStamp() override { return &timeStamp_; }
  const TimeStamp* GetTimeStamp() const override { return &timeStamp_; }
  TimeStamp* GetDuration() override { return &duration_; }
  const TimeStamp* GetDuration() const override { return &duration_; }
  void ToString(std::string& out, const ReportParams& params) const override;
  void ToKeyString(std::string& out, uint32_t format) const override;
  ZVMAF_MEDIA_SAMPLE_DESC_USING_ROLES_

  void SetDataType(int32_t value) { dataType_ = value; }
  void SetDataSubType(int32_t value) { dataSubType_ = value; }
  // Stored next to type and subtype as a third code, with a switch of its own in the mask, so two
  // descriptions can agree in type and still differ in format.
  void SetDataFormat(int32_t value) { dataFormat_ = value; }
  void SetBitrate(int32_t value) { bitrate_ = value; }
  int32_t GetDataFormat() const { return dataFormat_; }
  int32_t GetBitrate() const { return bitrate_; }
  void ClearDataType() { dataType_ = 0; }
  void ClearDataSubType() { dataSubType_ = 0; }
  void ClearDataFormat() { dataFormat_ = 0; }
  void ClearBitrate() { bitrate_ = -1; }
  void ClearTimeStamp() { timeStamp_.InValidate(); }
  void ClearDuration() { duration_.InValidate(); }

  const char* GetDataFormatFullName() const;
  const char* GetDataFormatName() const;

  bool ToProtobufMessage(Message& pbMessage) const;
  bool ToProtobufMessage(Message* pbMessage) const;
  ZVMAF_MEDIA_SAMPLE_DESC_COMPARE_(DataSampleDesc)

  uint32_t magic_ = MAGIC;

 private:
  void CheckMagic() const;

  int32_t dataType_ = 0;
  int32_t dataSubType_ = 0;
  int32_t dataFormat_ = 0;
  int32_t bitrate_ = -1;
  // Reached through the primary role and the two fallback roles only. SetPresentationTimeStamp
  // returns false on this kind and leaves the member alone.
  TimeStamp timeStamp_;
  TimeStamp duration_;
};

// Describes a decoded picture in memory, so it has a pixel format and a table of planes in place
// of a codec type. The planes hold offsets and strides only; the pixel buffer belongs to someone
// else and is passed in with each call that needs it.
class PictureSampleDesc final : public SampleDescBase {
 public:
  using Message = proto::PictureSampleDesc;
  struct TypeSubType {
    // Stands in for type and subtype, as a picture has no codec. The levels that compare types
    // therefore have only the pixel format to look at.
    int32_t pixel_format = 0;
  };
  struct MediaDesc {
    int32_t pixel_format = 0;
    Dimensions resolution;
    Dimensions pixel_aspect_ratio;
    int32_t field_type = 0;
    int32_t repeat_field = 0;
    RationalPair framerate = {0, 0};
    void Initialize() { *this = MediaDesc(); }
  };
  struct FullDesc {
    MediaDesc media;
    TimeStampValue presentation_timestamp = kInValidTimeStampValue;
    TimeStampValue duration = kInValidTimeStampValue;
    void Initialize() { *this = FullDesc(); }
  };
  // Planes are never compared.
  struct CompareMask {
    // The first switch takes the place that the type and subtype switches have in the other masks.
    bool pixel_format;
    bool resolution;
    bool pixel_aspect_ratio;
    bool field_type;
    bool repeat_field;
    bool framerate;
    bool presentation_timestamp;
    bool duration;
  };
  // One present plane of a description.
  class PlaneInfo {
   public:
    // Reads one plane of the description into a small value that can outlive it, since no
    // reference to the description is kept in the members.
    PlaneInfo(const PictureSampleDesc& sampleDesc, int32_t index);
    PlaneInfo(const PlaneInfo&) = default;
    PlaneInfo& operator=(const PlaneInfo&) = default;
    ~PlaneInfo();
    void ConstructorInit() const;
    // Index 0 to 3, an offset of 0 or more and a stride above 0.
    bool IsValid() const;
    // Stricter than IsEqual below, which also accepts two invalid planes. Two planes that both
    // have an offset of -1 match there whatever their other numbers are.
    bool operator==(const PlaneInfo& other) const;
    // Equal, or both invalid.
    bool IsEqual(const PlaneInfo& other) const;

    // Has no default, so each constructor has to set it. It says which plane the entry stands for,
    // as the place in a list need not.
    int32_t index_;
    // The start values make the entry fail IsValid: the offset would have to be at least 0 and the
    // stride above 0. An entry counts only after both have been filled in.
    int32_t offset_ = -1;
    int32_t stride_ = -1;
    // MAGIC is found through the enclosing class, which inherits it from SampleDescBase, so a
    // plane entry bears the same mark as the descriptions.
    uint32_t magic_ = MAGIC;
  };
  using PlaneInfoList = std::list<PlaneInfo>;

  // The number four stands in four places: here, in GetPlaneCount, in PlaneIndexIsValid and in the
  // size of planes_. They have to change together, or an index could pass the check and miss the
  // array.
  static constexpr int32_t MaxNumPlanes() { return 4; }
  static constexpr int32_t GetPlaneCount() { return 4; }
  // The cast turns negative numbers into very large ones, so one comparison covers both ends: 0 to
  // 3 pass, 4 fails, and -1 becomes 4294967295 and fails too.
  static constexpr bool PlaneIndexIsValid(int32_t index) {
    return static_cast<uint32_t>(index) < 4u;
  }

  PictureSampleDesc() = default;
  explicit PictureSampleDesc(const TypeSubType& record) { Set(record); }
  explicit PictureSampleDesc(const MediaDesc& record) { Set(record); }
  explicit PictureSampleDesc(const FullDesc& record) { Set(record); }
  explicit PictureSampleDesc(const Message& message) { Set(message); }
  PictureSampleDesc(const PictureSampleDesc&) = default;
  PictureSampleDesc& operator=(const PictureSampleDesc& other) = default;
  PictureSampleDesc& operator=(const TypeSubType& record) { Set(record); return *this; }
  PictureSampleDesc& operator=(const MediaDesc& record) { Set(record); return *this; }
  PictureSampleDesc& operator=(const FullDesc& record) { Set(record); return *this; }
  PictureSampleDesc& operator=(const Message& message) { Set(message); return *this; }
  ~PictureSampleDesc() override;

  void Set(const TypeSubType& record);
  void Set(const MediaDesc& record);
  void Set(const FullDesc& record);
  bool Set(const Message& sampleDesc);
  void SetMediaType(const PictureSampleDesc& other);
  void SetMediaTypeSubType(const PictureSampleDesc& other);
  void SetMediaDesc(const PictureSampleDesc& other);

  void Clear() override;
  proto::SampleType GetSampleType() const override;
  // All four names are the same fixed text, because there is no codec type to look up. Use the
  // pixel format names to tell pictures apart.
  const char* GetMediaTypeFullName() const override { return "PICTURE"; }
  const char* GetMediaTypeName() const override { return "PICTURE"; }
  const char* GetMediaSubTypeFullName() const override { return "PICTURE"; }
  const char* GetMediaSubTypeName() const override { return "PICTURE"; }
  PictureSampleDesc* GetPictureSampleDesc() override { return this; }
  const PictureSampleDesc* GetPictureSampleDesc() const override { return this; }
  void InValidateTimeStamps() override;
  // The flag has to be reset together with the stamps. Otherwise one concealed picture would mark
  // all later ones that reuse the description.
  void ClearPerSampleValues() override {
    InValidateTimeStamps();
    concealed_ = false;
  }
  // The decoded picture has left decoding order behind, so its primary stamp is the time at which
  // it is shown.
  TimeStamp* GetTimeStamp() override { return &presentationTimeStamp_; }
  const TimeStamp* GetTimeStamp() const override { return &presentationTimeStamp_; }
  TimeStamp* GetPresentationTimeStamp() override { return &presentationTimeStamp_; }
  const TimeStamp* GetPresentationTimeStamp() const override { return &presentationTimeStamp_; }
  TimeStamp* GetDuration() override { return &duration_; }
  const TimeStamp* GetDuration() const override { return &duration_; }
  void ToString(std::string& out, const ReportParams& params) const override;
  void ToKeyString(std::string& out, uint32_t format) const override;
  ZVMAF_MEDIA_SAMPLE_DESC_USING_ROLES_

  void SetPixelFormat(int32_t value) { pixelFormat_ = value; }
  void SetResolution(const Dimensions& value) { resolution_ = value; }
  // Changes the size alone. Offsets and strides stay as they were, so set the planes anew or run
  // CheckPlanes() before using them with the new size.
  void SetResolution(int32_t width, int32_t height) { resolution_.Set(width, height); }
  void SetPixelAspectRatio(const Dimensions& value) { pixelAspectRatio_ = value; }
  void SetPixelAspectRatio(int32_t width, int32_t height) { pixelAspectRatio_.Set(width, height); }
  void SetFieldType(int32_t value) { fieldType_ = value; }
  void SetRepeatField(int32_t value) { repeatField_ = value; }
  void SetFrameRate(const Quotient& value) { frameRate_.Set(value); }
  void SetFrameRate(int32_t numerator, int32_t denominator) { frameRate_.Set(numerator, denominator); }
  int32_t GetPixelFormat() const { return pixelFormat_; }
  const Dimensions& GetResolution() const { return resolution_; }
  Dimensions& GetResolution() { return resolution_; }
  const Dimensions& GetPixelAspectRatio() const { return pixelAspectRatio_; }
  Dimensions& GetPixelAspectRatio() { return pixelAspectRatio_; }
  int32_t GetFieldType() const { return fieldType_; }
  int32_t GetRepeatField() const { return repeatField_; }
  const FrameRate& GetFrameRate() const { return frameRate_; }
  FrameRate& GetFrameRate() { return frameRate_; }
  void ClearPixelFormat() { pixelFormat_ = 0; }
  void ClearResolution() { resolution_.InValidate(); }
  void ClearPixelAspectRatio() { pixelAspectRatio_.InValidate(); }
  void ClearFieldType() { fieldType_ = 0; }
  void ClearRepeatField() { repeatField_ = 0; }
  void ClearFrameRate() { frameRate_.Clear(); }
  void ClearPresentationTimeStamp() { presentationTimeStamp_.InValidate(); }
  void ClearDuration() { duration_.InValidate(); }
  // The decoder made up part of this picture (what it was missing of its data): a per-sample
  // value, neither stored nor compared.
  void SetConcealed(bool value) { concealed_ = value; }
  // This value has no place in the records or in CompareMask, so it does not survive a trip
  // through either of them.
  bool IsConcealed() const { return concealed_; }

  const char* GetPixelFormatFullName() const;
  const char* GetPixelFormatName() const;
  const char* GetFieldTypeFullName() const;
  const char* GetFieldTypeName() const;
  const char* GetRepeatFieldFullName() const;
  const char* GetRepeatFieldName() const;

  // ---- Planes (index 0 to 3; another index ends the process).
  void SetPlane(int32_t index, int32_t offset, int32_t stride);
  // Setting offset and stride one at a time leaves the plane half described in between; SetPlane
  // gives both in one call.
  void SetPlaneOffset(int32_t index, int32_t offset);
  void SetPlaneStride(int32_t index, int32_t stride);
  int32_t GetPlaneOffset(int32_t index) const;
  int32_t GetPlaneStride(int32_t index) const;
  // Gives a reference into planes_, which shows later changes to the plane and is valid only as
  // long as the description.
  const Plane& GetPlane(int32_t index) const;
  void ClearPlane(int32_t index);
  void ClearPlanes();
  // This form and the next take the planes of another description, while the form with five
  // integers computes them. Offsets count from the start of a buffer, so copied planes fit only a
  // buffer that is laid out in the same way.
  void SetPlanes(const PictureSampleDesc& other);
  void SetPlanes(const PictureSampleDesc* sampleDesc);
  // Lays the planes of `pixelFormat` out back to back from offset 0, each line padded to
  // hAlign and the rows to vAlign, and sets format and resolution. False for a format
  // without a layout here.
  bool SetPlanes(int32_t pixelFormat, int32_t width, int32_t height, int32_t hAlign,
                 int32_t vAlign);
  // `buffer` + the plane's offset; null for a null buffer, an absent plane, or an offset of
  // 0 for any plane but the first.
  const void* GetPlanePointer(const void* buffer, int32_t index) const;
  // The overloads come in pairs so that the result is const exactly when the buffer is, and the
  // byte forms save the caller a cast. Test the result for null before reading a line: formats
  // with fewer planes leave the later ones absent.
  void* GetPlanePointer(void* buffer, int32_t index) const;
  const uint8_t* GetPlanePointer(const uint8_t* buffer, int32_t index) const;
  uint8_t* GetPlanePointer(uint8_t* buffer, int32_t index) const;
  // Whether the strides and offsets cover the resolution and fit `length` bytes.
  bool CheckPlanes(const void* buffer, int64_t length) const;
  // Has no buffer and no length to go by, so it can judge only the strides and offsets against the
  // resolution. Use the form above when the size of the memory is known.
  bool CheckPlanes() const;
  // Each entry carries its own index_, so read that and do not count positions in the list.
  void GetPlaneInfos(PlaneInfoList& planeInfos) const;

  // The stride in bytes (into out's width) and the rows (into out's height) of one plane.
  static bool PlaneStride(Dimensions& out, int32_t pixelFormat, int32_t planeIndex, int32_t width,
                          int32_t height, int32_t hAlign, int32_t vAlign);
  // Any value but 0 counts as a repeat, while the next two functions each look for a single value.
  // So 2 is a repeat of the first field, 3 of the second, and 1 is a repeat that belongs to
  // neither.
  static bool IsRepeatField(int32_t repeatField) { return repeatField != 0; }
  static bool IsRepeatFirstField(int32_t repeatField) { return repeatField == 2; }
  static bool IsRepeatSecondField(int32_t repeatField) { return repeatField == 3; }
  // Copies `rows` lines between strides, cutting or filling each line with `fill`.
  static void CopyPlaneLines(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride,
                             int32_t rows, uint8_t fill);

  bool ToProtobufMessage(Message& pbMessage) const;
  bool ToProtobufMessage(Message* pbMessage) const;
  ZVMAF_MEDIA_SAMPLE_DESC_COMPARE_(PictureSampleDesc)

  uint32_t magic_ = MAGIC;

 private:
  void CheckMagic() const;
  // The common worker behind the two CheckPlanes forms. The flag states whether the length counts,
  // so no special length value has to stand for an unknown one.
  bool CheckPlanesActual(const void* buffer, int64_t length, bool checkLength) const;

  int32_t pixelFormat_ = 0;
  // By the layout rule above, an 8-bit plane of 1920 by 1080 with hAlign 64 and vAlign 16 has a
  // stride of 1920, already a multiple of 64, and 1088 rows, as 1080 is rounded up to 68 * 16. The
  // next plane then starts at 1920 * 1088 = 2088960.
  Plane planes_[4];
  Dimensions resolution_;
  Dimensions pixelAspectRatio_;
  int32_t fieldType_ = 0;
  int32_t repeatField_ = 0;
  FrameRate frameRate_;
  TimeStamp presentationTimeStamp_;
  TimeStamp duration_;
  // Starts as false and returns to false with ClearPerSampleValues().
  bool concealed_ = false;
};

// The standard library has a template for comparing lists, but a plain function with exact types
// wins over it. So == on two plane lists comes here, found through the namespace of PlaneInfo.
bool operator==(const PictureSampleDesc::PlaneInfoList& lhs,
                const PictureSampleDesc::PlaneInfoList& rhs);

#undef ZVMAF_MEDIA_SAMPLE_DESC_USING_ROLES_
#undef ZVMAF_MEDIA_SAMPLE_DESC_COMPARE_

// ---------------------------------------------------------------------------------------
// The sample description.

class Sample::Desc {
 public:
  // Declared once more because this class does not derive from SampleDescBase; it owns one. A
  // description and its kind each carry a mark of their own.
  static constexpr uint32_t MAGIC = 'DESC';
  // Modes of the key text: DFLT names the program number, PID, sample type and media type;
  // PMST the PID and sample type; PMSU adds the kind's own key text to PMST.
  static constexpr uint32_t KEY_MODE_DFLT = 'DFLT';
  // Texts of different modes must not be mixed in one map: a PMSU text has a part that a PMST text
  // of the same stream lacks, so the two would not match.
  static constexpr uint32_t KEY_MODE_PMST = 'PMST';
  static constexpr uint32_t KEY_MODE_PMSU = 'PMSU';
  // The format code a description hands to its kind's key text.
  static constexpr uint32_t KEY_FORMAT_DSC1 = 'DSC1';

  using ReportParams = SampleDescReportParams;
  // Only named here and defined after the class. That is enough for the functions below, which
  // take masks by reference; code that builds one needs the full definition.
  struct CompareMask;

  Desc();
  // Explicit, so that a sample type passed by mistake does not become a whole description.
  explicit Desc(proto::SampleType sampleType);
  Desc(const ProgramID& programID, proto::SampleType sampleType);
  // Has to be written by hand, because a unique_ptr cannot be copied and the base class offers no
  // function that clones a kind. The class held must be found first and then copied as that class.
  // As no move is declared, std::move on a description makes a full copy too.
  Desc(const Desc& sampleDesc);
  explicit Desc(const Desc* sampleDesc);
  explicit Desc(const proto::SampleDesc& sampleDesc);
  explicit Desc(const proto::SampleDesc* sampleDesc);
// Gives two constructors per kind, told apart by the MediaDesc record of that kind, so the sample
// type follows from the argument. The smaller and the full records have no constructor here; they
// go through SetSampleDesc.
#define ZVMAF_MEDIA_DESC_RECORD_CONSTRUCTORS_(K)            \
  explicit Desc(const K##SampleDesc::MediaDesc& mediaDesc); \
  Desc(const ProgramID& programID, const K##SampleDesc::MediaDesc& mediaDesc);
  ZVMAF_MEDIA_SAMPLE_DESC_KINDS_(ZVMAF_MEDIA_DESC_RECORD_CONSTRUCTORS_)
#undef ZVMAF_MEDIA_DESC_RECORD_CONSTRUCTORS_
  virtual ~Desc();

  Desc& operator=(const Desc& sampleDesc);
  // Returns the description and not a success value. After a message that may be refused, call
  // Set, or look at HasSampleDesc().
  Desc& operator=(const proto::SampleDesc& sampleDesc);

  bool Set(const Desc& sampleDesc);
  bool Set(const Desc* sampleDesc);
  // False (description left empty, with a report) for an unsupported sample type or a
  // message that does not read back equal.
  bool Set(const proto::SampleDesc& sampleDesc);
  bool Set(const proto::SampleDesc* sampleDesc);
  // The program id unset and no kind.
  void Clear();
  // Meant for the start of an operation, before any other member is read: an object with a wrong
  // mark ends the process there.
  bool CheckMagicOrDie() const;

  // ---- Sample type and kind.
  proto::SampleType GetSampleType() const;
  // Without a kind the sample type is the unset one, so this can also ask for an empty
  // description.
  bool IsSampleType(proto::SampleType sampleType) const { return GetSampleType() == sampleType; }
  bool IsStream() const;
  bool IsAudio() const;
  bool IsVideo() const;
  bool IsImage() const;
  bool IsSubtitle() const;
  bool IsData() const;
  bool IsPicture() const;
  const char* GetSampleTypeFullName() const;
  const char* GetSampleTypeName() const;
  bool HasSampleDesc() const { return sampleDesc_ != nullptr; }
  // Lends the kind without giving it away: the unique_ptr still owns it, so the caller must not
  // delete the pointer. It is null when there is no kind.
  SampleDescBase* GetSampleDescBase() { return sampleDesc_.get(); }
  const SampleDescBase* GetSampleDescBase() const { return sampleDesc_.get(); }

  // Switching to the type held keeps the kind and wipes its values; any other type replaces
  // it. An unsupported type (2, or outside 0 to 8) ends the process.
  bool SetSampleType(proto::SampleType sampleType);
  // The typed forms switch the description and return the kind as its own class, ready to be
  // filled without a cast. Values set before are gone even if the type was right already, so get
  // the kind with GetStreamSampleDesc() when they should stay.
  StreamSampleDesc* SetSampleTypeToMuxedStream();
  AudioSampleDesc* SetSampleTypeToAudioCES();
  VideoSampleDesc* SetSampleTypeToVideoCES();
  ImageSampleDesc* SetSampleTypeToImageCES();
  SubtitleSampleDesc* SetSampleTypeToSubtitleCES();
  DataSampleDesc* SetSampleTypeToDataCES();
  PictureSampleDesc* SetSampleTypeToPicture();
  void DeleteSampleDesc();
  void ClearMediaDesc();

// Declares eleven members for a kind. The SetSampleDesc forms are chosen by the type of the
// pointer, so a bare nullptr is ambiguous and does not compile. Each returns the kind now held by
// the description, which is not the object passed in. GetSampleDesc picks the kind by the type of
// the caller's variable: with an AudioSampleDesc pointer it asks for audio.
#define ZVMAF_MEDIA_DESC_KIND_ACCESS_(K)                                                     \
  K##SampleDesc* Get##K##SampleDesc();                                                       \
  const K##SampleDesc* Get##K##SampleDesc() const;                                           \
  bool GetSampleDesc(K##SampleDesc** sampleDesc);                                            \
  bool GetSampleDesc(const K##SampleDesc** sampleDesc) const;                                \
  K##SampleDesc* SetSampleDesc(const K##SampleDesc* sampleDesc);                             \
  K##SampleDesc* SetSampleDesc(const proto::K##SampleDesc* sampleDesc);                      \
  K##SampleDesc* SetSampleDesc(const ProgramID* programID, const proto::K##SampleDesc* sampleDesc); \
  K##SampleDesc* SetSampleDesc(const proto::ProgramID* programID,                            \
                               const proto::K##SampleDesc* sampleDesc);                      \
  K##SampleDesc* SetSampleDesc(const K##SampleDesc::TypeSubType* typeSubType);               \
  K##SampleDesc* SetSampleDesc(const K##SampleDesc::MediaDesc* mediaDesc);                   \
  K##SampleDesc* SetSampleDesc(const K##SampleDesc::FullDesc* fullDesc);
  ZVMAF_MEDIA_SAMPLE_DESC_KINDS_(ZVMAF_MEDIA_DESC_KIND_ACCESS_)
#undef ZVMAF_MEDIA_DESC_KIND_ACCESS_

  // The kind's type and subtype when it is of that class, else 0.
  int32_t GetAudioType() const;
  int32_t GetDataType() const;
  int32_t GetImageType() const;
  int32_t GetStreamType() const;
  int32_t GetSubtitleType() const;
  int32_t GetVideoType() const;
  int32_t GetAudioSubType() const;
  int32_t GetDataSubType() const;
  int32_t GetImageSubType() const;
  int32_t GetStreamSubType() const;
  int32_t GetSubtitleSubType() const;
  int32_t GetVideoSubType() const;
  // The kind's type names; "UNSET" without a kind, "PICTURE" for a picture.
  const char* GetMediaTypeFullName() const;
  const char* GetMediaTypeName() const;
  const char* GetMediaSubTypeFullName() const;
  const char* GetMediaSubTypeName() const;
  // Together with the next function this prepares a description for the following sample of the
  // same stream. This one drops the stamps, the next one all values that belong to a single
  // sample, such as the key-frame flag.
  void InValidateTimeStamps();
  void ClearPerSampleValues();

  // Partial copies of another description's kind: its type, its type and subtype, or every
  // field but the time stamps. The ProgramID forms copy the program id as well.
  bool SetMediaType(const Desc& sampleDesc);
  // The result should be looked at: a partial copy has to find a kind in the other description,
  // and one without a kind has nothing to give.
  bool SetMediaType(const Desc* sampleDesc);
  bool SetMediaTypeSubType(const Desc& sampleDesc);
  bool SetMediaTypeSubType(const Desc* sampleDesc);
  bool SetMediaDesc(const Desc& sampleDesc);
  bool SetMediaDesc(const Desc* sampleDesc);
  bool SetProgramIDMediaType(const Desc& sampleDesc);
  bool SetProgramIDMediaType(const Desc* sampleDesc);
  bool SetProgramIDMediaTypeSubType(const Desc& sampleDesc);
  bool SetProgramIDMediaTypeSubType(const Desc* sampleDesc);
  bool SetProgramIDMediaDesc(const Desc& sampleDesc);
  bool SetProgramIDMediaDesc(const Desc* sampleDesc);

  // ---- Program id.
  ProgramID& GetProgramID() { return programID_; }
  const ProgramID& GetProgramID() const { return programID_; }
  // Copies the id out, so the caller's value does not follow later changes. The reference forms
  // above do follow them.
  void GetProgramID(ProgramID& programID) const { programID = programID_; }
  void GetProgramID(ProgramID* programID) const;
  bool GetProgramID(proto::ProgramID& programID) const;
  bool GetProgramID(proto::ProgramID* programID) const;
  void SetProgramID(const ProgramID& programID) { programID_ = programID; }
  // Builds a new ProgramID from the pointer and assigns it whole, so the constructor of that class
  // decides what a null pointer means. The message pointer below goes the same way.
  void SetProgramID(const ProgramID* programID) { programID_ = ProgramID(programID); }
  void SetProgramID(const proto::ProgramID& programID) { programID_.Set(programID); }
  void SetProgramID(const proto::ProgramID* programID) { programID_ = ProgramID(programID); }
  // Three integers in the order program number, PID, PMT PID. In an MPEG transport stream the PID
  // names the packets of this stream, and the PMT PID those of the table that lists the streams of
  // the program. Swapped arguments still compile.
  void SetProgramID(int32_t programNumber, int32_t pid, int32_t pmtPid) {
    programID_.Set(programNumber, pid, pmtPid);
  }
  // Takes only the id of the other description. The kind held here, its values and its stamps stay
  // as they are.
  void SetProgramID(const Desc& sampleDesc) { programID_ = sampleDesc.programID_; }
  void SetProgramID(const Desc* sampleDesc);
  void SetProgramNumber(int32_t programNumber) { programID_.SetProgramNumber(programNumber); }
  void SetPID(int32_t pid) { programID_.SetPID(pid); }
  void SetPMTPID(int32_t pmtPid) { programID_.SetPMTPID(pmtPid); }
  void ClearProgramID() { programID_.Clear(); }
  int32_t GetProgramNumber() const { return programID_.GetProgramNumber(); }
  int32_t GetPID() const { return programID_.GetPID(); }
  int32_t GetPMTPID() const { return programID_.GetPMTPID(); }

  // ---- Time stamps (the roles of the kind; a description without a kind has none).
  const TimeStamp* GetTimeStamp() const { return RoleStamp(TimeStampRole::kPrimary); }
  // These getters give const pointers even on a description that can be changed, unlike the
  // getters of the same name in the kinds. Use the GetMutable forms below to write.
  const TimeStamp* GetDecodeTimeStamp() const { return RoleStamp(TimeStampRole::kDecode); }
  const TimeStamp* GetPresentationTimeStamp() const {
    return RoleStamp(TimeStampRole::kPresentation);
  }
  const TimeStamp* GetDuration() const { return RoleStamp(TimeStampRole::kDuration); }
  const TimeStamp* GetDTSorPTSorOther() const { return RoleStamp(TimeStampRole::kDTSorPTSorOther); }
  const TimeStamp* GetPTSorDTSorOther() const { return RoleStamp(TimeStampRole::kPTSorDTSorOther); }
  // The pointer leads into the kind, so it is lost when SetSampleType or DeleteSampleDesc replaces
  // or removes that kind. Test it for null first, since there may be no kind or no such role.
  TimeStamp* GetMutableTimeStamp() { return MutableRoleStamp(TimeStampRole::kPrimary); }
  TimeStamp* GetMutableDecodeTimeStamp() { return MutableRoleStamp(TimeStampRole::kDecode); }
  TimeStamp* GetMutablePresentationTimeStamp() {
    return MutableRoleStamp(TimeStampRole::kPresentation);
  }
  TimeStamp* GetMutableDuration() { return MutableRoleStamp(TimeStampRole::kDuration); }
  // For the two fallback roles the const and the changeable form share one name, and the constness
  // of the description decides which is used.
  TimeStamp* GetDTSorPTSorOther() { return MutableRoleStamp(TimeStampRole::kDTSorPTSorOther); }
  TimeStamp* GetPTSorDTSorOther() { return MutableRoleStamp(TimeStampRole::kPTSorDTSorOther); }
  // True as soon as there is a kind, because each kind has a primary stamp. It does not say that
  // the stamp is valid.
  bool HasTimeStamp() const { return GetTimeStamp() != nullptr; }
  // The same readers and setters as in the kinds, over this class's own RoleStamp. Without a kind
  // the readers answer false or the invalid value and the setters return false, so callers need no
  // test of HasSampleDesc() beforehand.
  ZVMAF_MEDIA_TIMESTAMP_ROLES_(TimeStampRole)
  // The decode and presentation stamps in milliseconds: the smaller (larger) of the valid
  // ones, the invalid value when neither is valid.
  int64_t GetEarliestTimeStampMS() const;
  // With decode at 2000 and presentation at 2080 this gives 2080 and the earliest 2000. If only
  // the presentation stamp is valid, both give 2080.
  int64_t GetLatestTimeStampMS() const;

  // This description's primary stamp minus the other's, in `timeBase`, under a
  // TimeStamp::DELTA_* qualifier; the invalid tick value when either has no kind.
  int64_t GetTimeStampDelta(const Desc& other, const TimeBase& timeBase, int32_t qualifier) const;
  int64_t GetTimeStampDelta(const Desc& other, int32_t numerator, int32_t denominator,
                            int32_t qualifier) const;
  // The same difference in fixed units. For stamps of 2 s here and 1.5 s in the other, the plain
  // difference is 500 in milliseconds, 500000 in microseconds, 500000000 in nanoseconds, 45000 at
  // 90 kHz and 90000 at 180 kHz. It is negative when the other stamp is the later one.
  int64_t GetTimeStampDeltaMS(const Desc& other, int32_t qualifier) const;
  int64_t GetTimeStampDeltaUS(const Desc& other, int32_t qualifier) const;
  int64_t GetTimeStampDeltaNS(const Desc& other, int32_t qualifier) const;
  int64_t GetTimeStampDelta90KHz(const Desc& other, int32_t qualifier) const;
  int64_t GetTimeStampDelta180KHz(const Desc& other, int32_t qualifier) const;

  // ---- Comparison (true: equal under the mask).
  static bool Compare(const Desc& lhs, const Desc& rhs, const CompareMask& mask);
  static bool Compare(const Desc* lhs, const Desc* rhs, const CompareMask& mask);
  static bool Compare(const Desc& lhs, const Desc* rhs, const CompareMask& mask);
  static bool Compare(const Desc* lhs, const Desc& rhs, const CompareMask& mask);
  // The only member form takes a pointer; with a reference use the static form that takes two
  // descriptions.
  bool Compare(const Desc* rhs, const CompareMask& mask) const;

  // Looks at the id alone and says nothing about the sample type or the kind.
  bool IsEqualProgramID(const ProgramID& programID) const { return programID_.IsEqual(programID); }
  bool IsEqualProgramID(const ProgramID* programID) const;
  bool IsEqualProgramID(const Desc& rhs) const;
  bool IsEqualProgramID(const Desc* rhs) const;
  bool IsEqualSampleType(const Desc& rhs) const;
  bool IsEqualSampleType(const Desc* rhs) const;
  bool IsEqualSampleTypeAndProgramID(const Desc& sampleDesc) const;
  bool IsEqualSampleTypeAndProgramID(const Desc* sampleDesc) const;
  bool IsEqualMediaType(const Desc& rhs) const;
  bool IsEqualMediaType(const Desc* rhs) const;
  // Streams of two programs can carry the same media type. The forms with ProgramID in their names
  // keep such streams apart, the plain ones treat them as equal.
  bool IsEqualProgramIDAndMediaType(const Desc& rhs) const;
  bool IsEqualProgramIDAndMediaType(const Desc* rhs) const;
  bool IsEqualMediaTypeSubType(const Desc& rhs) const;
  bool IsEqualMediaTypeSubType(const Desc* rhs) const;
  bool IsEqualProgramIDAndMediaTypeSubType(const Desc& rhs) const;
  bool IsEqualProgramIDAndMediaTypeSubType(const Desc* rhs) const;
  bool IsEqualMediaDesc(const Desc& rhs) const;
  bool IsEqualMediaDesc(const Desc* rhs) const;
  bool IsEqualProgramIDAndMediaDesc(const Desc& rhs) const;
  bool IsEqualProgramIDAndMediaDesc(const Desc* rhs) const;
  bool IsEqual(const Desc& rhs) const;
  bool IsEqual(const Desc* rhs) const;
  bool IsEqualAll(const Desc& rhs) const;
  bool IsEqualAll(const Desc* rhs) const;
  // The schema comparison of a message with this description.
  bool IsEqual(const proto::SampleDesc& sampleDesc) const;
  // Compares with a message directly, so the caller need not turn it into a second description
  // first.
  bool IsEqual(const proto::SampleDesc* sampleDesc) const;

  // ---- Messages and texts.
  bool ToProtobufMessage(proto::SampleDesc& pbMessage) const;
  // The way back is Set with a message. Look at the result before the message is sent or stored.
  bool ToProtobufMessage(proto::SampleDesc* pbMessage) const;
  void GetDebugString(std::string& out) const;
  std::string GetDebugString() const;

  // "<sample type>: <program id>" and, with a kind, the separator and the kind's report.
  void ToString(std::string& out, const ReportParams& params) const;
  std::string ToString(const ReportParams& params) const;
  std::string ToString() const;

  // The key text that tells streams apart; a null description gives the empty text.
  static void ToKeyString(std::string& out, const Desc* desc, uint32_t mode);
  // The same function with the first two arguments exchanged; their types differ, so either order
  // compiles and means the same.
  static void ToKeyString(const Desc* desc, std::string& out, uint32_t mode);
  static std::string ToKeyString(const Desc* desc, uint32_t mode);
  // The member forms pass this to the static ones, so there is a single place where key texts are
  // made. The empty text for a null description can arise only from the static forms.
  void ToKeyString(std::string& out, uint32_t mode) const { ToKeyString(out, this, mode); }
  std::string ToKeyString(uint32_t mode) const { return ToKeyString(this, mode); }

 private:
  // The typed step behind the copies: K is deduced from the argument, and the result is the kind
  // that the description owns and not the source.
  template <typename K>
  K* SetKindCopy(const K* source);
  // K cannot be deduced from K::Message, so callers have to name it, as in
  // SetKindFromMessage<AudioSampleDesc>(message).
  template <typename K>
  K* SetKindFromMessage(const typename K::Message* message);
  // Takes no argument, so here too K must be named.
  template <typename K>
  K* WipeToKind();
  // One worker for the partial copies. The level chooses how much is taken, and the text names the
  // function on whose behalf it runs.
  bool SetPartial(const Desc& source, int level, const char* function);

  // Hides the missing kind from the readers: a description without one has no roles, which looks
  // the same to them as a role that the kind lacks.
  const TimeStamp* RoleStamp(TimeStampRole role) const;
  TimeStamp* MutableRoleStamp(TimeStampRole role);
  // Changes only the words of the report when a reader is given a null pointer. The call fails in
  // both cases, with or without a kind.
  const char* NullTimeStampText() const { return HasSampleDesc() ? "timeStamp != NULL" : "dst != NULL"; }

  ProgramID programID_;
  // A null pointer is the unset state, and there is no separate type field that could disagree
  // with it. Replacing the pointer destroys the old kind and makes pointers into it invalid.
  std::unique_ptr<SampleDescBase> sampleDesc_;

 public:
  // Declared last, so it is set only after the program id and the kind pointer have been built.
  uint32_t magic_ = MAGIC;
};

// The four comparison levels of every kind: its type, its type and subtype, its media
// description (every field but time stamps; bit rates within 5 percent) and everything.
struct SampleDescCompareLevels {
  // Each level looks at all that the one before it does and adds more. The enumerators are reached
  // through the struct, which keeps their short names out of the namespace.
  enum Level : int { kType = 0, kTypeSubType = 1, kMediaDesc = 2, kAll = 3 };
};

// Only declared: there is no general mask, so a class outside the list of kinds has nothing to
// link to. K appears in the result alone and must be named, as in
// GetCompareMask<AudioSampleDesc>(level).
template <typename K>
const typename K::CompareMask& GetCompareMask(SampleDescCompareLevels::Level level);
#define ZVMAF_MEDIA_KIND_COMPARE_MASK_DECL_(K) \
  template <>                                  \
  const K##SampleDesc::CompareMask& GetCompareMask<K##SampleDesc>(SampleDescCompareLevels::Level level);
// The specialisations have to be declared before their first use, so that every source file refers
// to the same ones. The list makes one for each kind.
ZVMAF_MEDIA_SAMPLE_DESC_KINDS_(ZVMAF_MEDIA_KIND_COMPARE_MASK_DECL_)
#undef ZVMAF_MEDIA_KIND_COMPARE_MASK_DECL_

// What a comparison of two descriptions looks at: the program id's numbers, and with
// mediaDesc the sample types and the kinds under the mask of their class.
struct Sample::Desc::CompareMask {
  // The three numbers of the program id have separate switches, so a stream can be found again by
  // its PID alone although its program number has changed.
  bool programNumber;
  bool pid;
  bool pmtPid;
  // The main switch for the seven masks below. When it is off, neither the sample type nor the
  // kind counts, whatever those masks say.
  bool mediaDesc;
  // There is one mask per kind because the caller may not know which kind it will meet; only the
  // one for the class held is used. As in the single masks nothing has a default, so fill the
  // whole structure.
  AudioSampleDesc::CompareMask audio;
  DataSampleDesc::CompareMask data;
  ImageSampleDesc::CompareMask image;
  PictureSampleDesc::CompareMask picture;
  StreamSampleDesc::CompareMask stream;
  SubtitleSampleDesc::CompareMask subtitle;
  VideoSampleDesc::CompareMask video;
};

// The fixed description masks.
const Sample::Desc::CompareMask& GetProgramIDCompareMask();
// These functions give references to constant masks. For a variation copy one and change the copy,
// for example take the full mask and switch pid off.
const Sample::Desc::CompareMask& GetSampleTypeCompareMask();
const Sample::Desc::CompareMask& GetMediaTypeCompareMask();
const Sample::Desc::CompareMask& GetMediaTypeSubTypeCompareMask();
const Sample::Desc::CompareMask& GetMediaDescCompareMask();
const Sample::Desc::CompareMask& GetProgramIDMediaDescCompareMask();
const Sample::Desc::CompareMask& GetFullCompareMask();

// 0 for UNSET, 4 for a stream, 32 for audio, video, image, subtitle and data, 128 for a
// picture; any other sample type ends the process.
uint32_t GetSuggestedSampleBufferAlignment(int32_t sampleType);

// ---- Ordering of descriptions for maps: program number, PID, sample type, then the kind's
// type (pictures never order).
bool StdMapKeyCompare(const Sample::Desc& left, const Sample::Desc& right);
bool StdMapKeyCompareSame(const Sample::Desc* left, const Sample::Desc* right);
// Lets a std::map use descriptions as keys. Fields outside the order do not part keys: two audio
// descriptions with the same program number, PID and audio type but bit rates of 128000 and 256000
// share one entry. Two pictures with the same numbers share one as well. A change to the order
// must keep it strict, so that no key comes before itself.
struct SampleDescKeyCompare {
  bool operator()(const Sample::Desc& left, const Sample::Desc& right) const {
    return StdMapKeyCompare(left, right);
  }
};

// The free forms of the time-stamp deltas; the invalid tick value for a null description.
int64_t GetTimeStampDelta(const Sample::Desc* a, const Sample::Desc* b, const TimeBase& timeBase,
                          int32_t qualifier);
// These take pointers, so a missing neighbour, such as the one before the first sample, needs no
// test by the caller. The result still has to be checked against the invalid value before it is
// used in a sum.
int64_t GetTimeStampDelta(const Sample::Desc* a, const Sample::Desc* b, int32_t numerator,
                          int32_t denominator, int32_t qualifier);
int64_t GetTimeStampDeltaMS(const Sample::Desc* a, const Sample::Desc* b, int32_t qualifier);
int64_t GetTimeStampDeltaUS(const Sample::Desc* a, const Sample::Desc* b, int32_t qualifier);
int64_t GetTimeStampDeltaNS(const Sample::Desc* a, const Sample::Desc* b, int32_t qualifier);
int64_t GetTimeStampDelta90KHz(const Sample::Desc* a, const Sample::Desc* b, int32_t qualifier);
// As in the member forms, the name fixes the unit and the qualifier is handed along, so the same
// qualifier should be used for results that are compared with each other.
int64_t GetTimeStampDelta180KHz(const Sample::Desc* a, const Sample::Desc* b, int32_t qualifier);

// The container StreamType a URL or file name suggests, by its scheme and then the end of
// its path (letter case ignored); 0 when nothing matches.
int32_t GuessStreamTypeFromURL(const char* url);
int32_t GuessStreamTypeFromURL(const std::string& url);

// ---- AAC information of an audio description.
bool FillAACInfo(proto::AACInfo* info, int32_t audioType, int32_t audioSubType);
// Takes a whole sample where the function above takes the two type codes, for callers that have no
// audio description at hand. The result says whether the information could be given.
bool GetAACInfo(proto::AACInfo* info, const Sample& sample);

}  // namespace media
}  // namespace zvmaf

#undef ZVMAF_MEDIA_TIMESTAMP_ROLES_
#undef ZVMAF_MEDIA_TIMESTAMP_ROLE_SETTER_
#undef ZVMAF_MEDIA_TIMESTAMP_ROLE_READERS_
