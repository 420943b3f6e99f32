#pragma once
// Mutable engine strings.
//
// mstring_t is the interface: a text pointer (the string view's field), a
// 32-bit length (bytes before the terminating zero) and a 32-bit capacity
// (bytes of storage including the zero). Two kinds implement it:
//   string_dyn_t       on the heap; grows without limit (out of memory ends
//                      the process); empty ones own nothing and point at the
//                      shared empty text.
//   string_local_t<N>  in an inline buffer of N bytes; holds at most N - 1
//                      characters and never touches the heap.
//
// Every operation that stores text asks `reserve` for the bytes it wants and
// uses what it gets, so one code path grows a heap string and truncates an
// inline one. The operations return true when the whole result was stored and
// false when it was cut; a cut result keeps the longest prefix that fits and
// is always terminated. Only a bad index (get_character_byte) is fatal.

#include <cstdarg>
#include <cstdint>
#include <type_traits>

#include "qvcore/strings/string.h"

namespace zarun {

// The type a va_list parameter has inside a function (an array va_list
// decays to a pointer).
template <typename F>
struct string_parameter_of;
template <typename A>
struct string_parameter_of<void(A)> {
  using type = A;
};
using string_va_list_parameter_t = string_parameter_of<void(va_list)>::type;

class mstring_t : public string {
 public:
  mstring_t(const mstring_t&) = delete;
  mstring_t& operator=(const mstring_t&) = delete;
  virtual ~mstring_t() = default;

  virtual bool is_dynamic() const = 0;
  // Makes room for n bytes (including the terminating zero) where it can and
  // returns the capacity afterwards, which may be less than n.
  virtual uint64_t reserve(uint64_t n) = 0;
  // Gives up the storage (heap) or empties the buffer (inline). The length is
  // left for the caller to set.
  virtual void release_storage() = 0;

  uint32_t length() const { return length_; }
  uint32_t capacity() const { return capacity_; }

  // Copies the other string; assigning a string to itself does nothing.
  bool assign(const mstring_t& other);
  // Copies a NUL-terminated text; null empties the string; the string's own
  // text does nothing.
  bool assign_cstr(const char* text);
  mstring_t& operator=(const char* text);
  // Contents become source bytes [from, min(to, source length)); to =
  // string_npos means up to the end; from >= source length empties the
  // string (true). Requires to >= from.
  bool assign_substring(const mstring_t& source, uint64_t from, uint64_t to);
  // Contents become the `count` bytes at `bytes` as upper-case hexadecimal
  // digits, two per byte, high nibble first (count 0 empties the string).
  bool assign_hex(const void* bytes, uint64_t count);
  // Writes up to `count` bytes of `source` from `source_offset` at `position`
  // and ends the string behind them; bytes before `position` are kept. The
  // copy stops at a zero byte in the source; count = string_npos copies to the
  // source's end, count = 0 only cuts the string at `position`. Requires
  // position <= length. False when the bytes did not all fit; the string is
  // left unchanged when not even one more byte fits.
  bool assign_at(string source, uint64_t position, uint64_t source_offset, uint64_t count);

  // Appends one byte; the zero byte is ignored (true). False, unchanged, when
  // there is no room.
  bool append_char(char c);
  // Appends the UTF-8 encoding of `code_point` (1 to 4 bytes; surrogates and
  // values up to 0x1FFFFF are encoded like any other). 0 appends nothing
  // (true); above 0x1FFFFF, or without room for the whole sequence: false,
  // unchanged.
  bool append_code_point(uint32_t code_point);

  // printf-style output replaces the contents / is appended.
  bool format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool append_format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // printf-style output written at `position` (<= length), ending the string
  // there. A formatting error cuts the string at `position` and returns false.
  bool vformat_at(uint64_t position, const char* fmt, va_list args) __attribute__((format(printf, 3, 0)));

  // Removes leading and trailing " \t\n\r\f" in place.
  void trim();

  // The byte at `index` <= length (the length gives the terminating zero); a
  // larger index is fatal.
  char get_character_byte(uint64_t index) const;

 protected:
  mstring_t(char* text, uint32_t capacity) : length_(0), capacity_(capacity) { text_ = text; }

  bool is_shared_empty() const { return text_ == string_empty_text; }
  // Replaces the contents by `count` bytes at `source` (which may lie in this
  // string's own storage).
  bool replace_text(const char* source, uint64_t count);

  uint32_t length_;
  uint32_t capacity_;
};

class string_dyn_t final : public mstring_t {
 public:
  string_dyn_t() : mstring_t(const_cast<char*>(string_empty_text), 0) {}
  explicit string_dyn_t(const char* text);
  // printf-style contents. A call with the format alone picks the text
  // constructor above and copies the text unformatted: the template form only
  // loses that tie to the plain constructor.
  template <typename = void>
  __attribute__((format(printf, 2, 3))) explicit string_dyn_t(const char* fmt, ...) : string_dyn_t() {
    va_list args;
    va_start(args, fmt);
    vformat_at(0, fmt, args);
    va_end(args);
  }
  // From a format and an argument list. Constrained to a real argument list:
  // a plain one would take the literal 0 of string_dyn_t("%d", 0) for a null
  // list.
  template <typename V>
    requires std::is_same_v<V, string_va_list_parameter_t>
  __attribute__((format(printf, 2, 0))) string_dyn_t(const char* fmt, V args) : string_dyn_t() {
    vformat_at(0, fmt, args);
  }

  // Copies go through assign.
  string_dyn_t(const string_dyn_t& other);
  string_dyn_t& operator=(const string_dyn_t& other);
  // Moves take over text, length and capacity; the source is left empty on
  // the shared empty text.
  string_dyn_t(string_dyn_t&& other) noexcept;
  string_dyn_t& operator=(string_dyn_t&& other) noexcept;
  using mstring_t::operator=;

  ~string_dyn_t() override;

  bool is_dynamic() const override { return true; }
  // Grows to the larger of n rounded up to 16 and twice the capacity.
  uint64_t reserve(uint64_t n) override;
  void release_storage() override;

  // Length 0, storage kept.
  void clear();
};

template <uint32_t N>
class string_local_t final : public mstring_t {
  static_assert(N >= 1, "an inline string needs room for its terminating zero");

 public:
  string_local_t() : mstring_t(buffer_, N) { buffer_[0] = '\0'; }
  // Copies and moves copy the characters.
  string_local_t(const string_local_t& other) : string_local_t() { assign(other); }
  string_local_t& operator=(const string_local_t& other) {
    assign(other);
    return *this;
  }
  using mstring_t::operator=;

  bool is_dynamic() const override { return false; }
  uint64_t reserve(uint64_t) override { return N; }
  void release_storage() override { buffer_[0] = '\0'; }

 private:
  char buffer_[N];
};

}  // namespace zarun
