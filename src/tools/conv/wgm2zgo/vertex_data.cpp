/*
 * Turns one piece of a parsed geometry into the packed vertex block and the 16-bit index block of
 * the output file. The vertex writer first finds and type-checks the streams, then confirms that
 * their stride equals the one in the piece's record, and only then packs interleaved vertices into
 * memory and writes them with a single call. When skinning info is given, its orderings decide
 * which source vertex lands at each output position, and the index writer inverts that same list.
 * Both writers must therefore get the same info for a piece, or the triangles would refer to the
 * wrong vertices.
 */
#include "vertex_data.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/collections/array.h"
#include "qvcore/fatal/fatal.h"
#include "qvcore/math/float_convert.h"
#include "qvcore/messages/messages.h"
#include "zgo_builder.h"

namespace zarun {
namespace {

constexpr const char* source_path = "tools/conv/wgm2zgo/vertex_data";

// Sizes within an output vertex. Position, normal, tangent and uv are copied unchanged, so their
// sizes also serve as source strides; colour and factor shrink from 16-byte float4 elements to
// four bytes.
constexpr uint32_t position_bytes = 12;
constexpr uint32_t normal_bytes = 12;
constexpr uint32_t tangent_bytes = 16;
constexpr uint32_t colour_bytes = 4;
constexpr uint32_t factor_bytes = 4;
constexpr uint32_t uv_bytes = 8;
constexpr uint32_t skin_bytes = 8;

void load_float4(const unsigned char* at, float (&out)[4]) {
  for (int i = 0; i < 4; ++i) out[i] = std::bit_cast<float>(load_le32(at + 4 * i));
}

// Rounds to the nearest step of 1/255 and clamps, so 0.25 gives floor(64.25) = 64 and anything
// above 1 gives 255.
uint8_t colour_byte(float x) {
  const int32_t rounded = float_to_int32(std::floor(x * 255.0f + 0.5f));
  int32_t byte = rounded < 0 ? 0 : (rounded > 255 ? 255 : rounded);
  // 1.0 and above must land in the upper half, below 1.0 in the lower one.
  if (x >= 0.5f) {
    if (byte < 128) byte = 128;
  } else if (byte > 127) {
    byte = 127;
  }
  return static_cast<uint8_t>(byte);
}

// `tag` must name a stream of `type`: "unavailable/incorrect format".
bool require_stream(const wyn_piece_t& piece, const char* tag, uint32_t type, const char* geometry_name,
                    const wyn_stream_t*& out) {
  out = find_by_name(piece.streams, tag);
  if (out != nullptr && out->value_type() == type) return true;
  msg_error("[wgm2zgo] %s: unavailable/incorrect format %s stream in piece %u.", geometry_name, tag, piece.index);
  return false;
}

bool write_failed(file_t& out, const char* what) {
  msg_error("[wgm2zgo] %s: %s", fs_file_location(&out).c_str(), what);
  return false;
}

}  // namespace

// Red, green and blue are halved first, which leaves room for values up to 2.0: 1.0 becomes 128
// and 2.0 becomes 255. Alpha is not halved, so its 1.0 is already 255.
void pack_vertex_color(const float (&colour)[4], uint8_t (&out)[4]) {
  for (int i = 0; i < 3; ++i) out[i] = colour_byte(colour[i] * 0.5f);
  out[3] = colour_byte(colour[3]);
}

// Factors are neither scaled nor clamped: the integer's low eight bits are kept, so 200.0 is
// stored as 200 and 256.0 as 0.
void pack_vertex_factor(const float (&factor)[4], uint8_t (&out)[4]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(static_cast<uint32_t>(float_to_int32(factor[i])));
}

// Here i is an output position, not a source vertex. Four bone bytes come first, then four
// weights. Unused places repeat the last bone with weight 0, so bones 5 and 9 are stored as 5, 9,
// 9, 9; an empty set gives eight zero bytes.
void pack_vertex_skin(const piece_info_t& info, uint32_t i, uint8_t (&out)[8]) {
  const influence_set_t& set = info.sets[info.orderings[i].set];
  for (uint32_t k = 0; k < 4; ++k) {
    const bool used = k < set.count;
    out[k] = used ? set.bones[k] : (set.count > 0 ? set.bones[set.count - 1] : 0);
    out[4 + k] = used ? set.weights[k] : 0;
  }
}

// Must list the same optional parts as pack_piece_vertices writes. The smallest vertex is 12 + 12
// + 4 = 28 bytes; a tangent, a factor, two uv sets and skinning bring it to 72.
uint32_t piece_vertex_stride(const piece_streams_t& s, bool skinned) {
  return position_bytes + normal_bytes + (s.tangent != nullptr ? tangent_bytes : 0) + colour_bytes +
         (s.factor != nullptr ? factor_bytes : 0) + uv_bytes * s.uv_count + (skinned ? skin_bytes : 0);
}

// The caller provides count times the stride in bytes at out, and with info at least count
// orderings.
void pack_piece_vertices(uint32_t count, const piece_info_t* info, const piece_streams_t& s, uint8_t* out) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t e = info != nullptr ? info->orderings.data()[i].vertex : i;
    std::memcpy(out, s.position->data() + uint64_t{position_bytes} * e, position_bytes);
    out += position_bytes;
    std::memcpy(out, s.normal->data() + uint64_t{normal_bytes} * e, normal_bytes);
    out += normal_bytes;
    if (s.tangent != nullptr) {
      std::memcpy(out, s.tangent->data() + uint64_t{tangent_bytes} * e, tangent_bytes);
      out += tangent_bytes;
    }
    float values[4];
    uint8_t bytes[4];
    load_float4(s.colour->data() + uint64_t{16} * e, values);
    pack_vertex_color(values, bytes);
    std::memcpy(out, bytes, colour_bytes);
    out += colour_bytes;
    if (s.factor != nullptr) {
      load_float4(s.factor->data() + uint64_t{16} * e, values);
      pack_vertex_factor(values, bytes);
      std::memcpy(out, bytes, factor_bytes);
      out += factor_bytes;
    }
    for (uint32_t j = 0; j < s.uv_count; ++j) {
      std::memcpy(out, s.uv[j]->data() + uint64_t{uv_bytes} * e, uv_bytes);
      out += uv_bytes;
    }
    if (info != nullptr) {
      uint8_t skin[8];
      // Takes i rather than e, because the function looks up the ordering itself.
      pack_vertex_skin(*info, i, skin);
      std::memcpy(out, skin, skin_bytes);
      out += skin_bytes;
    }
  }
}

