// The runtime's message and method codecs on any bytes: no crash, no allocation beyond what
// the bytes can hold, and whatever decodes re-encodes to exactly the same bytes (the format
// has one spelling per value).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "glint/glint_message_codec.h"
#include "glint/glint_method_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const glint::StandardMessageCodec& codec = glint::StandardMessageCodec::GetInstance();
  const glint::StandardMethodCodec& methods = glint::StandardMethodCodec::GetInstance();

  glint::Value value;
  if (codec.Decode(data, size, value) && size != 0) {
    const std::vector<uint8_t> again = codec.Encode(value);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
  }

  glint::MethodCall call;
  if (methods.DecodeMethodCall(data, size, call)) {
    const std::vector<uint8_t> again = methods.EncodeMethodCall(call);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
  }

  glint::Envelope envelope;
  if (methods.DecodeEnvelope(data, size, envelope)) {
    const std::vector<uint8_t> again =
        envelope.success ? methods.EncodeSuccessEnvelope(envelope.result)
                         : methods.EncodeErrorEnvelope(envelope.code, envelope.message, envelope.details);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
  }
  return 0;
}
