#pragma once
// unit_load_state_t: one load in progress. The text and binary readers make
// one for the load they run, read through it and end it with the load; the
// loader (unit_load.h) lends the options and receives the result list.
//
// Calling order of one load: create units and bind their names while reading,
// then exactly one of finish_load (after a successful read) or discard (after
// any failure, a failed finish_load included). Both end with
// release_temporaries, and so does the destructor.
//
// The attribute value loaders (reading one attribute's value from the text
// scanner or the binary stream, checking it and storing it) are members; the
// binary stream readers of single items serve them and the binary reader.
// Per-type work goes through the attribute type table (unit_attr_types.h).

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/units/unit_load.h"
#include "qvcore/units/unit_attr_types.h"
#include "qvcore/units/unit_binary_key_map.h"
#include "qvcore/units/unit_pointers.h"
#include "qvcore/units/unit_structs.h"
#include "qvcore/units/unit_text_expect.h"
#include "qvcore/units/unit_value_types.h"

namespace zarun {

class unit_text_reader_t;

enum unit_load_mode_t : uint32_t {
  unit_load_mode_idle = 0,
  unit_load_mode_text = 1,
  unit_load_mode_binary = 2,
};

class unit_load_state_t {
 public:
  // One attribute of a binary class definition.
  struct binary_attribute_t {
    virtual ~binary_attribute_t() = default;
    string_dyn_t name;
    uint32_t type = 0;  // binary_unit_attr_type_t
    unit_binary_key_map_t<int64_t, string_dyn_t> enum_names;  // enum types only
  };
  // One class definition of a binary stream.
  struct class_metadata_t {
    virtual ~class_metadata_t() = default;
    string_dyn_t class_name;
    array_dyn_t<auto_ptr_t<binary_attribute_t>> attributes;
  };

  // Mode idle, no binary version; reads the options of `loader` as they are
  // when used and fills its result list.
  explicit unit_load_state_t(unit_load_t& loader) : loader(loader) {}
  // Releases the temporaries, then the binary state and the text reader.
  ~unit_load_state_t();
  unit_load_state_t(const unit_load_state_t&) = delete;
  unit_load_state_t& operator=(const unit_load_state_t&) = delete;

  // ---- reading units (unit_load.cpp) ----

  // A new unit of the class registered under `type_name`, appended to the
  // created list (no reference taken) after its on_created. Null, after an
  // error, for an unknown, abstract, disallowed or (off the main thread) not
  // thread-safe class, or when the create function fails.
  unit_t* create_unit(const char* type_name);
  // Disposes the current unit (the last one created, whose name was not
  // bound), takes it out of the created list and queues it for destruction.
  void abandon_current_unit();
  // With a unit: gives it the name (a definition) and returns the name's
  // proxy. With null: returns what the name stands for (a reference): a unit
  // registered before the load, or the name's proxy. Null after an error.
  unit_t* bind_unit_name(unit_t* unit, const char* name);
  // Reads one unit of the text format; the scanner has just delivered its
  // type name. False after the messages.
  bool read_text_unit();
  // The attribute of the current unit's class or its ancestors (nearest
  // first) whose name equals `name` exactly; null when none.
  const unit_attribute_t* find_attribute(const char* name) const;

  // ---- finishing (unit_load.cpp) ----

  // Resolves the proxies, hands owned units to their owner attributes, fills
  // the loader's result list (units no owner attribute took, by first
  // mention), runs the post-load hooks and releases the temporaries. False at
  // the first failing stage; the caller then discards the load.
  bool finish_load();
  bool resolve_proxies();
  // `index` is all ones for a scalar attribute.
  bool store_unit_pointer(unit_t* unit, const unit_attribute_t* attribute, uint64_t index);
  bool store_owner_pointer(unit_t* unit, const unit_attribute_t* attribute, uint64_t index);
  void report_dangling_pointer(unit_t* unit, const unit_attribute_t* attribute, unit_t* proxy);
  bool run_post_load_hooks();
  // Deletes the text reader, forgets the created list and disposes every
  // proxy that nothing owns (with the units it still holds and the names it
  // still carries).
  void release_temporaries();
  // Releases the temporaries, then the loader's result list from last to
  // first.
  void discard();

  // ---- attribute values (unit_load_values.cpp) ----

