/*
 * Builds the tables of material declarations from a unit file and answers questions about them.
 * build loads the units and runs the passes of decl_builder_t in a fixed order: the first pass
 * fills the arrays and name maps, and the later ones resolve links between units by looking names
 * up in those maps. A handle or index is the position of a declaration in its array. Afterwards
 * the manager finds declarations by name, splits effect names into family and flavours, and
 * collects the inputs and samplers an effect uses. The running manager is reached through one
 * global pointer.
 */
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"

#include <cstring>

#include "qvcore/collections/sort.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/xmat/xmat_decl_units.h"
#include "qvcore/units/unit_load_file.h"

namespace zarun {

namespace {

// Set by the constructor and cleared by the destructor; null while no manager exists.
xmat_decl_manager_t* global_manager = nullptr;

// The unit as a T when it is one (a placeholder proxy is not), else null.
template <typename T>
const T* unit_as(const unit_t* unit) {
  if (unit == nullptr || (unit->flags.load(std::memory_order_relaxed) & unit_flag_proxy) != 0) return nullptr;
  // Accepts derived classes as well, which lets a link to any kind of input be read as a
  // material_input_u.
  return unit_is_kind_of(unit, &T::descriptor) ? static_cast<const T*>(unit) : nullptr;
}

template <typename T>
bool unit_is(const unit_t* unit) {
  // Compares the exact class, so a derived unit does not match its base; this is why first_pass
  // needs a test for each input class.
  return unit != nullptr && unit->get_descriptor() == &T::descriptor;
}

// The `name` of a linked unit, or null.
template <typename T>
const char* linked_name(const link_ptr_t<unit_t>& link) {
  // The text belongs to the unit and is gone once the loader releases it, so callers copy it or
  // use it for a lookup right away.
  const T* unit = unit_as<T>(link.get());
  return unit != nullptr ? unit->name.c_str() : nullptr;
}

int family_name_length_compare(void*, const void* a, const void* b) {
  const string_dyn_t* x = *static_cast<const string_dyn_t* const*>(a);
  const string_dyn_t* y = *static_cast<const string_dyn_t* const*>(b);
  // The sort hands over pointers to array elements, which are pointers themselves. The lengths
  // become signed before the subtraction, so 3 against 5 gives -2 and not a huge unsigned number.
  return static_cast<int>(x->length()) - static_cast<int>(y->length());
}

}  // namespace

xmat_decl_manager_t* xmat_decl_manager() { return global_manager; }

xmat_decl_manager_t::xmat_decl_manager_t() {
  global_manager = this;
  (void)transition_shapes.append_default(xmat_transition_shape_count);
}

xmat_decl_manager_t::~xmat_decl_manager_t() {
  // A manager created later may have taken the global pointer over, and it must stay registered
  // when this one goes.
  if (global_manager == this) global_manager = nullptr;
}

xmat_family_handle_t xmat_decl_manager_t::family_by_name(const char* name) const {
  const xmat_family_handle_t* found = family_map.find(string(name));
  // An unknown name gives a nil handle here and in the flavour and input lookups; the lookups that
  // return 8-bit indexes give xmat_no_index instead.
  return found != nullptr ? *found : xmat_family_handle_t{};
}
xmat_flavor_handle_t xmat_decl_manager_t::flavor_by_name(const char* name) const {
  const xmat_flavor_handle_t* found = flavor_map.find(string(name));
  return found != nullptr ? *found : xmat_flavor_handle_t{};
}
xmat_input_handle_t xmat_decl_manager_t::input_by_name(const char* name) const {
  const xmat_input_handle_t* found = input_map.find(string(name));
  return found != nullptr ? *found : xmat_input_handle_t{};
}
uint8_t xmat_decl_manager_t::sampler_by_name(const char* name) const {
  const uint8_t* found = sampler_map.find(string(name));
  return found != nullptr ? *found : xmat_no_index;
}
uint8_t xmat_decl_manager_t::vas_by_name(const char* name) const {
  const uint8_t* found = vas_map.find(string(name));
  return found != nullptr ? *found : xmat_no_index;
}
uint8_t xmat_decl_manager_t::uniform_by_name(const char* name) const {
  const uint8_t* found = uniform_map.find(string(name));
  return found != nullptr ? *found : xmat_no_index;
}

namespace {

// The builder's state: the loaded units and what the first pass gathered.
class decl_builder_t {
 public:
  explicit decl_builder_t(xmat_decl_manager_t& manager) : m(manager) {}