bool write_piece_vertices(file_t& out, const char* geometry_name, const wyn_piece_t& piece, const zgo_piece_t& record,
                          const piece_info_t* info) {
  piece_streams_t s;
  if (!require_stream(piece, "_POSITION", wyn_value_float3, geometry_name, s.position) ||
      !require_stream(piece, "_NORMAL", wyn_value_float3, geometry_name, s.normal)) {
    return false;
  }
  // The record decides whether tangents are written, whereas the factor below depends on the piece
  // having that stream.
  if (record.tangent != zgo_none) {
    s.tangent = find_by_name(piece.streams, "_TANGENT");
    if (s.tangent == nullptr || s.tangent->value_type() != wyn_value_float4) {
      msg_error("[wgm2zgo] %s: incorrect %s stream format in piece %u.", geometry_name, "_TANGENT", piece.index);
      return false;
    }
  }
  if (!require_stream(piece, "_RGBA", wyn_value_float4, geometry_name, s.colour)) return false;
  s.uv_count = record.uv_set_count;
  for (uint32_t j = 0; j < s.uv_count; ++j) {
    // The set number is a single digit, so the third set is looked up as _UV2.
    const char tag[] = {'_', 'U', 'V', static_cast<char>('0' + j), '\0'};
    if (!require_stream(piece, tag, wyn_value_float2, geometry_name, s.uv[j])) return false;
  }
  if (find_by_name(piece.streams, "_FACTOR") != nullptr &&
      !require_stream(piece, "_FACTOR", wyn_value_float4, geometry_name, s.factor)) {
    return false;
  }
  // Packing advances by the streams found, while the block is sized from the record, so a
  // difference would misplace every later vertex or overrun the block.
  ZARUN_CHECK(piece_vertex_stride(s, info != nullptr) == record.stride, source_path,
              "[wgm2zgo] piece %u: streams of stride %u for a record of stride %u", piece.index,
              piece_vertex_stride(s, info != nullptr), record.stride);
  ZARUN_CHECK(info == nullptr || info->orderings.size() == piece.vertex_count, source_path,
              "[wgm2zgo] piece %u: %zu orderings for %u vertices", piece.index,
              static_cast<size_t>(info->orderings.size()), piece.vertex_count);
  const uint64_t size = uint64_t{record.stride} * piece.vertex_count;
  array_dyn_t<uint8_t> block;
  if (!block.append_n(size, uint8_t{0})) return write_failed(out, "error writing piece attributes");
  pack_piece_vertices(piece.vertex_count, info, s, block.data());
  if (!out.write(block.data(), size)) return write_failed(out, "error writing piece attributes");
  return true;
}

