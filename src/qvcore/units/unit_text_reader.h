#pragma once
// The reader of one text unit file: the include stack, and the fields through
// which the scanner (unit_text_scanner.h) delivers token values.
//
// The loader creates a reader over the whole file followed by two zero bytes,
// selects an expectation, calls unit_text_scan and reads the fields, again and
// again, and destroys the reader when the load ends. The scanner's state is
// process-wide: construction, every scan and destruction happen under
// unit_load_lock, and only one reader exists at a time.

#include <cstdint>

#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_types.h"
#include "qvcore/units/unit_text_expect.h"

namespace zarun {

// Deepest nesting of included files below the outermost file.
inline constexpr uint32_t unit_text_max_include_depth = 32;

// The scanner's record of one buffer: where the text lies and how far it has
// been read. The text is followed by two zero bytes that are not part of it.
struct unit_text_scan_buffer_t {
  const char* begin = nullptr;
  const char* end = nullptr;  // first of the two zero bytes
  const char* position = nullptr;
  // No line feed lies at or after this point (null until a search failed).
  const char* no_line_feed_from = nullptr;
};

// One file of the include stack.
struct unit_text_include_node_t {
  unit_text_include_node_t* parent = nullptr;  // the including file; null for the outermost
  uint32_t line = 1;                           // current line, from 1
  uint32_t included_at = 0;                    // line of the directive in the parent
  string_dyn_t name;                           // the file's path
  uint32_t device_type = fs_device_type_none;
  char* contents = nullptr;                    // owned (std::free); null for the outermost file
  unit_text_scan_buffer_t buffer;
};

// Deletes `node` and every node above it through the parent links. A node's
// buffer that the scanner is reading is forgotten by the scanner first.
void unit_text_free_include_chain(unit_text_include_node_t* node);

class unit_text_reader_t {
 public:
  // Over `size` bytes at `buffer`, the last two of them zero; the caller
  // keeps the buffer alive for the reader's lifetime. The buffer becomes the
  // scanner's current buffer. A buffer not ended by two zero bytes is fatal.
  unit_text_reader_t(const char* file_name, uint32_t device_type, const char* buffer, uint64_t size);
  // Deletes the include chain and resets the scanner (expect_initial, no
  // current buffer).
  ~unit_text_reader_t();
  unit_text_reader_t(const unit_text_reader_t&) = delete;
  unit_text_reader_t& operator=(const unit_text_reader_t&) = delete;

  unit_text_include_node_t* top = nullptr;  // innermost file; owns the chain
  string_dyn_t file_name;                   // the outermost file as given
  uint32_t device_type;                     // fs_device_type_t of the outermost file; governs includes
  unit_text_expect_t comment_return = expect_initial;  // in force when the block comment began
  unit_text_expect_t include_return = expect_initial;  // in force when the directive began
  // Position inside a parenthesised value or an index part; the loader sets
  // it to 0 before such an expectation.
  uint32_t progress = 0;
  string_dyn_t token_text;    // working copy of a token; the include name during a directive
  string_dyn_t string_value;  // names, strings, enum names, raw unknown values; empty after "}"
  int64_t int_value = 0;
  uint64_t uint_value = 0;    // all ones for nil
  uint8_t bool_value = 0;
  uint32_t float_bits = 0;    // IEEE single-precision bits of a real token
  float vector2[2] = {};
  float vector3[3] = {};
  float vector4[4] = {};      // also the quaternion's components while it is read
  int32_t fixed = 0;
  int32_t fixed2[2] = {};
  int32_t fixed3[3] = {};
  int32_t fixed4[4] = {};
  int32_t int2[2] = {};
  uint32_t uint2[2] = {};
  float quaternion[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // w, x, y, z
  uint64_t index = ~uint64_t{0};  // all ones for "[]"
  uint8_t element_mode = 0;   // an index part was given
  uint8_t enum_is_text = 0;   // the enum value was a name
  uint8_t includes_disabled = 0;

  // Line of the include directive being read (the counter has moved past it
  // by the time the included file is entered).
  uint32_t directive_line = 0;
};

// Logs, as errors, "[unit] File '%s', line %u:" for the innermost file and
// "Included at '%s', line %u:" for each including file outwards; with no file
// left, "[unit] File '%s':" for the reader's own file.
void unit_text_report_location(const unit_text_reader_t& reader);

// Performs an include directive naming `name`: checks it, opens and reads the
// file, pushes it on the include stack and makes it the scanner's current
// buffer. False, after its messages, when the include is refused or fails.
bool unit_text_include(unit_text_reader_t& reader, const char* name);

}  // namespace zarun