  // Runs before anything is stored, so that the later casts of array positions to 8 bits cannot
  // wrap: 255 samplers take the indexes 0 to 254. Each unit_is adds 1 or 0.
  bool count_declarations(const array_t<unit_ptr_t>& units) {
    uint64_t flavors = 0, samplers = 0, vas = 0, uniforms = 0;
    for (const unit_ptr_t& pointer : units) {
      const unit_t* unit = pointer.get();
      flavors += unit_is<material_flavor_u>(unit);
      samplers += unit_is<material_sampler_u>(unit);
      vas += unit_is<material_vas_u>(unit);
      uniforms += unit_is<material_uniform_u>(unit);
    }
    if (flavors > xmat_max_flavors) {
      msg_error("Effect declarations hold %u flavours; at most 128 are supported.", static_cast<unsigned>(flavors));
      return false;
    }
    const struct {
      uint64_t count;
      const char* what;
    } indexed[] = {{samplers, "samplers"}, {vas, "vertex attributes"}, {uniforms, "uniforms"}};
    for (const auto& kind : indexed) {
      if (kind.count > xmat_max_indexed) {
        msg_error("Effect declarations hold %u %s; at most 255 are supported.", static_cast<unsigned>(kind.count),
                  kind.what);
        return false;
      }
    }
    return true;
  }

