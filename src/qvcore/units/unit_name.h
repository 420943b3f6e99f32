#pragma once
// Unit names: 1 to 10 name tokens joined by "." (material.glass.front),
// registered in one process-wide table shared by all unit systems.
//
// A unit keeps only the 32-bit `unit_name_id_t` of its name:
//   bits 0-15   slot index inside the shard
//   bits 16-19  component count, 1 to 10
//   bits 20-30  shard number: (count - 1) * 204 + the shard's index in its row
//   bit 31      released: dispose removed the name from lookup
// The table has a row of 204 shards per component count; a shard holds the
// tokens of up to 1080 (index 0), 8602 (index 1) or 45864 names and a map
// from ids to units. Shards are made on demand and freed only with the whole
// table, which exists while at least one unit system exists. A unit may
// outlive the table: the shard holding its slot is then kept, its names no
// longer findable, until the slot is given back, so that no later table
// hands the slot out while the unit still holds it.
//
// A name slot is free, occupied (findable), or released (not findable, but
// its tokens still print) until the unit's destructor gives it back. A
// released name can be registered again at once, for another unit.
//
// Locking: one process-wide reader/writer lock. Creating and removing names
// and giving slots back take it as a writer, unit_name_find_unit as a
// reader; unit_name_find_existing and unit_name_get_shard expect the caller
// to hold it, and unit_name_text takes none (a slot does not change while its
// unit lives).

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/map/map_hashed.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/strings/token.h"
#include "qvcore/thread/locks.h"
#include "qvcore/units/unit_structs.h"

namespace zarun {

inline constexpr uint32_t unit_name_max_components = 10;
inline constexpr uint32_t unit_name_shards_per_row = 204;
inline constexpr uint32_t unit_name_shard_count = unit_name_max_components * unit_name_shards_per_row;
inline constexpr uint32_t unit_name_released = 0x80000000u;
inline constexpr uint16_t unit_name_free_end = 0xFFFF;

inline uint32_t unit_name_id_slot(unit_name_id_t id) { return id & 0xFFFFu; }
inline uint32_t unit_name_id_count(unit_name_id_t id) { return (id >> 16) & 0xFu; }
inline uint32_t unit_name_id_shard(unit_name_id_t id) { return (id >> 20) & 0x7FFu; }

// A key of a shard's map: a name id, hashed with unit_name_hash and compared
// as a number.
struct unit_name_key_t {
  unit_name_id_t id;
};
// A name looked up by its tokens; equal to a key whose slot holds them.
struct unit_name_tokens_t {
  const token_t* tokens;
  uint32_t count;
};
uint32_t compute_key_hash(const unit_name_key_t& key);
uint32_t compute_key_hash(const unit_name_tokens_t& key);
bool map_key_equals(const unit_name_key_t& stored, const unit_name_key_t& key);
bool map_key_equals(const unit_name_key_t& stored, const unit_name_tokens_t& key);

struct unit_name_shard_t {
  uint64_t* slots = nullptr;  // capacity * count words; slot i at word i * count
  map_hashed_t<unit_name_key_t, unit_t*, false> map;
  uint8_t count = 0;
  uint16_t number = 0;
  uint16_t free_head = 0;
  uint16_t free_count = 0;
  uint16_t capacity = 0;
};

// Splits and checks a name; with an array, appends one token per component.
// False for the empty text, an empty component, a component of more than 12
// characters or outside the token alphabet, more than 10 components, or a
// failed append.
bool unit_name_parse(array_t<token_t>* components, const char* text);

// Registers a new name for the unit and returns its id (the caller stores it
// in the unit's name field); 0 when the name exists already, the component
// count is not 1 to 10, there is no table, or the map insertion failed
// (reported). A row without room is fatal: "[unit] Unit naming system is full.".
unit_name_id_t unit_name_create_name(const array_t<token_t>& components, unit_t* unit);

// The unit registered under the name text, or null (also for a text that
// does not parse, which is answered without taking the lock).
unit_t* unit_name_find_unit(const char* text);
// The unit registered under the tokens, or null. The caller holds the lock.
unit_t* unit_name_find_existing(const array_t<token_t>& components);
// A shard of the row with a free slot, made when needed; null when the row is
// full or a shard cannot be made. The caller holds the lock as a writer.
unit_name_shard_t* unit_name_get_shard(uint32_t component_count);
// Hash of the tokens in the id's slot (0 when the shard does not exist).
uint32_t unit_name_hash(unit_name_id_t id);
// The same hash over an array of tokens.
uint32_t unit_name_hash_tokens(const token_t* tokens, uint32_t count);

// Appends the name's text ("a.b.c"); id 0 writes the nameless text of the
// unit's address instead, replacing the contents. False when the text was
// cut: a "." or a whole component that does not fit is left out together with
// everything after it. A shard that does not exist gives the empty text.
bool unit_name_text(mstring_t& out, unit_name_id_t id, const unit_t* unit);
// The same for the unit's own name id.
inline bool unit_name_text(mstring_t& out, const unit_t* unit) { return unit_name_text(out, unit->name, unit); }
// Replaces the contents by "_nameless." and the address in lower-case hex,
// in groups of four digits from the least significant end separated by "."
// (0x1A2B3C4D5E gives "_nameless.1a.2b3c.4d5e"). False when cut.
bool make_nameless_unit_name(mstring_t& out, uint64_t address);

// Points the name at another unit (a loader moving a name from its proxy to
// the real unit). The caller holds the lock as a writer. False when the id
// is not registered.
bool unit_name_replace_unit(unit_name_id_t id, unit_t* unit);

// The process-wide name lock.
thread::rw_lock_t& unit_name_lock();

// Dispose's part: removes the unit's name from lookup and marks the unit's
// id released. Only an entry that still points at this unit is removed.
void unit_name_remove_from_lookup(unit_t* unit);
// The destructor's part: removes a name that is still findable, then pushes
// the slot onto its shard's free list (a kept shard is freed with its last slot).
void unit_name_give_back(unit_t* unit);

// Made with the first unit system, freed with the last one.
void unit_name_table_create();
void unit_name_table_free();
bool unit_name_table_exists();
// The shard with this number, or null.
unit_name_shard_t* unit_name_shard(uint32_t number);

}  // namespace zarun
