#pragma once
// How a unit class is declared: one line in the class, one table in a source
// file. Everything else (create, destroy, dispose, clone, get_descriptor, the
// descriptor, the class id) comes from here.
//
//   // header
//   class material_input_f_u : public material_input_u {
//     ZARUN_UNIT_CLASS(material_input_f_u)
//     float value = 0.0f;
//     array_dyn_t<string_dyn_t> tags;
//   };
//
//   // source file, at namespace scope (in the class's namespace)
//   ZARUN_UNIT_DEFINE(material_input_f, material_input_u,
//       ZARUN_UNIT_ATTR(value, unit_attr_float, &value_limits),
//       ZARUN_UNIT_ATTR_NAMED(tags, "tag", unit_attr_string_array, nullptr),
//       ZARUN_UNIT_ATTR_OBSOLETE("old_value", unit_attr_float))
//
// The first argument is the unit type name; the class is that name with the
// suffix "_u". ZARUN_UNIT_DEFINE_ABSTRACT declares a class whose units cannot
// be created (no create function). Members take their defaults from their
// declarations; anything without one starts as all bits zero.
//
// The class's operations follow one pattern:
//   create   allocate, construct, record the unit system's index; count 0
//   destroy  unit_destroy_function (destructor, then free)
//   dispose  destroy the attribute values of the class's own table, then of
//            each ancestor's, nearest first, then the root's dispose
//   clone    create a unit of the class in the source's unit system and copy
//            the attributes level by level, top-most ancestor first; when a
//            level fails the copy is disposed, destroyed and null returned

#include <cstddef>
#include <cstdlib>
#include <new>

#include "qvcore/units/unit_structs.h"

namespace zarun {

// Records the handle's unit-system index in a freshly constructed unit.
void unit_set_created_in(unit_t* unit, const unit_system_handle_t* handle);

// The create function of class T: null without a handle or memory.
template <typename T>
unit_t* unit_create_function(unit_system_handle_t* handle) {
  static_assert(alignof(T) <= alignof(std::max_align_t), "unit classes are allocated with malloc");
  if (handle == nullptr) return nullptr;
  void* memory = std::malloc(sizeof(T));
  if (memory == nullptr) return nullptr;
  T* unit = ::new (memory) T();
  unit_set_created_in(unit, handle);
  return unit;
}

// The dispose and clone of every class, given its descriptor.
void unit_dispose_levels(unit_t* unit, const unit_descriptor_t* descriptor);
unit_t* unit_clone_levels(const unit_t* source, const unit_descriptor_t* descriptor);

}  // namespace zarun

// Declares the class's descriptor, table and operations. Opens a public section.
#define ZARUN_UNIT_CLASS(cls)                                                                    \
 public:                                                                                         \
  using unit_self_t = cls;                                                                       \
  static const ::zarun::unit_descriptor_t descriptor;                                            \
  static const ::zarun::unit_attribute_t attribute_table[];                                      \
  void dispose() override { ::zarun::unit_dispose_levels(this, &descriptor); }                   \
  ::zarun::unit_t* clone() const override { return ::zarun::unit_clone_levels(this, &descriptor); } \
  const ::zarun::unit_descriptor_t* get_descriptor() const override { return &descriptor; }      \
                                                                                                 \
 public:

// One attribute record: the member, its type code and its extra data.
#define ZARUN_UNIT_ATTR(member, type, extra) ZARUN_UNIT_ATTR_NAMED(member, #member, type, extra)
// The same with an attribute name that differs from the member's.
#define ZARUN_UNIT_ATTR_NAMED(member, name, type, extra) \
  { &descriptor, offsetof(unit_self_t, member), (type), 0u, (extra), (name) }
// An attribute that files may still name but that no longer has a value.
#define ZARUN_UNIT_ATTR_OBSOLETE(name, type) \
  { &descriptor, ::zarun::unit_attribute_obsolete, (type), 0u, nullptr, (name) }

#define ZARUN_UNIT_DEFINE(name, parent, ...) \
  ZARUN_UNIT_DEFINE_WITH(name, parent, &::zarun::unit_create_function<name##_u>, 0, __VA_ARGS__)
#define ZARUN_UNIT_DEFINE_ABSTRACT(name, parent, ...) ZARUN_UNIT_DEFINE_WITH(name, parent, nullptr, 0, __VA_ARGS__)

// The general form: create function (or nullptr) and thread-safe byte.
// offsetof is used on classes with virtual functions, which GCC supports for
// single inheritance; its warning is silenced for the tables only.
#define ZARUN_UNIT_DEFINE_WITH(name, parent, create_function, thread_safe, ...)                           \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")                 \
  static constexpr ::zarun::string_alias_t zarun_unit_type_name_##name{#name};                           \
  static uint32_t zarun_unit_class_id_##name = ::zarun::unit_class_id_hash(#name "_u");                  \
  static uint32_t zarun_unit_class_word_##name = 0xFFFFFFFFu;                                              \
  const ::zarun::unit_descriptor_t name##_u::descriptor = {                                                \
      zarun_unit_type_name_##name, (create_function), &::zarun::unit_destroy_function, &parent::descriptor, \
      name##_u::attribute_table,   &zarun_unit_class_id_##name, sizeof(name##_u),    alignof(name##_u),    \
      &zarun_unit_class_word_##name, (thread_safe)};                                                        \
  const ::zarun::unit_attribute_t name##_u::attribute_table[] = {                                          \
      __VA_ARGS__ __VA_OPT__(, ){&descriptor, 0u, ::zarun::unit_attr_end, 0u, nullptr, nullptr}};          \
  _Pragma("GCC diagnostic pop")
