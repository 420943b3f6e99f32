#pragma once
// Loading one unit file: the whole file is read into memory, its format
// decided by its magic ("BUKV" binary; "UkvNunit", optionally after a UTF-8
// byte order mark, text), its units read by the matching reader and the load
// finished, all under unit_load_lock from the format test on.
//
//   unit_load_file_t loader(&system.handle);
//   loader.file = file.get();          // stays the caller's
//   if (load_unit_file(loader)) ...    // loader.result_list holds the roots
//
// After a true result the result list holds an owner pointer to every loaded
// unit that no owner-pointer attribute of another loaded unit holds, in the
// order their names first appear in the file; take what you keep out of it
// (or take your own reference) before destroying the loader. After a false
// result the loader holds no units and no name of the file stays registered.

#include <cstdint>

#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/units/unit_load.h"

namespace zarun {

class unit_load_file_t : public unit_load_t {
 public:
  explicit unit_load_file_t(unit_system_handle_t* unit_system) : unit_load_t(unit_system) {}
  ~unit_load_file_t() override = default;

  // load_unit_file.
  bool load() override;
  // The file's location text.
  void get_source_name(mstring_t& out) override;

  file_t* file = nullptr;  // set by the caller before loading; not owned
};

// Loads every unit of the loader's file into its unit system. True when every
// unit was read, every pointer resolved and every post-load hook succeeded.
bool load_unit_file(unit_load_file_t& loader);

// Frees a previous `buffer` and reads the whole file into a new one from
// std::malloc: `size` bytes of content followed by two zero bytes. False
// (buffer null, size all ones) when the file cannot be read or the memory
// cannot be had.
bool read_unit_file_data(char*& buffer, uint64_t& size, file_t* file);

}  // namespace zarun
