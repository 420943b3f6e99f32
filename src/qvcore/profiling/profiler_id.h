#pragma once
// profiler_id_t: the identifier of a profiled area. Identifiers are made by
// static initialisers; each stores its name in a process-wide table of at most
// 16 entries and keeps its index there, so recorded data names an area by a
// small number. The core's own identifier, "?", is always entry 0 and names
// the root of the process record.

#include <cstdint>

namespace zarun {

enum profiler_id_type_t : uint32_t {
  profiler_id_type_scope = 0,  // a stretch of time on one thread
};

class profiler_id_t {
 public:
  static constexpr uint32_t max_count = 16;

  // Registers `name` (a static text) in the table. A 17th identifier is the
  // fatal assertion "Too many profiler_id_t identifiers, perhaps with dynamic
  // lifetime?".
  profiler_id_t(profiler_id_type_t id_type, const char* name);
  profiler_id_t(const profiler_id_t&) = delete;
  profiler_id_t& operator=(const profiler_id_t&) = delete;

  const char* name() const;

  profiler_id_type_t type;
  uint32_t index;

 private:
  friend const profiler_id_t& profiler_id_unknown();
  // The identifier of an entry the table already holds.
  profiler_id_t(profiler_id_type_t id_type, uint32_t existing_index) : type(id_type), index(existing_index) {}
};

// The core's identifier "?", at index 0.
const profiler_id_t& profiler_id_unknown();

// The name at `index` of the table, or null beyond the registered ones.
const char* profiler_id_name(uint32_t index);
// The number of registered identifiers (at least 1: "?").
uint32_t profiler_id_count();

}  // namespace zarun