  // Walks the units in file order and stores what needs no other unit. Links wait for the later
  // passes, because their target may stand further down in the file. Any failed copy or append
  // ends the build.
  bool first_pass(const array_t<unit_ptr_t>& units) {
    for (const unit_ptr_t& pointer : units) {
      const unit_t* unit = pointer.get();
      if (unit_is<zolk_effect_u>(unit)) {
        if (!add_family(static_cast<const zolk_effect_u*>(unit)->effect_family)) return false;
      } else if (unit_is<material_flavor_u>(unit)) {
        if (!add_flavor(static_cast<const material_flavor_u*>(unit)->name)) return false;
      } else if (unit_is<material_input_f_u>(unit)) {
        const auto* input = static_cast<const material_input_f_u*>(unit);
        const float value[1] = {input->default_value};
        if (!add_float_input(input->name, xmat_input_type_float, value, 1, false)) return false;
      } else if (unit_is<material_input_f2_u>(unit)) {
        const auto* input = static_cast<const material_input_f2_u*>(unit);
        const float value[2] = {input->default_value.x, input->default_value.y};
        if (!add_float_input(input->name, xmat_input_type_float2, value, 2, false)) return false;
      } else if (unit_is<material_input_f3_u>(unit) || unit_is<material_input_rgb_u>(unit)) {
        // Both hold a float3 default at the same place of their level.
        const vec_t<float, 3>& v = unit_is<material_input_f3_u>(unit)
                                       ? static_cast<const material_input_f3_u*>(unit)->default_value
                                       : static_cast<const material_input_rgb_u*>(unit)->default_value;
        const float value[3] = {v.x, v.y, v.z};
        if (!add_float_input(static_cast<const material_input_u*>(unit)->name, xmat_input_type_float3, value, 3,
                             unit_is<material_input_rgb_u>(unit)))
          return false;
      } else if (unit_is<material_input_f4_u>(unit) || unit_is<material_input_rgba_u>(unit)) {
        const vec_t<float, 4>& v = unit_is<material_input_f4_u>(unit)
                                       ? static_cast<const material_input_f4_u*>(unit)->default_value
                                       : static_cast<const material_input_rgba_u*>(unit)->default_value;
        const float value[4] = {v.x, v.y, v.z, v.w};
        if (!add_float_input(static_cast<const material_input_u*>(unit)->name, xmat_input_type_float4, value, 4,
                             unit_is<material_input_rgba_u>(unit)))
          return false;
      } else if (unit_is<material_input_str_u>(unit)) {
        const auto* input = static_cast<const material_input_str_u*>(unit);
        xmat_decl_manager_t::xmat_input_decl_t* decl = add_input(input->name, xmat_input_type_string);
        // The pointer from add_input leads into the input array and may dangle after the next
        // append, so it is used here and not kept.
        if (decl == nullptr || !decl->default_text.assign(input->default_value)) return false;
      } else if (unit_is<material_input_int_u>(unit)) {
        const auto* input = static_cast<const material_input_int_u*>(unit);
        xmat_decl_manager_t::xmat_input_decl_t* decl = add_input(input->name, xmat_input_type_int);
        if (decl == nullptr) return false;
        decl->default_int = input->default_value;
      } else if (unit_is<zolk_effect_alias_u>(unit)) {
        const auto* alias = static_cast<const zolk_effect_alias_u*>(unit);
        // The first alias of a source name wins; later ones are passed over without an error.
        if (!m.alias_map.contains(string(alias->source.c_str())) &&
            !m.alias_map.insert(string_dyn_t(alias->source.c_str()), string_dyn_t(alias->dest.c_str())))
          return false;
      } else if (unit_is<material_sampler_u>(unit)) {
        const auto* sampler = static_cast<const material_sampler_u*>(unit);
        xmat_decl_manager_t::sampler_decl_t decl;
        // The position the declaration is about to take, read before the append; after it the same
        // number is the size less 1.
        decl.index = static_cast<uint8_t>(m.samplers.size());
        if (!decl.name.assign(sampler->name) || !decl.default_path.assign(sampler->default_value)) return false;
        decl.builtin = sampler->buildin;
        if (m.samplers.append_move(std::move(decl)) == nullptr) return false;
        if (!map_first(m.sampler_map, sampler->name, static_cast<uint8_t>(m.samplers.size() - 1))) return false;
      } else if (unit_is<material_vas_u>(unit)) {
        const auto* vas = static_cast<const material_vas_u*>(unit);
        xmat_decl_manager_t::vas_decl_t decl;
        decl.index = static_cast<uint8_t>(m.vas.size());
        if (!decl.name.assign(vas->name) || m.vas.append_move(std::move(decl)) == nullptr) return false;
        if (!map_first(m.vas_map, vas->name, static_cast<uint8_t>(m.vas.size() - 1))) return false;
      } else if (unit_is<zolk_effect_names_u>(unit)) {
        for (const string_dyn_t& name : static_cast<const zolk_effect_names_u*>(unit)->effect_names) {
          // Copied into the builder, since the names are registered after the units are gone.
          if (names.append(name) == nullptr) return false;
        }
      } else if (unit_is<zolk_heightmap_transition_config_u>(unit)) {
        // The post-load check let only 10 shapes through.
        const auto* config = static_cast<const zolk_heightmap_transition_config_u*>(unit);
        // Stops at the shorter of the two lists, so shapes the unit does not give keep their
        // earlier value. With several such units the last one overwrites the others, unlike names,
        // where the first is kept.
        for (uint64_t i = 0; i < xmat_transition_shape_count && i < config->transition_shapes.size(); ++i)
          m.transition_shapes[i] = config->transition_shapes[i];
        m.height_jitter_scale = config->height_jitter_scale;
        m.height_jitter_intensity = config->height_jitter_intensity;
      }
    }
    return true;
  }

  bool interfaces(const array_t<unit_ptr_t>& units) {
    for (const unit_ptr_t& pointer : units) {
      if (!unit_is<zolk_effect_interface_u>(pointer.get())) continue;
      const auto* interface = static_cast<const zolk_effect_interface_u*>(pointer.get());
      // Position, normal and colour belong to every interface, whether its unit links them or not.
      // The mask has one bit per attribute position: attributes 0, 1 and 4 give 1 + 2 + 16 = 19.
      // The first pass must have filled the attribute map.
      uint32_t mask = vas_bit("position") | vas_bit("normal") | vas_bit("color");
      for (const link_ptr_t<unit_t>& vas : interface->vas) mask |= vas_bit(linked_name<material_vas_u>(vas));
      if (!map_first(m.interface_map, interface->effect_name, mask)) return false;
    }
    return true;
  }

