#pragma once
// The material declaration manager: the effect declaration file turned into
// indexed tables of flavours, material inputs, samplers, uniforms, vertex
// attributes ("vas") and effect families with their input and sampler
// entries, plus aliases, interfaces and the heightmap transition settings.
// Every other part of the material system reads these tables through the
// one global manager (xmat_decl_manager()), which start-up builds
// (xmat_system.h) and which does not change afterwards.
//
// Handles: family, flavour and input declarations are addressed by 32-bit
// handles (their position in the declaration array, nil 0xFFFFFFFF);
// samplers, vertex attributes and uniforms by an 8-bit index, 255 meaning
// none. A flavour set has one bit per flavour handle.
//
// Name maps keep the first registration of a name; a later declaration of
// the same name is still appended to its array (it gets its own handle), but
// lookups by name answer the first.
//
// The fixed capacities (128 flavours, 32 input or sampler entries per family,
// 16 flavours in a requirement or blacklist, 16 flavours in one ordering
// layer, 32 flavours in a family's order, 255 samplers, vertex attributes or
// uniforms) are enforced: a file that exceeds one is refused with an error
// naming it, rather than loaded with silently changed meaning. Only a
// uniform's inputs are still cut after the 16th: nothing reads uniforms.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/bitmap.h"
#include "qvcore/collections/effect_desc.h"
#include "qvcore/collections/map/map_hashed.h"
#include "qvcore/collections/typed_nilable_handle.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/units/unit_system.h"

namespace zarun {

using xmat_family_handle_t = typed_nilable_handle_t<uint32_t, 1>;
using xmat_flavor_handle_t = typed_nilable_handle_t<uint32_t, 2>;
using xmat_input_handle_t = typed_nilable_handle_t<uint32_t, 3>;
using xmat_flavor_set_t = bitmap_t<128>;

// The 8-bit index of "no sampler, vertex attribute or uniform".
inline constexpr uint8_t xmat_no_index = 255;

// Value types of input declarations.
enum xmat_input_type_t : uint8_t {
  xmat_input_type_string = 1,
  xmat_input_type_float = 2,
  xmat_input_type_float2 = 3,
  xmat_input_type_float3 = 4,
  xmat_input_type_float4 = 5,
  xmat_input_type_int = 6,
};

// The capacities of the tables.
inline constexpr uint32_t xmat_max_flavors = 128;
inline constexpr uint32_t xmat_max_family_entries = 32;
inline constexpr uint32_t xmat_max_entry_flavors = 16;
inline constexpr uint32_t xmat_max_layer_flavors = 16;
inline constexpr uint32_t xmat_max_family_flavors = 32;
inline constexpr uint32_t xmat_max_uniform_inputs = 16;
inline constexpr uint32_t xmat_max_indexed = 255;
inline constexpr uint32_t xmat_transition_shape_count = 10;

// What building the tables came to.
enum class xmat_decl_build_t {
  built,
  // The file did not load as units, or it declares more than the tables
  // hold, or an entry lacks its input or sampler; reported.
  refused,
  // A valid effect name or an alias source does not decode; reported.
  bad_effect_names,
};

class xmat_decl_manager_t {
 public:
  using flavor_list_t = array_local_t<xmat_flavor_handle_t, xmat_max_entry_flavors>;

  struct flavor_decl_t {
    xmat_flavor_handle_t handle;
    string_dyn_t name;
  };
  struct xmat_input_decl_t {
    xmat_input_handle_t handle;
    string_dyn_t name;
    uint8_t type = 0;  // xmat_input_type_t
    // The float types' default; components the type lacks hold the largest
    // finite float.
    float default_value[4] = {};
    int32_t default_int = 0;   // type 6
    string_dyn_t default_text;  // type 1
    bool is_color = false;      // declared as material_input_rgb or _rgba
  };
  struct sampler_decl_t {
    uint8_t index = xmat_no_index;
    string_dyn_t name;
    string_dyn_t default_path;  // the texture object a material without its own uses
    bool builtin = false;
  };
  struct uniform_decl_t {
    uint8_t index = xmat_no_index;
    string_dyn_t name;
    uint8_t type = 0;  // material_uniform_type_t
    array_local_t<xmat_input_handle_t, xmat_max_uniform_inputs> inputs;
  };
  struct vas_decl_t {
    uint8_t index = xmat_no_index;
    string_dyn_t name;
  };
  struct effect_input_decl_t {
    xmat_input_handle_t input;
    flavor_list_t required;
    flavor_list_t blacklisted;
  };
  struct effect_sampler_decl_t {
    uint8_t sampler = xmat_no_index;
    flavor_list_t required;
    flavor_list_t blacklisted;
  };
  struct effect_family_decl_t {
    xmat_family_handle_t handle;
    string_dyn_t name;
    // The order in which an effect name writes the family's flavours.
    array_local_t<xmat_flavor_handle_t, xmat_max_family_flavors> flavor_order;
    array_local_t<effect_input_decl_t, xmat_max_family_entries> inputs;
    array_local_t<effect_sampler_decl_t, xmat_max_family_entries> samplers;
  };

  // An empty manager (no declaration; transition shapes 0.0, jitter scale
  // 1.0, intensity 0.0) that becomes the global manager.
  xmat_decl_manager_t();
  // Clears the global manager when it is this one.
  ~xmat_decl_manager_t();
  xmat_decl_manager_t(const xmat_decl_manager_t&) = delete;
  xmat_decl_manager_t& operator=(const xmat_decl_manager_t&) = delete;

