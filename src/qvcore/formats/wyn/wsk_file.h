#pragma once
// The skeleton file (.wsk, start token 263): bones in index order with their
// parent's name, the bind matrix and its inverse, and a lookup from bone
// name to index.

#include <cstdint>

#include "qvcore/collections/array.h"
#include "qvcore/collections/map/map_hashed.h"
#include "qvcore/formats/wyn/wyn_nodes.h"
#include "qvcore/formats/wyn/wyn_reader.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

struct wsk_global_t : wyn_node_t {
  uint32_t bone_count = 0;
};

struct wsk_bone_t {
  wyn_text_t name;
  wyn_text_t parent;  // the parent bone's name, as written
  // Stored transposed from the written order, like every FLOAT4X4 value:
  // element (r, c) at 4r + c.
  float matrix[16] = {};
  // The inverse of `matrix`; when the determinant's magnitude is below 1e-5,
  // the adjugate (the inverse not divided by the determinant).
  float inverse[16] = {};
};

struct wsk_bone_list_t : wyn_node_t {
  using name_map_t = map_hashed_t<string_dyn_t, uint32_t, false>;

  array_dyn_t<wsk_bone_t> bones;
  // Bone name to index into `bones`. When two bones share a name, the first
  // one keeps it.
  name_map_t names;

  // Appends the bone with its inverse and records its name. False when
  // memory runs out or the name map is full.
  bool add(const char* name, const char* parent, const float (&matrix)[16]);
  // Index of the first bone named `name`, or -1.
  int64_t find(const char* name) const;
};

struct wsk_t : wyn_node_t {
  ~wsk_t() override;
  wyn_header_t* header = nullptr;
  wsk_global_t* global = nullptr;
  wsk_bone_list_t* bones = nullptr;  // null until the Bones paragraph ends
  string_dyn_t file_name;            // left empty by the parse; the caller's to set
  uint64_t skeleton_hash = 0;        // 0 after the parse; the converters store theirs here
};

// The inverse of a 4x4 matrix by cofactors: the adjugate, divided by the
// determinant (first row of `m` dot first column of the adjugate) only when
// the determinant's magnitude is at least 1e-5.
void wsk_inverse_matrix(const float (&m)[16], float (&out)[16]);

// Adds the next bone of the current bone list (state.bone_list): the index
// must equal the parse's bone counter, which it then advances ("inconsistent
// Skeleton bone order" otherwise). False after a reported refusal.
bool wyn_add_skeleton_bone(wyn_parse_state_t& state, uint32_t index, const char* name, const char* parent,
                           const float (&matrix)[16]);

// The skeleton file after its start token into `root`. False after the
// first error (reported).
bool wsk_read_file(wyn_reader_t& reader, wsk_t& root);

}  // namespace zarun
