/*
 * Wraps the protobuf runtime for the engine: library start-up and shutdown, conversion of messages
 * to and from binary, Base64 and JSON text, and small helpers that fill, compare and trim the
 * engine's own messages. The public binary and Base64 functions are thin overloads that settle
 * null pointers and then reach the shared Parse and Serialize helpers, where the size limit and
 * the required-field rule live. Serializer and SerializerBase64 keep their buffers between calls,
 * so one object can serve many messages. The three library-control functions share one mutex and
 * assert that static construction has finished; the other functions take no lock here.
 */
#include "zvmaf/common/zvmaf_protobuf.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/json_util.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_base64.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {
namespace Protobuf {
namespace {

// Set once the shutdown is registered with atexit; guarded by the global mutex.
bool shutdownRegistered = false;

// The runtime's own version check: headers of 3.21.9, a runtime of at least 3.21.0.
constexpr int kHeaderVersion = 3021009;
// Versions are packed as major * 1000000 + minor * 1000 + patch, so 3021000 reads as 3.21.0 and
// 3021009 as 3.21.9.
constexpr int kMinRuntimeVersion = 3021000;

// Runs during process exit and takes the library mutex again through ShutdownLibrary, so that
// mutex must still exist then.
void ShutdownAtExit() { ShutdownLibrary(); }

// Serialises the three library-control operations. Made on first use so that it exists
// whatever order the library's load-time objects are built in.
Mutex& LibraryControlMutex() {
  // The mutex is created once, even with concurrent first calls, and is deliberately left
  // undeleted: a static object could be destroyed before the exit handler locks it.
  // ConstructorInit must run before the pointer is handed out, because locking goes through the
  // implementation object it creates.
  static Mutex* const mutex = [] {
    Mutex* m = new Mutex();
    m->ConstructorInit();
    return m;
  }();
  return *mutex;
}

// Byte inputs reach the runtime with a signed 32-bit count.
bool FitsRuntimeCount(size_t size) { return size <= 2147483647u; }

// The message is emptied before anything else, so its old fields are gone even when the call
// fails. Null or zero-length input counts as an empty message and succeeds without a
// required-field check. A size of 2147483648 is refused before the cast to int could turn it
// negative. With partial set, missing required fields are accepted.
bool Parse(Message& message, const void* data, size_t size, bool partial) {
  message.Clear();
  if (data == nullptr || size == 0) return true;
  if (!FitsRuntimeCount(size)) return false;
  const int length = static_cast<int>(size);
  return partial ? message.ParsePartialFromArray(data, length) : message.ParseFromArray(data, length);
}

// On failure the output ends up empty, including when the required-field check stops the call
// before the runtime has touched the string.
bool Serialize(std::string& out, const Message& message, bool partial) {
  // The runtime treats a missing required field as fatal in full serialization; check first
  // so an incomplete message is a plain failure in every build.
  const bool ok = (partial || message.IsInitialized()) &&
                  (partial ? message.SerializePartialToString(&out) : message.SerializeToString(&out));
  // Needed for the refused case: there the string would still hold the caller's earlier content.
  if (!ok) out.clear();
  return ok;
}

// Goes through a temporary binary string. When serialization fails, the function returns before
// the encoder sees the output, so unlike Serialize it leaves the caller's old text in place.
bool SerializeToBase64(std::string& out, const Message& message, uint32_t alphabet, char pad,
                       bool partial) {
  std::string bytes;
  if (!Serialize(bytes, message, partial)) return false;
  return Base64::EncodeOneShot(out, bytes, alphabet, pad) == STATUS_SUCCESS;
}

// The failures leave the message in different states: null text empties it, text that cannot be
// decoded leaves it untouched, and bytes that decode but do not parse have already replaced its
// old content.
bool ParseFromBase64(Message& message, const char* text, uint32_t alphabet, char pad, bool partial) {
  if (text == nullptr) {
    message.Clear();
    return false;
  }
  // Text that decodes to no bytes at all gives an empty message and success, by the rule in Parse.
  std::string bytes;
  if (Base64::DecodeOneShot(bytes, text, alphabet, pad) != STATUS_SUCCESS) return false;
  return Parse(message, bytes.data(), bytes.size(), partial);
}

}  // namespace

// Can be called repeatedly: the flag keeps the exit handler from being registered twice, and a
// failed registration is tried again on the next call. Returns whether the handler is in place.
bool RegisterAtExitShutdownLibrary() {
  ZVMAF_ASSERT(::zvmaf::StaticConstructorsFinished());
  // The negative time-out blocks until the lock is held, which is why IsLocked is not tested here
  // or in the other two control functions.
  Mutex::LockGuard guard(LibraryControlMutex(), true, -1);
  // A mismatch is a fatal error inside the runtime and is not reported through the return value.
  google::protobuf::internal::VerifyVersion(kHeaderVersion, kMinRuntimeVersion, __FILE__);
  if (!shutdownRegistered && std::atexit(ShutdownAtExit) == 0) shutdownRegistered = true;
  return shutdownRegistered;
}

// Frees the runtime's global objects, descriptors included, so no message or enum name may be used
// afterwards. The runtime ignores a second shutdown, so an explicit call followed by the exit
// handler does no harm.
void ShutdownLibrary() {
  ZVMAF_ASSERT(::zvmaf::StaticConstructorsFinished());
  Mutex::LockGuard guard(LibraryControlMutex(), true, -1);
  google::protobuf::ShutdownProtobufLibrary();
}

// Applies to the whole process. The previous handler, which the runtime returns, is dropped, so
// this function offers no way back to it.
bool DisableProtobufLog() {
  ZVMAF_ASSERT(::zvmaf::StaticConstructorsFinished());
  Mutex::LockGuard guard(LibraryControlMutex(), true, -1);
  // A null handler makes the runtime drop its own messages.
  google::protobuf::SetLogHandler(nullptr);
  return true;
}

// The full form fails when a required field is missing; the partial form below writes whatever is
// set.
bool SerializeToString(std::string& out, const Message& message) { return Serialize(out, message, false); }
// A null message fails before the output is touched, so the string keeps its old content, whereas
// a failed serialization empties it.
bool SerializeToString(std::string& out, const Message* message) {
  return message != nullptr && Serialize(out, *message, false);
}
bool SerializePartialToString(std::string& out, const Message& message) {
  return Serialize(out, message, true);
}
bool SerializePartialToString(std::string& out, const Message* message) {
  return message != nullptr && Serialize(out, *message, true);
}

// Bytes are taken by length, so embedded zero bytes are kept. The caller's message is reused and
// its former fields are dropped, not merged with the new ones.
bool ParseFromString(Message& message, const std::string& bytes) {
  return Parse(message, bytes.data(), bytes.size(), false);
}
bool ParseFromString(Message& message, const void* data, size_t size) {
  return Parse(message, data, size, false);
}
// Null is reported as a plain failure, so callers can pass an optional message without testing it
// first.
bool ParseFromString(Message* message, const std::string& bytes) {
  return message != nullptr && Parse(*message, bytes.data(), bytes.size(), false);
}
bool ParseFromString(Message* message, const void* data, size_t size) {
  return message != nullptr && Parse(*message, data, size, false);
}
// The partial forms differ from the ones above only in accepting a message whose required fields
// are missing; malformed bytes still fail.
bool ParsePartialFromString(Message& message, const std::string& bytes) {
  return Parse(message, bytes.data(), bytes.size(), true);
}
bool ParsePartialFromString(Message& message, const void* data, size_t size) {
  return Parse(message, data, size, true);
}
bool ParsePartialFromString(Message* message, const std::string& bytes) {
  return message != nullptr && Parse(*message, bytes.data(), bytes.size(), true);
}
bool ParsePartialFromString(Message* message, const void* data, size_t size) {
  return message != nullptr && Parse(*message, data, size, true);
}

// Prints compact text: no added white space, plain fields at their default left out, enums by
// name, and field names as declared, so module_name stays module_name and does not become
// moduleName.
bool SerializeToJSONString(std::string& out, const Message& message) {
  google::protobuf::util::JsonPrintOptions options;
  options.add_whitespace = false;
  options.always_print_primitive_fields = false;
  options.always_print_enums_as_ints = false;
  options.preserve_proto_field_names = true;
  // Cleared before the required-field check, so a refused message also leaves an empty string and
  // not the caller's old text.
  out.clear();
  // The printer goes through the binary form, which throws for a message that lacks a
  // required field: such a message has no complete text, so it is refused here.
  if (!message.IsInitialized()) {
    return false;
  }
  // A failed print must not hand half a text to the UI as if it were complete.
  if (!google::protobuf::util::MessageToJsonString(message, &out, options).ok()) {
    out.clear();
    return false;
  }
  return true;
}

// Strict parsing: an unknown field makes the whole call fail, and enum names must match in letter
// case.
bool ParseFromJSONString(Message& message, const std::string& json) {
  google::protobuf::util::JsonParseOptions options;
  options.ignore_unknown_fields = false;
  options.case_insensitive_enum_parsing = false;
  // Parse into a scratch message so that a failure leaves the caller's message untouched.
  std::unique_ptr<Message> parsed(message.New());
  // The scratch message comes from New, so it has the same concrete type as the caller's message,
  // as CopyFrom requires.
  if (!google::protobuf::util::JsonStringToMessage(json, parsed.get(), options).ok()) return false;
  // CopyFrom replaces instead of merging: a field set before the call but absent from the JSON is
  // unset afterwards.
  message.CopyFrom(*parsed);
  return true;
}

// The text must not be null. This differs from the Base64 functions, where null text is an
// ordinary failure.
bool ParseFromJSONString(Message& message, const char* json) {
  ZVMAF_ASSERT(json != NULL);
  return ParseFromJSONString(message, std::string(json));
}

// The alphabet and pad are handed on unchecked; a pair the encoder rejects comes back as false.
// The same pair is needed to read the text again.
bool SerializeToBase64String(std::string& out, const Message& message, uint32_t alphabet, char pad) {
  return SerializeToBase64(out, message, alphabet, pad, false);
}
bool SerializeToBase64String(std::string& out, const Message* message, uint32_t alphabet, char pad) {
  return message != nullptr && SerializeToBase64(out, *message, alphabet, pad, false);
}
// Required fields may be missing here, so the reader must use the partial parse to accept such a
// text.
bool SerializePartialToBase64String(std::string& out, const Message& message, uint32_t alphabet,
                                    char pad) {
  return SerializeToBase64(out, message, alphabet, pad, true);
}
bool SerializePartialToBase64String(std::string& out, const Message* message, uint32_t alphabet,
                                    char pad) {
  return message != nullptr && SerializeToBase64(out, *message, alphabet, pad, true);
}

bool ParseFromBase64String(Message& message, const char* text, uint32_t alphabet, char pad) {
  return ParseFromBase64(message, text, alphabet, pad, false);
}
// Only the character pointer is handed on, without the length, so the text ends at its first zero
// byte.
bool ParseFromBase64String(Message& message, const std::string& text, uint32_t alphabet, char pad) {
  return ParseFromBase64(message, text.c_str(), alphabet, pad, false);
}
bool ParseFromBase64String(Message* message, const char* text, uint32_t alphabet, char pad) {
  return message != nullptr && ParseFromBase64(*message, text, alphabet, pad, false);
}
bool ParseFromBase64String(Message* message, const std::string& text, uint32_t alphabet, char pad) {
  return message != nullptr && ParseFromBase64(*message, text.c_str(), alphabet, pad, false);
}
// Partial concerns the message alone: the Base64 text must still decode completely.
bool ParsePartialFromBase64String(Message& message, const char* text, uint32_t alphabet, char pad) {
  return ParseFromBase64(message, text, alphabet, pad, true);
}
bool ParsePartialFromBase64String(Message& message, const std::string& text, uint32_t alphabet,
                                  char pad) {
  return ParseFromBase64(message, text.c_str(), alphabet, pad, true);
}
bool ParsePartialFromBase64String(Message* message, const char* text, uint32_t alphabet, char pad) {
  return message != nullptr && ParseFromBase64(*message, text, alphabet, pad, true);
}
bool ParsePartialFromBase64String(Message* message, const std::string& text, uint32_t alphabet,
                                  char pad) {
  return message != nullptr && ParseFromBase64(*message, text.c_str(), alphabet, pad, true);
}

// Copies by way of the binary form, so the two messages may be of different types as long as their
// wire formats agree. The source must have its required fields set; the destination is parsed as
// partial, so required fields known only to its type do not fail the copy. A source that cannot be
// serialized leaves the destination empty. Copying a complete message onto itself works, because
// the bytes are taken before Parse clears it.
bool CopyMessage(Message& destination, const Message& source) {
  std::string bytes;
  if (!Serialize(bytes, source, false)) {
    destination.Clear();
    return false;
  }
  return Parse(destination, bytes.data(), bytes.size(), true);
}

bool CopyMessage(Message* destination, const Message& source) {
  return destination != nullptr && CopyMessage(*destination, source);
}

// Serializer

void Serializer::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// The check has to precede the reset, since the magic no longer matches MAGIC once it is zeroed.
Serializer::~Serializer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// The result is marked invalid first and valid only after success, so a failed call cannot expose
// the previous message's bytes through GetData. The buffer belongs to the object and is
// overwritten by each call that gets this far.
int32_t Serializer::Serialize(const Message& message, bool partial) {
  valid_ = false;
  // The qualification is needed: inside the class, the plain name finds the member function and
  // not the namespace helper.
  if (!Protobuf::Serialize(buffer_, message, partial)) return STATUS_ERROR;
  valid_ = true;
  return STATUS_SUCCESS;
}

int32_t Serializer::SerializeMessage(const Message& message) { return Serialize(message, false); }
// A null message returns before the stored state is touched, so GetData and GetSize still describe
// the previous result.
int32_t Serializer::SerializeMessage(const Message* message) {
  return message == nullptr ? STATUS_NULL_POINTER_DEREFERENCE : Serialize(*message, false);
}
int32_t Serializer::SerializePartialMessage(const Message& message) { return Serialize(message, true); }
int32_t Serializer::SerializePartialMessage(const Message* message) {
  return message == nullptr ? STATUS_NULL_POINTER_DEREFERENCE : Serialize(*message, true);
}

// The pointer refers to the internal buffer and holds until the next serialization or the end of
// this object. An empty message gives a non-null pointer with size 0, while null means there is no
// valid result.
const void* Serializer::GetData() const { return valid_ ? buffer_.data() : nullptr; }
// Zero can mean either an empty message or no valid result; GetData tells the two apart.
size_t Serializer::GetSize() const { return valid_ ? buffer_.size() : 0; }

// SerializerBase64

SerializerBase64::SerializerBase64() : alphabet_(0), pad_(0), magic_(MAGIC) { ConstructorInit(); }

void SerializerBase64::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Follows the same check-then-reset order as the Serializer destructor.
SerializerBase64::~SerializerBase64() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Copies the text of the last call, which is empty if that call failed while serializing or
// encoding. The address test skips the copy when the caller passes the object's own string.
void SerializerBase64::GetString(std::string& out) const {
  if (&out != &text_) out = text_;
}

// Works in two stages: the message goes into the inner serializer's buffer, and those bytes are
// then encoded into the text. The text is cleared at the start and again if encoding fails, so no
// earlier or half-finished text survives a failure.
int32_t SerializerBase64::SerializeActual(const Message& message, uint32_t alphabet, char pad,
                                          bool partial) {
  text_.clear();
  serializer_.valid_ = false;
  // Writes the inner serializer's buffer and flag directly, following the same order as
  // Serializer::Serialize: flag off, fill, flag on.
  if (!Protobuf::Serialize(serializer_.buffer_, message, partial)) {
    ZVMAF_ERROR_PRINTF("Error '%s' Serializing Protobuf Message.\n", StatusToCString(STATUS_ERROR));
    return STATUS_ERROR;
  }
  serializer_.valid_ = true;
  // No bytes means empty text and success. The encoder is not consulted, so an unsuitable alphabet
  // or pad goes unnoticed for an empty message.
  if (serializer_.buffer_.empty()) return STATUS_SUCCESS;

  // The encoder is kept between calls and rebuilt only when the alphabet or pad changes, so a run
  // of messages with one pair creates it once.
  if (!base64_.HasObject() || alphabet != alphabet_ || pad != pad_) {
    if (!Base64::Create(base64_, alphabet, pad)) {
      // The handle must be emptied because alphabet_ and pad_ still describe the last encoder that
      // worked. If pair A worked, pair B failed and A is asked for again, the stored pair matches,
      // and only the empty handle forces a new encoder.
      base64_.reset();
      ZVMAF_ERROR_PRINTF("Creating Base64 Encoder.\n");
      return STATUS_INVALID_PARAMETERS;
    }
    ZVMAF_ASSERT(base64_.HasObject());
    // The pair is recorded only after creation succeeded, so it describes the encoder that is now
    // held.
    alphabet_ = alphabet;
    pad_ = pad;
  }
  const int32_t status = base64_->Encode(text_, serializer_.buffer_);
  if (status != STATUS_SUCCESS) {
    text_.clear();
    ZVMAF_ERROR_PRINTF("Error '%s' Base64 Encoding Protobuf Message.\n",
                       StatusToCString(static_cast<Status>(status)));
  }
  return status;
}

int32_t SerializerBase64::SerializeMessage(const Message& message, uint32_t alphabet, char pad) {
  return SerializeActual(message, alphabet, pad, false);
}
// Null returns before SerializeActual, so the text of the previous call stays readable.
int32_t SerializerBase64::SerializeMessage(const Message* message, uint32_t alphabet, char pad) {
  return message == nullptr ? STATUS_NULL_POINTER_DEREFERENCE
                            : SerializeActual(*message, alphabet, pad, false);
}
int32_t SerializerBase64::SerializePartialMessage(const Message& message, uint32_t alphabet, char pad) {
  return SerializeActual(message, alphabet, pad, true);
}
int32_t SerializerBase64::SerializePartialMessage(const Message* message, uint32_t alphabet, char pad) {
  return message == nullptr ? STATUS_NULL_POINTER_DEREFERENCE
                            : SerializeActual(*message, alphabet, pad, true);
}

}  // namespace Protobuf

