// The audio processor interface's records, the interleaving copy and the alignment tests.
#include "zvmaf/media/zvmaf_media_audio_processor.h"

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

// Holds the parts of the audio processor interface that do not depend on an implementation: the
// integrity checks of its parameter record, the LPCM sample copy and the alignment tests. The pure
// virtual destructor still needs this body, because each derived destructor calls it.
AudioProcessor::~AudioProcessor() = default;

AudioProcessor::InitParams::~InitParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Clearing the mark makes a second destruction or a later ConstructorInit fail the check.
  magic_ = 0;
}

void AudioProcessor::InitParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

Status AudioProcessor::InterleaveSamples(MutableSample& output, const Sample& input, uint64_t align,
                                         uint64_t padd) {
  Status result = STATUS_UNSUPPORTED_MEDIA_TYPE;
  const Sample source(input);
  const AudioSampleDesc* audio = source.GetAudioSampleDesc();
  // The null test must precede the format tests, which read through the pointer.
  if (source.GetSampleType() == proto::SAMPLE_TYPE_AUDIO_CES && audio != nullptr &&
      audio->GetAudioType() == proto::AUDIO_TYPE_LPCM &&
      AudioSampleDesc::GetBytesPerSample(audio->GetSampleFormat()) > 0) {
    if (!output.NewMediaSample(source)) {
      result = STATUS_ERROR;
      ZVMAF_ERROR_PRINTF_IN("InterleaveSamples", "Creating Media Sample.\n");
    } else {
      ZVMAF_ERROR_PRINTF_IN("InterleaveSamples", "FIXME: ReImplement This.\n");
      result = output.AllocateSampleBuffer(source.GetSampleBuffer(), source.GetSampleBufferSize(), align, padd);
      if (result == STATUS_SUCCESS) return STATUS_SUCCESS;
      ZVMAF_ERROR_PRINTF_IN("InterleaveSamples", "Creating Allocating Audio Buffer.\n");
    }
  }
  // Every failure path ends here, so the caller never sees a half-built sample.
  output.reset();
  return result;
}

bool IsPointerAligned(const void* pointer, uint64_t alignment) {
  // The cast to uint64_t selects the unsigned overload exactly, whatever type uintptr_t is on the
  // platform.
  return IsValueAligned(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)), alignment);
}

bool IsValueAligned(int64_t value, uint64_t alignment) {
  if (value == 0 || alignment < 2) return true;
  // Negating in unsigned arithmetic also handles the smallest int64_t, whose magnitude no int64_t
  // can hold. For -8 and alignment 4, the magnitude 8 leaves no remainder.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return magnitude % alignment == 0;
}

bool IsValueAligned(uint64_t value, uint64_t alignment) {
  // Testing the alignment first keeps zero away from the modulo. Alignments need not be powers of
  // two.
  return value == 0 || alignment < 2 || value % alignment == 0;
}

}  // namespace media
}  // namespace zvmaf