  // Loads every unit of `file` into `system` and builds the tables from
  // them; call it once, on an empty manager. The loaded units are released
  // before it returns (they wait on the deferred-destroy list). On any
  // answer but `built` the tables are incomplete and the manager must not be
  // used. Errors:
  //   the loader's, for a file that does not load as units (syntax, unknown
  //   class or attribute, dangling link, a failed heightmap check);
  //   "Effect declarations hold %u flavours; at most 128 are supported."
  //   "Effect declarations hold %u %s; at most 255 are supported." (samplers,
  //    vertex attributes, uniforms)
  //   "Effect family %s has %u input entries; at most 32 are supported."
  //   "Effect family %s has %u sampler entries; at most 32 are supported."
  //   "Effect family %s has an entry with %u required or blacklisted
  //    flavours; at most 16 are supported."
  //   "Effect family %s has an input entry without an input."
  //   "Effect family %s has a sampler entry without a sampler."
  //   and those of register_valid_effect_names.
  xmat_decl_build_t build(file_t& file, unit_system_t& system);

  // Derives every family's flavour order from the valid effect names and the
  // alias sources (xmat_flavor_order.cpp). Each name that does not decode
  // (parse_effect_name) is reported as "Unable to decode %s effect name into
  // effect family and flavors." and makes the answer bad_effect_names after
  // all names were tried. A family whose order cannot be kept gives
  // "Effect family %s has more than 16 unordered flavours in one layer." or
  // "Effect family %s orders %u flavours; at most 32 are supported." and
  // the answer refused (when every name decoded).
  xmat_decl_build_t register_valid_effect_names(const array_t<string_dyn_t>& names);

  // Splits an effect name into its family (the longest family name that
  // begins it) and the flavours after it, each "." and the longest declared
  // flavour name followed by "." or the end. False, family nil and the list
  // empty, when no family begins the name, a character other than "."
  // follows a part (no message) or no flavour fits a part (error "Failed to
  // recognize flavor at '%s' when parsing effect name '%s'.").
  bool parse_effect_name(xmat_family_handle_t& family, array_t<xmat_flavor_handle_t>& flavors,
                         const char* name) const;

  // The longest family name that begins `name` byte for byte (what follows
  // it is not looked at), or null.
  const string_dyn_t* longest_family_prefix(const char* name) const;

  // Appends the input handles, or the sampler indices, of the entries of the
  // effect's family that are active for its flavour set: no blacklisted
  // flavour in the set and every required one in it. In the family
  // "zolk.dif.anim" with "flipsheet" or "fadesheet" in the set, the entry of
  // "texture_over" is left out, and with "tsnmapcalc" as well that of
  // "texture_nmap_over". An append that cannot grow the array is skipped.
  void collect_effect_inputs(array_t<xmat_input_handle_t>& out, const effect_desc_t& effect) const;
  void collect_effect_samplers(array_t<uint8_t>& out, const effect_desc_t& effect) const;

  // Lookups by name: the handle or index, or nil / 255.
  xmat_family_handle_t family_by_name(const char* name) const;
  xmat_flavor_handle_t flavor_by_name(const char* name) const;
  xmat_input_handle_t input_by_name(const char* name) const;
  uint8_t sampler_by_name(const char* name) const;
  uint8_t vas_by_name(const char* name) const;
  uint8_t uniform_by_name(const char* name) const;

  // The tables, in the order they are kept.
  array_dyn_t<effect_family_decl_t> families;
  array_local_t<flavor_decl_t, xmat_max_flavors> flavors;
  array_dyn_t<xmat_input_decl_t> inputs;
  array_dyn_t<uniform_decl_t> uniforms;
  array_dyn_t<vas_decl_t> vas;
  array_dyn_t<sampler_decl_t> samplers;
  // Per family, the flavour set of each of its valid effect names, in the
  // order registered (duplicates kept).
  array_dyn_t<array_dyn_t<xmat_flavor_set_t>> valid_flavor_sets;
  // Every family's name, shorter names first (equal lengths in family order
  // as the pointer sort leaves them).
  array_dyn_t<string_dyn_t> family_names_by_length;
  map_hashed_t<string_dyn_t, xmat_family_handle_t, false> family_map;
  map_hashed_t<string_dyn_t, xmat_flavor_handle_t, false> flavor_map;
  map_hashed_t<string_dyn_t, xmat_input_handle_t, false> input_map;
  map_hashed_t<string_dyn_t, uint8_t, false> uniform_map;
  map_hashed_t<string_dyn_t, uint8_t, false> vas_map;
  map_hashed_t<string_dyn_t, uint8_t, false> sampler_map;
  // Older effect names and their replacements.
  map_hashed_t<string_dyn_t, string_dyn_t, false> alias_map;
  // Effect name -> the vertex attributes its meshes need: bit (index % 32)
  // per attribute, bit 31 for a name no vertex attribute has.
  map_hashed_t<string_dyn_t, uint32_t, false> interface_map;
  array_local_t<float, xmat_transition_shape_count> transition_shapes;
  float height_jitter_scale = 1.0f;
  float height_jitter_intensity = 0.0f;
};

// The running manager, or null.
xmat_decl_manager_t* xmat_decl_manager();

// Lookups by handle in the running manager; a handle or index outside its
// table is the array's fatal "Index outside array boundaries".
const mstring_t& xmat_family_name(xmat_family_handle_t family);
const mstring_t& xmat_flavor_name(xmat_flavor_handle_t flavor);
const mstring_t& xmat_input_name(xmat_input_handle_t input);
uint8_t xmat_input_decl_type(xmat_input_handle_t input);
const array_t<xmat_flavor_handle_t>& xmat_family_flavors(xmat_family_handle_t family);
const mstring_t& xmat_sampler_name(uint8_t sampler);

}  // namespace zarun