  bool uniforms(const array_t<unit_ptr_t>& units) {
    for (const unit_ptr_t& pointer : units) {
      if (!unit_is<material_uniform_u>(pointer.get())) continue;
      const auto* uniform = static_cast<const material_uniform_u*>(pointer.get());
      xmat_decl_manager_t::uniform_decl_t decl;
      // The uniform's position in file order among the uniforms, as for samplers and vertex
      // attributes.
      decl.index = static_cast<uint8_t>(m.uniforms.size());
      decl.type = static_cast<uint8_t>(uniform->type);
      if (!decl.name.assign(uniform->name)) return false;
      // Inputs past the 16th are left out: nothing reads uniforms.
      for (const link_ptr_t<unit_t>& input : uniform->inputs)
        (void)decl.inputs.append(input_handle(linked_name<material_input_u>(input)));
      if (m.uniforms.append_move(std::move(decl)) == nullptr) return false;
      if (!map_first(m.uniform_map, uniform->name, static_cast<uint8_t>(m.uniforms.size() - 1))) return false;
    }
    return true;
  }

  // Fills the families made by the first pass, which added one for each effect unit, so the lookup
  // by name finds an entry. Inputs, samplers and flavours must be mapped by then.
  bool family_entries(const array_t<unit_ptr_t>& units) {
    for (const unit_ptr_t& pointer : units) {
      if (!unit_is<zolk_effect_u>(pointer.get())) continue;
      const auto* effect = static_cast<const zolk_effect_u*>(pointer.get());
      // Two families of one name both fill the first.
      xmat_decl_manager_t::effect_family_decl_t& family = m.families[m.family_by_name(effect->effect_family.c_str()).value];
      const char* name = family.name.c_str();
      // Includes entries an earlier unit of the same family name already added: 20 there and 15
      // here make 35, and the build is refused before any of the 15 is stored.
      const uint64_t input_count = family.inputs.size() + effect->inputs.size();
      if (input_count > xmat_max_family_entries) {
        msg_error("Effect family %s has %u input entries; at most 32 are supported.", name,
                  static_cast<unsigned>(input_count));
        return false;
      }
      const uint64_t sampler_count = family.samplers.size() + effect->samplers.size();
      if (sampler_count > xmat_max_family_entries) {
        msg_error("Effect family %s has %u sampler entries; at most 32 are supported.", name,
                  static_cast<unsigned>(sampler_count));
        return false;
      }
      for (const link_ptr_t<unit_t>& link : effect->inputs) {
        const zolk_effect_input_u* entry = unit_as<zolk_effect_input_u>(link.get());
        // A link that leads to no entry, or to a placeholder, is skipped, whereas an entry that
        // exists but names no input is an error.
        if (entry == nullptr) continue;
        const char* input = linked_name<material_input_u>(entry->input);
        if (input == nullptr) {
          msg_error("Effect family %s has an input entry without an input.", name);
          return false;
        }
        // The address is taken after the append, since growing the array may move its elements.
        xmat_decl_manager_t::effect_input_decl_t* decl = family.inputs.append_default(1) ? &family.inputs[family.inputs.size() - 1] : nullptr;
        if (decl == nullptr) return false;
        decl->input = input_handle(input);
        if (!flavor_list(name, entry->flavor_requirements, decl->required) ||
            !flavor_list(name, entry->flavor_blacklist, decl->blacklisted))
          return false;
      }
      for (const link_ptr_t<unit_t>& link : effect->samplers) {
        const zolk_effect_sampler_u* entry = unit_as<zolk_effect_sampler_u>(link.get());
        if (entry == nullptr) continue;
        const char* sampler = linked_name<material_sampler_u>(entry->sampler);
        if (sampler == nullptr) {
          msg_error("Effect family %s has a sampler entry without a sampler.", name);
          return false;
        }
        xmat_decl_manager_t::effect_sampler_decl_t* decl = family.samplers.append_default(1) ? &family.samplers[family.samplers.size() - 1] : nullptr;
        if (decl == nullptr) return false;
        decl->sampler = m.sampler_by_name(sampler);
        if (!flavor_list(name, entry->flavor_requirements, decl->required) ||
            !flavor_list(name, entry->flavor_blacklist, decl->blacklisted))
          return false;
      }
    }
    return true;
  }

