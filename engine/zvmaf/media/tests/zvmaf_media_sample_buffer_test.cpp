// Payload ownership: who keeps the bytes alive when payloads are set, shared, re-ranged and
// released, and that every free callback runs exactly once, after the last reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace {

using zvmaf::Buffer;
using zvmaf::SharedPointer;
using zvmaf::Status;
using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
using zvmaf::media::SampleBase;
namespace proto = zvmaf::media::proto;

// Heap bytes whose free callback counts its calls and frees them on the first.
struct CountedBytes {
  // The bytes come from std::malloc because the callback returns them with std::free. The vector
  // is only a source and may go away after construction.
  explicit CountedBytes(std::vector<uint8_t> content) {
    data = static_cast<uint8_t*>(std::malloc(content.size()));
    std::memcpy(data, content.data(), content.size());
    size = content.size();
  }
  // The callback captures this, so the object has to outlive every sample that holds the callback.
  // The tests declare their CountedBytes before the samples for that reason: locals are destroyed
  // in reverse order, samples first.
  zvmaf::FreeCB FreeCB() {
    return [this] {
      ++frees;
      std::free(data);
    };
  }
  uint8_t* data;
  uint64_t size;
  int frees = 0;
};

// A weak reference does not extend the object's life, so expired() tells whether the last strong
// handle has gone.
std::weak_ptr<const SampleBase> Watch(const Sample& sample) { return std::weak_ptr<const SampleBase>(sample); }

// The sample object that keeps a sample buffer's bytes, null when none does.
const SampleBase* Keeper(const Sample& sampleBuffer) {
  // The local handle ends with the call, so the returned pointer holds nothing. It serves for
  // comparing identities while some other handle keeps the object alive.
  Sample keeper;
  return sampleBuffer.GetBufferManagerMediaSampleReference(keeper) ? keeper.Get() : nullptr;
}

TEST(SampleBufferOwnership, FreeCallbackRunsOnceWhenReplacedReleasedOrDestroyed) {
  CountedBytes first({1, 2, 3});
  CountedBytes second({4, 5});
  CountedBytes third({6});
  {
    MutableSample buffer;
    ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(buffer, first.data, first.size, first.FreeCB()));
    EXPECT_EQ(buffer.GetSampleBufferSize(), 3u);
    // Replacing the payload lets go of the old one at once: first is freed here, while the sample
    // itself lives on with second's bytes.
    ASSERT_EQ(buffer.SetSampleBuffer(second.data, second.size, second.FreeCB()), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(first.frees, 1);
    EXPECT_EQ(second.frees, 0);
    // A second handle to the same object. Resetting buffer therefore frees nothing, and second's
    // callback waits for the closing brace, where reader ends.
    const Sample reader(buffer);
    buffer.reset();
    EXPECT_EQ(second.frees, 0) << "a reader still holds the sample";
  }
  EXPECT_EQ(second.frees, 1);

  MutableSample released;
  ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(released, third.data, third.size, third.FreeCB()));
  // Releasing drops the payload while the sample object stays usable, so the callback runs here.
  // The reset further down then finds nothing left to free and the count stays at 1.
  EXPECT_EQ(released.ReleaseSampleBuffer(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(third.frees, 1);
  EXPECT_EQ(released.GetSampleBuffer(), nullptr);
  EXPECT_EQ(released.GetSampleBufferSize(), 0u);
  released.reset();
  EXPECT_EQ(third.frees, 1);
}

TEST(SampleBufferOwnership, ARangeOfAnEngineBufferKeepsTheBufferNotTheSample) {
  SharedPointer<Buffer> bytes;
  ASSERT_TRUE(Buffer::Malloc::Create(bytes, 8, 16, 0));
  // Exactly eight letters are copied; the literal's terminating zero would not fit in the
  // eight-byte buffer.
  std::memcpy(bytes->GetMutableBufferPtr(), "ABCDEFGH", 8);
  MutableSample whole;
  ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(whole, bytes));
  const auto wholeWatch = Watch(whole);
  const uint8_t* start = static_cast<const uint8_t*>(whole.GetSampleBuffer());
  // From here on start is valid only as long as a sample keeps the engine buffer.
  bytes.reset();

  MutableSample part;
  // Offset 2 and length 4 select "CDEF". The last argument names the sample through which the
  // owner of these bytes is found.
  ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(part, start + 2, 4, Sample(whole)));
  SharedPointer<Buffer> kept;
  ASSERT_TRUE(part.GetBufferManagerSharedBufferReference(kept));
  // The kept buffer begins at start, not at start + 2: the range holds on to the whole allocation
  // and merely points into it.
  EXPECT_EQ(kept->GetBufferPtr(), start);
  // The test's own reference has to go first, or the bytes could outlive whole through kept and
  // the last check would prove nothing.
  kept.reset();
  whole.reset();
  EXPECT_TRUE(wholeWatch.expired());
  EXPECT_EQ(std::memcmp(part.GetSampleBuffer(), "CDEF", 4), 0);
}

