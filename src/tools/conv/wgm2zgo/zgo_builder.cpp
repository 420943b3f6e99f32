/*
 * Turns a checked geometry, and its skeleton when it has one, into the bytes of one compiled
 * geometry file. convert_to_zgo sets up a zgo_builder_t that the steps share, and build_zgo fills
 * its record tables, then lays out each piece while running totals of vertex and index bytes grow.
 * Offsets stay relative to their block until the header's section offsets are known, and are then
 * made absolute. write_zgo comes last and emits the sections in file order. Each step returns
 * false on failure, which ends the build.
 */
#include "zgo_builder.h"

#include <cfloat>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "qvcore/formats/wyn/wsk_bind_transform.h"
#include "qvcore/math/bounds.h"
#include "qvcore/messages/messages.h"
#include "qvcore/strings/token.h"
#include "vertex_data.h"

namespace zarun {
namespace {

// An int copy of the limit, because the messages below print it with %d.
constexpr int max_bones = static_cast<int>(zgo_max_bones);

const char* name_of(const wsk_t* skeleton) { return skeleton->file_name.c_str(); }

// Inverted limits: the union of this box with a real one is the real one, so the first piece needs
// no special case.
bounding_box_t empty_box() { return {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}}; }

// Positions are tightly packed, 12 bytes each, so item 2 starts at byte 24. The copy avoids
// reading floats through a byte pointer that may not be aligned for them. The index must be below
// the stream's item count.
vec_t<float, 3> position_at(const wyn_stream_t& positions, uint64_t i) {
  float p[3];
  std::memcpy(p, positions.data() + 12 * i, sizeof p);
  return {p[0], p[1], p[2]};
}

// The "_POSITION" stream of a piece when it is FLOAT3, else null.
const wyn_stream_t* float3_positions(const wyn_piece_t& piece) {
  const wyn_stream_t* positions = find_by_name(piece.streams, "_POSITION");
  return positions != nullptr && positions->value_type() == wyn_value_float3 ? positions : nullptr;
}

// Grows `sphere` by every position; `started` tells whether it has a first
// point yet.
void grow_sphere(bounding_sphere_t& sphere, bool& started, const wyn_stream_t& positions) {
  for (uint64_t i = 0; i < positions.item_count(); ++i) {
    const vec_t<float, 3> p = position_at(positions, i);
    // The first point becomes the centre with radius 0. The caller keeps `started`, so one sphere
    // can go on growing over several streams.
    if (!started) {
      sphere = {p, 0.0f};
      started = true;
    } else {
      grow_bounding_sphere(sphere, p);
    }
  }
}

// Returns false so that a caller can report and fail in one return statement.
bool out_of_memory(const char* name) {
  msg_error("[wgm2zgo] %s: out of memory", name);
  return false;
}

template <typename T>
bool size_records(array_dyn_t<T>& records, uint64_t count) {
  // Clearing first leaves exactly `count` value-initialised records, with nothing kept from
  // earlier contents.
  records.clear();
  return records.append_n(count, T{});
}

bool write_step(file_t& out, const void* data, uint64_t size, const char* error) {
  // An empty block counts as written and never reaches the file.
  if (size == 0 || out.write(data, size)) return true;
  msg_error("[wgm2zgo] %s: %s", fs_file_location(&out).c_str(), error);
  return false;
}

// Writes `records` into one block with `write_record` and then the block.
template <typename T, typename W>
bool write_table(file_t& out, const array_dyn_t<T>& records, uint32_t record_size, W write_record,
                 const char* error) {
  array_dyn_t<uint8_t> block;
  // The block starts as zeros, so a byte that `write_record` leaves alone is still defined in the
  // output. The size is computed in 64 bits, and failing to allocate it is reported with the same
  // text as a failed write.
  if (!block.append_n(uint64_t{record_size} * records.size(), uint8_t{0})) {
    msg_error("[wgm2zgo] %s: %s", fs_file_location(&out).c_str(), error);
    return false;
  }
  for (uint64_t i = 0; i < records.size(); ++i) write_record(block.data() + uint64_t{record_size} * i, records[i]);
  return write_step(out, block.data(), block.size(), error);
}

}  // namespace

// The result is the string's byte offset in the pool, not its item index; -1 means absent. The
// comparison is exact, including case.
int64_t zgo_string_pool_t::find(const char* text) const {
  for (const item_t& item : items) {
    if (std::strcmp(item.text.c_str(), text) == 0) return item.offset;
  }
  return -1;
}

