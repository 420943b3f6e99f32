/*
 * Keeps elements of one fixed size in a single heap block that grows on demand. allocate opens the
 * stream by fixing type, element size and declared count. Elements then arrive singly, through
 * make_room followed by store_element, or in bulk through append_elements. Both paths enlarge the
 * block through grow_to and keep item_count_ <= capacity_ <= declared_count_. release_data brings
 * the stream back to the state allocate accepts.
 */
#include "qvcore/formats/wyn/wyn_stream.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "qvcore/messages/messages.h"

namespace zarun {

uint64_t wyn_grown_capacity(uint64_t capacity, uint64_t limit) {
  // From 0 with a limit of 1000 the capacities run 64, 128, 256, 512, 1000.
  uint64_t grown = capacity < 32 ? 64 : capacity * 2;
  return grown < limit ? grown : limit;
}

wyn_stream_t::wyn_stream_t(wyn_realloc_t reallocate) : reallocate_(reallocate != nullptr ? reallocate : &std::realloc) {}

wyn_stream_t::~wyn_stream_t() { std::free(data_); }

void* wyn_stream_t::reallocate(void* block, uint64_t bytes) {
  if (bytes > SIZE_MAX) return nullptr;
  // A request for 0 bytes becomes 1, because realloc with size 0 may free the block or return
  // null, which would read as a failure.
  return reallocate_(block, static_cast<size_t>(bytes == 0 ? 1 : bytes));
}

bool wyn_stream_t::allocate(uint32_t type, uint32_t count, uint64_t reserve_limit) {
  const uint64_t size = stream_type_size(type);
  if (allocated_ != 0 || size == 0) return false;
  value_type_ = type;
  // Must be set before grow_to, which multiplies by it.
  element_size_ = size;
  declared_count_ = count;
  const uint64_t reserved = count < reserve_limit ? count : reserve_limit;
  if (!grow_to(reserved)) {
    msg_error("cannot allocate stream [size %zu]", static_cast<size_t>(reserved * size));
    return false;
  }
  allocated_ = 1;
  return true;
}

bool wyn_stream_t::grow_to(uint64_t capacity) {
  void* block = reallocate(data_, capacity * element_size_);
  // data_ still owns the old block here, so a failed growth loses no stored element.
  if (block == nullptr) return false;
  data_ = static_cast<unsigned char*>(block);
  capacity_ = capacity;
  return true;
}

bool wyn_stream_t::make_room(uint64_t& failed_bytes) {
  failed_bytes = 0;
  if (allocated_ == 0 || item_count_ >= declared_count_) return false;
  if (item_count_ < capacity_) return true;
  const uint64_t capacity = wyn_grown_capacity(capacity_, declared_count_);
  if (grow_to(capacity)) return true;
  failed_bytes = capacity * element_size_;
  return false;
}

void wyn_stream_t::store_element(const void* element) {
  ZARUN_CHECK(item_count_ < capacity_, "qvcore/formats/wyn/wyn_stream", "%s: %u >= %" PRIu64,
              "Stream element without room", item_count_, capacity_);
  std::memcpy(data_ + item_count_ * element_size_, element, element_size_);
  ++item_count_;
}

bool wyn_stream_t::append_elements(const void* elements, uint32_t count) {
  // Comparing with the remaining count avoids the 32-bit wrap that item_count_ + count could have.
  if (allocated_ == 0 || count > declared_count_ - item_count_) return false;
  const uint64_t needed = uint64_t(item_count_) + count;
  if (needed > capacity_) {
    // With capacity 128 and 400 elements needed, this steps to 256, then 512, and resizes once. It
    // ends because needed is at most declared_count_.
    uint64_t capacity = capacity_;
    while (capacity < needed) capacity = wyn_grown_capacity(capacity, declared_count_);
    if (!grow_to(capacity)) return false;
  }
  if (count != 0) std::memcpy(data_ + item_count_ * element_size_, elements, count * element_size_);
  item_count_ += count;
  return true;
}

void wyn_stream_t::release_data() {
  std::free(data_);
  data_ = nullptr;
  allocated_ = 0;
  value_type_ = wyn_value_none;
  element_size_ = 0;
  item_count_ = 0;
  declared_count_ = 0;
  capacity_ = 0;
}

const unsigned char* wyn_stream_t::element(uint64_t index) const {
  ZARUN_CHECK(index < item_count_, "qvcore/formats/wyn/wyn_stream", "%s: %" PRIu64 " >= %u",
              "Index outside array boundaries", index, item_count_);
  return data_ + index * element_size_;
}

}  // namespace zarun
