/*
 * Fills, saves and loads the in-memory form of a material file. The input setters share one
 * template that finds a record by input handle or appends a new one; samplers work the same way by
 * index. Saving builds a temporary header unit from the plain fields, writes it and the sorted
 * records to a memory file and copies the text out. Loading runs the other way: the header unit is
 * folded back into fields and the records are moved into the two arrays. New units come from
 * xmat_unit_system(), so without it setters can only change existing records, and saving and
 * loading fail.
 */
#include "qvcore/qvutils/xmat/xmat_file.h"

#include <cstring>

#include "qvcore/collections/sort.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/effect_name.h"
#include "qvcore/qvutils/xmat/xmat_file_units.h"
#include "qvcore/qvutils/xmat/xmat_system.h"
#include "qvcore/units/unit_load_file.h"
#include "qvcore/units/unit_name_map.h"
#include "qvcore/units/unit_save.h"
#include "qvcore/units/unit_system.h"

namespace zarun {

namespace {

// The unit exactly of class T (subclasses and placeholders are not), or null.
template <typename T>
T* unit_exactly(unit_t* unit) {
  // The flag is tested first, so a placeholder is refused whatever descriptor it reports.
  if (unit == nullptr || (unit->flags.load(std::memory_order_relaxed) & unit_flag_proxy) != 0) return nullptr;
  // Each class has one static descriptor, so comparing addresses matches T itself and rejects its
  // subclasses.
  return unit->get_descriptor() == &T::descriptor ? static_cast<T*>(unit) : nullptr;
}

// Creates a T in the material unit system, or returns null when that system is not running or
// creation fails. The result is a raw pointer: callers hand it to a unit_ptr_t straight after the
// null check, so that a failed append releases it.
template <typename T>
T* new_record() {
  unit_system_t* system = xmat_unit_system();
  return system != nullptr ? static_cast<T*>(T::descriptor.create(&system->handle)) : nullptr;
}

// The record of `input` that a setter of class T writes into: the first one
// of that input, or a new one appended. Null when the first one has another
// class (the caller broke the setter's contract) or nothing could be added.
template <typename T>
T* input_record(array_dyn_t<unit_ptr_t>& inputs, xmat_input_handle_t input) {
  for (const unit_ptr_t& record : inputs) {
    auto* typed = static_cast<xmat_input_u*>(record.get());
    // The search ends at the first record of the input even if its class is wrong; going on to
    // append would leave two records for one input.
    if (typed->input == input.value) return unit_exactly<T>(typed);
  }
  unit_ptr_t owner;
  T* record = new_record<T>();
  if (record == nullptr) return nullptr;
  owner.store(record);
  // The handle is not an attribute and is never saved. The name is, and it is what ties the record
  // to its declaration again on the next load.
  record->input = input.value;
  (void)record->name.assign(xmat_input_name(input));
  if (inputs.append_move(static_cast<unit_ptr_t&&>(owner)) == nullptr) return nullptr;  // owner releases it
  return record;
}

// Inputs before samplers, then by name as unsigned bytes.
struct record_key_t {
  // 0 for an input record, 1 for a sampler; compared before the name.
  uint32_t group;
  const mstring_t* name;
};

// Anything that is not a sampler is cast to xmat_input_u unchecked, so only units from the two
// record arrays may be passed. The key points into the unit and must not outlive it.
record_key_t record_key(const unit_t* unit) {
  const auto* sampler = unit->get_descriptor() == &xmat_sampler_u::descriptor
                            ? static_cast<const xmat_sampler_u*>(unit)
                            : nullptr;
  if (sampler != nullptr) return {1, &sampler->name};
  return {0, &static_cast<const xmat_input_u*>(unit)->name};
}

int record_compare(void*, const void* a, const void* b) {
  // The sort passes pointers to array elements, and the elements are themselves unit pointers,
  // hence the double indirection.
  const record_key_t x = record_key(*static_cast<const unit_t* const*>(a));
  const record_key_t y = record_key(*static_cast<const unit_t* const*>(b));
  if (x.group != y.group) return x.group < y.group ? -1 : 1;
  // strcmp compares as unsigned char.
  return std::strcmp(x.name->c_str(), y.name->c_str());
}

}  // namespace

// The value pointer is only read when a record was found or created; a null record leaves the file
// as it was.
void xmat_file_t::set_input_str(xmat_input_handle_t input, bool is_locked, const char* value) {
  xmat_input_str_u* record = input_record<xmat_input_str_u>(inputs, input);
  if (record == nullptr) return;
  record->is_locked = is_locked;
  (void)record->value.assign_cstr(value);
}

void xmat_file_t::set_input_f(xmat_input_handle_t input, bool is_locked, float value) {
  xmat_input_f_u* record = input_record<xmat_input_f_u>(inputs, input);
  if (record == nullptr) return;
  record->is_locked = is_locked;
  record->value = value;
}

void xmat_file_t::set_input_f2(xmat_input_handle_t input, bool is_locked, vec_t<float, 2> value) {
  xmat_input_f2_u* record = input_record<xmat_input_f2_u>(inputs, input);
  if (record == nullptr) return;
  record->is_locked = is_locked;
  record->value = value;
}

namespace {

// The fields of a colour record (three or four channels); the palette list
// is copied. Nothing happens without a record.
template <typename T, typename V>
void set_colour(T* record, bool is_locked, V value, bool palette_only, const array_t<string_dyn_t>& palette_ufs_paths) {
  if (record == nullptr) return;
  record->is_locked = is_locked;
  record->value = value;
  record->palette_only = palette_only;
  // The old palette is dropped before the copy, so repeated calls replace the list instead of
  // extending it. The caller must not pass the record's own list, which would be emptied before it
  // is read.
  record->palette_ufs_paths.release();
  (void)record->palette_ufs_paths.append_block_copy(palette_ufs_paths);
}

}  // namespace

void xmat_file_t::set_input_f3(xmat_input_handle_t input, bool is_locked, vec_t<float, 3> value, bool palette_only,
                               const array_t<string_dyn_t>& palette_ufs_paths) {
  set_colour(input_record<xmat_input_f3_u>(inputs, input), is_locked, value, palette_only, palette_ufs_paths);
}

void xmat_file_t::set_input_f4(xmat_input_handle_t input, bool is_locked, vec_t<float, 4> value, bool palette_only,
                               const array_t<string_dyn_t>& palette_ufs_paths) {
  set_colour(input_record<xmat_input_f4_u>(inputs, input), is_locked, value, palette_only, palette_ufs_paths);
}

void xmat_file_t::set_input_int(xmat_input_handle_t input, bool is_locked, int32_t value) {
  xmat_input_int_u* record = input_record<xmat_input_int_u>(inputs, input);
  if (record == nullptr) return;
  record->is_locked = is_locked;
  record->value = value;
}

void xmat_file_t::set_sampler(uint8_t sampler, const char* path) {
  for (const unit_ptr_t& record : samplers) {
    auto* typed = static_cast<xmat_sampler_u*>(record.get());
    // Loading does not reject duplicates, so a file may hold two records of one sampler; only the
    // first is changed here.
    if (typed->sampler != sampler) continue;
    (void)typed->value.assign_cstr(path);
    typed->is_locked = false;
    return;
  }
  xmat_sampler_u* record = new_record<xmat_sampler_u>();
  if (record == nullptr) return;
  unit_ptr_t owner;
  owner.store(record);
  record->sampler = sampler;
  (void)record->name.assign(xmat_sampler_name(sampler));
  (void)record->value.assign_cstr(path);
  record->is_locked = false;
  (void)samplers.append_move(static_cast<unit_ptr_t&&>(owner));
}

// Works on a temporary header unit and a memory file, and assigns `out` as the very last step, so
// the earlier failures leave it untouched. The records are added as they stand and are not cloned.
bool xmat_file_t::save_text(mstring_t& out) const {
  unit_system_t* system = xmat_unit_system();
  if (system == nullptr) return false;
  unit_ptr_t header;
  if (kind == xmat_file_kind_user) {
    auto* unit = static_cast<xmat_user_header_u*>(xmat_user_header_u::descriptor.create(&system->handle));
    if (unit == nullptr) return false;
    header.store(unit);
    (void)unit->effect.assign(effect);
    (void)unit->swatch_mesh_override_ufs_path.assign(swatch_mesh_override_ufs_path);
  } else if (kind == xmat_file_kind_auto) {
    auto* unit = static_cast<xmat_auto_header_u*>(xmat_auto_header_u::descriptor.create(&system->handle));
    if (unit == nullptr) return false;
    header.store(unit);
    (void)unit->effect.assign(effect);
    (void)unit->ref_umat_ufs_path.assign(ref_umat_ufs_path);
    (void)unit->ref_umat_ufs_path_secondary.assign(ref_umat_ufs_path_secondary);
  } else {
    return false;
  }

  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create(file)) return false;
  unit_name_map_t names;
  // From here on `ok` gathers failures instead of returning, and the later steps are skipped once
  // it is false.
  bool ok = named_unit_map_insert(names, header.get(), ".header");
  string_dyn_t text;
  {
    unit_save_t saver(file.get(), 4, &names);
    saver.add(header.get());

    array_dyn_t<unit_t*> records;
    // Room for all records is reserved up front, which is why the results of the appends below can
    // be ignored.
    ok = ok && records.reserve(inputs.size() + samplers.size());
    if (ok) {
      for (const unit_ptr_t& record : inputs) (void)records.append(record.get());
      for (const unit_ptr_t& record : samplers) (void)records.append(record.get());
      // Only this temporary pointer list is sorted; the order in `inputs` and `samplers` stays as
      // it was. Records with equal group and name compare as equal, so their order is up to the
      // sort.
      sort_pointers(reinterpret_cast<void**>(records.data()), records.size(), {nullptr, &record_compare});
    }
    // Large enough for any index: ".record" is 7 characters and a 32-bit number at most 10, so 17
    // and the terminator.
    string_local_t<32> name;
    for (uint64_t i = 0; ok && i < records.size(); ++i) {
      // A record gets its name in the map before it is added. The numbers follow the sorted order
      // and run on from inputs to samplers: with two inputs and one sampler, the sampler is
      // ".record2".
      ok = name.format(".record%u", static_cast<unsigned>(i)) && named_unit_map_insert(names, records[i], name.c_str());
      if (ok) saver.add(records[i]);
    }
    ok = ok && saver.save();
    // The saver's destruction clears the marks of the units it added.
  }
  const uint64_t size = file->get_size();
  // String lengths are 32-bit, so a larger file is refused before the cast could cut its size
  // short.
  ok = ok && size < 0xFFFFFFFFu && text.reserve(static_cast<uint32_t>(size));
  if (ok) {
    array_dyn_t<char> bytes;
    ok = bytes.append_default(size) && file->read_block(bytes.data(), size, 0);
    for (uint64_t i = 0; ok && i < size; ++i) {
      // Drops a CR only when an LF follows, so the four bytes "a\r\nb" become the three of "a\nb",
      // while a lone CR is kept.
      if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') continue;
      ok = text.append_char(bytes[i]);
    }
  }
  return ok && out.assign(text);
}