TEST(SampleBufferOwnership, WrappingKeepsTheDeepestOwnerSoChainsDoNotGrow) {
  CountedBytes payload({9, 8, 7, 6});
  MutableSample media;
  ASSERT_TRUE(media.NewMediaSample(proto::SAMPLE_TYPE_DATA_CES));
  ASSERT_EQ(media.SetSampleBuffer(payload.data, payload.size, payload.FreeCB()), zvmaf::STATUS_SUCCESS);
  // store is the sample buffer inside the media sample, the object both wraps are expected to name
  // as their keeper.
  Sample store;
  ASSERT_TRUE(media.GetSampleBufferReference(store));
  const auto mediaWatch = Watch(media);

  // A wrap of the media sample's payload keeps its sample buffer, not the media sample; a
  // wrap of the wrap keeps that same sample buffer.
  MutableSample first;
  ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(first, Sample(media)));
  MutableSample second;
  // Offset 1 and length 2 give {8, 7}, which is why the first byte read through second is 8
  // further down.
  ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(second, payload.data + 1, 2, Sample(first)));
  EXPECT_EQ(Keeper(first), store.Get());
  EXPECT_EQ(Keeper(second), store.Get());
  // The Keeper comparisons need store, so it is dropped only after them. Once media is gone too,
  // the wraps alone hold the sample buffer.
  store.reset();
  media.reset();
  EXPECT_TRUE(mediaWatch.expired());
  // second was made from first but does not depend on it: with first gone the bytes are still
  // there, and only the reset of second frees them.
  first.reset();
  EXPECT_EQ(payload.frees, 0);
  EXPECT_EQ(static_cast<const uint8_t*>(second.GetSampleBuffer())[0], 8);
  second.reset();
  EXPECT_EQ(payload.frees, 1);
}

