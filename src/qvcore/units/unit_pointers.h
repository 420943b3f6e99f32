#pragma once
// Unit pointers and the reference rules they keep.
//
//   unit_ptr_t     owner pointer (attribute types 61, 62): storing a unit
//                  takes a reference and an owner mark; letting go disposes
//                  the target, drops the reference and leaves null.
//   link_ptr_t<T>  counted pointer (types 63 to 66): storing takes a
//                  reference only when the unit is live, and stores null for
//                  a unit that is not; letting go drops the reference.
//   plain_ptr_t<T> uncounted pointer for lists of units; takes nothing.
//
// Destroying a pointer lets go of its target, so a unit destroyed without
// dispose still releases what it owns and links. Owner and link pointers are
// moved, never copied (moving hands the reference over). Attribute storage of
// types 63 to 66 is link_ptr_t<unit_t>.

#include <cstddef>
#include <cstdint>

#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_structs.h"

namespace zarun {

class unit_ptr_t {
 public:
  unit_ptr_t() = default;
  unit_ptr_t(std::nullptr_t) {}  // NOLINT: arrays append null elements
  unit_ptr_t(unit_ptr_t&& other) noexcept : target_(other.target_) { other.target_ = nullptr; }
  unit_ptr_t& operator=(unit_ptr_t&& other) noexcept {
    if (&other != this) {
      release();
      target_ = other.target_;
      other.target_ = nullptr;
    }
    return *this;
  }
  unit_ptr_t(const unit_ptr_t&) = delete;
  unit_ptr_t& operator=(const unit_ptr_t&) = delete;
  ~unit_ptr_t() { release(); }

  // Releases the present target, then owns `unit` (null stores null).
  void store(unit_t* unit) {
    release();
    target_ = unit;
    if (unit != nullptr) unit_add_owner_reference(unit);
  }
  // As store, taking the unit out of a plain pointer variable, which is
  // left null.
  void store_from(unit_t*& variable) {
    unit_t* unit = variable;
    variable = nullptr;
    store(unit);
  }
  // Disposes the target, drops its reference and leaves null. The pointer is
  // null before the target hears of it, so a dispose that reaches back here
  // finds nothing to release. Inside another dispose on this thread the
  // target is disposed later by the outermost one (unit_dispose_owned).
  void release() {
    unit_t* unit = target_;
    if (unit == nullptr) return;
    target_ = nullptr;
    unit_dispose_owned(unit);
  }

  // Leaves null without disposing the target and without dropping its
  // reference or owner mark: the caller takes both over. Null when empty.
  unit_t* detach() {
    unit_t* unit = target_;
    target_ = nullptr;
    return unit;
  }

  unit_t* get() const { return target_; }
  unit_t* operator->() const { return target_; }
  explicit operator bool() const { return target_ != nullptr; }

 private:
  unit_t* target_ = nullptr;
};

// Releases `count` owner pointers starting at `first`, the last one first.
inline void unit_ptr_release_range(unit_ptr_t* first, uint64_t count) {
  for (uint64_t i = count; i > 0; --i) first[i - 1].release();
}

template <typename T = unit_t>
class link_ptr_t {
 public:
  link_ptr_t() = default;
  link_ptr_t(std::nullptr_t) {}  // NOLINT: arrays append null elements
  link_ptr_t(link_ptr_t&& other) noexcept : target_(other.target_) { other.target_ = nullptr; }
  link_ptr_t& operator=(link_ptr_t&& other) noexcept {
    if (&other != this) {
      release();
      target_ = other.target_;
      other.target_ = nullptr;
    }
    return *this;
  }
  link_ptr_t(const link_ptr_t&) = delete;
  link_ptr_t& operator=(const link_ptr_t&) = delete;
  ~link_ptr_t() { release(); }

  // A link that takes one reference on `unit` whether it is live or not
  // (what appending to a link array does).
  static link_ptr_t with_reference(T* unit) {
    link_ptr_t link;
    if (unit != nullptr) unit_add_reference(unit);
    link.target_ = unit;
    return link;
  }

  // Links `unit` when it is live (null otherwise), then drops the reference
  // of the previous target.
  void store(T* unit) {
    if (unit != nullptr && !unit_add_live_reference(unit)) unit = nullptr;
    T* old = target_;
    target_ = unit;
    if (old != nullptr) unit_release_reference(old);
  }
  // Drops the reference and leaves null.
  void release() {
    T* old = target_;
    if (old == nullptr) return;
    target_ = nullptr;
    unit_release_reference(old);
  }

  T* get() const { return target_; }
  T* operator->() const { return target_; }
  explicit operator bool() const { return target_ != nullptr; }

 private:
  T* target_ = nullptr;
};

// Releases a link attribute: drops its reference and leaves null.
inline void link_ptr_release(link_ptr_t<unit_t>& link) { link.release(); }

template <typename T = unit_t>
struct plain_ptr_t {
  T* target = nullptr;

  T* get() const { return target; }
  T* operator->() const { return target; }
  explicit operator bool() const { return target != nullptr; }
};

}  // namespace zarun
