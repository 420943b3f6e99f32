#include "qvcore/collections/hashing/hashed_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/process_exit.h"
#include "qvcore/fatal/fatal.h"

namespace zarun {
namespace {

constexpr const char* source = "qvcore/collections/hashing/hashed_table_impl";

// Index tables come from the general heap, like heap strings: running out of
// it ends the process.
void* allocate_or_die(size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) platform::flush_and_abort();
  return p;
}

}  // namespace

template <class policy_t>
hashed_table_t<policy_t>::hashed_table_t(const hashed_table_t& other)
    : free_head_(other.free_head_), step_(other.step_), allowance_(other.allowance_) {
  if (step_ == 0) return;
  const size_t reverse_bytes = limit() * sizeof(uint16_t);
  const size_t slot_bytes = prime() * sizeof(hashed_slot_t);
  reverse_ = static_cast<uint16_t*>(allocate_or_die(reverse_bytes));
  slots_ = static_cast<hashed_slot_t*>(allocate_or_die(slot_bytes));
  std::memcpy(reverse_, other.reverse_, reverse_bytes);
  std::memcpy(slots_, other.slots_, slot_bytes);
}

template <class policy_t>
void hashed_table_t<policy_t>::free_tables() {
  std::free(reverse_);
  std::free(slots_);
  reverse_ = nullptr;
  slots_ = nullptr;
}

template <class policy_t>
void hashed_table_t<policy_t>::reset() {
  free_tables();
  free_head_ = none;
  step_ = 0;
  allowance_ = 0;
}

// Allocates and initialises the tables of `step`: no element has a slot and
// every slot is on one free circle, whose head is the last slot.
template <class policy_t>
void hashed_table_t<policy_t>::allocate_tables(uint32_t step) {
  step_ = static_cast<uint8_t>(step);
  const uint32_t n = prime();
  reverse_ = static_cast<uint16_t*>(allocate_or_die(limit() * sizeof(uint16_t)));
  slots_ = static_cast<hashed_slot_t*>(allocate_or_die(n * sizeof(hashed_slot_t)));
  std::fill_n(reverse_, limit(), none);
  for (uint32_t i = 0; i < n; ++i) {
    slots_[i].next = static_cast<uint16_t>(i + 1 == n ? 0 : i + 1);
    slots_[i].prev = static_cast<uint16_t>(i == 0 ? n - 1 : i - 1);
    slots_[i].element = none;
  }
  free_head_ = static_cast<uint16_t>(n - 1);
}

template <class policy_t>
void hashed_table_t<policy_t>::rehash(uint64_t count, hash_callback_t hash_of, void* context) {
  for (uint32_t e = 0; e < count; ++e) insert(hash_of(context, e), e);
}

template <class policy_t>
void hashed_table_t<policy_t>::grow_if_necessary(uint64_t count, uint32_t probes, hash_callback_t hash_of,
                                                 void* context) {
  ZARUN_CHECK(count < policy_t::max_elements, source,
              "Failed to insert more elements into hashed_table_t than its limits permit.");
  if (step_ >= policy_t::last_step) return;
  if (count + 1 <= limit()) {
    if (probes + 1 <= policy_t::chain_per_allowance * allowance_ + policy_t::chain_base) return;
    ++allowance_;
  }
  const uint32_t next_step = step_ + 1u;
  free_tables();
  allocate_tables(next_step);
  rehash(count, hash_of, context);
}

template <class policy_t>
bool hashed_table_t<policy_t>::reserve(uint64_t n, uint64_t count, hash_callback_t hash_of, void* context) {
  uint32_t step = step_;
  while (n > policy_t::sizes[step].limit) {
    if (++step > policy_t::last_step) return false;
  }
  if (step == step_) return true;
  free_tables();
  allocate_tables(step);
  rehash(count, hash_of, context);
  return true;
}

