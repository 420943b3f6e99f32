#pragma once
// The file side of lexdup's strict readers: a text is read whole into memory
// and handed to a reader's check, which works on memory alone.

#include <cstddef>
#include <cstdint>

#include "qvcore/ufs/fs_file.h"

namespace zarun {

// A strict reader's check of `size` bytes at `text` (check_strict_unit_text,
// check_mat_text): true when the text was accepted and nothing was reported.
using text_check_t = bool (*)(const char* source_name, const char* file_name, const char* text, size_t size);

// How a file that cannot be read is reported: "error reading from file
// <file_name>", or with the source in front, "[<source_name>] error reading
// from file <file_name>".
enum class text_read_report_t : uint8_t { plain, with_source };

// Reads the whole of `file` from offset 0 and answers what `check` says of
// its bytes. A failed read is reported as `report` says and answers false.
bool check_text_file(const char* source_name, const char* file_name, file_t* file, text_check_t check,
                     text_read_report_t report);

}  // namespace zarun
