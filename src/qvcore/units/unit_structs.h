#pragma once
// Units: the engine's reflected objects.
//
// A unit class derives from `unit_t` and is described by one static
// `unit_descriptor_t` (type name, create and destroy functions, parent,
// attribute table, class id, size). Its attribute table lists the
// serialisable fields as `unit_attribute_t` records typed by a
// `unit_attr_type_t` code; the loader, saver, cloner and destroyer work only
// through these tables. simple_unit_impl.h declares classes and their tables.
//
// The flags word of every unit (changed only atomically):
//   bits 0-24   reference count
//   bits 25-26  index of the unit system that created the unit
//   bit 27      proxy (a unit_proxy_u)
//   bit 28      marked by a saver
//   bits 29-30  owner marks: how many owner pointers took the unit (0 to 3,
//               saturating); "owned" means either bit is set
//   bit 31      live, from creation until dispose

#include <atomic>
#include <cstdint>

#include "qvcore/units/string_alias.h"

namespace zarun {

class unit_t;
class unit_system_handle_t;
struct unit_descriptor_t;

template <typename T>
unit_t* unit_create_function(unit_system_handle_t* handle);

// 0: no name. Layout in unit_name.h.
using unit_name_id_t = uint32_t;

inline constexpr uint32_t unit_flag_count_mask = 0x01FFFFFFu;
inline constexpr uint32_t unit_flag_system_shift = 25;
inline constexpr uint32_t unit_flag_system_mask = 0x06000000u;
inline constexpr uint32_t unit_flag_proxy = 0x08000000u;
inline constexpr uint32_t unit_flag_save_mark = 0x10000000u;
inline constexpr uint32_t unit_flag_owned = 0x20000000u;
inline constexpr uint32_t unit_flag_owned_second = 0x40000000u;
inline constexpr uint32_t unit_flag_owned_mask = 0x60000000u;
inline constexpr uint32_t unit_flag_live = 0x80000000u;

// Attribute type codes. An odd code is a scalar; the even code after it is
// an array (array_t) of that scalar.
enum unit_attr_type_t : uint32_t {
  unit_attr_end = 0,
  unit_attr_string = 1,  // string_dyn_t
  unit_attr_string_array = 2,
  unit_attr_token = 3,  // token_t
  unit_attr_token_array = 4,
  unit_attr_float = 5,
  unit_attr_float_array = 6,
  unit_attr_float2 = 7,  // vec_t<float, 2>
  unit_attr_float2_array = 8,
  unit_attr_float3 = 9,
  unit_attr_float3_array = 10,
  unit_attr_float4 = 11,
  unit_attr_float4_array = 12,
  unit_attr_fixed = 13,  // fixed_t<int, 8>
  unit_attr_fixed_array = 14,
  unit_attr_fixed2 = 15,
  unit_attr_fixed2_array = 16,
  unit_attr_fixed3 = 17,
  unit_attr_fixed3_array = 18,
  unit_attr_fixed4 = 19,
  unit_attr_fixed4_array = 20,
  unit_attr_mat44 = 21,  // mat_t<float, 4, 4>
  unit_attr_mat44_array = 22,
  unit_attr_quat = 23,
  unit_attr_quat_array = 24,
  unit_attr_placement = 25,
  unit_attr_placement_array = 26,
  unit_attr_placement_scale = 27,
  unit_attr_placement_scale_array = 28,
  unit_attr_placement_nonuniform = 29,
  unit_attr_placement_nonuniform_array = 30,
  unit_attr_plane = 31,
  unit_attr_plane_array = 32,
  unit_attr_sphere = 33,
  unit_attr_sphere_array = 34,
  unit_attr_aabox = 35,
  unit_attr_aabox_array = 36,
  unit_attr_int32 = 37,
  unit_attr_int32_array = 38,
  unit_attr_uint32 = 39,
  unit_attr_uint32_array = 40,
  unit_attr_int16 = 41,
  unit_attr_int16_array = 42,
  unit_attr_uint16 = 43,
  unit_attr_uint16_array = 44,
  unit_attr_int32_alt = 45,  // handled exactly like 37 and 38
  unit_attr_int32_alt_array = 46,
  unit_attr_uint32_alt = 47,  // handled exactly like 39 and 40
  unit_attr_uint32_alt_array = 48,
  unit_attr_int64 = 49,
  unit_attr_int64_array = 50,
  unit_attr_uint64 = 51,
  unit_attr_uint64_array = 52,
  unit_attr_int2 = 53,  // vec_t<int, 2>
  unit_attr_int2_array = 54,
  unit_attr_uint2 = 55,  // vec_t<unsigned int, 2>
  unit_attr_uint2_array = 56,
  unit_attr_bool = 57,
  unit_attr_bool_array = 58,
  unit_attr_enum = 59,  // int32_t named by an enum table
  unit_attr_enum_array = 60,
  unit_attr_owner = 61,  // unit_ptr_t
  unit_attr_owner_array = 62,
  unit_attr_link = 63,  // link_ptr_t<unit_t>
  unit_attr_link_array = 64,
  unit_attr_link_nullable = 65,  // a link whose check never refuses null
  unit_attr_link_nullable_array = 66,
  unit_attr_resource_tie = 67,  // storage and operations belong to the resource-tie handler
  unit_attr_resource_tie_array = 68,
};
inline constexpr uint32_t unit_attr_type_last = 68;

// Extra data of pointer attributes (61 to 68).
struct pointer_attribute_extra_t {
  const unit_descriptor_t* target;  // may be null: any class
  uint8_t not_null;
};

struct enum_entry_t {
  int32_t value;
  const char* name;
};

// Extra data of enum attributes (59, 60); entries sorted by name in byte order.
struct enum_attribute_extra_t {
  uint32_t word;
  uint32_t count;
  const enum_entry_t* entries;
};

// Extra data of scalar and vector attributes: inclusive limits of the stored
// type (for vectors the minimum and maximum vectors, compared per component).
template <typename T>
struct attribute_limits_t {
  T minimum;
  T maximum;
};

// The offset of an obsolete attribute, which every operation skips.
inline constexpr uint64_t unit_attribute_obsolete = ~uint64_t{0};

struct unit_attribute_t {
  const unit_descriptor_t* owner;
  uint64_t offset;
  unit_attr_type_t type;  // unit_attr_end ends a table
  uint32_t flags;
  const void* extra;  // see the extra types above; null: no limits
  const char* name;
};

using unit_create_function_t = unit_t* (*)(unit_system_handle_t* handle);
using unit_destroy_function_t = void (*)(unit_t* unit, unit_system_handle_t* handle);

struct unit_descriptor_t {
  const string_alias_t& type_name;  // the name in files and in the registry
  unit_create_function_t create;    // null for an abstract class
  unit_destroy_function_t destroy;  // unit_destroy_function
  const unit_descriptor_t* parent;  // null only for "unit"
  const unit_attribute_t* attributes;
  const uint32_t* class_id;
  uint64_t size;
  uint64_t alignment;
  uint32_t* class_word;  // 0xFFFFFFFF; not used by the unit system
  uint8_t thread_safe;   // may be created by a loader off the main thread
};

// The class id: h = h * 31 + c over the bytes of the class's own name
// ("unit_t", "unit_proxy_u", "<type name>_u"), from 0, wrapping at 32 bits.
constexpr uint32_t unit_class_id_hash(const char* class_name) {
  uint32_t h = 0;
  for (const char* p = class_name; *p != '\0'; ++p) h = h * 31u + static_cast<unsigned char>(*p);
  return h;
}

class unit_t {
 public:
  static const unit_descriptor_t descriptor;
  static const unit_attribute_t attribute_table[];

