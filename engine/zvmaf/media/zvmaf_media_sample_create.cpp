// Creation and copying of media samples: the NewMediaSample family and its description-
// returning companions, CreateFrom a kind code or another sample, NewFrom and CopyFrom.
#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_sample_impl.h"

namespace zvmaf {
namespace media {

namespace {

// Builds samples into a handle in steps: a fresh media sample first, then its description, then
// its payload. A description, buffer or source sample passed in may live inside the object being
// replaced, so it is copied or held by a second reference before the old object goes. CreateBare
// starts the media-sample path; CreateWithDesc, CreateCopy and the kind templates build on it, and
// WithPayload joins the payload step to the others and empties the handle if either fails.
// CreateFrom and CopyFrom sit on top and pick a creator by the sample's type code.
[[noreturn]] void UnsupportedType(const char* name) {
  ZVMAF_ERROR_PRINTF_IN("CreateFrom", "FATAL ERROR: FIX ME! Unsupported MediaSampleType '%s'.\n", name);
  ZVMAF_ERROR_PRINTF("ABORTING.\n");
  DebugStackTraceToStdErrAndAbort("ABORTING");
}

// The one place where media-sample objects are made.
bool CreateBare(MutableSample& newObject) {
  SampleBase::PIMPL::MediaSample* newMediaSample = CreateMediaSampleObject(newObject);
  // The handle and the object must see one and the same description, because the later steps write
  // through newObject.GetSampleDesc(). A mismatch stops at these asserts and is not reported
  // through the return value, which is true whenever the end is reached.
  ZVMAF_ASSERT(newObject.GetSampleDesc() != NULL);
  ZVMAF_ASSERT(newMediaSample->GetSampleDesc() == newObject.GetSampleDesc());
  return true;
}

// The description is copied before the new object is made: it may be the old object's.
bool CreateWithDesc(MutableSample& newObject, const Sample::Desc& sampleDesc) {
  const Sample::Desc copy(sampleDesc);
  // From here on the old object may be gone and sampleDesc with it, so the code below reads only
  // the copy.
  if (!CreateBare(newObject)) return false;
  ZVMAF_ASSERT(newObject.GetSampleDesc() != NULL);
  if (!newObject.GetSampleDesc()->Set(copy)) {
    ZVMAF_ERROR_PRINTF_IN("Create", "Setting Sample Description.\n");
    // The new sample stays in the handle here. The forms with a payload step empty it through
    // WithPayload, while the plain description forms just return false.
    return false;
  }
  return true;
}

// The media-sample copy: own description and metadata, the payload shared.
bool CreateCopy(MutableSample& newObject, const Sample& source) {
  // A second handle on the source keeps its object alive when newObject and source are the same
  // handle and CreateBare replaces what that handle holds.
  const Sample sourceReference(source);
  if (!CreateBare(newObject)) return false;
  ZVMAF_ASSERT(newObject.GetSampleDesc() != NULL);
  bool result = true;
  if (const Sample::Desc* sourceDesc = sourceReference.GetSampleDesc()) {
    if (!newObject.GetSampleDesc()->Set(sourceDesc)) {
      ZVMAF_ERROR_PRINTF_IN("Create", "Setting Sample Description.\n");
      // A failed step is noted and the copy goes on with the rest. CreateFrom empties the handle
      // when it sees the false result, while NewMediaSample(const Sample&) leaves the partial
      // sample in place.
      result = false;
    }
  }
  Sample sampleBuffer;
  // A source without a payload skips this block, which does not count as a failure.
  if (sourceReference.GetSampleBufferReference(sampleBuffer)) {
    if (newObject.SetSampleBuffer(sampleBuffer) != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("Create", "Setting Sample Buffer.\n");
      result = false;
    }
  }
  if (sourceReference.HasMetaData()) newObject.CopyMetaDataFrom(sourceReference);
  return result;
}

// Runs a payload step after a description step; either failing empties the handle.
template <typename Payload>
bool WithPayload(MutableSample& newObject, bool described, Payload payload) {
  // The description step has already run by now, since it is an argument of the call. When it
  // failed, the test stops before payload(), so nothing is allocated for a sample that is about to
  // be dropped.
  if (!described || payload() != STATUS_SUCCESS) {
    newObject.reset();
    return false;
  }
  return true;
}

}  // namespace

bool MutableSample::NewMediaSample() { return CreateBare(*this); }

bool MutableSample::NewMediaSample(proto::SampleType sampleType) {
  if (!CreateBare(*this)) return false;
  // If the type is refused, the result is false but the new sample stays in the handle. The
  // callers that want an empty handle on failure, WithPayload and NewKind, reset it themselves.
  return SetSampleType(sampleType);
}

bool MutableSample::NewMediaSample(proto::SampleType sampleType, const SharedPointer<Buffer>& buffer) {
  // The argument may be a reference to the pointer inside the old sample. This extra reference
  // keeps the buffer alive until SetSampleBuffer takes it.
  const SharedPointer<Buffer> kept(buffer);
  return WithPayload(*this, NewMediaSample(sampleType), [&] { return SetSampleBuffer(kept); });
}

// The lambda may capture the arguments by reference because WithPayload runs it before it returns.
bool MutableSample::NewMediaSample(proto::SampleType sampleType, uint64_t size, uint64_t align, uint64_t padding) {
  return WithPayload(*this, NewMediaSample(sampleType),
                     [&] { return AllocateSampleBuffer(size, align, padding); });
}

bool MutableSample::NewMediaSample(proto::SampleType sampleType, const void* data, uint64_t size, uint64_t align,
                                   uint64_t padding) {
  return WithPayload(*this, NewMediaSample(sampleType),
                     [&] { return AllocateSampleBuffer(data, size, align, padding); });
}

bool MutableSample::NewMediaSample(const Sample::Desc& sampleDesc) { return CreateWithDesc(*this, sampleDesc); }

bool MutableSample::NewMediaSample(const Sample::Desc* sampleDesc) {
  // A null description is a valid request and not an error: the sample keeps the description it
  // was created with.
  return sampleDesc == nullptr ? CreateBare(*this) : CreateWithDesc(*this, *sampleDesc);
}

bool MutableSample::NewMediaSample(const Sample::Desc& sampleDesc, const SharedPointer<Buffer>& buffer) {
  const SharedPointer<Buffer> kept(buffer);
  return WithPayload(*this, CreateWithDesc(*this, sampleDesc), [&] { return SetSampleBuffer(kept); });
}

bool MutableSample::NewMediaSample(const Sample::Desc& sampleDesc, uint64_t size, uint64_t align,
                                   uint64_t padding) {
  return WithPayload(*this, CreateWithDesc(*this, sampleDesc),
                     [&] { return AllocateSampleBuffer(size, align, padding); });
}

bool MutableSample::NewMediaSample(const Sample::Desc& sampleDesc, const void* data, uint64_t size,
                                   uint64_t align, uint64_t padding) {
  return WithPayload(*this, CreateWithDesc(*this, sampleDesc),
                     [&] { return AllocateSampleBuffer(data, size, align, padding); });
}

bool MutableSample::NewMediaSample(const proto::SampleDesc& sampleDesc) {
  const proto::SampleDesc copy(sampleDesc);
  if (!CreateBare(*this)) return false;
  ZVMAF_ASSERT(GetSampleDesc() != NULL);
  // A message that cannot be applied leaves the description cleared; the sample stays.
  GetSampleDesc()->Set(copy);
  // So true means that a sample exists, not that the message was accepted.
  return true;
}

bool MutableSample::NewMediaSample(const Sample& source) { return CreateCopy(*this, source); }

// ---- The companions that answer the new description.

#define ZVMAF_MEDIA_NEW_DESC_(params, args)                  \
  Sample::Desc* MutableSample::NewMediaSampleDesc params {   \
    return NewMediaSample args ? GetSampleDesc() : nullptr;  \
  }
// Each use pairs a parameter list with the arguments that forward it to the matching
// NewMediaSample overload. The pointer belongs to the sample in the handle and must not outlive
// it. Null means the creator returned false, yet the handle may still hold a sample, as it does
// when the type-only form is refused its type.
ZVMAF_MEDIA_NEW_DESC_((), ())
ZVMAF_MEDIA_NEW_DESC_((proto::SampleType sampleType), (sampleType))
ZVMAF_MEDIA_NEW_DESC_((proto::SampleType sampleType, const SharedPointer<Buffer>& buffer), (sampleType, buffer))
ZVMAF_MEDIA_NEW_DESC_((const Sample::Desc& sampleDesc), (sampleDesc))
ZVMAF_MEDIA_NEW_DESC_((const Sample::Desc* sampleDesc), (sampleDesc))
ZVMAF_MEDIA_NEW_DESC_((const Sample::Desc& sampleDesc, const SharedPointer<Buffer>& buffer), (sampleDesc, buffer))
ZVMAF_MEDIA_NEW_DESC_((const proto::SampleDesc& sampleDesc), (sampleDesc))
ZVMAF_MEDIA_NEW_DESC_((const Sample& source), (source))
#undef ZVMAF_MEDIA_NEW_DESC_

// ---- The kind forms.

namespace {

template <typename K>
K* NewKind(MutableSample& newObject, const ProgramID* programID, const K& sampleDesc) {
  // Both may belong to the object the handle lets go of.
  const K copy(sampleDesc);
  // The pointer, not this copy, decides further down whether an ID is set; without a pointer the
  // default value here goes unused.
  const ProgramID programIDCopy = programID != nullptr ? *programID : ProgramID();
  if (!newObject.NewMediaSample(copy.GetSampleType())) {
    newObject.reset();
    return nullptr;
  }
  Sample::Desc* desc = newObject.GetSampleDesc();
  // The pointer handed back refers to the kind stored in the new sample's description, since the
  // local copy dies on return.
  K* kind = desc != nullptr ? desc->SetSampleDesc(&copy) : nullptr;
  if (kind == nullptr) {
    newObject.reset();
    return nullptr;
  }
  if (programID != nullptr) desc->SetProgramID(programIDCopy);
  return kind;
}

template <typename K, typename M>
K* NewKindFromMessage(MutableSample& newObject, const proto::ProgramID* programID, const M* message,
                      bool keepOnFailure) {
  // The result can be ignored, because this form ends in CreateBare, which has no false return.
  newObject.NewMediaSample();
  Sample::Desc* sDesc = newObject.GetSampleDesc();
  ZVMAF_ASSERT(sDesc != NULL);
  K* kind = programID != nullptr ? sDesc->SetSampleDesc(programID, message) : sDesc->SetSampleDesc(message);
  // The callers below pass true for keepOnFailure, so a message that cannot be applied gives null
  // while the new sample stays in the handle. NewKind, in contrast, empties the handle when it
  // fails.
  if (kind == nullptr && !keepOnFailure) newObject.reset();
  return kind;
}

}  // namespace

// The paste turns Audio into AudioSampleDesc and proto::AudioSampleDesc. Each kind gets eight
// overloads, four that return bool and four that return the kind's pointer, with and without a
// program ID.
#define ZVMAF_MEDIA_SAMPLE_KIND_CREATOR_DEFS_(K)                                                  \
  bool MutableSample::NewMediaSample(const K##SampleDesc& sampleDesc) {                           \
    return NewKind(*this, nullptr, sampleDesc) != nullptr;                                        \
  }                                                                                               \
  bool MutableSample::NewMediaSample(const ProgramID& programID, const K##SampleDesc& sampleDesc) { \
    return NewKind(*this, &programID, sampleDesc) != nullptr;                                     \
  }                                                                                               \
  bool MutableSample::NewMediaSample(const proto::K##SampleDesc* sampleDesc) {                    \
    return NewKindFromMessage<K##SampleDesc>(*this, nullptr, sampleDesc, true) != nullptr;        \
  }                                                                                               \
  bool MutableSample::NewMediaSample(const proto::ProgramID* programID,                           \
                                     const proto::K##SampleDesc* sampleDesc) {                    \
    return NewKindFromMessage<K##SampleDesc>(*this, programID, sampleDesc, true) != nullptr;      \
  }                                                                                               \
  K##SampleDesc* MutableSample::NewMediaSampleDesc(const K##SampleDesc& sampleDesc) {             \
    return NewKind(*this, nullptr, sampleDesc);                                                   \
  }                                                                                               \
  K##SampleDesc* MutableSample::NewMediaSampleDesc(const ProgramID& programID,                    \
                                                   const K##SampleDesc& sampleDesc) {             \
    return NewKind(*this, &programID, sampleDesc);                                                \
  }                                                                                               \
  K##SampleDesc* MutableSample::NewMediaSampleDesc(const proto::K##SampleDesc* sampleDesc) {      \
    return NewKindFromMessage<K##SampleDesc>(*this, nullptr, sampleDesc, true);                   \
  }                                                                                               \
  K##SampleDesc* MutableSample::NewMediaSampleDesc(const proto::ProgramID* programID,             \
                                                   const proto::K##SampleDesc* sampleDesc) {      \
    return NewKindFromMessage<K##SampleDesc>(*this, programID, sampleDesc, true);                 \
  }
