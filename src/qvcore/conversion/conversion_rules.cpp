/*
 * These unit classes are filled from their attribute tables, and post_load then derives what the
 * lookups and the batch runner rely on: a usable batch limit, the extension comparison and the
 * list of self-dependency rules. The matching methods are plain byte comparisons, so upper and
 * lower case differ in prefixes. The configuration reaches its rules through the rule lists and
 * holds extra references to some of them, which dispose gives back.
 */
#include "qvcore/conversion/conversion_rules.h"

#include <cstring>

#include "qvcore/text/paths.h"


namespace zarun {

namespace {

// A text shorter than `start` fails at its terminating zero, so nothing past its end is compared.
// An empty `start` matches every text.
bool begins_with(const char* text, const mstring_t& start) {
  return std::strncmp(text, start.c_str(), start.length()) == 0;
}

// A texture converter takes one source per run; every other takes up to
// the command-line batch maximum.
constexpr uint32_t batch_limit_max = 64;
constexpr uint32_t batch_limit_texture = 1;

// These name the element class of each owner array in the tables below; the lookups cast the
// elements to the same classes without a check.
const pointer_attribute_extra_t black_elements{&black_u::descriptor, 0};
const pointer_attribute_extra_t rule_elements{&rule_u::descriptor, 0};
const pointer_attribute_extra_t blacklist_elements{&blacklist_u::descriptor, 0};
const pointer_attribute_extra_t rulelist_elements{&rulelist_u::descriptor, 0};

}  // namespace

bool black_u::blacklists(const char* path) const {
  // An empty pattern would begin, end and occur in every path, so a single flag would blacklist
  // everything.
  if (pattern.length() == 0) return false;
  if (suffix && path_ends_with(path, pattern.c_str())) return true;
  if (prefix && begins_with(path, pattern)) return true;
  // The pattern "/temp/" found this way also hits "/data/temp/a.wtx", which the prefix test lets
  // through.
  if (match && std::strstr(path, pattern.c_str()) != nullptr) return true;
  return exact && std::strcmp(path, pattern.c_str()) == 0;
}

bool rule_u::post_load() {
  // Only an unset limit depends on the converter: a "texdup" rule with 0 gets 1, but one that asks
  // for 8 keeps 8. A limit of 200 becomes 64.
  if (batch_limit == 0) {
    batch_limit = std::strstr(converter.c_str(), "texdup") != nullptr ? batch_limit_texture : batch_limit_max;
  } else if (batch_limit > batch_limit_max) {
    batch_limit = batch_limit_max;
  }
  // The comparison is case-sensitive, so ".WTX" and ".wtx" count as different extensions.
  extensions_differ = std::strcmp(src_extension.c_str(), dst_extension.c_str()) != 0;
  return true;
}

bool rule_u::applies_to(const char* path) const { return prefix.length() == 0 || begins_with(path, prefix); }

void config_u::dispose() {
  // direct_rules is not in the attribute table, so its references are given back here, before the
  // attributes that hold the rule lists are destroyed.
  direct_rules.release();
  unit_dispose_levels(this, &descriptor);
}

bool config_u::post_load() {
  // The visitor returns false for every rule so that the walk reaches them all; the null result
  // has no use. The rule lists must already be loaded.
  conversion_rules_find(this, [this](rule_u* rule) {
    if (rule->self_dependency) (void)direct_rules.append_move(link_ptr_t<rule_u>::with_reference(rule));
    return false;
  });
  return true;
}

// extensions_differ and direct_rules do not appear in these tables, since post_load computes them
// from the attributes.
ZARUN_UNIT_DEFINE(black, unit_t,
                  ZARUN_UNIT_ATTR(pattern, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(suffix, unit_attr_bool, nullptr),
                  ZARUN_UNIT_ATTR(prefix, unit_attr_bool, nullptr),
                  ZARUN_UNIT_ATTR(match, unit_attr_bool, nullptr),
                  ZARUN_UNIT_ATTR(exact, unit_attr_bool, nullptr))

ZARUN_UNIT_DEFINE(blacklist, unit_t,
                  ZARUN_UNIT_ATTR(elements, unit_attr_owner_array, &black_elements))

ZARUN_UNIT_DEFINE(rule, unit_t,
                  ZARUN_UNIT_ATTR(prefix, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(src_extension, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(dst_extension, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(converter, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(options, unit_attr_string, nullptr),
                  ZARUN_UNIT_ATTR(batch_limit, unit_attr_uint32, nullptr),
                  ZARUN_UNIT_ATTR(self_dependency, unit_attr_bool, nullptr))

ZARUN_UNIT_DEFINE(rulelist, unit_t,
                  ZARUN_UNIT_ATTR(elements, unit_attr_owner_array, &rule_elements))

ZARUN_UNIT_DEFINE(config, unit_t,
                  ZARUN_UNIT_ATTR(blacklists, unit_attr_owner_array, &blacklist_elements),
                  ZARUN_UNIT_ATTR(rulelists, unit_attr_owner_array, &rulelist_elements))

const unit_descriptor_t* const conversion_rule_classes[conversion_rule_class_count] = {
    &black_u::descriptor, &blacklist_u::descriptor, &rule_u::descriptor, &rulelist_u::descriptor,
    &config_u::descriptor};

}  // namespace zarun
