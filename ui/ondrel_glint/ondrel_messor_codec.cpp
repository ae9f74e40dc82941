/*
 * Widens a 32-bit integer as the UI writes it and leaves other values to the standard serializer.
 */
#include "ondrel_glint/ondrel_messor_codec.h"

namespace ondrel_glint {

void MessorSerializer::WriteValue(const glint::Value& value, glint::ByteWriter& writer) const {
  if (const auto* small = std::get_if<int32_t>(&value)) {
    writer.WriteByte(glint::kTagInt64);
    writer.WriteInt64(*small);
    return;
  }
  StandardSerializer::WriteValue(value, writer);
}

const glint::StandardMessageCodec& MessorCodec() {
  // Static, so the address handed to GetInstance stays valid after this function returns.
  static const MessorSerializer serializer;
  return glint::StandardMessageCodec::GetInstance(&serializer);
}

}  // namespace ondrel_glint
