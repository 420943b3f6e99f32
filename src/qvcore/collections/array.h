#pragma once
// The engine's sequence container family.
//
//   array_t<T>          abstract base: data, size, capacity and every operation
//   array_dyn_t<T>      storage from the C heap, grows by doubling
//   array_local_t<T,N>  inline storage for N elements, never grows
//   array_sized_t<T>    heap storage fixed at construction, never grows
//   array_large_t<T>    storage from large pages (see platform/large_pages.h),
//                       grows as array_dyn_t does; not copyable
// (the two growing ones share array_owning_t, their storage)
//
// Elements are handled as described in array_element.h: plain (trivially
// copyable) types move by byte copy, others through their move constructor
// followed by their destructor.
//
// Failure: an operation that needs more room first calls the virtual
// `reserve`; when that fails (fixed storage full, arithmetic overflow, out of
// memory) the operation returns null or false and the array is unchanged.
// A bad index, an element address outside the array and a failed
// `append_block_copy_or_abort` are fatal assertions.
//
// Element addresses stay valid until the next operation that may grow,
// shrink or remove elements.
//
// Removing inside a loop: `remove` and `remove_fast` return the INDEX one
// before the removed position, computed modulo 2^64, so removing element 0
// returns `npos` (all bits set). A loop that increments its index after the
// call therefore visits the element that moved into the removed position:
//
//   for (uint64_t i = 0; i < a.size(); ++i)
//     if (doomed(a[i])) i = a.remove(i);
//
// (An address one before the first element cannot be formed in C++.)

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/large_pages.h"
#include "qvcore/collections/array_element.h"
#include "qvcore/collections/sort.h"
#include "qvcore/fatal/fatal.h"

namespace zarun {

inline constexpr const char* array_base_source = "qvcore/collections/arrays/arrays_base_impl";
inline constexpr const char* array_local_source = "qvcore/collections/arrays/arrays_local_impl";

// A macro so that the report names the operation that checked.
#define ZARUN_ARRAY_CHECK_INDEX(index)                                                                             \
  do {                                                                                                             \
    if (__builtin_expect((index) >= this->size_, 0)) {                                                             \
      ZARUN_FATAL(array_base_source, "%s: %" PRIu64 " >= %" PRIu64, "Index outside array boundaries", (index),      \
                  this->size_);                                                                                    \
    }                                                                                                              \
  } while (0)

template <typename T>
class array_t {
 public:
  using value_type = T;
  // "Not found" from `find`, and the result of removing element 0.
  static constexpr uint64_t npos = ~uint64_t(0);

  virtual ~array_t() = 0;

  // Destroys the elements last to first; size 0. Heap storage also frees its
  // block (data null, capacity 0); fixed storage keeps it.
  virtual void release() {
    array_element_destroy(data_, size_);
    size_ = 0;
  }
  // Heap storage reallocates to exactly `size` places; fixed storage does nothing.
  virtual void shrink_to_fit() {}
  // Makes room for n elements in total. True when there is room afterwards;
  // false (array unchanged) when fixed storage is too small, the byte count
  // would overflow, or memory runs out.
  virtual bool reserve(uint64_t n) { return n <= capacity_; }

  // ---- accessors and searches ----
  uint64_t size() const { return size_; }
  uint64_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  // Fatal when index >= size.
  T* element_at(uint64_t index) {
    ZARUN_ARRAY_CHECK_INDEX(index);
    return data_ + index;
  }
  const T* element_at(uint64_t index) const {
    ZARUN_ARRAY_CHECK_INDEX(index);
    return data_ + index;
  }
  T& operator[](uint64_t index) {
    ZARUN_ARRAY_CHECK_INDEX(index);
    return data_[index];
  }
  const T& operator[](uint64_t index) const {
    ZARUN_ARRAY_CHECK_INDEX(index);
    return data_[index];
  }

  // Whether `element` is the address of one of the elements.
  bool contains(const T* element) const {
    // Compared as integers: relational comparison of unrelated pointers is
    // unspecified. GCC 12 cannot follow `data_` across a reallocation and
    // takes any address compared after one for a freed pointer.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
    const uintptr_t p = reinterpret_cast<uintptr_t>(element);
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
    const uintptr_t first = reinterpret_cast<uintptr_t>(data_);
    return size_ != 0 && p >= first && p < first + size_ * sizeof(T);
  }
  // Index of the element at `element`; fatal when it is not one of them.
  uint64_t index_of(const T* element) const {
    if (__builtin_expect(!contains(element), 0)) {
      ZARUN_FATAL(array_base_source, "%s: 0x%016" PRIXPTR " <> [0x%016" PRIXPTR ", 0x%016" PRIXPTR ")",
                  "Iterator outside array boundaries", reinterpret_cast<uintptr_t>(element),
                  reinterpret_cast<uintptr_t>(data_), reinterpret_cast<uintptr_t>(data_) + size_ * sizeof(T));
    }
    return static_cast<uint64_t>(element - data_);
  }
  // Index of the first element equal to `value`, or npos.
  uint64_t find(const T& value) const {
    for (uint64_t i = 0; i < size_; ++i)
      if (data_[i] == value) return i;
    return npos;
  }

