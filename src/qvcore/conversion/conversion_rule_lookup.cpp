/*
 * Paths are matched against the loaded rules in both directions: from a source to the rule that
 * converts it, and from an output back to its rule and source. Both directions walk the rules
 * through conversion_rules_find, whose visitor ends the search by returning true. The path helpers
 * swap extensions, and the backward search uses them to compute candidate sources.
 */
#include "qvcore/conversion/conversion_rule_lookup.h"

#include <cstring>

#include "qvcore/conversion/conversion_config.h"
#include "qvcore/text/paths.h"

namespace zarun {

namespace {

bool is_blacklisted(const config_u* config, const char* path) {
  for (const unit_ptr_t& list_pointer : config->blacklists) {
    const blacklist_u* list = static_cast<const blacklist_u*>(list_pointer.get());
    if (list == nullptr) continue;
    for (const unit_ptr_t& entry_pointer : list->elements) {
      const black_u* entry = static_cast<const black_u*>(entry_pointer.get());
      if (entry != nullptr && entry->blacklists(path)) return true;
    }
  }
  return false;
}

}  // namespace

// Only the last component is searched for a dot: with ".zdx", "a.b/tex.wtx" becomes "a.b/tex.zdx"
// and "a.b/tex" becomes "a.b/tex.zdx", the folder's dot being left alone.
bool conversion_path_with_extension(mstring_t& out, const char* path, const mstring_t& extension) {
  const string path_text(path);
  const uint64_t separator = path_text.find_last_separator();
  const char* component = separator == string_npos ? path : path + separator + 1;
  const char* dot = std::strrchr(component, '.');
  const uint64_t keep = dot != nullptr ? static_cast<uint64_t>(dot - path) : std::strlen(path);
  // The extension goes in as an argument, not as the format, so a percent sign in it stays plain
  // text.
  return out.assign_at(path_text, 0, 0, keep) && out.append_format("%s", extension.c_str());
}

bool conversion_output_path(mstring_t& out, const char* source_path, const rule_u& rule) {
  if (rule.extensions_differ && rule.dst_extension.length() != 0) {
    return conversion_path_with_extension(out, source_path, rule.dst_extension);
  }
  return out.assign_cstr(source_path);
}

rule_u* filter_conversion_source(const char* source_path) {
  const config_u* config = conversion_config();
  if (config == nullptr || is_blacklisted(config, source_path)) return nullptr;
  // The visitor ignores the converter on purpose of order: a matching rule with an empty converter
  // ends the search and so shields its files from later rules.
  rule_u* deciding = conversion_rules_find(config, [source_path](rule_u* rule) {
    return rule->applies_to(source_path) &&
           (rule->src_extension.length() == 0 || path_ends_with(source_path, rule->src_extension.c_str()));
  });
  return deciding != nullptr && deciding->converter.length() != 0 ? deciding : nullptr;
}

// `source` is both input and output. The first two searches only read it, so source_path stays
// valid through them; the last one overwrites it, even when the caller supplied a text.
rule_u* find_conversion_rule(mstring_t& source, const char* output_path, fs_device_t* source_device) {
  const config_u* config = conversion_config();
  if (config == nullptr) return nullptr;
  if (source.length() != 0) {
    const char* source_path = source.c_str();
    rule_u* rule = conversion_rules_find(config, [&](rule_u* r) {
      return r->applies_to(output_path) && r->src_extension.length() != 0 && r->dst_extension.length() != 0 &&
             path_ends_with(source_path, r->src_extension.c_str()) && path_ends_with(output_path, r->dst_extension.c_str());
    });
    if (rule != nullptr) return rule;
    // Runs only after the stricter search has tried every rule, so a later rule matching both
    // endings wins over an earlier one matching the source alone.
    rule = conversion_rules_find(config, [&](rule_u* r) {
      return r->applies_to(output_path) && r->src_extension.length() != 0 && path_ends_with(source_path, r->src_extension.c_str());
    });
    if (rule != nullptr) return rule;
  }
  return conversion_rules_find(config, [&](rule_u* r) {
    if (!r->applies_to(output_path) || r->dst_extension.length() == 0 || !path_ends_with(output_path, r->dst_extension.c_str()))
      return false;
    // For a rule from ".wtx" to ".zdx", the output "a/b.zdx" gives the source "a/b.wtx". The
    // search stops at the accepted rule, which leaves that rule's source in place for the caller.
    const bool complete = r->extensions_differ ? conversion_path_with_extension(source, output_path, r->src_extension)
                                               : source.assign_cstr(output_path);
    if (!complete) return false;
    return source_device == nullptr || source_device->stat(source.c_str(), nullptr);
  });
}

}  // namespace zarun
