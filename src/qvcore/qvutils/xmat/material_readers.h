#pragma once
// Reading user materials (.umat) and auto materials (.amat) into materials
// in memory. An auto material links none, one or two user materials; its
// reader applies it on top of what they gave:
//
//   xmat_t material;
//   two links:  build_transition_material(material, error, primary, secondary)
//   one link:   load_linked_umat(material, error, umat)
//   then:       load_amat(material, error, amat)
//
// Each reader returns false after writing one message into `error` (its
// previous contents replaced) for the caller to report; a failed reader
// leaves the material partly filled. File names in messages are the files'
// location texts. Some problems are reported on the spot and do not stop
// the reader.

#include "qvcore/qvutils/xmat/xmat.h"
#include "qvcore/qvutils/xmat/xmat_file_units.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

// Fills a fresh material from a user material: its effect, every input and
// sampler value with its lock, the swatch path. Errors:
//   "Umat file '%s' cannot be read successfully."
//   "Linked file '%s' is not an Umat."
//   "Umat effect '%s' cannot be resolved in file '%s'."
bool load_linked_umat(xmat_t& material, mstring_t& error, file_t& file);

// Applies an auto material: its effect must be the material's own (not
// compared for the transition families), its flavours are added, and its
// values replace those not locked; palettes stay. Errors:
//   "Amat file '%s' cannot be read successfully."
//   "Linked file '%s' is not an Amat."
//   "Amat '%s' is using effect (%s) that differs from linked umat effect (%s)."
//   and, with the decoder's own messages, an empty text for an effect that
//   does not decode.
bool load_amat(xmat_t& material, mstring_t& error, file_t& file);

// Sets the material's slot `input` from the record with the setter of the
// record's class, with the record's lock and value (and palette fields).
void xmat_copy_input_record(xmat_t& material, xmat_input_handle_t input, const xmat_input_u& record);

}  // namespace zarun