  // ---- adding elements ----
  // Copy-constructs `value` at the end; its address, or null.
  T* append(const T& value) {
    const T* source = &value;
    const uint64_t at = position_of(source);  // a source inside moves on growth
    if (!reserve_more(1)) return nullptr;
    if (at != npos) source = data_ + at;
    return ::new (static_cast<void*>(data_ + size_++)) T(*source);
  }
  // Moves `value` in at the end (the source is left empty or null); its
  // address, or null (the source untouched).
  T* append_move(T&& value) {
    T* source = &value;
    const uint64_t at = position_of(source);
    if (!reserve_more(1)) return nullptr;
    if (at != npos) source = data_ + at;
    return ::new (static_cast<void*>(data_ + size_++)) T(std::move(*source));
  }
  // Appends one null pointer.
  bool append_null() {
    if (!reserve_more(1)) return false;
    ::new (static_cast<void*>(data_ + size_++)) T(nullptr);
    return true;
  }
  // Appends `count` copies of `value`.
  bool append_n(uint64_t count, const T& value) {
    if (count == 0) return true;
    const T* source = &value;
    const uint64_t at = position_of(source);
    if (!reserve_more(count)) return false;
    if (at != npos) source = data_ + at;
    for (uint64_t i = 0; i < count; ++i) ::new (static_cast<void*>(data_ + size_ + i)) T(*source);
    size_ += count;
    return true;
  }
  // Appends n default-constructed elements (zero, null, nil or empty).
  bool append_default(uint64_t n) {
    if (n == 0) return true;
    if (!reserve_more(n)) return false;
    array_element_construct_default(data_ + size_, n);
    size_ += n;
    return true;
  }
  // Copy-constructs other's elements behind the present ones, in order.
  // `other` may be this array.
  bool append_block_copy(const array_t& other) {
    const uint64_t count = other.size_;
    if (count == 0) return true;
    if (!reserve_more(count)) return false;
    const T* source = other.data_;  // read after growing: other may be *this
    for (uint64_t i = 0; i < count; ++i) ::new (static_cast<void*>(data_ + size_ + i)) T(source[i]);
    size_ += count;
    return true;
  }
  // As append_block_copy; failure is fatal.
  void append_block_copy_or_abort(const array_t& other) {
    if (__builtin_expect(!append_block_copy(other), 0)) {
      ZARUN_FATAL(array_base_source, "%s: rhs.size = %" PRIu64, "Failed to append_block_copy array", other.size_);
    }
  }
  // Makes this array a copy of `other` (nothing when other is this array).
  // Failure to find room is fatal.
  void assign(const array_t& other) {
    if (&other == this) return;
    clear();
    append_block_copy_or_abort(other);
  }

  // ---- changing elements ----
  // Copy-assigns `value` into element `index`; its address. Fatal for a bad index.
  T* copy_in(uint64_t index, const T& value) {
    ZARUN_ARRAY_CHECK_INDEX(index);
    T* e = data_ + index;
    *e = value;
    return e;
  }
  // Destroys element `index`, then moves `value` into it (the source is left
  // empty or null); its address. Fatal for a bad index.
  T* move_in(uint64_t index, T&& value) {
    ZARUN_ARRAY_CHECK_INDEX(index);
    T* e = data_ + index;
    if (e == &value) return e;
    array_element_destroy(e, 1);
    ::new (static_cast<void*>(e)) T(std::move(value));
    return e;
  }
  // Grows with default elements or destroys the surplus (last first).
  bool resize(uint64_t n) {
    if (n == size_) return true;
    if (n > size_) return append_default(n - size_);
    array_element_destroy(data_ + n, size_ - n);
    size_ = n;
    return true;
  }

  // ---- removing elements ----
  // Removes element `index`, moving every following element one place to the
  // front (order kept). Returns index - 1 modulo 2^64 (see the file comment).
  // Fatal for a bad index.
  template <typename I>
    requires std::is_integral_v<I>
  uint64_t remove(I index) {
    const uint64_t i = static_cast<uint64_t>(index);
    ZARUN_ARRAY_CHECK_INDEX(i);
    array_element_destroy(data_ + i, 1);
    array_element_relocate_forward(data_ + i, data_ + i + 1, size_ - i - 1);
    --size_;
    return i - 1;
  }
  // Removes the element at `element`; fatal when it is not one of them.
  uint64_t remove(const T* element) { return remove(index_of(element)); }

