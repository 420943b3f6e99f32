/*
 * Copies the program arguments into one static buffer and answers option queries from the table
 * that g_cdl_table points at. cdl_init fills the table, cdl_param then records the selected option
 * as a range relative to the scope, and cdl_argc and cdl_arg read that range. The selection is
 * shared state, so each cdl_param replaces the previous one.
 */
#include "qvcore/core/cdl.h"

#include <cstring>

#include "qvcore/messages/messages.h"
#include "qvcore/strings/utf8.h"

namespace zarun {
namespace {

constexpr uint32_t not_found = 0xFFFFFFFFu;

cdl_table_t g_empty_table = {};
char g_cdl_text[cdl_text_capacity];
cdl_init_report_t g_init_report;

// Byte length of `text` when it is valid UTF-8, else -1.
int64_t utf8_text_length(const char* text) {
  const char* s = text;
  while (*s != 0) {
    int32_t length;
    if (utf8_decode_code_point(length, s) < 0) return -1;
    s += length;
  }
  return s - text;
}

void check_selected(const cdl_table_t* t) {
  // A match sets option_begin to at least 1 and a miss sets all its bits, so 0 here means that
  // cdl_param has not run on this table.
  if (t->option_begin == 0 && t->option_end == t->count)
    msg_error("[cdl] A call to cdl_argc() without matching cdl_param().");
}

}  // namespace

cdl_table_t* g_cdl_table = &g_empty_table;

bool cdl_init(int argc, const char* const* argv) {
  cdl_table_t* t = g_cdl_table;
  const uint32_t wanted = argc > 0 ? static_cast<uint32_t>(argc) : 0;
  const uint32_t n = wanted < cdl_max_args ? wanted : cdl_max_args;
  bool result = wanted <= cdl_max_args;

  g_init_report = cdl_init_report_t{};
  g_init_report.given = wanted;
  uint32_t stored = 0;
  size_t used = 0;
  for (; stored < n; ++stored) {
    const char* arg = argv[stored];
    const int64_t length = arg != nullptr ? utf8_text_length(arg) : -1;
    // The negative length is tested first, since the cast would turn -1 into a huge size. The
    // subtraction cannot wrap because used never exceeds the capacity.
    if (length < 0 || static_cast<size_t>(length) + 1 > cdl_text_capacity - used) {
      g_init_report.failure = length < 0 ? cdl_init_failure_not_utf8 : cdl_init_failure_no_room;
      g_init_report.failed_index = stored;
      g_init_report.failed_text = arg;
      result = false;
      break;
    }
    std::memcpy(g_cdl_text + used, arg, static_cast<size_t>(length) + 1);
    t->argv[stored] = g_cdl_text + used;
    used += static_cast<size_t>(length) + 1;
  }

  t->count = stored;
  t->scope_begin = 0;
  t->scope_end = stored;
  t->option_begin = 0;
  t->option_end = stored;
  return result;
}

const cdl_init_report_t& cdl_last_init_report() { return g_init_report; }

int32_t cdl_param(const char* name) {
  cdl_table_t* t = g_cdl_table;
  t->option_begin = not_found;
  t->option_end = not_found;
  const uint32_t n = t->scope_end - t->scope_begin;
  if (n <= 1) return -1;
  const char* const* scope = t->argv + t->scope_begin;
  for (uint32_t i = 1; i < n; ++i) {
    if (std::strcmp(scope[i], name) != 0) continue;
    // For "tool -i a b -o", name "-i" gives i = 1 and j = 4, so cdl_argc answers 3. A value such
    // as "-5" also ends the range.
    uint32_t j = i + 1;
    while (j < n && scope[j][0] != '+' && scope[j][0] != '-') ++j;
    t->option_begin = i;
    t->option_end = j;
    return static_cast<int32_t>(i);
  }
  return -1;
}

uint32_t cdl_argc() {
  const cdl_table_t* t = g_cdl_table;
  check_selected(t);
  return t->option_end - t->option_begin;
}

const char* cdl_arg() {
  const cdl_table_t* t = g_cdl_table;
  check_selected(t);
  const uint32_t first_value = t->option_begin + 1;
  // After a failed cdl_param, adding 1 to the all-bits value wraps to 0, which this test catches.
  if (first_value == 0 || first_value >= t->option_end) return nullptr;
  return t->argv[t->scope_begin + first_value];
}

}  // namespace zarun
