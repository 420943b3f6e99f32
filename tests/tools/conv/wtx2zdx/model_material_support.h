#pragma once
// Test support for the materials of text models: text models parsed by the
// text-model reader, an installation with the lookup devices "base" and
// "proj" whose project tree holds the material fixtures, and the shipped
// effect declarations (or a text derived from them) running.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/conversion_test_support.h"
#include "qvcore/conversion/texture_lookup_list.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/xmat_test_support.h"
#include "support/message_capture.h"
#include "support/temp_folder.h"

namespace zarun::test {

inline const char* crate_input = "/models/crate/crate.wtx";

// A file of the model fixtures (tests/data/models/).
inline std::string model_fixture(const std::string& path) {
  return read_file(std::string(ZARUN_TEST_FIXTURES_DIR) + "/models" + path);
}

// The shipped declarations without the input whose unit is `.i_<unit>`
// (and its entry `.n_<unit>`): the input `name` is then undeclared.
inline std::string declarations_without(const std::string& unit) {
  std::string text = shipped_declarations();
  text = std::regex_replace(text, std::regex("material_input_\\w+ : \\.i_" + unit + " \\{[^}]*\\}\\n"), "");
  text = std::regex_replace(text, std::regex("[^\\n]*\\.n_" + unit + "\\b[^\\n]*\\n"), "");
  return text;
}

// A text model parsed from `text` as the converter parses its input; the
// model lives as long as the object.
class parsed_model_t {
 public:
  explicit parsed_model_t(std::string text, const char* name = crate_input) : text_(std::move(text)) {
    message_capture_t capture;
    auto_ptr_t<mem_file_t> file;
    EXPECT_TRUE(mem_file_create_over(file, text_.data(), text_.size(), name));
    file->device_type = fs_device_type_unified;
    if (wyn_parse_file(file.get(), owners_, wyn_token_start_text_model)) model = wyn_current_roots().wtx;
    EXPECT_NE(model, nullptr) << "the text model does not parse: " << ::testing::PrintToString(capture.messages);
    if (model != nullptr) model->file_name.assign_cstr(name);
  }
  ~parsed_model_t() { owners_.destroy_all(); }
  parsed_model_t(const parsed_model_t&) = delete;
  parsed_model_t& operator=(const parsed_model_t&) = delete;

  const wtx_material_t& material(uint32_t look, uint32_t slot) const { return *model->looks[look]->materials[slot]; }

  wtx_t* model = nullptr;

 private:
  std::string text_;
  wyn_owner_list_t owners_;
};

// A text model of one look with `entries` (Material or AutoMat paragraphs).
inline std::string one_look_model(const std::vector<std::string>& entries, const char* header_name = "Crate") {
  std::string text = std::string("Header { FormatVersion: 1 Source: \"c.mb\" Type: \"model\" Name: \"") + header_name +
                     "\" }\nGlobal { LookCount: 1 VariantCount: 1 PartCount: 1 MaterialCount: " +
                     std::to_string(entries.size()) + " }\nLook { Name: \"Default\"\n";
  for (const std::string& entry : entries) text += entry + "\n";
  return text + "}\nVariant { Name: \"v\" Part { Name: \"p\" AttributeCount: 0 } }\n";
}

// A Material paragraph: `attributes` are `Attribute` texts, `textures`
// (tag, path) pairs.
inline std::string material_paragraph(const std::string& effect, const std::vector<std::string>& attributes,
                                      const std::vector<std::pair<std::string, std::string>>& textures,
                                      const std::string& alias = "wood", uint32_t flags = 0) {
  std::string text = "Material { Alias: \"" + alias + "\" Effect: \"" + effect + "\" Flags: " + std::to_string(flags) +
                     " AttributeCount: " + std::to_string(attributes.size()) +
                     " TextureCount: " + std::to_string(textures.size()) + "\n";
  for (const std::string& a : attributes) text += a + "\n";
  for (const auto& [tag, path] : textures) text += "Texture { Tag: \"" + tag + "\" Value: \"" + path + "\" }\n";
  return text + "}";
}

inline std::string attribute(const std::string& format, const std::string& tag, const std::string& value) {
  return "Attribute { Format: " + format + " Tag: \"" + tag + "\" Value: ( " + value + " ) }";
}

// The crate's "wood" paragraph with other attributes.
inline std::string wood_paragraph(const std::vector<std::string>& attributes, const std::string& effect =
                                                                                  "zolk.dif.spec.tg0") {
  return material_paragraph(effect, attributes, {{"texture:texture_base", "/models/crate/wood"}});
}

// An installation whose project "proj" holds the model fixtures, its lookup
// list (base, proj) and running declarations.
class model_materials_fixture_t : public ::testing::Test {
 protected:
  explicit model_materials_fixture_t(const std::string& declaration_text = shipped_declarations())
      : declarations(declaration_text) {
    std::filesystem::copy(std::string(ZARUN_TEST_FIXTURES_DIR) + "/models", tree.source(""),
                          std::filesystem::copy_options::recursive);
    lookup.build("proj", tree.install().c_str());
  }

  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const captured_message_t& m : capture.messages) {
      if (m.level == msg_level_error) out.push_back(m.text);
    }
    return out;
  }
  static std::vector<std::string> strings(const array_t<string_dyn_t>& list) {
    std::vector<std::string> out;
    for (const string_dyn_t& s : list) out.push_back(s.c_str());
    return out;
  }

  file_system_scope_t file_system;
  xmat_declarations_t declarations;
  message_capture_t capture;
  install_tree_t tree;
  texture_lookup_list_t lookup;
};

}  // namespace zarun::test
