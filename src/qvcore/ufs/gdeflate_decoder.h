#pragma once
// GDeflate tile decoder: one tile of the published GDeflate format, DEFLATE
// blocks (stored, fixed codes, dynamic codes) with the Deflate64 length and
// distance tables, whose fields are dealt out over 32 interleaved bit streams
// ("lanes") that a GPU can decode side by side.
//
// Huffman codes decode through lookup tables indexed by the next bits of a
// lane: a primary table of 7 (code-length code), 10 (literals and lengths) or
// 8 (distances) bits, and subtables for the longer codes.

#include <cstdint>

namespace zarun {

// Results of gdeflate_decode_tile.
enum : uint32_t {
  gdeflate_ok = 0,
  gdeflate_bad_data = 1,
  gdeflate_output_not_filled = 2,  // only when no produced count was asked for
  gdeflate_output_exhausted = 3,
};

// Table sizes: the primary table plus room for the subtables. Every accepted
// code is complete (or trivial), so a subtable of 2^k entries below one
// primary entry holds at least k + 1 codes; that bounds the subtable space to
// 288 / 6 * 32 entries for literals/lengths and 32 / 8 * 128 for distances.
inline constexpr uint32_t gdeflate_codelen_table_bits = 7;
inline constexpr uint32_t gdeflate_litlen_table_bits = 10;
inline constexpr uint32_t gdeflate_dist_table_bits = 8;
inline constexpr uint32_t gdeflate_codelen_table_size = 1u << gdeflate_codelen_table_bits;
inline constexpr uint32_t gdeflate_litlen_table_size = (1u << gdeflate_litlen_table_bits) + 1536;
inline constexpr uint32_t gdeflate_dist_table_size = (1u << gdeflate_dist_table_bits) + 512;

// What the decoder keeps between tiles of one stream: its decode tables. A
// zero-filled state is a valid fresh state. The fixed-code tables, once
// built, stay in it for later fixed-code blocks until a dynamic block
// overwrites them.
struct gdeflate_state_t {
  uint32_t codelen_table[gdeflate_codelen_table_size];
  uint32_t litlen_table[gdeflate_litlen_table_size];
  uint32_t dist_table[gdeflate_dist_table_size];
  bool fixed_tables_built;
};

// Builds the decode table of the canonical Huffman code given by `lengths`
// (one per symbol, 0 = no code, at most 15) into `table`, which has room for
// `capacity` entries, with a primary lookup of `primary_bits`. Returns false
// for an over-subscribed code, for an incomplete code other than the empty
// one (every lookup is then bad data) or one with a single 1-bit codeword
// (both 1-bit values decode to its symbol), for a length above 15 and when the
// subtables would not fit.
bool gdeflate_build_decode_table(uint32_t* table, uint32_t capacity, uint32_t primary_bits, const uint8_t* lengths,
                                 uint32_t symbol_count);

// Decodes one tile of `input_size` bytes at `input` into `output`, which has
// room for `output_space` bytes; the window is this tile's output only.
// Returns gdeflate_ok, gdeflate_bad_data (also for a tile that would read past
// its input or refer before its output start), or gdeflate_output_exhausted.
// When `produced` is null, an output not completely filled gives
// gdeflate_output_not_filled; otherwise a partly filled output is success.
// `consumed` and `produced` (each optional) receive the input bytes read and
// the output bytes written, also on failure (as far as the decoder got).
uint32_t gdeflate_decode_tile(gdeflate_state_t* state, const uint8_t* input, uint64_t input_size, uint8_t* output,
                              uint64_t output_space, uint64_t* consumed, uint64_t* produced);

}  // namespace zarun
