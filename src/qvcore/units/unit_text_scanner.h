#pragma once
// The text unit scanner: one token per call, chosen by what the caller
// expects next (unit_text_expect_t). Blanks, line feeds, comments ("//" and
// "#" to the end of the line, "/* */") and include directives ("@include"
// at the start of a line, then a quoted name) before the token are consumed
// within the same call; a parenthesised value or an index part is read whole.
//
// At each position the scanner takes the longest match among the rules of
// the expectation and the common rules (blanks, line feed, include directive,
// comments); on equal length the common rules win, except under
// expect_file_magic, expect_include_name and skip_include_line.
//
// The scanner's state (the expectation and the current buffer) is
// process-wide: use it only under unit_load_lock, with one reader at a time.

#include "qvcore/units/unit_text_expect.h"
#include "qvcore/units/unit_text_reader.h"

namespace zarun {

// Scans from the current position of the innermost file under the current
// expectation. True when the expected token was read, its value stored in
// the reader's fields (for expect_end_of_file: the end of the outermost file
// was reached). False after the location report and an error message
// ("Expecting %s, found '%s'", "Unexpected end of file." or an include
// failure); the load is then to be abandoned.
bool unit_text_scan(unit_text_reader_t& reader);

// The expectation in force; it persists from call to call.
unit_text_expect_t unit_text_get_expect();
void unit_text_set_expect(unit_text_expect_t expect);

// For the reader: make `buffer` the one being scanned; forget `buffer` if it
// is the one being scanned; back to expect_initial with no buffer.
void unit_text_scanner_switch_to(unit_text_scan_buffer_t* buffer);
void unit_text_scanner_forget(const unit_text_scan_buffer_t* buffer);
void unit_text_scanner_reset();

}  // namespace zarun
