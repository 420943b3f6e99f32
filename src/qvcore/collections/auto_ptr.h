#pragma once
// auto_ptr_t<T>: owns one object whose class has a virtual destructor.
//
// Destroying or resetting it deletes the object; moving it hands the pointer
// over and leaves the source null. It cannot be copied. A null auto_ptr_t
// owns nothing. An array of auto_ptr_t therefore owns its objects: clearing
// it deletes every non-null object, last element first.

#include <cstddef>
#include <type_traits>

namespace zarun {

template <typename T>
class auto_ptr_t {
 public:
  auto_ptr_t() = default;
  auto_ptr_t(std::nullptr_t) {}
  explicit auto_ptr_t(T* object) : object_(object) {}
  auto_ptr_t(auto_ptr_t&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  auto_ptr_t& operator=(auto_ptr_t&& other) noexcept {
    if (&other != this) reset(other.release());
    return *this;
  }
  auto_ptr_t(const auto_ptr_t&) = delete;
  auto_ptr_t& operator=(const auto_ptr_t&) = delete;
  ~auto_ptr_t() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(std::nullptr_t) const { return object_ == nullptr; }
  bool operator==(const auto_ptr_t& other) const { return object_ == other.object_; }

  // Gives up ownership without deleting; the caller owns the result.
  T* release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  // Deletes the present object (if any) and takes ownership of `object`.
  void reset(T* object = nullptr) {
    static_assert(std::has_virtual_destructor_v<T>, "auto_ptr_t deletes through the virtual destructor");
    T* old = object_;
    object_ = object;
    delete old;
  }

 private:
  T* object_ = nullptr;
};

}  // namespace zarun
