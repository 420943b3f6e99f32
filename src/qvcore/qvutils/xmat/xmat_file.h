#pragma once
// A user material (.umat) or auto material (.amat) file in memory: the
// header's fields and the records, owned as units of the material unit
// system (xmat_file_units.h). Records carry the input handle or sampler
// index their name resolved to, so files are loaded, filled and saved only
// while the material system runs.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/math/vec.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/units/unit_pointers.h"

namespace zarun {

enum xmat_file_kind_t : uint32_t {
  xmat_file_kind_none = 0,
  xmat_file_kind_user = 1,
  xmat_file_kind_auto = 2,
};

class xmat_file_t {
 public:
  xmat_file_t() = default;
  virtual ~xmat_file_t() = default;
  xmat_file_t(const xmat_file_t&) = delete;
  xmat_file_t& operator=(const xmat_file_t&) = delete;

  // Each setter changes the first record of the input, or appends a new
  // record named after the declaration (nothing happens when the array
  // cannot grow). The caller passes an input whose declared type is the
  // setter's.
  void set_input_str(xmat_input_handle_t input, bool is_locked, const char* value);
  void set_input_f(xmat_input_handle_t input, bool is_locked, float value);
  void set_input_f2(xmat_input_handle_t input, bool is_locked, vec_t<float, 2> value);
  void set_input_f3(xmat_input_handle_t input, bool is_locked, vec_t<float, 3> value, bool palette_only,
                    const array_t<string_dyn_t>& palette_ufs_paths);
  void set_input_f4(xmat_input_handle_t input, bool is_locked, vec_t<float, 4> value, bool palette_only,
                    const array_t<string_dyn_t>& palette_ufs_paths);
  void set_input_int(xmat_input_handle_t input, bool is_locked, int32_t value);
  // Sets the sampler's texture path and always unlocks it.
  void set_sampler(uint8_t sampler, const char* path);

  // Writes the file as a text unit file with LF line ends: the header as
  // ".header", then the input records and the sampler records, each group
  // by name (unsigned bytes), as ".record0", ".record1", ... False, `out`
  // unchanged, for a file without a header and when the text could not be
  // written in full (a half-written material must not pass for a whole one).
  bool save_text(mstring_t& out) const;

  uint32_t kind = xmat_file_kind_none;
  string_dyn_t effect;
  string_dyn_t ref_umat_ufs_path;
  string_dyn_t ref_umat_ufs_path_secondary;
  array_dyn_t<unit_ptr_t> inputs;    // xmat_input_*_u records
  array_dyn_t<unit_ptr_t> samplers;  // xmat_sampler_u records
  string_dyn_t swatch_mesh_override_ufs_path;
};

// Reads a material file into the material unit system. Null when the file
// does not load as units (the loader's messages), holds no header ("No
// headers are present in %s.") or two ("Multiple headers are present in
// %s."), when a user header's effect does not compose back into a name
// ("Invalid effect name %s.", after the decoder's messages), and, without a
// message, when a record names an undeclared input or sampler, has a class
// other than the input's declared type, or a unit of another class is found.
// An auto header's effect is only normalised.
auto_ptr_t<xmat_file_t> load_xmat_file(file_t& file);

}  // namespace zarun
