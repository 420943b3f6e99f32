/*
 * Loads a rule file from text and checks how its rules are completed and then chosen. Loading
 * fills in batch limits and gathers the direct rules in the configuration. The lookups follow:
 * filter_conversion_source picks a rule for a source path after the blacklists, and
 * find_conversion_rule works from an output path and may rewrite the source it is given. Both
 * depend on the loaded configuration and on the order of rules in their lists, so moving an entry
 * in the text can change expected results. The last test covers the helper that swaps extensions.
 */
#include "qvcore/conversion/conversion_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_test_support.h"
#include "qvcore/conversion/conversion_config.h"
#include "qvcore/conversion/conversion_rule_lookup.h"

namespace zarun::test {
namespace {

// Two rule lists, one blacklist; rules with and without self_dependency and
// batch_limit.
const char* const rules_text = R"(
  config : config {
    blacklists[] : main_black
    rulelists[] : first_rules
    rulelists[] : second_rules
  }
  blacklist : main_black {
    elements[] : temp_folders
    elements[] : old_files
    elements[] : nothing
    elements[] : databases
    elements[] : one_file
  }
  black : temp_folders { pattern : "/temp/"  prefix : true }
  black : old_files { pattern : "_old"  match : true }
  black : nothing { pattern : ""  suffix : true  prefix : true  match : true  exact : true }
  black : databases { pattern : ".db"  suffix : true }
  black : one_file { pattern : "/m/skip.wtx"  exact : true }
  rulelist : first_rules {
    elements[] : legacy
    elements[] : copy_wtx
    elements[] : texture
    elements[] : model
    elements[] : description
  }
  rule : legacy { prefix : "/legacy/"  src_extension : ".wtx"  dst_extension : ".zdx" }
  rule : copy_wtx { prefix : "/copy/"  src_extension : ".wtx"  converter : wtxcopy }
  rule : texture { src_extension : ".wtx"  dst_extension : ".zdx"  converter : texdup }
  rule : model { src_extension : ".wgm"  dst_extension : ".zgo"  converter : wgm2zgo  batch_limit : 0 }
  rule : description { src_extension : ".wmd"  dst_extension : ".zmd"  converter : md2zmd  batch_limit : 200  options : "-q %s" }
  rulelist : second_rules {
    elements[] : material
    elements[] : shader
    elements[] : picture
    elements[] : anything
  }
  rule : material { src_extension : ".xmat"  dst_extension : ".xmat"  converter : xmatc  batch_limit : 5  self_dependency : true }
  rule : shader { prefix : "/automat/"  src_extension : ".fx"  dst_extension : ".fx"  converter : fxc  self_dependency : true }
  rule : picture { src_extension : ".png"  dst_extension : ".zdx"  converter : pngdup }
  rule : anything { prefix : "/raw/"  converter : rawcopy }
)";

class conversion_rules_test : public rules_fixture_t {
 protected:
  void SetUp() override { ASSERT_TRUE(load_rules(rules_text)) << messages(); }

  std::string messages() const {
    std::string all;
    for (const auto& m : capture.messages) all += m.text + "\n";
    return all;
  }
  static std::string name_of(const rule_u* r) {
    // A dash stands for no rule, so the tables can hold both outcomes as text.
    if (r == nullptr) return "-";
    string_dyn_t text;
    unit_name_text(text, r);
    return text.c_str();
  }
};

TEST_F(conversion_rules_test, post_load_completes_the_rules_and_gathers_the_direct_rules) {
  // An omitted or zero batch_limit becomes 64, or 1 for the converter texdup, and 200 is cut to
  // 64. A missing extension counts as empty: copy_wtx has ".wtx" against nothing and so differs,
  // while anything has neither and does not.
  struct expected_t {
    const char* name;
    uint32_t batch_limit;
    bool extensions_differ;
  } const expected[] = {
      {"legacy", 64, true},       {"copy_wtx", 64, true},  {"texture", 1, true},   {"model", 64, true},
      {"description", 64, true},  {"material", 5, false},  {"shader", 64, false},  {"picture", 64, true},
      {"anything", 64, false},
  };
  for (const expected_t& e : expected) {
    SCOPED_TRACE(e.name);
    const rule_u* r = rule(e.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->batch_limit, e.batch_limit);
    EXPECT_EQ(r->extensions_differ, e.extensions_differ);
    EXPECT_EQ(r->converter_version.length(), 0u);
  }
  EXPECT_STREQ(rule("description")->options.c_str(), "-q %s");
  EXPECT_STREQ(conversion_rules_file_name.c_str(), "kovrant.ukv");

  const config_u* config = conversion_config();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->blacklists.size(), 1u);
  EXPECT_EQ(config->rulelists.size(), 2u);
  // The direct rules are the two with self_dependency, in list order. The rule named anything also
  // has equal extensions but is not among them.
  ASSERT_EQ(config->direct_rules.size(), 2u);
  EXPECT_EQ(config->direct_rules[0].get(), rule("material"));
  EXPECT_EQ(config->direct_rules[1].get(), rule("shader"));
  // Each direct rule is held by its rule list and by the configuration.
  EXPECT_EQ(rule("material")->reference_count(), 2u);
  EXPECT_EQ(rule("texture")->reference_count(), 1u);
}

