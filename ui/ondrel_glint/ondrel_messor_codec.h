// MessorCodec: the codec of the UI end of the host-API channels. It is the standard message
// codec except that every integer leaves with the 64-bit tag (4) and eight bytes, also when
// it would fit in 32 bits; reading is standard. One stateless instance serves every call.
#pragma once

#include "glint/glint_message_codec.h"

namespace ondrel_glint {

class MessorSerializer : public glint::StandardSerializer {
 public:
  void WriteValue(const glint::Value& value, glint::ByteWriter& writer) const override;
};

// The shared codec instance.
const glint::StandardMessageCodec& MessorCodec();

}  // namespace ondrel_glint