// Adding a text twice keeps the first copy and its offset. A new text starts at the current pool
// size, which then grows by its length plus the terminator: from size 0, "hand" gets offset 0,
// "foot" gets 5, and the size becomes 10.
bool zgo_string_pool_t::add(const char* text) {
  if (find(text) >= 0) return true;
  if (!items.append_default(1)) return false;
  item_t& item = items[items.size() - 1];
  if (!item.text.assign_cstr(text)) return false;
  item.offset = static_cast<uint32_t>(size);
  size += std::strlen(text) + 1;
  return true;
}

// Builds a map with four bits per texture coordinate slot, holding the number of the UV set that
// feeds it. Sets are taken from _UV0 upward and the first gap ends the search, so _UV0 and _UV2
// without _UV1 give a count of 1.
texcoord_map_t map_texcoord_sets(const array_dyn_t<wyn_stream_t*>& streams) {
  texcoord_map_t result;
  for (uint32_t i = 0; i < zgo_max_uv_sets; ++i) {
    const char tag[] = {'_', 'U', 'V', static_cast<char>('0' + i), '\0'};
    const wyn_stream_t* uv = find_by_name(streams, tag);
    if (uv == nullptr) break;
    const auto feed = [&](uint32_t slot) {
      // Clears the slot's four bits before setting them, so a later set overrides an earlier one.
      // If _UV0 has the alias _TEXCOORD1, slot 1 holds 0; a following _UV1 without aliases changes
      // it to 1.
      result.map = (result.map & ~(0xFu << (4 * slot))) | (i << (4 * slot));
    };
    if (uv->aliases.empty()) {
      feed(i);
    } else {
      for (const auto& alias : uv->aliases) {
        // An alias may be spelled _TEXCOORD<k> or _UV<k>, and other aliases are ignored. A set
        // with aliases feeds just the slots they name, not its own number by default, but it still
        // adds to the count.
        for (uint32_t k = 0; k < zgo_max_uv_sets; ++k) {
          const char texcoord[] = {'_', 'T', 'E', 'X', 'C', 'O', 'O', 'R', 'D', static_cast<char>('0' + k), '\0'};
          const char uv_k[] = {'_', 'U', 'V', static_cast<char>('0' + k), '\0'};
          if (std::strcmp(alias.c_str(), texcoord) == 0 || std::strcmp(alias.c_str(), uv_k) == 0) feed(k);
        }
      }
    }
    result.count = i + 1;
  }
  return result;
}

