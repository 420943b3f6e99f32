#pragma once
// Transition materials: two user materials of the family
// zolk.dif.spec.weight, a primary and a secondary, combined into one
// material of the two-layer family zolk.dif.spec.weight.weight.dif.spec.weight.
// The primary fills the first layer's inputs and samplers, the secondary the
// "_secondary" inputs and "_over" samplers of the second; heightmapping
// stays only when both hold it and every heightmap value is given.
//
// Names the declarations lack: an undeclared flavour is never added, an
// undeclared sampler skips its pair and its flat-normal or heightmap step,
// an undeclared input is as if no file set it (an undeclared target makes
// its pair one without a target), and an undeclared result family fails.

#include <cstdint>

#include "qvcore/qvutils/xmat/xmat.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

// Builds the transition material into a fresh material; see
// material_readers.h for the error text. Errors:
//   "Umat file '%s' cannot be read successfully." / "Secondary Umat file ..."
//   "Linked file '%s' is not an Umat." / "Linked secondary umat file '%s' is not an Umat."
//   "Invalid umat effect '%s' for transition material (must be
//    zolk.dif.spec.weight.[flavors]) in file '%s'." (and the secondary form)
//   "Invalid umat flavor '%s' for input transition materials in file '%s'."
//    (and the secondary form)
//   "Transition material family zolk.dif.spec.weight.weight.dif.spec.weight is not declared."
// Reported, going on: "Unable to properly decode effect %s." (error),
// "Input '%s' in transition material has different values in main and
// secondary umat. Value from the main one is used.", "Transition material
// could not utilize input '%s' from secondary umat file '%s'." and "Failed
// to create heightmapped transition material from '%s' and '%s' - not
// enough inputs provided. Heightmapping will be disabled." (warnings).
bool build_transition_material(xmat_t& material, mstring_t& error, file_t& primary, file_t& secondary);

// Whether the family is one of the two transition families, whose auto
// materials are not compared with the composed effect name.
bool is_transition_family(uint32_t family);

}  // namespace zarun
