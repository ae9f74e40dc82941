/*
 * Guards one time stamp with a reader/writer lock: getters copy it out under shared access, and
 * writers replace it under exclusive access. A caller's stamp is converted to milliseconds before
 * the lock is taken. The factories wrap the constructors in a shared pointer, and an integrity
 * mark is checked when a wallet is built and destroyed.
 */
#include "zvmaf/common/zvmaf_timestamp_wallet.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {

struct TimeStamp::Wallet::Lock {
  boost::shared_mutex mutex;
};

namespace {

using WalletReadGuard = boost::shared_lock<boost::shared_mutex>;
using WalletWriteGuard = boost::unique_lock<boost::shared_mutex>;

}  // namespace

SharedPointer<TimeStamp::Wallet> TimeStamp::Wallet::Create() {
  return SharedPointer<Wallet>(new Wallet());
}

SharedPointer<TimeStamp::Wallet> TimeStamp::Wallet::Create(const TimeStamp& stamp) {
  return SharedPointer<Wallet>(new Wallet(stamp));
}

SharedPointer<TimeStamp::Wallet> TimeStamp::Wallet::Create(int64_t value, int32_t numerator,
                                                           int32_t denominator) {
  return Create(TimeStamp(value, numerator, denominator));
}

SharedPointer<TimeStamp::Wallet> TimeStamp::Wallet::Create(int64_t value,
                                                           const Quotient& timeBase) {
  return Create(TimeStamp(value, timeBase));
}

bool TimeStamp::Wallet::Create(SharedPointer<Wallet>& out, const TimeStamp& stamp) {
  out = Create(stamp);
  return out.HasObject();
}

TimeStamp::Wallet::Wallet() : lock_(new Lock()), stamp_(), magic_(MAGIC) { ConstructorInit(); }

TimeStamp::Wallet::Wallet(const TimeStamp& stamp) : lock_(new Lock()), stamp_(), magic_(MAGIC) {
  ConstructorInit();
  stamp_ = stamp;
}

TimeStamp::Wallet::~Wallet() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Waits for readers and writers still inside to leave. The guard is released at the end of this
  // body, before the member lock_ is destroyed.
  WalletWriteGuard guard(lock_->mutex);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void TimeStamp::Wallet::ConstructorInit() {
  WalletWriteGuard guard(lock_->mutex);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

void TimeStamp::Wallet::Get(TimeStamp& out) const {
  WalletReadGuard guard(lock_->mutex);
  out = stamp_;
}

TimeStamp TimeStamp::Wallet::Get() const {
  WalletReadGuard guard(lock_->mutex);
  return stamp_;
}

int64_t TimeStamp::Wallet::GetMS() const {
  // Converts a copy, so the lock is not held during the conversion.
  TimeStamp copy;
  Get(copy);
  return copy.ToMS();
}

void TimeStamp::Wallet::Set(const TimeStamp& stamp) {
  WalletWriteGuard guard(lock_->mutex);
  stamp_ = stamp;
}

void TimeStamp::Wallet::SetIfValid(const TimeStamp& stamp) {
  if (IsValidValue(stamp.ToMS())) {
    Set(stamp);
  }
}

void TimeStamp::Wallet::InValidate() {
  WalletWriteGuard guard(lock_->mutex);
  stamp_.InValidate();
}

void TimeStamp::Wallet::Update(const TimeStamp& stamp, int64_t windowMS) {
  const int64_t given = stamp.ToMS();
  if (!IsValidValue(given)) {
    return;
  }
  // One exclusive section covers both the comparison and the write, so two updaters cannot judge
  // against the same held stamp. Calling Set here would lock the mutex a second time and hang.
  WalletWriteGuard guard(lock_->mutex);
  // With 10000 ms held and a window of 5000, a stamp of 9000 is dropped (1000 back) while 5000 is
  // taken (exactly 5000 back).
  const int64_t held = stamp_.ToMS();
  // The jump back is computed exactly: an overflowing difference is a jump of any size.
  const bool replace = !IsValidValue(held) || held <= given || windowMS <= 0 ||
                       static_cast<__int128>(held) - given >= windowMS;
  if (replace) {
    stamp_ = stamp;
  }
}

}  // namespace zvmaf
