#include "qvcore/profiling/profiler_id.h"

#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

// Static initialisers of other files may register identifiers before this
// file's statics exist, so the table is made on first use, with the core's
// "?" already in entry 0.
struct id_table_t {
  const char* names[profiler_id_t::max_count] = {"?"};
  uint32_t count = 1;
};

id_table_t& id_table() {
  static id_table_t table;
  return table;
}

}  // namespace

const profiler_id_t& profiler_id_unknown() {
  static const profiler_id_t unknown(profiler_id_type_scope, uint32_t{0});
  return unknown;
}

profiler_id_t::profiler_id_t(profiler_id_type_t id_type, const char* id_name) : type(id_type), index(0) {
  id_table_t& table = id_table();
  if (table.count >= max_count) {
    ZARUN_FATAL("qvcore/profiling/profiler_id", "Too many profiler_id_t identifiers, perhaps with dynamic lifetime?");
  }
  table.names[table.count] = id_name;
  index = table.count++;
}

const char* profiler_id_t::name() const { return id_table().names[index]; }

const char* profiler_id_name(uint32_t index) { return index < id_table().count ? id_table().names[index] : nullptr; }

uint32_t profiler_id_count() { return id_table().count; }

}  // namespace zarun
