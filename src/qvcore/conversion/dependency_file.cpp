/*
 * Turns a dependency record into a text beside its output and reads it back. Writing builds the
 * whole text in a memory file, copies it into an atomic file on the system device, then commits or
 * cancels that file. Reading has two ways in: one loads the lines of an open file, the other
 * splits a buffer whose transfer was started earlier. Both end in parse_lines, so they accept the
 * same files. It collects into locals and moves them into the caller's record last, which is why a
 * failed read changes nothing there.
 */
#include "qvcore/conversion/dependency_file.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/text/paths.h"
#include "qvcore/ufs/fs_cache.h"
#include "qvcore/ufs/fs_copy.h"
#include "qvcore/ufs/fs_path.h"
#include "qvcore/ufs/fs_read_lines.h"
#include "qvcore/ufs/fs_reason.h"
#include "qvcore/ufs/fs_system.h"

namespace zarun {

namespace {

constexpr char version_key[] = "version:";
// The closing zero is not counted: sizeof gives 9, the key has 8 characters.
constexpr size_t version_key_length = sizeof(version_key) - 1;

// The text of the file: the version line, then one line per source.
bool build_text(mem_file_t& text, const dependency_record_t& record) {
  if (record.incomplete) return false;
  if (!text.printf("%s%s\r\n", version_key, record.version.c_str())) return false;
  for (const string_dyn_t& source : record.sources) {
    if (!text.printf("%s\r\n", source.c_str())) return false;
  }
  return true;
}

// `count` bytes of `token`, every "\" turned into "/".
bool copy_token(mstring_t& out, const char* token, size_t count) {
  // Clearing first makes a count of 0 yield an empty string and lets a later version line replace
  // an earlier one.
  out.assign_cstr("");
  for (size_t i = 0; i < count; ++i) {
    if (!out.append_char(path_slash(token[i]))) return false;
  }
  return true;
}

// The primary source becomes a converter's input and output name: only an
// absolute path that cannot climb anywhere is taken.
bool is_plain_absolute_path(const char* path) {
  if (path[0] != '/') return false;
  // Walks the path from slash to slash. "/a/../b" yields "a", then "..", and is refused; "/..x"
  // passes because that segment has length 3. Empty segments pass as well, so "/" and "/a/" are
  // accepted. A backslash does not split here; parse_lines has already turned it into "/" before
  // it asks.
  for (const char* segment = path + 1;;) {
    const size_t length = std::strcspn(segment, "/");
    if ((length == 1 && segment[0] == '.') || (length == 2 && segment[0] == '.' && segment[1] == '.')) return false;
    if (segment[length] == '\0') return true;
    segment += length + 1;
  }
}

}  // namespace

bool dependency_file_write(rcfs_device_t& device, const dependency_record_t& record, const char* output_path) {
  fs_device_t* dependencies = device.dependency_device();
  fs_system_path_t location;
  if (dependencies == nullptr || !dependencies->system_path(location, output_path)) {
    msg_error("%s: failed to get system location of dependency file.", output_path);
    return false;
  }
  io_cache_drop(location.c_str(), fs_device_type_system);
  // Forgets the reason of an earlier failure, so that the report after a failed open speaks of
  // this open.
  fs_reason_clear();
  fs_device_t* system = fs_device_of_type(fs_device_type_system);
  if (system == nullptr) {
    msg_error("[fs] Unable to retrieve device pointer of specified type (%d) for '%s'.",
              static_cast<int>(fs_device_type_system), location.c_str());
    return false;
  }
  // Written next to the file and renamed over it on commit: a reader (or a
  // second writer) never sees the file half written.
  auto_ptr_t<file_t> file = system->open(location.c_str(), fs_open_mode_t::atomic);
  if (!file) {
    msg_error("[fs] Failed to open file '%s' in the %s mode.", location.c_str(),
              fs_open_mode_text(fs_open_mode_t::create_truncate));
    fs_reason_report();
    return false;
  }
  file->device_type = fs_device_type_system;
  auto_ptr_t<mem_file_t> text;
  // The order matters: each step runs only if the one before succeeded, so `text` is not null when
  // it is used, and a text that could not be built is never copied.
  const bool copied = mem_file_create(text) && build_text(*text, record) && fs_copy(file.get(), text.get());
  bool written = false;
  if (copied) {
    written = file->commit();  // a failed commit removes its temporary file
  } else {
    (void)file->cancel();
  }
  // Cancelling leaves the previous dependency file in place, and that one would go on describing
  // an earlier output, so it is removed too.
  if (!written) (void)dependencies->remove(output_path);
  return written;
}

namespace {

// The checking of dependency_file_parse over the file's lines, with its
// messages only when `report`.
bool parse_lines(dependency_record_t& record, const array_t<string_dyn_t>& lines, const char* output_path,
                 bool report) {
  string_dyn_t version;
  array_dyn_t<string_dyn_t> sources;
  for (const string_dyn_t& line : lines) {
    // For "  version:3.4 beta" the token starts at "v" and `length` is 11, so the version becomes
    // the 3 characters "3.4". For "/a b.wtx  " `length` is only 2, which serves to detect a blank
    // line; the source is measured again below and keeps all 8 characters of "/a b.wtx".
    const char* token = line.c_str() + std::strspn(line.c_str(), " ");
    const size_t length = std::strcspn(token, " ");
    if (length == 0) {
      if (report) msg_error("Error processing dependency file '%s'.", output_path);
      return false;
    }
    // The length test comes first so that memcmp does not run past the end of a short token.
    if (length >= version_key_length && std::memcmp(token, version_key, version_key_length) == 0) {
      // A bare "version:" empties the value, even after a good version line, and the file then
      // fails the check after the loop unless a later line supplies one.
      copy_token(version, token + version_key_length, length - version_key_length);
      continue;
    }
    // A source is the rest of the line: the writer writes paths whole, and a
    // path cut at a blank names another file, whose time would then decide
    // whether the output is fresh.
    size_t source_length = std::strlen(token);
    while (source_length > 0 && token[source_length - 1] == ' ') --source_length;
    string_dyn_t source;
    copy_token(source, token, source_length);
    if (sources.append_move(std::move(source)) == nullptr) {
      if (report) {
        msg_error("Too many dependencies (%zu) in dependency file '%s'.", static_cast<size_t>(sources.size()),
                  output_path);
      }
      return false;
    }
  }
  // Can only be judged after the loop, since the version line may stand anywhere among the
  // sources.
  if (version.length() == 0) {
    if (report) msg_error("Malformed dependency file '%s' - missing '%s'.", output_path, version_key);
    return false;
  }
  if (sources.empty()) {
    if (report) msg_error("Malformed dependency file '%s' - missing sources.", output_path);
    return false;
  }
  // Only the first source is held to this rule. Further sources are stored as they came, and a
  // caller can test them with dependency_source_is_plain.
  if (!is_plain_absolute_path(sources[0].c_str())) {
    if (report) msg_error("Error processing dependency file '%s'.", output_path);
    return false;
  }
  record.version = std::move(version);
  record.sources = std::move(sources);
  // The whole list was replaced, so a mark left by a failed append to the old one no longer
  // applies.
  record.incomplete = false;
  return true;
}

// dependency_file_parse, with its messages only when `report`.
bool parse_dependency_file(dependency_record_t& record, file_t* file, const char* output_path, bool report) {
  array_dyn_t<string_dyn_t> lines;
  if (!fs_read_lines(lines, file)) {
    if (report) msg_error("Error reading dependency file '%s'.", output_path);
    return false;
  }
  return parse_lines(record, lines, output_path, report);
}

}  // namespace

bool dependency_file_read(rcfs_device_t& device, dependency_record_t& record, const char* output_path) {
  fs_device_t* dependencies = device.dependency_device();
  if (dependencies == nullptr) return false;
  auto_ptr_t<file_t> file = dependencies->open(output_path, fs_open_mode_t::read_only);
  if (!file) return false;
  return dependency_file_parse(record, file.get(), output_path);
}

bool dependency_file_parse(dependency_record_t& record, file_t* file, const char* output_path) {
  return parse_dependency_file(record, file, output_path, true);
}

dependency_file_found_t dependency_file_read_quiet(rcfs_device_t& device, dependency_record_t& record,
                                                   const char* output_path) {
  fs_device_t* dependencies = device.dependency_device();
  if (dependencies == nullptr) return dependency_file_found_t::none;
  auto_ptr_t<file_t> file = dependencies->open(output_path, fs_open_mode_t::read_only);
  if (!file) return dependency_file_found_t::none;
  return parse_dependency_file(record, file.get(), output_path, false) ? dependency_file_found_t::record
                                                                        : dependency_file_found_t::unusable;
}

dependency_file_ahead_t::~dependency_file_ahead_t() {
  // The request goes before the buffer it reads into is freed. `file` is a member, so it is still
  // open here and is destroyed only after this body.
  if (request != nullptr) file->release(request);
  std::free(text);
}

bool dependency_file_read_ahead(rcfs_device_t& device, dependency_file_ahead_t& ahead, const char* output_path) {
  fs_device_t* dependencies = device.dependency_device();
  if (dependencies == nullptr) return false;
  ahead.file = dependencies->open(output_path, fs_open_mode_t::read_only);
  if (!ahead.file) return false;
  ahead.size = ahead.file->get_size();
  // Adding 1 to this size would wrap to 0. With `read` still false, dependency_file_take_quiet
  // falls back to the ordinary read.
  if (ahead.size == ~uint64_t{0}) return true;  // taken by the ordinary read, which refuses it
  // A failed allocation is not an error either: `read` stays false and the result is still true,
  // because the file is open and can be read later.
  ahead.text = static_cast<char*>(std::malloc(ahead.size + 1));
  if (ahead.text != nullptr && ahead.size != 0) ahead.request = ahead.file->io_read(ahead.text, ahead.size, 0);
  // An empty file needs no transfer, so its text counts as arrived at once.
  ahead.read = ahead.text != nullptr && ahead.size == 0;
  return true;
}

void dependency_file_ahead_wait(dependency_file_ahead_t& ahead) {
  if (ahead.request == nullptr) return;
  fs_io_request_t* request = ahead.request;
  // Cleared before the wait, so that neither a second call nor the destructor handles the same
  // request again.
  ahead.request = nullptr;
  ahead.read = ahead.file->wait(request);
}

dependency_file_found_t dependency_file_take_quiet(dependency_file_ahead_t& ahead, dependency_record_t& record,
                                                   const char* output_path) {
  array_dyn_t<string_dyn_t> lines;
  bool parsed;
  // Must come before `read` is looked at, since the wait sets it. The file must be open, so this
  // is only for an `ahead` whose dependency_file_read_ahead returned true.
  dependency_file_ahead_wait(ahead);
  if (ahead.read) {
    // Leaves the position where reading the whole text in sequence would have left it.
    ahead.file->position = ahead.size;
    parsed = fs_split_lines(lines, ahead.text, ahead.size) && parse_lines(record, lines, output_path, false);
  } else {
    // Read again from the start the ordinary way, which retries a failed
    // transfer through its buffer.
    ahead.file->position = 0;
    parsed = parse_dependency_file(record, ahead.file.get(), output_path, false);
  }
  return parsed ? dependency_file_found_t::record : dependency_file_found_t::unusable;
}

bool dependency_source_is_plain(const char* path) { return is_plain_absolute_path(path); }

}  // namespace zarun
