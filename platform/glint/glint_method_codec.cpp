/*
 * Writes method calls and reply envelopes as bytes and reads them back, leaving each value to the
 * message codec's serializer. Both decoders work alike: they read into locals, note a wrong type
 * or kind as a failure of the reader, let Finish settle the outcome, and only then touch the
 * caller's object. The one state the calls share is the table of codecs in GetInstance, which a
 * mutex guards.
 */
#include "glint/glint_method_codec.h"

#include <map>
#include <memory>
#include <mutex>

namespace glint {

namespace {

// Leftover bytes count as a failure only when nothing failed before, so the earlier error is the
// one reported.
bool Finish(ByteReader& reader, std::string* error) {
  if (!reader.Failed() && reader.Remaining() != 0) reader.Fail("bytes after the envelope");
  if (reader.Failed()) {
    if (error != nullptr) *error = reader.Error();
    return false;
  }
  return true;
}

}  // namespace

const StandardMethodCodec& StandardMethodCodec::GetInstance(const StandardSerializer* serializer) {
  const StandardMessageCodec& messageCodec = StandardMessageCodec::GetInstance(serializer);
  static std::mutex mutex;
  // Keyed by the message codec's address, so serializers that lead to the same message codec share
  // an entry. Entries are never erased and the unique_ptr keeps each codec in place while the map
  // grows, which the returned references rely on.
  static std::map<const StandardMessageCodec*, std::unique_ptr<StandardMethodCodec>> codecs;
  std::lock_guard<std::mutex> lock(mutex);
  auto& codec = codecs[&messageCodec];
  if (!codec) codec = std::make_unique<StandardMethodCodec>(messageCodec);
  return *codec;
}

std::vector<uint8_t> StandardMethodCodec::EncodeMethodCall(const MethodCall& call) const {
  std::vector<uint8_t> bytes;
  ByteWriter writer(bytes);
  codec_.Serializer().WriteValue(Value(call.method), writer);
  codec_.Serializer().WriteValue(call.arguments, writer);
  return bytes;
}

bool StandardMethodCodec::DecodeMethodCall(const uint8_t* data, size_t size, MethodCall& out,
                                           std::string* error) const {
  ByteReader reader(data, size);
  Value name;
  Value arguments;
  if (codec_.Serializer().ReadValue(reader, name)) {
    if (!std::holds_alternative<std::string>(name)) {
      reader.Fail("method name is not a text");
    } else {
      codec_.Serializer().ReadValue(reader, arguments);
    }
  }
  if (!Finish(reader, error)) return false;
  // A name that was read but is not a text has failed the reader by now, so it never reaches this
  // get.
  out.method = std::move(std::get<std::string>(name));
  out.arguments = std::move(arguments);
  return true;
}

std::vector<uint8_t> StandardMethodCodec::EncodeSuccessEnvelope(const Value& result) const {
  std::vector<uint8_t> bytes;
  ByteWriter writer(bytes);
  writer.WriteByte(kSuccessEnvelope);
  codec_.Serializer().WriteValue(result, writer);
  return bytes;
}

std::vector<uint8_t> StandardMethodCodec::EncodeErrorEnvelope(const std::string& code,
                                                              const std::optional<std::string>& message,
                                                              const Value& details) const {
  std::vector<uint8_t> bytes;
  ByteWriter writer(bytes);
  writer.WriteByte(kErrorEnvelope);
  codec_.Serializer().WriteValue(Value(code), writer);
  // An absent message still takes its place as a null value; left out, the decoder would read the
  // details as the message.
  codec_.Serializer().WriteValue(message ? Value(*message) : Value(), writer);
  codec_.Serializer().WriteValue(details, writer);
  return bytes;
}

bool StandardMethodCodec::DecodeEnvelope(const uint8_t* data, size_t size, Envelope& out,
                                         std::string* error) const {
  ByteReader reader(data, size);
  const StandardSerializer& serializer = codec_.Serializer();
  Envelope envelope;
  uint8_t kind = 0;
  if (reader.ReadByte(kind)) {
    if (kind == kSuccessEnvelope) {
      serializer.ReadValue(reader, envelope.result);
    } else if (kind == kErrorEnvelope) {
      envelope.success = false;
      Value code;
      Value message;
      if (serializer.ReadValue(reader, code) && serializer.ReadValue(reader, message) &&
          serializer.ReadValue(reader, envelope.details)) {
        if (!std::holds_alternative<std::string>(code)) {
          reader.Fail("error code is not a text");
        } else if (!message.IsNull() && !std::holds_alternative<std::string>(message)) {
          reader.Fail("error message is neither a text nor null");
        } else {
          envelope.code = std::get<std::string>(code);
          if (!message.IsNull()) envelope.message = std::get<std::string>(message);
        }
      }
    } else {
      // A first byte of 2 gives "unknown envelope kind 2". The bytes behind it stay unread, and
      // Finish does not report them on top.
      reader.Fail("unknown envelope kind " + std::to_string(kind));
    }
  }
  if (!Finish(reader, error)) return false;
  // Replaced as a whole, so a reused out keeps no fields of an earlier reply.
  out = std::move(envelope);
  return true;
}

}  // namespace glint
