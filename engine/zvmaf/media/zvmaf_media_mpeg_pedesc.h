// zvmaf::media::MPEGPEDesc: one descriptor of an MPEG-2 systems descriptor loop (an 8-bit
// tag, an 8-bit length, that many payload bytes), as the streams and programs of a PMT carry
// them. Parse splits a loop into its descriptors; the encoders write a list back into a
// loop, leaving out chosen tags or keeping only chosen ones. The program tables parse their
// streams' loops with it and the router rewrites loops with it.
//
// A loop comes from the network: Parse never reads beyond the size it is given, and a
// descriptor cut short by the end of the loop keeps only the bytes that were there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace zvmaf {
namespace media {

class MPEGPEDesc {
 public:
  static constexpr uint32_t MAGIC = 'EDSC';

  using List = std::list<MPEGPEDesc>;
  using TagList = std::list<uint8_t>;

  MPEGPEDesc() { ConstructorInit(); }
  MPEGPEDesc(uint8_t tag, uint8_t length, std::string payload);
  MPEGPEDesc(const MPEGPEDesc&) = default;
  MPEGPEDesc& operator=(const MPEGPEDesc&) = default;
  ~MPEGPEDesc();

  void ConstructorInit();

  // Fills `descs` with the descriptors of the loop in order. False when the loop does not
  // split into whole descriptors (a truncated last descriptor, a lone trailing byte, or null
  // data with a size above 0); what was read stays in the list. An empty loop is true.
  static bool Parse(List& descs, const void* data, size_t size);
  static bool Parse(List& descs, const std::string& loop);

  // Writes the descriptors whose tag is not excluded. A descriptor whose length byte differs
  // from its payload is reported and skipped, and the result is then false.
  static bool EnCodeExclude(std::string& loop, const List& descs, const TagList& excluded);
  static bool EnCodeExclude(std::string& loop, const List& descs, const uint8_t* excluded,
                            size_t count);
  static bool EnCodeExclude(std::string& loop, const List& descs);
  // Writes only descriptors whose tag is among the kept tags; none kept gives an empty loop.
  static bool EnCodeInclude(std::string& loop, const List& descs, const TagList& kept);
  static bool EnCodeInclude(std::string& loop, const List& descs, const uint8_t* kept,
                            size_t count);

  uint8_t tag_ = 0;
  // As read; differs from the payload size only for a descriptor cut short by the loop end.
  uint8_t length_ = 0;
  std::string payload_;
  uint32_t magic_ = MAGIC;
};

}  // namespace media
}  // namespace zvmaf
