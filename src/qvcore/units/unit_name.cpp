#include "qvcore/units/unit_name.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qvcore/messages/messages.h"

namespace zarun {
namespace {

constexpr const char* unit_name_source = "qvcore/units/unit_name";

// The capacity of a shard by its index within its row: two small shards
// first, so that a program with few names allocates little, then shards as
// large as a hashed map may grow.
uint16_t shard_capacity(uint32_t index_in_row) {
  if (index_in_row == 0) return 1080;
  if (index_in_row == 1) return 8602;
  return 45864;
}

// The table's 2040 shard entries; g_table points at them while the table
// exists and is null otherwise. A shard whose slots are not all free when
// the table goes is kept (emptied of names) until its units give the slots
// back: a unit may outlive the last unit system, and its slot must not be
// handed out again, by this table or the next one, before it is given back.
unit_name_shard_t* g_shards[unit_name_shard_count];
unit_name_shard_t** g_table = nullptr;

const uint64_t* slot_words(const unit_name_shard_t* shard, uint32_t slot) {
  return shard->slots + static_cast<uint64_t>(slot) * shard->count;
}
uint64_t* slot_words(unit_name_shard_t* shard, uint32_t slot) {
  return shard->slots + static_cast<uint64_t>(slot) * shard->count;
}

unit_name_shard_t* shard_of(unit_name_id_t id) {
  const uint32_t number = unit_name_id_shard(id);
  return number < unit_name_shard_count ? g_shards[number] : nullptr;
}

unit_name_key_t key_of(unit_name_id_t id) { return {id & ~unit_name_released}; }

void shard_delete(unit_name_shard_t* shard) {
  std::free(shard->slots);
  delete shard;
}

unit_name_shard_t* shard_create(uint32_t count, uint32_t index_in_row) {
  const uint16_t capacity = shard_capacity(index_in_row);
  unit_name_shard_t* shard = new (std::nothrow) unit_name_shard_t;
  if (shard == nullptr) return nullptr;
  shard->slots = static_cast<uint64_t*>(std::malloc(sizeof(uint64_t) * capacity * count));
  if (shard->slots == nullptr) {
    msg_error("[unit] Failed to allocate array to store unit names in (%zu names of %zucomponents).",
              static_cast<size_t>(capacity), static_cast<size_t>(count));
    delete shard;
    return nullptr;
  }
  if (!shard->map.reserve(capacity)) {
    shard_delete(shard);
    return nullptr;
  }
  shard->count = static_cast<uint8_t>(count);
  shard->number = static_cast<uint16_t>((count - 1) * unit_name_shards_per_row + index_in_row);
  shard->free_head = 0;
  shard->free_count = capacity;
  shard->capacity = capacity;
  for (uint32_t i = 0; i < capacity; ++i) {
    uint64_t* words = slot_words(shard, i);
    words[0] = i + 1u < capacity ? i + 1u : unit_name_free_end;
    for (uint32_t w = 1; w < count; ++w) words[w] = ~uint64_t{0};
  }
  return shard;
}

// The map entry of the id's name, or null.
unit_t** entry_of(unit_name_shard_t* shard, unit_name_id_t id) { return shard->map.find(key_of(id)); }

}  // namespace

uint32_t unit_name_hash_tokens(const token_t* tokens, uint32_t count) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t x = ~(tokens[i].value() + static_cast<uint64_t>(h));
    x *= 0x40001u;
    x ^= x >> 31;
    x *= 21u;
    x ^= x >> 11;
    x *= 65u;
    h = static_cast<uint32_t>(x ^ (x >> 22));
  }
  return h;
}

uint32_t unit_name_hash(unit_name_id_t id) {
  const unit_name_shard_t* shard = shard_of(id);
  if (shard == nullptr) return 0;
  const uint64_t* words = slot_words(shard, unit_name_id_slot(id));
  token_t tokens[unit_name_max_components];
  for (uint32_t i = 0; i < shard->count; ++i) tokens[i] = token_t(words[i]);
  return unit_name_hash_tokens(tokens, shard->count);
}

uint32_t compute_key_hash(const unit_name_key_t& key) { return unit_name_hash(key.id); }
uint32_t compute_key_hash(const unit_name_tokens_t& key) { return unit_name_hash_tokens(key.tokens, key.count); }

bool map_key_equals(const unit_name_key_t& stored, const unit_name_key_t& key) {
  return key_of(stored.id).id == key_of(key.id).id;
}