// Re-ranging a payload onto its own sample must neither keep the sample alive through
// itself nor release (and free) the bytes it is about to point into.
TEST(SampleBufferOwnership, ReRangingOntoItselfKeepsTheCurrentOwner) {
  // The payload sits either directly in a sample buffer or in the sample buffer owned by a media
  // sample, and both layouts must pass the same checks.
  for (const bool viaMediaSample : {false, true}) {
    SCOPED_TRACE(viaMediaSample ? "media sample" : "sample buffer");
    CountedBytes payload({1, 2, 3, 4, 5});
    MutableSample sample;
    if (viaMediaSample) {
      ASSERT_TRUE(sample.NewMediaSample(proto::SAMPLE_TYPE_DATA_CES));
      ASSERT_EQ(sample.SetSampleBuffer(payload.data, payload.size, payload.FreeCB()), zvmaf::STATUS_SUCCESS);
    } else {
      ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(sample, payload.data, payload.size, payload.FreeCB()));
    }
    // Offset 1 and length 3 narrow {1, 2, 3, 4, 5} to {2, 3, 4}. The owner passed is a temporary
    // handle to the very sample being changed.
    ASSERT_EQ(sample.SetSampleBuffer(payload.data + 1, 3, Sample(sample)), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(payload.frees, 0);
    EXPECT_EQ(sample.GetSampleBufferSize(), 3u);
    EXPECT_EQ(static_cast<const uint8_t*>(sample.GetSampleBuffer())[0], 2);
    // The source form onto itself takes the same path.
    ASSERT_EQ(sample.SetSampleBuffer(Sample(sample)), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(payload.frees, 0);
    // If the sample had stored a reference to itself, the reset would leave its count above zero,
    // the watch would not expire and frees would stay 0.
    const auto watch = Watch(sample);
    sample.reset();
    EXPECT_TRUE(watch.expired()) << "the sample kept itself alive";
    EXPECT_EQ(payload.frees, 1);
  }
}

TEST(SampleBufferOwnership, AnOwnerWithoutObjectIsRefusedAndChangesNothing) {
  CountedBytes payload({1, 2});
  MutableSample sample;
  ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(sample, payload.data, payload.size, payload.FreeCB()));
  const uint8_t other[2] = {};
  // GoogleTest allows one stderr capture at a time, so each checked call has its own pair of
  // capture and read.
  testing::internal::CaptureStderr();
  EXPECT_EQ(sample.SetSampleBuffer(other, 2, Sample()), zvmaf::STATUS_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("No Referenece.\n"), std::string::npos);
  EXPECT_EQ(sample.GetSampleBuffer(), payload.data);
  EXPECT_EQ(payload.frees, 0);

  // made starts as a second handle to sample, so the failed creation is seen to empty a handle
  // that held something. sample keeps its payload for the step below.
  MutableSample made(sample);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(zvmaf::media::CreateSampleBuffer(made, other, 2, Sample()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error 'ERROR' Setting Sample Buffer.\n"), std::string::npos);
  EXPECT_FALSE(made.HasObject());

  // An empty Buffer handle is reported, leaves no payload and still answers 0.
  testing::internal::CaptureStderr();
  // Success here does not mean that a payload is present: the old one is let go, its callback
  // runs, and the pointer becomes null.
  EXPECT_EQ(sample.SetSampleBuffer(SharedPointer<Buffer>()), zvmaf::STATUS_SUCCESS);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Buffer Handle is NULL.\n"), std::string::npos);
  EXPECT_EQ(sample.GetSampleBuffer(), nullptr);
  EXPECT_EQ(payload.frees, 1);
}

TEST(SampleBufferAllocation, AlignmentIsRaisedToTheSampleTypesSuggestion) {
  struct Case {
    proto::SampleType type;  // UNSET: a sample buffer without description
    uint64_t asked;
    uint64_t expected;
  };
  // The result is the larger of the request and the type's suggestion: a picture asked for at 16
  // gets 128 and a video 32, while a muxed stream and a bare sample buffer stay at 16.
  for (const Case& c : {Case{proto::SAMPLE_TYPE_PICTURE, 16, 128}, Case{proto::SAMPLE_TYPE_VIDEO_CES, 16, 32},
                        Case{proto::SAMPLE_TYPE_MUXED_STREAM, 16, 16}, Case{proto::SAMPLE_TYPE_UNSET, 16, 16}}) {
    MutableSample sample;
    if (c.type == proto::SAMPLE_TYPE_UNSET) {
      ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(sample));
    } else {
      ASSERT_TRUE(sample.NewMediaSample(c.type));
    }
    // With a null source the call only reserves the 100 bytes and copies nothing.
    ASSERT_EQ(sample.AllocateSampleBuffer(nullptr, 100, c.asked, 8), zvmaf::STATUS_SUCCESS);
    Sample store;
    ASSERT_TRUE(sample.GetSampleBufferReference(store));
    SharedPointer<Buffer> buffer;
    ASSERT_TRUE(store.GetBufferManagerSharedBufferReference(buffer));
    EXPECT_EQ(buffer->GetAlignment(), c.expected) << c.type;
    EXPECT_EQ(sample.GetSampleBufferSize(), 100u);
  }

  // The copying form copies exactly the given bytes into the new buffer.
  const uint8_t source[3] = {7, 8, 9};
  MutableSample copy;
  ASSERT_TRUE(zvmaf::media::CreateSampleBuffer(copy, source, 3, 0, 32));
  // A different address shows that the bytes were copied, so source need not outlive the sample.
  EXPECT_NE(copy.GetSampleBuffer(), source);
  EXPECT_EQ(std::memcmp(copy.GetSampleBuffer(), source, 3), 0);

  // No memory: the payload forms fail and leave the handle empty.
  MutableSample huge;
  // Half the 64-bit range is about 9.2e18 bytes, a request that no allocator can serve.
  EXPECT_FALSE(zvmaf::media::CreateSampleBuffer(huge, UINT64_MAX / 2, 0, 0));
  EXPECT_FALSE(huge.HasObject());
  EXPECT_FALSE(huge.NewMediaSample(proto::SAMPLE_TYPE_VIDEO_CES, UINT64_MAX / 2, 0, 0));
  EXPECT_EQ(huge.GetType(), 0u);
}

TEST(SampleBufferAllocation, PayloadOperationsOnEmptyAndTableSamples) {
  MutableSample empty;
  uint8_t bytes[1] = {};
  // The two status codes tell the cases apart: an empty handle has no object to work on, while the
  // PAT below has one whose kind takes no payload.
  EXPECT_EQ(empty.AllocateSampleBuffer(4, 0, 0), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(empty.SetSampleBuffer(bytes, 1, zvmaf::MakeNULLFreeCB()), zvmaf::STATUS_INVALID_PARAMETERS);
  MutableSample pat;
  ASSERT_TRUE(Sample::CreatePAT(pat));
  EXPECT_EQ(pat.AllocateSampleBuffer(4, 0, 0), zvmaf::STATUS_OPERATION_NOT_PERMITTED);
  EXPECT_EQ(pat.SetSampleBuffer(MutableSample(pat)), zvmaf::STATUS_OPERATION_NOT_PERMITTED);
}

TEST(SampleBufferAllocation, WritingThroughOneHandleChangesEverySharer) {
  MutableSample owner;
  ASSERT_TRUE(owner.NewMediaSample(proto::SAMPLE_TYPE_DATA_CES, 4, 0, 0));
  // Clearing the bytes first gives byte 3 a known value, so the 0x5A read at the end can only come
  // from the write through sharer.
  std::memset(owner.GetMutableSampleBuffer(), 0, 4);
  MutableSample sharer;
  ASSERT_TRUE(sharer.NewFrom(Sample(owner)));
  // Nothing is copied on write. Code that needs bytes of its own has to make a real copy before it
  // changes them.
  static_cast<uint8_t*>(sharer.GetMutableSampleBuffer())[3] = 0x5A;
  EXPECT_EQ(static_cast<const uint8_t*>(owner.GetSampleBuffer())[3], 0x5A);
}

}  // namespace