TEST_F(conversion_rules_test, batch_limits_are_brought_into_range) {
  // One loaded rule serves all rows. Each row overwrites both fields that post_load reads for the
  // limit and then calls it again.
  rule_u* r = rule("texture");
  const struct {
    uint32_t given;
    const char* converter;
    uint32_t result;
  } cases[] = {{0, "texdup", 1}, {0, "my_texdup_2", 1}, {0, "wgm2zgo", 64}, {200, "texdup", 64},
               {65, "x", 64},    {64, "x", 64},         {5, "x", 5},          {1, "x", 1}};
  // The value 1 for texdup replaces a missing limit only: given 0 it becomes 1, but given 200 it
  // is cut to 64 like others. The name is searched for inside the converter text, so "my_texdup_2"
  // counts too.
  for (const auto& c : cases) {
    r->batch_limit = c.given;
    r->converter.assign_cstr(c.converter);
    r->post_load();
    EXPECT_EQ(r->batch_limit, c.result) << c.given << " " << c.converter;
  }
}

TEST_F(conversion_rules_test, filter_conversion_source_applies_blacklists_then_the_first_fitting_rule) {
  const struct {
    const char* path;
    const char* rule;
  } cases[] = {
      {"/m/a.wtx", "texture"},
      {"/temp/a.wtx", "-"},          // prefix entry
      {"/m/temp/a.wtx", "texture"},  // not at the start
      {"/m/car_old.wtx", "-"},       // match entry
      {"/m/old.wtx", "texture"},
      {"/m/cache.db", "-"},          // suffix entry
      {"/m/skip.wtx", "-"},          // exact entry
      {"/n/m/skip.wtx", "texture"},
      {"/legacy/a.wtx", "-"},        // the first fitting rule has no converter and decides
      {"/copy/a.wtx", "copy_wtx"},
      {"/m/a.wgm", "model"},
      {"/m/a.xmat", "material"},
      {"/m/a.fx", "-"},              // the shader rule applies under /automat/ only
      {"/automat/a.fx", "shader"},
      {"/raw/notes.txt", "anything"},  // an empty src_extension fits every path
      {"/m/notes.txt", "-"},
      {"", "-"},
  };
  // The blacklist entry named nothing has an empty pattern with every flag set. It must fit no
  // path, or each row would yield "-". Rule order matters as well: "/copy/a.wtx" fits both
  // copy_wtx and texture, and the earlier one wins.
  for (const auto& c : cases) EXPECT_EQ(name_of(filter_conversion_source(c.path)), c.rule) << c.path;
}

