/*
 * Lays three channel styles over one byte-level messenger: plain values, method calls, and event
 * streams. Incoming bytes for the first two, and for the serving side of a stream, pass through
 * one shared wrapper that decodes them before the user's handler runs. A stream is opened and
 * closed by "listen" and "cancel" calls; its events then travel the other way as messages under
 * the same channel name, and an empty message marks the end. Registered handlers and pending
 * replies hold a plain pointer to the codec, so the codec has to outlive them.
 */
#include "glint/glint_channels.h"

#include <cstdio>

namespace glint {

namespace {

void ReportUndecodable(const std::string& channel, const std::string& error) {
  std::fprintf(stderr, "glint: channel '%s' got a message it cannot decode (%s); answered empty\n",
               channel.c_str(), error.c_str());
}

// Installs a handler that decodes each message first; what does not decode is reported and
// answered empty without reaching deliver.
template <typename Decoded, typename Decode, typename Deliver>
void SetDecodingHandler(Messenger* messenger, const std::string& name, Decode decode, Deliver deliver) {
  messenger->SetMessageHandler(name, [name, decode = std::move(decode), deliver = std::move(deliver)](
                                         const std::vector<uint8_t>& bytes, const Reply& reply) {
    Decoded decoded;
    std::string error;
    if (!decode(bytes, decoded, error)) {
      ReportUndecodable(name, error);
      // The sender still gets an answer: EventSubscription::Call, for one, turns these empty bytes
      // into a null envelope for its handler.
      reply.Send({});
      return;
    }
    deliver(decoded, reply);
  });
}

bool DecodeCall(const StandardMethodCodec& codec, const std::vector<uint8_t>& bytes, MethodCall& call,
                std::string& error) {
  return codec.DecodeMethodCall(bytes.data(), bytes.size(), call, &error);
}

}  // namespace

BasicMessageChannel::BasicMessageChannel(Messenger* messenger, std::string name, const StandardMessageCodec* codec)
    : messenger_(messenger),
      name_(std::move(name)),
      codec_(codec != nullptr ? *codec : StandardMessageCodec::GetInstance()) {}

// Without onReply the binary handler stays empty and the answer is never decoded.
void BasicMessageChannel::Send(const Value& message, ReplyHandler onReply) const {
  BinaryReplyHandler binary;
  if (onReply) {
    binary = [name = name_, codec = &codec_, onReply = std::move(onReply)](const std::vector<uint8_t>& bytes) {
      Value reply;
      std::string error;
      if (!codec->Decode(bytes, reply, &error)) {
        std::fprintf(stderr, "glint: channel '%s' got a reply it cannot decode (%s)\n", name.c_str(), error.c_str());
        // Drops whatever a failed decode left behind; onReply runs in both cases, here with a
        // default Value.
        reply = Value();
      }
      onReply(reply);
    };
  }
  messenger_->Send(name_, codec_.Encode(message), std::move(binary));
}

void BasicMessageChannel::SetMessageHandler(MessageHandler handler) const {
  // An empty handler unregisters the channel. Wrapped like a real one, it would look set to the
  // messenger and fail on the first message.
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  const StandardMessageCodec* codec = &codec_;
  SetDecodingHandler<Value>(
      messenger_, name_,
      [codec](const std::vector<uint8_t>& bytes, Value& message, std::string& error) {
        return codec->Decode(bytes, message, &error);
      },
      [codec, handler = std::move(handler)](const Value& message, const Reply& reply) {
        handler(message, MessageReply(reply, *codec));
      });
}

MethodChannel::MethodChannel(Messenger* messenger, std::string name, const StandardMethodCodec* codec)
    : messenger_(messenger),
      name_(std::move(name)),
      codec_(codec != nullptr ? *codec : StandardMethodCodec::GetInstance()) {}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  const StandardMethodCodec* codec = &codec_;
  SetDecodingHandler<MethodCall>(
      messenger_, name_,
      [codec](const std::vector<uint8_t>& bytes, MethodCall& call, std::string& error) {
        return DecodeCall(*codec, bytes, call, error);
      },
      [codec, handler = std::move(handler)](const MethodCall& call, const Reply& reply) {
        handler(call, MethodResult(reply, *codec));
      });
}

// Destroying a sink sends nothing: the listener learns of the end only through EndOfStream.
EventSink::~EventSink() = default;

void EventSink::Success(const Value& event) {
  if (ended_) return;
  messenger_->Send(name_, codec_.EncodeSuccessEnvelope(event));
}

void EventSink::Error(const std::string& code, const std::optional<std::string>& message, const Value& details) {
  if (ended_) return;
  messenger_->Send(name_, codec_.EncodeErrorEnvelope(code, message, details));
}

void EventSink::EndOfStream() {
  // The exchange sets the flag and returns its old value in one step, so of two simultaneous calls
  // only one reads false and sends the end mark.
  if (ended_.exchange(true)) return;
  messenger_->Send(name_, {});
}

StreamHandler::~StreamHandler() = default;

