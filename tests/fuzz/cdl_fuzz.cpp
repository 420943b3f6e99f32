// libFuzzer target: the command-line table. The input is split into
// arguments at NUL bytes (the first is the program path), stored with
// cdl_init into a fresh table, and every option the programs know is asked
// for with cdl_param, cdl_argc and cdl_arg, then the scope is read directly.
//
// Checked on every input: the stored arguments are the leading arguments of
// the input, byte for byte, all of them exactly when cdl_init succeeds, and
// fit the text buffer; an option is found exactly where it first occurs,
// and its values are the arguments up to the next one beginning with '+'
// or '-'. The failure report names the first argument not stored and why;
// every argument shown escaped is valid UTF-8 without control characters,
// and a valid one without control characters is shown as it is.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvcore/core/cdl.h"
#include "qvcore/messages/messages.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/strings/utf8.h"

namespace {

const char* const options[] = {"-V",       "-root",   "-trace",   "-format",  "-config",    "-all",
                               "-update",  "-dir",    "-source",  "-threads", "-platform",  "-build_cache",
                               "-verbose", "-tangent", "-discard_bad_triangles", "-merge_part_pieces",
                               "-optimize_for_vertex_cache", "-", "+", ""};

// Whether `text` is valid UTF-8 with no overlong forms, surrogates or code
// points above U+10FFFF: an independent check of what cdl_init takes.
bool is_utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const uint8_t d = static_cast<uint8_t>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarun;
  static bool started = [] {
    msg_dispatcher_create();
    return true;
  }();
  (void)started;

  std::vector<std::string> texts;
  texts.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      texts.emplace_back();
    } else {
      texts.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<const char*> argv;
  for (const std::string& text : texts) argv.push_back(text.c_str());

  cdl_table_t table = {};
  cdl_table_t* const saved = g_cdl_table;
  g_cdl_table = &table;
  const bool stored = cdl_init(static_cast<int>(argv.size()), argv.data());

  // What should have been stored: the leading valid arguments that fit.
  uint32_t expected = 0;
  size_t used = 0;
  while (expected < argv.size() && expected < cdl_max_args && is_utf8(texts[expected]) &&
         used + texts[expected].size() + 1 <= cdl_text_capacity) {
    used += texts[expected].size() + 1;
    ++expected;
  }
  if (table.count != expected || stored != (expected == argv.size())) __builtin_trap();
  const cdl_init_report_t& report = cdl_last_init_report();
  if (report.given != argv.size()) __builtin_trap();
  if (expected < argv.size() && expected < cdl_max_args) {
    const cdl_init_failure_t why = is_utf8(texts[expected]) ? cdl_init_failure_no_room : cdl_init_failure_not_utf8;
    if (report.failure != why || report.failed_index != expected || report.failed_text != argv[expected])
      __builtin_trap();
  } else if (report.failure != cdl_init_failure_none) {
    __builtin_trap();
  }
  for (const std::string& text : texts) {
    if (utf8_is_valid(text.c_str()) != is_utf8(text)) __builtin_trap();
    string_dyn_t shown;
    if (!utf8_escape_for_display(shown, text.c_str()) || !is_utf8(shown.c_str())) __builtin_trap();
    bool plain = is_utf8(text);
    for (const char c : text) plain = plain && static_cast<uint8_t>(c) >= 0x20;
    for (const char c : std::string(shown.c_str())) {
      if (static_cast<uint8_t>(c) < 0x20) __builtin_trap();
    }
    if (plain && text != shown.c_str()) __builtin_trap();
  }
  if (table.scope_begin != 0 || table.scope_end != table.count) __builtin_trap();
  for (uint32_t k = 0; k < table.count; ++k) {
    if (texts[k] != table.argv[k]) __builtin_trap();
  }

  // Before any cdl_param the whole table is the range (with an error).
  if (cdl_argc() != table.count) __builtin_trap();
  if (cdl_arg() != (table.count > 1 ? table.argv[1] : nullptr)) __builtin_trap();

  for (const char* option : options) {
    const int32_t index = cdl_param(option);
    int32_t first = -1;
    for (uint32_t k = 1; k < table.count; ++k) {
      if (std::strcmp(table.argv[k], option) == 0) {
        first = static_cast<int32_t>(k);
        break;
      }
    }
    if (index != first) __builtin_trap();
    const uint32_t argc = cdl_argc();
    const char* arg = cdl_arg();
    if (index < 0) {
      if (argc != 0 || arg != nullptr) __builtin_trap();
      continue;
    }
    uint32_t end = static_cast<uint32_t>(index) + 1;
    while (end < table.count && table.argv[end][0] != '+' && table.argv[end][0] != '-') ++end;
    if (argc != end - static_cast<uint32_t>(index)) __builtin_trap();
    if ((argc > 1) != (arg != nullptr) || (arg != nullptr && arg != table.argv[index + 1])) __builtin_trap();
  }
  for (uint32_t k = 0; k < cdl_scope_size(); ++k) {
    if (std::strlen(cdl_scope_arg(k)) >= cdl_text_capacity) __builtin_trap();
  }

  g_cdl_table = saved;
  return 0;
}
