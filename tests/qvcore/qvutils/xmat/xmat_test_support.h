#pragma once
// Test support for the material system: declarations built from a text (the
// shipped file or a small one written by the test) into a manager that is
// the running one while the object lives, with the messages recorded.

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"
#include "qvcore/qvutils/xmat/xmat_system.h"
#include "qvcore/qvutils/xmat/xmat_unit_bank.h"
#include "qvcore/thread/thread.h"
#include "qvcore/units/unit_lifetime.h"
#include "support/message_capture.h"

namespace zarun::test {

// The effect declarations the project ships.
inline const std::string& shipped_declarations() {
  static const std::string text = [] {
    std::ifstream in(std::string(ZARUN_DATA_DIR) + "/base/effect/def/effect_family.ukv", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  return text;
}

// A unit file holding `body`.
inline std::string unit_file(const std::string& body) { return "UkvNunit\n{\n" + body + "}\n"; }

// One material_flavor per name (unit names .f0, .f1, ...).
inline std::string flavor_units(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += "material_flavor : .f" + std::to_string(i) + " { name : \"" + names[i] + "\" }\n";
  return out;
}

// One zolk_effect without entries per name (unit names .e0, ...).
inline std::string family_units(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i)
    out += "zolk_effect : .e" + std::to_string(i) + " { effect_family : \"" + names[i] + "\" }\n";
  return out;
}

inline std::string names_unit(const std::vector<std::string>& names) {
  std::string out = "zolk_effect_names : .names {\n";
  for (const std::string& name : names) out += "  effect_names[] : \"" + name + "\"\n";
  return out + "}\n";
}

class xmat_declarations_t {
 public:
  explicit xmat_declarations_t(const std::string& text) : system(xmat_unit_bank()) {
    auto_ptr_t<mem_file_t> file;
    EXPECT_TRUE(mem_file_create_over(file, text.data(), text.size(), "effect_family.ukv"));
    result = manager.build(*file, system);
    xmat_use_unit_system(&system);
    // Material files are loaded on the program's main thread: their unit
    // classes are not thread-safe.
    thread::main_thread_set_current();
  }
  ~xmat_declarations_t() {
    unit_drain_deferred();
    xmat_use_unit_system(nullptr);
  }

  bool built() const { return result == xmat_decl_build_t::built; }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const captured_message_t& m : capture.messages) {
      if (m.level == msg_level_error) out.push_back(m.text);
    }
    return out;
  }
  std::vector<std::string> flavor_order(const char* family) const {
    std::vector<std::string> out;
    for (const xmat_flavor_handle_t f : manager.families[manager.family_by_name(family).value].flavor_order)
      out.push_back(manager.flavors[f.value].name.c_str());
    return out;
  }

  message_capture_t capture;
  unit_system_t system;
  xmat_decl_manager_t manager;
  xmat_decl_build_t result = xmat_decl_build_t::refused;
};

}  // namespace zarun::test
