// Typed channels over the messenger: basic message channels (values both ways), method
// channels (the receiving side of method calls) and event channels (a stream of events from
// the native end, which the UI end asks for with "listen" and stops with "cancel").
//
// A message that the channel's codec cannot decode never reaches a handler: the channel
// writes a line on standard error and answers with an empty reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "glint/glint_export.h"
#include "glint/glint_message_codec.h"
#include "glint/glint_messenger.h"
#include "glint/glint_method_codec.h"
#include "glint/glint_value.h"

namespace glint {

// The typed answer to a message of a basic message channel.
class GLINT_EXPORT MessageReply {
 public:
  MessageReply(Reply reply, const StandardMessageCodec& codec) : reply_(std::move(reply)), codec_(&codec) {}
  void operator()(const Value& value) const { reply_.Send(codec_->Encode(value)); }

 private:
  Reply reply_;
  const StandardMessageCodec* codec_;
};

class GLINT_EXPORT BasicMessageChannel {
 public:
  using MessageHandler = std::function<void(const Value& message, const MessageReply& reply)>;
  // The reply is null when the other end had no handler or answered empty (or undecodably).
  using ReplyHandler = std::function<void(const Value& reply)>;

  // Null codec: the standard one.
  BasicMessageChannel(Messenger* messenger, std::string name, const StandardMessageCodec* codec = nullptr);

  void Send(const Value& message, ReplyHandler onReply = nullptr) const;
  // Main thread; an empty handler removes it.
  void SetMessageHandler(MessageHandler handler) const;

  const std::string& Name() const { return name_; }

 private:
  Messenger* messenger_;
  std::string name_;
  const StandardMessageCodec& codec_;
};

// The answer to one method call. Copies share one answer; NotImplemented (or dropping every
// copy unanswered) answers with the empty reply.
class GLINT_EXPORT MethodResult {
 public:
  MethodResult(Reply reply, const StandardMethodCodec& codec) : reply_(std::move(reply)), codec_(&codec) {}

  void Success(const Value& result = Value()) const { reply_.Send(codec_->EncodeSuccessEnvelope(result)); }
  void Error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
             const Value& details = Value()) const {
    reply_.Send(codec_->EncodeErrorEnvelope(code, message, details));
  }
  void NotImplemented() const { reply_.Send({}); }

 private:
  Reply reply_;
  const StandardMethodCodec* codec_;
};

// The receiving side of a method channel.
class GLINT_EXPORT MethodChannel {
 public:
  using MethodCallHandler = std::function<void(const MethodCall& call, const MethodResult& result)>;

  MethodChannel(Messenger* messenger, std::string name, const StandardMethodCodec* codec = nullptr);

  // Main thread; an empty handler removes it.
  void SetMethodCallHandler(MethodCallHandler handler) const;

  const std::string& Name() const { return name_; }

 private:
  Messenger* messenger_;
  std::string name_;
  const StandardMethodCodec& codec_;
};

// Where the native end sends the events of one listen. Usable from any thread; after
// EndOfStream it sends nothing more.
class GLINT_EXPORT EventSink {
 public:
  EventSink(Messenger* messenger, std::string name, const StandardMethodCodec& codec)
      : messenger_(messenger), name_(std::move(name)), codec_(codec) {}
  virtual ~EventSink();

  void Success(const Value& event = Value());
  void Error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
             const Value& details = Value());
  void EndOfStream();

 private:
  Messenger* messenger_;
  std::string name_;
  const StandardMethodCodec& codec_;
  std::atomic<bool> ended_{false};
};

struct StreamHandlerError {
  std::string code;
  std::optional<std::string> message;
  Value details;
};

class GLINT_EXPORT StreamHandler {
 public:
  virtual ~StreamHandler();
  // A listen from the UI end; the sink is the handler's to keep. No error: the listen worked.
  virtual std::optional<StreamHandlerError> OnListen(const Value& arguments, std::unique_ptr<EventSink> events) = 0;
  virtual std::optional<StreamHandlerError> OnCancel(const Value& arguments) = 0;
};

// A stream handler made of two functions (either may be empty: it then answers success).
class GLINT_EXPORT StreamHandlerFunctions : public StreamHandler {
 public:
  using ListenFunction = std::function<std::optional<StreamHandlerError>(const Value&, std::unique_ptr<EventSink>)>;
  using CancelFunction = std::function<std::optional<StreamHandlerError>(const Value&)>;

  StreamHandlerFunctions(ListenFunction onListen, CancelFunction onCancel)
      : onListen_(std::move(onListen)), onCancel_(std::move(onCancel)) {}

  std::optional<StreamHandlerError> OnListen(const Value& arguments, std::unique_ptr<EventSink> events) override;
  std::optional<StreamHandlerError> OnCancel(const Value& arguments) override;

 private:
  ListenFunction onListen_;
  CancelFunction onCancel_;
};

// The native end of an event channel. The stream handler stays installed on the messenger
// after this object is gone, until SetStreamHandler(nullptr) removes it.
class GLINT_EXPORT EventChannel {
 public:
  EventChannel(Messenger* messenger, std::string name, const StandardMethodCodec* codec = nullptr);

  // Main thread. Null removes the handler: the channel no longer answers listen or cancel.
  void SetStreamHandler(std::unique_ptr<StreamHandler> handler) const;

  const std::string& Name() const { return name_; }

 private:
  Messenger* messenger_;
  std::string name_;
  const StandardMethodCodec& codec_;
};

// The UI end of an event channel: one subscription at a time. Events arrive on the main
// thread; those that arrive after Cancel are dropped. Destroying it cancels a running listen.
class GLINT_EXPORT EventSubscription {
 public:
  struct Listener {
    std::function<void(const Value& event)> onEvent;
    std::function<void(const Envelope& error)> onError;
    std::function<void()> onEnd;
  };
  // The native end's answer to listen or cancel: null when it gave none (no handler).
  using AnswerHandler = std::function<void(const Envelope* answer)>;

  EventSubscription(Messenger* messenger, std::string name, const StandardMethodCodec* codec = nullptr);
  ~EventSubscription();
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;

  // Main thread.
  void Listen(Listener listener, const Value& arguments = Value(), AnswerHandler onAnswer = nullptr);
  void Cancel(const Value& arguments = Value(), AnswerHandler onAnswer = nullptr);
  bool IsListening() const { return listening_; }

 private:
  void Call(const std::string& method, const Value& arguments, AnswerHandler onAnswer);

  Messenger* messenger_;
  std::string name_;
  const StandardMethodCodec& codec_;
  bool listening_ = false;
};

}  // namespace glint
