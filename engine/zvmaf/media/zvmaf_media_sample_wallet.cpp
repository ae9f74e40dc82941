// The thread-safe holder of one published sample.
#include <new>

#include "zvmaf/media/zvmaf_media_sample_impl.h"

namespace zvmaf {
namespace media {

Sample::Wallet::Wallet(const Sample& sample) : sample_(sample) { mutex_.ConstructorInit(); }

Sample::Wallet::~Wallet() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Sample::Wallet::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

bool Sample::Wallet::Create(SharedPointer<Wallet>& wallet) { return Create(wallet, Sample()); }

bool Sample::Wallet::Create(SharedPointer<Wallet>& wallet, const Sample& sample) {
  auto* made = new Wallet(sample);
  made->ConstructorInit();
  wallet.reset(made);
  return wallet.HasObject();
}

void Sample::Wallet::Get(Sample& out) {
  Mutex::LockGuard lock(mutex_);
  if (&out != &sample_) out = sample_;
}

Sample Sample::Wallet::Get() {
  Mutex::LockGuard lock(mutex_);
  return sample_;
}

void Sample::Wallet::Set(const Sample& sample) {
  // The previous sample is let go of outside the lock: its release may free its payload.
  Sample previous(sample);
  {
    Mutex::LockGuard lock(mutex_);
    previous.Swap(sample_);
  }
}

void Sample::Wallet::Clear() {
  Sample previous;
  {
    Mutex::LockGuard lock(mutex_);
    previous.Swap(sample_);
  }
}

}  // namespace media
}  // namespace zvmaf