  // Reads one attribute line of the text format; the scanner has just
  // delivered the attribute name.
  bool load_text_attribute();
  // Reads, checks and stores the value of the current attribute of the
  // current unit (element mode and element index already set), from the
  // scanner or the binary stream by the mode, with the value loader of the
  // attribute's type.
  bool load_attribute_value();
  // Report a failed store of the current attribute (scalar / element) and
  // pass `ok` through.
  bool report_set_failure(bool ok);
  bool report_element_set_failure(bool ok);
  // Whether the current binary attribute's element type is `element_type`;
  // otherwise an error naming the binary type.
  bool check_binary_element_type(uint32_t element_type);

  // The value loaders, one per kind of attribute type; the type table names
  // the one of each type.
  bool load_string();
  bool load_token();
  template <int N>
  bool load_float_vector();
  template <int N>
  bool load_fixed_vector();
  bool load_matrix();
  bool load_quaternion();
  bool load_placement();
  bool load_shape();
  // T: the stored integer type.
  template <typename T>
  bool load_signed();
  template <typename T>
  bool load_unsigned();
  bool load_int2();
  bool load_uint2();
  bool load_bool();
  bool load_enum();
  bool load_pointer();
  bool load_resource_tie();

  // ---- binary stream items (unit_load_binary_items.cpp) ----
  // Each reads from the binary stream and returns false after an error
  // ("[unit] Error while reading stream" for a short read).

  // Whether the stream still holds `count` items of at least `item_size`
  // bytes each; otherwise the short-read error. Sizes read from the stream
  // are checked with it before anything is reserved or read for them.
  bool check_binary_stream_left(uint64_t count, uint64_t item_size);
  // u32 length and the bytes; zero bytes are dropped.
  bool read_binary_string(mstring_t& out);
  // u8 count; 0 gives the empty text, 1 to 254 tokens joined by ".", 255 a
  // u64 id written as a local name.
  bool read_binary_unit_name(mstring_t& out);
  bool read_binary_float(float& out);
  // w, x, y, z.
  bool read_binary_quaternion(quat_t& out);
  // Three world coordinates (version 1) or four numbers with packed sector
  // offsets (versions 2, 3).
  bool read_binary_position(position_t& out);
  // The integer of the current binary attribute's element type, sign- or
  // zero-extended; another element type is an error.
  bool read_binary_signed(int64_t& out);
  bool read_binary_unsigned(uint64_t& out);
  // The text of a string, token, resource-tie or pointer value. An owner
  // pointer value warns first when `owner_warning` is set.
  bool read_binary_text_value(mstring_t& out, bool owner_warning);

  // ---- the state of the load ----
  unit_load_t& loader;
  uint32_t mode = unit_load_mode_idle;  // unit_load_mode_t
  uint32_t binary_version = ~uint32_t{0};
  unit_text_reader_t* text_reader = nullptr;     // owned
  array_dyn_t<unit_t*> created_units;            // creation order, no references
  array_dyn_t<link_ptr_t<unit_t>> proxies;       // creation order, one reference each
  unit_t* current_unit = nullptr;
  string_dyn_t current_unit_name;  // as written in the source
  const unit_attribute_t* current_attribute = nullptr;
  bool element_mode = false;
  uint64_t element_index = ~uint64_t{0};  // all ones: append
  auto_ptr_t<file_t> binary_stream;
  unit_binary_key_map_t<uint32_t, auto_ptr_t<class_metadata_t>> binary_classes;
  class_metadata_t* current_class_metadata = nullptr;
  binary_attribute_t* current_binary_attribute = nullptr;

 private:
  // The location report of the text reader, when there is one.
  void report_location() const;
  const char* current_class_name() const;
  void warn_obsolete() const;
  void report_domain(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
  bool report_short_read() const;
  // The type code of the current binary attribute; 0 without one.
  uint32_t current_binary_type() const;
  // The little-endian integer of the current binary attribute and its size in
  // bytes, when its element type has the integer layout `layout`; otherwise
  // an error naming the binary type.
  bool read_binary_integer(unit_attr_binary_layout_t layout, uint64_t& raw, uint32_t& size);
  bool read_binary_bytes(void* out, uint64_t size);
  bool read_binary_floats(float* out, uint32_t count);
  bool read_binary_int32s(int32_t* out, uint32_t count);
  // Scans under `expect`; `parts` sets the reader's progress to 0 first.
  bool scan(unit_text_expect_t expect, bool parts = false);
  template <typename T>
  bool store_value(const T& value);
  template <int N>
  bool fetch_floats(float* out, uint32_t element_type);
  template <int N>
  bool fetch_fixed(int32_t* out);
  bool fetch_text(mstring_t& out);
  bool load_unknown_text_attribute();
};

}  // namespace zarun
