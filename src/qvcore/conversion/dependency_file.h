#pragma once
// Dependency files: beside every converted output, on the dependency device
// of its conversion device under the output's own device path, a text that
// records which converter version made the output and from which sources.
//
//   version:3.4\r\n
//   /model/chassis.wtx\r\n        the primary source
//   /model/chassis.wgm\r\n        further sources, in the order they were read
//
// The reader accepts more than the writer produces: lines end at LF and a CR
// ends a line's text; leading spaces are skipped; of a version line only its
// first space-separated token counts, a source is the rest of its line
// without trailing spaces (names may hold blanks); the version line may stand
// anywhere and the last one wins; an empty line, or one of spaces only, makes the
// file invalid. A valid file has a non-empty version and at least one
// source. "\" in a source becomes "/". The primary source names the
// converter's input and output, so it must be an absolute device path
// without "." or ".." components; any other makes the file invalid.

#include "qvcore/conversion/dependency_record.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

class rcfs_device_t;

// Writes the dependency file of `output_path` from `record`: into a
// temporary file next to it, which then replaces it, so that a reader never
// sees a partly written file. True when the file was written completely.
// False, with the dependency file of the output removed, when:
//   the output has no system location on the dependency device
//     (error "%s: failed to get system location of dependency file.");
//   there is no system device (error "[fs] Unable to retrieve device pointer
//     of specified type (%d) for '%s'.");
//   the file cannot be created (error "[fs] Failed to open file '%s' in the
//     %s mode.", with "create_truncate");
//   the text cannot be built (a record marked incomplete among them),
//     copied or put in place (fs_copy's messages).
// Drops the whole-file cache entry of the file first. Missing folders are
// created.
bool dependency_file_write(rcfs_device_t& device, const dependency_record_t& record, const char* output_path);

// Reads the dependency file of `output_path` into `record`, replacing its
// version and sources (primary first). False, leaving `record` unchanged:
//   no such file: without a message;
//   unreadable: error "Error reading dependency file '%s'.";
//   an empty line, or a primary source that is not an absolute path without
//     "." and ".." components: error "Error processing dependency file '%s'.";
//   too many sources: error "Too many dependencies (%zu) in dependency file '%s'.";
//   no version: error "Malformed dependency file '%s' - missing '%s'." (with "version:");
//   no source: error "Malformed dependency file '%s' - missing sources.".
// The version is read whole, however long.
bool dependency_file_read(rcfs_device_t& device, dependency_record_t& record, const char* output_path);

// The reading and checking of dependency_file_read, over an open file read
// from its position; `output_path` names the file in messages.
bool dependency_file_parse(dependency_record_t& record, file_t* file, const char* output_path);

// What dependency_file_read_quiet found.
enum class dependency_file_found_t : uint8_t {
  none,      // no dependency file: dependency_file_read is false without a word
  record,    // read into the record, as dependency_file_read would
  unusable,  // dependency_file_read would report it and answer false
};

// dependency_file_read without any message, for a thread that must not
// report (the caller repeats the read where it may report).
dependency_file_found_t dependency_file_read_quiet(rcfs_device_t& device, dependency_record_t& record,
                                                   const char* output_path);

// A dependency file whose whole text was asked for ahead of its use, so that
// a thread can start the reads of many files before it waits for the first:
// the transfers then queue up for the file system instead of each waiting
// its turn. Whatever is still in flight is waited for when it goes.
struct dependency_file_ahead_t {
  dependency_file_ahead_t() = default;
  dependency_file_ahead_t(const dependency_file_ahead_t&) = delete;
  dependency_file_ahead_t& operator=(const dependency_file_ahead_t&) = delete;
  ~dependency_file_ahead_t();

  auto_ptr_t<file_t> file;
  char* text = nullptr;  // `size` bytes and room for a closing zero
  uint64_t size = 0;
  fs_io_request_t* request = nullptr;  // until it is waited for
  bool read = false;                   // the whole text arrived
};

// Opens the dependency file of `output_path` and starts reading it whole.
// False when nothing was started (no file, or it cannot be opened now): then
// dependency_file_read_quiet answers for it where the record is needed.
bool dependency_file_read_ahead(rcfs_device_t& device, dependency_file_ahead_t& ahead, const char* output_path);

// Waits for the read started ahead to finish, if one is in flight. Reads
// finish in the order they were posted: waiting for the last of several
// started by one thread waits once for them all.
void dependency_file_ahead_wait(dependency_file_ahead_t& ahead);

// dependency_file_read_quiet of a file whose read was started ahead.
dependency_file_found_t dependency_file_take_quiet(dependency_file_ahead_t& ahead, dependency_record_t& record,
                                                   const char* output_path);

// Whether a source path of a record is absolute without "." and ".."
// components: one that is not may make a device report when it is used.
bool dependency_source_is_plain(const char* path);

}  // namespace zarun