auto_ptr_t<xmat_file_t> load_xmat_file(file_t& file) {
  unit_system_t* system = xmat_unit_system();
  if (system == nullptr) return {};
  auto_ptr_t<xmat_file_t> result(new xmat_file_t());
  unit_load_file_t loader(&system->handle);
  loader.file = &file;
  const bool loaded = load_unit_file(loader);
  // The loader lives on for the loop below, but the file belongs to the caller and is not needed
  // after the load.
  loader.file = nullptr;
  if (!loaded) return {};

  // Each unit must be a header, an input record or a sampler record; anything else rejects the
  // whole file. Records are moved out of the result list, while headers stay there and only their
  // strings are copied.
  for (unit_ptr_t& owner : loader.result_list) {
    unit_t* unit = owner.get();
    if (auto* header = unit_exactly<xmat_auto_header_u>(unit)) {
      // `kind` doubles as the mark that a header was seen, so a second one is caught whether it is
      // of the same class or the other.
      if (result->kind != xmat_file_kind_none) {
        msg_error("Multiple headers are present in %s.", fs_file_location(&file).c_str());
        return {};
      }
      result->kind = xmat_file_kind_auto;
      (void)result->effect.assign(header->effect);
      (void)result->ref_umat_ufs_path.assign(header->ref_umat_ufs_path);
      (void)result->ref_umat_ufs_path_secondary.assign(header->ref_umat_ufs_path_secondary);
      continue;
    }
    if (auto* header = unit_exactly<xmat_user_header_u>(unit)) {
      if (result->kind != xmat_file_kind_none) {
        msg_error("Multiple headers are present in %s.", fs_file_location(&file).c_str());
        return {};
      }
      result->kind = xmat_file_kind_user;
      (void)result->effect.assign(header->effect);
      effect_desc_t decoded;
      // A decoding failure is only reported here; whether the file is rejected depends on
      // composing the name below. The composed text is thrown away, and `effect` keeps the
      // spelling found in the file.
      if (!decode_effect_name(header->effect.c_str(), decoded))
        msg_error("Unable to properly decode effect %s.", header->effect.c_str());
      string_dyn_t scratch;
      if (!compose_effect_name(decoded, scratch)) {
        msg_error("Invalid effect name %s.", header->effect.c_str());
        return {};
      }
      (void)result->swatch_mesh_override_ufs_path.assign(header->swatch_mesh_override_ufs_path);
      continue;
    }
    // The record classes in the order they are tested, each with the value
    // type its input must be declared with.
    static const struct {
      const unit_descriptor_t* descriptor;
      uint8_t type;
    } record_classes[] = {
        {&xmat_input_f_u::descriptor, xmat_input_type_float},   {&xmat_input_f2_u::descriptor, xmat_input_type_float2},
        {&xmat_input_f3_u::descriptor, xmat_input_type_float3}, {&xmat_input_f4_u::descriptor, xmat_input_type_float4},
        {&xmat_input_int_u::descriptor, xmat_input_type_int},   {&xmat_input_str_u::descriptor, xmat_input_type_string},
    };
    const bool placeholder = (unit->flags.load(std::memory_order_relaxed) & unit_flag_proxy) != 0;
    bool taken = false;
    for (const auto& record_class : record_classes) {
      if (placeholder || unit->get_descriptor() != record_class.descriptor) continue;
      const uint32_t input = static_cast<xmat_input_u*>(unit)->input;
      // The unresolved value is tested first, so the declared type is only asked for a handle that
      // was resolved. A float record naming a float2 input, for example, ends the load here.
      if (input == xmat_unresolved_input || xmat_input_decl_type(xmat_input_handle_t{input}) != record_class.type)
        return {};
      if (result->inputs.append_move(static_cast<unit_ptr_t&&>(owner)) == nullptr) return {};
      taken = true;
      break;
    }
    if (taken) continue;
    if (auto* sampler = unit_exactly<xmat_sampler_u>(unit)) {
      if (sampler->sampler == xmat_unresolved_sampler) return {};
      if (result->samplers.append_move(static_cast<unit_ptr_t&&>(owner)) == nullptr) return {};
      continue;
    }
    // Reached by placeholders as well as by units of foreign classes.
    return {};
  }
  // Also the outcome for a file that loaded but holds no units.
  if (result->kind == xmat_file_kind_none) {
    msg_error("No headers are present in %s.", fs_file_location(&file).c_str());
    return {};
  }
  return result;
}

}  // namespace zarun
