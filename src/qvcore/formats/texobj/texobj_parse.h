#pragma once
// The texture-object definition reader: a ".tobj" text into a
// texobj_record_t.
//
// The text is all setting statements first, then all mipmap steps:
//
//   input     : setting* step*
//   setting   : quality (high | low | auto) | nomips | trilinear | bias INT
//             | filter F F | addr MODE [MODE [MODE]] | noanisotropic
//             | aniso INT | nocompress | map MAPDEF | target (2d | cube)
//             | border '{' NUM ',' NUM ',' NUM ',' NUM '}' | black_border
//             | color_space (linear | srgb)
//             | usage (default | data | projected | tsnormal | ui)
//   MAPDEF    : (1d | 2d | 3d) NAME | cube NAME NAME NAME NAME NAME NAME
//   F         : nearest | linear
//   step      : mipgen ( normal NUM | alpha METHOD | alphaspec METHOD
//                      | sharpen [NUM] | color fade INT INT INT INT )
//   METHOD    : distribute | pyramid | area
//   NUM       : INT | REAL
//
// Each statement acts on the record when it is recognised, in text order; a
// later one overwrites an earlier one, except that only the first map
// statement counts (later ones are ignored without a message).
//
// Image names of 1d, 2d and 3d maps that do not begin with '/', and cube
// faces without any '/', are joined to the folder of the folder path (they
// replace everything behind its last '/'); the others are stored as written.
// A name, or the path it resolves to, longer than 255 characters fails the
// parse ("image path is longer than 255 characters"): cutting it would name
// another file.
//
// Mipmap steps are checked as they are read; a failed check reports and
// appends nothing, and the parse goes on. After every step a "nomips" given
// before is reported. After the text, a usage statement applies its preset
// (data, ui: no mipmaps, uncompressed, linear or sRGB; projected: every
// address mode clamp_to_border, no mipmaps) or, when it conflicts with a
// nomips, nocompress, color_space or addr statement, fails the parse.
//
// Messages (error level):
//   "[texobj parse] %s in (%s) at line %d - token [%s]": a syntax error
//     ("syntax error"), a failed step check, the nomips check, or a name that
//     is too long; with the display name, the line of the last token read
//     (1 once the end of the text was read) and that token's text (empty at
//     the end; for a name that is too long, the name). A step's checks run as
//     soon as the step is complete: they name its last token, except for
//     "sharpen" without a number, which is complete only once the token after
//     it was read.
//   "[texobj parse] %s: You can not use 'usage data' concurrently with any
//     of the 'nomips' 'nocompress' 'color_space' options." (also 'usage ui';
//     'usage projected' with the 'addr' 'nomips' options)
//   "Parse error '%s'", "Can not read '%s'", "Failed to get the file name of
//     '%s', turning on backward-compatible mode." (texobj_parse_file)
//
// A syntax error stops the parse; the record keeps what the statements
// before it set. Each call works on its own state: parses of different
// records may run at the same time.

#include <cstdint>

#include "qvcore/formats/texobj/texobj_record.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

// The longest image name or resolved image path that a record takes.
inline constexpr uint64_t texobj_max_path_length = 255;

// Reads the whole file and parses it into the record. The display name in
// messages is the file's location text. Relative image names are taken from
// the folder of the file's unified path (a file opened through the unified
// file system) or system path (through the system device); for any other
// file, or when that path cannot be had, it reports "Failed to get the file
// name of '%s', turning on backward-compatible mode." and uses the path the
// file was opened with. A failed read reports "Can not read '%s'" and returns
// false with the record untouched; otherwise the record is reset to its
// defaults and parsed, and a failed parse reports "Parse error '%s'". True
// on success.
bool texobj_parse_file(texobj_record_t& record, file_t* file);

// Parses `length` bytes of text (which need no terminator) into a record that
// already holds the defaults (or whatever it should start from). `folder_path`
// is the path whose folder relative image names are taken from;
// `display_name` names the text in messages. True when the grammar accepted
// the text and the usage preset raised no conflict.
bool texobj_parse_buffer(texobj_record_t& record, const char* folder_path, const char* display_name, const char* text,
                         uint64_t length);

}  // namespace zarun