  // Removes element `index` by moving the last element into its place (order
  // not kept). Returns index - 1 modulo 2^64. Fatal for a bad index.
  uint64_t remove_fast(uint64_t index) {
    ZARUN_ARRAY_CHECK_INDEX(index);
    const uint64_t last = size_ - 1;
    array_element_destroy(data_ + index, 1);
    if (index != last) array_element_relocate(data_ + index, data_ + last);
    --size_;
    return index - 1;
  }
  uint64_t remove_fast_iterator(const T* element) { return remove_fast(index_of(element)); }

  // Destroys all elements, last first; size 0. Storage is kept (for fixed
  // storage this is exactly what release does).
  void clear() {
    array_element_destroy(data_, size_);
    size_ = 0;
  }

  // ---- sorting ----
  // Sorts an array of pointers (raw or owning). The comparator function gets
  // the addresses of two ELEMENTS, so the objects are one dereference away.
  // Up to 128 elements need no heap; false (array unchanged) when the heap
  // scratch for a larger array cannot be allocated.
  bool sort(sort_comparator_t cmp);

 protected:
  array_t() = default;
  array_t(T* data, uint64_t capacity) : data_(data), capacity_(capacity) {}
  array_t(const array_t&) = delete;
  array_t& operator=(const array_t&) = delete;

  // Index of an element address, or npos for an address outside the array.
  uint64_t position_of(const T* p) const { return contains(p) ? static_cast<uint64_t>(p - data_) : npos; }
  bool reserve_more(uint64_t extra) {
    if (extra > npos - size_) return false;
    return reserve(size_ + extra);
  }

  T* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
};

#undef ZARUN_ARRAY_CHECK_INDEX

template <typename T>
array_t<T>::~array_t() = default;

template <typename T>
bool array_t<T>::sort(sort_comparator_t cmp) {
  static_assert(sizeof(T) == sizeof(void*), "sort orders arrays of pointers");
  const uint64_t n = size_;
  if (n < 2) return true;

  constexpr uint64_t stack_items = 128;
  T* stack_addresses[stack_items];
  alignas(T) unsigned char stack_values[stack_items * sizeof(T)];
  T** addresses = stack_addresses;
  T* values = reinterpret_cast<T*>(stack_values);
  void* heap = nullptr;
  if (n > stack_items) {
    // n elements already exist, so n pointers and n elements fit in memory.
    heap = std::malloc(n * (sizeof(T*) + sizeof(T)));
    if (heap == nullptr) return false;
    values = static_cast<T*>(heap);
    addresses = reinterpret_cast<T**>(static_cast<unsigned char*>(heap) + n * sizeof(T));
  }
  for (uint64_t i = 0; i < n; ++i) addresses[i] = data_ + i;

  // The caller compares elements; sort_pointers hands over scratch entries,
  // each of which holds an element address.
  struct adapter_t {
    static int compare(void* context, const void* a, const void* b) {
      const sort_comparator_t* inner = static_cast<const sort_comparator_t*>(context);
      return inner->function(inner->context, *static_cast<T* const*>(a), *static_cast<T* const*>(b));
    }
  };
  sort_pointers(reinterpret_cast<void**>(addresses), n, sort_comparator_t{&cmp, &adapter_t::compare});

  // Take every pointer out in sorted order, then put them back in place.
  for (uint64_t i = 0; i < n; ++i) array_element_relocate(values + i, addresses[i]);
  for (uint64_t i = 0; i < n; ++i) array_element_relocate(data_ + i, values + i);
  std::free(heap);
  return true;
}

// ---------------------------------------------------------------------------

// Where the block of an owning array comes from.
struct c_heap_blocks_t {
  // A request of 0 bytes still yields a block of its own.
  static void* allocate(uint64_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
  static void free(void* block, uint64_t) { std::free(block); }
};
struct large_page_blocks_t {
  static void* allocate(uint64_t bytes) { return platform::large_pages_allocate(bytes); }
  static void free(void* block, uint64_t bytes) { platform::large_pages_free(block, bytes); }
};

// The storage of the growing arrays: one block from blocks_t, which a move
// takes over (the source is left empty).
template <typename T, typename blocks_t>
class array_owning_t : public array_t<T> {
  using base = array_t<T>;

 public:
  ~array_owning_t() override { release(); }

  void release() override {
    base::clear();
    blocks_t::free(this->data_, this->capacity_ * sizeof(T));
    this->data_ = nullptr;
    this->capacity_ = 0;
  }

