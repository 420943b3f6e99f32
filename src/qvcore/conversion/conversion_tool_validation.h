#pragma once
// Asking the converters for their versions. Every rule of the rules
// configuration names a converter program; the driver starts it once with
// "-V" (from the current folder, "./<converter>") and stores the text after
// "version:" of its answer as the rule's converter_version, which the
// conversion devices compare with the version in each output's dependency
// file. A rule whose converter does not answer keeps an empty version, so
// every output it made counts as stale.

#include "qvcore/collections/map/map_hashed.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

// The versions read during one validation pass, by converter path. A
// converter that answered is started once however many rules name it; one
// that did not is tried again for every rule that names it. The whole
// version text is kept.
using tool_version_map_t = map_hashed_t<string_dyn_t, string_dyn_t, false>;

// For every rule of the configuration in rule order (conversion_rules.h),
// with a non-empty converter name N and the path "./N" (plus the platform's
// program suffix):
//   - a path already answered gives its version;
//   - otherwise the program runs with the single argument "-V" and its
//     standard output must begin with "version:"; the output, with " \t\n\r\f"
//     removed from both ends, minus those 8 characters is the version;
//   - a program that cannot be started (or whose path is too long) is
//     reported as the info "%s: not found!", an answer without "version:" as
//     "%s: version not reported!" (N each time); the rule keeps its version.
// With workers, the first run of every converter named is made ahead, all of
// them at the same time; the messages and versions stay those of the rule
// order above. Without a configuration nothing happens. Always true.
bool validate_conversion_tools();

}  // namespace zarun
