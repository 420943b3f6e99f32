// libFuzzer target for the reader of the intermediate model text family.
//
// Input layout: byte 0 picks the start token (0 to 5: 262 to 267; anything
// else: a negative one, which queues none); the rest is the file, served as
// a read-only memory file. Every message is formatted and dropped
// (ZARUN_FUZZ_VERBOSE=1 prints them). After each parse: the six roots lead
// the owner list and are current; an accepted file has consistent counts;
// the owner list is destroyed, which must empty every current-root slot.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wcl_file.h"
#include "qvcore/formats/wyn/wfb_file.h"
#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wnm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/messages/messages.h"
#include "fuzz_message_sink.h"
#include "qvcore/qvutils/ufs/mem_file.h"

namespace {

using namespace zarun;

using sink_t = fuzz::message_sink_t;

// Aborting makes libFuzzer keep the input as a crash, and unlike assert it still works when NDEBUG
// is defined.
void check(bool condition) {
  if (!condition) std::abort();
}

// Besides adding up the vertices, this checks each piece on the way, so callers get the per-piece
// checks from the same call that yields the total. Pieces of 4 and 3 vertices give 7, and every
// stream of the first must then hold exactly 4 items.
uint64_t vertex_sum(const array_dyn_t<wyn_piece_t*>& pieces) {
  uint64_t sum = 0;
  for (const wyn_piece_t* piece : pieces) {
    check(piece->streams.size() == piece->stream_count && piece->triangles != nullptr);
    for (const wyn_stream_t* stream : piece->streams) check(stream->item_count() == piece->vertex_count);
    check(piece->triangles->item_count() == piece->triangle_count);
    sum += piece->vertex_count;
  }
  return sum;
}

// The start token selects the one root to inspect; the other five are left alone. Call it only for
// an accepted parse and before the owner list is destroyed, since it follows pointers into the
// parsed objects.
void check_accepted(int32_t start, const wyn_current_roots_t& roots) {
  if (start == wyn_token_start_geometry) {
    const wgm_t& g = *roots.wgm;
    check(g.header != nullptr && g.global != nullptr && g.header->format_version == 5);
    check(g.pieces.size() == g.global->piece_count && g.parts.size() == g.global->part_count);
    check(g.locators.size() == g.global->locator_count && g.piece_skins.size() == g.global->piece_skin_count);
    check(vertex_sum(g.pieces) == g.global->vertex_count);
    // A whole-model skin and per-piece skins exclude each other.
    check(g.skin == nullptr || g.piece_skins.empty());
    // The bone count is compared only when some form of skin is present; without one, a mismatch
    // is tolerated.
    check((g.skin == nullptr && g.piece_skins.empty()) || g.bones.size() == g.global->bone_count);
    for (uint64_t i = 0; i < g.piece_skins.size(); ++i) {
      const wgm_piece_skin_t& s = *g.piece_skins[i];
      // Piece skins must stand in piece order without gaps or duplicates: the entry at position 1
      // has to name piece 1.
      check(s.piece_index == i && s.items.size() == s.item_count && s.weights.size() == s.total_weight_count);
      check(s.vertex_to_item.size() == s.total_vertex_index_count);
    }
  } else if (start == wyn_token_start_collision) {
    const wcl_t& c = *roots.wcl;
    check(c.header != nullptr && c.global != nullptr && c.header->format_version == 2);
    check(c.pieces.size() == c.global->piece_count && c.locators.size() == c.global->locator_count);
    check(vertex_sum(c.pieces) == c.global->vertex_count);
    for (const wcl_locator_t* l : c.locators) {
      check(l->shape <= wcl_shape_cylinder);
      // Only a convex locator must refer to a piece; the other shapes may leave it unset.
      check(l->shape != wcl_shape_convex || l->convex_piece() != wcl_locator_t::no_piece);
    }
  } else if (start == wyn_token_start_skeleton) {
    const wsk_t& k = *roots.wsk;
    check(k.global != nullptr && k.bones != nullptr && k.bones->bones.size() == k.global->bone_count);
    for (uint64_t i = 0; i < k.bones->bones.size(); ++i) {
      // Bones may share a name, so the lookup need not return i itself, only nothing later. With
      // names a, b, a, the lookup for i = 2 may give 0.
      const int64_t first = k.bones->find(k.bones->bones[i].name.c_str());
      check(first >= 0 && uint64_t(first) <= i);
    }
  } else if (start == wyn_token_start_animation) {
    const wnm_t& a = *roots.wnm;
    // One channel of either kind is enough.
    check(a.global != nullptr && a.bone_channels.size() + a.custom_channels.size() > 0);
    for (const array_dyn_t<wnm_channel_t*>* list : {&a.bone_channels, &a.custom_channels}) {
      for (const wnm_channel_t* c : *list) {
        check(c->streams.size() == c->stream_count);
        for (const wyn_stream_t* s : c->streams) check(s->item_count() == c->keyframe_count);
      }
    }
  } else if (start == wyn_token_start_text_model) {
    const wtx_t& t = *roots.wtx;
    check(t.global != nullptr && !t.looks.empty() && !t.variants.empty());
    for (const wtx_look_t* l : t.looks) {
      // Comparing the two flags with != acts as an exclusive or: one list is filled and the other
      // empty, so the sum below is the size of the filled one.
      check(l->materials.empty() != l->auto_mats.empty());
      check(l->materials.size() + l->auto_mats.size() == t.global->material_count);
      for (const wtx_material_t* m : l->materials) check(m->textures.size() == m->texture_count);
    }
    for (const wtx_variant_t* v : t.variants) {
      check(v->parts.size() == t.global->part_count);
      for (const wtx_part_t* p : v->parts) check(p->attributes.size() == p->attribute_count);
    }
  } else if (start == wyn_token_start_prefab) {
    const wfb_t& f = *roots.wfb;
    check(f.header != nullptr && f.global != nullptr && f.header->format_version == 2);
  } else {
    // A negative start token ends up here, so a parse without a start token must never be
    // accepted.
    check(false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initializer runs once per process, and the dispatcher is created before the handler is
  // registered with it.
  static sink_t* sink = [] {
    msg_dispatcher_create();
    auto* s = new sink_t;
    register_message_handler(s);
    return s;
  }();
  (void)sink;
  if (size < 1) return 0;
  // A first byte of 2 gives 264, while 6 gives -7 and 255 gives -256, so the fallback is always
  // negative.
  const int32_t start = data[0] < 6 ? int32_t(wyn_token_start_geometry) + data[0] : -1 - int32_t(data[0]);

  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, data + 1, size - 1, "/fuzz.wyn")) return 0;
  file->device_type = fs_device_type_unified;
  wyn_owner_list_t owners;
  const bool accepted = wyn_parse_file(file.get(), owners, start);
  // This is a copy, so its pointers keep their old values after the list is destroyed; the slots
  // have to be read again then.
  const wyn_current_roots_t roots = wyn_current_roots();
  // This must hold for rejected input too. The size is tested first so that the six index accesses
  // stay in range.
  check(owners.size() >= 6 && owners[0] == roots.wgm && owners[1] == roots.wsk && owners[2] == roots.wnm &&
        owners[3] == roots.wtx && owners[4] == roots.wcl && owners[5] == roots.wfb);
  if (accepted) check_accepted(start, roots);
  owners.destroy_all();
  const wyn_current_roots_t after = wyn_current_roots();
  check(after.wgm == nullptr && after.wsk == nullptr && after.wnm == nullptr && after.wtx == nullptr &&
        after.wcl == nullptr && after.wfb == nullptr);
  return 0;
}
