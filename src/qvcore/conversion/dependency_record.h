#pragma once
// dependency_record_t: what made one converted output: the converter's
// version text and the device paths of its sources in the project, the
// primary source (the file the converter was started with) first, then the
// further inputs it read. A plain value owned by whoever builds it.

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

struct dependency_record_t {
  string_dyn_t version;
  array_dyn_t<string_dyn_t> sources;
  // Set when a source could not be appended (out of memory): the record
  // lacks a file its output depends on, and dependency_file_write refuses
  // it, so that the output is not marked fresh.
  bool incomplete = false;

  // Appends `path`. A list that is not empty first reports the error
  // "Attempt to set multiple primary sources." (the path is appended all the
  // same). False, marking the record incomplete, when the list cannot grow.
  bool set_primary_source(const char* path);
  // Appends `path`. An empty list first reports the error "Attempt to set
  // dependency without setting the primary source first." (the path is
  // appended all the same). False, marking the record incomplete, when the
  // list cannot grow.
  bool add_dependency(const char* path);
};

}  // namespace zarun