bool map_key_equals(const unit_name_key_t& stored, const unit_name_tokens_t& key) {
  const unit_name_shard_t* shard = shard_of(stored.id);
  if (shard == nullptr || shard->count != key.count) return false;
  const uint64_t* words = slot_words(shard, unit_name_id_slot(stored.id));
  for (uint32_t i = 0; i < key.count; ++i)
    if (words[i] != key.tokens[i].value()) return false;
  return true;
}

bool unit_name_parse(array_t<token_t>* components, const char* text) {
  if (text == nullptr || text[0] == '\0') return false;
  uint32_t count = 0;
  const char* p = text;
  for (;;) {
    if (count == unit_name_max_components) return false;  // an 11th component
    const char* end = p;
    while (*end != '\0' && *end != '.') ++end;
    const uint64_t length = static_cast<uint64_t>(end - p);
    if (length == 0 || length > 12) return false;
    char component[13];
    std::memcpy(component, p, length);
    component[length] = '\0';
    token_t token;
    if (!text_to_token(token, component)) return false;
    if (components != nullptr && components->append(token) == nullptr) return false;
    ++count;
    if (*end == '\0') return true;
    p = end + 1;
  }
}

unit_name_shard_t* unit_name_get_shard(uint32_t component_count) {
  if (g_table == nullptr || component_count < 1 || component_count > unit_name_max_components) return nullptr;
  unit_name_shard_t** row = g_table + (component_count - 1) * unit_name_shards_per_row;
  for (uint32_t i = 0; i < unit_name_shards_per_row; ++i)
    if (row[i] != nullptr && row[i]->free_count != 0) return row[i];
  for (uint32_t i = 0; i < unit_name_shards_per_row; ++i) {
    if (row[i] == nullptr) {
      row[i] = shard_create(component_count, i);
      return row[i];
    }
  }
  return nullptr;
}

unit_t* unit_name_find_existing(const array_t<token_t>& components) {
  const uint64_t count = components.size();
  if (g_table == nullptr || count < 1 || count > unit_name_max_components) return nullptr;
  const unit_name_tokens_t key{components.data(), static_cast<uint32_t>(count)};
  unit_name_shard_t* const* row = g_table + (count - 1) * unit_name_shards_per_row;
  // A row may have gaps: shards kept beyond an earlier table next to ones made anew.
  for (uint32_t i = 0; i < unit_name_shards_per_row; ++i) {
    if (row[i] == nullptr) continue;
    const int32_t at = row[i]->map.find_index(key);
    if (at >= 0) return row[i]->map.begin().value[at];
  }
  return nullptr;
}

unit_name_id_t unit_name_create_name(const array_t<token_t>& components, unit_t* unit) {
  const uint64_t count = components.size();
  if (count < 1 || count > unit_name_max_components) return 0;
  thread::rw_lock_write_guard_t guard(unit_name_lock());
  if (g_table == nullptr) return 0;
  if (unit_name_find_existing(components) != nullptr) return 0;
  unit_name_shard_t* shard = unit_name_get_shard(static_cast<uint32_t>(count));
  if (shard == nullptr) ZARUN_FATAL(unit_name_source, "[unit] Unit naming system is full.");

  const uint32_t slot = shard->free_head;
  uint64_t* words = slot_words(shard, slot);
  const uint64_t next = words[0];
  for (uint64_t i = 0; i < count; ++i) words[i] = components[i].value();
  const unit_name_id_t id = (static_cast<uint32_t>(shard->number) << 20) | (static_cast<uint32_t>(count) << 16) | slot;
  if (!shard->map.insert(unit_name_key_t{id}, unit)) {
    msg_error("[unit] Failed map insertion into unit name shard, ignoring the naming request.");
    words[0] = next;  // the slot stays at the head of the free list
    return 0;
  }
  --shard->free_count;
  shard->free_head = static_cast<uint16_t>(next);
  return id;
}

unit_t* unit_name_find_unit(const char* text) {
  array_local_t<token_t, unit_name_max_components> components;
  if (!unit_name_parse(&components, text)) return nullptr;
  thread::rw_lock_read_guard_t guard(unit_name_lock());
  return unit_name_find_existing(components);
}