  // Capacity becomes exactly n when it was 0, else it doubles until it is at
  // least n. False, with the array unchanged, when the doubled capacity or
  // its byte count would overflow or the allocation fails.
  bool reserve(uint64_t n) override {
    if (n <= this->capacity_) return true;
    uint64_t capacity = this->capacity_;
    if (capacity == 0) {
      capacity = n;
    } else {
      while (capacity < n) {
        if (capacity > base::npos / 2) return false;
        capacity *= 2;
      }
    }
    if (sizeof(T) > 1 && capacity > base::npos / sizeof(T)) return false;
    return reallocate(capacity);
  }

  // Reallocates to exactly size places; nothing changes when that fails.
  void shrink_to_fit() override {
    if (this->capacity_ == this->size_) return;
    reallocate(this->size_);
  }

 protected:
  array_owning_t() = default;
  array_owning_t(array_owning_t&& other) noexcept : base() { take(other); }
  array_owning_t& operator=(array_owning_t&& other) noexcept {
    if (&other != this) {
      release();
      take(other);
    }
    return *this;
  }

 private:
  bool reallocate(uint64_t capacity) {
    T* block = static_cast<T*>(blocks_t::allocate(capacity * sizeof(T)));
    if (block == nullptr) return false;
    array_element_relocate_forward(block, this->data_, this->size_);
    blocks_t::free(this->data_, this->capacity_ * sizeof(T));
    this->data_ = block;
    this->capacity_ = capacity;
    return true;
  }
  void take(array_owning_t& other) {
    this->data_ = other.data_;
    this->size_ = other.size_;
    this->capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
  }
};

template <typename T>
class array_dyn_t : public array_owning_t<T, c_heap_blocks_t> {
  using owning = array_owning_t<T, c_heap_blocks_t>;

 public:
  array_dyn_t() = default;
  // Copying goes through assign: running out of memory is fatal.
  array_dyn_t(const array_dyn_t& other) : owning() { this->append_block_copy_or_abort(other); }
  array_dyn_t& operator=(const array_dyn_t& other) {
    this->assign(other);
    return *this;
  }
  array_dyn_t(array_dyn_t&& other) noexcept = default;
  array_dyn_t& operator=(array_dyn_t&& other) noexcept = default;
};

// ---------------------------------------------------------------------------

// For large arrays read and written all over, whose blocks the system may
// back with large pages; small ones come from the C heap as array_dyn_t's.
// Not copyable.
template <typename T>
class array_large_t : public array_owning_t<T, large_page_blocks_t> {
 public:
  array_large_t() = default;
  array_large_t(array_large_t&& other) noexcept = default;
  array_large_t& operator=(array_large_t&& other) noexcept = default;
};

// ---------------------------------------------------------------------------

template <typename T, uint64_t N>
class array_local_t : public array_t<T> {
  static_assert(N > 0, "an array_local_t needs at least one place");
  using base = array_t<T>;

 public:
  array_local_t() : base(reinterpret_cast<T*>(storage_), N) {}
  array_local_t(const array_local_t& other) : array_local_t() { *this = other; }
  array_local_t& operator=(const array_local_t& other) { return this->template operator= <N>(other); }
  // Element-wise copy from a local array of any size; fatal when other holds
  // more than N elements.
  template <uint64_t M>
  array_local_t& operator=(const array_local_t<T, M>& other) {
    if (static_cast<const array_t<T>*>(&other) == this) return *this;
    base::clear();
    if (__builtin_expect(!base::append_default(other.size()), 0)) {
      ZARUN_FATAL(array_local_source,
                  "Failed to allocate enough elements to accommodate elements of rhs array: %" PRIu64 " >= %" PRIu64,
                  other.size(), N);
    }
    for (uint64_t i = 0; i < other.size(); ++i) this->data_[i] = other.data()[i];
    return *this;
  }
  ~array_local_t() override {
    base::clear();
    this->data_ = nullptr;
  }

 private:
  alignas(T) unsigned char storage_[N * sizeof(T)];
};

// ---------------------------------------------------------------------------

// Heap storage allocated once, for `count` default elements; it never grows.
// When the allocation fails the array is empty with capacity 0.
template <typename T>
class array_sized_t : public array_t<T> {
  using base = array_t<T>;

 public:
  explicit array_sized_t(uint64_t count) {
    if (count == 0 || count > base::npos / sizeof(T)) return;
    T* block = static_cast<T*>(std::malloc(count * sizeof(T)));
    if (block == nullptr) return;
    this->data_ = block;
    this->capacity_ = count;
    base::append_default(count);
  }
  array_sized_t(const array_sized_t&) = delete;
  array_sized_t& operator=(const array_sized_t&) = delete;
  ~array_sized_t() override {
    base::clear();
    std::free(this->data_);
    this->data_ = nullptr;
  }
};

}  // namespace zarun
