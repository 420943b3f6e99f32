// libFuzzer target: the input holds one material file text, or two
// separated by a line "%%". Against the shipped effect declarations, the
// first is loaded as a material file and then, as its kind allows, read as
// a user material, combined with a second user material into a transition
// material, or applied as an auto material to a fresh material and to one
// the second file (a user material) filled. Every material is written as a
// runtime material text.
//
// Property: whenever the writer calls a text whole and every quoted text in
// it is non-empty and made of letters, digits, '-', '.', '/' and '_' (what
// lexdup's reader takes as a name), lexdup's reader accepts it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_allocation_limit.h"
#include "fuzz_material_system.h"
#include "mat_text.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/material_readers.h"
#include "qvcore/qvutils/xmat/transition_material.h"
#include "qvcore/qvutils/xmat/write_mat.h"
#include "qvcore/qvutils/xmat/xmat_file.h"

namespace zarun {
namespace {

void start_material_system() {
  static const bool started = [] {
    fuzz::start_shipped_material_system();
    return true;
  }();
  (void)started;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_';
}

// Every quoted text non-empty and made of name characters.
bool quoted_texts_are_names(const std::string& text) {
  bool inside = false;
  size_t length = 0;
  for (const char c : text) {
    if (c == '"') {
      if (inside && length == 0) return false;
      inside = !inside;
      length = 0;
    } else if (inside) {
      if (!name_char(c)) return false;
      ++length;
    }
  }
  return true;
}

void write_and_check(const xmat_t& material) {
  string_dyn_t text;
  if (!write_mat(material, text)) return;
  const std::string written(text.c_str(), text.length());
  if (!quoted_texts_are_names(written)) return;
  if (!check_mat_text("fuzz", "written.mat", written.data(), written.size())) {
    std::fprintf(stderr, "lexdup refused:\n%s\n", written.c_str());
    __builtin_trap();
  }
}

struct input_file_t {
  explicit input_file_t(const std::string& body, const char* name) : text(body) {
    if (!mem_file_create_over(file, text.data(), text.size(), name)) std::abort();
  }
  std::string text;
  auto_ptr_t<mem_file_t> file;
};

void run(const std::string& first_text, const std::string* second_text) {
  input_file_t first(first_text, "/fuzz/first");
  auto_ptr_t<xmat_file_t> loaded = load_xmat_file(*first.file);
  if (!loaded) return;
  const uint32_t kind = loaded->kind;
  loaded.reset();
  string_dyn_t error;
  if (kind == xmat_file_kind_user) {
    xmat_t material;
    if (load_linked_umat(material, error, *first.file)) write_and_check(material);
    if (second_text != nullptr) {
      input_file_t second(*second_text, "/fuzz/second");
      xmat_t transition;
      if (build_transition_material(transition, error, *first.file, *second.file)) write_and_check(transition);
    }
    return;
  }
  xmat_t fresh;
  if (load_amat(fresh, error, *first.file)) write_and_check(fresh);
  if (second_text != nullptr) {
    input_file_t second(*second_text, "/fuzz/second");
    xmat_t filled;
    if (load_linked_umat(filled, error, *second.file) && load_amat(filled, error, *first.file))
      write_and_check(filled);
  }
}

}  // namespace
}  // namespace zarun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zarun::start_material_system();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find("\n%%\n");
  if (split == std::string::npos) {
    zarun::run(input, nullptr);
  } else {
    const std::string second = input.substr(split + 4);
    zarun::run(input.substr(0, split + 1), &second);
  }
  zarun::unit_drain_deferred();
  return 0;
}