bool make_nameless_unit_name(mstring_t& out, uint64_t address) {
  static constexpr char digits[] = "0123456789abcdef";
  char hex[16];
  uint32_t n = 0;
  do {
    hex[n++] = digits[address & 0xF];
    address >>= 4;
  } while (address != 0);
  // hex[] holds the digits least significant first.
  char text[64] = "_nameless.";
  uint32_t length = 10;
  for (uint32_t i = n; i > 0; --i) {
    text[length++] = hex[i - 1];
    if (i - 1 != 0 && (i - 1) % 4 == 0) text[length++] = '.';
  }
  text[length] = '\0';
  return out.assign_cstr(text);
}

bool unit_name_text(mstring_t& out, unit_name_id_t id, const unit_t* unit) {
  if (id == 0) return make_nameless_unit_name(out, reinterpret_cast<uintptr_t>(unit));
  const unit_name_shard_t* shard = shard_of(id);
  if (shard == nullptr || shard->count == 0) return true;
  const uint64_t* words = slot_words(shard, unit_name_id_slot(id));
  for (uint32_t i = 0; i < shard->count; ++i) {
    string_local_t<16> component;
    token_to_text(component, token_t(words[i]));
    // A component goes in whole, with its leading ".", or not at all.
    const uint64_t need = out.length() + (i != 0 ? 1u : 0u) + component.length() + 1u;
    if (out.reserve(need) < need) return false;
    if (i != 0) out.append_char('.');
    out.assign_at(component, out.length(), 0, string_npos);
  }
  return true;
}

bool unit_name_replace_unit(unit_name_id_t id, unit_t* unit) {
  unit_name_shard_t* shard = shard_of(id);
  if (shard == nullptr) return false;
  unit_t** entry = entry_of(shard, id);
  if (entry == nullptr) return false;
  *entry = unit;
  return true;
}

thread::rw_lock_t& unit_name_lock() {
  static thread::rw_lock_t lock;
  return lock;
}

void unit_name_remove_from_lookup(unit_t* unit) {
  const unit_name_id_t id = unit->name;
  if (id == 0 || (id & unit_name_released) != 0) return;
  thread::rw_lock_write_guard_t guard(unit_name_lock());
  unit_name_shard_t* shard = shard_of(id);
  unit_t** entry = shard != nullptr ? entry_of(shard, id) : nullptr;
  if (entry != nullptr && *entry != unit) {
    // The name has moved to another unit, and its slot with it.
    unit->name = 0;
    return;
  }
  if (entry != nullptr) shard->map.remove(key_of(id));
  unit->name = id | unit_name_released;
}

void unit_name_give_back(unit_t* unit) {
  const unit_name_id_t id = unit->name;
  if (id == 0) return;
  thread::rw_lock_write_guard_t guard(unit_name_lock());
  unit_name_shard_t* shard = shard_of(id);
  if (shard == nullptr) return;
  if ((id & unit_name_released) == 0) {
    // Destroyed without dispose: the key must not outlive the unit.
    unit_t** entry = entry_of(shard, id);
    if (entry != nullptr && *entry != unit) return;  // the name and its slot belong to another unit
    if (entry != nullptr) shard->map.remove(key_of(id));
  }
  const uint32_t slot = unit_name_id_slot(id);
  slot_words(shard, slot)[0] = shard->free_head;
  shard->free_head = static_cast<uint16_t>(slot);
  ++shard->free_count;
  if (g_table == nullptr && shard->free_count == shard->capacity) {
    // The last slot of a shard kept beyond its table.
    g_shards[shard->number] = nullptr;
    shard_delete(shard);
  }
}

void unit_name_table_create() {
  if (g_table != nullptr) return;
  thread::rw_lock_write_guard_t guard(unit_name_lock());
  g_table = g_shards;  // with the shards kept for units that outlived the last table
}

void unit_name_table_free() {
  if (g_table == nullptr) return;
  thread::rw_lock_write_guard_t guard(unit_name_lock());
  for (uint32_t i = 0; i < unit_name_shard_count; ++i) {
    unit_name_shard_t* shard = g_shards[i];
    if (shard == nullptr) continue;
    if (shard->free_count == shard->capacity) {
      shard_delete(shard);
      g_shards[i] = nullptr;
    } else {
      shard->map.clear();  // no name is found any more; the slots wait for their units
    }
  }
  g_table = nullptr;
}

bool unit_name_table_exists() { return g_table != nullptr; }

unit_name_shard_t* unit_name_shard(uint32_t number) {
  return g_table != nullptr && number < unit_name_shard_count ? g_table[number] : nullptr;
}

}  // namespace zarun
