/*
 * Turns the bytes of one unit file into loaded units. load_unit_file reads the file into a malloc
 * buffer, unwraps it, picks the binary or text reader by the leading bytes and lets one
 * unit_load_state_t carry the load to finish_load or discard. The buffer belongs to load_unit_file
 * and outlives the state, which ends with the locked block. In the text path each scan made here
 * needs its expectation set just before it, because the scanner keeps that setting outside the
 * reader.
 */
#include "qvcore/units/unit_load_file.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "qvcore/messages/messages.h"
#include "qvcore/thread/locks.h"
#include "qvcore/units/unit_binary_reader.h"
#include "qvcore/units/unit_file_container.h"
#include "qvcore/units/unit_load_lock.h"
#include "qvcore/units/unit_load_state.h"
#include "qvcore/units/unit_text_reader.h"
#include "qvcore/units/unit_text_scanner.h"

namespace zarun {
namespace {

constexpr char text_magic[] = "UkvNunit";
// Leaves out the terminating zero of the array, which is not part of the mark in the file.
constexpr uint64_t text_magic_size = 8;
constexpr unsigned char byte_order_mark[] = {0xEF, 0xBB, 0xBF};

// The size is tested before each comparison, so a short buffer is not read past its end. With a
// byte order mark at least 11 bytes are needed.
bool begins_with_text_magic(const char* buffer, uint64_t size) {
  if (size >= text_magic_size && std::memcmp(buffer, text_magic, text_magic_size) == 0) return true;
  return size >= text_magic_size + 3 && std::memcmp(buffer, byte_order_mark, 3) == 0 &&
         std::memcmp(buffer + 3, text_magic, text_magic_size) == 0;
}

bool begins_with_binary_magic(const char* buffer, uint64_t size) {
  return size >= 4 && std::memcmp(buffer, "BUKV", 4) == 0;
}

// Reads the text units of the buffer (content and its two zero bytes). False
// after the messages; the load is then to be discarded.
bool read_text_units(unit_load_state_t& state, const char* buffer, uint64_t size, const char* source_name,
                     uint32_t device_type, const char* location) {
  delete state.text_reader;
  state.text_reader = new unit_text_reader_t(source_name, device_type, buffer, size + 2);
  unit_text_reader_t& reader = *state.text_reader;
  if (state.loader.strict) reader.includes_disabled = 1;

  // Until the opening brace is scanned no unit has been read, so these two failures only drop the
  // reader and do not call discard.
  unit_text_set_expect(expect_file_magic);
  if (!unit_text_scan(reader)) {
    msg_error("[unit] The file '%s' does not contain serialised units. (scan_file_magic)", location);
    delete state.text_reader;
    state.text_reader = nullptr;
    return false;
  }
  unit_text_set_expect(expect_open_brace);
  if (!unit_text_scan(reader)) {
    msg_error("[unit] The file '%s' does not contain serialised units. (scan_open)", location);
    delete state.text_reader;
    state.text_reader = nullptr;
    return false;
  }

  state.mode = unit_load_mode_text;
  for (;;) {
    unit_text_set_expect(expect_unit_type);
    // A successful scan with an empty string means that the list of units has ended. A failed scan
    // or a failed unit leaves the loop and reaches the discard below.
    if (!unit_text_scan(reader)) break;
    if (reader.string_value.length() == 0) {
      // Text after the closing bracket is reported by the scanner and does
      // not fail the load.
      unit_text_set_expect(expect_end_of_file);
      unit_text_scan(reader);
      state.mode = unit_load_mode_idle;
      return true;
    }
    if (!state.read_text_unit()) break;
  }
  state.mode = unit_load_mode_idle;
  state.discard();
  return false;
}

}  // namespace

bool unit_load_file_t::load() { return load_unit_file(*this); }

void unit_load_file_t::get_source_name(mstring_t& out) { out.assign(fs_file_location(file)); }

// `buffer` must be null or come from malloc on entry, since it is freed first. It is set again
// only after the whole file has been read, so a failure never hands out a partly filled block.
bool read_unit_file_data(char*& buffer, uint64_t& size, file_t* file) {
  std::free(buffer);
  buffer = nullptr;
  size = ~uint64_t{0};
  if (file == nullptr) return false;
  const uint64_t file_size = file->get_size();
  // Keeps the two extra bytes from wrapping the allocation size round to a tiny one.
  if (file_size > SIZE_MAX - 2) return false;
  char* data = static_cast<char*>(std::malloc(file_size + 2));
  if (data == nullptr) return false;
  if (!file->read_block(data, file_size, 0)) {
    std::free(data);
    return false;
  }
  data[file_size] = '\0';
  data[file_size + 1] = '\0';
  buffer = data;
  size = file_size;
  return true;
}

bool load_unit_file(unit_load_file_t& loader) {
  file_t* file = loader.file;
  const string_dyn_t location = fs_file_location(file);
  char* buffer = nullptr;
  uint64_t size = 0;
  if (!read_unit_file_data(buffer, size, file)) {
    msg_error("[unit] Error while reading units from file '%s'", location.c_str());
    return false;
  }
  // This tests the size as stored, before unwrapping, so the magic tests check the size again for
  // themselves.
  if (size < 8) {
    msg_error("[unit] The file '%s' does not contain serialised units. (reported size %" PRIu64 " < 8)",
              location.c_str(), size);
    std::free(buffer);
    return false;
  }
  // Must come before the magic tests, which look at the unwrapped content.
  unit_file_unwrap_container(buffer, size);

  string_dyn_t source_name;
  const uint32_t device_type = file->device_type;
  // The source name given to the readers is found by device type; `location` serves the messages.
  if (device_type == fs_device_type_unified) {
    if (!file->get_ufs_path(source_name)) {
      msg_error("[unit] Failed to retrieve file's location ('%s').", location.c_str());
      std::free(buffer);
      return false;
    }
  } else {
    source_name.assign(file->path);
  }

  bool result = false;
  {
    // Declared before the state, so the state is destroyed first, while the lock is still held.
    critical_section_guard_t guard(unit_load_lock());
    unit_load_state_t state(loader);
    bool read = false;
    bool format_known = true;
    if (begins_with_binary_magic(buffer, size)) {
      read = load_binary_unit_buffer(state, buffer, size, source_name.c_str(), device_type);
    } else if (begins_with_text_magic(buffer, size)) {
      // A failed text read has already discarded the load.
      read = read_text_units(state, buffer, size, source_name.c_str(), device_type, location.c_str());
      format_known = read;
    } else {
      msg_error("[unit] The file '%s' does not contain serialised units - missing magic mark.", location.c_str());
      format_known = false;
    }
    // A failed binary read arrives here with `read` false, so finish_load is skipped and the load
    // discarded; a failed finish_load is discarded too. An unknown format created nothing, and a
    // failed text read must not be discarded twice.
    if (format_known) {
      result = read && state.finish_load();
      if (!result) state.discard();
    }
  }
  std::free(buffer);
  return result;
}

}  // namespace zarun