TEST_F(conversion_rules_test, find_conversion_rule_without_a_source_device) {
  const struct {
    const char* source;
    const char* output;
    const char* rule;
    const char* source_after;
  } cases[] = {
      // A source (from a dependency file): a rule naming both extensions first.
      {"/copy/a.wtx", "/copy/a.zdx", "texture", "/copy/a.wtx"},
      // Else the first rule whose source extension fits.
      {"/copy/a.wtx", "/copy/a.bin", "copy_wtx", "/copy/a.wtx"},
      // The rule's prefix is tested against the output.
      {"/copy/a.wtx", "/m/a.bin", "texture", "/copy/a.wtx"},
      // No source: the output decides, and the source is made from it.
      {"", "/m/a.zdx", "texture", "/m/a.wtx"},
      {"", "/legacy/a.zdx", "legacy", "/legacy/a.wtx"},
      {"", "/m/a.zgo", "model", "/m/a.wgm"},
      {"", "/m/a.xmat", "material", "/m/a.xmat"},
      {"", "/m.d/a", "-", ""},
      // A source that leads to no rule is completed from the output.
      {"/m/a.txt", "/m/a.zgo", "model", "/m/a.wgm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.output);
    // The source is passed in and may be changed, so each row needs its own string and checks it
    // afterwards.
    string_dyn_t source(c.source);
    // For the output "/m/a.zdx" without a source, legacy is passed over because of its prefix and
    // texture fits, so ".wtx" replaces ".zdx" in the source. Unlike the filter, this lookup does
    // return legacy, which has no converter. In "/m.d/a" the dot belongs to the folder, so there
    // is no extension to go by.
    EXPECT_EQ(name_of(find_conversion_rule(source, c.output, nullptr)), c.rule);
    EXPECT_STREQ(source.c_str(), c.source_after);
  }
}

TEST_F(conversion_rules_test, find_conversion_rule_with_a_source_device_takes_the_first_rule_whose_source_exists) {
  file_system_scope_t file_system;
  temp_folder_t tree;
  sysfs_device_t sources(tree.path().c_str());
  string_dyn_t source;

  // Neither /m/a.wtx nor /m/a.png: no rule, the source keeps the last try.
  EXPECT_EQ(find_conversion_rule(source, "/m/a.zdx", &sources), nullptr);
  EXPECT_STREQ(source.c_str(), "/m/a.png");

  write_file(tree / "m/a.png", "png");
  // Emptied because the path left by the previous call would count as a given source and lead to
  // another kind of lookup.
  source.assign_cstr("");
  EXPECT_EQ(find_conversion_rule(source, "/m/a.zdx", &sources), rule("picture"));
  EXPECT_STREQ(source.c_str(), "/m/a.png");

  write_file(tree / "m/a.wtx", "wtx");
  source.assign_cstr("");
  // Both sources exist now, and texture wins because its list comes first.
  EXPECT_EQ(find_conversion_rule(source, "/m/a.zdx", &sources), rule("texture"));
  EXPECT_STREQ(source.c_str(), "/m/a.wtx");
}

TEST_F(conversion_rules_test, disposing_the_configuration_releases_the_direct_rules_first) {
  config_u* config = conversion_config();
  // Fetched before disposing, since the configuration gives up its lists. The rule is held by its
  // list and by direct_rules, and it has to be dead once both are empty.
  rule_u* material = rule("material");
  config->dispose();
  EXPECT_TRUE(config->direct_rules.empty());
  EXPECT_TRUE(config->rulelists.empty());
  EXPECT_FALSE(config->is_live());
  EXPECT_FALSE(material->is_live());
}

TEST_F(conversion_rules_test, without_a_configuration_nothing_is_found) {
  drop_conversion_config();
  string_dyn_t source;
  // The same path yields the texture rule while a configuration is loaded, so the null comes from
  // its absence.
  EXPECT_EQ(filter_conversion_source("/m/a.wtx"), nullptr);
  EXPECT_EQ(find_conversion_rule(source, "/m/a.zdx", nullptr), nullptr);
}

TEST_F(conversion_rules_test, conversion_path_with_extension_replaces_only_in_the_last_component) {
  const struct {
    const char* path;
    const char* result;
  } cases[] = {{"/m/a.wtx", "/m/a.zdx"}, {"/m.d/a", "/m.d/a.zdx"}, {"/m/a.b.wtx", "/m/a.b.zdx"},
               {"a", "a.zdx"},           {"\\m.d\\a", "\\m.d\\a.zdx"}, {"/m/.wtx", "/m/.zdx"}};
  const string_dyn_t extension(".zdx");
  for (const auto& c : cases) {
    // Starts with other text to show that the result replaces it instead of being appended.
    string_dyn_t out("old text");
    // A dot counts only after the last slash or backslash, and of several dots the last one:
    // "/m/a.b.wtx" keeps ".b". Without such a dot the extension is added to the end.
    ASSERT_TRUE(conversion_path_with_extension(out, c.path, extension));
    EXPECT_STREQ(out.c_str(), c.result) << c.path;
  }
  string_local_t<8> small;
  // The result "/m/a.zdx" has 8 characters, which leaves no room for the terminator in 8, so the
  // call reports failure.
  EXPECT_FALSE(conversion_path_with_extension(small, "/m/a.wtx", extension));
}

}  // namespace
}  // namespace zarun::test
