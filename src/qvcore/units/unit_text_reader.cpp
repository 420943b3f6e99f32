/*
 * Keeps the stack of open text files as a linked chain, innermost first, and points the scanner at
 * the buffer of the innermost one. An include is checked against the path rules, the depth limit
 * and the files already open before anything is read; then its node is pushed and scanning moves
 * into it. The parent's buffer keeps its own position, so reading can resume behind the directive
 * once the included file is popped. Messages walk the same chain to name each including file.
 */
#include "qvcore/units/unit_text_reader.h"

#include <cstdlib>
#include <new>

#include "platform/process_exit.h"
#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_path.h"
#include "qvcore/text/paths.h"
#include "qvcore/units/unit_text_file_access.h"
#include "qvcore/units/unit_text_scanner.h"

namespace zarun {
namespace {

constexpr const char* reader_source = "qvcore/units/unit_text_reader";

void set_buffer(unit_text_scan_buffer_t& buffer, const char* text, uint64_t size) {
  buffer.begin = text;
  // The size counts the two zero bytes, so size 2 makes end equal to begin and the text empty.
  buffer.end = text + size - 2;
  buffer.position = text;
  buffer.no_line_feed_from = nullptr;
}

// Returned by value: the temporary lives until the end of the calling statement, so the c_str()
// pointers passed to the message functions stay valid during the call.
string_dyn_t location_of(const char* path, uint32_t device_type) {
  string_dyn_t text;
  unit_text_file_access().location(text, path, device_type);
  return text;
}

// True when a component of the "/"-separated path is "..".
bool climbs_to_parent(const char* path) {
  const char* component = path;
  for (const char* p = path;; ++p) {
    // The closing zero ends a component as "/" does, so "a/.." is caught, while "a..b" is one
    // component and passes.
    if (*p == '/' || *p == '\0') {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return true;
      if (*p == '\0') return false;
      component = p + 1;
    }
  }
}

// The scanner has no way to report running out of memory to its caller: it
// says so on standard error and ends the process with exit code 2.
unit_text_include_node_t* new_node() {
  auto* node = new (std::nothrow) unit_text_include_node_t;
  if (node == nullptr) {
    platform::write_stderr_raw("[unit] Out of memory in the text unit scanner.\n");
    std::exit(2);
  }
  return node;
}

// The path with "\" as "/", "." and empty segments dropped and ".." taken
// back; a path that climbs above its start stays as it is.
void normalised(string_dyn_t& out, const char* path) {
  if (fs_path_normalize(out, path, true) != fs_path_ok) out.assign_cstr(path);
}

uint32_t include_depth(const unit_text_include_node_t* node) {
  uint32_t depth = 0;
  // The outermost file has depth 0, so the count is that of the files included below it.
  for (; node != nullptr && node->parent != nullptr; node = node->parent) ++depth;
  return depth;
}

}  // namespace

void unit_text_free_include_chain(unit_text_include_node_t* node) {
  while (node != nullptr) {
    unit_text_include_node_t* parent = node->parent;
    // Must come before the delete: the scanner may still point at this buffer, which lies inside
    // the node.
    unit_text_scanner_forget(&node->buffer);
    std::free(node->contents);
    delete node;
    node = parent;
  }
}

unit_text_reader_t::unit_text_reader_t(const char* name, uint32_t type, const char* buffer, uint64_t size)
    : file_name(name), device_type(type) {
  ZARUN_CHECK(buffer != nullptr && size >= 2 && buffer[size - 2] == '\0' && buffer[size - 1] == '\0', reader_source,
              "The text buffer must end with two zero bytes.");
  // The contents field stays null here, so freeing the chain leaves the caller's buffer alone.
  top = new_node();
  top->name.assign_cstr(name);
  top->device_type = type;
  set_buffer(top->buffer, buffer, size);
  unit_text_scanner_switch_to(&top->buffer);
}

unit_text_reader_t::~unit_text_reader_t() {
  // The chain may already be empty, because the scanner pops the outermost file too when its text
  // ends. A null top is then passed and nothing is freed.
  unit_text_free_include_chain(top);
  top = nullptr;
  unit_text_scanner_reset();
}

void unit_text_report_location(const unit_text_reader_t& reader) {
  const unit_text_include_node_t* node = reader.top;
  // Reached when the outermost file has been popped, as for an unexpected end of file; no line
  // number is left to report.
  if (node == nullptr) {
    msg_error("[unit] File '%s':", location_of(reader.file_name.c_str(), reader.device_type).c_str());
    return;
  }
  msg_error("[unit] File '%s', line %u:", location_of(node->name.c_str(), node->device_type).c_str(), node->line);
  for (; node->parent != nullptr; node = node->parent) {
    const unit_text_include_node_t* including = node->parent;
    msg_error("Included at '%s', line %u:", location_of(including->name.c_str(), including->device_type).c_str(),
              node->included_at);
  }
}

bool unit_text_include(unit_text_reader_t& reader, const char* name) {
  // "\" separates folders as "/" does.
  string_dyn_t requested;
  for (const char* p = name; *p != '\0'; ++p) requested.append_char(path_slash(*p));
  const bool parent_relative = climbs_to_parent(requested.c_str());
  const bool absolute = requested.c_str()[0] == '/';

  if (reader.includes_disabled) {
    unit_text_report_location(reader);
    msg_error("File includes are disabled.");
    return false;
  }
  // The device type of the outermost file decides for nested includes as well. Here a
  // parent-relative path brings a warning and the include goes on; on the system device it is
  // refused.
  if (reader.device_type == fs_device_type_unified) {
    if (parent_relative) {
      unit_text_report_location(reader);
      msg_warning("Detected include file using parent-relative path ('%s'), expect misbehaviour.", name);
    }
  } else if (reader.device_type == fs_device_type_system) {
    if (absolute || parent_relative) {
      unit_text_report_location(reader);
      msg_error("Can not include a file, absolute or parent-relative paths are forbidden ('%s' requested).", name);
      return false;
    }
  } else {
    unit_text_report_location(reader);
    msg_error("Can not include a file in UNKNOWNFS realm ('%s' requested).", name);
    return false;
  }

  // Includes nest only so deep, and a file never includes itself, directly
  // or through others: either would go on until memory runs out.
  if (include_depth(reader.top) >= unit_text_max_include_depth) {
    unit_text_report_location(reader);
    msg_error("Include depth above 32 ('%s' requested).", name);
    return false;
  }

  // Relative names start in the including file's folder.
  string_dyn_t path;
  if (absolute || reader.top == nullptr) {
    path.assign(requested);
  } else {
    const string& including = reader.top->name;
    const uint64_t separator = including.find_last_separator();
    // The separator itself is kept. In "units/a.ukv" it is at index 5, so 6 characters are taken
    // and "b.ukv" becomes "units/b.ukv"; a name without a folder contributes nothing.
    const uint64_t folder_length = separator == string_npos ? 0 : separator + 1;
    path.assign_at(including, 0, 0, folder_length);
    path.assign_at(requested, path.length(), 0, string_npos);
  }

  // Compared as normalised paths: "./a.ukv" and "sub/../a.ukv" name a.ukv too.
  string_dyn_t normal_path;
  normalised(normal_path, path.c_str());
  string_dyn_t normal_name;
  // The whole chain is compared, so a file included by b.ukv cannot name b.ukv's own parent again.
  // A file already read to its end has left the chain and may be included a second time.
  for (const unit_text_include_node_t* node = reader.top; node != nullptr; node = node->parent) {
    normalised(normal_name, node->name.c_str());
    if (string_equals(normal_name, normal_path)) {
      unit_text_report_location(reader);
      msg_error("Recursive include of '%s' refused.", path.c_str());
      return false;
    }
  }

  char* contents = nullptr;
  uint64_t size = 0;
  switch (unit_text_file_access().read_whole(path.c_str(), reader.device_type, contents, size)) {
    case unit_text_file_read_ok:
      break;
    case unit_text_file_not_opened:
      unit_text_report_location(reader);
      msg_error("Failed to open the file '%s'.", location_of(path.c_str(), reader.device_type).c_str());
      return false;
    default:
      msg_error("[unit] Error while reading units from file '%s'.", location_of(path.c_str(), reader.device_type).c_str());
      return false;
  }
  ZARUN_CHECK(contents != nullptr && size >= 2 && contents[size - 2] == '\0' && contents[size - 1] == '\0',
              reader_source, "An included file must end with two zero bytes.");

  unit_text_include_node_t* node = new_node();
  node->name.assign(path);
  node->device_type = reader.device_type;
  // The node now owns the buffer, and unit_text_free_include_chain releases it when the file is
  // popped or the reader is destroyed.
  node->contents = contents;
  // Taken from the line saved when the directive began, for use in later location reports.
  node->included_at = reader.directive_line;
  set_buffer(node->buffer, contents, size);
  // The old top must be linked as parent before top is overwritten, or the including files would
  // be lost.
  node->parent = reader.top;
  reader.top = node;
  unit_text_scanner_switch_to(&node->buffer);
  return true;
}

}  // namespace zarun
