// Future<T> and Promise<T>: the UI's asynchronous results. Everything of the UI runs on the
// one UI thread, so neither takes a lock: a promise is kept by whoever will answer (a channel
// reply, a timer), the future by whoever waits. A future settles once, with a value or an
// exception; the waiters then run at once, in the order they were added.
//
// A Future<T> is also a coroutine type: a function returning Future<T> may co_await other
// futures (a failed one rethrows its exception there) and co_return its value; it runs
// eagerly up to its first wait. When the last promise of an unsettled future goes away
// (a reply that can never come, a timer destroyed with its owner), every coroutine waiting
// on it is destroyed without resuming, and with it whatever waits on that coroutine: work
// that can no longer finish ends without running further code. Plain callbacks of such a
// future are dropped uncalled.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ondrel_glint {

template <typename T>
class Future;
template <typename T>
class Promise;

namespace detail {

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
struct FutureState {
  std::optional<Stored<T>> value;
  std::exception_ptr error;
  bool settled = false;
  bool abandoned = false;
  // Callbacks run on settling; coroutines waiting are among them (they resume).
  std::vector<std::function<void()>> callbacks;
  // The coroutines waiting here, destroyed when the state is abandoned.
  std::vector<std::coroutine_handle<>> waiters;

  void Settle() {
    settled = true;
    waiters.clear();
    auto pending = std::move(callbacks);
    callbacks.clear();
    for (auto& callback : pending) callback();
  }

  void Abandon() {
    if (settled || abandoned) return;
    abandoned = true;
    callbacks.clear();
    auto waiting = std::move(waiters);
    waiters.clear();
    for (auto handle : waiting) handle.destroy();
  }
};

// Counts the promises of one state; the last one to go abandons an unsettled state.
template <typename T>
struct PromiseCore {
  explicit PromiseCore(std::shared_ptr<FutureState<T>> s) : state(std::move(s)) {}
  ~PromiseCore() {
    // Keep the state alive while the waiters are destroyed.
    auto keep = state;
    keep->Abandon();
  }
  std::shared_ptr<FutureState<T>> state;
};

}  // namespace detail

// The answering side. Copies share one future; the first Set or SetError settles it, later
// ones are ignored.
template <typename T>
class Promise {
 public:
  Promise()
      : state_(std::make_shared<detail::FutureState<T>>()),
        core_(std::make_shared<detail::PromiseCore<T>>(state_)) {}

  Future<T> GetFuture() const { return Future<T>(state_); }

  template <typename U = T>
  std::enable_if_t<!std::is_void_v<U>> Set(U value) const {
    if (state_->settled || state_->abandoned) return;
    state_->value.emplace(std::move(value));
    state_->Settle();
  }
  template <typename U = T>
  std::enable_if_t<std::is_void_v<U>> Set() const {
    if (state_->settled || state_->abandoned) return;
    state_->value.emplace();
    state_->Settle();
  }
  void SetError(std::exception_ptr error) const {
    if (state_->settled || state_->abandoned) return;
    state_->error = std::move(error);
    state_->Settle();
  }
  template <typename E>
  void SetException(E exception) const {
    SetError(std::make_exception_ptr(std::move(exception)));
  }
  bool IsSettled() const { return state_->settled; }

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
  std::shared_ptr<detail::PromiseCore<T>> core_;
};

template <typename T>
class Future {
 public:
  using ValueType = T;

  Future() = default;
  explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

  // A future that has its value already.
  template <typename U = T>
  static std::enable_if_t<!std::is_void_v<U>, Future> Ready(U value) {
    Promise<T> promise;
    promise.Set(std::move(value));
    return promise.GetFuture();
  }
  template <typename U = T>
  static std::enable_if_t<std::is_void_v<U>, Future> Ready() {
    Promise<T> promise;
    promise.Set();
    return promise.GetFuture();
  }
  static Future Failed(std::exception_ptr error) {
    Promise<T> promise;
    promise.SetError(std::move(error));
    return promise.GetFuture();
  }

  bool IsValid() const { return state_ != nullptr; }
  bool IsSettled() const { return state_ && state_->settled; }
  bool HasError() const { return IsSettled() && state_->error != nullptr; }
  std::exception_ptr Error() const { return state_ ? state_->error : nullptr; }
  // The value of a settled future; rethrows its exception.
  decltype(auto) Get() const {
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<T>) return static_cast<const T&>(*state_->value);
  }

  // Runs callback(*this) once the future has settled (at once when it has).
  void Then(std::function<void(const Future&)> callback) const {
    if (state_->settled) {
      callback(*this);
      return;
    }
    if (state_->abandoned) return;
    Future self = *this;
    state_->callbacks.push_back([self, callback = std::move(callback)] { callback(self); });
  }

  // Awaiting on behalf of an object that may go away first: when token has expired by the
  // time the future settles, the waiting coroutine is destroyed instead of resumed.
  struct GuardedAwaiter {
    Future future;
    std::weak_ptr<const void> token;
    bool await_ready() const noexcept { return future.state_->settled && !token.expired(); }
    void await_suspend(std::coroutine_handle<> handle) const {
      auto& state = *future.state_;
      if (state.abandoned || token.expired()) {
        handle.destroy();
        return;
      }
      state.waiters.push_back(handle);
      std::weak_ptr<const void> owner = token;
      state.callbacks.push_back([handle, owner] {
        if (owner.expired()) {
          handle.destroy();
        } else {
          handle.resume();
        }
      });
    }
    decltype(auto) await_resume() const { return future.Get(); }
  };
  GuardedAwaiter Guarded(std::weak_ptr<const void> token) const { return GuardedAwaiter{*this, std::move(token)}; }

  // Awaiting.
  bool await_ready() const noexcept { return state_->settled; }
  void await_suspend(std::coroutine_handle<> handle) const {
    if (state_->abandoned) {
      handle.destroy();
      return;
    }
    state_->waiters.push_back(handle);
    state_->callbacks.push_back([handle] { handle.resume(); });
  }
  decltype(auto) await_resume() const { return Get(); }

  struct promise_type;

 private:
  std::shared_ptr<detail::FutureState<T>> state_;
};

namespace detail {

template <typename T>
struct PromiseBase {
  Promise<T> promise;
  Future<T> get_return_object() { return promise.GetFuture(); }
  std::suspend_never initial_suspend() noexcept { return {}; }
  std::suspend_never final_suspend() noexcept { return {}; }
  void unhandled_exception() { promise.SetError(std::current_exception()); }
};

}  // namespace detail

template <typename T>
struct Future<T>::promise_type : detail::PromiseBase<T> {
  template <typename U>
  void return_value(U&& value) {
    this->promise.Set(T(std::forward<U>(value)));
  }
};

template <>
struct Future<void>::promise_type : detail::PromiseBase<void> {
  void return_void() { this->promise.Set(); }
};

}  // namespace ondrel_glint
