#pragma once
// The unit classes of the rules file: which converter makes which output from
// which source (rules, grouped in rule lists), which sources are never
// converted (blacklists of entries), and the root unit "config" that holds
// both.
//
//   config : config {
//     blacklists[] : my_blacklist
//     rulelists[] : my_rules
//   }
//   blacklist : my_blacklist { elements[] : temp }
//   black : temp { pattern : "/temp/"  prefix : true }
//   rulelist : my_rules { elements[] : textures }
//   rule : textures { src_extension : ".wtx"  dst_extension : ".zdx"  converter : texdup }
//
// Rule order, in which every lookup walks the rules: the rule lists of
// `rulelists` in order and, within each, its `elements` in order.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_pointers.h"

namespace zarun {

// One blacklist entry. A source path is blacklisted when the pattern is not
// empty and any set flag holds: `suffix` the path ends with the pattern,
// `prefix` it begins with it, `match` the pattern occurs in it, `exact` it
// equals it.
class black_u : public unit_t {
  ZARUN_UNIT_CLASS(black_u)
  string_dyn_t pattern;
  bool suffix = false;
  bool prefix = false;
  bool match = false;
  bool exact = false;

  // Whether this entry blacklists `path`.
  bool blacklists(const char* path) const;
};

class blacklist_u : public unit_t {
  ZARUN_UNIT_CLASS(blacklist_u)
  array_dyn_t<unit_ptr_t> elements;  // black units
};

class rule_u : public unit_t {
  ZARUN_UNIT_CLASS(rule_u)
  string_dyn_t prefix;         // the rule applies only to paths beginning with it; empty: every path
  string_dyn_t src_extension;  // ending of the source path, with its dot
  string_dyn_t dst_extension;  // ending of the output path
  string_dyn_t converter;      // program name without ".exe"; empty: the rule converts nothing
  string_dyn_t options;        // converter options; "%s" marks where the sources go
  uint32_t batch_limit = 0;    // most sources per converter run; post-load makes it 1 to 64
  bool self_dependency = false;  // the output is its own source (same path in source tree and cache)

  // Not attributes:
  // The version the converter reports (the text after "version:" of its -V
  // answer), set by the driver's tool validation; empty until then.
  string_dyn_t converter_version;
  // `src_extension` and `dst_extension` differ (byte comparison); set by
  // post-load.
  bool extensions_differ = false;

  // batch_limit 0 becomes 1 for a converter whose name contains "texdup"
  // (it takes one source per run) and 64 for every other; above 64 becomes
  // 64. Sets extensions_differ. True.
  bool post_load() override;

  // Whether `prefix` is empty or begins `path`.
  bool applies_to(const char* path) const;
};

class rulelist_u : public unit_t {
  ZARUN_UNIT_CLASS(rulelist_u)
  array_dyn_t<unit_ptr_t> elements;  // rule units, in order
};

// The root unit of the rules file, named "config".
class config_u : public unit_t {
 public:
  using unit_self_t = config_u;
  static const unit_descriptor_t descriptor;
  static const unit_attribute_t attribute_table[];
  // Releases the references of direct_rules, then destroys the attributes.
  void dispose() override;
  unit_t* clone() const override { return unit_clone_levels(this, &descriptor); }
  const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

  // Gathers into direct_rules a reference to every rule with
  // self_dependency, in rule order (a rule that cannot be appended is
  // skipped). True.
  bool post_load() override;

  array_dyn_t<unit_ptr_t> blacklists;  // blacklist units
  array_dyn_t<unit_ptr_t> rulelists;   // rulelist units
  // Not an attribute: the self-dependency rules, one reference each.
  array_dyn_t<link_ptr_t<rule_u>> direct_rules;
};

// Calls `visit(rule)` for every rule of the configuration in rule order
// until it returns true; returns that rule, or null. Empty slots are
// skipped.
template <typename F>
rule_u* conversion_rules_find(const config_u* config, F&& visit) {
  if (config == nullptr) return nullptr;
  for (const unit_ptr_t& list_pointer : config->rulelists) {
    const rulelist_u* list = static_cast<const rulelist_u*>(list_pointer.get());
    if (list == nullptr) continue;
    for (const unit_ptr_t& rule_pointer : list->elements) {
      rule_u* rule = static_cast<rule_u*>(rule_pointer.get());
      if (rule != nullptr && visit(rule)) return rule;
    }
  }
  return nullptr;
}

// The five classes in the order the driver registers them: black,
// blacklist, rule, rulelist, config.
inline constexpr uint64_t conversion_rule_class_count = 5;
extern const unit_descriptor_t* const conversion_rule_classes[conversion_rule_class_count];

}  // namespace zarun