  // Sorts pointers to the names and then copies the names in that order, shortest first, for
  // longest_family_prefix to read from the end. Names of equal length may come in any order, as
  // two different ones cannot both begin the same text.
  bool sort_family_names() {
    array_dyn_t<const string_dyn_t*> order;
    for (const xmat_decl_manager_t::effect_family_decl_t& family : m.families) {
      if (order.append(&family.name) == nullptr) return false;
    }
    sort_pointers(reinterpret_cast<void**>(const_cast<string_dyn_t**>(order.data())), order.size(),
                  sort_comparator_t{nullptr, &family_name_length_compare});
    // With the room reserved up front, the appends in the loop need no test of their own.
    if (!m.family_names_by_length.reserve(order.size())) return false;
    for (const string_dyn_t* name : order) (void)m.family_names_by_length.append(*name);
    return true;
  }

  array_dyn_t<string_dyn_t> names;

 private:
  template <typename V>
  static bool map_first(map_hashed_t<string_dyn_t, V, false>& map, const string_dyn_t& name, V value) {
    // A repeated name succeeds and leaves the map alone. Two inputs of one name at positions 4 and
    // 9 both stay in the array, but the name leads to 4.
    if (map.contains(string(name.c_str()))) return true;
    return map.insert(string_dyn_t(name.c_str()), std::move(value));
  }

  bool add_family(const string_dyn_t& name) {
    xmat_decl_manager_t::effect_family_decl_t decl;
    decl.handle = xmat_family_handle_t(static_cast<uint32_t>(m.families.size()));
    if (!decl.name.assign(name) || m.families.append_move(std::move(decl)) == nullptr) return false;
    return map_first(m.family_map, name, xmat_family_handle_t(static_cast<uint32_t>(m.families.size() - 1)));
  }

  bool add_flavor(const string_dyn_t& name) {
    xmat_decl_manager_t::flavor_decl_t decl;
    decl.handle = xmat_flavor_handle_t(static_cast<uint32_t>(m.flavors.size()));
    if (!decl.name.assign(name) || m.flavors.append_move(std::move(decl)) == nullptr) return false;
    return map_first(m.flavor_map, name, xmat_flavor_handle_t(static_cast<uint32_t>(m.flavors.size() - 1)));
  }

  // The returned pointer holds until the next input is appended; null means that the copy, the
  // append or the map entry failed.
  xmat_decl_manager_t::xmat_input_decl_t* add_input(const string_dyn_t& name, uint8_t type) {
    xmat_decl_manager_t::xmat_input_decl_t decl;
    decl.handle = xmat_input_handle_t(static_cast<uint32_t>(m.inputs.size()));
    decl.type = type;
    if (!decl.name.assign(name) || m.inputs.append_move(std::move(decl)) == nullptr) return nullptr;
    if (!map_first(m.input_map, name, xmat_input_handle_t(static_cast<uint32_t>(m.inputs.size() - 1))))
      return nullptr;
    return &m.inputs[m.inputs.size() - 1];
  }

  bool add_float_input(const string_dyn_t& name, uint8_t type, const float* value, uint32_t count, bool is_color) {
    xmat_decl_manager_t::xmat_input_decl_t* decl = add_input(name, type);
    if (decl == nullptr) return false;
    // Components past the count get the largest finite float: a float2 default (1, 2) is stored as
    // 1, 2 and twice that number.
    for (uint32_t i = 0; i < 4; ++i) decl->default_value[i] = i < count ? value[i] : 3.40282346638528859812e+38f;
    decl->is_color = is_color;
    return true;
  }

  xmat_input_handle_t input_handle(const char* name) const {
    return name != nullptr ? m.input_by_name(name) : xmat_input_handle_t{};
  }

  uint32_t vas_bit(const char* name) const {
    const uint8_t index = name != nullptr ? m.vas_by_name(name) : xmat_no_index;
    // The remainder keeps the shift inside the 32 bits of the mask; indexes 32 apart share a bit,
    // so 33 gives the same bit as 1.
    return uint32_t{1} << (index % 32);
  }