// Works in two passes: the first resolves and checks each parent, the second computes the bind
// data, which needs the parent index stored by the first. Without a skeleton the records stay as
// they were sized.
bool build_zgo_bones(array_dyn_t<zgo_bone_data_t>& records, const wgm_t& geometry, const wsk_t* skeleton) {
  if (skeleton == nullptr) return true;
  static const array_dyn_t<wsk_bone_t> no_bones;
  const array_dyn_t<wsk_bone_t>& bones = skeleton->bones != nullptr ? skeleton->bones->bones : no_bones;
  const size_t count = bones.size();
  if (count > zgo_max_bones) {
    msg_error("[wgm2zgo] %s: Too many bones in skeleton (%zu, max. allowed bone count is %d)", name_of(skeleton),
              count, max_bones);
    return false;
  }
  if (count != geometry.bones.size()) {
    msg_error("[wgm2zgo] %s: Mismatched number of bones (%zu) with skeleton file '%s' bones (%zu). Probably result "
              "of a partial commit (.wgm without .wsk or vice versa), check log.",
              geometry.file_name.c_str(), static_cast<size_t>(geometry.bones.size()), name_of(skeleton), count);
    return false;
  }
  // build_zgo has already sized the table from the geometry's bone count, which equals `count`
  // here, so this allocates just for a caller that passes a shorter one.
  if (records.size() < count && !size_records(records, count)) return out_of_memory(geometry.file_name.c_str());
  for (size_t i = 0; i < count; ++i) {
    const wsk_bone_t& bone = bones[i];
    // An empty parent name marks a root bone.
    if (bone.parent.length() == 0) {
      records[i].parent = zgo_root_parent;
      continue;
    }
    const int64_t parent = skeleton->bones->find(bone.parent.c_str());
    if (parent < 0) {
      msg_error("[wgm2zgo] %s: cannot match parent bone '%s' with skeleton", name_of(skeleton), bone.parent.c_str());
      return false;
    }
    if (static_cast<size_t>(parent) == i) {
      msg_error("[wgm2zgo] %s: circular parentship ordering - bone: '%s' parent: '%s' index: %zu", name_of(skeleton),
                bone.name.c_str(), bone.parent.c_str(), i);
      return false;
    }
    // Parents must come before their children. With the self-parent test above, this also rules
    // out cycles, since each parent index is smaller than the bone's own.
    if (static_cast<size_t>(parent) > i) {
      msg_error("[wgm2zgo] %s: incorrect bone ordering - bone: '%s' (%zu) < parent: '%s' (%zu)", name_of(skeleton),
                bone.name.c_str(), i, bone.parent.c_str(), static_cast<size_t>(parent));
      return false;
    }
    records[i].parent = static_cast<uint8_t>(parent);
  }
  for (size_t i = 0; i < count; ++i) {
    const wsk_bone_t& bone = bones[i];
    zgo_bone_data_t& record = records[i];
    affine_parts_t parts;
    // The bind parts are local to the parent, so the parent's bone is passed along; a root passes
    // null.
    wsk_local_bind_parts(bone, record.parent == zgo_root_parent ? nullptr : &bones[record.parent], parts);
    record.rotation = parts.q;
    record.stretch_rotation = parts.u;
    record.translation = parts.t;
    record.scale = parts.k;
    record.determinant_sign = parts.f;
    std::memcpy(record.matrix, bone.matrix, sizeof record.matrix);
    std::memcpy(record.inverse, bone.inverse, sizeof record.inverse);
    // A name that cannot be a token does not fail the build, unlike those of parts and locators:
    // bone 7 becomes "unnamed_007".
    if (!text_to_token(record.name, bone.name.c_str())) {
      char unnamed[32];
      std::snprintf(unnamed, sizeof unnamed, "unnamed_%03zu", i);
      text_to_token(record.name, unnamed);
    }
  }
  return true;
}

// Records follow the parts' locator lists, not the order in the file, because build_zgo_parts
// describes each part's locators as one consecutive run. `records` must already be sized, the
// listed indices must be valid, and the pool must already hold the hookup names.
bool build_zgo_locators(array_dyn_t<zgo_locator_t>& records, const wgm_t& geometry, const zgo_string_pool_t& pool) {
  uint64_t next = 0;
  for (const wyn_part_t* part : geometry.parts) {
    for (uint32_t index : part->locators) {
      const wgm_locator_t& locator = *geometry.locators[index];
      zgo_locator_t& record = records[next++];
      if (!text_to_token(record.name, locator.name.c_str())) {
        msg_error("[wgm2zgo] %s: locator name '%s' invalid (cannot be token)", geometry.file_name.c_str(),
                  locator.name.c_str());
        return false;
      }
      record.position = {locator.position[0], locator.position[1], locator.position[2]};
      record.rotation = {locator.rotation[0], locator.rotation[1], locator.rotation[2], locator.rotation[3]};
      for (float scale : locator.scale) {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values.
        if (!(scale > 0.0f)) {
          msg_error("[wgm2zgo] %s: locator name '%s' has invalid (negative or zero) scale", geometry.file_name.c_str(),
                    locator.name.c_str());
          return false;
        }
      }
      // The locator's own scale is checked above but not carried over; the record holds 1.
      record.scale = 1.0f;
      record.hookup = -1;
      // The hookup is stored as a byte offset into the string pool, with -1 for none.
      if (locator.hookup.length() != 0) record.hookup = static_cast<int32_t>(pool.find(locator.hookup.c_str()));
    }
  }
  return true;
}

// Each part gets the running sums of the counts before it: parts of 2 and 3 pieces start at pieces
// 0 and 2. This holds because build_zgo and build_zgo_locators walk the parts in the same order.
bool build_zgo_parts(array_dyn_t<zgo_part_t>& records, const wgm_t& geometry) {
  uint32_t first_piece = 0, first_locator = 0;
  for (uint64_t i = 0; i < geometry.parts.size(); ++i) {
    const wyn_part_t& part = *geometry.parts[i];
    zgo_part_t& record = records[i];
    if (!text_to_token(record.name, part.name.c_str())) {
      msg_error("[wgm2zgo] %s: part name '%s' invalid (cannot be token)", geometry.file_name.c_str(),
                part.name.c_str());
      return false;
    }
    record.piece_count = part.piece_count;
    record.first_piece = first_piece;
    record.locator_count = part.locator_count;
    record.first_locator = first_locator;
    first_piece += part.piece_count;
    first_locator += part.locator_count;
  }
  return true;
}

