#pragma once
// unit_save_t: writes units to a file in the text unit format.
//
//   unit_save_t saver(file, 1);   // follow owner pointers within the unit system
//   saver.add(root);              // the root and what it owns, depth first
//   if (!saver.save()) ...        // the messages say why
//
// The save set holds every added unit once, in the order added, with one
// reference each; entering it sets the unit's save mark (flags bit 28), and
// destroying the saver clears the marks of the live units in it. `add`
// follows references by the traversal mode:
//   0  nothing
//   1  owner pointers (61, 62), recursively, within the unit's unit system
//   2  owner pointers and links (63 to 66), likewise
//   3  owner pointers, recursively, of any unit system
//   4  owner pointers and links, of any unit system
// Any other mode is fatal when a unit is added.
//
// `save` checks that every pointer of the saved units can be named (null,
// a unit in the save set, or a unit with a registered name), calls each
// unit's prepare_for_saving, writes "UkvNunit", the units and "}" from the
// file's position with CR LF line ends, and calls each unit's
// recover_after_saving. It returns true only when the file was written and
// every hook succeeded; nothing is written when a name is missing or a
// preparation fails. Units disposed while in the save set are skipped.
//
// Nameless units are written as "_nameless." and a number made from their
// position in the save set (0x10000 + position, in the text form of a
// nameless unit's address), so that one save set always gives the same
// bytes, unless a name map is given: a unit the map holds is written under
// its recorded name, and any other nameless unit gets its text made unique
// (ignoring letter case) among the recorded names by replacing its last
// characters with a hexadecimal counter, and is recorded. When no unique text
// can be made that way, saving fails.
//
// The saver belongs to one thread; two savers must not hold the same unit.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/units/unit_name_map.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_structs.h"

namespace zarun {

class unit_system_handle_t;

class unit_save_t {
 public:
  // Neither the file nor the name map is owned; both must outlive the saver.
  explicit unit_save_t(file_t* output = nullptr, int32_t mode = 0, unit_name_map_t* map = nullptr)
      : file(output), traversal_mode(mode), name_map(map) {}
  // Clears the save marks of the live units in the save set and releases the
  // set's references.
  ~unit_save_t();
  unit_save_t(const unit_save_t&) = delete;
  unit_save_t& operator=(const unit_save_t&) = delete;

  // Adds the unit and what the traversal mode follows. A null or marked unit
  // is ignored, and so is a unit of another unit system during a traversal
  // of modes 1 and 2. A unit the save set has no room for is left out
  // without a mark.
  void add(unit_t* unit);
  // Writes the save set to the file (see above).
  bool save();

  // ---- steps of add and save ----
  // Appends the units the traversal mode follows from `unit` to `work`, in
  // attribute order.
  void add_referenced_units(unit_t* unit, array_t<unit_t*>& work);
  // The pointer stored in a scalar pointer attribute, the element count of an
  // array attribute, an element of a pointer array; null or 0 after the
  // error naming the attribute and the unit.
  unit_t* get_scalar_pointer(unit_t* unit, const unit_attribute_t* attribute);
  uint64_t get_array_size(unit_t* unit, const unit_attribute_t* attribute);
  unit_t* get_element_pointer(unit_t* unit, const unit_attribute_t* attribute, uint64_t index);
  // Each returns false as soon as a write or a value fails.
  bool write_text_file();
  bool write_unit(unit_t* unit);
  bool write_attribute(unit_t* unit, const unit_attribute_t* attribute);
  // The line of the scalar value (index all ones) or of element `index`.
  bool write_value(unit_t* unit, const unit_attribute_t* attribute, uint64_t index);
  // Replaces the name text of a nameless unit by the one it is to be written
  // under (see above). False after an error when no unique text can be made.
  bool make_unique_name(mstring_t& text, unit_t* unit);
  // "null" for null, else the name the target is written under.
  bool write_pointer_name(mstring_t& out, unit_t* target);

  file_t* file;
  int32_t traversal_mode;
  unit_name_map_t* name_map;
  array_dyn_t<link_ptr_t<unit_t>> units;
  unit_system_handle_t* system_filter = nullptr;
  int32_t depth = 0;
  // 0: the line being formatted; 1 to 10: value texts of its components;
  // 11: the name text of the unit being written.
  array_local_t<string_dyn_t, 12> buffers;

 private:
  struct unit_position_t {
    const unit_t* unit;
    uint64_t position;
  };
  static constexpr uint64_t nameless_number_base = 0x10000;

  bool write_line();
  // Indexes the save set by address for saved_name_text.
  void index_positions();
  // The unit's name text; for a nameless unit of the save set, the one its
  // position gives.
  void saved_name_text(mstring_t& out, const unit_t* unit) const;

  array_dyn_t<unit_position_t> positions;  // by address
};

}  // namespace zarun
