// The standard method codec: method calls and their reply envelopes over the standard message
// codec. Method channels and event channels use it.
//
// Byte format, in values of the message codec (glint_message_codec.h):
//   method call       the method name (a text value), then the arguments (any value)
//   success envelope  the byte 0, then the result (any value)
//   error envelope    the byte 1, then the code (text), the message (text or null) and the
//                     details (any value)
// Nothing may follow. An empty reply is no envelope at all: the receiver did not handle the
// call (no handler, or it did not know the method).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "glint/glint_export.h"
#include "glint/glint_message_codec.h"
#include "glint/glint_value.h"

namespace glint {

struct MethodCall {
  std::string method;
  Value arguments;
};

// A decoded reply envelope.
struct Envelope {
  bool success = true;
  Value result;                        // success
  std::string code;                    // error
  std::optional<std::string> message;  // error; absent for null
  Value details;                       // error
};

class GLINT_EXPORT StandardMethodCodec {
 public:
  static constexpr uint8_t kSuccessEnvelope = 0;
  static constexpr uint8_t kErrorEnvelope = 1;

  explicit StandardMethodCodec(const StandardMessageCodec& codec) : codec_(codec) {}

  // One method codec per serializer, kept for the life of the process (null: standard).
  static const StandardMethodCodec& GetInstance(const StandardSerializer* serializer = nullptr);

  std::vector<uint8_t> EncodeMethodCall(const MethodCall& call) const;
  bool DecodeMethodCall(const uint8_t* data, size_t size, MethodCall& out, std::string* error = nullptr) const;

  std::vector<uint8_t> EncodeSuccessEnvelope(const Value& result = Value()) const;
  std::vector<uint8_t> EncodeErrorEnvelope(const std::string& code,
                                           const std::optional<std::string>& message = std::nullopt,
                                           const Value& details = Value()) const;
  bool DecodeEnvelope(const uint8_t* data, size_t size, Envelope& out, std::string* error = nullptr) const;

  const StandardMessageCodec& MessageCodec() const { return codec_; }

 private:
  const StandardMessageCodec& codec_;
};

}  // namespace glint
