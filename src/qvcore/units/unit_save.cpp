/*
 * Collects units and writes them as a text file, one block per live unit with its type, name and
 * attribute values. add() has to come first: it walks the pointer attributes from a root, lists
 * each unit it accepts and marks it in the unit's own flags. save() then numbers the list, checks
 * that pointers can be named, prepares the units, writes them and lets them recover. A line is
 * built in buffer 0 from component texts in buffers 1 to 10, while buffer 11 keeps the current
 * unit's name. The destructor takes the marks off again.
 */
#include "qvcore/units/unit_save.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>

#include "qvcore/messages/messages.h"
#include "qvcore/strings/token.h"
#include "qvcore/units/unit_attr_storage.h"
#include "qvcore/units/unit_attr_types.h"
#include "qvcore/units/unit_attribute_access.h"
#include "qvcore/units/unit_name.h"
#include "qvcore/units/unit_resource_tie.h"
#include "qvcore/units/unit_system.h"
#include "qvcore/units/unit_text_write.h"
#include "qvcore/units/unit_value_types.h"

namespace zarun {
namespace {

// Stands for the scalar form of an attribute wherever an element index is passed. It cannot clash
// with a real element, because the largest possible index is below the array size and so below all
// ones.
constexpr uint64_t no_index = ~uint64_t{0};

const char* type_name_of(const unit_t* unit) { return unit->get_descriptor()->type_name.c_str(); }

// The mark sits in the unit, not in the saver, so the test needs no search of the list. The
// acquire load pairs with the read-modify-write operations that set and clear the mark.
bool is_marked(const unit_t* unit) {
  return (unit->flags.load(std::memory_order_acquire) & unit_flag_save_mark) != 0;
}

// A name counts only while its released bit is clear; a unit with name 0 or with a released name
// is treated as nameless by the callers.
bool has_registered_name(const unit_t* unit) { return unit->name != 0 && (unit->name & unit_name_released) == 0; }

bool is_obsolete(const unit_attribute_t* attribute) { return attribute->offset == unit_attribute_obsolete; }

// Relies on the pointer type codes being consecutive. Scalars and arrays both pass, so callers
// that need one of them also ask unit_attr_type_is_array.
bool is_pointer_type(uint32_t type) { return type >= unit_attr_owner && type <= unit_attr_link_nullable_array; }

// The unit's name text in place of the string's contents.
void name_text(mstring_t& out, const unit_t* unit) {
  out.assign_cstr("");
  unit_name_text(out, unit);
}

// Calls f(attribute) for the attributes of the unit's class and then of each
// parent class, each table in its order.
template <typename F>
bool for_each_attribute(const unit_t* unit, F&& f) {
  // A false from f ends the whole walk, parent classes included, and becomes the result. A class
  // may have a null table; any other table must end with a unit_attr_end entry, since no count is
  // kept.
  for (const unit_descriptor_t* d = unit->get_descriptor(); d != nullptr; d = d->parent)
    for (const unit_attribute_t* a = d->attributes; a != nullptr && a->type != unit_attr_end; ++a)
      if (!f(a)) return false;
  return true;
}

// The scalar value, or element `index` of the array value; null when the
// element does not exist.
template <typename T>
const T* value_at(const unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  // The caller picks T to fit the attribute's type. The result points into the unit, so it holds
  // only as long as the value is not moved. For an array of 3, index 2 gives the last element and
  // index 3 gives null.
  if (index == no_index) return unit_attr_value<T>(unit, attribute);
  const array_t<T>& array = *unit_attr_value<array_t<T>>(unit, attribute);
  return index < array.size() ? &array[index] : nullptr;
}

// The stored pointer of a pointer attribute (61 to 66), or null.
unit_t* pointer_at(const unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  // Owners and links are stored as different pointer classes, so the element type decides which
  // one to read. Any type other than an owner is read as a link, hence callers must let only
  // pointer types through. An index past the end gives null, the same as an empty pointer.
  if (unit_attr_type_element_type(attribute->type) == unit_attr_owner) {
    const unit_ptr_t* owner = value_at<unit_ptr_t>(unit, attribute, index);
    return owner != nullptr ? owner->get() : nullptr;
  }
  const link_ptr_t<unit_t>* link = value_at<link_ptr_t<unit_t>>(unit, attribute, index);
  return link != nullptr ? link->get() : nullptr;
}

bool equal_ignoring_case(const char* a, const char* b) {
  // Folds only A to Z; other bytes must match exactly. The inequality test comes before the end
  // test, so with texts of different length the loop stops at the shorter one's terminator and
  // never reads past it.
  for (;; ++a, ++b) {
    char x = *a;
    char y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

}  // namespace

unit_save_t::~unit_save_t() {
  // The marks go first, while the list still holds its references; after the release a unit may be
  // gone. Units that are no longer live are left alone.
  for (const link_ptr_t<unit_t>& entry : units) {
    unit_t* unit = entry.get();
    if (unit != nullptr && unit->is_live()) unit->flags.fetch_and(~unit_flag_save_mark, std::memory_order_acq_rel);
  }
  units.release();
  buffers.clear();
}

void unit_save_t::add(unit_t* root) {
  // A work list rather than nested calls: an owner chain may be deeper than
  // the stack. The last unit on the list is taken next, and a unit's
  // references go on it last first, so the order is depth-first pre-order.
  array_dyn_t<unit_t*> work;
  if (work.append(root) == nullptr) return;
  // The depth at entry tells the root from the units below it: the two values are equal only until
  // the root has been taken in modes 1 and 2.
  const int32_t outer_depth = depth;
  while (!work.empty()) {
    unit_t* unit = work[work.size() - 1];
    work.resize(work.size() - 1);
    // The mark is tested when a unit is taken off the list, not when it is put on. A unit reached
    // by two paths may therefore wait there twice, and the second copy is dropped here; this also
    // ends cycles.
    if (unit == nullptr || is_marked(unit)) continue;
    // Applies only below a root of modes 1 and 2, as these alone raise the depth. A unit of
    // another system is skipped together with whatever is reachable only through it.
    if (depth > 0 && system_filter != nullptr && unit_system_handle_of(unit) != system_filter) continue;
    // The slot comes before the mark, so a unit for which there is no room stays unmarked and is
    // not taken for a saved one.
    if (!units.append_null()) continue;
    units[units.size() - 1] = link_ptr_t<unit_t>::with_reference(unit);
    unit->flags.fetch_or(unit_flag_save_mark, std::memory_order_acq_rel);

    // Remembers where this unit's references begin, so that the reversal below leaves the units
    // already waiting in place.
    const uint64_t first = work.size();
    switch (traversal_mode) {
      case 0:
        break;
      case 1:
      case 2:
        // Everything below the root stays in the root's unit system.
        if (depth == outer_depth) {
          // Done once per call, for the root; from then on depth differs from outer_depth, and the
          // filter stays that of the root's system.
          ++depth;
          system_filter = unit_system_handle_of(unit);
        }
        add_referenced_units(unit, work);
        break;
      case 3:
      case 4:
        add_referenced_units(unit, work);
        break;
      default:
        ZARUN_FATAL("qvcore/units/unit_save", "unit_save_t::add(): Unknown unit traversal mode.");
    }
    // Reversing the new entries makes the first reference the next one taken. If A refers to B and
    // C, and B to D, the list goes from A to C, B, then C, D, then C, which gives the order A, B,
    // D, C.
    std::reverse(work.begin() + first, work.end());
  }
  if (depth != outer_depth) {
    depth = outer_depth;
    if (depth == 0) system_filter = nullptr;
  }
}

void unit_save_t::add_referenced_units(unit_t* unit, array_t<unit_t*>& work) {
  // Owners are followed in modes 1 to 4, links only in 2 and 4. Modes 1 and 2 differ from 3 and 4
  // just by the unit system filter in add().
  const bool follow_links = traversal_mode == 2 || traversal_mode == 4;
  for_each_attribute(unit, [&](const unit_attribute_t* attribute) {
    // An obsolete attribute holds nothing to follow.
    if (is_obsolete(attribute)) return true;
    switch (attribute->type) {
      case unit_attr_link:
      case unit_attr_link_nullable:
        if (!follow_links) break;
        [[fallthrough]];
      case unit_attr_owner:
        // An empty pointer is put on the list as null and dropped by add() when its turn comes.
        work.append(get_scalar_pointer(unit, attribute));
        break;
      case unit_attr_link_array:
      case unit_attr_link_nullable_array:
        if (!follow_links) break;
        [[fallthrough]];
      case unit_attr_owner_array: {
        const uint64_t count = get_array_size(unit, attribute);
        for (uint64_t i = 0; i < count; ++i) work.append(get_element_pointer(unit, attribute, i));
        break;
      }
      default:
        break;
    }
    return true;
  });
}

unit_t* unit_save_t::get_scalar_pointer(unit_t* unit, const unit_attribute_t* attribute) {
  // Rejects arrays as well, because pointer_at would read the array object as if it were a single
  // pointer.
  if (is_obsolete(attribute) || !is_pointer_type(attribute->type) || unit_attr_type_is_array(attribute->type)) {
    string_dyn_t name;
    name_text(name, unit);
    msg_error("[unit] Failed to get scalar '%s' of unit '%s'", attribute->name, name.c_str());
    return nullptr;
  }
  return pointer_at(unit, attribute, no_index);
}

uint64_t unit_save_t::get_array_size(unit_t* unit, const unit_attribute_t* attribute) {
  uint64_t count = 0;
  // A failed query is reported and counted as an empty array, so the traversal goes on with the
  // next attribute.
  if (!unit_attribute_get_size(unit, attribute, count)) {
    string_dyn_t name;
    name_text(name, unit);
    msg_error("[unit] Failed to get size of '%s' of unit '%s'", attribute->name, name.c_str());
    return 0;
  }
  return count;
}

unit_t* unit_save_t::get_element_pointer(unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  uint64_t count = 0;
  // The size is read again for each element, and the order of the tests matters: the query runs
  // only for an attribute that is a pointer array. A wrong index gives an error and null instead
  // of a silent null from pointer_at.
  if (is_obsolete(attribute) || !is_pointer_type(attribute->type) || !unit_attr_type_is_array(attribute->type) ||
      !unit_attribute_get_size(unit, attribute, count) || index >= count) {
    string_dyn_t name;
    name_text(name, unit);
    msg_error("[unit] Failed to get element '%s' @%" PRIu64 " of unit '%s'", attribute->name, index, name.c_str());
    return nullptr;
  }
  return pointer_at(unit, attribute, index);
}

bool unit_save_t::save() {
  // Must precede the first saved_name_text call, since that function searches the sorted index,
  // and the error messages below use it too.
  index_positions();
  // Every pointer must name something the file or the name table knows.
  bool names_ok = true;
  string_dyn_t name;
  for (const link_ptr_t<unit_t>& entry : units) {
    unit_t* unit = entry.get();
    if (!unit->is_live()) continue;
    for_each_attribute(unit, [&](const unit_attribute_t* attribute) {
      if (!is_pointer_type(attribute->type) || is_obsolete(attribute)) return true;
      const bool array = unit_attr_type_is_array(attribute->type);
      uint64_t count = 1;
      // A scalar counts as one value. An array whose size cannot be read is passed over here;
      // write_attribute asks for the size again and fails the save there.
      if (array && !unit_attribute_get_size(unit, attribute, count)) count = 0;
      for (uint64_t i = 0; i < count; ++i) {
        const unit_t* target = pointer_at(unit, attribute, array ? i : no_index);
        // A marked target gets a block name or the same generated name in this file, and a
        // registered name can be looked up, so both can be referred to. An unmarked, nameless
        // target could not be found again by a reader.
        if (target == nullptr || is_marked(target) || has_registered_name(target)) continue;
        saved_name_text(name, unit);
        msg_error("[unit] Attempt to serialise nameless unit - attribute '%s' of unit '%s'", attribute->name,
                  name.c_str());
        names_ok = false;
      }
      return true;
    });
  }
  // The check runs to the end, so one attempt reports the bad pointers of all live units. No unit
  // has been prepared yet at this point, so there is nothing to recover.
  if (!names_ok) return false;

  for (uint64_t i = 0; i < units.size(); ++i) {
    unit_t* unit = units[i].get();
    if (!unit->is_live() || unit->prepare_for_saving()) continue;
    saved_name_text(name, unit);
    msg_error("[unit] The unit '%s' (of type '%s') failed to prepare itself for saving.", name.c_str(),
              type_name_of(unit));
    // Recovers in reverse order, starting with the unit that has just failed. For a failure at i =
    // 2, j runs 3, 2, 1 and units 2, 1 and 0 are recovered. Testing j > 0 and using j - 1 keeps
    // the unsigned counter from wrapping.
    for (uint64_t j = i + 1; j > 0; --j) {
      unit_t* prepared = units[j - 1].get();
      if (prepared->is_live()) prepared->recover_after_saving();
    }
    return false;
  }

  // The size is fixed before writing starts: the writers use fixed buffer numbers up to 11 and
  // keep references to single buffers, which a later resize could leave dangling.
  buffers.resize(12);
  const bool written = write_text_file();
  if (!written) msg_error("[unit] Error while writing units to file '%s'", fs_file_location(file).c_str());

  bool recovered = true;
  // Runs after a failed write as well, because each live unit has been prepared by now. One unit's
  // failure does not keep the rest from recovering, but it makes the save as a whole fail.
  for (const link_ptr_t<unit_t>& entry : units) {
    unit_t* unit = entry.get();
    if (!unit->is_live() || unit->recover_after_saving()) continue;
    saved_name_text(name, unit);
    msg_error("[unit] The unit '%s' (of type '%s') failed to recover itself for saving.", name.c_str(),
              type_name_of(unit));
    recovered = false;
  }
  return written && recovered;
}

void unit_save_t::index_positions() {
  positions.clear();
  // Room is reserved up front, so the appends in the loop need no check of their own.
  if (!positions.reserve(units.size())) return;  // without the index the addresses name nameless units
  for (uint64_t i = 0; i < units.size(); ++i) positions.append(unit_position_t{units[i].get(), i});
  // Each entry carries its list position along, so sorting by address does not change the numbers.
  // std::less is used because a plain < between pointers to unrelated objects has no guaranteed
  // order.
  std::sort(positions.begin(), positions.end(), [](const unit_position_t& a, const unit_position_t& b) {
    return std::less<const unit_t*>()(a.unit, b.unit);
  });
}

void unit_save_t::saved_name_text(mstring_t& out, const unit_t* unit) const {
  if (unit->name == 0) {
    // Binary search by address, with the same comparison as the sort. lower_bound gives the first
    // entry not below the unit, which may belong to another unit or be the end, hence the test
    // that follows.
    const unit_position_t* at = std::lower_bound(
        positions.begin(), positions.end(), unit,
        [](const unit_position_t& p, const unit_t* u) { return std::less<const unit_t*>()(p.unit, u); });
    if (at != positions.end() && at->unit == unit) {
      // The same text form as an address, so the name parses; the offset
      // keeps a full last group for the counter of make_unique_name.
      make_nameless_unit_name(out, nameless_number_base + at->position);
      return;
    }
  }
  name_text(out, unit);
}

bool unit_save_t::write_text_file() {
  // The null test comes first and guards the writes after it. The byte counts leave out the
  // terminating zero: 8 for the first text, 5 for the line end, the brace and the line end.
  if (file == nullptr || !file->write("UkvNunit", 8) || !file->write("\r\n{\r\n", 5)) return false;
  for (const link_ptr_t<unit_t>& entry : units) {
    unit_t* unit = entry.get();
    if (unit->is_live() && !write_unit(unit)) return false;
  }
  return file->write("}\r\n", 3);
}

bool unit_save_t::write_line() { return file->write(buffers[0].c_str(), buffers[0].length()); }

bool unit_save_t::write_unit(unit_t* unit) {
  // Buffer 11 stays untouched while the attributes are written, as the enum writer takes the
  // unit's name from it for its warning.
  string_dyn_t& name = buffers[11];
  saved_name_text(name, unit);
  if (!make_unique_name(name, unit)) return false;
  if (!buffers[0].format("%s : %s {\r\n", type_name_of(unit), name.c_str()) || !write_line()) return false;
  // Attributes of the unit's own class come out before those of its parents. The first one that
  // fails ends the unit, and through write_text_file the whole file, without the closing braces.
  if (!for_each_attribute(unit, [&](const unit_attribute_t* a) { return write_attribute(unit, a); })) return false;
  return file->write("}\r\n\r\n", 5);
}

bool unit_save_t::make_unique_name(mstring_t& text, unit_t* unit) {
  // Without a map the text is accepted as it stands.
  if (name_map == nullptr || has_registered_name(unit)) return true;
  // The first request settles a unit's name, whether it comes from the unit's block or from a
  // pointer to it. Later requests get the recorded text, so a reference and its block agree.
  if (const string_local_t<257>* recorded = name_map->find(unit)) return text.assign(*recorded);

  uint64_t counter = 0;
  bool collided = true;
  while (collided) {
    collided = false;
    // After each change the scan starts over from the first entry, since the new text may equal
    // one that was already passed. The loop ends only after a full pass without a match.
    for (auto it = name_map->begin(); it != name_map->end(); ++it) {
      if (!equal_ignoring_case((*it).value.c_str(), text.c_str())) continue;
      char digits[17];
      const int digit_count = std::snprintf(digits, sizeof digits, "%" PRIx64, counter);
      const char* last_dot = std::strrchr(text.c_str(), '.');
      // The number of characters after the last dot, or the whole length without a dot. The
      // counter has to stay shorter than that, so it never reaches the dot or replaces the group
      // completely.
      const uint64_t tail = last_dot != nullptr ? text.length() - (last_dot + 1 - text.c_str()) : text.length();
      if (static_cast<uint64_t>(digit_count) >= tail) {
        // Writing the text as it is would give two units one name.
        msg_error("[unit] Unable to make the name '%s' of a nameless unit unique", text.c_str());
        return false;
      }
      // Puts the hexadecimal counter over the last characters and keeps the length. From
      // "a.b.00ff", counter 0 gives "a.b.00f0" and counter 10 hex gives "a.b.0010"; at 1000 hex
      // the four digits fill the group and the test above gives up.
      if (!text.assign_at(digits, text.length() - digit_count, 0, string_npos)) return false;
      ++counter;
      collided = true;
      break;
    }
  }
  // A name that is not recorded could be handed to a second unit later, so failing to store it
  // fails the save.
  if (!named_unit_map_insert(*name_map, unit, text.c_str())) {
    msg_error("[unit] Unable to record the name '%s' of a nameless unit", text.c_str());
    return false;
  }
  return true;
}

bool unit_save_t::write_attribute(unit_t* unit, const unit_attribute_t* attribute) {
  // Leaves no trace in the file and counts as success, because a false would stop the walk over
  // the attributes.
  if (is_obsolete(attribute)) return true;
  // Keeps codes outside the known range away from the type lookups below.
  if (attribute->type == unit_attr_end || attribute->type > unit_attr_type_last) {
    msg_error("[unit] Unknown unit attribute type.");
    return false;
  }
  if (!unit_attr_type_is_array(attribute->type)) return write_value(unit, attribute, no_index);
  uint64_t count = 0;
  if (!unit_attribute_get_size(unit, attribute, count)) return false;
  // An array starts with a line holding its count, followed by one line per element: two elements
  // of "a" give " a: 2", " a[0]: ..." and " a[1]: ...". An empty array has just the count line.
  if (!buffers[0].format(" %s: %" PRIu64 "\r\n", attribute->name, count) || !write_line()) return false;
  for (uint64_t i = 0; i < count; ++i)
    if (!write_value(unit, attribute, i)) return false;
  return true;
}

bool unit_save_t::write_pointer_name(mstring_t& out, unit_t* target) {
  if (target == nullptr) return out.assign_cstr("null");
  // Takes the same two steps as write_unit does for a block's name, which is what makes the
  // reference match the block.
  saved_name_text(out, target);
  return make_unique_name(out, target);
}

// ---- value writers ----
// One per kind of attribute type, named by the attribute type table. Each
// appends the value of the scalar (index all ones) or of element `index` to
// the line, which holds " name:" or " name[index]:", and ends the line;
// false when the value cannot be read or formatted. Buffers 1 to 10 hold
// component texts.

namespace {

// The component texts of floats, into buffers first to first + count - 1.
bool float_texts(unit_save_t& saver, const float* values, int count, int first = 1) {
  for (int i = 0; i < count; ++i)
    if (!unit_text_write_float(saver.buffers[first + i], values[i])) return false;
  return true;
}

// A position as world coordinates, into buffers first to first + 2.
bool position_texts(unit_save_t& saver, const position_t& p, int first) {
  // A sector is 512 units wide in x and z, and y has no sector: sector_x 2 with x 3.5 gives
  // 1027.5. The sum is made in float, so far from the origin small offsets lose digits.
  const float world[3] = {static_cast<float>(p.sector_x) * 512.0f + p.x, p.y,
                          static_cast<float>(p.sector_z) * 512.0f + p.z};
  return float_texts(saver, world, 3, first);
}

bool quaternion_texts(unit_save_t& saver, const quat_t& q, int first) {
  // The w part comes first, and the formats below set it off with a semicolon from x, y and z.
  const float values[4] = {q.w, q.x, q.y, q.z};
  return float_texts(saver, values, 4, first);
}

const char* text_of(unit_save_t& saver, int i) { return saver.buffers[i].c_str(); }

// Strings and tokens: bare when a word, else quoted.
bool write_text(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const char* text = nullptr;
  // A string is used in place, while a token must first be turned into text. That goes to buffer
  // 2, because buffer 1 receives the quoted form.
  if (unit_attr_type_element_type(attribute->type) == unit_attr_string) {
    const string_dyn_t* value = value_at<string_dyn_t>(unit, attribute, index);
    if (value == nullptr) return false;
    text = value->c_str();
  } else {
    const token_t* value = value_at<token_t>(unit, attribute, index);
    if (value == nullptr || !token_to_text(saver.buffers[2], *value)) return false;
    text = text_of(saver, 2);
  }
  bool quoted = false;
  if (!unit_text_write_string(quoted, saver.buffers[1], text)) return false;
  // The text goes through %s as an argument, so percent signs in it are not taken as format codes.
  return saver.buffers[0].append_format(" %s\r\n", quoted ? text_of(saver, 1) : text);
}

// One float bare, 2 to 4 as "(a, b, ...)".
template <int N>
bool write_float_vector(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  float c[N];
  if constexpr (N == 1) {
    const float* v = value_at<float>(unit, attribute, index);
    if (v == nullptr) return false;
    c[0] = *v;
  } else {
    const vec_t<float, N>* v = value_at<vec_t<float, N>>(unit, attribute, index);
    if (v == nullptr) return false;
    static_assert(sizeof *v == sizeof c);
    // Reads the vector as N floats in a row; the size assertion above rules out padding or extra
    // members.
    std::memcpy(c, static_cast<const void*>(v), sizeof c);
  }
  if (!float_texts(saver, c, N)) return false;
  string_dyn_t& line = saver.buffers[0];
  if constexpr (N == 1) return line.append_format(" %s\r\n", text_of(saver, 1));
  if (!line.append_format(" (%s", text_of(saver, 1))) return false;
  // The first component was written with the bracket, so the loop starts at 1 and puts a comma
  // before each further one.
  for (int i = 1; i < N; ++i)
    if (!line.append_format(", %s", text_of(saver, 1 + i))) return false;
  return line.append_format(")\r\n");
}

// Raw fixed-point integers: one bare, 2 to 4 as "(a, b, ...)".
template <int N>
bool write_fixed_vector(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  int32_t raw[N];
  if constexpr (N == 1) {
    const fixed_t<int, 8>* v = value_at<fixed_t<int, 8>>(unit, attribute, index);
    if (v == nullptr) return false;
    // The stored integer is written without conversion to a fraction, so nothing is rounded: a raw
    // value of 384 comes out as 384.
    raw[0] = v->raw;
  } else {
    const vec_t<fixed_t<int, 8>, N>* v = value_at<vec_t<fixed_t<int, 8>, N>>(unit, attribute, index);
    if (v == nullptr) return false;
    static_assert(sizeof *v == sizeof raw);
    std::memcpy(raw, static_cast<const void*>(v), sizeof raw);
  }
  string_dyn_t& line = saver.buffers[0];
  if constexpr (N == 1) return line.append_format(" %d\r\n", raw[0]);
  if (!line.append_format(" (%d", raw[0])) return false;
  for (int i = 1; i < N; ++i)
    if (!line.append_format(", %d", raw[i])) return false;
  return line.append_format(")\r\n");
}

// Four lines of a row each; text row r holds the stored elements r, r + 4,
// r + 8 and r + 12.
bool write_matrix(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const mat_t<float, 4, 4>* m = value_at<mat_t<float, 4, 4>>(unit, attribute, index);
  // Ends the line that holds the name, so the rows start on lines of their own. They are all
  // gathered in buffer 0 and reach the file in one write.
  if (m == nullptr || !saver.buffers[0].append_format("\r\n")) return false;
  const float* stored = &m->m[0][0];
  for (int r = 0; r < 4; ++r) {
    // Steps of 4 pick one element from each stored group of four: text row 1 holds the stored
    // elements 1, 5, 9 and 13.
    const float row[4] = {stored[r], stored[r + 4], stored[r + 8], stored[r + 12]};
    if (!float_texts(saver, row, 4) ||
        !saver.buffers[0].append_format("  (%s, %s, %s, %s)\r\n", text_of(saver, 1), text_of(saver, 2),
                                        text_of(saver, 3), text_of(saver, 4))) {
      return false;
    }
  }
  return true;
}

bool write_quaternion(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const quat_t* v = value_at<quat_t>(unit, attribute, index);
  return v != nullptr && quaternion_texts(saver, *v, 1) &&
         saver.buffers[0].append_format(" (%s; %s, %s, %s)\r\n", text_of(saver, 1), text_of(saver, 2),
                                        text_of(saver, 3), text_of(saver, 4));
}

bool write_placement(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const placement_t* v = value_at<placement_t>(unit, attribute, index);
  // The position fills buffers 1 to 3 and the rotation 4 to 7; the ranges must not overlap, as all
  // the texts are needed together in the format call.
  return v != nullptr && position_texts(saver, v->position, 1) && quaternion_texts(saver, v->rotation, 4) &&
         saver.buffers[0].append_format(" (%s, %s, %s) (%s; %s, %s, %s)\r\n", text_of(saver, 1), text_of(saver, 2),
                                        text_of(saver, 3), text_of(saver, 4), text_of(saver, 5), text_of(saver, 6),
                                        text_of(saver, 7));
}

bool write_placement_scale(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const placement_scale_t* v = value_at<placement_scale_t>(unit, attribute, index);
  // The single scale takes buffer 4, which moves the rotation to 5 to 8.
  return v != nullptr && position_texts(saver, v->position, 1) && float_texts(saver, &v->scale, 1, 4) &&
         quaternion_texts(saver, v->rotation, 5) &&
         saver.buffers[0].append_format(" (%s, %s, %s) %s (%s; %s, %s, %s)\r\n", text_of(saver, 1),
                                        text_of(saver, 2), text_of(saver, 3), text_of(saver, 4), text_of(saver, 5),
                                        text_of(saver, 6), text_of(saver, 7), text_of(saver, 8));
}

bool write_placement_nonuniform(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute,
                                uint64_t index) {
  const placement_nonuniform_t* v = value_at<placement_nonuniform_t>(unit, attribute, index);
  if (v == nullptr) return false;
  const float scale[3] = {v->scale.x, v->scale.y, v->scale.z};
  // Needs the most components of the writers here, 3 + 3 + 4 = 10, and so fills buffers 1 to 10.
  // One more would run into buffer 11 with the unit's name.
  return position_texts(saver, v->position, 1) && float_texts(saver, scale, 3, 4) &&
         quaternion_texts(saver, v->rotation, 7) &&
         saver.buffers[0].append_format(" (%s, %s, %s) (%s, %s, %s) (%s; %s, %s, %s)\r\n", text_of(saver, 1),
                                        text_of(saver, 2), text_of(saver, 3), text_of(saver, 4), text_of(saver, 5),
                                        text_of(saver, 6), text_of(saver, 7), text_of(saver, 8), text_of(saver, 9),
                                        text_of(saver, 10));
}

// A vector and a number: normal and distance, centre and radius.
bool write_vector_and_number(unit_save_t& saver, const vec_t<float, 3>& vector, float number) {
  const float c[4] = {vector.x, vector.y, vector.z, number};
  return float_texts(saver, c, 4) &&
         saver.buffers[0].append_format(" (%s, %s, %s) %s\r\n", text_of(saver, 1), text_of(saver, 2),
                                        text_of(saver, 3), text_of(saver, 4));
}

bool write_plane(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const plane_t* v = value_at<plane_t>(unit, attribute, index);
  return v != nullptr && write_vector_and_number(saver, v->normal, v->distance);
}

bool write_sphere(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const sphere_t* v = value_at<sphere_t>(unit, attribute, index);
  return v != nullptr && write_vector_and_number(saver, v->center, v->radius);
}

bool write_box(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const aabox_t* v = value_at<aabox_t>(unit, attribute, index);
  if (v == nullptr) return false;
  // The corner with the minimum comes first, then the maximum, each in its own brackets.
  const float c[6] = {v->min.x, v->min.y, v->min.z, v->max.x, v->max.y, v->max.z};
  return float_texts(saver, c, 6) &&
         saver.buffers[0].append_format(" (%s, %s, %s) (%s, %s, %s)\r\n", text_of(saver, 1), text_of(saver, 2),
                                        text_of(saver, 3), text_of(saver, 4), text_of(saver, 5), text_of(saver, 6));
}

// Decimal; an unsigned value of all ones is written "nil".
template <typename T>
bool write_integer(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const T* v = value_at<T>(unit, attribute, index);
  if (v == nullptr) return false;
  string_dyn_t& line = saver.buffers[0];
  if constexpr (std::is_unsigned_v<T>) {
    // The limit depends on the width of T: 255 is "nil" for an 8-bit type but a plain number for a
    // 16-bit one. Signed types have no such case, so -1 is written as -1.
    if (*v == std::numeric_limits<T>::max()) return line.append_format(" nil\r\n");
    return line.append_format(" %" PRIu64 "\r\n", static_cast<uint64_t>(*v));
  } else {
    return line.append_format(" %" PRId64 "\r\n", static_cast<int64_t>(*v));
  }
}

template <typename T>
bool write_pair(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const vec_t<T, 2>* v = value_at<vec_t<T, 2>>(unit, attribute, index);
  if (v == nullptr) return false;
  // The components go straight to %u or %d, so T must not be wider than int. All ones gets no
  // special word here, unlike in write_integer.
  if constexpr (std::is_unsigned_v<T>) return saver.buffers[0].append_format(" (%u, %u)\r\n", v->x, v->y);
  return saver.buffers[0].append_format(" (%d, %d)\r\n", v->x, v->y);
}

// Any non-zero byte is true.
bool write_bool(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const bool* v = value_at<bool>(unit, attribute, index);
  if (v == nullptr) return false;
  // Copies the stored byte instead of reading the bool, because a bool holding anything but 0 or 1
  // has no defined value. A byte of 2 is written as "true".
  unsigned char byte;
  std::memcpy(&byte, v, 1);
  return saver.buffers[0].append_format(" %s\r\n", byte != 0 ? "true" : "false");
}

// The value's name in the enum table; a number with a warning when the table
// names no such value, a bare number without a table.
bool write_enum(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  int32_t value = 0;
  const bool read = index == no_index ? unit_attribute_get_int32(unit, attribute, value)
                                      : unit_attribute_get_int32_element(unit, attribute, index, value);
  if (!read) return false;
  const enum_attribute_extra_t* table = static_cast<const enum_attribute_extra_t*>(attribute->extra);
  const char* name = nullptr;
  if (table != nullptr) {
    // A table without entries counts as size 0, so the search finds nothing and the value is
    // reported as outside the domain.
    const uint32_t count = table->entries != nullptr ? table->count : 0;
    uint32_t i = 0;
    while (i < count && table->entries[i].value != value) ++i;
    // The search leaves i at the first match, or at count if there is none. With the values 0, 1
    // and 4, a 4 stops at i = 2, while a 3 ends at i = 3 and gets no name.
    if (i < count) name = table->entries[i].name;
    if (name == nullptr) {
      msg_warning("[unit] Unit '%s' (type '%s') attribute '%s' value is outside its domain - %d!", text_of(saver, 11),
                  type_name_of(unit), attribute->name, value);
    }
  }
  if (name != nullptr) return saver.buffers[0].append_format(" %s\r\n", name);
  // A value without a name still goes into the file as a number, so it is kept and does not fail
  // the save.
  return saver.buffers[0].append_format(" %" PRId64 "\r\n", static_cast<int64_t>(value));
}

bool write_pointer(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  if (index != no_index) {
    uint64_t count = 0;
    // pointer_at gives null for an index past the end as well as for an empty element. Without
    // this test a missing element would be written as "null" instead of failing.
    if (!unit_attribute_get_size(unit, attribute, count) || index >= count) return false;
  }
  return saver.write_pointer_name(saver.buffers[1], pointer_at(unit, attribute, index)) &&
         saver.buffers[0].append_format(" %s\r\n", text_of(saver, 1));
}

// The resource's reference text, quoted.
bool write_resource_tie(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  // Looked up anew for each value. The base handler ends the program in both of the calls below,
  // so units with such attributes can be saved only while a handler that overrides them is active.
  unit_resource_tie_t* handler = unit_resource_tie();
  unit_t* resource = nullptr;
  const bool read = index == no_index ? handler->get_value_scalar(unit, attribute, resource)
                                      : handler->get_value_element(unit, attribute, index, resource);
  return read && unit_text_write_reference(saver.buffers[1], resource) &&
         saver.buffers[0].append_format(" \"%s\"\r\n", text_of(saver, 1));
}

using value_writer_t = bool (*)(unit_save_t& saver, unit_t* unit, const unit_attribute_t* attribute, uint64_t index);

// Filled at compile time from the shared table of attribute types, with the type code as index. A
// writer named there must be declared above this point, so a new type needs its writer before the
// file compiles.
constexpr unit_attr_column_t<value_writer_t> value_writers = [] {
  unit_attr_column_t<value_writer_t> column;
#define ZARUN_UNIT_ATTR_WRITER(code, binary, layout, size, load, write, ...) column.by_code[code] = &write;
  ZARUN_UNIT_ATTR_TYPE_ROWS(ZARUN_UNIT_ATTR_WRITER)
#undef ZARUN_UNIT_ATTR_WRITER
  return column;
}();

}  // namespace

bool unit_save_t::write_value(unit_t* unit, const unit_attribute_t* attribute, uint64_t index) {
  const value_writer_t write = value_writers.of(attribute->type);
  if (write == nullptr) {
    msg_error("[unit] Unknown unit attribute type.");
    return false;
  }
  string_dyn_t& line = buffers[0];
  // Starts the line afresh with the attribute's name, " a:" for a scalar or " a[3]:" for an
  // element; the writer then only appends.
  const bool head = index == no_index ? line.format(" %s:", attribute->name)
                                      : line.format(" %s[%" PRIu64 "]:", attribute->name, index);
  // The line goes to the file only after the writer has succeeded, so a value that fails leaves no
  // half line behind.
  return head && write(*this, unit, attribute, index) && write_line();
}

}  // namespace zarun
