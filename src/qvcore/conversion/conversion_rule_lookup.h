#pragma once
// The rule lookups over the process's rules configuration
// (conversion_config.h). Without a configuration every lookup finds nothing.
//
// Note that filter_conversion_source tests a rule's prefix against the
// source path, find_conversion_rule against the output path.

#include "qvcore/conversion/conversion_rules.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_device.h"

namespace zarun {

// The rule that converts the source file `source_path`, or null:
// 1. A path that an entry of any blacklist blacklists: null.
// 2. The first rule (in rule order) that applies to the path (its prefix is
//    empty or begins it) and whose src_extension is empty or ends the path
//    decides: the rule when its converter is not empty, else null.
// 3. No such rule: null.
rule_u* filter_conversion_source(const char* source_path);

// The rule that made the output `output_path`, or null. Only rules that
// apply to the output path count.
// 1. With a non-empty `source`: the first rule whose src_extension and
//    dst_extension are both non-empty, the source ending with the one and the
//    output with the other; else the first rule whose non-empty
//    src_extension ends the source.
// 2. Then, in rule order, every rule whose non-empty dst_extension ends the
//    output: `source` becomes the output path, with the text from the last
//    "." of its last component replaced by src_extension (appended when the
//    component has none) when the rule's extensions differ. Without a source
//    device that rule is the result; with one, the rule is the result when
//    `stat` of the source succeeds on it; otherwise the search goes on
//    (`source` keeps the last value).
// 3. No rule: null.
// `source` should be a heap string: a fixed one that cannot hold the
// computed source makes that rule not fit (the text is never used cut).
rule_u* find_conversion_rule(mstring_t& source, const char* output_path, fs_device_t* source_device);

// `out` = `path` with the text from the last "." of its last component
// ("/" or "\" separate components) replaced by `extension`, or with
// `extension` appended when that component has no ".". False when `out`
// cannot hold the result.
bool conversion_path_with_extension(mstring_t& out, const char* path, const mstring_t& extension);

// `out` = the output that `rule` makes of `source_path`: the source path
// with the rule's dst_extension (conversion_path_with_extension) when its
// extensions differ and dst_extension is not empty, else the source path
// itself. False when `out` cannot hold it.
bool conversion_output_path(mstring_t& out, const char* source_path, const rule_u& rule);

}  // namespace zarun
