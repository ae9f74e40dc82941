/*
 * Carries messages and replies between the two ends of a hub as tasks on the main-thread queue.
 * Send packs the message with a shared reply state, the task hands both to the handler on the
 * opposite end, and the answer comes back as a second task. Queued tasks hold the hub weakly, so
 * they do not keep it alive. The handler maps have no lock and rely on being used only on the main
 * thread.
 */
#include "glint/glint_messenger.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "glint/glint_main_thread.h"

namespace glint {

namespace {

class Endpoint;

}  // namespace

struct MessageHub::Core : std::enable_shared_from_this<MessageHub::Core> {
  std::unique_ptr<Endpoint> ends[2];
};

struct Reply::State {
  std::weak_ptr<MessageHub::Core> hub;
  BinaryReplyHandler onReply;
  std::string channel;
  std::atomic<bool> answered{false};

  void Answer(std::vector<uint8_t> bytes) {
    // The exchange lets exactly one of several competing threads through, and only that one may
    // move onReply out.
    if (answered.exchange(true)) {
      std::fprintf(stderr, "glint: channel '%s' answered twice; the second answer is dropped\n", channel.c_str());
      return;
    }
    if (!onReply) return;
    PostToMainThread([hub = hub, onReply = std::move(onReply), bytes = std::move(bytes)] {
      if (hub.lock()) onReply(bytes);
    });
  }

  // Runs when the last Reply copy is gone; a state that must stay silent has its flag set
  // beforehand.
  ~State() {
    if (!answered.load()) Answer({});
  }
};

namespace {

class Endpoint : public Messenger {
 public:
  Endpoint(MessageHub::Core* core, int side) : core_(core), side_(side) {}

  void Send(const std::string& channel, std::vector<uint8_t> message, BinaryReplyHandler onReply) override {
    auto state = std::make_shared<Reply::State>();
    state->hub = core_->weak_from_this();
    state->onReply = std::move(onReply);
    state->channel = channel;
    std::weak_ptr<MessageHub::Core> hub = core_->weak_from_this();
    const int target = 1 - side_;
    const bool posted = PostToMainThread([hub, target, channel, message = std::move(message), state]() mutable {
      // The locked pointer also keeps both endpoints alive until Deliver returns, even if the
      // handler destroys the hub.
      auto core = hub.lock();
      if (!core) {
        state->answered = true;  // the hub is gone: nobody is left to answer
        return;
      }
      core->ends[target]->Deliver(channel, message, Reply(std::move(state)));
    });
    // The local copy of state outlives the rejected task, so the flag is set before the destructor
    // could try to post an empty answer.
    if (!posted) state->answered = true;
  }

  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    if (!IsMainThread()) {
      std::fprintf(stderr, "glint: handler of channel '%s' set off the main thread; ignored\n", channel.c_str());
      return;
    }
    if (handler) {
      handlers_[channel] = std::make_shared<BinaryMessageHandler>(std::move(handler));
    } else {
      handlers_.erase(channel);
    }
  }

  void Deliver(const std::string& channel, const std::vector<uint8_t>& message, Reply reply) {
    auto found = handlers_.find(channel);
    if (found == handlers_.end()) {
      reply.Send({});
      return;
    }
    // Held by a copy: the handler may replace or remove itself while it runs.
    std::shared_ptr<BinaryMessageHandler> handler = found->second;
    (*handler)(message, reply);
  }

 private:
  MessageHub::Core* core_;
  int side_;
  std::map<std::string, std::shared_ptr<BinaryMessageHandler>> handlers_;
};

}  // namespace

void Reply::Send(std::vector<uint8_t> bytes) const {
  if (state_) state_->Answer(std::move(bytes));
}

Messenger::~Messenger() = default;

MessageHub::MessageHub() : core_(std::make_shared<Core>()) {
  // Done here so that a later Send from another thread finds the queue, which only the main thread
  // can make.
  PrepareMainThreadQueue();
  core_->ends[0] = std::make_unique<Endpoint>(core_.get(), 0);
  core_->ends[1] = std::make_unique<Endpoint>(core_.get(), 1);
}

MessageHub::~MessageHub() = default;

Messenger* MessageHub::NativeEnd() { return core_->ends[0].get(); }
Messenger* MessageHub::UiEnd() { return core_->ends[1].get(); }

}  // namespace glint