// Output positions are stored in 16 bits, so a piece may have at most 65536 vertices, and each
// corner must be below the vertex count.
bool write_piece_indices(file_t& out, const wyn_piece_t& piece, const piece_info_t* info) {
  const uint32_t vertices = piece.vertex_count;
  // Source vertex -> output position.
  array_dyn_t<uint16_t> position;
  if (!position.append_n(vertices, uint16_t{0})) return write_failed(out, "error writing index data");
  for (uint32_t i = 0; i < vertices; ++i) {
    const uint32_t source = info != nullptr ? info->orderings[i].vertex : i;
    // Orderings of 2, 0, 1 give positions 1, 2, 0 for source vertices 0, 1, 2, so a triangle 0, 1,
    // 2 is written as 1, 2, 0.
    position[source] = static_cast<uint16_t>(i);
  }
  const uint64_t triangles = piece.triangle_count;
  ZARUN_CHECK(triangles == 0 || (piece.triangles != nullptr && piece.triangles->item_count() >= triangles),
              source_path, "[wgm2zgo] piece %u: fewer stored triangles than its count %u", piece.index,
              piece.triangle_count);
  const uint64_t size = 6 * triangles;
  if (size == 0) return true;
  array_dyn_t<uint8_t> block;
  if (!block.append_n(size, uint8_t{0})) return write_failed(out, "error writing index data");
  uint8_t* at = block.data();
  for (uint64_t t = 0; t < triangles; ++t) {
    const unsigned char* corners = piece.triangles->data() + 12 * t;
    for (int k = 0; k < 3; ++k) {
      store_le16(at, position[load_le32(corners + 4 * k)]);
      at += 2;
    }
  }
  if (!out.write(block.data(), size)) return write_failed(out, "error writing index data");
  // A triangle takes six bytes, so an odd count leaves two bytes to fill: three triangles take 18
  // bytes and are padded to 20.
  return write_padding(out, size);
}

// Only the given byte count matters, not the file position, so the result is aligned only if the
// block itself began on a multiple of four.
bool write_padding(file_t& out, uint64_t bytes_so_far) {
  const uint64_t rest = bytes_so_far % 4;
  if (rest == 0) return true;
  const uint8_t zeros[4] = {};
  if (!out.write(zeros, 4 - rest)) return write_failed(out, "Failed to write the padding.");
  return true;
}

}  // namespace zarun