ZVMAF_MEDIA_SAMPLE_DESC_KINDS_(ZVMAF_MEDIA_SAMPLE_KIND_CREATOR_DEFS_)
#undef ZVMAF_MEDIA_SAMPLE_KIND_CREATOR_DEFS_

// ---- Generic forms.

bool MutableSample::CreateFrom(uint32_t type) {
  switch (type) {
    // Nothing is made and the handle keeps what it held, whereas the form that takes a sample
    // resets the handle first.
    case Sample::TYPE_UNSET: return true;
    case Sample::TYPE_SAMPLE_BUFFER: return ::zvmaf::media::CreateSampleBuffer(*this);
    case Sample::TYPE_PAT: return Sample::CreatePAT(*this);
    case Sample::TYPE_PMT: return Sample::CreatePMT(*this);
    case Sample::TYPE_MEDIA_SAMPLE: return CreateBare(*this);
    default:
      ZVMAF_ERROR_PRINTF_IN("CreateFrom", "FATAL ERROR: FIX ME! Unsupported MediaSampleType '%ld'.\n",
                            static_cast<long>(type));
      ZVMAF_ERROR_PRINTF("ABORTING.\n");
      DebugStackTraceToStdErrAndAbort("ABORTING");
  }
}

bool MutableSample::CreateFrom(const Sample& source) {
  const Sample sourceReference(source);
  // The reference above has to be taken before this reset, since source may be this very handle.
  reset();
  bool created = false;
  switch (sourceReference.GetType()) {
    case Sample::TYPE_UNSET:
      return true;
    case Sample::TYPE_SAMPLE_BUFFER:
      created = ::zvmaf::media::CreateSampleBuffer(*this, sourceReference);
      break;
    case Sample::TYPE_PAT: {
      const PAT* pat = sourceReference.GetPAT();
      // A sample that reports this type must have its table; the assert guards the dereference
      // that follows.
      ZVMAF_ASSERT(pat != NULL);
      created = NewPAT(*pat);
      break;
    }
    case Sample::TYPE_PMT: {
      const PMT* pmt = sourceReference.GetPMT();
      ZVMAF_ASSERT(pmt != NULL);
      created = NewPMT(*pmt);
      break;
    }
    case Sample::TYPE_MEDIA_SAMPLE:
      created = CreateCopy(*this, sourceReference);
      break;
    default:
      UnsupportedType(sourceReference.GetTypeName());
  }
  // CreateCopy can fail with a half-filled sample in the handle. The reset makes false mean an
  // empty handle for every type handled here.
  if (!created) {
    reset();
    return false;
  }
  // NewPAT and NewPMT are given just the table, so the metadata has to be carried over separately.
  CopyMetaDataFrom(sourceReference);
  return true;
}