  // The flavour handles of the linked flavours (nil for a name not
  // declared). A list longer than an entry holds is refused.
  bool flavor_list(const char* family, const array_t<link_ptr_t<unit_t>>& links,
                   xmat_decl_manager_t::flavor_list_t& out) const {
    // Refusing the whole list here lets the appends below go untested, as they stay within the 16
    // places.
    if (links.size() > xmat_max_entry_flavors) {
      msg_error("Effect family %s has an entry with %u required or blacklisted flavours; at most 16 are supported.",
                family, static_cast<unsigned>(links.size()));
      return false;
    }
    for (const link_ptr_t<unit_t>& link : links) {
      const char* name = linked_name<material_flavor_u>(link);
      (void)out.append(name != nullptr ? m.flavor_by_name(name) : xmat_flavor_handle_t{});
    }
    return true;
  }

  xmat_decl_manager_t& m;
};

}  // namespace

xmat_decl_build_t xmat_decl_manager_t::build(file_t& file, unit_system_t& system) {
  decl_builder_t builder(*this);
  bool ok;
  {
    unit_load_file_t loader(&system.handle);
    // The declaration classes are created on the main thread only.
    loader.on_main_thread = true;
    loader.file = &file;
    ok = load_unit_file(loader);
    // The chain stops at the first step that fails. Its order matters: counting guards the casts
    // of first_pass, first_pass fills the maps the next three steps search, and the names are
    // sorted once all families exist.
    ok = ok && builder.count_declarations(loader.result_list) && builder.first_pass(loader.result_list) &&
         builder.interfaces(loader.result_list) && builder.uniforms(loader.result_list) &&
         builder.family_entries(loader.result_list) && builder.sort_family_names();
    // The file is the caller's, so the loader lets go of it before its own destruction.
    loader.file = nullptr;
    // Destroying the loader releases every unit of the file.
  }
  // The tables may be partly filled at this point.
  if (!ok) return xmat_decl_build_t::refused;
  return register_valid_effect_names(builder.names);
}

// Tries the longest names first, so the first match is the longest: with the families "a" and
// "a.b", the name "a.b.c" gives "a.b". The match need not end at a dot; parse_effect_name tests
// what follows it.
const string_dyn_t* xmat_decl_manager_t::longest_family_prefix(const char* name) const {
  const size_t name_length = std::strlen(name);
  for (uint64_t i = family_names_by_length.size(); i > 0; --i) {
    const string_dyn_t& candidate = family_names_by_length[i - 1];
    // The length is tested first so that memcmp does not read past the end of a shorter name.
    if (candidate.length() <= name_length && std::memcmp(candidate.c_str(), name, candidate.length()) == 0)
      return &candidate;
  }
  return nullptr;
}

bool xmat_decl_manager_t::parse_effect_name(xmat_family_handle_t& family, array_t<xmat_flavor_handle_t>& out,
                                            const char* name) const {
  family = xmat_family_handle_t{};
  const string_dyn_t* found = longest_family_prefix(name);
  if (found == nullptr) return false;
  family = family_by_name(found->c_str());
  if (family.is_nil()) return false;
  // Emptied once the family is known; the two returns above leave the list as the caller passed
  // it.
  out.clear();
  const char* cursor = name + found->length();
  // Resets both results, so a name that fails halfway leaves no family and no flavours behind.
  const auto fail = [&] {
    family = xmat_family_handle_t{};
    out.clear();
    return false;
  };
  // At the top of each round the cursor stands on the dot before a flavour or on the end of the
  // name. Anything else, as in a family name followed directly by a letter, fails without a
  // message.
  while (*cursor != '\0') {
    if (*cursor != '.') return fail();
    const char* part = cursor + 1;
    const flavor_decl_t* best = nullptr;
    // Flavour names may hold dots themselves, so the text is not cut at the next dot but compared
    // with every flavour, and the longest match wins: with "a" and "a.b" declared, ".a.b" is one
    // flavour.
    for (const flavor_decl_t& flavor : flavors) {
      const uint32_t length = flavor.name.length();
      // An empty name would otherwise match the gap between two dots in a row.
      if (length == 0) continue;
      if (best != nullptr && length <= best->name.length()) continue;
      // The name must end at a dot or at the end of the text, so "fade" does not match the start
      // of "fadesheet". Reading part[length] stays in bounds because the first length characters
      // have just matched.
      if (std::strncmp(part, flavor.name.c_str(), length) == 0 && (part[length] == '\0' || part[length] == '.'))
        best = &flavor;
    }
    if (best == nullptr) {
      msg_error("Failed to recognize flavor at '%s' when parsing effect name '%s'.", cursor, name);
      return fail();
    }
    if (out.append(best->handle) == nullptr) return fail();
    cursor = part + best->name.length();
  }
  return true;
}

namespace {

// One blacklisted flavour in the set is enough to refuse, while the required ones must all be
// there; two empty lists allow every set.
bool flavors_allow(const xmat_decl_manager_t::flavor_list_t& required,
                   const xmat_decl_manager_t::flavor_list_t& blacklisted, const xmat_flavor_set_t& set) {
  for (const xmat_flavor_handle_t flavor : blacklisted)
    if (set.test(flavor.value)) return false;
  for (const xmat_flavor_handle_t flavor : required)
    if (!set.test(flavor.value)) return false;
  return true;
}

}  // namespace

// Adds to the list without emptying it, in the order of the family's entries. An input appears
// twice if two of its entries are allowed.
void xmat_decl_manager_t::collect_effect_inputs(array_t<xmat_input_handle_t>& out, const effect_desc_t& effect) const {
  for (const effect_input_decl_t& entry : families[effect.family].inputs) {
    if (flavors_allow(entry.required, entry.blacklisted, effect.flavors)) (void)out.append(entry.input);
  }
}

void xmat_decl_manager_t::collect_effect_samplers(array_t<uint8_t>& out, const effect_desc_t& effect) const {
  // Sheet-animated effects draw the second texture from the sheet, not from
  // the overlay samplers.
  uint8_t left_out[2] = {xmat_no_index, xmat_no_index};
  // The exception needs this family together with one of the two sheet flavours; otherwise both
  // places keep xmat_no_index and nothing is left out.
  if (effect.family == family_by_name("zolk.dif.anim").value &&
      (effect.flavors.test(flavor_by_name("flipsheet").value) ||
       effect.flavors.test(flavor_by_name("fadesheet").value))) {
    left_out[0] = sampler_by_name("texture_over");
    if (effect.flavors.test(flavor_by_name("tsnmapcalc").value)) left_out[1] = sampler_by_name("texture_nmap_over");
  }
  for (const effect_sampler_decl_t& entry : families[effect.family].samplers) {
    // The first test matters because unused places of left_out hold xmat_no_index too, and an
    // entry with that value must not count as left out.
    if (entry.sampler != xmat_no_index && (entry.sampler == left_out[0] || entry.sampler == left_out[1])) continue;
    if (flavors_allow(entry.required, entry.blacklisted, effect.flavors)) (void)out.append(entry.sampler);
  }
}

// These accessors read the running manager without a null test, and the references they return
// point into its arrays, so they must not outlive it.
const mstring_t& xmat_family_name(xmat_family_handle_t family) { return xmat_decl_manager()->families[family.value].name; }
const mstring_t& xmat_flavor_name(xmat_flavor_handle_t flavor) { return xmat_decl_manager()->flavors[flavor.value].name; }
const mstring_t& xmat_input_name(xmat_input_handle_t input) { return xmat_decl_manager()->inputs[input.value].name; }
uint8_t xmat_input_decl_type(xmat_input_handle_t input) { return xmat_decl_manager()->inputs[input.value].type; }
const array_t<xmat_flavor_handle_t>& xmat_family_flavors(xmat_family_handle_t family) {
  return xmat_decl_manager()->families[family.value].flavor_order;
}
const mstring_t& xmat_sampler_name(uint8_t sampler) { return xmat_decl_manager()->samplers[sampler].name; }

}  // namespace zarun
