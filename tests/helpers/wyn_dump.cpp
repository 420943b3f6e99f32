// Parses an intermediate model text file and prints the root of its format
// in a stable text form, for tests of the readers and for looking at a file
// by hand.
//
//   wyn_dump FORMAT FILE [RESOURCE_PATH]
//
// FORMAT is wgm, wsk, wnm, wtx, wcl or wfb. The file's bytes are wrapped as a
// read-only memory file named RESOURCE_PATH (default "/" + the file's base
// name) on the unified file system, so that messages name "<MEMFILE><UFS>" +
// RESOURCE_PATH on every machine. Messages go to standard error through the
// console listener. On success the root prints to standard output, exit code
// 0; a failed parse prints nothing, exit code 1; bad arguments or an
// unreadable FILE, exit code 2.
//
// One line per value: a path, then a space and the value(s), or nothing more
// for an empty list. u32 values in decimal, f32 with "%.9g", texts quoted as
// wyn_tokens quotes them. Records print field by field (PATH.field), arrays
// of records as "PATH COUNT" and each element under PATH[i], lists of
// scalars on one line.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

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
#include "qvcore/qvutils/ufs/mem_file.h"
#include "tool_text.h"

namespace {

using namespace zarun;
using tool::print_quoted;

// Turns a parsed model root into lines of text. main finds the table row for the FORMAT argument,
// wraps the file's bytes in a memory file and runs the parser with the row's start token;
// dump_current then uses the same token to pick the root and, by its type, the dump overload. The
// overloads walk their root in a fixed order and pass growing path strings down to the small line
// and value printers. The parser hands its root over through wyn_current_roots() rather than as a
// result, so dumping comes after a successful parse and before the owner list destroys its
// objects.
struct format_t {
  // Matched against the command line with strcmp, so the case of the letters counts.
  const char* name;
  // Used twice, by the parser and by dump_current, which keeps the parsed format and the printed
  // root in step.
  int32_t start_token;
};

// A new format needs a row here, a case in dump_current and a mention in the usage text. Without
// its own case it would end in the default branch there and read the wfb root.
constexpr format_t formats[] = {
    {"wgm", wyn_token_start_geometry},  {"wsk", wyn_token_start_skeleton},  {"wnm", wyn_token_start_animation},
    {"wtx", wyn_token_start_text_model}, {"wcl", wyn_token_start_collision}, {"wfb", wyn_token_start_prefab},
};

// Writes a leading space and no line end, so a caller prints the path first, then any number of
// values, then the newline. Nine significant digits are enough to tell any two different floats
// apart: 0.1f comes out as 0.100000001.
void f32(float value) { std::printf(" %.9g", static_cast<double>(value)); }

// The pointer carries no length, so count must not exceed the array behind it. A count of 0 leaves
// the bare path on the line.
void floats(const std::string& path, const float* values, uint32_t count) {
  std::printf("%s", path.c_str());
  for (uint32_t i = 0; i < count; ++i) f32(values[i]);
  std::putchar('\n');
}

// Takes 64 bits so that list sizes and 32-bit fields share one printer. A negative argument would
// wrap: -1 would print as 18446744073709551615.
void u32_line(const std::string& path, uint64_t value) { std::printf("%s %" PRIu64 "\n", path.c_str(), value); }

// The text becomes a string_view on the way into print_quoted, so it must not be null and it ends
// at its first zero byte.
void text_line(const std::string& path, const char* text) {
  std::printf("%s ", path.c_str());
  print_quoted(text);
  std::putchar('\n');
}

// For growable lists; u32s below does the same for fixed arrays. No count is printed, so an empty
// list shows as the path alone.
void u32_list(const std::string& path, const array_dyn_t<uint32_t>& values) {
  std::printf("%s", path.c_str());
  for (const uint32_t v : values) std::printf(" %u", v);
  std::putchar('\n');
}

// Calls nest to form deeper paths: at("pieces", 2) gives "pieces[2]", and at(at("pieces", 2) +
// ".streams", 0) gives "pieces[2].streams[0]".
std::string at(const std::string& path, uint64_t index) { return path + "[" + std::to_string(index) + "]"; }

// A root without a header prints no header lines at all, whereas a missing stream leaves a "none"
// line.
void header(const wyn_header_t* h) {
  if (h == nullptr) return;
  u32_line("header.format_version", h->format_version);
  text_line("header.source", h->source.c_str());
  text_line("header.type", h->type.c_str());
  text_line("header.name", h->name.c_str());
}

// The words of one element or value, decoded by its type code.
void element(uint32_t type, const unsigned char* bytes, uint64_t size) {
  // The size is in bytes, so 12 bytes make 3 words. The division rounds down, and a remainder of
  // fewer than 4 bytes is not printed.
  const uint32_t words = uint32_t(size / 4);
  switch (type) {
    // Here the bytes are the characters themselves. The size is ignored and printing stops at the
    // zero byte, so the data must contain one.
    case wyn_value_string:
      std::putchar(' ');
      print_quoted(reinterpret_cast<const char*>(bytes));
      break;
    // Integer types print as unsigned words, so a stored -1 shows as 4294967295.
    case wyn_value_int:
    case wyn_value_int2:
    case wyn_value_triangle:
    case wyn_value_reserved:
      for (uint32_t w = 0; w < words; ++w) {
        uint32_t v;
        // Copying the word out avoids reading through a cast pointer, which would need aligned
        // data and break the aliasing rules.
        std::memcpy(&v, bytes + 4 * w, 4);
        std::printf(" %u", v);
      }
      break;
    // Any type code not listed above is read as floats. A new integer type has to join the cases
    // above, or its value 1 would print as 1.40129846e-45.
    default:
      for (uint32_t w = 0; w < words; ++w) {
        float v;
        std::memcpy(&v, bytes + 4 * w, 4);
        f32(v);
      }
      break;
  }
}

// Accepts null, which prints as a single "none" line; pieces relies on this for a piece without
// triangles.
void stream(const std::string& p, const wyn_stream_t* s) {
  if (s == nullptr) {
    std::printf("%s none\n", p.c_str());
    return;
  }
  text_line(p + ".tag", s->tag.c_str());
  // The count field and the list itself both print, so a difference between the two shows in the
  // output.
  u32_line(p + ".alias_count", s->alias_count);
  std::printf("%s.aliases", p.c_str());
  for (const wyn_text_t& alias : s->aliases) {
    std::putchar(' ');
    print_quoted(alias.c_str());
  }
  std::putchar('\n');
  u32_line(p + ".value_type", s->value_type());
  u32_line(p + ".element_size", s->element_size());
  // declared_count is only shown; item_count bounds the loop below. With 5 declared and 3 items,
  // elements [0] to [2] print.
  u32_line(p + ".declared_count", s->declared_count());
  u32_line(p + ".item_count", s->item_count());
  for (uint32_t i = 0; i < s->item_count(); ++i) {
    // Elements hang directly on the stream's path with no field name between, so the third element
    // of a piece's first stream starts with "pieces[0].streams[0][2]".
    std::printf("%s", at(p, i).c_str());
    element(s->value_type(), s->element(i), s->element_size());
    std::putchar('\n');
  }
}

// Prints the plain stream part first through the base type, then the skin data on top of it.
// Unlike stream, it needs a non-null pointer, because the totals are read from it afterwards.
void skin_stream(const std::string& p, const wgm_skin_stream_t* s) {
  stream(p, s);
  u32_line(p + ".total_weight_count", s->total_weight_count());
  u32_line(p + ".total_clone_count", s->total_clone_count());
  u32_line(p + ".items", s->items().size());
  for (uint64_t j = 0; j < s->items().size(); ++j) {
    const wgm_skinitem_t& item = s->items()[j];
    const std::string q = at(p + ".items", j);
    // The four numbers stand without field names, so their order is part of the output format:
    // weight_count, clone_count, weights_added, clones_added. printf does not convert arguments,
    // so the format must follow if a field's width changes.
    std::printf("%s %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", q.c_str(), item.weight_count,
                item.clone_count, item.weights_added, item.clones_added);
    std::printf("%s.weights", q.c_str());
    // The pairs are fetched by item index through weights_of and clones_of. Bone 3 with weight 0.5
    // prints as "3:0.5".
    for (const wgm_weight_pair_t& w : s->weights_of(j)) std::printf(" %u:%.9g", w.bone, static_cast<double>(w.weight));
    // The leading newline ends the weights line, also when the item had no weights.
    std::printf("\n%s.clones", q.c_str());
    for (const wgm_clone_pair_t& c : s->clones_of(j)) std::printf(" %u:%u", c.piece, c.vertex);
    std::putchar('\n');
  }
}

// Item lines show first_weight, weight_count and the vertex index range only as numbers. The
// weights and vertex_indices lists print once, whole, after the items, instead of being split up
// per item as in skin_stream.
void piece_skin(const std::string& p, const wgm_piece_skin_t* s) {
  u32_line(p + ".piece_index", s->piece_index);
  u32_line(p + ".items", s->items.size());
  for (uint64_t j = 0; j < s->items.size(); ++j) {
    const wgm_piece_skin_item_t& i = s->items[j];
    std::printf("%s", at(p + ".items", j).c_str());
    // The position floats come first on the line, followed by the five integers in the order given
    // below.
    for (const float v : i.position) f32(v);
    std::printf(" %u %u %u %u %u\n", i.index, i.first_weight, i.weight_count, i.first_vertex_index,
                i.vertex_index_count);
  }
  std::printf("%s.weights", p.c_str());
  for (const wgm_piece_skin_weight_t& w : s->weights) std::printf(" %u:%.9g", w.bone, static_cast<double>(w.weight));
  std::putchar('\n');
  u32_list(p + ".vertex_indices", s->vertex_indices);
  u32_list(p + ".vertex_to_item", s->vertex_to_item);
}

// Shared by the wgm and wcl dumps. The list's pointers are followed without a check, so each entry
// must be non-null.
void pieces(const array_dyn_t<wyn_piece_t*>& list) {
  u32_line("pieces", list.size());
  for (uint64_t i = 0; i < list.size(); ++i) {
    const wyn_piece_t* piece = list[i];
    const std::string p = at("pieces", i);
    u32_line(p + ".index", piece->index);
    u32_line(p + ".material", piece->material);
    u32_line(p + ".vertex_count", piece->vertex_count);
    u32_line(p + ".triangle_count", piece->triangle_count);
    u32_line(p + ".stream_count", piece->stream_count);
    u32_line(p + ".streams", piece->streams.size());
    for (uint64_t s = 0; s < piece->streams.size(); ++s) stream(at(p + ".streams", s), piece->streams[s]);
    // Prints as "none" when the piece has no triangle stream.
    stream(p + ".triangles", piece->triangles);
  }
}

// Shared by the wgm and wcl dumps. The pieces and locators lists hold plain numbers, so each fits
// on one line next to its own count field.
void parts(const array_dyn_t<wyn_part_t*>& list) {
  u32_line("parts", list.size());
  for (uint64_t i = 0; i < list.size(); ++i) {
    const wyn_part_t* part = list[i];
    const std::string p = at("parts", i);
    text_line(p + ".name", part->name.c_str());
    u32_line(p + ".piece_count", part->piece_count);
    u32_list(p + ".pieces", part->pieces);
    u32_line(p + ".locator_count", part->locator_count);
    u32_list(p + ".locators", part->locators);
  }
}

// Serves the wgm and wcl roots; the materials of a wtx look are another type with more fields and
// are printed in that dump.
void materials(const array_dyn_t<wyn_material_t*>& list) {
  u32_line("materials", list.size());
  for (uint64_t i = 0; i < list.size(); ++i) {
    const std::string p = at("materials", i);
    text_line(p + ".alias", list[i]->alias.c_str());
    text_line(p + ".effect", list[i]->effect.c_str());
  }
}

// The header, skin and piece skins may be absent, but global is dereferenced at once, so a root
// passed to any dump overload must have it.
void dump(const wgm_t& root) {
  header(root.header);
  const wgm_global_t& g = *root.global;
  u32_line("global.vertex_count", g.vertex_count);
  u32_line("global.triangle_count", g.triangle_count);
  u32_line("global.material_count", g.material_count);
  u32_line("global.piece_count", g.piece_count);
  u32_line("global.part_count", g.part_count);
  u32_line("global.bone_count", g.bone_count);
  u32_line("global.locator_count", g.locator_count);
  text_line("global.skeleton", g.skeleton.c_str());
  u32_line("global.piece_skin_count", g.piece_skin_count);
  // A model without skin gets one "skin none" line in place of the stream count and the streams.
  if (root.skin == nullptr) {
    std::printf("skin none\n");
  } else {
    u32_line("skin.stream_count", root.skin->stream_count);
    u32_line("skin.streams", root.skin->streams.size());
    for (uint64_t s = 0; s < root.skin->streams.size(); ++s) skin_stream(at("skin.streams", s), root.skin->streams[s]);
  }
  u32_line("piece_skins", root.piece_skins.size());
  for (uint64_t i = 0; i < root.piece_skins.size(); ++i) piece_skin(at("piece_skins", i), root.piece_skins[i]);
  pieces(root.pieces);
  parts(root.parts);
  u32_line("locators", root.locators.size());
  for (uint64_t i = 0; i < root.locators.size(); ++i) {
    const wgm_locator_t* l = root.locators[i];
    const std::string p = at("locators", i);
    text_line(p + ".name", l->name.c_str());
    text_line(p + ".hookup", l->hookup.c_str());
    u32_line(p + ".index", l->index);
    floats(p + ".position", l->position, 3);
    floats(p + ".rotation", l->rotation, 4);
    floats(p + ".scale", l->scale, 3);
  }
  materials(root.materials);
  // All names share one line without a count. The quotes keep a name with spaces in one piece, as
  // in: bones "upper arm" "hand".
  std::printf("bones");
  for (const wyn_text_t& bone : root.bones) {
    std::putchar(' ');
    print_quoted(bone.c_str());
  }
  std::putchar('\n');
}

// Uses the same piece, part and material printers as the wgm dump, but has its own locator fields,
// including a shape with three parameters.
void dump(const wcl_t& root) {
  header(root.header);
  const wcl_global_t& g = *root.global;
  u32_line("global.vertex_count", g.vertex_count);
  u32_line("global.triangle_count", g.triangle_count);
  u32_line("global.material_count", g.material_count);
  u32_line("global.piece_count", g.piece_count);
  u32_line("global.part_count", g.part_count);
  u32_line("global.locator_count", g.locator_count);
  pieces(root.pieces);
  parts(root.parts);
  u32_line("locators", root.locators.size());
  for (uint64_t i = 0; i < root.locators.size(); ++i) {
    const wcl_locator_t* l = root.locators[i];
    const std::string p = at("locators", i);
    text_line(p + ".name", l->name.c_str());
    u32_line(p + ".index", l->index);
    floats(p + ".position", l->position, 3);
    floats(p + ".rotation", l->rotation, 4);
    text_line(p + ".alias", l->alias.c_str());
    std::printf("%s.weight", p.c_str());
    f32(l->weight);
    std::printf("\n");
    u32_line(p + ".shape", l->shape);
    std::printf("%s.parameters", p.c_str());
    // Three values print whatever the shape is, which keeps the line's length fixed.
    for (uint32_t k = 0; k < 3; ++k) {
      // For a convex shape the first parameter is a piece number, not a float, and is read through
      // its own accessor. Piece 2 with two zero parameters prints as "2 0 0".
      if (k == 0 && l->shape == wcl_shape_convex) {
        std::printf(" %u", l->convex_piece());
      } else {
        f32(l->parameter(k));
      }
    }
    std::printf("\n");
  }
  materials(root.materials);
}

void dump(const wsk_t& root) {
  header(root.header);
  u32_line("global.bone_count", root.global->bone_count);
  // A missing bones object counts as an empty list. This prints "bones 0" and also keeps the loop
  // from dereferencing the null pointer.
  const uint64_t count = root.bones == nullptr ? 0 : root.bones->bones.size();
  u32_line("bones", count);
  for (uint64_t i = 0; i < count; ++i) {
    const wsk_bone_t& b = root.bones->bones[i];
    const std::string p = at("bones", i);
    text_line(p + ".name", b.name.c_str());
    text_line(p + ".parent", b.parent.c_str());
    floats(p + ".matrix", b.matrix, 16);
    floats(p + ".inverse", b.inverse, 16);
    // Looks the bone up by its own name, so if two bones share a name, these lines show which
    // index the lookup settles on. The signed format keeps a negative result readable, where
    // u32_line would wrap it.
    std::printf("%s.name_index %lld\n", p.c_str(), static_cast<long long>(root.bones->find(b.name.c_str())));
  }
  u32_line("skeleton_hash", root.skeleton_hash);
}

// The name serves both as the path of the count line and as the prefix of each element, so one
// function prints bone_channels and custom_channels.
void channels(const char* name, const array_dyn_t<wnm_channel_t*>& list) {
  u32_line(name, list.size());
  for (uint64_t i = 0; i < list.size(); ++i) {
    const wnm_channel_t* c = list[i];
    const std::string p = at(name, i);
    u32_line(p + ".streams", c->streams.size());
    for (uint64_t s = 0; s < c->streams.size(); ++s) stream(at(p + ".streams", s), c->streams[s]);
    text_line(p + ".name", c->name.c_str());
    u32_line(p + ".stream_count", c->stream_count);
    u32_line(p + ".keyframe_count", c->keyframe_count);
  }
}

void dump(const wnm_t& root) {
  header(root.header);
  const wnm_global_t& g = *root.global;
  text_line("global.skeleton", g.skeleton.c_str());
  std::printf("global.total_time");
  f32(g.total_time);
  std::putchar('\n');
  u32_line("global.bone_channel_count", g.bone_channel_count);
  u32_line("global.custom_channel_count", g.custom_channel_count);
  channels("bone_channels", root.bone_channels);
  channels("custom_channels", root.custom_channels);
}

// Used for wtx materials and for wtx variant parts; p is the full path of the list, for example
// "looks[0].materials[2].attributes".
void attributes(const std::string& p, const array_dyn_t<wyn_attribute_t*>& list) {
  u32_line(p, list.size());
  for (uint64_t i = 0; i < list.size(); ++i) {
    const wyn_attribute_t* a = list[i];
    const std::string q = at(p, i);
    u32_line(q + ".value_type", a->value_type);
    text_line(q + ".tag", a->tag.c_str());
    // The attribute's value_type and the type kept inside its value are separate fields, so both
    // print. Decoding below goes by the inner one, which belongs to the data and size passed along
    // with it.
    u32_line(q + ".value.type", a->value.type);
    std::printf("%s.value", q.c_str());
    element(a->value.type, a->value.data, a->value.size);
    std::putchar('\n');
  }
}

void dump(const wtx_t& root) {
  header(root.header);
  const wtx_global_t& g = *root.global;
  u32_line("global.look_count", g.look_count);
  u32_line("global.variant_count", g.variant_count);
  u32_line("global.part_count", g.part_count);
  u32_line("global.material_count", g.material_count);
  u32_line("looks", root.looks.size());
  for (uint64_t i = 0; i < root.looks.size(); ++i) {
    const wtx_look_t* look = root.looks[i];
    const std::string p = at("looks", i);
    text_line(p + ".name", look->name.c_str());
    u32_line(p + ".materials", look->materials.size());
    // Paths deepen with the nesting: p names the look, q the material inside it, and the textures
    // extend q, as in "looks[0].materials[2].textures[1].tag".
    for (uint64_t m = 0; m < look->materials.size(); ++m) {
      const wtx_material_t* material = look->materials[m];
      const std::string q = at(p + ".materials", m);
      u32_line(q + ".attribute_count", material->attribute_count);
      attributes(q + ".attributes", material->attributes);
      text_line(q + ".alias", material->alias.c_str());
      text_line(q + ".effect", material->effect.c_str());
      u32_line(q + ".flags", material->flags);
      u32_line(q + ".texture_count", material->texture_count);
      u32_line(q + ".textures", material->textures.size());
      for (uint64_t t = 0; t < material->textures.size(); ++t) {
        text_line(at(q + ".textures", t) + ".tag", material->textures[t]->tag.c_str());
        text_line(at(q + ".textures", t) + ".value", material->textures[t]->value.c_str());
      }
    }
    u32_line(p + ".auto_mats", look->auto_mats.size());
    for (uint64_t a = 0; a < look->auto_mats.size(); ++a) {
      text_line(at(p + ".auto_mats", a) + ".alias", look->auto_mats[a]->alias.c_str());
      text_line(at(p + ".auto_mats", a) + ".content", look->auto_mats[a]->content.c_str());
    }
  }
  u32_line("variants", root.variants.size());
  for (uint64_t i = 0; i < root.variants.size(); ++i) {
    const wtx_variant_t* variant = root.variants[i];
    const std::string p = at("variants", i);
    text_line(p + ".name", variant->name.c_str());
    u32_line(p + ".parts", variant->parts.size());
    for (uint64_t k = 0; k < variant->parts.size(); ++k) {
      const wtx_part_t* part = variant->parts[k];
      const std::string q = at(p + ".parts", k);
      u32_line(q + ".attribute_count", part->attribute_count);
      attributes(q + ".attributes", part->attributes);
      text_line(q + ".name", part->name.c_str());
    }
  }
}

// The fixed-array counterpart of u32_list. The array decays to a pointer in the call, so the
// compiler cannot check that count matches its declared length.
void u32s(const std::string& path, const uint32_t* values, uint32_t count) {
  std::printf("%s", path.c_str());
  for (uint32_t i = 0; i < count; ++i) std::printf(" %u", values[i]);
  std::putchar('\n');
}

// Treats its own parameter as an array of one, which stays valid for the length of the call.
void f32_line(const std::string& path, float value) { floats(path, &value, 1); }

void points(const std::string& p, const array_dyn_t<vec_t<float, 3>>& list) {
  u32_line(p, list.size());
  // Reads three floats starting at x, which relies on the vector storing its components next to
  // each other with x first.
  for (uint64_t k = 0; k < list.size(); ++k) floats(at(p, k), &list[k].x, 3);
}

void dump(const wfb_t& root) {
  header(root.header);
  const wfb_global_t& g = *root.global;
  u32_line("global.node_count", g.node_count);
  u32_line("global.terrain_point_count", g.terrain_point_count);
  u32_line("global.terrain_point_variant_count", g.terrain_point_variant_count);
  u32_line("global.nav_curve_count", g.nav_curve_count);
  u32_line("global.sign_count", g.sign_count);
  u32_line("global.spawn_point_count", g.spawn_point_count);
  u32_line("global.semaphore_count", g.semaphore_count);
  u32_line("global.map_point_count", g.map_point_count);
  u32_line("global.trigger_point_count", g.trigger_point_count);
  u32_line("nodes", root.nodes.size());
  for (uint64_t i = 0; i < root.nodes.size(); ++i) {
    const wfb_node_t* n = root.nodes[i];
    const std::string p = at("nodes", i);
    u32_line(p + ".index", n->index);
    floats(p + ".position", n->position, 3);
    floats(p + ".direction", n->direction, 3);
    // The literal 8 has to follow the array's declared length. The same holds for the other counts
    // in this function, such as 4 for next_curves and 6 for a map point's neighbours.
    u32s(p + ".input_lanes", n->input_lanes, 8);
    u32s(p + ".output_lanes", n->output_lanes, 8);
    // Positions and normals are separate lists, each with its own count line, so unequal lengths
    // are visible.
    points(p + ".terrain_positions", n->terrain_positions);
    points(p + ".terrain_normals", n->terrain_normals);
    u32_line(p + ".terrain_variants", n->terrain_variants.size());
    for (uint64_t k = 0; k < n->terrain_variants.size(); ++k) {
      // The string returned by at is a temporary that lives until the end of this statement, so
      // its c_str() pointer is good for this one printf only.
      std::printf("%s %u %u\n", at(p + ".terrain_variants", k).c_str(), n->terrain_variants[k].first_point,
                  n->terrain_variants[k].point_count);
    }
  }
  u32_line("curves", root.curves.size());
  for (uint64_t i = 0; i < root.curves.size(); ++i) {
    const wfb_curve_t* c = root.curves[i];
    const std::string p = at("curves", i);
    u32_line(p + ".index", c->index);
    text_line(p + ".name", c->name.c_str());
    u32_line(p + ".flags", c->flags);
    u32_line(p + ".leads_to_nodes", c->leads_to_nodes);
    u32_line(p + ".semaphore_id", c->semaphore_id);
    text_line(p + ".traffic_rule", c->traffic_rule.c_str());
    u32s(p + ".next_curves", c->next_curves, 4);
    u32s(p + ".prev_curves", c->prev_curves, 4);
    f32_line(p + ".length", c->length);
    floats(p + ".start_position", c->start_position, 3);
    floats(p + ".start_rotation", c->start_rotation, 4);
    floats(p + ".end_position", c->end_position, 3);
    floats(p + ".end_rotation", c->end_rotation, 4);
  }
  u32_line("signs", root.signs.size());
  for (uint64_t i = 0; i < root.signs.size(); ++i) {
    const wfb_sign_t* s = root.signs[i];
    const std::string p = at("signs", i);
    text_line(p + ".name", s->name.c_str());
    floats(p + ".position", s->position, 3);
    floats(p + ".rotation", s->rotation, 4);
    text_line(p + ".model", s->model.c_str());
    text_line(p + ".part", s->part.c_str());
  }
  u32_line("spawn_points", root.spawn_points.size());
  for (uint64_t i = 0; i < root.spawn_points.size(); ++i) {
    const wfb_spawn_t* s = root.spawn_points[i];
    const std::string p = at("spawn_points", i);
    text_line(p + ".name", s->name.c_str());
    floats(p + ".position", s->position, 3);
    floats(p + ".rotation", s->rotation, 4);
    u32_line(p + ".type", s->type);
    u32_line(p + ".flags", s->flags);
  }
  u32_line("semaphores", root.semaphores.size());
  for (uint64_t i = 0; i < root.semaphores.size(); ++i) {
    const wfb_semaphore_t* s = root.semaphores[i];
    const std::string p = at("semaphores", i);
    floats(p + ".position", s->position, 3);
    floats(p + ".rotation", s->rotation, 4);
    u32_line(p + ".type", s->type);
    u32_line(p + ".id", s->id);
    floats(p + ".intervals", s->intervals, 4);
    f32_line(p + ".cycle", s->cycle);
    text_line(p + ".model", s->model.c_str());
    text_line(p + ".semaphore_variant", s->semaphore_variant.c_str());
    text_line(p + ".model_override", s->model_override.c_str());
    u32_line(p + ".flags", s->flags);
  }
  u32_line("map_points", root.map_points.size());
  for (uint64_t i = 0; i < root.map_points.size(); ++i) {
    const wfb_map_point_t* m = root.map_points[i];
    const std::string p = at("map_points", i);
    u32_line(p + ".index", m->index);
    u32_line(p + ".visual_flags", m->visual_flags);
    u32_line(p + ".nav_flags", m->nav_flags);
    floats(p + ".position", m->position, 3);
    u32s(p + ".neighbours", m->neighbours, 6);
  }
  u32_line("trigger_points", root.trigger_points.size());
  for (uint64_t i = 0; i < root.trigger_points.size(); ++i) {
    const wfb_trigger_point_t* t = root.trigger_points[i];
    const std::string p = at("trigger_points", i);
    u32_line(p + ".index", t->index);
    u32_line(p + ".trigger_id", t->trigger_id);
    text_line(p + ".action", t->action.c_str());
    f32_line(p + ".range", t->range);
    f32_line(p + ".reset_delay", t->reset_delay);
    f32_line(p + ".reset_dist", t->reset_dist);
    u32_line(p + ".flags", t->flags);
    floats(p + ".position", t->position, 3);
    u32s(p + ".neighbours", t->neighbours, 2);
  }
}

// Must follow a successful parse with the same token: the chosen root pointer is dereferenced
// without a check. The static type of each pointer selects the dump overload.
void dump_current(int32_t start_token) {
  const wyn_current_roots_t& roots = wyn_current_roots();
  switch (start_token) {
    case wyn_token_start_geometry: dump(*roots.wgm); break;
    case wyn_token_start_collision: dump(*roots.wcl); break;
    case wyn_token_start_skeleton: dump(*roots.wsk); break;
    case wyn_token_start_animation: dump(*roots.wnm); break;
    case wyn_token_start_text_model: dump(*roots.wtx); break;
    // Takes the prefab token, and with it any token that has no case above.
    default: dump(*roots.wfb); break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const format_t* format = nullptr;
  // The count is checked before argv[1] is compared, since with no arguments it would be null. A
  // wrong count and an unknown format both leave format null and share the usage message.
  if (argc >= 3 && argc <= 4) {
    for (const format_t& f : formats) {
      if (std::strcmp(argv[1], f.name) == 0) format = &f;
    }
  }
  if (format == nullptr) {
    std::fprintf(stderr, "usage: wyn_dump wgm|wsk|wnm|wtx|wcl|wfb FILE [RESOURCE_PATH]\n");
    return 2;
  }
  // Declared outside the block that holds the memory file, and left unchanged after loading, so
  // the pointer given to the file stays valid for the file's whole life.
  std::string bytes;
  if (!tool::read_file(argv[2], bytes)) {
    std::fprintf(stderr, "wyn_dump: cannot read %s\n", argv[2]);
    return 2;
  }
  const std::string resource_path = argc == 4 ? std::string(argv[3]) : tool::default_resource_path(argv[2]);

  // The dispatcher has to exist before the console handler is installed and any message is sent;
  // the end of main takes the two down in reverse order.
  msg_dispatcher_create();
  console_message_handler_install();
  // Stays 2 if the memory file cannot be made, becomes 1 once it exists, and 0 only after the root
  // was dumped.
  int exit_code = 2;
  {
    // Scoped to this block so that the file is released while the message dispatcher still exists.
    auto_ptr_t<mem_file_t> file;
    if (mem_file_create_over(file, bytes.data(), bytes.size(), resource_path.c_str())) {
      // Set before parsing, because it affects the file name that the parser's messages show.
      file->device_type = fs_device_type_unified;
      wyn_owner_list_t owners;
      exit_code = 1;
      if (wyn_parse_file(file.get(), owners, format->start_token)) {
        dump_current(format->start_token);
        exit_code = 0;
      }
      // Runs after a failed parse as well as after a dump, and must stay behind dump_current,
      // which still reads the parsed objects.
      owners.destroy_all();
    }
  }
  std::fflush(stdout);
  console_message_handler_remove();
  msg_dispatcher_destroy();
  return exit_code;
}