// Fills one piece's record, reserves its vertex and index bytes in the builder's totals and, when
// skinned, gathers its influences into `info`. Calls must follow the order in which write_zgo
// writes the pieces, since each piece starts where the totals stand.
bool build_zgo_piece(zgo_builder_t& b, zgo_piece_t& record, piece_info_t& info, const wyn_piece_t& piece) {
  const char* name = b.geometry_name();
  if (piece.vertex_count == 0) {
    msg_error("[wgm2zgo] %s: piece %u has zero vertex count !", name, piece.index);
    return false;
  }
  const wyn_stream_t* positions = float3_positions(piece);
  if (positions == nullptr) {
    msg_error("[wgm2zgo] %s: unavailable/incorrect %s stream on piece %u", name, "_POSITION", piece.index);
    return false;
  }
  const uint64_t index_count = 3 * uint64_t{piece.triangle_count};
  record.index_count = static_cast<uint32_t>(index_count);
  record.vertex_count = piece.vertex_count;
  const texcoord_map_t texcoords = map_texcoord_sets(piece.streams);
  record.texcoord_map = texcoords.map;
  record.uv_set_count = texcoords.count;
  record.material = piece.material;
  if (piece.vertex_count > zgo_max_piece_vertices) {
    msg_error("[wgm2zgo] %s: piece %u has more than allowed number of vertices (%u)", name, piece.index,
              zgo_max_piece_vertices);
    return false;
  }
  bool started = false;
  grow_sphere(record.sphere, started, *positions);
  stream_bounding_box(record.box, positions->data(), 12, positions->item_count());

  // Optional attributes start as absent. The loop in build_zgo that makes offsets absolute skips
  // this marker, so it must be set before any real offset.
  record.uv = record.factor = record.tangent = record.bone_indices = record.bone_weights = zgo_none;
  const bool skinned = b.header.bone_count != 0;
  if (skinned && b.skin == nullptr) {
    msg_error("[wgm2zgo] %s: missing skinstream", name);
    return false;
  }
  // Relative to the vertex data; wrapped values are never written: the
  // header's offsets refuse a file past 4 GiB before anything is placed.
  const uint64_t v = b.vertex_bytes;
  // Position and normal always take the first 24 bytes. The order from here on must match the
  // interleaving in pack_piece_vertices. A skinned piece with one UV set and no tangent or factor
  // has colour at 24, UV at 28, bone indices at 36 and weights at 40, so its stride is 44.
  uint64_t next = v + 24;
  record.position = static_cast<uint32_t>(v);
  record.normal = static_cast<uint32_t>(v + 12);
  if (b.options.tangents && find_by_name(piece.streams, "_TANGENT") != nullptr) {
    record.tangent = static_cast<uint32_t>(next);
    next += 16;
  }
  record.colour = static_cast<uint32_t>(next);
  next += 4;
  if (find_by_name(piece.streams, "_FACTOR") != nullptr) {
    record.factor = static_cast<uint32_t>(next);
    next += 4;
  }
  if (record.uv_set_count != 0) {
    record.uv = static_cast<uint32_t>(next);
    next += 8 * uint64_t{record.uv_set_count};
  }
  if (skinned) {
    record.bone_indices = static_cast<uint32_t>(next);
    record.bone_weights = static_cast<uint32_t>(next + 4);
    next += 8;
  }
  record.stride = static_cast<uint32_t>(next - v);
  b.vertex_bytes += uint64_t{piece.vertex_count} * record.stride;
  record.index_offset = static_cast<uint32_t>(b.index_bytes);
  // Corners take two bytes each and a piece's index data is padded to a multiple of 4: one
  // triangle needs 6 bytes and reserves 8. write_piece_indices writes the same padding, which
  // keeps later offsets true.
  b.index_bytes += zgo_round4(2 * index_count);

  if (!skinned) return true;
  if (!b.clone_buckets.map_piece(info, piece, *b.skin, name)) return out_of_memory(name);
  collect_result_t result = collect_ok;
  if (!collect_skin_influences(info, piece, *b.skin, b.bone_map, result)) return out_of_memory(name);
  // Too many influences on a vertex only causes a warning and the build goes on with the reduced
  // set, while a vertex without any influence stops it.
  if (result == collect_decimated) {
    msg_warning("[wgm2zgo] %s: has too many influential bones per vertex - decimated to %u, skinning may be deformed!",
                name, 4u);
  } else if (result == collect_no_influence) {
    msg_error("[wgm2zgo] %s: has at least one vertex with no influential bones", name);
    return false;
  }
  return true;
}