std::optional<StreamHandlerError> StreamHandlerFunctions::OnListen(const Value& arguments,
                                                                   std::unique_ptr<EventSink> events) {
  // With no function set the sink is destroyed on return, and nullopt counts as success, so the
  // listener is still told that listening worked.
  return onListen_ ? onListen_(arguments, std::move(events)) : std::nullopt;
}

std::optional<StreamHandlerError> StreamHandlerFunctions::OnCancel(const Value& arguments) {
  return onCancel_ ? onCancel_(arguments) : std::nullopt;
}

EventChannel::EventChannel(Messenger* messenger, std::string name, const StandardMethodCodec* codec)
    : messenger_(messenger),
      name_(std::move(name)),
      codec_(codec != nullptr ? *codec : StandardMethodCodec::GetInstance()) {}

void EventChannel::SetStreamHandler(std::unique_ptr<StreamHandler> handler) const {
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  // Shared ownership keeps the lambda below copyable, which a captured unique_ptr would prevent;
  // the stream handler lives as long as some copy of that lambda.
  std::shared_ptr<StreamHandler> shared(std::move(handler));
  const StandardMethodCodec* codec = &codec_;
  SetDecodingHandler<MethodCall>(
      messenger_, name_,
      [codec](const std::vector<uint8_t>& bytes, MethodCall& call, std::string& error) {
        return DecodeCall(*codec, bytes, call, error);
      },
      [messenger = messenger_, name = name_, codec, shared](const MethodCall& call, const Reply& reply) {
        std::optional<StreamHandlerError> failure;
        if (call.method == "listen") {
          // Each "listen" gets a fresh sink. A second one without a "cancel" between them neither
          // calls OnCancel nor ends the earlier sink.
          failure = shared->OnListen(call.arguments, std::make_unique<EventSink>(messenger, name, *codec));
        } else if (call.method == "cancel") {
          failure = shared->OnCancel(call.arguments);
        } else {
          reply.Send({});
          return;
        }
        // Sent after OnListen returns, so events it emits itself go out ahead of this answer.
        reply.Send(failure ? codec->EncodeErrorEnvelope(failure->code, failure->message, failure->details)
                           : codec->EncodeSuccessEnvelope());
      });
}

EventSubscription::EventSubscription(Messenger* messenger, std::string name, const StandardMethodCodec* codec)
    : messenger_(messenger),
      name_(std::move(name)),
      codec_(codec != nullptr ? *codec : StandardMethodCodec::GetInstance()) {}

EventSubscription::~EventSubscription() {
  // After an explicit Cancel the flag is down, and no second "cancel" goes out.
  if (listening_) Cancel();
}

void EventSubscription::Listen(Listener listener, const Value& arguments, AnswerHandler onAnswer) {
  // Registered before "listen" is sent, because the first events may come even before the answer
  // to that call.
  messenger_->SetMessageHandler(
      name_, [name = name_, codec = &codec_, listener = std::move(listener)](const std::vector<uint8_t>& bytes,
                                                                             const Reply& reply) {
        reply.Send({});  // events want no answer
        // The end leaves the handler registered and listening_ true, so the destructor still sends
        // "cancel" afterwards.
        if (bytes.empty()) {
          if (listener.onEnd) listener.onEnd();
          return;
        }
        Envelope envelope;
        std::string error;
        if (!codec->DecodeEnvelope(bytes.data(), bytes.size(), envelope, &error)) {
          std::fprintf(stderr, "glint: channel '%s' got an event it cannot decode (%s); dropped\n", name.c_str(),
                       error.c_str());
          return;
        }
        if (envelope.success) {
          if (listener.onEvent) listener.onEvent(envelope.result);
        } else if (listener.onError) {
          // An error event does not close the stream; later events still reach the listener.
          listener.onError(envelope);
        }
      });
  listening_ = true;
  Call("listen", arguments, std::move(onAnswer));
}

void EventSubscription::Cancel(const Value& arguments, AnswerHandler onAnswer) {
  // Removed before the call goes out, so events still under way no longer reach the listener.
  messenger_->SetMessageHandler(name_, nullptr);
  listening_ = false;
  Call("cancel", arguments, std::move(onAnswer));
}

// onAnswer gets null when the answer is empty or undecodable, and otherwise an envelope, which may
// itself carry an error. The envelope is a local of the reply lambda, so the pointer is valid only
// during the call.
void EventSubscription::Call(const std::string& method, const Value& arguments, AnswerHandler onAnswer) {
  BinaryReplyHandler binary;
  if (onAnswer) {
    binary = [codec = &codec_, onAnswer = std::move(onAnswer)](const std::vector<uint8_t>& bytes) {
      Envelope envelope;
      if (bytes.empty() || !codec->DecodeEnvelope(bytes.data(), bytes.size(), envelope)) {
        onAnswer(nullptr);
        return;
      }
      onAnswer(&envelope);
    };
  }
  messenger_->Send(name_, codec_.EncodeMethodCall({method, arguments}), std::move(binary));
}

}  // namespace glint
