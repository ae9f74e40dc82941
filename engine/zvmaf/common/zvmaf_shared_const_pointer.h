// zvmaf::SharedConstPointer<T>: the read-only twin of SharedPointer. Holders can share an
// object (a string, a list of name/value pairs) that nobody may change once published, and
// copy the handle freely between threads.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

template <typename T>
class SharedConstPointer : public std::shared_ptr<const std::remove_const_t<T>> {
 public:
  using Element = const std::remove_const_t<T>;
  using Base = std::shared_ptr<Element>;

  SharedConstPointer() noexcept = default;
  SharedConstPointer(std::nullptr_t) noexcept {}  // NOLINT: implicit like the standard holder.

  // Takes sole ownership of `object`; null gives an empty holder without a control block.
  template <typename Y>
  explicit SharedConstPointer(Y* object) : Base(object != nullptr ? Base(object) : Base()) {}

  SharedConstPointer(const SharedConstPointer&) noexcept = default;
  SharedConstPointer(SharedConstPointer&&) noexcept = default;
  SharedConstPointer& operator=(const SharedConstPointer&) noexcept = default;
  SharedConstPointer& operator=(SharedConstPointer&&) noexcept = default;

  // Shares an object that was published through a writable handle. As with SharedPointer, a
  // standard holder of a null object (which may carry a control block) gives an empty
  // handle: HasObject() is never true while Get() is null.
  template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, Element*>>>
  SharedConstPointer(const SharedPointer<Y>& other) noexcept  // NOLINT
      : Base(NullIsEmpty(static_cast<const std::shared_ptr<Y>&>(other))) {}
  template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, Element*>>>
  SharedConstPointer(const std::shared_ptr<Y>& other) noexcept : Base(NullIsEmpty(other)) {}  // NOLINT

  virtual ~SharedConstPointer() = default;

  template <typename Y>
  void reset(Y* object) {
    SharedConstPointer(object).Swap(*this);
  }
  void reset() noexcept { Base::reset(); }

  void Swap(SharedConstPointer& other) noexcept { Base::swap(other); }

  bool HasObject() const noexcept { return Base::use_count() > 0; }
  Element* Get() const noexcept { return Base::get(); }
  long GetReferenceCount() const noexcept { return Base::use_count(); }

  Element& GetRef() const {
    Element* object = Base::get();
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

}  // namespace zvmaf
