/*
 * Turns the bytes of a descriptor loop into a list of tag, length and payload records and back
 * again. Both Parse forms end in one bounded walk, and the public encoders all end in one EnCode
 * helper, differing only in the tag set and in which side of the test they keep. A record cut
 * short by Parse keeps its original length byte, and that mismatch is what makes EnCode leave it
 * out later.
 */
#include "zvmaf/media/zvmaf_media_mpeg_pedesc.h"

#include <bitset>
#include <cstdio>
#include <utility>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace media {

namespace {

using TagSet = std::bitset<256>;

// A null pointer gives the empty set whatever the count. Excluding the empty set writes every tag,
// while including it writes none.
TagSet ToTagSet(const uint8_t* tags, size_t count) {
  TagSet set;
  if (tags == nullptr) return set;
  for (size_t i = 0; i < count; ++i) set.set(tags[i]);
  return set;
}

TagSet ToTagSet(const MPEGPEDesc::TagList& tags) {
  TagSet set;
  for (uint8_t tag : tags) set.set(tag);
  return set;
}

// Appends every descriptor whose tag `wanted` selects. `function` names the caller in the
// report of a descriptor whose length byte does not match its payload.
bool EnCode(std::string& loop, const MPEGPEDesc::List& descs, const TagSet& tags, bool wanted,
            const char* function) {
  loop.clear();
  bool result = true;
  for (const MPEGPEDesc& desc : descs) {
    // One test serves both directions. With 0x0A in the set, a 0x0A descriptor is skipped when
    // wanted is false and is the one written when wanted is true.
    if (tags.test(desc.tag_) != wanted) continue;
    // Writing a length that disagrees with the payload would shift every later descriptor for a
    // reader. Code that changes payload_ must therefore update length_ too, and a payload above
    // 255 bytes can never match.
    if (desc.length_ != desc.payload_.size()) {
      ZVMAF_ERROR_PRINTF_IN(function, "Tag:0x%u Descriptor Size Does not Match Data Length. Skipping it.\n",
                            static_cast<unsigned>(desc.tag_));
      // The remaining descriptors are still written, so a false result comes with a well-formed
      // but incomplete loop.
      result = false;
      continue;
    }
    loop.push_back(static_cast<char>(desc.tag_));
    loop.push_back(static_cast<char>(desc.length_));
    loop.append(desc.payload_);
  }
  return result;
}

}  // namespace

MPEGPEDesc::MPEGPEDesc(uint8_t tag, uint8_t length, std::string payload)
    : tag_(tag), length_(length), payload_(std::move(payload)) {
  ConstructorInit();
}

MPEGPEDesc::~MPEGPEDesc() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void MPEGPEDesc::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

bool MPEGPEDesc::Parse(List& descs, const void* data, size_t size) {
  descs.clear();
  if (size == 0) return true;
  if (data == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t position = 0;
  bool result = true;
  // position never passes size, so the unsigned subtraction cannot wrap.
  while (size - position >= 2) {
    const uint8_t tag = bytes[position];
    const uint8_t length = bytes[position + 1];
    position += 2;
    const size_t remaining = size - position;
    // For the bytes 0A 04 65 6E the length is 4 but 2 bytes remain, so taken is 2, the payload is
    // those two bytes and the result is false.
    const size_t taken = remaining < length ? remaining : length;
    descs.emplace_back(tag, length,
                       std::string(reinterpret_cast<const char*>(bytes + position), taken));
    position += taken;
    if (taken < length) result = false;
  }
  // A lone trailing byte cannot start a descriptor.
  if (size - position == 1) return false;
  return result;
}

bool MPEGPEDesc::Parse(List& descs, const std::string& loop) {
  return Parse(descs, loop.data(), loop.size());
}

bool MPEGPEDesc::EnCodeExclude(std::string& loop, const List& descs, const TagList& excluded) {
  return EnCode(loop, descs, ToTagSet(excluded), false, "EnCodeExclude");
}

bool MPEGPEDesc::EnCodeExclude(std::string& loop, const List& descs, const uint8_t* excluded,
                               size_t count) {
  return EnCode(loop, descs, ToTagSet(excluded, count), false, "EnCodeExclude");
}

bool MPEGPEDesc::EnCodeExclude(std::string& loop, const List& descs) {
  return EnCode(loop, descs, TagSet(), false, "EnCodeExclude");
}

bool MPEGPEDesc::EnCodeInclude(std::string& loop, const List& descs, const TagList& kept) {
  return EnCode(loop, descs, ToTagSet(kept), true, "EnCodeInclude");
}

bool MPEGPEDesc::EnCodeInclude(std::string& loop, const List& descs, const uint8_t* kept,
                               size_t count) {
  return EnCode(loop, descs, ToTagSet(kept, count), true, "EnCodeInclude");
}

}  // namespace media
}  // namespace zvmaf
