// The binary messenger: bytes sent on a channel name from one end of the runtime to the
// other, with an optional reply. The UI end (the UI application's default messenger) and the
// native end (what plugins get from their registrar) are the two ends of one MessageHub; a
// message sent on one end goes to the handler of that name on the other end.
//
// Rules: handlers are set on the main thread, and every message and reply is delivered there
// through the Qt event loop, never inside the sender's call, in the order sent. A message
// with no handler on the other end is answered with an empty reply. Every message that asked
// for a reply gets exactly one: the first answer counts, and a Reply dropped unanswered
// answers empty.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glint/glint_export.h"

namespace glint {

// The answer to one message. Copies share one answer; it can be given from any thread.
class GLINT_EXPORT Reply {
 public:
  struct State;

  Reply() = default;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // The first call answers; later ones write a line on standard error and do nothing.
  void Send(std::vector<uint8_t> bytes) const;
  void operator()(std::vector<uint8_t> bytes) const { Send(std::move(bytes)); }

 private:
  std::shared_ptr<State> state_;
};

using BinaryReplyHandler = std::function<void(const std::vector<uint8_t>& reply)>;
using BinaryMessageHandler = std::function<void(const std::vector<uint8_t>& message, const Reply& reply)>;

class GLINT_EXPORT Messenger {
 public:
  virtual ~Messenger();

  // Any thread; the reply handler (when given) runs on the main thread.
  virtual void Send(const std::string& channel, std::vector<uint8_t> message,
                    BinaryReplyHandler onReply = nullptr) = 0;
  // Main thread. An empty handler removes the one set for that name.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

// The two ends. Messages still queued when the hub goes away are dropped unanswered.
class GLINT_EXPORT MessageHub {
 public:
  MessageHub();
  ~MessageHub();
  MessageHub(const MessageHub&) = delete;
  MessageHub& operator=(const MessageHub&) = delete;

  Messenger* NativeEnd();
  Messenger* UiEnd();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace glint
