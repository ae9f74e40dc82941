// zvmaf::SharedMutexObject<T>: a value with its own reader/writer lock, reachable only through
// a scoped guard (Shared, Exclusive, UpGradeAble, and UpGraded made from an UpGradeAble), each
// checking the holder's integrity before and after. The socket session keeps every list and
// record that several of its threads touch in one.
#pragma once

#include <atomic>
#include <cstdint>

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_noncopyable.h"

#define ZVMAF_COMMON_SHARED_MUTEX_OBJECT_MAGIC ZVMAF_MAGIC('SMOB')

namespace zvmaf {

// The value is reached by building one of the nested guards and calling its GetRef. The reference
// must not be kept beyond the guard, since the lock goes with it.
template <typename T>
class SharedMutexObject : private NonCopyable {
 public:
  class Lock : private NonCopyable {
   public:
    // As the base part, this runs before the derived guard takes its lock, and the destructor runs
    // after that lock is released. The holder must therefore outlive the whole guard, not just the
    // locked stretch.
    explicit Lock(const SharedMutexObject& object) : object_(&object) { object_->CheckMagicOrDie(); }
    virtual ~Lock() { object_->CheckMagicOrDie(); }

   protected:
    const SharedMutexObject* object_;

   public:
    // Only declared here, because each guard derives from Lock, which has to be complete first.
    class Shared;
    class Exclusive;
    class UpGradeAble;
    class UpGraded;
  };

  SharedMutexObject() : value_(), magic_(ZVMAF_COMMON_SHARED_MUTEX_OBJECT_MAGIC) {
    boost::shared_lock<boost::shared_mutex> check(mutex_);
    CheckMagicOrDie();
  }
  virtual ~SharedMutexObject() {
    // A local lock, so it is released at the end of the body, before mutex_ is destroyed as a
    // member.
    boost::unique_lock<boost::shared_mutex> last(mutex_);
    CheckMagicOrDie();
    magic_ = 0;
  }

  void CheckMagicOrDie() const {
    if (__builtin_expect(magic_ != ZVMAF_COMMON_SHARED_MUTEX_OBJECT_MAGIC, 0)) {
      ZVMAF_ERROR_PRINTF(ZVMAF_INTEGRITY_TEXT);
      ZVMAF_ASSERT_FAILED("magic_ == ZVMAF_COMMON_SHARED_MUTEX_OBJECT_MAGIC");
    }
  }

 private:
  // Mutable so that Shared can lock a holder it knows only as const.
  mutable boost::shared_mutex mutex_;
  T value_;
  uint32_t magic_;
};

template <typename T>
class SharedMutexObject<T>::Lock::Shared : public SharedMutexObject<T>::Lock {
 public:
  explicit Shared(const SharedMutexObject& object) : Lock(object), lock_(object.mutex_) {}
  const T& GetRef() const {
    this->object_->CheckMagicOrDie();
    return this->object_->value_;
  }

 private:
  boost::shared_lock<boost::shared_mutex> lock_;
};

template <typename T>
class SharedMutexObject<T>::Lock::Exclusive : public SharedMutexObject<T>::Lock {
 public:
  explicit Exclusive(SharedMutexObject& object) : Lock(object), writable_(&object), lock_(object.mutex_) {}
  // Raises `changeCounter` once the lock is held, so watchers see that something moved.
  Exclusive(SharedMutexObject& object, std::atomic<uint64_t>& changeCounter) : Exclusive(object) {
    // The counter rises before the caller has changed anything. A watcher that sees the new count
    // has to take the lock itself to read the finished change.
    changeCounter.fetch_add(1);
  }
  T& GetRef() const {
    writable_->CheckMagicOrDie();
    return writable_->value_;
  }

 private:
  SharedMutexObject* writable_;
  boost::unique_lock<boost::shared_mutex> lock_;
};

// Upgrade ownership admits one such guard at a time, next to any number of Shared ones. GetRef
// hands out a writable reference, but readers may be active, so writing has to wait for an
// UpGraded.
template <typename T>
class SharedMutexObject<T>::Lock::UpGradeAble : public SharedMutexObject<T>::Lock {
 public:
  explicit UpGradeAble(SharedMutexObject& object) : Lock(object), writable_(&object), lock_(object.mutex_) {}
  T& GetRef() const {
    writable_->CheckMagicOrDie();
    return writable_->value_;
  }

 private:
  friend class UpGraded;
  SharedMutexObject* writable_;
  boost::upgrade_lock<boost::shared_mutex> lock_;
};

template <typename T>
class SharedMutexObject<T>::Lock::UpGraded : public SharedMutexObject<T>::Lock {
 public:
  // Waits for the remaining readers to leave. No other writer can get in between, so what was read
  // through `source` still holds. On destruction the lock falls back to upgrade ownership, so
  // `source` must outlive this guard.
  explicit UpGraded(UpGradeAble& source) : Lock(*source.writable_), source_(source), lock_(source.lock_) {}
  T& GetRef() const {
    source_.writable_->CheckMagicOrDie();
    return source_.writable_->value_;
  }

 private:
  UpGradeAble& source_;
  boost::upgrade_to_unique_lock<boost::shared_mutex> lock_;
};

}  // namespace zvmaf
