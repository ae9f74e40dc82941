// The MD5 message digest (RFC 1321) behind the listener's connection cookies.
#pragma once

#include <cstdint>

namespace srt {

class Md5 {
 public:
  Md5() { Init(); }
  void Init();
  // A length below 1 adds nothing.
  void Append(const uint8_t* bytes, int length);
  void Finish(uint8_t digest[16]);

 private:
  void Transform(const uint8_t block[64]);

  uint32_t count_[2];  // bits appended, low word first
  uint32_t state_[4];
  uint8_t buffer_[64];
};

}  // namespace srt
