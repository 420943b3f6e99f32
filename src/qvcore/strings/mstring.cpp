/*
 * Implements the text operations shared by both string kinds and the storage handling of the heap
 * kind. Whole replacements go through replace_text, positioned copies through assign_at and printf
 * output through vformat_at. A call to reserve may replace text_, so a pointer into the old text
 * is stale afterwards unless it is rebased. An empty heap string may point at the shared constant
 * text with capacity 0, so code that would write without reserving first tests is_shared_empty.
 */
#include "qvcore/strings/mstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process_exit.h"
#include "qvcore/fatal/fatal.h"

namespace zarun {
namespace {

constexpr const char* source_file = "qvcore/strings/strings_mutable";

// Lengths and capacities are 32-bit: the largest multiple of 16 that fits.
constexpr uint64_t max_dyn_capacity = 0xFFFFFFF0u;

// Length of the text at `s`, looking at no more than `limit` bytes.
uint64_t bounded_length(const char* s, uint64_t limit) {
  // The limit is tested before the byte is read, so the text needs no zero byte within the limit.
  uint64_t n = 0;
  while (n < limit && s[n] != '\0') ++n;
  return n;
}

}  // namespace

// --- mstring_t ---------------------------------------------------------------

bool mstring_t::replace_text(const char* source, uint64_t count) {
  // Cut to empty so that growing copies nothing; the zero byte is not written
  // yet because the source may start in this string's own text. A source in
  // our own text never needs more room than there is, so it cannot move.
  if (!is_shared_empty()) length_ = 0;
  // Counts the terminating zero. Storing 20 bytes in a 16-byte inline string wants 21, gets 16,
  // copies 15 characters and returns false. As the sum is at least 1, a heap string on the shared
  // text allocates even for an empty source.
  const uint64_t wanted = count + 1;
  const uint64_t capacity = reserve(wanted);
  const uint64_t stored = wanted < capacity ? wanted : capacity;
  std::memmove(text_, source, stored - 1);
  text_[stored - 1] = '\0';
  length_ = static_cast<uint32_t>(stored - 1);
  return stored == wanted;
}

bool mstring_t::assign(const mstring_t& other) {
  if (&other == this) return true;
  return replace_text(other.text_, other.length_);
}

bool mstring_t::assign_cstr(const char* text) {
  if (text == nullptr) {
    if (!is_shared_empty()) {
      text_[0] = '\0';
      length_ = 0;
    }
    return true;
  }
  // Catches only a pointer to the very start; one further inside the text goes on to replace_text,
  // whose memmove copes with the overlap.
  if (text == text_) return true;
  return replace_text(text, std::strlen(text));
}

bool mstring_t::assign_hex(const void* bytes, uint64_t count) {
  static constexpr char digits[] = "0123456789ABCDEF";
  if (count == 0) return assign_cstr(nullptr);
  const unsigned char* source = static_cast<const unsigned char*>(bytes);
  // The old text is dropped before growing, so `bytes` must not lie in this string's own storage.
  length_ = 0;
  const uint64_t wanted = count * 2 + 1;
  const uint64_t capacity = reserve(wanted);
  if (capacity == 0) return false;
  // Counts digits without the zero, and a cut may fall between the two digits of a byte: AB 0F in
  // a 4-byte buffer wants 5, stores 3 digits and leaves "AB0".
  const uint64_t stored = wanted < capacity ? wanted - 1 : capacity - 1;
  for (uint64_t i = 0; i < stored; ++i) {
    const unsigned char byte = source[i / 2];
    text_[i] = digits[i % 2 == 0 ? byte >> 4 : byte & 0x0F];
  }
  text_[stored] = '\0';
  length_ = static_cast<uint32_t>(stored);
  return stored + 1 == wanted;
}

mstring_t& mstring_t::operator=(const char* text) {
  assign_cstr(text);
  return *this;
}

bool mstring_t::assign_substring(const mstring_t& source, uint64_t from, uint64_t to) {
  const uint64_t source_length = source.length_;
  if (from >= source_length) return assign_cstr(nullptr);
  const uint64_t end = to < source_length ? to : source_length;
  // The source may be this string, since its range fits the present storage and is just moved to
  // the front. Bytes 2 to 5 of "abcdefg" give "cde"; a reversed range gives length 0 instead of
  // wrapping around.
  return replace_text(source.text_ + from, end > from ? end - from : 0);
}

bool mstring_t::assign_at(string source, uint64_t position, uint64_t source_offset, uint64_t count) {
  if (count == 0) {
    if (!is_shared_empty()) {
      text_[position] = '\0';
      length_ = static_cast<uint32_t>(position);
    }
    return true;
  }
  const char* from = source.c_str() + source_offset;
  // Bytes from `position` to the end of the storage, the terminating zero included. It is 0 for
  // the shared empty text, so such a string always takes the growing path below.
  const uint64_t room = capacity_ - position;
  // Bytes are measured before any is written: source and destination may
  // overlap when a string copies from itself, and memmove handles that.
  if (count != string_npos && count < room) {
    const uint64_t n = bounded_length(from, count);
    std::memmove(text_ + position, from, n);
    text_[position + n] = '\0';
    length_ = static_cast<uint32_t>(position + n);
    return true;
  }
  // A source shorter than `count` may still fit, so its real length is measured before deciding to
  // grow.
  const uint64_t n = count == string_npos ? std::strlen(from) : bounded_length(from, count);
  if (n == 0) {
    if (!is_shared_empty()) {
      text_[position] = '\0';
      length_ = static_cast<uint32_t>(position);
    }
    return true;
  }
  if (n < room) {
    std::memmove(text_ + position, from, n);
    text_[position + n] = '\0';
    length_ = static_cast<uint32_t>(position + n);
    return true;
  }
  // Growing moves a heap string's text; a source inside it moves along.
  const uintptr_t old_text = reinterpret_cast<uintptr_t>(text_);
  const uintptr_t from_address = reinterpret_cast<uintptr_t>(from);
  // The offset stays valid because reserve copies the text to the start of the new block. For an
  // inline string the buffer stays put and the rebasing changes nothing.
  const bool from_own_text = from_address >= old_text && from_address - old_text < capacity_;
  const uint64_t wanted = position + 1 + n;
  const uint64_t capacity = reserve(wanted);
  if (from_own_text) from = text_ + (from_address - old_text);
  if (capacity >= wanted) {
    std::memmove(text_ + position, from, n);
    text_[position + n] = '\0';
    length_ = static_cast<uint32_t>(position + n);
    return true;
  }
  if (capacity - position <= 1) return false;  // not one more byte fits: unchanged
  // One byte is held back for the zero. With an 8-byte buffer, position 5 and 6 bytes to copy, 2
  // fit and the length becomes 7.
  const uint64_t fits = capacity - position - 1;
  std::memmove(text_ + position, from, fits);
  text_[capacity - 1] = '\0';
  length_ = static_cast<uint32_t>(capacity - 1);
  return false;
}

bool mstring_t::append_char(char c) {
  if (c == '\0') return true;
  // Room for the new byte and the zero, computed in 64 bits so that a length near the 32-bit limit
  // cannot wrap.
  const uint64_t wanted = uint64_t{length_} + 2;
  if (reserve(wanted) < wanted) return false;
  text_[length_] = c;
  text_[length_ + 1] = '\0';
  ++length_;
  return true;
}

bool mstring_t::append_code_point(uint32_t code_point) {
  if (code_point == 0) return true;
  // Four bytes carry at most 21 bits: 3 in the lead byte and 6 in each of the other three.
  if (code_point > 0x1FFFFF) return false;
  unsigned char bytes[4];
  uint32_t count;
  if (code_point < 0x80) {
    bytes[0] = static_cast<unsigned char>(code_point);
    count = 1;
  } else if (code_point < 0x800) {
    bytes[0] = static_cast<unsigned char>(0xC0 | code_point >> 6);
    bytes[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    count = 2;
  } else if (code_point < 0x10000) {
    // The lead byte's high bits tell the sequence length and each later byte carries six bits. For
    // example 0x20AC becomes E2 82 AC.
    bytes[0] = static_cast<unsigned char>(0xE0 | code_point >> 12);
    bytes[1] = static_cast<unsigned char>(0x80 | (code_point >> 6 & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    count = 3;
  } else {
    bytes[0] = static_cast<unsigned char>(0xF0 | code_point >> 18);
    bytes[1] = static_cast<unsigned char>(0x80 | (code_point >> 12 & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (code_point >> 6 & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    count = 4;
  }
  const uint64_t wanted = uint64_t{length_} + 1 + count;
  if (reserve(wanted) < wanted) return false;
  std::memcpy(text_ + length_, bytes, count);
  length_ += count;
  text_[length_] = '\0';
  return true;
}

bool mstring_t::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const bool whole = vformat_at(0, fmt, args);
  va_end(args);
  return whole;
}

bool mstring_t::append_format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const bool whole = vformat_at(length_, fmt, args);
  va_end(args);
  return whole;
}

bool mstring_t::vformat_at(uint64_t position, const char* fmt, va_list args) {
  uint64_t capacity = capacity_;
  // Only a heap string can grow, so only there is the output measured first. The measuring pass
  // uses a copy because it consumes the list, which the writing pass needs again.
  if (is_dynamic()) {
    va_list measure;
    va_copy(measure, args);
    const int64_t m = std::vsnprintf(nullptr, 0, fmt, measure);  // -1 on a formatting error
    va_end(measure);
    // A formatting error asks for just `position` bytes, which the string already has, so nothing
    // grows. Since growing may free the old text, no argument may point into this string.
    capacity = reserve(static_cast<uint64_t>(static_cast<int64_t>(position) + 1 + (m < 0 ? -1 : m)));
  }
  const uint64_t room = capacity - position;
  // No room at all only happens to a heap string that is still on the shared
  // empty text after a formatting error: there is nothing to cut, and the
  // shared text must never be written.
  if (room == 0) return false;
  va_list out;
  va_copy(out, args);
  const int64_t full = std::vsnprintf(text_ + position, room, fmt, out);
  va_end(out);
  text_[position + room - 1] = '\0';
  if (full < 0) {
    text_[position] = '\0';
    length_ = static_cast<uint32_t>(position);
    return false;
  }
  // The result is the full output length, even when cut. At position 10 of a 16-byte buffer, room
  // is 6; an output of 9 stores 5 characters, sets the length to 15 and returns false.
  if (static_cast<uint64_t>(full) < room) {
    length_ = static_cast<uint32_t>(position + static_cast<uint64_t>(full));
    return true;
  }
  length_ = static_cast<uint32_t>(capacity - 1);
  return false;
}

void mstring_t::trim() {
  const uint64_t first = find_first_not_of(string_whitespace, 0);
  if (first == string_npos) {
    if (!is_shared_empty()) {
      text_[0] = '\0';
      length_ = 0;
    }
    return;
  }
  const uint64_t last = find_last_not_of_whitespace(first);
  // `last` is the index of the final kept character, hence the + 1: "  ab " has first 2 and last
  // 3, so 2 bytes move to the front. The storage keeps its size.
  const uint64_t kept = last - first + 1;
  std::memmove(text_, text_ + first, kept);
  text_[kept] = '\0';
  length_ = static_cast<uint32_t>(kept);
}

char mstring_t::get_character_byte(uint64_t index) const {
  ZARUN_CHECK(index <= length_, source_file, "mstring_t bounds check failed.");
  return text_[index];
}

// --- string_dyn_t --------------------------------------------------------------

string_dyn_t::string_dyn_t(const char* text) : string_dyn_t() { assign_cstr(text); }

string_dyn_t::string_dyn_t(const string_dyn_t& other) : string_dyn_t() { assign(other); }

string_dyn_t& string_dyn_t::operator=(const string_dyn_t& other) {
  assign(other);
  return *this;
}

// The base constructor sets the length to 0, so it is copied separately. Pointing the source at
// the shared text keeps its destructor from freeing the block now owned here.
string_dyn_t::string_dyn_t(string_dyn_t&& other) noexcept : mstring_t(other.text_, other.capacity_) {
  length_ = other.length_;
  other.text_ = const_cast<char*>(string_empty_text);
  other.length_ = 0;
  other.capacity_ = 0;
}

string_dyn_t& string_dyn_t::operator=(string_dyn_t&& other) noexcept {
  // Without this test a self-move would free the text and then keep pointing at it.
  if (&other == this) return *this;
  if (!is_shared_empty()) std::free(text_);
  text_ = other.text_;
  length_ = other.length_;
  capacity_ = other.capacity_;
  other.text_ = const_cast<char*>(string_empty_text);
  other.length_ = 0;
  other.capacity_ = 0;
  return *this;
}

string_dyn_t::~string_dyn_t() {
  if (!is_shared_empty()) std::free(text_);
}

uint64_t string_dyn_t::reserve(uint64_t n) {
  if (n <= capacity_) return capacity_;
  // The limit is tested first so that adding 15 cannot overflow. From capacity 64, a request for
  // 65 rounds to 80 but doubling gives 128; from 16, a request for 100 gives 112.
  const uint64_t rounded = n >= max_dyn_capacity ? max_dyn_capacity : (n + 15) & ~uint64_t{15};
  const uint64_t doubled = uint64_t{capacity_} * 2;
  uint64_t capacity = rounded > doubled ? rounded : doubled;
  if (capacity > max_dyn_capacity) capacity = max_dyn_capacity;
  if (capacity <= capacity_) return capacity_;  // at the 32-bit limit: callers keep what fits
  char* text = static_cast<char*>(std::malloc(capacity));
  // Heap strings have no recoverable out-of-memory path.
  if (text == nullptr) platform::flush_and_abort();
  if (is_shared_empty()) {
    text[0] = '\0';
  } else {
    // Only the current length and one more byte survive growth. Callers that replace everything
    // set the length to 0 first and write their own terminating zero afterwards.
    std::memcpy(text, text_, uint64_t{length_} + 1);
    std::free(text_);
  }
  text_ = text;
  capacity_ = static_cast<uint32_t>(capacity);
  return capacity;
}

void string_dyn_t::release_storage() {
  if (!is_shared_empty()) std::free(text_);
  text_ = const_cast<char*>(string_empty_text);
  capacity_ = 0;
}

void string_dyn_t::clear() {
  if (is_shared_empty()) return;
  length_ = 0;
  text_[0] = '\0';
}

}  // namespace zarun