// Takes free slot s off the free circle and makes it a chain of one.
template <class policy_t>
void hashed_table_t<policy_t>::take_slot(uint32_t s) {
  hashed_slot_t& slot = slots_[s];
  if (s == free_head_) free_head_ = slot.prev;
  slots_[slot.next].prev = slot.prev;
  slots_[slot.prev].next = slot.next;
  slot.next = none;
  slot.prev = none;
}

// A free slot near `home`, taken: a few slots ahead, then a few behind, else
// the free head (which runs down from the top of the table).
template <class policy_t>
uint32_t hashed_table_t<policy_t>::find_free_slot(uint32_t home) {
  uint32_t found = free_head_;
  const uint32_t ahead = std::min(prime() - home, policy_t::forward_window);
  const uint32_t behind = std::min(home, policy_t::backward_window);
  bool near = false;
  for (uint32_t d = 1; d < ahead && !near; ++d) {
    if (slots_[home + d].element == none) found = home + d, near = true;
  }
  for (uint32_t d = 1; d <= behind && !near; ++d) {
    if (slots_[home - d].element == none) found = home - d, near = true;
  }
  take_slot(found);
  return found;
}

template <class policy_t>
void hashed_table_t<policy_t>::insert(uint32_t hash, uint32_t element) {
  const uint32_t home = home_of(hash);
  hashed_slot_t& h = slots_[home];
  if (h.element == none) {
    take_slot(home);
  } else {
    // The new element must head its chain in its home slot: move the occupant
    // out, keeping its chain linked.
    const uint32_t s = find_free_slot(home);
    hashed_slot_t& moved = slots_[s];
    moved = h;
    if (h.next != none) slots_[h.next].prev = static_cast<uint16_t>(s);
    if (h.prev != none) slots_[h.prev].next = static_cast<uint16_t>(s);
    reverse_[h.element] = static_cast<uint16_t>(s);
    if (h.prev == none) {
      // The occupant headed this very chain: the new element goes in front.
      h.next = static_cast<uint16_t>(s);
      moved.prev = static_cast<uint16_t>(home);
    } else {
      // A displaced member of another chain stays where it now is.
      h.next = none;
    }
    h.prev = none;
  }
  h.element = static_cast<uint16_t>(element);
  reverse_[element] = static_cast<uint16_t>(home);
}

// Puts slot f on the free circle right after the head; low slots become the
// head, so the top of the table stays the reserve for displaced elements.
template <class policy_t>
void hashed_table_t<policy_t>::free_slot(uint32_t f) {
  hashed_slot_t& slot = slots_[f];
  hashed_slot_t& head = slots_[free_head_];
  slot.element = none;
  slot.prev = free_head_;
  slot.next = head.next;
  slots_[head.next].prev = static_cast<uint16_t>(f);
  head.next = static_cast<uint16_t>(f);
  if (f < limit()) free_head_ = static_cast<uint16_t>(f);
}

template <class policy_t>
void hashed_table_t<policy_t>::remove(uint32_t i, uint32_t j) {
  const uint32_t s = reverse_[i];
  hashed_slot_t& slot = slots_[s];
  if (slot.prev != none) {
    slots_[slot.prev].next = slot.next;
    if (slot.next != none) slots_[slot.next].prev = slot.prev;
    free_slot(s);
  } else if (slot.next != none) {
    // Keep the head in its home slot: pull the successor's element forward.
    const uint32_t t = slot.next;
    const hashed_slot_t& successor = slots_[t];
    slot.element = successor.element;
    slot.next = successor.next;
    if (successor.next != none) slots_[successor.next].prev = static_cast<uint16_t>(s);
    reverse_[slot.element] = static_cast<uint16_t>(s);
    free_slot(t);
  } else {
    free_slot(s);
  }

  if (i != j) {
    const uint32_t k = reverse_[j];
    slots_[k].element = static_cast<uint16_t>(i);
    reverse_[i] = static_cast<uint16_t>(k);
    reverse_[j] = none;
  } else {
    reverse_[i] = none;
  }
}

template class hashed_table_t<hashed_table_policy_standard_t>;

}  // namespace zarun
