#pragma once
// The frame every converter program is built on: the command-line checks and
// project root of its tool body, the input loop, and the writing of one
// output with its dependency file. A converter supplies its own values (name,
// version text, extensions) and the builder of its output.

#include <cstdint>

#include "qvcore/conversion/dependency_record.h"
#include "qvcore/core/cdl.h"
#include "qvcore/conversion/rcfs_device.h"
#include "qvcore/conversion/texture_lookup_list.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"
#include "qvcore/ufs/fs_path.h"

namespace zarun {

// Names that fit the frame's fixed name buffers: system paths.
using converter_root_name_t = fs_system_path_t;

// What a converter's builder reports.
enum class converter_build_t {
  built,         // the output is complete in the memory file
  input_failed,  // the input or a companion could not be read or parsed
  build_failed,  // the inputs were read, but the output could not be made
};

// What a converter brings to the frame.
struct converter_t {
  const char* program_name;      // "wtx2zdx": names the not-enough-parameters error
  const char* version;           // the version text of -V and of dependency files
  const char* input_extension;   // the exact 4 bytes an input name ends with (".wtx")
  const char* output_extension;  // replaces the input's extension in the output name
  // Reports the invalid-filename error for an input name.
  void (*report_invalid_filename)(const char* input_path);
  // Reads `input_path` (open, read-only) and its companions, builds the
  // output into `output`, and appends further sources after the primary one
  // in `record`. `device` is the project's device; `lookup` the texture
  // lookup list (empty for a converter without one). A failure comes with
  // the builder's own messages.
  converter_build_t (*build)(rcfs_device_t& device, const texture_lookup_list_t& lookup, const char* input_path,
                             file_t* input, file_t* output, dependency_record_t& record);
  // Started once after the command line and the root were checked (so that
  // -V and a root error need none of it) and stopped once after the input
  // loop; null for converters that need no service.
  void (*start)() = nullptr;
  void (*stop)() = nullptr;
  // Whether the inputs get the texture lookup list of the root (the devices
  // of "base" and of the project) in which materials find their texture
  // objects and user materials.
  bool texture_lookup = false;
};

// The checks of a tool body before it starts anything:
//   fewer than 2 arguments: error "<program>: not enough parameters", 1;
//   -V anywhere: info "version:<version>", 0;
//   -root missing, without value or with several values: "missing root
//     parameter" / "root parameter missing directory" / "root parameter
//     received more than one argument", then "failed to determine root
//     directory", 1;
//   a root name of 256 bytes or more, an empty, absolute or climbing ("..")
//     one, or one whose folder in the installation root is not a directory
//     on the system device: "failed to determine root directory", 1.
// True when the tool goes on, with `root_name` holding the root name ("\"
// turned into "/"); false with `result` holding the exit code. A program
// whose first check words its own text (and prints its usage) passes
// `report_too_few`, called instead of the standard error.
bool converter_resolve_root(const char* program_name, const char* version, converter_root_name_t& root_name,
                            int& result, void (*report_too_few)() = nullptr);

// Takes the value of the -root option that the last cdl_param selected, which
// has `items` entries counting the option itself (cdl_argc(), or fewer where
// a mode reserves the last argument). Not exactly one value is the option's
// own error ("missing root parameter", "root parameter missing directory",
// "root parameter received more than one argument") and false. Otherwise
// `root_name` takes the value ("\" turned into "/"; as much as fits when it
// is too long), and the result is whether it fit and
// converter_root_folder_exists; no message for either.
bool converter_take_root(uint32_t items, converter_root_name_t& root_name);

// The root check of converter_resolve_root without its messages: the name
// is safe (converter_root_name_is_safe), the installation root is known and
// the folder <installation root>/<root_name> is a directory on the system
// device.
bool converter_root_folder_exists(const char* root_name);

// Whether a root name may be joined to the installation root as text: not
// empty, not absolute, and without a ".." component (either slash counts).
bool converter_root_name_is_safe(const char* root_name);

// Whether an input name fits the frame's names (at most 255 bytes); an
// error "%s: input name is longer than 255 bytes." otherwise.
bool converter_input_name_fits(const char* input_path);

// The output name of an input: the input name with the text from its last
// '.' after its last slash replaced by `extension` (appended when there is
// no such '.'). False when it does not fit.
bool converter_output_name(converter_root_name_t& out, const char* input_path, const char* extension);

// The inputs of the standard command line: the arguments after the program
// name up to the first one that begins with '-'. `convert` is called for
// each; the result is the number for which it returned false.
template <typename F>
uint32_t converter_for_each_input(F convert);

// Where writing an output failed.
enum class converter_output_failure_t {
  open,          // the output could not be opened for writing
  write,         // the copy into it or putting it in place failed
  dependencies,  // the dependency file could not be written
};

// Why converter_replace_output failed.
struct converter_output_fault_t {
  converter_output_failure_t stage = converter_output_failure_t::open;  // open or write
  string_dyn_t location;  // the opened output's location text (stage write)
};

// The output half of converter_write_output, for every program that writes
// outputs: removes the output's old dependency file, then writes the bytes
// of `built` (read from its start) into a temporary file in the cache of
// `device` that replaces `output_path` only once complete (`atomic`). On
// failure the temporary file is cancelled, so an old output stays as it
// was, without its dependency file; `fault` says where it failed, and the
// system's reason is still there for fs_reason_report. True when the output
// is in place.
bool converter_replace_output(rcfs_device_t& device, const char* output_path, file_t* built,
                              converter_output_fault_t& fault);

// The dependency-file half of converter_write_output: writes the dependency
// file of the output `output_path` (in place already) from `record`. On
// failure `report` (may be null) is called with the stage `dependencies`
// before the output and its dependency file are removed through the device.
bool converter_write_dependencies(rcfs_device_t& device, const char* output_path, const dependency_record_t& record,
                                  void (*report)(converter_output_failure_t stage, const char* output_path));

// Writes the built output `built` (read from its start) as `output_path` in
// the cache of `device` (converter_replace_output), then its dependency file
// from `record` (converter_write_dependencies), so that no torn output ever
// sits behind a dependency file. On failure `report` (may be null) is called
// with the stage before the clean-up (the system's reason of the failure is
// still there for fs_reason_report); a failure to open leaves any old output
// without its dependency file, every later failure removes the output and
// its dependency file through the device. True when both were written.
bool converter_write_output(rcfs_device_t& device, const char* output_path, file_t* built,
                            const dependency_record_t& record,
                            void (*report)(converter_output_failure_t stage, const char* output_path));

// The frame's reports of a failed output, for converter_write_output: "error
// opening output file %s" (open) and "%s: failed to write deps."
// (dependencies) with the output name; for a failed write no message of its
// own, since the file operations have named the file. The system's reason
// follows in every case.
void converter_report_output_failure(converter_output_failure_t stage, const char* output_path);

// One input of a standard converter: the name check, the output name (the
// input's extension replaced), the input opened read-only on the source
// device, the output built in a memory file and written with
// converter_write_output. Messages: the invalid-filename error, "%s: failed
// to open", "error opening output file %s", "%s: failed to write deps.",
// each followed by the system's reason where it gave one (fs_reason.h).
// An input that cannot be opened, read or parsed leaves an earlier output
// and its dependency file as they are; a failure to build the output
// removes both.
bool converter_convert_file(const converter_t& converter, rcfs_device_t& device, const texture_lookup_list_t& lookup,
                            const char* input_path);

// Copies the source `path` of `device` unchanged into its cache under the
// same path, by the system's file copy (a temporary file renamed into place,
// keeping the source's modification time), for the copy tools and the
// converters that pass files through. Errors, each with the path: "%s:
// failed to get target system location.", "%s: failed to get source system
// location.", "%s: copy operation failed." (also for a source that a link
// puts outside the project), the last followed by the system's reason.
bool converter_copy_unchanged(rcfs_device_t& device, const char* path);

// converter_copy_unchanged, but the copy is a new file written now (through
// a buffer that replaces it whole) and the output's dependency file is
// removed first: for a converter that copies a file beside an output made
// from another source. Its staleness is judged against every source of its
// dependency file, the primary one included, which a copy keeping the
// image's older time would fail for ever. The same errors; a buffer that
// cannot replace the output also reports that itself first.
bool converter_copy_made_now(rcfs_device_t& device, const char* path);

// A tool body's exit result from its number of failed inputs, clamped to the
// largest int (program_main clamps it further to the 8-bit exit code).
int converter_failure_result(uint32_t failures);

// The whole tool body of a standard converter: converter_resolve_root, the
// converter's start step, the root device and (when the converter keeps
// one) the texture lookup list, every input through converter_convert_file,
// the stop step, the lookup list's devices destroyed last first and then
// the root device; the number of failed inputs.
int converter_run_tool(const converter_t& converter);

template <typename F>
uint32_t converter_for_each_input(F convert) {
  uint32_t failures = 0;
  const uint32_t count = cdl_scope_size();
  for (uint32_t i = 1; i < count; ++i) {
    const char* input = cdl_scope_arg(i);
    if (input[0] == '-') break;
    if (!convert(input)) ++failures;
  }
  return failures;
}

}  // namespace zarun