bool MutableSample::CopyFrom(const Sample& source) {
  const Sample sourceReference(source);
  // The copy is built in a local handle, so both failure returns leave this handle with its old
  // content. The assignment at the end is the one step that changes it.
  MutableSample made;
  if (!made.CreateFrom(sourceReference)) return false;
  // A handle that held a payload gets bytes of its own: a private copy of the source's.
  const bool heldPayload = GetSampleBuffer() != nullptr || GetSampleBufferSize() > 0;
  // PAT and PMT samples are left out, so copying one of them into a handle that held a payload
  // allocates nothing.
  const bool canHoldPayload = made.IsMediaSample() || made.IsSampleBuffer();
  if (heldPayload && canHoldPayload && sourceReference.GetSampleBufferSize() > 0) {
    // CreateFrom left made sharing the source's buffer, and this call gives it a new one filled
    // from the same bytes. When the handle held no payload before, or the source has zero bytes,
    // this is skipped and the result of CreateFrom stands.
    if (made.AllocateSampleBuffer(sourceReference.GetSampleBuffer(), sourceReference.GetSampleBufferSize(), 0,
                                  32) != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF_IN("CopyFrom", "Allocating Sample Buffer.\n");
      return false;
    }
  }
  *this = made;
  return true;
}

}  // namespace media
}  // namespace zvmaf