  // Gives the name slot back to its shard (removing the name from lookup
  // first when dispose has not). Frees nothing else.
  virtual ~unit_t();
  // Ends the unit's logical life. This root part removes the name from
  // lookup (marking the id released) and clears the owner marks and the live
  // bit; the reference count is left alone. Classes destroy their attribute
  // values first (simple_unit_impl.h).
  virtual void dispose();
  // A copy of the same class in the same unit system, or null.
  virtual unit_t* clone() const;
  virtual void reserved_slot_4();
  virtual void reserved_slot_5();
  virtual const unit_descriptor_t* get_descriptor() const;
  // Whether the loader hands undeclared attributes to handle_unknown_attribute.
  virtual bool accepts_unknown_attributes();
  // Warns "[unit] Ignored unknown attribute ..." and returns true. `index` is
  // null without an index; all ones stands for an append ("[]").
  virtual bool handle_unknown_attribute(const char* name, const uint64_t* index, const char* value);
  virtual bool prepare_for_saving();
  virtual bool recover_after_saving();
  virtual void on_created();
  virtual bool post_load();

  uint32_t reference_count() const { return flags.load(std::memory_order_relaxed) & unit_flag_count_mask; }
  uint32_t system_index() const {
    return (flags.load(std::memory_order_relaxed) & unit_flag_system_mask) >> unit_flag_system_shift;
  }
  bool is_live() const { return (flags.load(std::memory_order_relaxed) & unit_flag_live) != 0; }

  std::atomic<uint32_t> flags{unit_flag_live};
  unit_name_id_t name = 0;

 protected:
  template <typename T>
  friend unit_t* unit_create_function(unit_system_handle_t* handle);

  // Live, count 0, system 0, no name; the create functions add the system.
  unit_t() = default;
  unit_t(const unit_t&) = delete;
  unit_t& operator=(const unit_t&) = delete;
};

// Runs the unit's destructor and frees its memory; every class uses it.
void unit_destroy_function(unit_t* unit, unit_system_handle_t* handle);

// True for the array codes 2 to 68, false for 0 and the scalar codes; any
// code above 68 is fatal.
bool unit_attr_type_is_array(uint32_t type);
// The scalar code of an array code; 0 and scalar codes are returned as given.
unit_attr_type_t unit_attr_type_element_type(unit_attr_type_t type);

// Whether the unit is of the target class or one derived from it; a proxy
// is of every class; false for a null unit or a unit without descriptor.
bool unit_is_kind_of(const unit_t* unit, const unit_descriptor_t* target);
// The same test by class id.
bool unit_is_kind_of_id(const unit_t* unit, uint32_t class_id);

}  // namespace zarun
