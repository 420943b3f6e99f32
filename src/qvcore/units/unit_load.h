#pragma once
// unit_load_t: the object through which units come into existence from a
// serialisation.
//
// A load creates units by class name in one unit system, gives them the names
// written in the source, lets attributes point at names defined later, fills
// the attributes, and then either finishes (pointers to names are replaced by
// the units, units claimed by owner-pointer attributes become owned, the rest
// become the result list, every post-load hook runs) or is discarded (every
// unit it created is disposed and no name of it stays registered).
//
// Names. Every name the source mentions that was not registered before the
// load is registered, at its first mention, to a unit_proxy_u of the load.
// A definition links the proxy to its unit; the proxy's owner pointer holds
// the unit until an owner-pointer attribute or the result list takes it.
// Pointer attributes hold proxies until finishing. A name beginning with "."
// is local to the source: it is registered as "_nameless" followed by the
// name, stays with its proxy and is unregistered when the load ends.
//
// A loader holds only what its user sets and what a load gives back: the
// options below and the result list. Everything a load needs while it reads
// (the text reader or the binary stream, the created units and proxies, the
// unit and attribute being read) lives in a unit_load_state_t
// (unit_load_state.h) that the reading code makes for one load and ends with
// it. Concrete loaders (unit_load_file_t) supply `load`; a loader serves one
// load at a time, on one thread, under unit_load_lock.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/units/unit_name_map.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_structs.h"
#include "qvcore/units/unit_value_types.h"

namespace zarun {

class unit_system_handle_t;

class unit_load_t {
 public:
  // Decides in strict mode whether a source may refer to a unit registered
  // outside it. The loader's destructor runs the filter's destructor in
  // place; the storage stays its user's.
  class reference_filter_t {
   public:
    virtual ~reference_filter_t() = default;
    virtual bool allowed(const char* unit_name) = 0;
  };

  // Every option off. Records whether the calling thread is the one that ran
  // core start-up.
  explicit unit_load_t(unit_system_handle_t* unit_system);
  // Releases the result list from last to first (disposing those units),
  // then runs the reference filter's destructor.
  virtual ~unit_load_t();
  unit_load_t(const unit_load_t&) = delete;
  unit_load_t& operator=(const unit_load_t&) = delete;

  // Reads the whole source and finishes or discards the load.
  virtual bool load() = 0;
  // The source's location text for messages.
  virtual void get_source_name(mstring_t& out) = 0;

  // ---- options: set before the load ----
  unit_system_handle_t* const unit_system;
  const unit_descriptor_t* const* allowed_classes = nullptr;  // null-terminated; null allows every class
  reference_filter_t* reference_filter = nullptr;
  bool strict = false;
  unit_name_map_t* name_map = nullptr;  // the user's; null records nothing
  // Whether classes that are not thread-safe may be created.
  bool on_main_thread;

  // ---- the result ----
  // The root units of the last successful load; the caller may move entries
  // out.
  array_dyn_t<unit_ptr_t> result_list;
};

}  // namespace zarun
