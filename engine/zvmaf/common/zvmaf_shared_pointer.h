// zvmaf::SharedPointer<T>: the engine's one holder for shared ownership. Every factory
// hands its product out in one and every class keeps its PIMPL in one. It is the standard
// shared pointer (atomic counts) with a virtual destructor, so handle classes can derive
// from it, and a small vocabulary: HasObject, Get, GetRef, GetReferenceCount.
//
// Unlike std::shared_ptr, a holder made from a null pointer has no control block, and its
// deletion function (if any) is never called.
#pragma once

#include <memory>
#include <utility>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {

template <typename T>
class SharedPointer : public std::shared_ptr<T> {
 public:
  using Base = std::shared_ptr<T>;

  SharedPointer() noexcept = default;
  SharedPointer(std::nullptr_t) noexcept {}  // NOLINT: implicit like the standard holder.

  // Takes sole ownership of `object`; null gives an empty holder. If the control block
  // cannot be made, the object is deleted and the failure propagates.
  template <typename Y>
  explicit SharedPointer(Y* object) : Base(object != nullptr ? Base(object) : Base()) {}

  // As above, with a deletion function called instead of delete by the last owner.
  template <typename Y, typename D>
  SharedPointer(Y* object, D deleter)
      : Base(object != nullptr ? Base(object, std::move(deleter)) : Base()) {}

  SharedPointer(const SharedPointer&) noexcept = default;
  SharedPointer(SharedPointer&&) noexcept = default;
  SharedPointer& operator=(const SharedPointer&) noexcept = default;
  SharedPointer& operator=(SharedPointer&&) noexcept = default;

  // A holder of a derived class converts to a holder of its base.
  template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
  SharedPointer(const SharedPointer<Y>& other) noexcept  // NOLINT
      : Base(NullIsEmpty(static_cast<const std::shared_ptr<Y>&>(other))) {}

  // A standard holder of a null object (which may carry a control block) becomes empty.
  template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
  SharedPointer(const std::shared_ptr<Y>& other) noexcept : Base(NullIsEmpty(other)) {}  // NOLINT

  // Shares ownership with `owner` while pointing at `object` (the standard aliasing form);
  // a null object gives an empty holder.
  template <typename Y>
  SharedPointer(const std::shared_ptr<Y>& owner, T* object) noexcept
      : Base(object != nullptr ? Base(owner, object) : Base()) {}

  template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
  SharedPointer& operator=(const SharedPointer<Y>& other) noexcept {
    Base::operator=(NullIsEmpty(static_cast<const std::shared_ptr<Y>&>(other)));
    return *this;
  }

  virtual ~SharedPointer() = default;

  // Replaces what the holder has with sole ownership of `object` (null empties it).
  template <typename Y>
  void reset(Y* object) {
    SharedPointer(object).Swap(*this);
  }
  template <typename Y, typename D>
  void reset(Y* object, D deleter) {
    SharedPointer(object, std::move(deleter)).Swap(*this);
  }
  void reset() noexcept { Base::reset(); }

  void Swap(SharedPointer& other) noexcept { Base::swap(other); }

  bool HasObject() const noexcept { return Base::use_count() > 0; }
  T* Get() const noexcept { return Base::get(); }
  long GetReferenceCount() const noexcept { return Base::use_count(); }

  T& GetRef() const {
    T* object = Base::get();
    if (object == nullptr) {
      ZVMAF_ASSERT_FAILED("object != NULL");
    }
    return *object;
  }

 private:
  template <typename Y>
  static std::shared_ptr<Y> NullIsEmpty(const std::shared_ptr<Y>& other) noexcept {
    return other.get() != nullptr ? other : std::shared_ptr<Y>();
  }
};

// Builds a holder of a newly allocated T with the given constructor arguments.
template <typename T, typename... Args>
SharedPointer<T> MakeShared(Args&&... args) {
  return SharedPointer<T>(new T(std::forward<Args>(args)...));
}

}  // namespace zvmaf
