#pragma once
// hashed_table_t: the compact open index of the hashed maps. It stores no keys:
// it maps 32-bit hashes to element indexes of arrays that its owner keeps, and
// asks the owner (through a callback) for an element's hash when it rehashes.
//
// Slots and element indexes are 16-bit; 0xFFFF marks "none". A slot is free
// (then a member of the circular, doubly linked free list) or holds one
// element as a member of a collision chain. Every chain's head lies in its
// home slot (hash mod prime), so a home slot whose `prev` is not 0xFFFF has
// no chain. Tables grow through a fixed list of prime sizes; the last one
// holds at most 45864 elements, the hard limit of every hashed map.

#include <cstdint>

namespace zarun {

struct hashed_table_size_t {
  uint32_t prime;  // slots
  uint32_t limit;  // most elements the step holds (about 70 % of prime)
};

// The size table and probing window of the engine's maps.
struct hashed_table_policy_standard_t {
  static constexpr uint32_t last_step = 13;
  static constexpr hashed_table_size_t sizes[last_step + 1] = {
      {0, 0},         {23, 16},       {53, 37},       {97, 68},       {193, 135},
      {389, 272},     {769, 538},     {1543, 1080},   {3079, 2155},   {6151, 4305},
      {12289, 8602},  {24593, 17215}, {49157, 34409}, {65521, 45864},
  };
  static constexpr uint32_t max_elements = sizes[last_step].limit;
  // A displaced element looks for a free slot at most this many slots ahead
  // (exclusive) and this many behind before it takes the free list's head.
  static constexpr uint32_t forward_window = 8;
  static constexpr uint32_t backward_window = 7;
  // A chain longer than chain_base + chain_per_allowance * allowance members
  // forces growth even below the load limit.
  static constexpr uint32_t chain_base = 8;
  static constexpr uint32_t chain_per_allowance = 4;
};

struct hashed_slot_t {
  uint16_t next;     // w0: next chain member, or next free slot
  uint16_t prev;     // w1: previous chain member (0xFFFF at a head), or previous free slot
  uint16_t element;  // w2: element index, 0xFFFF while the slot is free
};

template <class policy_t>
class hashed_table_t {
 public:
  static constexpr uint16_t none = 0xFFFF;
  // Returns the hash of element `index` of the owner's arrays.
  using hash_callback_t = uint32_t (*)(void* context, uint32_t index);

  hashed_table_t() = default;
  // Copies step, allowance, free head and both tables unchanged.
  hashed_table_t(const hashed_table_t& other);
  // Takes over the tables; the source is left without tables (step 0).
  hashed_table_t(hashed_table_t&& other) noexcept
      : reverse_(other.reverse_),
        slots_(other.slots_),
        free_head_(other.free_head_),
        step_(other.step_),
        allowance_(other.allowance_) {
    other.reverse_ = nullptr;
    other.slots_ = nullptr;
    other.free_head_ = none;
    other.step_ = 0;
    other.allowance_ = 0;
  }
  hashed_table_t& operator=(const hashed_table_t&) = delete;
  ~hashed_table_t() { free_tables(); }

  // Called before element index `count` is added, with `probes` the number of
  // chain members compared while looking for the missing key. Grows by one
  // step (rehashing elements 0 to count - 1 in order) when the step's limit
  // would be passed or the chain is too long. count >= 45864 is fatal.
  void grow_if_necessary(uint64_t count, uint32_t probes, hash_callback_t hash_of, void* context);

  // Links element `element` under `hash`; the caller has made room.
  void insert(uint32_t hash, uint32_t element);

  // Unlinks element i; then element j, which the owner moved into place i,
  // is renamed i (i == j when the last element itself was removed).
  void remove(uint32_t i, uint32_t j);

  // Makes room for n elements, skipping intermediate steps. False when n is
  // beyond the last step (the index is unchanged); the allowance is kept.
  bool reserve(uint64_t n, uint64_t count, hash_callback_t hash_of, void* context);

  // Frees the tables: back to step 0, allowance 0, no free head.
  void reset();

  // Walks the chain of `hash`; returns the first element for which
  // matches(element) is true, or `none`. `probes` counts the members compared.
  template <class match_t>
  uint32_t find(uint32_t hash, match_t&& matches, uint32_t& probes) const {
    probes = 0;
    if (step_ == 0) return none;
    uint32_t s = home_of(hash);
    if (slots_[s].prev != none) return none;
    do {
      ++probes;
      const uint32_t e = slots_[s].element;
      if (matches(e)) return e;
      s = slots_[s].next;
    } while (s != none);
    return none;
  }

  // Read access for owners and tests.
  uint32_t step() const { return step_; }
  uint32_t allowance() const { return allowance_; }
  uint32_t prime() const { return policy_t::sizes[step_].prime; }
  uint32_t limit() const { return policy_t::sizes[step_].limit; }
  uint32_t free_head() const { return free_head_; }
  const hashed_slot_t& slot(uint32_t s) const { return slots_[s]; }
  uint32_t slot_of(uint32_t element) const { return reverse_[element]; }
  uint32_t home_of(uint32_t hash) const { return hash % prime(); }

 private:
  void free_tables();
  void allocate_tables(uint32_t step);
  void rehash(uint64_t count, hash_callback_t hash_of, void* context);
  void take_slot(uint32_t s);
  uint32_t find_free_slot(uint32_t home);
  void free_slot(uint32_t s);

  uint16_t* reverse_ = nullptr;  // slot of each element index, up to the step's limit
  hashed_slot_t* slots_ = nullptr;
  uint16_t free_head_ = none;
  uint8_t step_ = 0;
  uint8_t allowance_ = 0;
};

extern template class hashed_table_t<hashed_table_policy_standard_t>;

}  // namespace zarun
