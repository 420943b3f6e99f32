/*
 * Reads a skeleton file into a bone list, computing each bone's inverse matrix and recording its
 * name on the way. The global paragraph must come before the bones, because read_bones compares
 * the finished list with the count stored there. The parse state carries the current list and a
 * running counter, through which wyn_add_skeleton_bone checks each bone and passes it to the list.
 * Errors are reported where they are found, and the callers only pass false upwards.
 */
#include "qvcore/formats/wyn/wsk_file.h"

#include <cmath>
#include <cstring>

#include "qvcore/formats/wyn/wyn_parse.h"

namespace zarun {
namespace {

// The 3x3 minor of `m` without row `r` and column `c`.
float minor3(const float (&m)[16], int r, int c) {
  // Collects the three rows and columns that remain: for r = 1, rows becomes 0, 2, 3.
  int rows[3], cols[3];
  for (int i = 0, n = 0; i < 4; ++i)
    if (i != r) rows[n++] = i;
  for (int i = 0, n = 0; i < 4; ++i)
    if (i != c) cols[n++] = i;
  auto at = [&](int i, int j) { return m[4 * rows[i] + cols[j]]; };
  // Expansion along the first remaining row, with the middle term subtracted.
  return at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
         at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
         at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
}

bool read_global(wyn_reader_t& reader, wsk_t& root) {
  if (!reader.expect(wyn_kw_global) || !reader.expect(wyn_token_open_brace)) return false;
  wsk_global_t* global = reader.make<wsk_global_t>();
  if (global == nullptr || !reader.field_integer(wyn_kw_bone_count, global->bone_count) ||
      !reader.expect(wyn_token_close_brace)) {
    return false;
  }
  root.global = global;
  return true;
}

// INTEGER `(` Name: STRING Parent: STRING Matrix: ( sixteen REALs ) `)`
bool read_bone(wyn_reader_t& reader) {
  uint32_t index = 0;
  wyn_text_t name, parent;
  float written[16];
  if (!reader.integer(index) || !reader.expect(wyn_token_open_paren) || !reader.field_string(wyn_kw_name, name) ||
      !reader.field_string(wyn_kw_parent, parent) || !reader.expect(wyn_kw_matrix) ||
      !reader.expect(wyn_token_colon) || !reader.vector(written, 16) || !reader.expect(wyn_token_close_paren)) {
    return false;
  }
  // The k-th value written goes to (k mod 4) * 4 + (k div 4).
  float matrix[16];
  // The file lists the matrix column by column: value 1 lands in element 4 and value 4 in element
  // 1, while values 12, 13 and 14 fill elements 3, 7 and 11, the last column.
  for (int k = 0; k < 16; ++k) matrix[(k % 4) * 4 + k / 4] = written[k];
  return wyn_add_skeleton_bone(reader.state(), index, name.c_str(), parent.c_str(), matrix);
}

bool read_bones(wyn_reader_t& reader, wsk_t& root) {
  if (!reader.expect(wyn_kw_bones) || !reader.expect(wyn_token_open_brace)) return false;
  wsk_bone_list_t* list = reader.make<wsk_bone_list_t>();
  if (list == nullptr) return false;
  wyn_parse_state_t& state = reader.state();
  // Must be set before the first bone, since wyn_add_skeleton_bone adds to this list and refuses a
  // null one. Restarting the counter makes 0 the first index accepted.
  state.bone_list = list;
  state.bone_counter = 0;
  // One or more bones.
  if (reader.peek() != wyn_token_integer) return reader.syntax_error();
  while (reader.peek() == wyn_token_integer) {
    if (!read_bone(reader)) return false;
  }
  if (!reader.expect(wyn_token_close_brace)) return false;
  // Detached once the paragraph has closed, so a bone added after this point is refused instead of
  // changing the finished list.
  state.bone_list = nullptr;
  // Relies on read_global having succeeded, which is what sets root.global.
  if (list->bones.size() != root.global->bone_count) return reader.fail("incorrect number of bones in Skeleton");
  root.bones = list;
  return true;
}

}  // namespace

void wsk_inverse_matrix(const float (&m)[16], float (&out)[16]) {
  float adjugate[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Row and column are swapped in the call because the adjugate is the transpose of the
      // cofactor matrix.
      const float cofactor = minor3(m, c, r);
      // 0 - x rather than -x: a zero cofactor stays +0.
      adjugate[4 * r + c] = ((r + c) % 2 == 0) ? cofactor : 0.0f - cofactor;
    }
  }
  // Reuses the cofactors computed above instead of expanding the determinant again.
  const float det = m[0] * adjugate[0] + m[1] * adjugate[4] + m[2] * adjugate[8] + m[3] * adjugate[12];
  // A uniform scale of 0.01 on three axes, with 1 as the last diagonal element, has determinant
  // 1e-6 and so yields the undivided adjugate.
  const bool divide = std::fabs(det) >= 1e-5f;
  for (int i = 0; i < 16; ++i) out[i] = divide ? adjugate[i] / det : adjugate[i];
}

bool wsk_bone_list_t::add(const char* name, const char* parent, const float (&matrix)[16]) {
  // Taken before the append, so it is the position the new bone will get.
  const uint64_t index = bones.size();
  wsk_bone_t* bone = bones.append(wsk_bone_t{});
  if (bone == nullptr) return false;
  bone->name = name;
  bone->parent = parent;
  std::memcpy(bone->matrix, matrix, sizeof bone->matrix);
  wsk_inverse_matrix(bone->matrix, bone->inverse);
  // The bone is already in the list at this point, so one with a repeated name still counts and
  // keeps its index, but find does not return it.
  if (names.contains(name_map_t::alt_key_t(name))) return true;  // the first bone keeps the name
  // The map ends the process beyond its capacity; refuse first.
  if (names.size() >= name_map_t::max_size) return false;
  return names.insert(string_dyn_t(name), static_cast<uint32_t>(index));
}

int64_t wsk_bone_list_t::find(const char* name) const {
  const uint32_t* index = names.find(name_map_t::alt_key_t(name));
  // Stored indices are unsigned 32-bit values, so -1 cannot be mistaken for one of them.
  return index == nullptr ? -1 : static_cast<int64_t>(*index);
}

bool wyn_add_skeleton_bone(wyn_parse_state_t& state, uint32_t index, const char* name, const char* parent,
                           const float (&matrix)[16]) {
  if (state.bone_list == nullptr) {
    state.reporter.report("memory exhausted");
    return false;
  }
  // The counter advances even when the index is then refused: index 5 where 3 was expected leaves
  // it at 4.
  const uint32_t expected = state.bone_counter++;
  if (index != expected) {
    state.reporter.report("inconsistent Skeleton bone order");
    return false;
  }
  if (!state.bone_list->add(name, parent, matrix)) {
    state.reporter.report("memory exhausted");
    return false;
  }
  return true;
}

wsk_t::~wsk_t() { wyn_forget_current_root(this); }

bool wsk_read_file(wyn_reader_t& reader, wsk_t& root) {
  if (!reader.header(root.header, 1, false) || !read_global(reader, root) || !read_bones(reader, root)) return false;
  // Looks at the token after the closing brace, so that anything following the bones is noticed by
  // the check below.
  reader.peek();
  return reader.end_of_input();
}

}  // namespace zarun