// The order of the writes is the file's layout, and the offsets stored in the header and piece
// records rely on it. A failure leaves `out` partly written, so its contents are usable only after
// true.
bool write_zgo(zgo_builder_t& b) {
  file_t& out = *b.out;
  uint8_t header[zgo_header_size];
  zgo_write_header(header, b.header);
  if (!write_step(out, header, sizeof header, "error writing header")) return false;
  if (!b.bones.empty() && !write_table(out, b.bones, zgo_bone_size, zgo_write_bone, "error writing bone data")) {
    return false;
  }
  if (!write_table(out, b.parts, zgo_part_size, zgo_write_part, "error writing parts data")) return false;
  if (!b.locators.empty() &&
      !write_table(out, b.locators, zgo_locator_size, zgo_write_locator, "error writing locators data")) {
    return false;
  }
  if (!write_table(out, b.pieces, zgo_piece_size, zgo_write_piece, "error writing piece data")) return false;
  // Items go out in the order they were added, each with its terminator, which is what makes the
  // offsets handed out by the pool correct.
  for (const zgo_string_pool_t::item_t& item : b.pool.items) {
    if (!write_step(out, item.text.c_str(), item.text.length() + 1, "error writing string pool data")) return false;
  }
  if (!write_padding(out, b.pool.size)) return false;
  const bool skinned = b.header.bone_count != 0;
  // All vertex data precedes all index data, hence two loops over the pieces. Entry i of the
  // ordered pieces, the records and the piece infos describes the same piece.
  for (uint64_t i = 0; i < b.ordered_pieces.size(); ++i) {
    if (!write_piece_vertices(out, b.geometry_name(), *b.ordered_pieces[i], b.pieces[i],
                              skinned ? &b.piece_infos[i] : nullptr)) {
      return false;
    }
  }
  for (uint64_t i = 0; i < b.ordered_pieces.size(); ++i) {
    if (!write_piece_indices(out, *b.ordered_pieces[i], skinned ? &b.piece_infos[i] : nullptr)) return false;
  }
  return true;
}