// Enum names.

namespace {

// The pointer refers to a string owned by the descriptor, so the caller must not free it and must
// not use it after ShutdownLibrary. A number without a declared name gives a fixed text instead of
// null.
const char* NameOf(const google::protobuf::EnumDescriptor* descriptor, int number) {
  // The descriptor lists aliases after the first name of a number; FindValueByNumber gives
  // the first declared one.
  const google::protobuf::EnumValueDescriptor* value = descriptor->FindValueByNumber(number);
  if (value == nullptr || value->name().empty()) return "UNKNOWN";
  return value->name().c_str();
}

// Skips the prefix by moving the pointer within the same string, without a copy: EPOCH_UNSET with
// the six-character prefix EPOCH_ yields UNSET. A name that does not start with the prefix, such
// as the UNKNOWN fallback, comes back whole.
const char* ShortNameOf(const google::protobuf::EnumDescriptor* descriptor, int number,
                        const char* prefix) {
  const char* name = NameOf(descriptor, number);
  const size_t length = std::strlen(prefix);
  return std::strncmp(name, prefix, length) == 0 ? name + length : name;
}

}  // namespace

// Generates GetName and GetShortName for one enum. The descriptor function is found by pasting
// _descriptor onto the type name, so the first argument must be spelled exactly as the generated
// type is.
#define ZVMAF_PROTOBUF_ENUM_NAMES_(E, PREFIX)                                          \
  const char* GetName(proto::E value) { return NameOf(proto::E##_descriptor(), value); } \
  const char* GetShortName(proto::E value) {                                           \
    return ShortNameOf(proto::E##_descriptor(), value, PREFIX);                        \
  }
// Prefixes are written out because they do not follow mechanically from the type name: TriState
// uses TRISTATE_, without a second underscore. A prefix that fails to match does not break the
// build; the short name then equals the full name.
ZVMAF_PROTOBUF_ENUM_NAMES_(Epoch, "EPOCH_")
ZVMAF_PROTOBUF_ENUM_NAMES_(TriState, "TRISTATE_")
ZVMAF_PROTOBUF_ENUM_NAMES_(BufferOperation, "BUFFER_OPERATION_")
ZVMAF_PROTOBUF_ENUM_NAMES_(Repitition, "REPETITION_")
ZVMAF_PROTOBUF_ENUM_NAMES_(FlowControl, "FLOW_CONTROL_")
ZVMAF_PROTOBUF_ENUM_NAMES_(PacingMethod, "PACING_METHOD_")
ZVMAF_PROTOBUF_ENUM_NAMES_(Signedness, "SIGNEDNESS_")
ZVMAF_PROTOBUF_ENUM_NAMES_(EndianByteOrder, "ENDIAN_BYTE_ORDER_")
ZVMAF_PROTOBUF_ENUM_NAMES_(NumericalFormat, "NUMERICAL_FORMAT_")
ZVMAF_PROTOBUF_ENUM_NAMES_(ByteOrder, "BYTE_ORDER_")
ZVMAF_PROTOBUF_ENUM_NAMES_(ParameterType, "PARAMETER_TYPE_")
#undef ZVMAF_PROTOBUF_ENUM_NAMES_

const char* SelectBySignedness(proto::Signedness value, const char* signedText,
                               const char* unsignedText, const char* unsetText) {
  // For the three named values the caller's own pointer is returned, so its lifetime stays the
  // caller's concern and a null text comes back as null. The switch is on the plain integer, so a
  // number without a name reaches the default branch.
  switch (static_cast<int>(value)) {
    case proto::SIGNEDNESS_SIGNED:
      return signedText;
    case proto::SIGNEDNESS_UNSIGNED:
      return unsignedText;
    case proto::SIGNEDNESS_UNSET:
      return unsetText;
    default:
      return "UNKONWN";
  }
}

bool IsTrue(proto::TriState value, bool defaultValue) {
  return value == proto::TRISTATE_UNSET ? defaultValue : value == proto::TRISTATE_TRUE;
}
bool IsFalse(proto::TriState value, bool defaultValue) {
  return value == proto::TRISTATE_UNSET ? defaultValue : value == proto::TRISTATE_FALSE;
}
bool IsUnset(proto::TriState value) { return value == proto::TRISTATE_UNSET; }
// Yields just the two definite states; an unset value has to be assigned directly.
proto::TriState ToTriState(bool value) { return value ? proto::TRISTATE_TRUE : proto::TRISTATE_FALSE; }

bool IsPrependOrAppend(proto::BufferOperation operation) {
  return operation == proto::BUFFER_OPERATION_PREPEND || operation == proto::BUFFER_OPERATION_APPEND;
}
// The exact complement, so an unset or unknown operation counts as not prepend or append.
bool IsNotPrependOrAppend(proto::BufferOperation operation) { return !IsPrependOrAppend(operation); }

// Framework values and their messages.

bool Set(proto::Quotient& message, const Quotient& value) { return value.ToProtobufMessage(message); }
// The pointer forms of Set report a null target as false and otherwise return what the reference
// form returns.
bool Set(proto::Quotient* message, const Quotient& value) {
  return message != nullptr && Set(*message, value);
}
// The numbers are passed on without a check here, a zero denominator included, and the result is
// true regardless.
bool Set(Quotient& value, const proto::Quotient& message) {
  value.Set(message.num(), message.den());
  return true;
}
bool Set(Quotient* value, const proto::Quotient& message) { return value != nullptr && Set(*value, message); }
bool Set(proto::Quotient& message, int32_t num, int32_t den) {
  message.set_num(num);
  message.set_den(den);
  return true;
}
bool Set(proto::Quotient* message, int32_t num, int32_t den) {
  return message != nullptr && Set(*message, num, den);
}
bool Set(proto::TimeStamp& message, const TimeStamp& value) { return value.ToProtobufMessage(message); }
bool Set(proto::TimeStamp* message, const TimeStamp& value) {
  return message != nullptr && Set(*message, value);
}
// The conversion is left to TimeStamp itself, and true is returned whatever the message held.
bool Set(TimeStamp& value, const proto::TimeStamp& message) {
  value.Set(message);
  return true;
}
bool Set(TimeStamp* value, const proto::TimeStamp& message) {
  return value != nullptr && Set(*value, message);
}

// Compares the stored numbers and not the ratio, so 1/2 and 2/4 are different.
bool IsEqual(const proto::Quotient& lhs, const proto::Quotient& rhs) {
  return lhs.num() == rhs.num() && lhs.den() == rhs.den();
}
bool IsEqual(const proto::Quotient& message, const Quotient& value) {
  return message.num() == value.GetNumerator() && message.den() == value.GetDenominator();
}
// Ticks are not rescaled: 1 tick at 1/25 and 2 ticks at 1/50 name the same moment but compare as
// different.
bool IsEqual(const proto::TimeStamp& lhs, const proto::TimeStamp& rhs) {
  // An absent time base reads as the default instance, 0/0.
  return lhs.ticks() == rhs.ticks() && IsEqual(lhs.timebase(), rhs.timebase());
}
bool IsEqual(const proto::TimeStamp& message, const TimeStamp& value) {
  return message.ticks() == value.GetValue() &&
         message.timebase().num() == value.GetTimeBaseNumerator() &&
         message.timebase().den() == value.GetTimeBaseDenominator();
}
// The payload is compared last, so buffers whose type, subtype or format differ are told apart
// without reading their bytes.
bool IsEqual(const proto::DataBuffer& lhs, const proto::DataBuffer& rhs) {
  return lhs.type() == rhs.type() && lhs.subtype() == rhs.subtype() && lhs.format() == rhs.format() &&
         lhs.buffer() == rhs.buffer();
}
bool IsEqual(const proto::Version& lhs, const proto::Version& rhs) {
  return lhs.major() == rhs.major() && lhs.minor() == rhs.minor() && lhs.patch() == rhs.patch();
}
bool IsEqual(const proto::KeyValuePair& lhs, const proto::KeyValuePair& rhs) {
  return lhs.key() == rhs.key() && lhs.value() == rhs.value();
}

// ClearDefaults: rebuild the message from the fields that differ from a fresh message.

bool ClearDefaults(proto::Quotient& message) {
  // Assigning a field marks it as set where presence is tracked, even if the value is the default.
  // Copying only the differing fields removes such marks, and replacing the whole message also
  // drops any unknown fields it carried.
  proto::Quotient fresh;
  if (message.num() != fresh.num()) fresh.set_num(message.num());
  if (message.den() != fresh.den()) fresh.set_den(message.den());
  message.CopyFrom(fresh);
  return true;
}
bool ClearDefaults(proto::Quotient* message) { return message != nullptr && ClearDefaults(*message); }

// INT64_MIN and INT64_MIN+1 are dropped, while INT64_MIN+2 and everything above is kept. A tick
// count of 0 is therefore carried explicitly, as it is a real position in time.
bool ClearDefaults(proto::TimeStamp& message) {
  // Ticks below INT64_MIN+2 are the unset and invalid stamps, never worth carrying.
  constexpr int64_t kFirstValidTicks = INT64_MIN + 2;
  proto::TimeStamp fresh;
  if (message.ticks() >= kFirstValidTicks) fresh.set_ticks(message.ticks());
  // The test must come before mutable_timebase, since that call alone would make the sub-message
  // present. A 0/0 time base is left out because an absent one reads the same.
  if (message.has_timebase() && (message.timebase().num() != 0 || message.timebase().den() != 0)) {
    *fresh.mutable_timebase() = message.timebase();
    // Trims the nested quotient too, so a numerator or denominator equal to its default is not
    // carried.
    ClearDefaults(fresh.mutable_timebase());
  }
  message.CopyFrom(fresh);
  return true;
}
bool ClearDefaults(proto::TimeStamp* message) { return message != nullptr && ClearDefaults(*message); }

// Clears fields in place instead of rebuilding, so the payload bytes are not copied and unknown
// fields stay in the message.
bool ClearDefaults(proto::DataBuffer& message) {
  const proto::DataBuffer& fresh = proto::DataBuffer::default_instance();
  if (message.type() == fresh.type()) message.clear_type();
  if (message.subtype() == fresh.subtype()) message.clear_subtype();
  if (message.format() == fresh.format()) message.clear_format();
  if (message.buffer().empty()) message.clear_buffer();
  return true;
}
bool ClearDefaults(proto::DataBuffer* message) { return message != nullptr && ClearDefaults(*message); }

bool ClearDefaults(proto::Version& message) {
  proto::Version fresh;
  if (message.major() != 0) fresh.set_major(message.major());
  if (message.minor() != 0) fresh.set_minor(message.minor());
  if (message.patch() != 0) fresh.set_patch(message.patch());
  message.CopyFrom(fresh);
  return true;
}
bool ClearDefaults(proto::Version* message) { return message != nullptr && ClearDefaults(*message); }

bool ClearDefaults(proto::KeyValuePair& message) {
  proto::KeyValuePair fresh;
  if (!message.key().empty()) fresh.set_key(message.key());
  if (!message.value().empty()) fresh.set_value(message.value());
  message.CopyFrom(fresh);
  return true;
}
bool ClearDefaults(proto::KeyValuePair* message) { return message != nullptr && ClearDefaults(*message); }

// Empty text, a 0 line or sequence number, and -1 in the ids and the time stamp are treated as not
// set. A process id of 0 stays, because only -1 is removed there.
bool ClearDefaults(proto::DebugInfo& message) {
  if (message.filename().empty()) message.clear_filename();
  if (message.function().empty()) message.clear_function();
  if (message.module_name().empty()) message.clear_module_name();
  if (message.lineno() == 0) message.clear_lineno();
  if (message.sequence_number() == 0) message.clear_sequence_number();
  if (message.processid() == -1) message.clear_processid();
  if (message.threadid() == -1) message.clear_threadid();
  if (message.parent_processid() == -1) message.clear_parent_processid();
  if (message.timestamp_us() == -1) message.clear_timestamp_us();
  return true;
}
bool ClearDefaults(proto::DebugInfo* message) { return message != nullptr && ClearDefaults(*message); }

bool ClearDefaults(proto::SequenceInfo& message) {
  if (message.module_name().empty()) message.clear_module_name();
  if (message.sequence_number() == 0) message.clear_sequence_number();
  if (message.alt_sequence_number() == 0) message.clear_alt_sequence_number();
  // Zero is kept for the time stamp and the jitter, where it is a usable measurement; only -1 is
  // removed.
  if (message.timestamp_us() == -1) message.clear_timestamp_us();
  if (message.jitter_us() == -1) message.clear_jitter_us();
  return true;
}
bool ClearDefaults(proto::SequenceInfo* message) { return message != nullptr && ClearDefaults(*message); }

// Key/value pairs.

namespace {

// Both conditions matter: a null pointer with a length must not be read, and a zero length has
// nothing to store.
bool NonEmpty(const void* data, size_t length) { return data != nullptr && length > 0; }

}  // namespace

// Empty input clears the key instead of storing an empty one, so the field ends up absent. The
// bytes are copied by length and may contain zeros.
bool SetKey(proto::KeyValuePair& pair, const void* key, size_t length) {
  if (NonEmpty(key, length)) {
    pair.set_key(static_cast<const char*>(key), length);
  } else {
    pair.clear_key();
  }
  return true;
}
bool SetKey(proto::KeyValuePair& pair, const std::string& key) { return SetKey(pair, key.data(), key.size()); }
// The null test has to come before strlen, which cannot take a null pointer; null then clears the
// key.
bool SetKey(proto::KeyValuePair& pair, const char* key) {
  return SetKey(pair, key, key == nullptr ? 0 : std::strlen(key));
}
bool SetKey(proto::KeyValuePair* pair, const std::string& key) { return pair != nullptr && SetKey(*pair, key); }
bool SetKey(proto::KeyValuePair* pair, const char* key) { return pair != nullptr && SetKey(*pair, key); }
bool SetKey(proto::KeyValuePair* pair, const void* key, size_t length) {
  return pair != nullptr && SetKey(*pair, key, length);
}

// Follows the same rule as SetKey: null or empty input removes the value, and the call still
// returns true.
bool SetValue(proto::KeyValuePair& pair, const void* value, size_t length) {
  if (NonEmpty(value, length)) {
    pair.set_value(static_cast<const char*>(value), length);
  } else {
    pair.clear_value();
  }
  return true;
}
bool SetValue(proto::KeyValuePair& pair, const std::string& value) {
  return SetValue(pair, value.data(), value.size());
}
bool SetValue(proto::KeyValuePair& pair, const char* value) {
  return SetValue(pair, value, value == nullptr ? 0 : std::strlen(value));
}
bool SetValue(proto::KeyValuePair* pair, const std::string& value) {
  return pair != nullptr && SetValue(*pair, value);
}
bool SetValue(proto::KeyValuePair* pair, const char* value) { return pair != nullptr && SetValue(*pair, value); }
bool SetValue(proto::KeyValuePair* pair, const void* value, size_t length) {
  return pair != nullptr && SetValue(*pair, value, length);
}

// Stores both strings even when they are empty, so the fields count as set where presence is
// tracked. The length-taking overloads go through SetKey and SetValue and clear empty fields
// instead.
bool Set(proto::KeyValuePair& pair, const std::string& key, const std::string& value) {
  pair.set_key(key);
  pair.set_value(value);
  return true;
}
bool Set(proto::KeyValuePair& pair, const char* key, const char* value) {
  // Null is stored as empty text, because the string setter cannot take a null pointer.
  pair.set_key(key == nullptr ? "" : key);
  pair.set_value(value == nullptr ? "" : value);
  return true;
}
bool Set(proto::KeyValuePair& pair, const void* key, size_t keyLength, const void* value,
         size_t valueLength) {
  SetKey(pair, key, keyLength);
  return SetValue(pair, value, valueLength);
}
// For a text key with a binary value: the key ends at its zero byte, while the value is taken by
// length.
bool Set(proto::KeyValuePair& pair, const char* key, const void* value, size_t valueLength) {
  SetKey(pair, key);
  return SetValue(pair, value, valueLength);
}
bool Set(proto::KeyValuePair* pair, const std::string& key, const std::string& value) {
  return pair != nullptr && Set(*pair, key, value);
}
bool Set(proto::KeyValuePair* pair, const char* key, const char* value) {
  return pair != nullptr && Set(*pair, key, value);
}
bool Set(proto::KeyValuePair* pair, const void* key, size_t keyLength, const void* value,
         size_t valueLength) {
  return pair != nullptr && Set(*pair, key, keyLength, value, valueLength);
}
bool Set(proto::KeyValuePair* pair, const char* key, const void* value, size_t valueLength) {
  return pair != nullptr && Set(*pair, key, value, valueLength);
}

namespace {

// Moves the last element to the front, keeping the others in order.
proto::KeyValuePair* MoveLastToFront(KeyValueList& list) {
  // Swaps the last element down one place at a time, so A B C D becomes A B D C, then A D B C,
  // then D A B C. A single swap of the ends would disturb the order of the rest. The list must not
  // be empty, which holds for both callers because they have just appended. The work grows with
  // the length of the list.
  for (int i = list.size() - 1; i > 0; --i) list.SwapElements(i, i - 1);
  return list.Mutable(0);
}

// The argument types pick the matching Set overload, and so decide whether empty text is stored or
// cleared. The list owns the returned element, and a null list gives null without adding anything.
template <typename... Args>
proto::KeyValuePair* AppendFilled(KeyValueList* list, Args&&... args) {
  if (list == nullptr) return nullptr;
  proto::KeyValuePair* item = list->Add();
  Set(*item, std::forward<Args>(args)...);
  return item;
}

// Builds at the end and then moves forward, since a repeated field can only grow at its end. The
// returned pointer is the element now at index 0.
template <typename... Args>
proto::KeyValuePair* PrependFilled(KeyValueList* list, Args&&... args) {
  if (AppendFilled(list, std::forward<Args>(args)...) == nullptr) return nullptr;
  return MoveLastToFront(*list);
}

// Both pointers are tested before Add, so a null pair does not leave an empty element behind.
proto::KeyValuePair* AppendCopy(KeyValueList* list, const proto::KeyValuePair* pair) {
  if (list == nullptr || pair == nullptr) return nullptr;
  proto::KeyValuePair* item = list->Add();
  item->CopyFrom(*pair);
  return item;
}

proto::KeyValuePair* PrependCopy(KeyValueList* list, const proto::KeyValuePair* pair) {
  if (AppendCopy(list, pair) == nullptr) return nullptr;
  return MoveLastToFront(*list);
}

// Lets a null container travel on as a null list, so the check in the append helpers covers it and
// the callers need none of their own.
KeyValueList* ListOf(proto::KeyValuePairs* pairs) {
  return pairs == nullptr ? nullptr : pairs->mutable_kvpair();
}

}  // namespace

// The reference and pointer overloads all end in the same helpers and return the new element,
// which the list owns, or null when a list, container or pair was null. Duplicate keys are not
// looked for: appending a key twice gives two elements.
proto::KeyValuePair* Append(KeyValueList& list, const proto::KeyValuePair& pair) { return AppendCopy(&list, &pair); }
proto::KeyValuePair* Append(KeyValueList& list, const proto::KeyValuePair* pair) { return AppendCopy(&list, pair); }
proto::KeyValuePair* Append(KeyValueList& list, const std::string& key, const std::string& value) {
  return AppendFilled(&list, key, value);
}
proto::KeyValuePair* Append(KeyValueList& list, const char* key, const char* value) {
  return AppendFilled(&list, key, value);
}
// Use this form for values that may contain zero bytes; the plain text form stops at the first
// one.
proto::KeyValuePair* Append(KeyValueList& list, const char* key, const void* value, size_t valueLength) {
  return AppendFilled(&list, key, value, valueLength);
}
proto::KeyValuePair* Append(KeyValueList& list, const void* key, size_t keyLength, const void* value,
                            size_t valueLength) {
  return AppendFilled(&list, key, keyLength, value, valueLength);
}
proto::KeyValuePair* Append(KeyValueList* list, const proto::KeyValuePair& pair) { return AppendCopy(list, &pair); }
proto::KeyValuePair* Append(KeyValueList* list, const proto::KeyValuePair* pair) { return AppendCopy(list, pair); }
proto::KeyValuePair* Append(KeyValueList* list, const std::string& key, const std::string& value) {
  return AppendFilled(list, key, value);
}
proto::KeyValuePair* Append(KeyValueList* list, const char* key, const char* value) {
  return AppendFilled(list, key, value);
}
proto::KeyValuePair* Append(KeyValueList* list, const char* key, const void* value, size_t valueLength) {
  return AppendFilled(list, key, value, valueLength);
}
proto::KeyValuePair* Append(KeyValueList* list, const void* key, size_t keyLength, const void* value,
                            size_t valueLength) {
  return AppendFilled(list, key, keyLength, value, valueLength);
}
proto::KeyValuePair* Append(proto::KeyValuePairs& pairs, const proto::KeyValuePair& pair) {
  return AppendCopy(ListOf(&pairs), &pair);
}
proto::KeyValuePair* Append(proto::KeyValuePairs& pairs, const proto::KeyValuePair* pair) {
  return AppendCopy(ListOf(&pairs), pair);
}
proto::KeyValuePair* Append(proto::KeyValuePairs& pairs, const std::string& key, const std::string& value) {
  return AppendFilled(ListOf(&pairs), key, value);
}
proto::KeyValuePair* Append(proto::KeyValuePairs& pairs, const char* key, const char* value) {
  return AppendFilled(ListOf(&pairs), key, value);
}
proto::KeyValuePair* Append(proto::KeyValuePairs* pairs, const proto::KeyValuePair& pair) {
  return AppendCopy(ListOf(pairs), &pair);
}
proto::KeyValuePair* Append(proto::KeyValuePairs* pairs, const proto::KeyValuePair* pair) {
  return AppendCopy(ListOf(pairs), pair);
}
proto::KeyValuePair* Append(proto::KeyValuePairs* pairs, const std::string& key, const std::string& value) {
  return AppendFilled(ListOf(pairs), key, value);
}
proto::KeyValuePair* Append(proto::KeyValuePairs* pairs, const char* key, const char* value) {
  return AppendFilled(ListOf(pairs), key, value);
}

// Prepending several pairs one after another reverses them: adding A and then B leaves B in front
// of A.
proto::KeyValuePair* Prepend(KeyValueList& list, const proto::KeyValuePair& pair) {
  return PrependCopy(&list, &pair);
}
proto::KeyValuePair* Prepend(KeyValueList& list, const proto::KeyValuePair* pair) {
  return PrependCopy(&list, pair);
}
proto::KeyValuePair* Prepend(KeyValueList& list, const std::string& key, const std::string& value) {
  return PrependFilled(&list, key, value);
}
proto::KeyValuePair* Prepend(KeyValueList& list, const char* key, const char* value) {
  return PrependFilled(&list, key, value);
}
proto::KeyValuePair* Prepend(KeyValueList& list, const char* key, const void* value, size_t valueLength) {
  return PrependFilled(&list, key, value, valueLength);
}
proto::KeyValuePair* Prepend(KeyValueList& list, const void* key, size_t keyLength, const void* value,
                             size_t valueLength) {
  return PrependFilled(&list, key, keyLength, value, valueLength);
}
proto::KeyValuePair* Prepend(KeyValueList* list, const proto::KeyValuePair& pair) {
  return PrependCopy(list, &pair);
}
proto::KeyValuePair* Prepend(KeyValueList* list, const proto::KeyValuePair* pair) {
  return PrependCopy(list, pair);
}
proto::KeyValuePair* Prepend(KeyValueList* list, const std::string& key, const std::string& value) {
  return PrependFilled(list, key, value);
}
proto::KeyValuePair* Prepend(KeyValueList* list, const char* key, const char* value) {
  return PrependFilled(list, key, value);
}
proto::KeyValuePair* Prepend(KeyValueList* list, const char* key, const void* value, size_t valueLength) {
  return PrependFilled(list, key, value, valueLength);
}
proto::KeyValuePair* Prepend(KeyValueList* list, const void* key, size_t keyLength, const void* value,
                             size_t valueLength) {
  return PrependFilled(list, key, keyLength, value, valueLength);
}

// Debug information.

namespace {

// Takes the setter and the clearer of one field as member pointers, so the same rule serves all
// three ids. Only positive ids are stored; a parent id of 0, meaning that none was found, clears
// the field.
void SetId(proto::DebugInfo& info, void (proto::DebugInfo::*set)(int64_t),
           void (proto::DebugInfo::*clear)(), int64_t id) {
  if (id > 0) {
    (info.*set)(id);
  } else {
    (info.*clear)();
  }
}

}  // namespace

bool Set(proto::DebugInfo& info, const char* filename, uint64_t lineno, const char* function,
         bool processInfo) {
  if (filename != nullptr && filename[0] != '\0') {
    info.set_filename(filename);
  } else {
    info.clear_filename();
  }
  if (function != nullptr && function[0] != '\0') {
    info.set_function(function);
  } else {
    info.clear_function();
  }
  if (lineno != 0) {
    info.set_lineno(lineno);
  } else {
    info.clear_lineno();
  }
  if (processInfo) {
    SetId(info, &proto::DebugInfo::set_parent_processid, &proto::DebugInfo::clear_parent_processid,
          Thread::GetParentProcessID());
    SetId(info, &proto::DebugInfo::set_processid, &proto::DebugInfo::clear_processid, Thread::GetProcessID());
    SetId(info, &proto::DebugInfo::set_threadid, &proto::DebugInfo::clear_threadid, Thread::GetThreadID());
  }
  return true;
}

// Starts a fresh record: the inner call clears file, function and line and fills in the ids. To
// have both a location and a sequence number, call this first and then the location form with
// processInfo false; in the opposite order the location is lost.
bool Set(proto::DebugInfo& info, uint64_t sequenceNumber, const char* moduleName, proto::Epoch epoch) {
  Set(info, nullptr, 0, nullptr, true);
  if (sequenceNumber != 0) {
    info.set_sequence_number(sequenceNumber);
  } else {
    info.clear_sequence_number();
  }
  if (moduleName != nullptr && moduleName[0] != '\0') {
    info.set_module_name(moduleName);
  } else {
    info.clear_module_name();
  }
  // Cleared before the epoch is looked at, so an unset epoch leaves no time stamp from an earlier
  // use of the message.
  info.clear_timestamp_us();
  if (epoch != proto::EPOCH_UNSET) info.set_timestamp_us(Timer::GetMicroSeconds(epoch));
  return true;
}

// The name is passed as C text, so it ends at its first zero byte, and an empty string clears the
// field.
bool Set(proto::DebugInfo& info, uint64_t sequenceNumber, const std::string& moduleName,
         proto::Epoch epoch) {
  return Set(info, sequenceNumber, moduleName.c_str(), epoch);
}

}  // namespace zvmaf