bool build_zgo(zgo_builder_t& b) {
  const wgm_t& g = *b.geometry;
  const char* name = b.geometry_name();
  // The pool must be complete before the locators look up their offsets in it and before its size
  // goes into the section layout.
  for (const wgm_locator_t* locator : g.locators) {
    if (locator->hookup.length() != 0 && !b.pool.add(locator->hookup.c_str())) return out_of_memory(name);
  }

  zgo_header_t& h = b.header;
  h = zgo_header_t{};
  h.piece_count = static_cast<uint32_t>(g.pieces.size());
  h.part_count = static_cast<uint32_t>(g.parts.size());
  h.locator_count = static_cast<uint32_t>(g.locators.size());
  h.bone_count = static_cast<uint32_t>(g.bones.size());
  h.skin_slots = h.bone_count != 0 ? zgo_skin_slots : 0;
  h.skeleton_hash = b.skeleton != nullptr ? b.skeleton->skeleton_hash : 0;
  h.box = empty_box();
  if (g.bones.size() > zgo_max_bones) {
    msg_error("[wgm2zgo] %s: bone count %u exceeds the max amount of supported bones (%d)", name, h.bone_count,
              max_bones);
    return false;
  }
  if (g.parts.empty()) {
    msg_error("[wgm2zgo] %s: no parts present!", name);
    return false;
  }
  if (!size_records(b.bones, h.bone_count) || !size_records(b.pieces, h.piece_count) ||
      !size_records(b.parts, h.part_count) || !size_records(b.locators, h.locator_count) ||
      !size_records(b.piece_infos, h.piece_count)) {
    return out_of_memory(name);
  }
  if (!build_zgo_bones(b.bones, g, b.skeleton) || !build_zgo_locators(b.locators, g, b.pool) ||
      !build_zgo_parts(b.parts, g)) {
    return false;
  }

  // The header's bounds cover all pieces together. A piece without FLOAT3 positions is passed over
  // here and refused later by build_zgo_piece.
  bool started = false;
  for (const wyn_piece_t* piece : g.pieces) {
    const wyn_stream_t* positions = float3_positions(*piece);
    if (positions == nullptr) continue;
    grow_sphere(h.sphere, started, *positions);
    bounding_box_t box;
    stream_bounding_box(box, positions->data(), 12, positions->item_count());
    merge_bounding_box(h.box, box);
  }
  // A radius of -1 marks a geometry whose pieces gave no position at all.
  if (!g.pieces.empty() && !started) h.sphere = {{0, 0, 0}, -1.0f};

  // Puts the pieces in part order, so that each part's pieces form the consecutive run its record
  // describes.
  b.ordered_pieces.clear();
  for (const wyn_part_t* part : g.parts) {
    for (uint32_t index : part->pieces) {
      if (b.ordered_pieces.append(g.pieces[index]) == nullptr) return out_of_memory(name);
    }
  }
  if (b.ordered_pieces.size() != g.pieces.size()) {
    msg_error("[wgm2zgo] %s: incomplete piece <-> part assignment! Re-export!", name);
    return false;
  }

  // The skin is either the file's single skin stream or one merged from the per-piece skins, which
  // the builder owns so that the pointer lasts through writing. It may remain null;
  // build_zgo_piece then refuses a geometry that has bones.
  b.skin = nullptr;
  if (g.skin != nullptr) {
    b.skin = find_by_name(g.skin->streams, "_POSITION");
  } else if (!g.piece_skins.empty()) {
    b.merged_skin.reset(new (std::nothrow) wgm_skin_stream_t());
    if (!b.merged_skin) return out_of_memory(name);
    if (!merge_piece_skins(*b.merged_skin, g.piece_skins, name)) return false;
    b.skin = b.merged_skin.get();
  }
  if (b.skin != nullptr) {
    if (b.skeleton == nullptr || b.skeleton->bones == nullptr) {
      msg_error("[wgm2zgo] %s: a skinned geometry needs its skeleton", name);
      return false;
    }
    // Maps each geometry bone to its skeleton index by name, as the two lists may differ in order:
    // geometry bones knee, hip against skeleton bones hip, knee give 1, 0.
    b.bone_map.clear();
    for (const wyn_text_t& bone : g.bones) {
      const int64_t index = b.skeleton->bones->find(bone.c_str());
      if (index < 0) {
        msg_error("[wgm2zgo] %s: cannot find mapping for wgm bone '%s'", name, bone.c_str());
        return false;
      }
      if (b.bone_map.append(static_cast<uint64_t>(index)) == nullptr) return out_of_memory(name);
    }
    if (!b.clone_buckets.build(*b.skin, g.pieces)) return out_of_memory(name);
  }

  // build_zgo_piece adds to these totals, and they become the section sizes once the loop is done.
  b.vertex_bytes = 0;
  b.index_bytes = 0;
  for (uint64_t i = 0; i < b.ordered_pieces.size(); ++i) {
    if (!build_zgo_piece(b, b.pieces[i], b.piece_infos[i], *b.ordered_pieces[i])) return false;
  }

  zgo_sections_t sections;
  sections.pool_bytes = b.pool.size;
  sections.vertex_bytes = b.vertex_bytes;
  sections.index_bytes = b.index_bytes;
  if (!zgo_header_set_offsets(h, sections, name)) return false;
  // Turns block-relative offsets into file offsets, which is possible only after the header's are
  // set. With a vertex block at 512, a position offset of 44 becomes 556. It must run once per
  // build, as a second pass would shift them again.
  for (zgo_piece_t& record : b.pieces) {
    for (uint32_t* offset : {&record.position, &record.normal, &record.uv, &record.colour, &record.factor,
                             &record.tangent, &record.bone_indices, &record.bone_weights}) {
      if (*offset != zgo_none) *offset += h.vertex_offset;
    }
    record.index_offset += h.index_offset;
  }
  return write_zgo(b);
}

// The builder only borrows the geometry, skeleton and output, which must outlive the call; its
// tables go away with it on return. `skeleton` may be null for a geometry without skin.
bool convert_to_zgo(const wgm_t& geometry, const wsk_t* skeleton, file_t& out, const zgo_build_options_t& options) {
  zgo_builder_t builder;
  builder.geometry = &geometry;
  builder.skeleton = skeleton;
  builder.out = &out;
  builder.options = options;
  return build_zgo(builder);
}

}  // namespace zarun
